// Rows drawn at once through the device-context port leave the same bytes in the context's image
// as the pixel-by-pixel path through SetPixel, for every transfer mode, mask and opacity, inside
// plain and holed clips, on images that keep their alpha and on opaque ones.
#include "graphics/ports.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mizar::graphics;
namespace gui = mizar::gui;

namespace {

constexpr int32_t kW = 270, kH = 6; // wider than one chunk of the row path

// A port whose spans and rows go through the base: one PlotPaintPixel per pixel.
class PixelByPixelGdiPort : public GdiPort {
public:
    using GdiPort::GdiPort;
    void PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* c) override {
        DrawPort::PlotPaintSpan(x0, x1, y, c);
    }
    void PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* c) override {
        DrawPort::PlotStrokeSpan(x0, x1, y, c);
    }
    void PlotPaintRow(int32_t x0, int32_t y, const Color* c, int32_t n) override {
        DrawPort::PlotPaintRow(x0, y, c, n);
    }
    void PlotStrokeRow(int32_t x0, int32_t y, const Color* c, int32_t n) override {
        DrawPort::PlotStrokeRow(x0, y, c, n);
    }
};

enum class Target { Dib32, Opaque, Grey };

// A memory context over a bitmap filled with noise, alpha bytes included.
struct Surface {
    gui::HBITMAP bitmap = nullptr;
    gui::HBITMAP previous = nullptr;
    gui::HDC dc = nullptr;
    gui::DcPixels px;

    Surface(Target target, uint32_t seed) {
        if (target == Target::Opaque) {
            bitmap = gui::CreateBitmap(kW, kH);
        } else {
            gui::BitmapInfo info;
            info.header.biWidth = kW;
            info.header.biHeight = -kH;
            info.header.biBitCount = target == Target::Grey ? 8 : 32;
            void* bits = nullptr;
            bitmap = gui::CreateDIBSection(nullptr, &info, gui::DIB_RGB_COLORS, &bits);
        }
        dc = gui::CreateCompatibleDC(nullptr);
        previous = gui::SelectBitmap(dc, bitmap);
        gui::GetDCPixels(dc, &px);
        for (int32_t y = 0; y < px.height; ++y)
            for (int32_t i = 0; i < px.width * px.bytesPerPixel; ++i)
                px.bits[size_t(y) * size_t(px.stride) + size_t(i)] =
                    uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    }
    ~Surface() {
        gui::SelectBitmap(dc, previous);
        gui::DeleteDC(dc);
        gui::DeleteBitmap(bitmap);
    }
    bool operator==(const Surface& o) const {
        for (int32_t y = 0; y < px.height; ++y)
            if (std::memcmp(px.bits + size_t(y) * size_t(px.stride),
                            o.px.bits + size_t(y) * size_t(o.px.stride),
                            size_t(px.width) * size_t(px.bytesPerPixel)) != 0)
                return false;
        return true;
    }
};

// The same draws through either port: spans past both ends, reversed and off-image spans, rows.
void Draw(GdiPort& port, const PixelTransfer& t, const Color& colour, bool holed) {
    GdiRegion clip(IntRect{0, 0, kW, kH});
    if (holed) {
        clip = GdiRegion(IntRect{2, 0, 265, kH});
        clip.Subtract(GdiRegion(IntRect{40, 1, 44, 4}));
        clip.Subtract(GdiRegion(IntRect{100, 0, 170, 3}));
        for (int32_t x = 180; x < 260; x += 3) // more holes in a row than one call returns
            clip.Subtract(GdiRegion(IntRect{x, 2, x + 1, 5}));
    }
    port.SetClipRegion(clip);
    port.SetPaintTransfer(t);
    port.SetStrokeTransfer(t);
    PixelTransferPrepareRect(t, IntRect{0, 0, kW, kH});
    port.SetPortOrigin(FloatPoint{-3, 1});
    port.PlotPaintSpan(-10, 400, 0, &colour);
    port.PlotStrokeSpan(5, 268, 2, &colour);
    port.PlotPaintSpan(7, 7, 3, &colour);
    port.PlotPaintSpan(4, 2, 1, &colour);   // reversed: nothing
    port.PlotPaintSpan(0, 10, 9, &colour);  // below the image
    port.PlotPaintSpan(0, 10, -2, &colour); // above it
    std::vector<Color> row(320);
    for (size_t k = 0; k < row.size(); ++k)
        row[k] = ColorRgba(uint8_t(k * 9), colour.green, uint8_t(255 - k), uint8_t(k * 8));
    port.PlotPaintRow(-4, 3, row.data(), 320);
    port.PlotStrokeRow(180, 1, row.data(), 6);
    port.PlotStrokeRow(2, 4, row.data(), 0);
    port.SetPaintColor(colour);
    port.FillRect(FloatRect{-6, 4, 30, 4}); // one row, cut at the left
}

} // namespace

