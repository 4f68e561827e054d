// What the tools' tests compare with: a smooth test scene whose every shift and turn shows,
// the peak signal-to-noise ratio between two pictures over a chosen part of them, a bilinear
// reader of the test's own, and a scratch folder.
#ifndef VANTORIX_TESTS_TOOLS_SCENECOMPARISON_H
#define VANTORIX_TESTS_TOOLS_SCENECOMPARISON_H

#include <functional>
#include <string>

#include "Image.h"

// An equirectangular scene of width x height without repeats: red and green waves of
// different periods in azimuth and elevation (fading out towards the poles), blue rising once
// round the horizon and with the elevation. Smooth enough that resampling costs little,
// detailed enough that a third of a pixel costs 5 dB. `phase` (degrees) moves the whole scene
// in azimuth.
Image makeTestScene(int width, int height, double phase = 0.0);

// PSNR in dB of `actual` against `expected` over the pixels for which `include(x, y)` holds
// (all when empty); both pictures have the same size.
double psnr(const Image& actual, const Image& expected,
            const std::function<bool(int x, int y)>& include = {});

// Records a measured PSNR under `key` in the test's XML report (--gtest_output=xml), where
// thresholds can be re-measured on another driver, and returns it.
double recorded(const std::string& key, double psnrDb);

// The picture sampled bilinearly at column, row (pixel centres at +0.5), wrapping in azimuth.
void sampleBilinear(const Image& picture, double column, double row, uint8_t bgr[3]);

// A picture whose column c is the source's column c + shift (whole pixels, wrapping).
Image shiftedColumns(const Image& source, int shift);

// A temporary folder for one test, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return folder; }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::string listing() const;

private:
    std::string folder;
};

#endif
