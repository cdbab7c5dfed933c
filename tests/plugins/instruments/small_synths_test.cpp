// "VJ E", "VJ M" and "VJ P" on the instrument test host: identity and layouts, the kernel and
// stage settings each parameter gives (a table per synth), where VJ P's changes are sent, the
// settings chunk, and the pitch of a MIDI file that mido writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/byteorder.h"
#include "plugins/framework/library.h"
#include "plugins/framework/settings_chunk.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/small_synths.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

#include "pitch_measure.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

// Runs the three small synths on the instrument test host and reads back what they last pushed to
// their voice kernel and effect stages. A changed value is sent on by the flush of the next block,
// so the tests set values, run a block and then look at the `last...` arrays or the push counters.
// The table tests make a new rig for each row, which keeps rows from seeing one another's values.
// Sound is judged from rendered channels by level, by the difference between left and right, and
// by pitch, after enough blocks for the stages to settle.
constexpr int32_t kVjRate = 44100;
// At 44100 Hz a block lasts about 2.9 ms, so the runs of 100 blocks that let a stage glide to a
// new mix cover 12800 samples, about 0.29 s.
constexpr int32_t kVjBlock = 128;

// Pairs a synth of known type with the host that runs it. Once constructed, a rig has already
// pushed its factory values, so the push records can be read without changing anything.
template <class Synth> struct VjRig {
    explicit VjRig(int32_t id, int32_t outputs)
        : plugin(new Synth), host(id, kVjRate, kVjBlock, outputs, plugin) {
        EXPECT_TRUE(host.Ready()) << host.OpenResult();
        host.RunBlock(kVjBlock); // the first flush pushes every value
    }
    // A value changed as the host changes it, then the flush of the next block.
    void Set(int32_t n, float v) {
        host.SetValue(n, v, 1);
        host.RunBlock(kVjBlock);
    }
    // Selects by step number where the steps are choices rather than a scale, as with the
    // modulation presets 0 to 3.
    void Step(int32_t n, int32_t step) {
        host.SetStep(n, step, 1);
        host.RunBlock(kVjBlock);
    }
    // The kernel setting at position `p` (1 .. 41) of the last push.
    float Kernel(int32_t p) const { return plugin->lastKernelValues[p - 1]; }
    // Must stay declared before `host`: members are initialized in declaration order, and the
    // host's initializer is handed this pointer. It keeps the concrete type so that tests can
    // reach the push records.
    Synth* plugin;
    InstrumentHost host;
};

// The channel count has to be one the synth supports: two outputs for this one and the poly, one
// for the mono.
struct PadRig : VjRig<SmallSynthPadPlugin> {
    PadRig() : VjRig(kSmallSynthPadId, 2) {}
};
struct MonoRig : VjRig<SmallSynthMonoPlugin> {
    MonoRig() : VjRig(kSmallSynthMonoId, 1) {}
};
struct PolyRig : VjRig<SmallSynthPolyPlugin> {
    PolyRig() : VjRig(kSmallSynthPolyId, 2) {}
};

// The sum stops at the end of the signal but the divisor stays `n`, so a window that runs past the
// end counts the missing samples as silence.
double VjRms(const std::vector<float>& x, size_t from, size_t n) {
    double s = 0;
    for (size_t i = from; i < from + n && i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(n));
}

// Needs two channels of the same length. A result of 0 means that left and right are equal sample
// by sample, not merely close.
double VjLargestDifference(const Signal& s) {
    double d = 0;
    for (size_t i = 0; i < s[0].size(); ++i)
        d = std::max(d, double(std::fabs(s[0][i] - s[1][i])));
    return d;
}

// The system interpreter comes first because a distribution installs its Python packages for that
// one; the bare name is the fallback.
std::string VjPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

} // namespace

