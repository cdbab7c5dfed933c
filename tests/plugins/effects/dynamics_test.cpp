// The dynamics front-ends on the test host: identities, the tuples their pushes hand the kernels,
// result words, parameter steps, and side-chain keys that open a gate or duck a compressor where
// the main input alone does neither.
#include "plugins/effects/compact_dynamics.h"
#include "plugins/effects/compressor.h"
#include "plugins/effects/de_esser.h"
#include "plugins/effects/gate_enveloper.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/limiters.h"
#include "plugins/effects/multiband.h"
#include "recording_kernels.h"
#include "testsupport/alloc_counter.h"

#include "plugins/framework/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;
using test::Call;

// The constructor registers the effects while the test program's static objects are being
// initialised. The tests can then create a host by id alone, without a fixture or a registration
// call of their own.
struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

// Level of the half-open range [from, to) in dB, taken from the mean square; 10 log10 of a mean
// square equals 20 log10 of the RMS value. A sine of amplitude 0.5 has a mean square of 0.125 and
// reads about -9.03 dB. The added 1e-30 makes pure silence read -300 dB instead of minus infinity,
// so differences between levels stay finite. The range must not be empty and must lie inside s.
double RmsDb(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

// Walks both compact effects through one table, so a row holds just what differs between them; the
// literals inside the loop are shared by the two. The separate hosts after the loop check what the
// kernel was configured with and which channel layout makes initialisation fail.
TEST(CompactDynamics, IdentitiesAndTheSideChainForm) {
    const struct {
        int32_t id;
        const char *name, *short_name;
        int32_t spare1, spare2;
    } rows[] = {{kCompactGateId, "Garnet Gate", "Garnet Gate", 0, 0},
                // The short name has 17 characters: the bounded copy keeps 15.
                {kCompactCompressorId, "Garnet Compressor", "Garnet Compress", 2004, 104}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FrontEndHost h(r.id, 44100.0f, 2, 2);
        // A host that is not ready ends the test here, before the reference to its plugin is taken
        // and used by the checks below.
        ASSERT_TRUE(h.Ready());
        EXPECT_EQ(h.InitResult(), 0);
        BuiltinPlugin& p = h.Plugin();
        EXPECT_STREQ(PluginGetLongName(p), r.name);
        EXPECT_STREQ(PluginGetShortName(p), r.short_name);
        EXPECT_EQ(PluginGetVersion(p), 10);
        EXPECT_EQ(p.identity_flags, 0x80u);
        EXPECT_EQ(p.spare_word_1, r.spare1);
        EXPECT_EQ(p.spare_word_2, r.spare2);
        EXPECT_STREQ(PluginGetCategory(p), "Dynamic");
        EXPECT_EQ(p.SideChainChannelCount(), 2);
        // One input with two outputs is turned down by the query. The refused host further down
        // shows the same rule from the other side: two inputs with one output fail at
        // initialisation with a result code.
        EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
    }
    FrontEndHost gate(kCompactGateId, 44100.0f, 1, 1);
    EXPECT_EQ(static_cast<CompactGatePlugin&>(gate.Plugin()).Kernel()->sideChain, kSideChainForm);
    FrontEndHost comp(kCompactCompressorId, 44100.0f, 1, 1);
    EXPECT_EQ(static_cast<CompactCompressorPlugin&>(comp.Plugin()).Kernel()->sideChain, kSideChainForm);
    FrontEndHost refused(kCompactGateId, 44100.0f, 2, 1);
    EXPECT_EQ(refused.InitResult(), kKernelOutputsRefused);
}

// The recorder stands where the kernel would receive its parameters and logs each push as one
// tuple. The plugin is created here instead of by id, so that the test keeps a typed pointer to
// reach the recorder; that pointer is used while h is alive.
TEST(CompactDynamics, AFreshGatePushesItsFixedInputsAndTheLookAheadSetsItsResultWord) {
    auto* p = new test::WithRecorder<CompactGatePlugin, test::GateRecorder, GateKernel>;
    FrontEndHost h(kCompactGateId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    // These are the values of an untouched plugin, with the look-ahead at index 8 and the sample
    // rate last. A change in the order of the kernel's arguments shows up here even if the sound
    // stays plausible.
    EXPECT_EQ(p->recorder->log.calls[0], (Call{-20, -3, -100, 1, 0, 3, 20000, 20, 0, 0, 44100}));
    EXPECT_EQ(h.ResultWord(), 0);
    EXPECT_EQ(h.Latency(), 0);
    // 10 ms at 44100 Hz is 441 samples. The new value reaches the kernel with the next block, not
    // at the moment it is set, which is why a block runs before the log is read.
    h.SetValue(CompactGatePlugin::kLookahead, 10.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.calls.back()[8], 10.0f);
    EXPECT_EQ(h.ResultWord(), 882) << "twice 441 samples";
}

TEST(CompactDynamics, TheCompressorsAttackStepsAndItsUntouchedResultWord) {
    auto* p = new test::WithRecorder<CompactCompressorPlugin, test::CompressorRecorder, CompressorStage>;
    FrontEndHost h(kCompactCompressorId, 44100.0f, 2, 2, 4096, p);
    float v = 0;
    // The attack scale is not even: the step after 40 goes from 20 straight to 23, a jump of 3.
    // Both neighbours are checked because a scale with another spacing could still hit 20 at step
    // 40.
    h.Plugin().GetParameter(CompactCompressorPlugin::kAttack)->StepToValue(40, v);
    EXPECT_EQ(v, 20.0f);
    h.Plugin().GetParameter(CompactCompressorPlugin::kAttack)->StepToValue(41, v);
    EXPECT_EQ(v, 23.0f);
    char text[32];
    PluginParameterUnit(h.Plugin(), CompactCompressorPlugin::kThreshold, text, sizeof text);
    EXPECT_STREQ(text, "dB Fs");
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    const Call& c = p->recorder->log.calls[0];
    EXPECT_EQ(c[0], -20.0f);
    // The ratio and, two entries later, the value near 100 are compared with a margin because a
    // default lands on the nearest step of its scale, not on the round number. The threshold
    // before them is exact.
    EXPECT_NEAR(c[1], 2.0f, 0.1f);
    EXPECT_EQ(c[2], 0.0f);
    EXPECT_NEAR(c[3], 100.0f, 6.0f);
    // The remaining seven arguments, indexes 4 to 10, are compared as one piece so that a swapped
    // or missing argument fails; the last is the sample rate.
    EXPECT_EQ(Call(c.begin() + 4, c.end()), (Call{0, 1, 0, 1, 1, 0, 44100}));
    EXPECT_EQ(h.ResultWord(), 0);
    // A release of 1000 forces a second push, which the call count confirms. The result word must
    // still read 0 afterwards, in contrast to the full-size compressor, whose word follows the
    // release.
    h.SetValue(CompactCompressorPlugin::kRelease, 1000.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.calls.size(), 2u);
    EXPECT_EQ(h.ResultWord(), 0) << "the kernel's word is not kept";
}

// Each case runs one second of sound through a new host and measures the second half, so the
// attack and release at the start do not colour the level. The quiet signal is the main input
// throughout; what varies is the key.
TEST(SideChain, AKeyOpensTheGateAndDucksTheCompressorWhereTheInputAloneDoesNeither) {
    const double rate = 44100;
    const size_t n = size_t(rate);
    const Signal quiet = FrontEndHost::Sine(440, rate, n, 2, 0.01f); // -46 dB full scale
    const Signal loud = FrontEndHost::Sine(1000, rate, n, 2, 0.5f);  // -9 dB
    // A key made of zeros differs from an empty Signal: the first is a connected side chain that
    // carries silence, the second passes no key at all. The gate has to stay shut in both cases.
    const Signal silent(2, std::vector<float>(n));
    const size_t from = n / 2;
    const double in_db = RmsDb(quiet[0], from, n);

    // Building the host inside the lambda gives each key a gate with no envelope left over from
    // the run before.
    auto gate = [&](const Signal& key) {
        FrontEndHost h(kCompactGateId, float(rate), 2, 2);
        return RmsDb(h.Run(quiet, key, 512)[0], from, n);
    };
    EXPECT_LT(gate(Signal()), in_db - 60) << "the quiet input alone stays shut";
    EXPECT_LT(gate(silent), in_db - 60) << "a silent key keeps it shut";
    // The loud key peaks at about -6 dB while the main input peaks at -40 dB. The output must
    // match the level of the quiet input within 0.5 dB, so the key steers the gate without being
    // mixed into what is heard.
    EXPECT_NEAR(gate(loud), in_db, 0.5) << "a loud key opens it";

    auto compressor = [&](const Signal& key) {
        FrontEndHost h(kCompactCompressorId, float(rate), 2, 2);
        // A ratio of 10 makes the reduction caused by the key large enough to measure. Both runs
        // use the same settings, so a constant gain in the path cancels when the two levels are
        // compared.
        h.SetValue(CompactCompressorPlugin::kRatio, 10.0f, kSourceNormal);
        return RmsDb(h.Run(quiet, key, 512)[0], from, n);
    };
    const double alone = compressor(Signal());
    const double keyed = compressor(loud);
    EXPECT_LT(keyed, alone - 6) << "the key ducks the quiet input";
}

// ---- compressor and expander ----

using CF = CompressorFamilyPlugin;

// Compressor and expander share one parameter list and one base class, so the checks go through
// the base and the table carries the differences: spare words, panel height, slot count, one
// parameter flag and two defaults.
TEST(CompressorAndExpander, IdentitiesAndParameters) {
    const struct {
        int32_t id;
        const char* name;
        int32_t spare1, spare2, height, slots;
        uint32_t clipFlags;
        float ratio, clip;
    } rows[] = {{kCompressorId, "Compressor", 2004, 104, 221, 26, 0x40, 2.0f, 0.0f},
                {kExpanderId, "Expander", 2005, 105, 204, 25, 0, 0.8f, 1.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FrontEndHost h(r.id, 44100.0f, 2, 2);
        ASSERT_EQ(h.InitResult(), 0);
        auto& p = static_cast<CF&>(h.Plugin());
        EXPECT_STREQ(PluginGetLongName(p), r.name);
        EXPECT_EQ(p.identity_flags, 0xA0u);
        EXPECT_EQ(p.spare_word_1, r.spare1);
        EXPECT_EQ(p.spare_word_2, r.spare2);
        EXPECT_EQ(p.panelWidth, 432);
        EXPECT_EQ(p.panelHeight, r.height);
        EXPECT_EQ(p.Slots().size(), size_t(r.slots));
        EXPECT_EQ(p.SideChainChannelCount(), 2);
        EXPECT_EQ(p.Kernel()->sideChain, 2);
        ASSERT_EQ(p.ParameterCount(), CF::kParameterCount);
        // The mask picks out a single bit, so other flags on the parameter may differ without
        // failing the test. The bit is set for the compressor and clear for the expander.
        EXPECT_EQ(PluginParameterFlagsOf(p, CF::kOutputClip) & 0x40u, r.clipFlags);
        EXPECT_NEAR(p.GetParameter(CF::kRatio)->GetValue(), r.ratio, 0.02f);
        EXPECT_EQ(p.GetParameter(CF::kOutputClip)->GetValue(), r.clip);
        char text[32];
        // The text is requested for step 2, independent of the current value, which is 0 or 1
        // here. Both effects must therefore name that step alike although they start at different
        // ones.
        PluginParameterValueText(p, CF::kOutputClip, text, sizeof text, 2);
        EXPECT_STREQ(text, "HARD");
    }
}

// The word is the release in samples times ten, that is ms x rate / 1000 x 10, or release x rate x
// 0.01. With a release of 98 ms this gives 43218 at 44100 Hz and 47040 at 48000 Hz. Two rates are
// tried so that a word computed for a fixed rate fails. The expander goes through the same block
// and keeps 0.
TEST(CompressorAndExpander, TheCompressorKeepsTheKernelsResultWordAndTheExpanderDoesNot) {
    for (float rate : {44100.0f, 48000.0f}) {
        FrontEndHost h(kCompressorId, rate, 2, 2);
        h.RunBlock(64);
        // Ten times the release in samples; 100 ms lies on the step of 98 ms.
        const float release = h.Plugin().GetParameter(CF::kRelease)->GetValue();
        EXPECT_NEAR(release, 100.0f, 3.0f);
        EXPECT_NEAR(h.ResultWord(), double(release) * rate * 0.01, 1.0);
    }
    FrontEndHost e(kExpanderId, 44100.0f, 2, 2);
    e.RunBlock(64);
    EXPECT_EQ(e.ResultWord(), 0);
}

TEST(CompressorAndExpander, HardClipReachesTheKernelAs2) {
    auto* p = new test::WithRecorder<CompressorPlugin, test::CompressorRecorder, CompressorStage>;
    FrontEndHost h(kCompressorId, 44100.0f, 2, 2, 4096, p);
    // The clip choice must arrive as the number 2 at index 9, next to the spare argument at index
    // 8, which stays 0. The neighbours are checked as well, because a shift by one place would
    // otherwise go unnoticed.
    h.SetValue(CF::kOutputClip, 2.0f, kSourceNormal);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    const Call& c = p->recorder->log.calls[0];
    EXPECT_EQ(c[9], 2.0f);
    EXPECT_EQ(c[0], -20.0f);
    EXPECT_EQ(c[8], 0.0f) << "the spare argument";
    EXPECT_EQ(c[10], 44100.0f);
}

// The tables belong to the class and are counted by instance: the first host builds them, later
// ones use the same memory, and the last one to go releases them. Compressor and expander keep
// separate counts.
TEST(CompressorAndExpander, InstancesOfAClassShareTheirTables) {
    CompressorTables& tables = CompressorPlugin::ClassTables();
    // The test needs a count of zero to begin with, so a compressor host that outlived an earlier
    // test would stop it here.
    ASSERT_EQ(tables.Instances(), 0);
    // Held by a pointer so that it can be destroyed at a chosen point, after the hosts of the
    // inner block are gone but before the test ends.
    auto a = std::make_unique<FrontEndHost>(kCompressorId, 44100.0f, 2, 2);
    const float* db = tables.Db();
    ASSERT_NE(db, nullptr);
    {
        // A mono instance joins the stereo one on the same tables; the channel layout plays no
        // part in the sharing.
        FrontEndHost b(kCompressorId, 44100.0f, 1, 1);
        EXPECT_EQ(tables.Instances(), 2);
        EXPECT_EQ(tables.Db(), db) << "one pair of tables";
        FrontEndHost other(kExpanderId, 44100.0f, 1, 1);
        EXPECT_EQ(ExpanderPlugin::ClassTables().Instances(), 1) << "the expander counts its own";
    }
    // The inner block has ended, so its two hosts are destroyed and one compressor remains. The
    // tables must still be at the same address, since that instance goes on reading them.
    EXPECT_EQ(tables.Instances(), 1);
    EXPECT_EQ(tables.Db(), db) << "destroying one keeps them";
    // Entry 0 lies 50 dB below entry 93: 1023 x 10^(-50/20) is 3.235. Checking two entries far
    // apart pins both the scale and the reference value.
    EXPECT_NEAR(tables.Levels()[0], 3.235f, 0.001f);
    EXPECT_FLOAT_EQ(tables.Levels()[93], 1023.0f);
    // Destroying the first host brings the count to zero. The saved pointer db must not be read
    // after this; the checks below ask the tables for their pointer afresh.
    a.reset();
    EXPECT_EQ(tables.Instances(), 0);
    EXPECT_EQ(tables.Db(), nullptr) << "the last frees them";
    FrontEndHost later(kCompressorId, 44100.0f, 2, 2);
    EXPECT_NE(tables.Db(), nullptr) << "a later instance builds them again";
}

TEST(CompressorAndExpander, GainsConvertByTheTable) {
    // The host is needed although no sound runs through it: without a living instance the class
    // has no tables and Db() returns null.
    FrontEndHost h(kCompressorId, 44100.0f, 2, 2);
    const float* db = CompressorPlugin::ClassTables().Db();
    EXPECT_NEAR(CompressorGainDb(db, 10.0f), 19.956f, 0.001f) << "no normalisation at exactly 10";
    // A gain above 10 is brought into the table's range by a factor of ten, which adds 20 dB: 10.5
    // becomes 1.05, the table gives 0.424 dB, and the sum is 20.424. Exactly 10 is read directly,
    // which is why it comes out at 19.956 instead of 20.
    EXPECT_NEAR(CompressorGainDb(db, 10.5f), 20.0f + 0.424f, 0.001f);
    EXPECT_EQ(CompressorGainDb(db, 1.0f), 0.0f);
    EXPECT_EQ(CompressorGainDb(db, 0.0f), 0.0f) << "0 stays 0";
    // The exact value would be -6.02 dB; the margin leaves room for the coarseness of the table.
    EXPECT_NEAR(CompressorGainDb(db, 0.5f), -6.0f, 0.05f);
}

TEST(CompressorAndExpander, TheCurvePointsAtUnityGain) {
    // The formulas truncate toward zero: at 0 dB the lead-in reads 0 and -1 and the diagonal starts
    // one pixel lower than its first point.
    std::vector<float> flat(CompressorTables::kLevels, 0.0f);
    // CurvePoints reads one gain for each level and writes into memory supplied by the caller, so
    // both vectors are sized by the class constants before the call.
    std::vector<int32_t> points(CF::kGraphPoints);
    CF::CurvePoints(flat.data(), points.data());
    EXPECT_EQ(points[0], 0);
    EXPECT_EQ(points[1], -1);
    // The first diagonal point is trunc(0 + 0.5) - 3 = -3, and the next is trunc(-1 + 0.5) - 3,
    // also -3, because truncation takes both +0.5 and -0.5 to 0. From there the line falls by one
    // pixel a point.
    EXPECT_EQ(points[2], -3);
    for (int32_t i = 1; i < CF::kGraphPoints - 2; ++i)
        ASSERT_EQ(points[size_t(2 + i)], -i - 2) << i;
    // 1 dB of gain raises a point 1.9 pixels.
    std::vector<float> lifted(CompressorTables::kLevels, 10.0f);
    CF::CurvePoints(lifted.data(), points.data());
    // Index 12 is diagonal point 10. With a gain of 10 dB it is trunc(-28.5) - 3 = -31, against
    // -12 for the flat curve: 19 pixels higher for 10 dB.
    EXPECT_EQ(points[12], TruncToInt(-19.0 - 10 + 0.5) - 3);
}

// Drawing the curve needs the new parameter values at once, whereas the kernel that makes the
// sound takes them at the next block. The test proves that these two paths do not touch the same
// kernel.
TEST(CompressorAndExpander, TheGraphSideLeavesTheLiveKernelAlone) {
    auto* p = new test::WithRecorder<CompressorPlugin, test::CompressorRecorder, CompressorStage>;
    FrontEndHost h(kCompressorId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    // The plugin's recorder pointer moves on when another kernel is made, so the live one is saved
    // before the curve is computed. Otherwise the check on its call count would look at the wrong
    // kernel.
    test::CompressorRecorder* live = p->recorder;
    // No block follows this change. A second entry in the live log could therefore come only from
    // the curve computation.
    h.SetValue(CF::kThreshold, -40.0f, kSourceNormal);
    const auto& points = p->ComputeCurve();
    EXPECT_EQ(live->log.calls.size(), 1u) << "the live kernel waits for the block";
    EXPECT_NE(p->recorder, live) << "the graph side made its own kernel";
    // Above -40 dB input the compressor bends the curve below the diagonal's line.
    std::vector<float> flat(CompressorTables::kLevels, 0.0f);
    std::vector<int32_t> diagonal(CF::kGraphPoints);
    CF::CurvePoints(flat.data(), diagonal.data());
    EXPECT_NE(std::vector<int32_t>(points.begin(), points.end()), diagonal);
}

// Constant levels: a DC input of `db` full scale for `frames`.
Signal Level(double db, size_t frames) {
    // A constant signal has the same peak and RMS level, so the detector settles on exactly the
    // requested number: -6 dB becomes a sample value of about 0.501 on both channels.
    return Signal(2, std::vector<float>(frames, float(std::pow(10.0, db / 20.0))));
}

TEST(CompressorAndExpander, TheMeterShowsTheDeepestReductionSinceItsLastReading) {
    // Plays the given levels one after another through a new compressor and returns a single meter
    // reading taken at the end, so the reading covers the whole sequence.
    auto reading = [](std::initializer_list<double> levels) {
        FrontEndHost h(kCompressorId, 44100.0f, 2, 2);
        // Soft knee and automatic gain are switched off so that the reduction follows from
        // threshold and ratio alone. At ratio 2, half of what exceeds the threshold is removed:
        // -24 dB is 6 dB over -30 and loses 3 dB.
        h.SetValue(CF::kSoftknee, 0.0f, kSourceNormal);
        h.SetValue(CF::kAutoGain, 0.0f, kSourceNormal);
        h.SetValue(CF::kThreshold, -30.0f, kSourceNormal);
        auto& p = static_cast<CompressorPlugin&>(h.Plugin());
        // -40 dB lies under the threshold, so the compressor settles without reducing. The reading
        // after it is thrown away: taking it starts a new measuring span, and what came before
        // cannot leak into the result.
        h.Run(Level(-40, 4096), 512);
        p.Kernel()->CompressorStageMeterPosition(); // the reading before
        // Threshold -30 dB, ratio 2: -24 dB in is a 3 dB reduction, -6 dB in a 12 dB one.
        for (double db : levels)
            h.Run(Level(db, 8192), 512);
        return p.Kernel()->CompressorStageMeterPosition();
    };
    // The two-level sequences hold the same levels in opposite order. A meter that showed the
    // latest value would agree with one of them but not with both.
    const int32_t three = reading({-24}), twelve = reading({-6}), both = reading({-24, -6}),
                  back = reading({-6, -24});
    EXPECT_GT(twelve, three);
    EXPECT_EQ(both, twelve);
    EXPECT_EQ(back, twelve) << "the deepest, not the last";
    // 3 dB of reduction gives 12 + 12 x 3 = 48, and 12 dB gives 48 + 6 x 12 = 120. The two
    // straight pieces give the same 84 at 6 dB, so the scale has no jump there.
    EXPECT_EQ(three, 48) << "3 dB on the meter scale: 12 - 12 x dB";
    EXPECT_EQ(twelve, 120) << "12 dB: 48 - 6 x dB";
}

// ---- noise gate and enveloper ----

using NG = NoiseGatePlugin;
using EP = EnveloperPlugin;

// The full gate hands the kernel the same tuple as the compact one, apart from the rate. In
// addition it reports its look-ahead as latency, while its result word holds twice that number.
TEST(NoiseGate, IdentityDefaultsLatencyAndResultWord) {
    auto* p = new test::WithRecorder<NoiseGatePlugin, test::GateRecorder, GateKernel>;
    FrontEndHost h(kNoiseGateId, 48000.0f, 2, 2, 4096, p);
    ASSERT_EQ(h.InitResult(), 0);
    EXPECT_STREQ(PluginGetShortName(*p), "Gate");
    EXPECT_EQ(p->identity_flags, 0xA0u);
    EXPECT_EQ(p->spare_word_1, 2003);
    EXPECT_EQ(p->panelWidth, 379);
    EXPECT_EQ(p->panelHeight, 257);
    EXPECT_EQ(p->Slots().size(), 26u);
    EXPECT_EQ(p->SideChainChannelCount(), 2);
    EXPECT_EQ(p->Kernel()->sideChain, 2);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    EXPECT_EQ(p->recorder->log.calls[0], (Call{-20, -3, -100, 1, 0, 3, 20000, 20, 0, 0, 48000}));
    EXPECT_EQ(h.Latency(), 0);
    EXPECT_EQ(h.ResultWord(), 0);
    EXPECT_FALSE(p->Kernel()->highCutOn || p->Kernel()->lowCutOn) << "the default key filters are off";
    // Latency is ms x rate / 1000: 20 ms at 48000 Hz is 960 samples and 10 ms at 44100 Hz is 441.
    // The zero row makes sure that no minimum delay is reported.
    const struct {
        float rate, ms;
        int32_t latency;
    } cases[] = {{48000, 20, 960}, {44100, 10, 441}, {44100, 0, 0}};
    for (const auto& c : cases) {
        FrontEndHost g(kNoiseGateId, c.rate, 2, 2);
        g.SetValue(NG::kLookahead, c.ms, kSourceNormal);
        g.RunBlock(64);
        EXPECT_EQ(g.Latency(), c.latency) << c.ms;
        EXPECT_EQ(g.ResultWord(), 2 * c.latency) << c.ms;
    }
    FrontEndHost wide(kNoiseGateId, 44100.0f, 1, 2);
    EXPECT_EQ(wide.InitResult(), kKernelOutputsRefused);
}

TEST(NoiseGate, KeyFiltersReleaseAndMonitor) {
    auto* p = new test::WithRecorder<NoiseGatePlugin, test::GateRecorder, GateKernel>;
    FrontEndHost h(kNoiseGateId, 44100.0f, 2, 2, 4096, p);
    h.SetValue(NG::kKeyHighCut, 5000.0f, kSourceNormal);
    h.SetValue(NG::kKeyLowCut, 100.0f, kSourceNormal);
    h.SetValue(NG::kRelease, 300.0f, kSourceNormal);
    h.RunBlock(64);
    // Both filters are off at their defaults and switch on once the cut-off frequencies move
    // inward, here to 5000 and 100 Hz. The kernel keeps a separate switch for each.
    EXPECT_TRUE(p->Kernel()->highCutOn);
    EXPECT_TRUE(p->Kernel()->lowCutOn);
    EXPECT_EQ(p->recorder->log.calls.back()[5], 300.0f) << "the top of the release range, unchanged";

    // "Monitor" hears the key: with the filters off the output is the key itself.
    FrontEndHost m(kNoiseGateId, 44100.0f, 2, 2);
    m.SetValue(NG::kMonitor, 1.0f, kSourceNormal);
    // The main input is noise and the key a sine, so that main input leaking into the monitored
    // output would break the tight margin of 0.001. The comparison begins at sample 4096, after
    // the start has settled.
    const Signal main = FrontEndHost::Noise(5, 8192, 2, 0.1f);
    const Signal key = FrontEndHost::Sine(300, 44100, 8192, 2, 0.5f);
    const Signal out = m.Run(main, key, 512);
    for (size_t i = 4096; i < 8192; ++i)
        ASSERT_NEAR(out[0][i], key[0][i], 1e-3f) << i;
}

TEST(NoiseGate, AKeyAboveTheThresholdOpensIt) {
    const size_t n = 44100;
    const Signal quiet = FrontEndHost::Sine(440, 44100, n, 2, 0.01f);
    const Signal loud = FrontEndHost::Sine(1000, 44100, n, 2, 0.5f);
    // Two hosts with equal settings receive the same main input and differ in the key alone.
    // Sharing one host would let the gate state of the first run reach the second.
    FrontEndHost alone(kNoiseGateId, 44100.0f, 2, 2);
    FrontEndHost keyed(kNoiseGateId, 44100.0f, 2, 2);
    const double in = RmsDb(quiet[0], n / 2, n);
    EXPECT_LT(RmsDb(alone.Run(quiet, 512)[0], n / 2, n), in - 60);
    EXPECT_NEAR(RmsDb(keyed.Run(quiet, loud, 512)[0], n / 2, n), in, 0.5);
}

TEST(Enveloper, IdentityOrderOfThePushLatencyAndResultWord) {
    auto* p = new test::WithRecorder<EnveloperPlugin, test::EnveloperRecorder, EnveloperKernel>;
    FrontEndHost h(kEnveloperId, 44100.0f, 2, 2, 4096, p);
    ASSERT_EQ(h.InitResult(), 0);
    EXPECT_EQ(p->identity_flags, 0x20u);
    EXPECT_EQ(p->spare_word_1, 2006);
    EXPECT_EQ(p->panelWidth, 421);
    EXPECT_EQ(p->SideChainChannelCount(), 0);
    // The two gains get different values with opposite signs, so a swap of attack and release gain
    // in the push cannot pass.
    h.SetValue(EP::kAttackGain, 40.0f, kSourceNormal);
    h.SetValue(EP::kReleaseGain, -60.0f, kSourceNormal);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    const Call& c = p->recorder->log.calls[0];
    // The release time is read back from the plugin instead of being written as a number, because
    // its default sits on a step of the scale and need not be round.
    const float release = p->GetParameter(EP::kReleaseTime)->GetValue();
    EXPECT_EQ(c, (Call{20, release, 40, -60, -100, 1, 0, 44100})) << "the release time goes second";
    // 1 ms at 44100 Hz is 44.1 samples, and the fraction is dropped. The result word is again
    // twice the latency.
    EXPECT_EQ(h.Latency(), 44);
    EXPECT_EQ(h.ResultWord(), 88);
    for (auto [rate, ms, latency] : {std::tuple{48000.0f, 100.0f, 4800}, {48000.0f, 0.0f, 0}}) {
        FrontEndHost g(kEnveloperId, rate, 2, 2);
        g.SetValue(EP::kLookahead, ms, kSourceNormal);
        g.RunBlock(64);
        EXPECT_EQ(g.Latency(), latency);
        EXPECT_EQ(g.ResultWord(), 2 * latency);
    }
}

TEST(Enveloper, TheEnvelopesCorners) {
    using C = EP::Corner;
    // Copies the eight corners into pairs, which can be compared as whole lists. The first
    // argument is the release gain in percent; the other three are the steps of attack time,
    // attack gain and release time.
    auto corners = [](float r, int32_t s1, int32_t s2, int32_t s3) {
        std::vector<C> c(8);
        EP::EnvelopeCorners(r, s1, s2, s3, c.data());
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const C& k : c)
            out.emplace_back(k.x, k.y);
        return out;
    };
    using V = std::vector<std::pair<int32_t, int32_t>>;
    // The defaults: attack 20 ms is step 40, attack gain 0 % step 50, R = 0.
    FrontEndHost h(kEnveloperId, 44100.0f, 2, 2);
    // The literal steps 40 and 50 passed to the corner function below are first confirmed to be
    // the plugin's defaults, so the expected list really is the picture of an untouched enveloper.
    EXPECT_EQ(h.StepOf(EP::kAttackTime), 40);
    EXPECT_EQ(h.StepOf(EP::kAttackGain), 50);
    // y grows downward and 56 is the base line on which the curve starts and ends. With R = 0 the
    // fifth and sixth corners coincide at x 93, and the release comes down 30 pixels later at 123.
    EXPECT_EQ(corners(0, 40, 50, h.StepOf(EP::kReleaseTime)),
              (V{{0, 56}, {14, 56}, {14, 33}, {34, 32}, {93, 32}, {93, 32}, {123, 56}, {200, 56}}));
    // -100 % at the lowest release step: the release drops straight to the base line at 123.
    const auto low = corners(-100, 40, 50, 0);
    EXPECT_EQ(low[5], (std::pair{123, 56}));
    EXPECT_EQ(low[6], (std::pair{123, 56}));
    // +100 % at the highest step: a = 35, corner (128, 12), the release ends at 158.
    const auto high = corners(100, 40, 50, 119);
    // Relative to the neutral curve the corner moves right by a: 93 + 35 = 128. The release still
    // takes 30 pixels from there, so it ends at 158.
    EXPECT_EQ(high[5], (std::pair{128, 12}));
    EXPECT_EQ(high[6], (std::pair{158, 56}));
    // The highest attack gain step lifts the peak 47 pixels above the base line, to y 9. Step 50
    // gave y 33, a rise of 23.
    EXPECT_EQ(corners(0, 40, 100, 0)[2], (std::pair{14, 56 - 47}));
}

// ---- limiters ----

using LP = LimiterPlugin;
using AL = AdaptiveLimiterPlugin;

// The limiter compares new values with those pushed last and calls the kernel only on a difference
// in a value or in the sample rate. The test steps through these cases in order, and each count in
// the log builds on the one before.
TEST(Limiter, IdentityDefaultsAndAPushWithoutChangesSkipsTheKernel) {
    auto* p = new test::WithRecorder<LimiterPlugin, test::LimiterRecorder, LimiterKernel>;
    FrontEndHost h(kLimiterId, 44100.0f, 2, 2, 4096, p);
    ASSERT_EQ(h.InitResult(), 0);
    EXPECT_STREQ(PluginGetShortName(*p), "Limit");
    EXPECT_EQ(p->identity_flags, 0x20u);
    EXPECT_EQ(p->panelWidth, 273);
    EXPECT_EQ(p->panelHeight, 235);
    EXPECT_EQ(p->Slots().size(), 17u);
    EXPECT_EQ(p->SideChainChannelCount(), 0);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    EXPECT_EQ(p->recorder->log.calls[0], (Call{0, 2, 1, 2, 0, 44100}));
    // 2 ms at 44100 Hz is 88.2 samples, cut to 88. The result word is formed before such a cut:
    // ten times 88.2 is 882, not 880.
    EXPECT_EQ(h.Latency(), 88);
    EXPECT_EQ(h.ResultWord(), 882) << "ten times the release in samples";

    // Pushes with the same five values leave the kernel alone.
    p->CountChange();
    // CountChange has requested a push although no value moved, so this block reaches the
    // comparison. The unchanged call count shows that the comparison, not a missing request, held
    // the kernel back.
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.calls.size(), 1u);
    h.SetValue(LP::kLookahead, 10.0f, kSourceNormal);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 2u);
    EXPECT_EQ(h.Latency(), 441);

    // A new rate reaches the kernel although no value moved, and refreshes latency and result word.
    p->SetSampleRate(48000.0f);
    // The look-ahead is still 10 ms and the release 2 ms, so at 48000 Hz the latency becomes 480
    // samples and the result word 2 x 48 x 10 = 960.
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 3u);
    EXPECT_EQ(p->recorder->log.calls[2].back(), 48000.0f);
    EXPECT_EQ(h.Latency(), 480);
    EXPECT_EQ(h.ResultWord(), 960);
    EXPECT_EQ(p->Kernel()->delay, 480);
    // From a low rate to a high one the line is sized again: the delay is the latency.
    FrontEndHost slow(kLimiterId, 11025.0f, 2, 2);
    slow.SetValue(LP::kLookahead, 10.0f, kSourceNormal);
    // This block makes the kernel run at the low rate first, where 10 ms is about 110 samples. At
    // 192000 Hz the same time needs 1920, far more than a delay line sized for the old rate has to
    // hold.
    slow.RunBlock(64);
    slow.Plugin().SetSampleRate(192000.0f);
    slow.RunBlock(64);
    EXPECT_EQ(slow.Latency(), 1920);
    EXPECT_EQ(static_cast<LP&>(slow.Plugin()).Kernel()->delay, 1920);
    // A kernel configured directly for the high rate serves as the reference for the line length,
    // so the test does not depend on how the kernel rounds its memory size.
    LimiterKernel fresh;
    fresh.LimiterKernelConfigure(2, 2, 192000.0f);
    EXPECT_EQ(static_cast<LP&>(slow.Plugin()).Kernel()->lineLength, fresh.lineLength);
    h.SetValue(LP::kLookahead, 0.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(h.Latency(), 0);

    // Reset clears the kernel only; without a kernel it answers false.
    EXPECT_TRUE(p->Reset(0));
    // This plugin was made without a host and not initialised, so it has no kernel to clear. Reset
    // has to answer false here instead of reaching through a null pointer.
    LimiterPlugin bare;
    EXPECT_FALSE(bare.Reset(0));
    FrontEndHost wide(kLimiterId, 44100.0f, 1, 2);
    EXPECT_EQ(wide.InitResult(), kKernelOutputsRefused);
}

TEST(Limiter, PeaksStayUnderTheCeilingAndQuietSoundPassesLate) {
    const size_t n = 22050;
    FrontEndHost h(kLimiterId, 44100.0f, 2, 2);
    // 12 dB of gain raises the 0.7 sine to a peak of about 2.79, well over the ceiling of
    // 10^(-3/20) = 0.708. The limiter therefore works hard through the whole run.
    h.SetValue(LP::kGain, 12.0f, kSourceNormal);
    h.SetValue(LP::kOutputLevel, -3.0f, kSourceNormal);
    const Signal out = h.Run(FrontEndHost::Sine(440, 44100, n, 2, 0.7f), 512);
    float peak = 0;
    for (size_t i = n / 2; i < n; ++i)
        peak = std::max(peak, std::fabs(out[0][i]));
    EXPECT_LE(peak, float(std::pow(10.0, -3.0 / 20.0)) * 1.001f);
    // The lower bound keeps the test from passing on an output that is silent or pushed down much
    // too far.
    EXPECT_GT(peak, 0.5f);

    FrontEndHost q(kLimiterId, 44100.0f, 1, 1);
    // With the soft knee off, a signal of amplitude 0.01 passes at unity gain. The output must
    // then be the input shifted by the 88 samples of look-ahead.
    q.SetValue(LP::kSoftknee, 0.0f, kSourceNormal);
    const Signal in = FrontEndHost::Sine(440, 44100, n, 1, 0.01f);
    const Signal late = q.Run(in, 512);
    ASSERT_EQ(q.Latency(), 88);
    // Starting at 1000 keeps the index i - 88 inside the input and skips the start of the run.
    for (size_t i = 1000; i < n; ++i)
        ASSERT_NEAR(late[0][i], in[0][i - 88], 1e-5f) << i;
}

// Unlike the limiter, this effect has a delay of a fixed tenth of a second, which does not depend
// on a parameter: 4410 samples at 44100 Hz, 4800 at 48000 and 9600 at 96000. Its result word
// equals the latency, without a factor.
TEST(AdaptiveLimiter, IdentityLatencyAndResultWordFollowTheRate) {
    auto* p =
        new test::WithRecorder<AdaptiveLimiterPlugin, test::AdaptiveLimiterRecorder, AdaptiveLimiterKernel>;
    FrontEndHost h(kAdaptiveLimiterId, 44100.0f, 2, 2, 4096, p);
    ASSERT_EQ(h.InitResult(), 0);
    EXPECT_STREQ(PluginGetShortName(*p), "Ad-Limiter");
    EXPECT_EQ(p->panelWidth, 214);
    EXPECT_EQ(p->panelHeight, 332);
    EXPECT_EQ(p->Slots().size(), 22u);
    EXPECT_EQ(h.Latency(), 4410) << "set before any push";
    h.RunBlock(64);
    // The same request without a changed value that the limiter skips must produce a second kernel
    // call here.
    p->CountChange();
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 2u) << "every push reaches the kernel";
    EXPECT_EQ(p->recorder->log.calls[0], (Call{0, 3, 0, 44100}));
    EXPECT_EQ(h.ResultWord(), 4410);
    FrontEndHost g(kAdaptiveLimiterId, 48000.0f, 2, 2);
    EXPECT_EQ(g.Latency(), 4800);
    g.RunBlock(64);
    EXPECT_EQ(g.ResultWord(), 4800);
    // After a change of rate the latency the host compensates is the delay the kernel now runs.
    p->SetSampleRate(96000.0f);
    // The block is needed before the check: the new rate reaches the kernel in the push. Latency,
    // result word and the kernel's delay are then compared together, because the host's
    // compensation is wrong as soon as one of them lags behind.
    h.RunBlock(64);
    EXPECT_EQ(h.ResultWord(), 9600);
    EXPECT_EQ(h.Latency(), 9600);
    EXPECT_EQ(p->Kernel()->delay, 9600);

    // Without its delay memory the effect does not start: the host hears out of memory.
    KernelLineLimitForTesting(1024);
    FrontEndHost starved(kAdaptiveLimiterId, 44100.0f, 2, 2);
    // The limit is lifted right after the construction and before the checks, so that a failing
    // check cannot leave it in force for later tests. The low limit cannot hold a delay of 4410
    // samples, which makes the allocation fail.
    KernelLineLimitForTesting(-1);
    EXPECT_EQ(starved.InitResult(), kKernelNoMemory);
    EXPECT_EQ(static_cast<AL&>(starved.Plugin()).Kernel()->channels, nullptr);
}

