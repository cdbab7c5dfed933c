// The delay and modulation front-ends on the test host: identities and layouts, the tuples their
// pushes hand the kernels, when they push at all, tempo and freeze, linked pairs, read-out texts,
// and the sound beside sox (echo times, modulation periods) and across sample rates.
#include "plugins/effects/host/frontend_host.h"
#include "recording_modulation.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;
using test::Values;

// The hosts below look their plug-ins up by id, so the front-ends must be registered first. A
// constructor of a namespace-scope object does this before main starts the tests.
struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

TEST(DelayModulation, IdentitiesLayoutsAndParameterCounts) {
    const struct {
        int32_t id;
        const char *name, *short_name;
        uint32_t flags;
        int32_t spare1, spare2;
        const char* category;
        int32_t parameters;
        bool mono;
    } rows[] = {
        {kStereoDelayId, "Stereo Delay", "St-Delay", 0x20, 2012, 112, "Delay", 22, true},
        {kTapeDelayId, "Tape Delay", "TpDelay", 0x20, 2011, 111, "Delay", 15, true},
        {kChorusId, "Chorus", "Chorus", 0, 0, 0, "Modulation", 3, true},
        {kFlangerId, "Flanger", "Flanger", 0, 0, 0, "Modulation", 4, true},
        {kSmallReverbId, "DOrad", "DOrad", 0, 0, 0, "Reverb", 5, true},
        {kModulationDelayId, "Modulation Delay", "ModDel", 0x20, 2013, 113, "Modulation", 17, true},
        {kPhaserId, "Phaser", "Phaser", 0x20, 2014, 114, "Modulation", 15, true},
        {kEnsembleId, "Ensemble", "Ensemble", 0x20020, 2016, 116, "Modulation", 11, false},
        {kAutoFilterId, "AutoFilter", "AutoFilter", 0xa0, 2017, 117, "Filter", 28, true},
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
        // Parameters are numbered from 1, so the pair of checks pins the count: for the stereo
        // delay 22 exists and 23 is null.
        EXPECT_NE(p.GetParameter(r.parameters), nullptr);
        EXPECT_EQ(p.GetParameter(r.parameters + 1), nullptr);
        EXPECT_TRUE(p.SupportsChannelLayout(2, 2));
        EXPECT_EQ(p.SupportsChannelLayout(1, 1), r.mono);
        EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
        EXPECT_FALSE(p.SupportsChannelLayout(2, 1));
        // The auto filter is the one row with a side chain, and it has two channels.
        EXPECT_EQ(p.SideChainChannelCount(), r.id == kAutoFilterId ? 2 : 0);
        // Two inputs with one output are refused by every row, mono-capable or not, and the result
        // names the outputs as the reason.
        FrontEndHost refused(r.id, 44100.0f, 2, 1);
        EXPECT_EQ(refused.InitResult(), kKernelOutputsRefused);
    }
    // The ensemble refuses a single output too, as the loop has shown, yet at one in and one out
    // it is the inputs that it reports.
    FrontEndHost mono_ensemble(kEnsembleId, 44100.0f, 1, 1);
    EXPECT_EQ(mono_ensemble.InitResult(), kKernelInputsRefused);
}

std::string Text(BuiltinPlugin& p, int32_t n, int32_t step) {
    // The text belongs to the given step, not to the value the parameter holds at the moment. The
    // buffer starts zeroed, so a call that writes nothing yields an empty string.
    char text[64] = {};
    PluginParameterValueText(p, n, text, sizeof text, step);
    return text;
}

// ---- stereo delay ----

using SD = StereoDelayPlugin;

struct StereoDelayRig {
    // p has to stay declared before h: members are initialised in this order, and h's initialiser
    // takes p.
    test::RecordingStereoDelay* p = new test::RecordingStereoDelay;
    FrontEndHost h{kStereoDelayId, 44100.0f, 2, 2, 4096, p};
    // Valid only after a push has been recorded, since back() on an empty list is undefined. Run a
    // block first.
    const Values& Last() const { return p->recorder->log.calls.back(); }
};

