// Cameras with lenses of the fisheye families (codes 16 to 18) and fields of view of 190 to 220
// degrees, simulated and stitched by the library: the panorama must give back the scene as for
// the built-in lens types, a wrong family or a field of view 5 degrees off must show, and
// nothing painted just outside the image circles may reach the panorama.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "CapturedOutput.h"
#include "LibraryPanorama.h"
#include "SceneComparison.h"
#include "Vantorix.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPanoramaHeight = 288;
constexpr int kPanoramaWidth = 2 * kPanoramaHeight;
constexpr int kFrameWidth = 960;
constexpr int kFrameHeight = 480;

enum Family { kEquidistant = 16, kEquisolid = 17, kStereographic = 18 };

struct Lens {
    double radius, centerX, centerY, rotation1, rotation2, rotation3;
};

struct Camera {
    int family;
    double fieldOfView;
    // Off-centre circles, all angles non-zero and up to 5 degrees.
    Lens lens0{232, 244, 236, 3, -2.5, 5};
    Lens lens1{228, 716, 242, -4, 2.5, -3};

    std::string calibration() const {
        char text[512];
        std::snprintf(text, sizeof text, "2_%g_%g_%g_%g_%g_%g_%g_%g_%g_%g_%g_%g_%d_%d_%d_%g",
                      lens0.radius, lens0.centerX, lens0.centerY, lens0.rotation1, lens0.rotation2,
                      lens0.rotation3, lens1.radius, lens1.centerX, lens1.centerY, lens1.rotation1,
                      lens1.rotation2, lens1.rotation3, kFrameWidth, kFrameHeight, family,
                      fieldOfView);
        return text;
    }
};

vantorix::Calibration parsed(const Camera& camera) {
    vantorix::Calibration calibration;
    CapturedOutput echo;  // the parser echoes the string
    EXPECT_TRUE(vantorix::parseCalibration(camera.calibration().c_str(), calibration))
        << camera.calibration();
    echo.finish();
    return calibration;
}

Image stitch(const std::string& calibration, const Image& frame, Vantorix::RenderType type,
             Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    return libraryPanorama(calibration, frame, kPanoramaHeight, type, pipeline);
}

Image stitch(const Camera& camera, const Image& frame, Vantorix::RenderType type,
             Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    return stitch(camera.calibration(), frame, type, pipeline);
}

// The overlap by which a family's blended meshes are placed: the field of view less 180
// degrees and less 2 degrees on either side. Lens1's mesh is centred half of it to the right of
// the panorama's centre, which moves the whole panorama by that much in azimuth.
double placementDegrees(double fieldOfView) { return fieldOfView - 184.0; }

Image frameOf(const Camera& truth) {
    const Image scene = makeTestScene(kPanoramaWidth, kPanoramaHeight);
    return simulateCameraFrame(scene, parsed(truth), kFrameWidth, kFrameHeight);
}

// The Blended panorama with the identity view is the scene, compared everywhere.
double blendedPsnr(const Image& frame, const Camera& stitchedWith,
                   Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    return psnr(stitch(stitchedWith, frame, Vantorix::Blended, pipeline),
                makeTestScene(kPanoramaWidth, kPanoramaHeight));
}

// Each Separate half is its lens's own unwrap (see the round-trip test of the built-in types):
// lens1's half is the scene moved by half the placement overlap, lens0's by that less half a
// turn. Compared within half the field of view less 12 degrees of each half's centre
// direction, room for the fade (which ends 5 degrees inside the circle and takes 2 degrees)
// and for lens angles of up to 5 degrees.
double separatePsnr(const Image& frame, const Camera& truth, const Camera& stitchedWith,
                    Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    const Image panorama = stitch(stitchedWith, frame, Vantorix::Separate, pipeline);
    const double half = placementDegrees(truth.fieldOfView) / 2.0;
    const Image lens1Half = makeTestScene(kPanoramaWidth, kPanoramaHeight, half);
    const Image lens0Half = makeTestScene(kPanoramaWidth, kPanoramaHeight, half - 180.0);
    Image expected = makeImage(kPanoramaWidth, 2 * kPanoramaHeight);
    for (int y = 0; y < 2 * kPanoramaHeight; ++y) {
        const Image& source = y < kPanoramaHeight ? lens1Half : lens0Half;
        for (int x = 0; x < kPanoramaWidth; ++x) {
            std::copy_n(source.pixel(x, y % kPanoramaHeight), 3, expected.pixel(x, y));
        }
    }
    const double reach = truth.fieldOfView / 2.0 - 12.0;
    auto withinReach = [reach](int x, int y) {
        const double azimuth = 2.0 * kPi - 2.0 * kPi * (x + 0.5) / kPanoramaWidth;
        const double polar = kPi * ((y % kPanoramaHeight) + 0.5) / kPanoramaHeight;
        const double cosine = -std::sin(polar) * std::cos(azimuth);
        return std::acos(cosine) * 180.0 / kPi < reach;
    };
    return psnr(panorama, expected, withinReach);
}

