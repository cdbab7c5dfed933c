/*
 * Turns a sound file's overview, pairs of signed low and high bytes that each stand for 256
 * frames, into a one-bit picture, and edits such pictures and raw bitmaps in place.
 * OverviewRenderPicture puts two dots in each drawn column and fill joins them downward by XOR, so
 * all dots must be in place before the fill and the zero line comes after it. OverviewRender wraps
 * this in the handle's lock, then draws the picture or moves it into the one static picture that
 * OverviewKept hands out. In every bitmap the leftmost column of a byte is its top bit.
 */
#include "audio/files/overview_render.h"

#include <algorithm>
#include <cstring>

#include "app/platform/gdi.h"
#include "audio/files/overview.h"

namespace mizar::audio::files {

namespace {

constexpr int64_t kOne = 0x1000000; // the 24-bit fraction's unit
// Remainders are scaled by one less than kOne, so a step's share stays below a whole unit and a
// single subtraction is enough to carry it.
constexpr int64_t kFraction = 0xFFFFFF;

// One picture for the whole process: a later kept render replaces the earlier one.
OverviewPicture& kept() {
    static OverviewPicture p;
    return p;
}

// Dots outside the picture are dropped. The two rows past p.height count as inside, because a
// lower dot can land there. Column 10 is byte 1 with the mask 0x80 >> 2 = 0x20.
void set_bit(OverviewPicture& p, int32_t row, int32_t column) {
    if (row < 0 || column < 0 || row >= p.height + 2 || column / 8 >= p.row_bytes) return;
    p.bits[size_t(row) * size_t(p.row_bytes) + size_t(column / 8)] |= uint8_t(0x80 >> (column % 8));
}

// Row numbers grow downward, so levels are subtracted from half. With half 50, low -64 and high 64
// give -25 and 25, hence dots on rows 75 and 25, and the fill covers rows 25 to 74.
void draw_column(OverviewPicture& p, int32_t c, int32_t half, int32_t low, int32_t high) {
    int32_t top = (high * half) >> 7, bottom = (low * half) >> 7;
    // The dots need two different rows: on one row they would be a single bit, and the fill would
    // run on from it to the last row. Silence, 0 and 0, becomes top 0 and bottom -1 and fills one
    // row. With both levels at -128 the lower dot lands on row 2 * half + 1, which is what the
    // spare rows are for.
    if (top <= bottom) bottom = top - 1;
    set_bit(p, half - top, c);
    set_bit(p, half - bottom, c);
}

// Assembled byte by byte, so the leftmost column is the top bit whatever the machine's byte order;
// put_word must use the same order.
uint32_t word_at(const OverviewPicture& p, int32_t row, int32_t w) {
    const uint8_t* b = p.bits.data() + size_t(row) * size_t(p.row_bytes) + size_t(w) * 4;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
void put_word(OverviewPicture& p, int32_t row, int32_t w, uint32_t v) {
    uint8_t* b = p.bits.data() + size_t(row) * size_t(p.row_bytes) + size_t(w) * 4;
    b[0] = uint8_t(v >> 24), b[1] = uint8_t(v >> 16), b[2] = uint8_t(v >> 8), b[3] = uint8_t(v);
}

// Each column runs from its upper dot to one row above its lower dot. Ranges of columns that do
// not meet are each filled, so no column keeps a bare pair of dots.
void fill(OverviewPicture& p) {
    const int32_t rows = p.height + 2, words = p.row_bytes / 4;
    for (int32_t w = 0; w < words; ++w) {
        bool any = false;
        uint32_t run = 0;
        for (int32_t r = 0; r < rows; ++r) {
            const uint32_t v = word_at(p, r, w);
            any = any || v != 0;
            // With both zero, the row already holds what would be written.
            if (run == 0 && v == 0) continue;
            // run holds the columns now inside a range: an upper dot switches its column on, the
            // lower dot switches it off, 32 columns at a time.
            run ^= v;
            put_word(p, r, w, run);
        }
        // Columns are drawn from the left without gaps and each leaves a dot, so the first word
        // without dots ends the picture.
        if (!any) break;
    }
}

} // namespace

// Returns the number of columns drawn, 0 when there is nothing to draw, or -1 when the picture
// would pass the size limit. columns is the breadth given to the whole range of pairs, width the
// most that is drawn of it. out is emptied before the other arguments are checked, so it never
// keeps an earlier picture.
int32_t OverviewRenderPicture(OverviewPicture* out, int32_t width, int32_t height, int32_t columns,
                              int32_t skip, bool stretch, const uint8_t* overview, int32_t overview_bytes,
                              int32_t start_frame, int32_t frame_count) {
    if (!out) return 0;
    *out = OverviewPicture{};
    // Two bytes per 256 frames, with the low bit cleared so the offset lands on the first byte of
    // a pair: frame 1000 gives 7, then 6, which is pair 3.
    const int32_t byte_offset = start_frame > 0 ? ((start_frame >> 7) & ~1) : 0;
    const int64_t available = (int64_t(overview_bytes) - byte_offset - kOverviewHeaderBytes) >> 1;
    if (width < 1 || available < 1 || height < 0 || !overview || columns < 1) return 0;
    int64_t pairs = available;
    // Rounded to the nearest pair but at least one: 1000 frames give 4 pairs, 100 frames give 1. A
    // count of zero or less takes all that are available.
    if (frame_count > 0) pairs = std::clamp<int64_t>((int64_t(frame_count) + 128) >> 8, 1, available);
    // Without stretch a pair is never wider than one column, so a short sound gives a narrower
    // picture.
    if (!stretch && columns > pairs) {
        columns = int32_t(pairs);
        width = std::min<int32_t>(width, int32_t(pairs));
    }
    // Rows are padded to whole 32-bit words, which fill relies on: width 32 needs 4 bytes, width
    // 33 needs 8.
    const int32_t row_bytes = ((width + 31) / 8) & ~3;
    // Two rows more than the height take the lower dots that fall beneath the visible part; the
    // product is 64-bit so that the limit is tested on the true size.
    const int64_t size = (int64_t(height) + 2) * row_bytes;
    if (size > kOverviewPictureLimit) return -1;
    out->row_bytes = row_bytes;
    out->height = height;
    out->bits.assign(size_t(size), 0);
    const int32_t half = height >> 1;
    const auto* data = reinterpret_cast<const int8_t*>(overview + kOverviewHeaderBytes + byte_offset);
    int32_t drawn = 0;
    if (stretch && columns > pairs) {
        // Spread: every pair covers q or q + 1 columns.
        const int64_t q = columns / pairs, f = ((columns % pairs) * kFraction) / pairs;
        int64_t s = 0, frac = 0x800000;
        if (skip > 0) {
            s = (pairs * skip) / columns;
            skip -= int32_t(s * q + (s * f) / kFraction);
            frac = s * f + 0x800000;
        }
        for (int64_t pair = s; pair < pairs && drawn < width; ++pair) {
            int64_t n = q;
            frac += f;
            if (frac >= kOne) ++n, frac -= kOne;
            for (int64_t k = 0; k < n && drawn < width; ++k) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                draw_column(*out, drawn++, half, data[2 * pair], data[2 * pair + 1]);
            }
        }
    } else {
        // Gather: every column takes q or q + 1 pairs, their least low and greatest high.
        const int64_t q = pairs / columns, f = ((pairs % columns) * kFraction) / columns;
        int64_t pair = 0, frac = 0x800000;
        if (skip > 0) {
            pair = (skip * f) / kFraction + q * skip;
            // The fraction is what walking through the skipped columns would have left.
            frac = (f * skip + 0x800000) % kOne;
        }
        while (drawn < width && pair < pairs) {
            int64_t k = q;
            frac += f;
            if (frac >= kOne) ++k, frac -= kOne;
            // The upper bound keeps the last column from reading past the final pair.
            k = std::clamp<int64_t>(k, 1, pairs - pair);
            // Starting from the opposite extremes lets the first pair replace both values.
            int32_t low = 127, high = -128;
            for (int64_t i = 0; i < k; ++i, ++pair) {
                low = std::min<int32_t>(low, data[2 * pair]);
                high = std::max<int32_t>(high, data[2 * pair + 1]);
            }
            draw_column(*out, drawn++, half, low, high);
        }
    }
    // Must come before the zero line, whose dots would otherwise act as edges and flip the rows
    // beneath them.
    fill(*out);
    // The zero line under every drawn column.
    for (int32_t c = 0; c < drawn; ++c)
        set_bit(*out, half, c);
    out->columns = drawn;
    return drawn;
}

int32_t OverviewRender(int32_t x, int32_t y, int32_t width, int32_t height, int32_t columns, int32_t skip,
                       bool stretch, app::Handle overview, int32_t overview_bytes, int32_t start_frame,
                       int32_t frame_count, bool keep) {
    if (!overview) return 0;
    // The caller's byte count is cut to the handle's real size, since the renderer takes its
    // bounds from this number alone.
    overview_bytes = std::min<int32_t>(overview_bytes, int32_t(app::HandleGetSize(overview)));
    OverviewPicture picture;
    // The lock spans the whole use of the data pointer. The picture owns its bits, so drawing can
    // wait until after the unlock.
    app::HandleLock(overview);
    const int32_t n =
        OverviewRenderPicture(&picture, width, height, columns, skip, stretch, app::HandleData(overview),
                              overview_bytes, start_frame, frame_count);
    app::HandleUnlock(overview);
    if (n < 0) {
        // Too large a box: erased rather than overflowing anything.
        app::EraseBox(x, y, width, height);
        return 0;
    }
    if (n == 0) return 0;
    // A kept picture is not drawn here. When nothing was rendered, the picture kept before stays.
    if (keep) {
        kept() = std::move(picture);
        return n;
    }
    OverviewPictureDraw(x, y, picture, n);
    return n;
}

// The pointer refers to the shared picture, so its contents change with the next kept render or
// release.
const OverviewPicture* OverviewKept() {
    return kept().bits.empty() ? nullptr : &kept();
}

void OverviewReleaseKept() {
    kept() = OverviewPicture{};
}

// Only p.height rows are passed on, which leaves the two spare rows off the screen. The width is
// cut to the bits a row really holds.
void OverviewPictureDraw(int32_t x, int32_t y, const OverviewPicture& p, int32_t width) {
    if (p.bits.empty() || width <= 0 || p.height <= 0) return;
    app::DrawMonoBits(x, y, std::min(width, p.row_bytes * 8), p.height, p.row_bytes, p.bits.data(),
                      app::kRopCopy);
}

// --- Bit operations ---

uint32_t DimPatternRow(int32_t shading, int32_t row) {
    static constexpr uint8_t kPatterns[4][4] = {{0xDD, 0x77, 0xDD, 0x77},
                                                {0xAA, 0x55, 0xAA, 0x55},
                                                {0xFF, 0xFF, 0xFF, 0xFF},
                                                {0xFF, 0xDD, 0xFF, 0x77}};
    // Both indexes wrap at four, so shading 5 reads as 1 and the pattern repeats every four rows.
    const uint8_t b = kPatterns[shading & 3][row & 3];
    // The byte is copied into all four bytes of the word, so any one of them serves for any
    // column.
    return uint32_t(b) * 0x01010101u;
}

// Works on rows 0 to n - 1. Mode 0 sets the bits; any other mode flips them, so a second identical
// call takes the line away again.
void BitmapVLine(int32_t x, int32_t n, int32_t mode, OverviewPicture* p) {
    if (!p || x < 0 || x / 8 >= p->row_bytes) return;
    const uint8_t mask = uint8_t(0x80 >> (x % 8));
    for (int32_t r = 0; r < n; ++r) {
        const size_t at = size_t(r) * size_t(p->row_bytes) + size_t(x / 8);
        if (at >= p->bits.size()) break;
        p->bits[at] = mode == 0 ? uint8_t(p->bits[at] | mask) : uint8_t(p->bits[at] ^ mask);
    }
}

void BitmapHRun(int32_t x, int32_t row, int32_t width, OverviewPicture* p) {
    if (!p || row < 0) return;
    // The right edge stays put: x -3 with width 10 becomes x 0 with width 7.
    if (x < 0) width += x, x = 0;
    if (x / 8 >= p->row_bytes) return;
    for (int32_t c = x; c < x + width && c / 8 < p->row_bytes; ++c) {
        const size_t at = size_t(row) * size_t(p->row_bytes) + size_t(c / 8);
        if (at >= p->bits.size()) return;
        p->bits[at] |= uint8_t(0x80 >> (c % 8));
    }
}

void BitmapDimRange(int32_t x, int32_t width, int32_t rows, int32_t shading, OverviewPicture* p) {
    if (!p || width <= 0 || rows <= 0 || x < 0 || x / 8 >= p->row_bytes) return;
    const int32_t end = std::min(x + width, p->row_bytes * 8);
    for (int32_t r = 0; r < rows; ++r) {
        const uint32_t pattern = DimPatternRow(shading, r);
        for (int32_t c = x; c < end; ++c) {
            const size_t at = size_t(r) * size_t(p->row_bytes) + size_t(c / 8);
            if (at >= p->bits.size()) return;
            const uint8_t bit = uint8_t(0x80 >> (c % 8));
            // A clear pattern bit clears the pixel, a set one leaves it. The pattern follows the
            // absolute column, not x, so neighbouring ranges join without a seam.
            if (!(uint8_t(pattern) & bit)) p->bits[at] &= uint8_t(~bit);
        }
    }
}

// BitmapVLine for a bare buffer: total is the buffer's size in bytes, and marking stops at the
// first row that would reach past it.
void BitmapColumnMark(int32_t x, int32_t height, int32_t mode, uint8_t* bits, int32_t row_bytes,
                      int32_t total) {
    if (!bits || x < 0 || row_bytes <= 0 || x / 8 >= row_bytes) return;
    const uint8_t mask = uint8_t(0x80 >> (x % 8));
    for (int32_t r = 0; r < height; ++r) {
        const int64_t at = int64_t(r) * row_bytes + x / 8;
        if (at >= total) return;
        bits[at] = mode == 0 ? uint8_t(bits[at] | mask) : uint8_t(bits[at] ^ mask);
    }
}

void BitmapDimColumns(int32_t x, int32_t width, int32_t height, uint8_t* bits, int32_t row_bytes,
                      int32_t total) {
    if (!bits || width < 1 || height < 1 || x < 0 || row_bytes <= 0 || x / 8 >= row_bytes) return;
    static constexpr uint32_t kRows[4] = {0xDDDDDDDD, 0x77777777, 0xDDDDDDDD, 0x77777777};
    const int32_t end = std::min(x + width, row_bytes * 8);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = x; c < end; ++c) {
            const int64_t at = int64_t(r) * row_bytes + c / 8;
            if (at >= total) return;
            const uint8_t bit = uint8_t(0x80 >> (c % 8));
            if (!(uint8_t(kRows[r & 3]) & bit)) bits[at] &= uint8_t(~bit);
        }
}

