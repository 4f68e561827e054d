// Where the simulator places directions in the panorama, against the stitcher's layout worked
// out by hand: lens1's axis (-1, 0, 0) in the middle lens region, whose centre lies g / 2 to
// the right of the panorama's centre; lens0's axis g / 2 to the right of the left edge.
#include <gtest/gtest.h>

#include <algorithm>

#include "Calibration.h"
#include "CameraSimulator.h"
#include "PanoramaPlacement.h"

namespace {

struct AxisPlace {
    int lensType;
    double lens1Column;  // W = 576: 288 + 576 g / 720
    double lens0Column;  // 576 g / 720
};

TEST(PanoramaPlacement, LensAxesLandWhereTheStitcherCentresItsRegions) {
    for (const AxisPlace& place : {AxisPlace{4, 312.0, 24.0}, AxisPlace{2, 308.0, 20.0}}) {
        const PanoramaPlacement placement(place.lensType);
        double column = 0.0;
        double row = 0.0;
        placement.coordinatesOf({-1, 0, 0}, 576, 288, column, row);
        EXPECT_NEAR(column, place.lens1Column, 1e-9);
        EXPECT_NEAR(row, 144.0, 1e-9);
        placement.coordinatesOf(PanoramaPlacement::fromLensFrame({-1, 0, 0}, 0), 576, 288, column,
                                row);
        EXPECT_NEAR(column, place.lens0Column, 1e-9);
        EXPECT_NEAR(row, 144.0, 1e-9);
    }
}

TEST(PanoramaPlacement, ZenithIsTheTopRowAndAzimuthFallsToTheRight) {
    const PanoramaPlacement placement(4);
    double column = 0.0;
    double row = 0.0;
    placement.coordinatesOf({0, 0, 1}, 576, 288, column, row);
    EXPECT_NEAR(row, 0.0, 1e-9);
    // +y is azimuth 90 degrees, a quarter turn less than the axis; the azimuth falls from left
    // to right (the mesh's +x is the picture's left), so +y lies a quarter of the width
    // further right.
    placement.coordinatesOf({0, 1, 0}, 576, 288, column, row);
    EXPECT_NEAR(column, 312.0 + 144.0, 1e-9);
    placement.coordinatesOf({0, -1, 0}, 576, 288, column, row);
    EXPECT_NEAR(column, 312.0 - 144.0, 1e-9);
}

TEST(PanoramaPlacement, DirectionAtIsTheInverseOfCoordinatesOf) {
    const PanoramaPlacement placement(2);
    for (double column : {0.5, 10.25, 287.0, 575.5}) {
        for (double row : {0.5, 100.0, 287.5}) {
            double backColumn = 0.0;
            double backRow = 0.0;
            placement.coordinatesOf(placement.directionAt(column, row, 576, 288), 576, 288,
                                    backColumn, backRow);
            EXPECT_NEAR(backColumn, column, 1e-9);
            EXPECT_NEAR(backRow, row, 1e-9);
        }
    }
}

// A frame pixel at a lens centre sees along the axis; a scene with one coloured block at each
// axis's place shows each block at its own lens's centre, and outside the circles is black.
TEST(CameraSimulator, EachLensCentreShowsItsAxisAndTheOutsideIsBlack) {
    Image scene = makeImage(576, 288);
    auto paint = [&](int centreColumn, uint8_t blue, uint8_t red) {
        for (int y = 140; y < 148; ++y) {
            for (int x = centreColumn - 4; x < centreColumn + 4; ++x) {
                uint8_t* pixel = scene.pixel((x + 576) % 576, y);
                pixel[0] = blue;
                pixel[2] = red;
            }
        }
    };
    paint(312, 200, 0);  // lens1's axis
    paint(24, 0, 200);   // lens0's axis
    vantorix::Calibration calibration;
    calibration.lens0 = {240.5f, 240.5f, 230.0f, 0, 0, 0, 960, 480, 4};
    calibration.lens1 = {720.5f, 240.5f, 230.0f, 0, 0, 0, 960, 480, 4};
    const Image frame = simulateCameraFrame(scene, calibration, 960, 480);
    EXPECT_EQ(frame.pixel(720, 240)[0], 200);
    EXPECT_EQ(frame.pixel(720, 240)[2], 0);
    EXPECT_EQ(frame.pixel(240, 240)[0], 0);
    EXPECT_EQ(frame.pixel(240, 240)[2], 200);
    for (const auto& corner : {std::pair{0, 0}, std::pair{959, 479}, std::pair{480, 5}}) {
        const uint8_t* pixel = frame.pixel(corner.first, corner.second);
        EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0);
    }
}

// The frame is read in calibration pixels scaled to its own size: half the size, half the
// positions.
TEST(CameraSimulator, FrameOfAnotherSizeScalesTheCalibration) {
    Image scene = makeImage(576, 288);
    for (int y = 0; y < 288; ++y) {
        for (int x = 0; x < 576; ++x) {
            scene.pixel(x, y)[1] = 180;
        }
    }
    vantorix::Calibration calibration;
    calibration.lens0 = {480.0f, 480.0f, 400.0f, 0, 0, 0, 1920, 960, 4};
    calibration.lens1 = {1440.0f, 480.0f, 400.0f, 0, 0, 0, 1920, 960, 4};
    const Image frame = simulateCameraFrame(scene, calibration, 960, 480);
    // Circles of radius 200 frame pixels round (240, 240) and (720, 240).
    EXPECT_EQ(frame.pixel(240, 240 - 198)[1], 180);
    EXPECT_EQ(frame.pixel(240, 240 - 202)[1], 0);
    EXPECT_EQ(frame.pixel(720 + 198, 240)[1], 180);
    EXPECT_EQ(frame.pixel(720 + 202, 240)[1], 0);
}

}  // namespace
