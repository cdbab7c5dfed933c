#include "rfx/filter_record.h"
#include "rfx_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace mizar::plugins;
using namespace mizar::plugins::rfxtest;

namespace {

constexpr float kOffset = 0.015625f;

std::vector<float> Filter(const std::function<void(const float*, float*, int32_t, RFXfiltStruct*)>& f,
                          const std::vector<float>& in, RFXfiltStruct* r) {
    std::vector<float> out(in.size());
    f(in.data(), out.data(), int32_t(in.size()), r);
    return out;
}

std::vector<float> Sine(int32_t n, double hz, float amplitude = 10000.0f) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / 44100));
    return v;
}

// Peak level of the second half of a signal, after the filter has settled.
float SettledPeak(const std::vector<float>& v) {
    float m = 0;
    for (size_t i = v.size() / 2; i < v.size(); ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

} // namespace

TEST(RfxFilterTables, BuiltOnFirstCallFromAClearedRecord) {
    auto r = Fresh<RFXfiltStruct>();
    const float in[4] = {100, 200, 300, 400};
    float out[4] = {};
    RFXlopassShelving1pole_ffn(50.0f, in, out, 4, r.get());
    EXPECT_EQ(WordI(*r, filt::kFlag), 1);
    EXPECT_NEAR(WordF(*r, filt::kShelfG + 0), 250.0f, 1e-3f);
    EXPECT_NEAR(WordF(*r, filt::kShelfG + 49), 4.399f, 5e-4f);
    EXPECT_NEAR(WordF(*r, filt::kShelfG + 74), 0.0772f, 5e-5f);
    EXPECT_NEAR(WordF(*r, filt::kShelfG + 99), 2.5e-10f, 1e-12f);
    EXPECT_NEAR(WordF(*r, filt::kShelfD + 49), 1.0f / 5.399f, 1e-4f);
    // Preset records: b0 of record 3, and every record ends in 0, -1 (the peak table's index -1).
    EXPECT_FLOAT_EQ(WordF(*r, filt::kPresets + 3 * 5), 0.0408578217f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(WordF(*r, filt::kPresets + 5 * k + 3), 0.0f);
        EXPECT_EQ(WordF(*r, filt::kPresets + 5 * k + 4), -1.0f);
    }
    // Peak table: record 0 at index 0, half-way between records 2 and 3 at index 250.
    EXPECT_FLOAT_EQ(WordF(*r, filt::kPeakB0), 0.00255797408f);
    EXPECT_NEAR(WordF(*r, filt::kPeakB0 + 250), (0.0168007612f + 0.0408578217f) / 2, 1e-7f);
    // The memories were read before the tables were built, so they start at zero: 1 pole at freq 50
    // still reads index -1 for its first samples and outputs 0.
    for (float o : out)
        EXPECT_EQ(o, 0.0f);
}

TEST(RfxFilters, SettledGainFactors) {
    for (const auto& [gain, g] : {std::pair{6.0f, 1.0f}, std::pair{-18.0f, -1.0f}, std::pair{12.0f, 2.0f}}) {
        auto peak = Fresh<RFXfiltStruct>(), sweep = Fresh<RFXfiltStruct>();
        const auto in = Noise(30000, 3);
        Filter([&](auto i, auto o, auto n,
                   auto r) { RFXsingleBandpassType1_ffn(gain, 30.0f, 2.0f, i, o, n, r); },
               in, peak.get());
        Filter([&](auto i, auto o, auto n, auto r) { RFXsingleBandpassType2_ffn(gain, 3000.0f, i, o, n, r); },
               in, sweep.get());
        EXPECT_NEAR(WordF(*peak, filt::kGain), g, 1e-5f) << gain;
        EXPECT_NEAR(WordF(*sweep, filt::kGain), g, 1e-5f) << gain;
    }
}

TEST(RfxFilters, SweepWithZeroGainPassesInputPlusOffset) {
    auto r = Fresh<RFXfiltStruct>();
    const auto in = Noise(512, 5);
    const auto out =
        Filter([](auto i, auto o, auto n, auto r) { RFXsingleBandpassType2_ffn(0.0f, 0.0f, i, o, n, r); }, in,
               r.get());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i] + kOffset) << i;
}

