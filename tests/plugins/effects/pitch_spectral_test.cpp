// The pitch, reverb, stereo and spectral front-ends on the test host: identities and layouts, the
// values their pushes hand the kernels, step tables, result words and latency, and the sound beside
// sox where the algorithms match (pitch), otherwise measured from spectra.
#include "plugins/effects/envelope_reverb.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/pitch_shifter.h"
#include "plugins/effects/small_reverb_panel.h"
#include "plugins/effects/spectral_effects.h"
#include "plugins/effects/stereo_exciter.h"
#include "plugins/effects/sub_bass.h"
#include "testsupport/testsupport.h"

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
using Values = std::vector<float>;

// Registration sits in a constructor so that it runs during static initialisation. The hosts below
// create their plugins by number and need the front-ends registered first.
struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

// Checks every front-end here except the stereo spread, which refuses one channel and so has its
// own test. Each row is built with two channels, then with refused layouts, then in mono.
TEST(PitchSpectral, IdentitiesLayoutsAndParameterCounts) {
    const struct {
        int32_t id;
        const char *name, *short_name;
        uint32_t flags;
        int32_t spare1, spare2;
        const char* category;
        int32_t parameters;
    } rows[] = {
        {kPitchShifterId, "Pitch Shifter II", "PShft II", 0x20, 2015, 115, "Special", 8},
        {kEnvelopeReverbId, "ViRezu", "ViRezu", 0x20, 2023, 123, "Reverb", 13},
        {kSmallReverbPanelId, "GarnetVerb", "GarnetVerb", 0x20, 2020, 120, "Reverb", 10},
        {kExciterId, "Exciter", "Exciter", 0x20020, 0, 0, "Special", 4},
        {kDenoiserId, "Denoiser", "Denoiser", 0x20020, 0, 0, "Special", 6},
        {kSpectralGateId, "Spectral Gate", "SpecGate", 0x20020, 2018, 118, "Special", 12},
        {kSubBassId, "subBASS", "subBASS", 0x20, 0, 0, "Special", 9},
    };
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
        // Parameter numbers start at 1, so the last valid number equals the count; the next one
        // must answer null. Together the two lines pin the count exactly.
        EXPECT_NE(p.GetParameter(r.parameters), nullptr);
        EXPECT_EQ(p.GetParameter(r.parameters + 1), nullptr);
        EXPECT_TRUE(p.SupportsChannelLayout(1, 1));
        EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
        // The two refusals have different codes. One input is acceptable, so 1/2 fails on its
        // outputs, while 3/3 already fails on its inputs.
        FrontEndHost refused(r.id, 44100.0f, 1, 2);
        EXPECT_EQ(refused.InitResult(), kKernelOutputsRefused) << "one input with two outputs";
        FrontEndHost three(r.id, 44100.0f, 3, 3);
        EXPECT_EQ(three.InitResult(), kKernelInputsRefused);
        FrontEndHost mono(r.id, 44100.0f, 1, 1);
        EXPECT_EQ(mono.InitResult(), 0);
    }
}

// Converts a step without setting the parameter, so tests can ask for table values freely. If the
// conversion fails, the expectation reports it and the caller gets 0.
float ValueAt(BuiltinPlugin& p, int32_t n, int32_t step) {
    float v = 0.0f;
    EXPECT_TRUE(p.GetParameter(n)->StepToValue(step, v));
    return v;
}

// Amplitude at `hz` over a stretch of a signal (a single-bin DFT with a Hann window).
double Level(const std::vector<float>& x, size_t from, size_t n, double hz, double rate) {
    // The window's weights are summed along with the products, and dividing twice the magnitude by
    // that sum gives back the sine's amplitude: a steady sine of 0.5 reads about 0.5. The caller
    // must keep from + n within the signal, as nothing checks it.
    double re = 0, im = 0, wsum = 0;
    const double w = 2.0 * M_PI * hz / rate;
    for (size_t i = 0; i < n; ++i) {
        // The taper towards both ends lets the frequency miss a whole number of cycles without
        // smearing strongly into its neighbours. Peak depends on this, since it tries frequencies
        // every half hertz.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        re += hann * x[from + i] * std::cos(w * double(i));
        im -= hann * x[from + i] * std::sin(w * double(i));
        wsum += hann;
    }
    return 2.0 * std::hypot(re, im) / wsum;
}

// The strongest frequency between lo and hi in 0.5 Hz steps.
double Peak(const std::vector<float>& x, size_t from, size_t n, double lo, double hi, double rate) {
    // The starting level of -1 lies below any amplitude, so the first frequency is always taken.
    // Equal levels keep the lower frequency. A search from 600 to 720 Hz makes 241 calls of Level,
    // each over the whole stretch.
    double best = lo, level = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        const double l = Level(x, from, n, f, rate);
        if (l > level) level = l, best = f;
    }
    return best;
}

// ---- pitch shifter ----

using PS = PitchShifterPlugin;

// Notes the arguments exactly as the plugin sends them and then lets the real kernel work on them.
// Tests can so tell a value sent by the front-end from one the kernel clamped. Delay is at index
// 3, crossfade at 4 and mode at 5.
class PitchRecorder : public PitchShifterKernel {
public:
    std::vector<Values> calls;
    int32_t PitchShifterKernelSetParams(float mix, float semi, float cents, float delay, float xfade,
                                        float mode, float link, float rate) override {
        calls.push_back({mix, semi, cents, delay, xfade, mode, link, rate});
        return PitchShifterKernel::PitchShifterKernelSetParams(mix, semi, cents, delay, xfade, mode, link,
                                                               rate);
    }
};

class RecordingPitchShifter : public PitchShifterPlugin {
public:
    // A borrowed pointer: it stays null until MakeKernel has run, and the kernel itself belongs to
    // whoever holds the returned unique_ptr.
    PitchRecorder* recorder = nullptr;

protected:
    std::unique_ptr<PitchShifterKernel> MakeKernel() override {
        auto k = std::make_unique<PitchRecorder>();
        // Taken before the unique_ptr is returned, since afterwards this class no longer holds the
        // kernel.
        recorder = k.get();
        return k;
    }
};

