// Regions, the drawing port's origin, clip and spans, DIB-section images and the two concrete
// ports over a device context and over an image.
#include "graphics/dib_image.h"
#include "graphics/draw_port.h"
#include "graphics/exceptions.h"
#include "graphics/ports.h"
#include "graphics/region.h"
#include "platform/core/last_error.h"
#include "platform/gui/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

using namespace mizar::graphics;
namespace gui = mizar::gui;

namespace {

RefPtr<GImage> Filled(int32_t w, int32_t h, Color c, int32_t format = ImageFormat::Bgra32) {
    RefPtr<GImage> im = GImageCreateSized(w, h, format);
    GImageFill(*im, c, ChannelMask::All);
    return im;
}

// Copies four bytes as a Color, so the image must be 32-bit; in a Grey8 image they would be
// neighbouring pixels.
Color PixelOf(const GImage& im, int32_t x, int32_t y) {
    Color c;
    std::memcpy(&c, GImagePixelAddress(im, x, y), 4);
    return c;
}

// The columns of row y that differ from the background colour.
std::set<int32_t> ChangedColumns(const GImage& im, int32_t y, Color background) {
    // A pixel painted in exactly the background colour counts as unchanged, so tests need a paint
    // colour that differs from it.
    std::set<int32_t> out;
    for (int32_t x = 0; x < im.width; ++x)
        if (!(PixelOf(im, x, y) == background)) out.insert(x);
    return out;
}

// A memory context over a 32-bit DIB section of the given size, filled with one colour.
struct SectionDc {
    SectionDc(int32_t w, int32_t h, uint32_t colour) {
        gui::BitmapInfo info;
        info.header.biWidth = w;
        // A negative height makes the section top-down, with row 0 first in memory.
        info.header.biHeight = -h;
        info.header.biBitCount = 32;
        void* bits = nullptr;
        bitmap = gui::CreateDIBSection(nullptr, &info, gui::DIB_RGB_COLORS, &bits);
        dc = gui::CreateCompatibleDC(nullptr);
        // The context's original bitmap is kept because the destructor has to select it back.
        previous = gui::SelectBitmap(dc, bitmap);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                gui::SetPixel(dc, x, y, colour);
    }
    ~SectionDc() {
        // The order matters: GDI does not delete a bitmap while it is selected into a context, so
        // the section is swapped out first and deleted last.
        gui::SelectBitmap(dc, previous);
        gui::DeleteDC(dc);
        gui::DeleteBitmap(bitmap);
    }
    gui::HBITMAP bitmap = nullptr;
    gui::HBITMAP previous = nullptr;
    gui::HDC dc = nullptr;
};

} // namespace

TEST(GfxRegion, BoxesCombinationsAndAssignment) {
    GdiRegion empty;
    EXPECT_EQ(empty.GetBox(), (IntRect{0, 0, 0, 0}));

    GdiRegion a(IntRect{0, 0, 10, 10});
    // Source and destination are the same object here, and the result must still be the empty
    // region.
    a.Subtract(a);
    EXPECT_EQ(a.GetBox(), (IntRect{0, 0, 0, 0}));

    GdiRegion left(IntRect{0, 0, 10, 10}), right(IntRect{5, 0, 20, 4});
    GdiRegion diff = RegionDifference(left, right);
    // Only the corner from (5, 0) to (10, 4) is removed. The L shape that remains still reaches
    // all four sides, so its box is unchanged, and neither operand is modified.
    EXPECT_EQ(diff.GetBox(), (IntRect{0, 0, 10, 10}));
    EXPECT_EQ(left.GetBox(), (IntRect{0, 0, 10, 10}));
    EXPECT_EQ(right.GetBox(), (IntRect{5, 0, 20, 4}));
    // This strip covers the full width, so the box does shrink: its top moves from 0 to 4.
    GdiRegion cut = RegionDifference(GdiRegion(IntRect{0, 0, 10, 10}), GdiRegion(IntRect{0, 0, 10, 4}));
    EXPECT_EQ(cut.GetBox(), (IntRect{0, 4, 10, 10}));

    GdiRegion u(IntRect{0, 0, 2, 2});
    u.Union(GdiRegion(IntRect{8, 8, 9, 12}));
    EXPECT_EQ(u.GetBox(), (IntRect{0, 0, 9, 12}));

    // An equal shape keeps the handle; another shape replaces it.
    GdiRegion same(IntRect{0, 0, 9, 12});
    // The small square lies inside and adds nothing, so this stays one solid rectangle. Its box
    // equals that of u although the shape differs, which means assignment has to compare shapes;
    // comparing boxes would wrongly keep the handle below.
    same.Union(GdiRegion(IntRect{0, 0, 2, 2}));
    // Built separately with the same shape as u, so the two start with different handles and a
    // kept handle can be recognised.
    GdiRegion target(IntRect{0, 0, 2, 2});
    target.Union(GdiRegion(IntRect{8, 8, 9, 12}));
    auto* handle = target.handle();
    target = u;
    EXPECT_EQ(target.handle(), handle);
    target = same;
    EXPECT_NE(target.handle(), handle);
    EXPECT_EQ(target.GetBox(), (IntRect{0, 0, 9, 12}));

    GdiRegion copy(u);
    // A copy owns a region of its own, so changing or destroying one does not touch the other.
    EXPECT_NE(copy.handle(), u.handle());
    EXPECT_EQ(copy.GetBox(), u.GetBox());
}

