/*
 * Checks three resonant filters numerically: coefficient tables, mode, gain and resonance laws,
 * ringing without input, and agreement between their scalar, paired and four-lane forms. The
 * multimode and ladder filters take a DspAlgorithm engine that sets sample rate, piece length and
 * control period. Buffers are bound by pointer, so they must outlive the Process calls, and a
 * control input supplies one value per control block. The sampler filter needs no engine and works
 * in place on the caller's samples.
 */
#include "dsp_test_engine.h"
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/framework/sampler_voice_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using mizar::plugins::test::MakeDspEngine;
using mizar::plugins::test::ScopedDspPath;

// The table is fetched without naming a filter, so it is shared state tied to one sample rate.
// Entry 128 repeats entry 127, so reading the right-hand neighbour of the last step still finds a
// valid value.
TEST(MultimodeFilter, CoefficientTableAt44100) {
    DspAlgorithm e = MakeDspEngine();
    MultimodeFilter f(&e);
    f.Prepare();
    const float* t = SvfCoefficientTable();
    EXPECT_NEAR(t[0], 0.0028495f, 1e-6f);
    EXPECT_NEAR(t[127], 1.97871f, 1e-5f);
    EXPECT_EQ(t[128], t[127]);
    EXPECT_EQ(SvfCoefficientTableRate(), 44100.0f);
}

// Mode 12 with band gain 1 and mode 6 with band gain 0 must both return the input unchanged,
// whatever the cutoff. A new filter per case keeps state from leaking between modes.
TEST(MultimodeFilter, ModesPassInputAsTabled) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 32);
    std::vector<float> in(32), out(32);
    for (int i = 0; i < 32; ++i)
        in[i] = std::sin(0.3f * i);
    struct Case {
        float mode, band_gain;
    } cases[] = {{12, 1}, {6, 0}};
    for (const Case& c : cases) {
        MultimodeFilter f(&e);
        f.Prepare();
        f.SetInput(0, in.data());
        f.SetOutput(0, out.data());
        f.MultimodeFilterSetBandGain(c.band_gain);
        f.MultimodeFilterSetMode(c.mode);
        f.MultimodeFilterSetCutoff(0.5f);
        f.Process();
        for (int i = 0; i < 32; ++i)
            EXPECT_NEAR(out[i], in[i], 1e-6f) << "mode " << c.mode;
    }
    // Outside 0..12: silence.
    MultimodeFilter f(&e);
    f.SetInput(0, in.data());
    f.SetOutput(0, out.data());
    f.MultimodeFilterSetMode(13);
    f.Process();
    // The buffer still holds the sine from the last case, so exact zeros prove that Process wrote
    // silence and did not just skip the block.
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

// No input is bound: the ping alone excites the filter, and the ringing flag must drop once the
// tone has died away.
TEST(MultimodeFilter, PingedResonatorAddsADecayingToneUntilSilent) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 256);
    MultimodeFilter f(&e);
    f.Prepare();
    f.MultimodeFilterSetMode(0);
    f.MultimodeFilterSetResonance(0.9f);
    f.MultimodeFilterSetCutoff(0.4f);
    std::vector<float> out(256, 0.5f);
    f.SetOutput(0, out.data());
    f.MultimodeFilterPing();
    f.Process();
    EXPECT_TRUE(f.MultimodeFilterIsRinging());
    float first = 0.0f;
    for (float v : out)
        first = std::max(first, std::fabs(v - 0.5f));
    EXPECT_GT(first, 0.01f); // added to what the buffer held
    int pieces = 0;
    // The limit keeps a filter that never falls silent from hanging the test: 10000 pieces of 256
    // frames are about 58 seconds at 44100.
    while (f.MultimodeFilterIsRinging() && pieces < 10000) {
        // A pinged filter adds to its output, so the buffer is cleared to stop earlier pieces from
        // piling up.
        std::fill(out.begin(), out.end(), 0.0f);
        f.Process();
        ++pieces;
    }
    EXPECT_LT(pieces, 10000);
}