// The scale is built from straight pieces and held at both ends: at -60 dB and below it stays at
// 210, from 0 dB upward at 1. The points at -3 and -15 dB lie on 17 + 16/3 x d for a level d dB
// below zero, which gives 33 and 97.
TEST(AdaptiveLimiter, TheMeterScale) {
    const struct {
        double db;
        float pixels;
    } cases[] = {{-80, 210}, {-60, 210}, {-50, 193}, {-40, 177}, {-15, 97},
                 {-3, 33},   {-1.5, 17}, {0, 1},     {6, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(AL::MeterScale(c.db), c.pixels, 0.01f) << c.db;
    // MeterLevel takes a linear amplitude and returns whole pixels. Zero has no finite level in dB
    // and must land at the bottom of the scale.
    EXPECT_EQ(AL::MeterLevel(0.0f), 210) << "silence";
    EXPECT_EQ(AL::MeterLevel(1.0f), 1);
    EXPECT_EQ(AL::MeterLevel(0.5f), 49) << "-6.02 dB: 17 + 32.1, rounded";
}

// ---- de-esser ----

using DE = DeEsserPlugin;

TEST(DeEsser, IdentityParametersAndThePush) {
    auto* p = new test::WithRecorder<DeEsserPlugin, test::DeEsserRecorder, DeEsserKernel>;
    FrontEndHost h(kDeEsserId, 44100.0f, 2, 2, 4096, p);
    ASSERT_EQ(h.InitResult(), 0);
    EXPECT_STREQ(PluginGetShortName(*p), "DeEsser");
    EXPECT_EQ(p->identity_flags, 0x20u);
    EXPECT_EQ(p->panelWidth, 328);
    EXPECT_EQ(p->panelHeight, 259);
    EXPECT_EQ(p->Slots().size(), 22u);
    EXPECT_EQ(p->SideChainChannelCount(), 0);
    // The long names are compared letter by letter in exactly this spelling, so a changed spelling
    // counts as a changed identity.
    EXPECT_STREQ(p->GetParameter(DE::kSuppression)->LongName(), "Supression");
    EXPECT_STREQ(p->GetParameter(DE::kSensitivity)->LongName(), "Sensivity");
    // Forty steps cover 20 dB, half a dB a step, so step 6 is -3 dB. The text for step 6 and the
    // first pushed value below confirm the same number by two other routes.
    EXPECT_EQ(h.StepOf(DE::kSuppression), 6) << "0 dB at step 0, -20 dB at step 40";
    char text[64];
    PluginParameterValueText(*p, DE::kSuppression, text, sizeof text, 6);
    EXPECT_STREQ(text, "-3.0");
    PluginParameterValueText(*p, DE::kMonitor, text, sizeof text, 3);
    EXPECT_STREQ(text, "Sens.");
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    const Call& c = p->recorder->log.calls[0];
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0], -3.0f);
    EXPECT_EQ(c[1], 50.0f);
    EXPECT_NEAR(c[2], 6000.0f, 300.0f) << "the nearest frequency step";
    // Two frequencies are pushed and start out equal. Comparing them with each other avoids a
    // second margin around the step nearest 6000.
    EXPECT_EQ(c[2], c[3]);
    EXPECT_EQ(c[4], 10.0f);
    EXPECT_EQ(c[5], 0.0f);
    EXPECT_EQ(c[6], 44100.0f);
    EXPECT_EQ(h.ResultWord(), 0);
    EXPECT_EQ(h.Latency(), 0);
    EXPECT_TRUE(p->Reset(0));
    FrontEndHost wide(kDeEsserId, 44100.0f, 1, 2);
    EXPECT_EQ(wide.InitResult(), kKernelOutputsRefused);
}

