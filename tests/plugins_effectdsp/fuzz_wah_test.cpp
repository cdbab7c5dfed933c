// The fuzz-wah through its own interface: the copy while off, mode selection, the preset sweep
// ends, the held range, auto-gain compensation, mono outputs, and the one-pass form against the
// stages one after the other.
#include "kernel_harness.h"
#include "plugins/effectdsp/fuzz_wah.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

std::unique_ptr<FuzzWahKernel> Make(int32_t channels = 1) {
    auto k = std::make_unique<FuzzWahKernel>(512);
    k->FuzzWahKernelPrepare(kRate, channels);
    k->unit->FuzzWahSetLevel(0);
    return k;
}

float Last(FuzzWahUnit& u, int32_t signal) {
    return u.Signal(signal)[0];
}

// The one-pass form's auto-gain powers may differ from the library's by a unit in the last place:
// the same samples within a few units, and the same non-finite ones.
bool CloseSamples(const Signal& a, const Signal& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isfinite(a[i]) != std::isfinite(b[i])) return false;
        if (!std::isfinite(a[i])) {
            if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) return false;
        } else if (!(std::fabs(a[i] - b[i]) <= 1e-6f * std::fabs(a[i]) + 1e-30f)) {
            return false;
        }
    }
    return true;
}

TEST(FuzzWah, OffCopiesTheInput) {
    auto k = Make();
    const Signal in = Noise(3000, 2);
    EXPECT_TRUE(SameSamples(RunMono(*k, in, Blocks{{1000}}), in));
    FuzzWahKernel none(512);
    ChannelBufferRecord r[5], o[2];
    Signal x(8, 1.0f);
    r[0].samples = x.data();
    r[0].frames = 8;
    EXPECT_EQ(none.ProcessorProcess(r, o), 0);
}

TEST(FuzzWah, ModeSelectionIgnoresTheStoredAndUnknownModes) {
    auto k = Make();
    FuzzWahUnit& u = *k->unit;
    u.FuzzWahSelectMode(3);
    RunMono(*k, Noise(2000, 4));
    const float band = u.filterA[0]->bandState;
    ASSERT_NE(band, 0.0f);
    u.FuzzWahSelectMode(3);
    EXPECT_EQ(u.filterA[0]->bandState, band);
    for (int32_t m : {6, -2}) {
        u.FuzzWahSelectMode(m);
        EXPECT_EQ(u.mode, 3);
    }
}

TEST(FuzzWah, ResonantLowPassSweepsBetweenItsPresetPoints) {
    struct Case {
        float pedal, start, span, position, resonance;
    } cases[] = {{0, 0, 1, 0.3f, 0.95f},    {1, 0, 1, 0.9f, 0.9f},        {0, 1.5f, 0, 1.0f, 0.89f},
                 {1, 1.5f, 0, 1.0f, 0.89f}, {0.5f, 3.0f, 0, 1.0f, 0.89f}, {0.5f, -2.0f, 0, 0.1f, 0.98f}};
    for (const Case& c : cases) {
        auto k = Make();
        FuzzWahUnit& u = *k->unit;
        k->FuzzWahKernelSetPedal(c.pedal);
        u.FuzzWahSetRangeStart(c.start);
        u.FuzzWahSetRangeSpan(c.span);
        u.FuzzWahSelectMode(3);
        RunMono(*k, Noise(22050, 1));
        EXPECT_NEAR(Last(u, 1), c.position, 1e-3f) << c.pedal << " " << c.start;
        EXPECT_NEAR(Last(u, 2), c.resonance, 1e-3f) << c.pedal << " " << c.start;
        EXPECT_NEAR(Last(u, 0), 1.0f, 1e-6f);
    }
}

TEST(FuzzWah, AutoGainMakesUpForTheFiltersLoss) {
    // A 2 kHz tone far above a low-pass near 160 Hz loses most of its level.
    const Signal in = Sine(44100, 2000, kRate, 0.5f);
    float rms[2];
    for (int32_t on = 0; on < 2; ++on) {
        auto k = Make();
        k->unit->FuzzWahSetAutoGain(on ? 0.4f : 0.0f);
        k->unit->FuzzWahSelectMode(3);
        rms[on] = Rms(RunMono(*k, in), 30000);
    }
    const float loss = Rms(in, 30000) / rms[0];
    ASSERT_GT(loss, 2.0f);
    EXPECT_NEAR(rms[1] / rms[0], std::pow(loss, 0.4f), 0.05f * std::pow(loss, 0.4f));
}

