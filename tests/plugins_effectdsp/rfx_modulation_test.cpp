#include "rfx_test_support.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

using namespace mizar::plugins;
using namespace mizar::plugins::rfxtest;

namespace {

using MonoFn = void (*)(float, float, float, float, float, const float*, float*, int32_t,
                        RFXdelayFxModStruct*);

const struct MonoFamily {
    const char* name;
    MonoFn fn;
    int32_t ring;
} kMonoFamilies[] = {
    {"chorus", RFXchorus_ffn, 4000},
    {"chorusNoIntp", RFXchorusNoIntp_ffn, 4000},
    {"flanger", RFXflanger_ffn, 2000},
    {"flangerNoIntp", RFXflangerNoIntp_ffn, 2000},
};

double Triangle(double x) {
    double p = x / (2 * std::numbers::pi);
    p -= std::floor(p);
    return p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4);
}
double AlwaysOne(double) {
    return 1.0;
}
double TooLarge(double) {
    return 3.0;
}

std::vector<float> Mono(MonoFn fn, float mix, float offset, float width, float rate, float feedback,
                        const std::vector<float>& in, RFXdelayFxModStruct* r) {
    std::vector<float> out(in.size());
    fn(mix, offset, width, rate, feedback, in.data(), out.data(), int32_t(in.size()), r);
    return out;
}

// Positions of the samples whose magnitude exceeds a threshold.
std::vector<int32_t> Peaks(const std::vector<float>& v, float threshold) {
    std::vector<int32_t> at;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > threshold) at.push_back(int32_t(i));
    return at;
}

std::vector<float> Delay(float mix, float delay, float feedback, const std::vector<float>& in,
                         RFXdelayStruct* r) {
    std::vector<float> out(in.size());
    RFXdelay_ffn(mix, delay, feedback, in.data(), out.data(), int32_t(in.size()), r);
    return out;
}

} // namespace

TEST(RfxModulation, MixZeroPassesTheInputExactly) {
    const auto in = Noise(9000, 21);
    for (const auto& f : kMonoFamilies) {
        auto r = Fresh<RFXdelayFxModStruct>();
        RFXinitDelayFxMod(r.get(), Triangle);
        EXPECT_EQ(Mono(f.fn, 0.0f, 20.0f, 300.0f, 2.0f, 0.7f, in, r.get()), in) << f.name;
    }
    auto r = Fresh<RFXdelayFxModStruct>();
    std::vector<float> l(in.size()), rr(in.size());
    RFXstereoChorus_ffn(0.0f, 20.0f, 300.0f, 2.0f, 0.7f, in.data(), l.data(), rr.data(), int32_t(in.size()),
                        r.get());
    EXPECT_EQ(l, in);
    EXPECT_EQ(rr, in);
    auto d = Fresh<RFXdelayStruct>();
    EXPECT_EQ(Delay(0.0f, 300.0f, 0.5f, in, d.get()), in);
}

TEST(RfxModulation, ClearedRecordRunsASineAtRestWithTheCentreDelay) {
    for (const auto& f : kMonoFamilies) {
        auto r = Fresh<RFXdelayFxModStruct>();
        // offset 10, width 20: delay trunc(10) + 2 + 20 / 2 = 22 samples throughout.
        const auto out = Mono(f.fn, 1.0f, 10.5f, 20.0f, 0.0f, 0.0f, Impulse(200, 5, 1000.0f), r.get());
        EXPECT_EQ(Peaks(out, 1e-3f), std::vector<int32_t>{27}) << f.name;
        EXPECT_NEAR(out[27], 1000.0f, 1e-3f) << f.name;
        EXPECT_EQ(WordI(*r, mod::kFlag), 1);
        EXPECT_EQ(WordF(*r, mod::kPhase), 0.0f);
        EXPECT_NEAR(WordF(*r, mod::kLfo + 1024), 1.0f, 1e-6f); // sine peak at a quarter table
        EXPECT_NEAR(WordF(*r, mod::kHalfLfo + 3072), -0.5f, 1e-6f);
    }
}

