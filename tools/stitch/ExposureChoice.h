// What the stitch tool's --exposure and the element's exposure property choose: the library's
// exposure matching (auto), nothing (off: the library's default bytes), or six lens gains set
// by hand, optionally followed by six fall-offs towards the lenses' rims, as vantorix-calibrate
// prints them. One parser, so that both take the same text.
#ifndef VANTORIX_STITCH_EXPOSURECHOICE_H
#define VANTORIX_STITCH_EXPOSURECHOICE_H

#include <array>
#include <string>

#include "Vantorix.h"

struct ExposureChoice {
    enum class Mode { Off, Auto, Gains };
    Mode mode = Mode::Off;
    // Lens 0 red, green, blue, then lens 1 (Gains only).
    std::array<float, 6> gains{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // The share of light each lens loses at the outer edge of the ring the other lens also
    // sees, in the order of the gains; 0 for none (Gains only).
    std::array<float, 6> fallOff{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

bool operator==(const ExposureChoice& a, const ExposureChoice& b);
inline bool operator!=(const ExposureChoice& a, const ExposureChoice& b) { return !(a == b); }

// "auto", "off", six gains separated by commas, each a number from 0.125 to 8, or twelve
// numbers: the six gains, then six fall-offs, each from 0 to 0.75. False, with a message that
// names the offending text, for anything else; choice is then left as it was.
bool parseExposureChoice(const std::string& text, ExposureChoice& choice, std::string& error);

// The text that parses back into the choice: "auto", "off", the six gains, or the twelve
// numbers when any fall-off is not 0.
std::string exposureChoiceText(const ExposureChoice& choice);

// Six gains as the option takes them, to four decimals: "1.0213,1.0042,...".
std::string lensGainsText(const float gains[6]);

// The gains, then, when any is not 0, the six fall-offs, as the option takes them.
std::string lensExposureText(const float gains[6], const float fallOff[6]);

// Hands the choice to a handle: matching on for auto, the gains and fall-off for a hand-set
// choice.
void applyExposureChoice(Vantorix& stitcher, const ExposureChoice& choice);

#endif