TEST(DeEsser, CutsALoudSibilantBandAndLeavesLowSoundAlone) {
    const size_t n = 44100;
    // Returns the gain of the effect in dB for one sine, output level minus input level over the
    // settled second half. A new host for each call keeps the detector state of one frequency away
    // from the next.
    auto level = [&](double hz, float suppression, float monitor) {
        FrontEndHost h(kDeEsserId, 44100.0f, 1, 1);
        h.SetValue(DE::kSuppression, suppression, kSourceNormal);
        h.SetValue(DE::kMonitor, monitor, kSourceNormal);
        const Signal in = FrontEndHost::Sine(hz, 44100, n, 1, 0.5f);
        return RmsDb(h.Run(in, 512)[0], n / 2, n) - RmsDb(in[0], n / 2, n);
    };
    EXPECT_NEAR(level(6000, 0.0f, 0), 0.0, 0.1) << "0 dB changes nothing";
    EXPECT_LT(level(6000, -20.0f, 0), -12.0);
    // The suppression is at its strongest, so a level left unchanged at 300 Hz shows that the
    // effect works on a band and not on the whole signal.
    EXPECT_NEAR(level(300, -20.0f, 0), 0.0, 0.5) << "the detector stays quiet";
    EXPECT_LT(level(6000, -20.0f, 2), -12.0) << "Sup. cuts all the time";
}