TEST(PitchShifter, FifthSendsTheSpeechPresetAndTheResultIsHalfASecond) {
    auto* p = new RecordingPitchShifter;
    FrontEndHost h(kPitchShifterId, 44100.0f, 2, 2, 4096, p);
    ASSERT_TRUE(h.Ready());
    // The parameters reach the kernel while a block is processed, so a block has to run before the
    // recorder is read.
    h.RunBlock(64);
    ASSERT_FALSE(p->recorder->calls.empty());
    // Delay 10 and Crossfade 1 of the list are not used under "Preset".
    EXPECT_EQ(p->recorder->calls.back(), (Values{50, 7, 0, 20, 50, 0, 0, 44100}));
    // Half a second at this rate: 44100 / 2 = 22050. The host at 48000 further down must answer
    // 24000, which shows that the word follows the rate and is not a constant.
    EXPECT_EQ(h.ResultWord(), 22050);
    EXPECT_EQ(h.Latency(), 0);
    // The three table values below fit 2 x 100^(s / 38). Step 13 then gives about 9.67 ms and step
    // 14 about 10.91 ms, so 10 ms lands on 13.
    EXPECT_EQ(h.StepOf(PS::kDelay), 13) << "10 ms as its nearest step";
    EXPECT_FLOAT_EQ(ValueAt(*p, PS::kDelay, 19), 20.0f);
    EXPECT_FLOAT_EQ(ValueAt(*p, PS::kDelay, 0), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(*p, PS::kDelay, 38), 200.0f);
    // The parameters without a panel control carry the host bit, the others do not.
    for (int32_t n = 1; n < PS::kParameterCount; ++n)
        EXPECT_EQ((p->GetParameter(n)->Flags() & 0x40) != 0, n >= PS::kTiming) << n;
    char text[32] = {};
    ASSERT_TRUE(p->GetParameter(PS::kTiming)->ValueText(text, sizeof text, 2));
    // The trailing blanks are part of the expected text.
    EXPECT_STREQ(text, "auto  ");

    // Each precision step selects its own pair of delay and crossfade while Timing stays on the
    // preset. The Delay and Crossfade parameters are not touched in this loop.
    const struct {
        int32_t precision;
        float delay, crossfade;
    } presets[] = {{0, 10, 50}, {1, 20, 50}, {2, 30, 66}};
    for (const auto& r : presets) {
        h.HostSet(PS::kPrecision, r.precision);
        h.RunBlock(64);
        EXPECT_EQ(p->recorder->calls.back()[3], r.delay) << r.precision;
        EXPECT_EQ(p->recorder->calls.back()[4], r.crossfade) << r.precision;
    }

    FrontEndHost h48(kPitchShifterId, 48000.0f, 2, 2);
    h48.RunBlock(64);
    EXPECT_EQ(h48.ResultWord(), 24000);
    EXPECT_EQ(h48.Latency(), 0);
}

// The rows run on one host, one after another, and each sets Timing, Delay and Crossfade. Two
// delays are expected per row: the one the front-end sends and the window the kernel makes of it
// after clamping.
TEST(PitchShifter, TimingModesAndTheKernelsDelayClamp) {
    auto* p = new RecordingPitchShifter;
    FrontEndHost h(kPitchShifterId, 44100.0f, 1, 1, 4096, p);
    const struct {
        int32_t timing, delay_step;
        float sent_delay, window_ms, mode;
    } rows[] = {
        {PS::kTimingManual, 0, 2, 5, 0},     // the kernel clamps 2 ms to 5
        {PS::kTimingManual, 38, 200, 80, 0}, // and 200 ms to 80
        {PS::kTimingAuto, 19, 20, 20, 1},    {PS::kTimingCepstrum, 19, 20, 20, 2},
        {PS::kTimingPreset, 38, 20, 20, 0}, // the Speech preset again
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.timing);
        h.HostSet(PS::kTiming, r.timing);
        h.HostSet(PS::kDelay, r.delay_step);
        h.HostSet(PS::kCrossfade, 30);
        h.RunBlock(64);
        const Values& c = p->recorder->calls.back();
        EXPECT_FLOAT_EQ(c[3], r.sent_delay);
        // Under the preset the parameter's 30 is ignored and the preset's 50 is sent; in the other
        // modes the parameter goes through.
        EXPECT_EQ(c[4], r.timing == PS::kTimingPreset ? 50.0f : 30.0f);
        EXPECT_EQ(c[5], r.mode);
        // The kernel keeps its window in samples. At 44.1 samples per millisecond the clamped 5 ms
        // become 220.5 and 80 ms become 3528.
        EXPECT_NEAR(p->Kernel()->nominalWindow, r.window_ms * 44.1f, 0.01f);
        EXPECT_EQ(p->Kernel()->mode, int32_t(r.mode));
    }
}

// Looks for the shifted tone in the output and then for the same tone in the file sox makes from
// the same sine. Only the positions of the peaks are compared, since the two splice the signal
// differently and their samples need not agree.
TEST(PitchShifter, ASineComesOutAFifthHigherAsSoxPitchGivesIt) {
    const size_t frames = 44100;
    const Signal sine = FrontEndHost::Sine(440, 44100, frames, 1, 0.5f);
    FrontEndHost h(kPitchShifterId, 44100.0f, 1, 1);
    const Signal out = h.Run(sine, 512);
    // Measures half a second beginning a quarter second in, which leaves the start of the
    // processing out and stays within the one second of signal.
    const size_t from = 11025, n = 22050;
    const double fifth = 440.0 * std::pow(2.0, 7.0 / 12.0); // 659.26 Hz
    EXPECT_NEAR(Peak(out[0], from, n, 600, 720, 44100), fifth, 1.0);
    // Mix 50: the dry part and the shifted part about equally strong.
    const double dry = Level(out[0], from, n, 440, 44100), wet = Level(out[0], from, n, fifth, 44100);
    // The input sine has amplitude 0.5 and the dry share is 50 %, which gives 0.25. The wet part
    // gets only a lower limit, because splicing may cost it some level.
    EXPECT_NEAR(dry, 0.25, 0.03);
    EXPECT_GT(wet, 0.15);
    EXPECT_LT(Level(out[0], from, n, 550, 44100), wet * 0.2) << "nothing strong between";

    // sox shifts by cents with its own splicing: the wet peak lies at the same place.
    mizar::test::TempDir dir;
    const std::string src = dir.file("sine.wav"), dst = dir.file("pitch.wav");
    ASSERT_TRUE(FrontEndHost::WriteWave(src, sine, 44100));
    // 700 cents are the seven semitones of the initial setting. Messages from sox are discarded;
    // if the command is absent or fails, the nonzero status stops the test at the next line.
    const std::string cmd = "sox '" + src + "' -e floating-point '" + dst + "' pitch 700 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Signal theirs;
    ASSERT_TRUE(FrontEndHost::ReadWave(dst, theirs));
    EXPECT_NEAR(Peak(theirs[0], from, n, 600, 720, 44100), Peak(out[0], from, n, 600, 720, 44100), 1.0);
}

// ---- envelope reverb ----

using ER = EnvelopeReverbPlugin;