TEST(RfxFilters, PeakTracksOnlyStepsAboveATenth) {
    auto r = Fresh<RFXfiltStruct>();
    const auto warm = Noise(40000, 7);
    auto peak = [](float f) {
        return [f](const float* i, float* o, int32_t n, RFXfiltStruct* r) {
            RFXsingleBandpassType1_ffn(0.0f, f, 1.0f, i, o, n, r);
        };
    };
    Filter(peak(10.0f), warm, r.get());
    const float settled = WordF(*r, filt::kSmoothFreq);
    ASSERT_NEAR(settled, 10.0f, 1e-3f);
    const uint32_t b0 = r->words[filt::kB0];

    const auto block = Noise(101, 8);
    Filter(peak(10.05f), block, r.get());
    EXPECT_EQ(WordF(*r, filt::kSmoothFreq), settled);
    EXPECT_EQ(r->words[filt::kB0], b0);

    Filter(peak(10.2f), block, r.get());
    const double covered = (WordF(*r, filt::kSmoothFreq) - settled) / (10.2 - settled);
    EXPECT_NEAR(covered, 1.0 - std::pow(100.0 / 101.0, 101), 1e-3);
    EXPECT_NEAR(covered, 0.634, 1e-3);
}

TEST(RfxFilters, FrequencyLimitsActAsTheLimitItself) {
    const auto in = Noise(20000, 9);
    const struct {
        const char* name;
        std::function<void(float, const float*, float*, int32_t, RFXfiltStruct*)> f;
        float over, limit;
    } cases[] = {
        {"hipass 80 = 75",
         [](float f, auto i, auto o, auto n, auto r) { RFXhipassShelving2pole_ffn(f, i, o, n, r); }, 80.0f,
         75.0f},
        {"sweep 12000 = 10000",
         [](float f, auto i, auto o, auto n, auto r) { RFXsingleBandpassType2_ffn(3.0f, f, i, o, n, r); },
         12000.0f, 10000.0f},
        {"peak 1000 = 60",
         [](float f, auto i, auto o, auto n, auto r) {
             RFXsingleBandpassType1_ffn(3.0f, f, 4.0f, i, o, n, r);
         },
         1000.0f, 60.0f},
        {"lopass 500 = 100",
         [](float f, auto i, auto o, auto n, auto r) { RFXlopassShelving4pole_ffn(f, i, o, n, r); }, 500.0f,
         100.0f},
        {"lq 90 = 65",
         [](float f, auto i, auto o, auto n, auto r) { RFXlqBandpass_ffn(6.0f, f, 0.5f, i, o, n, r); }, 90.0f,
         65.0f},
        {"NaN = 0",
         [](float f, auto i, auto o, auto n, auto r) { RFXlopassShelving1pole_ffn(f, i, o, n, r); },
         std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {"negative = 0",
         [](float f, auto i, auto o, auto n, auto r) {
             RFXsingleBandpassType1_ffn(6.0f, f, 1.0f, i, o, n, r);
         },
         -5.0f, 0.0f},
    };
    for (const auto& c : cases) {
        auto a = Fresh<RFXfiltStruct>(), b = Fresh<RFXfiltStruct>();
        const auto oa = Filter([&](auto i, auto o, auto n, auto r) { c.f(c.over, i, o, n, r); }, in, a.get());
        const auto ob =
            Filter([&](auto i, auto o, auto n, auto r) { c.f(c.limit, i, o, n, r); }, in, b.get());
        EXPECT_EQ(oa, ob) << c.name;
    }
}

TEST(RfxFilters, PoleFiltersAtTheTableEnds) {
    const auto in = Noise(30000, 11);
    auto lo = Fresh<RFXfiltStruct>();
    const auto open = Filter(
        [](auto i, auto o, auto n, auto r) { RFXlopassShelving4pole_ffn(100.0f, i, o, n, r); }, in, lo.get());
    for (size_t i = 20000; i < in.size(); ++i)
        ASSERT_NEAR(open[i], in[i] + kOffset, 0.01f) << i;

    for (auto low : {true, false}) {
        auto r = Fresh<RFXfiltStruct>();
        const auto out = Filter(
            [low](auto i, auto o, auto n, auto r) {
                low ? RFXlopassShelving2pole_ffn(0.5f, i, o, n, r)
                    : RFXhipassShelving2pole_ffn(0.5f, i, o, n, r);
            },
            in, r.get());
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], low ? 0.0f : in[i] + kOffset) << i;
    }

    // A fresh low-pass at freq 50 glides up from 0 and reads index -1 for its first 20 samples.
    auto fresh = Fresh<RFXfiltStruct>();
    const auto out =
        Filter([](auto i, auto o, auto n, auto r) { RFXlopassShelving1pole_ffn(50.0f, i, o, n, r); },
               std::vector<float>(40, 1000.0f), fresh.get());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[size_t(i)], 0.0f) << i;
    EXPECT_GT(out[20], 0.0f);
}