TEST(DeEsser, BothCurvesPeakAtTheSetFrequency) {
    FrontEndHost h(kDeEsserId, 44100.0f, 2, 2);
    auto& p = static_cast<DeEsserPlugin&>(h.Plugin());
    std::vector<int32_t> d, s;
    // The curves are computed from the parameter values as they stand; no block has to run first,
    // neither here nor after the changes below.
    p.ComputeCurves(d, s);
    ASSERT_EQ(d.size(), 148u);
    // The detector curve rises (its points go up, more negative); the cut goes down.
    // The middle of the run of points at the extreme: the pixel steps make it a plateau.
    auto middle = [](const std::vector<int32_t>& v, int32_t extreme) {
        // The forward search finds the first point at the extreme and the search from the back
        // finds the last; base() points one past that element, hence the - 1. A plateau from 107
        // to 111 gives 109. The value must occur in v, which holds because the callers take it
        // from the same vector.
        const auto first = std::find(v.begin(), v.end(), extreme);
        const auto last = std::find(v.rbegin(), v.rend(), extreme).base() - 1;
        return double((first - v.begin()) + (last - v.begin())) / 2.0;
    };
    EXPECT_NEAR(middle(d, *std::min_element(d.begin(), d.end())), 109.0, 2.0);
    EXPECT_NEAR(middle(s, *std::max_element(s.begin(), s.end())), 109.0, 2.0);
    EXPECT_EQ(s.front(), 0);
    h.SetValue(DE::kSuppression, 0.0f, kSourceNormal);
    p.ComputeCurves(d, s);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0) << "no cut at 0 dB";
    h.SetValue(DE::kSuppression, -20.0f, kSourceNormal);
    p.ComputeCurves(d, s);
    // 60 pixels for 20 dB make 3 pixels a dB. The margin of 2 covers the case that no drawn point
    // falls exactly on the peak.
    EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 60, 2) << "-20 dB is 60 pixels down";
}

