/*
 * Creates, fills, copies and addresses pixel images held either in a heap block or in a DIB
 * section. The factories set name, format and geometry first and allocate last, because the
 * allocation size comes from the geometry. Drawing state such as the clip rectangle and the
 * selected tile lives in the image, and the tile functions turn a column and row into that clip.
 * The channel functions share one template that moves selected bytes between an image line and a
 * packed buffer. Unsupported formats and unusable rectangles mostly give null or false, while
 * exhausted memory and oversized images throw.
 */
#include "graphics/image.h"

#include "graphics/blit.h"
#include "graphics/dib_image.h"
#include "graphics/draw_port.h"
#include "graphics/exceptions.h"
#include "graphics/image_registry.h"
#include "platform/core/last_error.h"
#include "span_fill.h"
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mizar::graphics {

// The blitter is allocated without throwing so that a failure is reported through the library's
// own error path instead of std::bad_alloc.
GImage::GImage() {
    paintColor = keyColour;
    paintEnabled = 1;
    paintTransfer.mode = TransferMode::Over;
    strokeWidth = 0.0f;
    flags |= kImageFlag;
    auto* b = new (std::nothrow) DefaultImageBlitter;
    if (!b) GfxThrowSystemError(kGfxErrorOutOfMemory);
    blitter = RefPtr<ImageBlitter>(b);
}

GImage::~GImage() {
    // The pixels and the registry entry only: the engine defaults may already be gone at exit.
    GImageCacheRemove(this);
    ReleasePixels();
}

// The bounds are rebuilt from the new corner and the pixel size, and the min and max keep left and
// top no greater than right and bottom.
void GImage::DoSetPosition(FloatPoint p) {
    const float x2 = p.x + float(width), y2 = p.y + float(height);
    localBounds = FloatRect{std::min(p.x, x2), std::min(p.y, y2), std::max(p.x, x2), std::max(p.y, y2)};
}

// The image draws itself by handing itself to the port; a hidden image or a null port draws
// nothing.
void GImage::DrawContent(DrawPort* p) {
    if (drawMode != ImageDrawMode::Hidden && p) p->DrawImage(this);
}

// Works out every size field without allocating anything. Negative sides count by their magnitude,
// and the arithmetic is 64-bit so that large requests are caught by the limits before they are
// narrowed. The check comes before the first assignment, so a refused size leaves the old geometry
// in place.
void GImage::SetGeometry(int64_t w, int64_t h, int32_t bits) {
    w = w < 0 ? -w : w;
    h = h < 0 ? -h : h;
    const int64_t bpp = bits / 8;
    // Rows are rounded up to four bytes: a width of 5 at 8 bits gives (5 + 3) / 4 * 4 = 8 bytes,
    // of which 3 are padding.
    const uint64_t row = uint64_t((w * bpp + 3) / 4 * 4);
    if (w > kMaxImageSide || h > kMaxImageSide || row * uint64_t(h) > kMaxImageBytes)
        GfxThrowSystemError(kGfxErrorOutOfMemory);
    width = int32_t(w);
    height = int32_t(h);
    bitsPerPixel = bits;
    bytesPerPixel = int32_t(bpp);
    rowBytes = int32_t(row);
    rowPadding = rowBytes - width * bytesPerPixel;
    pixelBytes = uint32_t(row * uint64_t(h));
}

// Takes its size from pixelBytes, so SetGeometry has to run first. The old block is freed before
// the new one is requested, and a size of zero leaves the image without pixels but is not an
// error. The new block is zeroed.
void GImage::AllocateBlock() {
    ReleasePixels();
    if (pixelBytes == 0) return;
    auto* block = static_cast<uint8_t*>(std::calloc(pixelBytes, 1));
    if (!block) {
        // The system error is set before the throw, since calloc itself need not set it.
        platform::SetLastSystemError(platform::kErrorNotEnoughMemory);
        GfxThrowAllocationError();
    }
    pixels = ownedPixels = block;
    ownedBytes = pixelBytes;
}

// Heap images only: the two DIB formats are refused here. Unlike a direct AllocateBlock call,
// which leaves zeros, this sets every byte to 255, row padding included.
bool GImage::AllocatePixels() {
    if (format == ImageFormat::DibBgra32 || format == ImageFormat::DibGrey8) return false;
    AllocateBlock();
    if (pixels) std::memset(pixels, 255, pixelBytes);
    return true;
}

// Frees through ownedPixels, not pixels, so memory that the image merely points at is not handed
// to free. Clearing both pointers makes a repeated call do nothing further.
void GImage::ReleasePixels() {
    std::free(ownedPixels);
    pixels = ownedPixels = nullptr;
    ownedBytes = 0;
}

// ---- creators ----

namespace {
// A DIB section of the requested format 4 or 5; it then reads as the memory format 2 or 1.
GImage* DibImageFactory(const ImageDescriptor& d) {
    auto* image = new (std::nothrow) DibImage;
    if (!image) GfxThrowSystemError(kGfxErrorOutOfMemory);
    try {
        image->SetName(d.name);
        // The DIB format has to be in place before AllocatePixels is called; it is exchanged for
        // the matching memory format once the pixels exist.
        image->format = d.format;
        image->SetGeometry(d.width, d.height, d.format == ImageFormat::DibGrey8 ? 8 : 32);
        image->clipRect = IntRect{0, 0, image->width, image->height};
        image->localBounds = FloatRect{0, 0, float(image->width), float(image->height)};
        if (!image->AllocatePixels()) {
            // No reference has been taken yet, so the image is deleted by hand on each way out
            // that fails.
            delete image;
            return nullptr;
        }
    } catch (...) {
        delete image;
        throw;
    }
    image->format = d.format == ImageFormat::DibGrey8 ? ImageFormat::Grey8 : ImageFormat::Bgra32;
    return image;
}
} // namespace

// Returns null for an unknown format and throws when memory or the size limits fail. DIB formats
// go to their own factory. The heap image is allocated with AllocateBlock and therefore starts out
// all zero.
GImage* GImageFactory(const ImageDescriptor& d) {
    int32_t bits;
    switch (d.format) {
    case ImageFormat::Grey8:
        bits = 8;
        break;
    case ImageFormat::Bgra32:
    case ImageFormat::Bgra32Raw:
        bits = 32;
        break;
    case ImageFormat::DibBgra32:
    case ImageFormat::DibGrey8:
        return DibImageFactory(d);
    default:
        return nullptr;
    }
    auto* image = new (std::nothrow) GImage;
    if (!image) GfxThrowSystemError(kGfxErrorOutOfMemory);
    try {
        image->SetName(d.name);
        image->format = d.format;
        image->SetGeometry(d.width, d.height, bits);
        image->clipRect = IntRect{0, 0, image->width, image->height};
        image->localBounds = FloatRect{0, 0, float(image->width), float(image->height)};
        image->AllocateBlock();
    } catch (...) {
        // Nothing else holds the image at this point, so it must be destroyed before the exception
        // travels on.
        delete image;
        throw;
    }
    return image; // count 0: the caller takes the first reference
}

RefPtr<GImage> GImageCreateSized(int32_t width, int32_t height, int32_t format) {
    char name[48];
    // Two signed 32-bit numbers and the fixed text need at most 31 bytes with the terminator,
    // which the 48 hold. A negative size keeps its sign in the name although the geometry drops
    // it.
    std::snprintf(name, sizeof name, "noname_%d_%d", width, height);
    return RefPtr<GImage>(GImageFactory(ImageDescriptor{width, height, format, name}));
}

RefPtr<GImage> GImageCreateFromRect(const IntRect& r, int32_t format) {
    // The subtraction is done in 64 bits because the corners may lie further apart than 32 bits
    // can express. Empty, inverted or too long sides give null here instead of reaching the throw
    // in SetGeometry.
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return nullptr;
    return GImageCreateSized(int32_t(w), int32_t(h), format);
}

// Makes an image of the same size and kind but does not copy the pixels; GImageDuplicate adds
// those.
RefPtr<GImage> GImageCreateCompatible(const GImage* source) {
    if (!source) return nullptr;
    int32_t format = source->format;
    // A source with a bitmap reports its memory format, so the DIB format is derived again from
    // it; otherwise the copy would become a plain heap image.
    if (source->GetBitmap()) {
        if (format == ImageFormat::Bgra32)
            format = ImageFormat::DibBgra32;
        else if (format == ImageFormat::Grey8)
            format = ImageFormat::DibGrey8;
        else
            return nullptr;
    } else if (format < ImageFormat::Grey8 || format > ImageFormat::DibGrey8) {
        return nullptr;
    }
    return RefPtr<GImage>(
        GImageFactory(ImageDescriptor{source->width, source->height, format, "Copy of " + source->name}));
}

RefPtr<GImage> GImageDuplicate(const GImage* source) {
    RefPtr<GImage> copy = GImageCreateCompatible(source);
    if (!copy) return nullptr;
    // GImageAssign copies the source's name too, so the name made for the copy is kept aside and
    // put back afterwards.
    const std::string name = copy->name;
    GImageAssign(*copy, source);
    copy->SetName(name);
    return copy;
}

// Makes sure the image covers the rectangle's size, and moves it to the origin. The format matters
// only when an image is created; one that is already large enough is kept as it is.
bool GImageEnsureSize(RefPtr<GImage>& image, const IntRect& rect, int32_t format) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (!image) {
        image = GImageCreateFromRect(rect, format);
    } else if (image->width < w || image->height < h) {
        // Each side takes the larger value, so growing one never shrinks the other: a 100 x 50
        // image asked for 80 x 60 becomes 100 x 60. The replacement does not carry over the old
        // pixels.
        image = GImageCreateSized(std::max(image->width, w), std::max(image->height, h), format);
    }
    if (!image) return false;
    image->SetPosition(FloatPoint{0.0f, 0.0f});
    return true;
}

