// BitBlt byte copies against a copy made from a snapshot of the pixels: within one image where
// the rectangles overlap in every direction, between images, under a clip with a hole, into an
// opaque bitmap (alpha set) and into 32-bit and grey sections (bytes carried).
#include "gui_fixture.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace mizar::gui;

namespace {

// A width of 37 is not a multiple of four, so a grey row can be shorter than its stride. Addresses
// below therefore step by stride from row to row, not by width.
constexpr int32_t kW = 37, kH = 23;

// Holds plain handles with no destructor, so copies share one bitmap and each Make needs one
// Release. px points into the bitmap's own pixels and must not be used after that.
struct Context {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    DcPixels px;
};

// Kind 0: the opaque bitmap, 1: a 32-bit section, 2: a grey section.
Context Make(int kind, uint8_t seed) {
    Context c;
    if (kind == 0) {
        c.bitmap = CreateBitmap(kW, kH);
    } else {
        BitmapInfo info;
        info.header.biWidth = kW;
        // A negative height asks for rows stored from the top down, so row y of the buffer is row
        // y of the drawing coordinates.
        info.header.biHeight = -kH;
        info.header.biBitCount = kind == 1 ? 32 : 8;
        void* bits = nullptr;
        c.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    }
    c.dc = CreateCompatibleDC(nullptr);
    SelectBitmap(c.dc, c.bitmap);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Context.
    EXPECT_TRUE(GetDCPixels(c.dc, &c.px));
    // x counts bytes here, not pixels, so the channels of one pixel differ too. With seed 3, byte
    // 2 of row 1 is 14 + 31 + 3 = 48. Seeds 3 and 101 make two images differ in each byte filled,
    // so a pixel that was wrongly left alone shows up.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW * c.px.bytesPerPixel; ++x)
            c.px.bits[size_t(y) * size_t(c.px.stride) + size_t(x)] = uint8_t(x * 7 + y * 31 + seed);
    return c;
}

// The context goes first because it still has the bitmap selected, and GDI does not let a selected
// bitmap be deleted.
void Release(Context& c) {
    DeleteDC(c.dc);
    DeleteBitmap(c.bitmap);
}

// Copies whole strides, including bytes past the last pixel of a row, so a comparison also catches
// a write that runs over a row's end.
std::vector<uint8_t> Bytes(const DcPixels& px) {
    return std::vector<uint8_t>(px.bits, px.bits + size_t(px.stride) * size_t(px.height));
}

} // namespace

