/*
 * Draws one-bit-per-pixel images and scrolls parts of the device. The shape variants validate
 * their input, repack the bits into a temporary buffer where needed, and hand over to
 * DrawMonoBits. Bitmap records go through one header check first; the cached path also keeps a
 * copy of the bits in the shared GdiState. Scrolling skips that route: it moves pixels on the
 * device itself, then paints the uncovered strips in the background colour.
 */
#include "gdi_internal.h"

#include "platform/core/byteorder.h"

#include <algorithm>
#include <vector>

namespace mizar::app {

using namespace detail;
using platform::in_bounds;
using platform::le16s;

namespace {
// The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 5. Nothing
// is bounds-checked here, so callers must keep x below row_bytes * 8.
bool bit(const uint8_t* bits, int32_t row_bytes, int32_t x, int32_t y) {
    return bits[size_t(y) * size_t(row_bytes) + size_t(x >> 3)] >> (7 - (x & 7)) & 1;
}
// Only turns bits on, so the buffer has to start zeroed, as a freshly sized vector does.
void set_bit(std::vector<uint8_t>& bits, int32_t row_bytes, int32_t x, int32_t y) {
    bits[size_t(y) * size_t(row_bytes) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
}
} // namespace

void DrawMonoBits32(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bits, uint32_t mode) {
    // Rows are padded to whole 32-bit units: w = 33 gives 8 bytes a row.
    DrawMonoBits(x, y, w, h, (w + 31) / 32 * 4, bits, mode);
}

void DrawMonoBits20(int32_t x, int32_t y, const uint8_t* pattern, int32_t rows, uint32_t mode) {
    constexpr int32_t kSide = 20, kOffset = 4, kRowBytes = 4, kOut = 3;
    // The square is cut from row 4 and column 4 onwards, so the pattern must have at least 24
    // rows; its 32-pixel rows already cover column 23.
    if (!pattern || rows < kOffset + kSide) return;
    std::vector<uint8_t> square(size_t(kOut) * kSide);
    for (int32_t r = 0; r < kSide; ++r)
        for (int32_t c = 0; c < kSide; ++c)
            if (bit(pattern, kRowBytes, c + kOffset, r + kOffset)) set_bit(square, kOut, c, r);
    DrawMonoBits(x, y, kSide, kSide, kOut, square.data(), mode);
}

void DrawMonoBitsInverted(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                          uint32_t mode) {
    if (!bits || w <= 0 || h <= 0 || row_bytes * 8 < w) return;
    // Works on a copy so the caller's bits stay as they were. Padding bits flip too, but the width
    // passed on is still w.
    std::vector<uint8_t> inverted(bits, bits + size_t(row_bytes) * size_t(h));
    for (uint8_t& b : inverted)
        b = uint8_t(~b);
    DrawMonoBits(x, y, w, h, row_bytes, inverted.data(), mode);
}

void DrawMonoBitsScaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                        int32_t dest_w, int32_t dest_h, uint32_t mode) {
    // The stride test guarantees that each row really holds w pixels, which bit() relies on.
    if (!bits || w <= 0 || h <= 0 || dest_w <= 0 || dest_h <= 0 || row_bytes * 8 < w) return;
    // Only the part inside the clip is scaled, so a large destination costs no more than what shows.
    const GdiRect shown = clipped(rect_of(x, y, dest_w, dest_h));
    const int32_t out_w = shown.right - shown.left, out_h = shown.bottom - shown.top;
    if (out_w <= 0 || out_h <= 0) return;
    const int32_t out_bytes = (out_w + 7) / 8;
    std::vector<uint8_t> scaled(size_t(out_bytes) * size_t(out_h));
    // Nearest source pixel of each destination pixel's centre.
    for (int32_t r = 0; r < out_h; ++r) {
        // Counted from the top of the whole destination, not of the visible part, so a partly
        // clipped image samples the same source rows as an unclipped one.
        const int64_t dr = shown.top - y + r;
        // With h = 4 and dest_h = 2, rows 0 and 1 read source rows 1 and 3. As dr stays below
        // dest_h, the result stays below h; the product is formed in 64 bits.
        const int32_t sy = int32_t((dr * 2 + 1) * h / (int64_t(dest_h) * 2));
        for (int32_t c = 0; c < out_w; ++c) {
            const int64_t dc = shown.left - x + c;
            const int32_t sx = int32_t((dc * 2 + 1) * w / (int64_t(dest_w) * 2));
            if (bit(bits, row_bytes, sx, sy)) set_bit(scaled, out_bytes, c, r);
        }
    }
    DrawMonoBits(shown.left, shown.top, out_w, out_h, out_bytes, scaled.data(), mode);
}

namespace {
// The record's header checked against its size; false for a damaged record.
bool decode(const uint8_t* record, size_t size, CachedBitmap& out, bool copy_bits) {
    // The header must fit before any of its fields is read.
    if (!record || !in_bounds(size, 0, kBitmapRecordHeader)) return false;
    const int32_t height = le16s(record), width = le16s(record + 2);
    if (width <= 0 || height <= 0) return false;
    // Rows are padded to 16 bits: a width of 16 takes 2 bytes, 17 takes 4.
    const int32_t row_bytes = ((width + 15) >> 4) * 2;
    if (!in_bounds(size, kBitmapRecordHeader, size_t(row_bytes) * size_t(height))) return false;
    out.record = record;
    out.height = height;
    out.width = width;
    out.offset_x = le16s(record + 4);
    out.offset_y = le16s(record + 6);
    out.row_bytes = row_bytes;
    // The plain draw reads pixels straight from the record and needs no copy.
    if (copy_bits)
        out.bits.assign(record + kBitmapRecordHeader,
                        record + kBitmapRecordHeader + size_t(row_bytes) * size_t(height));
    return true;
}
} // namespace

bool DrawBitmapRecord(int32_t x, int32_t y, const uint8_t* record, size_t size, uint32_t mode) {
    CachedBitmap b;
    if (!decode(record, size, b, false)) return false;
    DrawMonoBits(x + b.offset_x, y + b.offset_y, b.width, b.height, b.row_bytes, record + kBitmapRecordHeader,
                 mode);
    return true;
}

// Entries are found by the record's address, so a hit draws the stored copy without looking at the
// record's contents or size again.
bool DrawBitmapRecordCached(int32_t x, int32_t y, const uint8_t* record, size_t size, uint32_t mode) {
    GdiState& g = gdi_state();
    auto it = std::find_if(g.bitmap_cache.begin(), g.bitmap_cache.end(),
                           [&](const CachedBitmap& c) { return c.record == record; });
    if (it == g.bitmap_cache.end()) {
        // A full cache leaves the record to the plain draw.
        if (g.bitmap_cache.size() >= kBitmapCacheSize) return DrawBitmapRecord(x, y, record, size, mode);
        CachedBitmap b;
        // Decoding comes before the insertion, so a rejected record takes up no cache slot.
        if (!decode(record, size, b, true)) return false;
        g.bitmap_cache.push_back(std::move(b));
        // The insertion can invalidate the earlier iterator, so it is taken anew.
        it = g.bitmap_cache.end() - 1;
    }
    DrawMonoBits(x + it->offset_x, y + it->offset_y, it->width, it->height, it->row_bytes, it->bits.data(),
                 mode);
    return true;
}

bool ScrollRectBy(const GdiRect& rect, int32_t dx, int32_t dy, GdiRect* update) {
    GdiState& g = gdi_state();
    // Cleared before the early returns, so the caller gets an empty rectangle when nothing was
    // moved.
    if (update) *update = GdiRect{};
    if (!g.device) return false;
    const GdiRect r = clipped(rect);
    if (r.right <= r.left || r.bottom <= r.top) return true;
    g.device->Scroll(r, dx, dy);
    // The strips the move uncovers: beside the moved pixels, and above or below them.
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // A move longer than the rectangle uncovers just the rectangle: w = 100 and dx = 250 give ux =
    // 100.
    const int32_t ux = std::clamp(dx, -w, w), uy = std::clamp(dy, -h, h);
    GdiRect strips[2] = {};
    int count = 0;
    // One strip at most per axis, hence two slots. For {0, 0, 100, 50} moved by (10, -5) they are
    // {0, 0, 10, 50} and {0, 45, 100, 50}.
    if (ux > 0) strips[count++] = {r.left, r.top, r.left + ux, r.bottom};
    if (ux < 0) strips[count++] = {r.right + ux, r.top, r.right, r.bottom};
    if (uy > 0) strips[count++] = {r.left, r.top, r.right, r.top + uy};
    if (uy < 0) strips[count++] = {r.left, r.bottom + uy, r.right, r.bottom};
    // One rectangle around both strips; a diagonal move therefore reports the whole visible
    // rectangle, and a zero move an empty one.
    GdiRect bounds{};
    for (int i = 0; i < count; ++i) {
        fill(strips[i], device_colour(g.back_colour));
        if (i == 0)
            bounds = strips[i];
        else
            bounds = {std::min(bounds.left, strips[i].left), std::min(bounds.top, strips[i].top),
                      std::max(bounds.right, strips[i].right), std::max(bounds.bottom, strips[i].bottom)};
    }
    if (update) *update = bounds;
    return true;
}

bool ScrollRectToPoint(const GdiRect& rect, GdiPoint target, GdiRect* update) {
    // The distance is measured from the unclipped corner: left = 10 and target.x = 25 move by 15,
    // whatever part is visible.
    return ScrollRectBy(rect, target.x - rect.left, target.y - rect.top, update);
}

} // namespace mizar::app
