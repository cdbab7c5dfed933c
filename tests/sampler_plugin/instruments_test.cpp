#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../sampler/sampler_test_support.h"
#include "audio/engine/block_hooks.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/plugin_interface.h"
#include "plugins/instrumentdsp/sampler_module.h"
#include "sampler/instrument_find.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/plugin/module_adapter.h"
#include "sampler/plugin/module_bridge.h"
#include "sampler/plugin/parameter_menu.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/plugin/sampler_tables.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_prefs.h"
#include "sampler/sampler_state.h"
#include "sampler/vsm_manager.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;

// Instruments in the sampler folder, each a sox sine on every key with root 60, chosen through
// parameter 1 as the host's instrument menu does.
class SamplerInstrumentsTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        MakeInstrument("High.kvq", 440.0);
        MakeInstrument("Low.kvq", 220.0);
        SamplerMenuBuild(false);
        plugin_.reset(SamplerPluginCreate(0));
        ASSERT_EQ(plugin_->OpenPlugin(kBlock, kRate, kBlock), 0);
        plugin_->SetChannelCounts(0, 2);
    }
    void TearDown() override {
        plugin_.reset();
        SamplerTest::TearDown();
    }
    void MakeInstrument(const std::string& name, double hz) {
        const FileSpec wav = Spec("audio", name + ".wav");
        const std::string cmd = "sox -q -n -r 48000 -b 16 -c 1 '" + wav.path() + "' synth 1 sine " +
                                std::to_string(hz) + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
        in->SetName(name.substr(0, name.size() - 4));
        SamplerSample* s = SamplerSampleConstruct(&wav, nullptr);
        SamplerInstrumentAddObject(in.get(), s, false);
        SamplerZone* z = SamplerZoneConstruct(0, nullptr);
        z->set_u8(zone::kKeyHigh, 127);
        z->set_u8(zone::kKeyNote, 60);
        z->set_u32(zone::kSampleEnd, s->frames());
        z->sample = s;
        SamplerInstrumentAddObject(in.get(), z, false);
        FileSpec spec{0, SamplerFolder(), name};
        ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
    }
    int32_t Position(const std::string& title) {
        for (int32_t i = 0; FileListNode* n = SamplerMenuInstrumentNode(i); ++i)
            if (n->title == title) return i;
        return -1;
    }
    // The frequency key 60 sounds at.
    double Pitch() {
        std::vector<float> left(size_t(8) * kBlock), right(kBlock);
        mizar::audio::PluginMidiEvent on{};
        on.status = 0x90;
        on.data1 = 60;
        on.data2 = 127;
        plugin_->QueueEvents(&on, 1, 0);
        for (int b = 0; b < 8; ++b) {
            float* outs[2] = {left.data() + size_t(b) * kBlock, right.data()};
            plugin_->Process(nullptr, outs, position_, kBlock, nullptr, 0);
            position_ += kBlock;
        }
        mizar::audio::PluginMidiEvent off{};
        off.status = 0xB0;
        off.data1 = 123;
        plugin_->QueueEvents(&off, 1, 0);
        float* outs[2] = {right.data(), nullptr};
        plugin_->Process(nullptr, outs, position_, kBlock, nullptr, 0);
        position_ += kBlock;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = 2049; i < left.size(); ++i)
            if (left[i - 1] < 0 && left[i] >= 0) {
                const double t = double(i - 1) + left[i - 1] / double(left[i - 1] - left[i]);
                first < 0 ? first = t : ++crossings;
                last = t;
            }
        return crossings > 0 ? crossings * kRate / (last - first) : 0.0;
    }
    std::unique_ptr<SamplerPlugin> plugin_;
    int32_t position_ = 0;
};

