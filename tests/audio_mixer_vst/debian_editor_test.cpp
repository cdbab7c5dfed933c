// A Debian lsp plug-in's own editor opened in a program window on a virtual X server: the screen
// under the window shows the editor's drawing. Skipped where the plug-in or the server is missing.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The audio headers come before Qt's, whose `slots` keyword is a macro.
#include "audio/engine/insert_slots.h"
#include "audio/mixer/windows/plugin_window.h"

#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "audio/mixer/vst/vst_editor.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "testsupport/gui_screen.h"
#include "testsupport/testsupport.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

const std::string kDelay = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";

// The number of different colours on the screen inside the window's rectangle.
size_t ColoursUnder(gui::HWND window, const std::string& screen_png) {
    const gui::Rect r = gui::GetWindowRect(window);
    const QImage shot = QImage(QString::fromStdString(screen_png)).convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (shot.valid(x, y)) colours.insert(shot.pixel(x, y));
    return colours.size();
}

class DebianEditor : public VstFolder {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The packaged library and its drawing libraries keep memory of their own after unloading.
        __lsan_disable();
#endif
        VstFolder::SetUp();
    }
    void TearDown() override {
        VstFolder::TearDown();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

TEST_F(DebianEditor, DrawsInsideTheProgramWindow) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs on the virtual X server (below)";
    if (!fs::exists(kDelay)) GTEST_SKIP() << "lsp-plugins-vst is not installed";
    static char arg0[] = "audio_vst_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    VstEditorSetNativeIdSource(gui::NativeWindowId);
    fs::create_symlink(kDelay, home_ + "/delay.so");
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry entry;
    entry.path = home_ + "/delay.so";
    VstPluginOpen(*record, entry);
    VstPluginWrapper w(std::move(record));
    ASSERT_EQ(w.OpenPlugin(256, 48000, 1024), 0);
    gui::HWND window = VstEditorOpenWindow(w, "Delay");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(w.editorOpen, 1);
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const std::string shot = out + "lsp_editor_screen.png";
    // The editor draws from its idle calls; the screen is taken until it shows the drawing.
    size_t colours = 0;
    // Bounded only for a broken editor: a drawing one shows within a few rounds.
    for (int i = 0; i < 150 && colours < 16; ++i) {
        test::SettleScreen();
        VstEditorIdleTick(window);
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        colours = ColoursUnder(window, shot);
    }
    EXPECT_GE(colours, 16u) << "the editor drew its controls";
    VstEditorCloseWindow(window);
    EXPECT_EQ(w.editorOpen, 0);
    VstEditorSetNativeIdSource(nullptr);
}

// In the mixer's plug-in window the editor opens below the 42-pixel header, the window as tall as
// the editor and the header.
TEST_F(DebianEditor, ShowsBelowThePluginWindowHeader) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs on the virtual X server (below)";
    if (!fs::exists(kDelay)) GTEST_SKIP() << "lsp-plugins-vst is not installed";
    static char arg0[] = "audio_vst_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    fs::create_symlink(kDelay, home_ + "/delay.so");
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry entry;
    entry.path = home_ + "/delay.so";
    VstPluginOpen(*record, entry);
    VstPluginWrapper w(std::move(record));
    ASSERT_EQ(w.OpenPlugin(256, 48000, 1024), 0);
    InsertRecord insert;
    insert.instance = &w;
    insert.vendor = kVendorVst;
    insert.flags = kPluginOwnEditor;
    config::PluginWindow* window = config::OpenPluginWindow(9, 0, 0, 0);
    ASSERT_NE(window, nullptr);
    window->attached = &insert;
    ASSERT_TRUE(config::PluginSlotAttachEditor(*window, &insert));
    ASSERT_TRUE(window->own_editor);
    EXPECT_EQ(w.editorOpen, 1);
    int32_t rect[4] = {};
    w.EditorRect(rect);
    const gui::Rect client = gui::GetClientRect(window->window);
    EXPECT_EQ(client.bottom, rect[3] - rect[1] + 42);
    EXPECT_EQ(client.right, std::max(rect[2] - rect[0], 270));
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const std::string shot = out + "lsp_plugin_window_screen.png";
    size_t colours = 0;
    for (int i = 0; i < 150 && colours < 16; ++i) {
        test::SettleScreen();
        int32_t idle[5] = {};
        w.EditorMessage(idle);
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        colours = ColoursUnder(window->view, shot);
    }
    EXPECT_GE(colours, 16u) << "the editor drew below the header";
    config::PluginWindowsCloseAll();
    EXPECT_EQ(w.editorOpen, 0);
}

TEST(DebianEditorScreen, VirtualXServerShowsTheEditor) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!std::filesystem::exists(kDelay)) GTEST_SKIP() << "lsp-plugins-vst is not installed";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
#if defined(__SANITIZE_ADDRESS__)
    // The editor's drawing threads keep memory the child's leak check would report at its exit.
    GTEST_SKIP() << "not under the address sanitizer";
#endif
    EXPECT_EQ(test::RunSelfUnderXvfb("DebianEditor.DrawsInsideTheProgramWindow"), 0)
        << "the editor did not show; run it by hand";
    EXPECT_EQ(test::RunSelfUnderXvfb("DebianEditor.ShowsBelowThePluginWindowHeader"), 0)
        << "the editor did not show in the plug-in window; run it by hand";
}

} // namespace
} // namespace mizar::audio::hosting::testing
