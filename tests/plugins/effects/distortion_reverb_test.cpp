// The distortion and large reverb front-ends on the test host: identities and layouts, the values
// their pushes hand the kernels, step tables, latency and line length across rates, and the sound
// beside sox (overdrive harmonics, bit quantisation) and the reverbs' decay times.
#include "plugins/effects/distortions.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/large_reverbs.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;

// Its constructor registers the front-ends as a side effect. The object below lives at namespace
// scope, so this happens before main starts the tests, whose hosts create plugins by id.
struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

TEST(DistortionReverb, IdentitiesLayoutsAndParameterCounts) {
    const struct {
        int32_t id;
        const char *name, *short_name;
        uint32_t flags;
        int32_t spare1, spare2;
        const char* category;
        int32_t parameters;
    } rows[] = {
        {kOverdriveId, "Overdrive", "Overdrive", 0x20, 2008, 108, "Distortion", 3},
        {kDistortionId, "Distortion", "Dist", 0x20, 2007, 107, "Distortion", 3},
        {kLargeReverbId, "OpalVerb", "OpalVerb", 0x20, 2021, 121, "Reverb", 12},
        {kLargeReverbPlusId, "ObsidianVerb", "Ob-Verb", 0x20, 2022, 122, "Reverb", 16},
        {kBitcrusherId, "Bitcrusher", "Bitcrusher", 0x20, 2009, 109, "Distortion", 5},
        {kPhaseDistortionId, "PhaseDistortion", "P-Dist", 0x20, 0, 0, "Distortion", 7},
        {kClipDistortionId, "ClipDistortion", "ClipDist", 0x20020, 0, 0, "Distortion", 10},
    };
    // Three hosts are made for a row: a stereo one for the identity, one whose layout must be
    // refused, and a mono one.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FrontEndHost h(r.id, 44100.0f, 2, 2);
        ASSERT_TRUE(h.Ready());
        EXPECT_EQ(h.InitResult(), 0);
        BuiltinPlugin& p = h.Plugin();
        EXPECT_STREQ(PluginGetLongName(p), r.name);
        EXPECT_STREQ(PluginGetShortName(p), r.short_name);
        EXPECT_EQ(PluginGetVersion(p), 10);
        EXPECT_EQ(p.identity_flags, r.flags);
        EXPECT_EQ(p.spare_word_1, r.spare1);
        EXPECT_EQ(p.spare_word_2, r.spare2);
        EXPECT_STREQ(PluginGetCategory(p), r.category);
        // The count doubles as the highest parameter number: with 3 parameters, number 3 is found
        // and number 4 gives null.
        EXPECT_NE(p.GetParameter(r.parameters), nullptr);
        EXPECT_EQ(p.GetParameter(r.parameters + 1), nullptr);
        // Input and output counts have to be equal; going from one channel to two or from two to
        // one is not supported.
        EXPECT_TRUE(p.SupportsChannelLayout(2, 2));
        EXPECT_TRUE(p.SupportsChannelLayout(1, 1));
        EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
        EXPECT_FALSE(p.SupportsChannelLayout(2, 1));
        // The refusal does not stop the host from being built. It shows in the init result, so
        // that is where it has to be checked.
        FrontEndHost refused(r.id, 44100.0f, 1, 2);
        EXPECT_EQ(refused.InitResult(), kKernelOutputsRefused) << "one input with two outputs";
        FrontEndHost mono(r.id, 44100.0f, 1, 1);
        EXPECT_EQ(mono.InitResult(), 0);
    }
}

// Converts a step to its value through the parameter's own table without setting the parameter, so
// a table can be read without disturbing the host. EXPECT is used because the ASSERT macros cannot
// stand in a function that returns a value.
float ValueAt(BuiltinPlugin& p, int32_t n, int32_t step) {
    float v = 0.0f;
    EXPECT_TRUE(p.GetParameter(n)->StepToValue(step, v));
    return v;
}

// ---- overdrive and distortion ----