TEST(StereoDelay, BpmModeSendsTempoRelativeAmountsAndMsModeTheDelaysAsTheyAre) {
    StereoDelayRig r;
    // Parameter edits reach the kernel with the push of a block, so each check of the tuple is
    // preceded by a RunBlock.
    r.h.RunBlock(64);
    ASSERT_EQ(r.p->recorder->log.calls.size(), 1u);
    // Quarter notes at groove 50: 4800 x 50 / 4 = 60000 (500 ms at 120 BPM).
    EXPECT_EQ(r.Last(), (Values{30, 30, 60000, 60000, 40, 40, 10, 10, 5000, 490, 1, 1, 2, 44100}))
        << "500 Hz is held as its nearest step";
    EXPECT_EQ(r.h.ResultWord(), r.p->Kernel()->StereoDelayKernelResult());

    r.h.SetValue(SD::kDelayUnit, 0.0f, kSourceNormal);
    r.h.RunBlock(64);
    // In ms mode the third and fourth values are plain milliseconds, no longer amounts to be
    // divided by the tempo, and the eleventh value, the unit, falls to 0 so that the kernel can
    // tell the two apart.
    EXPECT_EQ(r.Last()[2], 120.0f);
    // 125 ms is held as its nearest step: 10 ms a step up to 500 ms.
    EXPECT_EQ(r.Last()[3], 130.0f);
    EXPECT_EQ(r.Last()[10], 0.0f);

    // A half note at groove 33 % (step 0 of the groove) and 90 BPM.
    r.h.SetValue(SD::kDelayUnit, 1.0f, kSourceNormal);
    r.h.SetValue(SD::kLeftNote, 2.0f, kSourceNormal);
    // HostSet takes a step where SetValue takes a value.
    r.h.HostSet(SD::kGrooveLeft, 0);
    r.h.SetTempo(90);
    r.h.SetValue(SD::kPhaseLeftFb, -1.0f, kSourceNormal);
    r.h.RunBlock(64);
    // 4800 x 33 / 2 = 79200. The tempo is not part of the amount; dividing by it gives the time,
    // 79200 / 90 = 880 ms, as the read-out below shows.
    EXPECT_FLOAT_EQ(r.Last()[2], 79200.0f);
    EXPECT_EQ(r.Last()[4], -40.0f) << "\"inv\" negates the left feedback";
    char text[32];
    SD::ReadoutText(text, sizeof text, 2.0f, 33.0f, 90.0f, "%4.0f ms");
    EXPECT_STREQ(text, " 880 ms");
    // An eighth at groove 75 and 100 BPM: 4800 x 75 / (8 x 100) = 450.
    SD::ReadoutText(text, sizeof text, 8.0f, 75.0f, 100.0f, "%4.0f ms");
    EXPECT_STREQ(text, " 450 ms");
    // A tempo of 0 reads as the kernels take it, 120 BPM, instead of "inf".
    SD::ReadoutText(text, sizeof text, 4.0f, 50.0f, 0.0f, "%4.0f ms");
    EXPECT_STREQ(text, " 500 ms");
}

TEST(StereoDelay, TempoFreezeKeepsTheKernelsTempoUntilItIsSwitchedOff) {
    StereoDelayRig r;
    r.h.SetTempo(100);
    r.h.RunBlock(64);
    EXPECT_EQ(r.p->recorder->log.blockTempos.back(), 100.0f);
    r.h.SetValue(SD::kTempoFreeze, 1.0f, kSourceNormal);
    // This block takes the freeze to the plug-in while the tempo is still 100. The change to 140
    // comes only after it, so a log that stays at 100 proves the freeze.
    r.h.RunBlock(64);
    r.h.SetTempo(140);
    r.h.RunBlock(64);
    r.p->UpdateGraph();
    EXPECT_EQ(r.p->recorder->log.blockTempos.back(), 100.0f) << "frozen";
    // The plug-in's own answer has to agree with the tempo the kernel was last given, both frozen
    // and thawed.
    EXPECT_EQ(r.p->TempoInEffect(), 100.0f);
    r.h.SetValue(SD::kTempoFreeze, 0.0f, kSourceNormal);
    r.h.RunBlock(64);
    r.p->UpdateGraph();
    EXPECT_EQ(r.p->recorder->log.blockTempos.back(), 140.0f);
    // No new SetTempo is needed after thawing: the 140 that arrived during the freeze is taken up
    // by the next block.
    EXPECT_EQ(r.p->TempoInEffect(), 140.0f);
}

TEST(StereoDelay, AFrozenPlugInTakesTheFirstBlocksTempoOnceAndResetKeepsIt) {
    auto* p = new test::RecordingStereoDelay;
    FrontEndHost h(kStereoDelayId, 44100.0f, 2, 2, 4096, p);
    // The freeze is on before any block has run, so there is no earlier host tempo to hold yet.
    h.SetValue(SD::kTempoFreeze, 1.0f, kSourceNormal);
    h.SetTempo(95);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.blockTempos.back(), 95.0f) << "the first block takes the host tempo";
    EXPECT_EQ(p->TempoInEffect(), 95.0f);
    h.RunBlock(64);
    EXPECT_EQ(p->BlocksProcessed(), 2);
    h.SetTempo(130);
    EXPECT_TRUE(p->Reset(0));
    // The count stays at 2 through the reset, so the next block is not a first block again and 95
    // is kept although the host stands at 130.
    EXPECT_EQ(p->BlocksProcessed(), 2);
    EXPECT_EQ(p->TempoInEffect(), 95.0f);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.blockTempos.back(), 95.0f) << "not taken again after a reset";
}