// ---- multiband compressor ----

using MB = MultibandCompressorPlugin;

TEST(Multiband, IdentityNamesDefaultsAndThePush) {
    auto* p = new test::WithRecorder<MB, test::MultibandRecorder, MultibandCompressorKernel>;
    FrontEndHost h(kMultibandId, 44100.0f, 2, 2, 4096, p);
    ASSERT_EQ(h.InitResult(), 0);
    EXPECT_STREQ(PluginGetShortName(*p), "Multipress");
    EXPECT_EQ(p->identity_flags, 0x20020u);
    EXPECT_EQ(p->SideChainChannelCount(), 2);
    EXPECT_EQ(p->Kernel()->sideChain, 2);
    // The band parameters fill numbers 3 to 46: four bands of eleven each. Three global parameters
    // stand before them and the master gain closes the list, which makes 48.
    EXPECT_EQ(p->ParameterCount(), 48);
    EXPECT_STREQ(p->GetParameter(3)->LongName(), "Xover Frequency 1");
    EXPECT_STREQ(p->GetParameter(46)->LongName(), "Band 4");
    EXPECT_STREQ(p->GetParameter(47)->LongName(), "Master Gain");
    char text[64];
    // Bands count from 0 in Number but from 1 in the texts, so band 0 is shown as "Red 1".
    p->GetParameter(MB::Number(0, MB::kReduction))->ShortName(text, sizeof text);
    EXPECT_STREQ(text, "Red 1");
    p->GetParameter(MB::Number(1, MB::kBandSwitch))->ShortName(text, sizeof text);
    EXPECT_STREQ(text, "Band2");
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    // The logged tuple holds the global values alone; the settings of each band travel in a
    // structure that the recorder keeps in last, and the loop below reads them from there.
    EXPECT_EQ(p->recorder->log.calls[0], (Call{4, 5, 0, 44100}));
    const float xovers[4] = {10000, 1000, 100, 50}, attacks[4] = {0, 0, 10, 30};
    for (int32_t b = 0; b < 4; ++b) {
        const MultibandBandParams& r = p->recorder->last[b];
        EXPECT_NEAR(r.crossover, xovers[b], xovers[b] * 0.04f) << b;
        EXPECT_EQ(r.detectorAttack, 200.0f);
        // The push does not write this field. It is compared with a default-built structure, so a
        // push that began to fill it would fail.
        EXPECT_EQ(r.spare, MultibandBandParams{}.spare) << "left as it was";
        EXPECT_EQ(r.reduction, 0.0f);
        EXPECT_EQ(r.expanderThreshold, -50.0f);
        EXPECT_NEAR(r.expanderRatio, 3.0f, 0.2f);
        EXPECT_EQ(r.compressorThreshold, -20.0f);
        EXPECT_EQ(r.compressorRatio, 1.0f);
        EXPECT_EQ(r.makeUp, 0.0f);
        EXPECT_NEAR(r.attack, attacks[b], 1.5f) << "the nearest step of band " << b + 1;
        EXPECT_NEAR(r.release, 100.0f, 5.0f);
        EXPECT_EQ(r.band, 1.0f);
    }
    // The look-ahead of 5 ms is 220.5 samples and is cut to 220. The result word stays 0 although
    // there is latency, unlike in the gate and the enveloper.
    EXPECT_EQ(h.Latency(), 220);
    EXPECT_EQ(h.ResultWord(), 0);
    for (auto [rate, ms, latency] :
         {std::tuple{48000.0f, 20.0f, 960}, {96000.0f, 12.0f, 1152}, {44100.0f, 0.0f, 0}}) {
        FrontEndHost g(kMultibandId, rate, 2, 2);
        g.SetValue(MB::kLookahead, ms, kSourceNormal);
        g.RunBlock(64);
        EXPECT_EQ(g.Latency(), latency);
    }
    FrontEndHost two(kMultibandId, 44100.0f, 2, 2);
    two.SetValue(MB::kBands, 2.0f, kSourceNormal);
    two.RunBlock(64);
    EXPECT_EQ(static_cast<MB&>(two.Plugin()).Kernel()->bandCount, 2);
    // A band switched off keeps its values.
    two.SetValue(MB::Number(2, MB::kMakeUp), -6.0f, kSourceNormal);
    two.SetValue(MB::Number(2, MB::kBandSwitch), 0.0f, kSourceNormal);
    two.RunBlock(64);
    EXPECT_EQ(two.Plugin().GetParameter(MB::Number(2, MB::kMakeUp))->GetValue(), -6.0f);
    FrontEndHost wide(kMultibandId, 44100.0f, 1, 2);
    EXPECT_EQ(wide.InitResult(), kKernelOutputsRefused);
}

