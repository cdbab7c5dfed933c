// A GdiPort painting a real toolkit window shows exactly what an OffscreenPort draws into an image:
// grabbed from the widget here, and from the screen of a virtual X server when one can be started.
#include "graphics/bitmap_font.h"
#include "graphics/builtin_items.h"
#include "graphics/gradient.h"
#include "graphics/ports.h"
#include "graphics/stream.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "png_output.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace mizar::graphics;
namespace gui = mizar::gui;

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;

// Builds a new font on each call, so the colour and sizes a scene sets cannot carry over into its
// second drawing.
RefPtr<GBitmapFont> Arial() {
    ResourceItem* item = BuiltinResourceItem("arial");
    RefPtr<GBitmapFont> font(new GBitmapFont);
    MemoryStream s(item->Data(), item->Size(), ByteOrder::Little);
    font->LoadFromStream(s);
    return font;
}

// Spans, a blended memory image, a copied DIB image and bitmap-font text.
void DrawScene(DrawPort& port) {
    port.FillClip(ColorRgb(40, 44, 52));
    port.SetPaintTransfer(PixelTransfer{});
    for (int32_t y = 6; y < 30; ++y) {
        // For rows 6 to 29 the red value peaks at 232 and the alpha at 245, so neither cast wraps.
        port.SetPaintColor(ColorRgba(uint8_t(y * 8), 120, 200, uint8_t(100 + y * 5)));
        port.FillSpan(6, 70 + y, y);
    }
    RefPtr<GImage> glass = GImageCreateSized(40, 30, ImageFormat::Bgra32);
    // Alpha 140 over the lower span rows makes the result depend on what is already in the port,
    // which tests blending and not just copying.
    GImageFill(*glass, ColorRgba(250, 230, 40, 140), ChannelMask::All);
    glass->SetPosition(FloatPoint{50, 18});
    port.DrawImage(glass.get());
    RefPtr<GImage> solid = GImageCreateSized(20, 20, ImageFormat::DibBgra32);
    GImageFill(*solid, ColorRgba(10, 200, 90, 255), ChannelMask::All);
    solid->SetPosition(FloatPoint{120, 10});
    port.DrawImage(solid.get());
    RefPtr<GBitmapFont> font = Arial();
    font->SetTextColor(ColorRgb(240, 240, 240));
    font->SetTextSize(12);
    font->DrawText(&port, FloatPoint{6, 52}, "Mizar Obsidian");
    font->SetTextSize(9);
    font->DrawText(&port, FloatPoint{6, 70}, "Gain -3.0 dB  Pan 12 L");
}

// A sheet of everything the port draws in software: lines of each kind in every octant, shapes,
// gradient fills and bevelled frames.
constexpr int32_t kSheetWidth = 320;
constexpr int32_t kSheetHeight = 200;