TEST(RfxFilters, PoleFiltersPassDcAndCutMoreWithMorePoles) {
    using Fn = void (*)(float, const float*, float*, int32_t, RFXfiltStruct*);
    const Fn lows[4] = {RFXlopassShelving1pole_ffn, RFXlopassShelving2pole_ffn, RFXlopassShelving3pole_ffn,
                        RFXlopassShelving4pole_ffn};
    const Fn highs[4] = {RFXhipassShelving1pole_ffn, RFXhipassShelving2pole_ffn, RFXhipassShelving3pole_ffn,
                         RFXhipassShelving4pole_ffn};
    const auto high = Sine(44100, 12000.0), dc = std::vector<float>(44100, 5000.0f);
    float lastHigh = 1e9f, lastLow = 1e9f;
    for (int p = 0; p < 4; ++p) {
        auto a = Fresh<RFXfiltStruct>(), b = Fresh<RFXfiltStruct>(), c = Fresh<RFXfiltStruct>();
        const float passedDc =
            Filter([&](auto i, auto o, auto n, auto r) { lows[p](30.0f, i, o, n, r); }, dc, a.get()).back();
        EXPECT_NEAR(passedDc, 5000.0f + kOffset, 0.1f) << p;
        const float cut = SettledPeak(
            Filter([&](auto i, auto o, auto n, auto r) { lows[p](30.0f, i, o, n, r); }, high, b.get()));
        EXPECT_LT(cut, lastHigh) << p;
        lastHigh = cut;
        const float blocked = std::fabs(
            Filter([&](auto i, auto o, auto n, auto r) { highs[p](60.0f, i, o, n, r); }, dc, c.get()).back());
        EXPECT_LT(blocked, 1.0f) << p;
        EXPECT_LT(blocked, lastLow + 1.0f);
        lastLow = blocked;
    }
    EXPECT_LT(lastHigh, 10000.0f * 0.01f); // four poles at index 30: far more than 40 dB down at 12 kHz
}

TEST(RfxFilters, PeakBoostsAndCutsAroundItsCentre) {
    // Frequency 30 sits on preset 3 (about 955 Hz): +12 dB gain lifts it, -18 dB cuts it.
    const auto centre = Sine(44100, 955.0), far = Sine(44100, 15000.0);
    auto level = [](float gain, const std::vector<float>& in) {
        auto r = Fresh<RFXfiltStruct>();
        return SettledPeak(
            Filter([gain](auto i, auto o, auto n,
                          auto r) { RFXsingleBandpassType1_ffn(gain, 30.0f, 0.0f, i, o, n, r); },
                   in, r.get()));
    };
    EXPECT_GT(level(12.0f, centre), 1.5f * 10000.0f);
    EXPECT_LT(level(-18.0f, centre), 0.3f * 10000.0f);
    EXPECT_NEAR(level(12.0f, far), 10000.0f, 1500.0f);
}

