// The filter, equaliser and helper front-ends without panels on the test host: identities, the
// tuples each push hands its kernels, which sections run, layouts and result words, and measured
// responses beside the kernels' own and beside sox.
#include "plugins/effects/equalisers.h"
#include "plugins/effects/filters.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/utilities.h"
#include "recording_kernels.h"
#include "tone_response.h"

#include "plugins/framework/library.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;
using test::Call;

// Values are kept as steps: a frequency lands within one step of a 119-step logarithmic scale over
// three decades (6 %) of its nominal value.
constexpr float kStepShare = 0.06f;

// Does for this file's tests what its namesake does for the fat EQ's. Both sit in unnamed
// namespaces, so the two types don't clash when the files are linked together.
struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

TEST(FilterFrontEnds, TheLibraryMakesEachWithItsIdentity) {
    // One row per front-end, compared field by field below. The parameter count includes parameter
    // 0, so "Low Cut" with 3 has two parameters of its own.
    const struct {
        int32_t id;
        const char *name, *short_name;
        int32_t version;
        uint32_t flags;
        int32_t spare1, spare2;
        const char* category;
        int32_t parameters; // parameter 0 included
    } rows[] = {
        {kHighPassId, "High Pass Filter", "HiPass", 10, 0, 0, 0, "EQ", 4},
        {kLowPassId, "Low Pass Filter", "LoPass", 10, 0, 0, 0, "EQ", 4},
        {kLowCutId, "Low Cut", "LowCut", 1, 0x3, 0, 0, "EQ", 3},
        {kHighCutId, "High Cut", "HighCut", 1, 0x3, 0, 0, "EQ", 3},
        {kLowShelfId, "Low Shelving EQ", "LoShlv", 1, 0x7, 0, 0, "EQ", 3},
        {kHighShelfId, "High Shelving EQ Filter", "HiShlv", 1, 0x7, 0, 0, "EQ", 3},
        {kParametricEqId, "Parametric EQ", "ParEQ", 1, 0x17, 0, 0, "EQ", 4},
        {kDjEqId, "DJ EQ", "DJ EQ", 10, 0, 0, 0, "EQ", 6},
        {kCompactEqId, "Garnet EQ", "GarnetEQ", 10, 0, 0, 0, "EQ", 8},
        {kVolumeId, "Volume", "Volume", 10, 0, 2025, 125, "Helper", 3},
        {kDirectionMixerId, "DirMixer", "DirMixer", 10, 0, 2026, 126, "Helper", 4},
        {kTestOscillatorId, "Oscillator", "Osc.", 10, 0, 2010, 110, "Special", 16},
    };
    for (const auto& r : rows) {
        // Names the row in a failure message, as the checks are the same for all rows. A failed
        // ASSERT still ends the whole test, not just the row.
        SCOPED_TRACE(r.name);
        // The direction mixer refuses one channel and the oscillator refuses two, so no single
        // layout would do for the whole table.
        const int32_t channels = r.id == kDirectionMixerId ? 2 : 1;
        FrontEndHost h(r.id, 44100.0f, channels, channels);
        ASSERT_TRUE(h.Ready());
        EXPECT_EQ(h.InitResult(), 0);
        BuiltinPlugin& p = h.Plugin();
        EXPECT_STREQ(PluginGetLongName(p), r.name);
        EXPECT_STREQ(PluginGetShortName(p), r.short_name);
        EXPECT_EQ(PluginGetId(p), r.id);
        EXPECT_EQ(PluginGetVersion(p), r.version);
        EXPECT_EQ(p.identity_flags, r.flags);
        EXPECT_EQ(p.spare_word_1, r.spare1);
        EXPECT_EQ(p.spare_word_2, r.spare2);
        EXPECT_STREQ(PluginGetCategory(p), r.category);
        EXPECT_EQ(p.ParameterCount(), r.parameters);
    }
}

// A front-end of class P with the recorder R as its kernel, on a host.
template <class P, class R, class K> struct Recorded {
    // The plug-in is made first and then handed to the host, so the host drives this very object
    // while the test keeps a typed pointer to it.
    explicit Recorded(int32_t id, int32_t channels = 2, float rate = 44100.0f)
        : plugin(new test::WithRecorder<P, R, K>), host(id, rate, channels, channels, 4096, plugin) {}
    // Must stay declared before host: members are initialised in declaration order, and the host's
    // constructor is given this pointer.
    test::WithRecorder<P, R, K>* plugin;
    FrontEndHost host;
    void Block(int32_t frames = 256) { host.RunBlock(frames); }
    // The live log, not a copy: it grows with each push, so a reference to one of its entries may
    // dangle after the next block.
    std::vector<Call>& Calls() { return plugin->recorder->log.calls; }
};