double measure(const Camera& truth, const Camera& stitchedWith, Vantorix::RenderType type,
               Vantorix::Pipeline pipeline = Vantorix::TwoPass) {
    const Image frame = frameOf(truth);
    return type == Vantorix::Separate ? separatePsnr(frame, truth, stitchedWith, pipeline)
                                      : blendedPsnr(frame, stitchedWith, pipeline);
}

struct FamilyCase {
    int family;
    double fieldOfView;
    Vantorix::RenderType type;
};

std::string caseName(const FamilyCase& c) {
    const char* family = c.family == kEquidistant ? "Equidistant"
                         : c.family == kEquisolid ? "Equisolid"
                                                  : "Stereographic";
    return std::string(family) + std::to_string(static_cast<int>(c.fieldOfView)) +
           (c.type == Vantorix::Separate ? "Separate" : "Blended");
}

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << caseName(c); }

std::vector<FamilyCase> allCases() {
    std::vector<FamilyCase> cases;
    for (int family : {kEquidistant, kEquisolid, kStereographic}) {
        for (double fieldOfView : {190.0, 200.0, 220.0}) {
            for (Vantorix::RenderType type : {Vantorix::Blended, Vantorix::Separate}) {
                cases.push_back({family, fieldOfView, type});
            }
        }
    }
    return cases;
}

// The frame with every pixel outside both circles whose centre lies within kRingWidth pixels
// of either circle's rim painted white.
constexpr double kRingWidth = 12.0;

Image withRing(Image frame, const Camera& camera) {
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            bool inside = false;
            bool near = false;
            for (const Lens* lens : {&camera.lens0, &camera.lens1}) {
                const double distance =
                    std::hypot(x + 0.5 - lens->centerX, y + 0.5 - lens->centerY);
                inside = inside || distance <= lens->radius;
                near = near || distance <= lens->radius + kRingWidth;
            }
            if (near && !inside) {
                std::fill_n(frame.pixel(x, y), 3, uint8_t{255});
            }
        }
    }
    return frame;
}

int largestDifference(const Image& a, const Image& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        largest = std::max(largest, std::abs(a.pixels[i] - b.pixels[i]));
    }
    return largest;
}

// Thresholds: the worst value measured with Mesa llvmpipe over the three families, less 3 dB.
// Blended: 44.8 dB at 190 degrees (the lens angles put the seam close to a 95-degree rim, where
// the band is narrowest), 48.9 to 49.3 at 200, 51.8 to 54.1 at 220. Separate: 51.1 to 53.2.
// A wrong family or a field of view 5 degrees off measured 15.5 to 32.4 dB, at least 18 dB
// below the right calibration; it must score kWrongMargin below the right one's measurement.
constexpr double kBlendedPsnr = 41.5;
constexpr double kSeparatePsnr = 48.0;
constexpr double kWrongMargin = 10.0;

class FamilyRoundTrip : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyRoundTrip, RightCalibrationGivesBackTheScene) {
    const FamilyCase& c = GetParam();
    const Camera truth{c.family, c.fieldOfView};
    EXPECT_GE(recorded("psnr", measure(truth, truth, c.type)),
              c.type == Vantorix::Separate ? kSeparatePsnr : kBlendedPsnr);
}

