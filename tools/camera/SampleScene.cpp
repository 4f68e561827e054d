// Each pixel is the average of 2 x 2 evaluations of the scene's colour, so lines have soft
// edges at any size; the labels are a 5 x 7 pixel font scaled to about 4 degrees of height and
// stamped on afterwards, white with a dark outline.
#include "SampleScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Channels run from 0 to 1; toByte scales them to bytes at the very end.
struct Colour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

// Weight 0 gives a, 1 gives b; the weight is not clamped, so callers keep it within that range.
Colour mix(const Colour& a, const Colour& b, double weight) {
    return {a.red + (b.red - a.red) * weight, a.green + (b.green - a.green) * weight,
            a.blue + (b.blue - a.blue) * weight};
}

// Hue in degrees to a saturated colour.
Colour hueColour(double hue) {
    // h counts sixths of the colour circle, and x is the channel that rises or falls within one.
    // Hue 90 gives h = 1.5 and x = 0.5, so case 1 returns half red, full green. The hue must not
    // be negative; 360 wraps round to the red of 0.
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
    switch (static_cast<int>(h)) {
        case 0:
            return {1.0, x, 0.0};
        case 1:
            return {x, 1.0, 0.0};
        case 2:
            return {0.0, 1.0, x};
        case 3:
            return {0.0, x, 1.0};
        case 4:
            return {x, 0.0, 1.0};
        default:
            return {1.0, 0.0, x};
    }
}

// Angular distance to the nearest multiple of `step`, degrees.
double distanceToGrid(double value, double step) {
    // fmod keeps the sign of value, so the step is added and the remainder taken again. For -20
    // and step 15: -5, then 10, and the nearer multiple is min(10, 5) = 5 away.
    const double rest = std::fmod(std::fmod(value, step) + step, step);
    return std::min(rest, step - rest);
}

// Patches: discs at fixed places, each its own colour, none mirrored by another.
struct Patch {
    double azimuth;
    double elevation;
    // An angle on the sphere in degrees, from the centre to the edge, so a disc looks stretched in
    // the picture near the poles.
    double radius;
    Colour colour;
};
constexpr Patch kPatches[] = {
    {45.0, 30.0, 7.0, {0.95, 0.15, 0.1}},   {135.0, -35.0, 9.0, {1.0, 0.85, 0.1}},
    {200.0, 55.0, 6.0, {0.1, 0.9, 0.3}},    {300.0, 20.0, 8.0, {0.8, 0.2, 0.9}},
    {250.0, -60.0, 10.0, {0.1, 0.8, 0.95}},
};

// Cosine of the angle between two directions given as azimuth and elevation, degrees.
double cosineBetween(double azimuthA, double elevationA, double azimuthB, double elevationB) {
    // This is the dot product of the two unit vectors. The cosine falls as the angle grows, so
    // callers can compare cosines without an arc cosine, and azimuths on either side of 0 / 360
    // need no special care.
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    return std::sin(elevationA * toRadians) * std::sin(elevationB * toRadians) +
           std::cos(elevationA * toRadians) * std::cos(elevationB * toRadians) *
               std::cos((azimuthA - azimuthB) * toRadians);
}

// Paints in layers, each over the one before: sky or ground, patches, parallels and horizon, then
// meridians. The order decides what shows where they cross, so a meridian keeps its colour through
// the white horizon and over a patch.
Colour sceneColour(double azimuth, double elevation) {
    Colour colour;
    if (elevation >= 0.0) {
        colour = mix({0.62, 0.80, 0.95}, {0.08, 0.20, 0.55}, elevation / 90.0);
    } else {
        const double depth = -elevation / 90.0;
        colour = mix({0.55, 0.42, 0.28}, {0.18, 0.32, 0.12}, depth);
        // A faint 15-degree checker on the ground shows how it is stretched near the nadir.
        const bool odd = (static_cast<int>(std::floor(azimuth / 15.0)) +
                          static_cast<int>(std::floor(elevation / 15.0))) %
                             2 !=
                         0;
        // Below the horizon the sum can be negative, and an odd one then leaves -1, so the test is
        // against 0 and not for 1. Azimuth 20 with elevation -10 gives 1 - 1 = 0, plain; elevation
        // -20 gives 1 - 2 = -1, darkened by 18 %.
        if (odd) {
            colour = mix(colour, {0.0, 0.0, 0.0}, 0.18);
        }
    }
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    for (const Patch& patch : kPatches) {
        // Two directions are at least as far apart as their elevations differ, so this cheap test
        // spares the trigonometry for pixels that cannot lie in the disc.
        if (std::fabs(elevation - patch.elevation) < patch.radius &&
            cosineBetween(azimuth, elevation, patch.azimuth, patch.elevation) >
                std::cos(patch.radius * toRadians)) {
            colour = patch.colour;
        }
    }
    // Parallels every 15 degrees, the horizon wider and white.
    const double toParallel = distanceToGrid(elevation, 15.0);
    if (std::fabs(elevation) < 0.6) {
        colour = {1.0, 1.0, 1.0};
    } else if (toParallel < 0.25 && std::fabs(elevation) < 89.0) {
        // The line reaches 0.25 degrees to either side. The poles are multiples of 15 too, and
        // without the limit of 89 each would get a grey cap.
        colour = mix(colour, {0.85, 0.85, 0.85}, 0.8);
    }
    // Meridians every 30 degrees, coloured by azimuth, of constant width on the sphere (so
    // wider on the picture towards the poles, where they end before they crowd together).
    const double width = distanceToGrid(azimuth, 30.0) * std::cos(elevation * toRadians);
    if (width < 0.45 && std::fabs(elevation) < 80.0) {
        // Just inside the right edge this rounds to 360, which hueColour treats as 0, so the
        // meridian has one colour on both sides of the seam.
        const double nearest = std::round(azimuth / 30.0) * 30.0;
        colour = hueColour(nearest);
    }
    return colour;
}

