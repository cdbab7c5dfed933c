// The vocoder's analysis bank: band layout, response at the band centres, followers and freeze, on
// both the per-band and the four-band form.
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"
#include "synth_render.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;
constexpr int32_t kPeriod = 16;
constexpr int32_t kValues = kBlock / kPeriod;

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// An analysis bank on an engine of its own, with one envelope row per band.
struct AnalysisRig {
    explicit AnalysisRig(float bands = 6.0f, float lo = 100.0f, float hi = 6400.0f, float attack = 1.0f,
                         float release = 300.0f)
        : e(MakeEngine(kRate, kBlock, kPeriod)), bank(&e),
          rows(kVocoderMaxBands, std::vector<float>(kValues)) {
        bank.SetInput(0, x.data());
        for (int32_t i = 0; i < kVocoderMaxBands; ++i)
            bank.SetOutput(i, rows[size_t(i)].data());
        bank.VocoderAnalysisBankConfigure(bands, lo, hi, 0.0f, attack, release);
    }

    // Feeds a sine for `seconds` and answers each band's envelope values of the last 50 ms.
    std::vector<std::vector<float>> Sine(double hz, double amplitude, double seconds) {
        std::vector<std::vector<float>> tail(kVocoderMaxBands);
        const int32_t blocks = int32_t(seconds * kRate / kBlock);
        const int32_t tailBlocks = int32_t(0.05 * kRate / kBlock);
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t j = 0; j < kBlock; ++j, ++t)
                x[size_t(j)] = float(amplitude * std::sin(2.0 * M_PI * hz * double(t) / kRate));
            bank.Process();
            if (b >= blocks - tailBlocks)
                for (int32_t i = 0; i < kVocoderMaxBands; ++i)
                    tail[size_t(i)].insert(tail[size_t(i)].end(), rows[size_t(i)].begin(),
                                           rows[size_t(i)].end());
        }
        return tail;
    }

    DspAlgorithm e;
    VocoderAnalysisBank bank;
    std::vector<float> x = std::vector<float>(kBlock);
    std::vector<std::vector<float>> rows;
    int64_t t = 0;
};

double Mean(const std::vector<float>& v) {
    double s = 0.0;
    for (float a : v)
        s += a;
    return s / double(v.size());
}

} // namespace

TEST(VocoderBands, GeometricLayoutAndSectionQ) {
    const VocoderBandLayout b = VocoderBandLayoutCompute(6, 100.0, 6400.0);
    EXPECT_EQ(b.count, 6);
    EXPECT_NEAR(b.ratio, 2.0, 1e-12);
    const double centres[] = {141.42, 282.84, 565.69, 1131.37, 2262.74, 4525.48};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(b.centre[i], centres[i], 0.01) << i;
    EXPECT_NEAR(b.sectionQ, 2.062, 0.001);

    // Two bands over 100 Hz .. 10 kHz: r = 10, the discriminant is negative and counts as 0.
    const VocoderBandLayout wide = VocoderBandLayoutCompute(2, 100.0, 10000.0);
    EXPECT_NEAR(wide.ratio, 10.0, 1e-9);
    EXPECT_NEAR(wide.sectionQ, 0.25 + 0.7575 * std::sqrt(10.0) / 9.0, 1e-9);
}

TEST(VocoderBands, DegenerateRangesAndCountsStayFinite) {
    struct Case {
        int32_t count;
        double lo, hi, s;
    };
    // Low above high, an empty range, one band over the whole audio range, a shrinking range factor.
    for (const Case c : {Case{6, 800.0, 750.0, 1.0}, Case{20, 500.0, 500.0, 1.0}, Case{1, 20.0, 20000.0, 1.0},
                         Case{20, 750.0, 800.0, 0.5}, Case{4, 0.0, -5.0, 0.0}}) {
        const VocoderBandLayout b = VocoderBandLayoutCompute(c.count, c.lo, c.hi, c.s);
        EXPECT_GE(b.ratio, kVocoderLeastBandRatio) << c.lo << " " << c.hi;
        EXPECT_TRUE(std::isfinite(b.bandQ) && b.bandQ > 0.0);
        EXPECT_GT(b.sectionQ, 0.5);
        EXPECT_GT(b.stagger, 0.0);
        for (int32_t i = 0; i < b.count; ++i)
            EXPECT_TRUE(std::isfinite(b.centre[i]) && b.centre[i] > 0.0);
    }
    EXPECT_EQ(VocoderBandCount(0.0f), 1);
    EXPECT_EQ(VocoderBandCount(-3.0f), 1);
    EXPECT_EQ(VocoderBandCount(NAN), 1);
    EXPECT_EQ(VocoderBandCount(6.9f), 6);
    EXPECT_EQ(VocoderBandCount(33.0f), 20);
}

