// Circles of several frames are combined by their mean, weighted by the fits' spreads; frames
// whose circle lies further from the mean than a pixel (or four spreads, if larger) mean that
// the camera moved its lenses, or that the frames come from different cameras, and the result
// is refused. Lens types are compared by the correlation of the overlap after the fit: the
// wrong radial mapping bends the overlap band and leaves the two lenses disagreeing.
#include "CalibrationSearch.h"

#include "LensTypes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

const char* halfName(int lens) { return lens == 0 ? "left" : "right"; }

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') {
            result.pop_back();
        }
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result == "-0" ? "0" : result;
}

void appendLens(std::string& text, const vantorix::LensParams& lens) {
    for (const double pixels : {lens.radius, lens.centerX, lens.centerY}) {
        text += "_" + number(pixels, 2);
    }
    for (const double degrees : {lens.rotation1, lens.rotation2, lens.rotation3}) {
        text += "_" + number(degrees, 3);
    }
}

void setCircle(vantorix::LensParams& lens, const Circle& circle) {
    lens.centerX = static_cast<float>(circle.centerX);
    lens.centerY = static_cast<float>(circle.centerY);
    lens.radius = static_cast<float>(circle.radius);
}

void setAngles(vantorix::LensParams& lens, const LensAngles& angles) {
    lens.rotation1 = static_cast<float>(angles.rotation1);
    lens.rotation2 = static_cast<float>(angles.rotation2);
    lens.rotation3 = static_cast<float>(angles.rotation3);
}

double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void setFieldOfView(vantorix::Calibration& calibration, double fieldOfView) {
    calibration.lens0.fieldOfView = static_cast<float>(fieldOfView);
    calibration.lens1.fieldOfView = static_cast<float>(fieldOfView);
}

// The agreement of the overlap for one field of view of a fisheye family, fitted down to the
// given level of the pyramid; the angles found are kept in `overlap`.
double agreementAt(const FramePyramid& pyramid, OverlapSettings& overlap, double fieldOfView,
                   int level) {
    setFieldOfView(overlap.calibration, fieldOfView);
    overlap.finestLevel = level;
    const OrientationFinding finding = matchOverlap(pyramid, overlap);
    setAngles(overlap.calibration.lens1, finding.lens1);
    return finding.fitCorrelation;
}

// The field of view of a fisheye family's lenses: the one at which the overlap agrees best.
// A wrong field of view stretches one lens's reading of the band against the other's, which no
// turn of lens 1 undoes. The families' range is stepped through with a search for lens 1's
// angles at each step, on a level of the pyramid with circles of some 30 pixels; from the best
// step, a pattern search on the next two finer levels moves to the better neighbour and
// halves the step, refitting the angles from the best ones so far at every trial.
double findFieldOfView(const FramePyramid& pyramid, const OverlapSettings& start) {
    const double lowest = vantorix::kSmallestFamilyFieldOfView;
    const double highest = vantorix::kLargestFamilyFieldOfView;
    const double radius = std::min(start.calibration.lens0.radius, start.calibration.lens1.radius);
    const int deepest = static_cast<int>(pyramid.levels.size()) - 1;
    const int coarse =
        std::clamp(static_cast<int>(std::floor(std::log2(radius / 30.0))), 0, deepest);
    constexpr double kStep = 10.0;
    double bestAgreement = -2.0;
    double fieldOfView = 0.5 * (lowest + highest);
    OverlapSettings best = start;
    for (double trial = lowest + 5.0; trial <= highest + 1e-9; trial += kStep) {
        OverlapSettings fit = start;
        const double agreement = agreementAt(pyramid, fit, trial, coarse);
        if (agreement > bestAgreement) {
            bestAgreement = agreement;
            fieldOfView = trial;
            best = fit;
        }
    }
    best.searchStart = false;
    double step = kStep / 2.0;
    for (int level = std::max(0, coarse - 1); level >= std::max(0, coarse - 2); --level) {
        bestAgreement = agreementAt(pyramid, best, fieldOfView, level);
        for (int halving = 0; halving < 3; ++halving, step /= 2.0) {
            for (const double trial : {fieldOfView - step, fieldOfView + step}) {
                OverlapSettings fit = best;
                const double agreement =
                    agreementAt(pyramid, fit, std::clamp(trial, lowest, highest), level);
                if (agreement > bestAgreement) {
                    bestAgreement = agreement;
                    fieldOfView = std::clamp(trial, lowest, highest);
                    best = fit;
                }
            }
        }
    }
    return fieldOfView;
}