// Each scene is drawn into a window and into an image, and this one is also compared with a stored
// picture, so it may depend on nothing but the port and fixed values. Any change to it needs a new
// reference image.
void DrawSheet(DrawPort& port) {
    port.FillClip(ColorRgb(230, 226, 214));
    port.SetStrokeTransfer(PixelTransfer{});
    port.SetPaintTransfer(PixelTransfer{});
    // Lines from three centres to sixteen points around them: plain, antialiased, Wu.
    const float ends[][2] = {{30, 4},   {30, 14},  {30, 30},  {14, 30},   {4, 30},    {-14, 30},
                             {-30, 30}, {-30, 14}, {-30, 4},  {-30, -14}, {-30, -30}, {-14, -30},
                             {4, -30},  {14, -30}, {30, -30}, {30, -14}};
    for (int kind = 0; kind < 3; ++kind) {
        // Centres at x = 40, 115 and 190 with a reach of about 30 keep the three stars apart.
        const float cx = 40.0f + kind * 75.0f, cy = 40.0f;
        port.SetStrokeColor(ColorRgb(uint8_t(40 + kind * 60), 30, uint8_t(160 - kind * 40)));
        for (const auto& e : ends) {
            // The fractions keep the end points off whole pixels, so rounding and antialiasing
            // weights affect the result.
            const FloatPoint a{cx, cy}, b{cx + e[0] + 0.3f, cy + e[1] + 0.6f};
            if (kind == 2)
                port.StrokeWuLine(a, b);
            else
                port.StrokeLine(a, b, kind == 1);
        }
    }
    // Shapes.
    port.SetStrokeColor(ColorRgb(20, 90, 40));
    port.StrokeRect(FloatRect{240, 10, 270, 30});
    port.SetPaintColor(ColorRgba(200, 60, 30, 180));
    port.FillRect(FloatRect{275, 10, 305, 30});
    port.StrokeEllipse(FloatPoint{255, 52}, 14, 9);
    port.StrokeArc(FloatPoint{290, 52}, 12, 0, 0.5f, 4.0f);
    port.StrokeRoundRect(FloatRect{240, 66, 305, 80}, 5, 5);
    // Gradient fills, one cell per kind.
    for (int32_t kind = 0; kind <= 8; ++kind) {
        RefPtr<Gradient> g = GradientCreate();
        GradientSetStop(*g, ColorRgb(250, 200, 40), 0, 0.0f);
        GradientSetStop(*g, ColorRgb(40, 60, 200), 1, 0.6f);
        GradientSetStop(*g, ColorRgba(20, 160, 90, 200), 2, 1.0f);
        GradientSetKind(*g, kind);
        // Ramps 0 to 4 are used in turn, so kinds 5 to 8 take ramps 0 to 3 again.
        GradientSetRamp(*g, kind % 5);
        const float left = 8.0f + float(kind) * 34.0f;
        // Kinds 6 to 8 get an explicit segment, placed relative to their own cell from its
        // horizontal middle to its right edge.
        if (kind >= 6) g->geometry = FloatSegment{left + 15, 110, left + 30, 125};
        port.SetPaintGradient(g);
        port.FillRect(FloatRect{left, 96, left + 30, 136});
    }
    // The gradient is port state and would otherwise stay set for the drawing that follows.
    port.SetPaintGradient(nullptr);
    // Bevels and separator lines.
    port.FrameBevelA(FloatRect{8, 146, 68, 190});
    port.FrameBevelB(FloatRect{76, 146, 136, 190});
    port.FrameRoundBevelA(FloatRect{144, 146, 204, 190}, 6, 6);
    port.FrameRoundBevelB(FloatRect{212, 146, 272, 190}, 6, 6);
    port.DrawEtchedLine(280, 312, 160);
    port.DrawRaisedLine(280, 312, 170);
}

