// The model works in double precision throughout and evaluates the sphere-to-lens mapping
// exactly at every pixel, where the library samples it on a grid and lets the rasteriser
// interpolate; the tests' tolerances cover that difference.
#include "PanoramaModel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace panorama_model {

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

// Right-handed turns about the coordinate axes.
Direction turnAboutX(const Direction& d, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {d.x, c * d.y - s * d.z, s * d.y + c * d.z};
}
Direction turnAboutY(const Direction& d, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * d.x + s * d.z, d.y, -s * d.x + c * d.z};
}
Direction turnAboutZ(const Direction& d, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * d.x - s * d.y, s * d.x + c * d.y, d.z};
}

Direction sphereDirection(double azimuth, double polar) {
    return {std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
            std::cos(polar)};
}

constexpr double kFamilyReadMargin = 4.0;
constexpr double kFamilyBandMargin = 4.0;
constexpr double kFamilyPlacementMargin = 2.0;
constexpr double kFamilyFadeMargin = 5.0;
constexpr double kFamilyFadeDegrees = 2.0;

// A family's radius at an angle off the axis, in units of the focal length.
double familyProjection(int lensType, double offAxisDegrees) {
    const double t = radians(offAxisDegrees);
    switch (lensType) {
        case 16:
            return t;
        case 17:
            return 2.0 * std::sin(t / 2.0);
        default:
            return 2.0 * std::tan(t / 2.0);
    }
}

// Into the lens's frame: its own roll first, then the turn about the vertical, then the
// quarter turn (plus the calibrated tilt) that brings the panorama's -x onto the axis +z.
Direction intoLensFrame(const Lens& lens, const Direction& direction) {
    Direction d = turnAboutX(direction, radians(lens.rotation3));
    d = turnAboutZ(d, radians(lens.rotation1));
    return turnAboutY(d, radians(90.0 + lens.rotation2));
}

double offAxisDegrees(const Direction& d) { return degrees(std::atan2(std::hypot(d.x, d.y), d.z)); }

}  // namespace

bool isFamily(int lensType) { return lensType >= 16 && lensType <= 18; }

double familyBandDegrees(const Camera& camera) {
    const double turn =
        std::max(std::abs(camera.lens0.rotation1), std::abs(camera.lens1.rotation1));
    return std::max(camera.fieldOfView - 180.0 - 2.0 * kFamilyBandMargin - 2.0 * turn, 1.0);
}

Camera dualFisheyeCamera(int lensType, Angles lens0, Angles lens1, double offCentre) {
    Camera camera;
    camera.frameWidth = 512;
    camera.frameHeight = 256;
    camera.lensType = lensType;
    camera.lens0 = {
        96, 128 + offCentre, 128 - offCentre, lens0.rotation1, lens0.rotation2, lens0.rotation3};
    camera.lens1 = {
        96, 384 - offCentre, 128 + offCentre, lens1.rotation1, lens1.rotation2, lens1.rotation3};
    return camera;
}

std::string Camera::calibrationString() const {
    std::ostringstream text;
    text.precision(10);
    text << "2";
    for (const Lens* lens : {&lens0, &lens1}) {
        text << "_" << lens->radius << "_" << lens->centerX << "_" << lens->centerY << "_"
             << lens->rotation1 << "_" << lens->rotation2 << "_" << lens->rotation3;
    }
    text << "_" << frameWidth << "_" << frameHeight << "_" << lensType;
    if (isFamily(lensType)) {
        text << "_" << fieldOfView;
    }
    return text.str();
}

double blendCurve(double x) {
    x = std::clamp(x, 0.0, 1.0);
    if (x <= 0.5) {
        return 0.5 * std::pow(2.0 * x, 5.2);
    }
    return 1.0 - 0.5 * std::pow(2.0 * (1.0 - x), 5.2);
}

