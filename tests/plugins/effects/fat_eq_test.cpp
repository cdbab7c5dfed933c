// The fat EQ on the test host: the ten pushes of one full push, which bands run and are drawn, the
// curve's columns, clipping and level, each instance's own sample rate, layouts, and the sound of
// switched bands.
#include "plugins/effects/fat_eq.h"
#include "plugins/effects/host/frontend_host.h"
#include "recording_kernels.h"
#include "testsupport/alloc_counter.h"
#include "tone_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;
using test::Call;
using P = FatEqPlugin;

// The constructor runs during static initialisation, through the namespace-scope object below, so
// the front-ends are registered before a test body asks a host for one by id.
struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

// A fat EQ whose kernels log their set calls; the first set made is the live one, the second the
// graph side's.
class RecordingFatEq : public FatEqPlugin {
public:
    // These are plain pointers to recorders that the unique_ptr slots of a FatEqKernels own. They
    // stay good only as long as the plug-in keeps that kernel set, so read them while the plug-in
    // lives.
    struct Set {
        test::SectionRecorder<ShelvingEqKernel>* lowShelf;
        test::PassRecorder<HighPassKernel>* lowCut;
        test::BandRecorder* bell2;
        test::ShelfRecorder<LowShelf2Kernel>* shelf2;
        test::BandRecorder* bell3;
        test::BandRecorder* bell4;
        test::ShelfRecorder<HighShelf2Kernel>* shelf4;
        test::SectionRecorder<EqSectionKernel>* highShelf;
        test::PassRecorder<LowPassKernel>* highCut;
        test::VolumeRecorder* master;
        // The master log comes last on purpose: the result-word test drops it with pop_back. A new
        // kernel belongs before it.
        std::vector<test::Log*> Logs() const {
            return {&lowShelf->log, &lowCut->log, &bell2->log,     &shelf2->log,  &bell3->log,
                    &bell4->log,    &shelf4->log, &highShelf->log, &highCut->log, &master->log};
        }
    };
    // Grows by one entry for each MakeKernels call, so its size also tells how many kernel sets
    // the plug-in has asked for.
    std::vector<Set> sets;

protected:
    // Fills a slot typed for the kernel's base with a recorder T and hands back a pointer of the
    // recorder's own type, through which the tests reach its log.
    template <class T, class U> static T* Keep(std::unique_ptr<U>& slot) {
        auto k = std::make_unique<T>();
        // Taken before the move, because k is null afterwards.
        T* raw = k.get();
        slot = std::move(k);
        return raw;
    }
    // Replaces every kernel with its recorder. The FatEqKernels goes back by value, but the
    // recorders sit on the heap and don't move with it, so the pointers stored in the set still
    // hold.
    FatEqKernels MakeKernels() override {
        FatEqKernels k;
        Set s;
        s.lowShelf = Keep<test::SectionRecorder<ShelvingEqKernel>>(k.lowShelf);
        s.lowCut = Keep<test::PassRecorder<HighPassKernel>>(k.lowCut);
        s.bell2 = Keep<test::BandRecorder>(k.bell2);
        s.shelf2 = Keep<test::ShelfRecorder<LowShelf2Kernel>>(k.shelf2);
        s.bell3 = Keep<test::BandRecorder>(k.bell3);
        s.bell4 = Keep<test::BandRecorder>(k.bell4);
        s.shelf4 = Keep<test::ShelfRecorder<HighShelf2Kernel>>(k.shelf4);
        s.highShelf = Keep<test::SectionRecorder<EqSectionKernel>>(k.highShelf);
        s.highCut = Keep<test::PassRecorder<LowPassKernel>>(k.highCut);
        s.master = Keep<test::VolumeRecorder>(k.master);
        sets.push_back(s);
        return k;
    }
};

// The values of parameters 1 .. 25 as a push reads them.
std::vector<float> Values(const BuiltinPlugin& p) {
    // Indexed by parameter number, so v[P::kQ1] reads directly. Slot 0 stays 0 because the loop
    // starts at parameter 1.
    std::vector<float> v(P::kParameterCount);
    for (int32_t n = 1; n < P::kParameterCount; ++n)
        v[size_t(n)] = p.GetParameter(n)->GetValue();
    return v;
}

