#include "graphics/image_rescale.h"

#include <cmath>
#include <vector>

namespace mizar::graphics {

namespace {

constexpr float kPi = 3.1415927f;

float Sinc(float x) {
    if (x == 0) return 1.0f;
    x *= kPi;
    return std::sin(x) / x;
}

struct Contribution {
    int32_t index;
    float weight;
};

// One list per output coordinate, kept for the whole pass.
std::vector<std::vector<Contribution>> Contributions(int32_t outLength, int32_t inLength, uint32_t type) {
    std::vector<std::vector<Contribution>> lists(size_t(outLength > 0 ? outLength : 0));
    if (inLength <= 0) return lists;
    const float s = float(outLength) / float(inLength);
    const float support = RescaleFilterSupport(type);
    for (int32_t i = 0; i < outLength; ++i) {
        std::vector<Contribution>& list = lists[size_t(i)];
        float center, half;
        const bool enlarging = s >= 1.0f;
        if (enlarging) {
            center = float(i) * (1.0f / s);
            half = support;
        } else {
            center = float(i) * (1.0f / s);
            half = support / s;
        }
        const int32_t left = int32_t(std::ceil(center - half));
        const int32_t right = int32_t(std::floor(center + half));
        list.reserve(size_t(right - left + 1));
        for (int32_t j = left; j <= right; ++j) {
            const float weight = enlarging ? RescaleFilterValue(type, center - float(j))
                                           : RescaleFilterValue(type, (center - float(j)) * s) * s;
            int32_t n = j;
            if (n < 0) n = -n;
            else if (n >= inLength) n = 2 * inLength - n - 1;
            // A narrow line under a wide filter mirrors past the other edge: hold it inside.
            if (n < 0) n = 0;
            if (n >= inLength) n = inLength - 1;
            list.push_back({n, weight});
        }
    }
    return lists;
}

uint8_t Limit(float v) {
    if (!(v > 0)) return 0;
    if (v > 255) return 255;
    return uint8_t(int32_t(v));
}

// One pass: `lines` lines of `inLength` samples of `channels` bytes, `inStride` bytes apart
// along the line and `inLineStep` between lines, into the same lines of the output.
void Pass(const uint8_t* in, int32_t inStride, int32_t inLineStep, uint8_t* out, int32_t outStride,
          int32_t outLineStep, int32_t lines, int32_t channels, int32_t inLength,
          const std::vector<std::vector<Contribution>>& lists) {
    std::vector<uint8_t> line(size_t(inLength) * size_t(channels));
    for (int32_t l = 0; l < lines; ++l) {
        const uint8_t* src = in + ptrdiff_t(l) * inLineStep;
        for (int32_t k = 0; k < inLength; ++k)
            for (int32_t c = 0; c < channels; ++c)
                line[size_t(k) * size_t(channels) + size_t(c)] = src[ptrdiff_t(k) * inStride + c];
        uint8_t* dst = out + ptrdiff_t(l) * outLineStep;
        for (size_t i = 0; i < lists.size(); ++i) {
            float sums[4] = {0, 0, 0, 0};
            for (const Contribution& entry : lists[i]) {
                const uint8_t* sample = &line[size_t(entry.index) * size_t(channels)];
                for (int32_t c = 0; c < channels; ++c)
                    sums[c] += entry.weight * float(sample[c]);
            }
            for (int32_t c = 0; c < channels; ++c)
                dst[ptrdiff_t(i) * outStride + c] = Limit(sums[c]);
        }
    }
}

} // namespace

float RescaleFilterSupport(uint32_t type) {
    switch (type) {
    case RescaleFilterType::Box:
        return 0.5f;
    case RescaleFilterType::Triangle:
    case RescaleFilterType::Hermite:
        return 1.0f;
    case RescaleFilterType::Bell:
        return 1.5f;
    case RescaleFilterType::Lanczos3:
        return 3.0f;
    default:
        return 2.0f;
    }
}

float RescaleFilterValue(uint32_t type, float x) {
    const float a = std::fabs(x);
    switch (type) {
    case RescaleFilterType::Box:
        return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
    case RescaleFilterType::Triangle:
        return a < 1.0f ? 1.0f - a : 0.0f;
    case RescaleFilterType::Bell:
        if (a < 0.5f) return 0.75f - x * x;
        if (a < 1.5f) return 0.5f * (a - 1.5f) * (a - 1.5f);
        return 0.0f;
    case RescaleFilterType::BSpline:
        if (a < 1.0f) return 0.5f * a * a * a - x * x + 2.0f / 3.0f;
        if (a < 2.0f) return (2.0f - a) * (2.0f - a) * (2.0f - a) / 6.0f;
        return 0.0f;
    case RescaleFilterType::Hermite:
        return a < 1.0f ? (2.0f * a - 3.0f) * x * x + 1.0f : 0.0f;
    case RescaleFilterType::Lanczos3:
        return a < 3.0f ? Sinc(x) * Sinc(x / 3.0f) : 0.0f;
    default: {
        constexpr float kSixth = 1.0f / 6.0f;
        if (a < 1.0f) return (7.0f * a * a * a - 12.0f * x * x + 16.0f / 3.0f) * kSixth;
        if (a < 2.0f) return (-7.0f / 3.0f * a * a * a + 12.0f * x * x - 20.0f * a + 32.0f / 3.0f) * kSixth;
        return 0.0f;
    }
    }
}

RefPtr<GImage> ImageRescaleFilter::CreateOutput(int32_t width, int32_t height, int32_t format) {
    const int32_t w = int32_t(std::ceil(float(width) * scaleX));
    const int32_t h = int32_t(std::ceil(float(height) * scaleY));
    return GImageCreateSized(w, h, format);
}

bool RescaleImage(const GImage& source, GImage& output, uint32_t type) {
    if (!source.HasPixels() || !output.HasPixels()) return false;
    int32_t channels;
    if (output.format == ImageFormat::Bgra32 || output.format == ImageFormat::DibBgra32)
        channels = 4;
    else if (output.format == ImageFormat::Grey8 || output.format == ImageFormat::DibGrey8)
        channels = 1;
    else
        return false;
    if (source.bytesPerPixel != channels) return false;
    RefPtr<GImage> middle = GImageCreateSized(output.width, source.height, output.format);
    if (!middle || !middle->HasPixels()) return true;
    Pass(source.pixels, channels, source.rowBytes, middle->pixels, channels, middle->rowBytes, source.height,
         channels, source.width, Contributions(output.width, source.width, type));
    Pass(middle->pixels, middle->rowBytes, channels, output.pixels, output.rowBytes, channels, middle->width,
         channels, middle->height, Contributions(output.height, source.height, type));
    return true;
}

bool ImageRescaleFilter::Process1() {
    if (output && input1) RescaleImage(*input1, *output, filterType);
    return true;
}

} // namespace mizar::graphics