TEST(GfxRegion, FailedCallsRaiseTheLastErrorOrTheirFixedCode) {
    GdiRegion dead(IntRect{0, 0, 4, 4});
    // Leaves the object without a usable region, which makes each call that involves it fail.
    dead.Destroy();
    GdiRegion live(IntRect{0, 0, 4, 4});
    // Runs the call and gives the code of the exception it raised, or 0 when it raised none.
    // Exceptions of another type pass through and fail the test.
    const auto codeOf = [](auto call) -> uint32_t {
        try {
            call();
        } catch (const GSystemException& e) {
            return e.code();
        }
        return 0;
    };
    // With no system error recorded, the fixed code is raised. A recorded one takes its place, as
    // the 87 below shows, so the value has to be set before the calls that depend on it.
    mizar::platform::SetLastSystemError(0);
    EXPECT_EQ(codeOf([&] { dead.GetBox(); }), kGfxErrorFail);
    EXPECT_EQ(codeOf([&] { live.Union(dead); }), kGfxErrorFail);
    EXPECT_EQ(codeOf([&] { GdiRegion copy(dead); }), kGfxErrorFail);
    mizar::platform::SetLastSystemError(87);
    EXPECT_EQ(codeOf([&] { live.Subtract(dead); }), 87u);
    mizar::platform::SetLastSystemError(0);
    // A failed assignment leaves the region as it was.
    EXPECT_THROW(live = dead, GSystemException);
    EXPECT_EQ(live.GetBox(), (IntRect{0, 0, 4, 4}));
}

TEST(GfxDrawPort, OriginAndCreationRectangles) {
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(Filled(20, 10, ColorWhite));
    ASSERT_TRUE(port);
    // The caller holds the only reference to a new port.
    EXPECT_EQ(port->RefCount(), 1u);
    // Clip and bounds start out as the whole image.
    EXPECT_EQ(port->ClipBox().right, 20.0f);
    EXPECT_EQ(port->BoundsBox().bottom, 10.0f);
    port->SetPortOrigin(FloatPoint{10.7f, -3.2f});
    EXPECT_EQ(port->GetPortOrigin().x, 10.7f);
    EXPECT_EQ(port->GetPortOrigin().y, -3.2f);
    int32_t x, y;
    // Conversion cuts towards zero: -3.2 gives -3, where rounding down would give -4. The stored
    // origin keeps its fractions.
    port->GetPortIntOrigin(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -3);

    // Declared before the port, so it is destroyed after it and the context outlives its user.
    SectionDc section(64, 64, 0xFFFFFF);
    RefPtr<DrawPort> clipped = GfxPortOpenClipped(section.dc, FloatRect{10.9f, 20.9f, 50.5f, 60.5f});
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->GetPortOrigin().x, 10.9f);
    EXPECT_EQ(clipped->GetPortOrigin().y, 20.9f);
    // The region takes whole pixels by cutting each edge: 10.9 becomes 10 and 50.5 becomes 50,
    // while the origin above stays at 10.9.
    EXPECT_EQ(clipped->ClipRegion().GetBox(), (IntRect{10, 20, 50, 60}));
    EXPECT_EQ(clipped->BoundsRegion().GetBox(), (IntRect{10, 20, 50, 60}));
    EXPECT_EQ(clipped->DeviceContext(), section.dc);
}

