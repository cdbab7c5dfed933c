// "VJ1" on the instrument test host: identity, layouts, the factory defaults and the values the
// kernels receive, the range pairs, parameter 14's LFO-rate scale, the chorus settings, the
// settings chunk, and its pitch from a MIDI file that mido writes, rendered to a float WAVE.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "plugins/framework/library.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/mono_synth_plugin.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

// Renders, MIDI event times and the pitch arithmetic all use this one rate, so a change here moves
// them together.
constexpr int32_t kVj1Rate = 44100;
constexpr int32_t kVj1Block = 128;

// Owns the host and keeps a plain pointer to the plug-in it hosts, so a test can set parameters
// through the host and read the kernel side directly. `plugin` must stay declared before `host`:
// members are initialised in declaration order, and the host's constructor is given the pointer.
struct Vj1Rig {
    explicit Vj1Rig(int32_t outputs = 2)
        : plugin(new MonoSynthPlugin), host(kMonoSynthId, kVj1Rate, kVj1Block, outputs, plugin) {
        // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
        // failed opening is only recorded here.
        EXPECT_TRUE(host.Ready()) << host.OpenResult();
        host.RunBlock(kVj1Block); // the first flush pushes every value
    }
    // Arguments count from 1 and the array from 0, so Kernel(40) reads lastKernelValues[39]. The
    // array holds what was last pushed: run a block after changing a parameter and before reading
    // it.
    float Kernel(int32_t argument) const { return plugin->lastKernelValues[argument - 1]; }
    MonoSynthPlugin* plugin;
    InstrumentHost host;
};

// The Python that has the Debian packages (python3-mido) installed.
std::string Vj1Python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The frequency of a periodic signal from its upward zero crossings, interpolated between samples.
double Vj1Hz(const std::vector<float>& s, size_t from) {
    // -1 means no crossing yet; a real crossing time is never negative.
    double first = -1, last = -1;
    int32_t count = 0;
    for (size_t i = from + 1; i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            // The straight line between the two samples gives the fraction: -0.25 followed by 0.75
            // crosses at i - 1 + 0.25. The condition above keeps the divisor positive.
            const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    // Crossings bound one period fewer than their count: three at 100, 200 and 300 give 2 * 44100
    // / 200 = 441 Hz. Fewer than two give 0. The result is the pitch only if the signal rises
    // through zero once per period.
    return count > 1 ? double(count - 1) * kVj1Rate / (last - first) : 0.0;
}

} // namespace

TEST(MonoSynth, IdentityLayoutsAndFreshDefaults) {
    Vj1Rig rig;
    BuiltinPlugin& p = *rig.plugin;
    EXPECT_STREQ(p.long_name, "VJ1");
    EXPECT_EQ(p.id, 189);
    EXPECT_EQ(p.identity_flags, 0x1A0u);
    EXPECT_EQ(p.ParameterCount(), 36);
    for (auto [in, out, ok] : {std::tuple{1, 1, true}, std::tuple{1, 2, true}, std::tuple{2, 1, false},
                               std::tuple{0, 2, false}, std::tuple{2, 2, false}, std::tuple{1, 3, false}})
        EXPECT_EQ(p.SupportsChannelLayout(in, out), ok) << in << " " << out;
    struct Default {
        int32_t number;
        float value;
    };
    // The margin is one percent of the value plus 1e-4, so 5430 may be off by about 54 while a
    // default of 0 still has some room.
    for (const Default d :
         {Default{kVj1SubWave, 0}, Default{kVj1LfoDestination, 0}, Default{kVj1ModEnvDestination, 3},
          Default{kVj1KeyFollow, 100}, Default{kVj1BenderRange, 2}, Default{kVj1Attack, 2.52f},
          Default{kVj1Release, 2.52f}, Default{kVj1Cutoff, 100}, Default{kVj1Analog, 1},
          Default{kVj1LfoIntFull, 32}, Default{kVj1Octave, 2}, Default{kVj1Mode, 2}, Default{kVj1VcaMode, 1},
          Default{kVj1Voices, 6}, Default{kVj1Chorus, 0}, Default{kVj1Decay, 5430},
          Default{kVj1OutLevel, -6}})
        EXPECT_NEAR(rig.host.Value(d.number), d.value, std::fabs(d.value) * 0.01f + 1e-4f) << d.number;
    // -35 ms falls between two of its curve's steps: the nearer one.
    EXPECT_NEAR(rig.host.Value(kVj1ModEnvForm), -35.0f, 4.0f);
    EXPECT_LT(rig.host.Value(kVj1ModEnvForm), 0.0f);
    EXPECT_NEAR(rig.host.Value(kVj1LfoRate), 6.6f, 0.1f);
    // What the kernel received: "Voices" "7" as 7, the fixed values, the sample rate last.
    EXPECT_EQ(rig.Kernel(40), 7.0f);
    EXPECT_EQ(rig.Kernel(18), 20.0f);
    EXPECT_EQ(rig.Kernel(14), 0.0f);
    EXPECT_EQ(rig.Kernel(41), float(kVj1Rate));
    EXPECT_EQ(rig.Kernel(3), 2.0f);
    EXPECT_EQ(rig.Kernel(30), 3.0f);
    EXPECT_EQ(rig.plugin->process_result, 0x7fffffff);
    // "Voices" "4" and "Legato".
    rig.host.SetStep(kVj1Voices, 3, 1);
    rig.host.RunBlock(kVj1Block);
    // The kernel receives the step plus one: steps 6, 3 and 16 arrive as 7, 4 and 17.
    EXPECT_EQ(rig.Kernel(40), 4.0f);
    EXPECT_EQ(rig.plugin->Kernel()->voiceCount, 4);
    rig.host.SetStep(kVj1Voices, 16, 1);
    rig.host.RunBlock(kVj1Block);
    EXPECT_EQ(rig.Kernel(40), 17.0f);
    EXPECT_EQ(rig.plugin->Kernel()->legatoMode, 1);
}