TEST(RfxModulation, ChorusWithoutSweepIsAFixedDelay) {
    auto r = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(r.get(), Triangle);
    // width 2: sweep 0, so the delay is offset + 3 = 103 whatever the LFO does.
    const auto out =
        Mono(RFXchorus_ffn, 1.0f, 100.0f, 2.0f, 5.0f, 0.0f, Impulse(3000, 1500, 1000.0f), r.get());
    EXPECT_EQ(Peaks(out, 1e-3f), std::vector<int32_t>{1603});
}

TEST(RfxModulation, LfoExtremesGiveTheShortestAndLongestDelay) {
    // A constant +1 LFO: trunc(offset) + 3; the stereo chorus' right tap then sits at offset + 1 + width.
    auto r = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(r.get(), AlwaysOne);
    EXPECT_EQ(
        Peaks(Mono(RFXflanger_ffn, 1.0f, 50.0f, 400.0f, 3.0f, 0.0f, Impulse(1000, 10, 1000.0f), r.get()),
              1e-3f),
        std::vector<int32_t>{63});

    // Waveform values beyond +-1 are limited, so the taps never leave the ring.
    auto big = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(big.get(), TooLarge);
    EXPECT_EQ(WordF(*big, mod::kLfo + 7), 1.0f);
}

TEST(RfxModulation, StereoChorusMirrorsItsTapsAndFeedsBackTheRightOne) {
    auto r = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(r.get(), AlwaysOne);
    const auto in = Impulse(2000, 10, 1000.0f);
    std::vector<float> l(in.size()), rr(in.size());
    // offset 40, width 100: left delay 40 + 3 = 43, right 40 + 1 + 100 = 141, mirrored around 92.
    RFXstereoChorus_ffn(1.0f, 40.0f, 100.0f, 1.0f, 0.0f, in.data(), l.data(), rr.data(), 2000, r.get());
    EXPECT_EQ(Peaks(l, 1e-3f), std::vector<int32_t>{53});
    EXPECT_EQ(Peaks(rr, 1e-3f), std::vector<int32_t>{151});

    auto fb = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(fb.get(), AlwaysOne);
    RFXstereoChorus_ffn(1.0f, 40.0f, 100.0f, 1.0f, 0.5f, in.data(), l.data(), rr.data(), 2000, fb.get());
    // Only the right tap re-enters the line: echoes at 43 + 141k on the left and 141 (k + 1) on the right.
    EXPECT_EQ(Peaks(l, 1e-2f), (std::vector<int32_t>{53, 194, 335, 476, 617, 758, 899, 1040, 1181, 1322, 1463,
                                                     1604, 1745, 1886}));
    EXPECT_NEAR(l[194], 500.0f, 1e-2f);
    EXPECT_NEAR(rr[292], 500.0f, 1e-2f);
}

TEST(RfxModulation, CountersWrapAtTheRingLength) {
    for (const auto& f : kMonoFamilies) {
        auto r = Fresh<RFXdelayFxModStruct>();
        const auto in = Noise(4500, 2);
        Mono(f.fn, 0.5f, 10.0f, 100.0f, 1.0f, 0.2f, in, r.get());
        EXPECT_EQ(WordI(*r, mod::kCounter), 4500 % f.ring) << f.name;
    }
}

TEST(RfxModulation, ResetSetsThePhaseFromThePosition) {
    auto r = Fresh<RFXdelayFxModStruct>();
    const auto in = Noise(100, 4);
    Mono(RFXchorus_ffn, 0.5f, 10.0f, 100.0f, 10.0f, 0.5f, in, r.get());
    ASSERT_NE(WordF(*r, mod::kLine1 + 50), 0.0f);
    RFXresetFxMod(13330, r.get()); // period 4410, remainder 100
    EXPECT_NEAR(WordF(*r, mod::kPhase), 100 * 4096.0 / 44100.0, 1e-4);
    EXPECT_NEAR(WordF(*r, mod::kPhase), 9.288f, 1e-3f);
    EXPECT_EQ(WordI(*r, mod::kCounter), 100);
    for (int32_t line : {mod::kLine1, mod::kLine2, mod::kLine3})
        for (int32_t i = 0; i < 5000; ++i)
            ASSERT_EQ(WordF(*r, line + i), 0.0f);

    RFXresetFxMod(-5000, r.get()); // a negative remainder is limited to phase 0
    EXPECT_EQ(WordF(*r, mod::kPhase), 0.0f);
}

