// The gains are parsed strictly: every character of each number must be consumed, and the
// bounds are the library's own, so that a value the library would refuse never gets that far.
#include "ExposureChoice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ExposureGains.h"

namespace {

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

}  // namespace

bool parseExposureChoice(const std::string& text, ExposureChoice& choice, std::string& error) {
    if (text == "auto" || text == "off") {
        choice.mode = text == "auto" ? ExposureChoice::Mode::Auto : ExposureChoice::Mode::Off;
        return true;
    }
    const std::vector<std::string> parts = splitAtCommas(text);
    if (parts.size() == 1) {
        error = "\"" + text + "\" is not auto, off or six gains separated by commas";
        return false;
    }
    if (parts.size() != 6) {
        error = "\"" + text + "\" has " + std::to_string(parts.size()) +
                " numbers, not the 6 gains (lens 0 red, green, blue, then lens 1's)";
        return false;
    }
    std::array<float, 6> gains{};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        const bool number =
            !part.empty() && end == part.c_str() + part.size() && std::isfinite(value);
        if (!number || value < vantorix::kSmallestLensGain || value > vantorix::kLargestLensGain) {
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g",
                          static_cast<double>(vantorix::kSmallestLensGain),
                          static_cast<double>(vantorix::kLargestLensGain));
            error = "gain " + std::to_string(i + 1) + " of 6, \"" + part +
                    "\", is not a number from " + range;
            return false;
        }
        gains[i] = static_cast<float>(value);
    }
    choice.mode = ExposureChoice::Mode::Gains;
    choice.gains = gains;
    return true;
}

std::string lensGainsText(const float gains[6]) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.4f", i == 0 ? "" : ",",
                      static_cast<double>(gains[i]));
        text += number;
    }
    return text;
}

std::string exposureChoiceText(const ExposureChoice& choice) {
    switch (choice.mode) {
        case ExposureChoice::Mode::Auto:
            return "auto";
        case ExposureChoice::Mode::Gains:
            return lensGainsText(choice.gains.data());
        case ExposureChoice::Mode::Off:
            break;
    }
    return "off";
}

void applyExposureChoice(Vantorix& stitcher, const ExposureChoice& choice) {
    if (choice.mode == ExposureChoice::Mode::Gains) {
        stitcher.setLensGains(choice.gains.data());
    }
    stitcher.setExposureMatching(choice.mode == ExposureChoice::Mode::Auto);
}