TEST(VocoderAnalysisBank, DegenerateRangesGiveFiniteEnvelopes) {
    struct Case {
        float bands, lo, hi;
    };
    // Low above high, one band over the whole audio range, a top band beyond half the rate.
    for (const Case c : {Case{6, 800, 750}, Case{1, 20, 20000}, Case{20, 5000, 30000}, Case{0, 100, 100}}) {
        for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
            ScopedPath scoped(path);
            AnalysisRig rig(c.bands, c.lo, c.hi);
            const auto tail = rig.Sine(1000.0, 0.9, 0.3);
            for (int32_t i = 0; i < rig.bank.bandCount; ++i)
                for (float v : tail[size_t(i)])
                    ASSERT_TRUE(std::isfinite(v) && v < 10.0f) << c.lo << " " << c.hi << " band " << i;
        }
    }
    // One band so wide that its upper section is held below half the rate stays unity at its centre.
    AnalysisRig wide(1.0f, 20.0f, 20000.0f);
    const double centre = wide.bank.Layout().centre[0];
    EXPECT_NEAR(Db(Mean(wide.Sine(centre, 0.5, 0.5)[0]) / 0.5), 0.0, 1.0);
}

TEST(VocoderAnalysisBank, ASineAtACentreGivesItsBandUnityAndItsNeighboursLess) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        ScopedPath scoped(path);
        for (int band = 0; band < 6; ++band) {
            AnalysisRig rig;
            const double centre = rig.bank.Layout().centre[band];
            const auto tail = rig.Sine(centre, 0.5, 0.5);
            const double level = Mean(tail[size_t(band)]);
            EXPECT_NEAR(Db(level / 0.5), 0.0, 1.0) << "path " << path << " band " << band;
            for (int other : {band - 1, band + 1}) {
                if (other < 0 || other > 5) continue;
                EXPECT_LT(Db(Mean(tail[size_t(other)]) / level), -10.0) << band << " beside " << other;
            }
        }
    }
}

TEST(VocoderAnalysisBank, TheFourBandFormEqualsThePerBandForm) {
    // 7 bands: one group of four runs in lanes and three run one by one on the vector path.
    std::vector<std::vector<float>> result[2];
    int32_t k = 0;
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        AnalysisRig rig(7.0f, 150.0f, 7000.0f, 2.0f, 50.0f);
        rig.Sine(700.0, 0.3, 0.1);
        result[k++] = rig.Sine(3100.0, 0.7, 0.1);
    }
    for (int i = 0; i < 7; ++i)
        for (size_t j = 0; j < result[0][size_t(i)].size(); ++j)
            ASSERT_NEAR(result[0][size_t(i)][j], result[1][size_t(i)][j], 1e-6f) << i << " " << j;
}

TEST(VocoderAnalysisBank, FreezeHoldsEveryEnvelope) {
    AnalysisRig rig;
    rig.Sine(1131.37, 0.5, 0.3);
    const std::vector<float> held(rig.bank.envelope, rig.bank.envelope + 6);
    rig.bank.VocoderAnalysisBankConfigure(6.0f, 100.0f, 6400.0f, 1.0f, 1.0f, 300.0f);
    const auto loud = rig.Sine(282.84, 0.9, 0.2);
    const auto quiet = rig.Sine(0.0, 0.0, 0.2);
    for (int i = 0; i < 6; ++i) {
        for (float v : loud[size_t(i)])
            ASSERT_EQ(v, held[size_t(i)]) << i;
        for (float v : quiet[size_t(i)])
            ASSERT_EQ(v, held[size_t(i)]) << i;
    }
}

TEST(VocoderAnalysisBank, ZeroTimesFollowTheRectifiedBandSignal) {
    AnalysisRig fast(6.0f, 100.0f, 6400.0f, 0.0f, 0.0f), slow;
    const auto raw = fast.Sine(1131.37, 0.5, 0.3)[3];
    const auto smooth = slow.Sine(1131.37, 0.5, 0.3)[3];
    // Without smoothing the control-rate samples of |band| sweep from near 0 to the amplitude.
    EXPECT_NEAR(*std::max_element(raw.begin(), raw.end()), 0.5, 0.05);
    EXPECT_LT(*std::min_element(raw.begin(), raw.end()), 0.1);
    EXPECT_GT(*std::min_element(smooth.begin(), smooth.end()), 0.4);
}

TEST(VocoderAnalysisBank, AShortBlockStillYieldsOneValuePerBand) {
    AnalysisRig rig;
    rig.Sine(565.69, 0.5, 0.2);
    for (auto& r : rig.rows)
        std::fill(r.begin(), r.end(), -1.0f);
    rig.e.pieceFrames = 5;
    rig.bank.Process();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rig.rows[size_t(i)][0], rig.bank.envelope[i]) << i;
        EXPECT_EQ(rig.rows[size_t(i)][1], -1.0f) << i;
    }
    EXPECT_EQ(rig.rows[6][0], -1.0f); // beyond the band count nothing is written
}

TEST(VocoderAnalysisBank, NothingRunsWhileTheFirstRowIsUnconnectedAndResetClears) {
    AnalysisRig rig;
    rig.Sine(565.69, 0.5, 0.1);
    EXPECT_GT(rig.bank.envelope[2], 0.1f);
    rig.bank.SetOutput(0, nullptr);
    const float before = rig.bank.envelope[2];
    rig.Sine(565.69, 0.0, 0.1);
    EXPECT_EQ(rig.bank.envelope[2], before);
    rig.bank.Reset();
    for (int i = 0; i < kVocoderMaxBands; ++i)
        EXPECT_EQ(rig.bank.envelope[i], 0.0f);
    EXPECT_EQ(rig.bank.w1A[2], 0.0f);
}