TEST(GfxDrawPort, SpansClipAndOrderTheirEnds) {
    // A span given by its two ends and its row, with the columns it should paint under the given
    // clip.
    struct Case {
        const char* what;
        IntRect clip;
        int32_t x0, x1, y;
        std::set<int32_t> drawn;
    };
    // Both ends of a span are painted, in either order, while the right and bottom of a clip are
    // exclusive. So 5 to 2 paints four columns, a clip ending at 8 stops at column 7, and row 3 is
    // already outside a clip whose bottom is 3.
    const Case cases[] = {
        {"reversed ends", {0, 0, 20, 10}, 5, 2, 3, {2, 3, 4, 5}},
        {"past the right edge", {0, 0, 8, 10}, 5, 30, 3, {5, 6, 7}},
        {"past the left edge", {4, 0, 20, 10}, -3, 5, 3, {4, 5}},
        {"the clip's bottom row", {0, 0, 20, 3}, 1, 4, 3, {}},
        {"left of the clip", {10, 0, 20, 10}, 1, 4, 3, {}},
        {"right of the clip", {0, 0, 5, 10}, 6, 9, 3, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh white image, so that columns painted by an earlier one do not
        // count.
        RefPtr<GImage> im = Filled(20, 10, ColorWhite);
        RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
        port->SetClipRegion(GdiRegion(c.clip));
        port->SetPaintColor(ColorRgb(200, 0, 0));
        port->FillSpan(c.x0, c.x1, c.y);
        EXPECT_EQ(ChangedColumns(*im, c.y, ColorWhite), c.drawn) << c.what;
    }

    // The origin moves spans into device coordinates.
    RefPtr<GImage> im = Filled(20, 10, ColorWhite);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    port->SetPaintColor(ColorRgb(0, 0, 200));
    // The origin is cut to (3, 2), so columns 0 to 1 of row 1 land in device columns 3 to 4 of row
    // 3.
    port->SetPortOrigin(FloatPoint{3.9f, 2.0f});
    port->FillSpan(0, 1, 1);
    EXPECT_EQ(ChangedColumns(*im, 3, ColorWhite), (std::set<int32_t>{3, 4}));

    // An empty clip rectangle answers false and stops every span; no gradient draws nothing.
    EXPECT_FALSE(port->SetClipRect(FloatRect{5, 5, 5, 9}));
    // Without the empty clip this would paint device row 3 from column 3 to 13, so the later check
    // of that row would notice it.
    port->FillSpan(0, 10, 1);
    EXPECT_TRUE(port->SetClipRect(FloatRect{0, 0, 20, 10}));
    // Lands in device row 4. The clip is open again at this point, so only the absent gradient can
    // keep the row white.
    port->FillSpanGradient(0, 10, 2);
    EXPECT_EQ(ChangedColumns(*im, 3, ColorWhite), (std::set<int32_t>{3, 4}));
    EXPECT_TRUE(ChangedColumns(*im, 4, ColorWhite).empty());
}

TEST(GfxDrawPort, FillClipPaintsTheClipBoxAndKeepsTheOrigin) {
    RefPtr<GImage> im = Filled(12, 8, ColorWhite);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    port->SetPortOrigin(FloatPoint{2, 1});
    // An empty clip leaves FillClip nothing to paint, and the origin must survive that path too.
    port->SetClipRect(FloatRect{0, 0, 0, 0});
    port->FillClip(ColorRgb(9, 9, 9));
    EXPECT_EQ(port->GetPortOrigin().x, 2.0f);
    EXPECT_TRUE(ChangedColumns(*im, 0, ColorWhite).empty());

    // Clip rectangles are in device coordinates: with the origin at (2, 1) the fill still covers
    // columns 3 to 5 of rows 2 and 3, without being moved by it.
    port->SetClipRect(FloatRect{3, 2, 6, 4});
    port->FillClip(ColorRgb(9, 9, 9));
    EXPECT_EQ(port->GetPortOrigin().y, 1.0f);
    EXPECT_EQ(ChangedColumns(*im, 2, ColorWhite), (std::set<int32_t>{3, 4, 5}));
    EXPECT_EQ(ChangedColumns(*im, 3, ColorWhite), (std::set<int32_t>{3, 4, 5}));
    EXPECT_TRUE(ChangedColumns(*im, 4, ColorWhite).empty());
    EXPECT_EQ(PixelOf(*im, 4, 3), ColorRgb(9, 9, 9));
}

TEST(GfxDibImage, SectionsBehindTheDibFormats) {
    RefPtr<GImage> grey = GImageCreateSized(3, 3, ImageFormat::DibGrey8);
    ASSERT_TRUE(grey);
    // The Dib formats only ask for a bitmap section; the finished image reports the plain pixel
    // format.
    EXPECT_EQ(grey->format, ImageFormat::Grey8);
    // DIB rows are padded to a multiple of 4 bytes, so 3 grey pixels take 4 and three rows take
    // 12.
    EXPECT_EQ(grey->rowBytes, 4);
    EXPECT_EQ(grey->pixelBytes, 12u);
    EXPECT_NE(grey->GetBitmap(), nullptr);
    // New sections start zeroed, padding included.
    for (uint32_t i = 0; i < grey->pixelBytes; ++i)
        EXPECT_EQ(grey->pixels[i], 0) << i;

    RefPtr<GImage> colour = GImageCreateSized(5, 4, ImageFormat::DibBgra32);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->format, ImageFormat::Bgra32);
    EXPECT_NE(colour->GetBitmap(), nullptr);
    // A compatible image follows the kind of storage as well as the size: from a section it is
    // again a section.
    RefPtr<GImage> compatible = GImageCreateCompatible(colour.get());
    ASSERT_TRUE(compatible);
    EXPECT_NE(compatible->GetBitmap(), nullptr);
    EXPECT_NE(dynamic_cast<DibImage*>(compatible.get()), nullptr);

    RefPtr<GImage> memory = Filled(7, 2, ColorRgb(1, 2, 3));
    // Assignment replaces the storage, not just the pixels. The section is dropped for the memory
    // image's kind, so code must not hold on to a bitmap handle across it.
    GImageAssign(*colour, memory.get());
    EXPECT_EQ(colour->GetBitmap(), nullptr);
    EXPECT_EQ(colour->width, 7);
    EXPECT_EQ(PixelOf(*colour, 6, 1), ColorRgb(1, 2, 3));
}