// This is a reference to the shared slot itself, so assigning through it changes the empty image
// for every user.
RefPtr<GImage>& GImageEmptyRef() {
    return GfxState().emptyImage;
}

// ---- pixels ----

uint8_t* GImagePixelAddress(const GImage& im, int32_t x, int32_t y) {
    // Coordinates outside the image give null, which callers must check unless they have already
    // clamped them.
    if (!im.pixels || x < 0 || y < 0 || x >= im.width || y >= im.height) return nullptr;
    return im.Row(y) + size_t(x) * size_t(im.bytesPerPixel);
}

// Fills the whole image, ignoring the clip rectangle. The mask is compared as one value, so a
// combination that has no case of its own changes nothing.
void GImageFill(GImage& im, Color c, uint32_t mask) {
    if (!im.pixels) return;
    // This format is cleared to zero whatever the colour and mask.
    if (im.format == ImageFormat::Bgra32Raw) {
        std::memset(im.pixels, 0, im.pixelBytes);
        return;
    }
    if (im.format == ImageFormat::Bgra32) {
        int offset;
        uint8_t value;
        switch (mask) {
        case ChannelMask::All:
            // An offset of -1 stands for the whole pixel; other offsets name the one byte to
            // write, in the order blue, green, red, alpha.
            offset = -1, value = 0;
            break;
        case ChannelMask::Red:
            offset = 2, value = c.red;
            break;
        case ChannelMask::Green:
            offset = 1, value = c.green;
            break;
        case ChannelMask::Blue:
            offset = 0, value = c.blue;
            break;
        case ChannelMask::Alpha:
            offset = 3, value = c.alpha;
            break;
        default:
            return;
        }
        uint32_t word;
        // The colour's four bytes are copied as they lie in memory, which matches the pixel
        // layout, so no channel has to be shifted into place.
        std::memcpy(&word, &c, 4);
        // A clear of rows laid end to end (each redraw's scratch image) is one memset.
        if (offset < 0 && word == 0 && im.width > 0 && im.height > 0 &&
            size_t(im.rowBytes) == 4 * size_t(im.width)) {
            std::memset(im.pixels, 0, size_t(im.rowBytes) * size_t(im.height));
            return;
        }
        for (int32_t y = 0; y < im.height; ++y) {
            uint8_t* row = im.Row(y);
            if (offset < 0) {
                FillWords(row, word, size_t(im.width));
            } else {
                for (int32_t x = 0; x < im.width; ++x)
                    row[4 * size_t(x) + offset] = value;
            }
        }
        return;
    }
    // A grey image takes its level from the red byte of the colour. Row padding is left alone.
    if (im.format == ImageFormat::Grey8 && (mask == ChannelMask::All || mask == ChannelMask::Grey))
        for (int32_t y = 0; y < im.height; ++y)
            std::memset(im.Row(y), c.red, size_t(im.width));
}

