// The scanner vibrato through its own interface: the delay and filtering at the end of the scan,
// the chorus mix, the stereo relation and free-running channels, empty and long blocks.
#include "kernel_harness.h"
#include "plugins/effectdsp/scanner_vibrato.h"
#include "plugins/framework/dsp_path.h"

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

// Both channels side by side against channel by channel, sample for sample, in the paired form's
// SSE2 and (where the processor has it) AVX2 forms: every mode, the chorus level, linked and free
// channels, the input bypass gliding and settled, a channel passed through whole; uneven blocks,
// strides and in-place records, and state carried into a second run.
TEST(ScannerVibrato, PairedFormMatchesTheChannelForm) {
    struct Case {
        float mode[2], chorus, rate[2], stereo, bypass[2];
    };
    const Case cases[] = {
        {{1, 2}, 0, {6.8f, 6.8f}, 90, {0, 0}},         {{3, 4}, 0.5f, {7, 2}, -1, {0.3f, 0}},
        {{5, 6}, 1, {0.5f, 11}, 180, {0, 1}},          {{0, 6}, 0.2f, {40, 3}, 45, {1, 1}},
        {{6, 5}, 0.7f, {20000, 5}, 360, {0.9f, 0.1f}},
    };
    const Signal l = Noise(5000, 31), r = Noise(5000, 32, 0.6f);
    const Blocks splits[] = {Blocks{}, Blocks{{37, 1, 200, 8, 0, 3}, 2}, Blocks{{128}, 1, 1}};
    for (const Case& c : cases) {
        for (size_t b = 0; b < std::size(splits); ++b) {
            const bool in_place = b == 2;
            std::vector<Signal> out[3];
            float state[3][6] = {};
            int32_t path = 0;
            for (int32_t forced : {kDspPathGeneric, kDspPathPentium4, kDspPathPentium4}) {
                DspPathForceForTesting(forced);
                FakeOwner owner;
                auto k = Make(owner, 2, 200);
                k->wideFormAllowed = path != 1;
                for (int32_t ch = 0; ch < 2; ++ch) {
                    k->channels[ch]->SetMode(c.mode[ch]);
                    k->channels[ch]->SetChorusLevel(c.chorus);
                    k->channels[ch]->SetRate(c.rate[ch]);
                }
                k->SetStereoPhase(c.stereo);
                k->Reset();
                out[path] = RunKernel(*k, {l, r}, splits[b], {}, in_place);
                // The bypass glides from here on, and later settles.
                for (int32_t ch = 0; ch < 2; ++ch)
                    k->channels[ch]->SetInputBypass(0, c.bypass[ch]);
                for (int32_t run = 0; run < 3; ++run) {
                    const auto more = RunKernel(*k, {r, l}, splits[b], {}, in_place);
                    out[path].insert(out[path].end(), more.begin(), more.end());
                }
                for (int32_t ch = 0; ch < 2; ++ch) {
                    const ScannerChannel& s = *k->channels[ch];
                    state[path][3 * ch] = s.GetPhase();
                    state[path][3 * ch + 1] = s.bypass[0] + s.lowPass2.w1;
                    state[path][3 * ch + 2] = s.readBase + float(s.writeIndex);
                }
                ++path;
            }
            DspPathRestoreForTesting();
            for (int32_t form = 1; form < 3; ++form) {
                ASSERT_EQ(out[0].size(), out[form].size());
                for (size_t i = 0; i < out[0].size(); ++i)
                    EXPECT_TRUE(SameSamples(out[0][i], out[form][i]))
                        << "mode " << c.mode[0] << ", split " << b << ", record " << i << ", form " << form;
                for (int32_t i = 0; i < 6; ++i)
                    EXPECT_EQ(state[0][i], state[form][i])
                        << "mode " << c.mode[0] << ", split " << b << ", form " << form;
            }
        }
    }
}

} // namespace
