// The sampler's parameter menus as popups: the instrument menu filtered by the find, the find's
// dialog, and a value list; the choice is applied to the sampler.
#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "sampler/instrument.h"
#include "sampler/instrument_find.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/plugin/sampler_tables.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;
namespace gui = mizar::gui;

namespace {

class ParameterMenuTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        InstallSamplerWindows();
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        const std::string f = Folder("program/Sampler Instruments");
        for (const char* name : {"Bass.kvq", "PAD two.kvq", "Warm Pad.kvq"}) {
            std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
            in->SetName(name);
            FileSpec spec{0, f, name};
            ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
        }
        SamplerMenuBuild(false);
        plugin_.reset(SamplerPluginCreate(0));
        ASSERT_EQ(plugin_->OpenPlugin(1024, 48000, 1024), 0);
    }
    void TearDown() override {
        plugin_.reset();
        Sampler().find_text.clear();
        Sampler().find_active = false;
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        SamplerTest::TearDown();
    }
    std::string Loaded() const {
        return plugin_->instrument() ? SamplerInstrumentDisplayName(plugin_->instrument()) : std::string();
    }
    std::unique_ptr<SamplerPlugin> plugin_;
};

TEST_F(ParameterMenuTest, FindFiltersTheInstrumentMenu) {
    // Commands count over the items shown: "No Instrument", the find item, "Find ...", "Refresh
    // menu", then the instruments.
    gui::ChoosePopupCommandForTest(4504);
    ASSERT_TRUE(SamplerMenuShow(plugin_.get(), 20, 20, kParInstrument));
    EXPECT_EQ(Loaded(), "Bass.kvq");

    // "Find ..." asks for the text, typed into the dialog's field, and switches the find on.
    gui::SetDialogOpenHookForTest(
        [](gui::HWND d, void*) {
            gui::SetDlgItemText(d, 1000, "pad");
            gui::SendMessage(d, gui::WM_COMMAND, 1, 0);
        },
        nullptr);
    gui::ChoosePopupCommandForTest(4502);
    ASSERT_TRUE(SamplerMenuShow(plugin_.get(), 20, 20, kParInstrument));
    EXPECT_EQ(Sampler().find_text, "pad");
    EXPECT_TRUE(Sampler().find_active);

    // Only the two pads are shown now: the second instrument item is "Warm Pad".
    gui::ChoosePopupCommandForTest(4505);
    ASSERT_TRUE(SamplerMenuShow(plugin_.get(), 20, 20, kParInstrument));
    EXPECT_EQ(Loaded(), "Warm Pad.kvq");
    FileListNode* item = nullptr;
    for (auto& c : SamplerMenu()->children)
        if (c->tag == kTagClearFind) item = c.get();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title, "Clear Find: \"pad\"");

    // The find item switches it off: all three are there again.
    gui::ChoosePopupCommandForTest(4501);
    ASSERT_TRUE(SamplerMenuShow(plugin_.get(), 20, 20, kParInstrument));
    EXPECT_FALSE(Sampler().find_active);
    gui::ChoosePopupCommandForTest(4505);
    ASSERT_TRUE(SamplerMenuShow(plugin_.get(), 20, 20, kParInstrument));
    EXPECT_EQ(Loaded(), "PAD two.kvq");
    EXPECT_EQ(item->title, "Enable Find: \"pad\"");
}

TEST_F(ParameterMenuTest, ValueListSetsTheParameter) {
    const int32_t steps = plugin_->ParameterSteps(kParMonoMode);
    ASSERT_GT(steps, 0);
    gui::ChoosePopupCommandForTest(4500 + uint32_t(steps));
    ASSERT_TRUE(SamplerMenuShow(plugin_.get(), 20, 20, kParMonoMode));
    EXPECT_EQ(plugin_->GetParameter(kParMonoMode), steps);
    gui::ChoosePopupCommandForTest(0); // nothing chosen
    EXPECT_FALSE(SamplerMenuShow(plugin_.get(), 20, 20, kParMonoMode));
    EXPECT_EQ(plugin_->GetParameter(kParMonoMode), steps);
}

} // namespace
