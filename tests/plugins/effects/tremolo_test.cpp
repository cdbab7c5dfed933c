// The tremolo front-end on the test host: identity and registration, the pushes the kernel sees,
// layouts, the graph's curve, and the sound beside sox.
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/tremolo.h"
#include "recording_kernel.h"

#include "graphics/exceptions.h"
#include "plugins/framework/library.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;
using test::RecordingTremolo;

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
// Its constructor runs during static initialisation, before main starts the tests, so the
// front-ends are registered by the time a test asks for one by identifier.
const Registered registered;

// A tremolo with a recording kernel on a host at 44.1 kHz.
struct Recorded {
    explicit Recorded(int32_t channels = 2, float rate = 44100.0f)
        : plugin(new RecordingTremolo), host(kTremoloId, rate, channels, channels, 4096, plugin) {}
    // Must stay declared before host: members are initialised in declaration order, and host's
    // initialiser takes this pointer.
    RecordingTremolo* plugin;
    FrontEndHost host;
    void Block(int32_t frames = 256) { host.RunBlock(frames); }
    // Goes through the recorder pointer, so the plugin must have made its kernel by now. The
    // result is a copy, which later blocks don't change.
    std::vector<test::TremoloPush> Pushes() { return plugin->recorder->Pushes(); }
};

TEST(Tremolo, TheLibraryMakesItWithItsIdentity) {
    std::unique_ptr<BuiltinPlugin> p(CreateBuiltinPlugin(kTremoloId));
    // Also guards the static_cast below, since a failed ASSERT leaves the test.
    ASSERT_NE(dynamic_cast<TremoloPlugin*>(p.get()), nullptr);
    EXPECT_STREQ(PluginGetLongName(*p), "Tremolo");
    EXPECT_STREQ(PluginGetShortName(*p), "Tremolo");
    EXPECT_EQ(PluginGetVersion(*p), 10);
    EXPECT_EQ(p->identity_flags, 0x20u);
    EXPECT_STREQ(PluginGetCategory(*p), "Modulation");
    auto* panel = static_cast<TremoloPlugin*>(p.get());
    EXPECT_EQ(panel->panelWidth, 322);
    EXPECT_EQ(panel->panelHeight, 290);
    EXPECT_EQ(panel->Slots().size(), 19u);
    // Identifiers without a front-end answer as before.
    EXPECT_EQ(CreateBuiltinPlugin(158), nullptr);
}

TEST(Tremolo, ParametersAndFactoryDefaults) {
    FrontEndHost h(kTremoloId, 44100.0f, 2, 2);
    ASSERT_TRUE(h.Ready());
    ASSERT_EQ(h.InitResult(), 0);
    BuiltinPlugin& p = h.Plugin();
    ASSERT_EQ(p.ParameterCount(), 6);
    struct Row {
        int32_t n;
        const char* name;
        const char* unit;
        int32_t steps;
        float value;
    };
    // The rows start at parameter 1; parameter 0 is included in the count of 6 but not looked at
    // here.
    const Row rows[] = {{1, "Depth", "%", 100, 100.0f},
                        {2, "Rate", "Hz", 400, 5.0f},
                        {3, "Symmetry", "%", 100, 50.0f},
                        {4, "Smoothing", "%", 100, 20.0f},
                        {5, "Stereophase", "\xC2\xB0", 36, 180.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        char text[64];
        PluginParameterName(p, r.n, text, sizeof text);
        EXPECT_STREQ(text, r.name);
        PluginParameterUnit(p, r.n, text, sizeof text);
        EXPECT_STREQ(text, r.unit);
        EXPECT_EQ(PluginParameterStepCount(p, r.n), r.steps);
        EXPECT_NEAR(p.GetParameter(r.n)->GetValue(), r.value, 0.02f);
    }
    // The rate's positions: note values, then 0, then 0.02 .. 20 Hz.
    char text[64];
    PluginParameterValueText(p, 2, text, sizeof text, 0);
    EXPECT_STREQ(text, "32bars");
    PluginParameterValueText(p, 2, text, sizeof text, 199);
    EXPECT_STREQ(text, "1/64t");
    // Starts at a value other than 0, so the 0 expected at position 200 must have been written by
    // StepToValue.
    float v = 1;
    p.GetParameter(2)->StepToValue(200, v);
    EXPECT_EQ(v, 0.0f);
    p.GetParameter(2)->StepToValue(201, v);
    EXPECT_FLOAT_EQ(v, 0.02f);
    p.GetParameter(2)->StepToValue(400, v);
    EXPECT_FLOAT_EQ(v, 20.0f);
    PluginParameterValueText(p, 2, text, sizeof text, 400);
    EXPECT_STREQ(text, "20.00");
}

TEST(Tremolo, TheFirstBlockPushesTheDefaultsWithTheSampleRate) {
    Recorded r(2, 48000.0f);
    EXPECT_TRUE(r.Pushes().empty()) << "nothing reaches the kernel before a block";
    r.Block();
    const auto pushes = r.Pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].depth, 100.0f);
    EXPECT_NEAR(pushes[0].rate, 5.0f, 0.02f);
    EXPECT_EQ(pushes[0].symmetry, 50.0f);
    EXPECT_EQ(pushes[0].smoothing, 20.0f);
    EXPECT_EQ(pushes[0].phase, 180.0f);
    EXPECT_EQ(pushes[0].sample_rate, 48000.0f);
    EXPECT_EQ(r.host.ResultWord(), 1000);
    r.Block();
    EXPECT_EQ(r.Pushes().size(), 1u) << "no change, no push";
}