// The crossovers must fall from band 1 to band 4, or at most be equal. The parameter being set
// keeps its value, and neighbours that would break the order are moved to it. Within a band, the
// expander threshold may not lie above the compressor threshold.
TEST(Multiband, CrossoversStayInOrderAndThresholdsStayLinked) {
    FrontEndHost h(kMultibandId, 44100.0f, 2, 2);
    // Positions are compared as steps, because whole numbers can be tested for exact equality
    // while a frequency is rounded to its scale.
    auto x = [&](int32_t b) { return h.StepOf(MB::Number(b, MB::kXover)); };
    h.SetValue(MB::Number(1, MB::kXover), 12000.0f, kSourceNormal);
    EXPECT_EQ(x(0), x(1)) << "x1 raised to x2's step";
    EXPECT_EQ(x(1), h.StepOfValue(MB::Number(1, MB::kXover), 12000.0f));
    // 40 Hz is below the defaults of the other bands, even the lowest at 50 Hz, so lowering band 1
    // drags the three others down with it.
    h.SetValue(MB::Number(0, MB::kXover), 40.0f, kSourceNormal);
    for (int32_t b = 1; b < 4; ++b)
        EXPECT_EQ(x(b), x(0)) << "pulled down to 40 Hz: band " << b + 1;
    // The opposite direction: after the step before, the bands stand at 40 Hz, and raising the
    // lowest one to 5000 Hz lifts the three above it.
    h.SetValue(MB::Number(3, MB::kXover), 5000.0f, kSourceNormal);
    for (int32_t b = 0; b < 3; ++b)
        EXPECT_EQ(x(b), x(3)) << b;
    const int32_t before = x(1);
    h.SetValue(MB::Number(1, MB::kXover), 5000.0f, kSourceNormal);
    EXPECT_EQ(x(1), before) << "equal values are left alone";

    auto value = [&](int32_t n) { return h.Plugin().GetParameter(n)->GetValue(); };
    const int32_t exp = MB::Number(0, MB::kExpThreshold), comp = MB::Number(0, MB::kCompThreshold);
    // The compressor threshold starts at -20 dB. Setting the expander threshold to -10 would put
    // it above, so the compressor threshold is raised to -10 as well.
    h.SetValue(exp, -10.0f, kSourceNormal);
    EXPECT_EQ(value(comp), -10.0f);
    h.SetValue(exp, -30.0f, kSourceNormal);
    // With the expander at -30, a compressor threshold of -40 would fall below it, so the expander
    // threshold follows down to -40. The link works from both sides.
    h.SetValue(comp, -40.0f, kSourceNormal);
    EXPECT_EQ(value(exp), -40.0f);
    EXPECT_EQ(value(MB::Number(1, MB::kCompThreshold)), -20.0f) << "band 2 keeps its own";
}

