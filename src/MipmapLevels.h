// How far up the camera frame's mipmap chain pass 1 can read. Each lens-mesh triangle maps
// panorama pixels to frame texels linearly, so the rasteriser's derivatives of the texture
// coordinate are that triangle's gradient, and the level of detail it takes is bounded by the
// OpenGL rule for any conforming implementation: the scale factor lies between max(mu, mv) and
// mu + mv, with mu = max(|du/dx|, |du/dy|) and mv likewise, u and v in texels, x and y in
// panorama pixels. With the level of detail below L, trilinear filtering reads levels up to L
// and no higher; a texture whose GL_TEXTURE_MAX_LEVEL is L filters to the same colours as the
// whole chain, and its mipmaps cost only levels 1 to L to rebuild per frame.
#ifndef VANTORIX_MIPMAPLEVELS_H
#define VANTORIX_MIPMAPLEVELS_H

#include <cstdint>
#include <vector>

namespace vantorix {

// The highest mipmap level that triangles of positions (x, y, z per vertex, panorama pixels)
// and uvs (u, v, anything per vertex, 0..1 over a textureWidth x textureHeight texture) can
// read, with a quarter of a level to spare for the driver's approximations of the logarithm;
// 0 where every triangle magnifies, never more than the texture's full chain has.
int highestMipmapLevelRead(const std::vector<float>& positions, const std::vector<float>& uvs,
                           const std::vector<uint32_t>& indices, int32_t textureWidth,
                           int32_t textureHeight);

}  // namespace vantorix

#endif