TEST(GfxGdiSpan, EveryTransferMatchesThePixelPath) {
    const std::vector<uint8_t> allMasks = {ChannelMask::Colour,    ChannelMask::Alpha,
                                           ChannelMask::All,       ChannelMask::ColourTables,
                                           ChannelMask::AllTables, 3};
    const Color colours[] = {ColorRgba(200, 40, 90, 160), ColorRgba(10, 250, 3, 255), ColorRgba(1, 2, 3, 0)};
    // The opaque and grey images differ from the plain one only in how results are stored, so
    // fewer masks there keep the pixel-by-pixel side quick.
    for (Target target : {Target::Dib32, Target::Opaque, Target::Grey})
        for (bool holed : {false, true})
            for (uint32_t mode = 0; mode <= 35; ++mode)
                for (uint8_t mask : target == Target::Dib32    ? allMasks
                                    : target == Target::Opaque ? std::vector<uint8_t>{ChannelMask::All}
                                                               : std::vector<uint8_t>{ChannelMask::All})
                    for (uint8_t alpha : {uint8_t(0), uint8_t(77), uint8_t(255)})
                        for (const Color& colour : colours) {
                            const uint32_t seed = mode * 131 + mask;
                            Surface a(target, seed), b(target, seed);
                            PixelTransfer t;
                            PixelTransferInit(t, mode, mask, alpha);
                            {
                                PixelByPixelGdiPort slow(a.dc);
                                Draw(slow, t, colour, holed);
                            }
                            {
                                GdiPort fast(b.dc);
                                Draw(fast, t, colour, holed);
                            }
                            ASSERT_TRUE(a == b)
                                << "target " << int(target) << (holed ? " holed" : "") << " mode " << mode
                                << " mask " << int(mask) << " alpha " << int(alpha);
                        }
}

TEST(GfxGdiSpan, RowRunsFollowTheClip) {
    Surface s(Target::Dib32, 1);
    gui::HRGN a = gui::CreateRectRgn(10, 0, 20, 4), b = gui::CreateRectRgn(30, 2, 40, 6);
    gui::CombineRgn(a, a, b, gui::RGN_OR);
    gui::SelectClipRgn(s.dc, a);
    int32_t runs[4];
    struct Case {
        int32_t y, x0, x1, max, n, r0, r1, r2, r3;
    };
    const Case cases[] = {
        {3, -5, 100, 2, 2, 10, 19, 30, 39}, // two rectangles in one band
        {3, 15, 35, 2, 2, 15, 19, 30, 35},  // cut at both ends
        {3, -5, 100, 1, 1, 10, 19, 0, 0},   // as many as asked for
        {1, -5, 100, 2, 1, 10, 19, 0, 0},   // one band only
        {5, 0, 25, 2, 0, 0, 0, 0, 0},       // outside the clip
        {-1, 0, 100, 2, 0, 0, 0, 0, 0},     // outside the image
    };
    for (const Case& c : cases) {
        std::memset(runs, 0, sizeof runs);
        ASSERT_EQ(gui::GetDCRowRuns(s.dc, c.y, c.x0, c.x1, runs, c.max), c.n) << c.y << " " << c.x0;
        const int32_t want[4] = {c.r0, c.r1, c.r2, c.r3};
        for (int32_t i = 0; i < 2 * c.n; ++i)
            EXPECT_EQ(runs[i], want[i]) << c.y << " " << c.x0 << " run " << i;
    }
    gui::SelectClipRgn(s.dc, nullptr);
    ASSERT_EQ(gui::GetDCRowRuns(s.dc, 0, -5, 1000, runs, 2), 1);
    EXPECT_EQ(runs[0], 0);
    EXPECT_EQ(runs[1], kW - 1);
    gui::DeleteRgn(a);
    gui::DeleteRgn(b);
}

