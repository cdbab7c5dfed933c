#pragma once
// Changing image content: a small filter framework with the HSL colour filter (coloured variants
// of panel images), a separable Gaussian blur on chosen channels, and colour helpers.
#include "graphics/image.h"
#include "graphics/pixel_transfer.h"

namespace mizar::graphics {

class ImageFilter : public RefCounted {
public:
    ImageFilter() = default;
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;
    ~ImageFilter() override;

    virtual RefPtr<GImage> CreateOutput(int32_t width, int32_t height, int32_t format);
    virtual bool Process0() { return false; }
    virtual bool Process1() { return false; }
    virtual bool Process2() { return false; }

    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t outputRowBytes = 0;
    int32_t input1RowBytes = 0;
    int32_t input2RowBytes = 0;
    RefPtr<GImage> output;
    RefPtr<GImage> input1;
    RefPtr<GImage> input2;
    uint8_t* rowBuffers[3] = {nullptr, nullptr, nullptr};
    PixelTransfer transfer;
    uint32_t spare[2] = {0, 0};
};

// With input 1 set, the caller's reference is first replaced by a new output of input 1's shape.
void ImageFilterSetOutput(ImageFilter& filter, RefPtr<GImage>& image);
bool ImageFilterRun(ImageFilter& filter);
// Row buffer 0 (output), 1 or 2 (inputs), holding row y of that image when y >= 0; null when the
// buffer cannot be made or the row cannot be read.
uint8_t* ImageFilterRow(ImageFilter& filter, int32_t index, int32_t y);

class HslFilter : public ImageFilter {
public:
    HslFilter(int32_t hueShift, int32_t saturationPercent, int32_t lightnessOffset)
        : hueShift(hueShift), saturationPercent(saturationPercent), lightnessOffset(lightnessOffset) {}
    RefPtr<GImage> CreateOutput(int32_t width, int32_t height, int32_t format) override;
    // In place on the output.
    bool Process0() override;
    // From input 1 into the output; key-colour pixels stay, no other pixel becomes the key colour.
    bool Process1() override;

    int32_t hueShift;
    int32_t saturationPercent;
    int32_t lightnessOffset;
};

// One pixel through the HSL filter's steps (alpha kept).
Color HslFilterPixel(Color pixel, int32_t hueShift, int32_t saturationPercent, int32_t lightnessOffset);

// Gaussian blur whose weight at `radius` is 1/255 of the centre's; masks 1, 2, 4, 8 (one channel),
// 7 (red, green, blue), 15 (all four) on 32-bit images, 15 and 16 on grey images.
void GImageBlur(GImage& image, float radius, uint32_t mask);

Color ColorLerp(Color a, Color b, float t);
Color ColorLerpHsl(Color a, Color b, float t);
Color ColorBlend(Color a, uint8_t alpha, Color b);
Color ColorDarken(Color c, int32_t amount);
int32_t ColorLuminance(Color c);

} // namespace mizar::graphics