TEST(StereoDelay, TheDampingPairAndTheCutPairKeepTheirOrder) {
    const struct {
        int32_t id, high, low;
    } pairs[] = {{kStereoDelayId, SD::kHfDamp, SD::kLfDamp},
                 {kTapeDelayId, TapeDelayPlugin::kHighCut, TapeDelayPlugin::kLowCut}};
    for (const auto& c : pairs) {
        FrontEndHost h(c.id, 44100.0f, 2, 2);
        const int32_t low = h.StepOf(c.low);
        // The partner moves just as far as it must, to the very same step. If the low one starts
        // at 40, the high one set to 30 takes it to 30; the low one set to 70 then takes the high
        // one from 30 to 70.
        h.HostSet(c.high, low - 10);
        EXPECT_EQ(h.StepOf(c.low), low - 10) << "the high one pulls the low one down";
        h.HostSet(c.low, low + 30);
        EXPECT_EQ(h.StepOf(c.high), low + 30) << "the low one pushes the high one up";
    }
}

size_t FirstAbove(const std::vector<float>& s, size_t from, float level) {
    for (size_t i = from; i < s.size(); ++i)
        if (std::fabs(s[i]) > level) return i;
    // When nothing passes the level the result is the length of the signal, which lies past every
    // expected position, so the comparison fails instead of reading beyond the end.
    return s.size();
}

TEST(StereoDelaySound, AnImpulseReturnsAfterTheTempoRelativeDelayWhereSoxEchoPutsIt) {
    const double rate = 44100;
    const struct {
        double bpm;
        float note, groove;
        double ms;
    } cases[] = {{120, 4, 50, 500}, {90, 2, 50, 4800.0 * 50 / (2 * 90)}, {100, 8, 75, 450}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        // The signal runs 0.3 s past the echo, so the return falls well inside it: for 500 ms
        // about 0.8 s in all.
        const size_t frames = size_t(rate * (c.ms / 1000 + 0.3));
        Signal in(2, std::vector<float>(frames, 0.0f));
        // The impulse stands at frame 100 and the searches below start at 200, so the dry impulse
        // itself is not taken for the echo.
        in[0][100] = in[1][100] = 0.8f;
        FrontEndHost h(kStereoDelayId, float(rate), 2, 2);
        h.SetTempo(c.bpm);
        h.SetValue(SD::kLeftNote, c.note, kSourceNormal);
        h.SetValue(SD::kGrooveLeft, c.groove, kSourceNormal);
        // Without feedback and without the feed from the other side, the left output holds just
        // the one return of its own delay.
        h.SetValue(SD::kLeftFeedback, 0.0f, kSourceNormal);
        h.SetValue(SD::kCrossRL, 0.0f, kSourceNormal);
        const Signal out = h.Run(in, 512);
        // For 500 ms this is 100 + 22050 = 22150. The match is to the exact sample, for the
        // plug-in and for sox alike.
        const size_t expected = 100 + size_t(std::lround(c.ms * rate / 1000));
        EXPECT_EQ(FirstAbove(out[0], 200, 0.05f), expected);

        mizar::test::TempDir dir;
        const std::string src = dir.file("in.wav"), dst = dir.file("sox.wav");
        Signal mono(1, in[0]);
        ASSERT_TRUE(FrontEndHost::WriteWave(src, mono, int32_t(rate)));
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.6f", c.ms);
        // In sox's echo the two ones are the input and output gain, followed by the delay in ms
        // and the decay. A decay of 0.5 brings the 0.8 impulse back at 0.4, well above the 0.05
        // searched for.
        const std::string cmd =
            "sox '" + src + "' -e floating-point '" + dst + "' echo 1 1 " + ms + " 0.5 2>/dev/null";
        // The command's status is asserted, so a machine without sox fails here instead of
        // comparing against a file that was not written.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Signal theirs;
        ASSERT_TRUE(FrontEndHost::ReadWave(dst, theirs));
        EXPECT_EQ(FirstAbove(theirs[0], 200, 0.05f), expected) << "sox echo " << ms;
    }
}

// ---- tape delay ----

using TD = TapeDelayPlugin;