TEST_F(SamplerInstrumentsTest, ParameterOneChoosesTheInstrumentThatPlays) {
    const int32_t high = Position("High.kvq"), low = Position("Low.kvq");
    ASSERT_GE(high, 0);
    ASSERT_GE(low, 0);
    EXPECT_EQ(plugin_->ParameterSteps(1), SamplerMenuCountInstruments());
    ASSERT_EQ(plugin_->SetParameter(1, low + 1), 0); // host value = position + 1
    ASSERT_NE(plugin_->instrument(), nullptr);
    EXPECT_EQ(plugin_->GetParameter(1), low + 1);
    EXPECT_NEAR(Pitch(), 220.0, 0.5);
    char text[64] = {};
    plugin_->ParameterText(1, high + 1, 63, text);
    EXPECT_STREQ(text, "High");

    ASSERT_EQ(plugin_->SetParameter(1, high + 1), 0);
    EXPECT_EQ(plugin_->GetParameter(1), high + 1);
    EXPECT_NEAR(Pitch(), 440.0, 0.5);
    SamplerInstrument* loaded = plugin_->instrument();
    EXPECT_EQ(loaded->open_count, 1);
    plugin_->SetParameter(1, high + 1); // the same entry again changes nothing
    EXPECT_EQ(plugin_->instrument(), loaded);
    EXPECT_EQ(loaded->open_count, 1);

    // No instrument: the plug-in plays its built-in default, and the old one is closed.
    ASSERT_EQ(plugin_->SetParameter(1, 0), 0);
    EXPECT_EQ(plugin_->instrument(), nullptr);
    EXPECT_EQ(plugin_->GetParameter(1), 0);
    EXPECT_EQ(loaded->open_count, 0);
}

// The preferences' instrument triggers: a "Control" 64 trigger steps back on controller 64
// with a value, not with value 0; a "Program" 5 trigger steps on to the next on program 5.
TEST_F(SamplerInstrumentsTest, PreferenceTriggersStepTheInstrument) {
    const int32_t high = Position("High.kvq"), low = Position("Low.kvq");
    ASSERT_EQ(high + 1, low) << "the menu is sorted by name";
    SamplerPrefs& prefs = Sampler().prefs;
    prefs.previous_type = 0xB0, prefs.previous_value = 64;
    prefs.next_type = 0xC0, prefs.next_value = 5;
    SamplerTriggersPublish();
    ASSERT_EQ(plugin_->SetParameter(1, high + 1), 0);
    auto send = [&](uint8_t status, uint8_t d1, uint8_t d2) {
        mizar::audio::PluginMidiEvent e{};
        e.status = uint8_t(status | 3); // any channel
        e.data1 = d1;
        e.data2 = d2;
        plugin_->QueueEvents(&e, 1, 0);
        plugin_->Idle();
        return plugin_->GetParameter(1) - 1;
    };
    EXPECT_EQ(send(0xC0, 4, 0), high);
    EXPECT_EQ(send(0xC0, 5, 0), low);
    EXPECT_EQ(send(0xC0, 5, 0), low) << "no instrument after the last";
    EXPECT_EQ(send(0xB0, 64, 0), low);
    EXPECT_EQ(send(0xB0, 64, 127), high);
    EXPECT_EQ(send(0x90, 64, 127), high);
    prefs = SamplerPrefs{};
    SamplerTriggersPublish();
}

