// The mixer's windows on a screen: a 61- and a 100-pixel strip of a channel with a plug-in drawn
// into a real window, the insert field's plug-in menu, and, under a virtual X server, the pictures
// of the strips, the plug-in window, the configuration window and the "Pan " window.
#include <filesystem>

#include "app/platform/gdi.h"
#include "audio/mixer/strip_selection.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/insert_field.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

// Last: it brings Qt, whose keyword macros clash with the port's names.
#include "testsupport/gui_screen.h"

namespace mizar::audio::inserttest {
namespace {

namespace fs = std::filesystem;

// The buffer holds both strips side by side: 61 pixels from x 0 and 100 pixels from x 66, which
// ends at 166.
constexpr int kWidth = 170, kHeight = 420;

// A window procedure gets no context argument, so the surface to paint is found through this one
// process-wide pointer. It does not own the surface, and null means there is nothing to copy.
gui::DrawSurface*& Shown() {
    static gui::DrawSurface* s = nullptr;
    return s;
}

// Copies just the rectangle to be repainted, to the same place it has in the buffer. BeginPaint
// and EndPaint run even without a surface, so the paint request is still answered.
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

// The returned path ends in a slash, so callers append a bare file name: a variable of /tmp/a
// gives /tmp/a/. An empty variable counts as unset.
std::string ShotDir() {
    const char* out = std::getenv("MIZAR_SCREENSHOT_DIR");
    const std::string dir = out && *out ? std::string(out) + "/" : test::TestBinaryDir() + "/test-output/";
    fs::create_directories(dir);
    return dir;
}

class MixerScreens : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        static char arg0[] = "audio_mixer_insert_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        OpenDriver("screens.wav");
        NewSong();
        // A full strip: level area with fader, pan and meter beside the inserts and I/O.
        uint8_t* ch = Input();
        platform::put_le32(ch + chn::kFlags, le32(ch + chn::kFlags) | 0x1u | 0x2u | 0x20u | 0x2f000u);
        // Both objects sit on the same channel, so the strips differ in width alone and one
        // plug-in must show in both.
        narrow = AudioObjectOn(Input());
        wide = AudioObjectOn(Input());
        put_le16(Object(narrow) + environment::envobj::kWidth, 61);
        put_le16(Object(wide) + environment::envobj::kWidth, 100);
        InsertMenus().no_window_for_new_plugins = true;
    }
    // The surface and device are locals of the test body and are gone by now, also after a failed
    // assertion left it early. Both global pointers are cleared before the base fixture shuts
    // down.
    void TearDown() override {
        Shown() = nullptr;
        app::SetGdiDevice(nullptr);
        InsertFixture::TearDown();
    }
    // Looks the object up anew on each call, so the fixture keeps numbers and not pointers into
    // the song.
    uint8_t* Object(int32_t n) const { return song->ptr(song::EnvObjectByNumber(n)); }
    int32_t narrow = -1, wide = -1;
};

