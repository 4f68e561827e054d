// Circles of several frames are combined by their mean, weighted by the fits' spreads; frames
// whose circle lies further from the mean than the circle finder's accuracy (0.25 % of the
// radius, at least a pixel, or four spreads if larger) mean that the camera moved its lenses,
// or that the frames come from different cameras, and the result is refused. Lens types are
// compared by the correlation of the overlap after the fit: the wrong radial mapping bends the
// overlap band and leaves the two lenses disagreeing.
#include "CalibrationSearch.h"

#include "CalibrationConfidence.h"
#include "LensTypes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// How far one frame's circle may lie from the combined one, as a share of the radius: the
// circle finder's accuracy, which held within 0.08 % of the radius on simulated rims from 150
// to 1821 pixels (barrel rings, halos, a finger, 7680 x 3840) and 0.23 % at worst (JPEG
// quality 3 on a 224-pixel circle). A fixed pixel limit would call frames of one camera at
// 7680 x 3840 disagreeing at 0.08 % of the radius, 1.5 pixels, where the circles are measured
// on a copy shrunk 8 times.
constexpr double kCircleAgreement = 0.0025;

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

}  // namespace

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
        const double allowed = std::max({1.0, kCircleAgreement * circle.radius, 4.0 * spread});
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
                              "pixels from the others' (%.1f allowed)",
                              halfName(lens), frame + 1, off, allowed);
                result.problem = text;
                return false;
            }
        }
    }
    result.circlesFound = true;
    return true;
}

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
    LensSearchSettings lens;
    lens.calibration = calibration;
    lens.lensTypes = settings.lensTypes;
    lens.haveStart = settings.haveStart;
    lens.keepFieldOfView = settings.keepFieldOfView;
    lens.noise = result.noise;
    lens.progress = settings.progress;
    if (settings.haveStart) {
        setAngles(lens.calibration.lens1, settings.lens1Start);
        lens.calibration.lens0.fieldOfView = static_cast<float>(settings.startFieldOfView);
        lens.calibration.lens1.fieldOfView = static_cast<float>(settings.startFieldOfView);
    }
    result.trials = searchLens(pyramid, lens);
    const TypeTrial& best = result.trials.front();
    for (vantorix::LensParams* each : {&calibration.lens0, &calibration.lens1}) {
        each->lensType = best.lensType;
        each->fieldOfView = static_cast<float>(best.fieldOfView);
    }
    setAngles(calibration.lens1, best.orientation.lens1);
    result.confidence = decideConfidence(best.orientation);
    if (!result.confidence.confident) {
        result.problem = result.confidence.problem;
        return result;
    }
    result.confident = true;
    if (settings.level) {
        result.level = levelCamera(frames.front(), calibration);
        calibration = result.level.calibration;
    }
    return result;
}
