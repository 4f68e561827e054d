// The calibration parser: which texts are accepted, where every value goes, how the lens code
// and the frame size are reduced to integers, and the two lines echoed for every text. Rejected
// texts must leave the record exactly as it was, so those cases start from a record filled
// with sentinels and check every field.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Calibration.h"
#include "CapturedOutput.h"

using vantorix::Calibration;
using vantorix::LensParams;

namespace {

// The values 1 to 12 of the string in their record positions (radius first in the string,
// centre first in the record), frame 13 x 14.
Calibration sequentialRecord(int32_t lensType) {
    // The braces follow the record's order, centerX, centerY, radius, so the string's 1, 2, 3
    // appear as 2, 3, 1 and its 7, 8, 9 as 8, 9, 7. fieldOfView is left out and keeps its default.
    Calibration expected;
    expected.lens0 = {2.0f, 3.0f, 1.0f, 4.0f, 5.0f, 6.0f, 13, 14, lensType};
    expected.lens1 = {8.0f, 9.0f, 7.0f, 10.0f, 11.0f, 12.0f, 13, 14, lensType};
    return expected;
}

// The record comes in by value, so the caller's stays as it was. Both lenses get the same size
// because the string carries one frame size for the pair.
Calibration withFrame(Calibration record, int32_t width, int32_t height) {
    record.lens0.frameWidth = record.lens1.frameWidth = width;
    record.lens0.frameHeight = record.lens1.frameHeight = height;
    return record;
}

// A record no parse would produce, to show that a rejected text writes nothing.
Calibration sentinelRecord() {
    // The listed values are negative and all different, so a field that was overwritten, or
    // exchanged with another or with the other lens's, shows up in the comparison.
    Calibration record;
    record.lens0 = {-101.5f, -102.5f, -103.5f, -104.5f, -105.5f, -106.5f, -107, -108, -109};
    record.lens1 = {-201.5f, -202.5f, -203.5f, -204.5f, -205.5f, -206.5f, -207, -208, -209};
    return record;
}

// The floats are compared for exact equality, without a tolerance. EXPECT rather than ASSERT lets
// one run report every field that differs, and the label tells the two lenses apart.
void expectLens(const LensParams& actual, const LensParams& expected, const char* lens) {
    EXPECT_EQ(actual.centerX, expected.centerX) << lens << " centerX";
    EXPECT_EQ(actual.centerY, expected.centerY) << lens << " centerY";
    EXPECT_EQ(actual.radius, expected.radius) << lens << " radius";
    EXPECT_EQ(actual.rotation1, expected.rotation1) << lens << " rotation1";
    EXPECT_EQ(actual.rotation2, expected.rotation2) << lens << " rotation2";
    EXPECT_EQ(actual.rotation3, expected.rotation3) << lens << " rotation3";
    EXPECT_EQ(actual.frameWidth, expected.frameWidth) << lens << " frameWidth";
    EXPECT_EQ(actual.frameHeight, expected.frameHeight) << lens << " frameHeight";
    EXPECT_EQ(actual.lensType, expected.lensType) << lens << " lensType";
    EXPECT_EQ(actual.fieldOfView, expected.fieldOfView) << lens << " fieldOfView";
}

void expectRecord(const Calibration& actual, const Calibration& expected) {
    expectLens(actual.lens0, expected.lens0, "lens0");
    expectLens(actual.lens1, expected.lens1, "lens1");
}

// The twelve lens values alone, six for each lens, without the lens count in front or the frame
// size behind.
const std::string kTwelve = "1_2_3_4_5_6_7_8_9_10_11_12";
// The shortest text that is accepted: the count 2, the lens values and the frame size. The name
// counts the values after the lens count. It is built from kTwelve, which therefore has to be
// defined above it.
const std::string kFourteen = "2_" + kTwelve + "_13_14";

// One text with its expected verdict, record and echo. The name becomes part of the gtest name, so
// it must be unique and made of letters, digits or underscores.
struct ParseCase {
    const char* name;
    std::string text;
    std::optional<Calibration> accepted;  // empty: the text is rejected
    std::string countLine;                // the second echoed line
};

// The count line holds the integer at the start of the text, or 0 if there is none: "2.0_" echoes
// 2 and is then rejected because a point stands where the separator belongs, while "_2_" echoes 0.
std::vector<ParseCase> parseCases() {
    // Up to the fourteenth value every number and separator is required, so a doubled separator or
    // a letter there rejects the text. After it, whatever does not continue the list merely ends
    // it: "x15" or ",15" leaves the code at its default of 4.
    return {
        {"FifteenValues", kFourteen + "_15", sequentialRecord(15), "2"},
        {"FourteenValuesTakeTheDefaultCode", kFourteen, sequentialRecord(4), "2"},
        {"ThirteenValues", "2_" + kTwelve + "_13", std::nullopt, "2"},
        {"ThirteenValuesAndASeparator", "2_" + kTwelve + "_13_", std::nullopt, "2"},
        {"TrailingSeparator", kFourteen + "_", sequentialRecord(4), "2"},
        {"TrailingSeparatorAndText", kFourteen + "_junk", sequentialRecord(4), "2"},
        {"OtherCharacterAfterFourteen", kFourteen + "x15", sequentialRecord(4), "2"},
        {"SixteenValues", kFourteen + "_15_16", sequentialRecord(15), "2"},
        {"TwentyValuesAndText", kFourteen + "_15_16_17_18_19_20_tail", sequentialRecord(15), "2"},
        {"TextAfterTheFifteenth", kFourteen + "_15junk", sequentialRecord(15), "2"},
        {"CommaEndsTheList", kFourteen + ",15", sequentialRecord(4), "2"},
        {"CommaBeforeTheFourteenth", "2_" + kTwelve + "_13,14_15", std::nullopt, "2"},
        {"DoubledSeparator", "2_1__2_3_4_5_6_7_8_9_10_11_12_13_14_15", std::nullopt, "2"},
        {"LetterInPlaceOfANumber", "2_1_2_3_4_5_6_7_8_9_10_11_12_x_14_15", std::nullopt, "2"},
        {"Blanks", " \t2 \t_ 1 _2\t_\n3 _ 4_5 _6_7_8_9_10_11_12_ 13 _\t14 \n_ 15 ",
         sequentialRecord(15), "2"},
        {"BlankBeforeTheSeparatorAfterTheCount", "2 _" + kTwelve + "_13_14", sequentialRecord(4),
         "2"},
        {"SignedCount", "+2_" + kTwelve + "_13_14_15", sequentialRecord(15), "2"},
        {"CountThree", "3_" + kTwelve + "_13_14_15", std::nullopt, "3"},
        {"NegativeCount", "-2_" + kTwelve + "_13_14_15", std::nullopt, "-2"},
        {"FractionalCount", "2.0_" + kTwelve + "_13_14_15", std::nullopt, "2"},
        {"NoSeparatorAfterTheCount", "2 " + kTwelve + "_13_14_15", std::nullopt, "2"},
        {"CountAlone", "2", std::nullopt, "2"},
        {"CountAndSeparatorAlone", "2_", std::nullopt, "2"},
        {"EmptyText", "", std::nullopt, "0"},
        {"TextNotStartingWithAnInteger", "x_" + kTwelve + "_13_14_15", std::nullopt, "0"},
        {"SeparatorFirst", "_2_" + kTwelve + "_13_14_15", std::nullopt, "0"},
        {"FrameWidthTruncatedTowardZero", "2_" + kTwelve + "_959.9_14",
         withFrame(sequentialRecord(4), 959, 14), "2"},
        {"NegativeFractionTruncatedToZero", "2_" + kTwelve + "_-0.5_-7.99",
         withFrame(sequentialRecord(4), 0, -7), "2"},
        {"FrameBeyondInt32Saturates", "2_" + kTwelve + "_1e12_-1e12",
         withFrame(sequentialRecord(4), INT32_MAX, INT32_MIN), "2"},
    };
}

// The fixture is empty; it exists so that both tests below run over the same list of texts.
class CalibrationParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CalibrationParse, FillsTheRecordOrLeavesItAlone) {
    const ParseCase& c = GetParam();
    Calibration record = sentinelRecord();
    // The capture surrounds the parse and is finished before the first check, so the compared text
    // holds the parser's lines and nothing that gtest prints.
    CapturedOutput output;
    const bool accepted = vantorix::parseCalibration(c.text.c_str(), record);
    const std::string echoed = output.finish();

