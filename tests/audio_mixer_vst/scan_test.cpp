/*
 * Runs the plug-in scan over a folder of small test libraries and checks the list, the cache files
 * beside the libraries, the answers of the host callback and the registry built on the list. A
 * scan fills the list, entries are opened into records, and releases empty it again. The load
 * counter shows whether an answer came from a library or from a cache, and Restart stands between
 * scans that must start from the files alone.
 */
#include <cstring>
#include <fstream>

#include "app/platform/startup_status.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/vst/vst_plugins.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

std::string Describe(const VstListEntry& e) {
    // Sub-plug-ins are told apart by name, so a shell's two entries read "shell:Sub One" and
    // "shell:Sub Two".
    return e.volume == kVstShellEntryMark ? "shell:" + e.name : fs::path(e.path).filename().string();
}

// Global because the status sink is a plain function pointer and cannot capture.
std::vector<std::string> g_status;

TEST_F(VstFolder, ScanListsUsablePluginsWithSubfolderCategoryAndShellEntries) {
    g_status.clear();
    // A null text is kept as an empty string, as std::string cannot be built from null.
    app::SetStartupStatusSink(+[](const char* text) { g_status.push_back(text != nullptr ? text : ""); });
    const int32_t n = VstPluginsScan();
    app::SetStartupStatusSink(nullptr);
    // Must stop the test when it fails, since front, back and the last but one are read next.
    ASSERT_GE(g_status.size(), 3u);
    EXPECT_EQ(g_status.front(), "Initializing Sequencer Engine (Loading VST Plug-In \"Broken\")");
    EXPECT_EQ(g_status[g_status.size() - 2], "Initializing Sequencer Engine (Loading VST Waves Plug-Ins)");
    EXPECT_EQ(g_status.back(), "Initializing Sequencer Engine");
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i)
        names.push_back(Describe(*VstPluginsEntry(i)));
    // Broken was announced in the status but is missing here: a library that fails to load is not
    // listed. The shell keeps its own entry ahead of its two sub-plug-ins.
    EXPECT_EQ(names, (std::vector<std::string>{"Plain.so", "Deep.so", "WaveShell.so", "shell:Sub One", "shell:Sub Two"}));
    // The test shell numbers its parts from 1 and adds 0x10000, giving 0x10001 and 0x10002.
    EXPECT_EQ(VstPluginsEntry(3)->subId, 0x10001);
    EXPECT_EQ(VstPluginsEntry(4)->subId, 0x10002);

    VstPluginRecord plain, deep, sub;
    VstPluginOpen(plain, *VstPluginsEntry(0));
    VstPluginOpen(deep, *VstPluginsEntry(1));
    VstPluginOpen(sub, *VstPluginsEntry(3));
    EXPECT_EQ(VstCategoryText(plain), nullptr);
    ASSERT_NE(VstCategoryText(deep), nullptr);
    EXPECT_STREQ(VstCategoryText(deep), "/Sub");
    // Compares the pointers, not the texts, so two calls must hand out the same stored string.
    EXPECT_EQ(VstCategoryText(deep), VstCategoryText(deep)); // interned once
    EXPECT_STREQ(VstCategoryText(sub), "Waves");
    EXPECT_EQ(sub.displayName, "Sub One");
    EXPECT_EQ(sub.info[kInfoUniqueId], 0x10001);
    EXPECT_EQ(plain.info[kInfoIdentify], vst2::kIdentifyAnswer);
    EXPECT_EQ(plain.info[kInfoParameters], 6);
    EXPECT_EQ(plain.info[kInfoHasEditor], 1);

    // A second scan while the list is held touches nothing.
    const VstScanCounters before = VstCounters();
    EXPECT_EQ(VstPluginsScan(), n);
    EXPECT_EQ(VstCounters().libraryLoads, before.libraryLoads);
    EXPECT_EQ(VstCounters().cacheReads, before.cacheReads);
    // Two scans hold the list, so the first release leaves it whole and the second empties it.
    VstPluginsRelease();
    EXPECT_EQ(VstPluginsCount(), n);
    VstPluginsRelease();
    EXPECT_EQ(VstPluginsCount(), 0);
}