TexturePoint lensImage(const Camera& camera, const Lens& lens, const Direction& direction) {
    const Direction d = intoLensFrame(lens, direction);
    if (isFamily(camera.lensType)) {
        const double half = camera.fieldOfView / 2.0;
        const double offAxis = std::min(offAxisDegrees(d), half - kFamilyReadMargin);
        const double around = std::atan2(d.y, d.x);
        const double r = lens.radius * familyProjection(camera.lensType, offAxis) /
                         familyProjection(camera.lensType, half);
        return {(lens.centerX + r * std::cos(around)) / camera.frameWidth,
                (lens.centerY + r * std::sin(around)) / camera.frameHeight};
    }

    const double halfField = halfFieldOfView(camera.lensType);
    const double offAxis = std::min(degrees(std::atan2(std::hypot(d.x, d.y), d.z)), halfField);
    const double around = std::atan2(d.y, d.x);
    const double r = lens.radius * radialPolynomial(camera.lensType, offAxis) /
                     radialPolynomial(camera.lensType, halfField);
    return {(lens.centerX + r * std::cos(around)) / camera.frameWidth,
            (lens.centerY + r * std::sin(around)) / camera.frameHeight};
}

bool Region::covers(double x, double y) const {
    return x >= left() && x <= right() && y >= centreY - height / 2.0 &&
           y <= centreY + height / 2.0;
}

Direction Region::direction(double x, double y) const {
    // The middle of the region looks along azimuth 180 degrees, -x, at the equator.
    const double azimuth = kPi + (x - centreX) / width * radians(fieldOfView);
    const double polar = ((y - centreY) / height + 0.5) * kPi;
    return sphereDirection(azimuth, polar);
}

std::vector<Region> blendedRegions(int panoramaHeight, int lensType) {
    const double overlap = overlapDegrees(lensType);
    return blendedRegions(panoramaHeight, overlap, 180.0 + overlap);
}

std::vector<Region> blendedRegions(int panoramaHeight, double placementDegrees,
                                   double spanDegrees) {
    // lens1 in the middle and lens0 at both ends, centres one panorama height (180 degrees)
    // apart; each region is wider than 180 degrees by the overlap, so neighbours share a strip.
    const double a = panoramaHeight;
    const double strip = placementDegrees / 180.0 * a;
    const double width = std::floor(a * spanDegrees / 180.0);
    std::vector<Region> regions;
    const int lenses[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        Region region;
        region.lens = lenses[i];
        region.centreX = -a - strip / 2.0 + i * a;
        region.centreY = 0.0;
        region.width = width;
        region.height = a;
        region.fieldOfView = spanDegrees;
        region.bandStart = region.centreX - std::floor(width / 2.0);
        regions.push_back(region);
    }
    return regions;
}

std::vector<Region> familyBlendedRegions(int panoramaHeight, double placementDegrees,
                                         double bandDegrees) {
    // At the panorama's own scale, 180 degrees to a panorama height; each band is centred on
    // the seam halfway between neighbouring centres, and each region reaches past the whole
    // band that its neighbour lays over it (by a pixel, and whatever fraction of one).
    const double a = panoramaHeight;
    const double band = bandDegrees / 180.0 * a;
    std::vector<Region> regions = blendedRegions(panoramaHeight, placementDegrees, 180.0);
    for (Region& region : regions) {
        region.width = a + band + 2.0;
        region.fieldOfView = region.width / a * 180.0;
        region.bandStart = region.centreX - (a + band) / 2.0;
    }
    return regions;
}

std::vector<Region> separateRegions(int panoramaHeight) {
    const double a = panoramaHeight;
    const double halfOffset = std::floor(a / 2.0);
    Region upper;
    upper.lens = 0;
    upper.centreX = 0.0;
    upper.centreY = halfOffset;
    upper.width = 2.0 * a;
    upper.height = a;
    upper.fieldOfView = 360.0;
    upper.bandStart = -a;
    Region lower = upper;
    lower.lens = 1;
    lower.centreY = -halfOffset;
    return {upper, lower};
}

Colour sampleBilinear(const BgrFrame& frame, double s, double t) {
    const double x = s * frame.width - 0.5;
    const double y = t * frame.height - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto texel = [&](int column, int row) {
        return frame.at(std::clamp(row, 0, frame.height - 1),
                        std::clamp(column, 0, frame.width - 1));
    };
    Colour result;
    const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const Bgr texels[4] = {texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1),
                           texel(x0 + 1, y0 + 1)};
    for (int i = 0; i < 4; ++i) {
        result.blue += weights[i] * texels[i].blue;
        result.green += weights[i] * texels[i].green;
        result.red += weights[i] * texels[i].red;
    }
    return result;
}