// The parameter menus: the values of a list parameter with the current one checked, the
// Options that cannot run disabled, and the instrument menu's items applied.
TEST_F(SamplerInstrumentsTest, ParameterMenusListValuesAndApplyTheChoice) {
    std::unique_ptr<FileListNode> mono = SamplerParameterMenu(plugin_.get(), kParMonoMode);
    ASSERT_NE(mono, nullptr);
    ASSERT_EQ(int32_t(mono->children.size()), plugin_->ParameterSteps(kParMonoMode) + 1);
    for (size_t v = 0; v < mono->children.size(); ++v) {
        EXPECT_EQ(mono->children[v]->value, int32_t(v));
        EXPECT_EQ((mono->children[v]->flags & mizar::app::kFileListChecked) != 0,
                  int32_t(v) == plugin_->GetParameter(kParMonoMode));
        EXPECT_NE(mono->children[v]->title, "---");
    }
    FileListNode* last = mono->children.back().get();
    SamplerMenuCommand(plugin_.get(), kParMonoMode, last);
    EXPECT_EQ(plugin_->GetParameter(kParMonoMode), last->value);

    // Options with no instrument: the commands on an instrument are disabled.
    ASSERT_EQ(plugin_->SetParameter(kParInstrument, 0), 0);
    std::unique_ptr<FileListNode> options = SamplerParameterMenu(plugin_.get(), kParOptions);
    ASSERT_NE(options, nullptr);
    std::vector<int32_t> disabled;
    for (auto& c : options->children)
        if (c->flags & mizar::app::kFileListDisabled) disabled.push_back(c->value);
    EXPECT_EQ(disabled, (std::vector<int32_t>{3, 4, 5, 7, 8, 10, 14}));
    // With an instrument (no settings saved yet, no loop): 3, 5 and 14 stay disabled.
    const int32_t high = Position("High.kvq"), low = Position("Low.kvq");
    ASSERT_EQ(plugin_->SetParameter(kParInstrument, high + 1), 0);
    options = SamplerParameterMenu(plugin_.get(), kParOptions);
    disabled.clear();
    for (auto& c : options->children)
        if (c->flags & mizar::app::kFileListDisabled) disabled.push_back(c->value);
    EXPECT_EQ(disabled, (std::vector<int32_t>{3, 5, 14}));
    EXPECT_EQ(SamplerMenuTitle(plugin_.get()), "High");

    // The instrument menu.
    SamplerMenuCommand(plugin_.get(), kParInstrument, SamplerMenuInstrumentNode(low));
    EXPECT_EQ(plugin_->GetParameter(kParInstrument), low + 1);
    FileListNode* find = nullptr;
    for (auto& c : SamplerMenu()->children)
        if (c->tag == kTagClearFind) find = c.get();
    ASSERT_NE(find, nullptr);
    SamplerMenuCommand(plugin_.get(), kParInstrument, find);
    EXPECT_TRUE(Sampler().find_active);
    SamplerMenuCommand(plugin_.get(), kParInstrument, find);
    EXPECT_FALSE(Sampler().find_active);
    int asked = 0;
    Sampler().find_dialog = [&] { ++asked; };
    FileListNode ask;
    ask.tag = kTagFind;
    SamplerMenuCommand(plugin_.get(), kParInstrument, &ask);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Sampler().find_active);
    Sampler().find_active = false;
    Sampler().find_dialog = nullptr;
    SamplerMenuCommand(plugin_.get(), kParInstrument,
                       SamplerMenu()->children.front().get()); // "No Instrument"
    EXPECT_EQ(plugin_->GetParameter(kParInstrument), 0);
    EXPECT_EQ(SamplerMenuTitle(plugin_.get()), "No Instrument");
}

// The panel module's adapter: the LFO rates' panel scale both ways, the operations over the
// sampler's parameters, the menu hook and the host's callback.
TEST(SamplerModuleAdapterScale, LfoRatesRoundTrip) {
    const struct { int32_t host, panel; } to_panel[] = {{0, 0}, {33, 123}, {34, 127}, {127, 254}};
    for (const auto& c : to_panel) {
        EXPECT_EQ(SamplerPanelFromHost(kParLfo1Rate, c.host), c.panel) << c.host;
        EXPECT_EQ(SamplerPanelFromHost(kParLfo3Rate, c.host), c.panel) << c.host;
    }
    const struct { int32_t panel, host; } to_host[] = {{254, 127}, {126, 34}, {125, 33}, {123, 33}, {0, 0}};
    for (const auto& c : to_host)
        EXPECT_EQ(SamplerHostFromPanel(kParLfo2Rate, c.panel), c.host) << c.panel;
    for (int32_t host = 0; host <= 127; ++host)
        EXPECT_EQ(SamplerHostFromPanel(kParLfo1Rate, SamplerPanelFromHost(kParLfo1Rate, host)), host) << host;
    EXPECT_EQ(SamplerPanelFromHost(kParMonoMode, 77), 77);
    EXPECT_EQ(SamplerHostFromPanel(kParMonoMode, 77), 77);
}