TEST(DriveStages, HardAttackReachesTheKernelAndTheFullDriveIsNotClamped) {
    // Overdrive spreads 24 dB over 96 steps, 0.25 dB a step, so 6 dB is step 24. Distortion
    // spreads 50 dB over 100 steps, 0.5 dB a step, so 6 dB is step 12.
    const struct {
        int32_t id;
        int32_t six_db_step, steps;
        float max_drive;
    } rows[] = {{kOverdriveId, 24, 96, 24.0f}, {kDistortionId, 12, 100, 50.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        FrontEndHost h(r.id, 44100.0f, 2, 2);
        auto& p = static_cast<DriveStagePlugin&>(h.Plugin());
        // The kernel is read after a block has run; the same order of setting, running a block and
        // then reading is kept throughout these tests.
        h.RunBlock(64);
        EXPECT_EQ(h.StepOf(DriveStagePlugin::kDrive), r.six_db_step) << "6 dB of \"Hard Attack\"";
        EXPECT_EQ(p.GetParameter(DriveStagePlugin::kDrive)->StepCount(), r.steps);
        // The kernel holds a linear gain and not decibels: 10^(6/20) = 1.9953.
        EXPECT_NEAR(p.Kernel()->drive, 1.9953f, 1e-4f);
        // 1000 Hz is held as its nearest step; the kernel's coefficient is the one of that value.
        EXPECT_NEAR(DistortionToneCoefficient(1000.0f, 44100.0f), 0.0666f, 1e-4f);
        EXPECT_FLOAT_EQ(p.Kernel()->tone,
                        DistortionToneCoefficient(FrontEndValue(p, DriveStagePlugin::kTone), 44100.0f));
        EXPECT_NEAR(p.Kernel()->level, 1.0f, 1e-6f);
        EXPECT_EQ(p.PushAnswer(), 0);

        h.HostSet(DriveStagePlugin::kDrive, r.steps);
        h.HostSet(DriveStagePlugin::kTone, 119);
        h.RunBlock(64);
        EXPECT_FLOAT_EQ(FrontEndValue(p, DriveStagePlugin::kDrive), r.max_drive);
        EXPECT_EQ(p.PushAnswer(), 0) << "the full drive lies within the kernel's range";
        // Full drive is 10^(24/20) = 15.85 for the overdrive and 10^(50/20) = 316.2 for the
        // distortion, hence the wider tolerance than at 6 dB.
        EXPECT_NEAR(p.Kernel()->drive, std::pow(10.0f, r.max_drive / 20.0f), 1e-2f);
        EXPECT_EQ(h.ResultWord(), 0) << "the result word is left alone";
        // The kernel keeps the corner below 0.45 of the rate.
        EXPECT_GT(p.Kernel()->tone, 0.8f);

        // A rate outside the kernel's range is clamped with the answer 1005.
        p.SetSampleRate(8000.0f);
        // The new rate is looked at after another block, and the clamp shows in the push answer.
        h.RunBlock(64);
        EXPECT_EQ(p.PushAnswer(), kKernelClamped);
    }
}

// Amplitude of harmonic k of `hz` over whole cycles of a signal (a single-bin DFT).
double Harmonic(const std::vector<float>& x, size_t from, size_t n, double hz, int k, double rate) {
    double re = 0, im = 0;
    // The angle advanced per sample for harmonic k; at 44100 Hz the third harmonic of 1000 Hz
    // turns by 2 * pi * 3000 / 44100.
    const double w = 2.0 * M_PI * hz * k / rate;
    // Needs at least from + n samples in x; nothing here checks the length.
    for (size_t i = 0; i < n; ++i) {
        re += x[from + i] * std::cos(w * double(i));
        im -= x[from + i] * std::sin(w * double(i));
    }
    // The factor 2/n turns the sum into a peak amplitude: a pure sine of amplitude 0.5 over whole
    // cycles gives 0.5 for its own harmonic and about 0 for the others.
    return 2.0 * std::hypot(re, im) / double(n);
}

struct Harmonics {
    double h1, h2, h3;
};

Harmonics Measure(const std::vector<float>& x) {
    // The window starts at 0.2 s and lasts 0.1 s, which is 100 cycles of 1000 Hz, 200 of 2000 and
    // 300 of 3000, so the harmonics do not leak into one another. It ends at 8820 + 4410 = 13230,
    // exactly the length of the sines used here; a shorter signal would be read past its end.
    const size_t from = 8820, n = 4410; // after the glide, 100 whole cycles
    return {Harmonic(x, from, n, 1000, 1, 44100), Harmonic(x, from, n, 1000, 2, 44100),
            Harmonic(x, from, n, 1000, 3, 44100)};
}

// Runs the test sine through a fresh mono host, so that neither filter memory nor a glide from an
// earlier drive reaches the measurement.
Harmonics Ours(int32_t id, int32_t drive_step) {
    FrontEndHost h(id, 44100.0f, 1, 1);
    h.HostSet(DriveStagePlugin::kDrive, drive_step);
    // With the tone filter lower, the third harmonic at 3000 Hz would be weakened and the ratio
    // would no longer show the drive alone.
    h.HostSet(DriveStagePlugin::kTone, 119); // the tone filter open
    return Measure(h.Run(FrontEndHost::Sine(1000, 44100, 13230, 1, 0.5f), 512)[0]);
}

TEST(DriveStages, ASineGainsHarmonicsThatGrowWithTheDriveAsSoxOverdriveDoesWithItsGain) {
    mizar::test::TempDir dir;
    const std::string src = dir.file("sine.wav");
    ASSERT_TRUE(FrontEndHost::WriteWave(src, FrontEndHost::Sine(1000, 44100, 13230, 1, 0.5f), 44100));
    // Puts the same sine through sox overdrive and measures it over the same window. The second
    // effect argument, colour 0, asks for no added even harmonics, and the floating-point output
    // keeps rounding to integers out of the result. It uses EXPECT because it returns a value, and
    // it needs sox on the path.
    auto sox = [&](int gain) {
        const std::string dst = dir.file("od" + std::to_string(gain) + ".wav");
        const std::string cmd = "sox '" + src + "' -e floating-point '" + dst + "' overdrive " +
                                std::to_string(gain) + " 0 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        Signal s;
        EXPECT_TRUE(FrontEndHost::ReadWave(dst, s));
        return Measure(s[0]);
    };
    // Third harmonic against the fundamental, at rising drive: ours (dB steps) beside sox's gain.
    const int gains[] = {4, 10, 20};
    double last_ours = 0, last_sox = 0;
    for (int g : gains) {
        SCOPED_TRACE(g);
        // Four steps make one decibel, so the gains 4, 10 and 20 become steps 16, 40 and 80,
        // within the 96 steps of the slider.
        const Harmonics o = Ours(kOverdriveId, g * 4); // 0.25 dB a step
        const Harmonics s = sox(g);
        const double ours = o.h3 / o.h1, theirs = s.h3 / s.h1;
        // The two are not compared with each other, since the shapers differ. Ours has to grow by
        // more than a fifth from one gain to the next, while sox just has to keep rising. Starting
        // from 0 makes the first round pass with any positive ratio.
        EXPECT_GT(ours, last_ours * 1.2) << "the odd harmonic grows with the drive";
        EXPECT_GT(theirs, last_sox) << "as in sox overdrive";
        EXPECT_LT(o.h2 / o.h1, 0.01) << "a symmetric shaper adds no even harmonic";
        EXPECT_GT(ours, 0.01);
        last_ours = ours, last_sox = theirs;
    }
    // The distortion's odd harmonic grows with its drive too (0.5 dB a step).
    double last = 0;
    // At 0.5 dB a step these are 1, 4 and 10 dB.
    for (int32_t step : {2, 8, 20}) {
        const Harmonics d = Ours(kDistortionId, step);
        EXPECT_GT(d.h3 / d.h1, last * 1.2) << "step " << step;
        last = d.h3 / d.h1;
    }
}

// ---- large reverbs ----

using Values = std::vector<float>;

// Records what the front-end pushes and what the kernel answers, while the real kernel still does
// its work. The values are stored in the order of the parameters, so a test reads room at index 3,
// high cut at 10, stereo basis at 13 and the rate at 15.
class RecordingReverbKernel : public LargeReverbKernel {
public:
    explicit RecordingReverbKernel(int32_t block) : LargeReverbKernel(block) {}
    int32_t LargeReverbKernelSetParams(float mix, float pre, float ini, float room, float time, float density,
                                       float low_ratio, float crossover, float low_level, float balance,
                                       float high_cut, float spread, float shape, float basis,
                                       float diffusion, float rate) override {
        // The qualified name calls the base version; an unqualified call would come back to this
        // override. The answer is passed on unchanged, so the front-end behaves as it does with
        // the plain kernel.
        const int32_t answer = LargeReverbKernel::LargeReverbKernelSetParams(
            mix, pre, ini, room, time, density, low_ratio, crossover, low_level, balance, high_cut, spread,
            shape, basis, diffusion, rate);
        // The lock is taken after the kernel has finished and covers just the two appends, which
        // keeps calls and answers the same length, with answer i belonging to call i.
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({mix, pre, ini, room, time, density, low_ratio, crossover, low_level, balance,
                         high_cut, spread, shape, basis, diffusion, rate});
        answers.push_back(answer);
        return answer;
    }
    std::mutex mutex;
    std::vector<Values> calls;
    std::vector<int32_t> answers;
};

template <class Base> class RecordingReverb : public Base {
public:
    // A borrowed pointer that is null until MakeKernel has run. The kernel belongs to the
    // unique_ptr handed to the plugin, so the pointer is good for as long as that kernel lives.
    RecordingReverbKernel* recorder = nullptr;

protected:
    // Overriding the factory puts the recorder in place of the plain kernel without touching the
    // plugin's other behaviour. The raw pointer is taken before ownership leaves with the return,
    // and block_size needs this-> because the base is a template parameter.
    std::unique_ptr<LargeReverbKernel> MakeKernel() override {
        auto k = std::make_unique<RecordingReverbKernel>(this->block_size);
        recorder = k.get();
        return k;
    }
};

TEST(LargeReverbs, ChamberReachesTheKernelAsTheTablesSay) {
    auto* opal = new RecordingReverb<LargeReverbPlugin>;
    FrontEndHost h(kLargeReverbId, 44100.0f, 2, 2, 4096, opal);
    h.RunBlock(64);
    ASSERT_FALSE(opal->recorder->calls.empty());
    // The comparison is exact, 0.2f included, so a step table that lands one rounding away from
    // the listed value fails here.
    EXPECT_EQ(opal->recorder->calls.back(),
              (Values{20, 10, 10, 10, 2.0f, 50, 100, 400, 0, 50, 6000, 100, 5, 0.2f, 100, 44100}));
    EXPECT_EQ(h.ResultWord(), opal->Kernel()->LargeReverbKernelResult());

    auto* plus = new RecordingReverb<LargeReverbPlusPlugin>;
    FrontEndHost hp(kLargeReverbPlusId, 48000.0f, 2, 2, 4096, plus);
    hp.RunBlock(64);
    // Against the plain reverb, this one pushes a low ratio of 60 instead of 100 and a low level
    // of -10 instead of 0; the last value is the host's own rate.
    EXPECT_EQ(plus->recorder->calls.back(),
              (Values{20, 10, 10, 10, 2.0f, 50, 60, 400, -10, 50, 6000, 100, 5, 0.2f, 100, 48000}));
    hp.SetValue(LargeReverbPlusPlugin::kErScale, 50.0f, kSourceNormal);
    hp.RunBlock(64);
    // ER Scale is a percentage applied before the push: 10 * 50 / 100 = 5 at index 3.
    EXPECT_FLOAT_EQ(plus->recorder->calls.back()[3], 5.0f) << "ER Scale 50 halves the room the kernel sees";

    // High Cut 12000 Hz arrives as it stands and the kernel clamps it to 6000 Hz with 1005.
    for (int32_t n : {int32_t(LargeReverbPlugin::kHighCut)}) {
        h.HostSet(n, 119);
        h.RunBlock(64);
        // The recorder keeps the arguments as they were passed, so it shows 12000 although the
        // kernel limits the value inside; the clamp is seen in the answer alone.
        EXPECT_FLOAT_EQ(opal->recorder->calls.back()[10], 12000.0f);
        EXPECT_EQ(opal->recorder->answers.back(), kKernelClamped);
    }
    hp.HostSet(LargeReverbPlusPlugin::kHighCut, 119);
    hp.RunBlock(64);
    EXPECT_FLOAT_EQ(plus->recorder->calls.back()[10], 12000.0f);
    EXPECT_EQ(plus->recorder->answers.back(), kKernelClamped);

    // Hidden parameters: those without a panel control.
    EXPECT_TRUE(opal->GetParameter(LargeReverbPlugin::kDiffusion)->Flags() & 0x40);
    EXPECT_FALSE(opal->GetParameter(LargeReverbPlugin::kHighCut)->Flags() & 0x40);
    EXPECT_TRUE(plus->GetParameter(LargeReverbPlusPlugin::kErScale)->Flags() & 0x40);
    EXPECT_TRUE(plus->GetParameter(LargeReverbPlusPlugin::kDiffusion)->Flags() & 0x40);
}

TEST(LargeReverbs, StepTablesOfRoomsizeReverbtimeAndTheSplitRanges) {
    for (int32_t id : {kLargeReverbId, kLargeReverbPlusId}) {
        SCOPED_TRACE(id);
        FrontEndHost h(id, 44100.0f, 2, 2);
        BuiltinPlugin& p = h.Plugin();
        using R = LargeReverbFrontEnd;
        // The rows sit on both sides of the points where the step size changes. Roomsize goes by 4
        // after step 39, so step 79 is 40 + 40 * 4 = 200. Reverbtime goes by 0.05 up to step 90
        // and by 0.5 from there, and Predelay goes by 2 after step 50.
        const struct {
            int32_t n, step;
            float value;
        } rows[] = {{R::kRoomsize, 39, 40},  {R::kRoomsize, 40, 44},     {R::kRoomsize, 79, 200},
                    {R::kReverbtime, 90, 5}, {R::kReverbtime, 91, 5.5f}, {R::kReverbtime, 1, 0.55f},
                    {R::kPredelay, 50, 50},  {R::kPredelay, 51, 52},     {R::kInitialDelay, 125, 200},
                    {R::kRoomShape, 2, 5},   {R::kStereoBasis, 1, 0.1f}, {R::kSpread, 1, 2}};
        for (const auto& r : rows)
            EXPECT_NEAR(ValueAt(p, r.n, r.step), r.value, 1e-4f) << r.n << " step " << r.step;
    }
    FrontEndHost plus(kLargeReverbPlusId, 44100.0f, 2, 2);
    EXPECT_NEAR(ValueAt(plus.Plugin(), LargeReverbPlusPlugin::kLowLevel, 40), -20.0f, 1e-4f);
    EXPECT_NEAR(ValueAt(plus.Plugin(), LargeReverbPlusPlugin::kLowRatio, 1), 22.0f, 1e-4f);
}

TEST(LargeReverbs, MonoStillPushesTheStereoBasis) {
    auto* opal = new RecordingReverb<LargeReverbPlugin>;
    FrontEndHost h(kLargeReverbId, 44100.0f, 1, 1, 4096, opal);
    h.SetValue(LargeReverbFrontEnd::kStereoBasis, 1.5f, kSourceNormal);
    h.RunBlock(64);
    // Index 13 is the stereo basis. It reaches the kernel with one channel too, although the mono
    // panel has no slider for it.
    EXPECT_FLOAT_EQ(opal->recorder->calls.back()[13], 1.5f);
}

// The decay time of an impulse response: the Schroeder curve's fall from -5 to -25 dB, times 3.
double DecayTime(const Signal& out, double rate) {
    // Holds, for each sample, the energy from there to the end summed over the channels, so it can
    // only fall as i grows. The first channel must not be empty, and the others must be at least
    // as long.
    std::vector<double> energy(out[0].size());
    double sum = 0;
    // Summing backwards gives the remaining energy in one pass, and testing before the decrement
    // lets the unsigned index stop cleanly after 0.
    for (size_t i = out[0].size(); i-- > 0;) {
        for (const auto& c : out)
            sum += double(c[i]) * c[i];
        energy[i] = sum;
    }
    const double total = energy[0];
    size_t a = 0, b = 0;
    for (size_t i = 0; i < energy.size(); ++i) {
        // The tiny addend keeps the logarithm finite where the remaining energy is zero. For a
        // silent signal the division gives a NaN, both comparisons fail and the function returns
        // 0.
        const double db = 10 * std::log10(energy[i] / total + 1e-30);
        // Zero can stand for "not found yet" because index 0 is at 0 dB by definition and so
        // cannot be the -5 dB point.
        if (!a && db <= -5) a = i;
        if (!b && db <= -25) {
            b = i;
            break;
        }
    }
    // The 20 dB between the two points is a third of the 60 dB that a decay time stands for. If
    // they lie 29400 samples apart at 44100 Hz, that is 0.667 s, and the result is 2 s.
    return b > a ? 3.0 * double(b - a) / rate : 0.0;
}

TEST(LargeReverbs, AnImpulseLeavesATailThatLastsLongerForALongerReverbtime) {
    for (int32_t id : {kLargeReverbId, kLargeReverbPlusId}) {
        SCOPED_TRACE(id);
        double last = 0;
        for (float seconds : {1.0f, 2.0f, 4.0f, 8.0f}) {
            // A new host for each time, so the tail of the previous impulse cannot run into this
            // one.
            FrontEndHost h(id, 44100.0f, 2, 2);
            // A fully wet mix matters because the impulse itself, passed straight through, would
            // hold much of the energy and pull the decay curve down at the very start.
            h.SetValue(LargeReverbFrontEnd::kMix, 100.0f, kSourceNormal);
            h.SetValue(LargeReverbFrontEnd::kReverbtime, seconds, kSourceNormal);
            h.SetValue(LargeReverbFrontEnd::kBalance, 100.0f, kSourceNormal);
            // The input is silent apart from its first sample and outlasts the set time by 1.5 s,
            // so the fall to -25 dB fits well inside the output.
            Signal in(2, std::vector<float>(size_t(44100 * (seconds + 1.5f))));
            in[0][0] = in[1][0] = 1.0f;
            const Signal out = h.Run(in, 512);
            const double t = DecayTime(out, 44100);
            // The set time doubles from round to round, but the measured one has to grow by just
            // 1.3. The absolute limits are as loose: for 2 s, a result between 0.8 and 4 s passes.
            EXPECT_GT(t, last * 1.3) << seconds << " s gave " << t;
            EXPECT_GT(t, seconds * 0.4) << seconds << " s";
            EXPECT_LT(t, seconds * 2.0) << seconds << " s";
            last = t;
        }
    }
}

// ---- bitcrusher ----

TEST(Bitcrusher, SoftDistortionAndClipModeSteps) {
    FrontEndHost h(kBitcrusherId, 44100.0f, 2, 2);
    auto& p = static_cast<BitcrusherPlugin&>(h.Plugin());
    h.RunBlock(64);
    const BitcrusherKernel& k = *p.Kernel();
    EXPECT_NEAR(k.driveGain, std::pow(10.0f, 6.0f / 20.0f), 1e-5f) << "(6, 0, 1, 12, 1)";
    EXPECT_FLOAT_EQ(k.clipLevel, 1.0f);
    // The remainder is the mode less one, so mode 1 gives 0 and mode 3, checked further down,
    // gives 2.
    EXPECT_EQ(k.form % 3, 0) << "mode 1 clips";
    // The scale is 2^(bits - 1), so 12 bits give 2^11 = 2048 grid steps per unit of level.
    EXPECT_FLOAT_EQ(k.gridScale, 2048.0f) << "12 bits";
    EXPECT_EQ(k.groupLength, 1);
    EXPECT_FLOAT_EQ(ValueAt(p, BitcrusherPlugin::kClipMode, 0), 1.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, BitcrusherPlugin::kClipMode, 2), 3.0f);
    h.HostSet(BitcrusherPlugin::kClipMode, 2);
    h.RunBlock(64);
    EXPECT_EQ(p.Kernel()->form % 3, 2) << "mode 3 folds";
}