TEST(Tremolo, TwoPanelEditsGiveOnePushAtTheNextBlockAndNoFade) {
    Recorded r;
    const Signal in = FrontEndHost::Sine(1000, 44100, 4096, 2);
    // Eight blocks of 512 frames bring the one push of the defaults, so a count still at 1 after
    // the edits means neither has reached the kernel.
    r.host.Run(in, 512);
    r.host.PanelEdit(TremoloPlugin::kDepth, 40);
    r.host.PanelEdit(TremoloPlugin::kSymmetry, 70);
    EXPECT_EQ(r.Pushes().size(), 1u) << "panel edits wait for the block";
    r.host.RunBlock(512);
    const auto pushes = r.Pushes();
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1].depth, 40.0f);
    EXPECT_EQ(pushes[1].symmetry, 70.0f);
    EXPECT_EQ(r.plugin->gain_state, kGainJump) << "no fade: the gain stage never ran";
    EXPECT_FALSE(r.plugin->declick_request.load());
}

TEST(Tremolo, TheResultWordIsTheKernelsNotItsClampAnswer) {
    Recorded r;
    // The set call now answers kKernelClamped while the kernel's result word is 77, so reading 77
    // on the host shows which of the two the front-end passes on. The flags must be set before the
    // first block, because that is where the first push happens.
    r.plugin->recorder->force_clamp = true;
    r.plugin->recorder->force_result = true;
    r.plugin->recorder->forced_result = 77;
    r.Block();
    EXPECT_EQ(r.host.ResultWord(), 77);
}

TEST(Tremolo, ASecondInitialiseAnswersMinus1003AndBuildsNothing) {
    Recorded r;
    // Count and kernel address are noted before the extra call, so a rebuilt parameter list or a
    // replaced kernel would show up as a difference.
    const int32_t count = r.plugin->ParameterCount();
    TremoloKernel* kernel = r.plugin->Kernel();
    EXPECT_EQ(PluginInitialize(*r.plugin), -1003);
    EXPECT_EQ(r.plugin->ParameterCount(), count);
    EXPECT_EQ(r.plugin->Kernel(), kernel);
}

