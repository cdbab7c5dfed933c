// The channel vocoder: band envelopes carried over onto the carrier, sources and fallbacks, output
// modes, chunking of long blocks and the blocks its settings switch.
#include "kernel_harness.h"
#include "plugins/effectdsp/vocoder_kernel.h"
#include "testsupport/alloc_counter.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kVocRate = 44100.0f;

// Analysis from the main input, carrier from the side chain, 20 bands over 100 Hz .. 8 kHz.
std::array<float, kVocoderParams> VocoderDefaults() {
    return {0, 1,  20, 0, 100, 8000, 0,   1, 1, 0,   0, 0, 0, 2, 20, 0,
            0, 50, 50, 0, 1,   0,    500, 0, 0, 440, 0, 0, 1, 0, 0,  kVocRate};
}

struct VocoderRig {
    explicit VocoderRig(int32_t outputs = 2, std::array<float, kVocoderParams> p = VocoderDefaults(),
                        bool push = true)
        : kernel(std::make_unique<VocoderKernel>(&owner, 512)), params(p) {
        EXPECT_EQ(kernel->VocoderKernelPrepare(2, outputs, kVocRate), 0);
        if (push) Push();
    }
    void Push() { kernel->VocoderKernelSetParams(params.data()); }
    void Set(int32_t number, float v) {
        params[size_t(number - 1)] = v;
        Push();
    }
    // Main pair, side-chain records (0 .. 2, empty = no data) and the block sizes; the outputs
    // start as `prefill` (the carrier a synth rendered there) or zeros.
    std::vector<Signal> Run(const std::vector<Signal>& main, const std::vector<Signal>& side,
                            const std::vector<int32_t>& sizes, const std::vector<Signal>& prefill = {}) {
        const int32_t n = int32_t(main[0].size());
        const int32_t outs = kernel->outputChannels;
        std::vector<Signal> out(size_t(outs), Signal(size_t(n), 0.0f));
        for (size_t c = 0; c < prefill.size() && c < out.size(); ++c)
            out[c] = prefill[c];
        int32_t at = 0;
        for (size_t b = 0; at < n; ++b) {
            const int32_t size = std::min(sizes[b % sizes.size()], n - at);
            ChannelBufferRecord in[4], o[2];
            for (int32_t c = 0; c < 2; ++c) {
                const Signal& m = main[std::min(size_t(c), main.size() - 1)];
                in[c].samples = const_cast<float*>(m.data()) + at;
                in[c].frames = size;
            }
            for (size_t c = 0; c < side.size(); ++c) {
                in[2 + c].samples = const_cast<float*>(side[c].data()) + at;
                in[2 + c].frames = size;
            }
            for (int32_t c = 0; c < outs; ++c) {
                o[c].samples = out[size_t(c)].data() + at;
                o[c].frames = size;
            }
            KernelProcessBlockAt(*kernel, in, o, position);
            position += size;
            at += size;
        }
        return out;
    }
    FakeOwner owner{kVocRate};
    std::unique_ptr<VocoderKernel> kernel;
    std::array<float, kVocoderParams> params;
    int32_t position = 0;
};

Signal Saw(int32_t n, float hz) {
    Signal s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double p = std::fmod(double(i) * hz / kVocRate, 1.0);
        s[size_t(i)] = float(0.5 * (2.0 * p - 1.0));
    }
    return s;
}

// A two-pole band-pass (constant peak gain) whose centre moves along `centre(i)`.
template <class Centre> Signal BandPassed(const Signal& x, Centre centre, float q) {
    Signal y(x.size());
    double z1 = 0, z2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * 3.14159265358979 * centre(int32_t(i)) / kVocRate;
        const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        const double b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
        const double out = b0 * x[i] + z1;
        z1 = -a1 * out + z2;
        z2 = -b0 * x[i] - a2 * out;
        y[i] = float(out);
    }
    return y;
}

// RMS of s in consecutive windows.
std::vector<double> WindowLevels(const Signal& s, int32_t window) {
    std::vector<double> levels;
    for (size_t at = 0; at + size_t(window) <= s.size(); at += size_t(window))
        levels.push_back(Rms(s, int32_t(at), int32_t(at) + window));
    return levels;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i)
        ma += a[i], mb += b[i];
    ma /= double(n), mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb + 1e-30);
}

} // namespace