TEST(GfxOffscreenPort, PixelsReadingBackAndBounds) {
    RefPtr<GImage> im = Filled(30, 30, ColorRgb(0, 0, 0));
    // The first byte of each pixel encodes its position modulo 256, so a read from the wrong place
    // shows: (10, 10) holds 310 - 256 = 54 and (19, 19) holds 589 - 512 = 77.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x)
            *GImagePixelAddress(*im, x, y) = uint8_t(x + 30 * y);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    RefPtr<GImage> part = port->ReadImage(FloatRect{10, 10, 20, 20}, ImageFormat::Grey8);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 10);
    // The requested grey format has no effect here; the part keeps the format of the port's image.
    EXPECT_EQ(part->format, ImageFormat::Bgra32);
    // The part remembers where it was read, which the drawing test below relies on.
    EXPECT_EQ(part->Origin().x, 10.0f);
    EXPECT_EQ(*GImagePixelAddress(*part, 0, 0), uint8_t(10 + 300));
    EXPECT_EQ(*GImagePixelAddress(*part, 9, 9), uint8_t(19 + 570));
    // A rectangle of zero width reads the whole image instead of nothing.
    RefPtr<GImage> whole = port->ReadImage(FloatRect{3, 3, 3, 9}, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 30);
    EXPECT_EQ(0, std::memcmp(whole->pixels, im->pixels, im->pixelBytes));
    // Corners far outside the image (beyond any int) read what the image has of them.
    for (const FloatRect far : {FloatRect{-3e9f, -3e9f, 3e9f, 1e30f}, FloatRect{-1e38f, 5, 1e38f, 3e9f}}) {
        // Converting a float beyond the int range is undefined in C++, so such corners must be
        // limited to the image before they become integers.
        RefPtr<GImage> clipped = port->ReadImage(far, 0);
        ASSERT_TRUE(clipped) << far.left;
        EXPECT_EQ(clipped->width, 30);
        // The second rectangle starts at row 5, which leaves 30 - 5 = 25 rows.
        EXPECT_EQ(clipped->height, far.top < 0 ? 30 : 25);
    }

    // Drawn back, the part lands where it was read.
    GImageFill(*im, ColorWhite, ChannelMask::All);
    // No position is passed: the origin kept in the part puts it back at (10, 10), which leaves
    // (9, 9) white.
    port->DrawImage(part.get());
    EXPECT_EQ(*GImagePixelAddress(*im, 10, 10), uint8_t(10 + 300));
    EXPECT_EQ(PixelOf(*im, 9, 9), ColorWhite);

    // Outside the image nothing changes; a grey target reads opaque grey.
    const Color red = ColorRgb(255, 0, 0);
    port->SetPaintTransferMode(TransferMode::Copy);
    // One column before the first, then one past the last; column 29 below is the last that takes
    // a pixel.
    port->PlotPaintPixel(-1, 0, &red);
    port->PlotPaintPixel(30, 29, &red);
    EXPECT_TRUE(ChangedColumns(*im, 0, ColorWhite).empty());
    port->PlotPaintPixel(29, 0, &red);
    EXPECT_EQ(PixelOf(*im, 29, 0), red);

    RefPtr<GImage> grey = Filled(4, 4, ColorRgb(77, 77, 77), ImageFormat::Grey8);
    RefPtr<DrawPort> greyPort = GfxPortOpenOffscreen(grey);
    // Distinct starting values make a ReadPixel that leaves a channel untouched fail the
    // comparison, alpha included.
    Color read{1, 2, 3, 4};
    greyPort->ReadPixel(1, 1, read);
    EXPECT_EQ(read, ColorRgb(77, 77, 77));
}