TEST(Bitcrusher, ALowResolutionLeavesOnlyTheQuantisedLevelsAsSoxDoes) {
    const Signal noise = FrontEndHost::Noise(7, 22050, 1, 0.8f);
    for (int32_t bits : {3, 8}) {
        SCOPED_TRACE(bits);
        FrontEndHost h(kBitcrusherId, 44100.0f, 1, 1);
        // Drive at 0 dB is a gain of 1, which takes away the 6 dB the plugin opens with and leaves
        // the quantiser's effect to be measured.
        h.SetValue(BitcrusherPlugin::kDrive, 0.0f, kSourceNormal);
        h.SetValue(BitcrusherPlugin::kResolution, float(bits), kSourceNormal);
        const Signal out = h.Run(noise, 512);
        // The grid spacing is 0.25 for 3 bits and 1/128 for 8 bits.
        const double step = std::ldexp(1.0, -(bits - 1));
        std::set<long> levels;
        for (float v : out[0]) {
            // Shifting by 1 puts level -1 at grid number 0, so an output on the grid gives a whole
            // number; with 3 bits, -0.5 becomes 0.5 / 0.25 = 2.
            const double q = (v + 1.0) / step;
            EXPECT_NEAR(q, std::round(q), 1e-3) << v;
            levels.insert(std::lround(q));
        }
        // From -1 to 1 with both ends there are 2^bits + 1 levels. The shift binds before the |,
        // so 3 bits give 8 | 1 = 9 and 8 bits give 257. The lower bound of 4 or 128 makes sure
        // that the noise really spreads over the grid.
        EXPECT_LE(levels.size(), size_t(1) << bits | 1);
        EXPECT_GE(levels.size(), size_t(1) << (bits - 1));
        if (bits != 8) continue;
        // 8 bits round as sox's 8-bit output without dither does (ties aside).
        mizar::test::TempDir dir;
        const std::string src = dir.file("in.wav"), eight = dir.file("8.wav"), dst = dir.file("out.wav");
        ASSERT_TRUE(FrontEndHost::WriteWave(src, noise, 44100));
        // The first command rounds to 8 bits with dither turned off, and the second brings the
        // result back to floating point so that it can be compared sample by sample. The && keeps
        // a failed first command from being hidden by the second.
        const std::string cmd = "sox '" + src + "' -b 8 -D '" + eight + "' 2>/dev/null && sox '" + eight +
                                "' -e floating-point '" + dst + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Signal theirs;
        ASSERT_TRUE(FrontEndHost::ReadWave(dst, theirs));
        ASSERT_EQ(theirs[0].size(), out[0].size());
        size_t same = 0;
        for (size_t i = 0; i < out[0].size(); ++i) {
            // A tie may be rounded the other way and then differ by one full grid step; the extra
            // 1 % allows for float error.
            EXPECT_LE(std::fabs(out[0][i] - theirs[0][i]), step * 1.01) << i;
            same += out[0][i] == theirs[0][i];
        }
        // Of the 22050 samples, at most 22 may differ, which leaves room for ties but not for a
        // different rounding rule.
        EXPECT_GT(double(same) / double(out[0].size()), 0.999);
    }
}

