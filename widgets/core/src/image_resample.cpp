#include "widgets/core/image_resample.h"

#include "graphics/image_rescale.h"
#include "graphics/panel_images.h"
#include "graphics/pixel_transfer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;
using graphics::RescaleFilterType;

// The filter shapes are the engine's own; only the numbering of the kinds differs.
float FilterHermite(float t) { return graphics::RescaleFilterValue(RescaleFilterType::Hermite, t); }
float FilterBox(float t) { return graphics::RescaleFilterValue(RescaleFilterType::Box, t); }
float FilterTriangle(float t) { return graphics::RescaleFilterValue(RescaleFilterType::Triangle, t); }
float FilterBell(float t) { return graphics::RescaleFilterValue(RescaleFilterType::Bell, t); }
float FilterBSpline(float t) { return graphics::RescaleFilterValue(RescaleFilterType::BSpline, t); }
float FilterLanczos3(float t) { return graphics::RescaleFilterValue(RescaleFilterType::Lanczos3, t); }
float FilterMitchell(float t) { return graphics::RescaleFilterValue(RescaleFilterType::Mitchell, t); }

ResampleFilter ResampleFilterOf(FilterKind kind, float& support) {
    switch (kind) {
    case 0: support = 1.0f; return FilterHermite;
    case 1: support = 0.5f; return FilterBox;
    case 2: support = 1.0f; return FilterTriangle;
    case 3: support = 1.5f; return FilterBell;
    case 4: support = 2.0f; return FilterBSpline;
    case 5: support = 3.0f; return FilterLanczos3;
    default: support = 2.0f; return FilterMitchell;
    }
}

ResampleContributorList ResampleContributors(int32_t i, float s, ResampleFilter f, float r, int32_t n) {
    ResampleContributorList list;
    const bool minifying = s < 1.0f;
    const float w = minifying ? r / s : r;
    list.reserve(size_t(std::max(0.0f, 2.0f * w + 1.0f)));
    const float center = minifying ? float(i) * (1.0f / s) : float(i) / s;
    const int32_t left = int32_t(float(std::ceil(double(center - w))));
    const int32_t right = int32_t(float(std::floor(double(center + w))));
    for (int32_t j = left; j <= right; ++j) {
        const float weight = minifying ? f((center - float(j)) * s) * s : f(center - float(j));
        int32_t p = j < 0 ? -j : j >= n ? (n - j) + n - 1 : j;
        // One mirror is not enough for a line shorter than the filter's reach.
        p = std::clamp(p, 0, std::max(n - 1, 0));
        list.push_back(ResampleContributor{p, weight});
    }
    return list;
}

namespace {

// The lists of one pass side by side: list i holds entries first[i] .. first[i + 1] - 1.
struct FlatTable {
    std::vector<size_t> first;
    std::vector<size_t> offset; // the pixel's index in the line buffer
    std::vector<double> weight;
};

template <int32_t Bytes> FlatTable Table(int32_t count, float s, ResampleFilter f, float r, int32_t n) {
    FlatTable t;
    t.first.reserve(size_t(std::max(count, 0)) + 1);
    t.first.push_back(0);
    for (int32_t i = 0; i < count; ++i) {
        for (const ResampleContributor& c : ResampleContributors(i, s, f, r, n)) {
            t.offset.push_back(size_t(c.pixel) * Bytes);
            t.weight.push_back(double(c.weight));
        }
        t.first.push_back(t.offset.size());
    }
    return t;
}

uint8_t Limit(double v) {
    if (!(v > 0.0)) return 0;
    if (v > 255.0) return 255;
    return uint8_t(int32_t(v));
}

// One pass of either variant: each line of the source (its rows, or its columns) is read into a
// buffer and written out as one filtered pixel per list, every channel summed in list order.
template <int32_t Bytes>
void Pass(GImage& out, const GImage& in, bool alongRows, const FlatTable& table) {
    const int32_t lines = alongRows ? in.height : in.width;
    const int32_t length = alongRows ? in.width : in.height;
    const size_t count = table.first.size() - 1;
    std::vector<uint8_t> buffer(size_t(std::max(length, 1)) * Bytes);
    std::vector<double> line(buffer.size());
    for (int32_t k = 0; k < lines; ++k) {
        const bool read = Bytes == 1
                              ? (alongRows ? graphics::GImageReadRow8(in, 0, k, buffer.data(), length)
                                           : graphics::GImageReadColumn8(in, k, 0, buffer.data(), length))
                              : (alongRows ? graphics::GImageReadRow(in, 0, k, buffer.data(), length, 15)
                                           : graphics::GImageReadColumn(in, k, 0, buffer.data(), length, 15));
        if (!read) continue;
        for (size_t b = 0; b < buffer.size(); ++b)
            line[b] = double(buffer[b]);
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = alongRows ? int32_t(i) : k, y = alongRows ? k : int32_t(i);
            uint8_t* target = graphics::GImagePixelAddress(out, x, y);
            if (!target) continue; // only inside the target
            const size_t begin = table.first[i], end = table.first[i + 1];
            if constexpr (Bytes == 1) {
                double sum = 0;
                for (size_t c = begin; c < end; ++c)
                    sum += line[table.offset[c]] * table.weight[c];
                const uint8_t value = Limit(sum);
                graphics::PixelTransferGrey8(in.paintTransfer, target, target, &value, x, y);
            } else {
                // Two channels per register; each channel still sums in list order.
                __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
                for (size_t c = begin; c < end; ++c) {
                    const double* px = &line[table.offset[c]];
                    const __m128d w = _mm_set1_pd(table.weight[c]);
                    s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(px), w));
                    s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(px + 2), w));
                }
                double sums[4];
                _mm_storeu_pd(sums, s01);
                _mm_storeu_pd(sums + 2, s23);
                // Mode 1 at full alpha over all four channels replaces the pixel.
                for (int32_t b = 0; b < 4; ++b)
                    target[b] = Limit(sums[b]);
            }
        }
    }
}

