// The camera: two 480-pixel circles in a 1920 x 960 frame (diagonal 2146.63 pixels), lens
// type 4; each case changes one field of it.
#include "CalibrationTypos.h"

namespace {

// Supplies a table of calibration strings that each break a rule, every one paired with a case
// name and the words that describe its fault. Most strings are this prefix plus a tail. The prefix
// holds the lens count and values 1 to 12, and ends in a separator, so whatever is appended begins
// at value 13, the frame width. Cases that spoil the count or a lens value spell the whole string
// out instead.
const std::string kLenses = "2_480_480_480_0_0_90_480_1440_480_0_0_90_";

}  // namespace

// GoogleTest finds this by the argument's type, so it has to stay in that type's namespace.
// Printing the name alone keeps the strings of hundreds or thousands of characters out of the test
// output.
void PrintTo(const CalibrationTypo& typo, std::ostream* out) { *out << typo.name; }

// Builds the table afresh on each call and returns it by value. The two long strings are made
// first because their entries use them, one both as input and in its expected words.
std::vector<CalibrationTypo> calibrationTypos() {
    // A radius of 10^308 written out in plain digits: a number, just not a camera's.
    const std::string hugeRadius = "1" + std::string(308, '0');
    // A string that would fill a screen, with a typo at its end: its quote is cut short.
    std::string longText = kLenses + "1920_960_4";
    // The start is 51 characters long and each round adds two, so the loop ends at 5001. The added
    // zeros are valid numbers, which leaves the last value as the only one that cannot be read.
    while (longText.size() < 5000) {
        longText += "_0";
    }
    // Brings the length to 5003. The entry below reads the size after this step, so its expected
    // count includes these two characters, while its quote of the first 96 does not reach them.
    longText += "_x";
    // Value numbers leave out the lens count: in 2_480_..., the first 480 is value 1. An empty
    // place between separators still counts, so 2_480__480 lacks value 2. The expected limits
    // follow from the 1920 x 960 frame and the radius of 480: the diagonal is the root of 1920
    // squared plus 960 squared, 2146.63, and a centre x may lie from 0 - 480 = -480 to 1920 + 480
    // = 2400. The top lens type, 16777215, is 2^24 - 1; above 2^24 a float can no longer hold
    // every whole number, and 16777233 would become 16777232.
    return {
        {"LetterOInTheHeight", kLenses + "1920_96O_4",
         "value 14 (frame height) \"96O\" is not a number"},
        {"TextAfterTheLensType", kLenses + "1920_960_4garbage",
         "value 15 (lens type) \"4garbage\" is not a number"},
        {"FractionalLensType", kLenses + "1920_960_4.7",
         "value 15 (lens type) \"4.7\" is not a whole number"},
        {"HexadecimalLensType", kLenses + "1920_960_0x10",
         "value 15 (lens type) \"0x10\" is not a number"},
        {"ExponentInTheLensType", kLenses + "1920_960_1e1",
         "value 15 (lens type) \"1e1\" has an exponent; write the number in plain decimals"},
        {"ExponentInARadius", "2_4.8e2_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "value 1 (lens 0 radius) \"4.8e2\" has an exponent"},
        {"FractionalFrameWidth", kLenses + "1920.5_960_4",
         "value 13 (frame width) \"1920.5\" is not a whole number"},
        {"WordAfterABlank", kLenses + "1920_960_4 remark",
         "value 15 (lens type) \"4 remark\" is not a number"},
        {"SeparatorAtTheEnd", kLenses + "1920_960_4_", "value 16 (field of view) is missing"},
        {"SeparatorAfterTheHeight", kLenses + "1920_960_", "value 15 (lens type) is missing"},
        {"DoubledSeparator", "2_480__480_480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "value 2 (lens 0 centre x) is missing"},
        {"CommaForASeparator", "2_480_480,480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "value 2 (lens 0 centre x) \"480,480\" is not a number"},
        {"PointWithoutDigits", "2_480._480_480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "value 1 (lens 0 radius) \"480.\" is not a number"},
        {"InfiniteAngle", "2_480_480_480_0_inf_90_480_1440_480_0_0_90_1920_960_4",
         "value 5 (lens 0 angle 2) \"inf\" is not a finite number"},
        {"WordForAFieldOfView", kLenses + "1920_960_4_nan",
         "value 16 (field of view) \"nan\" is not a finite number"},
        {"WordAfterTheLastNumber", kLenses + "1920_960_16_200_abc",
         "value 17 \"abc\" is not a number"},
        {"ThirteenNumbers", kLenses + "1920",
         "only 13 numbers are given; value 14 (frame height) is missing"},
        {"LensCountThree", "3_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "the lens count is 3, and only 2 lenses are supported"},
        {"RadiusOf10To308", "2_" + hugeRadius + "_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "value 1 (lens 0 radius) is 100000000000000000000000..., but must be above 0 and at "
         "most the frame's diagonal (2146.63 pixels)"},
        {"RadiusZero", "2_0_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4",
         "value 1 (lens 0 radius) is 0, but must be above 0"},
        {"CentreFarOutside", "2_480_480_480_0_0_90_480_1000000_480_0_0_90_1920_960_4",
         "value 8 (lens 1 centre x) is 1000000, but must be within a radius of the frame (-480 "
         "to 2400)"},
        {"AngleBeyond360", "2_480_480_480_0_0_361_480_1440_480_0_0_90_1920_960_4",
         "value 6 (lens 0 angle 3) is 361, but must be within -360 to 360 degrees"},
        {"FrameWidthZero", kLenses + "0_960_4",
         "value 13 (frame width) is 0, but must be from 1 to 32768 pixels"},
        {"FrameHeightBeyondAnyTexture", kLenses + "1920_40000_4",
         "value 14 (frame height) is 40000, but must be from 1 to 32768 pixels"},
        {"NegativeLensType", kLenses + "1920_960_-1",
         "value 15 (lens type) is -1, but must be from 0 to 16777215"},
        {"LensTypeBeyondAFloat", kLenses + "1920_960_16777233",
         "value 15 (lens type) is 16777233, but must be from 0 to 16777215"},
        {"FamilyWithoutFieldOfView", kLenses + "1920_960_17",
         "value 16 (field of view) is missing; lens type 17 (equisolid) is a fisheye family and "
         "needs its field of view from 185 to 300 degrees"},
        {"FamilyFieldOfView400", kLenses + "1920_960_16_400",
         "value 16 (field of view) is 400, but must be from 185 to 300 degrees for lens type 16 "
         "(equidistant)"},
        {"LongString", longText,
         "calibration \"" + longText.substr(0, 96) + "... (" + std::to_string(longText.size()) +
             " characters)\" is not accepted"},
    };
}