using LowCut = Recorded<LowCutPlugin, test::PassRecorder<HighPassKernel>, PassFilterKernel>;
using HighPass = Recorded<HighPassPlugin, test::PassRecorder<HighPassKernel>, PassFilterKernel>;
using LowShelf = Recorded<LowShelfPlugin, test::SectionRecorder<ShelvingEqKernel>, FirstOrderEqSection>;

TEST(FilterPushes, TheCutsPushOrder3And10msWhateverTheirPlaceholderHolds) {
    LowCut r(kLowCutId, 2, 48000.0f);
    r.Block();
    ASSERT_EQ(r.Calls().size(), 1u);
    // Read back so that the tuple below can be compared exactly; only the distance from the
    // nominal 400 Hz needs a tolerance.
    const float hz = r.host.Plugin().GetParameter(LowCutPlugin::kFrequency)->GetValue();
    EXPECT_NEAR(hz, 400, 400 * kStepShare) << "400 Hz on the parameter's step grid";
    EXPECT_EQ(r.Calls()[0], (Call{hz, 3, 10, 48000}));
    // The placeholder has one entry; a host that sends it again still gets a full push.
    r.host.SetValue(LowCutPlugin::kPlaceholder, 0.0f, kSourceForced);
    r.Block();
    ASSERT_EQ(r.Calls().size(), 2u);
    EXPECT_EQ(r.Calls()[1], (Call{hz, 3, 10, 48000}));
    char text[32];
    PluginParameterValueText(r.host.Plugin(), LowCutPlugin::kPlaceholder, text, sizeof text, 0);
    EXPECT_STREQ(text, "n/a");

    Recorded<HighCutPlugin, test::PassRecorder<LowPassKernel>, PassFilterKernel> cut(kHighCutId);
    cut.Block();
    ASSERT_EQ(cut.Calls().size(), 1u);
    EXPECT_NEAR(cut.Calls()[0][0], 7000, 7000 * kStepShare);
    // Leaves out the first entry, which is only near its nominal value and is checked above. The
    // rest is exact: order 3, 10 ms and the helper's default rate.
    EXPECT_EQ(Call(cut.Calls()[0].begin() + 1, cut.Calls()[0].end()), (Call{3, 10, 44100}));
}

TEST(FilterPushes, FreshFiltersPushTheirDefaults) {
    HighPass hp(kHighPassId);
    hp.Block();
    ASSERT_EQ(hp.Calls().size(), 1u);
    // The tuple runs frequency, order, smoothing time in ms, rate. Frequency and time come from
    // stepped scales and get a tolerance; the order is a whole number and must match exactly.
    EXPECT_NEAR(hp.Calls()[0][0], 400, 400 * kStepShare);
    EXPECT_EQ(hp.Calls()[0][1], 3.0f);
    EXPECT_NEAR(hp.Calls()[0][2], 20, 20 * kStepShare);
    EXPECT_EQ(hp.Calls()[0][3], 44100.0f);

    LowShelf ls(kLowShelfId);
    ls.Block();
    ASSERT_EQ(ls.Calls().size(), 1u);
    EXPECT_NEAR(ls.Calls()[0][0], 100, 100 * kStepShare);
    // After the frequency come the gain, the glide flag and the rate.
    EXPECT_EQ(Call(ls.Calls()[0].begin() + 1, ls.Calls()[0].end()), (Call{0, 1, 44100}));

    Recorded<HighShelfPlugin, test::SectionRecorder<EqSectionKernel>, FirstOrderEqSection> hs(kHighShelfId);
    hs.Block();
    ASSERT_EQ(hs.Calls().size(), 1u);
    EXPECT_NEAR(hs.Calls()[0][0], 10000, 10000 * kStepShare);
    EXPECT_EQ(hs.Calls()[0][1], 0.0f);
}