namespace {

bool in_rows(const DrawBitmap& b, int32_t row) {
    return row >= 0 && row < b.rows;
}
void set_draw_bit(const DrawBitmap& b, int32_t row, int32_t column) {
    if (!in_rows(b, row) || column < 0 || column / 8 >= b.row_bytes) return;
    b.base[int64_t(row) * b.row_bytes + column / 8] |= uint8_t(0x80 >> (column % 8));
}

} // namespace

// Plots two dots per column for a downward XOR fill. clip.right and clip.bottom are exclusive
// here, whereas BitmapSpanClipped and BitmapInvertRect include them.
void WaveColumnsToBitmap(int32_t x, int32_t centre, const int16_t* pairs, const DrawBitmap& clip,
                         int32_t gain, int32_t count) {
    if (!pairs || !clip.base) return;
    // Doubled so that the later shift by 16 divides by 32768: a sample of 16384 with gain 100 lies
    // 50 rows from the centre.
    const int64_t g = int64_t(gain) * 2;
    if (x < clip.left) {
        const int32_t skipped = clip.left - x;
        if (skipped >= count) return;
        pairs += 2 * skipped;
        count -= skipped;
        x = clip.left;
    }
    for (int32_t i = 0; i < count && x < clip.right; ++i, ++x, pairs += 2) {
        int32_t a = int16_t(centre - int16_t((pairs[0] * g) >> 16));
        int32_t b = int16_t(centre - int16_t((pairs[1] * g) >> 16));
        // A column wholly above the clip is skipped; one that reaches into it gets its upper dot
        // on the clip's first row, so the fill still starts.
        if (b < clip.top) {
            if (a < clip.top) continue;
            b = clip.top;
        }
        if (b >= clip.bottom) continue;
        // Keeps two separate dots, as draw_column does. A lower dot beyond the clip is left out,
        // and the range then runs to the clip's bottom.
        if (a <= b) a = b + 1;
        set_draw_bit(clip, b, x);
        if (a >= clip.top && a < clip.bottom) set_draw_bit(clip, a, x);
    }
}