TEST_F(GuiTest, BitBltMatchesACopyFromASnapshot) {
    struct Move {
        int32_t x, y, sx, sy, w, h;
    };
    // In order: a shift right and down, left and up, straight down, and left within the same rows;
    // then one hanging over the edges, one overlapping by two columns, and one whose source and
    // target are apart. Within one image, a copy that walks the wrong way would read pixels it has
    // already overwritten.
    const Move moves[] = {{3, 2, 0, 0, 30, 20},  {0, 0, 4, 1, 33, 22},   {5, 4, 5, 0, 20, 19},
                          {0, 6, 2, 6, 35, 10},  {-3, -2, 6, 5, 40, 30}, {10, 3, 0, 0, 12, 8},
                          {20, 12, 2, 1, 16, 10}};
    for (int kind : {0, 1, 2})
        for (bool clipped : {false, true})
            for (bool same : {true, false})
                for (const Move& m : moves) {
                    Context to = Make(kind, 3);
                    // The source has as many bytes per pixel as the target, which the single bpp
                    // below relies on. Kind 0 therefore reads from a 32-bit section when the
                    // images differ.
                    Context other = Make(kind == 2 ? 2 : 1, 101);
                    Context& from = same ? to : other;
                    // Leaves columns 1 to 34 and rows 1 to 21, less columns 9 to 14 of rows 4 to
                    // 16. Rows through the hole split into two pieces, so an overlapping copy must
                    // get the order of the pieces right as well.
                    HRGN clip = CreateRectRgn(1, 1, kW - 2, kH - 1);
                    HRGN hole = CreateRectRgn(9, 4, 15, 17);
                    CombineRgn(clip, clip, hole, RGN_DIFF);
                    if (clipped) SelectClipRgn(to.dc, clip);
                    // Both snapshots must be taken before BitBlt. The expected pixels are read
                    // from before, so overlap cannot feed changed pixels back, and want starts as
                    // the target so that whatever is not copied has to stay as it was.
                    const std::vector<uint8_t> before = Bytes(from.px);
                    std::vector<uint8_t> want = Bytes(to.px);
                    const int32_t bpp = to.px.bytesPerPixel;
                    for (int32_t y = m.y; y < m.y + m.h; ++y)
                        for (int32_t x = m.x; x < m.x + m.w; ++x) {
                            const int32_t sx = m.sx + x - m.x, sy = m.sy + y - m.y;
                            // A target pixel whose source lies outside the image keeps its old
                            // value. For the move to -3,-2 from 6,5, target 0,0 reads source 9,7,
                            // and columns from 28 or rows from 16 have no source left.
                            if (x < 0 || y < 0 || x >= kW || y >= kH || sx < 0 || sy < 0 || sx >= kW ||
                                sy >= kH)
                                continue;
                            if (clipped && !PtInRegion(clip, x, y)) continue;
                            uint8_t* d = want.data() + size_t(y) * size_t(to.px.stride) + size_t(x) * bpp;
                            std::memcpy(
                                d, before.data() + size_t(sy) * size_t(from.px.stride) + size_t(sx) * bpp,
                                size_t(bpp));
                            // Only copied pixels get full alpha; the others keep the patterned
                            // fourth byte from Make.
                            if (to.px.opaque) d[3] = 0xFF;
                        }
                    BitBlt(to.dc, m.x, m.y, m.w, m.h, from.dc, m.sx, m.sy);
                    ASSERT_TRUE(GetDCPixels(to.dc, &to.px));
                    EXPECT_EQ(Bytes(to.px), want)
                        << "kind " << kind << " clipped " << clipped << " same " << same << " move " << m.x
                        << "," << m.y << " from " << m.sx << "," << m.sy;
                    DeleteRgn(hole);
                    DeleteRgn(clip);
                    Release(other);
                    Release(to);
                }
}

// The same copies from a bitmap into a window's own pixels (the copy a panel shows at once), shown
// and not, then read back from the window.
TEST_F(GuiTest, BitBltIntoAWindowMatchesACopyFromASnapshot) {
    // Window classes outlive the test, so a repeated run in the same process would otherwise
    // register the name twice.
    if (!IsWindowClassRegistered("CopyPixelsPanel"))
        RegisterWindowClass({"CopyPixelsPanel", 0, DefWindowProc, 0, nullptr});
    HWND window =
        CreateWindowEx(0, "CopyPixelsPanel", "", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, 0, nullptr);
    ASSERT_NE(window, nullptr);
    DrainQueue();
    struct Move {
        int32_t x, y, sx, sy, w, h;
    };
    // The last move runs past the right and bottom edges: of its 12 by 8 pixels only columns 30 to
    // 36 and rows 20 to 22 land in the window.
    const Move moves[] = {{3, 2, 0, 0, 30, 20},
                          {0, 0, 4, 1, 33, 22},
                          {-3, -2, 6, 5, 40, 30},
                          {20, 12, 2, 1, 16, 10},
                          {30, 20, 0, 0, 12, 8}};
    // Grey is left out because the expected picture below is built by copying four bytes per
    // pixel.
    for (int kind : {0, 1})
        for (bool shown : {false, true})
            for (const Move& m : moves) {
                Context from = Make(kind, 101);
                DcPixels px;
                ASSERT_TRUE(GetWindowPixels(window, &px));
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < kW; ++x) {
                        // No two pixels of a fill are alike: a row spans at most 180, less than
                        // the 977 between rows. Adding m.x gives each move a different background,
                        // so the result of an earlier pass cannot be mistaken for this one.
                        const uint32_t c = 0xFF000000u | uint32_t(x * 5 + y * 977 + m.x);
                        std::memcpy(px.bits + size_t(y) * size_t(px.stride) + 4 * size_t(x), &c, 4);
                    }
                // Packed rows of 37 * 4 = 148 bytes, whatever the window's stride is, so padding
                // takes no part in the comparison.
                std::vector<uint8_t> want(size_t(kW) * kH * 4);
                for (int32_t y = 0; y < kH; ++y)
                    std::memcpy(want.data() + size_t(y) * kW * 4, px.bits + size_t(y) * size_t(px.stride),
                                size_t(kW) * 4);
                // The target range is cut to the window first; the source still needs its own
                // test, since a pixel inside the window may map outside the bitmap.
                for (int32_t y = std::max(m.y, 0); y < std::min(m.y + m.h, kH); ++y)
                    for (int32_t x = std::max(m.x, 0); x < std::min(m.x + m.w, kW); ++x) {
                        const int32_t sx = m.sx + x - m.x, sy = m.sy + y - m.y;
                        if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) continue;
                        uint8_t* d = want.data() + (size_t(y) * kW + size_t(x)) * 4;
                        std::memcpy(d, from.px.bits + size_t(sy) * size_t(from.px.stride) + 4 * size_t(sx),
                                    4);
                        d[3] = 0xFF;
                    }
                ShowWindowPixels(window, Rect{0, 0, kW, kH});
                DrainQueue();
                HDC dc = GetDC(window);
                BitBlt(dc, m.x, m.y, m.w, m.h, from.dc, m.sx, m.sy);
                // Both ways give the context back once, and the window's pixels must come out the
                // same whichever is used.
                if (shown)
                    ReleaseDCShown(window, dc);
                else
                    ReleaseDC(window, dc);
                // The pixels are asked for again after drawing instead of trusting the pointer
                // obtained before it.
                ASSERT_TRUE(GetWindowPixels(window, &px));
                std::vector<uint8_t> got(want.size());
                for (int32_t y = 0; y < kH; ++y)
                    std::memcpy(got.data() + size_t(y) * kW * 4, px.bits + size_t(y) * size_t(px.stride),
                                size_t(kW) * 4);
                EXPECT_EQ(got, want) << "kind " << kind << " shown " << shown << " move " << m.x << "," << m.y
                                     << " from " << m.sx << "," << m.sy;
                DrainQueue();
                Release(from);
            }
    DestroyWindow(window);
}