TEST(SmallSynths, IdentitiesLayoutsAndParameterCounts) {
    PadRig e;
    MonoRig m;
    PolyRig p;
    struct Expect {
        BuiltinPlugin* plugin;
        const char* name;
        int32_t id, count;
        bool stereo;
    };
    // `stereo` decides which one layout with a single input is accepted: 1 to 2 when true, 1 to 1
    // when false, and the other must be refused.
    for (const Expect& x : {Expect{e.plugin, "VJ E", 203, 14, true}, Expect{m.plugin, "VJ M", 201, 13, false},
                            Expect{p.plugin, "VJ P", 202, 24, true}}) {
        EXPECT_STREQ(x.plugin->long_name, x.name);
        EXPECT_EQ(x.plugin->id, x.id);
        EXPECT_EQ(x.plugin->identity_flags, 0x120u) << x.name;
        EXPECT_EQ(x.plugin->ParameterCount(), x.count) << x.name;
        EXPECT_EQ(x.plugin->SupportsChannelLayout(1, 2), x.stereo) << x.name;
        EXPECT_EQ(x.plugin->SupportsChannelLayout(1, 1), !x.stereo) << x.name;
        // Refused by all three synths: no input, two inputs, or three outputs.
        for (auto [in, out] : {std::pair{0, 2}, std::pair{2, 2}, std::pair{2, 1}, std::pair{1, 3}})
            EXPECT_FALSE(x.plugin->SupportsChannelLayout(in, out)) << x.name << " " << in << " " << out;
        EXPECT_EQ(x.plugin->process_result, 0x7fffffff) << x.name;
    }
    // Position 41 is the last of the push and follows the host's sample rate, not a parameter.
    EXPECT_EQ(e.Kernel(41), float(kVjRate));
    EXPECT_EQ(m.Kernel(40), 17.0f);
    EXPECT_EQ(p.Kernel(40), 8.0f);
}

TEST(SmallSynths, PadSettingsFollowItsParameters) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, float>> values;
        std::vector<std::pair<int32_t, float>> kernel; // position, expected value
    };
    // Position 12 is the AR amount left after Velo Filter takes its share, and 13 the full amount:
    // -60 at 50 percent gives -60 * (1 - 0.5) = -30 beside -60. Position 15 is likewise 100 less
    // Velo Volume. Position 37 is Volume less 6 dB, so -20 becomes -26.
    const Case cases[] = {
        {"Wave 1: sawtooth, LFO on pitch", {{kVjeWave, 1}}, {{4, 1}, {29, 0}}},
        {"Wave 2: square, LFO on pitch", {{kVjeWave, 2}}, {{4, 2}, {29, 0}}},
        {"Wave 3: rectangle, LFO on pulse width", {{kVjeWave, 3}}, {{4, 3}, {29, 1}}},
        {"Wave 60", {{kVjeWave, 60}}, {{4, 60}, {29, 1}}},
        {"Velo Filter 0", {{kVjeArInt, 40}, {kVjeVeloFilter, 0}}, {{12, 40}, {13, 40}}},
        {"Velo Filter 100", {{kVjeArInt, 40}, {kVjeVeloFilter, 100}}, {{12, 0}, {13, 40}}},
        {"Velo Filter 50, AR int -60", {{kVjeArInt, -60}, {kVjeVeloFilter, 50}}, {{12, -30}, {13, -60}}},
        {"Velo Volume 0", {{kVjeVeloVolume, 0}}, {{15, 100}, {16, 100}}},
        {"Velo Volume 100", {{kVjeVeloVolume, 100}}, {{15, 0}, {16, 100}}},
        {"Octave 16", {{kVjeOctave, 0}}, {{3, 1}}},
        {"Octave 4", {{kVjeOctave, 2}}, {{3, 3}}},
        {"Volume 0 dB", {{kVjeVolume, 0}}, {{37, -6}}},
        {"Volume -20 dB", {{kVjeVolume, -20}}, {{37, -26}}},
        {"Vib / PWM 30", {{kVjeVibPwm, 30}}, {{23, 30}, {24, 100}}},
    };
    for (const Case& c : cases) {
        PadRig rig;
        for (auto [n, v] : c.values)
            rig.host.SetValue(n, v, 1);
        // One flush after all of a row's values, so a setting derived from two parameters is
        // computed from both new ones.
        rig.host.RunBlock(kVjBlock);
        for (auto [position, v] : c.kernel)
            EXPECT_FLOAT_EQ(rig.Kernel(position), v) << c.what << ", position " << position;
        // The fixed ones.
        EXPECT_EQ(rig.Kernel(10), 5.0f) << c.what;
        // These are checked again in each row, so a parameter that spills into a fixed position is
        // caught whichever row does it.
        EXPECT_EQ(rig.Kernel(11), 50.0f) << c.what;
        EXPECT_EQ(rig.Kernel(17), 1.0f) << c.what;
        EXPECT_EQ(rig.Kernel(39), 2.0f) << c.what;
        EXPECT_EQ(rig.Kernel(40), 8.0f) << c.what;
    }
}

