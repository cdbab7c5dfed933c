// Debian's packaged Linux VST 2 plug-ins through the host; skipped where they are not installed.
#include <dlfcn.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <vector>

#include "audio/engine/lane_mixing.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "platform/core/paths.h"
#include "testsupport/testsupport.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

// Loads one packaged delay plug-in and compares its output when called directly with its output
// through VstPluginWrapper in an engine chain, then checks parameters, saved state and the folder
// scan. The fixture skips everything where the package is missing and otherwise links the library
// into the test's home folder. To use the wrapper, a test fills a record with VstPluginOpen, hands
// it over and calls OpenPlugin before anything else. The signal is computed from the sample
// number, so both runs receive identical input.
const char* const kDebianFolder = "/usr/lib/vst/lsp-plugins";
const std::string kDelay = std::string(kDebianFolder) + "/comp-delay-stereo.so";
constexpr int32_t kRate = 48000;
constexpr int32_t kPluginBlock = 256;
// Four times the plug-in's block, so one engine block has to reach the plug-in in pieces. Four
// such blocks make 4096 samples.
constexpr int32_t kHostBlock = 1024;
constexpr int32_t kBlocks = 4;
constexpr int32_t kSampleParam = 3; // the delay in samples, as a 0..1 value
constexpr float kDelayValue = 0.01f;

class DebianPlugins : public VstFolder {
protected:
    void SetUp() override {
        if (!fs::exists(kDelay)) GTEST_SKIP() << "lsp-plugins-vst is not installed";
#if defined(__SANITIZE_ADDRESS__)
        // The packaged library keeps some memory of its own after it is closed and unloaded.
        __lsan_disable();
        disabled_ = true;
#endif
        VstFolder::SetUp();
        // Opened through a link of our own, so that its cache is written here, not beside it.
        fs::create_symlink(kDelay, home_ + "/delay.so");
        delay_ = home_ + "/delay.so";
    }
    void TearDown() override {
        VstFolder::TearDown();
#if defined(__SANITIZE_ADDRESS__)
        // TearDown also runs after a skipped SetUp, and the leak checker does not allow an enable
        // without a matching disable, so the flag records whether there was one.
        if (disabled_) __lsan_enable();
#endif
    }
    std::string delay_;
    bool disabled_ = false;
};

// The smallest host callback: it reports VST version 2.4 and answers 0 to everything else. It
// ignores the effect pointer, because a plug-in may call it from its entry function, before the
// host has that pointer.
intptr_t PlainHost(VstEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The sides have different frequencies, so swapped channels show. The spike at every 97th sample
// does not line up with the 256-sample blocks, which makes a shift at a block edge visible.
float Signal(int32_t i, int side) {
    return 0.5f * std::sin(0.01f * float(i) * float(side + 1)) + (i % 97 == 0 ? 0.25f : 0.0f);
}

TEST_F(DebianPlugins, ProcessesInAnEngineChainAsWhenCalledDirectly) {
    const int32_t total = kHostBlock * kBlocks;
    // Called directly, in the plug-in's block size.
    std::vector<float> direct[2];
    {
        void* lib = dlopen(kDelay.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr);
        auto entry = reinterpret_cast<VstEntryFn>(dlsym(lib, "VSTPluginMain"));
        VstEffect* e = entry(&PlainHost);
        ASSERT_NE(e, nullptr);
        e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, float(kRate));
        // Sample rate and block size are set while the plug-in is off; effMainsChanged with 1 then
        // switches it on.
        e->dispatcher(e, vst2::effSetBlockSize, 0, kPluginBlock, nullptr, 0.0f);
        e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        e->setParameter(e, kSampleParam, kDelayValue);
        std::vector<float> in[2];
        for (int s = 0; s < 2; ++s) {
            in[s].resize(size_t(total));
            direct[s].resize(size_t(total));
            for (int32_t i = 0; i < total; ++i)
                in[s][size_t(i)] = Signal(i, s);
        }
        for (int32_t at = 0; at < total; at += kPluginBlock) {
            float* ins[2] = {in[0].data() + at, in[1].data() + at};
            float* outs[2] = {direct[0].data() + at, direct[1].data() + at};
            e->processReplacing(e, ins, outs, kPluginBlock);
        }
        // Switched off and closed before dlclose, since the effect's code lies in the library
        // being unloaded.
        e->dispatcher(e, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
        dlclose(lib);
    }
    // The same through the wrapper in an engine chain with the engine's larger blocks.
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry entry;
    entry.path = delay_;
    VstPluginOpen(*record, entry);
    ASSERT_EQ(record->error, 0);
    VstPluginWrapper w(std::move(record));
    ASSERT_EQ(w.OpenPlugin(kPluginBlock, kRate, kHostBlock), 0);
    w.SetChannelCounts(2, 2);
    VstEffect* e = w.Record()->effect;
    // Set on the effect itself, not through the wrapper, whose whole-number steps might not hit
    // 0.01 exactly. Both runs thus use the same value.
    e->setParameter(e, kSampleParam, kDelayValue);
    std::vector<float> l(kHostBlock), r(kHostBlock), work_l(kHostBlock), work_r(kHostBlock);
    ChainRunContext context;
    context.work[0] = work_l.data();
    context.work[1] = work_r.data();
    NodeList consumed;
    double energy = 0.0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        const int32_t at = b * kHostBlock;
        // The chain writes its output over l and r, so the input is computed afresh for every
        // block.
        for (int32_t i = 0; i < kHostBlock; ++i) {
            l[size_t(i)] = Signal(at + i, 0);
            r[size_t(i)] = Signal(at + i, 1);
        }
        PluginChainRun(&w, l.data(), r.data(), at, kHostBlock, context, consumed);
        for (int32_t i = 0; i < kHostBlock; ++i) {
            ASSERT_FLOAT_EQ(l[size_t(i)], direct[0][size_t(at + i)]) << at + i;
            ASSERT_FLOAT_EQ(r[size_t(i)], direct[1][size_t(at + i)]) << at + i;
            // Sums how far the left output is from its input. If both runs merely passed the
            // signal through they would still match, but this sum would stay near zero.
            energy += std::fabs(l[size_t(i)] - Signal(at + i, 0));
        }
    }
    EXPECT_GT(energy, 1.0); // the delay really changed the signal
}

