/*
 * Opens a plug-in's editor in a window, idles it and closes it again. The test plug-in's probe
 * opcode 50 with index 3 tells which window the plug-in itself believes it has.
 */
#include "audio/mixer/vst/vst_editor.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

TEST_F(VstFolder, EditorOpensInAWindowByItsNativeIdAndIsIdledByATimer) {
    static char arg0[] = "audio_vst_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    // A fixed number makes the identifier that reaches the plug-in comparable.
    VstEditorSetNativeIdSource(+[](gui::HWND) -> uintptr_t { return 0x5a00001; });
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry e;
    e.path = folder_ + "/Plain.so";
    VstPluginOpen(*record, e);
    VstPluginWrapper w(std::move(record));
    ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
    gui::HWND window = VstEditorOpenWindow(w, "Plain");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(w.editorOpen, 1);
    EXPECT_EQ(VstDispatch(*w.Record(), 50, 3), 0x5a00001); // the editor got the native window
    EXPECT_TRUE(gui::TimerExists(window, kEditorIdleTimer));
    // Set by hand, since the test plug-in never asks for idle time itself.
    w.Record()->needsIdle = 1;
    VstEditorIdleTick(window); // the test plug-in answers effIdle with 0: no more idle wanted
    EXPECT_EQ(w.Record()->needsIdle, 0);
    VstEditorCloseWindow(window);
    EXPECT_EQ(w.editorOpen, 0);
    // The plug-in zeroes its window on effEditClose, so 0 proves the close reached it.
    EXPECT_EQ(VstDispatch(*w.Record(), 50, 3), 0);
    VstEditorSetNativeIdSource(nullptr);
}

} // namespace
} // namespace mizar::audio::hosting::testing
