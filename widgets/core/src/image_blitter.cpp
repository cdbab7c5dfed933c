#include "widgets/core/image_blitter.h"

#include <algorithm>
#include <vector>

namespace mizar::widgets {

using graphics::Color;
using graphics::ImageDrawMode;
using graphics::ImageFormat;

namespace {

bool EmptyRect(const IntRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

IntRect Meet(const IntRect& a, const IntRect& b) {
    return IntRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void FillJob(BlitJob& job, GImage* destination, GImage* source, GImage* mask, const IntRect& src,
             const IntRect& dst) {
    job.destination = destination;
    job.source = source;
    job.mask = mask;
    job.destinationPixel = graphics::GImagePixelAddress(*destination, dst.left, dst.top);
    job.sourcePixel = graphics::GImagePixelAddress(*source, src.left, src.top);
    job.maskPixel = mask ? graphics::GImagePixelAddress(*mask, src.left, src.top) : nullptr;
    job.destinationStride = destination->rowBytes;
    job.sourceStride = source->rowBytes;
    job.maskStride = mask ? mask->rowBytes : 0;
    job.sourceRect = src;
    job.destinationRect = dst;
    job.ink = source->keyColour;
}

int32_t JobRows(const BlitJob& j) {
    return std::min(j.sourceRect.height(), j.destinationRect.height());
}
int32_t JobCount(const BlitJob& j) {
    return std::min(j.sourceRect.width(), j.destinationRect.width());
}

void RowsCopy(const BlitJob& j) {
    const int32_t rows = JobRows(j), count = JobCount(j);
    uint8_t* d = j.destinationPixel;
    const uint8_t* s = j.sourcePixel;
    for (int32_t r = 0; r < rows; ++r, d += j.destinationStride, s += j.sourceStride) {
        auto* out = reinterpret_cast<Color*>(d);
        graphics::PixelTransferSpan(j.transfer, out, out, reinterpret_cast<const Color*>(s), uint32_t(count),
                                    j.destinationRect.top + r);
    }
}

void RowsFromByte(const BlitJob& j) {
    const int32_t rows = JobRows(j), count = JobCount(j);
    const int32_t format = j.destination->format;
    if (format != ImageFormat::Grey8 && format != ImageFormat::Bgra32) return;
    uint8_t* d = j.destinationPixel;
    const uint8_t* s = j.sourcePixel;
    for (int32_t r = 0; r < rows; ++r, d += j.destinationStride, s += j.sourceStride) {
        const int32_t y = j.destinationRect.top + r;
        if (format == ImageFormat::Grey8) {
            graphics::GreySpanToGrey(j.transfer, d, d, s, uint32_t(count), y);
        } else {
            auto* out = reinterpret_cast<Color*>(d);
            graphics::GreySpanToColor(j.transfer, out, out, s, uint32_t(count), y);
        }
    }
}

// Alpha from a byte per pixel scaled by the ink's alpha: (byte x (alpha + 1)) >> 8.
uint8_t InkAlpha(uint8_t byte, uint8_t inkAlpha) {
    return uint8_t((uint32_t(byte) * (uint32_t(inkAlpha) + 1)) >> 8);
}

void RowsInk(const BlitJob& j) {
    const int32_t rows = JobRows(j), count = JobCount(j);
    std::vector<Color> buffer(static_cast<size_t>(count), j.ink);
    uint8_t* d = j.destinationPixel;
    const uint8_t* s = j.sourcePixel;
    for (int32_t r = 0; r < rows; ++r, d += j.destinationStride, s += j.sourceStride) {
        for (int32_t i = 0; i < count; ++i)
            buffer[size_t(i)].alpha = InkAlpha(s[i], j.ink.alpha);
        auto* out = reinterpret_cast<Color*>(d);
        graphics::PixelTransferSpan(j.transfer, out, out, buffer.data(), uint32_t(count),
                                    j.destinationRect.top + r);
    }
}

void RowsMasked(const BlitJob& j) {
    const int32_t rows = JobRows(j), count = JobCount(j);
    std::vector<Color> buffer(static_cast<size_t>(count));
    uint8_t* d = j.destinationPixel;
    const uint8_t* s = j.sourcePixel;
    const uint8_t* m = j.maskPixel;
    for (int32_t r = 0; r < rows; ++r, d += j.destinationStride, s += j.sourceStride, m += j.maskStride) {
        const auto* src = reinterpret_cast<const Color*>(s);
        for (int32_t i = 0; i < count; ++i) {
            buffer[size_t(i)] = src[i];
            buffer[size_t(i)].alpha = InkAlpha(m[i], j.ink.alpha);
        }
        auto* out = reinterpret_cast<Color*>(d);
        graphics::PixelTransferSpan(j.transfer, out, out, buffer.data(), uint32_t(count),
                                    j.destinationRect.top + r);
    }
}

using Kernel = void (*)(const BlitJob&);

// The kernel for the formats of the job's images, or null when the combination is not drawn.
Kernel ChooseKernel(const BlitJob& j) {
    const int32_t sf = j.source->format, df = j.destination->format;
    const bool inkMode = j.source->drawMode == ImageDrawMode::Mask;
    if (!j.mask) {
        if (sf == ImageFormat::Bgra32 && !inkMode && df == ImageFormat::Bgra32) return RowsCopy;
        if (sf == ImageFormat::Grey8 && !inkMode && (df == ImageFormat::Grey8 || df == ImageFormat::Bgra32))
            return RowsFromByte;
        if (sf == ImageFormat::Grey8 && inkMode && df == ImageFormat::Bgra32) return RowsInk;
        return nullptr;
    }
    if (j.mask->format == ImageFormat::Grey8 && sf == ImageFormat::Bgra32 && !inkMode &&
        df == ImageFormat::Bgra32 && j.maskPixel)
        return RowsMasked;
    return nullptr;
}

void Dispatch(const BlitJob& j) {
    if (!j.destinationPixel || !j.sourcePixel) return;
    if (Kernel k = ChooseKernel(j)) k(j);
}

// Nearest pixel: destination column i of n takes source column (2i + 1) m / 2n of m, so the copy
// covers exactly the destination and reads only inside the source rectangle. Rows are gathered
// and composed as spans; the channel-table masks only the per-pixel transfer knows.
void Scaled(const BlitJob& j, const IntRect& fullDst, const IntRect& src, const IntRect& dst) {
    GImage& to = *j.destination;
    const GImage& from = *j.source;
    const int64_t n = fullDst.width(), nh = fullDst.height(), m = src.width(), mh = src.height();
    if (n <= 0 || nh <= 0 || m <= 0 || mh <= 0) return;
    const int32_t count = dst.width();
    std::vector<int32_t> columns(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        columns[size_t(i)] =
            int32_t(src.left + ((2 * int64_t(dst.left + i - fullDst.left) + 1) * m) / (2 * n));
    const bool spans = to.format == ImageFormat::Bgra32 && j.transfer.channels <= graphics::ChannelMask::All;
    std::vector<Color> row(spans ? static_cast<size_t>(count) : 0);
    for (int32_t y = dst.top; y < dst.bottom; ++y) {
        const int32_t sy = int32_t(src.top + ((2 * int64_t(y - fullDst.top) + 1) * mh) / (2 * nh));
        const uint8_t* line = graphics::GImagePixelAddress(from, 0, sy);
        uint8_t* out = graphics::GImagePixelAddress(to, dst.left, y);
        if (!line || !out) continue;
        const auto* sp = reinterpret_cast<const Color*>(line);
        if (spans) {
            for (int32_t i = 0; i < count; ++i)
                row[size_t(i)] = sp[columns[size_t(i)]];
            auto* dp = reinterpret_cast<Color*>(out);
            graphics::PixelTransferSpan(j.transfer, dp, dp, row.data(), uint32_t(count), y);
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = dst.left + i;
            const Color* s = sp + columns[size_t(i)];
            if (to.format == ImageFormat::Bgra32) {
                auto* dp = reinterpret_cast<Color*>(out) + i;
                graphics::PixelTransferPixel(j.transfer, dp, dp, s, x, y);
            } else if (to.format == ImageFormat::Grey8) {
                graphics::PixelTransferToGrey(j.transfer, out + i, out + i, s, x, y);
            }
        }
    }
}

} // namespace

bool BlitClipRects(const IntRect& bounds, const IntRect& sourceBounds, int32_t dx, int32_t dy, int32_t sx,
                   int32_t sy, int32_t width, int32_t height, IntRect& src, IntRect& dst) {
    if (sx < 0 || sy < 0) return false;
    src = IntRect{sx, sy, Clamp32(std::min<int64_t>(int64_t(sx) + width, sourceBounds.right)),
                  Clamp32(std::min<int64_t>(int64_t(sy) + height, sourceBounds.bottom))};
    if (EmptyRect(src)) return false;
    IntRect placed{dx, dy, Clamp32(int64_t(dx) + src.width()), Clamp32(int64_t(dy) + src.height())};
    dst = Meet(placed, bounds);
    if (EmptyRect(dst)) return false;
    // What the destination lost at its left and top the source skips; right and bottom losses
    // only shorten the destination, the kernels take the smaller size.
    src.left += dst.left - dx;
    src.top += dst.top - dy;
    return true;
}

void DefaultImageBlitter::BitmapBlitClipped(GImage* destination, GImage* source, GImage* mask,
                                            const RectRegion* region, int32_t dx, int32_t dy, int32_t sx,
                                            int32_t sy, int32_t width, int32_t height) {
    if (!destination || !source) return;
    const IntRect image{0, 0, destination->width, destination->height};
    const IntRect sourceBounds{0, 0, source->width, source->height};
    BlitJob job;
    job.transfer = source->paintTransfer;
    IntRect src, dst;
    if (!region) {
        if (!BlitClipRects(image, sourceBounds, dx, dy, sx, sy, width, height, src, dst)) return;
        FillJob(job, destination, source, mask, src, dst);
        Dispatch(job);
        return;
    }
    std::vector<IntRect> rects;
    region->ToVector(rects);
    const IntRect placed{dx, dy, Clamp32(int64_t(dx) + width), Clamp32(int64_t(dy) + height)};
    for (const IntRect& r : rects) {
        IntRect bounds = Meet(Meet(placed, r), image);
        if (EmptyRect(bounds)) continue;
        if (BlitClipRects(bounds, sourceBounds, dx, dy, sx, sy, width, height, src, dst)) {
            FillJob(job, destination, source, mask, src, dst);
            Dispatch(job);
        }
        // A callback transfer hears only the first rectangle.
        job.transfer.callback = nullptr;
        job.transfer.param = nullptr;
    }
}

void DefaultImageBlitter::ImageStretchBlit(GImage* destination, GImage* source, GImage* mask, const void*,
                                           int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                                           int32_t sy, int32_t sw, int32_t sh) {
    if (!destination || !source) return;
    const IntRect requestedSource{sx, sy, Clamp32(int64_t(sx) + sw), Clamp32(int64_t(sy) + sh)};
    const IntRect src = Meet(requestedSource, IntRect{0, 0, source->width, source->height});
    if (EmptyRect(src)) return;
    const IntRect fullDst{dx, dy, Clamp32(int64_t(dx) + dw), Clamp32(int64_t(dy) + dh)};
    const IntRect dst = Meet(fullDst, destination->clipRect);
    if (EmptyRect(dst)) return;
    BlitJob job;
    job.transfer = source->paintTransfer;
    FillJob(job, destination, source, mask, src, dst);
    if (!job.destinationPixel || !job.sourcePixel) return;
    const bool scalable = source->format == ImageFormat::Bgra32 && !mask;
    if (scalable && (src.width() != dst.width() || src.height() != dst.height())) {
        Scaled(job, fullDst, src, dst);
        return;
    }
    Dispatch(job);
}

} // namespace mizar::widgets