TEST(Tremolo, LayoutsAndTheKernelsRefusal) {
    TremoloPlugin p;
    const struct {
        int32_t in, out;
        bool ok;
    } cases[] = {{1, 1, true}, {2, 2, true}, {1, 2, false}, {2, 1, false}, {0, 0, false}, {3, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(p.SupportsChannelLayout(c.in, c.out), c.ok) << c.in << "/" << c.out;
    // These hosts are built with layouts that the table above turns down, to see the kernel's own
    // error: 1 in and 2 out gives the outputs error, 3 and 3 the inputs error.
    FrontEndHost wide(kTremoloId, 44100.0f, 1, 2);
    EXPECT_EQ(wide.InitResult(), kKernelOutputsRefused);
    EXPECT_EQ(wide.Plugin().ParameterCount(), 6) << "the parameters are made anyway";
    FrontEndHost three(kTremoloId, 44100.0f, 3, 3);
    EXPECT_EQ(three.InitResult(), kKernelInputsRefused);
}

TEST(Tremolo, ASampleRateChangeAloneForcesAFullPush) {
    Recorded r;
    r.Block();
    // No parameter is touched, so only the rate can cause the second push. The depth of 100 in it
    // shows that the unchanged values are sent along.
    r.plugin->SetSampleRate(96000.0f);
    r.Block();
    const auto pushes = r.Pushes();
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1].sample_rate, 96000.0f);
    EXPECT_EQ(pushes[1].depth, 100.0f);
    r.plugin->SetSampleRate(96000.0f);
    r.Block();
    EXPECT_EQ(r.Pushes().size(), 2u) << "the same rate again changes nothing";
}

TEST(Tremolo, ResetClearsTheChannels) {
    Recorded r;
    r.host.Run(FrontEndHost::Sine(1000, 44100, 8192, 2), 512);
    // Checked before the reset, since a level that was 0 all along would make the check after it
    // meaningless.
    EXPECT_NE(r.plugin->Kernel()->channels[0].level, 0.0f);
    EXPECT_TRUE(r.plugin->Reset(0));
    EXPECT_EQ(r.plugin->Kernel()->channels[0].level, 0.0f);
    EXPECT_EQ(r.plugin->Kernel()->channels[1].phase, 0.0f);
}

TEST(Tremolo, AutomationFromAnotherThreadGivesWholePushesOnly) {
    Recorded r;
    // Pushes the defaults before the automation starts. Their depth of 100 is also one of the
    // automated values, so this first entry passes the check at the end.
    r.Block();
    r.host.StartAutomation(TremoloPlugin::kDepth, {0, 100, 25});
    int32_t blocks = 0;
    // Runs until 200 pushes are logged; the limit on blocks ends the loop even if no automation
    // gets through.
    while (r.plugin->recorder->PushCount() < 200 && blocks < 10000000) {
        r.Block(64);
        ++blocks;
    }
    const int64_t changes = r.host.StopAutomation();
    // One more block after the automation has stopped lets a change that is still waiting reach
    // the kernel.
    r.Block(64);
    ++blocks;
    EXPECT_GT(changes, 100) << blocks << " blocks, " << r.host.Notices() << " notices";
    const auto pushes = r.Pushes();
    // The extra 1 is the block run before counting began.
    EXPECT_LE(pushes.size(), size_t(blocks) + 1) << "at most one push per block";
    EXPECT_GT(pushes.size(), 2u);
    for (const auto& p : pushes) {
        // Only the depth is automated, so a depth outside the three values, or any other field off
        // its default, would mean that a push mixed old and new data.
        ASSERT_TRUE(p.depth == 0.0f || p.depth == 100.0f || p.depth == 25.0f) << p.depth;
        ASSERT_EQ(p.symmetry, 50.0f);
        ASSERT_EQ(p.smoothing, 20.0f);
        ASSERT_EQ(p.phase, 180.0f);
        ASSERT_EQ(p.sample_rate, 44100.0f);
    }
}

TEST(Tremolo, AnAutomatedBlockAllocatesNothing) {
    for (int32_t frames : {64, 512, 4096}) {
        FrontEndHost h(kTremoloId, 44100.0f, 2, 2, frames);
        // Run before counting starts, so whatever the first block sets up is not held against the
        // later ones.
        h.RunBlock(frames);
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 100; ++i) {
            // The argument runs from 0 to 99 and differs on each pass, so no call repeats the
            // value set before it.
            h.HostSet(TremoloPlugin::kDepth, i % 101);
            h.RunBlock(frames);
        }
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << frames;
    }
}