TEST(RfxFilters, NullInputOrNoFramesLeavesOutputButBuildsTables) {
    const float in[3] = {1, 2, 3};
    for (int32_t n : {0, -4, 3}) {
        auto r = Fresh<RFXfiltStruct>();
        float out[3] = {7, 7, 7};
        RFXsingleBandpassType1_ffn(3.0f, 20.0f, 1.0f, n == 3 ? nullptr : in, out, n, r.get());
        RFXlqLopassShelving_ffn(3.0f, 20.0f, 0.3f, n == 3 ? nullptr : in, out, n, r.get());
        for (float o : out)
            EXPECT_EQ(o, 7.0f);
        EXPECT_EQ(WordI(*r, filt::kFlag), 1);
    }
}

TEST(RfxFilters, LqFiltersAreStableAndShapeAsNamed) {
    const auto low = Sine(44100, 60.0), high = Sine(44100, 14000.0);
    auto level = [](auto fn, const std::vector<float>& in) {
        auto r = Fresh<RFXfiltStruct>();
        return SettledPeak(Filter(fn, in, r.get()));
    };
    auto loShelf = [](auto i, auto o, auto n, auto r) {
        RFXlqLopassShelving_ffn(12.0f, 40.0f, 0.0f, i, o, n, r);
    };
    auto hiShelf = [](auto i, auto o, auto n, auto r) {
        RFXlqHipassShelving_ffn(12.0f, 50.0f, 0.0f, i, o, n, r);
    };
    EXPECT_GT(level(loShelf, low), 2.0f * level(loShelf, high));
    EXPECT_GT(level(hiShelf, high), 2.0f * level(hiShelf, low));
    // A slope of exactly -1/6 would divide by zero: slopes are limited to 0 or more.
    auto bad = [](auto i, auto o, auto n, auto r) {
        RFXlqBandpass_ffn(6.0f, 30.0f, -1.0f / 6.0f, i, o, n, r);
    };
    auto zero = [](auto i, auto o, auto n, auto r) { RFXlqBandpass_ffn(6.0f, 30.0f, 0.0f, i, o, n, r); };
    auto a = Fresh<RFXfiltStruct>(), b = Fresh<RFXfiltStruct>();
    EXPECT_EQ(Filter(bad, high, a.get()), Filter(zero, high, b.get()));
    for (float v : Filter(zero, Noise(44100, 4), b.get()))
        ASSERT_TRUE(std::isfinite(v));
}