TEST(SmallSynths, PadModulationPresetsAndOffKeepsTheChannelsAlike) {
    struct Preset {
        int32_t step;
        float wet, depth, rate1, phase;
    };
    // Preset 0 turns the stage off through wet and depth but keeps a rate of 0.5. The numbers are
    // compared exactly, as a preset should reach the stage unrounded.
    for (const Preset& pr : {Preset{0, 0, 0, 0.5f, 0}, Preset{1, 50, 10, 0.5f, 180},
                             Preset{2, 50, 15, 0.833f, 90}, Preset{3, 50, 12.5f, 0.5f, 180}}) {
        PadRig rig;
        rig.Step(kVjeModulation, pr.step);
        for (int i = 0; i < 100; ++i) // the stage glides to its new mix
            rig.host.RunBlock(kVjBlock);
        const float* v = rig.plugin->lastStageValues;
        EXPECT_EQ(v[0], pr.wet) << pr.step;
        EXPECT_EQ(v[2], pr.depth) << pr.step;
        EXPECT_EQ(v[3], pr.rate1) << pr.step;
        EXPECT_EQ(v[10], pr.phase) << pr.step;
        // Event times are absolute, so the note is placed at the host's present position to start
        // with the render.
        const Signal s = rig.host.Render({{rig.host.Position(), 0x90, 57, 100}}, 8192);
        ASSERT_EQ(s.size(), 2u);
        // Two silent channels would also be alike, so the sound is checked before the channels are
        // compared.
        EXPECT_GT(VjRms(s[0], 0, 8192), 1e-3) << pr.step;
        if (pr.step == 0)
            EXPECT_EQ(VjLargestDifference(s), 0.0);
        else
            EXPECT_GT(VjLargestDifference(s), 1e-4) << pr.step;
    }
}