TEST_F(SamplerInstrumentsTest, ModuleAdapterReachesTheSampler) {
    SamplerModuleAdapter& a = plugin_->adapter();
    EXPECT_EQ(a.sampler(), plugin_.get());
    EXPECT_EQ(a.Range(kParLfo1Rate),
              SamplerPanelFromHost(kParLfo1Rate, plugin_->ParameterSteps(kParLfo1Rate)));
    EXPECT_EQ(a.Set(kParLfo1Rate, 125), 0);
    EXPECT_EQ(plugin_->GetParameter(kParLfo1Rate), 33);
    EXPECT_EQ(a.Get(kParLfo1Rate), 123);
    char panel_text[64] = {}, host_text[64] = {};
    a.ValueText(kParLfo1Rate, panel_text, 63, 254);
    plugin_->ParameterText(kParLfo1Rate, 127, 63, host_text);
    EXPECT_STREQ(panel_text, host_text);
    char name[64] = {}, own[64] = {};
    a.Name(kParMonoMode, name, 63);
    plugin_->ParameterName(kParMonoMode, 63, own);
    EXPECT_STREQ(name, own);
    EXPECT_EQ(a.Flags(kParOptions), plugin_->ParameterFlags(kParOptions));
    EXPECT_EQ(a.Default(kParMonoMode),
              SamplerParameter(kParMonoMode).def - SamplerParameter(kParMonoMode).minimum);

    // Choosing "Next Inst." raises the request.
    EXPECT_EQ(a.Set(kParNextInst, 1), 0);
    EXPECT_EQ(plugin_->StepRequest(), 1);
    plugin_->Idle();

    int shown = 0;
    SamplerMenuShowHookOf() = [&](SamplerPlugin* s, int32_t x, int32_t y, int16_t index) {
        shown += s == plugin_.get() && x == 5 && y == 6 && index == kParInstrument;
        return true;
    };
    EXPECT_EQ(a.ShowMenu(5, 6, kParInstrument), 1);
    EXPECT_EQ(shown, 1);
    SamplerMenuShowHookOf() = nullptr;
    EXPECT_EQ(a.ShowMenu(5, 6, kParInstrument), 0);

    static int32_t told[3];
    a.NotifyHost(4, 1); // no callback: nothing
    a.SetHostCallback([](intptr_t user, int32_t index,
                         int32_t kind) { told[0] = int32_t(user), told[1] = index, told[2] = kind; },
                      42);
    a.NotifyHost(kParMonoMode, 1);
    EXPECT_EQ(told[0], 42);
    EXPECT_EQ(told[1], kParMonoMode);
    EXPECT_EQ(told[2], 1);
    EXPECT_EQ(a.VoicesInUse(), 0);
}

// The bridge to the panel module: a panel change reaches the sampler in the panel's scale and then
// the host once; a host change shows on the panel without coming back; the module has no panel.
TEST_F(SamplerInstrumentsTest, ModuleBridgeBothWays) {
    SamplerModuleBridge* b = plugin_->bridge();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->module(), nullptr);
    mizar::plugins::SamplerModulePlugin& m = *b->module();
    EXPECT_EQ(mizar::plugins::PluginGetId(m), 234);
    EXPECT_EQ(m.ParameterCount(), kSamplerParamCount);
    EXPECT_EQ(mizar::plugins::PluginParameterStepCount(m, kParLfo1Rate), 254);
    static std::vector<std::pair<int32_t, int32_t>> told;
    told.clear();
    plugin_->adapter().SetHostCallback(
        [](intptr_t, int32_t index, int32_t kind) {
            told.push_back({index, kind});
        },
        0);

    // Panel 63 on LFO 1's rate sets host 17, and the host hears of it once.
    m.GetParameter(kParLfo1Rate)->SetStep(63, mizar::plugins::kSourcePanel);
    EXPECT_EQ(plugin_->GetParameter(kParLfo1Rate), 17);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (std::pair<int32_t, int32_t>{kParLfo1Rate, 1}));
    // Host 80 shows as panel 189 and comes back as 80.
    told.clear();
    plugin_->SetParameter(kParLfo1Rate, 80);
    EXPECT_EQ(mizar::plugins::PluginGetParameterStep(m, kParLfo1Rate), 189);
    EXPECT_EQ(SamplerHostFromPanel(kParLfo1Rate, 189), 80);
    // Amount 1 set by the host moves the panel control without a second notice.
    const int32_t amount = int32_t(kParFirstSlot) + int32_t(kSlotAmount);
    char name[64] = {};
    plugin_->ParameterName(int16_t(amount), 63, name);
    EXPECT_NE(std::string(name).find("Amount"), std::string::npos) << name;
    plugin_->SetParameter(int16_t(amount), 40);
    EXPECT_EQ(mizar::plugins::PluginGetParameterStep(m, amount), plugin_->adapter().Get(amount));
    EXPECT_TRUE(told.empty());
    // "Next. Inst." chosen on the panel raises the request; the command is not echoed back.
    m.GetParameter(kParNextInst)->SetStep(1, mizar::plugins::kSourcePanel);
    EXPECT_EQ(plugin_->StepRequest(), 1);
    plugin_->Idle();
    // The least module has no panel.
    EXPECT_EQ(plugin_->OpenEditor(nullptr, 0), -10109);
    EXPECT_EQ(plugin_->CloseEditor(), 0);
    EXPECT_EQ(SamplerPanelResult(kBridgeNoMemory), -10108);
    plugin_->adapter().SetHostCallback(nullptr, 0);
}

