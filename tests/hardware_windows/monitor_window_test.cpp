// The MIDI monitor on screen: an MDI child with the Edit and View menus whose rows follow the log,
// and its picture under a virtual X server.
#include "hardware/windows/device_window_view.h"
#include "testsupport/checkout_paths.h"

#include "app/menu_items.h"
#include "app/window_record.h"
#include "hardware/surface/files.h"
#include "hardware/surface/monitor.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/windows/monitor_window_view.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "windows_fixture.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace mizar;
using namespace mizar::hardware::surface;

namespace {

// The parent test removes and looks for this file and the child run under Xvfb writes it, so both
// processes have to build the same path from it.
std::string MonitorShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-midi-monitor.png";
}
// Time in milliseconds that the fixture's cases set by hand. It is a global because the clock hook
// installed in Open is a plain function with no object to read from.
uint32_t g_now = 0;
uint32_t monitor_clock() {
    return g_now;
}

class MonitorWindowTest : public WindowsTest {
protected:
    // Windows go first, while the surface layer they show still exists. The clock hook and the
    // window host are global too, so they are put back before the next test, and the base fixture
    // is taken down last.
    void TearDown() override {
        CloseAllSurfaceWindows();
        ResetSurfaceLayerForTest();
        SetSurfaceClock(nullptr);
        SurfaceWindowHostSet() = SurfaceWindowHost{};
        WindowsTest::TearDown();
    }
    SurfaceWindow* Open() {
        OpenFrameAndSong();
        ResetSurfaceLayerForTest();
        SetSurfaceProgramFolder(SURFACE_FILES_ROOT);
        EXPECT_EQ(InitSurfaceSubsystem(), 1);
        InstallSurfaceWindowViews();
        // The clock is replaced before the monitor opens, so that logged times come from g_now and
        // not from real time.
        SetSurfaceClock(&monitor_clock);
        // Both option bytes are written after the subsystem has started, which gives each case the
        // same filter bits whatever the preferences held.
        SurfaceGlobalPrefs()[kMonitorOptionByte] = 0x40;
        SurfaceGlobalPrefs()[kMonitorTypeByte] = 0;
        SetSurfaceWindowOpenPosition(10, 10, 900, 300);
        EXPECT_EQ(OpenSurfaceWindowKind(kMonitorWindow), 1);
        return FindSurfaceWindow(nullptr, uint32_t(kMonitorWindow) << 16 | kAnyData | kAnyDevice, nullptr,
                                 nullptr);
    }
    // The traffic of the cases: two bytes within a millisecond, a 40-byte SysEx, input.
    void Traffic() {
        auto log = [](uint8_t dir, uint16_t port, std::vector<uint8_t> b) {
            EXPECT_TRUE(LogSurfaceMidi(dir, port, b.data(), int32_t(b.size())));
        };
        // 45296789 ms is 12 h 34 min 56 s and 789 ms after midnight, the "12:34:56.789" the test
        // looks for. The next two sends share this time and port and so fall under one header.
        g_now = 45296789;
        log(1, 0, {0x90, 0x3C});
        log(1, 0, {0x7F});
        g_now += 12;
        std::vector<uint8_t> sysex = {0xF0, 0x00, 0x00, 0x66, 0x10, 0x12, 0x00};
        // Seven bytes are there already, so 32 characters bring the message to 39 and the closing
        // F7 makes 40. The text has 36 characters, so the loop stops before its terminating zero.
        for (const char* t = "Hello, surface! Bytes in the monitor"; sysex.size() < 39; ++t)
            sysex.push_back(uint8_t(*t));
        sysex.push_back(0xF7);
        log(1, 0, sysex);
        g_now += 250;
        log(0, 1, {0xB0, 0x07, 0x64});
        g_now += 3;
        log(1, 0, {0xE0, 0x00, 0x40});
        MonitorIdle();
    }
    // Waits about 300 ms in all, 15 rounds of 20 ms, so that events from the X server have time to
    // arrive. The limit of 50 messages a round keeps a window that posts without end from hanging
    // the test.
    void Pump() {
        for (int i = 0; i < 15; ++i) {
            gui::Msg m;
            for (int k = 0; k < 50 && gui::PeekMessage(&m); ++k)
                gui::DispatchMessage(&m);
            gui::ProcessPendingEvents();
            usleep(20000);
        }
    }
    // Searches each menu of the monitor, not just View, for the whole title, including the leading
    // space and the "|" parts. An entry with kind 0 ends a list. If nothing matches, the failure
    // is recorded and the first menu is returned, so that the reference stays valid.
    app::MenuItem& ViewItem(const char* title) {
        for (app::MenuItem* bar = MonitorWindowMenus(); bar->kind; ++bar)
            for (app::MenuItem* i = bar->list; i && i->kind; ++i)
                if (i->title && std::strcmp(i->title, title) == 0) return *i;
        ADD_FAILURE() << title;
        return *MonitorWindowMenus();
    }
    // One handler both answers questions and carries out the command. A question flag above the
    // item's low parameter byte asks for state; Choose sends that byte alone, which performs the
    // action.
    int16_t Ask(app::MenuItem& item, uint16_t what) {
        return item.handler(int16_t(what | (item.parameter & 0xFF)));
    }
    void Choose(app::MenuItem& item) { item.handler(int16_t(item.parameter & 0xFF)); }
};