// Cuts the rectangle to the image: for 100 x 100 pixels, (-10, 20, 50, 140) becomes (0, 20, 50,
// 100). If nothing is left, the clip becomes the all-zero rectangle, not an inverted one.
void GImageSetClipRect(GImage& im, const IntRect& r) {
    IntRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, im.width),
              std::min(r.bottom, im.height)};
    if (c.right > c.left && c.bottom > c.top)
        im.clipRect = c;
    else
        im.clipRect = IntRect{};
}

namespace {
IntRect TileRect(const GImage& im, int32_t column, int32_t row) {
    // A one-pixel line precedes each tile, hence the + 1 twice. With a tile width of 16, column 2
    // starts at 17 * 2 + 1 = 35 and ends before 51.
    const int64_t left = int64_t(im.tileWidth + 1) * column + 1;
    const int64_t top = int64_t(im.tileHeight + 1) * row + 1;
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return IntRect{clamp32(left), clamp32(top), clamp32(left + im.tileWidth), clamp32(top + im.tileHeight)};
}
} // namespace

// Makes one tile the clip of a tiled image. A column or row past the end is pinned to the last
// one, and the pinned values are what the image remembers.
bool GImageSelectTile(GImage& im, int32_t column, int32_t row) {
    if (im.drawMode != ImageDrawMode::Tiled) return false;
    if (column >= im.tileColumns) column = im.tileColumns - 1;
    if (row >= im.tileRows) row = im.tileRows - 1;
    im.tileColumn = column;
    im.tileRow = row;
    GImageSetClipRect(im, TileRect(im, column, row));
    return true;
}

