// Debian's packaged lsp plug-ins in the insert slots, found by the plug-in scan beside the
// built-in library and the table effects: their places in the lists, their settings stored with
// the song (chunk, setting name, view) and a fresh instance that takes them back.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform/preferences_block.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/vst/vst_plugins.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "audio/mixer/windows/plugin_window.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::inserttest {
namespace {

namespace fs = std::filesystem;
const char* const kFolder = "/usr/lib/vst/lsp-plugins";
const char* const kStems[] = {"comp-delay-mono", "gate-mono", "limiter-mono", "comp-delay-stereo"};

// The plug-ins load one shared core library of their own, and both are unloaded with their last
// instance. Under the address sanitizer they stay mapped, so their load-time allocations are
// reported under their names, which the leak suppressions know.
void KeepPluginLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    for (const auto& e : fs::directory_iterator(kFolder)) {
        const std::string name = e.path().filename().string();
        bool keep = name.rfind("lsp-plugins-vst2-", 0) == 0;
        for (const char* stem : kStems)
            keep = keep || name == std::string(stem) + ".so";
        if (keep) dlopen(e.path().c_str(), RTLD_NOW | RTLD_NODELETE);
    }
#endif
}

class LspInserts : public InsertFixture {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(kFolder) + "/comp-delay-mono.so"))
            GTEST_SKIP() << "lsp-plugins-vst is not installed";
        KeepPluginLibrariesLoaded();
        InsertFixture::SetUp();
        const std::string folder = dir.file("VstPlugIns");
        fs::create_directories(folder);
        for (const char* stem : kStems)
            fs::create_symlink(mizar::test::Cat({kFolder, "/", stem, ".so"}),
                               mizar::test::Cat({folder, "/", stem, ".so"}));
        hosting::VstPluginsReset();
        hosting::VstPluginsSetFolder(folder);
        hosting::VstRegistryInstall();
    }
    void TearDown() override {
        InsertFixture::TearDown();
        hosting::VstPluginsReset();
        hosting::VstPluginsSetFolder("");
        PluginFamilyFactories().vst = nullptr;
        PluginFamilyFactories().vst_count = nullptr;
        PluginFamilyFactories().directx = nullptr;
        PluginFamilyFactories().directx_count = nullptr;
    }
};

TEST_F(LspInserts, TheScannedPluginsStandBehindTheHelpersSortedByNameAndByWidth) {
    OpenDriver("out.wav");
    auto names = [](const PluginListView& l, uint32_t vendor) {
        std::vector<std::string> v;
        for (int i = 0; i < l.count; ++i)
            if (le32(l.at(i) + pdesc::kVendor) == vendor) v.push_back(PluginDescriptorLongName(l.at(i)));
        return v;
    };
    // One run of the scanned plug-ins in the mono list, ordered by name; the stereo one in its own.
    const PluginListView mono = SlotMonoList(slot);
    std::vector<std::string> vst = names(mono, kVendorVst);
    EXPECT_EQ(vst, (std::vector<std::string>{"comp-delay-mono", "gate-mono", "limiter-mono"}));
    int first = -1, last = -1;
    for (int i = 0; i < mono.count; ++i)
        if (le32(mono.at(i) + pdesc::kVendor) == kVendorVst) {
            if (first < 0) first = i;
            last = i;
        }
    EXPECT_EQ(last - first, 2) << "one run";
    EXPECT_EQ(int16_t(le16(mono.at(first) + pdesc::kPosition)), first) << "numbered by their place";
    EXPECT_EQ(names(SlotStereoList(slot), kVendorVst), (std::vector<std::string>{"comp-delay-stereo"}));
    // The packaged plug-ins bring their own editors.
    EXPECT_TRUE(le32(mono.at(first) + pdesc::kFlags) & kPluginOwnEditor);
}