TEST(SmallSynths, MonoSettingsFollowItsParameters) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, float>> values;
        std::vector<std::pair<int32_t, float>> kernel;
        // What the overdrive stage must receive. `wet` acts as a switch, 0 or 1, and `drive` is a
        // fifth of the Overdrive value: 50 gives 10 and 100 gives 20.
        float wet, drive, stage_level;
    };
    // Volume moves with the overdrive. While it is off, the kernel takes Volume less 6 dB, so -10
    // gives -16 and the stage level stays 0. While it is on, the kernel is held at -6 and the
    // stage takes the -10, so Volume no longer changes the level that goes into the drive.
    const Case cases[] = {
        {"Vol. Decay at its maximum holds",
         {{kVjmVolDecay, 10000}},
         {{17, 0}, {31, 10}, {32, 10000}, {33, 0}, {34, 20}},
         0,
         0,
         0},
        {"Vol. Decay 500 decays", {{kVjmVolDecay, 500}}, {{17, 1}, {33, 0}}, 0, 0, 0},
        {"Overdrive 0", {{kVjmOverdrive, 0}, {kVjmVolume, -10}}, {{37, -16}}, 0, 0, 0},
        {"Overdrive 50", {{kVjmOverdrive, 50}, {kVjmVolume, -10}}, {{37, -6}}, 1, 10, -10},
        {"Overdrive 100", {{kVjmOverdrive, 100}, {kVjmVolume, 0}}, {{37, -6}}, 1, 20, 0},
        {"Mix 0: the sawtooth alone", {{kVjmMix, 0}}, {{4, 1}, {5, 0}, {6, 0}}, 0, 0, 0},
        {"Mix 100: the sub-oscillator alone", {{kVjmMix, 100}}, {{6, 100}}, 0, 0, 0},
        {"Filter Velo 100",
         {{kVjmFilterInt, 60}, {kVjmFilterVelo, 100}},
         {{27, 0}, {28, 60}, {30, 3}},
         0,
         0,
         0},
        {"Filter Velo 0", {{kVjmFilterInt, 60}, {kVjmFilterVelo, 0}}, {{27, 60}, {28, 60}}, 0, 0, 0},
        {"Octave 32", {{kVjmOctave, 0}}, {{3, 0}}, 0, 0, 0},
        {"Octave 8", {{kVjmOctave, 2}}, {{3, 2}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MonoRig rig;
        for (auto [n, v] : c.values)
            rig.host.SetValue(n, v, 1);
        rig.host.RunBlock(kVjBlock);
        for (auto [position, v] : c.kernel)
            EXPECT_FLOAT_EQ(rig.Kernel(position), v) << c.what << ", position " << position;
        // Read from the stage itself, while drive and level come from the plug-in's record of what
        // it last pushed.
        EXPECT_EQ(rig.plugin->Overdrive()->wet, c.wet) << c.what;
        EXPECT_FLOAT_EQ(rig.plugin->lastDrive[0], c.drive) << c.what;
        EXPECT_EQ(rig.plugin->lastDrive[1], 12000.0f) << c.what;
        EXPECT_FLOAT_EQ(rig.plugin->lastDrive[2], c.stage_level) << c.what;
        // "Filter Decay" never reaches 0: the filter envelope is always a decay.
        EXPECT_LE(rig.Kernel(26), -1.0f) << c.what;
    }
}

// Covers by ear what the settings table covers by number: the maximum decay is a hold, not merely
// a very long decay.
TEST(SmallSynths, MonoHoldsAtTheLongestDecayAndDiesAwayAtShorterOnes) {
    for (float decay : {10000.0f, 300.0f}) {
        MonoRig rig;
        rig.Set(kVjmVolDecay, decay);
        // No note-off is sent, so the key stays down for the whole second and any fading comes
        // from the decay alone.
        const Signal s = rig.host.Render({{rig.host.Position(), 0x90, 48, 100}}, kVjRate);
        ASSERT_EQ(s.size(), 1u);
        // The early window starts 2048 samples in, past the onset, and the late one is the last
        // 4096 samples of the second. The limits of 0.5 and 0.01 are about -6 dB and -40 dB
        // against the early level.
        const double early = VjRms(s[0], 2048, 4096), late = VjRms(s[0], size_t(kVjRate) - 4096, 4096);
        EXPECT_GT(early, 1e-3) << decay;
        if (decay == 10000.0f)
            EXPECT_GT(late, 0.5 * early) << "a held key keeps sounding";
        else
            EXPECT_LT(late, 0.01 * early) << "silent while the key is still down";
    }
}

TEST(SmallSynths, PolySettingsFollowItsParameters) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, float>> values;
        std::vector<std::pair<int32_t, float>> kernel;
    };
    // Vib / Wah is one signed value split in two: its size goes to position 23 and its sign picks
    // position 29, so -40 gives 40 and 0, while +40 gives 40 and 3. Zero counts with the positive
    // side. Octave steps 0 to 2 become 1 to 3.
    const Case cases[] = {
        {"Vib / Wah 0", {{kVjpVibWah, 0}}, {{23, 0}, {29, 3}}},
        {"Vib / Wah -40", {{kVjpVibWah, -40}}, {{23, 40}, {29, 0}}},
        {"Vib / Wah +40", {{kVjpVibWah, 40}}, {{23, 40}, {29, 3}}},
        {"Octave 16", {{kVjpOctave, 0}}, {{3, 1}}},
        {"Octave 8", {{kVjpOctave, 1}}, {{3, 2}}},
        {"Octave 4", {{kVjpOctave, 2}}, {{3, 3}}},
        {"VCA Mode Gate", {{kVjpVcaMode, 0}}, {{17, 2}}},
        {"VCA Mode ADSR", {{kVjpVcaMode, 1}}, {{17, 1}}},
        {"Velo Filter 100", {{kVjpAdsrInt, 50}, {kVjpVeloFilter, 100}}, {{12, 0}, {13, 50}}},
        {"Velo Filter 0", {{kVjpAdsrInt, 50}, {kVjpVeloFilter, 0}}, {{12, 50}, {13, 50}}},
        {"Keytrack", {{kVjpKeytrack, 0}}, {{11, 0}}},
    };
    for (const Case& c : cases) {
        PolyRig rig;
        for (auto [n, v] : c.values)
            rig.host.SetValue(n, v, 1);
        rig.host.RunBlock(kVjBlock);
        for (auto [position, v] : c.kernel)
            EXPECT_FLOAT_EQ(rig.Kernel(position), v) << c.what << ", position " << position;
    }
}