TEST(FuzzWah, MonoNeverTouchesOutputOne) {
    auto k = Make(1);
    k->unit->FuzzWahSelectMode(1);
    Signal x = Noise(1000, 3), y(1000, 0.0f), z(1000, 7.0f);
    ChannelBufferRecord r[5], o[2];
    r[0].samples = x.data();
    r[0].frames = 1000; // 512 + 488
    o[0].samples = y.data();
    o[1].samples = z.data();
    o[0].frames = o[1].frames = 1000;
    EXPECT_EQ(k->ProcessorProcess(r, o), 1000);
    EXPECT_GT(Rms(y), 0.0f);
    for (float v : z)
        ASSERT_EQ(v, 7.0f);
}

// The one-pass form of the vector paths, on separate and on shared records, and held to its AVX2
// width, against the stages one after the other (the scalar path), sample for sample: every preset, auto-wah
// and auto-gain on and off (a gain exponent of 1 needs no power), mono and stereo, side-chain keys, a level
// at rest away from unity, and glides of the sweep, depth and level that start inside a block.
TEST(FuzzWah, OnePassFormMatchesTheStagesSampleForSample) {
    struct Setting {
        float depth, gain;
        bool keys;
    } settings[] = {
        {0.5f, 0.4f, false}, {0, 0, false}, {0.8f, 0, true}, {0, 1.0f, false}, {-0.3f, 0.7f, true}};
    const Signal l = Sweep(6000, 40, 12000, kRate, 0.6f), r = Noise(6000, 9, 0.4f);
    const Signal kl = BurstThenSilence(6000, 2500, 4, 0.9f), kr = Noise(6000, 5, 0.2f);
    for (int32_t channels : {1, 2}) {
        for (int32_t mode = 0; mode < 6; ++mode) {
            for (const Setting& s : settings) {
                std::vector<Signal> out[4];
                for (int32_t form = 0; form < 4; ++form) {
                    DspPathForceForTesting(form == 0 ? kDspPathGeneric : kDspPathPentium4);
                    FuzzWahAllowWideForTesting(form != 3);
                    auto k = Make(channels);
                    FuzzWahUnit& u = *k->unit;
                    u.FuzzWahSetAutoWahDepth(s.depth);
                    u.FuzzWahSetAutoWahAttack(5);
                    u.FuzzWahSetAutoWahRelease(80);
                    u.FuzzWahSetAutoGain(s.gain);
                    u.FuzzWahSetRelativeQ(mode == 2 ? 1.5f : 1.0f);
                    u.FuzzWahSetLevel(2.5f);
                    u.FuzzWahSelectMode(mode);
                    k->FuzzWahKernelSetPedal(0.2f);
                    u.FuzzWahUnitReset();
                    std::vector<Signal> in = {l}, keys;
                    if (channels == 2) in.push_back(r);
                    if (s.keys) keys = channels == 2 ? std::vector<Signal>{kl, kr} : std::vector<Signal>{kl};
                    auto part = [&](int32_t from, int32_t count) {
                        std::vector<Signal> a, b;
                        for (const Signal& x : in)
                            a.emplace_back(x.begin() + from, x.begin() + from + count);
                        for (const Signal& x : keys)
                            b.emplace_back(x.begin() + from, x.begin() + from + count);
                        return RunKernel(*k, a, Blocks{{300, 1, 16, 20, 32, 512}}, b, form == 2);
                    };
                    auto first = part(0, 2000);
                    k->FuzzWahKernelSetPedal(0.9f);
                    u.FuzzWahSetLevel(-7.5f);
                    u.FuzzWahSetAutoWahDepth(s.depth * 0.5f);
                    auto second = part(2000, 4000);
                    for (size_t c = 0; c < first.size(); ++c)
                        first[c].insert(first[c].end(), second[c].begin(), second[c].end());
                    out[form] = first;
                    if (form == 2) {
                        k->pieceFrames = 64;
                        // The one-pass form needs AVX2; without it the stages run on every path.
                        EXPECT_EQ(u.FuzzWahUnitProcessFused(), __builtin_cpu_supports("avx2") != 0) << mode;
                    }
                }
                DspPathRestoreForTesting();
                FuzzWahAllowWideForTesting(true);
                ASSERT_EQ(out[0].size(), size_t(channels));
                for (int32_t c = 0; c < channels; ++c) {
                    EXPECT_TRUE(AllFinite(out[0][size_t(c)]));
                    EXPECT_GT(Rms(out[0][size_t(c)]), 1e-4f);
                    // Without a power (no auto-gain, or an exponent of 1) the same samples.
                    const bool powered = s.gain != 0.0f && s.gain != 1.0f;
                    auto same = [&](const Signal& a, const Signal& b) {
                        return powered ? CloseSamples(a, b) : SameSamples(a, b);
                    };
                    EXPECT_TRUE(same(out[0][size_t(c)], out[1][size_t(c)]) &&
                                same(out[0][size_t(c)], out[2][size_t(c)]) &&
                                same(out[0][size_t(c)], out[3][size_t(c)]))
                        << "channels " << channels << " mode " << mode << " depth " << s.depth << " gain "
                        << s.gain << " channel " << c;
                }
            }
        }
    }
}