TEST_F(DebianPlugins, ParametersAndChunkRoundTrip) {
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry entry;
    entry.path = delay_;
    VstPluginOpen(*record, entry);
    VstPluginWrapper w(std::move(record));
    ASSERT_EQ(w.OpenPlugin(kPluginBlock, kRate, kHostBlock), 0);
    char name[64];
    w.ParameterName(1, 32, name);
    EXPECT_STREQ(name, "bypass");
    // The wrapper's index is one higher than the plug-in's own, as index 0 is the host's bypass
    // switch; the plug-in's first parameter therefore answers at index 1.
    const int32_t steps = w.ParameterSteps(kSampleParam + 1);
    ASSERT_GT(steps, 1);
    w.SetParameter(kSampleParam + 1, steps / 4);
    EXPECT_EQ(w.GetParameter(kSampleParam + 1), steps / 4);
    void* data = nullptr;
    const int32_t size = w.GetChunk(&data);
    ASSERT_GT(size, 24);
    // Copied at once, because the test does not own the memory behind the pointer and calls the
    // wrapper again before using the bytes.
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // Moved away from the saved value, so that only a working SetChunk can bring it back.
    w.SetParameter(kSampleParam + 1, 0);
    EXPECT_EQ(w.SetChunk(saved.data(), size), 0);
    EXPECT_EQ(w.GetParameter(kSampleParam + 1), steps / 4);
    EXPECT_EQ(w.CurrentProgram(), 0);
}

TEST_F(DebianPlugins, AFolderLinkToThePackagedPluginsIsScanned) {
    // A few of the packaged files, linked, in a folder reached through a link.
    const std::string picked = home_ + "/picked";
    fs::create_directory(picked);
    const char* const stems[] = {"comp-delay-stereo", "comp-delay-mono", "gate-stereo", "limiter-mono"};
    for (const char* stem : stems)
        fs::create_symlink(mizar::test::Cat({kDebianFolder, "/", stem, ".so"}), picked + "/" + stem + ".so");
    // The scan has to follow two kinds of link: the folder itself and each file in it.
    fs::create_directory_symlink(picked, folder_ + "/debian");
    const int32_t n = VstPluginsScan();
    int32_t packaged = 0;
    for (int32_t i = 0; i < n; ++i)
        if (VstPluginsEntry(i)->path.find("/debian/") != std::string::npos) ++packaged;
    EXPECT_EQ(packaged, 4);
    VstPluginRecord r;
    VstListEntry e;
    e.path = folder_ + "/debian/comp-delay-stereo.so";
    VstPluginOpen(r, e);
    // The category is the plug-in's folder as seen below the scanned one, through the link, not
    // the place the link leads to.
    EXPECT_EQ(VstCategoryText(r), std::string("/debian"));
    // The packaged files' folder cannot be written: their caches go to the per-user cache folder.
    if (!platform::IsWritableDirectory(kDebianFolder)) {
        // rfind from position 0 finds only a match at the very start, so this checks that the path
        // begins with the cache folder.
        EXPECT_EQ(VstCachePath(r).rfind(home_ + "/cache/", 0), 0u) << VstCachePath(r);
    }
    EXPECT_TRUE(fs::exists(VstCachePath(r)));
}

} // namespace
} // namespace mizar::audio::hosting::testing