// The kernel keeps full scale where it is and lifts what lies under the threshold: heavy
// compression brings two levels 20 dB apart close together, and a loud key pushes quiet sound down.
TEST(Multiband, HeavyCompressionNarrowsTheRangeAndAKeyDucksQuietSound) {
    const size_t n = 44100;
    // Builds a new host for each run with the same strong setting in all four bands. Levels from
    // separate runs can then be compared without one signal's envelopes reaching the other.
    auto squeezed = [] {
        auto h = std::make_unique<FrontEndHost>(kMultibandId, 44100.0f, 2, 2);
        for (int32_t b = 0; b < 4; ++b) {
            h->SetValue(MB::Number(b, MB::kCompThreshold), -40.0f, kSourceNormal);
            h->SetValue(MB::Number(b, MB::kCompRatio), 30.0f, kSourceNormal);
        }
        h->SetValue(MB::kLookahead, 0.0f, kSourceNormal);
        return h;
    };
    const Signal loud = FrontEndHost::Noise(3, n, 2, 0.5f), quiet = FrontEndHost::Noise(4, n, 2, 0.05f);
    const double in_range = RmsDb(loud[0], n / 2, n) - RmsDb(quiet[0], n / 2, n);
    // The amplitudes 0.5 and 0.05 are a factor of ten apart, which is 20 dB. The assertion
    // confirms this for the generated noise before the narrowed range is judged against it.
    ASSERT_NEAR(in_range, 20.0, 0.5);
    const double out_range =
        RmsDb(squeezed()->Run(loud, 512)[0], n / 2, n) - RmsDb(squeezed()->Run(quiet, 512)[0], n / 2, n);
    EXPECT_LT(out_range, 5.0);
    // The louder input must remain the louder output. At a ratio of 30 an ideal curve would leave
    // 20 / 30, about 0.7 dB, so the range may get very small but must not turn over.
    EXPECT_GT(out_range, 0.0);

    const double by_itself = RmsDb(squeezed()->Run(quiet, 512)[0], n / 2, n);
    // The quiet sound is compared with its own level under the same settings and without a key, so
    // the 10 dB drop comes from the key alone.
    EXPECT_LT(RmsDb(squeezed()->Run(quiet, loud, 512)[0], n / 2, n), by_itself - 10);
}