TEST(RfxFilters, RecordLeftByAnotherRoutineStaysInsideItsTables) {
    // A sweep record holds a smoothed frequency in hertz; the peak and pole routines read it as a
    // table position, and a damaged word may hold anything. Look-ups stay inside the record.
    const auto in = Noise(2000, 13);
    for (float smoothed : {10000.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        auto r = Fresh<RFXfiltStruct>();
        RFXinitFilter(r.get());
        std::vector<float> out(in.size());
        auto poison = [&] { r->words[filt::kSmoothFreq] = std::bit_cast<uint32_t>(smoothed); };
        poison();
        RFXsingleBandpassType1_ffn(3.0f, 30.0f, 1.0f, in.data(), out.data(), 2000, r.get());
        poison();
        RFXsingleBandpassType2_ffn(3.0f, 3000.0f, in.data(), out.data(), 2000, r.get());
        poison();
        RFXlopassShelving4pole_ffn(30.0f, in.data(), out.data(), 2000, r.get());
        poison();
        RFXhipassShelving1pole_ffn(30.0f, in.data(), out.data(), 2000, r.get());
        EXPECT_EQ(WordI(*r, filt::kFlag), 1);
    }
}

// The pole filters' vector form rounds in integer steps and hands a piece back to conversions when it
// cannot be exact: noise, a signal whose states cross zero or decay to tiny values, huge values, NaN,
// in place and in odd blocks must all give the scalar form's bits.
TEST(RfxFilters, PoleFilterVectorFormMatchesScalarBitForBit) {
    using Fn = void (*)(float, const float*, float*, int32_t, RFXfiltStruct*);
    const Fn lows[4] = {RFXlopassShelving1pole_ffn, RFXlopassShelving2pole_ffn, RFXlopassShelving3pole_ffn,
                        RFXlopassShelving4pole_ffn};
    const Fn highs[4] = {RFXhipassShelving1pole_ffn, RFXhipassShelving2pole_ffn, RFXhipassShelving3pole_ffn,
                         RFXhipassShelving4pole_ffn};
    std::vector<std::vector<float>> signals = {Noise(6000, 3)};
    signals.push_back(std::vector<float>(3000, -kOffset)); // the recursion settles at zero
    auto tiny = std::vector<float>(3000, 0.0f);
    for (size_t i = 0; i < tiny.size(); i += 7)
        tiny[i] = (i % 2 ? 1e-36f : -1e-36f);
    signals.push_back(tiny);
    auto wild = Noise(3000, 4);
    wild[500] = 3e38f, wild[1700] = std::numeric_limits<float>::quiet_NaN();
    wild[2048] = -std::numeric_limits<float>::infinity();
    signals.push_back(wild);
    constexpr int32_t kWarm = 30000;
    const auto warm = Noise(kWarm, 5);
    const auto redoneBefore = rfx_detail::FusedStretchGroups().redone;
    std::vector<float> scratch(kWarm);
    for (size_t sig = 0; sig < signals.size(); ++sig) {
        const auto& in = signals[sig];
        for (int p = 1; p <= 4; ++p) {
            for (bool high : {false, true}) {
                for (int32_t block : {1024, 77, 1}) {
                    auto a = Fresh<RFXfiltStruct>(), b = Fresh<RFXfiltStruct>();
                    // Settled first: the vector form only runs once the frequency glide has ended.
                    for (auto* rec : {a.get(), b.get()})
                        rfx_detail::PoleFilterScalar(p, high, 40.0f, warm.data(), scratch.data(), kWarm, rec);
                    std::vector<float> vec = in, ref(in.size());
                    for (size_t at = 0; at < in.size(); at += size_t(block)) {
                        const int32_t n = int32_t(std::min(size_t(block), in.size() - at));
                        (high ? highs : lows)[p - 1](40.0f, vec.data() + at, vec.data() + at, n, a.get());
                        rfx_detail::PoleFilterScalar(p, high, 40.0f, in.data() + at, ref.data() + at, n,
                                                     b.get());
                    }
                    ASSERT_EQ(0, std::memcmp(vec.data(), ref.data(), sizeof(float) * in.size()))
                        << "signal " << sig << " poles " << p << (high ? " high" : " low") << " block "
                        << block;
                }
            }
        }
    }
    // The decay to zero passes below the normal range, where the fused form's rounding is wrong: its
    // groups there were run again, and the bits above still agree.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_GT(rfx_detail::FusedStretchGroups().redone, redoneBefore);
    }
}

