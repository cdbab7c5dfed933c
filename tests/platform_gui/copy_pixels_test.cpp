// BitBlt byte copies against a copy made from a snapshot of the pixels: within one image where
// the rectangles overlap in every direction, between images, under a clip with a hole, into an
// opaque bitmap (alpha set) and into 32-bit and grey sections (bytes carried).
#include "gui_fixture.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace mizar::gui;

namespace {

constexpr int32_t kW = 37, kH = 23;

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
        info.header.biHeight = -kH;
        info.header.biBitCount = kind == 1 ? 32 : 8;
        void* bits = nullptr;
        c.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    }
    c.dc = CreateCompatibleDC(nullptr);
    SelectBitmap(c.dc, c.bitmap);
    EXPECT_TRUE(GetDCPixels(c.dc, &c.px));
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW * c.px.bytesPerPixel; ++x)
            c.px.bits[size_t(y) * size_t(c.px.stride) + size_t(x)] = uint8_t(x * 7 + y * 31 + seed);
    return c;
}

void Release(Context& c) {
    DeleteDC(c.dc);
    DeleteBitmap(c.bitmap);
}

std::vector<uint8_t> Bytes(const DcPixels& px) {
    return std::vector<uint8_t>(px.bits, px.bits + size_t(px.stride) * size_t(px.height));
}

} // namespace

TEST_F(GuiTest, BitBltMatchesACopyFromASnapshot) {
    struct Move {
        int32_t x, y, sx, sy, w, h;
    };
    const Move moves[] = {{3, 2, 0, 0, 30, 20},   {0, 0, 4, 1, 33, 22},   {5, 4, 5, 0, 20, 19},
                          {0, 6, 2, 6, 35, 10},   {-3, -2, 6, 5, 40, 30}, {10, 3, 0, 0, 12, 8},
                          {20, 12, 2, 1, 16, 10}};
    for (int kind : {0, 1, 2})
        for (bool clipped : {false, true})
            for (bool same : {true, false})
                for (const Move& m : moves) {
                    Context to = Make(kind, 3);
                    Context other = Make(kind == 2 ? 2 : 1, 101);
                    Context& from = same ? to : other;
                    HRGN clip = CreateRectRgn(1, 1, kW - 2, kH - 1);
                    HRGN hole = CreateRectRgn(9, 4, 15, 17);
                    CombineRgn(clip, clip, hole, RGN_DIFF);
                    if (clipped) SelectClipRgn(to.dc, clip);
                    const std::vector<uint8_t> before = Bytes(from.px);
                    std::vector<uint8_t> want = Bytes(to.px);
                    const int32_t bpp = to.px.bytesPerPixel;
                    for (int32_t y = m.y; y < m.y + m.h; ++y)
                        for (int32_t x = m.x; x < m.x + m.w; ++x) {
                            const int32_t sx = m.sx + x - m.x, sy = m.sy + y - m.y;
                            if (x < 0 || y < 0 || x >= kW || y >= kH || sx < 0 || sy < 0 || sx >= kW || sy >= kH)
                                continue;
                            if (clipped && !PtInRegion(clip, x, y)) continue;
                            uint8_t* d = want.data() + size_t(y) * size_t(to.px.stride) + size_t(x) * bpp;
                            std::memcpy(d, before.data() + size_t(sy) * size_t(from.px.stride) + size_t(sx) * bpp,
                                        size_t(bpp));
                            if (to.px.opaque) d[3] = 0xFF;
                        }
                    BitBlt(to.dc, m.x, m.y, m.w, m.h, from.dc, m.sx, m.sy);
                    ASSERT_TRUE(GetDCPixels(to.dc, &to.px));
                    EXPECT_EQ(Bytes(to.px), want) << "kind " << kind << " clipped " << clipped << " same " << same
                                                  << " move " << m.x << "," << m.y << " from " << m.sx << "," << m.sy;
                    DeleteRgn(hole);
                    DeleteRgn(clip);
                    Release(other);
                    Release(to);
                }
}

// Regions combined in every mode from rectangles that are empty, equal, nested, overlapping,
// touching and apart, against the point sets they stand for: membership, bounding box, kind, and
// for the simple ones, equality with the same set reached another way; then moved.
TEST(RegionTest, CombinationsMatchTheirPointSets) {
    struct R {
        int32_t l, t, r, b;
    };
    const R rects[] = {{0, 0, 0, 0},  {2, 2, 9, 8},  {2, 2, 9, 8},    {3, 3, 6, 5},  {5, 4, 12, 11},
                       {9, 2, 13, 8}, {2, 8, 9, 10}, {10, 9, 14, 12}, {0, 0, 15, 13}};
    const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    constexpr int32_t kSide = 16;
    auto inside = [](const R& r, int32_t x, int32_t y) { return x >= r.l && x < r.r && y >= r.t && y < r.b; };
    for (const R& ra : rects)
        for (const R& rb : rects)
            for (int mode : modes) {
                HRGN a = CreateRectRgn(ra.l, ra.t, ra.r, ra.b), b = CreateRectRgn(rb.l, rb.t, rb.r, rb.b);
                HRGN out = CreateRectRgn(0, 0, 0, 0);
                const int kind = CombineRgn(out, a, b, mode);
                bool want[kSide][kSide];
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
                    EXPECT_EQ(EqualRgn(out, a), EqualRgn(rows, a)) << what;
                }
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