// Only reports the rectangle: the selection and the clip stay as they are, and the result is not
// cut to the image. An index past the end is refused here, not pinned.
bool GImageGetTileRect(const GImage& im, int32_t column, int32_t row, IntRect& out) {
    if (im.drawMode != ImageDrawMode::Tiled || column >= im.tileColumns || row >= im.tileRows) {
        out = IntRect{};
        return false;
    }
    out = TileRect(im, column, row);
    return true;
}

namespace {
// Which bytes of each pixel a channel mask moves.
struct ChannelPick {
    int offset;
    int count;
};

bool PickChannels(const GImage& im, uint32_t mask, ChannelPick& pick) {
    if (im.bytesPerPixel == 1) {
        // A grey pixel has one byte: only the whole-pixel masks apply.
        if (mask != ChannelMask::All && mask != ChannelMask::Grey) return false;
        pick = {0, 1};
        return true;
    }
    switch (mask) {
    case ChannelMask::Red:
        pick = {2, 1};
        return true;
    case ChannelMask::Green:
        pick = {1, 1};
        return true;
    case ChannelMask::Blue:
        pick = {0, 1};
        return true;
    case ChannelMask::Alpha:
        pick = {3, 1};
        return true;
    // Blue, green and red lie next to each other, so three bytes from offset 0 leave alpha out.
    case ChannelMask::Colour:
        pick = {0, 3};
        return true;
    // On a pixel of several bytes the grey mask means the whole pixel, just like the mask for all.
    case ChannelMask::All:
    case ChannelMask::Grey:
        pick = {0, im.bytesPerPixel};
        return true;
    default:
        return false;
    }
}

// The clamped run [start, end) along an axis of `size` pixels.
void ClampRun(int32_t at, int32_t count, int32_t size, int32_t& start, int32_t& end) {
    // For at = -3, count = 10 and size = 100 this gives start 0 and end 7: the part before the
    // edge shortens the run. The end is summed in 64 bits so that a large count cannot wrap.
    start = std::clamp(at, 0, std::max(size - 1, 0));
    end = int32_t(std::clamp<int64_t>(int64_t(at) + count, 0, size));
}

// Put selects the direction at compile time: true writes the buffer into the image, false reads
// the image into it. The buffer is packed, pick.count bytes per pixel, and starts with the first
// pixel inside the image, not with a clipped one. A line outside the image returns false, whereas
// a shortened run still returns true.
template <bool Put, typename Buffer>
bool MoveChannels(const GImage& im, int32_t x, int32_t y, Buffer buffer, int32_t count, bool alongRow,
                  const ChannelPick& pick) {
    if (!im.pixels || !buffer) return false;
    if (alongRow ? (y < 0 || y >= im.height) : (x < 0 || x >= im.width)) return false;
    int32_t start, end;
    ClampRun(alongRow ? x : y, count, alongRow ? im.width : im.height, start, end);
    size_t b = 0;
    for (int32_t i = start; i < end; ++i) {
        // The address cannot be null here: the line was checked and i stays within the clamped
        // run.
        uint8_t* p = alongRow ? GImagePixelAddress(im, i, y) : GImagePixelAddress(im, x, i);
        for (int k = 0; k < pick.count; ++k, ++b) {
            if constexpr (Put)
                p[pick.offset + k] = buffer[b];
            else
                buffer[b] = p[pick.offset + k];
        }
    }
    return true;
}
} // namespace