TEST(MonoSynth, TheRangePairsDragTheirPartners) {
    Vj1Rig rig;
    struct Pair {
        int32_t lower, upper;
    };
    for (const Pair pr : {Pair{kVj1ModEnv0, kVj1ModEnvFull}, Pair{kVj1AdsrVel0, kVj1AdsrVelFull},
                          Pair{kVj1VcaInt0, kVj1VcaIntFull}, Pair{kVj1LfoInt0, kVj1LfoIntFull}}) {
        // Setting the lower end to 0 first gives every pair the same start. The steps then run (0,
        // 60), (90, 90), (20, 20), (10, 20).
        rig.host.SetStep(pr.lower, 0, 1);
        rig.host.SetStep(pr.upper, 60, 1);
        rig.host.SetStep(pr.lower, 90, 1); // above the upper end: drags it along
        // No block runs between setting and reading, so the partner has to move within the set
        // call itself.
        EXPECT_EQ(PluginGetParameterStep(*rig.plugin, pr.upper), 90) << pr.lower;
        rig.host.SetStep(pr.upper, 20, 1); // below the lower end: drags it down
        EXPECT_EQ(PluginGetParameterStep(*rig.plugin, pr.lower), 20) << pr.lower;
        rig.host.SetStep(pr.lower, 10, 1); // inside the range: the partner stays
        EXPECT_EQ(PluginGetParameterStep(*rig.plugin, pr.upper), 20) << pr.lower;
    }
    // "LFO Int. 0" above "LFO Int. Full" reaches the kernel as a pair.
    rig.host.SetStep(kVj1LfoInt0, 100, 1);
    // The loop left this pair at 10 and 20, so step 100 pulls the upper end up as well. Equal
    // kernel arguments show that the dragged partner is pushed too, not just the parameter that
    // was set.
    rig.host.RunBlock(kVj1Block);
    EXPECT_EQ(rig.Kernel(23), rig.Kernel(24));
}

