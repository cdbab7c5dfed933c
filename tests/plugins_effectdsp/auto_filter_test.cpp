// The auto filter through its own interface: the cutoff table's top, self-oscillation, the envelope
// trigger and attack, result words, the cascade slopes, the host-rate tables, the sync restart and
// the stereo pair forms against the channel loop.
#include "kernel_harness.h"
#include "plugins/effectdsp/auto_filter.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iterator>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// Front-end order: distortions, cut off, resonance, fatness, mode, volume, LFO coarse and fine,
// speed modulation, stereo phase, waveform, pulse width, modulation, LFO sync, LFO delay, threshold,
// attack, decay, sustain, release, envelope and dynamic modulation, region gate, beat sync, rate,
// sync phase, dry signal.
struct Values {
    float v[28] = {0, 0, 50,  0,  0,   3,  0,   2, 100, 0, 0, 2, 50, 0,
                   0, 0, -40, 10, 200, 50, 300, 0, 0,   0, 0, 0, 0,  0};
};
enum {
    kCut = 2,
    kReso = 3,
    kFat = 4,
    kMode = 5,
    kStereo = 10,
    kModulation = 13,
    kThreshold = 16,
    kAttack = 17,
    kEnv = 21,
    kGate = 23,
    kBeat = 24,
    kNote = 25,
    kSyncPhase = 26
};

std::unique_ptr<AutoFilterKernel> Make(const Values& p, float rate = kRate, int32_t channels = 1) {
    auto k = std::make_unique<AutoFilterKernel>();
    EXPECT_EQ(k->AutoFilterKernelConfigure(channels, channels, 44100.0f), 0);
    k->AutoFilterKernelSetParams(p.v, rate);
    k->AutoFilterKernelReset();
    return k;
}

TEST(AutoFilter, TopCutoffUsesTheLastTableEntry) {
    Values p;
    p.v[kCut] = 100;
    auto k = Make(p, 96000.0f);
    EXPECT_FLOAT_EQ(k->cutoffIndex, 1024.0f);
    // The tables follow the host rate, not the configured one.
    EXPECT_EQ(k->tableRate, 96000.0f);
    const double w = 3.14159265359 * 19865.5 / 96000.0, kappa = std::cos(w) / std::sin(w);
    EXPECT_NEAR(k->t1[1023], (1 - kappa) / (1 + kappa), 1e-4);
    // Same corner in Hz at both rates: a 2 kHz tone one octave above a 1 kHz cutoff.
    Values q;
    q.v[kCut] = 100.0f * std::log10(1000.0f / 20.0f) / 3.0f;
    const float at44 = ResponseDb([&] { return Make(q, 44100.0f); }, 2000, 44100.0f);
    const float at96 = ResponseDb([&] { return Make(q, 96000.0f); }, 2000, 96000.0f);
    EXPECT_NEAR(at44, at96, 1.0f);
    // Every table corner stays below half the rate at the lowest rate.
    auto low = Make(p, 11000.0f);
    for (int32_t i = 0; i < AutoFilterKernel::kTableSize; ++i)
        ASSERT_TRUE(std::isfinite(low->t1[i]) && std::fabs(low->t1[i]) < 1.0f) << i;
}

TEST(AutoFilter, FullResonanceSelfOscillatesBounded) {
    Values p;
    p.v[kReso] = 100;
    p.v[kFat] = 0;
    p.v[kCut] = 40;
    auto k = Make(p);
    const Signal out = RunMono(*k, Impulse(44100, 0.5f));
    EXPECT_GT(Rms(out, 30000), 0.05f);
    EXPECT_LT(Peak(out), 4.0f);
    EXPECT_TRUE(AllFinite(out));
}

TEST(AutoFilter, EnvelopeTriggerAndInstantAttack) {
    Values p;
    p.v[kThreshold] = -100;
    p.v[kAttack] = 0;
    auto k = Make(p);
    RunMono(*k, Constant(1, 1e-4f));
    EXPECT_EQ(k->channels[0].envStage, 2); // attack reached 1.0 and fell to 0.9 in the same sample
    EXPECT_FLOAT_EQ(k->channels[0].envelope, 0.9f);
    // The release starts once the key peak falls to half the threshold.
    RunMono(*k, Constant(20000, 0.0f));
    EXPECT_EQ(k->channels[0].envStage, 0);
}

