#include "graphics/image_rescale.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mizar::graphics {

namespace {

constexpr float kPi = 3.1415927f;

float Sinc(float x) {
    if (x == 0) return 1.0f;
    x *= kPi;
    return std::sin(x) / x;
}

// The contribution lists of one axis, flat: list i holds entries first[i] .. first[i + 1] - 1.
struct Contributions {
    std::vector<uint32_t> first;
    std::vector<int32_t> index;
    std::vector<float> weight;
};

// One list per output coordinate, kept for the whole pass.
Contributions MakeContributions(int32_t outLength, int32_t inLength, uint32_t type) {
    Contributions lists;
    lists.first.push_back(0);
    if (inLength <= 0 || outLength <= 0) {
        lists.first.resize(size_t(outLength > 0 ? outLength : 0) + 1, 0);
        return lists;
    }
    const float s = float(outLength) / float(inLength);
    const float support = RescaleFilterSupport(type);
    const bool enlarging = s >= 1.0f;
    const float half = enlarging ? support : support / s;
    for (int32_t i = 0; i < outLength; ++i) {
        const float center = float(i) * (1.0f / s);
        const int32_t left = int32_t(std::ceil(center - half));
        const int32_t right = int32_t(std::floor(center + half));
        for (int32_t j = left; j <= right; ++j) {
            const float weight = enlarging ? RescaleFilterValue(type, center - float(j))
                                           : RescaleFilterValue(type, (center - float(j)) * s) * s;
            int32_t n = j;
            if (n < 0)
                n = -n;
            else if (n >= inLength)
                n = 2 * inLength - n - 1;
            // A narrow line under a wide filter mirrors past the other edge: hold it inside.
            if (n < 0) n = 0;
            if (n >= inLength) n = inLength - 1;
            lists.index.push_back(n);
            lists.weight.push_back(weight);
        }
        lists.first.push_back(uint32_t(lists.index.size()));
    }
    return lists;
}

uint8_t Limit(float v) {
    if (!(v > 0)) return 0;
    if (v > 255) return 255;
    return uint8_t(int32_t(v));
}

// Each sum adds weight × sample in list order, channel by channel, as floats; the four channels
// of a pixel go side by side in one register, which keeps every channel's order of additions.
__m128 Expand(const uint8_t* pixel) {
    int32_t word;
    std::memcpy(&word, pixel, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return _mm_cvtepi32_ps(v);
}

void Store(uint8_t* pixel, __m128 sum) {
    sum = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(sum);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(packed);
    std::memcpy(pixel, &word, 4);
}

// Along rows: every output pixel of a row from the source pixels its list names.
void HorizontalPass(const GImage& in, GImage& out, int32_t channels, const Contributions& lists) {
    const int32_t outWidth = out.width;
    for (int32_t y = 0; y < in.height && y < out.height; ++y) {
        const uint8_t* src = in.Row(y);
        uint8_t* dst = out.Row(y);
        for (int32_t x = 0; x < outWidth; ++x) {
            const uint32_t begin = lists.first[size_t(x)], end = lists.first[size_t(x) + 1];
            if (channels == 4) {
                __m128 sum = _mm_setzero_ps();
                for (uint32_t k = begin; k < end; ++k)
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(lists.weight[k]),
                                                     Expand(src + size_t(lists.index[k]) * 4)));
                Store(dst + size_t(x) * 4, sum);
            } else {
                float sum = 0;
                for (uint32_t k = begin; k < end; ++k)
                    sum += lists.weight[k] * float(src[lists.index[k]]);
                dst[x] = Limit(sum);
            }
        }
    }
}

// Along columns, a whole output row at a time: the source rows of the row's list are added into
// one row of sums in list order, so each pixel sees the same additions as a column walk.
void VerticalPass(const GImage& in, GImage& out, int32_t channels, const Contributions& lists) {
    const size_t count = size_t(std::min(in.width, out.width)) * size_t(channels);
    std::vector<float> sums(count);
    for (int32_t y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const uint32_t begin = lists.first[size_t(y)], end = lists.first[size_t(y) + 1];
        for (uint32_t k = begin; k < end; ++k) {
            const float w = lists.weight[k];
            const uint8_t* src = in.Row(lists.index[k]);
            float* acc = sums.data();
            const __m128 wv = _mm_set1_ps(w);
            size_t i = 0;
            for (; i + 4 <= count; i += 4)
                _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(wv, Expand(src + i))));
            for (; i < count; ++i)
                acc[i] += w * float(src[i]);
        }
        uint8_t* dst = out.Row(y);
        if (channels == 4) {
            for (size_t i = 0; i < count; i += 4)
                Store(dst + i, _mm_loadu_ps(&sums[i]));
        } else {
            for (size_t i = 0; i < count; ++i)
                dst[i] = Limit(sums[i]);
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
    HorizontalPass(source, *middle, channels, MakeContributions(output.width, source.width, type));
    VerticalPass(*middle, output, channels, MakeContributions(output.height, source.height, type));
    return true;
}

bool ImageRescaleFilter::Process1() {
    if (output && input1) RescaleImage(*input1, *output, filterType);
    return true;
}

} // namespace mizar::graphics