// Regions combined in every mode from rectangles that are empty, equal, nested, overlapping,
// touching and apart, against the point sets they stand for: membership, bounding box, kind, and
// for the simple ones, equality with the same set reached another way; then moved.
TEST(RegionTest, CombinationsMatchTheirPointSets) {
    struct R {
        int32_t l, t, r, b;
    };
    // Right and bottom are exclusive. Against the second rectangle, the sixth touches its right
    // side and the seventh its bottom, so their unions are again single rectangles, while the
    // eighth lies apart from it.
    const R rects[] = {{0, 0, 0, 0},  {2, 2, 9, 8},  {2, 2, 9, 8},    {3, 3, 6, 5},  {5, 4, 12, 11},
                       {9, 2, 13, 8}, {2, 8, 9, 10}, {10, 9, 14, 12}, {0, 0, 15, 13}};
    const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    // One more than the largest right edge, 15, so the grid has a column that lies outside all the
    // rectangles.
    constexpr int32_t kSide = 16;
    auto inside = [](const R& r, int32_t x, int32_t y) { return x >= r.l && x < r.r && y >= r.t && y < r.b; };
    for (const R& ra : rects)
        for (const R& rb : rects)
            for (int mode : modes) {
                HRGN a = CreateRectRgn(ra.l, ra.t, ra.r, ra.b), b = CreateRectRgn(rb.l, rb.t, rb.r, rb.b);
                // CombineRgn writes into a region that already exists, so an empty one is made to
                // receive the result.
                HRGN out = CreateRectRgn(0, 0, 0, 0);
                const int kind = CombineRgn(out, a, b, mode);
                bool want[kSide][kSide];
                // Start values that the first point found replaces. Right and bottom take x + 1
                // and y + 1, to be exclusive like the box of a region.
                int32_t l = kSide, t = kSide, r = -1, bottom = -1, count = 0;
                for (int32_t y = 0; y < kSide; ++y)
                    for (int32_t x = 0; x < kSide; ++x) {
                        const bool p = inside(ra, x, y), q = inside(rb, x, y);
                        const bool in = mode == RGN_AND    ? p && q
                                        : mode == RGN_OR   ? p || q
                                        : mode == RGN_XOR  ? p != q
                                        : mode == RGN_DIFF ? p && !q
                                                           : p;
                        want[y][x] = in;
                        if (!in) continue;
                        ++count;
                        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1),
                        bottom = std::max(bottom, y + 1);
                    }
                const std::string what = std::to_string(&ra - rects) + " " + std::to_string(&rb - rects) +
                                         " mode " + std::to_string(mode);
                for (int32_t y = 0; y < kSide; ++y)
                    for (int32_t x = 0; x < kSide; ++x)
                        ASSERT_EQ(PtInRegion(out, x, y), want[y][x]) << what << " at " << x << "," << y;
                Rect box;
                const int boxKind = GetRgnBox(out, &box);
                EXPECT_EQ(boxKind, kind) << what;
                if (count == 0) {
                    EXPECT_EQ(kind, NULLREGION) << what;
                    EXPECT_EQ(box.left, 0) << what;
                    EXPECT_EQ(box.right, 0) << what;
                } else {
                    // A set is one rectangle exactly when it fills its bounding box. The second
                    // rectangle XOR the fourth has 42 - 6 = 36 points in a box of 42, so it is
                    // complex; the second OR the sixth has 42 + 24 = 66 in a box of 11 by 6, so it
                    // is simple.
                    EXPECT_EQ(kind, count == (r - l) * (bottom - t) ? SIMPLEREGION : COMPLEXREGION) << what;
                    EXPECT_EQ(box.left, l) << what;
                    EXPECT_EQ(box.top, t) << what;
                    EXPECT_EQ(box.right, r) << what;
                    EXPECT_EQ(box.bottom, bottom) << what;
                }
                // The same set built from its rows; equal either way round.
                HRGN rows = CreateRectRgn(0, 0, 0, 0);
                for (int32_t y = 0; y < kSide; ++y)
                    for (int32_t x = 0; x < kSide; ++x)
                        if (want[y][x]) {
                            HRGN cell = CreateRectRgn(x, y, x + 1, y + 1);
                            CombineRgn(rows, rows, cell, RGN_OR);
                            DeleteRgn(cell);
                        }
                // (Complex shapes compare as the toolkit's bands, which depend on how they were made.)
                if (kind != COMPLEXREGION) {
                    EXPECT_TRUE(EqualRgn(out, rows)) << what;
                    EXPECT_TRUE(EqualRgn(rows, out)) << what;
                    // Two equal regions must also give the same answer when each is compared with
                    // a third one.
                    EXPECT_EQ(EqualRgn(out, a), EqualRgn(rows, a)) << what;
                }
                // Moving up by two takes sets that start at row 0 to negative coordinates, so
                // membership has to hold there too.
                OffsetRgn(out, 3, -2);
                for (int32_t y = 0; y < kSide; ++y)
                    for (int32_t x = 0; x < kSide; ++x)
                        ASSERT_EQ(PtInRegion(out, x + 3, y - 2), want[y][x])
                            << what << " moved, at " << x << "," << y;
                DeleteRgn(rows);
                DeleteRgn(out);
                DeleteRgn(a);
                DeleteRgn(b);
            }
}

