// The vocoder's synthesis bank: pans, band switches, the second stage, degenerate ranges, the
// four-band form against the per-band form, and the bank driven by the analysis bank.
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"
#include "synth_render.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;
constexpr int32_t kPeriod = 16;

std::vector<float> Pans(int32_t n, float spread, float centre) {
    std::vector<float> p(static_cast<size_t>(n));
    VocoderBandPans(n, spread, centre, p.data());
    return p;
}

// A naive saw: rich in harmonics, enough for a carrier.
float Saw(double hz, int64_t t) {
    const double ph = std::fmod(hz * double(t) / kRate, 1.0);
    return float(2.0 * ph - 1.0) * 0.5f;
}

// A prepared bank on an engine of its own whose carrier is refilled each block (the bank filters it
// in place) and whose band envelopes all read one constant row.
struct SynthesisRig {
    explicit SynthesisRig(float bands = 6.0f, float lo = 100.0f, float hi = 6400.0f, float s = 1.0f)
        : e(MakeEngine(kRate, kBlock, kPeriod)), bank(&e) {
        bank.SetInput(0, carrier.data()); // before Prepare: applied there
        bank.Prepare();
        bank.SetOutput(0, left.data());
        bank.SetOutput(1, right.data());
        for (int32_t i = 0; i < kVocoderMaxBands; ++i)
            bank.SetControlInput(i, unity.data());
        bank.VocoderSynthesisBankConfigure(bands, lo, hi, s, 1.0f, 1.0f, 0.5f);
    }

    // Renders `blocks` blocks of a carrier; answers the left and right outputs one after the other.
    std::vector<float> Render(double hz, int32_t blocks, bool saw = false) {
        std::vector<float> y;
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t j = 0; j < kBlock; ++j, ++t)
                carrier[size_t(j)] =
                    saw ? Saw(hz, t) : float(0.5 * std::sin(2.0 * M_PI * hz * double(t) / kRate));
            bank.Process();
            y.insert(y.end(), left.begin(), left.end());
            y.insert(y.end(), right.begin(), right.end());
        }
        return y;
    }

    DspAlgorithm e;
    VocoderSynthesisBank bank;
    std::vector<float> carrier = std::vector<float>(kBlock), left = std::vector<float>(kBlock),
                       right = std::vector<float>(kBlock), unity = std::vector<float>(64, 1.0f);
    int64_t t = 0;
};

double Energy(const std::vector<float>& y) {
    double s = 0.0;
    for (float v : y)
        s += double(v) * v;
    return s;
}

} // namespace