TEST(AutoFilter, SideChainKeyFiresTheEnvelope) {
    Values p;
    p.v[kThreshold] = -20;
    for (int32_t keyed = 0; keyed < 2; ++keyed) {
        auto k = Make(p);
        k->sideChain = keyed ? 2 : 0;
        const Signal quiet = Constant(512, 0.01f), loud = Constant(512, 0.5f);
        RunKernel(*k, {quiet}, Blocks{{512}}, {loud});
        EXPECT_EQ(k->channels[0].envStage != 0, keyed == 1) << keyed;
    }
}

TEST(AutoFilter, RegionGateResultWords) {
    struct Case {
        float gate, reso;
        int32_t result;
    } cases[] = {{0, 59, 0}, {1, 59, 22050}, {1, 60, kKernelEndlessTail}, {1, 100, kKernelEndlessTail}};
    for (const Case& c : cases) {
        Values p;
        p.v[kGate] = c.gate;
        p.v[kReso] = c.reso;
        EXPECT_EQ(Make(p)->AutoFilterKernelResult(), c.result) << c.gate << " " << c.reso;
    }
}

TEST(AutoFilter, CascadeModesSlopeBySixDbPerStage) {
    for (int32_t mode = 0; mode < 4; ++mode) {
        Values p;
        p.v[kCut] = 20; // about 80 Hz
        p.v[kMode] = float(mode);
        const float slope = SlopeDbPerOctave([&] { return Make(p); }, 1000, kRate);
        EXPECT_NEAR(slope, -6.0f * float(mode + 1), 1.5f) << mode;
    }
}

TEST(AutoFilter, SyncRestartsChannelZeroAtTheHostCycleStart) {
    FakeOwner owner;
    AutoFilterKernel k;
    k.ProcessorSetOwner(&owner);
    ASSERT_EQ(k.AutoFilterKernelConfigure(2, 2, kRate), 0);
    Values p;
    p.v[kModulation] = 50;
    p.v[kBeat] = 1;
    p.v[kNote] = -4;
    p.v[kSyncPhase] = 90;
    k.AutoFilterKernelSetParams(p.v, kRate);
    k.AutoFilterKernelReset();
    EXPECT_EQ(k.synchronised, 1);
    owner.fakeHost.time.tick_position = 767;
    owner.fakeHost.time.tick_sample_offset = 10;
    const Signal in = Constant(256, 0.1f);
    RunKernel(k, {in, in}, Blocks{{256}});
    const float step = k.tempoSync->TempoSyncPhaseStep();
    ASSERT_GT(step, 0.0f);
    EXPECT_NEAR(k.channels[0].phase, k.syncStartPhase + 245 * step, step);
}

// The stereo pair forms on the channel loop's input: 0 the channel loop, 1 the SSE2 pair form,
// 2 the state-space form with its recursion beside the control (where the processor has AVX2 and
// FMA, in AVX-512's registers where it has them), 3 the state-space form in separate passes, 4 the
// recursion beside the control without AVX-512.
struct AutoFilterRun {
    std::vector<Signal> out;
    AutoFilterKernel::ChannelState channel[2];
};

AutoFilterRun RunAutoFilterForm(int32_t form, const Values& p, bool keyed, const std::vector<Signal>& in,
                                const std::vector<Signal>& keys, int32_t stride = 1) {
    DspPathForceForTesting(form == 0 ? kDspPathGeneric : kDspPathPentium4);
    FakeOwner owner;
    owner.fakeHost.time.tick_position = 767;
    owner.fakeHost.time.tick_sample_offset = 10;
    AutoFilterKernel k;
    k.ProcessorSetOwner(&owner);
    EXPECT_EQ(k.AutoFilterKernelConfigure(2, 2, kRate), 0);
    k.AutoFilterKernelSetParams(p.v, kRate);
    k.AutoFilterKernelReset();
    k.stateSpaceForm = uint8_t(form >= 2 ? form - 1 : 0);
    if (keyed) k.sideChain = 2;
    AutoFilterRun run;
    run.out = RunKernel(k, in, Blocks{{512, 45, 1, 200}, stride}, keyed ? keys : std::vector<Signal>{});
    run.channel[0] = k.channels[0];
    run.channel[1] = k.channels[1];
    DspPathRestoreForTesting();
    return run;
}