TEST(FatEq, IdentityParametersAndDefaults) {
    FrontEndHost h(kFatEqId, 44100.0f, 2, 2);
    // Must pass before h.Plugin() is used below.
    ASSERT_TRUE(h.Ready());
    EXPECT_EQ(h.InitResult(), 0);
    BuiltinPlugin& p = h.Plugin();
    EXPECT_STREQ(PluginGetLongName(p), "Fat EQ");
    EXPECT_EQ(p.identity_flags, 0x20u);
    EXPECT_EQ(p.spare_word_1, 2002);
    EXPECT_EQ(p.spare_word_2, 102);
    ASSERT_EQ(p.ParameterCount(), P::kParameterCount);
    auto& fat = static_cast<FatEqPlugin&>(p);
    EXPECT_EQ(fat.panelWidth, 392);
    EXPECT_EQ(fat.panelHeight, 351);
    EXPECT_EQ(fat.Slots().size(), 48u);
    char text[32];
    PluginParameterName(p, P::kMasterlevel, text, sizeof text);
    EXPECT_STREQ(text, "Masterlevel");
    // The last argument is a step, not a value: step 1 of Mode 1 reads "Cut", step 0 of Mode 2
    // reads "Par".
    PluginParameterValueText(p, P::kMode1, text, sizeof text, 1);
    EXPECT_STREQ(text, "Cut");
    PluginParameterValueText(p, P::kMode2, text, sizeof text, 0);
    EXPECT_STREQ(text, "Par");
    // StepOf gives the step the parameter holds now, so this checks the default of Band 3 as well
    // as its text.
    PluginParameterValueText(p, P::kBand3, text, sizeof text, h.StepOf(P::kBand3));
    EXPECT_STREQ(text, "ON");
    // Masking and comparing with the same mask demands that all of its bits are set and ignores
    // the others; a plain non-zero test would pass with just one of them.
    EXPECT_EQ(PluginParameterFlagsOf(p, P::kQ2) & 0x1c00u, 0x1c00u);
    EXPECT_EQ(PluginParameterFlagsOf(p, P::kGain4) & 0xc00u, 0xc00u);
    EXPECT_EQ(PluginParameterFlagsOf(p, P::kMasterlevel) & 0xc00u, 0xc00u);
    EXPECT_EQ(PluginParameterStepCount(p, P::kQ1), 9);
    EXPECT_EQ(PluginParameterStepCount(p, P::kQ3), 30);
    EXPECT_EQ(PluginParameterStepCount(p, P::kMasterlevel), 80);
    const std::vector<float> v = Values(p);
    EXPECT_EQ(v[P::kQ1], 3.0f);
    // Values live on a step grid, so the default is only near its nominal 4000: 3760 to 4240
    // passes. The Q below gets 10 % for the same reason.
    EXPECT_NEAR(v[P::kFrequency4], 4000, 4000 * 0.06);
    EXPECT_NEAR(v[P::kQ3], 0.7f, 0.7f * 0.1f);
}

