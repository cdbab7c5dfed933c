// A panel window in a host window shows exactly the offscreen image its paint drew: grabbed from
// the widget here, and from the screen of a virtual X server when one can be started.
#include "widgets/core/panel_window.h"

#include "graphics/builtin_items.h"
#include "graphics/font.h"
#include "graphics/ports.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

// The host is 40 larger than this in both directions and the panel sits at 20, 20, so a 20 pixel
// margin stays around it. The scene, the opened rectangle and the compared area all use these two
// values and must change together.
constexpr int32_t kPanelW = 260;
constexpr int32_t kPanelH = 140;

// Paints a small panel face through the paint scope, as the root does with its view tree.
class ScenePainter : public InputSink {
public:
    explicit ScenePainter(PluginPanelWindow& w) : window_(w) {
        int32_t id = 0;
        // Looked up once, before the first paint. SinkPaint tests font_ and leaves the label out
        // when it is empty, so the image comparison still works without text.
        FontFromResourceItem(font_, BuiltinResourceItem("arial"), id);
    }
    bool SinkPaint(const PanelInputEvent&) override {
        DrawPort* port = nullptr;
        // A refused begin returns before the counter moves, so paints tells how many times the
        // scene was really drawn, not how many paint events came in.
        if (!window_.PluginWindowBeginPaint(port, gui::Rect{0, 0, kPanelW, kPanelH}, 1)) return true;
        ++paints;
        port->FillClip(ColorRgb(36, 40, 48));
        port->SetPaintTransfer(PixelTransfer{});
        // Each row gets its own colour and opacity, so a shifted or swapped row shows up in the
        // comparison. Row 10 has red 90 and alpha 140, row 59 has red 237 and alpha 238; both stay
        // under 256, so the narrowing casts lose nothing.
        for (int32_t y = 10; y < 60; ++y) {
            port->SetPaintColor(ColorRgba(uint8_t(60 + y * 3), 140, 220, uint8_t(120 + y * 2)));
            port->FillSpan(12, 120 + y, y);
        }
        port->SetStrokeColor(ColorRgb(250, 210, 60));
        port->StrokeEllipse(FloatPoint{200, 50}, 30, 30);
        port->SetPaintColor(ColorRgb(190, 60, 40));
        port->FillRect(FloatRect{20, 80, 120, 120});
        if (font_) {
            font_->SetTextColor(ColorRgb(235, 235, 235));
            font_->SetTextSize(12);
            font_->DrawText(port, FloatPoint{140, 100}, "Panel 1");
        }
        // Closes the scope opened above; the drawing has to be finished by now, because the test
        // compares the window with the image left behind here.
        window_.PluginWindowEndPaint(port);
        return true;
    }
    int paints = 0;

private:
    PluginPanelWindow& window_;
    RefPtr<GFont> font_;
};

gui::LRESULT HostProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

// Events from the window system arrive in their own time, so one pass over the queue could end
// before the first paint. Ten passes with 10 ms between them give it about 100 ms.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Pixels where a grab (0x00BBGGRR through `at`) differs from the offscreen image's top-left part.
template <typename At> int Differences(const GImage& image, At at) {
    int n = 0;
    // The bounds are the panel's, not the image's, since the shared image may be larger than this
    // panel. It must be at least this large, as nothing here checks the address.
    for (int32_t y = 0; y < kPanelH; ++y)
        for (int32_t x = 0; x < kPanelW; ++x) {
            const uint8_t* p = GImagePixelAddress(image, x, y);
            // The image bytes are blue, green, red in memory. The background 36, 40, 48 lies there
            // as 48, 40, 36 and packs to 0x00302824, the same layout the grab delivers.
            n += at(x, y) != (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return n;
}

} // namespace

TEST(PanelScreen, OnePaintShowsTheOffscreenImage) {
    // Static, so the argument strings outlive this test body, however long the gui layer keeps the
    // pointers.
    static char arg0[] = "widgets_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    if (!gui::IsWindowClassRegistered("PanelScreenHost"))
        gui::RegisterWindowClass({"PanelScreenHost", 0, HostProc, 0, nullptr});
    gui::HWND host = gui::CreateWindowEx(0, "PanelScreenHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 50,
                                         40, kPanelW + 40, kPanelH + 40, nullptr, 0, nullptr);
    ASSERT_NE(host, nullptr);
    // The offscreen image is shared state. Emptying it first means the image found after the paint
    // was made by this test.
    PanelOffscreenImage() = nullptr;
    {
        // This block ends the panel's life before the host window is destroyed below.
        PluginPanelWindow panel;
        ScenePainter painter(panel);
        panel.PluginWindowOpen(host, gui::Rect{20, 20, 20 + kPanelW, 20 + kPanelH});
        // Set before the panel is shown, so that the first paint already finds the painter.
        panel.PluginWindowSetSink(&painter);
        panel.PluginWindowShow(true);
        Settle();
        // The window system may expose the panel more than once. Every paint draws the same scene,
        // so a repeat does not disturb the comparison.
        ASSERT_GE(painter.paints, 1);
        ASSERT_TRUE(PanelOffscreenImage());
        const GImage& image = *PanelOffscreenImage();

        gui::BitmapObject* grab = gui::GrabWindowToBitmap(panel.Window());
        ASSERT_NE(grab, nullptr);
        EXPECT_EQ(Differences(image, [&](int32_t x, int32_t y) { return gui::BitmapPixel(grab, x, y); }), 0);
        const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
        std::filesystem::create_directories(out);
        gui::SaveBitmapToPng(grab, out + "panel_window_grab.png");
        gui::DeleteBitmap(grab);

        if (std::getenv("MIZAR_SCREEN_CHECK")) {
            const std::string shot = out + "panel_window_screen.png";
            ASSERT_TRUE(gui::GrabScreenToPng(shot));
            const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
            // Asks where the panel's client origin landed instead of adding up 50 + 20 and 40 +
            // 20, since the window system has the last word on placement.
            gui::Point at{0, 0};
            gui::ClientToScreen(panel.Window(), &at);
            // The loops read screen pixels up to this corner, and QImage::pixel has no valid
            // answer outside the image.
            ASSERT_GE(screen.width(), at.x + kPanelW);
            ASSERT_GE(screen.height(), at.y + kPanelH);
            EXPECT_EQ(Differences(image,
                                  [&](int32_t x, int32_t y) {
                                      const QRgb q = screen.pixel(at.x + x, at.y + y);
                                      // QRgb holds red in the high colour byte, the grab layout
                                      // holds it in the low one. 0xFF242830 becomes 0x00302824,
                                      // with the alpha dropped.
                                      return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                             uint32_t(qBlue(q)) << 16;
                                  }),
                      0);
        }
    }
    gui::DestroyWindow(host);
    Settle();
}

// Runs the test above in a child under a virtual X server, where the panel reaches a real screen.
TEST(PanelScreen, VirtualXServerScreenShowsThePanel) {
    // Keeps a process that already runs the screen check from starting another one.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("PanelScreen.OnePaint*"), 0) << "the screen differs; run it by hand";
}