// Fifteen values per call. The tests read dry at index 0, the original delay at 1, mix at 2,
// predelay at 3, sustain at 6 and the rate at the end.
class EnvelopeRecorder : public EnvelopeReverbKernel {
public:
    std::vector<Values> calls;
    int32_t EnvelopeReverbKernelSetParams(float dry, float org, float mix, float pre, float att, float dec,
                                          float sus, float hold, float rel, float dens, float xover,
                                          float low, float high, float spread, float rate) override {
        calls.push_back({dry, org, mix, pre, att, dec, sus, hold, rel, dens, xover, low, high, spread, rate});
        return EnvelopeReverbKernel::EnvelopeReverbKernelSetParams(dry, org, mix, pre, att, dec, sus, hold,
                                                                   rel, dens, xover, low, high, spread, rate);
    }
};

class RecordingEnvelopeReverb : public EnvelopeReverbPlugin {
public:
    // Borrowed from the kernel that MakeKernel hands over; null before that call.
    EnvelopeRecorder* recorder = nullptr;

protected:
    std::unique_ptr<EnvelopeReverbKernel> MakeKernel() override {
        auto k = std::make_unique<EnvelopeRecorder>();
        recorder = k.get();
        return k;
    }
};

// Covers three separate matters on one host: the values sent for the initial setting, the uneven
// step tables, and the latency that follows the original delay.
TEST(EnvelopeReverb, GatedReverbSendsDryAndWetHalvesAndTheOriginalDelayIsTheLatency) {
    auto* p = new RecordingEnvelopeReverb;
    FrontEndHost h(kEnvelopeReverbId, 44100.0f, 2, 2, 4096, p);
    ASSERT_TRUE(h.Ready());
    h.RunBlock(64);
    ASSERT_FALSE(p->recorder->calls.empty());
    const Values& c = p->recorder->calls.back();
    // In order: dry, original delay, mix, predelay. Predelay's table starts at 10 ms and rises by
    // 10, so a requested 0 is held as step 0 and sent as 10.
    EXPECT_EQ(Values(c.begin(), c.begin() + 4), (Values{50, 0, 50, 10}))
        << "Predelay 0 takes its lowest step";
    EXPECT_EQ(c[6], 100.0f);
    EXPECT_EQ(c.back(), 44100.0f);
    EXPECT_EQ(h.Latency(), 0);
    EXPECT_EQ(h.ResultWord(), p->Kernel()->EnvelopeReverbKernelResult());

    // Steps: 10 ms up to 500 ms, then 90 ms; 2 dB up to -20 dB, then 0.5 dB; the spread 2 %.
    const struct {
        int32_t parameter, step;
        float value;
    } steps[] = {
        {ER::kOriginalDelay, 50, 500}, {ER::kOriginalDelay, 51, 590}, {ER::kOriginalDelay, 100, 5000},
        {ER::kLowLevel, 0, -100},      {ER::kLowLevel, 40, -20},      {ER::kLowLevel, 41, -19.5f},
        {ER::kLowLevel, 104, 12},      {ER::kSpread, 1, 2},           {ER::kPredelay, 1, 20},
        {ER::kCrossover, 0, 100},      {ER::kHighCut, 119, 12000}};
    // Traced from the breakpoints: step 51 of the original delay is 500 + 90 = 590 and step 100 is
    // 500 + 50 x 90 = 5000. Low Level at step 40 is -100 + 80 = -20, and at step 104 it is -20 +
    // 64 x 0.5 = 12.
    for (const auto& r : steps)
        EXPECT_NEAR(ValueAt(*p, r.parameter, r.step), r.value, 1e-3f) << r.parameter << " step " << r.step;

    h.HostSet(ER::kOriginalDelay, 100);
    h.HostSet(ER::kMix, 30);
    h.RunBlock(64);
    // 5000 ms at 44100 Hz are 220500 samples. The same step on the 48000 Hz host gives 240000.
    EXPECT_EQ(h.Latency(), 220500);
    // Mix was set to 30, so dry is 100 - 30. No parameter holds the dry share; the front-end
    // derives it when it pushes.
    EXPECT_EQ(p->recorder->calls.back()[0], 70.0f) << "dry is the complement of the mix";
    EXPECT_EQ(p->recorder->calls.back()[2], 30.0f);
    h.HostSet(ER::kOriginalDelay, 51);
    h.RunBlock(64);
    EXPECT_EQ(h.Latency(), 26019) << "590 ms, truncated";

    FrontEndHost h48(kEnvelopeReverbId, 48000.0f, 2, 2);
    h48.HostSet(ER::kOriginalDelay, 100);
    h48.RunBlock(64);
    EXPECT_EQ(h48.Latency(), 240000);
}

// Calls the point function directly, without a host. The seven points are: the end of the predelay
// on the base line and again on the floor, the attack's peak, the ends of decay and hold, and the
// release's end on the floor and on the base line.
TEST(EnvelopeReverb, OutlinePointsFollowTheSixEnvelopeValues) {
    using P = ER::Point;
    const struct {
        float a, b, c, s, d, e;
        // Pairs of x and y. Each segment is cut to whole pixels before it is added: at k = 400 /
        // 60, 10 ms make 66 and 20 ms make 133, so the last x is 4 x 66 + 133 = 397, not 400. The
        // sustain height runs from 88 at 0 to 10 at 100, so 50 gives 88 - 39 = 49.
        std::vector<int32_t> xy;
    } rows[] = {
        // The factory setting: k = 400 / 60.
        {10, 10, 10, 100, 10, 20, {66, 100, 66, 88, 132, 10, 198, 10, 264, 10, 397, 88, 397, 100}},
        // Sustain 0 holds at the floor, 50 halfway down.
        {10, 10, 10, 0, 10, 20, {66, 100, 66, 88, 132, 10, 198, 88, 264, 88, 397, 88, 397, 100}},
        {10, 10, 10, 50, 10, 20, {66, 100, 66, 88, 132, 10, 198, 49, 264, 49, 397, 88, 397, 100}},
        // All five at 1000 ms: segments of 80 pixels.
        {1000, 1000, 1000, 100, 1000, 1000, {80, 100, 80, 88, 160, 10, 240, 10, 320, 10, 400, 88, 400, 100}},
    };
    for (const auto& r : rows) {
        P p[7];
        ER::EnvelopePoints(r.a, r.b, r.c, r.s, r.d, r.e, ER::kGraphH, p);
        // Flattened into one list so that a mismatch prints all seven points at once.
        std::vector<int32_t> xy;
        for (const P& q : p)
            xy.push_back(q.x), xy.push_back(q.y);
        EXPECT_EQ(xy, r.xy) << "sustain " << r.s << ", times " << r.a;
    }
}