bool GImageGetRowChannels(const GImage& im, int32_t x, int32_t y, uint8_t* buf, int32_t count,
                          uint32_t mask) {
    ChannelPick pick;
    // A mask that does not fit the pixel depth stops at PickChannels, before the buffer is
    // touched.
    return PickChannels(im, mask, pick) && MoveChannels<false>(im, x, y, buf, count, true, pick);
}

bool GImagePutRowChannels(GImage& im, int32_t x, int32_t y, const uint8_t* buf, int32_t count,
                          uint32_t mask) {
    ChannelPick pick;
    return PickChannels(im, mask, pick) && MoveChannels<true>(im, x, y, buf, count, true, pick);
}

bool GImageGetColumnChannels(const GImage& im, int32_t x, int32_t y, uint8_t* buf, int32_t count,
                             uint32_t mask) {
    ChannelPick pick;
    return PickChannels(im, mask, pick) && MoveChannels<false>(im, x, y, buf, count, false, pick);
}

bool GImagePutColumnChannels(GImage& im, int32_t x, int32_t y, const uint8_t* buf, int32_t count,
                             uint32_t mask) {
    ChannelPick pick;
    return PickChannels(im, mask, pick) && MoveChannels<true>(im, x, y, buf, count, false, pick);
}

bool GImageGetRowBytes(const GImage& im, int32_t x, int32_t y, uint8_t* buf, int32_t count) {
    // Whole pixels need no mask, so the pick is built directly and works for any depth.
    return MoveChannels<false>(im, x, y, buf, count, true, ChannelPick{0, im.bytesPerPixel});
}

bool GImageGetColumnBytes(const GImage& im, int32_t x, int32_t y, uint8_t* buf, int32_t count) {
    return MoveChannels<false>(im, x, y, buf, count, false, ChannelPick{0, im.bytesPerPixel});
}