TEST(GfxGdiPort, ImagesPixelsAndReadingBack) {
    SectionDc section(64, 48, gui::Rgb(10, 20, 30));
    // The origin shifts drawing by (2, 3), but the clip region is in device coordinates and covers
    // the whole section.
    RefPtr<DrawPort> port = GfxPortOpen(section.dc, FloatPoint{2, 3}, GdiRegion(IntRect{0, 0, 64, 48}));
    ASSERT_TRUE(port);

    Color c;
    port->ReadPixel(0, 0, c);
    EXPECT_EQ(c, ColorRgb(10, 20, 30));
    // Alpha 128 over (10, 20, 30) gives red 250 * 128 / 255 + 10 * 127 / 255, about 130, with
    // green 10 and blue 15. The local pixel (1, 1) is device pixel (3, 4).
    const Color half = ColorRgba(250, 0, 0, 128);
    port->PlotPaintPixel(1, 1, &half);
    EXPECT_EQ(gui::GetPixel(section.dc, 3, 4), gui::Rgb(130, 10, 15));

    // A DIB-section image is copied as it is, alpha ignored; a memory image is blended.
    RefPtr<GImage> dib = GImageCreateSized(4, 4, ImageFormat::DibBgra32);
    // With alpha 0 a blended image would vanish, so finding its green in the section proves the
    // plain copy.
    GImageFill(*dib, ColorRgba(0, 200, 0, 0), ChannelMask::All);
    dib->SetPosition(FloatPoint{10, 10});
    port->DrawImage(dib.get());
    EXPECT_EQ(gui::GetPixel(section.dc, 12, 13), gui::Rgb(0, 200, 0));
    RefPtr<GImage> memory = Filled(4, 4, ColorRgba(0, 0, 250, 128));
    // Lands on device columns 22 to 25. Blue becomes 250 * 128 / 255 + 30 * 127 / 255, about 140,
    // and column 26 is the first one left alone.
    memory->SetPosition(FloatPoint{20, 10});
    port->DrawImage(memory.get());
    EXPECT_EQ(gui::GetPixel(section.dc, 22, 13), gui::Rgb(5, 10, 140));
    EXPECT_EQ(gui::GetPixel(section.dc, 26, 13), gui::Rgb(10, 20, 30));

    // The 9.75 by 2.5 rectangle is read as 10 by 3 whole pixels, while the origin keeps its
    // fraction.
    RefPtr<GImage> read = port->ReadImage(FloatRect{0.5f, 0.5f, 10.25f, 3.0f}, ImageFormat::DibBgra32);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 10);
    EXPECT_EQ(read->height, 3);
    EXPECT_EQ(read->Origin().x, 0.5f);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(PixelOf(*read, x, y).alpha, 255);
    // The pixel plotted at local (1, 1) is also at (1, 1) of the result, so the left and top of
    // 0.5 were cut to 0 rather than rounded up.
    EXPECT_EQ(PixelOf(*read, 1, 1), ColorRgb(130, 10, 15));
    RefPtr<GImage> greyRead = port->ReadImage(FloatRect{0.5f, 0.5f, 10.25f, 3.0f}, ImageFormat::DibGrey8);
    ASSERT_TRUE(greyRead);
    EXPECT_EQ(greyRead->format, ImageFormat::Grey8);
    // Ten grey pixels are padded to 12 bytes, the next multiple of 4.
    EXPECT_EQ(greyRead->rowBytes, 12);
    EXPECT_EQ(greyRead->height, 3);
}