// Energy of the wet tail in 10 ms windows after an impulse (dry share 0). The impulse comes after
// 0.25 s: a new envelope clears the kernel's lines over its first blocks, which stay silent.
std::vector<double> TailWindows(int32_t release_step, int32_t hold_step) {
    // A fresh host for every call, so no tail from an earlier setting leaks into this one. The
    // arguments are steps, not milliseconds: both tables give 10 + 10 x step.
    FrontEndHost h(kEnvelopeReverbId, 44100.0f, 1, 1);
    h.HostSet(ER::kMix, 100);
    h.HostSet(ER::kRelease, release_step);
    h.HostSet(ER::kHold, hold_step);
    constexpr size_t kAt = 11025;
    // Leaves one second after the impulse, enough for 100 windows of 441 samples if the output is
    // as long as the input.
    Signal in(1, std::vector<float>(kAt + 44100, 0.0f));
    in[0][kAt] = 1.0f;
    const Signal out = h.Run(in, 512);
    std::vector<double> windows;
    // Windows are counted from the impulse, so index 30 means 300 ms after it. A remainder shorter
    // than 441 samples at the end is dropped.
    for (size_t at = kAt; at + 441 <= out[0].size(); at += 441) {
        double e = 0;
        for (size_t i = at; i < at + 441; ++i)
            e += double(out[0][i]) * out[0][i];
        windows.push_back(e);
    }
    return windows;
}

// The last 10 ms window whose energy is above 1/1000 of the loudest one.
size_t TailEnd(const std::vector<double>& w) {
    // The list must not be empty, because the maximum is dereferenced. The limit is relative to
    // the loudest window, so the result does not depend on the overall level; for pure silence the
    // answer is 0.
    const double peak = *std::max_element(w.begin(), w.end());
    size_t last = 0;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] > peak * 1e-3) last = i;
    return last;
}

// Window counts stand for time in units of 10 ms. The settings differ in one parameter at a time,
// so each comparison shows the effect of hold alone and then of release alone.
TEST(EnvelopeReverb, TheTailEndsWhereTheEnvelopeSaysAndGrowsWithHoldAndRelease) {
    // Gated Reverb: 10 + 10 + 10 + 10 + 20 ms of envelope, then the diffusers' own short ring.
    const size_t gated = TailEnd(TailWindows(1, 0));
    EXPECT_GE(gated, 3u);
    EXPECT_LE(gated, 20u) << "the gate closes within about 200 ms";
    const size_t held = TailEnd(TailWindows(1, 30)); // hold 310 ms
    // Hold grows from 10 to 310 ms, which is 30 windows. The limits of 20 and 45 bracket that and
    // leave room for the ring of the diffusers.
    EXPECT_GT(held, gated + 20);
    EXPECT_LT(held, gated + 45);
    const size_t released = TailEnd(TailWindows(49, 30)); // release 500 ms
    // Release grows from 20 to 500 ms, or 48 windows, but only 10 more are demanded: the level
    // falls during the release and passes the 1/1000 limit before the release is over.
    EXPECT_GT(released, held + 10);
}

// ---- small reverb with panel ----

using SR = SmallReverbPanelPlugin;

// Keeps two lists because the kernel is fed in two ways, by one call for the main set and by
// single calls for modulation values. The tests check which of the two a change uses.
class GarnetRecorder : public SmallReverbKernel {
public:
    std::vector<Values> calls;      // the full sets
    std::vector<Values> modulation; // (index, value)
    int32_t SmallReverbKernelSetParams(float mix, float pre, float refl, float size, float high, float low,
                                       float density, float rate) override {
        calls.push_back({mix, pre, refl, size, high, low, density, rate});
        return SmallReverbKernel::SmallReverbKernelSetParams(mix, pre, refl, size, high, low, density, rate);
    }
    int32_t SmallReverbKernelSetModulation(int32_t index, float value) override {
        // The index is stored as a float so that the pair fits the same list type as the full
        // sets.
        modulation.push_back({float(index), value});
        return SmallReverbKernel::SmallReverbKernelSetModulation(index, value);
    }
};

class RecordingGarnetVerb : public SmallReverbPanelPlugin {
public:
    // Borrowed like the other recorders' pointers; it is set when MakeKernel runs and does not
    // keep the kernel alive.
    GarnetRecorder* recorder = nullptr;

protected:
    std::unique_ptr<SmallReverbKernel> MakeKernel() override {
        auto k = std::make_unique<GarnetRecorder>();
        recorder = k.get();
        return k;
    }
};

// Follows the result word through three settings of one host: the initial endless tail, a finite
// one once Density drops to 90, and an endless one again when Reflectivity passes the limit.
TEST(SmallReverbPanel, ChamberSendsTheRoomAndTheTailIsEndlessAboveNinetyPercent) {
    auto* p = new RecordingGarnetVerb;
    FrontEndHost h(kSmallReverbPanelId, 44100.0f, 2, 2, 4096, p);
    ASSERT_TRUE(h.Ready());
    h.RunBlock(64);
    ASSERT_FALSE(p->recorder->calls.empty());
    // The cut frequencies are held as their nearest steps.
    const float high = ValueAt(*p, SR::kHighCut, h.StepOfValue(SR::kHighCut, 6000));
    // Goes from the wanted frequency to its step and back, which yields the very float the
    // parameter holds. The exact comparison of the whole set below needs that; 400 itself need not
    // be on the table.
    const float low = ValueAt(*p, SR::kLowCut, h.StepOfValue(SR::kLowCut, 400));
    EXPECT_NEAR(high, 6000, 60);
    EXPECT_NEAR(low, 400, 12);
    EXPECT_EQ(p->recorder->calls.back(), (Values{20, 20, 20, 100, high, low, 100, 44100}));
    // The largest positive 32-bit number stands for a tail without end.
    EXPECT_EQ(h.ResultWord(), 0x7fffffff);
    EXPECT_EQ(h.Latency(), 0);
    for (int32_t n = 1; n < SR::kParameterCount; ++n)
        EXPECT_EQ((p->GetParameter(n)->Flags() & 0x40) != 0, n >= SR::kDensity) << n;

    h.HostSet(SR::kDensity, 90);
    h.RunBlock(64);
    // 20 x 44100 = 882000 samples.
    EXPECT_EQ(h.ResultWord(), 882000) << "20 s of tail";
    h.HostSet(SR::kReflectivity, 95);
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), 0x7fffffff) << "the kernel's own endless tail";

    const struct {
        int32_t parameter, step;
        float value;
    } steps[] = {
        {SR::kPreDelay, 50, 50},         {SR::kPreDelay, 51, 52},         {SR::kPreDelay, 125, 200},
        {SR::kRoomsize, 1, 12},          {SR::kModulationInt, 1, 0.01f},  {SR::kModulationPhase, 17, 0},
        {SR::kModulationPhase, 0, -170}, {SR::kModulationPhase, 35, 180}, {SR::kModulationRate, 100, 100}};
    // The pre-delay moves by 1 up to step 50 and by 2 afterwards, so step 125 is 50 + 75 x 2 =
    // 200. The phase is -170 + 10 x step, which puts 0 at step 17 and 180 at step 35.
    for (const auto& r : steps)
        EXPECT_NEAR(ValueAt(*p, r.parameter, r.step), r.value, 1e-4f) << r.parameter << " step " << r.step;
}