// 5 x 7 glyphs, one string of 7 rows of 5 columns each, '#' set.
struct Glyph {
    char letter;
    // drawLabel reads five characters of each string without checking its length, so a new glyph
    // must fill all seven rows to full width.
    const char* rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
};

// Returns null for a character the font lacks; drawLabel then leaves its place blank.
const Glyph* glyphFor(char letter) {
    for (const Glyph& glyph : kFont) {
        if (glyph.letter == letter) {
            return &glyph;
        }
    }
    return nullptr;
}

void setPixel(Image& image, int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
    // Rows outside the picture are dropped, but columns wrap, so a label that crosses one side
    // edge goes on at the other.
    if (y < 0 || y >= image.height) {
        return;
    }
    x = ((x % image.width) + image.width) % image.width;
    uint8_t* pixel = image.pixel(x, y);
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
}

// Draws text centred on (centreX, centreY), `scale` picture pixels per font pixel, with a
// one-pixel dark outline around every lit font pixel.
void drawLabel(Image& image, const std::string& text, int centreX, int centreY, int scale) {
    // Five font columns and one of space. The last letter's space is taken off the width, so that
    // the text is centred by what is drawn: three letters at scale 2 are 3 * 12 - 2 = 34 pixels
    // wide.
    const int advance = 6 * scale;
    const int width = static_cast<int>(text.size()) * advance - scale;
    const int left = centreX - width / 2;
    const int top = centreY - 7 * scale / 2;
    // The outline of the whole text comes first and the white second; in a single pass, the
    // outline of one font pixel would cover the white of its neighbours.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph* glyph = glyphFor(text[i]);
            if (glyph == nullptr) {
                continue;
            }
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if (glyph->rows[row][column] != '#') {
                        continue;
                    }
                    const int x0 = left + static_cast<int>(i) * advance + column * scale;
                    const int y0 = top + row * scale;
                    // The outline is half a font pixel wide but at least one picture pixel: 1 at
                    // scale 3, 2 at scale 4.
                    const int margin = pass == 0 ? std::max(1, scale / 2) : 0;
                    for (int y = y0 - margin; y < y0 + scale + margin; ++y) {
                        for (int x = x0 - margin; x < x0 + scale + margin; ++x) {
                            if (pass == 0) {
                                setPixel(image, x, y, 20, 20, 20);
                            } else {
                                setPixel(image, x, y, 255, 255, 255);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Rounds to the nearest level and holds values outside 0 to 1 at the ends: 0.5 becomes 128.
uint8_t toByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value * 255.0), 0L, 255L));
}

}  // namespace

Image renderSampleScene(int width, int height) {
    Image scene = makeImage(width, height);
    constexpr int kSubsamples = 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour sum;
            for (int sy = 0; sy < kSubsamples; ++sy) {
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    // The samples sit at a quarter and three quarters of the pixel: 10.25 and
                    // 10.75 for x = 10.
                    const double column = x + (sx + 0.5) / kSubsamples;
                    const double row = y + (sy + 0.5) / kSubsamples;
                    const Colour c =
                        sceneColour(360.0 * column / width, 90.0 - 180.0 * row / height);
                    sum.red += c.red;
                    sum.green += c.green;
                    sum.blue += c.blue;
                }
            }
            constexpr double count = kSubsamples * kSubsamples;
            uint8_t* pixel = scene.pixel(x, y);
            pixel[0] = toByte(sum.blue / count);
            pixel[1] = toByte(sum.green / count);
            pixel[2] = toByte(sum.red / count);
        }
    }

    const double pixelsPerDegree = height / 180.0;
    // Seven font rows fill about 4 degrees. At height 960 that is 4 * 5.33 / 7 = 3.05, so scale 3
    // and letters 21 pixels high; small pictures stay at 1, as scale 0 would draw no letters.
    const int scale = std::max(1, static_cast<int>(std::lround(4.0 * pixelsPerDegree / 7.0)));
    auto columnOf = [&](double azimuth) {
        return static_cast<int>(std::lround(azimuth / 360.0 * width));
    };
    auto rowOf = [&](double elevation) {
        return static_cast<int>(std::lround((90.0 - elevation) / 180.0 * height));
    };
    // Centred 4 degrees right of its meridian and above the horizon, to leave the crossing of the
    // lines in view.
    for (int azimuth = 0; azimuth < 360; azimuth += 30) {
        drawLabel(scene, std::to_string(azimuth), columnOf(azimuth + 4.0), rowOf(4.0), scale);
    }
    const char* compass[] = {"N", "E", "S", "W"};
    for (int quarter = 0; quarter < 4; ++quarter) {
        drawLabel(scene, compass[quarter], columnOf(quarter * 90.0 + 3.0), rowOf(-5.0), scale * 2);
    }
    for (int elevation = -75; elevation <= 75; elevation += 15) {
        if (elevation == 0) {
            continue;
        }
        // to_string writes the minus itself, so only the plus is added.
        const std::string text = (elevation > 0 ? "+" : "") + std::to_string(elevation);
        drawLabel(scene, text, columnOf(186.0), rowOf(elevation + 2.5), scale);
    }
    return scene;
}