TEST_F(MonitorWindowTest, OpensWithItsMenusAndFollowsTheLog) {
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->menus, MonitorWindowMenus());
    EXPECT_EQ(gui::GetWindowText(r->window), "MIDI Monitor");
    Traffic();
    const std::vector<MonitorLine>& lines = MonitorLines();
    // One line for the joined short sends, three for the 40-byte SysEx at 16 bytes a row (16 + 16
    // + 8), and one each for the input and the last output.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].header.substr(0, 13), "12:34:56.789 ");
    EXPECT_EQ(lines[0].hex, "90 3C 7F "); // one header over both sends
    EXPECT_EQ(lines[1].offset, 0x00);
    EXPECT_EQ(lines[2].offset, 0x10);
    EXPECT_EQ(lines[3].offset, 0x20);
    // The View items are checked while their bit is clear; " MIDI In" off hides and drops input.
    app::MenuItem& in = ViewItem(" MIDI In");
    EXPECT_EQ(Ask(in, app::kMenuAsksChecked), 1);
    Choose(in);
    EXPECT_EQ(Ask(in, app::kMenuAsksChecked), 0);
    EXPECT_EQ(MonitorLines().size(), 5u);
    app::MenuItem& copy = ViewItem(" Copy|^C|Copies the selection to the Clipboard");
    EXPECT_EQ(Ask(copy, app::kMenuAsksEnabled), 1);
    Choose(copy);
    // Nothing was selected, yet Copy is enabled and the text holds the log's lines. The input
    // line, hidden just before, must be absent from it.
    const std::string text = gui::ClipboardText();
    EXPECT_EQ(text.find("Input"), std::string::npos) << text;
    EXPECT_EQ(text.find("B0 07 64"), std::string::npos) << text;
    EXPECT_NE(text.find("12:34:56.789 Output: "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n90 3C 7F \r\n"), std::string::npos) << text;
    Choose(in);
    // Clear empties the window; Clear is then disabled.
    app::MenuItem& clear = ViewItem(" Clear|BS|Deletes the selection");
    Choose(clear);
    EXPECT_EQ(MonitorLineCount(), 0);
    EXPECT_EQ(Ask(clear, app::kMenuAsksEnabled), 0);
    // Closing the window frees the log.
    gui::SendMessage(r->window, gui::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(MonitorLogOpen());
}

TEST_F(MonitorWindowTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Traffic();
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    Pump();
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, MonitorShotPath()));
}

TEST(MonitorWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(std::filesystem::path(MonitorShotPath()).parent_path());
    // An old picture would satisfy the check at the end, so it is deleted before the child starts.
    std::filesystem::remove(MonitorShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("MonitorWindowTest.PictureUnderXvfb"), 0);
    // GoogleTest does not count a skipped test as a failure, so a zero status alone would not
    // prove that the child took the picture.
    EXPECT_TRUE(std::filesystem::exists(MonitorShotPath()));
}

} // namespace