TEST_F(SamplerInstrumentsTest, RenameAndSaveAsKeepTheInstrumentLoaded) {
    plugin_->SetParameter(1, Position("Low.kvq") + 1);
    SamplerInstrument* in = plugin_->instrument();
    ASSERT_NE(in, nullptr);
    std::string prompt;
    std::string target = "Bass.kvq";
    Sampler().ask_save_file_name = [&](FileSpec& spec, const std::string&, const std::string&,
                                       const std::string& p) {
        prompt = p;
        spec.name = target;
        return true;
    };
    const std::string folder = SamplerFolder();
    ASSERT_EQ(plugin_->SetParameter(3, 7), 0); // "Rename instrument..."
    EXPECT_EQ(prompt, "Rename Sampler Instrument:");
    EXPECT_FALSE(fs::exists(folder + "Low.kvq"));
    EXPECT_TRUE(fs::exists(folder + "Bass.kvq"));
    EXPECT_EQ(plugin_->instrument(), in);
    EXPECT_EQ(plugin_->GetParameter(1), Position("Bass.kvq") + 1);

    // "Save instrument as..." stores the settings without asking, then saves the copy.
    plugin_->SetParameterValue(kParOutputVolume, -20);
    target = "Bass 2.kvq";
    ASSERT_EQ(plugin_->SetParameter(3, 8), 0);
    EXPECT_EQ(prompt, "Save Sampler Instrument As:");
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_TRUE(fs::exists(folder + "Bass.kvq"));
    EXPECT_TRUE(fs::exists(folder + "Bass 2.kvq"));
    EXPECT_NE(in->heads[kKindParams], nullptr);
    EXPECT_EQ(plugin_->ParameterValue(3), 0);
}

TEST_F(SamplerInstrumentsTest, DeleteAsksAndCanChooseTheNext) {
    const std::string folder = SamplerFolder();
    plugin_->SetParameter(1, Position("High.kvq") + 1);
    // "Cancel": nothing is deleted and the plug-in keeps its instrument.
    mizar::app::AlertTestAnswers({1});
    ASSERT_EQ(plugin_->SetParameter(3, 10), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_TRUE(fs::exists(folder + "High.kvq"));
    ASSERT_NE(plugin_->instrument(), nullptr);
    EXPECT_EQ(plugin_->GetParameter(1), Position("High.kvq") + 1);
    // "Delete and choose next": the file goes and the next instrument plays.
    mizar::app::AlertTestAnswers({3});
    ASSERT_EQ(plugin_->SetParameter(3, 10), 0);
    EXPECT_FALSE(fs::exists(folder + "High.kvq"));
    ASSERT_NE(plugin_->instrument(), nullptr);
    EXPECT_EQ(plugin_->GetParameter(1), Position("Low.kvq") + 1);
    EXPECT_NEAR(Pitch(), 220.0, 0.5);
}

} // namespace