// Each row is XORed with the finished row above it, so the order from top to bottom matters. The
// first row is XORed with 0xFF instead, so the ground comes out set and the columns between two
// dots clear.
void BitmapXorFillDown(const DrawBitmap& clip) {
    if (!clip.base || clip.row_bytes <= 0) return;
    // Begins at the 32-bit word holding the left edge, column 40 giving byte 4, and goes on to the
    // row's end whatever clip.right says.
    const int32_t first = std::max(clip.left, 0) / 32 * 4;
    const int32_t top = std::max(clip.top, 0), bottom = std::min(clip.bottom, clip.rows);
    for (int32_t r = top; r < bottom; ++r) {
        uint8_t* row = clip.base + int64_t(r) * clip.row_bytes;
        const uint8_t* above = r > top ? row - clip.row_bytes : nullptr;
        for (int32_t i = first; i < clip.row_bytes; ++i)
            row[i] = uint8_t(row[i] ^ (above ? above[i] : 0xFF));
    }
}

void BitmapSpanClipped(const DrawBitmap& b, int32_t x, int32_t y, int32_t width, uint16_t pattern) {
    if (width == 0) return;
    // A negative width runs leftward and includes x: x 10 with width -4 covers columns 7 to 10.
    if (width < 0) {
        width = -width;
        x = x - width + 1;
    }
    if (x < b.left) width -= b.left - x, x = b.left;
    int64_t end = std::min<int64_t>(int64_t(x) + width, 32767);
    // The right column belongs to the clip, hence the added one.
    end = std::min<int64_t>(end, int64_t(b.right) + 1);
    if (y < b.top || y > b.bottom || end <= x) return;
    BitmapSpan(b, x, y, int32_t(end - x), pattern);
}