TEST(TapeDelay, PushesOnlyChangesButPassesTheTempoEveryTime) {
    auto* p = new test::RecordingTapeDelay;
    FrontEndHost h(kTapeDelayId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    // A reference, so that the later pushes show up in it; a copy would stay at one call.
    auto& log = p->recorder->log;
    ASSERT_EQ(log.calls.size(), 1u) << "the first push always reaches the kernel";
    // The second value is the tempo-relative amount, 4800 x 50 / 4 = 60000, as in the stereo
    // delay. The last is the sample rate.
    const Values first = {FrontEndValue(*p, 1),
                          60000,
                          0,
                          FrontEndValue(*p, 4),
                          FrontEndValue(*p, 5),
                          FrontEndValue(*p, 6),
                          1,
                          FrontEndValue(*p, 10),
                          0,
                          0,
                          FrontEndValue(*p, 13),
                          0,
                          0,
                          44100};
    EXPECT_EQ(log.calls[0], first);
    const size_t tempos = log.blockTempos.size();
    // The push has two parts: the tuple goes to the kernel only when it differs from the last one,
    // the tempo goes regardless. The two counters tell them apart.
    p->PushParameters(0);
    EXPECT_EQ(log.calls.size(), 1u) << "nothing changed";
    EXPECT_EQ(log.blockTempos.size(), tempos + 1) << "the tempo still goes";
    EXPECT_EQ(h.ResultWord(), p->Kernel()->TapeDelayKernelResult());
    // No parameter moves here; the host tempo alone brings on the second call.
    h.SetTempo(100);
    p->PushParameters(0);
    EXPECT_EQ(log.calls.size(), 2u) << "a tempo change counts as a change";
    h.SetValue(TD::kDelayUnit, 0.0f, kSourceNormal);
    h.RunBlock(64);
    ASSERT_EQ(log.calls.size(), 3u);
    // In ms mode the second value is the delay in milliseconds instead of the amount.
    EXPECT_EQ(log.calls.back()[1], 200.0f);
    EXPECT_EQ(log.calls.back()[2], 0.0f);
    // Reset does not forget the tuple last sent, so the push after it finds nothing new and the
    // count stays at 3.
    EXPECT_TRUE(p->Reset(0));
    p->PushParameters(0);
    EXPECT_EQ(log.calls.size(), 3u) << "the values last sent survive a reset";
}

TEST(TapeDelaySound, TheEchoFollowsTheNoteAtTheHostTempo) {
    const double rate = 44100;
    Signal in(1, std::vector<float>(size_t(rate * 0.8), 0.0f));
    in[0][100] = 0.8f;
    FrontEndHost h(kTapeDelayId, float(rate), 1, 1);
    h.SetTempo(150);
    h.SetValue(TD::kNote, 8.0f, kSourceNormal); // an eighth at 150 BPM: 200 ms
    const Signal out = h.Run(in, 256);
    // At 200 ms the echo is due 8820 frames after the impulse, at 8920. The check leaves three
    // frames of slack, where the stereo delay has to hit the exact one.
    const size_t at = FirstAbove(out[0], 200, 0.02f);
    EXPECT_NEAR(double(at), 100 + 0.2 * rate, 3.0);
}

// ---- chorus, flanger, small reverb ----

TEST(ChorusFlanger, AFreshPlugInPushesItsFixedInputsAtItsFirstBlock) {
    auto* chorus = new test::RecordingChorus;
    FrontEndHost c(kChorusId, 44100.0f, 2, 2, 4096, chorus);
    // The chorus has three parameters, yet the kernel is handed 18 values: the others are fixed by
    // the front-end, and the sample rate closes the tuple.
    c.RunBlock(64);
    ASSERT_EQ(chorus->recorder->log.calls.size(), 1u);
    EXPECT_EQ(chorus->recorder->log.calls[0],
              (Values{50, 10, 10, 0.5f, 1, 0, 0, 0, 0, 0, 180, 0, 100, 100, 0.5f, 1, 0, 44100}));
    auto* flanger = new test::RecordingFlanger;
    FrontEndHost f(kFlangerId, 44100.0f, 2, 2, 4096, flanger);
    f.SetValue(ModDelayFrontEnd::kFeedback, 21.0f, kSourceNormal);
    f.RunBlock(64);
    ASSERT_EQ(flanger->recorder->log.calls.size(), 1u);
    // Beside the chorus the tuple differs in two places: the second value, 2 against 10, and the
    // seventh, the feedback set above.
    EXPECT_EQ(flanger->recorder->log.calls[0],
              (Values{50, 2, 10, 0.5f, 1, 0, 21, 0, 0, 0, 180, 0, 100, 100, 0.5f, 1, 0, 44100}));
    EXPECT_EQ(Text(f.Plugin(), ModDelayFrontEnd::kFeedback, 0), "-99");
}

TEST(SmallReverb, PreDelayStepsDensityStepsAndTheTailWord) {
    auto* p = new test::RecordingSmallReverb;
    FrontEndHost h(kSmallReverbId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    EXPECT_EQ(p->recorder->log.calls[0], (Values{20, 20, 20, 100, 2500, 300, 100, 44100}));
    // The result word is 44100 x 20 = 882000 at the defaults.
    EXPECT_EQ(h.ResultWord(), 44100 * 20);
    h.HostSet(SmallReverbPlugin::kPreDelay, 50);
    EXPECT_EQ(p->GetParameter(SmallReverbPlugin::kPreDelay)->GetValue(), 50.0f);
    // Step 50 is still the value 50, but the next step goes to 52: the steps grow wider from
    // there.
    h.HostSet(SmallReverbPlugin::kPreDelay, 51);
    EXPECT_EQ(p->GetParameter(SmallReverbPlugin::kPreDelay)->GetValue(), 52.0f);
    PluginParameter* density = p->GetParameter(SmallReverbPlugin::kDensity);
    // StepCount is the number of the last step, not the number of values: 4 means the five values
    // from step 0 to step 4, which is why the loop runs up to and including 4.
    ASSERT_EQ(density->StepCount(), 4);
    const float values[] = {0, 25, 50, 75, 100};
    for (int32_t s = 0; s <= 4; ++s) {
        // Starting at -1, which is none of the expected values, shows up a StepToValue that leaves
        // its output alone; a start at 0 would pass for step 0.
        float v = -1;
        density->StepToValue(s, v);
        EXPECT_EQ(v, values[s]);
    }
    // The kernel makes the tail endless for a reflectivity above 90 %.
    h.SetValue(SmallReverbPlugin::kReflectivity, 95.0f, kSourceNormal);
    // The result word follows the kernel, so the new reflectivity has to be pushed by a block
    // before the word can change to the largest signed 32-bit number.
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), 0x7fffffff);
}