Panorama::Panorama(const Camera& camera, int panoramaHeight, bool separate)
    : camera(camera),
      panoramaHeight(panoramaHeight),
      separate(separate),
      outputWidth(2 * panoramaHeight),
      outputHeight(separate ? 2 * panoramaHeight : panoramaHeight),
      bandWidth(panoramaHeight *
                (isFamily(camera.lensType) ? familyBandDegrees(camera)
                                           : overlapDegrees(camera.lensType)) /
                180.0),
      regions(separate ? separateRegions(panoramaHeight)
              : isFamily(camera.lensType)
                  ? familyBlendedRegions(panoramaHeight,
                                         camera.fieldOfView - 180.0 - 2.0 * kFamilyPlacementMargin,
                                         familyBandDegrees(camera))
                  : blendedRegions(panoramaHeight, camera.lensType)) {}

double Panorama::separateAlpha(double x, double y) const {
    // Each half is a full panorama of its own: its centre looks along -x, and a point's
    // direction follows from its place in the half (azimuth across, polar angle up).
    const double a = panoramaHeight;
    const double halfCentreY = y <= 0.0 ? -a / 2.0 : a / 2.0;
    const double azimuth = (x / (2.0 * a) + 0.5) * 2.0 * kPi;
    const double polar = ((y - halfCentreY) / a + 0.5) * kPi;
    const Direction d = sphereDirection(azimuth, polar);
    if (isFamily(camera.lensType)) {
        // Off the axis of the half's own lens, turned as calibrated.
        const Lens& lens = y <= 0.0 ? camera.lens1 : camera.lens0;
        const double fadeEnd = camera.fieldOfView / 2.0 - kFamilyFadeMargin;
        return std::clamp((fadeEnd - offAxisDegrees(intoLensFrame(lens, d))) / kFamilyFadeDegrees,
                          0.0, 1.0);
    }
    const double fromCentre = degrees(std::acos(std::clamp(-d.x, -1.0, 1.0)));
    if (fromCentre <= 100.0) {
        return 1.0;
    }
    return std::clamp((102.0 - fromCentre) / 2.0, 0.0, 1.0);
}

ExpectedPixel Panorama::expected(const BgrFrame& frame, int row, int column) const {
    return expectedAt(frame, meshX(column), meshY(row));
}

ExpectedPixel Panorama::expectedAt(const BgrFrame& frame, double x, double y) const {
    ExpectedPixel pixel;
    pixel.edgeDistance = 1e9;
    // Pass 1 starts from transparent black and lays each region over what lies below with its
    // alpha as weight, in draw order.
    for (const Region& region : regions) {
        pixel.edgeDistance = std::min(
            {pixel.edgeDistance, std::abs(x - region.left()), std::abs(x - region.right())});
        if (!region.covers(x, y)) {
            continue;
        }
        const Lens& lens = region.lens == 0 ? camera.lens0 : camera.lens1;
        const TexturePoint point = lensImage(camera, lens, region.direction(x, y));
        const Colour source = sampleBilinear(frame, point.u, point.v);
        const double alpha =
            separate ? separateAlpha(x, y) : blendCurve((x - region.bandStart) / bandWidth);
        if (alpha > 0.0 && alpha < 1.0) {
            pixel.partial = true;
        }
        pixel.colour.blue = alpha * source.blue + (1.0 - alpha) * pixel.colour.blue;
        pixel.colour.green = alpha * source.green + (1.0 - alpha) * pixel.colour.green;
        pixel.colour.red = alpha * source.red + (1.0 - alpha) * pixel.colour.red;
    }
    return pixel;
}

BgrFrame positionCodedFrame(const Camera& camera, int width, int height, uint8_t lens0Red,
                            uint8_t lens1Red) {
    BgrFrame frame(width, height);
    auto level = [](double value) {
        return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const bool right = column >= width / 2;
            const Lens& lens = right ? camera.lens1 : camera.lens0;
            // The lens centre in texel units, texel k's centre being at k.
            const double centreColumn = lens.centerX / camera.frameWidth * width - 0.5;
            const double centreRow = lens.centerY / camera.frameHeight * height - 0.5;
            frame.set(row, column,
                      {level(128.0 + 2.0 * (column - centreColumn)),
                       level(128.0 + 2.0 * (row - centreRow)), right ? lens1Red : lens0Red});
        }
    }
    return frame;
}