namespace {

TEST_F(SamplerInstrumentsTest, ChunkBringsBackTheInstrumentByName) {
    plugin_->SetParameter(1, Position("High.kvq") + 1);
    plugin_->SetParameterValue(kParCoarseTune, -12);
    void* data = nullptr;
    const int32_t size = plugin_->GetChunk(&data);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    plugin_.reset(SamplerPluginCreate(0));
    ASSERT_EQ(plugin_->OpenPlugin(kBlock, kRate, kBlock), 0);
    plugin_->SetChannelCounts(0, 2);
    ASSERT_EQ(plugin_->SetChunk(chunk.data(), size), 0);
    ASSERT_NE(plugin_->instrument(), nullptr);
    EXPECT_EQ(plugin_->display_name(), "");
    EXPECT_EQ(plugin_->GetParameter(1), Position("High.kvq") + 1);
    EXPECT_NEAR(Pitch(), 220.0, 0.5) << "440 Hz an octave down";
}

// The panel module shows what the sampler holds after every road that changes values without
// the host setting them one by one: a song's chunk, an Options command, an instrument handed
// over or stepped to. A panel built afterwards binds the module's steps, so a stale step shows
// the wrong instrument name (or none) and the wrong knob positions.
TEST_F(SamplerInstrumentsTest, ThePanelModuleFollowsChunksCommandsAndInstrumentSwitches) {
    const int32_t high = Position("High.kvq"), low = Position("Low.kvq");
    plugin_->SetParameter(1, high + 1);
    plugin_->SetParameterValue(kParCoarseTune, -12);
    void* data = nullptr;
    const int32_t size = plugin_->GetChunk(&data);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    plugin_.reset(SamplerPluginCreate(0));
    ASSERT_EQ(plugin_->OpenPlugin(kBlock, kRate, kBlock), 0);
    mizar::plugins::SamplerModulePlugin& m = *plugin_->bridge()->module();
    const auto shown = [&](const char* road) {
        for (int32_t i : {int32_t(kParInstrument), int32_t(kParCoarseTune)})
            EXPECT_EQ(mizar::plugins::PluginGetParameterStep(m, i), plugin_->adapter().Get(i))
                << road << ", parameter " << i;
    };
    ASSERT_EQ(plugin_->SetChunk(chunk.data(), size), 0);
    ASSERT_NE(plugin_->instrument(), nullptr);
    EXPECT_EQ(mizar::plugins::PluginGetParameterStep(m, kParInstrument), high + 1);
    shown("the chunk");
    plugin_->SetParameter(kParOptions, 1); // "Recall default KVQ36 settings"
    shown("Options 1");
    FileListNode* node = SamplerMenuInstrumentNode(low);
    SamplerPluginSetInstrument(plugin_->link(), SamplerInstrumentFromMenuNode(&node, false), false);
    ASSERT_EQ(plugin_->GetParameter(1), low + 1);
    shown("an instrument handed over");
    plugin_->StepInstrumentRequest(low > high);
    plugin_->Idle();
    ASSERT_EQ(plugin_->GetParameter(1), high + 1);
    shown("a step to the other instrument");
}

} // namespace

namespace {

TEST_F(SamplerInstrumentsTest, InstrumentsHandedThroughThePluginsLink) {
    // The link names what parameter 1 loaded.
    plugin_->SetParameter(1, Position("High.kvq") + 1);
    SamplerPluginLink& link = plugin_->link();
    EXPECT_EQ(link.instrument, plugin_->instrument());
    EXPECT_EQ(SamplerFindInstrumentForPlugin(link), plugin_->instrument());
    // An instrument made elsewhere (an editor's save, a conversion) is handed over and plays.
    FileListNode* node = SamplerMenuInstrumentNode(Position("Low.kvq"));
    SamplerInstrument* low = SamplerInstrumentFromMenuNode(&node, false);
    ASSERT_NE(low, nullptr);
    SamplerInstrument* high = plugin_->instrument();
    SamplerPluginSetInstrument(link, low, false);
    EXPECT_EQ(plugin_->instrument(), low);
    EXPECT_EQ(low->open_count, 1);
    EXPECT_EQ(high->open_count, 0) << "the instrument let go is closed";
    EXPECT_EQ(link.instrument, nullptr) << "outside the editor the link keeps only the name";
    EXPECT_EQ(SamplerFindInstrumentForPlugin(link), low);
    EXPECT_NEAR(Pitch(), 220.0, 0.5);
    // A link of no plug-in hands nothing over.
    SamplerPluginLink loose;
    SamplerPluginSetInstrument(loose, high, true);
    EXPECT_EQ(plugin_->instrument(), low);
}

} // namespace

