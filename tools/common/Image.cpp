// Allocation of pictures in the library's layout.
#include "Image.h"

Image makeImage(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.stride = alignedStride(width);
    image.pixels.assign(image.stride * static_cast<size_t>(height), 0);
    return image;
}