TEST(Tremolo, OnlyTheShapingParametersMarkTheGraph) {
    TremoloPlugin p;
    for (int32_t n : {1, 3, 4, 5}) {
        // Cleared for each parameter, or the mark left by the one before would let the next pass.
        p.state_word = 0;
        p.PanelParameterChanged(n, 0);
        EXPECT_TRUE(p.state_word & kStateFrontEndRedraw) << n;
    }
    // Both calls below share one cleared word, so a mark set by either of them fails the check.
    p.state_word = 0;
    p.PanelParameterChanged(2, 0);
    p.PanelParameterChanged(0, TremoloPlugin::kDepthSlider);
    EXPECT_EQ(p.state_word.load(), 0u) << "Rate and control events leave the graph alone";
    p.PanelOpened();
    EXPECT_TRUE(p.state_word & kStateFrontEndRedraw);
    // Without a panel the update only takes the mark.
    p.UpdateGraph();
    EXPECT_EQ(p.state_word.load(), 0u);
}

TEST(FrontEndFrame, NamesAreCutToTheirFieldsAndAFailedAllocationIsOutOfMemory) {
    TremoloPlugin p;
    // The long name has 46 characters and is cut to 31. The short one has 16 and loses its last,
    // leaving 15 and the terminator.
    PluginSetIdentity(p, "A long name of more than thirty-one characters", "Sixteen chars ok", 185, 10, 0x20,
                      0, 0, "Modulation");
    EXPECT_EQ(std::string(p.long_name).size(), 31u);
    EXPECT_STREQ(p.short_name, "Sixteen chars o");
    errno = EACCES; // a stale error must not turn the failure into another one
    EXPECT_THROW(FrontEndOutOfMemory(), graphics::GSysMemoryException);
    char text[16];
    FrontEndFormat(text, sizeof text, "%3.2f", 2.5);
    EXPECT_STREQ(text, "2.50");
}

TEST(FrontEndFrame, TheGraphSideHasAKernelOfItsOwn) {
    Recorded r;
    r.Block();
    GraphKernel<TremoloKernel> graph;
    TremoloKernel& copy = graph.Get(*r.plugin);
    EXPECT_NE(&copy, r.plugin->Kernel());
    EXPECT_EQ(&graph.Get(*r.plugin), &copy) << "made once";
    // Gives the graph's kernel a depth of 0, so a kernel shared with the live side would show it
    // in the checks below.
    copy.TremoloKernelSetParams(0, 1, 0, 0, 0, 48000);
    EXPECT_EQ(r.Pushes().size(), 1u) << "the live kernel saw nothing";
    // The default depth is pushed as 100 and read back as 1.0, so the kernel keeps it as a
    // fraction.
    EXPECT_EQ(r.plugin->Kernel()->depth, 1.0f);
}

// ---- the graph's curve ----

constexpr int32_t kN = 224;

// Takes depth, symmetry, smoothing and phase in that order, then which channel to draw, and
// returns one height per column.
std::vector<int32_t> Curve(float d, float s, float m, float p, bool right) {
    std::vector<int32_t> v(kN);
    TremoloPlugin::TremoloCurve(d, s, m, p, right, kN, v.data());
    return v;
}

TEST(TremoloCurve, HalfACycleApartTheRightCurveIsTheLeftOnesComplement) {
    for (float s : {0.0f, 10.0f, 50.0f, 73.0f, 100.0f})
        for (float m : {0.0f, 20.0f, 80.0f}) {
            SCOPED_TRACE(testing::Message() << "symmetry " << s << " smoothing " << m);
            const auto left = Curve(100, s, m, 180, false);
            const auto right = Curve(100, s, m, 180, true);
            EXPECT_EQ(Curve(100, s, m, -180, true), right) << "-180 is drawn as 180";
            // Heights run from -65 at rest to -5 at full depth, so adding 65 gives 0 to 60 and
            // complementary curves add up to 60: -65 against -5 is 0 + 60. The tolerance of 1
            // leaves room for rounding to whole pixels.
            for (int32_t i = 0; i < kN; ++i)
                ASSERT_NEAR((left[i] + 65) + (right[i] + 65), 60, 1) << i;
        }
}