// Two channels in one call give each channel the bits of its own scalar run: different signals on the
// two sides (one of them decaying below the normal range, where a group runs again on that side only),
// in place, in odd blocks, one input read by both sides, and a side whose frequency still glides.
TEST(RfxFilters, PoleFilterPairMatchesEachChannelAlone) {
    constexpr int32_t kLen = 6000;
    const auto warm = Noise(30000, 5);
    std::vector<float> scratch(warm.size());
    const auto left = Noise(kLen, 11);
    auto right = std::vector<float>(kLen, 0.0f);
    for (int32_t i = 0; i < kLen; i += 7)
        right[size_t(i)] = (i % 2 ? 1e-36f : -1e-36f);
    right[100] = 0.5f;
    const auto keptBefore = rfx_detail::FusedStretchGroups().kept;
    const auto redoneBefore = rfx_detail::FusedStretchGroups().redone;
    for (int p = 1; p <= 4; ++p) {
        for (bool high : {false, true}) {
            for (int32_t block : {1024, 77, 3}) {
                for (int mode = 0; mode < 3; ++mode) { // apart, in place, one input for both
                    auto a = Fresh<RFXfiltStruct>(), b = Fresh<RFXfiltStruct>();
                    auto ra = Fresh<RFXfiltStruct>(), rb = Fresh<RFXfiltStruct>();
                    for (auto* rec : {a.get(), b.get(), ra.get(), rb.get()})
                        rfx_detail::PoleFilterScalar(p, high, 40.0f, warm.data(), scratch.data(),
                                                     int32_t(warm.size()), rec);
                    // The second side starts its glide from a different setting in the first mode.
                    const float freqB = mode == 0 ? 20.0f : 40.0f;
                    if (mode == 0) {
                        rfx_detail::PoleFilterScalar(p, high, freqB, warm.data(), scratch.data(), 100,
                                                     b.get());
                        rfx_detail::PoleFilterScalar(p, high, freqB, warm.data(), scratch.data(), 100,
                                                     rb.get());
                    }
                    std::vector<float> inL = left, inR = mode == 2 ? left : right;
                    std::vector<float> outL(kLen), outR(kLen), refL(kLen), refR(kLen);
                    for (int32_t at = 0; at < kLen; at += block) {
                        const int32_t n = std::min(block, kLen - at);
                        const float* l = inL.data() + at;
                        const float* r = (mode == 2 ? inL : inR).data() + at;
                        float* ol = mode == 1 ? inL.data() + at : outL.data() + at;
                        float* orr = mode == 1 ? inR.data() + at : outR.data() + at;
                        rfx_detail::PoleFilterScalar(p, high, 40.0f, left.data() + at, refL.data() + at, n,
                                                     ra.get());
                        rfx_detail::PoleFilterScalar(p, high, 40.0f, (mode == 2 ? left : right).data() + at,
                                                     refR.data() + at, n, rb.get());
                        RFXpoleFilterPair_ffn(p, high, 40.0f, l, r, ol, orr, n, a.get(), b.get());
                    }
                    const auto& gotL = mode == 1 ? inL : outL;
                    const auto& gotR = mode == 1 ? inR : outR;
                    ASSERT_EQ(0, std::memcmp(gotL.data(), refL.data(), sizeof(float) * kLen))
                        << "poles " << p << (high ? " high" : " low") << " block " << block << " mode "
                        << mode;
                    ASSERT_EQ(0, std::memcmp(gotR.data(), refR.data(), sizeof(float) * kLen))
                        << "poles " << p << (high ? " high" : " low") << " block " << block << " mode "
                        << mode;
                }
            }
        }
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        // The pair form ran and kept its groups: a lane mixed up would still give the bits, on conversions.
        const auto kept = rfx_detail::FusedStretchGroups().kept - keptBefore;
        EXPECT_GT(kept, 20000u);
        EXPECT_LT(rfx_detail::FusedStretchGroups().redone - redoneBefore, kept / 100);
    }
}

// On a machine with fused multiply-adds, settled one- and two-pole filters on ordinary noise
// keep the fused form's groups of four samples: a check that failed everywhere would keep the bits but
// lose the speed unnoticed.
TEST(RfxFilters, PoleFiltersKeepFusedGroupsOnNoise) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "no fused multiply-add";
    using Fn = void (*)(float, const float*, float*, int32_t, RFXfiltStruct*);
    const auto in = IntegerNoise(44100, 9);
    std::vector<float> out(in.size());
    for (Fn f : {RFXlopassShelving1pole_ffn, RFXlopassShelving2pole_ffn, RFXhipassShelving1pole_ffn,
                 RFXhipassShelving2pole_ffn}) {
        auto r = Fresh<RFXfiltStruct>();
        for (int32_t warm = 0; warm < 16; ++warm) // past the frequency glide from a fresh record
            f(60.0f, in.data(), out.data(), 1024, r.get());
        const auto before = rfx_detail::FusedStretchGroups();
        for (size_t at = 0; at + 1024 <= in.size(); at += 1024)
            f(60.0f, in.data() + at, out.data() + at, 1024, r.get());
        const auto after = rfx_detail::FusedStretchGroups();
        EXPECT_GE(after.kept - before.kept, 43u * 256u * 99u / 100u);
        EXPECT_LE(after.redone - before.redone, 8u);
    }
}