TEST(RfxModulation, ResetWithAStoppedLfoKeepsThePhase) {
    auto r = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(r.get(), Triangle);
    RFXresetFxMod(1234, r.get()); // before any processing call: no rate stored
    EXPECT_EQ(WordF(*r, mod::kPhase), 0.0f);

    const auto in = Noise(300, 4);
    Mono(RFXflanger_ffn, 0.5f, 10.0f, 100.0f, 3.0f, 0.5f, in, r.get());
    const float phase = WordF(*r, mod::kPhase);
    ASSERT_GT(phase, 0.0f);
    std::vector<float> out(10);
    RFXflanger_ffn(0.5f, 10.0f, 100.0f, 0.0f, 0.5f, nullptr, out.data(), 10, r.get()); // stores rate 0
    EXPECT_EQ(WordF(*r, mod::kRate), 0.0f);
    RFXresetFxMod(99999, r.get());
    EXPECT_EQ(WordF(*r, mod::kPhase), phase);
    EXPECT_EQ(WordF(*r, mod::kLine1 + 5), 0.0f);
}

TEST(RfxModulation, ArgumentsBeyondTheirLimitsActAsTheLimits) {
    const auto in = Noise(6000, 8);
    const struct {
        const char* name;
        float over[5], limit[5];
    } cases[] = {
        {"width", {0.5f, 10.0f, 9000.0f, 1.0f, 0.3f}, {0.5f, 10.0f, 4000.0f, 1.0f, 0.3f}},
        {"offset", {0.5f, 1e6f, 100.0f, 1.0f, 0.3f}, {0.5f, 3998.0f, 100.0f, 1.0f, 0.3f}},
        {"feedback", {0.5f, 10.0f, 100.0f, 1.0f, 5.0f}, {0.5f, 10.0f, 100.0f, 1.0f, 0.99f}},
        {"mix", {-2.0f, 10.0f, 100.0f, 1.0f, 0.3f}, {0.0f, 10.0f, 100.0f, 1.0f, 0.3f}},
        {"rate NaN", {0.5f, 10.0f, 100.0f, std::nanf(""), 0.3f}, {0.5f, 10.0f, 100.0f, 0.0f, 0.3f}},
    };
    for (const auto& c : cases) {
        auto a = Fresh<RFXdelayFxModStruct>(), b = Fresh<RFXdelayFxModStruct>();
        const auto& o = c.over;
        const auto& l = c.limit;
        EXPECT_EQ(Mono(RFXchorus_ffn, o[0], o[1], o[2], o[3], o[4], in, a.get()),
                  Mono(RFXchorus_ffn, l[0], l[1], l[2], l[3], l[4], in, b.get()))
            << c.name;
    }
    // A rate at or above the sample rate still moves the phase less than a table per sample.
    auto fast = Fresh<RFXdelayFxModStruct>();
    for (float v : Mono(RFXchorus_ffn, 0.5f, 10.0f, 100.0f, 1e9f, 0.3f, in, fast.get()))
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(WordF(*fast, mod::kPhase), 4096.0f);
}

TEST(RfxModulation, NullInputStoresTheRateAndWritesNothing) {
    auto r = Fresh<RFXdelayFxModStruct>();
    std::vector<float> out(8, 7.0f);
    RFXchorus_ffn(0.5f, 10.0f, 100.0f, 4.5f, 0.3f, nullptr, out.data(), 8, r.get());
    EXPECT_EQ(WordF(*r, mod::kRate), 4.5f);
    EXPECT_EQ(WordI(*r, mod::kFlag), 1);
    EXPECT_EQ(WordI(*r, mod::kCounter), 0);
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));
    const float in[8] = {};
    RFXchorus_ffn(0.5f, 10.0f, 100.0f, 2.5f, 0.3f, in, out.data(), 0, r.get());
    EXPECT_EQ(WordF(*r, mod::kRate), 2.5f);
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));
}

