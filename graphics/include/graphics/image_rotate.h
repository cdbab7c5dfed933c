#pragma once
// Turning an image in place: exact quarter turns move pixels without resampling; any other angle
// resamples about a centre through a rotation matrix.
#include "graphics/image.h"

namespace mizar::graphics {

// Angle in radians. keepSize: the result keeps the image's size (quarter turns of a non-square
// image are cut to what fits); otherwise the image takes the rotated size.
void GImageRotate(GImage& image, float angle, bool keepSize);
void GImageRotate90(GImage& image, bool keepSize);
void GImageRotate180(GImage& image, bool keepSize);
void GImageRotate270(GImage& image, bool keepSize);
// 32-bit images only (other formats are left as they are). Samples under a transparent pixel
// or outside the image take the image's key colour.
void GImageRotateFree(GImage& image, FloatPoint centre, float angle, bool keepSize);
void ReverseWords(uint32_t* words, size_t count);
void ReverseBytes(uint8_t* bytes, size_t count);

} // namespace mizar::graphics
