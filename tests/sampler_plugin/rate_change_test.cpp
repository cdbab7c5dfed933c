#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "render_fixture.h"

namespace {

using namespace sampler_test;

// Blocks of the note through `p` from `position` on: key 60 held for `held` blocks.
std::vector<float> PlayOn(SamplerPlugin& p, int32_t& position, int blocks, int held) {
    std::vector<float> left(size_t(blocks) * kBlock), right(left.size());
    for (int b = 0; b < blocks; ++b) {
        std::vector<mizar::audio::PluginMidiEvent> list(1);
        list[0].status = b == 0 ? 0x90 : 0x80;
        list[0].data1 = 60;
        list[0].data2 = b == 0 ? 100 : 0;
        if (b == 0 || b == held) p.QueueEvents(list.data(), 1, 0);
        float* outs[2] = {left.data() + size_t(b) * kBlock, right.data() + size_t(b) * kBlock};
        p.Process(nullptr, outs, position, kBlock, nullptr, 0);
        position += kBlock;
    }
    return left;
}

// One block without events.
std::vector<float> Quiet(SamplerPlugin& p, int32_t& position) {
    std::vector<float> left(kBlock), right(kBlock);
    float* outs[2] = {left.data(), right.data()};
    p.Process(nullptr, outs, position, kBlock, nullptr, 0);
    position += kBlock;
    return left;
}

// A shaped sound whose every part is counted in samples: a slow attack and release, a resonant
// filter, a vibrato from LFO 1 after its delay.
void Shape(SamplerPlugin& p) {
    const std::pair<int32_t, int32_t> values[] = {
        {kParEnv2Attack, 60}, {kParEnv2Release, 50}, {kParFilter, 1},     {kParCutoff, 350},
        {kParResonance, 500}, {kParLfo1Delay, 100},  {kParLfo1Rate, 110},
    };
    for (auto [index, value] : values)
        p.SetParameterValue(index, value);
    p.SetParameterValue(SamplerSlotIndex(2) + kSlotVia, -1); // the vibrato without the wheel
    p.SetParameterValue(SamplerSlotIndex(2) + kSlotAmount, 300);
}

// A sampler opened at one rate and moved to another plays its instrument as one opened at the
// new rate: the tone at its own pitch, the envelopes, filter and LFO on the same time.
TEST_F(SamplerRenderTest, NewRateKeepsPitchTimesAndTheLoadedInstrument) {
    const int pairs[][2] = {{44100, 48000}, {48000, 44100}, {48000, 96000}};
    int32_t at = 0; // the engine's sample count runs on across a reopening
    for (auto [from, to] : pairs) {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        ASSERT_EQ(plugin_->OpenPlugin(kBlock, from, kBlock), 0);
        SamplerInstrument* loaded = plugin_->instrument();
        ASSERT_NE(loaded, nullptr);
        Shape(*plugin_);
        // A note sounding across the change ends with it: its envelope ran in old samples.
        PlayOn(*plugin_, at, 2, 99);
        ASSERT_EQ(plugin_->SetSampleRate(to), 0);
        EXPECT_EQ(plugin_->instrument(), loaded);
        EXPECT_EQ(plugin_->sample_rate(), double(to));
        EXPECT_EQ(plugin_->ParameterValue(kParCutoff), 350);
        EXPECT_EQ(plugin_->ParameterValue(SamplerSlotIndex(2) + kSlotAmount), 300);
        const auto after = Quiet(*plugin_, at);
        EXPECT_EQ(plugin_->active_voices(), 0);
        EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.f);

        // The shaped sound, set at the old rate, against a sampler opened at the new one.
        std::unique_ptr<SamplerPlugin> fresh(SamplerPluginCreate(0));
        ASSERT_EQ(fresh->OpenPlugin(kBlock, to, kBlock), 0);
        fresh->SetChannelCounts(0, 2);
        fresh->SetInstrument(SineInstrument());
        Shape(*fresh);
        int32_t fresh_at = 0;
        const auto want = PlayOn(*fresh, fresh_at, 40, 20);
        const auto got = PlayOn(*plugin_, at, 40, 20);
        float worst = 0.f, peak = 0.f;
        for (size_t i = 0; i < want.size(); ++i) {
            worst = std::max(worst, std::abs(want[i] - got[i]));
            peak = std::max(peak, std::abs(want[i]));
        }
        EXPECT_GT(peak, 0.05f);
        EXPECT_LT(worst, 1e-4f);
        fresh.reset();

        // The 48 kHz sample of key 60 measured at the new rate.
        plugin_->ResetParameters(false);
        plugin_->Flush();
        Quiet(*plugin_, at);
        const auto tone = PlayOn(*plugin_, at, 12, 11);
        EXPECT_NEAR(Cents(Frequency(tone, 4800, 11 * kBlock) * to / kRate), 0.0, 2.0);
    }
}

} // namespace