// The column pass a destination row at a time: the source rows of the row's list are added into
// one row of sums in list order, so every pixel sees the same additions as a walk down its column,
// over contiguous memory.
template <int32_t Bytes> void ColumnPass(GImage& out, const GImage& in, const FlatTable& table) {
    const int32_t width = std::min(in.width, out.width);
    const size_t count = size_t(std::max(width, 0)) * Bytes;
    std::vector<double> sums(count);
    for (size_t i = 0; i + 1 < table.first.size() && int32_t(i) < out.height; ++i) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (size_t c = table.first[i]; c < table.first[i + 1]; ++c) {
            const uint8_t* src = in.Row(int32_t(table.offset[c] / Bytes));
            const double w = table.weight[c];
            for (size_t k = 0; k < count; ++k)
                sums[k] += double(src[k]) * w;
        }
        uint8_t* dst = out.Row(int32_t(i));
        if constexpr (Bytes == 1) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t value = Limit(sums[size_t(x)]);
                graphics::PixelTransferGrey8(in.paintTransfer, dst + x, dst + x, &value, x, int32_t(i));
            }
        } else {
            // Mode 1 at full alpha over all four channels replaces the pixel.
            for (size_t k = 0; k < count; ++k)
                dst[k] = Limit(sums[k]);
        }
    }
}

template <int32_t Bytes>
void Zoom(GImage& destination, const GImage& source, ResampleFilter f, float r) {
    if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) return;
    RefPtr<GImage> middle = graphics::GImageCreateSized(destination.width, source.height, destination.format);
    if (!middle || !middle->HasPixels()) return;
    // The one-byte pass writes through the source's own transfer; the middle image is written the same.
    middle->paintTransfer = source.paintTransfer;
    const float xscale = float(destination.width) / float(source.width);
    const float yscale = float(destination.height) / float(source.height);
    Pass<Bytes>(*middle, source, true, Table<Bytes>(destination.width, xscale, f, r, source.width));
    ColumnPass<Bytes>(destination, *middle, Table<Bytes>(destination.height, yscale, f, r, middle->height));
}

} // namespace

void ImageZoomOneByte(GImage& destination, const GImage& source, ResampleFilter f, float r) {
    if (source.bytesPerPixel != 1 || destination.bytesPerPixel != 1) return;
    Zoom<1>(destination, source, f, r);
}

void ImageZoomFourByte(GImage& destination, const GImage& source, ResampleFilter f, float r) {
    if (source.bytesPerPixel != 4 || destination.bytesPerPixel != 4) return;
    Zoom<4>(destination, source, f, r);
}

void ImageResample(GImage& image, float factor, FilterKind kind) {
    constexpr float kEpsilon = 1.1920929e-7f;
    if (factor >= -kEpsilon && factor <= kEpsilon) return;
    // A blank image of the new size would replace the pictures of any other format.
    if (image.format != graphics::ImageFormat::Grey8 && image.format != graphics::ImageFormat::Bgra32) return;
    if (!image.HasPixels()) return;
    const double w = std::floor(double(float(image.width) * factor) + 0.5);
    const double h = std::ceil(double(float(image.height) * factor));
    if (!(w >= 1.0) || !(h >= 1.0) || w > double(graphics::kMaxImageSide) || h > double(graphics::kMaxImageSide))
        return;
    RefPtr<GImage> destination = graphics::GImageCreateSized(int32_t(w), int32_t(h), image.format);
    if (!destination || !destination->HasPixels()) return;
    float support = 0;
    const ResampleFilter filter = ResampleFilterOf(kind, support);
    if (image.format == graphics::ImageFormat::Grey8)
        ImageZoomOneByte(*destination, image, filter, support);
    else
        ImageZoomFourByte(*destination, image, filter, support);
    // The image keeps its own name: a rescaled picture stays the picture it was.
    const std::string name = image.name;
    graphics::GImageAssign(image, destination.get());
    image.SetName(name);
}

} // namespace mizar::widgets
