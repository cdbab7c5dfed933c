// The rotor cabinet, the scanner vibrato, the second distortion and the fuzz-wah on the test host:
// identities and layouts, what each push hands the kernels (and that a push with nothing changed
// hands nothing), the refused layouts, strided blocks, the rotor's modulation rate, the fuzz-wah's
// chain orders and side chain, the sound beside sox (overdrive harmonics, a two-pole low-pass's
// fall) and a queued change per block without allocation.
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/organ_effects.h"
#include "plugins/framework/parameter.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"
#include "tone_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

std::string Text(BuiltinPlugin& p, int32_t n) {
    char buffer[64] = {};
    PluginParameterValueText(p, n, buffer, sizeof buffer, PluginGetParameterStep(p, n));
    return buffer;
}

int32_t StepOf(BuiltinPlugin& p, int32_t n, float value) {
    int32_t step = 0;
    EXPECT_TRUE(p.GetParameter(n)->ValueToStep(value, step));
    return step;
}

template <class T> T& As(FrontEndHost& h) {
    return static_cast<T&>(h.Plugin());
}

TEST(OrganEffects, IdentitiesAndLayouts) {
    const struct {
        int32_t id;
        const char *name, *short_name, *category;
        uint32_t flags;
        int32_t last_parameter;
    } rows[] = {
        {kRotorCabinetId, "Rotor Cabinet", "Rotor", "Modulation", 0x20, 8},
        {kScannerVibratoId, "ScannerVibrato", "ScVib", "Modulation", 0x20, 5},
        {kDistortionTwoId, "Zira RA", "Zira RA", "Distortion", 0x20, 4},
        {kFuzzWahId, "Fuzz-Wah", "Fuzz-Wah", "Filter", 0xa0, 14},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FrontEndHost h(r.id, 44100.0f, 2, 2);
        ASSERT_TRUE(h.Ready());
        EXPECT_EQ(h.InitResult(), 0);
        BuiltinPlugin& p = h.Plugin();
        EXPECT_STREQ(PluginGetLongName(p), r.name);
        EXPECT_STREQ(PluginGetShortName(p), r.short_name);
        EXPECT_STREQ(PluginGetCategory(p), r.category);
        EXPECT_EQ(PluginGetVersion(p), 10);
        EXPECT_EQ(p.identity_flags, r.flags);
        EXPECT_NE(p.GetParameter(r.last_parameter), nullptr);
        EXPECT_EQ(p.GetParameter(r.last_parameter + 1), nullptr);
        const bool rotor = r.id == kRotorCabinetId;
        EXPECT_EQ(p.SupportsChannelLayout(1, 2), rotor);
        EXPECT_TRUE(p.SupportsChannelLayout(2, 2));
        EXPECT_EQ(p.SupportsChannelLayout(1, 1), !rotor);
        EXPECT_FALSE(p.SupportsChannelLayout(2, 1));
        // A push with nothing changed sends nothing.
        auto& s = static_cast<SentValuesPlugin&>(p);
        h.RunBlock(256);
        const int64_t sends = s.Sends();
        p.PushParameters(0);
        for (int32_t i = 1; i <= r.last_parameter; ++i)
            p.PushParameter(i);
        h.RunBlock(256);
        EXPECT_EQ(s.Sends(), sends);
    }
}

// ---- rotor cabinet ----