// The combined circles; false, with the problem, when a frame has none or the frames
// disagree.
bool combineCircles(CalibrationResult& result) {
    for (size_t frame = 0; frame < result.circlesPerFrame.size(); ++frame) {
        const CirclePair& pair = result.circlesPerFrame[frame];
        for (int lens = 0; lens < 2; ++lens) {
            if (!pair.lens[lens].found) {
                result.problem = pair.lens[lens].problem;
                if (result.circlesPerFrame.size() > 1) {
                    result.problem += " (frame " + std::to_string(frame + 1) + ")";
                }
                return false;
            }
        }
    }
    double noise = 0.0;
    for (const CirclePair& pair : result.circlesPerFrame) {
        noise += pair.surround.noise / static_cast<double>(result.circlesPerFrame.size());
    }
    result.noise = noise;
    for (int lens = 0; lens < 2; ++lens) {
        double sum[3] = {};
        double total = 0.0;
        double spread = 0.0;
        for (const CirclePair& pair : result.circlesPerFrame) {
            const CircleFinding& finding = pair.lens[lens];
            const double sigma = std::max(0.01, finding.centreUncertainty);
            const double w = 1.0 / (sigma * sigma);
            sum[0] += w * finding.circle.centerX;
            sum[1] += w * finding.circle.centerY;
            sum[2] += w * finding.circle.radius;
            total += w;
            spread = std::max(spread, sigma);
        }
        Circle& circle = result.circles[lens];
        circle = {sum[0] / total, sum[1] / total, sum[2] / total};
        const double allowed = std::max(1.0, 4.0 * spread);
        for (size_t frame = 0; frame < result.circlesPerFrame.size(); ++frame) {
            const Circle& one = result.circlesPerFrame[frame].lens[lens].circle;
            const double off =
                std::max(std::hypot(one.centerX - circle.centerX, one.centerY - circle.centerY),
                         std::fabs(one.radius - circle.radius));
            result.circleSpread[lens] = std::max(result.circleSpread[lens], off);
            if (off > allowed) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "the frames disagree: the %s image circle of frame %zu lies %.1f "
                              "pixels from the others'",
                              halfName(lens), frame + 1, off);
                result.problem = text;
                return false;
            }
        }
    }
    result.circlesFound = true;
    return true;
}

}  // namespace

std::string calibrationText(const vantorix::Calibration& calibration) {
    std::string text = "2";
    appendLens(text, calibration.lens0);
    appendLens(text, calibration.lens1);
    text += "_" + std::to_string(calibration.lens0.frameWidth) + "_" +
            std::to_string(calibration.lens0.frameHeight) + "_" +
            std::to_string(calibration.lens0.lensType);
    if (vantorix::lensTypeFor(calibration.lens0.lensType).family != vantorix::LensFamily::none) {
        text += "_" + number(calibration.lens0.fieldOfView, 2);
    }
    return text;
}

CalibrationResult searchCalibration(const std::vector<LuminancePlane>& frames,
                                    const SearchSettings& settings) {
    CalibrationResult result;
    if (frames.empty()) {
        result.problem = "no frames";
        return result;
    }
    for (const LuminancePlane& frame : frames) {
        if (frame.width != frames.front().width || frame.height != frames.front().height) {
            result.problem = "the frames differ in size";
            return result;
        }
    }
    const auto circlesBegin = std::chrono::steady_clock::now();
    for (const LuminancePlane& frame : frames) {
        result.circlesPerFrame.push_back(findImageCircles(frame));
    }
    result.circleSeconds = secondsSince(circlesBegin);
    vantorix::Calibration& calibration = result.calibration;
    for (vantorix::LensParams* lens : {&calibration.lens0, &calibration.lens1}) {
        lens->frameWidth = frames.front().width;
        lens->frameHeight = frames.front().height;
    }
    if (!combineCircles(result)) {
        return result;
    }
    setCircle(calibration.lens0, result.circles[0]);
    setCircle(calibration.lens1, result.circles[1]);
    setAngles(calibration.lens0, settings.lens0);

    const FramePyramid pyramid = framePyramid(frames, 8);
    // Several types are ranked on a level of a quarter of the frame's size, where a wrong
    // radial model already leaves the lenses disagreeing, and only the best is fitted on.
    const bool ranking = settings.lensTypes.size() > 1;
    constexpr int kRankingLevel = 2;
    std::vector<OverlapSettings> fits;
    for (const int type : settings.lensTypes) {
        const auto begin = std::chrono::steady_clock::now();
        OverlapSettings overlap;
        overlap.calibration = calibration;
        overlap.calibration.lens0.lensType = type;
        overlap.calibration.lens1.lensType = type;
        LensAngles start = settings.lens1Start;
        if (!settings.haveStart) {
            start = {0.0, 0.0, settings.lens0.rotation3};
        }
        setAngles(overlap.calibration.lens1, start);
        overlap.noise = result.noise;
        overlap.searchWholeTurn = !settings.haveStart;
        if (vantorix::lensTypeFor(type).family != vantorix::LensFamily::none) {
            const double fieldOfView = settings.haveStart && settings.startFieldOfView > 0.0
                                           ? settings.startFieldOfView
                                           : findFieldOfView(pyramid, overlap);
            setFieldOfView(overlap.calibration, fieldOfView);
        }
        overlap.finestLevel = ranking ? kRankingLevel : 0;
        TypeTrial trial{type, matchOverlap(pyramid, overlap),
                        overlap.calibration.lens0.fieldOfView};
        trial.agreement = trial.orientation.fitCorrelation;
        trial.agreementScale = std::ldexp(1.0, -overlap.finestLevel);
        trial.seconds = secondsSince(begin);
        trial.fits = fits.size();
        fits.push_back(overlap);
        result.trials.push_back(trial);
    }
    std::stable_sort(
        result.trials.begin(), result.trials.end(),
        [](const TypeTrial& a, const TypeTrial& b) { return a.agreement > b.agreement; });
    TypeTrial& best = result.trials.front();
    if (ranking) {
        const auto begin = std::chrono::steady_clock::now();
        OverlapSettings overlap = fits[best.fits];
        setAngles(overlap.calibration.lens1, best.orientation.lens1);
        overlap.searchStart = false;
        overlap.finestLevel = 0;
        best.orientation = matchOverlap(pyramid, overlap);
        best.seconds += secondsSince(begin);
    }
    calibration.lens0.lensType = best.lensType;
    calibration.lens1.lensType = best.lensType;
    setAngles(calibration.lens1, best.orientation.lens1);
    setFieldOfView(calibration, best.fieldOfView);
    if (!best.orientation.confident) {
        result.problem = best.orientation.problem;
        return result;
    }
    result.confident = true;
    return result;
}
