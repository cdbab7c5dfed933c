#include "widgets/core/image_resample.h"

#include "graphics/image_rescale.h"
#include "graphics/panel_images.h"
#include "graphics/pixel_transfer.h"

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

std::vector<ResampleContributorList> Table(int32_t count, float s, ResampleFilter f, float r, int32_t n) {
    std::vector<ResampleContributorList> table(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        table[size_t(i)] = ResampleContributors(i, s, f, r, n);
    return table;
}

uint8_t Limit(double v) {
    if (!(v > 0.0)) return 0;
    if (v > 255.0) return 255;
    return uint8_t(int32_t(v));
}

// One pass of either variant: `lines` lines of the source read along the pass into a buffer, each
// written out as `count` filtered pixels. `alongRows` reads rows (the row pass), else columns.
template <int32_t Bytes>
void Pass(GImage& out, const GImage& in, bool alongRows, const std::vector<ResampleContributorList>& table) {
    const int32_t lines = alongRows ? in.height : in.width;
    const int32_t length = alongRows ? in.width : in.height;
    std::vector<uint8_t> buffer(size_t(std::max(length, 1)) * Bytes);
    graphics::PixelTransfer replace;
    graphics::PixelTransferInit(replace, graphics::TransferMode::Copy, graphics::ChannelMask::All, 255);
    for (int32_t k = 0; k < lines; ++k) {
        const bool read = Bytes == 1
                              ? (alongRows ? graphics::GImageReadRow8(in, 0, k, buffer.data(), length)
                                           : graphics::GImageReadColumn8(in, k, 0, buffer.data(), length))
                              : (alongRows ? graphics::GImageReadRow(in, 0, k, buffer.data(), length, 15)
                                           : graphics::GImageReadColumn(in, k, 0, buffer.data(), length, 15));
        if (!read) continue;
        for (size_t i = 0; i < table.size(); ++i) {
            double sum[Bytes] = {};
            for (const ResampleContributor& c : table[i]) {
                const uint8_t* px = &buffer[size_t(c.pixel) * Bytes];
                for (int32_t b = 0; b < Bytes; ++b)
                    sum[b] += double(px[b]) * double(c.weight);
            }
            const int32_t x = alongRows ? int32_t(i) : k, y = alongRows ? k : int32_t(i);
            if (x < 0 || y < 0 || x >= out.width || y >= out.height) continue;
            uint8_t* target = graphics::GImagePixelAddress(out, x, y);
            if (!target) continue;
            if constexpr (Bytes == 1) {
                const uint8_t value = Limit(sum[0]);
                graphics::PixelTransferGrey8(in.paintTransfer, target, target, &value, x, y);
            } else {
                graphics::Color value;
                value.blue = Limit(sum[0]), value.green = Limit(sum[1]);
                value.red = Limit(sum[2]), value.alpha = Limit(sum[3]);
                auto* pixel = reinterpret_cast<graphics::Color*>(target);
                graphics::PixelTransferPixel(replace, pixel, pixel, &value, x, y);
            }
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
    Pass<Bytes>(*middle, source, true, Table(destination.width, xscale, f, r, source.width));
    Pass<Bytes>(destination, *middle, false, Table(destination.height, yscale, f, r, middle->height));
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