// The list of modulation calls is cleared between stages, so each expectation sees only what one
// block sent. The order of the stages matters, because intensity 1 and the last rate are still in
// force when the sample rate changes.
TEST(SmallReverbPanel, ModulationValuesReachTheKernelOneByOneWithTheNextBlock) {
    auto* p = new RecordingGarnetVerb;
    FrontEndHost h(kSmallReverbPanelId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    GarnetRecorder& k = *p->recorder;
    // The kernel starts at rate 0: the first block sends the parameter's rate, nothing else.
    const float rate = FrontEndValue(*p, SR::kModulationRate);
    // Index 0 is the rate. One entry alone means that the other modulation values already agreed
    // with the kernel and were not sent.
    EXPECT_EQ(k.modulation, (std::vector<Values>{{0, rate}}));
    k.modulation.clear();

    h.HostSet(SR::kMix, 50);
    h.RunBlock(64);
    EXPECT_TRUE(k.modulation.empty()) << "Mix alone does not touch the modulation";

    h.HostSet(SR::kModulationRate, 60);
    EXPECT_TRUE(k.modulation.empty()) << "nothing reaches the kernel before the next block";
    h.RunBlock(64);
    EXPECT_EQ(k.modulation, (std::vector<Values>{{0, FrontEndValue(*p, SR::kModulationRate)}}));
    k.modulation.clear();

    // Two changes in one block, one of them a modulation value: it is carried too.
    h.HostSet(SR::kModulationInt, 100);
    h.HostSet(SR::kReflectivity, 70);
    h.RunBlock(64);
    // Index 1 is the intensity, and step 100 of its table is 1.0. The unchanged rate must not be
    // repeated, even though Reflectivity changed in the same block.
    EXPECT_EQ(k.modulation, (std::vector<Values>{{1, 1.0f}}));
    // The kernel scales the intensity by 200, so 1.0 becomes a depth of 200.
    EXPECT_FLOAT_EQ(k.modulationDepth, 200.0f);
    k.modulation.clear();

    // A new rate re-configures the kernel and sends everything again.
    p->SetSampleRate(48000.0f);
    h.RunBlock(64);
    EXPECT_EQ(k.calls.back().back(), 48000.0f);
    // Three entries mean all modulation values went out again, although none of them was moved.
    // Without that the kernel would run on with whatever its re-configuration left.
    ASSERT_EQ(k.modulation.size(), 3u);
    EXPECT_FLOAT_EQ(k.modulationDepth, 200.0f) << "the intensity again after the re-configure";
    EXPECT_FLOAT_EQ(k.lfoIncrement, 2.0f / 48000.0f * FrontEndValue(*p, SR::kModulationRate));
    EXPECT_EQ(h.ResultWord(), 0x7fffffff);
}

// ---- stereo spread and exciter ----

using SS = StereoSpreadPlugin;

// Takes the place of a row in the identity table, because this effect accepts two inputs with two
// outputs only.
TEST(StereoSpread, StereoOnlyLinkedEdgesAndHalfTheRateAsResult) {
    FrontEndHost h(kStereoSpreadId, 44100.0f, 2, 2);
    ASSERT_TRUE(h.Ready());
    BuiltinPlugin& p = h.Plugin();
    EXPECT_STREQ(PluginGetLongName(p), "StereoSpread");
    EXPECT_STREQ(PluginGetShortName(p), "Stereo");
    EXPECT_EQ(p.identity_flags, 0x20u);
    EXPECT_STREQ(PluginGetCategory(p), "Special");
    // Numbers run from 1 to kParameterCount - 1, so kParameterCount itself is the first one
    // without a parameter.
    EXPECT_EQ(p.GetParameter(SS::kParameterCount), nullptr);
    EXPECT_TRUE(p.SupportsChannelLayout(2, 2));
    for (auto io : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}})
        EXPECT_FALSE(p.SupportsChannelLayout(io.first, io.second)) << io.first << "/" << io.second;
    EXPECT_EQ(FrontEndHost(kStereoSpreadId, 44100.0f, 1, 1).InitResult(), kKernelInputsRefused);
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), 22050);

    // Lower set above Upper moves Upper along; Upper set below Lower moves Lower.
    h.HostSet(SS::kUpper, 60);
    h.HostSet(SS::kLower, 80);
    // The link acts inside HostSet, with no block in between: Lower 80 lifts Upper from 60 to 80,
    // and Upper 30 then takes Lower down with it.
    EXPECT_EQ(h.StepOf(SS::kUpper), 80);
    h.HostSet(SS::kUpper, 30);
    EXPECT_EQ(h.StepOf(SS::kLower), 30);
    EXPECT_EQ(h.StepOf(SS::kUpper), 30);
}

std::vector<int32_t> Pattern(int32_t sl, int32_t su, float a, float b, float order) {
    // The buffer has ten entries more than the width passed to BandPattern, and the resize
    // afterwards cuts them off, so comparisons see exactly one value per pixel column.
    std::vector<int32_t> v(SS::kGraphW + 10, 0);
    SS::BandPattern(sl, su, 100, 100, a, b, order, SS::kGraphW, SS::kGraphH, v.data());
    v.resize(SS::kGraphW);
    return v;
}