TEST(Vocoder, ASawCarrierKeepsTheBandEnvelopesOfASweepingAnalysisSignal) {
    VocoderRig rig;
    const int32_t n = int32_t(2 * kVocRate);
    // Noise through a band-pass sweeping from 200 Hz to 5 kHz and back.
    const Signal analysis = BandPassed(
        Noise(n, 7, 0.8f),
        [n](int32_t i) {
            const double u = double(i) / n;
            return 200.0 * std::pow(25.0, u < 0.5 ? 2 * u : 2 - 2 * u);
        },
        4.0f);
    const Signal carrier = Saw(n, 110.0f);
    const std::vector<Signal> out = rig.Run({analysis}, {carrier}, {512});
    const Signal mix = [&] {
        Signal m(static_cast<size_t>(n));
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = out[0][i] + out[1][i];
        return m;
    }();
    // At several band centres, the output's level over time follows the analysis signal's.
    for (float hz : {300.0f, 700.0f, 1500.0f, 3000.0f}) {
        const auto fixed = [hz](int32_t) { return double(hz); };
        const auto a = WindowLevels(BandPassed(analysis, fixed, 6.0f), 2205);
        const auto o = WindowLevels(BandPassed(mix, fixed, 6.0f), 2205);
        EXPECT_GT(Correlation(a, o), 0.8) << hz;
    }
    EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
}

TEST(Vocoder, ALongBlockGivesWhatItsChunksGiveAtTheirPositions) {
    auto p = VocoderDefaults();
    p[29 - 1] = -7; // a tempo-synchronised LFO on the formant
    p[31 - 1] = 1;
    VocoderRig a(2, p), b(2, p);
    const Signal analysis = Noise(1100, 3, 0.5f), carrier = Saw(1100, 220.0f);
    const auto one = a.Run({analysis}, {carrier}, {1100});
    const auto parts = b.Run({analysis}, {carrier}, {512, 512, 76});
    EXPECT_TRUE(SameSamples(one[0], parts[0]));
    EXPECT_TRUE(SameSamples(one[1], parts[1]));
    EXPECT_GT(Peak(one[0]), 1e-4f);
    EXPECT_EQ(a.kernel->piecesRendered, 3);
}

TEST(Vocoder, TheSideChainFallsBackToTheMainInputAndAMonoSideChainFeedsBothRecords) {
    const int32_t n = 4096;
    const Signal voice = Noise(n, 11, 0.5f), carrier = Saw(n, 150.0f);
    auto p = VocoderDefaults();
    p[2 - 1] = 0; // carrier: main input right
    p[1 - 1] = 1; // analysis: "SideCh"
    // Without side-chain data the analysis comes from the main pair.
    VocoderRig fallback(2, p), main(2, VocoderDefaults());
    main.params[2 - 1] = 0;
    main.Push();
    const auto f = fallback.Run({voice, carrier}, {}, {512});
    const auto m = main.Run({voice, carrier}, {}, {512});
    EXPECT_TRUE(SameSamples(f[0], m[0]));
    // A mono side chain counts twice.
    VocoderRig mono(2, p), both(2, p);
    const auto sm = mono.Run({carrier}, {voice}, {512});
    const auto sb = both.Run({carrier}, {voice, voice}, {512});
    EXPECT_TRUE(SameSamples(sm[0], sb[0]));
    EXPECT_GT(Peak(sm[0]), 1e-4f);
}

TEST(Vocoder, OutputModesCarrierAtHalfAndAnalysisAtUnity) {
    const int32_t n = 2048;
    const Signal voice = Noise(n, 5, 0.5f), carrier = Saw(n, 300.0f);
    struct Case {
        float mode, levelDb, gain;
        bool analysis;
    };
    for (const Case c : {Case{1, 0.0f, 0.5f, false}, Case{1, -12.0f, float(std::pow(10.0, -0.6)), false},
                         Case{2, -30.0f, 1.0f, true}, Case{2, 12.0f, 1.0f, true}}) {
        VocoderRig rig;
        rig.params[27 - 1] = c.mode;
        rig.params[28 - 1] = c.levelDb;
        rig.Push();
        const auto out = rig.Run({voice}, {carrier}, {512});
        const Signal& expected = c.analysis ? voice : carrier;
        for (int32_t i = 0; i < n; i += 97)
            ASSERT_FLOAT_EQ(out[0][size_t(i)], c.gain * expected[size_t(i)]) << c.mode << " " << i;
    }
}