TEST(TremoloCurve, At170TheRightCurveIsTheLeftOneShifted) {
    const auto left = Curve(100, 30, 20, 0, false);
    const auto right = Curve(100, 30, 20, 170, true);
    // 170/360 of a cycle of N/3 columns: 35.26 columns ahead.
    const double shift = 170.0 / 360.0 * kN / 3.0;
    // The shift of 35.26 columns falls between two whole ones, so the right curve at column i has
    // to lie between the left one at i + 35 and i + 36, give or take 1.
    const int32_t lo = int32_t(shift), hi = lo + 1;
    // Ends where i + hi would leave the curve, so the last column compared is 187.
    for (int32_t i = 0; i + hi < kN; ++i) {
        const int32_t a = left[i + lo], b = left[i + hi];
        EXPECT_GE(right[i], std::min(a, b) - 1) << i;
        EXPECT_LE(right[i], std::max(a, b) + 1) << i;
    }
    // Two flat curves would pass the loop above, so the curves must also differ.
    EXPECT_NE(left, right);
}

TEST(TremoloCurve, FlatAndSquareCases) {
    for (int32_t v : Curve(0, 50, 20, 180, false))
        ASSERT_EQ(v, -65) << "depth 0";
    for (int32_t v : Curve(100, 0, 40, 180, false))
        ASSERT_EQ(v, -5) << "symmetry 0 settles at full depth";
    bool low = false, high = false;
    // Half of the 60 pixel range is 30, so the only heights allowed are -65 and 30 - 65 = -35.
    for (int32_t v : Curve(50, 50, 0, 180, false)) {
        ASSERT_TRUE(v == -65 || v == 30 - 65) << v;
        low |= v == -65;
        high |= v == -35;
    }
    // Without this, a curve stuck at one of the two levels would pass.
    EXPECT_TRUE(low && high) << "smoothing 0 jumps between both levels";
}

// ---- sound ----

// The envelope's period in seconds: RMS over 5 ms windows, the first autocorrelation peak.
double EnvelopePeriod(const std::vector<float>& s, double rate, size_t skip) {
    // At 44.1 kHz a window is 220 samples, about five cycles of the 1 kHz tone, which evens out
    // the tone itself and leaves its envelope.
    const size_t w = size_t(rate * 0.005);
    std::vector<double> env;
    // A last window that would not fit is left out. The signal must reach past skip by many
    // windows, as the mean and the lags below are taken from them.
    for (size_t at = skip; at + w <= s.size(); at += w) {
        double sum = 0;
        for (size_t i = at; i < at + w; ++i)
            sum += double(s[i]) * s[i];
        env.push_back(std::sqrt(sum / w));
    }
    // RMS values are never negative, so without taking the mean off, the correlation could not dip
    // below zero and the search for the first peak would have no starting point.
    double mean = 0;
    for (double e : env)
        mean += e;
    mean /= double(env.size());
    for (double& e : env)
        e -= mean;
    auto corr = [&](size_t lag) {
        double c = 0;
        for (size_t i = 0; i + lag < env.size(); ++i)
            c += env[i] * env[i + lag];
        // Dividing by the number of pairs keeps long lags, which have fewer of them, from looking
        // weaker than short ones.
        return c / double(env.size() - lag);
    };
    // The lag of the highest correlation after the first dip below zero.
    size_t lag = 1;
    // Skips the peak around lag 0, where any signal matches itself. A 5 Hz envelope repeats every
    // 40 windows, so its correlation first dips near lag 10 and peaks again near 40.
    while (lag < env.size() / 2 && corr(lag) > 0)
        ++lag;
    size_t best = lag;
    double top = corr(lag);
    for (; lag < env.size() / 2; ++lag) {
        const double c = corr(lag);
        if (c > top) top = c, best = lag;
        // Stops in the next trough, so a later multiple of the period can't win. The test on top
        // keeps the loop going through the first trough, before any positive peak has been seen.
        if (c < 0 && top > 0 && best + 2 < lag) break;
    }
    // Parabolic refinement around the peak.
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    const double den = a - 2 * b + c;
    // The top of the parabola through the three points, as an offset from best: 0.8, 1.0 and 0.9
    // give 0.5 * -0.1 / -0.3, about 0.17 of a window towards the higher neighbour. Three points on
    // a line have no top and keep the offset at 0.
    const double frac = den != 0 ? 0.5 * (a - c) / den : 0.0;
    return (double(best) + frac) * 0.005;
}