// Two control values serve 32 frames, one per 16-frame block. The control adds to the set gain; if
// it multiplied, the gain of 0 would keep the whole output silent.
TEST(MultimodeFilter, GainControlRampsOverTheBlock) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 32);
    MultimodeFilter f(&e);
    f.Prepare();
    f.MultimodeFilterSetMode(12);
    f.MultimodeFilterSetGain(0.0f);
    std::vector<float> in(32, 1.0f), out(32), gain = {0.0f, 1.0f};
    f.SetInput(0, in.data());
    f.SetOutput(0, out.data());
    f.SetControlInput(2, gain.data());
    f.Process();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out[i], 0.0f, 1e-6f);
    // The gain moves before each sample and lands on its target at the block's end: 1/16 at i =
    // 16, 1 at i = 31.
    for (int i = 16; i < 32; ++i)
        EXPECT_NEAR(out[i], (i - 15) / 16.0f, 1e-5f);
}

TEST(MultimodeFilter, PairRunsEachAsItsOwnProcess) {
    // Per-sample controls (a swept cutoff, a ramped gain on one of them) and blocks of 16; one
    // filter in place, as a second stage would be.
    for (int32_t block : {1, 16}) {
        // The control buffers are sized for a period of 1, which takes 256 values; a period of 16
        // uses just the first 16.
        DspAlgorithm e = MakeDspEngine(44100.0f, 256, block, 256);
        std::vector<float> in(256), cut(256), reso(256), gain(256);
        for (int i = 0; i < 256; ++i) {
            in[size_t(i)] = std::sin(0.37f * float(i)) + 0.3f * std::sin(2.1f * float(i));
            cut[size_t(i)] = 0.2f + 0.5f * float(i) / 256.0f;
            reso[size_t(i)] = 0.3f;
            gain[size_t(i)] = 0.5f * std::cos(0.05f * float(i));
        }
        std::vector<float> out[4];
        for (auto& o : out)
            o = in;
        std::unique_ptr<MultimodeFilter> f[4];
        for (int j = 0; j < 4; ++j) {
            f[j] = std::make_unique<MultimodeFilter>(&e);
            MultimodeFilter& m = *f[j];
            m.Prepare();
            m.MultimodeFilterSetMode(j % 2 ? 6.0f : 1.0f);
            // Odd filters read and write the same buffer, so each pass filters the previous pass's
            // result. This is why the outputs start as copies of the input.
            m.SetInput(0, j % 2 ? out[j].data() : in.data());
            m.SetOutput(0, out[j].data());
            m.SetControlInput(0, cut.data());
            m.SetControlInput(1, reso.data());
            if (j % 2 == 0) m.SetControlInput(2, gain.data());
        }
        for (int pass = 0; pass < 3; ++pass) {
            f[0]->Process();
            f[1]->Process();
            MultimodeFilter::ProcessPair(*f[2], *f[3]);
            // The match must be exact, with no tolerance. Repeating the pass without a reset also
            // compares the state that each form leaves behind.
            EXPECT_EQ(out[0], out[2]) << block << " " << pass;
            EXPECT_EQ(out[1], out[3]) << block << " " << pass;
        }
        // Guards against two silent outputs passing as equal.
        EXPECT_GT(std::fabs(out[0][100]), 0.0f);
    }
}