TEST(RotorCabinet, FreshInstanceAndItsPushes) {
    FrontEndHost h(kRotorCabinetId, 44100.0f, 1, 2);
    ASSERT_EQ(h.InitResult(), 0);
    auto& p = As<RotorCabinetPlugin>(h);
    ASSERT_NE(p.Kernel(), nullptr);
    RotorCabinet& c = *p.Kernel()->cabinet;
    EXPECT_EQ(Text(p, RotorCabinetPlugin::kSpeed), "Chorale");
    EXPECT_EQ(c.speedMode, 0);
    EXPECT_EQ(Text(p, RotorCabinetPlugin::kCabinet), "Wood");
    EXPECT_EQ(Text(p, RotorCabinetPlugin::kDeflector), "On");
    EXPECT_EQ(Text(p, RotorCabinetPlugin::kMotor), "normal");
    EXPECT_EQ(c.motorControl, 0);
    EXPECT_FLOAT_EQ(p.SentValue(RotorCabinetPlugin::kFastRate), 6.2f);
    EXPECT_NEAR(c.hornMotor->fastRate, 6.262f, 1e-4);
    EXPECT_NEAR(c.drumMotor->fastRate, 6.138f, 1e-4);
    EXPECT_FLOAT_EQ(p.SentValue(RotorCabinetPlugin::kAccelScale), 1.0f);
    EXPECT_FLOAT_EQ(p.SentValue(RotorCabinetPlugin::kMicDistance), 0.6f);
    EXPECT_FLOAT_EQ(p.SentValue(RotorCabinetPlugin::kMicAngle), 120.0f);
    float v = 0;
    ASSERT_TRUE(p.GetParameter(RotorCabinetPlugin::kMicAngle)->StepToValue(1, v));
    EXPECT_FLOAT_EQ(v, 10.0f);
    EXPECT_EQ(p.GetParameter(RotorCabinetPlugin::kMicAngle)->StepCount(), 18);

    // A change from the host thread waits for the next block.
    h.HostSet(RotorCabinetPlugin::kSpeed, 2);
    h.HostSet(RotorCabinetPlugin::kFastRate, StepOf(p, RotorCabinetPlugin::kFastRate, 5.0f));
    EXPECT_EQ(c.speedMode, 0);
    h.RunBlock(64);
    EXPECT_EQ(c.speedMode, 2);
    EXPECT_NEAR(c.hornMotor->fastRate, 5.05f, 1e-4);
    EXPECT_NEAR(c.drumMotor->fastRate, 4.95f, 1e-4);
}

TEST(RotorCabinet, OneOutputBuildsNothingAndTouchesNothing) {
    FrontEndHost h(kRotorCabinetId, 44100.0f, 1, 1);
    ASSERT_TRUE(h.Ready());
    EXPECT_EQ(h.InitResult(), kErrLayoutInputs);
    auto& p = As<RotorCabinetPlugin>(h);
    EXPECT_EQ(p.Kernel(), nullptr);
    EXPECT_EQ(p.GetParameter(1), nullptr);
    h.BlockInput()[0].assign(h.BlockInput()[0].size(), 0.25f);
    Signal out = h.RunBlock(128);
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_EQ(out[0][size_t(i)], 0.0f);
    EXPECT_TRUE(p.Reset(0));
    p.PushParameters(0);
    p.PushParameter(1);
    EXPECT_EQ(p.Sends(), 0);
}

// The strongest envelope frequency between lo and hi Hz of a signal's amplitude.
double EnvelopeFrequency(const std::vector<float>& x, double rate, size_t from, double lo, double hi) {
    const size_t hop = size_t(rate / 1000.0);
    std::vector<double> env;
    for (size_t i = from; i + hop <= x.size(); i += hop) {
        double s = 0;
        for (size_t k = i; k < i + hop; ++k)
            s += double(x[k]) * x[k];
        env.push_back(std::sqrt(s / double(hop)));
    }
    double mean = 0;
    for (double e : env)
        mean += e;
    mean /= double(env.size());
    double best = 0, best_hz = 0;
    for (double f = lo; f <= hi; f += 0.005) {
        double re = 0, im = 0;
        for (size_t n = 0; n < env.size(); ++n) {
            const double w = 2 * M_PI * f * double(n) / 1000.0;
            re += (env[n] - mean) * std::cos(w);
            im += (env[n] - mean) * std::sin(w);
        }
        const double m = re * re + im * im;
        if (m > best) best = m, best_hz = f;
    }
    return best_hz;
}

TEST(RotorCabinet, FastSpeedModulatesAOneKilohertzToneAtTheHornRate) {
    const float rate = 44100.0f;
    FrontEndHost h(kRotorCabinetId, rate, 1, 2);
    ASSERT_EQ(h.InitResult(), 0);
    h.HostSet(RotorCabinetPlugin::kSpeed, 2);
    const Signal in = FrontEndHost::Sine(1000.0, rate, size_t(rate * 10), 1, 0.5f);
    const Signal out = h.Run(in, 512);
    // After the motors have run up (5 s), the horn's 6.26 Hz shows in both microphones.
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_NEAR(EnvelopeFrequency(out[size_t(c)], rate, size_t(rate * 5), 4.0, 9.0), 6.26, 0.08) << c;
}