TEST(VocoderSynthesisBank, PansFanOutFromTheCentreAndFoldAtTheEdges) {
    struct Case {
        int32_t n;
        float spread, centre;
        std::vector<float> pans;
    };
    const Case cases[] = {
        {3, 1.0f, 0.5f, {0.0f, 0.5f, 1.0f}},
        {4, 1.0f, 0.5f, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
        {6, 1.0f, 0.5f, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {5, 2.0f, 0.5f, {0.5f, 0.0f, 0.5f, 1.0f, 0.5f}},
        {5, 0.0f, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {4, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {1, 1.0f, 0.3f, {0.3f}}, // one band: no step at all
    };
    for (const Case& c : cases) {
        const std::vector<float> p = Pans(c.n, c.spread, c.centre);
        for (int32_t i = 0; i < c.n; ++i)
            EXPECT_NEAR(p[size_t(i)], c.pans[size_t(i)], 1e-6f) << c.n << " bands, band " << i;
    }
    // A large spread folds back more than once and still stays within 0..1.
    for (float v : Pans(20, 9.0f, 0.5f)) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(VocoderSynthesisBank, ABandAtItsCentrePassesAndADisabledBandAddsNothing) {
    SynthesisRig rig;
    const double centre = rig.bank.Layout().centre[2];
    const double on = Energy(rig.Render(centre, 200));
    EXPECT_GT(on, 1.0);
    for (int i = 0; i < kVocoderMaxBands; ++i)
        rig.bank.bandEnabled[i] = 0;
    rig.bank.Reset();
    EXPECT_EQ(Energy(rig.Render(centre, 10)), 0.0); // inputs 1 and 2 unconnected: silence
    EXPECT_EQ(rig.bank.stageA[2]->bandState, 0.0f); // its filters did not run
    rig.bank.bandEnabled[2] = 1;
    rig.bank.Reset();
    const double alone = Energy(rig.Render(centre, 200));
    EXPECT_GT(alone, 0.5 * on); // the band at the centre carries most of the bank's output
}

TEST(VocoderSynthesisBank, OnlyExactlyOneRunsTheSecondStage) {
    SynthesisRig rig;
    rig.bank.VocoderSynthesisBankSetSecondStage(0.5f);
    rig.Render(500.0, 20);
    EXPECT_NE(rig.bank.stageA[2]->bandState, 0.0f);
    EXPECT_EQ(rig.bank.stageB[2]->bandState, 0.0f);
    rig.bank.VocoderSynthesisBankSetSecondStage(1.0f);
    rig.Render(500.0, 2);
    EXPECT_NE(rig.bank.stageB[2]->bandState, 0.0f);
}

TEST(VocoderSynthesisBank, InvertedAndEmptyRangesGiveFiniteOutput) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        ScopedPath scoped(path);
        // Low 750, High 800 with range factor 0.5: the range would run backwards.
        SynthesisRig rig(20.0f, 750.0f, 800.0f, 0.5f);
        rig.bank.VocoderSynthesisBankSetLowestBandLowPass(1);
        rig.bank.VocoderSynthesisBankSetHighestBandHighPass(1);
        rig.bank.VocoderSynthesisBankSetSaturation(true);
        for (float v : rig.Render(700.0, 100, true))
            ASSERT_TRUE(std::isfinite(v));
        rig.bank.VocoderSynthesisBankConfigure(40.0f, 500.0f, 500.0f, 1.0f, 0.0f, 1.0f, 0.5f);
        EXPECT_EQ(rig.bank.bandCount, 20);
        for (float v : rig.Render(700.0, 100, true))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(VocoderSynthesisBank, TheFourBandFormEqualsThePerBandForm) {
    std::vector<float> result[2];
    int k = 0;
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        SynthesisRig rig(11.0f, 80.0f, 9000.0f);
        std::vector<float> shift(64, 0.02f), ramp(64);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.2f + 0.05f * float(i);
        rig.bank.SetControlInput(kVocoderFrequencyControl, shift.data());
        rig.bank.SetControlInput(4, ramp.data());
        rig.bank.bandEnabled[1] = 0; // the groups are formed of enabled bands
        rig.bank.VocoderSynthesisBankSetSaturation(true);
        rig.bank.VocoderSynthesisBankSetLowestBandLowPass(1);
        rig.bank.VocoderSynthesisBankConfigure(11.0f, 80.0f, 9000.0f, 1.2f, 1.5f, 1.3f, 0.4f);
        result[k++] = rig.Render(220.0, 60, true);
    }
    ASSERT_EQ(result[0].size(), result[1].size());
    for (size_t i = 0; i < result[0].size(); ++i)
        ASSERT_NEAR(result[0][i], result[1][i], 1e-5f + 1e-5f * std::fabs(result[0][i])) << i;
}

TEST(VocoderSynthesisBank, ASecondPrepareReplacesTheFiltersAndKeepsTheSettings) {
    SynthesisRig rig;
    const MultimodeFilter* before = rig.bank.stageA[0].get();
    const float cutoff = rig.bank.stageA[3]->cutoff;
    rig.bank.Prepare();
    EXPECT_NE(rig.bank.stageA[0].get(), before);
    EXPECT_EQ(rig.bank.stageA[3]->cutoff, cutoff);
    EXPECT_EQ(rig.bank.stageA[3]->input, rig.carrier.data());
    EXPECT_GT(Energy(rig.Render(rig.bank.Layout().centre[3], 50)), 0.1);

    // Connections and settings made before the first Prepare wait for it.
    DspAlgorithm e = MakeEngine(kRate, kBlock, kPeriod);
    VocoderSynthesisBank fresh(&e);
    std::vector<float> carrier(kBlock), shift(8, 0.1f);
    fresh.SetInput(0, carrier.data());
    fresh.SetControlInput(kVocoderFrequencyControl, shift.data());
    fresh.VocoderSynthesisBankConfigure(4.0f, 200.0f, 3000.0f, 1.0f, 1.0f, 1.0f, 0.5f);
    fresh.Reset();
    fresh.Process(); // nothing to run yet
    fresh.Prepare();
    EXPECT_EQ(fresh.stageA[0]->input, carrier.data());
    EXPECT_EQ(fresh.stageB[19]->cutoffControl, shift.data());
    EXPECT_EQ(fresh.inputLowPass[1]->output, carrier.data());
    const VocoderBandLayout& layout = fresh.Layout();
    EXPECT_NEAR(fresh.stageA[0]->cutoff, std::log10(layout.centre[0] * layout.stagger / 20.0) / 3.0, 1e-6);
    EXPECT_EQ(fresh.bandCount, 4);
    EXPECT_EQ(fresh.stageA[3]->mode, 7.0f);
}

// The vocoder as its kernel wires it: the analysis bank's rows are the envelopes of two synthesis
// banks, one per carrier channel, panned to the left and the right. Neighbouring bands overlap in
// opposite phase, so each output band is measured alone (the others switched off).
TEST(VocoderSynthesisBank, TheCarrierTakesTheVoicesSpectralEnvelope) {
    // Its 5th and 20th harmonics sit on the two band centres.
    constexpr double kSawHz = 565.69 / 5.0;
    const auto bandLevel = [](double lowLevel, double highLevel, int32_t band) {
        DspAlgorithm e = MakeEngine(kRate, kBlock, kPeriod);
        VocoderAnalysisBank analysis(&e);
        VocoderSynthesisBank bank[2] = {VocoderSynthesisBank(&e), VocoderSynthesisBank(&e)};
        std::vector<float> voice(kBlock),
            carrier[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<std::vector<float>> rows(kVocoderMaxBands, std::vector<float>(kBlock / kPeriod));
        analysis.SetInput(0, voice.data());
        analysis.VocoderAnalysisBankConfigure(6.0f, 100.0f, 6400.0f, 0.0f, 2.0f, 100.0f);
        for (int32_t i = 0; i < kVocoderMaxBands; ++i)
            analysis.SetOutput(i, rows[size_t(i)].data());
        for (int ch = 0; ch < 2; ++ch) {
            bank[ch].Prepare();
            bank[ch].SetInput(0, carrier[ch].data());
            for (int32_t i = 0; i < kVocoderMaxBands; ++i) {
                bank[ch].SetControlInput(i, rows[size_t(i)].data());
                bank[ch].bandEnabled[i] = i == band;
            }
            bank[ch].VocoderSynthesisBankConfigure(6.0f, 100.0f, 6400.0f, 1.0f, 1.0f, 0.0f, float(ch));
        }
        bank[0].SetOutput(0, out[0].data());
        bank[0].SetOutput(1, out[1].data());
        bank[1].SetInput(1, out[0].data()); // the second bank adds onto the first one's pair
        bank[1].SetInput(2, out[1].data());
        bank[1].SetOutput(0, out[0].data());
        bank[1].SetOutput(1, out[1].data());
        double energy = 0.0;
        const int32_t blocks = int32_t(kRate) / kBlock;
        for (int32_t b = 0, t = 0; b < blocks; ++b) {
            for (int32_t j = 0; j < kBlock; ++j, ++t) {
                const double w = 2.0 * M_PI * double(t) / kRate;
                voice[size_t(j)] = float(lowLevel * std::sin(565.69 * w) + highLevel * std::sin(2262.74 * w));
                carrier[0][size_t(j)] = carrier[1][size_t(j)] = Saw(kSawHz, t);
            }
            analysis.Process();
            bank[0].Process();
            bank[1].Process();
            if (b >= blocks / 2) energy += Energy(out[0]) + Energy(out[1]);
        }
        return 10.0 * std::log10(energy);
    };
    const double equal = bandLevel(0.4, 0.4, 2) - bandLevel(0.4, 0.4, 4);
    const double tilted = bandLevel(0.4, 0.1, 2) - bandLevel(0.4, 0.1, 4);
    EXPECT_NEAR(tilted - equal, 12.0, 2.0) << equal << " " << tilted;
}
