// The default pipeline's output, byte for byte, against recorded SHA-256 digests. The digests
// were made by the two-pass pipeline as it stood before the frame transfers were reworked
// (3-byte BGR upload with glTexImage2D, glReadPixels as BGR, the rotation pass drawn on every
// frame), by running this test with VANTORIX_PRINT_DIGESTS=1 on that code, under Mesa 22.3's
// llvmpipe (the same with 1 and 7 rasteriser threads). Any later change to the upload, the
// readback or the skipping of passes must leave every digest as it is: each covers the whole
// output buffer, the filler bytes at the row ends included (preset to a value the library must
// not touch), for several frames in a row with different content. The suite runs on both
// context roads; on a display it also draws every case on both roads in one process and
// compares them byte for byte. The cases of the fisheye families were recorded from the
// two-pass pipeline when the families came, in the same way.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "GlTestFrames.h"
#include "Vantorix.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFramesPerCase = 3;
constexpr uint8_t kOutputFiller = 0xA5;

// The view of one frame: yaw about z, then pitch about y, then roll about x, in degrees.
// All zero is the identity, exactly.
struct View {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
};

struct DigestCase {
    const char* name;
    int panoramaHeight;
    int frameWidth;
    int frameHeight;
    bool separate;
    int lensType;
    // Orientation angles of lens 0 and lens 1 (rotation1, rotation2, rotation3).
    std::array<double, 3> lens0;
    std::array<double, 3> lens1;
    std::array<View, kFramesPerCase> views;
    std::array<const char*, kFramesPerCase> digests;
    // A fisheye family's field of view, the calibration's 16th value; 0 writes none.
    double fieldOfView = 0.0;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

std::string sha256Hex(const std::vector<uint8_t>& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Two circles side by side in a 512 x 256 calibration frame, slightly off-centre and of
// different sizes, so that no symmetry hides a mistake.
std::string calibrationString(const DigestCase& c) {
    std::ostringstream text;
    text << "2_118_130_126_" << c.lens0[0] << '_' << c.lens0[1] << '_' << c.lens0[2] << "_121_381_"
         << "131_" << c.lens1[0] << '_' << c.lens1[1] << '_' << c.lens1[2] << "_512_256_"
         << c.lensType;
    if (c.fieldOfView > 0.0) {
        text << '_' << c.fieldOfView;
    }
    return text.str();
}

// Noise in every pixel byte, and noise of another stream in the row filler, which the library
// must not read.
BgrFrame noiseFrame(int width, int height, uint32_t seed) {
    BgrFrame frame(width, height);
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            frame.set(row, column, {next(), next(), next()});
        }
    }
    frame.fillPadding(next());
    return frame;
}

// The host's matrix, column by column: Rz(yaw) * Ry(pitch) * Rx(roll), in single precision.
void viewMatrix(const View& view, float matrix[4][4]) {
    const double y = view.yaw * kPi / 180.0;
    const double p = view.pitch * kPi / 180.0;
    const double r = view.roll * kPi / 180.0;
    const double rz[3][3] = {
        {std::cos(y), -std::sin(y), 0}, {std::sin(y), std::cos(y), 0}, {0, 0, 1}};
    const double ry[3][3] = {
        {std::cos(p), 0, std::sin(p)}, {0, 1, 0}, {-std::sin(p), 0, std::cos(p)}};
    const double rx[3][3] = {
        {1, 0, 0}, {0, std::cos(r), -std::sin(r)}, {0, std::sin(r), std::cos(r)}};
    double zy[3][3] = {};
    double m[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                zy[i][j] += rz[i][k] * ry[k][j];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                m[i][j] += zy[i][k] * rx[k][j];
            }
        }
    }
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            matrix[column][row] = column < 3 && row < 3 ? static_cast<float>(m[row][column])
                                                        : (column == row ? 1.0f : 0.0f);
        }
    }
}

class OutputDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(OutputDigestTest, OutputBytesAreThoseOfTheTwoPassReference) {
    const DigestCase& c = GetParam();
    const bool printOnly = std::getenv("VANTORIX_PRINT_DIGESTS") != nullptr;
    Vantorix handle(calibrationString(c).c_str(), c.panoramaHeight, c.frameWidth, c.frameHeight,
                    c.separate ? Vantorix::Separate : Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const int outputWidth = 2 * c.panoramaHeight;
    const int outputHeight = c.separate ? 2 * c.panoramaHeight : c.panoramaHeight;
    for (int frameIndex = 0; frameIndex < kFramesPerCase; ++frameIndex) {
        BgrFrame frame =
            noiseFrame(c.frameWidth, c.frameHeight, static_cast<uint32_t>(frameIndex + 1));
        BgrFrame output(outputWidth, outputHeight, kOutputFiller);
        float matrix[4][4];
        viewMatrix(c.views[frameIndex], matrix);
        handle.updateRotation(matrix);
        handle.setData(frame.data());
        handle.render(output.data());
        const std::string digest = sha256Hex(output.bytes);
        if (printOnly) {
            std::fprintf(stderr, "DIGEST %s %d %s\n", c.name, frameIndex, digest.c_str());
        } else {
            EXPECT_EQ(digest, c.digests[frameIndex]) << "frame " << frameIndex;
        }
    }
    handle.deInitRenderer();
}

constexpr View kIdentity{};
constexpr View kTurned{30.0, 10.0, -5.0};
constexpr View kHalfTurn{180.0, 0.0, 0.0};
constexpr View kTilted{-75.0, 40.0, 20.0};

const DigestCase kDigestCases[] = {
    DigestCase{"BlendedType4Even",
               64,
               160,
               80,
               false,
               4,
               {0, 0, 0},
               {0, 0, 0},
               {kIdentity, kIdentity, kIdentity},
               {"d291a7fad130595426d2734fcd95faa477d982b01e5afc96675e63a03baa6f81",
                "36fd57581c39a8a16b1389c0328d410132263f50e993996ffe45f9b715482841",
                "793f31e72c5a5e6d6aac45aabfec03d88f8302d8e8004645613288a6aa65ed01"}},
    DigestCase{"BlendedType2OddFiller",
               61,
               161,
               81,
               false,
               2,
               {-3, 2, 1},
               {4, -2, 6},
               {kIdentity, kTurned, kIdentity},
               {"2d52eafb044919e63fb8cc2992fd54fbcaeb2a58a37bd3831efea7a382f122ed",
                "9092e2595c0e6b0f78791d4c0d948c6234a9f39f71c605acc053653535dfc950",
                "4f70f39191c6ba3cb60f6384cb5056cb47745bf40a5049e84492603704377058"}},
    DigestCase{"BlendedType5Turned",
               48,
               202,
               101,
               false,
               5,
               {2, 0, -4},
               {0, 3, 0},
               {kTurned, kHalfTurn, kTilted},
               {"09e969219552c71fe5f9ed94b850bc772e93bdbe2ade88083c11f6ad77fcdeae",
                "0d3c0080cbab563a75b50ddd658deb52e4d75f8b9239c630c713a266d5b49f69",
                "08492c0c70d0ce1d3856d333861509bf260b8c6bdd47f9d7956bf90c9a636b9f"}},
    DigestCase{"BlendedType4Large",
               241,
               962,
               481,
               false,
               4,
               {1, -1, 2},
               {-2, 1, 0},
               {kIdentity, kIdentity, kTilted},
               {"dbed38d8a362e25ff2761f63ca363e2d490cf3ea7d420541fbb33fcffb1daaf4",
                "68be6f9aec98e1e748e03fc2e3261a17ca1502de743fb8e7fe6a7995156af736",
                "4c56f413e9f4caf7bcc364560a8718bdcef6d4c7a4256230e09660482ce08d01"}},
    DigestCase{"BlendedFrameSmallerThanPanorama",
               150,
               102,
               51,
               false,
               4,
               {0, 0, 0},
               {0, 0, 0},
               {kIdentity, kTurned, kIdentity},
               {"6b2101aa96521f5b34fbb3f0c9f36141aaee9b308ba269cd6bb5bcae4d7543f7",
                "44936ead1a20ecc472cdcc43af47aa70a3f1b0ccf4f85728baac4f6688bf69a7",
                "aa88d9b7aa2a3014c1529a523dbdecdefdd6f90f0ae1ad3ae7b003734a18e323"}},
    DigestCase{"SeparateType4Even",
               32,
               160,
               80,
               true,
               4,
               {0, 0, 0},
               {0, 0, 0},
               {kIdentity, kIdentity, kIdentity},
               {"7ca029ba8926f65a0748b41f3dafccd3ed0f89b05cb51554a9592ae348b2d85f",
                "2325ec2a6c72d53bae00235a25e14106cb9fdb920ef7d23bc92af64ce9635b95",
                "c3544e98dcb517c76a08639d38b6ca607b0e249671e3671594c49e6d3c2217ea"}},
    DigestCase{"SeparateType2OddFiller",
               33,
               161,
               81,
               true,
               2,
               {5, 0, -3},
               {0, 4, 2},
               {kTilted, kIdentity, kHalfTurn},
               {"4b97e95e97511cb8191f41241b596c4ba413b7a480a939a396824fb3417be779",
                "414474f03d13efda948175332dc64dfc42536af543c8eaeedd527ec278877de1",
                "7602032928274659d79ea1ea0ed7babc7fdaec89515e4138ed72a0989728d3e6"}},
    DigestCase{"SeparateType5Odd",
               45,
               202,
               101,
               true,
               5,
               {-1, 2, 0},
               {3, 0, 1},
               {kIdentity, kTurned, kIdentity},
               {"d52413149751b5926bdc7234b2065f67165627624b90622ce68a91f3de002fa3",
                "046cfc7d29eea175e2445429d9bc8371b6255dc96fcedb86c3c40099fe56a6d7",
                "3cd91abbf3ba29dc9a986a27c74d7abd3cf0d7c83bad6dc108130ee43c3389aa"}},
    // The fisheye families, recorded when they came: their band and fade follow from the field
    // of view and the lens angles. The blended ones recorded again when their meshes came to
    // reach past the whole band, centred on the seam.
    DigestCase{"BlendedEquisolid200Turned",
               61,
               161,
               81,
               false,
               17,
               {3, -2.5, 5},
               {-4, 2.5, -3},
               {kIdentity, kTurned, kTilted},
               {"c999f524aef1b7aa1da5d5907907f408e54442ef5963b68005c57186060f7051",
                "c4d5e667382728eff684102ab9156ab55d4560afd06cac754b75426361eaaff2",
                "dc30fd1216480529e1e9bb964f64bca0ed6cd1b3f965039c188cbe450905ca4b"},
               200.0},
    DigestCase{"SeparateStereographic190Odd",
               33,
               161,
               81,
               true,
               18,
               {-1, 2, 0},
               {3, 0, 1},
               {kIdentity, kHalfTurn, kIdentity},
               {"55052e20f5bdac2da02a6eec69fc4d9c0bd97a266ec777b035776fb7ee0368f9",
                "553dc675558f58336efa7429b28a990b9827fc4ecac20ce73b7c17ca16c5a9b4",
                "9d7d589d5ac312e65864c2c4c5ed139b640e8b75ae7713ea97651d15d93551d2"},
               190.0},
    DigestCase{"BlendedEquidistant220",
               64,
               160,
               80,
               false,
               16,
               {0, 0, 0},
               {0, 0, 0},
               {kIdentity, kIdentity, kTurned},
               {"64b243193dfb14cc746fd53deaee40ffc7728686a2882d7bba1688ad7afe4d0b",
                "ad33c27fe7f1e83e30436b44794ec2e14c4cde903e4668bae182ee415cdec9b9",
                "fb155a48189e96b8836902a2977b2883f3336566dd3ac6c3b39be430827df32a"},
               220.0}};

std::string digestCaseName(const ::testing::TestParamInfo<DigestCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(OutputDigest, OutputDigestTest, ::testing::ValuesIn(kDigestCases),
                         digestCaseName);

// Sets an environment variable for the life of the object.
class WithPlatform {
public:
    explicit WithPlatform(const char* platform) { setenv("VANTORIX_PLATFORM", platform, 1); }
    ~WithPlatform() { unsetenv("VANTORIX_PLATFORM"); }
    WithPlatform(const WithPlatform&) = delete;
    WithPlatform& operator=(const WithPlatform&) = delete;
};

// The frames of one case, drawn on the road VANTORIX_PLATFORM names, each output buffer whole
// (row filler included). Empty when the road does not start.
std::vector<std::vector<uint8_t>> drawnOnRoad(const DigestCase& c, const char* platform) {
    const WithPlatform road(platform);
    Vantorix handle(calibrationString(c).c_str(), c.panoramaHeight, c.frameWidth, c.frameHeight,
                    c.separate ? Vantorix::Separate : Vantorix::Blended);
    std::vector<std::vector<uint8_t>> outputs;
    if (!handle.initRenderer(0, nullptr)) {
        return outputs;
    }
    const int outputWidth = 2 * c.panoramaHeight;
    const int outputHeight = c.separate ? 2 * c.panoramaHeight : c.panoramaHeight;
    for (int frameIndex = 0; frameIndex < kFramesPerCase; ++frameIndex) {
        BgrFrame frame =
            noiseFrame(c.frameWidth, c.frameHeight, static_cast<uint32_t>(frameIndex + 11));
        BgrFrame output(outputWidth, outputHeight, kOutputFiller);
        float matrix[4][4];
        viewMatrix(c.views[frameIndex], matrix);
        handle.updateRotation(matrix);
        handle.setData(frame.data());
        handle.render(output.data());
        outputs.push_back(output.bytes);
    }
    // On GLFW this ends GLFW with its context, so the EGL context that follows is the only one
    // current on this thread.
    handle.deInitRenderer();
    return outputs;
}

// One process, a display, both roads: the hidden GLFW window's context and an EGL context
// with no window draw the same frames (other frames than the recorded digests) into the same
// bytes. Runs where there is a display to start GLFW on.
class CrossRoadGlfwRoadTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(CrossRoadGlfwRoadTest, EglDrawsTheBytesGlfwDraws) {
    const DigestCase& c = GetParam();
    const std::vector<std::vector<uint8_t>> onGlfw = drawnOnRoad(c, "glfw");
    const std::vector<std::vector<uint8_t>> onEgl = drawnOnRoad(c, "egl");
    ASSERT_EQ(onGlfw.size(), static_cast<size_t>(kFramesPerCase)) << "glfw did not start";
    ASSERT_EQ(onEgl.size(), static_cast<size_t>(kFramesPerCase)) << "egl did not start";
    const BgrFrame untouched(2 * c.panoramaHeight,
                             c.separate ? 2 * c.panoramaHeight : c.panoramaHeight, kOutputFiller);
    for (int frameIndex = 0; frameIndex < kFramesPerCase; ++frameIndex) {
        const std::vector<uint8_t>& glfw = onGlfw[static_cast<size_t>(frameIndex)];
        const std::vector<uint8_t>& egl = onEgl[static_cast<size_t>(frameIndex)];
        // Equal bytes mean nothing if neither road drew.
        EXPECT_NE(glfw, untouched.bytes) << "frame " << frameIndex << " not drawn";
        ASSERT_EQ(egl.size(), glfw.size());
        size_t differing = 0;
        size_t first = egl.size();
        for (size_t i = 0; i < egl.size(); ++i) {
            if (egl[i] != glfw[i]) {
                first = differing == 0 ? i : first;
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0u) << "frame " << frameIndex << ", first differing byte " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(OutputDigest, CrossRoadGlfwRoadTest, ::testing::ValuesIn(kDigestCases),
                         digestCaseName);

// Skipping the rotation pass at the identity is only sound if the pass, drawn, would copy the
// panorama unchanged. A matrix that is the identity but for a -0 off the diagonal computes the
// same directions in the shader (x + -0 = x) while it differs in its bits, so the library draws
// the pass for it: both outputs must agree in every byte, at small and at large sizes, where
// half a texel is the smallest angle.
struct SkipCase {
    const char* name;
    int panoramaHeight;
    int frameWidth;
    int frameHeight;
    bool separate;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class IdentitySkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(IdentitySkipTest, DrawnRotationPassAtTheIdentityGivesTheSameBytes) {
    const SkipCase& c = GetParam();
    const std::string calibration = "2_118_130_126_1_-1_2_121_381_131_-2_1_0_512_256_4";
    Vantorix handle(calibration.c_str(), c.panoramaHeight, c.frameWidth, c.frameHeight,
                    c.separate ? Vantorix::Separate : Vantorix::Blended);
    ASSERT_TRUE(handle.initRenderer(0, nullptr));
    const int outputWidth = 2 * c.panoramaHeight;
    const int outputHeight = c.separate ? 2 * c.panoramaHeight : c.panoramaHeight;
    BgrFrame frame = noiseFrame(c.frameWidth, c.frameHeight, 7);
    handle.setData(frame.data());

    float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    BgrFrame skipped(outputWidth, outputHeight, kOutputFiller);
    handle.updateRotation(identity);
    handle.render(skipped.data());

    float signedZero[4][4] = {{1, -0.0f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    BgrFrame drawn(outputWidth, outputHeight, kOutputFiller);
    handle.updateRotation(signedZero);
    handle.render(drawn.data());

    size_t differing = 0;
    for (size_t i = 0; i < drawn.bytes.size(); ++i) {
        differing += drawn.bytes[i] != skipped.bytes[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    handle.deInitRenderer();
}

INSTANTIATE_TEST_SUITE_P(OutputDigest, IdentitySkipTest,
                         ::testing::Values(SkipCase{"BlendedOdd", 61, 161, 81, false},
                                           SkipCase{"Blended960", 960, 1920, 960, false},
                                           SkipCase{"Blended1920", 1920, 3840, 1920, false},
                                           SkipCase{"SeparateOdd", 45, 202, 101, true},
                                           SkipCase{"Separate961", 961, 1922, 961, true}),
                         [](const ::testing::TestParamInfo<SkipCase>& info) {
                             return info.param.name;
                         });

}  // namespace