// Calls the pattern function without a panel and checks four shapes: a normal band, equal edges,
// intensities of opposite sign, and both edges at step 0.
TEST(StereoSpread, TheBandIsACosineBetweenTheEdgesWithDecayingTails) {
    // Steps 25 and 75, order 8: x 68 to 205, 3.5 periods, -60.4 at the lower edge.
    const auto v = Pattern(25, 75, 100, 100, 8);
    EXPECT_EQ(v[68], -60);
    EXPECT_EQ(v[205], 60) << "an odd number of half periods ends on the other sign";
    int32_t crossings = 0;
    // Counts changes between positive and not positive, so a value of 0 belongs to the negative
    // side. A cosine over 3.5 periods crosses zero twice a period, which makes 7.
    for (int32_t x = 69; x <= 205; ++x)
        crossings += (v[x] > 0) != (v[x - 1] > 0);
    EXPECT_EQ(crossings, 7);
    // The tails decay towards the graph's edges and never change sign after the first crossing.
    EXPECT_LT(std::abs(v[0]), std::abs(v[60]) + 1);
    EXPECT_LE(std::abs(v[273]), 1);

    // Equal steps 50 and 50 become 49 and 50: a band of x 134 to 137.
    const auto eq = Pattern(50, 50, 100, 100, 8);
    // With equal steps the lower one is moved down, so the band keeps a few pixels and still
    // starts at the full -60.
    EXPECT_EQ(eq[134], -60);
    EXPECT_NE(eq[137], 0);

    // Opposite intensities cross zero amplitude in the middle of the band.
    const auto opp = Pattern(25, 75, -100, 100, 2);
    // Intensity a is negative here, which turns the usual -60 at the lower edge into +60. Half of
    // the 137 pixels further on, the amplitude has passed from -100 to about 0.
    EXPECT_EQ(opp[68], 60);
    EXPECT_LE(std::abs(opp[68 + 137 / 2]), 1);

    // Both at step 0: no band width, the single point at amplitude a and its decay.
    const auto zero = Pattern(0, 0, 100, 100, 8);
    EXPECT_EQ(zero[0], -60);
    // Each value may at most equal the one before it in size, so the decay from the single point
    // never swells again. ASSERT stops at the first column that breaks this.
    for (int32_t x = 1; x < SS::kGraphW; ++x)
        ASSERT_LE(std::abs(zero[x]), std::abs(zero[x - 1])) << x;
}

TEST(StereoSpread, AMonoSignalComesOutDecorrelatedBetweenTheEdges) {
    FrontEndHost h(kStereoSpreadId, 44100.0f, 2, 2);
    Signal in = FrontEndHost::Noise(5, 44100, 1);
    // Both channels are the same noise, so their correlation at the input is exactly 1. Appending
    // a vector's own element is allowed by the standard library.
    in.push_back(in[0]);
    const Signal out = h.Run(in, 512);
    double lr = 0, ll = 0, rr = 0;
    // The first 4410 samples, a tenth of a second, are left out of the sums so that the start of
    // the processing does not count.
    for (size_t i = 4410; i < out[0].size(); ++i)
        lr += double(out[0][i]) * out[1][i], ll += double(out[0][i]) * out[0][i],
            rr += double(out[1][i]) * out[1][i];
    // The two energies in the denominator make the measure independent of level. The check that ll
    // is above 0 rules out a silent left channel.
    const double correlation = lr / std::sqrt(ll * rr);
    EXPECT_LT(correlation, 0.9) << "the bands of opposite polarity pull the channels apart";
    EXPECT_GT(ll, 0.0);
}

using EX = ExciterPlugin;

// Follows the kernel's answer to the last push through a rate that forces a clamp and back again.
TEST(Exciter, InitSendsTheKernelsRangeAndAClampedValueAnswers1005) {
    FrontEndHost h(kExciterId, 44100.0f, 2, 2);
    // The cast is valid because this number is registered for the exciter's front-end.
    auto& p = static_cast<EX&>(h.Plugin());
    h.RunBlock(64);
    EXPECT_EQ(p.PushAnswer(), 0);
    EXPECT_EQ(h.ResultWord(), 0) << "the result word is left alone";
    EXPECT_FLOAT_EQ(ValueAt(p, EX::kHarmonics, 50), 50.0f) << "200 x (s / 100)^2";
    EXPECT_FLOAT_EQ(ValueAt(p, EX::kHarmonics, 100), 200.0f);
    // With 200 x (s / 100)^2, step 32 gives 20.48 and step 31 gives 19.22, so 20 is nearer to 32.
    EXPECT_EQ(h.StepOf(EX::kHarmonics), 32) << "20 %";
    p.SetSampleRate(8000.0f);
    h.RunBlock(64);
    // At 8000 Hz the kernel has to clamp a value it accepts at 44100 Hz. No parameter changed; the
    // rate alone causes the answer.
    EXPECT_EQ(p.PushAnswer(), kKernelClamped);
    p.SetSampleRate(44100.0f);
    h.RunBlock(64);
    // The answer belongs to the latest push and does not stick: back at the old rate it is 0
    // again.
    EXPECT_EQ(p.PushAnswer(), 0);
}

// Amplitude of `hz` over whole cycles.
double Tone(const std::vector<float>& x, size_t from, size_t n, double hz) {
    // There is no window here, so `hz` must fit a whole number of cycles into n samples at 44100
    // Hz or neighbouring tones leak in. For example, 4410 samples are 0.1 s, and 4000 Hz makes
    // exactly 400 cycles in them.
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        re += x[from + i] * std::cos(2 * M_PI * hz * double(i) / 44100.0);
        im -= x[from + i] * std::sin(2 * M_PI * hz * double(i) / 44100.0);
    }
    return 2.0 * std::hypot(re, im) / double(n);
}

// The sine lies at 2000 Hz, so its second harmonic is read at 4000 Hz and its third at 6000 Hz.
// The two colors differ in which of these they raise.
TEST(Exciter, ColorOneAddsMostlyEvenHarmonicsAndColorTwoOnlyOddOnes) {
    const Signal sine = FrontEndHost::Sine(2000, 44100, 22050, 1, 0.5f);
    struct Parts {
        double h2, h3;
    };
    auto run = [&](int32_t color) {
        // Every run builds a new host, so no filter state from the first color reaches the second
        // measurement.
        FrontEndHost h(kExciterId, 44100.0f, 1, 1);
        h.HostSet(EX::kColor, color);
        h.HostSet(EX::kHarmonics, 50);
        const Signal out = h.Run(sine, 512);
        return Parts{Tone(out[0], 4410, 4410, 4000), Tone(out[0], 4410, 4410, 6000)};
    };
    const Parts one = run(0), two = run(1);
    EXPECT_GT(one.h2, 4 * one.h3) << "the asymmetric quadratic: mostly even";
    EXPECT_GT(two.h3, 1000 * two.h2) << "the odd cubic: no even harmonic at all";
    // The ratios above would also hold between two tiny numbers. These floors make sure that each
    // color really adds its harmonic.
    EXPECT_GT(one.h2, 0.05);
    EXPECT_GT(two.h3, 0.01);
}

// ---- denoiser and spectral gate ----

using DN = DenoiserPlugin;
using SG = SpectralGatePlugin;