TEST_F(MixerScreens, StripsOf61And100PixelsAndTheInsertMenuShowOnTheScreen) {
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    ASSERT_NE(InsertSetPlugin(Input(), gainer, 0, nullptr, true), nullptr);

    // The insert field's menu, as a click opens it.
    const std::string out = ShotDir();
    // An old picture is removed first, so finding the file afterwards proves that this click made
    // it.
    fs::remove(out + "insert_menu.png");
    // Both popup hooks have to be set before the click. Command 0 picks no entry, which is why the
    // click reports a shown menu and not a chosen plug-in.
    gui::ChoosePopupCommandForTest(0);
    gui::GrabNextPopupForTest(out + "insert_menu.png");
    EXPECT_EQ(InsertFieldClick(Input(), 1, false, false, 20, 20, nullptr), InsertFieldAction::kMenuShown);
    EXPECT_TRUE(fs::exists(out + "insert_menu.png"));

    // The device draws into the surface, so the surface is declared first and destroyed last.
    gui::DrawSurface surface(kWidth, kHeight);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    view::ResetPortLayer();
    app::SetGdiDevice(&device);
    app::InitFonts();
    view::PortLayer().window_current = true;
    view::PortSetPanelRect(view::RectRecord{0, 0, kWidth, kHeight});
    view::PortResetClip();
    view::Port().drawing = 1;
    app::SetBackColorRef(0x02FFFFFF);
    app::EraseBox(0, 0, kWidth, kHeight);
    const int32_t h61 = StripDraw(0, 0, Object(narrow), narrow);
    const int32_t h100 = StripDraw(66, 0, Object(wide), wide);
    EXPECT_GT(h61, 200);
    EXPECT_GT(h100, 200);
    // Both show the plug-in's insert field.
    for (int32_t n : {narrow, wide}) {
        int inserts = 0;
        for (const StripBox& b : StripComputeLayout(Object(n)).boxes)
            inserts += b.part == StripPart::kInsert;
        EXPECT_GE(inserts, 1) << n;
    }
    EXPECT_EQ(StripInsertText(Input(), 0), "Gainer");
    // The mixer's selected channel: its strip carries a frame along its inner edge.
    const int wide_family = Object(wide)[147], wide_channel = int16_t(platform::le16(Object(wide) + 142));
    // This is the wide strip's leftmost column, sampled unselected as the reference for both the
    // change and the return.
    const uint32_t before = surface.Pixel(66, 100);
    ChannelStripSelection(wide_family, wide_channel, true);
    StripDraw(66, 0, Object(wide), wide);
    EXPECT_EQ(surface.Pixel(66, 100), 0xD07820u);
    EXPECT_EQ(surface.Pixel(66 + 1, 100), 0xD07820u);
    EXPECT_NE(surface.Pixel(66, 100), before);
    ChannelStripSelection(wide_family, wide_channel, false);
    StripDraw(66, 0, Object(wide), wide);
    EXPECT_EQ(surface.Pixel(66, 100), before) << "and loses it again";

    gui::RegisterWindowClass({"MixerStripView", 0, BufferProc, 0, nullptr});
    // Set before the window is shown, or its first paint would find no surface and copy nothing.
    Shown() = &surface;
    gui::HWND window = gui::CreateWindowEx(0, "MixerStripView", "", gui::WS_POPUP, 0, 0, kWidth, kHeight,
                                           nullptr, 0, nullptr);
    ASSERT_TRUE(window);
    gui::ShowWindow(window, gui::SW_SHOW);
    surface.SavePng(out + "mixer_strips_buffer.png");
    ASSERT_TRUE(gui::GrabWindowToPng(window, out + "mixer_strips_window.png"));
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = out + "mixer_strips_screen.png";
        // Starting at 1 forces at least one grab. The screen may lag behind the window, so up to
        // 40 grabs are tried until less than 2 percent differs.
        double differ = 1;
        for (int i = 0; i < 40 && differ >= 0.02; ++i) {
            test::SettleScreen();
            ASSERT_TRUE(gui::GrabScreenToPng(shot));
            differ = test::ScreenDifference(window, shot);
        }
        EXPECT_LT(differ, 0.02) << "the screen shows the strips as drawn";
    }
    // Destroyed while the surface still exists, because a later paint would read from it.
    gui::DestroyWindow(window);
}

// The pictures the mixer's windows take of themselves, taken again on a real X server.
TEST(MixerScreensXvfb, TheMixerWindowsShowOnAVirtualXServer) {
    // Keeps a run already under the virtual server from starting another one.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    const std::string out = test::TestBinaryDir() + "/test-output/mixer-screens";
    fs::remove_all(out);
    fs::create_directories(out);
    // Set before the child starts, as it inherits the environment, and unset afterwards so later
    // tests in this process do not write here.
    setenv("MIZAR_SCREENSHOT_DIR", out.c_str(), 1);
    setenv("MIZAR_SHOTS", out.c_str(), 1);
    const int status = test::RunSelfUnderXvfb(
        "MixerScreens.*:PluginWindowTest.AnEmptySlotGivesTheBareWindowAndModesBringToFrontOrClose:"
        "PluginWindowTest.TheControlsViewMovesAParameterThatIsHeardSavedAndShownAgain:"
        "ConfigWindow.OpensOnTheFamilyWithItsTitlesAndRows:"
        "PanWindow.OpensTitledWithTheChannelAndItsDragsSetAngleAndDiversity");
    unsetenv("MIZAR_SCREENSHOT_DIR");
    unsetenv("MIZAR_SHOTS");
    EXPECT_EQ(status, 0) << "run the filter by hand under xvfb-run";
    // A skipped or misspelled test in the filter can still leave the status at 0, so each picture
    // is checked too. The strips' screen picture is written only inside the screen check, so it
    // also shows that this branch was entered.
    for (const char* name : {"insert_menu.png", "mixer_strips_screen.png", "plugin_window_empty.png",
                             "plugin_window_controls.png", "config-window.png", "pan-window.png"})
        EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
}

} // namespace
} // namespace mizar::audio::inserttest
