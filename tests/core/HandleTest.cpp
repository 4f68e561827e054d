// The exported handle without a graphics context: the sizes and the calibration that the
// constructor stores in the engine, the layout of updateRotation, the refusal of setData and
// render before initRenderer, and the sharing of one engine by all copies of a handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "EngineOf.h"
#include "Vantorix.h"

namespace {

// Checks what a handle passes to its engine by building handles through quietHandle and then
// reading the engine's fields directly with engineOf. No test here sets up a renderer, so the
// cases cover stored sizes, lens values, matrices and log text. The later tests copy, assign and
// destroy handles, and watch handleCount and the engine pointer to see who still holds the engine.
// Raw engine pointers and references taken from engineOf do not add to that count, so they may be
// read only while some handle still holds the engine.
constexpr const char* kCalibration = "2_900_960_960_0_0_0_880_2880_950_1_2_3_3840_1920_2";

// A handle whose construction echo is kept out of the test's output.
std::unique_ptr<Vantorix> quietHandle(const char* calibration, int panoramaHeight,
                                      Vantorix::RenderType type) {
    // Capturing has to begin before the handle is built and end before it is returned, so that a
    // test can then open its own CapturedOutput and find only the text of its own calls.
    CapturedOutput echo;
    auto handle = std::make_unique<Vantorix>(calibration, panoramaHeight, 960, 480, type);
    echo.finish();
    return handle;
}

bool isIdentity(const vantorix::Mat4& m) {
    for (int i = 0; i < 16; ++i) {
        // Diagonal entries sit at indices 0, 5, 10 and 15, the multiples of 5. Exact comparison is
        // enough because an identity is assigned, not computed.
        if (m.elements[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct SizeCase {
    // A plain int, so that the table can also hold values such as -1 that are cast to the enum in
    // the test.
    int renderType;
    int32_t outputHeight;
    int32_t renderMode;
};

class HandleSizes : public testing::TestWithParam<SizeCase> {};

// Only the value 1 selects the per-lens layout; every other value is blended.
TEST_P(HandleSizes, FollowTheRenderType) {
    const SizeCase& c = GetParam();
    const auto handle =
        quietHandle(kCalibration, 480, static_cast<Vantorix::RenderType>(c.renderType));
    const DualVantorixNew& engine = *engineOf(*handle);
    // The width is twice the panorama height of 480 for both layouts; only the height depends on
    // the layout, 480 when blended and 2 * 480 = 960 when per-lens.
    EXPECT_EQ(engine.outputWidth, 960);
    EXPECT_EQ(engine.outputHeight, c.outputHeight);
    EXPECT_EQ(engine.inputWidth, 960);
    EXPECT_EQ(engine.inputHeight, 480);
    EXPECT_EQ(engine.renderMode, c.renderMode);
}

INSTANTIATE_TEST_SUITE_P(RenderTypes, HandleSizes,
                         testing::Values(SizeCase{0, 480, 0}, SizeCase{1, 960, 1},
                                         SizeCase{2, 480, 0}, SizeCase{-1, 480, 0}));

TEST(HandleTest, ConstructionTouchesNoGraphicsState) {
    const auto handle = quietHandle(kCalibration, 480, Vantorix::Blended);
    const DualVantorixNew& engine = *engineOf(*handle);
    EXPECT_EQ(engine.window, nullptr);
    EXPECT_EQ(engine.plane, nullptr);
    EXPECT_EQ(engine.lensProgram, 0u);
    EXPECT_EQ(engine.rotationProgram, 0u);
    EXPECT_EQ(engine.inputTexture, 0u);
    EXPECT_EQ(engine.outputFramebuffer, 0u);
    EXPECT_EQ(engine.lensIndexCount, 0);
    EXPECT_TRUE(isIdentity(engine.rotation));
    EXPECT_TRUE(isIdentity(engine.mvp));
}

TEST(HandleTest, ConstructionEchoesTheCalibration) {
    CapturedOutput output;
    { const Vantorix handle(kCalibration, 480, 960, 480, Vantorix::Blended); }
    // The handle is already destroyed at this point, so the exact match also shows that destroying
    // a handle that was never initialised prints nothing.
    EXPECT_EQ(output.finish(), std::string(kCalibration) + "\n2\n");
}

TEST(HandleTest, AcceptedCalibrationReachesTheEngine) {
    const auto handle = quietHandle(kCalibration, 480, Vantorix::Separate);
    const vantorix::Calibration& calibration = engineOf(*handle)->calibration;
    EXPECT_EQ(calibration.lens0.radius, 900.0f);
    EXPECT_EQ(calibration.lens0.centerX, 960.0f);
    // In the text each lens gives its radius before its centre: 880_2880_950 becomes radius 880,
    // centre x 2880 and centre y 950. The two lenses have different radii and centres, so swapped
    // lenses would show up.
    EXPECT_EQ(calibration.lens1.radius, 880.0f);
    EXPECT_EQ(calibration.lens1.centerX, 2880.0f);
    EXPECT_EQ(calibration.lens1.centerY, 950.0f);
    EXPECT_EQ(calibration.lens1.rotation1, 1.0f);
    EXPECT_EQ(calibration.lens1.rotation2, 2.0f);
    EXPECT_EQ(calibration.lens1.rotation3, 3.0f);
    EXPECT_EQ(calibration.lens1.frameWidth, 3840);
    EXPECT_EQ(calibration.lens1.frameHeight, 1920);
    EXPECT_EQ(calibration.lens0.lensType, 2);
    EXPECT_EQ(calibration.lens1.lensType, 2);
}

class HandleRejectedCalibration : public testing::TestWithParam<const char*> {};

TEST_P(HandleRejectedCalibration, LeavesBothLensesAtTypeFourAndZero) {
    const auto handle = quietHandle(GetParam(), 480, Vantorix::Blended);
    const vantorix::Calibration& calibration = engineOf(*handle)->calibration;
    for (const vantorix::LensParams* lens : {&calibration.lens0, &calibration.lens1}) {
        EXPECT_EQ(lens->centerX, 0.0f);
        EXPECT_EQ(lens->centerY, 0.0f);
        EXPECT_EQ(lens->radius, 0.0f);
        EXPECT_EQ(lens->rotation1, 0.0f);
        EXPECT_EQ(lens->rotation2, 0.0f);
        EXPECT_EQ(lens->rotation3, 0.0f);
        EXPECT_EQ(lens->frameWidth, 0);
        EXPECT_EQ(lens->frameHeight, 0);
        EXPECT_EQ(lens->lensType, 4);
    }
}

// The first text differs from the accepted one only in its leading 3, the second stops two fields
// early, after 3840, and the last case is a null pointer, which the constructor has to survive.
INSTANTIATE_TEST_SUITE_P(Texts, HandleRejectedCalibration,
                         testing::Values("3_900_960_960_0_0_0_880_2880_950_1_2_3_3840_1920_2",
                                         "2_900_960_960_0_0_0_880_2880_950_1_2_3_3840", "",
                                         nullptr));

TEST(HandleTest, UpdateRotationTakesTheHostArrayColumnByColumn) {
    const auto handle = quietHandle(kCalibration, 480, Vantorix::Blended);
    // Each inner array is one column. A copy that swapped rows and columns would give
    // rotation[1][2] the value -1 instead of 1.
    float matrix[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    handle->updateRotation(matrix);
    const vantorix::Mat4& rotation = engineOf(*handle)->rotation;
    const float column1[4] = {0, 0, 1, 0};
    const float column2[4] = {0, -1, 0, 0};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rotation[1][r], column1[r]) << "row " << r;
        EXPECT_EQ(rotation[2][r], column2[r]) << "row " << r;
    }

    // Every element in memory order, with distinct values.
    float numbered[4][4];
    for (int i = 0; i < 16; ++i) {
        // Element 6 comes from numbered[1][2] and is 6.5; a transposed copy would put 9.5 there.
        // Halves are exact in float, so equality can be tested directly.
        numbered[i / 4][i % 4] = static_cast<float>(i) + 0.5f;
    }
    handle->updateRotation(numbered);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rotation.elements[i], static_cast<float>(i) + 0.5f) << "element " << i;
    }
}

TEST(HandleTest, SetDataAndRenderBeforeInitialisationAreRefused) {
    auto handle = quietHandle(kCalibration, 4, Vantorix::Blended);
    std::vector<unsigned char> frame(960 * 480 * 3, 0x55);
    // A panorama height of 4 gives an 8 x 4 picture with three bytes per pixel, 96 bytes. The fill
    // pattern reveals a refused render that still wrote into the caller's buffer.
    std::vector<unsigned char> output(8 * 4 * 3, 0xA7);
    CapturedOutput log;
    handle->setData(frame.data());
    handle->render(output.data());
    // The messages carry no line break, so they run together in call order.
    EXPECT_EQ(log.finish(),
              "set data ignored: renderer not initialisedrender ignored: renderer not initialised");
    EXPECT_EQ(output, std::vector<unsigned char>(8 * 4 * 3, 0xA7));
}

TEST(HandleTest, DeInitBeforeInitOnlyLogs) {
    auto handle = quietHandle(kCalibration, 480, Vantorix::Blended);
    CapturedOutput log;
    handle->deInitRenderer();
    EXPECT_EQ(log.finish(), "deinit opengl");
    // The handle stays usable after the call: its engine still exists and keeps its sizes.
    EXPECT_EQ(engineOf(*handle)->outputWidth, 960);
}

TEST(HandleTest, CopyConstructionSharesTheEngine) {
    auto original = quietHandle(kCalibration, 480, Vantorix::Blended);
    DualVantorixNew* engine = engineOf(*original);
    auto copy = std::make_unique<Vantorix>(*original);
    EXPECT_EQ(engineOf(*copy), engine);
    EXPECT_EQ(engine->handleCount.load(), 2);

    // A rotation set through the copy is the one the original renders with.
    float matrix[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    copy->updateRotation(matrix);
    EXPECT_EQ(engineOf(*original)->rotation[0][1], 1.0f);

    // The original goes first; the copy keeps the engine alive and working.
    original.reset();
    // Reading the count through the raw pointer is valid only because the copy still holds the
    // engine.
    EXPECT_EQ(engine->handleCount.load(), 1);
    EXPECT_EQ(engineOf(*copy)->outputWidth, 960);
    EXPECT_EQ(engineOf(*copy)->rotation[1][0], -1.0f);
    copy.reset();  // the last handle frees the engine; the sanitiser build checks that
}

TEST(HandleTest, CopyGoesFirstAndTheOriginalStays) {
    auto original = quietHandle(kCalibration, 480, Vantorix::Separate);
    DualVantorixNew* engine = engineOf(*original);
    {
        const Vantorix copy(*original);
        // Copying a copy joins the same count, giving 3; leaving the block destroys both and
        // brings it back to 1.
        const Vantorix copyOfCopy(copy);
        EXPECT_EQ(engineOf(copyOfCopy), engine);
        EXPECT_EQ(engine->handleCount.load(), 3);
    }
    EXPECT_EQ(engine->handleCount.load(), 1);
    EXPECT_EQ(engineOf(*original)->outputHeight, 960);
}

TEST(HandleTest, AssignmentMovesOntoTheOtherEngine) {
    auto first = quietHandle(kCalibration, 480, Vantorix::Blended);
    auto second = quietHandle(kCalibration, 240, Vantorix::Separate);
    DualVantorixNew* secondEngine = engineOf(*second);

    // first's own engine loses its only handle here and is freed.
    Vantorix& result = (*first = *second);
    EXPECT_EQ(&result, first.get());
    EXPECT_EQ(engineOf(*first), secondEngine);
    EXPECT_EQ(secondEngine->handleCount.load(), 2);
    // The width tells the engines apart: 2 * 240 = 480 here against 960 for first's old engine.
    // The height would not, since both engines have 480.
    EXPECT_EQ(engineOf(*first)->outputWidth, 480);
    EXPECT_EQ(engineOf(*first)->outputHeight, 480);

    float matrix[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    first->updateRotation(matrix);
    EXPECT_EQ(engineOf(*second)->rotation[0][0], 2.0f);

    // The engine was created by second, yet it must outlive it, because first now holds it too.
    second.reset();
    EXPECT_EQ(secondEngine->handleCount.load(), 1);
    EXPECT_EQ(engineOf(*first)->rotation[2][2], 2.0f);
}

TEST(HandleTest, AssignmentBetweenCopiesKeepsTheCount) {
    auto first = quietHandle(kCalibration, 480, Vantorix::Blended);
    Vantorix copy(*first);
    DualVantorixNew* engine = engineOf(*first);
    copy = *first;  // already the same engine
    EXPECT_EQ(engineOf(copy), engine);
    EXPECT_EQ(engine->handleCount.load(), 2);
    first.reset();
    EXPECT_EQ(engine->handleCount.load(), 1);
    EXPECT_EQ(engineOf(copy)->outputWidth, 960);
}

TEST(HandleTest, SelfAssignmentKeepsTheEngine) {
    auto handle = quietHandle(kCalibration, 480, Vantorix::Blended);
    DualVantorixNew* engine = engineOf(*handle);
    Vantorix& alias = *handle;
    *handle = alias;
    EXPECT_EQ(engineOf(*handle), engine);
    // With a single handle, an assignment that released the old engine before taking the new one
    // would drop the count to 0 and free the engine still in use. A count of 2 would mean the
    // engine is never freed.
    EXPECT_EQ(engine->handleCount.load(), 1);
    EXPECT_EQ(engineOf(*handle)->outputWidth, 960);
}