    // The echo is expected for rejected texts too, and repeats the text unchanged, blanks and line
    // breaks included. The empty text gives an empty line and then 0.
    EXPECT_EQ(echoed, c.text + "\n" + c.countLine + "\n");
    // A wrong verdict ends the test here, since the record would then be compared with the wrong
    // expectation.
    ASSERT_EQ(accepted, c.accepted.has_value());
    // For a rejected text accepted is empty, and value_or puts the untouched sentinels in its
    // place.
    expectRecord(record, c.accepted.value_or(sentinelRecord()));
}

// The tools' and the element's reading: the same verdict and record, and no echo.
TEST_P(CalibrationParse, ReadingWithoutTheEchoGivesTheSame) {
    const ParseCase& c = GetParam();
    Calibration record = sentinelRecord();
    CapturedOutput output;
    // Same texts and same starting record as above, so the two entry points cannot drift apart
    // unnoticed.
    const bool accepted = vantorix::readCalibration(c.text.c_str(), record);
    EXPECT_EQ(output.finish(), "");
    ASSERT_EQ(accepted, c.accepted.has_value());
    expectRecord(record, c.accepted.value_or(sentinelRecord()));
}

INSTANTIATE_TEST_SUITE_P(Texts, CalibrationParse, testing::ValuesIn(parseCases()),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

// A code as written in the string and the lens type it must be reduced to.
struct LensCodeCase {
    const char* code;
    int32_t lensType;
};

class CalibrationLensCode : public testing::TestWithParam<LensCodeCase> {};

// Only the low eight bits of the code survive, after truncation toward zero (and saturation
// for codes beyond the 32-bit range).
TEST_P(CalibrationLensCode, KeepsTheLowEightBits) {
    const LensCodeCase& c = GetParam();
    Calibration record = sentinelRecord();
    CapturedOutput output;
    // The code goes in as the fifteenth value. None of the expected types is 16, 17 or 18, so
    // these texts need no field of view and all have to be accepted.
    ASSERT_TRUE(vantorix::parseCalibration((kFourteen + "_" + c.code).c_str(), record));
    output.finish();
    expectRecord(record, sequentialRecord(c.lensType));
}

// 260 is 256 + 4 and gives 4; 517 is 512 + 5 and gives 5. -1 has every bit set and gives 255. 1e12
// saturates to the largest 32-bit integer, whose low byte is 255, and -1e12 to the smallest, whose
// low byte is 0.
INSTANTIATE_TEST_SUITE_P(Codes, CalibrationLensCode,
                         testing::Values(LensCodeCase{"2", 2}, LensCodeCase{"5", 5},
                                         LensCodeCase{"260", 4}, LensCodeCase{"517", 5},
                                         LensCodeCase{"256", 0}, LensCodeCase{"2.9", 2},
                                         LensCodeCase{"-1", 255}, LensCodeCase{"4", 4},
                                         LensCodeCase{"1e12", 255}, LensCodeCase{"-1e12", 0}));

// The fisheye families (codes 16 to 18 in the low eight bits) take their field of view from a
// 16th value, from 185 to 300 degrees; every other code ignores a 16th value.
struct FamilyCase {
    const char* name;
    std::string tail;  // after the fourteenth value
    int32_t lensType;  // of the accepted record; 0 when rejected
    float fieldOfView;
    // Also the verdict: the text is accepted exactly when this is none.
    vantorix::CalibrationFault fault;
};

// The string has a single field of view, which both lenses share. With 0 the result equals
// sequentialRecord, as the types that ignore the value need.
Calibration familyRecord(int32_t lensType, float fieldOfView) {
    Calibration record = sequentialRecord(lensType);
    record.lens0.fieldOfView = record.lens1.fieldOfView = fieldOfView;
    return record;
}

class CalibrationFamily : public testing::TestWithParam<FamilyCase> {};

TEST_P(CalibrationFamily, NeedsAFieldOfViewInRange) {
    using vantorix::CalibrationFault;
    const FamilyCase& c = GetParam();
    Calibration record = sentinelRecord();
    // No case expects lensCount, so the test also fails if the parser leaves the fault unwritten,
    // on success as much as on rejection.
    CalibrationFault fault = CalibrationFault::lensCount;
    CapturedOutput output;
    const bool accepted = vantorix::parseCalibration((kFourteen + c.tail).c_str(), record, &fault);
    output.finish();
    EXPECT_EQ(fault, c.fault);
    ASSERT_EQ(accepted, c.fault == CalibrationFault::none);
    // After a rejection even the fourteen good values before the bad field of view must not have
    // reached the record.
    expectRecord(record, accepted ? familyRecord(c.lensType, c.fieldOfView) : sentinelRecord());
}

using vantorix::CalibrationFault;
// Both ends of the range, 185 and 300, are accepted. "nan" and "inf" count as a missing value,
// whereas 1e39 is a number, though too large for a float, and fails on range. The code is reduced
// before the family is chosen: 272 is 256 + 16, so it needs a field of view like 16.
INSTANTIATE_TEST_SUITE_P(
    Texts, CalibrationFamily,
    testing::Values(
        FamilyCase{"Equidistant200", "_16_200", 16, 200.0f, CalibrationFault::none},
        FamilyCase{"EquisolidFraction", "_17_192.5", 17, 192.5f, CalibrationFault::none},
        FamilyCase{"StereographicSmallest", "_18_185", 18, 185.0f, CalibrationFault::none},
        FamilyCase{"StereographicLargest", "_18_ 3e2 ", 18, 300.0f, CalibrationFault::none},
        FamilyCase{"LowEightBitsOf272", "_272_210", 16, 210.0f, CalibrationFault::none},
        FamilyCase{"TextAfterTheSixteenth", "_17_200_1_junk", 17, 200.0f, CalibrationFault::none},
        FamilyCase{"Missing", "_16", 0, 0.0f, CalibrationFault::fieldOfViewMissing},
        FamilyCase{"MissingAfterASeparator", "_17_", 0, 0.0f, CalibrationFault::fieldOfViewMissing},
        FamilyCase{"NotANumber", "_18_nan", 0, 0.0f, CalibrationFault::fieldOfViewMissing},
        FamilyCase{"Infinity", "_16_inf", 0, 0.0f, CalibrationFault::fieldOfViewMissing},
        FamilyCase{"CommaInsteadOfSeparator", "_16,200", 0, 0.0f,
                   CalibrationFault::fieldOfViewMissing},
        FamilyCase{"HalfATurn", "_16_180", 0, 0.0f, CalibrationFault::fieldOfViewRange},
        FamilyCase{"JustBelowTheRange", "_17_184.9", 0, 0.0f, CalibrationFault::fieldOfViewRange},
        FamilyCase{"JustAboveTheRange", "_18_300.1", 0, 0.0f, CalibrationFault::fieldOfViewRange},
        FamilyCase{"FourHundred", "_16_400", 0, 0.0f, CalibrationFault::fieldOfViewRange},
        FamilyCase{"Negative", "_16_-200", 0, 0.0f, CalibrationFault::fieldOfViewRange},
        FamilyCase{"BeyondTheFloatRange", "_16_1e39", 0, 0.0f, CalibrationFault::fieldOfViewRange},
        FamilyCase{"Type2IgnoresIt", "_2_400", 2, 0.0f, CalibrationFault::none},
        FamilyCase{"Type5IgnoresIt", "_5_nan", 5, 0.0f, CalibrationFault::none},
        FamilyCase{"Type4IgnoresIt", "_4_180", 4, 0.0f, CalibrationFault::none},
        FamilyCase{"Code19IsTheGeneralLens", "_19", 19, 0.0f, CalibrationFault::none}),
    [](const testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

TEST(CalibrationTest, RejectionsSayWhy) {
    using vantorix::CalibrationFault;
    // "x" has no leading integer, so its count is 0 and the fault is the lens count, not the
    // separator. In the third text the count is right, but after the blank comes a 1 instead of
    // the separator.
    const std::pair<std::string, CalibrationFault> cases[] = {
        {"3_" + kTwelve + "_13_14", CalibrationFault::lensCount},
        {"x", CalibrationFault::lensCount},
        {"2 " + kTwelve + "_13_14", CalibrationFault::separator},
        {"2_" + kTwelve + "_13", CalibrationFault::tooFewValues},
        {kFourteen, CalibrationFault::none},
    };
    for (const auto& [text, expected] : cases) {
        Calibration record;
        // Starts at a fault that none of these cases expects, so a value left over from here
        // cannot pass for the parser's answer.
        CalibrationFault fault = CalibrationFault::fieldOfViewRange;
        CapturedOutput output;
        vantorix::parseCalibration(text.c_str(), record, &fault);
        output.finish();
        EXPECT_EQ(fault, expected) << text;
    }
}

TEST(CalibrationTest, NullTextIsRejectedAndEchoedAsAnEmptyLine) {
    Calibration record = sentinelRecord();
    CapturedOutput output;
    // The fault argument is optional and left out here. Null gives the same verdict and the same
    // echo as the empty text.
    EXPECT_FALSE(vantorix::parseCalibration(nullptr, record));
    EXPECT_EQ(output.finish(), "\n0\n");
    expectRecord(record, sentinelRecord());
}

TEST(CalibrationTest, NumbersTakeFractionsExponentsAndSigns) {
    Calibration record;
    CapturedOutput output;
    // A number may begin or end with its point (".5", "2."), carry a plus sign, or use either case
    // of the exponent letter.
    ASSERT_TRUE(vantorix::parseCalibration(
        "2_9.5e2_+960.25_.5_-10_1E1_2._-900_2880_960_0_-0_1e-1_3840_1920_4", record));
    output.finish();
    EXPECT_EQ(record.lens0.radius, 950.0f);
    EXPECT_EQ(record.lens0.centerX, 960.25f);
    EXPECT_EQ(record.lens0.centerY, 0.5f);
    EXPECT_EQ(record.lens0.rotation1, -10.0f);
    EXPECT_EQ(record.lens0.rotation2, 10.0f);
    EXPECT_EQ(record.lens0.rotation3, 2.0f);
    // No value is checked for sign or range.
    EXPECT_EQ(record.lens1.radius, -900.0f);
    // 0.1 has no exact float, so the parser must arrive at the same rounded value as the literal.
    EXPECT_EQ(record.lens1.rotation3, 0.1f);
    EXPECT_EQ(record.lens1.frameWidth, 3840);
    EXPECT_EQ(record.lens1.frameHeight, 1920);
    EXPECT_EQ(record.lens1.lensType, 4);
}

TEST(CalibrationTest, ValuesBeyondTheFloatRangeSaturate) {
    Calibration record;
    CapturedOutput output;
    // The oversized numbers stand in the places of a radius, a centre, both frame sizes and the
    // lens code, so each kind of conversion meets one.
    ASSERT_TRUE(
        vantorix::parseCalibration("2_1e39_-1e39_3_4_5_6_7_8_9_10_11_12_1e39_-1e39_1e39", record));
    output.finish();
    // Floats stop at the largest finite value and do not become infinite.
    EXPECT_EQ(record.lens0.radius, FLT_MAX);
    EXPECT_EQ(record.lens0.centerX, -FLT_MAX);
    EXPECT_EQ(record.lens1.frameWidth, INT32_MAX);
    EXPECT_EQ(record.lens1.frameHeight, INT32_MIN);
    // The code saturates first and is then cut to its low byte, giving 255, which is no fisheye
    // family, so the text passes without a field of view.
    EXPECT_EQ(record.lens1.lensType, INT32_MAX & 0xFF);
}

TEST(CalibrationTest, EachTextIsParsedOnItsOwn) {
    Calibration record;
    CapturedOutput output;
    ASSERT_TRUE(vantorix::parseCalibration((kFourteen + "_5").c_str(), record));
    // The same record is parsed into twice, so anything kept from the first text would be visible
    // below.
    ASSERT_TRUE(vantorix::parseCalibration("2_1_1_1_1_1_1_1_1_1_1_1_1_1_1", record));
    output.finish();
    // The second text has no code: the default applies again, not the 5 of the first.
    EXPECT_EQ(record.lens0.lensType, 4);
    EXPECT_EQ(record.lens1.lensType, 4);
    // The first text set this radius to 7; the 1 shows that the second text replaced it.
    EXPECT_EQ(record.lens1.radius, 1.0f);
}

}  // namespace
