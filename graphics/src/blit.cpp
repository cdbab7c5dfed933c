#include "graphics/blit.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mizar::graphics {
namespace {

enum class RowKernel { None, Colour, Grey, GreyToColour, MaskToColour };

RowKernel ChooseKernel(const GImage& src, const GImage& dst) {
    const bool plain = src.drawMode == ImageDrawMode::Normal || src.drawMode == ImageDrawMode::Tiled;
    if (plain && src.format == ImageFormat::Bgra32 && dst.format == ImageFormat::Bgra32)
        return RowKernel::Colour;
    if (plain && src.format == ImageFormat::Grey8 && dst.format == ImageFormat::Grey8) return RowKernel::Grey;
    if (plain && src.format == ImageFormat::Grey8 && dst.format == ImageFormat::Bgra32)
        return RowKernel::GreyToColour;
    if (src.drawMode == ImageDrawMode::Mask && src.format == ImageFormat::Grey8 &&
        dst.format == ImageFormat::Bgra32)
        return RowKernel::MaskToColour;
    return RowKernel::None;
}

// One draw: the two images, the source's paint transfer and the matching rectangles.
struct BlitJob {
    GImage* destination;
    GImage* source;
    PixelTransfer transfer;
    uint8_t* destinationFirst;
    const uint8_t* sourceFirst;
    int32_t destinationRowBytes;
    int32_t sourceRowBytes;
    IntRect sourceRect;
    IntRect destinationRect;
    Color maskColour;
};

// Transfers whose span equals the same pixels one by one wherever the span starts: no place- or
// order-dependent mode, and a mask the spans take.
bool RowsSafe(const PixelTransfer& t) {
    if (t.channels != ChannelMask::Colour && t.channels != ChannelMask::Alpha &&
        t.channels != ChannelMask::All)
        return false;
    return t.mode != TransferMode::Callback && t.mode != TransferMode::Dither &&
           t.mode != TransferMode::Dissolve;
}

// Whole rows of both images that follow each other in memory, neither overlapping the other: for a
// transfer that RowsSafe admits, one span over them all gives the bytes of the rows one by one.
bool OneSpan(const BlitJob& job, uint32_t w, int32_t h) {
    const uint64_t rowBytes = uint64_t(w) * sizeof(Color);
    if (h < 2 || uint64_t(job.destinationRowBytes) != rowBytes || uint64_t(job.sourceRowBytes) != rowBytes ||
        uint64_t(w) * uint64_t(h) > UINT32_MAX || !RowsSafe(job.transfer))
        return false;
    const auto d = reinterpret_cast<uintptr_t>(job.destinationFirst);
    const auto s = reinterpret_cast<uintptr_t>(job.sourceFirst);
    const uint64_t bytes = rowBytes * uint64_t(h);
    return d + bytes <= s || s + bytes <= d;
}

void RunRows(const BlitJob& job) {
    const RowKernel kernel = ChooseKernel(*job.source, *job.destination);
    if (kernel == RowKernel::None || !job.destinationFirst || !job.sourceFirst) return;
    const uint32_t w = uint32_t(std::min(job.sourceRect.width(), job.destinationRect.width()));
    const int32_t h = std::min(job.sourceRect.height(), job.destinationRect.height());
    std::vector<Color> scratch;
    if (kernel == RowKernel::MaskToColour) {
        try {
            scratch.resize(w);
        } catch (const std::bad_alloc&) {
            GfxThrowSystemError(kGfxErrorOutOfMemory);
        }
    }
    uint8_t* d = job.destinationFirst;
    const uint8_t* s = job.sourceFirst;
    if (kernel == RowKernel::Colour && OneSpan(job, w, h)) {
        auto* dc = reinterpret_cast<Color*>(d);
        PixelTransferSpan(job.transfer, dc, dc, reinterpret_cast<const Color*>(s), w * uint32_t(h),
                          job.destinationRect.top);
        return;
    }
    for (int32_t row = 0; row < h; ++row, d += job.destinationRowBytes, s += job.sourceRowBytes) {
        const int32_t y = job.destinationRect.top + row;
        auto* dc = reinterpret_cast<Color*>(d);
        switch (kernel) {
        case RowKernel::Colour:
            PixelTransferSpan(job.transfer, dc, dc, reinterpret_cast<const Color*>(s), w, y);
            break;
        case RowKernel::Grey:
            GreySpanToGrey(job.transfer, d, d, s, w, y);
            break;
        case RowKernel::GreyToColour:
            GreySpanToColor(job.transfer, dc, dc, s, w, y);
            break;
        case RowKernel::MaskToColour: {
            const uint32_t maskAlpha = job.maskColour.alpha + 1u;
            for (uint32_t i = 0; i < w; ++i) {
                scratch[i] = job.maskColour;
                scratch[i].alpha = uint8_t((s[i] * maskAlpha) >> 8);
            }
            PixelTransferSpan(job.transfer, dc, dc, scratch.data(), w, y);
            break;
        }
        case RowKernel::None:
            break;
        }
    }
}

// Composes source rectangle `sr` onto destination rectangle `dr` of the same size.
void Compose(GImage* dst, GImage* src, const IntRect& sr, const IntRect& dr) {
    BlitJob job{dst,
                src,
                src->paintTransfer,
                GImagePixelAddress(*dst, dr.left, dr.top),
                GImagePixelAddress(*src, sr.left, sr.top),
                dst->rowBytes,
                src->rowBytes,
                sr,
                dr,
                src->keyColour};
    RunRows(job);
}

IntRect Bounds(const GImage& im) {
    return IntRect{0, 0, im.width, im.height};
}

// Rectangles in 64 bits, so displacements near the 32-bit limits cannot wrap.
struct Rect64 {
    int64_t left, top, right, bottom;
};
bool Intersect64(Rect64& r, const IntRect& b) {
    r = Rect64{std::max<int64_t>(r.left, b.left), std::max<int64_t>(r.top, b.top),
               std::min<int64_t>(r.right, b.right), std::min<int64_t>(r.bottom, b.bottom)};
    return r.right > r.left && r.bottom > r.top;
}
IntRect To32(const Rect64& r) {
    return IntRect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

} // namespace

void DefaultImageBlitter::DrawRect(GImage* dst, GImage* src, int32_t x, int32_t y, int32_t sl, int32_t st,
                                   int32_t sw, int32_t sh) {
    if (!dst || !src) return;
    Rect64 s{sl, st, int64_t(sl) + sw, int64_t(st) + sh};
    if (!Intersect64(s, Bounds(*src))) return;
    const int64_t dx = int64_t(x) - sl, dy = int64_t(y) - st;
    Rect64 d{s.left + dx, s.top + dy, s.right + dx, s.bottom + dy};
    if (!Intersect64(d, dst->clipRect)) return;
    // Every destination pixel (X, Y) takes the source pixel (X - x + sourceLeft, Y - y + sourceTop).
    const Rect64 fs{d.left - dx, d.top - dy, d.right - dx, d.bottom - dy};
    Compose(dst, src, To32(fs), To32(d));
}

void DefaultImageBlitter::DrawAt(GImage* dst, GImage* src, int32_t x, int32_t y, const IntRect& r) {
    DrawRect(dst, src, x, y, r.left, r.top, int32_t(int64_t(r.right) - r.left),
             int32_t(int64_t(r.bottom) - r.top));
}

void DefaultImageBlitter::DrawAll(GImage* dst, GImage* src) {
    if (!dst || !src) return;
    const FloatPoint origin = dst->Origin();
    const int64_t ox = FastTruncate(origin.x), oy = FastTruncate(origin.y);
    Rect64 area{dst->clipRect.left + ox, dst->clipRect.top + oy, dst->clipRect.right + ox,
                dst->clipRect.bottom + oy};
    if (!Intersect64(area, Bounds(*dst)) || !Intersect64(area, Bounds(*src))) return;
    // The pixels composed are (X - o.x, Y - o.y) of both images; keep them inside both.
    Rect64 at{area.left - ox, area.top - oy, area.right - ox, area.bottom - oy};
    if (!Intersect64(at, Bounds(*dst)) || !Intersect64(at, Bounds(*src))) return;
    Compose(dst, src, To32(at), To32(at));
}

void ScaledImageBlitter::DrawAll(GImage* dst, GImage* src) {
    if (!dst || !src || !src->pixels || !dst->pixels) return;
    if (src->format != ImageFormat::Bgra32 || src->drawMode == ImageDrawMode::Mask) return;
    if (dst->format != ImageFormat::Bgra32 && dst->format != ImageFormat::Grey8) return;
    const FloatPoint origin = dst->Origin();
    const int64_t ox = FastTruncate(origin.x), oy = FastTruncate(origin.y);
    Rect64 area{dst->clipRect.left + ox, dst->clipRect.top + oy, dst->clipRect.right + ox,
                dst->clipRect.bottom + oy};
    // Not limited to the source's size: the whole source is stretched over the target.
    if (!Intersect64(area, Bounds(*dst)) || !Intersect64(area, target)) return;
    const int64_t tw = int64_t(target.right) - target.left, th = int64_t(target.bottom) - target.top;
    const int64_t sw = src->width, sh = src->height;
    const PixelTransfer& t = src->paintTransfer;

    // Error-term walk: the source index advances by sw / tw per target pixel, the remainder
    // carried, so each target pixel takes the source pixel under its left (top) edge. The column
    // walk is the same for every row: it is taken once.
    std::vector<int32_t> columns;
    try {
        columns.resize(size_t(area.right - area.left));
    } catch (const std::bad_alloc&) {
        GfxThrowSystemError(kGfxErrorOutOfMemory);
    }
    {
        int64_t sx = (area.left - target.left) * sw / tw, ex = (area.left - target.left) * sw % tw;
        for (int32_t& column : columns) {
            column = int32_t(sx);
            for (ex += sw; ex >= tw; ex -= tw)
                ++sx;
        }
    }
    const bool colour = dst->format == ImageFormat::Bgra32;
    // The columns kept in a row are one run: dx grows by one per column and the source column never
    // falls back. Where the transfer does not depend on the pixel's place, that run goes as one span
    // of the gathered source pixels (gathered again only when the source row changes).
    int64_t runFirst = area.right, runEnd = area.right;
    for (int64_t X = area.left; X < area.right; ++X) {
        const int64_t dx = X - ox;
        const int32_t sx = columns[size_t(X - area.left)];
        if (dx < 0 || dx >= dst->width || sx < 0 || sx >= sw) continue;
        if (runFirst == area.right) runFirst = X;
        runEnd = X + 1;
    }
    // Drawn onto itself, a pixel may read what an earlier one wrote: that stays pixel by pixel.
    bool byRuns = colour && RowsSafe(t) && runFirst < runEnd && src->pixels != dst->pixels;
    for (int64_t X = runFirst; byRuns && X < runEnd; ++X) {
        const int64_t dx = X - ox;
        const int32_t sx = columns[size_t(X - area.left)];
        byRuns = dx >= 0 && dx < dst->width && sx >= 0 && sx < sw;
    }
    // Where the transfer has no form that reads the source row by the column table, the run's
    // pixels are gathered, again only when the source row changes.
    std::vector<Color> gathered;
    int64_t gatheredRow = -1;
    int64_t sy = (area.top - target.top) * sh / th, ey = (area.top - target.top) * sh % th;
    for (int64_t Y = area.top; Y < area.bottom; ++Y) {
        const int64_t dy = Y - oy;
        if (byRuns && dy >= 0 && dy < dst->height && sy >= 0 && sy < sh) {
            const auto* srcRow = reinterpret_cast<const Color*>(src->Row(int32_t(sy)));
            const int32_t* column = columns.data() + (runFirst - area.left);
            const auto count = uint32_t(runEnd - runFirst);
            auto* dc = reinterpret_cast<Color*>(dst->Row(int32_t(dy))) + (runFirst - ox);
            if (!PixelTransferSpanColumns(t, dc, dc, srcRow, uint32_t(sw), column, count, int32_t(dy))) {
                if (gathered.empty()) {
                    try {
                        gathered.resize(count);
                    } catch (const std::bad_alloc&) {
                        GfxThrowSystemError(kGfxErrorOutOfMemory);
                    }
                }
                if (gatheredRow != sy) {
                    for (size_t i = 0; i < gathered.size(); ++i)
                        gathered[i] = srcRow[column[i]];
                    gatheredRow = sy;
                }
                PixelTransferSpan(t, dc, dc, gathered.data(), count, int32_t(dy));
            }
        } else if (dy >= 0 && dy < dst->height && sy >= 0 && sy < sh) {
            const auto* srcRow = reinterpret_cast<const Color*>(src->Row(int32_t(sy)));
            uint8_t* dstRow = dst->Row(int32_t(dy));
            for (int64_t X = area.left; X < area.right; ++X) {
                const int64_t dx = X - ox;
                const int32_t sx = columns[size_t(X - area.left)];
                if (dx < 0 || dx >= dst->width || sx < 0 || sx >= sw) continue;
                if (colour) {
                    auto* dc = reinterpret_cast<Color*>(dstRow) + dx;
                    PixelTransferPixel(t, dc, dc, srcRow + sx, int32_t(dx), int32_t(dy));
                } else {
                    PixelTransferToGrey(t, dstRow + dx, dstRow + dx, srcRow + sx, int32_t(dx), int32_t(dy));
                }
            }
        }
        for (ey += sh; ey >= th; ey -= th)
            ++sy;
    }
}

void GImageDrawImage(GImage& src, RefPtr<GImage> dst) {
    if (!src.blitter || src.drawMode == ImageDrawMode::Hidden || !dst) return;
    const FloatPoint origin = src.Origin();
    const int32_t x = FastTruncate(origin.x), y = FastTruncate(origin.y);
    RefPtr<ImageBlitter> blitter = src.blitter; // the draw keeps the blitter alive
    if (src.drawMode == ImageDrawMode::Tiled) {
        const int32_t left = int32_t((int64_t(src.tileWidth) + 1) * src.tileColumn + 1);
        const int32_t top = int32_t((int64_t(src.tileHeight) + 1) * src.tileRow + 1);
        blitter->DrawRect(dst.get(), &src, x, y, left, top, src.tileWidth, src.tileHeight);
    } else {
        blitter->DrawAt(dst.get(), &src, x, y, IntRect{0, 0, src.width, src.height});
    }
}

void GImageDrawRect(GImage& src, RefPtr<GImage> dst, int32_t x, int32_t y, int32_t sl, int32_t st, int32_t sw,
                    int32_t sh) {
    if (!src.blitter || !dst) return;
    if (src.drawMode != ImageDrawMode::Normal && src.drawMode != ImageDrawMode::Tiled &&
        src.drawMode != ImageDrawMode::Mask)
        return;
    RefPtr<ImageBlitter> blitter = src.blitter;
    blitter->DrawRect(dst.get(), &src, x, y, sl, st, sw, sh);
}

void GImageDrawScaled(GImage& src, RefPtr<GImage> dst, const IntRect& target) {
    if (!dst || src.drawMode == ImageDrawMode::Hidden) return;
    auto* blitter = new (std::nothrow) ScaledImageBlitter(target);
    if (!blitter) GfxThrowSystemError(kGfxErrorOutOfMemory);
    RefPtr<ImageBlitter> hold(blitter);
    hold->DrawAll(dst.get(), &src);
}

} // namespace mizar::graphics
