// The XMP texts that tell viewers a picture or a video is a 360 panorama: the photo-sphere
// properties (GPano) of an equirectangular still, carried in a JPEG APP1 segment or a PNG
// iTXt chunk, and the spherical-video properties (GSpherical) of the XMP box of an MP4 or
// MOV video track.
#ifndef VANTORIX_TOOLS_PANORAMAMETADATA_H
#define VANTORIX_TOOLS_PANORAMAMETADATA_H

#include <string>

// The software named as the stitcher in both texts.
constexpr const char* kStitchingSoftware = "Vantorix";

struct PhotoSphere {
    int fullWidth = 0;  // the whole 360 x 180 degree panorama
    int fullHeight = 0;
    int croppedWidth = 0;  // the part the picture holds, and where it lies in the whole
    int croppedHeight = 0;
    int croppedLeft = 0;
    int croppedTop = 0;
    double headingDegrees = 0.0;  // the direction of the picture's centre column, 0 to < 360
};

// A complete XMP packet with the GPano properties.
std::string photoSphereXmp(const PhotoSphere& sphere);

// The spherical-video XMP document (mono, equirectangular, stitched).
std::string sphericalVideoXmp();

// The header that opens a JPEG APP1 segment holding XMP, terminating zero included.
constexpr const char kJpegXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
// The keyword of a PNG iTXt chunk holding XMP.
constexpr const char* kPngXmpKeyword = "XML:com.adobe.xmp";

#endif