TEST(MonoSynth, ParameterFourteenSetsTheLfoRate) {
    Vj1Rig rig;
    struct Case {
        int32_t step;
        float rate;
        float tolerance;
    };
    // The tolerance is a fraction of the rate. Where it is 0, only the fixed 1e-6 remains, so
    // those rates must match practically exactly.
    const Case cases[] = {
        {3, -5, 0}, {20, -21, 0},        {12, -14, 0},        {16, 0, 0},          {34, 0, 0},
        {0, -1, 0}, {81, 1.718f, 0.03f}, {127, 24.5f, 0.01f}, {300, 24.5f, 0.01f}, // above 127: the top step
    };
    for (const Case& c : cases) {
        // One parameter is written and another read back, again without a block in between.
        rig.host.SetValue(kVj1Blank, float(c.step), 1);
        EXPECT_NEAR(rig.host.Value(kVj1LfoRate), c.rate, c.tolerance * std::fabs(c.rate) + 1e-6f) << c.step;
        EXPECT_NEAR(MonoSynthLfoRateOfStep(c.step), c.step == 300 ? MonoSynthLfoRateOfStep(300) : c.rate,
                    c.tolerance * std::fabs(c.rate) + 1e-6f);
    }
    EXPECT_NEAR(MonoSynthLfoRateOfStep(35), 0.1205f, 1e-5f);
    EXPECT_NEAR(MonoSynthLfoRateOfStep(127), 24.5f, 0.01f);
    // The function goes on rising past 127, so the limit seen for 300 above belongs to the
    // parameter and not to the function.
    EXPECT_GT(MonoSynthLfoRateOfStep(128), 24.5f);
    // It reaches the kernel with the next flush.
    rig.host.SetValue(kVj1Blank, 3, 1);
    rig.host.RunBlock(kVj1Block);
    EXPECT_EQ(rig.Kernel(22), -5.0f);
}

TEST(MonoSynth, TheChorusSettingsAndTheSecondChannel) {
    struct Case {
        int32_t step;
        float mix, width, lfo2, lfoMix, phase;
    };
    for (const Case c : {Case{0, 0, 0, 5.2f, 20, 0}, Case{1, 50, 10, 0.5f, 0, 180},
                         Case{2, 50, 15, 0.5f, 0, 90}, Case{3, 50, 12.5f, 5.6f, 28, 180}}) {
        // A new rig for each case keeps the previous note and chorus sound out of the comparison.
        Vj1Rig rig;
        rig.host.SetStep(kVj1Chorus, c.step, 1);
        const Signal s = rig.host.Render({{rig.host.Position(), 0x90, 57, 100}}, 8192);
        // These indexes count from 0, unlike the arguments of Kernel().
        const float* v = rig.plugin->lastChorusValues;
        EXPECT_EQ(v[0], c.mix) << c.step;
        EXPECT_EQ(v[2], c.width) << c.step;
        EXPECT_EQ(v[4], c.lfo2) << c.step;
        EXPECT_EQ(v[5], c.lfoMix) << c.step;
        EXPECT_EQ(v[10], c.phase) << c.step;
        ASSERT_EQ(s.size(), 2u);
        // Without the chorus both channels are the kernel's one; with it they differ.
        double diff = 0;
        // The largest difference over the whole render decides, so step 0 demands identical
        // samples throughout, while the other steps need just one clear difference.
        for (size_t i = 0; i < s[0].size(); ++i)
            diff = std::max(diff, double(std::fabs(s[0][i] - s[1][i])));
        if (c.step == 0)
            EXPECT_EQ(diff, 0.0) << c.step;
        else
            EXPECT_GT(diff, 1e-4) << c.step;
    }
}

TEST(MonoSynth, AHeldNoteFromAMidiFileSoundsAtItsPitchAndTuneMovesIt) {
    mizar::test::TempDir dir;
    const std::string mid = dir.file("a.mid");
    // mido writes one A (note 69) held for two seconds at 120 bpm.
    const auto made = mizar::test::RunChild(
        {Vj1Python(), "-c",
         "import mido,sys\nf=mido.MidiFile(ticks_per_beat=480)\nt=mido.MidiTrack()\nf.tracks.append(t)\n"
         "t.append(mido.Message('note_on',note=69,velocity=100,time=0))\n"
         "t.append(mido.Message('note_off',note=69,velocity=0,time=1920))\nf.save(sys.argv[1])\n",
         mid});
    if (made.status != 0) GTEST_SKIP() << "python3-mido is not installed";
    for (float tune : {0.0f, 20.0f}) {
        Vj1Rig rig;
        rig.host.SetValue(kVj1Tune, tune, 1);
        std::vector<HostEvent> events;
        std::string error;
        ASSERT_TRUE(InstrumentHost::ReadMidiFile(mid, kVj1Rate, events, &error)) << error;
        // File times start at 0, but the host has already run the rig's first block, so the events
        // are moved to its present position.
        for (HostEvent& e : events)
            e.time += rig.host.Position();
        // The file sets no tempo, so MIDI's default of 120 bpm applies: 1920 ticks at 480 per beat
        // are 4 beats of half a second, which fills this render.
        const Signal s = rig.host.Render(events, kVj1Rate * 2);
        const std::string wav = dir.file("vj1.wav");
        ASSERT_TRUE(InstrumentHost::WriteWave(wav, s, kVj1Rate));
        // sox reads the float file: two channels, as long as rendered.
        const auto info = mizar::test::RunChild({"soxi", "-c", wav});
        // The channel count is checked only where soxi runs successfully; elsewhere the pitch
        // check still counts.
        if (info.status == 0) {
            EXPECT_EQ(std::stoi(info.out), 2);
        }
        // Measuring starts a quarter of a second in, past the note's onset. Cents are relative to
        // 440 Hz: a tune of 20 should give about 445.1 Hz, and the 3 cents allowed are roughly
        // 0.76 Hz. If no pitch was found, the 0 becomes minus infinity and the check fails.
        const double cents = 1200.0 * std::log2(Vj1Hz(s[0], kVj1Rate / 4) / 440.0);
        EXPECT_NEAR(cents, tune, 3.0) << tune;
    }
}