// A threshold automated every block rebuilds gain tables in the push, on the audio thread.
TEST(DynamicsPush, AnAutomatedThresholdAllocatesNothing) {
    // One parameter for each effect, chosen so that moving it changes what the push hands to the
    // kernel.
    const struct {
        int32_t id, parameter;
    } cases[] = {{kCompressorId, CompressorFamilyPlugin::kThreshold},
                 {kExpanderId, CompressorFamilyPlugin::kThreshold},
                 {kMultibandId, MB::Number(1, MB::kCompThreshold)},
                 {kLimiterId, LP::kGain},
                 {kAdaptiveLimiterId, AL::kInput},
                 {kNoiseGateId, NG::kThreshold},
                 {kDeEsserId, DE::kSensitivity}};
    for (const auto& c : cases) {
        FrontEndHost h(c.id, 44100.0f, 2, 2, 512);
        // One block runs before the counting starts, so memory taken once at the first push does
        // not count against the steady state.
        h.RunBlock(512);
        mizar::test::StartCountingAllocations();
        for (int32_t i = 0; i < 100; ++i) {
            // 7 and 40 have no common factor, so neighbouring rounds get different values (0, 7,
            // 14, up to 35, then 2) and forty rounds visit 0 to 39 without repeating. The change
            // itself also happens while allocations are counted, together with the block that
            // pushes it.
            h.HostSet(c.parameter, (i * 7) % 40);
            h.RunBlock(512);
        }
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << c.id;
    }
}

} // namespace
} // namespace mizar::plugins::effects