TEST_F(VstFolder, CachesSpareLoadingUntilALibraryIsReplaced) {
    const int32_t n = VstPluginsScan();
    EXPECT_GT(VstCounters().libraryLoads, 0);
    // Only identities that loaded are cached.
    EXPECT_TRUE(fs::exists(folder_ + "/Plain.cfg"));
    EXPECT_TRUE(fs::exists(folder_ + "/Sub/Deep.cfg"));
    // The broken one is remembered as broken, not as an identity.
    VstPluginRecord broken;
    VstListEntry b;
    b.path = folder_ + "/Broken.so";
    VstPluginOpen(broken, b);
    EXPECT_EQ(broken.error, -1);
    EXPECT_EQ(broken.info[kInfoIdentify], 0);

    Restart();
    EXPECT_EQ(VstPluginsScan(), n);
    // Zero loads means that the identities, and the knowledge that Broken fails, came from disk.
    EXPECT_EQ(VstCounters().libraryLoads, 0);

    // Replaced libraries are read again, the broken one included.
    Restart();
    for (const char* stem : {"Plain", "Broken"}) {
        const std::string path = folder_ + "/" + stem + ".so";
        fs::remove(path);
        fs::copy_file(TestPlugin("top", stem), path);
        // An hour ahead makes the time differ from the cached one for certain, even if the copy
        // follows the scan within one clock tick.
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
    EXPECT_EQ(VstPluginsScan(), n);
    // One load for each replaced file; the others are still answered from their caches.
    EXPECT_EQ(VstCounters().libraryLoads, 2);
}

TEST_F(VstFolder, DamagedCacheFilesAreNotTrusted) {
    VstPluginsScan();
    std::string good;
    {
        std::ifstream in(folder_ + "/Plain.cfg", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The damage below relies on this size: byte 60 must exist, and 52 bytes must be a real cut.
    ASSERT_EQ(good.size(), 68u);
    std::string wrong_tag = good;
    // Flipping one bit keeps the length right, so the content check alone has to catch it.
    wrong_tag[0] ^= 1;
    std::string wrong_stamp = good;
    wrong_stamp[60] ^= 1;
    // A cache of another plug-in claiming to be loadable as this one.
    std::string never = good;
    std::memcpy(never.data() + 4, "APPO", 4);
    for (const std::string& bad : {good.substr(0, 52), wrong_tag, wrong_stamp, good + "x"}) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the plug-in is opened.
        std::ofstream(folder_ + "/Plain.cfg", std::ios::binary | std::ios::trunc) << bad;
        Restart();
        VstPluginRecord r;
        VstListEntry e;
        e.path = folder_ + "/Plain.so";
        VstPluginOpen(r, e);
        EXPECT_EQ(r.error, 0);
        // One load shows the cache was refused and the library asked instead. The size printed on
        // failure, 52, 68 or 69, helps to tell the cases apart.
        EXPECT_EQ(VstCounters().libraryLoads, 1) << bad.size();
        EXPECT_EQ(r.info[kInfoUniqueId], 0x4d7a5431);
    }
}

TEST_F(VstFolder, HostCallbackAnswers) {
    VstPluginRecord r;
    VstListEntry e;
    e.path = Extra("Wide");
    VstPluginOpen(r, e);
    // The callback is asked with the loaded effect, so loading has to come first.
    ASSERT_EQ(VstPluginLoad(r), 0);
    VstEffect* fx = r.effect;
    auto ask = [&](int32_t op, int32_t index, intptr_t value, void* ptr) {
        return VstHostCallback(fx, op, index, value, ptr, 0.0f);
    };
    EXPECT_EQ(ask(vst2::audioMasterCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 0);
    EXPECT_EQ(ask(vst2::audioMasterCanDo, 0, 0, const_cast<char*>("supplyIdle")), 1);
    EXPECT_EQ(ask(vst2::audioMasterCanDo, 0, 0, nullptr), 0);
    // This question is answered the other way round: 0 means connected. With four inputs, pins 0
    // and 1 are connected and 2 is not; of forty outputs, 0 to 31 are, and a negative pin is not.
    EXPECT_EQ(ask(vst2::audioMasterPinConnected, 1, 0, nullptr), 0);
    EXPECT_EQ(ask(vst2::audioMasterPinConnected, 2, 0, nullptr), 1); // input 2 of four
    EXPECT_EQ(ask(vst2::audioMasterPinConnected, 31, 1, nullptr), 0);
    EXPECT_EQ(ask(vst2::audioMasterPinConnected, 32, 1, nullptr), 1);
    EXPECT_EQ(ask(vst2::audioMasterPinConnected, -1, 1, nullptr), 1);
    char text[64] = {};
    // The answer is the caller's own buffer, or 0 when there is none to fill.
    EXPECT_EQ(ask(vst2::audioMasterGetVendorString, 0, 0, text), reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(text, "Velmor");
    EXPECT_EQ(ask(vst2::audioMasterGetVendorString, 0, 0, nullptr), 0);
    EXPECT_EQ(ask(vst2::audioMasterGetVendorVersion, 0, 0, nullptr), 5210);
    EXPECT_EQ(ask(vst2::audioMasterCurrentId, 0, 0, nullptr), 0x4d7a5434);
    EXPECT_EQ(ask(vst2::audioMasterGetNumAutomatableParameters, 0, 0, nullptr), 6);
    EXPECT_EQ(ask(99, 0, 0, nullptr), 0);
    EXPECT_EQ(VstHostCallback(nullptr, vst2::audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(ask(vst2::audioMasterGetDirectory, 0, 0, nullptr)),
                 fs::path(e.path).parent_path().c_str());
    ask(vst2::audioMasterNeedIdle, 0, 0, nullptr);
    // The request just raises a flag here; the editor's idle tick acts on it later.
    EXPECT_EQ(r.needsIdle, 1);
    // effClose runs code in the library and frees the effect, so it must come before the unload,
    // and fx is dead afterwards.
    VstDispatch(r, vst2::effClose);
    VstPluginUnload(r);
}

} // namespace
} // namespace mizar::audio::hosting::testing

namespace mizar::audio::hosting::testing {
namespace {

TEST_F(VstFolder, RegistryGroupsCountAndCreateFromTheList) {
    // The factories are shared by the whole process, so the old set is kept and put back below.
    const PluginFamilies saved = PluginFamilyFactories();
    VstRegistryInstall();
    PluginFamilies& f = PluginFamilyFactories();
    ASSERT_NE(f.vst_count, nullptr);
    const int32_t n = f.vst_count();
    EXPECT_EQ(n, 5);
    std::unique_ptr<PluginInterface> first(f.vst(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<VstPluginWrapper*>(first.get())->id, 0x4d7a5431u);
    // Index 4 is the second sub-plug-in, so the factory must pass on the entry's number and not
    // just its path.
    std::unique_ptr<PluginInterface> sub(f.vst(4));
    ASSERT_NE(sub, nullptr);
    char name[32];
    sub->PluginName(32, name);
    EXPECT_STREQ(name, "Sub Two");
    EXPECT_EQ(f.vst(n), nullptr);
    EXPECT_EQ(f.vst(-1), nullptr);
    f = saved;
    // Reported parameter counts the host corrects, and one it leaves.
    EXPECT_EQ(VstParameterCorrection(vst2::Code("DPol"), 17), 15);
    // Both the ID and the count decide: DPol with 17 becomes 15, DPol with 16 stays, and another
    // ID with 17 stays.
    EXPECT_EQ(VstParameterCorrection(vst2::Code("DPol"), 16), 16);
    EXPECT_EQ(VstParameterCorrection(0x4d7a5431, 17), 17);
}

} // namespace
} // namespace mizar::audio::hosting::testing