TEST(SmallSynths, PolyFactoryPushAndTheOverdriveSplit) {
    PolyRig rig;
    // Nothing has been set yet: these are the factory values from the block that the rig's
    // constructor runs.
    EXPECT_EQ(rig.Kernel(3), 2.0f);
    EXPECT_EQ(rig.Kernel(11), 100.0f);
    EXPECT_EQ(rig.Kernel(17), 1.0f);
    EXPECT_EQ(rig.Kernel(37), -6.0f);
    // The factory cutoff is 76 on a scale of 127, brought to 0 to 100: about 59.84.
    EXPECT_NEAR(rig.Kernel(8), 76.0f * 100.0f / 127.0f, 1e-3);
    EXPECT_NEAR(rig.Kernel(22), 10.0f, 0.03f); // the step nearest 10 Hz
    // From the factory the saw alone sounds, at 50.
    const float levels[6] = {0, 50, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rig.plugin->lastLevels[i], levels[i]) << i;
    EXPECT_EQ(rig.plugin->lastStageValues[0], 50.0f);
    EXPECT_FLOAT_EQ(rig.plugin->lastStageValues[3], 0.02f);

    // The mixer's sources in the kernel's order: triangle, saw, noise, rectangle, -1, -2 octave.
    for (auto [n, v] : {std::pair{kVjpTri, 10.0f},
                        {kVjpRect, 30.0f},
                        {kVjpSub1, 40.0f},
                        {kVjpSub2, 60.0f},
                        {kVjpNoise, 20.0f}})
        rig.host.SetValue(n, v, 1);
    // This flush sends the five mixer values above together with the volume.
    rig.Set(kVjpVolume, -10);
    // Rectangle was set second but belongs in the fourth place. The saw was not set, so its
    // factory 50 remains.
    const float mixed[6] = {10, 50, 20, 30, 40, 60};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rig.plugin->lastLevels[i], mixed[i]) << i;
    // The overdrive is still off, so the kernel carries the volume: -10 - 6 = -16.
    EXPECT_FLOAT_EQ(rig.Kernel(37), -16.0f);
    EXPECT_EQ(rig.plugin->lastDrive[2], 0.0f);
    EXPECT_EQ(rig.plugin->Overdrive()->wet, 0.0f);
    // The smallest setting already makes the whole switch: the kernel returns to -6, the stage
    // takes the -10, and the drive is 1 / 5 = 0.2.
    rig.Set(kVjpOverdrive, 1);
    EXPECT_FLOAT_EQ(rig.Kernel(37), -6.0f);
    EXPECT_FLOAT_EQ(rig.plugin->lastDrive[0], 0.2f);
    EXPECT_FLOAT_EQ(rig.plugin->lastDrive[2], -10.0f);
    EXPECT_EQ(rig.plugin->Overdrive()->wet, 1.0f);
}