// ---- scanner vibrato ----

TEST(ScannerVibrato, FreshStereoInstanceAndThePhaseRouting) {
    const float rate = 44100.0f;
    FrontEndHost h(kScannerVibratoId, rate, 2, 2);
    ASSERT_EQ(h.InitResult(), 0);
    auto& p = As<ScannerVibratoPlugin>(h);
    using S = ScannerVibratoPlugin;
    ScannerChannel& left = *p.Kernel()->channels[0];
    ScannerChannel& right = *p.Kernel()->channels[1];
    auto inc = [&](float hz) { return 2.0f * hz / rate; };
    EXPECT_EQ(Text(p, S::kMode), "C3");
    EXPECT_FLOAT_EQ(p.SentValue(S::kChorus), 0.0f);
    // 6.86 on the 0.05 grid of 1 .. 8 in 140 steps.
    const float fresh = p.GetParameter(S::kRateLeft)->GetValue();
    EXPECT_NEAR(fresh, 6.86f, 0.025f);
    EXPECT_FLOAT_EQ(p.GetParameter(S::kRateRight)->GetValue(), fresh);
    EXPECT_FLOAT_EQ(left.phaseIncrement, inc(fresh));
    EXPECT_FLOAT_EQ(right.phaseIncrement, inc(fresh));
    EXPECT_EQ(Text(p, S::kPhase), "free");
    EXPECT_LT(p.StereoPhase(), 0.0f);

    const float leftRate = p.GetParameter(S::kRateLeft)->GetValue() - 2.0f;
    const float rightRate = 7.5f;
    h.HostSet(S::kRateLeft, StepOf(p, S::kRateLeft, leftRate));
    h.HostSet(S::kRateRight, StepOf(p, S::kRateRight, rightRate));
    h.RunBlock(64);
    const float l = p.GetParameter(S::kRateLeft)->GetValue(), r = p.GetParameter(S::kRateRight)->GetValue();
    EXPECT_FLOAT_EQ(left.phaseIncrement, inc(l));
    EXPECT_FLOAT_EQ(right.phaseIncrement, inc(r));
    // A fixed phase: the right channel takes the left rate at once, and the right rate is ignored.
    h.HostSet(S::kPhase, StepOf(p, S::kPhase, 0.0f));
    h.RunBlock(64);
    EXPECT_FLOAT_EQ(right.phaseIncrement, inc(l));
    h.HostSet(S::kRateRight, StepOf(p, S::kRateRight, 2.0f));
    h.RunBlock(64);
    EXPECT_FLOAT_EQ(right.phaseIncrement, inc(l));
    h.HostSet(S::kRateLeft, StepOf(p, S::kRateLeft, 3.0f));
    h.RunBlock(64);
    const float l2 = p.GetParameter(S::kRateLeft)->GetValue();
    EXPECT_FLOAT_EQ(left.phaseIncrement, inc(l2));
    EXPECT_FLOAT_EQ(right.phaseIncrement, inc(l2));
    // Free again: the right rate comes back.
    h.HostSet(S::kPhase, 0);
    h.RunBlock(64);
    EXPECT_FLOAT_EQ(right.phaseIncrement, inc(p.GetParameter(S::kRateRight)->GetValue()));
}

TEST(ScannerVibrato, MonoKeepsTheNumbersWithEmptySlots) {
    FrontEndHost h(kScannerVibratoId, 44100.0f, 1, 1);
    ASSERT_EQ(h.InitResult(), 0);
    BuiltinPlugin& p = h.Plugin();
    EXPECT_EQ(p.ParameterCount(), 6);
    EXPECT_NE(p.GetParameter(3), nullptr);
    EXPECT_STREQ(p.GetParameter(3)->LongName(), "Vibrato Rate");
    EXPECT_EQ(p.GetParameter(4), nullptr);
    EXPECT_EQ(p.GetParameter(5), nullptr);
    p.PushParameter(4);
    p.PushParameter(5);
    FrontEndHost wide(kScannerVibratoId, 44100.0f, 2, 1);
    EXPECT_EQ(wide.InitResult(), kErrLayoutInputs);
}

// ---- second distortion ----