TEST(AutoFilter, StereoPairFormsMatchTheChannelLoop) {
    // The bench's settings (output distortion, resonance, fatness, triangle LFO with a stereo
    // offset); a keyed envelope with retrigger, input distortion and the random wave; a tempo-
    // synchronised sweep with a restart in the block; a resonance near self-oscillation on the
    // first tap; a quick envelope whose glides come to rest before the input stops and the release
    // sets in; a sweep that reaches the top of the cutoff table, where the last rows are looked up.
    Values bench;
    const float b[28] = {0, 20, 50,  40, 20,  3,  0,   2,  100, 10, 90, 2, 50, 40,
                         0, 10, -40, 10, 200, 50, 300, 30, 20,  0,  0,  0, 0,  20};
    std::copy(b, b + 28, bench.v);
    Values keyed = bench;
    keyed.v[0] = 150;
    keyed.v[kMode] = 1;
    keyed.v[11] = 4;
    keyed.v[14] = 1;
    keyed.v[kThreshold] = -20;
    Values synced = bench;
    synced.v[kMode] = 2;
    synced.v[kBeat] = 1;
    synced.v[kNote] = -4;
    synced.v[kSyncPhase] = 90;
    Values ringing = bench;
    ringing.v[kMode] = 0;
    ringing.v[kReso] = 80;
    ringing.v[kFat] = 0;
    ringing.v[1] = 0;
    Values resting = bench;
    resting.v[kAttack] = 1;
    resting.v[kAttack + 1] = 1;
    Values top = bench;
    top.v[kCut] = 95;
    const std::vector<Signal> in = {Noise(30000, 6, 0.7f), Sine(30000, 330.0f, kRate, 0.6f)};
    const std::vector<Signal> stopping = {BurstThenSilence(70000, 50000, 6, 0.7f),
                                          BurstThenSilence(70000, 50000, 7, 0.5f)};
    const std::vector<Signal> keys = {BurstThenSilence(30000, 5000, 2, 0.9f), Sine(30000, 3.0f, kRate, 0.8f)};
    // Rounding differences stay at a few units in the last place; near self-oscillation the
    // feedback gain magnifies them.
    const struct {
        const Values* p;
        float tolerance;
    } cases[] = {{&bench, 2e-6f},   {&keyed, 2e-6f},   {&synced, 2e-6f},
                 {&ringing, 4e-3f}, {&resting, 2e-6f}, {&top, 2e-6f}};
    int32_t which = 0;
    for (const auto& [p, tolerance] : cases) {
        const bool key = p == &keyed;
        const std::vector<Signal>& input = p == &resting ? stopping : in;
        const AutoFilterRun loopRun = RunAutoFilterForm(0, *p, key, input, keys);
        const AutoFilterRun fusedRun = RunAutoFilterForm(2, *p, key, input, keys);
        const std::vector<Signal>& loop = loopRun.out;
        const std::vector<Signal> sse = RunAutoFilterForm(1, *p, key, input, keys).out;
        const std::vector<Signal>& fused = fusedRun.out;
        const std::vector<Signal> passes = RunAutoFilterForm(3, *p, key, input, keys).out;
        const std::vector<Signal> narrow = RunAutoFilterForm(4, *p, key, input, keys).out;
        // Interleaved buffers (the key, input and output read and written a frame apart) change
        // nothing.
        const std::vector<Signal> strided = RunAutoFilterForm(2, *p, key, input, keys, 3).out;
        for (size_t c = 0; c < 2; ++c) {
            // Both channels' key, envelope and LFO in lanes end where the channel loop's do.
            const AutoFilterKernel::ChannelState &a = loopRun.channel[c], &b = fusedRun.channel[c];
            const float pa[] = {a.keyPeak, a.envelope, a.fade,   a.phase,          a.slowKey,
                                a.wave,    a.random,   a.cutoff, a.envCoefficient, a.envTarget};
            const float pb[] = {b.keyPeak, b.envelope, b.fade,   b.phase,          b.slowKey,
                                b.wave,    b.random,   b.cutoff, b.envCoefficient, b.envTarget};
            for (size_t f = 0; f < std::size(pa); ++f)
                EXPECT_EQ(pa[f], pb[f]) << "case " << which << ", channel " << c << ", value " << f;
            EXPECT_EQ(a.seed, b.seed) << "case " << which << ", channel " << c;
            EXPECT_EQ(a.envStage, b.envStage) << "case " << which << ", channel " << c;
            // The SSE2 form runs the same operations in the same order.
            EXPECT_TRUE(SameSamples(loop[c], sse[c])) << "case " << which << ", channel " << c;
            // Beside the control or after it, the recursion runs the same operations.
            EXPECT_TRUE(SameSamples(fused[c], passes[c])) << "case " << which << ", channel " << c;
            EXPECT_TRUE(SameSamples(fused[c], narrow[c])) << "case " << which << ", channel " << c;
            EXPECT_TRUE(SameSamples(fused[c], strided[c])) << "case " << which << ", channel " << c;
            // The state-space form is the same filter rounded differently.
            float worst = 0.0f;
            int32_t worstAt = 0;
            for (size_t i = 0; i < loop[c].size(); ++i) {
                const float d = std::fabs(loop[c][i] - fused[c][i]);
                if (!(d <= worst)) {
                    worst = d;
                    worstAt = int32_t(i);
                }
            }
            EXPECT_LT(worst, tolerance) << "case " << which << ", channel " << c << " at " << worstAt;
        }
        ++which;
    }
}