// Engine images composed straight on the context's pixels against the fetch, compose and copy-back
// through the scratch section: every byte, for images partly outside the image and the clip, source
// rectangles cut and offset, several transfers and masks, on images with alpha and opaque ones.
TEST(GfxGdiSpan, ImagesComposedOnTheDeviceMatchTheScratchPath) {
    // Alphas of every kind, then rows 2 to 5 opaque (copied as they are where the transfer allows),
    // then those rows opaque but for one pixel, before, inside and after the first 16 (copied up to it).
    for (int pattern : {0, 1, 2}) {
        const bool opaqueRows = pattern > 0;
        const int32_t clearAt[] = {5, 15, 16, 22};
        RefPtr<GImage> image = GImageCreateSized(23, 9, ImageFormat::Bgra32);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 23; ++x) {
                const bool opaque = opaqueRows && y >= 2 && y <= 5 && !(pattern == 2 && x == clearAt[y - 2]);
                const uint8_t alpha = opaque ? 255 : uint8_t((x * 37 + y * 5) % 256);
                const Color c = ColorRgba(uint8_t(x * 11), uint8_t(y * 27), uint8_t(x * y), alpha);
                std::memcpy(image->Row(y) + 4 * x, &c, 4);
            }
        struct Case {
            uint32_t mode;
            uint8_t channels, alpha;
        };
        const Case cases[] = {{TransferMode::Over, ChannelMask::All, 255},
                              {TransferMode::Over, ChannelMask::All, 77},
                              {TransferMode::Copy, ChannelMask::All, 255},
                              {TransferMode::Add, ChannelMask::Colour, 200},
                              {TransferMode::Behind, ChannelMask::All, 255},
                              {TransferMode::DestinationOut, ChannelMask::Alpha, 128},
                              {TransferMode::Dither, ChannelMask::All, 255},
                              {TransferMode::Over, ChannelMask::AllTables, 255}};
        for (Target target : {Target::Dib32, Target::Opaque})
            for (bool holed : {false, true})
                for (const Case& c : cases) {
                    Surface a(target, 7 + c.mode), b(target, 7 + c.mode);
                    PixelTransferInit(image->paintTransfer, c.mode, c.channels, c.alpha);
                    auto draw = [&](GdiPort& port) {
                        GdiRegion clip(IntRect{1, 0, 262, kH});
                        if (holed) clip.Subtract(GdiRegion(IntRect{10, 1, 14, 4}));
                        port.SetClipRegion(clip);
                        port.SetPortOrigin(FloatPoint{-2, 1});
                        image->SetPosition(FloatPoint{-5, -3});
                        port.DrawImage(image.get());
                        image->SetPosition(FloatPoint{250, 2});
                        port.DrawImage(image.get());
                        port.DrawImageRect(image.get(), 30, -1, 4, 2, 40, 6); // wider than the image
                        port.DrawImageRect(image.get(), 100, 2, -3, -2, 10, 10);
                    };
                    {
                        GdiPort scratch(a.dc);
                        scratch.composeOnDevice = false;
                        draw(scratch);
                    }
                    {
                        GdiPort device(b.dc);
                        draw(device);
                    }
                    ASSERT_TRUE(a == b)
                        << "target " << int(target) << (holed ? " holed" : "") << " mode " << c.mode
                        << " mask " << int(c.channels) << " alpha " << int(c.alpha) << " pattern " << pattern;
                }
    }
}

// FillClip setting the context's pixels itself against drawing a filled section: the same bytes
// under plain and holed clips and port origins, and the same attributes left on the port.
TEST(GfxGdiSpan, FillClipOnTheDeviceMatchesTheSectionDraw) {
    class SectionFillPort : public GdiPort {
    public:
        using GdiPort::GdiPort;
        bool FillDevicePixels(const IntRect&, Color) override { return false; }
    };
    for (Target target : {Target::Dib32, Target::Opaque})
        for (bool holed : {false, true})
            for (const Color colour : {ColorRgba(200, 40, 90, 160), ColorRgba(1, 2, 3, 0)}) {
                Surface a(target, 21), b(target, 21);
                SectionFillPort section(a.dc);
                GdiPort device(b.dc);
                for (GdiPort* port : {static_cast<GdiPort*>(&section), &device}) {
                    GdiRegion clip(IntRect{3, 1, 250, kH});
                    if (holed) clip.Subtract(GdiRegion(IntRect{40, 2, 90, 4}));
                    port->SetClipRegion(clip);
                    port->SetPortOrigin(FloatPoint{-7, 2});
                    port->SetPaintColor(ColorRgb(9, 8, 7));
                    port->SetStrokeColor(ColorRgb(1, 1, 1));
                    port->SetPaintTransferMode(TransferMode::Add);
                    port->FillClip(colour);
                }
                ASSERT_TRUE(a == b) << "target " << int(target) << (holed ? " holed" : "");
                EXPECT_EQ(section.paintColor, device.paintColor);
                EXPECT_EQ(section.paintTransfer.mode, device.paintTransfer.mode);
                EXPECT_EQ(section.strokeColor, device.strokeColor);
                EXPECT_EQ(section.textColor, device.textColor);
                EXPECT_EQ(section.GetPortOrigin().x, device.GetPortOrigin().x);
            }
}