TEST(DistortionTwo, PushesReachBothStagesOnce) {
    FrontEndHost h(kDistortionTwoId, 44100.0f, 2, 2);
    ASSERT_EQ(h.InitResult(), 0);
    auto& p = As<DistortionTwoPlugin>(h);
    using D = DistortionTwoPlugin;
    EXPECT_EQ(Text(p, D::kType), "growl");
    for (int32_t n = D::kPreGain; n <= D::kType; ++n)
        EXPECT_EQ(p.SentValue(n), 0.0f) << n;
    DistortionTwoUnit& a = *p.Kernel()->units[0];
    DistortionTwoUnit& b = *p.Kernel()->units[1];
    EXPECT_FLOAT_EQ(a.inputGain, 1.0f);
    const float growlBias = a.bias1;
    EXPECT_EQ(p.Sends(), 4);

    h.HostSet(D::kType, 2);
    h.HostSet(D::kPreGain, StepOf(p, D::kPreGain, 20.0f));
    h.RunBlock(64);
    EXPECT_EQ(Text(p, D::kType), "Nasty");
    EXPECT_NE(a.bias1, growlBias);
    EXPECT_EQ(a.bias1, b.bias1);
    EXPECT_FLOAT_EQ(a.inputGain, 10.0f);
    EXPECT_FLOAT_EQ(b.inputGain, 10.0f);
    EXPECT_EQ(p.Sends(), 6);

    FrontEndHost three(kDistortionTwoId, 44100.0f, 3, 3);
    EXPECT_EQ(three.InitResult(), kErrLayoutInputs);
    EXPECT_NE(As<DistortionTwoPlugin>(three).Kernel(), nullptr);
    EXPECT_NE(three.Plugin().GetParameter(4), nullptr);
    // One input into two outputs has no second input record: refused by the shared rule.
    FrontEndHost spread(kDistortionTwoId, 44100.0f, 1, 2);
    EXPECT_EQ(spread.InitResult(), kErrLayoutInputs);
}

TEST(DistortionTwo, InterleavedBuffersAreProcessedWithTheirStride) {
    const int32_t n = 512;
    const Signal in = FrontEndHost::Noise(7, size_t(n), 2, 0.4f);
    auto configured = [](FrontEndHost& h) {
        h.HostSet(DistortionTwoPlugin::kDrive, 70);
        h.HostSet(DistortionTwoPlugin::kPreGain, 40);
    };
    FrontEndHost plain(kDistortionTwoId, 44100.0f, 2, 2, n);
    configured(plain);
    const Signal want = plain.Run(in, n);

    FrontEndHost strided(kDistortionTwoId, 44100.0f, 2, 2, n);
    configured(strided);
    std::vector<float> frames(size_t(2 * n)), outs(size_t(2 * n), 9.0f);
    for (int32_t i = 0; i < n; ++i)
        frames[size_t(2 * i)] = in[0][size_t(i)], frames[size_t(2 * i + 1)] = in[1][size_t(i)];
    ChannelBufferRecord ins[4] = {{frames.data(), 0, 2, n, 5, 0}, {frames.data() + 1, 0, 2, n, 5, 0}, {}, {}};
    ChannelBufferRecord out[3] = {{outs.data(), 0, 2, n, 5, 0}, {outs.data() + 1, 0, 2, n, 5, 0}, {}};
    PluginProcessBlock(strided.Plugin(), ins, out);
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_FLOAT_EQ(outs[size_t(2 * i)], want[0][size_t(i)]) << i;
        ASSERT_FLOAT_EQ(outs[size_t(2 * i + 1)], want[1][size_t(i)]) << i;
    }
}

// The third and second harmonics of a 1 kHz sine after the glide, against the fundamental.
struct Harmonics {
    double h2, h3;
};

Harmonics Measure(const std::vector<float>& x) {
    const size_t from = 8820, n = 4410; // 100 whole cycles
    double h[4] = {};
    for (int k = 1; k <= 3; ++k) {
        double re = 0, im = 0;
        const double w = 2.0 * M_PI * 1000.0 * k / 44100.0;
        for (size_t i = 0; i < n; ++i) {
            re += x[from + i] * std::cos(w * double(i));
            im -= x[from + i] * std::sin(w * double(i));
        }
        h[k] = std::hypot(re, im);
    }
    return {h[2] / h[1], h[3] / h[1]};
}

