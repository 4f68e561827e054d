// PNG and JPEG files to and from Image. Reading recognises the format by the file's first
// bytes; writing chooses it by the name's extension and goes through a PendingOutput, so a
// failed write leaves no file behind. The first row of the file is the picture's top row.
#ifndef VANTORIX_TOOLS_IMAGEFILE_H
#define VANTORIX_TOOLS_IMAGEFILE_H

#include <optional>
#include <string>

#include "Image.h"
#include "PanoramaMetadata.h"
#include "PendingOutput.h"

enum class ImageFormat { Png, Jpeg };

// Format for an output name by its extension (.png, .jpg, .jpeg, any case); throws a
// ToolFailure (kExitUsage) for any other name.
ImageFormat imageFormatForName(const std::string& path);
// Whether a name is a picture's by its extension, as imageFormatForName takes it.
bool isPictureName(const std::string& path);

// Reads a PNG or JPEG picture as 8-bit BGR in the library's row stride. Throws a ToolFailure
// (kExitBadInput) naming the file and the problem when it cannot be read or decoded.
Image readImage(const std::string& path);

struct ImageSize {
    int width = 0;
    int height = 0;
};

// The size of a PNG or JPEG picture from its header, before anything is decoded; the same
// failures as readImage for a file that cannot be read or whose header is not sound.
ImageSize readImageSize(const std::string& path);

// Writes the picture under path, in the format of its extension (JPEG at quality 92). With a
// sphere, the file carries its photo-sphere XMP: in an APP1 segment of a JPEG, in an iTXt
// chunk of a PNG.
void writeImage(const Image& image, const std::string& path,
                const std::optional<PhotoSphere>& sphere = std::nullopt);
// The same into an output opened before the work began, so that a name that cannot be
// written is refused before anything is computed; the caller commits it.
void writeImageInto(const Image& image, PendingOutput& output,
                    const std::optional<PhotoSphere>& sphere = std::nullopt);

#endif
