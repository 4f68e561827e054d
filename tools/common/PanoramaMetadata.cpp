// The packet wrapper (xpacket with its fixed id) is what XMP readers look for in files they do
// not otherwise parse; the properties are attributes of one rdf:Description, the compact
// form that photo-sphere viewers read.
#include "PanoramaMetadata.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The leading line break and indent let properties be joined end to end inside the open
// rdf:Description tag. The value goes in unescaped, so it must hold no quote, ampersand or angle
// bracket; the values passed here are numbers and fixed words.
std::string property(const char* name, const std::string& value) {
    return std::string("\n   GPano:") + name + "=\"" + value + "\"";
}

std::string number(int value) { return std::to_string(value); }

// One decimal, so 12.34 gives "12.3"; this rounding decides the upper limit that photoSphereXmp
// sets on the heading.
std::string degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string photoSphereXmp(const PhotoSphere& sphere) {
    // fmod keeps the sign of its argument: 725 becomes 5, while -90 stays -90 and needs the turn
    // added below to become 270.
    double heading = std::fmod(sphere.headingDegrees, 360.0);
    if (heading < 0.0) {
        heading += 360.0;
    }
    // This must come after the turn is added, because a tiny negative heading plus 360 can round
    // to exactly 360. A heading of 359.97 becomes 0.0 here, the same direction to one decimal.
    if (heading >= 359.95) {  // would print as 360.0
        heading = 0.0;
    }
    return std::string("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n") +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "   xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"" +
           property("ProjectionType", "equirectangular") + property("UsePanoramaViewer", "True") +
           property("StitchingSoftware", kStitchingSoftware) +
           property("FullPanoWidthPixels", number(sphere.fullWidth)) +
           property("FullPanoHeightPixels", number(sphere.fullHeight)) +
           property("CroppedAreaImageWidthPixels", number(sphere.croppedWidth)) +
           property("CroppedAreaImageHeightPixels", number(sphere.croppedHeight)) +
           property("CroppedAreaLeftPixels", number(sphere.croppedLeft)) +
           property("CroppedAreaTopPixels", number(sphere.croppedTop)) +
           property("PoseHeadingDegrees", degrees(heading)) +
           "/>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// The stitcher's name is a pointer, not a literal, so it cannot join its neighbours by adjacency;
// the std::string in front makes the + signs work.
std::string sphericalVideoXmp() {
    return std::string(
               "<?xml version=\"1.0\"?>"
               "<rdf:SphericalVideo\n"
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
               "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">"
               "<GSpherical:Spherical>true</GSpherical:Spherical>"
               "<GSpherical:Stitched>true</GSpherical:Stitched>"
               "<GSpherical:StitchingSoftware>") +
           kStitchingSoftware +
           "</GSpherical:StitchingSoftware>"
           "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
           "</rdf:SphericalVideo>";
}
