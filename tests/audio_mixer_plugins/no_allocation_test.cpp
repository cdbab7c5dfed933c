// What runs on the engine's block thread allocates nothing: processing, resets, scheduled
// parameter changes and the MIDI queue.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/mixer/plugins/builtin_wrapper.h"
#include "audio/mixer/plugins/helpers.h"
#include "audio/mixer/plugins/midi_queue.h"
#include "audio/mixer/plugins/table_effect.h"
#include "plugins/framework/parameter_kinds.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio::hosting {
namespace {

// Builds one set of plug-ins, made of three helpers, the table effects and this silent effect in
// its wrapper, then runs four blocks through them with allocation counting on. Creating, setting
// channels and opening happen before the counting starts, since only the block work has to do
// without allocations. Effect has a single parameter and an empty Process, so the wrapper's own
// work is what gets measured.
class Effect : public plugins::BuiltinPlugin {
public:
    Effect() { plugins::PluginSetIdentity(*this, "Quiet", "Q", 150, 10, 0, 0, 0, nullptr); }
    int BuildParametersAndKernel() override {
        AddParameter(new plugins::LinearParameter("Level", "L", "", 0, 10, 10, this, false, "%f", 0));
        plugins::PluginNumberParameters(*this);
        return 0;
    }
    bool SupportsChannelLayout(int32_t in, int32_t out) const override { return in == out; }
    void Process(int) override {}
};

TEST(RealTimePaths, BlockThreadWorkDoesNotAllocate) {
    constexpr int32_t kFrames = 512;
    // Declared ahead of the plug-ins so that it is destroyed after them, as the first one keeps a
    // pointer to it.
    auto driver = std::make_unique<NativeAudioDriver>();
    std::vector<std::unique_ptr<PluginInterface>> plugins;
    for (int32_t n = 0; n < 3; ++n)
        plugins.emplace_back(HelperPlugin(n));
    for (int32_t row = 0; row < kTableEffectCount; ++row)
        plugins.emplace_back(TableEffectCreate(row));
    plugins.emplace_back(new BuiltinPluginWrapper(3, new Effect()));
    for (auto& p : plugins) {
        // A plug-in that refuses stereo input, as the spreader does, gets one input and two
        // outputs.
        const bool mono_in = p->AcceptsChannels(2, 2) == 0;
        p->SetChannelCounts(mono_in ? 1 : 2, 2);
        ASSERT_EQ(p->OpenPlugin(kFrames, 44100, kFrames), 0);
    }
    // The cast is unchecked and relies on the first entry being a helper.
    auto* base = static_cast<PlugBase*>(plugins[0].get());
    base->engineContext = driver.get();
    std::vector<float> l(kFrames, 0.25f), r(kFrames, -0.25f), ol(kFrames), orr(kFrames);
    float* in[4] = {l.data(), r.data(), nullptr, nullptr};
    float* out[2] = {ol.data(), orr.data()};
    auto queue_memory = std::make_unique<unsigned char[]>(sizeof(PluginMidiQueue));
    PluginMidiQueue* q = PluginMidiQueueInit(queue_memory.get());
    HostMidiEvent note;
    note.status = 0x90;
    note.data1 = 60;
    note.data2 = 100;
    // The note ends at offset 10 + 300 - 1 = 309, inside the same 512 frames, so making the
    // note-off is measured too.
    note.length = 300;

    mizar::test::StartCountingAllocations();
    for (int block = 0; block < 4; ++block) {
        const int32_t at = block * kFrames;
        for (auto& p : plugins) {
            p->SetParameter(1, block * 7); // as the engine applies scheduled changes
            p->Process(in, out, at, kFrames, nullptr, 3);
        }
        base->ScheduleParameter(1, block, at + 100);
        note.position = at + 10;
        PluginMidiQueueAdd(q, &note);
        PluginMidiQueueCollect(q, at, at + kFrames);
    }
    for (auto& p : plugins)
        p->Flush();
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

} // namespace
} // namespace mizar::audio::hosting