TEST(GfxGdiPort, TiledImagesAndTheSharedScratchImage) {
    // The scratch image is shared between ports and outlives them. Without this reset, a larger
    // one left by an earlier test would change the sizes checked below.
    PortScratchImage() = nullptr;
    SectionDc section(100, 100, gui::Rgb(255, 255, 255));
    {
        RefPtr<DrawPort> a = GfxPortOpen(section.dc, FloatPoint{0, 0}, GdiRegion(IntRect{0, 0, 100, 100}));
        RefPtr<GImage> square = Filled(50, 50, ColorRgb(1, 1, 1));
        a->DrawImage(square.get());
    }
    {
        RefPtr<DrawPort> b = GfxPortOpen(section.dc, FloatPoint{0, 0}, GdiRegion(IntRect{0, 0, 100, 100}));
        RefPtr<GImage> tall = Filled(30, 80, ColorRgb(2, 2, 2));
        b->DrawImage(tall.get());
    }
    ASSERT_TRUE(PortScratchImage());
    // Each dimension grows on its own to the largest need so far: 50 by 50, then 30 by 80, gives
    // 50 by 80. The first port was gone before the second drew, so the image is not tied to a
    // port.
    EXPECT_EQ(PortScratchImage()->width, 50);
    EXPECT_EQ(PortScratchImage()->height, 80);

    // A tiled memory image draws only its tile's size.
    RefPtr<DrawPort> port = GfxPortOpen(section.dc, FloatPoint{0, 0}, GdiRegion(IntRect{0, 0, 100, 100}));
    RefPtr<GImage> sheet = Filled(23, 12, ColorRgb(9, 0, 0));
    // The grid is set by hand, with the values detection finds for a 23 by 12 sheet; this sheet
    // has no markers.
    sheet->drawMode = ImageDrawMode::Tiled;
    sheet->tileColumns = 2;
    sheet->tileRows = 1;
    sheet->tileWidth = 10;
    sheet->tileHeight = 10;
    GImageSelectTile(*sheet, 0, 0);
    sheet->SetPosition(FloatPoint{60, 60});
    port->DrawImage(sheet.get());
    EXPECT_EQ(gui::GetPixel(section.dc, 60, 60), gui::Rgb(9, 0, 0));
    // The last pixel of the 10 by 10 tile; column 70 and row 70 would be painted if the whole 23
    // by 12 sheet were drawn.
    EXPECT_EQ(gui::GetPixel(section.dc, 69, 69), gui::Rgb(9, 0, 0));
    EXPECT_EQ(gui::GetPixel(section.dc, 70, 60), gui::Rgb(255, 255, 255));
    EXPECT_EQ(gui::GetPixel(section.dc, 60, 70), gui::Rgb(255, 255, 255));
}

