// A wrong radial model bends the overlap band and leaves the two lenses disagreeing, so the
// models are told apart by the correlation of the overlap after each is fitted, measured on a
// level of a quarter of the frame's size, where that disagreement already shows and a fit
// costs a sixteenth of a full-size one. A wrong field of view of a family stretches one lens's
// reading of the band against the other's, which no turn of lens 1 undoes, so it is found the
// same way. Lens 1's turn about its axis hardly depends on the model: it is searched over the
// whole turn once per fixed type and once per family, on a coarse level. The models are fitted
// side by side, each on a thread of its own.
#include "LensSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

#include "LensTypes.h"

namespace {

// The level the models are ranked on: a quarter of the frame's size.
constexpr int kRankingLevel = 2;
// The families' fields of view are first stepped through by this many degrees.
constexpr double kFieldOfViewStep = 10.0;

double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void setAngles(vantorix::LensParams& lens, const LensAngles& angles) {
    lens.rotation1 = static_cast<float>(angles.rotation1);
    lens.rotation2 = static_cast<float>(angles.rotation2);
    lens.rotation3 = static_cast<float>(angles.rotation3);
}

void setFieldOfView(vantorix::Calibration& calibration, double fieldOfView) {
    calibration.lens0.fieldOfView = static_cast<float>(fieldOfView);
    calibration.lens1.fieldOfView = static_cast<float>(fieldOfView);
}

void setLensType(vantorix::Calibration& calibration, int type) {
    calibration.lens0.lensType = type;
    calibration.lens1.lensType = type;
}

bool isFamily(int type) { return vantorix::lensTypeFor(type).family != vantorix::LensFamily::none; }

// Counts the fits for the progress line.
// Counts the fits for the progress line, from the threads of the models fitted side by side.
class FitCounter {
public:
    FitCounter(const LensSearchSettings& settings, int total) : settings(settings), total(total) {}
    void next(const std::string& what) {
        const std::lock_guard<std::mutex> hold(lock);
        if (settings.progress) {
            settings.progress(std::min(done, total - 1), total, what);
        }
        ++done;
    }

private:
    const LensSearchSettings& settings;
    int total;
    int done = 0;
    std::mutex lock;
};

// The fields of view a family's search steps through first.
std::vector<double> coarseFieldsOfView(const LensSearchSettings& settings) {
    const double lowest = vantorix::kSmallestFamilyFieldOfView;
    const double highest = vantorix::kLargestFamilyFieldOfView;
    std::vector<double> fields;
    if (settings.haveStart) {
        const double start =
            std::clamp(double{settings.calibration.lens0.fieldOfView}, lowest, highest);
        if (settings.keepFieldOfView) {
            return {start};
        }
        for (double offset = -kFieldOfViewReach; offset <= kFieldOfViewReach + 1e-9;
             offset += kFieldOfViewStep / 2.0) {
            fields.push_back(std::clamp(start + offset, lowest, highest));
        }
    } else {
        for (double field = lowest + 5.0; field <= highest + 1e-9; field += kFieldOfViewStep) {
            fields.push_back(field);
        }
    }
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    return fields;
}

// The level on which a family's fields of view are first stepped through: circles of some
// 30 pixels, never finer than the ranking level.
int scanLevel(const FramePyramid& pyramid, const vantorix::Calibration& calibration) {
    const double radius = std::min(calibration.lens0.radius, calibration.lens1.radius);
    const int deepest = static_cast<int>(pyramid.levels.size()) - 1;
    return std::clamp(static_cast<int>(std::floor(std::log2(radius / 30.0))),
                      std::min(kRankingLevel, deepest), deepest);
}

struct FamilyFit {
    double fieldOfView = 0.0;
    OverlapSettings overlap;  // with the angles found
    double agreement = -2.0;
};

// The iterations of each fit while a field of view is sought: enough to settle near the
// answer, which is all that ranking the fields of view needs.
constexpr int kSeekingIterations = 5;

// One field of view fitted down to `level`, from the angles in `from`: near them when
// `search`, refined from them otherwise.
FamilyFit fitFieldOfView(const FramePyramid& pyramid, const OverlapSettings& from,
                         double fieldOfView, int level, bool search) {
    FamilyFit fit{fieldOfView, from};
    setFieldOfView(fit.overlap.calibration, fieldOfView);
    fit.overlap.finestLevel = level;
    fit.overlap.searchStart = search;
    fit.overlap.searchWholeTurn = search && from.searchWholeTurn;
    fit.overlap.quickSearch = true;
    fit.overlap.iterations = kSeekingIterations;
    const OrientationFinding finding = matchOverlap(pyramid, fit.overlap);
    setAngles(fit.overlap.calibration.lens1, finding.lens1);
    fit.overlap.iterations = 0;
    fit.overlap.quickSearch = false;
    fit.agreement = finding.fitCorrelation;
    return fit;
}

// The peak of the parabola through the agreements at -step, 0 and +step, as an offset from
// the middle; the better end when the middle is not the best of the three.
double parabolaPeak(double lower, double middle, double upper, double step) {
    if (middle < lower || middle < upper) {
        return lower > upper ? -step : step;
    }
    const double curvature = lower - 2.0 * middle + upper;
    if (!(curvature < 0.0)) {
        return 0.0;
    }
    return std::clamp(0.5 * step * (lower - upper) / curvature, -step, step);
}

// The last step of the families' search on the half-size level, degrees either way.
constexpr double kFinalFieldOfViewStep = 0.4;

// The field of view at the peak of the parabola through the agreement at `fieldOfView` and a
// step either side on `level`, lens 1's angles refitted from `from` at each; the fit returned
// is the middle one's, with the new field of view set.
FamilyFit narrowedFieldOfView(const FramePyramid& pyramid, const OverlapSettings& from,
                              double fieldOfView, double step, int level,
                              double lowest = vantorix::kSmallestFamilyFieldOfView,
                              double highest = vantorix::kLargestFamilyFieldOfView) {
    FamilyFit middle = fitFieldOfView(pyramid, from, fieldOfView, level, false);
    const FamilyFit lower =
        fitFieldOfView(pyramid, middle.overlap, std::max(lowest, fieldOfView - step), level, false);
    const FamilyFit upper = fitFieldOfView(pyramid, middle.overlap,
                                           std::min(highest, fieldOfView + step), level, false);
    middle.fieldOfView = std::clamp(
        fieldOfView + parabolaPeak(lower.agreement, middle.agreement, upper.agreement, step),
        lowest, highest);
    setFieldOfView(middle.overlap.calibration, middle.fieldOfView);
    return middle;
}

// A family's field of view: stepped through on the scan level, each step with a search for
// lens 1's angles over the whole turn (or near the start when there is one), as a wrong field
// of view can lead a fit from a neighbour's angles astray; from the best step,
// on finer levels down to the ranking level, the peak of a parabola through the agreement at
// the best field of view and a step either side, the step a quarter as long on each pass.
FamilyFit findFieldOfView(const FramePyramid& pyramid, const OverlapSettings& start,
                          const LensSearchSettings& settings, FitCounter& counter) {
    const int coarse = scanLevel(pyramid, start.calibration);
    const std::vector<double> fields = coarseFieldsOfView(settings);
    FamilyFit best;
    for (size_t k = 0; k < fields.size(); ++k) {
        counter.next("field of view " + std::to_string(static_cast<int>(std::lround(fields[k]))) +
                     " deg");
        const FamilyFit fit = fitFieldOfView(pyramid, start, fields[k], coarse, true);
        if (fit.agreement > best.agreement) {
            best = fit;
        }
    }
    if (fields.size() == 1) {
        return best;
    }
    // The narrowing may leave the steps' range by half a step, never the library's range.
    const double lowest = std::max(double{vantorix::kSmallestFamilyFieldOfView},
                                   fields.front() - 0.5 * (fields[1] - fields[0]));
    const double highest = std::min(double{vantorix::kLargestFamilyFieldOfView},
                                    fields.back() + 0.5 * (fields[1] - fields[0]));
    const int finest = std::min(kRankingLevel, coarse);
    double step = 0.5 * (fields[1] - fields[0]);
    for (const int level : {std::max(finest, coarse - 1), finest, finest}) {
        counter.next("field of view near " +
                     std::to_string(static_cast<int>(std::lround(best.fieldOfView))) + " deg");
        best = narrowedFieldOfView(pyramid, best.overlap, best.fieldOfView, step, level, lowest,
                                   highest);
        step /= 4.0;
    }
    return best;
}

// The trial fitted with `overlap`, whose lens 1 takes the angles found.
void fitTrial(TypeTrial& trial, OverlapSettings& overlap, const FramePyramid& pyramid) {
    trial.orientation = matchOverlap(pyramid, overlap);
    setAngles(overlap.calibration.lens1, trial.orientation.lens1);
    trial.agreement = trial.orientation.fitCorrelation;
    trial.agreementScale = std::ldexp(1.0, -trial.orientation.finestLevel);
}

// A lens model fitted, with its fit's settings beside it.
struct Candidate {
    TypeTrial trial;
    OverlapSettings overlap;
};

// One lens model fitted down to the level of `base`: a fixed type with a search of lens 1's
// angles, a family with its field of view found first.
Candidate fitCandidate(int type, const OverlapSettings& base, const FramePyramid& pyramid,
                       const LensSearchSettings& settings, FitCounter& counter) {
    const auto begin = std::chrono::steady_clock::now();
    Candidate candidate;
    candidate.trial.lensType = type;
    candidate.overlap = base;
    setLensType(candidate.overlap.calibration, type);
    if (isFamily(type)) {
        // The families search lens 1's angles themselves at every field of view.
        const FamilyFit found = findFieldOfView(pyramid, candidate.overlap, settings, counter);
        candidate.overlap = found.overlap;
        candidate.overlap.searchStart = false;
        candidate.overlap.finestLevel = base.finestLevel;
        candidate.trial.fieldOfView = found.fieldOfView;
    } else {
        counter.next("lens type " + std::to_string(type));
    }
    fitTrial(candidate.trial, candidate.overlap, pyramid);
    candidate.trial.seconds = secondsSince(begin);
    return candidate;
}

}  // namespace

