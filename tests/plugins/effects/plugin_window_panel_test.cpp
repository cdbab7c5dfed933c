// A built-in effect's panel in the mixer's plug-in window: opened below the 42-pixel header, the
// window as wide as the panel and as tall as it plus the header, and closed with the window.
// The audio headers come before Qt's, whose `slots` keyword is a macro.
#include "audio/engine/insert_slots.h"
#include "audio/mixer/windows/plugin_window.h"

#include "panel_host.h"
#include "plugins/effects/tremolo.h"
#include "testsupport/testsupport.h"

#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mizar::plugins::effects {
namespace {

using namespace audio::config;

TEST(PluginWindowPanel, TheTremoloPanelShowsBelowTheHeader) {
    auto* p = new TremoloPlugin;
    test::PanelHost host(p, 2, 2);
    audio::InsertRecord record;
    record.instance = host.wrapper.get();
    record.vendor = audio::kVendorBuiltin;
    record.flags = audio::kPluginOwnEditor;
    PluginWindow* w = OpenPluginWindow(9, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    w->attached = &record;
    ASSERT_TRUE(PluginSlotAttachEditor(*w, &record));
    ASSERT_TRUE(w->own_editor);
    ASSERT_NE(p->PanelRoot(), nullptr);
    int32_t rect[4] = {};
    p->PanelRect(rect);
    const gui::Rect client = gui::GetClientRect(w->window);
    EXPECT_EQ(client.right, std::max(rect[2] - rect[0], 270));
    EXPECT_EQ(client.bottom, rect[3] - rect[1] + 42);
    // The panel's window is a child of the plug-in window's view, below the header.
    EXPECT_EQ(gui::GetParent(p->PanelRoot()->Window()), w->view);
    gui::Point origin{0, 0};
    gui::MapWindowPoints(w->view, w->window, &origin, 1);
    EXPECT_EQ(origin.y, 42);

    host.Idle();
    gui::InvalidateRect(w->window, nullptr, false);
    gui::UpdateWindow(w->window);
    gui::ProcessPendingEvents();
    const char* out = std::getenv("MIZAR_SCREENSHOT_DIR");
    static mizar::test::TempDir temp;
    EXPECT_TRUE(gui::GrabWindowToPng(w->window, (out && *out ? std::string(out) + "/" : temp.path()) +
                                                    "plugin_window_tremolo.png"));
    PluginWindowsCloseAll();
    EXPECT_EQ(host.wrapper->editorWindow, nullptr);
}

} // namespace
} // namespace mizar::plugins::effects