TEST(FilterPushes, ChangesBetweenBlocksGiveOnePushWithTheLastValue) {
    HighPass hp(kHighPassId);
    hp.Block();
    hp.host.SetValue(HighPassPlugin::kFrequency, 1000.0f, kSourceNormal);
    hp.host.SetValue(HighPassPlugin::kFrequency, 2000.0f, kSourceNormal);
    // Setting a value only marks it; the kernel hears of it when a block runs. Both sets therefore
    // end in one call that carries 2000 Hz, and 1000 Hz is never pushed.
    EXPECT_EQ(hp.Calls().size(), 1u) << "nothing before the block";
    hp.Block();
    ASSERT_EQ(hp.Calls().size(), 2u);
    // 60 Hz is 3 %, half of a 6 % step, which is as far as rounding to the nearest step can move
    // the value.
    EXPECT_NEAR(hp.Calls()[1][0], 2000, 60);
    hp.Block();
    // A push for every block would redesign the filter for nothing.
    EXPECT_EQ(hp.Calls().size(), 2u) << "no change, no push";
    // A new rate alone still redesigns the filter.
    hp.plugin->SetSampleRate(96000.0f);
    hp.Block();
    ASSERT_EQ(hp.Calls().size(), 3u);
    EXPECT_EQ(hp.Calls()[2][3], 96000.0f);
    // Exactly equal, since only the rate has changed and the frequency is read from the same step.
    EXPECT_EQ(hp.Calls()[2][0], hp.Calls()[1][0]);
}

