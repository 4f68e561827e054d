/*
 * Builds one picture that shows how a calibration went: the frame with the circles and rim points
 * drawn over it and, when the first trial has a band, three strips stacked below. Those strips are
 * lens 0's band, lens 1's band and their difference. The bands are first brought to a common
 * scale, so that the lenses can be compared whatever their brightness and contrast. All drawing
 * goes through one clipping pixel writer, so shapes may run past the edges.
 */
#include "CalibrationReport.h"

#include <algorithm>
#include <cmath>

namespace {

void paint(Image& picture, int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        return;
    }
    uint8_t* pixel = picture.pixel(x, y);
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
}

void drawCircle(Image& picture, const Circle& circle, uint8_t blue, uint8_t green, uint8_t red) {
    // Points lie at most 2 pi r / 8 r = 0.79 pixels apart, so the line has no gaps: radius 400
    // takes 3200 steps.
    const int steps = std::max(64, static_cast<int>(8.0 * circle.radius));
    for (int k = 0; k < steps; ++k) {
        const double angle = 2.0 * 3.14159265358979323846 * k / steps;
        // Rounding down, not towards zero, keeps -0.3 at -1, where paint drops it, instead of
        // drawing it in column 0.
        const int x =
            static_cast<int>(std::floor(circle.centerX + circle.radius * std::cos(angle)));
        const int y =
            static_cast<int>(std::floor(circle.centerY + circle.radius * std::sin(angle)));
        paint(picture, x, y, blue, green, red);
    }
}

void drawPoints(Image& picture, const std::vector<RimPoint>& points) {
    for (const RimPoint& point : points) {
        const int x = static_cast<int>(std::floor(point.x));
        const int y = static_cast<int>(std::floor(point.y));
        const uint8_t red = 255;
        // Inliers are single yellow pixels, the others red corners of three pixels, so that stray
        // points stand out.
        const uint8_t green = point.inlier ? 255 : 0;
        paint(picture, x, y, 0, green, red);
        if (!point.inlier) {
            paint(picture, x + 1, y, 0, green, red);
            paint(picture, x, y + 1, 0, green, red);
        }
    }
}

// The strip's seen cells brought to mean 0 and contrast 1.
std::vector<double> standardised(const BandStrip& strip) {
    double sum = 0.0;
    double squares = 0.0;
    double count = 0.0;
    for (size_t i = 0; i < strip.values.size(); ++i) {
        if (strip.weights[i] > 0.0f) {
            sum += strip.values[i];
            squares += static_cast<double>(strip.values[i]) * strip.values[i];
            count += 1.0;
        }
    }
    const double mean = count > 0.0 ? sum / count : 0.0;
    // The floor of 1e-6 keeps a flat strip, or a variance rounded below zero, from a division by
    // zero or the root of a negative number. With no cell seen, the values pass unchanged.
    const double spread =
        count > 0.0 ? std::sqrt(std::max(1e-6, squares / count - mean * mean)) : 1.0;
    std::vector<double> values(strip.values.size(), 0.0);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = (strip.values[i] - mean) / spread;
    }
    return values;
}

// Draws a strip, `columns` x `rows`, scaled to the picture's width at row `top`; cells that a
// lens does not see are dark blue.
void drawStrip(Image& picture, int top, int height, const BandStrip& strip,
               const std::vector<double>& levels, const std::vector<float>& seen) {
    for (int y = 0; y < height; ++y) {
        // Nearest cell: with 10 rows drawn 25 high, y = 24 reads row 240 / 25 = 9.
        const int row = std::min(strip.rows - 1, y * strip.rows / height);
        for (int x = 0; x < picture.width; ++x) {
            const int column = std::min(strip.columns - 1, x * strip.columns / picture.width);
            const size_t cell = static_cast<size_t>(row) * strip.columns + column;
            if (seen[cell] <= 0.0f) {
                paint(picture, x, top + y, 80, 0, 0);
                continue;
            }
            const auto level =
                static_cast<uint8_t>(std::clamp(std::lround(levels[cell]), 0L, 255L));
            paint(picture, x, top + y, level, level, level);
        }
    }
}

}  // namespace

// The circles come from the first entry of circlesPerFrame, so `frame` must be that same frame for
// them to lie over it.
Image reportPicture(const Image& frame, const CalibrationResult& result) {
    const bool haveBand =
        !result.trials.empty() && result.trials.front().orientation.band1.rows > 0;
    const BandStrip* bands[2] = {nullptr, nullptr};
    int stripHeight = 0;
    if (haveBand) {
        bands[0] = &result.trials.front().orientation.band0;
        bands[1] = &result.trials.front().orientation.band1;
        // Keeps the cells' proportions: 40 rows by 720 columns on a 1920 wide frame give 106
        // pixels.
        stripHeight = std::max(8, bands[1]->rows * frame.width / std::max(1, bands[1]->columns));
    }
    constexpr int kGap = 4;
    Image picture =
        makeImage(frame.width, frame.height + (haveBand ? 3 * (stripHeight + kGap) : 0));
    for (int y = 0; y < frame.height; ++y) {
        std::copy(frame.row(y), frame.row(y) + 3 * static_cast<size_t>(frame.width),
                  picture.row(y));
    }
    if (!result.circlesPerFrame.empty()) {
        for (const CircleFinding& finding : result.circlesPerFrame.front().lens) {
            if (finding.found) {
                drawCircle(picture, finding.circle, 0, 255, 0);
            } else if (finding.haveCandidate) {
                drawCircle(picture, finding.circle, 255, 0, 255);
            }
            // The points over the circle, so that where they stray from it shows.
            drawPoints(picture, finding.rimPoints);
        }
    }
    if (!haveBand) {
        return picture;
    }
    std::vector<double> levels[2];
    std::vector<float> both(bands[1]->values.size());
    for (int lens = 0; lens < 2; ++lens) {
        levels[lens] = standardised(*bands[lens]);
    }
    std::vector<double> difference(both.size());
    for (size_t i = 0; i < both.size(); ++i) {
        // Zero when either lens misses the cell, so the difference shows only where both see it.
        // Both bands must have the same number of cells.
        both[i] = bands[0]->weights[i] * bands[1]->weights[i];
        // Agreement is mid grey; lens 0 brighter by one standard deviation gives 176, and beyond
        // about 2.7 drawStrip clamps.
        difference[i] = 128.0 + 48.0 * (levels[0][i] - levels[1][i]);
    }
    int top = frame.height + kGap;
    for (int lens = 0; lens < 2; ++lens) {
        std::vector<double> shown(levels[lens].size());
        for (size_t i = 0; i < shown.size(); ++i) {
            shown[i] = 128.0 + 48.0 * levels[lens][i];
        }
        drawStrip(picture, top, stripHeight, *bands[lens], shown, bands[lens]->weights);
        top += stripHeight + kGap;
    }
    drawStrip(picture, top, stripHeight, *bands[1], difference, both);
    return picture;
}