Signal SoxOn(const std::string& dir, const Signal& in, const std::string& effect) {
    const std::string src = dir + "/in.wav", dst = dir + "/out.wav";
    EXPECT_TRUE(FrontEndHost::WriteWave(src, in, 44100));
    const std::string cmd = "sox '" + src + "' -e floating-point '" + dst + "' " + effect + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << effect;
    Signal out;
    EXPECT_TRUE(FrontEndHost::ReadWave(dst, out));
    return out;
}

TEST(DistortionTwo, HarmonicsGrowWithTheDriveAsSoxOverdriveDoesWithItsGain) {
    mizar::test::TempDir dir;
    const Signal sine = FrontEndHost::Sine(1000, 44100, 13230, 1, 0.5f);
    auto ours = [&](int32_t type, int32_t drive) {
        FrontEndHost h(kDistortionTwoId, 44100.0f, 1, 1);
        h.HostSet(DistortionTwoPlugin::kType, type);
        h.HostSet(DistortionTwoPlugin::kDrive, drive);
        return Measure(h.Run(sine, 512)[0]);
    };
    // Drives of the three types beside sox's gains; sox with colour 20 (even harmonics) and 0.
    const int32_t drives[] = {10, 40, 90};
    const int gains[] = {4, 10, 20};
    Harmonics sox[3][2];
    for (int i = 0; i < 3; ++i)
        for (int colour = 0; colour < 2; ++colour)
            sox[i][colour] = Measure(SoxOn(
                dir.path(), sine, "overdrive " + std::to_string(gains[i]) + (colour ? " 20" : " 0"))[0]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(sox[i][0].h2, 0.001);
        EXPECT_GT(sox[i][1].h2, 0.01);
        if (i > 0) {
            EXPECT_GT(sox[i][0].h3, sox[i - 1][0].h3);
        }
    }
    for (int32_t type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        double last = 0;
        for (int i = 0; i < 3; ++i) {
            const Harmonics o = ours(type, drives[i]);
            EXPECT_GT(o.h3, last * 1.2) << "the odd harmonic grows with the drive, as in sox";
            last = o.h3;
            EXPECT_GT(o.h2, 0.05) << "every type is asymmetric, as sox with colour";
            if (type == 0) {
                EXPECT_GT(o.h2, 3.0 * o.h3) << "growl is mostly even";
            }
            if (type == 1) {
                // Bity's odd harmonic follows sox's at these pairs of drive and gain.
                EXPECT_GT(o.h3, 0.8 * sox[i][0].h3) << drives[i];
                EXPECT_LT(o.h3, 1.4 * sox[i][0].h3) << drives[i];
            }
        }
    }
}

// ---- fuzz-wah ----

TEST(FuzzWah, FreshInstanceAndTheChainSwitches) {
    FrontEndHost h(kFuzzWahId, 44100.0f, 1, 1);
    ASSERT_EQ(h.InitResult(), 0);
    auto& p = As<FuzzWahPlugin>(h);
    using F = FuzzWahPlugin;
    FuzzWahUnit& u = *p.Wah()->unit;
    EXPECT_EQ(u.mode, 0);
    EXPECT_EQ(PluginGetParameterStep(p, F::kWahMode), 4);
    EXPECT_FLOAT_EQ(p.SentValue(F::kWahLevel), -2.0f);
    EXPECT_FLOAT_EQ(u.pedal, 0.0f);
    EXPECT_FLOAT_EQ(u.rangeStart, 0.0f);
    EXPECT_FLOAT_EQ(u.rangeSpan, 1.0f);
    EXPECT_FALSE(u.autoWahOn);
    EXPECT_EQ(Text(p, F::kAutoDepth), "off");
    EXPECT_TRUE(u.autoGainOn);
    EXPECT_FLOAT_EQ(p.SentValue(F::kAutoGain), 0.4f);
    EXPECT_FALSE(p.CompressorOn());
    EXPECT_FALSE(p.FuzzOn());
    EXPECT_TRUE(p.WahFirst());
    EXPECT_EQ(Text(p, F::kCompRatio), "off");
    EXPECT_EQ(Text(p, F::kFuzzGain), "off");

    // The compressor leaves the chain at exactly 1:1.
    h.HostSet(F::kCompRatio, StepOf(p, F::kCompRatio, 4.0f));
    h.RunBlock(64);
    EXPECT_TRUE(p.CompressorOn());
    h.HostSet(F::kCompRatio, 0);
    h.RunBlock(64);
    EXPECT_FALSE(p.CompressorOn());

    // Below 2 dB the tone opens toward half the rate; at 2 dB and above it is the set tone.
    const struct {
        float gain, tone, want;
    } tones[] = {{1.0f, 6000.0f, 14025.0f}, {2.0f, 6000.0f, 6000.0f}, {10.0f, 6000.0f, 6000.0f}};
    for (const auto& t : tones) {
        h.HostSet(F::kFuzzGain, StepOf(p, F::kFuzzGain, t.gain));
        h.HostSet(F::kFuzzTone, StepOf(p, F::kFuzzTone, t.tone));
        h.RunBlock(64);
        ASSERT_FLOAT_EQ(p.GetParameter(F::kFuzzTone)->GetValue(), 6000.0f);
        EXPECT_TRUE(p.FuzzOn());
        EXPECT_FLOAT_EQ(p.FuzzToneSent(), t.want) << t.gain;
    }
    // A new rate re-designs the fuzz at the next block.
    h.HostSet(F::kFuzzGain, StepOf(p, F::kFuzzGain, 1.0f));
    h.RunBlock(64);
    p.SetSampleRate(48000.0f);
    h.RunBlock(64);
    EXPECT_FLOAT_EQ(p.FuzzToneSent(), (24000.0f + 6000.0f) / 2.0f);
    EXPECT_EQ(p.Wah()->unit->mode, 0);
}