// A sample that is not a number, infinite or so large that the filter overflows reaches the
// filters' states and the followers alike in every form, with and without the auto-gain: the same
// samples afterwards.
TEST(FuzzWah, OnePassFormMatchesTheStagesAfterNonFiniteSamples) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::max()}) {
        for (float gain : {0.4f, 0.0f}) {
            Signal l = Noise(3000, 12, 0.5f), r = Noise(3000, 13, 0.5f);
            l[1200] = bad;
            r[2100] = -bad;
            std::vector<Signal> out[3];
            for (int32_t form = 0; form < 3; ++form) {
                DspPathForceForTesting(form == 0 ? kDspPathGeneric : kDspPathPentium4);
                FuzzWahAllowWideForTesting(form != 2);
                auto k = Make(2);
                k->unit->FuzzWahSetAutoWahDepth(0.5f);
                k->unit->FuzzWahSetAutoGain(gain);
                k->unit->FuzzWahSelectMode(0);
                out[form] = RunKernel(*k, {l, r}, Blocks{{512}});
            }
            DspPathRestoreForTesting();
            FuzzWahAllowWideForTesting(true);
            for (size_t c = 0; c < 2; ++c)
                EXPECT_TRUE(CloseSamples(out[0][c], out[1][c]) && CloseSamples(out[0][c], out[2][c]))
                    << bad << " gain " << gain << " channel " << c;
        }
    }
}

// The vector powers (four and eight lanes, two different series) against double precision across
// float's range, for the auto-gain's exponents and beyond: within a unit in the last place of the
// exact power; values that are not positive normal numbers give the library's answer, bit for bit.
TEST(FuzzWah, VectorPowersStayWithinAUnitInTheLastPlace) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vl");
    std::vector<float> bases;
    for (float v = 1.5e-38f; v < 3e38f; v *= 1.37f)
        bases.push_back(v);
    for (float v = 0.5f; v < 2.0f; v += 0.0137f)
        bases.push_back(v);
    bases.push_back(1.0f);
    bases.push_back(std::nextafter(1.0f, 2.0f));
    bases.push_back(1.41421356f);
    const float specials[] = {0.0f,
                              -0.0f,
                              1e-40f,
                              -2.0f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::max()};
    // Every mantissa sixteenth's ends, where the eight-lane form changes table entries.
    for (uint32_t e = 120; e < 134; ++e)
        for (uint32_t i = 0; i <= 16; ++i)
            for (int32_t d : {-1, 0, 1}) {
                const uint32_t bits = (e << 23) + 0x330000u + (i << 19) + uint32_t(d);
                float v;
                std::memcpy(&v, &bits, sizeof v);
                bases.push_back(v);
            }
    for (int32_t form = 0; form < (wide ? 2 : 1); ++form)
        for (float exponent : {0.4f, 0.7f, -0.5f, 1.5f, 2.0f, -3.0f, 10.0f, 0.001f}) {
            // An odd count, so the last values take the short tail.
            std::vector<float> t(bases);
            t.insert(t.end(), std::begin(specials), std::end(specials));
            t.push_back(3.0f);
            (form == 0 ? FuzzWahPowersFma : FuzzWahPowersWide)(t.data(), int32_t(t.size()), exponent);
            for (size_t i = 0; i < bases.size(); ++i) {
                const double exact = std::pow(double(bases[i]), double(exponent));
                const float rounded = float(exact);
                if (!std::isfinite(rounded) || rounded == 0.0f) {
                    EXPECT_EQ(t[i], rounded) << bases[i] << " ^ " << exponent;
                    continue;
                }
                const float ulp = std::nextafter(rounded, 2.0f * rounded) - rounded;
                EXPECT_LE(std::fabs(double(t[i]) - exact), double(std::fabs(ulp)))
                    << bases[i] << " ^ " << exponent << " form " << form;
            }
            for (size_t i = 0; i < std::size(specials); ++i) {
                const float want = std::pow(specials[i], exponent), got = t[bases.size() + i];
                EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : got == want)
                    << specials[i] << " ^ " << exponent;
            }
        }
}

} // namespace
