// The three EQ sections measured on test signals: shelf and peak gains, mirrored cuts, glides, the
// unchanged-value test and the response cache against the measurement.
#include "kernel_harness.h"
#include "plugins/effectdsp/eq_sections.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;
enum Kind { kLow, kHigh, kPeak };

std::unique_ptr<AudioProcessor> Section(Kind kind, float f, float db, float q = 2.0f, float rate = kRate) {
    if (kind == kPeak) {
        auto k = std::make_unique<EqKernel>();
        k->Configure(1, 1);
        k->SetBand(f, db, q, rate, 1);
        return k;
    }
    std::unique_ptr<FirstOrderEqSection> k;
    if (kind == kLow)
        k = std::make_unique<ShelvingEqKernel>();
    else
        k = std::make_unique<EqSectionKernel>();
    k->Configure(1, 1);
    k->SetParams(f, db, 1, rate);
    return k;
}

// Settled gain in dB of a constant (DC) or of the alternating signal at the Nyquist frequency.
float EdgeDb(Kind kind, float db, bool nyquist) {
    auto k = Section(kind, 1000, db);
    Signal in = Constant(44100, 0.25f);
    if (nyquist)
        for (size_t i = 1; i < in.size(); i += 2)
            in[i] = -0.25f;
    return Db(Rms(RunMono(*k, in), 40000) / 0.25f);
}

// The kernel's own response at the frequencies, in dB, from one table (the cache keeps one count).
std::vector<float> ResponseTableDb(AudioProcessor& k, Kind kind, const std::vector<float>& hz) {
    const int32_t n = int32_t(hz.size());
    std::vector<float> table(4 * hz.size()), gains(hz.size(), 1.0f);
    for (int32_t i = 0; i < n; ++i) {
        const double w = 2 * M_PI * hz[size_t(i)] / kRate;
        table[size_t(i)] = float(std::sin(w));
        table[size_t(n + i)] = float(std::cos(w));
        table[size_t(2 * n + i)] = float(std::sin(2 * w));
        table[size_t(3 * n + i)] = float(std::cos(2 * w));
    }
    const int32_t code =
        kind == kPeak
            ? static_cast<EqKernel&>(k).MagnitudeResponse(gains.data(), gains.data(), table.data(), n)
            : static_cast<FirstOrderEqSection&>(k).MagnitudeResponse(gains.data(), gains.data(), table.data(),
                                                                     n);
    EXPECT_EQ(code, 0);
    for (float& g : gains)
        g = Db(g);
    return gains;
}

TEST(EqSections, ZeroDecibelsCopiesTheBlockAndKeepsTheMemory) {
    for (Kind kind : {kLow, kHigh, kPeak}) {
        auto k = Section(kind, 1000, 6);
        RunMono(*k, Noise(1000, 4)); // leave something in the memory
        auto* first = dynamic_cast<FirstOrderEqSection*>(k.get());
        auto* peak = dynamic_cast<EqKernel*>(k.get());
        const float memory = first ? first->channels[0] : peak->channels[0];
        if (first)
            first->SetParams(1000, 0, 0, kRate);
        else
            peak->SetBand(1000, 0, 2, kRate, 0);
        const Signal in = Noise(2000, 5);
        EXPECT_TRUE(SameSamples(RunMono(*k, in), in)) << kind;
        EXPECT_EQ(first ? first->channels[0] : peak->channels[0], memory);
    }
}

TEST(EqSections, MeasuredShelfAndPeakGains) {
    const float a = 12.0f;
    EXPECT_NEAR(EdgeDb(kLow, a, false), a, 0.05f);
    EXPECT_NEAR(EdgeDb(kLow, a, true), 0.0f, 0.05f);
    EXPECT_NEAR(EdgeDb(kHigh, a, false), 0.0f, 0.05f);
    EXPECT_NEAR(EdgeDb(kHigh, a, true), a, 0.05f);
    EXPECT_NEAR(ResponseDb([] { return Section(kPeak, 1000, 12); }, 1000, kRate), 12.0f, 0.05f);
    // Far from the band the peak leaves the signal alone; an octave above a shelf's corner the
    // first-order slope shows.
    EXPECT_NEAR(ResponseDb([] { return Section(kPeak, 1000, 12, 4); }, 100, kRate), 0.0f, 0.1f);
    const float slope = SlopeDbPerOctave([] { return Section(kHigh, 8000, -18); }, 500, kRate);
    EXPECT_LT(slope, -0.5f);
}

TEST(EqSections, CutMirrorsBoost) {
    for (Kind kind : {kLow, kHigh, kPeak}) {
        auto boost = Section(kind, 1000, 12), cut = Section(kind, 1000, -12);
        const std::vector<float> hz = {50.0f, 400.0f, 1000.0f, 2500.0f, 12000.0f};
        const auto up = ResponseTableDb(*boost, kind, hz), down = ResponseTableDb(*cut, kind, hz);
        for (size_t i = 0; i < hz.size(); ++i)
            EXPECT_NEAR(up[i] + down[i], 0.0f, kind == kPeak ? 1e-3f : 0.05f) << kind << " at " << hz[i];
    }
    // The dip's Q is the boost's Q times A.
    EqKernel k;
    k.Configure(1, 1);
    k.SetBand(1000, -12, 2, kRate, 0);
    EqKernel ref;
    ref.Configure(1, 1);
    ref.SetBand(1000, 12, 2.0f * std::pow(10.0f, -0.6f), kRate, 0);
    EXPECT_NEAR(k.display.b1, ref.display.b1, 1e-6f);
    EXPECT_NEAR(k.display.b2, ref.display.b2, 1e-6f);
}

