#pragma once
// Filtered two-pass image rescaling with precomputed contribution lists: every row is resampled
// into an intermediate image of the output's width, then every column into the output.
#include "graphics/image_filter.h"

namespace mizar::graphics {

struct RescaleFilterType {
    enum : uint32_t { Box = 0, Triangle = 1, Bell = 2, BSpline = 3, Hermite = 4, Lanczos3 = 5, Mitchell = 6 };
};

class ImageRescaleFilter : public ImageFilter {
public:
    ImageRescaleFilter(float scaleX, float scaleY, uint32_t filterType)
        : scaleX(scaleX), scaleY(scaleY), filterType(filterType) {}
    // ceil(width × scaleX) by ceil(height × scaleY) pixels.
    RefPtr<GImage> CreateOutput(int32_t width, int32_t height, int32_t format) override;
    bool Process0() override { return false; }
    bool Process1() override;
    bool Process2() override { return false; }

    float scaleX;
    float scaleY;
    uint32_t filterType; // any value past 5 is the Mitchell filter
};

// The filter's value at distance x and its support; for tests and the renderer.
float RescaleFilterValue(uint32_t filterType, float x);
float RescaleFilterSupport(uint32_t filterType);
// Rescales `source` into `output` (both 32-bit or both 8-bit grey); false when the formats differ.
bool RescaleImage(const GImage& source, GImage& output, uint32_t filterType);
// For tests that hold the passes to one another: the widest vectors the passes may use (512, 256,
// or 0 for the float form), returning the limit before; and the widest this processor has.
int32_t RescaleSetVectorLimit(int32_t bits);
int32_t RescaleWidestVectors();
// Whether the 256-bit passes may use the processor's dot-product instructions (the same bytes
// either way), returning the setting before: tests and benchmarks reach the path without them.
bool RescaleSetDotProducts(bool allowed);
// Whether wide kernels without the dot products may split their weights so that most pairs of
// products take one multiply-add (the same bytes either way), returning the setting before.
bool RescaleSetSplitWeights(bool allowed);

} // namespace mizar::graphics