TEST(MonoSynth, SettingsSavedAndLoadedThroughTheFrameworkChunk) {
    PluginOptionSet(1);
    Vj1Rig a;
    const std::pair<int32_t, float> changes[] = {{kVj1Tune, 8},    {kVj1Cutoff, 40},      {kVj1Chorus, 3},
                                                 {kVj1Voices, 16}, {kVj1ModEnvForm, 250}, {kVj1LfoRate, -9},
                                                 {kVj1Sustain, 50}};
    for (auto [n, v] : changes)
        a.host.SetValue(n, v, 1);
    const std::vector<uint8_t> chunk = a.host.GetChunk();
    // 24 bytes come before four for each of the 36 parameters, 168 in all.
    ASSERT_EQ(chunk.size(), 24u + 4u * 36u);
    Vj1Rig b;
    ASSERT_EQ(b.host.SetChunk(chunk), 0);
    // The comparison is with what `a` reports, not with the numbers requested, since a parameter
    // may settle on the nearest step of its curve.
    for (int32_t n = 1; n < 36; ++n)
        EXPECT_EQ(b.host.Value(n), a.host.Value(n)) << n;
    b.host.RunBlock(kVj1Block);
    EXPECT_EQ(b.Kernel(40), 17.0f);
}

TEST(MonoSynth, ResetSilencesBothKernelsAndAnswersTrue) {
    Vj1Rig rig;
    rig.host.SetStep(kVj1Chorus, 2, 1);
    const Signal before = rig.host.Render({{rig.host.Position(), 0x90, 64, 110}}, 4096);
    // The note has no note-off and must still sound at the end; otherwise the silence after the
    // reset would prove nothing. Two separate samples are added so that one near a zero crossing
    // does not fail the check.
    ASSERT_GT(std::fabs(before[0].back()) + std::fabs(before[0][4000]), 1e-4f);
    EXPECT_TRUE(rig.plugin->Reset(0));
    EXPECT_EQ(rig.plugin->Kernel()->voices[0].active, 0);
    // No events are sent, so anything heard in these two blocks' worth of samples would be left
    // over from before the reset.
    const Signal after = rig.host.Render({}, 256);
    for (const auto& channel : after)
        for (float x : channel)
            ASSERT_LT(std::fabs(x), 1e-6f);
}

TEST(MonoSynth, ProcessingAndPushingNeverAllocate) {
    Vj1Rig rig;
    rig.host.SetStep(kVj1Chorus, 3, 1);
    // The chorus change is pushed before counting starts, so work done on switching it on is not
    // counted.
    rig.host.RunBlock(kVj1Block);
    rig.host.Send({rig.host.Position() + 10, 0x90, 60, 100});
    mizar::test::StartCountingAllocations();
    for (int32_t b = 0; b < 50; ++b) {
        // Blocks 0, 5 and so on to 45 change the cutoff, from step 20 to 65, so the counted
        // stretch covers pushing values as well as rendering the note.
        if (b % 5 == 0) rig.plugin->GetParameter(kVj1Cutoff)->SetStep(20 + b, 1);
        rig.host.RunBlock(kVj1Block);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

} // namespace mizar::plugins::instruments