// ---- modulation delay ----

using MD = ModulationDelayPlugin;

TEST(ModulationDelay, PushesOnlyChangesAndARateChangeReconfiguresAndPushesAll) {
    auto* p = new test::RecordingModulationDelay;
    FrontEndHost h(kModulationDelayId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    auto& calls = p->recorder->log.calls;
    ASSERT_EQ(calls.size(), 1u) << "the first push always reaches the kernel";
    // The tuple is the 17 parameters in the order of their numbers, then the rate. Held values are
    // read back because a parameter rounds to its nearest step.
    Values held;
    for (int32_t n = 1; n <= 17; ++n)
        held.push_back(FrontEndValue(*p, n));
    held.push_back(44100);
    EXPECT_EQ(calls[0], held);
    EXPECT_EQ(calls[0][6], 1.0f) << "feedback runs over odd percentages: 0 is held as +1";
    p->PushParameters(0);
    EXPECT_EQ(calls.size(), 1u) << "nothing changed";
    // A planted value: if the push returned early on an unchanged tuple without refreshing the
    // word, -7 would still stand there.
    p->process_result = -7;
    p->PushParameters(0);
    EXPECT_EQ(h.ResultWord(), p->Kernel()->ModDelayKernelResult()) << "the result word is refreshed anyway";
    // Read before the rate changes; the line has to be longer at 192 kHz to hold the same time.
    const int32_t line = p->Kernel()->lineLength;
    p->SetSampleRate(192000.0f);
    h.RunBlock(64);
    ASSERT_EQ(calls.size(), 2u) << "a new rate alone reaches the kernel";
    EXPECT_EQ(calls.back().back(), 192000.0f);
    EXPECT_GT(p->Kernel()->lineLength, line) << "re-configured for the rate";
}

TEST(ModulationDelay, FeedbackStepsOfTwoWithAPlusSign) {
    FrontEndHost h(kModulationDelayId, 44100.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    // The feedback runs from -99 at step 0 to +99 at step 99, two at a time, so 0 lies between two
    // steps. The two steps after the nearest one are therefore compared with each other and not
    // with 0.
    const int32_t zero = h.StepOfValue(MD::kFeedback, 0.0f);
    float a = 0, b = 0;
    p.GetParameter(MD::kFeedback)->StepToValue(zero + 1, a);
    p.GetParameter(MD::kFeedback)->StepToValue(zero + 2, b);
    EXPECT_FLOAT_EQ(b - a, 2.0f);
    EXPECT_EQ(Text(p, MD::kFeedback, 99), "+99");
    EXPECT_EQ(Text(p, MD::kFeedback, 0), "-99");
    // Only the first four characters are compared, which leaves whatever follows the number out of
    // the check.
    EXPECT_EQ(Text(p, MD::kStereophase, 36).substr(0, 4), "+180");
}

// ---- phaser ----

TEST(Phaser, EveryPushReachesTheKernelAndTheSweepPairKeepsItsOrder) {
    auto* p = new test::RecordingPhaser;
    FrontEndHost h(kPhaserId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    auto& calls = p->recorder->log.calls;
    ASSERT_EQ(calls.size(), 1u);
    Values held;
    for (int32_t n = 1; n <= 15; ++n)
        held.push_back(FrontEndValue(*p, n));
    held.push_back(44100);
    EXPECT_EQ(calls[0], held);
    // Nothing has changed, yet both pushes arrive: unlike the delays, the phaser does not compare
    // with what it last sent.
    p->PushParameters(0);
    p->PushParameters(0);
    EXPECT_EQ(calls.size(), 3u);
    const int32_t ceiling = h.StepOf(PhaserPlugin::kSweepCeiling);
    // Floor and ceiling may meet but not cross. Setting one beyond the other drags the other to
    // the same step, in both directions.
    h.HostSet(PhaserPlugin::kSweepFloor, ceiling + 5);
    EXPECT_EQ(h.StepOf(PhaserPlugin::kSweepCeiling), ceiling + 5) << "the floor raises the ceiling";
    h.HostSet(PhaserPlugin::kSweepCeiling, 10);
    EXPECT_EQ(h.StepOf(PhaserPlugin::kSweepFloor), 10) << "the ceiling lowers the floor";
}

// A mono kernel has no stereo phase to set on the panel, but the value still goes with the others.
TEST(ModulationDelayAndPhaser, MonoKernelsStillReceiveTheStereoPhase) {
    auto* md = new test::RecordingModulationDelay;
    FrontEndHost a(kModulationDelayId, 44100.0f, 1, 1, 4096, md);
    a.SetValue(MD::kStereophase, -90.0f, kSourceNormal);
    a.RunBlock(64);
    ASSERT_EQ(md->recorder->log.calls.size(), 1u);
    // Parameters are numbered from 1 and the tuple is counted from 0, so a parameter stands at its
    // number less one.
    EXPECT_EQ(md->recorder->log.calls[0][MD::kStereophase - 1], -90.0f);
    auto* ph = new test::RecordingPhaser;
    FrontEndHost b(kPhaserId, 44100.0f, 1, 1, 4096, ph);
    b.SetValue(PhaserPlugin::kStereophase, 90.0f, kSourceNormal);
    b.RunBlock(64);
    ASSERT_EQ(ph->recorder->log.calls.size(), 1u);
    EXPECT_EQ(ph->recorder->log.calls[0][PhaserPlugin::kStereophase - 1], 90.0f);
}

// ---- ensemble ----

TEST(Ensemble, EveryPushReachesTheKernelAndTheResultWordIsNeverWritten) {
    auto* p = new test::RecordingEnsemble;
    FrontEndHost h(kEnsembleId, 44100.0f, 2, 2, 4096, p);
    // Planted before the first push: it has to survive two pushes that both reach the kernel.
    p->process_result = 1234;
    h.RunBlock(64);
    p->PushParameters(0);
    auto& calls = p->recorder->log.calls;
    ASSERT_EQ(calls.size(), 2u);
    Values held;
    for (int32_t n = 1; n <= 11; ++n)
        held.push_back(FrontEndValue(*p, n));
    held.push_back(44100);
    EXPECT_EQ(calls[0], held);
    EXPECT_EQ(p->process_result, 1234);
}

// ---- auto filter ----

using AF = AutoFilterPlugin;

TEST(AutoFilter, ThePushOrderChangesOnlyAndTheRateAlone) {
    auto* p = new test::RecordingAutoFilter;
    FrontEndHost h(kAutoFilterId, 44100.0f, 2, 2, 4096, p);
    EXPECT_EQ(p->Kernel()->sideChain, 2);
    h.RunBlock(64);
    auto& calls = p->recorder->log.calls;
    ASSERT_EQ(calls.size(), 1u);
    // The kernel takes the parameters in their numbered order with one exception: number 23 comes
    // seventh, between 6 and 7, and 24 follows directly on 22.
    Values held;
    for (int32_t n : {1,  2,  3,  4,  5,  6,  23, 7,  8,  9,  10, 11, 12, 13,
                      14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28})
        held.push_back(FrontEndValue(*p, n));
    held.push_back(44100);
    EXPECT_EQ(calls[0], held);
    p->PushParameters(0);
    EXPECT_EQ(calls.size(), 1u) << "nothing changed";
    // One changed value is enough to send the whole tuple again.
    h.SetValue(AF::kVolume, -10.0f, kSourceNormal);
    h.RunBlock(64);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back()[6], -10.0f) << "the volume goes seventh";
    p->SetSampleRate(48000.0f);
    h.RunBlock(64);
    ASSERT_EQ(calls.size(), 3u) << "the rate alone reaches the kernel";
    EXPECT_EQ(calls.back().back(), 48000.0f);
    // Apart from the rate at the end, the third push repeats the second value for value.
    EXPECT_EQ(Values(calls.back().begin(), calls.back().end() - 1),
              Values(calls[1].begin(), calls[1].end() - 1));
    char unit[16] = {};
    p->GetParameter(AF::kSyncPhase)->UnitText(unit, sizeof unit);
    EXPECT_STREQ(unit, "\xC2\xB0") << "Sync Phase shows a degree sign";
}

TEST(AutoFilter, TheLfoReadoutText) {
    FrontEndHost h(kAutoFilterId, 44100.0f, 2, 2);
    const struct {
        int32_t coarse_step;
        float fine;
        const char* text;
        // Fine runs in steps of 26/127 %: "100 %" is held as 100.102, so 10 Hz reads 10.010.
    } rows[] = {{50, 100, "10.010"}, {0, 87, "0.009"}, {25, 113, "0.362"}};
    for (const auto& r : rows) {
        h.HostSet(AF::kLfoCoarse, r.coarse_step);
        h.SetValue(AF::kLfoFine, r.fine, kSourceNormal);
        char text[16];
        // The values held by the parameters go in, not the requested ones: the text is coarse x
        // fine / 100, so 10 x 100.102 / 100 = 10.010, where the requested 100 would give 10.000.
        AF::LfoText(text, sizeof text, h.Plugin().GetParameter(AF::kLfoCoarse)->GetValue(),
                    h.Plugin().GetParameter(AF::kLfoFine)->GetValue());
        EXPECT_STREQ(text, r.text);
    }
}

double GainDb(FrontEndHost& h, double hz, double rate) {
    const Signal in = FrontEndHost::Sine(hz, rate, size_t(rate * 0.4), 1, 0.1f);
    const Signal out = h.Run(in, 512);
    double a = 0, b = 0;
    // Only the second half of the 0.4 s is summed, so the filter's settling at the start of the
    // tone stays out of the gain.
    for (size_t i = size_t(rate * 0.2); i < in[0].size(); ++i) {
        a += double(in[0][i]) * in[0][i];
        b += double(out[0][i]) * out[0][i];
    }
    // The sums are energies, hence 10 and not 20 times the logarithm: an output at half the
    // amplitude gives a ratio of 0.25, about -6 dB.
    return 10 * std::log10(b / a);
}

// The frequency where the static filter falls 6 dB below its pass band.
double Cutoff(double rate) {
    FrontEndHost h(kAutoFilterId, float(rate), 1, 1);
    // With all three modulation amounts at 0 the cutoff stands still; otherwise the gain at one
    // frequency would depend on when it was measured.
    h.SetValue(AF::kEnvModulation, 0.0f, kSourceNormal);
    h.SetValue(AF::kDynModulation, 0.0f, kSourceNormal);
    h.SetValue(AF::kModulation, 0.0f, kSourceNormal);
    // The level at 50 Hz stands for the pass band, which is also where the search begins.
    const double pass = GainDb(h, 50, rate);
    double lo = 50, hi = 20000;
    // Halving by the geometric mean divides the range evenly in octaves: the first trial is
    // sqrt(50 x 20000) = 1000 Hz. While the gain is still above the mark the lower end moves up,
    // otherwise the upper end comes down. This relies on the gain crossing the mark once.
    for (int i = 0; i < 24; ++i) {
        const double mid = std::sqrt(lo * hi);
        (GainDb(h, mid, rate) > pass - 6 ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

TEST(AutoFilterSound, TheCutoffIsTheSameAtEveryRate) {
    const double at44 = Cutoff(44100), at96 = Cutoff(96000);
    // A search that never crosses the mark runs into 50 or 20000 Hz. If that happened at both
    // rates the ratio would still be 1, so these bounds have to rule it out first.
    EXPECT_GT(at44, 100);
    EXPECT_LT(at44, 15000);
    EXPECT_NEAR(at96 / at44, 1.0, 0.03) << at44 << " Hz at 44.1 kHz, " << at96 << " Hz at 96 kHz";
}

// The blocks of a running effect allocate nothing: the phaser pushes every block, the others only
// what changed, and the auto filter takes a new rate with every value in the push.
TEST(DelayModulationPush, AutomatedBlocksAndARatePushAllocateNothing) {
    const struct {
        int32_t id, parameter;
    } cases[] = {{kPhaserId, PhaserPlugin::kColor},
                 {kStereoDelayId, SD::kGrooveLeft},
                 {kTapeDelayId, TD::kGroove},
                 {kModulationDelayId, MD::kWidth},
                 {kChorusId, ModDelayFrontEnd::kSpeed},
                 {kEnsembleId, EnsemblePlugin::kVoices},
                 {kSmallReverbId, SmallReverbPlugin::kMix},
                 {kAutoFilterId, AF::kCutOff}};
    for (const auto& c : cases) {
        FrontEndHost h(c.id, 44100.0f, 2, 2, 512);
        // The first block sends the first push and is left out of the count; only a running effect
        // has to do without allocations.
        h.RunBlock(512);
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 50; ++i) {
            // The steps go 0, 7, 14, 21, 28, 35, 2 and so on, so no two blocks in a row ask for
            // the same one.
            h.HostSet(c.parameter, (i * 7) % 40);
            h.RunBlock(512);
        }
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << c.id;
    }
    FrontEndHost h(kAutoFilterId, 44100.0f, 2, 2, 512);
    h.RunBlock(512);
    for (int32_t i = 0; i < 20; ++i) {
        // The host starts at 44100, so even rounds go to 48000 and odd ones back: every round
        // brings a rate that differs from the last. The change itself is made before counting
        // starts, and only the block that pushes it is measured.
        h.Plugin().SetSampleRate(i % 2 ? 44100.0f : 48000.0f);
        mizar::test::StartCountingAllocations();
        h.RunBlock(512);
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << "the rate push";
    }
}

// ---- modulation rates beside sox ----

// The period of the output's loudness in seconds, searched around `expected`: the lag where its
// 5 ms envelope matches itself best, refined between samples.
double ModulationPeriod(const std::vector<float>& s, double rate, double expected,
                        double* at_half = nullptr) {
    const size_t hop = size_t(rate * 0.005);
    std::vector<double> env;
    // The first half second is skipped, so that the effect's start does not count as part of the
    // swing.
    for (size_t i = size_t(rate * 0.5); i + hop <= s.size(); i += hop) {
        double sum = 0;
        for (size_t k = i; k < i + hop; ++k)
            sum += double(s[k]) * s[k];
        env.push_back(std::sqrt(sum / double(hop)));
    }
    // The mean has to go first: a constant part would make the envelope match itself at nearly
    // every lag and hide the peak.
    double mean = 0;
    for (double e : env)
        mean += e;
    mean /= double(env.size());
    for (double& e : env)
        e -= mean;
    auto corr = [&](size_t lag) {
        double num = 0, a = 0, b = 0;
        for (size_t i = 0; i + lag < env.size(); ++i) {
            num += env[i] * env[i + lag];
            a += env[i] * env[i];
            b += env[i + lag] * env[i + lag];
        }
        // Dividing by the energy of both overlapping stretches keeps long lags, which overlap
        // less, comparable with short ones. The tiny addend prevents 0 / 0 for a flat envelope.
        return num / std::sqrt(a * b + 1e-30);
    };
    const double steps = expected / 0.005;
    // The search covers 0.6 to 1.4 times the expected lag: for 0.5 s that is 100 steps, so about
    // 60 to 140. Half and double the period lie outside it. Of equal matches the shorter lag
    // stays.
    size_t best = size_t(steps * 0.6);
    for (size_t lag = best; lag <= size_t(steps * 1.4); ++lag)
        if (corr(lag) > corr(best)) best = lag;
    // A swing at twice the rate would match at the expected lag as well. Then the half lag matches
    // just as well and this difference is near 0; for a true period it is clearly negative.
    if (at_half) *at_half = corr(size_t(steps / 2)) - corr(best);
    // A parabola through the best lag and its two neighbours gives the peak between the steps.
    // With a = 0.8, b = 1 and c = 0.9, den is -0.3 and the shift 0.5 x -0.1 / -0.3 = 0.17 of a
    // step towards c. Three equal values give no curve, hence the test for 0.
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    const double den = a - 2 * b + c;
    return (double(best) + (den != 0 ? 0.5 * (a - c) / den : 0.0)) * 0.005;
}

TEST(ModulationSound, ChorusFlangerAndPhaserSwingAtTheirRateAsSoxDoesAtTheSame) {
    const double rate = 44100;
    // A 5 ms envelope step is about half a cycle of 100 Hz, over which a sine's energy is the same
    // at any phase, so the tone itself leaves hardly a ripple and the envelope shows the effect's
    // swing. Six seconds hold several swings even at 1 Hz.
    const Signal in = FrontEndHost::Sine(100, rate, size_t(rate * 6), 1);
    const struct {
        int32_t id;
        int32_t speed;
        float hz;
        const char* sox;
    } rows[] = {{kChorusId, ModDelayFrontEnd::kSpeed, 2.0f, "chorus 0.7 0.9 25 0.5 2 2 -t"},
                {kFlangerId, ModDelayFrontEnd::kSpeed, 2.0f, "flanger 0 2 0 71 2 triangle"},
                {kPhaserId, PhaserPlugin::kSpeed1, 1.0f, "phaser 0.8 0.74 3 0.4 1 -t"}};
    mizar::test::TempDir dir;
    const std::string src = dir.file("in.wav");
    ASSERT_TRUE(FrontEndHost::WriteWave(src, in, int32_t(rate)));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sox);
        FrontEndHost h(r.id, float(rate), 1, 1);
        h.SetValue(r.speed, r.hz, kSourceNormal);
        // The speed must be held exactly: rounded to a neighbouring step, the effect would swing
        // at another rate than the one sox is given.
        ASSERT_EQ(h.Plugin().GetParameter(r.speed)->GetValue(), r.hz);
        double half = 0;
        const double ours = ModulationPeriod(h.Run(in, 512)[0], rate, 1.0 / r.hz, &half);
        EXPECT_NEAR(ours, 1.0 / r.hz, 0.01);
        EXPECT_LT(half, -0.1) << "half a period is no match: the period is not shorter";

        const std::string dst = dir.file("sox.wav");
        const std::string cmd = "sox '" + src + "' -e floating-point '" + dst + "' " + r.sox + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Signal theirs;
        ASSERT_TRUE(FrontEndHost::ReadWave(dst, theirs));
        const double sox = ModulationPeriod(theirs[0], rate, 1.0 / r.hz);
        // The two are compared by period alone, within 10 ms or two envelope steps; depth and
        // shape of the swing may differ.
        EXPECT_NEAR(ours, sox, 0.01) << "ours " << ours << " s, sox " << sox << " s";
    }
}

} // namespace
} // namespace mizar::plugins::effects