TEST(Vocoder, StereoCarrierRunsBothBanksPannedToTheEdges) {
    const int32_t n = 8192;
    const Signal voice = Noise(n, 9, 0.5f), left = Saw(n, 200.0f), silent(size_t(n), 0.0f);
    auto p = VocoderDefaults();
    p[2 - 1] = 0; // the carrier is the main pair; the voice comes on the side chain
    p[1 - 1] = 1;
    p[4 - 1] = 1;
    VocoderRig stereo(2, p);
    EXPECT_EQ(stereo.kernel->stereoCarrier, 1);
    const auto s = stereo.Run({left, silent}, {voice}, {512});
    // The left bank sits at 0.0 and takes the carrier's mix; the right bank's carrier is silent.
    EXPECT_GT(Rms(s[0], n / 2), 1e-3f);
    EXPECT_LT(Rms(s[1], n / 2), Rms(s[0], n / 2) * 1e-3f);
    // A mono carrier: one bank at the centre, both sides alike.
    p[4 - 1] = 0;
    VocoderRig mono(2, p);
    const auto m = mono.Run({left, silent}, {voice}, {512});
    EXPECT_NEAR(Rms(m[0], n / 2), Rms(m[1], n / 2), 1e-6f);
    EXPECT_GT(Rms(m[0], n / 2), 1e-3f);
}

TEST(Vocoder, OneOutputHoldsBothHalvesAndNothingPlaysBeforeTheFirstPush) {
    const int32_t n = 4096;
    const Signal voice = Noise(n, 13, 0.5f), carrier = Saw(n, 180.0f);
    auto p = VocoderDefaults();
    p[16 - 1] = 3; // a stereo spread, so the halves differ
    VocoderRig two(2, p), one(1, p);
    const auto t = two.Run({voice}, {carrier}, {512});
    const auto o = one.Run({voice}, {carrier}, {512});
    ASSERT_GT(Rms(t[0]) + Rms(t[1]), 1e-4f);
    ASSERT_GT(std::fabs(Rms(t[0]) - Rms(t[1])), 1e-5f);
    for (int32_t i = 0; i < n; i += 31)
        ASSERT_NEAR(o[0][size_t(i)], 0.5f * (t[0][size_t(i)] + t[1][size_t(i)]), 1e-6f) << i;
    VocoderRig unpushed(2, VocoderDefaults(), false);
    const auto u = unpushed.Run({voice}, {carrier}, {512});
    EXPECT_EQ(Peak(u[0]), 0.0f);
    EXPECT_EQ(Peak(u[1]), 0.0f);
    EXPECT_EQ(unpushed.kernel->VocoderTailLength(), 22050);
}