TEST(AutoFilter, StereoPairFormsFollowADepthChange) {
    // A deep sweep leaves the phase far above a shallow one's range; with a whole cycle of stereo
    // offset the LFO folds its phase several times a frame until it is back in range.
    Values deep;
    const float b[28] = {0, 20, 50,  40, 20,  3,  0,   2,  100, 10, 0, 2, 50, 100,
                         0, 10, -40, 10, 200, 50, 300, 30, 20,  0,  0, 0, 0,  20};
    std::copy(b, b + 28, deep.v);
    Values shallow = deep;
    shallow.v[kModulation] = 3;
    shallow.v[kStereo] = 360;
    const Signal in = Noise(6000, 9, 0.5f);
    std::vector<Signal> outs[2];
    AutoFilterKernel::ChannelState ends[2][2];
    for (int32_t form = 0; form < 2; ++form) {
        DspPathForceForTesting(form == 0 ? kDspPathGeneric : kDspPathPentium4);
        AutoFilterKernel k;
        ASSERT_EQ(k.AutoFilterKernelConfigure(2, 2, kRate), 0);
        k.AutoFilterKernelSetParams(deep.v, kRate);
        k.AutoFilterKernelReset();
        const Signal first(in.begin(), in.begin() + 2500), second(in.begin() + 2500, in.end());
        outs[form] = RunKernel(k, {first, first}, Blocks{{512}});
        k.AutoFilterKernelSetParams(shallow.v, kRate);
        const std::vector<Signal> after = RunKernel(k, {second, second}, Blocks{{512}});
        for (size_t c = 0; c < 2; ++c) {
            outs[form][c].insert(outs[form][c].end(), after[c].begin(), after[c].end());
            ends[form][c] = k.channels[c];
        }
        DspPathRestoreForTesting();
    }
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(ends[0][c].phase, ends[1][c].phase) << c;
        EXPECT_EQ(ends[0][c].wave, ends[1][c].wave) << c;
        for (size_t i = 0; i < outs[0][c].size(); ++i)
            ASSERT_NEAR(outs[0][c][i], outs[1][c][i], 2e-6f) << "channel " << c << " at " << i;
    }
}

} // namespace