TEST(MultimodeFilter, ResonanceLawBounds) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16);
    // Mode 3 passes input - q x band: with band state b and no input, the first output shows q.
    for (float res : {0.0f, 1.0f}) {
        MultimodeFilter f(&e);
        f.Prepare();
        f.MultimodeFilterSetMode(3);
        f.MultimodeFilterSetResonance(res);
        std::vector<float> in(1, 0.0f), out(16);
        // The input holds one sample, so the piece must be cut to one frame before Process. It
        // also makes bandState, read afterwards, the state that belongs to out[0].
        e.pieceFrames = 1;
        f.SetInput(0, in.data());
        f.SetOutput(0, out.data());
        f.MultimodeFilterPing();
        f.Process();
        // More resonance means less damping: q falls from 1.4 at resonance 0 to 0.01 at resonance
        // 1, and stays above zero.
        const float q = res == 0.0f ? 1.4f : 0.01f;
        EXPECT_NEAR(out[0], -q * f.bandState, 1e-4f) << res;
    }
}

// The four-lane form against four scalar filters: modes 0 (low), 1 (high) and 4 (band), law 0.
TEST(MultimodeFilter, FourLaneFormMatchesScalarLanes) {
    // 100 frames make six control blocks of 16 and a last one of 4. Seven blocks times four lanes
    // give the 28 control values, and the short block exercises the tail.
    constexpr int kFrames = 100;
    DspAlgorithm e = MakeDspEngine(48000.0f, kFrames);
    std::vector<float> in(kFrames * 4), cut(28), res(28), gain(28, 0.0f);
    for (int i = 0; i < kFrames * 4; ++i)
        in[i] = std::sin(0.05f * i) + 0.3f * std::sin(1.7f * i);
    // Lanes are interleaved, so b % 4 gives each lane a fixed cutoff offset, while b % 3 changes
    // its resonance from block to block: lane 0 reads b = 0, 4, 8 and gets 0, 0.1, 0.2.
    for (int b = 0; b < 28; ++b)
        cut[b] = 0.05f * (b % 4), res[b] = 0.1f * (b % 3);
    std::vector<float> out_scalar(kFrames * 4), out_vector(kFrames * 4);
    for (int path : {kDspPathGeneric, kDspPathPentium4}) {
        ScopedDspPath scoped(path);
        std::unique_ptr<MultimodeFilter> f[4];
        DspObject* lanes[4];
        const float modes[4] = {0, 1, 4, 0};
        for (int j = 0; j < 4; ++j) {
            f[j] = std::make_unique<MultimodeFilter>(&e);
            f[j]->Prepare();
            f[j]->MultimodeFilterSetMode(modes[j]);
            f[j]->MultimodeFilterSetResonance(0.3f + 0.1f * j);
            f[j]->MultimodeFilterSetCutoff(0.3f + 0.1f * j);
            f[j]->MultimodeFilterSetLaneSharing(3);
            lanes[j] = f[j].get();
        }
        std::vector<float>& out = path == kDspPathGeneric ? out_scalar : out_vector;
        f[0]->SetInput(0, in.data());
        f[0]->SetOutput(0, out.data());
        f[0]->SetControlInput(0, cut.data());
        f[0]->SetControlInput(1, res.data());
        f[0]->SetControlInput(2, gain.data());
        for (int j = 1; j < 4; ++j) {
            f[j]->SetInput(0, in.data());
            f[j]->SetOutput(0, out.data());
            f[j]->SetControlInput(0, cut.data());
            f[j]->SetControlInput(1, res.data());
            f[j]->SetControlInput(2, gain.data());
        }
        f[0]->ProcessLanes(4, 4, lanes);
    }
    // The two paths may round differently, hence a tolerance here where the pair test has none.
    for (int i = 0; i < kFrames * 4; ++i)
        ASSERT_NEAR(out_vector[i], out_scalar[i], 1e-4f) << i;
}