TEST(TremoloSound, A5HzTremoloShapesA1kHzSineLikeSox) {
    mizar::test::TempDir dir;
    const double rate = 44100;
    const Signal in = FrontEndHost::Sine(1000, rate, size_t(rate * 3), 1);
    FrontEndHost h(kTremoloId, float(rate), 1, 1);
    h.SetValue(TremoloPlugin::kRate, 5.0f, kSourceNormal);
    const Signal out = h.Run(in, 512);
    // The expected period comes from the value the parameter really holds after the set, which
    // need not be exactly 5.
    float rate_value = h.Plugin().GetParameter(TremoloPlugin::kRate)->GetValue();
    const double ours = EnvelopePeriod(out[0], rate, size_t(rate * 0.5));
    EXPECT_NEAR(ours, 1.0 / rate_value, 0.004);

    const std::string src = dir.file("in.wav"), dst = dir.file("sox.wav");
    ASSERT_TRUE(FrontEndHost::WriteWave(src, in, int32_t(rate)));
    const std::string cmd = "sox '" + src + "' -e floating-point '" + dst + "' tremolo 5 100 2>/dev/null";
    // A non-zero status fails the test, so sox has to be installed and on the path.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Signal theirs;
    ASSERT_TRUE(FrontEndHost::ReadWave(dst, theirs));
    const double sox = EnvelopePeriod(theirs[0], rate, size_t(rate * 0.5));
    // Checks the measurement itself against a known case: 5 Hz from sox has to come out as 0.2 s.
    EXPECT_NEAR(sox, 0.2, 0.004);
    EXPECT_NEAR(ours, sox, 0.005) << "ours " << ours << " s, sox " << sox << " s";
}

TEST(TremoloSound, ANoteValueFollowsTheHostTempo) {
    const double rate = 44100;
    const Signal in = FrontEndHost::Sine(1000, rate, size_t(rate * 6), 1);
    double periods[2] = {};
    const double tempos[2] = {120, 90};
    for (int i = 0; i < 2; ++i) {
        // A new host for each tempo, so no envelope phase or smoothing carries over from the first
        // run.
        FrontEndHost h(kTremoloId, float(rate), 1, 1);
        h.SetTempo(tempos[i]);
        h.SetValue(TremoloPlugin::kRate, -14.0f, kSourceNormal); // "1/4"
        char text[16];
        PluginParameterValueText(h.Plugin(), 2, text, sizeof text, h.StepOf(2));
        // Confirms that -14 selects the quarter note before a period is measured from it.
        ASSERT_STREQ(text, "1/4");
        // Leaves out the first second. The remaining 5 s give lags of up to 2.5 s, well beyond the
        // longer period of 0.67 s.
        periods[i] = EnvelopePeriod(h.Run(in, 512)[0], rate, size_t(rate * 1));
    }
    // One cycle per quarter note.
    EXPECT_NEAR(periods[0], 60.0 / tempos[0], 0.01);
    // At 90 beats a minute a quarter note lasts 0.667 s, against 0.5 s at 120, so a rate that
    // ignored the tempo would fail one of the two.
    EXPECT_NEAR(periods[1], 60.0 / tempos[1], 0.01);
}

} // namespace
} // namespace mizar::plugins::effects