TEST(FilterParameters, GainsReadWithTheirSignAndCarryTheHostBits) {
    FrontEndHost h(kLowShelfId, 44100.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    char text[32];
    // The text functions take steps, so StepOfValue first turns 6 dB into the step of parameter 1,
    // the gain.
    PluginParameterValueText(p, ShelfFrontEnd::kGain, text, sizeof text, h.StepOfValue(1, 6.0f));
    EXPECT_STREQ(text, "+6.0");
    PluginParameterValueText(p, ShelfFrontEnd::kGain, text, sizeof text, h.StepOfValue(1, -6.0f));
    EXPECT_STREQ(text, "-6.0");
    // Both bits have to be set; the others aren't looked at.
    EXPECT_EQ(PluginParameterFlagsOf(p, 1) & 0xc00u, 0xc00u);
    EXPECT_EQ(PluginParameterStepCount(p, 1), 72);
    // 119 steps over three decades make each step a factor of 10^(3/119), about 1.06. That is
    // where the 6 % in kStepShare comes from.
    EXPECT_EQ(PluginParameterStepCount(p, 2), 119);
    PluginParameterUnit(p, 2, text, sizeof text);
    EXPECT_STREQ(text, "Hz");

    FrontEndHost hp(kHighPassId, 44100.0f, 1, 1);
    PluginParameterUnit(hp.Plugin(), HighPassPlugin::kOrder, text, sizeof text);
    EXPECT_STREQ(text, "n");
    EXPECT_EQ(PluginParameterStepCount(hp.Plugin(), HighPassPlugin::kOrder), 11);
    PluginParameterUnit(hp.Plugin(), HighPassPlugin::kSmoothing, text, sizeof text);
    EXPECT_STREQ(text, "ms");
}

TEST(FilterLayouts, RefusedLayoutsAnswerTheKernelsCode) {
    // Each row is a layout that the front-end must refuse, with the code that Init has to answer.
    // Where the channel numbers differ the code is the outputs' one; for three channels, and for
    // one on the direction mixer, it is the inputs' one.
    const struct {
        int32_t id, in, out, answer;
    } cases[] = {
        {kHighPassId, 1, 2, kKernelOutputsRefused},
        {kLowShelfId, 3, 3, kKernelInputsRefused},
        {kParametricEqId, 2, 1, kKernelOutputsRefused},
        // Three refusing sections answer the first code, not their sum.
        {kDjEqId, 3, 3, kKernelInputsRefused},
        {kCompactEqId, 1, 2, kKernelOutputsRefused},
        {kVolumeId, 2, 1, kKernelOutputsRefused},
        {kDirectionMixerId, 1, 1, kKernelInputsRefused},
    };
    for (const auto& c : cases) {
        FrontEndHost h(c.id, 44100.0f, c.in, c.out);
        EXPECT_EQ(h.InitResult(), c.answer) << c.id << " " << c.in << "/" << c.out;
        // The question asked without an Init must agree with what Init answered; a host may rely
        // on either.
        EXPECT_FALSE(h.Plugin().SupportsChannelLayout(c.in, c.out));
    }
    // Made through the library without a host, since only the layout question is asked. The
    // unique_ptr deletes it.
    std::unique_ptr<BuiltinPlugin> osc(CreateBuiltinPlugin(kTestOscillatorId));
    EXPECT_TRUE(osc->SupportsChannelLayout(1, 1));
    EXPECT_FALSE(osc->SupportsChannelLayout(2, 2));
    std::unique_ptr<BuiltinPlugin> mixer(CreateBuiltinPlugin(kDirectionMixerId));
    EXPECT_TRUE(mixer->SupportsChannelLayout(2, 2));
    EXPECT_FALSE(mixer->SupportsChannelLayout(1, 1));
}

// ---- the three-section equalisers ----

template <class P> struct Sections {
    // As in Recorded, the plug-in pointer is declared before the host, which needs it in its
    // constructor.
    explicit Sections(int32_t id, int32_t channels = 2)
        : plugin(new test::ThreeSectionRecorder<P>), host(id, 44100.0f, channels, channels, 4096, plugin) {}
    test::ThreeSectionRecorder<P>* plugin;
    FrontEndHost host;
    void Block() { host.RunBlock(256); }
};

TEST(ThreeSectionEq, AFreshCompactEqPushesItsThreeSections) {
    Sections<CompactEqPlugin> s(kCompactEqId);
    s.Block();
    ASSERT_EQ(s.plugin->high->log.calls.size(), 1u);
    ASSERT_EQ(s.plugin->band->log.calls.size(), 1u);
    ASSERT_EQ(s.plugin->low->log.calls.size(), 1u);
    // The sections order their tuples differently. Both shelves take frequency, gain, glide flag,
    // rate; the band takes frequency, gain, Q, rate, glide flag. So index 3 is the rate in all
    // three, while the flag sits at 2 or at 4.
    const Call& h = s.plugin->high->log.calls[0];
    const Call& b = s.plugin->band->log.calls[0];
    const Call& l = s.plugin->low->log.calls[0];
    EXPECT_NEAR(h[0], 10000, 10000 * 0.1);
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_NEAR(b[0], 1000, 1000 * 0.15);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_NEAR(b[2], 0.7f, 1e-3f);
    EXPECT_NEAR(l[0], 50, 50 * 0.1);
    EXPECT_EQ(l[1], 0.0f);
    // The glide flag and the rate go with every call.
    EXPECT_EQ(h[2], 1.0f);
    EXPECT_EQ(b[3], 44100.0f);
    EXPECT_EQ(b[4], 1.0f);
    EXPECT_EQ(l[3], 44100.0f);
}

TEST(ThreeSectionEq, TheDjEqRunsTheBandAndLowShelfOnlyWhileTheyAreNotFlat) {
    Sections<DjEqPlugin> s(kDjEqId);
    s.Block();
    // The blocks counter says how often a section has processed audio, whereas calls says how
    // often it was told its settings. Here only the high shelf has run.
    EXPECT_EQ(s.plugin->high->log.blocks, 1);
    EXPECT_EQ(s.plugin->band->log.blocks, 0);
    EXPECT_EQ(s.plugin->low->log.blocks, 0);
    // The corners are constants of the class and not stepped parameters, so they compare exactly.
    // The low section has its tuple already, although it hasn't run: being skipped doesn't keep a
    // section from being pushed.
    EXPECT_EQ(s.plugin->high->log.calls[0][0], DjEqPlugin::kHighCornerHz);
    EXPECT_EQ(s.plugin->low->log.calls[0][0], DjEqPlugin::kLowCornerHz);

    s.host.SetValue(DjEqPlugin::kLowShelf, 1.0f, kSourceNormal);
    s.Block();
    // The counts add up over the whole test, so 1 means that the section ran in this block for the
    // first time.
    EXPECT_EQ(s.plugin->low->log.blocks, 1) << "the low section from the next block";
    EXPECT_EQ(s.plugin->band->log.blocks, 0);
    EXPECT_EQ(s.plugin->low->log.calls.back()[1], 1.0f);

    s.host.SetValue(DjEqPlugin::kGain, -6.0f, kSourceNormal);
    // Back to 0 dB in the same block in which the band leaves it, so one section starts while the
    // other stops.
    s.host.SetValue(DjEqPlugin::kLowShelf, 0.0f, kSourceNormal);
    s.Block();
    EXPECT_EQ(s.plugin->band->log.blocks, 1);
    // Still 1 from the block before: the low section didn't run in this one.
    EXPECT_EQ(s.plugin->low->log.blocks, 1);
    EXPECT_EQ(s.plugin->high->log.blocks, 3) << "High Shelf at 0 dB still carries the signal";
}

TEST(ThreeSectionEq, ResultWordsAddWithoutOverflow) {
    Sections<DjEqPlugin> s(kDjEqId);
    // Forced before the first block, so the very first push already returns these words.
    for (test::Log* log : {&s.plugin->high->log, &s.plugin->band->log, &s.plugin->low->log}) {
        log->forceResult = true;
        log->forcedResult = 0x7fffffff;
    }
    s.Block();
    // Three times the largest int32_t would wrap to a different number; the sum has to stay at the
    // limit.
    EXPECT_EQ(s.host.ResultWord(), 0x7fffffff);
    // Small words add as usual, and the lower end is held as well: INT32_MIN plus -1 stays where
    // it is.
    EXPECT_EQ(FrontEndAddResults(5, 7), 12);
    EXPECT_EQ(FrontEndAddResults(INT32_MIN, -1), INT32_MIN);
}

TEST(ThreeSectionEq, TheFlatDjEqLeavesASignalAsItIs) {
    FrontEndHost h(kDjEqId, 44100.0f, 2, 2);
    const Signal in = FrontEndHost::Noise(3, 8192, 2);
    const Signal out = h.Run(in, 512);
    // Every sample is compared with the input at the same index, from the first one on, so a delay
    // or a fade-in at the start would fail as much as a wrong level.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_NEAR(out[c][i], in[c][i], 1e-5f) << c << " " << i;
}

// ---- measured responses ----

// The kernel's own magnitude in dB at `hz`.
template <class K> std::vector<double> KernelDb(K& kernel, const std::vector<double>& hz, double rate) {
    // The table describes the wanted frequencies at this rate to the kernel, so the rate has to be
    // the one the host runs at.
    const std::vector<float> table = test::FrequencyTable(hz, rate);
    // The kernel is given ones to work on, so what comes out is its own magnitude and nothing
    // else.
    std::vector<float> ones(hz.size(), 1.0f), out(hz.size());
    kernel.MagnitudeResponse(ones.data(), out.data(), table.data(), int32_t(hz.size()));
    std::vector<double> db;
    for (float v : out)
        db.push_back(20.0 * std::log10(double(v)));
    return db;
}

void Print(const char* what, const std::vector<double>& hz, const std::vector<double>& ours,
           const std::vector<double>& kernel, const std::vector<double>& sox, const std::string& sox_effect) {
    // Shows the measured numbers and checks nothing. The callers print before they assert on the
    // sox result, so the table appears even when sox gave no values.
    std::printf("%s: Hz / ours dB / kernel's response dB / sox %s dB\n", what, sox_effect.c_str());
    // The sox column may be shorter than the others or empty; missing entries are printed as NAN
    // instead of being read past the end.
    for (size_t i = 0; i < hz.size(); ++i)
        std::printf("  %7.0f  %8.2f  %8.2f  %8.2f\n", hz[i], ours[i], kernel[i],
                    i < sox.size() ? sox[i] : NAN);
}

TEST(FilterSound, TheHighPassAttenuatesAsItsSectionsAreDesigned) {
    // A scratch directory for the sox run, which has to live until SoxGainsDb has returned.
    mizar::test::TempDir dir;
    const double rate = 44100;
    const std::vector<double> hz = {50, 100, 200, 400, 800, 1600, 4000, 10000};
    const Signal in = test::ToneSteps(hz, rate, 1);
    FrontEndHost h(kHighPassId, float(rate), 1, 1);
    // Run comes before the kernel is asked for its response: settings reach the kernel with a
    // block, so an earlier question would meet a filter that hasn't been designed yet.
    const auto ours = test::SegmentGainsDb(in, h.Run(in, 512), hz.size());
    auto& kernel = *static_cast<HighPassPlugin&>(h.Plugin()).Kernel();
    // As many sections as the default order of 3.
    EXPECT_EQ(kernel.sections, 3);
    const auto expected = KernelDb(kernel, hz, rate);
    const auto sox = test::SoxGainsDb(dir.path(), in, rate, "highpass 400", hz.size());
    Print("high pass 400 Hz, order 3", hz, ours, expected, sox, "highpass 400");
    ASSERT_EQ(sox.size(), hz.size()) << "sox ran";
    // The measured tone and the kernel's formula must agree, which ties the sound to the design.
    // The fixed limits below tie the design to what a high pass at 400 Hz should do.
    EXPECT_NEAR(ours[1], expected[1], 0.1) << "100 Hz";
    EXPECT_LT(ours[1], -10.0);
    EXPECT_NEAR(ours[3], -3.0, 0.3) << "the corner";
    EXPECT_NEAR(ours[6], 0.0, 0.1) << "4 kHz passes";
    // Compares the fall from 100 to 50 Hz, one octave. Order 3 loses about 18 dB there and two
    // poles about 12, so -18 has to lie below -12 - 3 = -15; the 3 dB in between leave room for
    // measuring errors.
    EXPECT_LT(ours[0] - ours[1], sox[0] - sox[1] - 3.0) << "order 3 falls faster than sox's two poles";
}

TEST(FilterSound, TheLowShelfLiftsBelowItsCornerOnly) {
    mizar::test::TempDir dir;
    const double rate = 44100;
    const std::vector<double> hz = {10, 20, 50, 100, 200, 1000, 5000, 15000};
    const Signal in = test::ToneSteps(hz, rate, 1);
    FrontEndHost h(kLowShelfId, float(rate), 1, 1);
    h.SetValue(ShelfFrontEnd::kGain, 6.0f, kSourceNormal);
    const auto ours = test::SegmentGainsDb(in, h.Run(in, 512), hz.size());
    // Asked after the run above, so the kernel already holds the 6 dB.
    const auto expected = KernelDb(*static_cast<LowShelfPlugin&>(h.Plugin()).Kernel(), hz, rate);
    const auto sox = test::SoxGainsDb(dir.path(), in, rate, "bass +6 100", hz.size());
    Print("low shelf +6 dB at 100 Hz", hz, ours, expected, sox, "bass +6 100");
    ASSERT_EQ(sox.size(), hz.size()) << "sox ran";
    // Against the kernel's own response every tone has to fit, including those on the slope.
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR(ours[i], expected[i], 0.15) << hz[i];
    EXPECT_NEAR(ours[0], 6.0, 0.3) << "far below the corner";
    EXPECT_NEAR(ours[7], 0.0, 0.1) << "far above it";
    // With sox only the two ends are compared, because two shelf designs may differ in the slope
    // between them.
    EXPECT_NEAR(sox[0], 6.0, 0.5);
    EXPECT_NEAR(sox[7], 0.0, 0.2);
}

TEST(FilterSound, TheParametricEqPeaksAtItsCentre) {
    mizar::test::TempDir dir;
    const double rate = 44100;
    // Closer together around 1000 Hz, so that a peak at the wrong place would put a neighbouring
    // tone on top. Index 4 is the centre.
    const std::vector<double> hz = {250, 500, 700, 850, 1000, 1180, 1400, 2000, 4000};
    const Signal in = test::ToneSteps(hz, rate, 1);
    FrontEndHost h(kParametricEqId, float(rate), 1, 1);
    h.SetValue(ParametricEqPlugin::kGain, 12.0f, kSourceNormal);
    h.SetValue(ParametricEqPlugin::kFrequency, 1000.0f, kSourceNormal);
    h.SetValue(ParametricEqPlugin::kQ, 2.0f, kSourceNormal);
    const auto ours = test::SegmentGainsDb(in, h.Run(in, 512), hz.size());
    auto& kernel = *static_cast<ParametricEqPlugin&>(h.Plugin()).Kernel();
    const auto expected = KernelDb(kernel, hz, rate);
    // The stored values, not the nominal ones, go to sox, so both filters are set to the same
    // centre and width even where the step grid has moved them.
    const float q = h.Plugin().GetParameter(ParametricEqPlugin::kQ)->GetValue();
    const float f = h.Plugin().GetParameter(ParametricEqPlugin::kFrequency)->GetValue();
    char effect[64];
    std::snprintf(effect, sizeof effect, "equalizer %.2f %.3fq 12", f, q);
    const auto sox = test::SoxGainsDb(dir.path(), in, rate, effect, hz.size());
    Print("parametric +12 dB", hz, ours, expected, sox, effect);
    ASSERT_EQ(sox.size(), hz.size()) << "sox ran";
    size_t top = 0;
    for (size_t i = 0; i < hz.size(); ++i) {
        EXPECT_NEAR(ours[i], expected[i], 0.15) << hz[i];
        // Strictly greater, so of two equal gains the lower frequency stays on top.
        if (ours[i] > ours[top]) top = i;
    }
    EXPECT_EQ(hz[top], 1000.0);
    EXPECT_NEAR(ours[top], 12.0, 0.3);
    EXPECT_NEAR(sox[4], 12.0, 0.5);
}

// ---- the helpers ----

TEST(VolumeFrontEnd, ThePhaseEntriesFollowTheLayout) {
    // Mono has no sides to tell apart, so it offers only the first two of the four stereo entries.
    const struct {
        int32_t channels;
        std::vector<std::string> entries;
    } cases[] = {{1, {"Norm", "Inv"}}, {2, {"Norm", "Inv", "L-  R+", "L+  R-"}}};
    for (const auto& c : cases) {
        FrontEndHost h(kVolumeId, 44100.0f, c.channels, c.channels);
        BuiltinPlugin& p = h.Plugin();
        // The step count is one less than the number of entries: four entries have three steps.
        // The assertion stops a wrong count before the loop reads entries that don't exist.
        ASSERT_EQ(PluginParameterStepCount(p, VolumePlugin::kPhase) + 1, int32_t(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            char text[32];
            PluginParameterValueText(p, VolumePlugin::kPhase, text, sizeof text, int32_t(i));
            // One side is a std::string, so the characters are compared and not the addresses.
            EXPECT_EQ(text, c.entries[i]);
        }
    }
}

TEST(VolumeFrontEnd, GainAndPolarityReachTheSignal) {
    FrontEndHost h(kVolumeId, 44100.0f, 2, 2);
    h.SetValue(VolumePlugin::kGain, -6.0f, kSourceNormal);
    h.SetValue(VolumePlugin::kPhase, 2.0f, kSourceNormal); // "L-  R+"
    // Brings the new gain and phase to the kernel. The Reset after it has targets to jump to only
    // because this block came first.
    h.RunBlock(64);
    h.Plugin().Reset(0); // the gains jump to their targets
    const Signal in = FrontEndHost::Sine(440, 44100, 2048, 2);
    const Signal out = h.Run(in, 512);
    // -6 dB is a factor of 0.501. On the left the same factor appears with its sign turned.
    const float g = float(std::pow(10.0, -6.0 / 20));
    // Compares the second half only, and leaves the start of the run aside.
    for (size_t i = 1024; i < 2048; ++i) {
        ASSERT_NEAR(out[0][i], -g * in[0][i], 1e-4f);
        ASSERT_NEAR(out[1][i], g * in[1][i], 1e-4f);
    }
}

TEST(DirectionMixerFrontEnd, TheDirectionGoesOverWithItsSignInverted) {
    auto* p = new test::WithRecorder<DirectionMixerPlugin, test::DirectionRecorder, DirectionMixerKernel>;
    FrontEndHost h(kDirectionMixerId, 44100.0f, 2, 2, 4096, p);
    h.SetValue(DirectionMixerPlugin::kDirection, 90.0f, kSourceNormal);
    h.SetValue(DirectionMixerPlugin::kInput, 1.0f, kSourceNormal);
    h.RunBlock(64);
    // back() on an empty log would be undefined, so this has to hold first.
    ASSERT_FALSE(p->recorder->log.calls.empty());
    // The second entry is the direction: 90 was set and -90 arrives. Only the last call counts
    // here; how many there were doesn't matter.
    EXPECT_EQ(p->recorder->log.calls.back(), (Call{1, -90, 1, 44100}));
}

// The frequency of a steady tone from its rising zero crossings, interpolated.
double MeasuredHz(const std::vector<float>& s, double rate, size_t skip) {
    // -1 stands for "none yet". It can't be mistaken for a crossing, because positions are never
    // negative.
    double first = -1, last = -1;
    // Counts whole periods: the first crossing only opens the measurement and isn't counted.
    int crossings = 0;
    // Starts one past skip because each step looks at the sample before it as well.
    for (size_t i = skip + 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            // A straight line between the two samples gives the place of the zero: from -0.1 to
            // 0.3 it lies 0.25 of a sample after the first. The divisor can't be 0, since one
            // sample is below zero and the other isn't.
            const double t = double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    // Periods over the time they took: 100 periods in 4410 samples at 44100 are 1000 Hz. With
    // fewer than two crossings there is no period, and the answer is 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

TEST(TestOscillatorFrontEnd, NoteModeTunesByNoteOctaveAndTune) {
    // In note mode the frequency is the tune times 2^((note - 9) / 12) times 2^(octave - 1), with
    // 9 as "A". For "G" that is -2 semitones, 0.8909, and octave 3 gives 4. The octave may be
    // negative: -6 gives 1/128.
    const struct {
        float source, note, octave, tune, frequency;
        double hz;
    } cases[] = {
        {1, 0, 2, 440, 1000, 523.25},  // "C": 440 x 0.5946 x 2
        {1, 7, 3, 420, 1000, 1496.71}, // "G": 420 x 0.8909 x 4
        {1, 4, 1, 440, 1000, 329.648}, // "E": 440 x 0.7492
        {1, 9, -6, 440, 1000, 3.4375}, // "A" at octave -6: 440 / 128
        {0, 0, 2, 440, 2000, 2000.0},  // "FREQ" ignores Note, Octave and Tune
        {0, 7, -3, 460, 300, 300.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " octave " << c.octave << " tune " << c.tune);
        auto* p =
            new test::WithRecorder<TestOscillatorPlugin, test::OscillatorRecorder, TestOscillatorKernel>;
        FrontEndHost h(kTestOscillatorId, 44100.0f, 1, 1, 4096, p);
        h.SetValue(TestOscillatorPlugin::kFrequencySource, c.source, kSourceNormal);
        h.SetValue(TestOscillatorPlugin::kNote, c.note, kSourceNormal);
        h.SetValue(TestOscillatorPlugin::kOctave, c.octave, kSourceNormal);
        h.SetValue(TestOscillatorPlugin::kTune, c.tune, kSourceNormal);
        h.SetValue(TestOscillatorPlugin::kFrequency, c.frequency, kSourceNormal);
        h.SetValue(TestOscillatorPlugin::kInput, 0.0f, kSourceNormal);
        // In "FREQ" mode the expected value is the one the parameter has kept, which may be a
        // little beside the 2000 or 300 that was set.
        const float frequency = h.Plugin().GetParameter(TestOscillatorPlugin::kFrequency)->GetValue();
        // Two seconds of silence go in, so the tone that is measured comes from the oscillator.
        const Signal out = h.Run(Signal(1, std::vector<float>(44100 * 2)), 512);
        // The run takes 173 blocks of 512 frames or fewer, and just the first one pushes, since
        // the settings don't change after it.
        ASSERT_EQ(p->recorder->log.calls.size(), 1u);
        const double pushed = p->recorder->log.calls[0][0];
        const double want = c.source == 1 ? c.hz : frequency;
        EXPECT_NEAR(pushed, want, want * 1e-4);
        // At 3.4375 Hz the two seconds hold fewer than seven periods, so this case is checked by
        // the pushed value alone.
        if (want > 20) {
            // Skips the first 4410 samples, a tenth of a second, so that the start of the tone
            // doesn't enter the measurement.
            EXPECT_NEAR(MeasuredHz(out[0], 44100, 4410), want, want * 1e-3);
        }
    }
}

TEST(TestOscillatorFrontEnd, TheDefaultsAreA1kHzSine) {
    auto* p = new test::WithRecorder<TestOscillatorPlugin, test::OscillatorRecorder, TestOscillatorKernel>;
    FrontEndHost h(kTestOscillatorId, 48000.0f, 1, 1, 4096, p);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    const Call& c = p->recorder->log.calls[0];
    EXPECT_NEAR(c[0], 1000, 1000 * kStepShare);
    // Only the frequency comes from a stepped scale with a tolerance; the eleven entries after it
    // must match exactly, and the last of them is the host's rate.
    EXPECT_EQ(Call(c.begin() + 1, c.end()), (Call{0, 100, 0, 50, 0, 100, 0, 100, 0, 0, 48000}));
    char text[32];
    // Reads the entry that the parameter stands on, so this checks the default note, whereas the
    // source below is asked for a fixed step.
    PluginParameterValueText(h.Plugin(), TestOscillatorPlugin::kNote, text, sizeof text,
                             h.StepOf(TestOscillatorPlugin::kNote));
    EXPECT_STREQ(text, "A");
    // Step 1 is the value 1 that the tuning cases above use to choose note mode.
    PluginParameterValueText(h.Plugin(), TestOscillatorPlugin::kFrequencySource, text, sizeof text, 1);
    EXPECT_STREQ(text, "NOTE");
}

} // namespace
} // namespace mizar::plugins::effects