// ---- whole images ----

void GImageAssign(GImage& im, const GImage* src) {
    // Copying an image onto itself, or from one without pixels, leaves the target entirely
    // unchanged, attributes included.
    if (!src || !src->pixels || src == &im) return;
    im.StrokeAttr::SetStroke(*src);
    im.PaintAttr::SetPaint(*src);
    im.TextAttr::SetText(*src);
    // The cast selects the overload that takes a NameAttr.
    im.NameAttr::SetName(static_cast<const NameAttr&>(*src));
    im.flags = src->flags;
    im.localBounds = src->localBounds;
    im.deviceBounds = src->deviceBounds;
    im.transform = src->transform;
    im.inverse = src->inverse;
    im.rasterizer = src->rasterizer;
    im.port = src->port;
    im.drawRect = src->drawRect;
    // The existing block is reused when the layout matches exactly. Otherwise it is released and
    // the size fields are copied before AllocatePixels, which reads the format and pixelBytes.
    if (im.width != src->width || im.height != src->height || im.bytesPerPixel != src->bytesPerPixel ||
        im.pixelBytes != src->pixelBytes || im.format != src->format || im.rowPadding != src->rowPadding ||
        im.rowBytes != src->rowBytes || !im.pixels) {
        im.ReleasePixels();
        im.width = src->width;
        im.height = src->height;
        im.bytesPerPixel = src->bytesPerPixel;
        im.bitsPerPixel = src->bitsPerPixel;
        im.pixelBytes = src->pixelBytes;
        im.format = src->format;
        im.rowPadding = src->rowPadding;
        im.rowBytes = src->rowBytes;
        if (!im.AllocatePixels() || !im.pixels) GfxThrowLastError();
    }
    // Both layouts are equal by now, so one copy covers all rows with their padding.
    std::memcpy(im.pixels, src->pixels, src->pixelBytes);
    im.drawMode = src->drawMode;
    im.clipRect = src->clipRect;
    im.keyColour = src->keyColour;
    // The blitter is shared with the source by reference, not cloned.
    im.blitter = src->blitter;
    im.tileColumn = src->tileColumn;
    im.tileRow = src->tileRow;
    im.tileColumns = src->tileColumns;
    im.tileRows = src->tileRows;
    im.tileWidth = src->tileWidth;
    im.tileHeight = src->tileHeight;
}

// Returns the image to an empty state without destroying the object. Tile counts go back to 1, not
// 0, so that pinning an index to the count minus one yields tile 0. The registry entry is dropped
// as well, since the old content is gone.
void GImageReset(GImage& im) {
    im.ReleasePixels();
    im.format = 0;
    im.drawMode = ImageDrawMode::Normal;
    im.width = im.height = 0;
    im.bytesPerPixel = im.bitsPerPixel = 0;
    im.rowPadding = im.rowBytes = 0;
    im.pixelBytes = 0;
    im.clipRect = IntRect{};
    im.tileColumn = im.tileRow = 0;
    im.tileWidth = im.tileHeight = 0;
    im.tileColumns = im.tileRows = 1;
    im.keyColour = kImageKeyColour;
    im.flags = 0;
    GImageCacheRemove(&im);
    im.ApplyDefaultAttributes();
}

// ---- integer rectangles ----

IntRect IntRectSet(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, top, right, bottom};
}

void IntRectClear(IntRect& r) {
    r = IntRect{};
}

void IntRectOffset(IntRect& r, int32_t dx, int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

void FloatRectCopy(FloatRect& out, const FloatRect& in) {
    out = in;
}

// Rectangles that merely touch have no common area and give false with a zeroed result. The result
// is computed before out is written, so out may be one of the inputs.
bool IntRectIntersect(IntRect& out, const IntRect& a, const IntRect& b) {
    const IntRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    if (r.right > r.left && r.bottom > r.top) {
        out = r;
        return true;
    }
    out = IntRect{};
    return false;
}

} // namespace mizar::graphics
