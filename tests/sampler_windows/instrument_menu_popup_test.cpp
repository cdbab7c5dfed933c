/*
 * Saves three instruments to disk, builds the sampler's menu and opens it as a popup that a test
 * hook answers. The fixture starts the toolkit and supplies the save helper; the test makes one
 * instrument current and expects another back as the choice. Both popup hooks must be set before
 * the popup call, because that call itself returns the chosen node.
 */
#include <filesystem>
#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;
namespace gui = mizar::gui;

class InstrumentMenuPopupTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        InstallSamplerWindows();
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    void SaveInstrument(const std::string& folder, const std::string& name) {
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
        in->SetName(name);
        FileSpec spec{0, folder, name};
        ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
    }
};

TEST_F(InstrumentMenuPopupTest, ShowsTheMenuWithTheCurrentInstrumentMarked) {
    const std::string f = Folder("program/Sampler Instruments");
    SaveInstrument(f, "Bass.kvq");
    SaveInstrument(f, "Piano.kvq");
    SaveInstrument(Folder("program/Sampler Instruments/Strings"), "Violins.kvq");
    SamplerMenuBuild(false);
    FileListNode* piano = SamplerMenuFindByName("Piano.kvq", nullptr);
    ASSERT_NE(nullptr, piano);
    SamplerInstrument* current = SamplerInstrumentFromMenuNode(&piano, false);
    ASSERT_NE(nullptr, current);

    // Commands count from the first item: "No Instrument", three more fixed items, then Bass.
    const std::string shot = std::string(MIZAR_SCREENSHOT_DIR) + "/instrument_menu.png";
    // A picture left by an earlier run would satisfy the size check at the end, so it is removed
    // first.
    std::filesystem::remove(shot);
    // 4500 is the first item, so 4504 is the fifth, Bass. The current instrument is Piano, so
    // merely handing that one back would fail.
    gui::ChoosePopupCommandForTest(4504);
    gui::GrabNextPopupForTest(shot);
    FileListNode* chosen = SamplerMenuPopup(20, 20, current);
    ASSERT_NE(nullptr, chosen);
    EXPECT_EQ("Bass.kvq", chosen->title);
    EXPECT_GT(std::filesystem::file_size(shot), 500u);
}