std::vector<TypeTrial> searchLens(const FramePyramid& pyramid, const LensSearchSettings& settings) {
    std::vector<int> fixed;
    std::vector<int> families;
    for (const int type : settings.lensTypes) {
        (isFamily(type) ? families : fixed).push_back(type);
    }
    const bool ranking = settings.lensTypes.size() > 1;
    const int familyFits =
        static_cast<int>(coarseFieldsOfView(settings).size()) + (settings.keepFieldOfView ? 0 : 3);
    const int chosenFits = settings.keepFieldOfView || families.empty() ? 1 : 2;
    // (the ranking level's refits are not counted: they are few and quick)
    FitCounter counter(settings, static_cast<int>(fixed.size()) +
                                     static_cast<int>(families.size()) * familyFits + chosenFits);

    OverlapSettings base;
    base.calibration = settings.calibration;
    base.noise = settings.noise;
    if (!settings.haveStart) {
        setAngles(base.calibration.lens1, {0.0, 0.0, settings.calibration.lens0.rotation3});
    }
    base.searchWholeTurn = !settings.haveStart;
    base.finestLevel = ranking ? kRankingLevel : 0;

    // Every model on a thread of its own: the fits share nothing but the pyramid, which they
    // only read, and the trials come back in the order asked for, so the result is the same
    // as one after the other.
    std::vector<std::future<Candidate>> running;
    for (const std::vector<int>* group : {&fixed, &families}) {
        for (const int type : *group) {
            running.push_back(std::async(std::launch::async, [&, type] {
                return fitCandidate(type, base, pyramid, settings, counter);
            }));
        }
    }
    std::vector<TypeTrial> trials;
    std::vector<OverlapSettings> fits;  // of each trial, with its angles
    for (std::future<Candidate>& each : running) {
        Candidate candidate = each.get();
        trials.push_back(candidate.trial);
        fits.push_back(candidate.overlap);
    }

    // Ranked on one level: a narrow band may keep a model from the ranking level, and a finer
    // level agrees less, so the others are refitted on the finest level any was fitted on.
    int common = kRankingLevel;
    for (const TypeTrial& trial : trials) {
        common = std::min(common, trial.orientation.finestLevel);
    }
    for (size_t k = 0; k < trials.size(); ++k) {
        TypeTrial& trial = trials[k];
        if (trial.orientation.finestLevel > common) {
            const auto begin = std::chrono::steady_clock::now();
            fits[k].searchStart = false;
            fits[k].finestLevel = common;
            fitTrial(trial, fits[k], pyramid);
            trial.seconds += secondsSince(begin);
        }
    }
    std::vector<size_t> order(trials.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return trials[a].agreement > trials[b].agreement; });
    std::vector<TypeTrial> ranked;
    for (const size_t k : order) {
        ranked.push_back(trials[k]);
    }
    TypeTrial& best = ranked.front();
    OverlapSettings& chosen = fits[order.front()];
    if (isFamily(best.lensType) && !settings.keepFieldOfView) {
        // The chosen family's field of view once more on the half-size level: a field of view
        // a fraction of a degree off turns lens 1 by as much to make up for it.
        const auto begin = std::chrono::steady_clock::now();
        counter.next("field of view near " +
                     std::to_string(static_cast<int>(std::lround(best.fieldOfView))) + " deg");
        const FamilyFit finer =
            narrowedFieldOfView(pyramid, chosen, best.fieldOfView, kFinalFieldOfViewStep, 1);
        best.fieldOfView = finer.fieldOfView;
        chosen = finer.overlap;
        best.orientation.finestLevel = 1;  // to be fitted at full size with it
        best.seconds += secondsSince(begin);
    }
    if (best.orientation.finestLevel != 0) {
        const auto begin = std::chrono::steady_clock::now();
        counter.next("lens type " + std::to_string(best.lensType) + " at full size");
        OverlapSettings overlap = chosen;
        overlap.searchStart = false;
        overlap.finestLevel = 0;
        best.orientation = matchOverlap(pyramid, overlap);
        best.seconds += secondsSince(begin);
    }
    return ranked;
}