namespace {

// A streamed sample whose reads the disk has not delivered plays silence and keeps its voice.
TEST_F(SamplerInstrumentsTest, LateStreamReadsPlaySilenceWithoutEndingTheVoice) {
    const FileSpec wav = Spec("audio", "long.wav");
    ASSERT_EQ(
        std::system(
            ("sox -q -n -r 48000 -b 16 -c 1 '" + wav.path() + "' synth 6 sine 220 2>/dev/null").c_str()),
        0);
    Sampler().vsm_library_name = MIZAR_VSM_MODULE;
    Sampler().prefs.streaming_on = 1;
    Sampler().prefs.block_size_setting = 2;
    Sampler().prefs.buffer_count_setting = 2;
    VsmManagerLoad();
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    SamplerSample* s = SamplerSampleConstruct(&wav, nullptr);
    SamplerInstrumentAddObject(in, s, false);
    SamplerZone* z = SamplerZoneConstruct(0, nullptr);
    z->set_u8(zone::kKeyHigh, 127);
    z->set_u8(zone::kKeyNote, 60);
    z->set_u32(zone::kSampleEnd, s->frames());
    z->sample = s;
    SamplerInstrumentAddObject(in, z, false);
    ASSERT_EQ(SamplerInstrumentOpen(in), 1);
    ASSERT_NE(s->memory.preload, nullptr);
    plugin_->SetInstrument(in);

    mizar::audio::PluginMidiEvent on{};
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 127;
    plugin_->QueueEvents(&on, 1, 0);
    std::vector<float> left(kBlock), right(kBlock);
    float* outs[2] = {left.data(), right.data()};
    auto block = [&] {
        plugin_->Process(nullptr, outs, position_, kBlock, nullptr, 0);
        position_ += kBlock;
        double sum = 0;
        for (float x : left)
            sum += double(x) * x;
        return sum;
    };
    // Nothing reads the file yet: once the preloaded head is played the voice goes on in silence.
    double last = 0;
    for (int b = 0; b < 94; ++b) { // two seconds
        last = block();
        ASSERT_EQ(plugin_->active_voices(), 1) << "block " << b;
    }
    EXPECT_EQ(last, 0.0);
    // The disk catches up: the voice sounds again where it has got to.
    ASSERT_TRUE(mizar::audio::EngineWorkersStart());
    bool sounding = false;
    for (int b = 0; b < 200 && !sounding; ++b) {
        sounding = block() > 0.0;
        mizar::audio::EngineBlockHooksRun();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sounding);
    EXPECT_EQ(plugin_->active_voices(), 1);
    plugin_->SetInstrument(nullptr);
    VsmManagerUnload();
    mizar::audio::EngineWorkersStop();
}

} // namespace

namespace {

// An instrument file of four zones, each a sox sine at its root key, on four outputs: 220 Hz on
// the main pair, 330 Hz on its own "3-4", 495 Hz through a group on the single output "11"
// (whose pan is ignored there), 660 Hz on its own "7-8" panned hard left.
class SamplerOutputsTest : public SamplerInstrumentsTest {
protected:
    static constexpr double kHz[4] = {220.0, 330.0, 495.0, 660.0};
    static constexpr int kRoot[4] = {48, 60, 72, 84};
    void SetUp() override {
        SamplerInstrumentsTest::SetUp();
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
        in->SetName("Multi");
        SamplerGroup* g = SamplerGroupConstruct(0, nullptr);
        g->set_u8(group::kOutput, 5);
        g->set_u8(group::kKeyHigh, 127);
        g->set_u8(group::kPan, uint8_t(int8_t(50)));
        SamplerInstrumentAddObject(in.get(), g, false);
        for (int i = 0; i < 4; ++i) {
            const FileSpec wav = Spec("audio", "out" + std::to_string(i) + ".wav");
            const std::string cmd = "sox -q -n -r 48000 -b 16 -c 1 '" + wav.path() + "' synth 1 sine " +
                                    std::to_string(kHz[i]) + " vol 0.5 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            SamplerSample* s = SamplerSampleConstruct(&wav, nullptr);
            SamplerInstrumentAddObject(in.get(), s, false);
            SamplerZone* z = SamplerZoneConstruct(0, nullptr);
            z->set_u8(zone::kKeyLow, uint8_t(kRoot[i]));
            z->set_u8(zone::kKeyHigh, uint8_t(kRoot[i] + 11));
            z->set_u8(zone::kKeyNote, uint8_t(kRoot[i]));
            z->set_u32(zone::kSampleEnd, s->frames());
            z->sample = s;
            if (i == 1 || i == 3) {
                z->set_u8(zone::kFlags, zone::kOwnOutput);
                z->set_u8(zone::kOutput, uint8_t(i == 1 ? 1 : 3));
            }
            if (i == 3) z->set_u8(zone::kPan, uint8_t(int8_t(-100)));
            if (i == 2) z->group = g;
            SamplerInstrumentAddObject(in.get(), z, false);
        }
        FileSpec spec{0, SamplerFolder(), "Multi.kvq"};
        ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
        SamplerMenuBuild(false);
    }
    // Plays the four roots at once on a plug-in of `channels` outputs; every channel as rendered.
    // Each block starts from buffers full of a stale value, which must never come through.
    std::vector<std::vector<float>> Chord(int channels, int blocks = 8) {
        plugin_->SetChannelCounts(0, int16_t(channels));
        plugin_->SetParameter(1, Position("Multi.kvq") + 1);
        EXPECT_NE(plugin_->instrument(), nullptr);
        plugin_->Flush(); // no voice of an earlier chord survives
        std::vector<mizar::audio::PluginMidiEvent> on(4);
        for (int i = 0; i < 4; ++i) {
            on[size_t(i)].status = 0x90;
            on[size_t(i)].data1 = uint8_t(kRoot[i]);
            on[size_t(i)].data2 = 127;
        }
        plugin_->QueueEvents(on.data(), 4, 0);
        auto out =
            std::vector<std::vector<float>>(size_t(channels), std::vector<float>(size_t(blocks) * kBlock));
        auto block = std::vector<std::vector<float>>(size_t(channels), std::vector<float>(size_t(kBlock)));
        for (int b = 0; b < blocks; ++b) {
            std::vector<float*> ptrs;
            for (auto& c : block) {
                std::fill(c.begin(), c.end(), 7.0f);
                ptrs.push_back(c.data());
            }
            plugin_->Process(nullptr, ptrs.data(), position_, kBlock, nullptr, 0);
            position_ += kBlock;
            for (size_t c = 0; c < block.size(); ++c)
                std::copy(block[c].begin(), block[c].end(), out[c].begin() + b * kBlock);
        }
        mizar::audio::PluginMidiEvent off{};
        off.status = 0xB0;
        off.data1 = 123;
        plugin_->QueueEvents(&off, 1, 0);
        return out;
    }
    // Each tone's amplitude on a channel (a Hann-windowed DFT bin past the attack).
    static std::vector<double> Tones(const std::vector<float>& x) {
        std::vector<double> a;
        for (double hz : kHz) {
            double re = 0, im = 0, sum = 0;
            const size_t from = 2048, to = x.size();
            for (size_t i = from; i < to; ++i) {
                const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - from) / double(to - from));
                re += hann * x[i] * std::cos(2 * M_PI * hz * double(i) / kRate);
                im += hann * x[i] * std::sin(2 * M_PI * hz * double(i) / kRate);
                sum += hann;
            }
            a.push_back(2.0 * std::hypot(re, im) / sum);
        }
        return a;
    }
};