// The port draws into the very image it is opened on, so the returned image holds the scene once
// the port is released.
RefPtr<GImage> Offscreen(void (*scene)(DrawPort&), int32_t w, int32_t h) {
    RefPtr<GImage> im = GImageCreateSized(w, h, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    scene(*port);
    return im;
}

// Leaves every message to the default handling, so the window adds no drawing of its own to the
// scene.
gui::LRESULT PlainProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

// Pixels that differ between a grab (0x00BBGGRR through `at`) and the engine image.
template <typename At> int Differences(const GImage& expected, At at) {
    int n = 0;
    for (int32_t y = 0; y < expected.height; ++y)
        for (int32_t x = 0; x < expected.width; ++x) {
            const uint8_t* p = GImagePixelAddress(expected, x, y);
            // Image bytes run blue, green, red, and are packed here with red lowest to match the
            // grab. The background (40, 44, 52) becomes 0x342C28. Alpha is left out, since a
            // window has none to compare.
            const uint32_t want = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            n += at(x, y) != want;
        }
    return n;
}

// Window system events arrive asynchronously, so a single pass could miss some. Ten passes with
// pauses take at least 100 ms.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Paints the scene through a GdiPort over a real window and compares the window's pixels (and,
// on a real X server, the screen's) with the same scene drawn by an OffscreenPort.
void CheckWindowMatchesOffscreen(void (*scene)(DrawPort&), int32_t w, int32_t h, const std::string& name) {
    // Static because the toolkit's application object may refer to its arguments for as long as it
    // lives, beyond this call.
    static char arg0[] = "graphics_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    // Both window tests may run in one process, and the second finds the class already registered.
    if (!gui::IsWindowClassRegistered("GfxPortWindow"))
        gui::RegisterWindowClass({"GfxPortWindow", 0, PlainProc, 0, nullptr});
    gui::HWND window = gui::CreateWindowEx(0, "GfxPortWindow", "port", gui::WS_POPUP | gui::WS_VISIBLE, 40,
                                           40, w, h, nullptr, 0, nullptr);
    ASSERT_NE(window, nullptr);
    Settle();
    {
        // The port lives only in this block, so its reference to the window is dropped before
        // events are processed and the pixels are grabbed.
        RefPtr<DrawPort> port = GfxPortOpenForWindow(window);
        ASSERT_TRUE(port);
        EXPECT_EQ(port->window, window);
        EXPECT_NE(port->windowDc, nullptr);
        // A fresh port must be clipped to exactly the window's area, or parts of the scene would
        // be missing.
        EXPECT_EQ(port->ClipRegion().GetBox(), (IntRect{0, 0, w, h}));
        scene(*port);
    }
    Settle();
    const RefPtr<GImage> expected = Offscreen(scene, w, h);
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    ASSERT_NE(grab, nullptr);
    // An EXPECT rather than an ASSERT, so that on a mismatch the grab is still saved for
    // inspection and then freed. The mask drops the top byte, which Differences does not produce.
    EXPECT_EQ(
        Differences(*expected, [&](int32_t x, int32_t y) { return gui::BitmapPixel(grab, x, y) & 0xFFFFFF; }),
        0);
    gui::SaveBitmapToPng(grab, mizar::test::TestBinaryDir() + "/test-output/" + name + "_grab.png");
    gui::DeleteBitmap(grab);

    // Runs only on request, because on an ordinary desktop other windows could cover this one.
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = mizar::test::TestBinaryDir() + "/test-output/" + name + "_screen.png";
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        const gui::Rect r = gui::GetWindowRect(window);
        // Both checks come before any pixel is read, since reading outside a QImage is invalid.
        ASSERT_GE(screen.width(), r.left + w);
        ASSERT_GE(screen.height(), r.top + h);
        EXPECT_EQ(Differences(*expected,
                              [&](int32_t x, int32_t y) {
                                  // QRgb keeps red in the higher byte, so the channels are
                                  // repacked with red lowest, as Differences expects.
                                  const QRgb q = screen.pixel(r.left + x, r.top + y);
                                  return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                         uint32_t(qBlue(q)) << 16;
                              }),
                  0);
    }
    gui::DestroyWindow(window);
    Settle();
}

} // namespace

TEST(GfxGdiPort, PaintsARealWindowAsTheOffscreenPortDraws) {
    CheckWindowMatchesOffscreen(DrawScene, kWidth, kHeight, "window_port_scene");
}

TEST(GfxGdiPort, PaintsARealWindowWithTheDrawingSheet) {
    CheckWindowMatchesOffscreen(DrawSheet, kSheetWidth, kSheetHeight, "drawing_sheet");
}

TEST(GfxOffscreenPort, DrawingSheetMatchesItsReference) {
    const RefPtr<GImage> sheet = Offscreen(DrawSheet, kSheetWidth, kSheetHeight);
    // Written before any check, so the picture is there to look at even when the reference is
    // missing or differs.
    const std::string written = test::WriteTestPng(*sheet, "drawing_sheet");
    QImage reference(QString(MIZAR_TEST_REFERENCE_DIR) + "drawing_sheet.png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    // On a little-endian machine ARGB32 lies in memory as blue, green, red, alpha, the same as
    // Bgra32, so rows can be compared as raw bytes.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(reference.width(), sheet->width);
    ASSERT_EQ(reference.height(), sheet->height);
    int differing = 0;
    // Counts differing rows, not pixels, and compares alpha too. Going row by row over 4 * width
    // bytes leaves out any padding at the row ends.
    for (int32_t row = 0; row < sheet->height; ++row)
        differing +=
            std::memcmp(reference.constScanLine(row), sheet->Row(row), 4 * size_t(sheet->width)) != 0;
    EXPECT_EQ(differing, 0) << "rows differ from the reference; see " << written;
}

// Runs the window tests in a child under a virtual X server, where the window reaches a real screen.
TEST(GfxGdiPort, ScreenOfAVirtualXServerShowsThePortsPixels) {
    // Keeps the child from starting another virtual server if this test is run there.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    // The pattern selects the two window tests above but not this one. A result of 0 means the
    // child's tests passed.
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("GfxGdiPort.PaintsARealWindow*"), 0) << "the child's grab differs; run it by hand";
}