TEST(SmallSynths, PolyChorusChangesReachOnlyTheChorusAndPushesWaitForTheAudioFlush) {
    PolyRig rig;
    // The rate is 0.002 for each unit of chorus, so 40 gives 0.08 and 100 gives 0.2, while wet is
    // either 0 or 50. Starting with 0 still changes something, because the factory wet is 50, so
    // the first pass also causes a push.
    for (auto [chorus, wet, rate] :
         {std::tuple{0.0f, 0.0f, 0.0f}, {40.0f, 50.0f, 0.08f}, {100.0f, 50.0f, 0.2f}}) {
        // Read anew in each pass, so every change is held to one stage push and no kernel push of
        // its own.
        const int32_t kernel = rig.plugin->kernelPushes, stage = rig.plugin->stagePushes;
        rig.Set(kVjpChorus, chorus);
        EXPECT_EQ(rig.plugin->lastStageValues[0], wet) << chorus;
        EXPECT_FLOAT_EQ(rig.plugin->lastStageValues[3], rate) << chorus;
        EXPECT_FLOAT_EQ(rig.plugin->lastStageValues[14], rate) << chorus;
        EXPECT_EQ(rig.plugin->kernelPushes, kernel) << "a chorus change sent voice settings";
        EXPECT_EQ(rig.plugin->stagePushes, stage + 1) << chorus;
    }
    // The chorus changes above have moved the stage counter, so both are read again before the
    // voice change.
    const int32_t kernel = rig.plugin->kernelPushes, stage = rig.plugin->stagePushes;
    // Made on another thread as the panel makes it: nothing is sent until the block's flush.
    rig.host.SetValueOnThread(kVjpCutoff, 30, 0x4000);
    EXPECT_EQ(rig.plugin->kernelPushes, kernel);
    rig.host.RunBlock(kVjBlock);
    EXPECT_EQ(rig.plugin->kernelPushes, kernel + 1);
    EXPECT_EQ(rig.plugin->stagePushes, stage) << "a voice change sent chorus settings";
    EXPECT_NEAR(rig.Kernel(8), 30.0f, 0.5f);
    // Dry, both channels are the one the overdrive gives.
    rig.Set(kVjpChorus, 0);
    for (int i = 0; i < 100; ++i) // the chorus glides to dry
        rig.host.RunBlock(kVjBlock);
    const Signal s = rig.host.Render({{rig.host.Position(), 0x90, 60, 100}}, 8192);
    // Guards the comparison below, which silence would also satisfy.
    EXPECT_GT(VjRms(s[0], 0, 8192), 1e-3);
    EXPECT_EQ(VjLargestDifference(s), 0.0);
}