TEST_F(SamplerOutputsTest, ZonesAndGroupsPlayIntoTheirOwnOutputs) {
    struct Case {
        int channels;
        // Per channel, the level of each tone relative to the main pair's: 0 absent.
        std::vector<std::array<double, 4>> expect;
    };
    const double fold = 0.7079458;
    const std::vector<Case> cases = {
        {16,
         {{1, 0, 0, 0},
          {1, 0, 0, 0},
          {0, 1, 0, 0},
          {0, 1, 0, 0},
          {},
          {},
          {0, 0, 0, 1},
          {},
          {},
          {},
          {0, 0, 1, 0},
          {},
          {},
          {},
          {},
          {}}},
        // "7-8" and "11" do not exist on four outputs: the main pair takes them, the single one at -3 dB.
        {4, {{1, 0, fold, 1}, {1, 0, fold, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}}},
        {1, {{1, 1, 1, 1}}},
    };
    double main_level = 0;
    for (const Case& c : cases) {
        const auto out = Chord(c.channels);
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::vector<float>& x = out[size_t(ch)];
            ASSERT_EQ(std::count(x.begin(), x.end(), 7.0f), 0) << c.channels << " outputs, channel " << ch;
            const auto tones = Tones(x);
            if (main_level == 0) main_level = tones[0];
            ASSERT_GT(main_level, 0.05);
            for (int t = 0; t < 4; ++t) {
                const double want = c.expect[size_t(ch)][size_t(t)] * main_level;
                if (want == 0) {
                    EXPECT_LT(tones[size_t(t)], 1e-4)
                        << c.channels << " outputs, channel " << ch << ", " << kHz[t];
                } else {
                    EXPECT_NEAR(20 * std::log10(tones[size_t(t)] / want), 0.0, 0.1)
                        << c.channels << " outputs, channel " << ch << ", " << kHz[t];
                }
            }
            if (std::all_of(c.expect[size_t(ch)].begin(), c.expect[size_t(ch)].end(),
                            [](double v) { return v == 0; })) {
                EXPECT_EQ(std::count(x.begin(), x.end(), 0.0f), long(x.size())) << "channel " << ch;
            }
        }
    }
}

} // namespace