// Both ends and the middle pin each curve. The pole changes sign between steps 64 and 127, so code
// using it can't assume a negative value.
TEST(LadderFilter, TablesAt44100) {
    DspAlgorithm e = MakeDspEngine();
    LadderFilter f(&e);
    f.Prepare();
    EXPECT_NEAR(LadderPoleTable()[0], -0.997155f, 1e-5f);
    EXPECT_NEAR(LadderGainTable()[0], 0.0021909f, 1e-6f);
    EXPECT_NEAR(LadderPoleTable()[64], -0.911443f, 1e-5f);
    EXPECT_NEAR(LadderGainTable()[64], 0.068042f, 1e-5f);
    EXPECT_NEAR(LadderPoleTable()[127], 0.148629f, 1e-5f);
    EXPECT_NEAR(LadderGainTable()[127], 0.829167f, 1e-5f);
    EXPECT_NEAR(LadderResonanceCeiling(0.9f), 3.0f, 1e-5f);
    EXPECT_EQ(LadderResonanceCeiling(0.5f), 8.0f);
}

TEST(LadderFilter, DcSettlesAndResonanceStaysBounded) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 1024);
    std::vector<float> in(1024, 1.0f), out(1024);
    LadderFilter f(&e);
    f.Prepare();
    f.SetInput(0, in.data());
    f.SetOutput(0, out.data());
    f.LadderFilterSetMode(3);
    f.LadderFilterSetCutoff(0.5f);
    // 20 blocks of 1024 samples, nearly half a second, let the filter settle before its last
    // sample is read. The steady gain is slightly below 1.
    for (int i = 0; i < 20; ++i)
        f.Process();
    EXPECT_NEAR(out.back(), 0.9956f, 1e-3f);

    f.LadderFilterSetResonance(2.0f);
    // The settled state is kept, and a square wave with a 200-sample period then drives the
    // resonant filter hard at each edge.
    for (int i = 0; i < 1024; ++i)
        in[i] = (i % 200) < 100 ? 1.0f : -1.0f;
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i) {
        f.Process();
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 10.0f);
}

TEST(LadderFilter, DriveModelAndRestart) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 64);
    std::vector<float> in(64, 0.0f), out(64, 1.0f);
    LadderFilter f(&e);
    f.Prepare();
    f.SetInput(0, in.data());
    f.SetOutput(0, out.data());
    f.LadderFilterSetMode(0);
    f.LadderFilterSetModel(1);
    f.Process();
    for (float v : out)
        EXPECT_NEAR(v, 0.0f, 1e-6f);
    f.LadderFilterSetModel(0);
    // The input is still all zeros, so the sound that follows comes from state that Restart puts
    // into the filter; it must have shrunk by sample 63.
    f.Restart();
    f.Process();
    EXPECT_GT(std::fabs(out[0]), 0.1f);
    EXPECT_LT(std::fabs(out[63]), std::fabs(out[0]));
}

TEST(LadderFilter, FourLaneFormsMatchScalar) {
    constexpr int kFrames = 96;
    DspAlgorithm e = MakeDspEngine(44100.0f, kFrames);
    // The modulation input has one value per lane and frame, whereas cutoff and resonance have one
    // per lane and block: 96 / 16 * 4 = 24.
    std::vector<float> in(kFrames * 4), mod(kFrames * 4), cut(24), res(24);
    for (int i = 0; i < kFrames * 4; ++i)
        in[i] = std::sin(0.07f * i), mod[i] = 0.2f * std::sin(0.01f * i);
    for (int b = 0; b < 24; ++b)
        cut[b] = 0.02f * (b % 5), res[b] = 0.05f * (b % 2);
    // Depth 0 leaves the modulation input without effect and 0.5 brings it in, so both cases are
    // compared across the paths.
    for (float depth : {0.0f, 0.5f}) {
        std::vector<float> outs[2];
        for (int pass = 0; pass < 2; ++pass) {
            ScopedDspPath scoped(pass == 0 ? kDspPathGeneric : kDspPathPentium3);
            outs[pass].assign(kFrames * 4, 0.0f);
            std::unique_ptr<LadderFilter> f[4];
            DspObject* lanes[4];
            for (int j = 0; j < 4; ++j) {
                f[j] = std::make_unique<LadderFilter>(&e);
                f[j]->Prepare();
                f[j]->LadderFilterSetMode(float(j));
                f[j]->LadderFilterSetCutoff(0.4f + 0.1f * j);
                f[j]->LadderFilterSetResonance(0.2f * j);
                f[j]->LadderFilterSetModDepth(depth);
                f[j]->SetInput(0, in.data());
                f[j]->SetOutput(0, outs[pass].data());
                f[j]->SetControlInput(0, cut.data());
                f[j]->SetControlInput(1, res.data());
                f[j]->SetControlInput(2, mod.data());
                lanes[j] = f[j].get();
            }
            f[0]->ProcessLanes(4, 4, lanes);
        }
        for (int i = 0; i < kFrames * 4; ++i)
            ASSERT_NEAR(outs[1][i], outs[0][i], 1e-4f) << "depth " << depth << " at " << i;
    }
}