TEST(SmallSynths, ChunksRestoreEveryValueAndSkipWhatTheyCannotHold) {
    struct Member {
        int32_t id;
        BuiltinPlugin* (*make)();
        int32_t outputs;
        // A 24-byte header and four bytes for each parameter: 14, 13 and 24 parameters give 80, 76
        // and 120.
        size_t size;
        // The first entry also serves as the damaged value further down.
        std::vector<std::pair<int32_t, float>> changes;
    };
    const Member members[] = {
        {kSmallSynthPadId,
         &CreateSmallSynthPadPlugin,
         2,
         80,
         {{kVjeWave, 40}, {kVjeModulation, 3}, {kVjeVolume, -8}}},
        {kSmallSynthMonoId,
         &CreateSmallSynthMonoPlugin,
         1,
         76,
         {{kVjmMix, 30}, {kVjmOverdrive, 45}, {kVjmOctave, 2}}},
        {kSmallSynthPolyId,
         &CreateSmallSynthPolyPlugin,
         2,
         120,
         {{kVjpChorus, 70}, {kVjpVibWah, -40}, {kVjpNoise, 20}}},
    };
    for (const Member& m : members) {
        // With option 1 clear a synth reports a chunk size of 0; the option is set only after that
        // has been checked.
        PluginOptionClear(1);
        {
            InstrumentHost off(m.id, kVjRate, kVjBlock, m.outputs, m.make());
            EXPECT_EQ(off.Plugin().GetSettingsChunk(nullptr), 0u) << m.id;
        }
        PluginOptionSet(1);
        InstrumentHost a(m.id, kVjRate, kVjBlock, m.outputs, m.make());
        for (auto [n, v] : m.changes)
            a.SetValue(n, v, 1);
        // No RunBlock comes between the edits and this call, so the chunk must hold them without
        // waiting for a block's flush.
        const std::vector<uint8_t> chunk = a.GetChunk();
        ASSERT_EQ(chunk.size(), m.size) << m.id;
        InstrumentHost b(m.id, kVjRate, kVjBlock, m.outputs, m.make());
        ASSERT_EQ(b.SetChunk(chunk), 0) << m.id;
        const int32_t count = a.Plugin().ParameterCount();
        // Parameter numbers are compared from 1; number 0 is counted by ParameterCount and has its
        // place in the chunk.
        for (int32_t n = 1; n < count; ++n)
            EXPECT_EQ(b.Value(n), a.Value(n)) << m.id << " " << n;

        // One value more than the synth has, and a damaged value: the rest loads, the damaged one
        // keeps what it had.
        std::vector<uint8_t> longer = chunk;
        // Adds one zero float at the end. The size and count fields must grow with it, or the
        // chunk would contradict its own header.
        longer.resize(chunk.size() + 4, 0);
        platform::put_le32(longer.data() + kChunkOffsetSize, uint32_t(longer.size()));
        const size_t count_at = kChunkOffsetCount;
        uint32_t c = 0;
        std::memcpy(&c, chunk.data() + count_at, 4);
        // Confirms that the count really lies at this offset before it is overwritten.
        ASSERT_EQ(c, uint32_t(count)) << m.id;
        platform::put_le32(longer.data() + count_at, c + 1);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        uint32_t bits = 0;
        // Copies the bit pattern, because put_le32 takes an integer and a cast would convert the
        // number instead.
        std::memcpy(&bits, &nan, 4);
        const int32_t damaged = m.changes[0].first;
        // A value lies at the header plus four times its parameter number, so number 1 starts at
        // byte 28.
        platform::put_le32(longer.data() + kChunkHeaderSize + 4 * size_t(damaged), bits);
        InstrumentHost d(m.id, kVjRate, kVjBlock, m.outputs, m.make());
        // A new instance still has its factory value here, which is what must survive the damaged
        // one.
        const float before = d.Value(damaged);
        // A value that is not a number is skipped without failing the load: the result is still 0.
        ASSERT_EQ(d.SetChunk(longer), 0) << m.id;
        EXPECT_EQ(d.Value(damaged), before) << m.id;
        for (int32_t n = 1; n < count; ++n)
            if (n != damaged) {
                EXPECT_EQ(d.Value(n), a.Value(n)) << m.id << " " << n;
            }
        PluginOptionClear(1);
    }
}