// Thirteen values per call. The tests read the threshold at index 0, the sub energy at 2, the
// centre at 5, the bandwidth at 7, the low level at 9 and the rate at 12.
class GateRecorder : public SpectralGateKernel {
public:
    std::vector<Values> calls;
    int32_t SpectralGateKernelSetParams(float thr, float env, float sub, float super, float speed,
                                        float centre, float cmod, float width, float wmod, float low,
                                        float high, float gain, float rate) override {
        calls.push_back({thr, env, sub, super, speed, centre, cmod, width, wmod, low, high, gain, rate});
        return SpectralGateKernel::SpectralGateKernelSetParams(thr, env, sub, super, speed, centre, cmod,
                                                               width, wmod, low, high, gain, rate);
    }
};

class RecordingSpectralGate : public SpectralGatePlugin {
public:
    // Set by MakeKernel to the kernel it hands out, and not owned here.
    GateRecorder* recorder = nullptr;

protected:
    std::unique_ptr<SpectralGateKernel> MakeKernel() override {
        auto k = std::make_unique<GateRecorder>();
        recorder = k.get();
        return k;
    }
};

// Latency and result word are checked for both spectral effects; the rest concerns the gate, whose
// kernel takes its frequencies as percentages of the sample rate.
TEST(SpectralEffects, FrameLatencyResultWordAndTheGatesBandAsPercentagesOfTheRate) {
    for (int32_t id : {kDenoiserId, kSpectralGateId}) {
        FrontEndHost h(id, 44100.0f, 2, 2);
        // Read before any block has run, so the latency must already be known after construction.
        // The result word is only read after a block.
        EXPECT_EQ(h.Latency(), 1024) << id;
        h.RunBlock(64);
        EXPECT_EQ(h.ResultWord(), 2048) << id;
        EXPECT_EQ(h.Latency(), 1024) << id;
    }
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        auto* p = new RecordingSpectralGate;
        FrontEndHost h(kSpectralGateId, rate, 2, 2, 4096, p);
        h.RunBlock(64);
        ASSERT_FALSE(p->recorder->calls.empty());
        const Values& c = p->recorder->calls.back();
        ASSERT_EQ(c.size(), 13u);
        // 1000 Hz is held as its nearest step; its share of the rate is what the kernel gets.
        const float centre = FrontEndValue(*p, SG::kCenter);
        EXPECT_NEAR(centre, 1000.0f, 25.0f);
        EXPECT_FLOAT_EQ(c[5], 100.0f * centre / rate);
        EXPECT_NEAR(100.0f * 1000.0f / 44100.0f, 2.2676f, 1e-4f) << "the share of an exact 1000 Hz";
        // 20000 Hz make about 45.35 % at 44100 Hz and 41.667 % at 48000 Hz. Index 7 is used
        // because the centre's modulation stands between centre and bandwidth.
        EXPECT_FLOAT_EQ(c[7], 100.0f * 20000.0f / rate) << "the bandwidth after the centre's modulation";
        if (rate == 48000.0f) {
            EXPECT_NEAR(c[7], 41.667f, 1e-3f);
        }
        EXPECT_EQ(c[0], -30.0f);
        EXPECT_EQ(c[2], -20.0f);
        EXPECT_EQ(c[9], -100.0f);
        EXPECT_EQ(c[12], rate);
    }
    // Env-Tracking is the one parameter without a panel control.
    FrontEndHost g(kSpectralGateId, 44100.0f, 2, 2);
    // Compares two truth values, so the test fails both when the bit is missing on Env-Tracking
    // and when another parameter carries it.
    for (int32_t n = 1; n < SG::kParameterCount; ++n)
        EXPECT_EQ((g.Plugin().GetParameter(n)->Flags() & 0x40) != 0, n == SG::kEnvTracking) << n;
}

TEST(SpectralEffects, GateElementsAreWholeDecibelsShiftedByAHundred) {
    FrontEndHost h(kSpectralGateId, 44100.0f, 2, 2);
    auto& p = static_cast<SG&>(h.Plugin());
    int32_t e[8];
    // Reads the parameters directly, so no block and no open panel are needed. Index 0 is not
    // used; the elements start at 1.
    p.GraphElements(e);
    EXPECT_EQ(e[1], 0) << "Low Level -100 dB";
    EXPECT_EQ(e[4], 80) << "Sub Energy -20 dB";
    EXPECT_EQ(e[5], 70) << "Threshold -30 dB";
    // Not every element is in decibels: this one is the bandwidth in hertz, and the next is the
    // centre given as a step.
    EXPECT_EQ(e[6], 20000);
    EXPECT_EQ(e[7], h.StepOf(SG::kCenter));
    h.HostSet(SG::kLowLevel, 120);
    p.GraphElements(e);
    EXPECT_EQ(e[1], 120) << "+20 dB";
}

// A loud tone and quiet noise go through together. The tone must come out at nearly its old level
// while the noise between the tone and the upper end drops.
TEST(SpectralEffects, TheDenoiserLowersNoiseUnderTheThresholdAndKeepsALoudTone) {
    const size_t n = 44100;
    Signal in = FrontEndHost::Noise(11, n, 1, 0.003f); // about -50 dB
    const Signal tone = FrontEndHost::Sine(1000, 44100, n, 1, 0.5f);
    for (size_t i = 0; i < n; ++i)
        in[0][i] += tone[0][i];
    FrontEndHost h(kDenoiserId, 44100.0f, 1, 1);
    // The threshold lies between the two parts: the noise is near -50 dB and the tone of amplitude
    // 0.5 near -6 dB.
    h.HostSet(DN::kThreshold, 70); // -30 dB
    const Signal out = h.Run(in, 512);
    // Compare the output with the input 1024 samples earlier.
    const size_t from = 11025, len = 22050;
    std::vector<float> delayed(in[0].begin(), in[0].end());
    // Zeros in front shift the input by the effect's latency of 1024 samples, so both measurements
    // cover the same piece of signal.
    delayed.insert(delayed.begin(), 1024, 0.0f);
    // The kernel's window carries 1 dB of gain.
    EXPECT_NEAR(Tone(out[0], from, len, 1000) / Tone(delayed, from, len, 1000), 1.122, 0.05);
    // The noise at a frequency far from the tone.
    double before = 0, after = 0;
    // Four frequencies are added up because the strength of noise at a single one varies by
    // chance. All four fit whole cycles into the 22050 samples, as Tone requires.
    for (double f : {5000.0, 7000.0, 9000.0, 11000.0})
        before += Tone(delayed, from, len, f), after += Tone(out[0], from, len, f);
    EXPECT_LT(after, before * 0.3) << "at least 10 dB less noise";
}