TEST(FatEq, OnePushHandsEachOfTheTenKernelsItsTuple) {
    auto* p = new RecordingFatEq;
    FrontEndHost h(kFatEqId, 48000.0f, 2, 2, 4096, p);
    // The gains chosen here are compared as exact literals below, while frequencies and Qs are
    // compared with what the parameters read back, since those may sit beside their nominal value.
    h.SetValue(P::kGain1, 3.0f, kSourceNormal);
    h.SetValue(P::kGain2, -6.0f, kSourceNormal);
    h.SetValue(P::kBand4, 0.0f, kSourceNormal); // off: its gain goes over as 0 dB
    h.SetValue(P::kGain4, 9.0f, kSourceNormal);
    h.SetValue(P::kMasterlevel, 2.0f, kSourceNormal);
    h.RunBlock(256);
    ASSERT_EQ(p->sets.size(), 1u) << "no graph side without a curve";
    // A reference into the vector: it would dangle if another set were pushed, so nothing in this
    // test may draw a curve.
    const RecordingFatEq::Set& s = p->sets[0];
    // Five values were set, yet each kernel sees a single call: changes made before a block are
    // gathered into one push. The assertion also guards the calls[0] reads below.
    for (test::Log* log : s.Logs())
        ASSERT_EQ(log->calls.size(), 1u);
    const std::vector<float> v = Values(*p);
    const float fs = 48000.0f;
    // Both kernels of band 1 get their tuple whatever the mode says; the mode decides which one
    // runs, not which one is told. The same holds for the bell and shelf pairs of bands 2 and 4.
    EXPECT_EQ(s.lowShelf->log.calls[0], (Call{v[P::kFrequency1], 3, 1, fs}));
    // Q 1 travels in the second place, where the plain high pass of the filter tests pushes its
    // order.
    EXPECT_EQ(s.lowCut->log.calls[0], (Call{v[P::kFrequency1], v[P::kQ1], 10, fs}));
    EXPECT_EQ(s.bell2->log.calls[0], (Call{v[P::kFrequency2], -6, v[P::kQ2], fs, 1}));
    EXPECT_EQ(s.shelf2->log.calls[0], (Call{v[P::kFrequency2], -6, v[P::kQ2], 500, fs}));
    EXPECT_EQ(s.bell3->log.calls[0], (Call{v[P::kFrequency3], 0, v[P::kQ3], fs, 1}));
    // Gain 4 was set to 9 dB, but Band 4 is off, so both the bell and the shelf of that band
    // receive 0.
    EXPECT_EQ(s.bell4->log.calls[0], (Call{v[P::kFrequency4], 0, v[P::kQ4], fs, 1}));
    EXPECT_EQ(s.shelf4->log.calls[0], (Call{v[P::kFrequency4], 0, v[P::kQ4], 500, fs}));
    EXPECT_EQ(s.highShelf->log.calls[0], (Call{v[P::kFrequency5], 0, 1, fs}));
    EXPECT_EQ(s.highCut->log.calls[0], (Call{v[P::kFrequency5], v[P::kQ5], 10, fs}));
    // The one tuple without a sample rate.
    EXPECT_EQ(s.master->log.calls[0], (Call{2, 0}));
    EXPECT_EQ(v[P::kGain4], 9.0f) << "the switched-off band keeps its gain";
    // Band 1 has 3 dB and band 2 has -6 dB, so both are active. Band 4 is switched off and band 5
    // stands at 0 dB, so neither is, and the high cut is bypassed with band 5.
    const FatEqKernels& k = p->Live();
    EXPECT_TRUE(k.band1Active);
    EXPECT_TRUE(k.band2Active);
    EXPECT_FALSE(k.band4Active);
    EXPECT_FALSE(k.band5Active);
    EXPECT_FALSE(k.lowCutBypassed) << "band 1 is active (as a shelf)";
    EXPECT_TRUE(k.highCutBypassed);

    // A new rate alone pushes all ten again.
    p->SetSampleRate(96000.0f);
    h.RunBlock(256);
    for (test::Log* log : s.Logs())
        EXPECT_EQ(log->calls.size(), 2u);
    // Index 3 is the rate in a bell's tuple. The position differs between kernels: shelf 2 carries
    // it at index 4.
    EXPECT_EQ(s.bell3->log.calls[1][3], 96000.0f);
}

TEST(FatEq, ResultWordsAddWithSaturation) {
    auto* p = new RecordingFatEq;
    FrontEndHost h(kFatEqId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    // The first block pushes everything, so the recorders' unforced answers must already add up to
    // something above zero.
    const int32_t natural = h.ResultWord();
    EXPECT_GT(natural, 0);
    std::vector<test::Log*> logs = p->sets[0].Logs();
    logs.pop_back(); // the master level's word is not counted
    int32_t sum = 0;
    for (size_t i = 0; i < logs.size(); ++i) {
        logs[i]->forceResult = true;
        // Each of the nine kernels answers a bit of its own, so the sum is 511. A kernel left out
        // or counted twice shows: without the fourth it would be 503, with it twice 519.
        logs[i]->forcedResult = int32_t(1) << i;
        sum += int32_t(1) << i;
    }
    // A changed value is needed to cause a push; without one the forced answers would never be
    // asked for.
    h.SetValue(P::kGain3, 1.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), sum);
    // Two of these already add up to 0x80000000, one more than an int32_t holds, so nine of them
    // must stop at the largest value.
    for (test::Log* log : logs)
        log->forcedResult = 0x40000000;
    // Differs from the 1.0 set before, so that this block pushes again.
    h.SetValue(P::kGain3, 2.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), 0x7fffffff);
}