BgrFrame twoColourFrame(int width, int height, Bgr left, Bgr right) {
    BgrFrame frame(width, height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            frame.set(row, column, column < width / 2 ? left : right);
        }
    }
    return frame;
}

namespace {

// Compares every output pixel with the model at the mesh point that where(row, column, x, y)
// gives, unless that lies within clearance of a region edge or where(...) returns false; with
// a reference, with the reference's pixel there instead, the model only telling which pixels
// are opaque.
template <typename Where>
Comparison compareAt(const Panorama& model, const BgrFrame& frame, const BgrFrame& output,
                     double clearance, Where where, const BgrFrame* reference = nullptr) {
    Comparison result;
    for (int row = 0; row < output.height; ++row) {
        for (int column = 0; column < output.width; ++column) {
            double x = 0.0;
            double y = 0.0;
            if (!where(row, column, x, y)) {
                ++result.skipped;
                continue;
            }
            ExpectedPixel expected = model.expectedAt(frame, x, y);
            if (expected.edgeDistance < clearance) {
                ++result.skipped;
                continue;
            }
            if (reference != nullptr) {
                const Bgr pixel = reference->at(row, column);
                expected.colour = {double(pixel.blue), double(pixel.green), double(pixel.red)};
            }
            const Bgr actual = output.at(row, column);
            const double error = std::max({std::abs(actual.blue - expected.colour.blue),
                                           std::abs(actual.green - expected.colour.green),
                                           std::abs(actual.red - expected.colour.red)});
            double& largest =
                expected.partial ? result.largestPartialError : result.largestOpaqueError;
            std::string& worst = expected.partial ? result.worstPartial : result.worstOpaque;
            ++(expected.partial ? result.partial : result.opaque);
            ++result.compared;
            if (error > largest) {
                largest = error;
                std::ostringstream place;
                place << "row " << row << ", column " << column << ": expected ("
                      << expected.colour.blue << ", " << expected.colour.green << ", "
                      << expected.colour.red << "), got (" << int(actual.blue) << ", "
                      << int(actual.green) << ", " << int(actual.red) << ")";
                worst = place.str();
            }
        }
    }
    return result;
}

}  // namespace

Comparison compareWithModel(const Panorama& model, const BgrFrame& frame, const BgrFrame& output) {
    // A pixel whose centre lies this close to a region's left or right edge may be claimed by
    // either side, as the rasteriser's tie rule decides.
    constexpr double kEdgeClearance = 0.05;
    return compareAt(model, frame, output, kEdgeClearance,
                     [&](int row, int column, double& x, double& y) {
                         x = model.meshX(column);
                         y = model.meshY(row);
                         return true;
                     });
}

Comparison compareTurnedWithModel(const Panorama& model, const BgrFrame& frame,
                                  const BgrFrame& output, const double turn[3][3],
                                  const BgrFrame* reference) {
    const double width = model.outputWidth;
    const double height = model.outputHeight;
    const auto where = [&](int row, int column, double& x, double& y) {
        const Direction d =
            sphereDirection(2.0 * kPi * (column + 0.5) / width, kPi * (row + 0.5) / height);
        const double t[3] = {turn[0][0] * d.x + turn[0][1] * d.y + turn[0][2] * d.z,
                             turn[1][0] * d.x + turn[1][1] * d.y + turn[1][2] * d.z,
                             turn[2][0] * d.x + turn[2][1] * d.y + turn[2][2] * d.z};
        double azimuth = std::atan2(t[1], t[0]);
        if (azimuth < 0.0) {
            azimuth += 2.0 * kPi;
        }
        const double polar = std::atan2(std::hypot(t[0], t[1]), t[2]);
        // The unturned output's columns run from mesh x = +W/2 down, its rows from y = -H/2 up.
        x = width / 2.0 - azimuth / (2.0 * kPi) * width;
        y = polar / kPi * height - height / 2.0;
        return !model.separate || std::abs(y) > 1.0;
    };
    return compareAt(model, frame, output, 1.0, where, reference);
}

}  // namespace panorama_model