// ---- phase distortion ----

TEST(PhaseDistortion, LatencyIsTheModulationDepthAndTheLineFollowsTheRate) {
    FrontEndHost h(kPhaseDistortionId, 44100.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), 8192) << "the line at 44100 Hz";
    // "Chorus" holds 10 % as its nearest step; the latency is the depth that step gives, truncated.
    const float max_mod = FrontEndValue(p, PhaseDistortionPlugin::kMaxModulation);
    EXPECT_NEAR(max_mod, 10.0f, 0.3f);
    // The factor 0.005 is the percentage divided by 100 and then halved, so full depth is half the
    // line. At 25 % that is 8192 * 25 * 0.005 = 1024, and at 100 % it is 4096, the two values
    // checked below.
    EXPECT_EQ(h.Latency(), int32_t(8192.0f * max_mod * 0.005f));
    EXPECT_NEAR(ValueAt(p, PhaseDistortionPlugin::kMaxModulation, 50), 25.0f, 1e-4f) << "curve 2";
    h.HostSet(PhaseDistortionPlugin::kMaxModulation, 50);
    h.RunBlock(64);
    EXPECT_EQ(h.Latency(), 1024);
    h.HostSet(PhaseDistortionPlugin::kMaxModulation, 100);
    h.RunBlock(64);
    EXPECT_EQ(h.Latency(), 4096);

    // A new rate re-sizes the line: length and latency follow it.
    p.SetSampleRate(96000.0f);
    h.RunBlock(64);
    // Both lengths are powers of two, so the line doubles although the rate grows by about 2.18.
    // The depth is still at 100 %, hence a latency of half of 16384.
    EXPECT_EQ(h.ResultWord(), 16384);
    EXPECT_EQ(h.Latency(), 8192);
    // Running noise after the change of rate exercises the resized line. ASSERT in the loop stops
    // at the first bad sample instead of reporting thousands.
    const Signal out = h.Run(FrontEndHost::Noise(3, 20000, 2), 512);
    for (float v : out[0])
        ASSERT_TRUE(std::isfinite(v));

    // A host that starts at 96000 Hz must reach the same length and latency as one that was moved
    // there, so the result does not depend on the rate used before.
    FrontEndHost fresh(kPhaseDistortionId, 96000.0f, 1, 1);
    fresh.HostSet(PhaseDistortionPlugin::kMaxModulation, 100);
    fresh.RunBlock(64);
    EXPECT_EQ(fresh.ResultWord(), 16384);
    EXPECT_EQ(fresh.Latency(), 8192);
}

