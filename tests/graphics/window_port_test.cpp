// A GdiPort painting a real toolkit window shows exactly what an OffscreenPort draws into an image:
// grabbed from the widget here, and from the screen of a virtual X server when one can be started.
#include "graphics/bitmap_font.h"
#include "graphics/builtin_items.h"
#include "graphics/ports.h"
#include "graphics/stream.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "png_output.h"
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
        port.SetPaintColor(ColorRgba(uint8_t(y * 8), 120, 200, uint8_t(100 + y * 5)));
        port.FillSpan(6, 70 + y, y);
    }
    RefPtr<GImage> glass = GImageCreateSized(40, 30, ImageFormat::Bgra32);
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

RefPtr<GImage> OffscreenScene() {
    RefPtr<GImage> im = GImageCreateSized(kWidth, kHeight, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    DrawScene(*port);
    return im;
}

gui::LRESULT PlainProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

// Pixels that differ between a grab (0x00BBGGRR through `at`) and the engine image.
template <typename At> int Differences(const GImage& expected, At at) {
    int n = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = GImagePixelAddress(expected, x, y);
            const uint32_t want = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            n += at(x, y) != want;
        }
    return n;
}

void Settle() {
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST(GfxGdiPort, PaintsARealWindowAsTheOffscreenPortDraws) {
    static char arg0[] = "graphics_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    gui::RegisterWindowClass({"GfxPortWindow", 0, PlainProc, 0, nullptr});
    gui::HWND w = gui::CreateWindowEx(0, "GfxPortWindow", "port", gui::WS_POPUP | gui::WS_VISIBLE, 40, 40,
                                      kWidth, kHeight, nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    Settle();
    {
        RefPtr<DrawPort> port = GfxPortOpenForWindow(w);
        ASSERT_TRUE(port);
        EXPECT_EQ(port->window, w);
        EXPECT_NE(port->windowDc, nullptr);
        EXPECT_EQ(port->ClipRegion().GetBox(), (IntRect{0, 0, kWidth, kHeight}));
        DrawScene(*port);
    }
    Settle();
    const RefPtr<GImage> expected = OffscreenScene();
    test::WriteTestPng(*expected, "window_port_scene");

    gui::BitmapObject* grab = gui::GrabWindowToBitmap(w);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(
        Differences(*expected, [&](int32_t x, int32_t y) { return gui::BitmapPixel(grab, x, y) & 0xFFFFFF; }),
        0);
    gui::SaveBitmapToPng(grab, mizar::test::TestBinaryDir() + "/test-output/window_port_grab.png");
    gui::DeleteBitmap(grab);

    // On a real X server the screen itself must show the same pixels.
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = mizar::test::TestBinaryDir() + "/test-output/window_port_screen.png";
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        const gui::Rect r = gui::GetWindowRect(w);
        ASSERT_GE(screen.width(), r.left + kWidth);
        EXPECT_EQ(Differences(*expected,
                              [&](int32_t x, int32_t y) {
                                  const QRgb q = screen.pixel(r.left + x, r.top + y);
                                  return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                         uint32_t(qBlue(q)) << 16;
                              }),
                  0);
    }
    gui::DestroyWindow(w);
    Settle();
}

// Runs the test above in a child under a virtual X server, where the window reaches a real screen.
TEST(GfxGdiPort, ScreenOfAVirtualXServerShowsThePortsPixels) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {"xvfb-run",
                                     "-a",
                                     "-s",
                                     "-screen 0 640x480x24",
                                     "env",
                                     "QT_QPA_PLATFORM=xcb",
                                     "MIZAR_SCREEN_CHECK=1",
                                     self,
                                     "--gtest_filter=GfxGdiPort.PaintsARealWindowAsTheOffscreenPortDraws"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "xvfb-run", &quiet, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's grab differs; run it by hand";
}