// A context's clip through a sequence of selections, moves, saves and restores, against the point
// set it should stand for: the runs a writer is given row by row, what SetPixel changes, and the
// kind each call answers. Rectangles are kept as rectangles and other shapes as regions, so the
// sequence passes from one form to the other and back.
TEST_F(GuiTest, ContextClipsFollowTheirPointSets) {
    Context c = Make(1, 5);
    HRGN hole = CreateRectRgn(2, 2, 30, 20);
    HRGN inner = CreateRectRgn(10, 5, 16, 12);
    CombineRgn(hole, hole, inner, RGN_DIFF);
    HRGN rect = CreateRectRgn(4, 3, 20, 15);
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    std::vector<std::vector<bool>> want(kH, std::vector<bool>(kW, true));
    // Checks the whole image after each step, by two routes that must agree with the predicate. A
    // failing ASSERT leaves only this lambda, so the later steps still run and report.
    auto expect = [&](const char* what, std::function<bool(int32_t, int32_t)> in) {
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                want[y][x] = in(x, y);
        for (int32_t y = 0; y < kH; ++y) {
            std::vector<bool> got(kW, false);
            int32_t runs[8];
            // Each run is a pair of inclusive ends. Fewer than four runs means the row is
            // finished; a full buffer means there may be more, so the search resumes after the
            // last end. Row 7 under the unmoved hole gives 2 to 9 and 16 to 29, so n is 2 and the
            // loop stops.
            for (int32_t from = 0;;) {
                const int32_t n = GetDCRowRuns(c.dc, y, from, kW - 1, runs, 4);
                for (int32_t k = 0; k < n; ++k)
                    for (int32_t x = runs[2 * k]; x <= runs[2 * k + 1]; ++x)
                        got[x] = true;
                if (n < 4) break;
                from = runs[7] + 1;
            }
            for (int32_t x = 0; x < kW; ++x) {
                ASSERT_EQ(got[x], want[y][x]) << what << " runs at " << x << "," << y;
                // SetPixel answers CLR_INVALID where the clip keeps it out. It overwrites the
                // image elsewhere, which does no harm as the colours are not compared.
                ASSERT_EQ(SetPixel(c.dc, x, y, 0x123456) != CLR_INVALID, want[y][x])
                    << what << " pixel at " << x << "," << y;
            }
        }
    };
    auto inRect = [](int32_t l, int32_t t, int32_t r, int32_t b) {
        return [=](int32_t x, int32_t y) { return x >= l && x < r && y >= t && y < b; };
    };
    // Shifts the point back instead of moving the region: with -1,2, pixel 1,4 asks for 2,2, the
    // hole's first corner. This needs the region itself to stay put while the context's clip is
    // moved.
    auto inHole = [&](int32_t dx, int32_t dy) {
        return [=](int32_t x, int32_t y) { return PtInRegion(hole, x - dx, y - dy); };
    };
    expect("none", [](int32_t, int32_t) { return true; });
    EXPECT_EQ(SelectClipRgn(c.dc, rect), SIMPLEREGION);
    expect("rect", inRect(4, 3, 20, 15));
    EXPECT_EQ(SelectClipRgn(c.dc, rect), SIMPLEREGION); // the same again
    expect("rect again", inRect(4, 3, 20, 15));
    EXPECT_EQ(OffsetClipRgn(c.dc, 3, -1), SIMPLEREGION);
    expect("rect moved", inRect(7, 2, 23, 14));
    EXPECT_EQ(SelectClipRgn(c.dc, rect), SIMPLEREGION); // differs from the moved one
    expect("rect back", inRect(4, 3, 20, 15));
    // Level 1 keeps the rectangle and level 2, saved below, keeps the moved region. Restoring them
    // in reverse order brings back each form after the other.
    EXPECT_EQ(SaveDC(c.dc), 1);
    EXPECT_EQ(SelectClipRgn(c.dc, hole), COMPLEXREGION);
    expect("hole", inHole(0, 0));
    EXPECT_EQ(OffsetClipRgn(c.dc, -1, 2), COMPLEXREGION);
    expect("hole moved", inHole(-1, 2));
    EXPECT_EQ(SaveDC(c.dc), 2);
    // An empty region shuts out all drawing, unlike the null region selected later, which removes
    // the clip.
    EXPECT_EQ(SelectClipRgn(c.dc, empty), NULLREGION);
    expect("empty", [](int32_t, int32_t) { return false; });
    EXPECT_EQ(OffsetClipRgn(c.dc, 5, 5), NULLREGION);
    expect("empty moved", [](int32_t, int32_t) { return false; });
    EXPECT_TRUE(RestoreDC(c.dc, 2));
    expect("hole restored", inHole(-1, 2));
    EXPECT_TRUE(RestoreDC(c.dc, 1));
    expect("rect restored", inRect(4, 3, 20, 15));
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    expect("none again", [](int32_t, int32_t) { return true; });
    // With no clip there is nothing to move; a shifted full rectangle would lose row 0 and column
    // 0.
    EXPECT_EQ(OffsetClipRgn(c.dc, 1, 1), SIMPLEREGION);
    expect("none moved", [](int32_t, int32_t) { return true; });
    DeleteRgn(empty);
    DeleteRgn(rect);
    DeleteRgn(inner);
    DeleteRgn(hole);
    Release(c);
}