// ---- clip distortion ----

TEST(ClipDistortion, HardAttackPushesWithoutAClampAndTheHiddenGains) {
    FrontEndHost h(kClipDistortionId, 44100.0f, 2, 2);
    auto& p = static_cast<ClipDistortionPlugin&>(h.Plugin());
    h.RunBlock(64);
    EXPECT_EQ(p.PushAnswer(), 0);
    EXPECT_FLOAT_EQ(FrontEndValue(p, ClipDistortionPlugin::kMix), 50.0f);
    EXPECT_FLOAT_EQ(FrontEndValue(p, ClipDistortionPlugin::kInputGain), 0.0f);
    EXPECT_FLOAT_EQ(FrontEndValue(p, ClipDistortionPlugin::kOutputGain), 0.0f);
    EXPECT_STREQ(p.GetParameter(ClipDistortionPlugin::kToneFrequency)->LongName(), "Tone Freqency");
    // The two gains carry the flag of parameters without a panel control, while Tone Gain does
    // not. They still hold a value, 0 as checked above.
    EXPECT_TRUE(p.GetParameter(ClipDistortionPlugin::kInputGain)->Flags() & 0x40);
    EXPECT_TRUE(p.GetParameter(ClipDistortionPlugin::kOutputGain)->Flags() & 0x40);
    EXPECT_FALSE(p.GetParameter(ClipDistortionPlugin::kToneGain)->Flags() & 0x40);
    p.SetSampleRate(8000.0f);
    h.RunBlock(64);
    EXPECT_EQ(p.PushAnswer(), kKernelClamped);
    // The clamp is reported in the push answer and leaves the result word at 0, unlike the phase
    // distortion, whose result word carries its line length.
    EXPECT_EQ(h.ResultWord(), 0);
}

} // namespace
} // namespace mizar::plugins::effects