TEST(FatEq, LayoutsAndTheFirstRefusal) {
    // Layout questions need no host: a bare plug-in answers them.
    FatEqPlugin p;
    EXPECT_TRUE(p.SupportsChannelLayout(1, 1));
    EXPECT_TRUE(p.SupportsChannelLayout(2, 2));
    EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
    EXPECT_FALSE(p.SupportsChannelLayout(2, 1));
    FrontEndHost wide(kFatEqId, 44100.0f, 1, 2);
    EXPECT_EQ(wide.InitResult(), kKernelOutputsRefused) << "the first code, not ten of them added";
    // Inputs and outputs match here, and the answer is the code for the inputs; above, one input
    // with two outputs gave the code for the outputs.
    FrontEndHost three(kFatEqId, 44100.0f, 3, 3);
    EXPECT_EQ(three.InitResult(), kKernelInputsRefused);
    FrontEndHost mono(kFatEqId, 44100.0f, 1, 1);
    EXPECT_EQ(mono.InitResult(), 0);
}

TEST(FatEq, AnAutomatedBlockAllocatesNothing) {
    // Both a short and a long block, so that an allocation tied to the block length would show as
    // well.
    for (int32_t frames : {64, 4096}) {
        FrontEndHost h(kFatEqId, 44100.0f, 2, 2, frames);
        // The first block makes the first full push. It runs before the counting starts, so only
        // the steady state is measured.
        h.RunBlock(frames);
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 100; ++i) {
            // HostSet takes steps: gain 2 walks through 0 .. 72 and starts over, while mode 4
            // flips between its two entries, so every counted block has new settings to push.
            h.HostSet(P::kGain2, i % 73);
            h.HostSet(P::kMode4, i % 2);
            h.RunBlock(frames);
        }
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << frames;
    }
}

// ---- the curve ----

struct Curve {
    // No block is run for these tests: the curve follows the parameters through RefreshCurve
    // alone.
    explicit Curve(float rate = 44100.0f) : host(kFatEqId, rate, 2, 2) {}
    FatEqPlugin& Eq() { return static_cast<FatEqPlugin&>(host.Plugin()); }
    // Refreshes first, then copies, so that a curve a test has kept doesn't change with the
    // plug-in's later refreshes.
    std::vector<int32_t> Pixels() {
        const auto& a = Eq().RefreshCurve();
        return std::vector<int32_t>(a.begin(), a.end());
    }
    void Set(int32_t n, float v) { host.SetValue(n, v, kSourceNormal); }
    FrontEndHost host;
};

// Exact zeros in every column, margins included. An empty vector would pass too, so the size has
// to be checked elsewhere, as ExpectMargins does.
bool Flat(const std::vector<int32_t>& v) {
    return std::all_of(v.begin(), v.end(), [](int32_t x) { return x == 0; });
}

// Columns outside 24 .. 352 stay on the origin line whatever the curve does.
void ExpectMargins(const std::vector<int32_t>& v) {
    // Comes first because the loops below index by the constants. In a helper, a failed ASSERT
    // leaves only the helper, not the calling test.
    ASSERT_EQ(v.size(), size_t(kFatEqPixels));
    for (int32_t i = 0; i < kFatEqFirstColumn; ++i)
        ASSERT_EQ(v[size_t(i)], 0) << i;
    for (int32_t i = kFatEqFirstColumn + kFatEqPoints; i < kFatEqPixels; ++i)
        ASSERT_EQ(v[size_t(i)], 0) << i;
    // Pins the width of the right margin, which the loop above only follows.
    EXPECT_EQ(kFatEqPixels - (kFatEqFirstColumn + kFatEqPoints), 19);
}

TEST(FatEqCurve, FlatDefaultsDrawTheOriginLine) {
    Curve c;
    EXPECT_TRUE(Flat(c.Pixels()));
    // A shelf at 0 dB and a bell at 0 dB are neither active nor drawn.
    EXPECT_FALSE(c.Eq().Live().band1Active);
}

TEST(FatEqCurve, ACutBandAt0dBStaysActiveAndBendsTheCurve) {
    Curve c;
    // Entry 1 is "Cut". Gain 1 keeps its 0 dB, which would leave a shelf inactive.
    c.Set(P::kMode1, 1.0f);
    c.Set(P::kFrequency1, 200.0f);
    const auto v = c.Pixels();
    ExpectMargins(v);
    // Pixels count downwards from the origin line, so a positive value is a cut. 20 dB take 46.67
    // pixels, about 2.33 per dB, so more than 20 pixels means over 8.5 dB down.
    EXPECT_GT(v[kFatEqFirstColumn], 20) << "20 Hz lies well below the cut";
    EXPECT_EQ(v[kFatEqFirstColumn + kFatEqPoints - 1], 0);
    // Sorted from large to small offsets, so the curve rises or stays level from left to right; a
    // ripple or an overshoot that shows in pixels would break the order.
    EXPECT_TRUE(std::is_sorted(v.begin() + kFatEqFirstColumn, v.begin() + kFatEqFirstColumn + kFatEqPoints,
                               std::greater<int32_t>()));
}