// Three equal tones go in, one inside the band and one on either side. The threshold is opened
// fully, so that only the band decides what passes.
TEST(SpectralEffects, TheGatePassesItsBandAndDropsTheLevelsOutsideIt) {
    const size_t n = 44100;
    Signal in = FrontEndHost::Sine(500, 44100, n, 1, 0.2f);
    for (double f : {3000.0, 8000.0}) {
        const Signal s = FrontEndHost::Sine(f, 44100, n, 1, 0.2f);
        for (size_t i = 0; i < n; ++i)
            in[0][i] += s[0][i];
    }
    FrontEndHost h(kSpectralGateId, 44100.0f, 1, 1);
    // The band reaches the bandwidth to either side of the centre: 2 to 4 kHz.
    h.HostSet(SG::kCenter, h.StepOfValue(SG::kCenter, 3000));
    // The frequencies are given in hertz and turned into the nearest steps, so the real edges may
    // differ slightly from 2 and 4 kHz. The tones lie well away from them.
    h.HostSet(SG::kBandwidth, h.StepOfValue(SG::kBandwidth, 1000));
    h.HostSet(SG::kThreshold, 0); // -100 dB: everything is above it
    const Signal out = h.Run(in, 512);
    const size_t from = 11025, len = 22050;
    const double inside = Tone(out[0], from, len, 3000);
    // Half of the input's 0.2 must survive. Without this floor, the comparisons below would say
    // little about a gate that is shut for everything.
    EXPECT_GT(inside, 0.1);
    EXPECT_LT(Tone(out[0], from, len, 500), inside * 0.05) << "Low Level -100 dB";
    EXPECT_LT(Tone(out[0], from, len, 8000), inside * 0.05) << "High Level -100 dB";
}

// ---- sub bass ----

using SB = SubBassPlugin;

// Ten values per call, in the order dry, mix, both ratios, centre and width of the high band,
// centre and width of the low band, wet, rate.
class SubBassRecorder : public SubBassKernel {
public:
    std::vector<Values> calls;
    int32_t SubBassKernelSetParams(float dry, float mix, float rh, float rl, float ch, float wh, float cl,
                                   float wl, float wet, float rate) override {
        calls.push_back({dry, mix, rh, rl, ch, wh, cl, wl, wet, rate});
        return SubBassKernel::SubBassKernelSetParams(dry, mix, rh, rl, ch, wh, cl, wl, wet, rate);
    }
};

class RecordingSubBass : public SubBassPlugin {
public:
    // Points into the kernel that MakeKernel gives away; it is null until then and must not be
    // used after that kernel is gone.
    SubBassRecorder* recorder = nullptr;

protected:
    std::unique_ptr<SubBassKernel> MakeKernel() override {
        auto k = std::make_unique<SubBassRecorder>();
        recorder = k.get();
        return k;
    }
};

TEST(SubBass, DeepBassSendsAllTenValuesAtEveryPushAndTheTailIsEndless) {
    auto* p = new RecordingSubBass;
    FrontEndHost h(kSubBassId, 44100.0f, 2, 2, 4096, p);
    ASSERT_TRUE(h.Ready());
    EXPECT_EQ(h.InitResult(), 0);
    h.RunBlock(64);
    // Exactly one call for the first block, so the whole set goes out once and not once per
    // parameter.
    ASSERT_EQ(p->recorder->calls.size(), 1u);
    // Returns the value the parameter really holds for a wanted one, by way of its nearest step.
    // That allows the exact comparison of the whole list; the tolerances below then check that the
    // table comes close enough to the wanted values.
    auto nearest = [&](int32_t n, float v) { return ValueAt(*p, n, h.StepOfValue(n, v)); };
    const Values expected{100,
                          50,
                          2,
                          2,
                          nearest(SB::kCenterHigh, 83),
                          nearest(SB::kBandwidthHigh, 0.22f),
                          nearest(SB::kCenterLow, 59),
                          nearest(SB::kBandwidthLow, 0.4f),
                          nearest(SB::kWet, 100),
                          44100};
    EXPECT_EQ(p->recorder->calls[0], expected);
    EXPECT_NEAR(expected[4], 83, 2);
    EXPECT_NEAR(expected[5], 0.22f, 0.03f);
    EXPECT_NEAR(expected[6], 59, 2);
    EXPECT_NEAR(expected[7], 0.4f, 0.05f) << "the steps are 29 % apart";
    EXPECT_NEAR(expected[8], 100, 3);
    EXPECT_EQ(h.ResultWord(), 0x7fffffff);
    EXPECT_FLOAT_EQ(ValueAt(*p, SB::kWet, 50), 125.0f) << "500 x (s / 100)^2";
    // The ratio is step + 1, the same rule by which the panel test reaches ratio 8 with step 7.
    EXPECT_FLOAT_EQ(ValueAt(*p, SB::kRatioLow, 6), 7.0f);

    // Only Dry moved: all ten values go again.
    h.HostSet(SB::kDry, 40);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->calls.size(), 2u);
    // Starts from the first set and changes only the dry value at index 0, so any other value that
    // moved along would show.
    Values moved = expected;
    moved[0] = 40;
    EXPECT_EQ(p->recorder->calls[1], moved);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->calls.size(), 2u) << "no change, no push";
}

// The tone sits on the centre of the high band, and at ratio 2 the kernel should answer at half
// its frequency. Near 83 Hz that is about 41.5 Hz, inside the 30 to 60 Hz range searched.
TEST(SubBass, ASineAtTheHighBandsCentreGainsAToneAnOctaveBelow) {
    FrontEndHost h(kSubBassId, 44100.0f, 1, 1);
    // Takes the dry signal out, so that what is measured comes from the effect.
    h.HostSet(SB::kDry, 0);
    const float centre = FrontEndValue(h.Plugin(), SB::kCenterHigh);
    const Signal in = FrontEndHost::Sine(centre, 44100, 88200, 1, 0.5f);
    const Signal out = h.Run(in, 512);
    // Uses the second of two seconds. A full second spans some forty cycles of the low tone, and
    // the first one gives the effect time to settle.
    const size_t from = 44100, len = 44100;
    const double sub = Peak(out[0], from, len, 30, 60, 44100);
    EXPECT_NEAR(sub, centre / 2.0, 1.5) << "ratio 2";
    EXPECT_GT(Level(out[0], from, len, sub, 44100), 0.02);
    // Shows that the low tone was made by the effect: the input has practically nothing at half
    // the centre frequency.
    EXPECT_LT(Level(in[0], from, len, centre / 2.0, 44100), 1e-3) << "not in the input";
}

} // namespace
} // namespace mizar::plugins::effects