TEST(Vocoder, SettingsSwitchTheirBlocks) {
    VocoderRig rig;
    VocoderKernel& k = *rig.kernel;
    // The 34 work buffers lie one after another from a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(k.Buffer(0)) % 16, 0u);
    for (int32_t i = 1; i < kVocoderWorkBuffers; ++i)
        ASSERT_EQ(k.Buffer(i) - k.Buffer(i - 1), 512) << i;
    // "Freeze" holds the envelopes and switches the U/V detector off whatever the source.
    rig.params[17 - 1] = 1;
    rig.Push();
    EXPECT_NE(k.uvDetector->active, 0);
    rig.Set(13, 1);
    EXPECT_EQ(k.uvDetector->active, 0);
    EXPECT_EQ(k.analysisBank->attackCoefficient, 0.0f);
    EXPECT_EQ(k.analysisBank->releaseCoefficient, 0.0f);
    rig.Set(13, 0);
    // "Blend " feeds the detector's outputs 3 and 4 into both banks.
    rig.Set(17, 3);
    EXPECT_EQ(k.synthesisLeft->inputs[1], k.Buffer(kVbBlendLeft));
    EXPECT_EQ(k.synthesisRight->inputs[2], k.Buffer(kVbBlendRight));
    rig.Set(17, 2);
    EXPECT_EQ(k.synthesisLeft->inputs[1], DspZeroBuffer());
    // The internal oscillators: FM intensity 0 leaves the wavetable oscillator alone on wave 1.
    rig.params[2 - 1] = 2;
    rig.params[22 - 1] = 0;
    rig.Push();
    EXPECT_EQ(k.carrierOsc->active, 0);
    EXPECT_NE(k.modulatorOsc->active, 0);
    EXPECT_EQ(k.modulatorOsc->waveformIndex, 1);
    rig.Set(22, 40);
    EXPECT_NE(k.carrierOsc->active, 0);
    EXPECT_EQ(k.modulatorOsc->waveformIndex, 0);
    EXPECT_FLOAT_EQ(k.fmSmoother->target, 4.0f);
    // "Osc." forces a mono carrier; pitch and ratio set the scalers.
    rig.params[4 - 1] = 1;
    rig.params[20 - 1] = 12;
    rig.params[21 - 1] = 1.5f;
    rig.Push();
    EXPECT_EQ(k.stereoCarrier, 0);
    EXPECT_FLOAT_EQ(k.carrierScale->gain, 2.0f);
    EXPECT_FLOAT_EQ(k.modulatorScale->gain, 3.0f);
    rig.Set(2, 1);
    EXPECT_EQ(k.carrierOsc->active, 0);
    EXPECT_EQ(k.pitchTracker->active, 0);
    // "Tune" reaches the tracker only when it changes.
    const float a4 = k.pitchTracker->noteTable[45];
    k.pitchTracker->noteTable[45] = 0.0f;
    rig.Set(26, 440);
    EXPECT_EQ(k.pitchTracker->noteTable[45], 0.0f);
    rig.Set(26, 442);
    EXPECT_NEAR(k.pitchTracker->noteTable[45], a4 * 442.0f / 440.0f, 1e-7f);
    // SetParam: "TO Vibrato" and the quantised notes; other numbers do nothing.
    k.VocoderKernelSetParam(10, 0.3f);
    EXPECT_FLOAT_EQ(k.vibratoScale->gain, -0.3f);
    k.VocoderKernelSetParam(28 + 4, 1.0f);
    EXPECT_EQ(k.pitchTracker->noteEnabled[4], 1);
    k.VocoderKernelSetParam(28 + 4, 0.5f);
    EXPECT_EQ(k.pitchTracker->noteEnabled[4], 0);
    EXPECT_EQ(k.VocoderKernelSetParam(46, 1.0f), 0);
}

TEST(Vocoder, SilenceAfterABurstLeavesNoDenormalsAndProcessingNeverAllocates) {
    auto p = VocoderDefaults();
    p[17 - 1] = 2; // the U/V detector running too
    VocoderRig rig(2, p);
    const int32_t n = int32_t(kVocRate) * 2;
    const Signal voice = BurstThenSilence(n, 4410, 21, 0.9f);
    Signal carrier = BurstThenSilence(n, 4410, 22, 0.9f);
    rig.Run({voice}, {carrier}, {512});
    // Counted on buffers made beforehand.
    Signal a(512, 0.0f), c(512, 0.0f), l(512), r(512);
    ChannelBufferRecord in[4], out[2];
    in[0].samples = in[1].samples = a.data();
    in[2].samples = c.data();
    in[0].frames = in[1].frames = in[2].frames = 512;
    out[0].samples = l.data();
    out[1].samples = r.data();
    out[0].frames = out[1].frames = 512;
    mizar::test::StartCountingAllocations();
    for (int32_t b = 0; b < 40; ++b)
        KernelProcessBlockAt(*rig.kernel, in, out, rig.position + 512 * b);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    for (float x : l)
        ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL);
    for (float e : rig.kernel->analysisBank->envelope)
        ASSERT_NE(std::fpclassify(e), FP_SUBNORMAL);
}
