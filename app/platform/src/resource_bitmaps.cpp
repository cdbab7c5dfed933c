/*
 * Finds bitmap resources by number, decodes them into 32-bit pixels and draws them, whole or in
 * pieces. ResourceBitmap keeps one record per number and loads it on demand, choosing between two
 * variants by display depth. DrawImageRecord works out frames, shrinking and clipping, then hands
 * each visible piece to DrawResourceImage, which applies the mask or the raster operation. The
 * records and display switches are shared state, and freeing all records makes every pointer from
 * ResourceBitmap stale.
 */
#include "app/platform/resource_bitmaps.h"

#include "platform/core/byteorder.h"

#include <algorithm>

namespace mizar::app {

namespace {

constexpr uint32_t kFileHeader = 14, kMinInfoHeader = 40;
constexpr int32_t kMaxSide = 16384;

ResourceBitmapState& state() {
    static ResourceBitmapState s;
    return s;
}

const resources::ResourceEntry* find(uint32_t number) {
    const ResourceBitmapState& s = state();
    // An installed lookup function replaces the built-in resources entirely, with no fallback to
    // them.
    return s.find ? s.find(kTypeBitmap, number) : resources::FindResource(kTypeBitmap, number);
}

// Swaps the file's blue, green, red order so that red lands in the low byte: bytes 0x10, 0x20,
// 0x30 give 0x102030.
uint32_t colour_of(const uint8_t* bgrx) {
    return uint32_t(bgrx[2]) | uint32_t(bgrx[1]) << 8 | uint32_t(bgrx[0]) << 16;
}

GdiRect intersect(const GdiRect& a, const GdiRect& b) {
    return GdiRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

} // namespace

ResourceBitmapState& ResourceBitmaps() {
    return state();
}

// Accepts uncompressed bitmaps of 1, 4, 8, 24 or 32 bits and writes rows from the top down. All
// checks come before the first write, so a refused file leaves `out` unchanged.
bool DecodeBitmapFile(const uint8_t* p, size_t size, GdiImage& out) {
    if (!p || size < kFileHeader + kMinInfoHeader || p[0] != 'B' || p[1] != 'M') return false;
    const uint32_t data_offset = platform::le32(p + 10);
    const uint32_t info = platform::le32(p + 14);
    if (info < kMinInfoHeader || uint64_t(kFileHeader) + info > size) return false;
    const int32_t w = int32_t(platform::le32(p + 18));
    const int32_t raw_h = int32_t(platform::le32(p + 22));
    const uint16_t planes = platform::le16(p + 26), bits = platform::le16(p + 28);
    const uint32_t compression = platform::le32(p + 30);
    uint32_t colours = platform::le32(p + 46);
    // INT32_MIN has no positive counterpart, so it must be refused before a negative height is
    // negated.
    if (planes != 1 || compression != 0 || w <= 0 || raw_h == 0 || raw_h == INT32_MIN) return false;
    const bool top_down = raw_h < 0;
    const int32_t h = top_down ? -raw_h : raw_h;
    if (w > kMaxSide || h > kMaxSide) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    const uint64_t palette_at = uint64_t(kFileHeader) + info;
    if (bits <= 8) {
        // A count of 0 means a full palette, and one too large is cut to it: 16 entries at 4 bits.
        if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
        if (palette_at + uint64_t(colours) * 4 > size) return false;
    }
    // Rows are padded to 4 bytes: 10 pixels at 4 bits are 40 bits, which round up to 8 bytes. The
    // 64-bit sums keep the size checks from wrapping.
    const uint64_t row = ((uint64_t(w) * bits + 31) / 32) * 4;
    if (data_offset < palette_at || uint64_t(data_offset) + row * uint64_t(h) > size) return false;
    out.width = w;
    out.height = h;
    out.pixels.assign(size_t(w) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y) {
        // A positive height stores the bottom row first, so output row 0 then comes from file row
        // h - 1.
        const uint8_t* src = p + data_offset + row * uint64_t(top_down ? y : h - 1 - y);
        uint32_t* dest = out.pixels.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            if (bits >= 24) {
                dest[x] = colour_of(src + size_t(x) * (bits / 8));
                continue;
            }
            const uint32_t bit = uint32_t(x) * bits;
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 2 takes the upper half
            // of byte 1 and x = 3 the lower half.
            const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // An index past the palette reads as black.
            dest[x] = index < colours ? colour_of(p + palette_at + index * 4) : 0;
        }
    }
    return true;
}

int32_t DisplayDepth() {
    const ResourceBitmapState& s = state();
    if (s.display_depth) return s.display_depth();
    if (GdiDevice* d = Gdi().device) return d->BitsPerPixel();
    return 24;
}

// Returns the shared record, reloading it if its image was freed. A number that fails to load is
// not stored, so the next request tries again.
ResourceBitmapRecord* ResourceBitmap(int32_t number) {
    ResourceBitmapState& s = state();
    for (ResourceBitmapRecord& r : s.records)
        if (r.number == number) return r.allocated || ResourceBitmapLoad(r) ? &r : nullptr;
    ResourceBitmapRecord r;
    r.number = number;
    if (!ResourceBitmapLoad(r)) return nullptr;
    s.records.push_back(std::move(r));
    return &s.records.back();
}

bool ResourceBitmapLoad(ResourceBitmapRecord& r) {
    if (r.allocated) return true;
    // Either number of a pair leads to the same base, so the display depth and not the caller
    // decides which variant is tried first.
    const int32_t base = r.number >= kDeepBitmapOffset ? r.number - kDeepBitmapOffset : r.number;
    const bool deep = DisplayDepth() > 8;
    const int32_t first = deep ? base + kDeepBitmapOffset : base,
                  second = deep ? base : base + kDeepBitmapOffset;
    for (int32_t n : {first, second}) {
        const resources::ResourceEntry* e = find(uint32_t(n));
        // A variant that is present but cannot be decoded also falls through to the other one.
        if (e && DecodeBitmapFile(e->data, e->size, r.image)) {
            r.loaded_number = n;
            r.width = r.image.width;
            r.height = r.image.height;
            r.allocated = true;
            return true;
        }
    }
    return false;
}

// Drops the pixels but keeps the number and the last width and height, so the record can be loaded
// again later.
void ResourceBitmapFree(ResourceBitmapRecord& r) {
    r.image = GdiImage{};
    r.allocated = false;
    r.loaded_number = 0;
}

void ResourceBitmapsFreeAll() {
    state().records.clear();
}

bool DrawResourceImage(ResourceBitmapRecord* record, ResourceBitmapRecord* mask, int32_t x, int32_t y,
                       int32_t width, int32_t height, uint32_t rop, const GdiRect* source) {
    if (!record || !ResourceBitmapLoad(*record)) return false;
    // Loading has to come first, because the default source rectangle uses the record's size.
    GdiRect src = source ? *source : GdiRect{0, 0, record->width, record->height};
    // A negative width or height sets no limit; otherwise the source is cut, never stretched.
    if (width >= 0) src.right = std::min(src.right, src.left + width);
    if (height >= 0) src.bottom = std::min(src.bottom, src.top + height);
    if (state().images_off && DisplayDepth() < 8) {
        FrameBox(x, y, src.right - src.left, src.bottom - src.top);
        return true;
    }
    if (mask && ResourceBitmapLoad(*mask)) {
        // The mask clears the image's shape and the image is then combined into it, so this order
        // matters and `rop` is not used. Both take the same source rectangle, so the mask must
        // share the image's layout.
        DrawImage(x, y, mask->image, src, kRopAnd);
        DrawImage(x, y, record->image, src, kRopPaint);
        return true;
    }
    DrawImage(x, y, record->image, src, rop);
    return true;
}

// The sign of icon_state picks the raster operation; positive and negative states differ only on
// an inverse display.
bool DrawIconRecord(int32_t x, int32_t y, const uint8_t* record, size_t size, int icon_state) {
    const bool inverse = state().inverse_display;
    uint32_t rop;
    if (icon_state > 0)
        rop = inverse ? 0xBB0226 /* MERGEPAINT */ : kRopPaint;
    else if (icon_state < 0)
        rop = inverse ? kRopCopy : kRopPaint;
    else
        rop = inverse ? 0x330008 /* NOTSRCCOPY */ : kRopCopy;
    return DrawBitmapRecord(x, y, record, size, rop);
}

bool DrawImageRecord(const GdiRect& box_in, const GdiRect* clip_in, const ImageRecord& rec, int frame) {
    namespace f = imageflags;
    ResourceBitmapRecord* bitmap = ResourceBitmap(rec.bitmap);
    if (!bitmap || rec.width <= 0 || rec.height <= 0) return false;
    // `bitmap` is still in use while this lookup may append a record, so the records container
    // must keep its elements in place when it grows.
    ResourceBitmapRecord* mask = rec.mask ? ResourceBitmap(rec.mask) : nullptr;
    GdiRect box = box_in;
    // A negative extent asks for the record's natural size.
    if (box.right - box.left < 0) box.right = box.left + rec.width;
    if (box.bottom - box.top < 0) box.bottom = box.top + rec.height;
    GdiRect limit{-32768, -32768, 32767, 32767};
    if (clip_in) {
        // Each negative clip side means no limit on that side, while 0 is a real limit.
        if (clip_in->left >= 0) limit.left = clip_in->left;
        if (clip_in->top >= 0) limit.top = clip_in->top;
        if (clip_in->right >= 0) limit.right = clip_in->right;
        if (clip_in->bottom >= 0) limit.bottom = clip_in->bottom;
    }
    // The frame's place in the bitmap.
    const int32_t fx = (rec.flags & f::kFramesAcross) ? rec.width * std::max(0, frame) : 0;
    const int32_t fy = (rec.flags & f::kFramesDown) ? rec.height * std::max(0, frame) : 0;
    const int32_t bw = box.right - box.left, bh = box.bottom - box.top;
    // Pieces along one axis: the whole image, or its start and its end around the split.
    struct Piece {
        int32_t from, length, at;
    };
    auto pieces = [](int32_t natural, int32_t room, bool shrink, int32_t split, bool from_start,
                     std::vector<Piece>& out) {
        if (!shrink || room >= natural) {
            out.push_back({0, natural, 0});
            return;
        }
        // With natural size 100, room 60 and a split of 30 from the start, the pieces are 0 to 30
        // and 70 to 100, placed at 0 and 30; the middle 40 are left out.
        const int32_t cut = std::clamp(from_start ? split : natural - split, 0, natural);
        const int32_t head = std::min(cut, room), tail = std::min(natural - cut, room - head);
        out.push_back({0, head, 0});
        if (tail > 0) out.push_back({natural - tail, tail, room - tail});
    };
    std::vector<Piece> across, down;
    pieces(rec.width, bw, rec.flags & f::kShrinkX, rec.split_x, rec.flags & f::kSplitFromLeft, across);
    pieces(rec.height, bh, rec.flags & f::kShrinkY, rec.split_y, rec.flags & f::kSplitFromTop, down);
    const GdiRect visible = intersect(box, limit);
    bool drawn = false;
    for (const Piece& a : across)
        for (const Piece& d : down) {
            const GdiRect dest{box.left + a.at, box.top + d.at, box.left + a.at + a.length,
                               box.top + d.at + d.length};
            const GdiRect part = intersect(dest, visible);
            if (part.right <= part.left || part.bottom <= part.top) continue;
            // Whatever clipping took off the destination is skipped in the source too, so the
            // visible part keeps its place in the image.
            const GdiRect src{fx + a.from + (part.left - dest.left), fy + d.from + (part.top - dest.top),
                              fx + a.from + (part.right - dest.left), fy + d.from + (part.bottom - dest.top)};
            drawn |= DrawResourceImage(bitmap, mask, part.left, part.top, -1, -1, kRopCopy, &src);
        }
    return drawn;
}

} // namespace mizar::app