TEST_F(LspInserts, ItsChunkSettingNameAndViewAreStoredAndAFreshInstanceTakesThemBack) {
    OpenDriver("out.wav");
    NewSong();
    const int number = MonoNumber("comp-delay");
    ASSERT_GE(number, 0);
    ASSERT_NE(config::InsertSetPlugin(Input(), number, 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insert->instance, nullptr);
    // Parameter 4 is the delay in samples.
    constexpr int kSamples = 4;
    ASSERT_GE(insert->param_count, kSamples);
    const int32_t steps = insert->instance->ParameterSteps(kSamples);
    ASSERT_GT(steps, 4);
    insert->params[kSamples - 1].value = uint32_t(steps / 4);
    InsertSendParameter(slot, insert, kSamples, steps / 4, false, -1);
    ASSERT_EQ(insert->instance->GetParameter(kSamples), steps / 4);
    insert->texts[1] = "Quarter delay";
    insert->view = -1; // the Controls view
    EXPECT_EQ(AudioConfigStoreInserts(), 1);

    uint8_t* stored = InsertServicesOf().insert_config(slot, insert);
    ASSERT_NE(stored, nullptr);
    const uint32_t chunk = le32(stored + pdesc::kChunkSize);
    ASSERT_GT(chunk, 0u);
    const uint32_t chunk_at =
        pdesc::kRecordSize + pdesc::kParamRecord * uint32_t(le16(stored + pdesc::kParamCount));
    EXPECT_EQ(le32(stored + pdesc::kSize) - chunk_at, (chunk + 3) / 4 * 4)
        << "the chunk rounded up to 4 bytes";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored + pdesc::kSettingName)), "Quarter delay");
    EXPECT_EQ((le32(stored + pdesc::kFlags) >> 16) & 0xff, 0xffu) << "the view";

    const std::string path = dir.file("lsp.mzg");
    ASSERT_EQ(song::file::SongFileWrite(song, path), 0);
    CloseDriver();
    song::ResetSongModel();
    int32_t error = 0;
    song = song::file::OpenSongFile(path, &error);
    ASSERT_NE(song, nullptr) << error;
    song::SetCurrentSong(song);
    OpenDriver("again.wav");
    AudioConfigCheckAfterLoad(true, "lsp.mzg");
    InsertRecord* again = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->instance, nullptr);
    EXPECT_EQ(again->instance->GetParameter(kSamples), steps / 4);
    EXPECT_EQ(again->params[kSamples - 1].value, uint32_t(steps / 4));
    EXPECT_EQ(again->texts[1], "Quarter delay");
}

std::string ControlsShot(const char* name = "lsp_controls_view.png") {
    const char* out = std::getenv("MIZAR_SCREENSHOT_DIR");
    const char* tmp = std::getenv("TMPDIR");
    return std::string(out && *out ? out : tmp ? tmp : "/tmp") + "/" + name;
}

// The host's Controls view of a plug-in that has its own editor: a row per parameter with its
// name, value box, unit and slider, in columns of 35.
TEST_F(LspInserts, TheControlsViewShowsARowPerParameter) {
    static char arg0[] = "audio_mixer_insert_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    config::PluginWindowsInstall();
    OpenDriver("out.wav");
    NewSong();
    song::SetCurrentSong(song);
    const int number = MonoNumber("gate-mono");
    ASSERT_GE(number, 0);
    ASSERT_NE(config::InsertSetPlugin(Input(), number, 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    insert->view = -1;
    config::PluginWindow* w = config::OpenPluginWindow(kFamily, AudioConfigSlotOf(Block(), Input()), 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->controls);
    const size_t rows = w->layout.rows.size();
    EXPECT_GT(rows, 10u);
    int sliders = 0;
    for (const ControlsRow& r : w->layout.rows) {
        EXPECT_FALSE(r.name.empty()) << r.index;
        sliders += r.slider ? 1 : 0;
    }
    EXPECT_GT(sliders, 5);
    // Rows of 35 to a column.
    const int32_t columns = int32_t((rows + 34) / 35);
    EXPECT_GE(gui::GetClientRect(w->window).right, columns * kControlsColumnWidth);
    gui::ProcessPendingEvents();
    EXPECT_TRUE(gui::GrabWindowToPng(w->window, ControlsShot()));
    // The old audio objects' style draws the sliders as hand-drawn bars.
    app::Preferences().bytes[8821] |= 0x08;
    gui::InvalidateRect(w->window, nullptr, false);
    gui::ProcessPendingEvents();
    EXPECT_TRUE(gui::GrabWindowToPng(w->window, ControlsShot("lsp_controls_view_old_style.png")));
    app::Preferences().bytes[8821] &= uint8_t(~0x08);
    config::PluginWindowsCloseAll();
}

TEST(LspControlsScreen, UnderXvfb) {
    if (!fs::exists(std::string(kFolder) + "/gate-mono.so"))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    fs::remove(ControlsShot());
    EXPECT_EQ(test::RunSelfUnderXvfb("LspInserts.TheControlsViewShowsARowPerParameter"), 0);
    EXPECT_TRUE(fs::exists(ControlsShot()));
}

} // namespace
} // namespace mizar::audio::inserttest