TEST(SmallSynths, EachPlaysAMidiFileAtTheNotesPitches) {
    mizar::test::TempDir dir;
    // The file sets no tempo, so MIDI's default of 120 bpm applies: 960 ticks at 480 a beat are
    // two beats, or one second.
    const std::string mid = dir.file("notes.mid");
    // mido writes A3 then E4, each held for a second at 120 bpm.
    const auto made = mizar::test::RunChild(
        {VjPython(), "-c",
         "import mido,sys\nf=mido.MidiFile(ticks_per_beat=480)\nt=mido.MidiTrack()\nf.tracks.append(t)\n"
         "t.append(mido.Message('note_on',note=57,velocity=100,time=0))\n"
         "t.append(mido.Message('note_off',note=57,velocity=0,time=960))\n"
         "t.append(mido.Message('note_on',note=64,velocity=100,time=0))\n"
         "t.append(mido.Message('note_off',note=64,velocity=0,time=960))\nf.save(sys.argv[1])\n",
         mid});
    if (made.status != 0) GTEST_SKIP() << "python3-mido is not installed";
    std::vector<HostEvent> events;
    std::string error;
    ASSERT_TRUE(InstrumentHost::ReadMidiFile(mid, kVjRate, events, &error)) << error;
    struct Member {
        int32_t id;
        BuiltinPlugin* (*make)();
        int32_t outputs;
        double cents; // VJ M's voice wanders a little, as its kernel's analog voice does
    };
    for (const Member& m : {Member{kSmallSynthPadId, &CreateSmallSynthPadPlugin, 2, 1.0},
                            Member{kSmallSynthMonoId, &CreateSmallSynthMonoPlugin, 1, 15.0},
                            Member{kSmallSynthPolyId, &CreateSmallSynthPolyPlugin, 2, 1.0}}) {
        InstrumentHost h(m.id, kVjRate, kVjBlock, m.outputs, m.make());
        ASSERT_TRUE(h.Ready()) << m.id;
        // Modulation and chorus are turned off so that the pitch stays still and both channels
        // match. The mono synth gets its longest decay, which holds the note for the whole second.
        if (m.id == kSmallSynthPadId) h.SetStep(kVjeModulation, 0, 1);
        if (m.id == kSmallSynthPolyId) h.SetValue(kVjpChorus, 0, 1);
        if (m.id == kSmallSynthMonoId) h.SetValue(kVjmVolDecay, 10000, 1);
        // The stages glide to dry over some blocks.
        for (int i = 0; i < 100; ++i)
            h.RunBlock(kVjBlock);
        // A copy for each synth, since `events` is shared. The file's times count from its start,
        // but the host has already run 100 blocks, so they are moved to its present position.
        std::vector<HostEvent> at = events;
        for (HostEvent& e : at)
            e.time += h.Position();
        const Signal s = h.Render(at, kVjRate * 2);
        // Both windows start a quarter of a second into their note, at samples 11025 and 55125.
        // Their 16384 samples end at 27409 and 71509, before the notes end at 44100 and 88200.
        for (auto [key, from] :
             {std::pair{57, size_t(kVjRate) / 4}, std::pair{64, size_t(kVjRate) * 5 / 4}}) {
            // Key 57 is twelve semitones below 69, so 220 Hz is expected; key 64 gives about
            // 329.63 Hz.
            const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
            const double hz = mizar::test::InstrumentPeriodFrequency(s[0], from, 16384, expected);
            EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, m.cents)
                << m.id << " key " << key << ": " << hz;
        }
        // The mono synth renders a single channel, so there is no second one to compare.
        if (m.outputs == 2) {
            EXPECT_EQ(VjLargestDifference(s), 0.0) << m.id << " is dry";
        }
    }
}

TEST(SmallSynths, ProcessingAndPushingNeverAllocate) {
    PolyRig rig;
    // Due ten samples into the first counted block, so starting a voice is counted too. The rig's
    // first push is already over by then.
    rig.host.Send({rig.host.Position() + 10, 0x90, 60, 100});
    mizar::test::StartCountingAllocations();
    for (int32_t b = 0; b < 40; ++b) {
        // Changes a parameter in every fourth block, by turns: the chorus at 0, 8, 16 and so on,
        // the cutoff at 4, 12, 20 and so on. Both the stage push and the kernel push therefore run
        // five times while allocations are counted.
        if (b % 4 == 0) rig.plugin->GetParameter(b % 8 ? kVjpCutoff : kVjpChorus)->SetStep(20 + b, 1);
        rig.host.RunBlock(kVjBlock);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

} // namespace mizar::plugins::instruments
