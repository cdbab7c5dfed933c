/*
 * Checks plug-in creation through the driver and the link to the built-in library, both against
 * fakes. The fixture swaps the global family factories for ones that build tagged objects, so a
 * test can read back which family and local number an index was resolved to. The link test
 * installs its own library maker and follows use, release and feature calls through static logs.
 * Factories, memory budget, status sink and link state are all global, so whatever a test changes
 * must be put back before the next one runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/startup_status.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/plugin_registry.h"
#include "plugins/framework/library.h"

namespace mizar::audio {
namespace {

// A plug-in that remembers which family and number made it.
class Tagged final : public PluginInterface {
public:
    Tagged(std::string f, int32_t n) : family(std::move(f)), number(n) {}
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    int32_t OpenPlugin(int32_t, int32_t, int32_t) override { return open_result; }
    std::string family;
    int32_t number;
    // Static because the driver makes the object itself: a test has to choose the result before
    // any instance exists.
    static inline int32_t open_result = 0;
};

// With the name as a template argument, each instantiation is a plain function whose address fits
// a factory slot.
template <const char* Name> PluginInterface* MakeTagged(int32_t n) {
    return new Tagged(Name, n);
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kHelper[] = "helper", kSampler[] = "sampler", kTable[] = "table", kDsp[] = "dsp",
               kVst[] = "vst", kDx[] = "dx";

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy must be taken before the writes below, which go through a reference to the live
        // table.
        saved_ = PluginFamilyFactories();
        PluginFamilies& f = PluginFamilyFactories();
        f.helper = &MakeTagged<kHelper>;
        f.sampler = &MakeTagged<kSampler>;
        f.table = &MakeTagged<kTable>;
        f.dsp = &MakeTagged<kDsp>;
        f.vst = &MakeTagged<kVst>;
        f.directx = &MakeTagged<kDx>;
        // With these counts, tables take indexes 5 and 6, the dsp 7 and vst 8 to 10. DirectX has
        // none, so 11 is the first index past the end.
        d_.plugin_counts[kCountTable] = 2;
        d_.plugin_counts[kCountDsp] = 1;
        d_.plugin_counts[kCountVst] = 3;
        d_.plugin_counts[kCountDirectX] = 0;
        Tagged::open_result = 0;
    }
    void TearDown() override { PluginFamilyFactories() = saved_; }
    NativeAudioDriver d_;
    PluginFamilies saved_;
};

// Helpers fill 0 to 3 and the sampler 4; numbers restart at 0 in each family, so index 10 is vst
// 2. The last case, 0x10003, must give the same helper 3 as index 3: bits above the low 16 do not
// take part.
TEST_F(Registry, IndexesWalkTheFamiliesInOrder) {
    struct Case {
        int32_t index;
        const char* family;
        int32_t number;
    } cases[] = {{0, "helper", 0}, {3, "helper", 3}, {4, "sampler", 0},     {5, "table", 0},
                 {6, "table", 1},  {7, "dsp", 0},    {8, "vst", 0},         {10, "vst", 2},
                 {11, nullptr, 0}, {-1, nullptr, 0}, {0x10003, "helper", 3}};
    for (const Case& c : cases) {
        PluginInterface* p = d_.CreatePlugin(c.index);
        if (c.family == nullptr) {
            EXPECT_EQ(p, nullptr) << c.index;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.index;
        auto* t = static_cast<Tagged*>(p);
        EXPECT_EQ(t->family, c.family) << c.index;
        EXPECT_EQ(t->number, c.number) << c.index;
        d_.DeletePlugin(p);
    }
    // The 5 stands for the four helpers and the sampler, giving 11 in all.
    EXPECT_EQ(d_.Query(15), 5 + 2 + 1 + 3);
}

TEST_F(Registry, InstanceGetsExtraBuffersUpToChannel31) {
    d_.transfer_sizes[0] = 2048;
    PluginInterface* p = nullptr;
    // Both channel counts ask for 40, but extras stop at channel 31.
    ASSERT_EQ(d_.CreatePluginInstance(&p, 8, 40, 40), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SampleBufferChainLength(p->extra_buffers), 30); // channels 2 to 31
    EXPECT_GE(p->extra_buffers->frames, 2048);
    EXPECT_EQ(d_.ReleasePluginInstance(p), 0);
    PluginInterface* stereo = nullptr;
    ASSERT_EQ(d_.CreatePluginInstance(&stereo, 0, 2, 2), 0);
    EXPECT_EQ(stereo->extra_buffers, nullptr);
    d_.ReleasePluginInstance(stereo);
}

TEST_F(Registry, FailedOpenOrMissingPluginLeavesNothing) {
    // A non-null start value shows that a failure writes null instead of leaving the pointer
    // alone.
    PluginInterface* p = reinterpret_cast<PluginInterface*>(1);
    EXPECT_EQ(d_.CreatePluginInstance(&p, 11, 1, 1), -1);
    EXPECT_EQ(p, nullptr);
    Tagged::open_result = -42;
    p = reinterpret_cast<PluginInterface*>(1);
    // Index 5 does exist, so here the plug-in is made first and its own error is passed on
    // unchanged.
    EXPECT_EQ(d_.CreatePluginInstance(&p, 5, 1, 1), -42);
    EXPECT_EQ(p, nullptr);
}

TEST_F(Registry, OutOfMemoryForExtraBuffersIsReportedAsThePluginMemoryError) {
    d_.transfer_sizes[0] = 4096;
    EngineMemoryBudget saved = EngineMemory();
    // Leaves 3 x 17408 = 52224 bytes. Eight channels need six extra buffers of 4096 frames, so
    // memory runs out after some have been made.
    EngineMemory().limit = EngineMemory().used + 3 * (4096 * 4 + 1024);
    PluginInterface* p = reinterpret_cast<PluginInterface*>(1);
    EXPECT_EQ(d_.CreatePluginInstance(&p, 8, 8, 8), kErrPluginMemory);
    EXPECT_EQ(p, nullptr);
    EngineMemory() = saved;
}

// The built-in library as the link sees it.
class CountingLibrary final : public plugins::PluginLibrary {
public:
    int32_t Count() const override { return 64; }
    void OptionSet(int n) override { sets.push_back(n); }
    void OptionClear(int n) override { clears.push_back(n); }
    static inline std::vector<int> sets, clears;
    static inline int made = 0;
};

std::vector<std::string> g_status;
// A null text is stored as an empty string, since std::string cannot be built from null.
void StatusSink(const char* text) {
    g_status.push_back(text != nullptr ? text : "");
}

TEST(BuiltinLibraryLink, MadeOnceAndKeptWhileUsesComeAndGo) {
    PluginLibraryLinkReset();
    CountingLibrary::sets.clear();
    CountingLibrary::clears.clear();
    PluginLibraryMakerInstall([]() -> plugins::PluginLibrary* {
        ++CountingLibrary::made;
        return new CountingLibrary;
    });
    app::SetStartupStatusSink(&StatusSink);
    g_status.clear();
    CountingLibrary::made = 0;
    EXPECT_EQ(PluginLibraryUse(), 64);
    ASSERT_GE(g_status.size(), 2u);
    EXPECT_EQ(g_status[0], "Initializing Graphic Engine");
    EXPECT_NE(std::find(g_status.begin(), g_status.end(), "Set DSPLib Features"), g_status.end());
    EXPECT_EQ(CountingLibrary::sets, std::vector<int>{1});
    g_status.clear();
    // A second use only counts: no status text and no second library, but the same answer of 64.
    EXPECT_EQ(PluginLibraryUse(), 64);
    EXPECT_TRUE(g_status.empty());
    EXPECT_EQ(CountingLibrary::made, 1);
    PluginLibraryRelease();
    PluginLibraryRelease();
    EXPECT_EQ(PluginLibraryUseCount(), 0);
    EXPECT_NE(PluginLibraryObject(), nullptr); // never destroyed by the link
    PluginLibraryFeatures(0);
    EXPECT_EQ(CountingLibrary::clears, std::vector<int>{1});
    app::SetStartupStatusSink(nullptr);
    // The reset makes the link ask a maker again; otherwise the null maker below would not be
    // reached.
    PluginLibraryLinkReset();
    PluginLibraryMakerInstall([]() -> plugins::PluginLibrary* { return nullptr; });
    EXPECT_EQ(PluginLibraryUse(), 0);
    PluginLibraryFeatures(1); // nothing to call
    PluginLibraryLinkReset();
    // Restores the real maker for tests that run later in this process.
    PluginLibraryMakerInstall(&plugins::CreatePluginLibrary);
}

} // namespace
} // namespace mizar::audio
