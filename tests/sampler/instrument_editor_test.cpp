/*
 * Drives the instrument editor through its save and unload commands while a plug-in link points at
 * the shown instrument, and checks that file, link and window title stay in step. Before each test
 * an instrument is saved, listed, linked and then shown, so a command finds a file to move and a
 * link to update. The dialogs are replaced: a callback answers the file-name question and queued
 * button numbers answer the alerts.
 */
#include <filesystem>
#include <memory>

#include "sampler/instrument.h"
#include "sampler/instrument_editor.h"
#include "sampler/instrument_folder.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

class InstrumentEditorTest : public SamplerTest {
protected:
    // An instrument saved as Piano.kvq, in memory, shown by an editor linked to a plug-in.
    void SetUp() override {
        SamplerTest::SetUp();
        folder_ = Folder("program/Sampler Instruments");
        SamplerInstrument* in = SamplerInstrumentConstruct(false);
        in->SetName("Piano");
        FileSpec spec{0, folder_, "Piano.kvq"};
        ASSERT_EQ(0, SamplerInstrumentSave(in, &spec, nullptr));
        // The spec is set by hand after the save, so that the instrument knows its own file before
        // the editor shows it.
        in->spec = spec;
        SamplerInstrumentListAdd(in);
        SamplerPluginLinkInstrument(link_, in);
        ed_.plugin = &link_;
        ed_.redraw_panel = [this] { ++redraws_; };
        SamplerEditorShow(ed_, in);
    }
    std::string folder_;
    SamplerPluginLink link_;
    SamplerEditorContent ed_;
    int redraws_ = 0;
};

TEST_F(InstrumentEditorTest, RenameMovesTheFileAndRelinksThePlugin) {
    EXPECT_TRUE(SamplerCmdSave(ed_, kSamplerCmdQuery));
    // Returning true stands for a confirmed dialog; the name arrives through the spec reference.
    Sampler().ask_save_file_name = [this](FileSpec& spec, const std::string&, const std::string&,
                                          const std::string& prompt) {
        EXPECT_EQ("Rename Sampler Instrument:", prompt);
        spec = {0, folder_, "Grand.kvq"};
        return true;
    };
    // Command 2 is the rename variant, which the expected prompt confirms.
    ASSERT_TRUE(SamplerCmdSave(ed_, 2));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "Piano.kvq"));
    EXPECT_TRUE(std::filesystem::exists(folder_ + "Grand.kvq"));
    EXPECT_EQ("Grand.kvq", SamplerPluginStoredName(link_));
    EXPECT_EQ(ed_.instrument, link_.instrument);
    EXPECT_EQ(0, link_.position);
    EXPECT_EQ("KVQ36 Instrument Editor:Grand.kvq", ed_.title);
}

TEST_F(InstrumentEditorTest, CloseAsksForChangesThenUnlinksThePlugin) {
    SamplerInstrument* in = ed_.instrument;
    SamplerInstrumentAddObject(in, SamplerZoneConstruct(0, nullptr), false); // modified
    mizar::app::AlertTestAnswers({1}); // Cancel
    EXPECT_FALSE(SamplerCmdUnload(ed_));
    EXPECT_EQ(in, link_.instrument);
    // A cancelled unload must leave the panel alone, so the count stays 0 until the second
    // attempt.
    EXPECT_EQ(0, redraws_);

    mizar::app::AlertTestAnswers({3}); // No
    EXPECT_TRUE(SamplerCmdUnload(ed_));
    EXPECT_EQ(nullptr, link_.instrument);
    EXPECT_EQ("", SamplerPluginStoredName(link_));
    EXPECT_EQ(nullptr, ed_.instrument);
    EXPECT_EQ(1, redraws_);
    // With nothing shown, neither command is enabled.
    EXPECT_FALSE(SamplerCmdSave(ed_, kSamplerCmdQuery));
    EXPECT_FALSE(SamplerCmdUnload(ed_, kSamplerCmdQuery));
}