// Bounded by the bitmap, not by its clip. It writes clear bits as well as set ones, so pattern 0
// erases.
void BitmapSpan(const DrawBitmap& b, int32_t x, int32_t y, int32_t width, uint16_t pattern) {
    if (!b.base || width <= 0 || x < 0 || y < 0 || y >= b.rows) return;
    uint8_t* row = b.base + int64_t(y) * b.row_bytes;
    for (int32_t c = x; c < x + width; ++c) {
        if (c / 8 >= b.row_bytes) return;
        // The pattern is tied to the absolute column: column 17 takes bit 14 wherever the span
        // starts.
        const int32_t in_word = c % 16;
        const bool on = (pattern >> (15 - in_word)) & 1;
        const uint8_t bit = uint8_t(0x80 >> (c % 8));
        row[c / 8] = on ? uint8_t(row[c / 8] | bit) : uint8_t(row[c / 8] & ~bit);
    }
}

void BitmapClearSpan(const DrawBitmap& b, int32_t x, int32_t y, int32_t width) {
    BitmapSpanClipped(b, x, y, width, 0);
}

// Flipping the same rectangle twice restores it. Edges are inclusive: x 10 with width 5 ends at
// column 14.
void BitmapInvertRect(const DrawBitmap& b, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!b.base) return;
    // A clip reaching outside the bitmap is cut to it.
    const int32_t left = std::max({x, b.left, 0}), right = std::min(x + width - 1, b.right);
    const int32_t top = std::max({y, b.top, 0}), bottom = std::min(y + height - 1, b.bottom);
    if (left > right || top > bottom) return;
    for (int32_t r = top; r <= bottom && r < b.rows; ++r) {
        uint8_t* row = b.base + int64_t(r) * b.row_bytes;
        for (int32_t c = left; c <= right && c / 8 < b.row_bytes; ++c)
            row[c / 8] ^= uint8_t(0x80 >> (c % 8));
    }
}

} // namespace mizar::audio::files
