// One handle draws the frame twice: with matching on, which measures the frame on itself before
// drawing it, and then with matching off, no gains and no fall-off, the library's default.
#include "ExposureReport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CalibrationSearch.h"
#include "ExitCode.h"
#include "ExposureChoice.h"
#include "RendererFailure.h"
#include "ToolFailure.h"
#include "Vantorix.h"

// Both panoramas come from one renderer started once, so they differ only in the exposure
// settings. The measured pass has to come first, because the second pass replaces the gains and
// fall-off that it reads out.
ExposureFinding measureExposure(const Image& frame, const vantorix::Calibration& calibration,
                                LibraryOutput& libraryOutput) {
    ExposureFinding finding;
    // A quarter of the frame's width makes each panorama half as wide as the frame: 3840 gives 960
    // rows of 1920 pixels, and the two side by side span 3840 again. The lower bound keeps one row
    // for a frame under 4 pixels wide, where the division gives 0.
    const int height = std::max(1, frame.width / 4);
    finding.before = makeImage(2 * height, height);
    finding.after = makeImage(2 * height, height);
    // Capture begins before the stitcher is constructed, so output from its construction and
    // start-up is in the log that explains a failed start.
    libraryOutput.beginCapture();
    Vantorix stitcher(calibrationText(calibration).c_str(), height, frame.width, frame.height,
                      Vantorix::Blended);
    stitcher.setPipeline(Vantorix::Direct);
    const bool started = stitcher.initRenderer(0, nullptr);
    if (started) {
        stitcher.setExposureMatching(true);
        stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
        // Read after setData, with matching still on, and before the neutral values below are set.
        stitcher.getLensGains(finding.gains);
        stitcher.getLensFallOff(finding.fallOff);
        stitcher.render(finding.after.pixels.data());
        const float none[6] = {1, 1, 1, 1, 1, 1};
        const float noFallOff[6] = {0, 0, 0, 0, 0, 0};
        // Switching matching off is followed by explicit neutral values, gains of 1 and fall-off
        // of 0, so nothing measured in the first pass carries into the "before" picture.
        stitcher.setExposureMatching(false);
        stitcher.setLensGains(none);
        stitcher.setLensFallOff(noFallOff);
        stitcher.setData(const_cast<uint8_t*>(frame.pixels.data()));
        stitcher.render(finding.before.pixels.data());
        stitcher.deInitRenderer();
    }
    // Ended on both paths and ahead of the throw, so the exception doesn't leave the capture open.
    const std::string log = libraryOutput.endCapture();
    if (!started) {
        throw ToolFailure(kExitNoRenderer, describeRendererFailure(log, std::getenv("DISPLAY"),
                                                                   std::getenv("WAYLAND_DISPLAY")));
    }
    return finding;
}

namespace {

// "; each lens loses 43 % / 31 % / 27 % (R/G/B) towards its rim where the other lens also sees",
// or each lens's own shares where they differ (the library measures both lenses alike).
std::string describeFallOff(const float fallOff[6]) {
    const auto shares = [](const float* three) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f %% / %.0f %% / %.0f %%",
                      100.0 * static_cast<double>(three[0]), 100.0 * static_cast<double>(three[1]),
                      100.0 * static_cast<double>(three[2]));
        return std::string(text);
    };
    const std::string where = " (R/G/B) towards its rim where the other lens also sees";
    // The comparison is exact: shares of 0.431 and 0.432 take the two-lens form although both
    // print as 43 %.
    if (std::equal(fallOff, fallOff + 3, fallOff + 3)) {
        return "; each lens loses " + shares(fallOff) + where;
    }
    return "; lens 0 loses " + shares(fallOff) + ", lens 1 " + shares(fallOff + 3) + where;
}

}  // namespace

std::string describeExposure(const ExposureFinding& finding) {
    const char* channels[3] = {"red", "green", "blue"};
    std::string text = "lens gains (R, G, B of lens 0, then lens 1): where both see, lens 1 was";
    for (int channel = 0; channel < 3; ++channel) {
        // The gains even out lens 1 / lens 0 = g0 / g1.
        const double ratio = finding.gains[channel] / finding.gains[3 + channel];
        // With gains of 0.9 for lens 0 and 1.2 for lens 1 the ratio is 0.75, printed as "25.0 %
        // darker"; a ratio of exactly 1 reads "0.0 % brighter".
        char part[64];
        std::snprintf(part, sizeof part, "%s %.1f %% %s in %s", channel == 0 ? "" : ",",
                      100.0 * std::abs(ratio - 1.0), ratio < 1.0 ? "darker" : "brighter",
                      channels[channel]);
        text += part;
    }
    // Exactly 0 stands for no fall-off found, so one nonzero share among the six is enough to
    // report it.
    const bool anyFallOff = std::any_of(finding.fallOff, finding.fallOff + 6,
                                        [](float share) { return share != 0.0f; });
    if (anyFallOff) {
        text += describeFallOff(finding.fallOff);
    }
    return text + "; vantorix-stitch --exposure " +
           lensExposureText(finding.gains, finding.fallOff) + " applies " +
           (anyFallOff ? "both" : "them") + " (--exposure auto measures every frame)";
}

Image withExposurePanoramas(const Image& report, const ExposureFinding& finding) {
    // The wider of the two parts sets the width, so neither the report's rows nor the joined pair
    // can run past the end of a row.
    const int width = std::max(report.width, finding.before.width + finding.after.width);
    Image joined = makeImage(width, report.height + finding.before.height);
    for (int y = 0; y < report.height; ++y) {
        std::copy_n(report.row(y), 3 * static_cast<size_t>(report.width), joined.row(y));
    }
    // The row count comes from `before` alone, so `after` must be at least as tall;
    // measureExposure makes both the same size.
    for (int y = 0; y < finding.before.height; ++y) {
        uint8_t* row = joined.row(report.height + y);
        std::copy_n(finding.before.row(y), 3 * static_cast<size_t>(finding.before.width), row);
        std::copy_n(finding.after.row(y), 3 * static_cast<size_t>(finding.after.width),
                    row + 3 * static_cast<size_t>(finding.before.width));
    }
    return joined;
}
