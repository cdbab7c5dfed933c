// "Sampler Preferences": the fields over the preferences block, written as they change, the
// storage change rule, and the plug-in's Options command that opens it.
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/plugin/sampler_tables.h"
#include "sampler/sampler_prefs.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;
namespace gui = mizar::gui;

namespace {

// Drives the window as a user would: controls are found by the text they show and changed by
// messages, then the result is read from the raw block and from Sampler().prefs.
class PrefsWindowTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        InstallSamplerWindows();
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        // The + 1 takes in the last byte, kPrefSamplerNextValue. Zeroing comes before the
        // defaults, so a byte they leave alone reads 0 and not what an earlier test wrote.
        std::memset(Block() + kPrefSamplerOptions, 0, kPrefSamplerNextValue + 1 - kPrefSamplerOptions);
        SamplerPrefsDefaults();
    }
    void TearDown() override {
        // The window goes before the block is cleared, so none is left open over the zeroed bytes.
        // A test that closed it itself leaves a null handle here.
        if (auto w = Window()) gui::DestroyWindow(w);
        gui::ProcessPendingEvents();
        std::memset(Block() + kPrefSamplerOptions, 0, kPrefSamplerNextValue + 1 - kPrefSamplerOptions);
        SamplerTest::TearDown();
    }
    static uint8_t* Block() { return mizar::app::Preferences().bytes; }
    static gui::HWND Window() { return static_cast<gui::HWND>(SamplerPreferencesWindowHandle()); }
    // Tries ids 100 to 129 and returns the lowest one whose text matches, or 0. Fields have no
    // text of their own to search for, so they are reached by counting on from their label: + 1 is
    // the field next to it, + 2 the type list of the two instrument rows.
    static int IdOf(const std::string& text) {
        for (int id = 100; id < 130; ++id)
            if (gui::GetDlgItem(Window(), id) && gui::GetDlgItemText(Window(), id) == text) return id;
        return 0;
    }
    // The field after a label.
    static int FieldOf(const std::string& label, int after = 1) { return IdOf(label) + after; }
    // Setting the selection does not notify the dialog, as in the Win32 API, so the change message
    // follows by hand: control id in the low word, CBN_SELCHANGE in the high word.
    static void Choose(int id, int index) {
        gui::SendDlgItemMessage(Window(), id, gui::CB_SETCURSEL, gui::WPARAM(index), 0);
        gui::SendMessage(Window(), gui::WM_COMMAND, gui::WPARAM(id | gui::CBN_SELCHANGE << 16), 0);
    }
    static int Chosen(int id) { return int(gui::SendDlgItemMessage(Window(), id, gui::CB_GETCURSEL, 0, 0)); }
};

TEST_F(PrefsWindowTest, FieldsShowAndWriteTheBlock) {
    Block()[kPrefSamplerPreviousType] = 0xB3; // a channel in the type: cleared when the window opens
    Block()[kPrefSamplerPreviousValue] = 64;
    ASSERT_TRUE(SamplerPreferencesOpen(false));
    ASSERT_TRUE(Window());
    gui::ProcessPendingEvents();
    EXPECT_EQ(gui::GetWindowText(Window()), "Sampler Preferences");
    for (const char* label :
         {"SR Conversion", "Sample storage", "Velocity Curve", "Search samples on:", "Read key note from",
          "Key note at filename pos:", "Previous instrument:", "Next instrument:", "Close"})
        EXPECT_NE(IdOf(label), 0) << label;
    ASSERT_TRUE(gui::GrabWindowToPng(Window(), std::string(MIZAR_SCREENSHOT_DIR) + "/sampler_preferences.png"));
    // The test has set only the two "Previous" bytes, so this 1 and the -10 below come from the
    // defaults loaded in SetUp.
    EXPECT_EQ(Chosen(FieldOf("SR Conversion")), 1) << "Best";
    EXPECT_EQ(gui::GetDlgItemText(Window(), FieldOf("Velocity Curve")), "-10");
    // 0xB3 keeps its high half and loses channel 3, giving 0xB0. The block itself is corrected,
    // not just the display.
    EXPECT_EQ(Block()[kPrefSamplerPreviousType], 0xB0);
    // The list index fits the high half of the type less 8: 0xB0 gives 3 here, and choosing 4
    // below writes 0xC0.
    EXPECT_EQ(Chosen(FieldOf("Previous instrument:", 2)), 3) << "Control";
    EXPECT_EQ(gui::GetDlgItemText(Window(), FieldOf("Previous instrument:")), "64");
    EXPECT_EQ(Chosen(FieldOf("Next instrument:", 2)), 0) << "a type of 0 shows as \"------\"";

    Choose(FieldOf("SR Conversion"), 0);
    // The byte and the sampler's working copy both change at once, without waiting for "Close".
    EXPECT_EQ(Block()[kPrefSamplerSrConversion], 0);
    EXPECT_EQ(Sampler().prefs.sr_conversion, 0);
    Choose(FieldOf("Read key note from"), 3);
    EXPECT_EQ(Sampler().prefs.read_key_mode, 3);
    Choose(FieldOf("Key note at filename pos:"), 30);
    EXPECT_EQ(Block()[kPrefSamplerKeyNamePosition], 30);
    Choose(FieldOf("Next instrument:", 2), 4);
    EXPECT_EQ(Block()[kPrefSamplerNextType], 0xC0) << "Program";
    gui::SetDlgItemText(Window(), FieldOf("Next instrument:"), "5");
    gui::SetDlgItemText(Window(), FieldOf("Velocity Curve"), "-30");
    // "32 Bit Float" with no samples in memory: the information alert only.
    mizar::app::AlertTestReset();
    Choose(FieldOf("Sample storage"), 1);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "For your information:");
    EXPECT_TRUE(Sampler().prefs.float_storage);
    Choose(FieldOf("Sample storage"), 0);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u) << "back to \"Original\": no alert";
    EXPECT_FALSE(Sampler().prefs.float_storage);

    // Typed values are checked only after closing; the list choices above were checked while the
    // window was open.
    gui::SendMessage(Window(), gui::WM_COMMAND, gui::WPARAM(IdOf("Close")), 0);
    gui::Msg m;
    // The limit of 50 keeps a message that posts itself again from hanging the test.
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
    EXPECT_FALSE(Window());
    EXPECT_EQ(Block()[kPrefSamplerNextValue], 5);
    // The block holds unsigned bytes: -20 is stored as 236, so the cast is needed to compare it.
    EXPECT_EQ(int8_t(Block()[kPrefSamplerVelocityCurve]), -20) << "kept in -20..20";
    EXPECT_EQ(Sampler().prefs.next_type, 0xC0);
    EXPECT_EQ(Sampler().prefs.next_value, 5);
    EXPECT_EQ(Sampler().prefs.velocity_curve, -20);
}

TEST_F(PrefsWindowTest, OptionsCommandOpensIt) {
    std::unique_ptr<SamplerPlugin> plugin(SamplerPluginCreate(0));
    ASSERT_EQ(plugin->OpenPlugin(1024, 48000, 1024), 0);
    // No events are processed before the check, so the window has to exist by the time
    // SetParameter returns. TearDown destroys it, after the plug-in is gone.
    ASSERT_EQ(plugin->SetParameter(kParOptions, 22), 0);
    EXPECT_TRUE(Window());
}

} // namespace