TEST(FatEqCurve, SwitchedBandsAndBand3) {
    Curve c;
    // Band 2 off: flat and absent whatever its gain, which keeps its value.
    c.Set(P::kGain2, 12.0f);
    // The gain is set before the switch, so the band would bend the curve if the switch were
    // ignored.
    c.Set(P::kBand2, 0.0f);
    EXPECT_TRUE(Flat(c.Pixels()));
    EXPECT_EQ(c.host.Plugin().GetParameter(P::kGain2)->GetValue(), 12.0f);
    c.Set(P::kBand2, 1.0f);
    const auto on = c.Pixels();
    // Negative is upwards: 12 dB make about 28 pixels at the peak, well past the 20 asked for.
    EXPECT_LT(*std::min_element(on.begin(), on.end()), -20);
    // Off again, so that band 3 alone can bend the curves that follow.
    c.Set(P::kBand2, 0.0f);
    // Band 3 off still runs, at 0 dB, and stays part of the curve: flat.
    c.Set(P::kGain3, -12.0f);
    c.Set(P::kBand3, 0.0f);
    EXPECT_TRUE(Flat(c.Pixels()));
    c.Set(P::kBand3, 1.0f);
    const auto bell = c.Pixels();
    EXPECT_GT(*std::max_element(bell.begin(), bell.end()), 20) << "band 3 always drawn when on";
}

TEST(FatEqCurve, GainsBeyond20dBClipAndTheMasterLevelLiftsEverything) {
    Curve c;
    // Three bells of 18 dB at the same frequency add up to about 54 dB there, far beyond the 20 dB
    // at which the curve clips.
    for (int32_t n : {P::kFrequency2, P::kFrequency3, P::kFrequency4})
        c.Set(n, 1000.0f);
    for (int32_t n : {P::kGain2, P::kGain3, P::kGain4})
        c.Set(n, 18.0f);
    const auto v = c.Pixels();
    ExpectMargins(v);
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -47) << "+20 dB is 46.67 pixels, rounded away from zero";
    // Several columns at the limit show a flat top, not a single peak that happens to reach it.
    EXPECT_GT(std::count(v.begin(), v.end(), -47), 3);

    Curve m;
    m.Set(P::kMasterlevel, 6.0f);
    const auto lifted = m.Pixels();
    ExpectMargins(lifted);
    // A level acts alike at all frequencies, so every curve column moves: 6 dB times 2.33 pixels
    // is 14, upwards and therefore negative. The margins stay at 0.
    for (int32_t i = kFatEqFirstColumn; i < kFatEqFirstColumn + kFatEqPoints; ++i)
        ASSERT_NEAR(lifted[size_t(i)], -14, 1) << i;
    // The argument is a linear magnitude: 20 log10(2) is 6.02 dB.
    EXPECT_NEAR(FatEqCurveDb(2.0f), 6.0, 0.05);
    // Zero has no logarithm and gets an answer of its own, 0 dB, instead of the lower limit.
    EXPECT_EQ(FatEqCurveDb(0.0f), 0.0f);
    // 0.05 is -26 dB and 12 is +21.6 dB, so both ends of the clipping are reached.
    EXPECT_EQ(FatEqCurveDb(0.05f), -20.0f);
    EXPECT_EQ(FatEqCurveDb(12.0f), 20.0f);
}

