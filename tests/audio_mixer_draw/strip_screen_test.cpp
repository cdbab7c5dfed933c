// Strips of knobs, meters with their scale, value boxes and faders drawn into a back buffer and
// shown in a real window; under a virtual X server the screen shows what the window drew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "audio/mixer/knob.h"
#include "audio/mixer/strip_boxes.h"
#include "audio/mixer/strip_texts.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "port_fixture.h"
#include "testsupport/gui_screen.h"

namespace mizar::audio::mixer {
namespace {

gui::DrawSurface*& Shown() {
    static gui::DrawSurface* s = nullptr;
    return s;
}

gui::LRESULT BufferProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    if (m == gui::WM_PAINT) {
        gui::PaintInfo info;
        gui::HDC dc = gui::BeginPaint(w, &info);
        if (Shown()) Shown()->CopyTo(dc, info.paint.left, info.paint.top, info.paint);
        gui::DeleteDC(dc);
        gui::EndPaint(w, &info);
        return 0;
    }
    return gui::DefWindowProc(w, m, wp, lp);
}

class StripScreen : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        StripBoxes() = StripBoxState{};
        app::SetBackColorRef(0x02FFFFFF);
        app::EraseBox(0, 0, kWidth, kHeight);
        app::SetForeColorRef(0x02000000);
    }
    void TearDown() override {
        Shown() = nullptr;
        PortTest::TearDown();
    }
    // One strip 61 pixels wide: two EQ knobs, a meter with its scale, a fader and its value box.
    void Strip(int32_t object, int x, int volume, int level, int eq) {
        DrawRotaryKnob(x + 2, 4, 28, 28, eq, true);
        DrawRotaryKnob(x + 31, 4, 28, 28, 300 - eq, true);
        LevelMeter m;
        m.left = x + 4, m.top = 40, m.width = 6, m.segment_height = 5;
        LevelMeterDrawFrame(m, kMeterSegments);
        LevelMeterDraw(m, level, 1);
        MeterScaleDraw(x + 12, 40, kMeterSegments * 5, 4, 0);
        VolumeFaderDraw(object, x + 30, 40, 20, kMeterSegments * 5, volume);
        ValueBoxDraw(x + 2, 166, 57, 14, DecibelText(uint32_t(volume) << 24), 0);
    }
};

TEST_F(StripScreen, KnobsMetersAndValueBoxesShowInARealWindow) {
    Strip(1, 0, 90, 18, 150);
    Strip(2, 64, 127, 24, 0);
    Strip(3, 128, 64, 9, 300);
    Strip(4, 192, 0, 0, 75);
    // The fader is drawn again only for a new value of its object.
    EXPECT_FALSE(VolumeFaderDraw(1, 30, 40, 20, kMeterSegments * 5, 90));
    EXPECT_TRUE(VolumeFaderDraw(1, 30, 40, 20, kMeterSegments * 5, 91));
    EXPECT_TRUE(VolumeFaderDraw(1, 30, 40, 20, kMeterSegments * 5, 90));
    // The cap: the top of its travel at 127, the bottom at 0.
    EXPECT_EQ(VolumeFaderCapTop(40, 120, 127), 40);
    EXPECT_EQ(VolumeFaderCapTop(40, 120, 0), 40 + 120 - 7);
    EXPECT_EQ(px(64 + 31, 40 + 1), kBlack); // strip 2's cap at the top
    // A narrow box and a small "0" show no text.
    ValueBoxDraw(260, 166, 30, 14, "-12.5", 0);
    ValueBoxDraw(260, 190, 50, 10, "0", 0);
    ValueBoxDraw(260, 210, 50, 14, "0", 0);
    EXPECT_EQ(count(262, 168, 26, 10, kBlack), 0);
    EXPECT_EQ(count(262, 192, 46, 6, kBlack), 0);
    EXPECT_GT(count(262, 212, 46, 10, kBlack), 0);

    gui::RegisterWindowClass({"StripView", 0, BufferProc, 0, nullptr});
    Shown() = surface.get();
    gui::HWND window =
        gui::CreateWindowEx(0, "StripView", "", gui::WS_POPUP, 0, 0, kWidth, kHeight, nullptr, 0, nullptr);
    ASSERT_TRUE(window);
    gui::ShowWindow(window, gui::SW_SHOW);
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    surface->SavePng(out + "strips_buffer.png");
    ASSERT_TRUE(gui::GrabWindowToPng(window, out + "strips_window.png"));
    // The window's own image is the buffer it copies.
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    ASSERT_NE(grab, nullptr);
    int differ = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differ += gui::BitmapPixel(grab, x, y) != px(x, y);
    gui::DeleteBitmap(grab);
    EXPECT_LT(differ, kWidth * kHeight / 100) << "the window shows the buffer";
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = out + "strips_screen.png";
        double differ = 1;
        for (int i = 0; i < 40 && differ >= 0.02; ++i) {
            test::SettleScreen();
            ASSERT_TRUE(gui::GrabScreenToPng(shot));
            differ = test::ScreenDifference(window, shot);
        }
        EXPECT_LT(differ, 0.02);
    }
    gui::DestroyWindow(window);
}

TEST(StripScreenXvfb, VirtualXServerShowsTheStrips) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("StripScreen.KnobsMetersAndValueBoxesShowInARealWindow"), 0)
        << "the screen differs; run it by hand";
}

} // namespace
} // namespace mizar::audio::mixer
