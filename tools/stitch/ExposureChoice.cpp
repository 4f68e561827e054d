// The gains and fall-offs are parsed strictly: every character of each number must be consumed,
// and the bounds are the library's own, so that a value the library would refuse never gets
// that far.
#include "ExposureChoice.h"

#include <algorithm>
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

// What one kind of number may be: its name in messages and its inclusive range.
struct Bounds {
    const char* name;
    float smallest;
    float largest;
};

// One number of the six of its kind (index 0 to 5): every character consumed, finite and within
// the bounds; otherwise error names it ("gain 3 of 6, "nan", is not a number from 0.125 to 8").
bool parseBounded(const std::string& part, const Bounds& bounds, size_t index, float& value,
                  std::string& error) {
    char* end = nullptr;
    const double number = std::strtod(part.c_str(), &end);
    const bool whole = !part.empty() && end == part.c_str() + part.size() && std::isfinite(number);
    if (!whole || number < bounds.smallest || number > bounds.largest) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", static_cast<double>(bounds.smallest),
                      static_cast<double>(bounds.largest));
        error = std::string(bounds.name) + " " + std::to_string(index + 1) + " of 6, \"" + part +
                "\", is not a number from " + range;
        return false;
    }
    // + 0.0f: a fall-off written "-0" is the 0 it means, not a negative zero in the text.
    value = static_cast<float>(number) + 0.0f;
    return true;
}

}  // namespace

bool operator==(const ExposureChoice& a, const ExposureChoice& b) {
    return a.mode == b.mode && a.gains == b.gains && a.fallOff == b.fallOff;
}

bool parseExposureChoice(const std::string& text, ExposureChoice& choice, std::string& error) {
    if (text == "auto" || text == "off") {
        choice.mode = text == "auto" ? ExposureChoice::Mode::Auto : ExposureChoice::Mode::Off;
        return true;
    }
    const std::vector<std::string> parts = splitAtCommas(text);
    if (parts.size() == 1) {
        error = "\"" + text +
                "\" is not auto, off or six gains separated by commas (then, if wanted, six "
                "fall-offs)";
        return false;
    }
    if (parts.size() != 6 && parts.size() != 12) {
        error = "\"" + text + "\" has " + std::to_string(parts.size()) +
                " numbers, not the 6 gains (lens 0 red, green, blue, then lens 1's) or 12: "
                "the gains, then the 6 fall-offs in the same order";
        return false;
    }
    // The gains, then the fall-offs, each strictly a number within the library's bounds.
    const Bounds gainBounds{"gain", vantorix::kSmallestLensGain, vantorix::kLargestLensGain};
    const Bounds fallOffBounds{"fall-off", 0.0f, vantorix::kLargestLensFallOff};
    ExposureChoice parsed;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool isGain = i < 6;
        float& value = isGain ? parsed.gains[i] : parsed.fallOff[i - 6];
        if (!parseBounded(parts[i], isGain ? gainBounds : fallOffBounds, i % 6, value, error)) {
            return false;
        }
    }
    choice.mode = ExposureChoice::Mode::Gains;
    choice.gains = parsed.gains;
    choice.fallOff = parsed.fallOff;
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

std::string lensExposureText(const float gains[6], const float fallOff[6]) {
    const bool anyFallOff =
        std::any_of(fallOff, fallOff + 6, [](float value) { return value != 0.0f; });
    return anyFallOff ? lensGainsText(gains) + "," + lensGainsText(fallOff) : lensGainsText(gains);
}

std::string exposureChoiceText(const ExposureChoice& choice) {
    switch (choice.mode) {
        case ExposureChoice::Mode::Auto:
            return "auto";
        case ExposureChoice::Mode::Gains:
            return lensExposureText(choice.gains.data(), choice.fallOff.data());
        case ExposureChoice::Mode::Off:
            break;
    }
    return "off";
}

void applyExposureChoice(Vantorix& stitcher, const ExposureChoice& choice) {
    if (choice.mode == ExposureChoice::Mode::Gains) {
        stitcher.setLensGains(choice.gains.data());
        // All 0, as six gains leave it, is the library's own default: no fall-off undone.
        stitcher.setLensFallOff(choice.fallOff.data());
    }
    stitcher.setExposureMatching(choice.mode == ExposureChoice::Mode::Auto);
}