TEST(RfxDelay, ImpulseComesBackAfterTruncDelayPlusTwo) {
    for (float delay : {10.0f, 10.5f}) {
        auto r = Fresh<RFXdelayStruct>();
        EXPECT_EQ(Peaks(Delay(1.0f, delay, 0.0f, Impulse(100, 3, 1.0f), r.get()), 1e-6f),
                  std::vector<int32_t>{15});
    }
    auto r = Fresh<RFXdelayStruct>();
    RFXinitDelay(r.get());
    const auto out = Delay(1.0f, 10.0f, 0.5f, Impulse(100, 3, 1.0f), r.get());
    EXPECT_EQ(Peaks(out, 1e-6f), (std::vector<int32_t>{15, 27, 39, 51, 63, 75, 87, 99}));
    EXPECT_FLOAT_EQ(out[27], 0.5f);
    EXPECT_FLOAT_EQ(out[39], 0.25f);

    auto longest = Fresh<RFXdelayStruct>();
    EXPECT_EQ(Peaks(Delay(1.0f, 1e9f, 0.0f, Impulse(51100, 0, 1.0f), longest.get()), 1e-6f),
              std::vector<int32_t>{51000});
}

TEST(RfxDelay, NullInputRingsOutTheLine) {
    auto r = Fresh<RFXdelayStruct>(), ref = Fresh<RFXdelayStruct>();
    const auto sound = Noise(500, 12);
    Delay(0.7f, 99.0f, 0.6f, sound, r.get());
    Delay(0.7f, 99.0f, 0.6f, sound, ref.get());
    std::vector<float> tail(400);
    RFXdelay_ffn(0.7f, 99.0f, 0.6f, nullptr, tail.data(), 400, r.get());
    EXPECT_EQ(tail, Delay(0.7f, 99.0f, 0.6f, std::vector<float>(400, 0.0f), ref.get()));
    EXPECT_NEAR(tail[101] / tail[0], 0.6f, 1e-5f); // one pass through the 101-sample line

    // The in-place form has no ring-out: a null buffer does nothing.
    const int32_t at = WordI(*r, del::kWrite);
    RFXdelay_ffr(0.7f, 99.0f, 0.6f, nullptr, 400, r.get());
    EXPECT_EQ(WordI(*r, del::kWrite), at);
}

TEST(RfxDelay, InitSilencesTheWholeLine) {
    auto r = Fresh<RFXdelayStruct>();
    Delay(1.0f, 50000.0f, 0.0f, Noise(60000, 3), r.get());
    RFXinitDelay(r.get());
    const auto out = Delay(1.0f, 50000.0f, 0.0f, std::vector<float>(50002, 0.0f), r.get());
    EXPECT_TRUE(Peaks(out, 0.0f).empty());
}

TEST(RfxModulation, ShortFormsConvertAtTheEdges) {
    // mix 0 passes the input, so the 16-bit output shows the conversion itself.
    const std::vector<float> in = {40000.0f, -40000.0f, 1.9f, -1.9f, 123.0f};
    std::vector<int16_t> out(in.size());
    auto d = Fresh<RFXdelayStruct>();
    RFXdelay_fsn(0.0f, 10.0f, 0.0f, in.data(), out.data(), int32_t(in.size()), d.get());
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32767, 1, -1, 123}));
    auto m = Fresh<RFXdelayFxModStruct>();
    std::vector<int16_t> l(in.size()), r(in.size());
    RFXstereoChorus_fsn(0.0f, 10.0f, 10.0f, 1.0f, 0.0f, in.data(), l.data(), r.data(), int32_t(in.size()),
                        m.get());
    EXPECT_EQ(l, out);
    EXPECT_EQ(r, out);
}