TEST_P(FamilyRoundTrip, WrongFamilyOrFieldOfViewFallsClearlyBelow) {
    const FamilyCase& c = GetParam();
    const Camera truth{c.family, c.fieldOfView};
    const double right = measure(truth, truth, c.type);
    // The two other families, and the right one 5 degrees wider and narrower.
    const int others[] = {c.family == kEquidistant ? kEquisolid : kEquidistant,
                          c.family == kStereographic ? kEquisolid : kStereographic};
    const Camera wrong[] = {
        {others[0], c.fieldOfView},
        {others[1], c.fieldOfView},
        {c.family, c.fieldOfView + 5.0},
        {c.family, c.fieldOfView - 5.0},
    };
    double closest = 0.0;
    for (const Camera& stitchedWith : wrong) {
        const double score = measure(truth, stitchedWith, c.type);
        closest = std::max(closest, score);
        EXPECT_LE(score, right - kWrongMargin) << stitchedWith.calibration();
    }
    recorded("psnr", right);
    recorded("closest_wrong_psnr", closest);
}

// Every byte the same with and without the ring. That the ring lies close enough to matter
// shows when the same frame is stitched as if its circles were 20% larger: the meshes then read
// out to where the ring is (for stereographic 220 degrees, whose blended meshes read no farther
// than 86% of the radius, 10% would not be enough).
TEST_P(FamilyRoundTrip, NothingBeyondTheCirclesReachesThePanorama) {
    const FamilyCase& c = GetParam();
    const Camera truth{c.family, c.fieldOfView};
    const Image frame = frameOf(truth);
    const Image ringed = withRing(frame, truth);
    EXPECT_EQ(largestDifference(stitch(truth, frame, c.type), stitch(truth, ringed, c.type)), 0);
    Camera larger = truth;
    larger.lens0.radius *= 1.2;
    larger.lens1.radius *= 1.2;
    EXPECT_GT(largestDifference(stitch(larger, frame, c.type), stitch(larger, ringed, c.type)), 0);
}

// The direct pipeline reads the families' lens model, band and fade as the meshes do, so it
// gives back the scene as well as the two passes. Not strictly better here as it is for the
// built-in types: a family's mesh is truncated to whole pixels while its span is not, so the
// library's own columns lie up to a third of a pixel off the simulator's placement in the band,
// and which pipeline lands nearer there is chance (measured within 0.7 dB either way). Nothing
// from beyond the circles reaches its output either, byte for byte.
constexpr double kFamilyPipelineMargin = 1.0;

TEST_P(FamilyRoundTrip, DirectGivesBackTheSceneAndReadsNothingBeyondTheCircles) {
    const FamilyCase& c = GetParam();
    const Camera truth{c.family, c.fieldOfView};
    const double twoPass = recorded("two_pass_psnr", measure(truth, truth, c.type));
    EXPECT_GE(recorded("direct_psnr", measure(truth, truth, c.type, Vantorix::Direct)),
              twoPass - kFamilyPipelineMargin);
    const Image frame = frameOf(truth);
    EXPECT_EQ(largestDifference(stitch(truth, frame, c.type, Vantorix::Direct),
                                stitch(truth, withRing(frame, truth), c.type, Vantorix::Direct)),
              0);
}

// The built-in lens types ignore a 16th value: the same bytes with it as without, whatever it
// says (a field of view, one out of the families' range, a number the families would refuse).
TEST(BuiltInLensTypes, ASixteenthValueChangesNoByte) {
    const Image frame = frameOf(Camera{kEquidistant, 200.0});
    const std::string lenses = "2_232_244_236_3_-2.5_5_228_716_242_-4_2.5_-3_960_480_";
    for (const char* code : {"2", "5", "4"}) {
        for (Vantorix::RenderType type : {Vantorix::Blended, Vantorix::Separate}) {
            const Image without = stitch(lenses + code, frame, type);
            for (const char* sixteenth : {"_200", "_-1"}) {
                EXPECT_EQ(stitch(lenses + code + sixteenth, frame, type).pixels, without.pixels)
                    << code << sixteenth << (type == Vantorix::Separate ? " Separate" : " Blended");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyRoundTrip, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
