// The scanner vibrato through its own interface: the delay and filtering at the end of the scan,
// the chorus mix, the stereo relation and free-running channels, empty and long blocks.
#include "kernel_harness.h"
#include "plugins/effectdsp/scanner_vibrato.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

std::unique_ptr<ScannerVibratoKernel> Make(BuiltinPlugin& owner, int32_t channels, int32_t block = 512) {
    owner.SetChannelCounts(channels, channels);
    auto k = std::make_unique<ScannerVibratoKernel>(block);
    k->ProcessorSetOwner(&owner);
    k->Prepare(kRate);
    k->Reset();
    return k;
}

TEST(ScannerVibrato, EndOfScanDelaysAboutOneMillisecondHalfFiltered) {
    FakeOwner owner;
    auto k = Make(owner, 1);
    ScannerChannel& c = *k->channels[0];
    c.SetMode(5);
    c.SetRate(0);
    c.SetPhase(0.5f); // the far end of the scan: s = 1
    EXPECT_FLOAT_EQ(c.mix, 1.0f);
    const Signal out = RunMono(*k, Impulse(256));
    const int32_t at = PeakIndex(out);
    EXPECT_NEAR(at, 0.833 * 1.2e-3 * kRate, 1.0); // about 44 samples
    // Half of the read signal goes through the low-pass: the unfiltered half's peak is halved.
    const float raw = out[size_t(at)];
    c.filterDepth = 0.0f;
    k->Reset();
    c.SetPhase(0.5f);
    const Signal unfiltered = RunMono(*k, Impulse(256));
    EXPECT_NEAR(raw / unfiltered[size_t(at)], 0.5f, 0.08f);
}

TEST(ScannerVibrato, ChorusIntensityRaisesTheMixAboveOne) {
    FakeOwner owner;
    auto k = Make(owner, 1);
    ScannerChannel& c = *k->channels[0];
    c.SetChorusLevel(1);
    c.SetMode(2);
    EXPECT_FLOAT_EQ(c.mix, 1.1f);
    EXPECT_NEAR(1.0f - c.mix, -0.1f, 1e-6f);
    c.SetMode(0);
    EXPECT_FLOAT_EQ(c.mix, 0.0f);
}

TEST(ScannerVibrato, StereoPhaseAndFreeChannels) {
    FakeOwner owner;
    auto k = Make(owner, 2);
    for (auto& c : k->channels)
        c->SetMode(1);
    k->SetStereoPhase(180);
    const Signal in = Noise(3000, 9);
    RunKernel(*k, {in, in}, Blocks{{300}});
    const float d = k->channels[1]->GetPhase() - k->channels[0]->GetPhase();
    EXPECT_NEAR(std::fabs(d), 0.5f, 1e-3f);

    // Negative: channel 1 keeps its own phase and rate.
    auto f = Make(owner, 2);
    f->SetStereoPhase(-1);
    f->channels[0]->SetRate(7);
    f->channels[1]->SetRate(2);
    f->channels[1]->SetPhase(0.25f);
    RunKernel(*f, {in, in}, Blocks{{300}});
    // 3000 samples at 2 Hz: a cycle takes 22050 samples.
    EXPECT_NEAR(f->channels[1]->GetPhase(), 0.25f + 3000.0f / 22050.0f, 1e-3f);
}

TEST(ScannerVibrato, EmptyBlocksAndBlocksLongerThanTheWorkBuffers) {
    FakeOwner owner;
    auto k = Make(owner, 1, 64);
    k->channels[0]->SetMode(3);
    ChannelBufferRecord r{}, o{};
    Signal x(16, 1.0f), y(16, 5.0f);
    r.samples = x.data();
    o.samples = y.data();
    r.frames = o.frames = 0;
    EXPECT_EQ(k->ProcessorProcess(&r, &o), 0);
    EXPECT_EQ(y[0], 5.0f);
    // A 1000-frame block through 64-frame buffers matches the same signal in 64-frame blocks.
    const Signal in = Noise(1000, 3);
    const Signal whole = RunMono(*k, in, Blocks{{1000}});
    auto b = Make(owner, 1, 64);
    b->channels[0]->SetMode(3);
    EXPECT_TRUE(SameSamples(whole, RunMono(*b, in, Blocks{{64}})));
    // Processing before Prepare does nothing.
    ScannerVibratoKernel none(64);
    r.frames = 16;
    EXPECT_EQ(none.ProcessorProcess(&r, &o), 0);
}

} // namespace