TEST(GfxGdiPort, ClipRegionReachesTheContextAndIsRestored) {
    SectionDc section(20, 20, gui::Rgb(0, 0, 0));
    {
        RefPtr<DrawPort> port = GfxPortOpen(section.dc, FloatPoint{0, 0}, GdiRegion(IntRect{0, 0, 20, 20}));
        // Two squares on a diagonal: their common box runs from (0, 0) to (14, 14), mostly outside
        // the region itself.
        GdiRegion shape(IntRect{0, 0, 4, 4});
        shape.Union(GdiRegion(IntRect{10, 10, 14, 14}));
        EXPECT_TRUE(port->SetClipRegion(shape));
        port->SetPaintColor(ColorWhite);
        port->SetPaintTransferMode(TransferMode::Copy);
        // The span passes the clip box, the context's region keeps the hole.
        port->FillSpan(0, 19, 2);
        port->FillSpan(0, 19, 11);
        EXPECT_EQ(gui::GetPixel(section.dc, 3, 2), gui::Rgb(255, 255, 255));
        // Column 7 lies inside the clip box but between the squares. Row 2 is painted in columns 0
        // to 3 only, and row 11 in columns 10 to 13.
        EXPECT_EQ(gui::GetPixel(section.dc, 7, 2), gui::Rgb(0, 0, 0));
        EXPECT_EQ(gui::GetPixel(section.dc, 12, 11), gui::Rgb(255, 255, 255));
        EXPECT_EQ(gui::GetPixel(section.dc, 2, 11), gui::Rgb(0, 0, 0));
    }
    // Once the port is gone the context draws everywhere again.
    gui::SetPixel(section.dc, 7, 2, gui::Rgb(1, 2, 3));
    // This pixel was refused while the region was in force, so the new colour shows that the port
    // took its clip off the context.
    EXPECT_EQ(gui::GetPixel(section.dc, 7, 2), gui::Rgb(1, 2, 3));
}

TEST(GfxGdiPort, ImagesLeftOfTheClipBlendOverWhatTheDeviceShows) {
    SectionDc section(20, 10, gui::Rgb(255, 255, 255));
    RefPtr<DrawPort> port = GfxPortOpenClipped(section.dc, FloatRect{0, 0, 20, 10});
    // Leaves red in every column of the shared scratch image.
    RefPtr<GImage> red = Filled(40, 10, ColorRgb(255, 0, 0));
    port->DrawImage(red.get());
    // Resets the device directly, without the port, so the scratch image keeps its red.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            gui::SetPixel(section.dc, x, y, gui::Rgb(255, 255, 255));
    RefPtr<GImage> glass = Filled(40, 10, ColorRgba(0, 0, 250, 128));
    // Image columns 20 to 39 fall on device columns 0 to 19, so half of the image lies left of the
    // clip.
    glass->SetPosition(FloatPoint{-20, 0});
    port->DrawImage(glass.get());
    EXPECT_EQ(gui::GetPixel(section.dc, 5, 5), gui::GetPixel(section.dc, 15, 5));
    // White under alpha 128 keeps 255 * 127 / 255 = 127 of red and green, and blue is 125 + 127 =
    // 252. Blending over the red left in the scratch image would give a green of 0, and comparing
    // columns 5 and 15 catches a background fetched for only part of the width.
    EXPECT_EQ(gui::GetPixel(section.dc, 5, 5), gui::Rgb(127, 127, 252));
}