TEST(FuzzWah, PedalRangeEndsFollowStepSetsAndTheResetButton) {
    FrontEndHost h(kFuzzWahId, 44100.0f, 1, 1);
    ASSERT_EQ(h.InitResult(), 0);
    auto& p = As<FuzzWahPlugin>(h);
    using F = FuzzWahPlugin;
    h.HostSet(F::kRangeEnd, StepOf(p, F::kRangeEnd, 0.2f));
    h.PanelEdit(F::kRangeStart, StepOf(p, F::kRangeStart, 0.6f));
    EXPECT_FLOAT_EQ(p.GetParameter(F::kRangeEnd)->GetValue(), 0.6f);
    h.PanelEdit(F::kRangeEnd, StepOf(p, F::kRangeEnd, 0.1f));
    EXPECT_NEAR(p.GetParameter(F::kRangeStart)->GetValue(), 0.1f, 1e-5);
    h.RunBlock(64);
    EXPECT_FLOAT_EQ(p.Wah()->unit->rangeSpan, 0.0f);
    p.PanelParameterChanged(0, 15); // another control: nothing
    EXPECT_NEAR(p.GetParameter(F::kRangeEnd)->GetValue(), 0.1f, 1e-5);
    p.PanelParameterChanged(0, F::kResetButton);
    EXPECT_FLOAT_EQ(p.GetParameter(F::kRangeStart)->GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(p.GetParameter(F::kRangeEnd)->GetValue(), 1.0f);
    h.RunBlock(64);
    EXPECT_FLOAT_EQ(p.Wah()->unit->rangeSpan, 1.0f);
}

TEST(FuzzWah, OrdersSideChainAndTheBypassedWah) {
    using F = FuzzWahPlugin;
    const float rate = 44100.0f;
    const size_t n = 8192;
    const Signal in = FrontEndHost::Noise(3, n, 1, 0.3f);
    Signal key = FrontEndHost::Noise(11, n, 1, 0.8f);
    for (size_t i = 0; i < n; ++i)
        key[0][i] *= i % 2048 < 1024 ? 1.0f : 0.0f; // bursts for the follower
    auto make = [&](float fuzz, int32_t order, int32_t mode_step) {
        auto h = std::make_unique<FrontEndHost>(kFuzzWahId, rate, 1, 1, 512);
        BuiltinPlugin& p = h->Plugin();
        h->HostSet(F::kFuzzGain, StepOf(p, F::kFuzzGain, fuzz));
        h->HostSet(F::kOrder, order);
        h->HostSet(F::kAutoDepth, 100);
        h->HostSet(F::kWahMode, mode_step);
        // Two silent blocks take the faded push of the mode and the fade back in; the reset puts
        // every processor on its targets, so no glide differs between the instances.
        h->RunBlock(512);
        h->RunBlock(512);
        p.Reset(0);
        return h;
    };
    // The wah off ("off", kernel mode -1): only the fuzz runs.
    auto fuzzOnly = make(12.0f, 0, 0);
    const Signal fuzzed = fuzzOnly->Run(in, 512);
    EXPECT_EQ(As<F>(*fuzzOnly).Wah()->unit->mode, -1);
    EXPECT_TRUE(As<F>(*fuzzOnly).FuzzOn());
    double diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff += std::fabs(fuzzed[0][i] - in[0][i]);
    EXPECT_GT(diff, 1.0);

    // Fuzz first with one output: the wah hears the fuzz's output and the second input record as
    // its side chain, as a wah-first instance without fuzz does on the fuzzed signal.
    auto second = make(12.0f, 1, 4);
    const Signal ours = second->Run(in, key, 512);
    auto reference = make(0.0f, 0, 4);
    const Signal theirs = reference->Run(fuzzed, key, 512);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(ours[0][i], theirs[0][i], 1e-6) << i;
    // The side chain is heard: without it the same chain sounds otherwise.
    auto unkeyed = make(12.0f, 1, 4);
    const Signal alone = unkeyed->Run(in, 512);
    diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff += std::fabs(alone[0][i] - ours[0][i]);
    EXPECT_GT(diff, 1.0);
    // Compressor and fuzz off: the second order sounds like the first.
    auto plainSecond = make(0.0f, 1, 4);
    auto plainFirst = make(0.0f, 0, 4);
    const Signal a = plainSecond->Run(in, key, 512), b = plainFirst->Run(in, key, 512);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(a[0][i], b[0][i]) << i;
}

TEST(FuzzWah, AWahModeChangeWaitsForTheFadedBlock) {
    FrontEndHost h(kFuzzWahId, 44100.0f, 1, 1, 512);
    ASSERT_EQ(h.InitResult(), 0);
    auto& p = As<FuzzWahPlugin>(h);
    h.BlockInput()[0].assign(512, 0.3f);
    h.RunBlock(512);
    h.HostSet(FuzzWahPlugin::kWahMode, 1); // "ResoLP", kernel mode 3
    EXPECT_TRUE(p.declick_request.load());
    EXPECT_EQ(p.Wah()->unit->mode, 0);
    h.RunBlock(512);
    EXPECT_EQ(p.Wah()->unit->mode, 3);
    EXPECT_FALSE(p.declick_request.load());
}

// The resonant low-pass wah at two pedal positions, through steady tones, beside sox's two-pole
// low-pass: the peak moves up with the pedal and the response falls above it as steeply.
TEST(FuzzWah, TheResonantLowPassSweepsWithThePedalAndFallsAsSoxLowpass) {
    mizar::test::TempDir dir;
    std::vector<double> hz;
    for (double f = 100; f < 12000; f *= std::pow(2.0, 0.25))
        hz.push_back(f);
    const Signal tones = test::ToneSteps(hz, 44100.0, 1);
    auto peak = [&](const std::vector<double>& g) {
        return size_t(std::max_element(g.begin(), g.end()) - g.begin());
    };
    // The fall over one octave (four quarter-octave tones) from tone `from`.
    auto fall = [&](const std::vector<double>& g, size_t from) { return g[from] - g[from + 4]; };
    std::vector<double> low, high;
    for (int32_t pedal : {40, 160}) {
        FrontEndHost h(kFuzzWahId, 44100.0f, 1, 1, 512);
        h.HostSet(FuzzWahPlugin::kWahMode, 1); // ResoLP
        h.HostSet(FuzzWahPlugin::kAutoGain, 0);
        h.HostSet(FuzzWahPlugin::kWahLevel, StepOf(h.Plugin(), FuzzWahPlugin::kWahLevel, 0.0f));
        h.HostSet(FuzzWahPlugin::kPedal, pedal);
        (pedal == 40 ? low : high) = test::SegmentGainsDb(tones, h.Run(tones, 512), hz.size());
    }
    const std::vector<double> sox = test::SoxGainsDb(dir.path(), tones, 44100.0, "lowpass 1000", hz.size());
    ASSERT_EQ(sox.size(), hz.size());
    const size_t p_low = peak(low), p_high = peak(high);
    EXPECT_GT(hz[p_low], 250.0);
    EXPECT_LT(hz[p_low], 450.0);
    EXPECT_GT(hz[p_high], 4.0 * hz[p_low]) << "the pedal sweeps the peak up";
    EXPECT_GT(low[p_low], 6.0) << "a resonant peak";
    EXPECT_GT(high[p_high], 6.0);
    EXPECT_NEAR(low[0], 0.0, 1.0) << "the pass band keeps its level";
    // Two octaves above the low peak it falls 12 dB an octave, as sox's two poles do above theirs.
    const double ours = fall(low, p_low + 8);
    const size_t sox_from = size_t(std::lower_bound(hz.begin(), hz.end(), 2200.0) - hz.begin());
    EXPECT_NEAR(ours, 12.0, 1.0);
    EXPECT_NEAR(ours, fall(sox, sox_from), 1.0);
}

// The host's automation thread changes what reconfigures a kernel (cabinet model, scanner rate,
// distortion type, compressor ratio) while blocks run: each change reaches the kernel at a block's
// start, the output stays finite, and the last step is what the kernel holds after one more block.
TEST(OrganEffects, AutomationFromAnotherThreadReachesTheKernelAtBlockStarts) {
    const struct {
        int32_t id, parameter, inputs;
        std::vector<int32_t> steps;
    } cases[] = {{kRotorCabinetId, RotorCabinetPlugin::kCabinet, 1, {0, 2, 1}},
                 {kRotorCabinetId, RotorCabinetPlugin::kSpeed, 1, {0, 2, 1}},
                 {kScannerVibratoId, ScannerVibratoPlugin::kRateLeft, 2, {10, 40, 70}},
                 {kDistortionTwoId, DistortionTwoPlugin::kType, 2, {0, 2, 1}},
                 {kFuzzWahId, FuzzWahPlugin::kCompRatio, 2, {0, 60, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.parameter);
        FrontEndHost h(c.id, 44100.0f, c.inputs, 2, 64);
        const Signal noise = FrontEndHost::Noise(5, 64, size_t(c.inputs), 0.3f);
        for (int32_t ch = 0; ch < c.inputs; ++ch)
            h.BlockInput()[size_t(ch)] = noise[size_t(ch)];
        h.RunBlock(64);
        auto& p = static_cast<SentValuesPlugin&>(h.Plugin());
        PluginParameter& param = *p.GetParameter(c.parameter);
        h.StartAutomation(c.parameter, c.steps);
        // Blocks run until the value has been seen to change 50 times (or a generous bound on a
        // loaded machine, where the automation thread may wait long for a core).
        int32_t transitions = 0;
        float last = param.GetValue();
        bool finite = true;
        for (int32_t blocks = 0; transitions < 50 && blocks < 2000000; ++blocks) {
            const Signal& out = h.RunBlock(64);
            finite = finite && std::isfinite(out[0][63]) && std::isfinite(out[1][63]);
            if (param.GetValue() != last) ++transitions, last = param.GetValue();
        }
        h.StopAutomation();
        h.RunBlock(64);
        EXPECT_TRUE(finite);
        EXPECT_EQ(transitions, 50);
        EXPECT_EQ(p.SentValue(c.parameter), param.GetValue());
    }
}

TEST(OrganEffects, AQueuedChangePerBlockAllocatesNothing) {
    const struct {
        int32_t id, parameter, inputs;
    } cases[] = {{kRotorCabinetId, RotorCabinetPlugin::kFastRate, 1},
                 {kScannerVibratoId, ScannerVibratoPlugin::kRateLeft, 2},
                 {kDistortionTwoId, DistortionTwoPlugin::kDrive, 2},
                 {kFuzzWahId, FuzzWahPlugin::kFuzzTone, 2},
                 {kFuzzWahId, FuzzWahPlugin::kWahMode, 2}};
    for (const auto& c : cases) {
        FrontEndHost h(c.id, 44100.0f, c.inputs, 2, 512);
        h.RunBlock(512);
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 50; ++i) {
            h.HostSet(c.parameter, (i * 7) % 6 + 1);
            h.RunBlock(512);
        }
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << c.id << " " << c.parameter;
    }
}

} // namespace
} // namespace mizar::plugins::effects