TEST(EqSections, MagnitudeResponseMatchesTheMeasurement) {
    for (Kind kind : {kLow, kHigh, kPeak}) {
        auto make = [kind] { return Section(kind, 1500, 9, 1.5f); };
        auto k = make();
        const std::vector<float> hz = {60.0f, 700.0f, 1500.0f, 4000.0f, 15000.0f};
        const auto table = ResponseTableDb(*k, kind, hz);
        for (size_t i = 0; i < hz.size(); ++i)
            EXPECT_NEAR(table[i], ResponseDb(make, hz[i], kRate), 0.05f) << kind << " " << hz[i];
        // Cached: the same answer until a parameter changes.
        EXPECT_EQ(ResponseTableDb(*k, kind, hz), table);
    }
}

TEST(EqSections, GlideStartsOnlyAwayFromPositionZeroAndEndsOnTarget) {
    ShelvingEqKernel k;
    k.Configure(2, 2);
    k.blockPosition = 0;
    k.SetParams(500, 6, 1, kRate);
    EXPECT_EQ(k.glide.count, 0);
    EXPECT_EQ(k.glide.current.g, k.target.g);

    k.blockPosition = 1000;
    k.SetParams(500, -6, 1, kRate);
    ASSERT_EQ(k.glide.count, 4057);
    // Both channels see one coefficient path: identical inputs give identical outputs.
    const Signal n = Noise(4057, 8);
    const auto out = RunKernel(k, {n, n}, Blocks{{4057}, 1, 1000});
    EXPECT_TRUE(SameSamples(out[0], out[1]));
    // The glide ended on the block's last sample: the targets are now the coefficients exactly.
    EXPECT_EQ(k.glide.count, 0);
    EXPECT_EQ(k.glide.current.g, k.target.g);
    EXPECT_EQ(k.glide.current.b, k.target.b);

    EqKernel p;
    p.Configure(2, 2);
    p.blockPosition = 5;
    p.SetBand(1000, 10, 1, kRate, 1);
    EXPECT_EQ(p.glide.count, 256);
    const auto pout = RunKernel(p, {n, n}, Blocks{{100}, 1, 5});
    EXPECT_TRUE(SameSamples(pout[0], pout[1]));
    EXPECT_EQ(p.glide.current.g, p.target.g);
    // A set without the glide flag ends a running glide at once.
    p.blockPosition = 5;
    p.SetBand(1000, 4, 1, kRate, 1);
    p.SetBand(1200, 4, 1, kRate, 0);
    EXPECT_EQ(p.glide.count, 0);
}

TEST(EqSections, UnchangedTestAndSecondConfigure) {
    EqSectionKernel k;
    k.Configure(1, 1);
    EXPECT_EQ(k.SetParams(30000, 3, 1, kRate), kEqFrequencyClamped);
    EXPECT_EQ(k.SetParams(30000, 3, 1, kRate), 0); // the same values: nothing to do
    EXPECT_EQ(k.Result(), 4410);
    // A new sample rate alone recomputes.
    EXPECT_EQ(k.SetParams(30000, 3, 1, 48000), kEqFrequencyClamped);
    EXPECT_EQ(k.Result(), 4800);
    EXPECT_EQ(k.SetParams(1000, 50, 1, 5000), kEqRateClamped); // the last clamped value's code

    // After a second Configure the section is transparent, and the same values apply again.
    k.Configure(1, 1);
    const Signal in = Noise(1000, 6);
    EXPECT_TRUE(SameSamples(RunMono(k, in), in));
    k.SetParams(1000, 50, 1, 5000);
    EXPECT_FALSE(SameSamples(RunMono(k, in), in));

    struct Clamp {
        float f, db, q, fs;
        int32_t code;
    };
    for (const Clamp& c : {Clamp{1000, 3, 1, kRate, 0}, Clamp{1000, 40, 1, kRate, kEqGainClamped},
                           Clamp{1000, 3, 20, kRate, kEqQClamped}, Clamp{5, 3, 1, kRate, kEqFrequencyClamped},
                           Clamp{1000, 3, 1, 1e6f, kEqRateClamped}, Clamp{5, 40, 20, 1e6f, kEqRateClamped}}) {
        EqKernel p;
        p.Configure(1, 1);
        EXPECT_EQ(p.SetBand(c.f, c.db, c.q, c.fs, 0), c.code) << c.f << " " << c.db << " " << c.q;
    }
}

TEST(EqSections, CornersNearHalfTheRateStayStable) {
    // 20 kHz at 11 kHz: the corner is held below the Nyquist frequency.
    for (Kind kind : {kLow, kHigh, kPeak}) {
        auto k = Section(kind, 20000, 18, 10, 11000);
        const Signal out = RunMono(*k, Noise(22000, 12));
        EXPECT_TRUE(AllFinite(out));
        EXPECT_LT(Peak(out), 40.0f) << kind;
    }
}

TEST(EqSections, ResponseCacheCodes) {
    EqKernel k;
    k.Configure(1, 1);
    float in[3] = {1, 2, 3}, out[3] = {};
    const float table[12] = {};
    EXPECT_EQ(k.MagnitudeResponse(in, out, table, 3), 0);
    EXPECT_EQ(out[2], 3.0f); // no coefficients yet: the input gains unchanged
    EXPECT_EQ(k.MagnitudeResponse(in, out, table, 2), kEqCountMismatch);
}

} // namespace