TEST(FatEqCurve, EachInstanceDrawsAtItsOwnSampleRate) {
    Curve a(44100.0f);
    Curve b(96000.0f);
    // Both hosts exist before either is set or drawn, so a table shared between instances would
    // give one of them the other's rate.
    for (Curve* c : {&a, &b}) {
        c->Set(P::kMode5, 1.0f);
        c->Set(P::kFrequency5, 10000.0f);
    }
    const auto va = a.Pixels(), vb = b.Pixels();
    EXPECT_EQ(a.Eq().GraphTable().rate, 44100.0f);
    EXPECT_EQ(b.Eq().GraphTable().rate, 96000.0f);
    EXPECT_NE(va, vb);
    // Each matches a lone instance at its rate, whichever was made first.
    Curve lone(44100.0f);
    lone.Set(P::kMode5, 1.0f);
    lone.Set(P::kFrequency5, 10000.0f);
    EXPECT_EQ(lone.Pixels(), va);
    // The point of 20 kHz is 0.45 of 44.1 kHz but under a quarter of 96 kHz: both cut it, 44.1 kHz deeper.
    EXPECT_GT(va[kFatEqFirstColumn + kFatEqPoints - 1], vb[kFatEqFirstColumn + kFatEqPoints - 1]);
}

TEST(FatEqCurve, TheGraphSideNeverTouchesTheLiveKernels) {
    auto* p = new RecordingFatEq;
    FrontEndHost h(kFatEqId, 44100.0f, 2, 2, 4096, p);
    // Pushes the live kernels once and leaves nothing waiting, so the gain set next is the only
    // change.
    h.RunBlock(64);
    h.SetValue(P::kGain3, 6.0f, kSourceNormal);
    p->RefreshCurve();
    p->RefreshCurve();
    // Two refreshes make one graph set between them: the second set is built once and used again.
    ASSERT_EQ(p->sets.size(), 2u);
    for (test::Log* log : p->sets[0].Logs())
        EXPECT_EQ(log->calls.size(), 1u) << "the live kernels wait for the block";
    // One call per refresh, although nothing changed between the two.
    EXPECT_EQ(p->sets[1].bell3->log.calls.size(), 2u);
    EXPECT_EQ(p->sets[1].bell3->log.calls.back()[1], 6.0f);
    EXPECT_EQ(p->sets[0].bell3->log.blocks, 1);
    EXPECT_EQ(p->sets[1].bell3->log.blocks, 0) << "the graph side processes nothing";
    h.RunBlock(64);
    // The change was still waiting for the live side after both refreshes. Had drawing the curve
    // used it up, this count would have stayed at 1.
    EXPECT_EQ(p->sets[0].bell3->log.calls.size(), 2u);
}

// ---- sound ----

TEST(FatEqSound, ASwitchedOffBandIsFlatAndBand3StillRuns) {
    const double rate = 44100;
    const std::vector<double> hz = {200, 1000};
    // The signal has a segment for each frequency, so index 0 of the gains below belongs to 200 Hz
    // and index 1 to 1000 Hz.
    const Signal in = test::ToneSteps(hz, rate, 2);
    // Makes a new host for each call, so neither settings nor filter state pass from one
    // measurement to the next.
    auto gains = [&](std::initializer_list<std::pair<int32_t, float>> values) {
        FrontEndHost h(kFatEqId, float(rate), 2, 2);
        for (auto [n, v] : values)
            h.SetValue(n, v, kSourceNormal);
        return test::SegmentGainsDb(in, h.Run(in, 512), hz.size());
    };
    const auto flat = gains({});
    EXPECT_NEAR(flat[0], 0.0, 0.05);
    EXPECT_NEAR(flat[1], 0.0, 0.05);
    const auto on = gains({{P::kFrequency2, 200.0f}, {P::kGain2, 12.0f}});
    // Wider than the other tolerances because the stored centre may lie a little beside 200 Hz,
    // where the tone is a shade off the peak.
    EXPECT_NEAR(on[0], 12.0, 0.5);
    const auto off = gains({{P::kFrequency2, 200.0f}, {P::kGain2, 12.0f}, {P::kBand2, 0.0f}});
    EXPECT_NEAR(off[0], 0.0, 0.05);
    const auto band3_off = gains({{P::kGain3, 12.0f}, {P::kBand3, 0.0f}});
    EXPECT_NEAR(band3_off[1], 0.0, 0.05);
    // Gain 1 isn't set, so the cut has to act by its mode alone.
    const auto cut = gains({{P::kMode1, 1.0f}, {P::kFrequency1, 1000.0f}});
    EXPECT_LT(cut[0], -10.0) << "the low cut at 0 dB gain still cuts";
    const auto master = gains({{P::kMasterlevel, -6.0f}});
    EXPECT_NEAR(master[1], -6.0, 0.05);
}

} // namespace
} // namespace mizar::plugins::effects