TEST(SamplerVoiceFilter, DriveAndRampTable) {
    SamplerVoiceFilter s(512, 44100.0f);
    s.SamplerVoiceFilterSetMode(6, false); // no filter: the drive stage alone
    std::vector<float> x = {1.0f, 0.2f};
    s.SamplerVoiceFilterProcess(x.data(), 2, nullptr, 0.5, 0.0, 0.0, 0.25);
    // Drive 0.25 gives g = 1.5. The sample 1.0 becomes 1.5 and is clamped to 1, where the cubic
    // yields 1. The sample 0.2 becomes 0.3, and (1.5 - 0.5 * 0.09) * 0.3 = 0.4365, with no make-up
    // gain as g is above 1.
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    EXPECT_NEAR(x[1], 0.4365f, 1e-6f);
    EXPECT_EQ(s.controlBlock, 2);

    std::vector<float> y(64, 0.0f);
    s.SamplerVoiceFilterProcess(y.data(), 64, nullptr, 0.1, 2.0, 0.0, 0.0);
    EXPECT_EQ(s.controlBlock, 16);
    EXPECT_FLOAT_EQ(s.rampTable[0], 0.1f);
    // Entries are one control block apart: 0.1 + 2.0 * 16 * 3 = 96.1.
    EXPECT_FLOAT_EQ(s.rampTable[3], 96.1f);
    std::vector<float> z(30, 0.0f);
    s.SamplerVoiceFilterProcess(z.data(), 30, nullptr, 0.1, 0.01, 0.0, 0.0);
    // 30 frames are not a whole number of 16-frame blocks, and this moving ramp is then followed
    // sample by sample.
    EXPECT_EQ(s.controlBlock, 1);

    // g = 0.7 below 1: make-up gain 1/0.7 after the (absent) filter.
    std::vector<float> w = {0.1f};
    s.SamplerVoiceFilterProcess(w.data(), 1, nullptr, 0.0, 0.0, 0.0, 0.05);
    const float y0 = 0.07f;
    // In numbers: (1.5 - 0.00245) * 0.07 / 0.7 = 0.149755.
    EXPECT_NEAR(w[0], (1.5f - 0.5f * y0 * y0) * y0 / 0.7f, 1e-6f);
}

TEST(SamplerVoiceFilter, LowPassModeFiltersBothChannels) {
    SamplerVoiceFilter s(512, 44100.0f);
    s.SamplerVoiceFilterSetMode(2, false);
    s.SamplerVoiceFilterReset();
    std::vector<float> l(256), r(256);
    for (int i = 0; i < 256; ++i)
        l[i] = r[i] = (i % 2) ? 1.0f : -1.0f; // Nyquist
    s.SamplerVoiceFilterProcess(l.data(), 256, r.data(), 0.2, 0.0, 0.0, 0.0);
    EXPECT_LT(std::fabs(l[255]), 0.01f);
    // Equal inputs must give equal outputs, which would fail if the channels ran through one
    // shared filter state.
    EXPECT_FLOAT_EQ(l[255], r[255]);
}
