// "VJ2" on the instrument test host: a note from a MIDI file written by csvmidi, rendered into float
// signals and a WAVE file; tuning, level, the layout refusal, the initial sound, the host-only
// ordering rule through the deferred pushes, and the vector points of a parameter reset.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/instruments/frontends/poly_synth_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

// A block lasts about 2.9 ms at this rate, so one RunBlock is a short step that lets pending
// changes through, while kRate frames give one second of sound.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

// Frequency from the upward zero crossings (interpolated) of a waveform with one per period.
double Frequency(const std::vector<float>& x, size_t from, size_t to) {
    // Positions start at zero, so -1 can mean that no crossing has been seen yet. The loop looks
    // back one sample, so it starts one past `from`; `to` must not exceed the length of x.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // N crossings span N - 1 periods: 3 crossings from 100 to 500 give 44100 * 2 / 400 = 220.5 Hz.
    // With fewer than two there is no period to measure, and the 0.0 becomes minus infinity in
    // Cents, so silence fails the tuning checks.
    return crossings > 1 ? double(kRate) * (crossings - 1) / (last - first) : 0.0;
}

double Cents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// The range is half open and must hold at least one sample, as an empty one divides zero by zero.
double Rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

// Each test gets a new host and plug-in, so settings and held notes do not carry over. The
// downcast in Synth holds because the constructor passes in a PolySynthPlugin.
class PolySynth : public ::testing::Test {
protected:
    PolySynth() : host(kPolySynthId, kRate, kBlock, 2, new PolySynthPlugin()) {}
    PolySynthPlugin& Synth() { return static_cast<PolySynthPlugin&>(host.Plugin()); }
    // One plain saw: oscillators 2 and 3 off, the filters bypassed.
    void PlainSaw() {
        // Frequency needs one upward crossing per period; further oscillators or a filter that
        // reshapes the wave could add crossings and spoil the reading.
        host.SetValue(16, 0.0f, kSourceNormal);
        host.SetValue(21, 0.0f, kSourceNormal);
        host.SetValue(115, 1.0f, kSourceNormal);
    }
    // Note 57 lies an octave below A4 (69), so it sounds at 440 / 2 = 220 Hz. No note-off is sent,
    // so the key is still down when the render ends.
    Signal HeldNote(int64_t frames) { return host.Render({{0, 0x90, 57, 100, 0, 0}}, frames); }
    InstrumentHost host;
};

TEST_F(PolySynth, ANoteFromAMidiFileSoundsAt220HzOnBothChannelsAndFollowsTuneAndLevel) {
    ASSERT_TRUE(host.Ready());
    PlainSaw();
    test::TempDir dir;
    const std::string mid = dir.file("note.mid"), wav = dir.file("note.wav");
    {
        // The inner block closes the stream, which writes out the file before csvmidi opens it. At
        // 480 ticks per quarter note and the MIDI default of 120 per minute, the note-off at tick
        // 1920 comes after 2 seconds, beyond the one second rendered.
        std::ofstream csv(dir.file("note.csv"));
        csv << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 57, 100\n"
               "1, 1920, Note_off_c, 0, 57, 0\n1, 1920, End_track\n0, 0, End_of_file\n";
    }
    const auto made = test::RunChild({"csvmidi", dir.file("note.csv"), mid});
    ASSERT_EQ(made.status, 0);
    std::vector<HostEvent> events;
    std::string error;
    ASSERT_TRUE(InstrumentHost::ReadMidiFile(mid, kRate, events, &error)) << error;
    const Signal s = host.Render(events, kRate);
    ASSERT_TRUE(InstrumentHost::WriteWave(wav, s, kRate));
    const auto info = test::RunChild({"soxi", "-e", wav});
    EXPECT_NE(info.out.find("Floating Point"), std::string::npos);
    // Skipping the first 4410 frames, a tenth of a second, keeps the start of the note out of the
    // measurement.
    for (const auto& channel : s)
        EXPECT_NEAR(Cents(Frequency(channel, 4410, size_t(kRate)), 220.0), 0.0, 2.0);
    const double rms0 = Rms(s[0], 22050, size_t(kRate));
    // rms0 is the divisor of the level check further down, so near silence has to stop the test
    // here.
    ASSERT_GT(rms0, 1e-3);

    // Tune -25 cents and Level -6 dB, on a fresh note.
    host.Render({{host.Position(), 0x80, 57, 0, 0, 0}}, kRate / 2);
    host.SetValue(2, -25.0f, kSourceNormal);
    host.SetValue(40, -6.0f, kSourceNormal);
    // Note, length and windows match the first render, so the settings account for the difference:
    // -25 cents is about 216.85 Hz, and -6 dB is a factor of 10^(-6/20) = 0.501.
    const Signal t = HeldNote(kRate);
    EXPECT_NEAR(Cents(Frequency(t[0], 4410, size_t(kRate)), 220.0), -25.0, 2.0);
    EXPECT_NEAR(Rms(t[0], 22050, size_t(kRate)) / rms0, 0.501, 0.01);

    PolySynthEngine& e = *Synth().Engine();
    host.SetValue(6, 12.0f, kSourceNormal);
    host.SetValue(3, 0.5f, kSourceNormal);
    // A block has to run before the engine's own fields show the new values. Parameter 6 alone is
    // set for the bend, yet both ranges are expected to read 12.
    host.RunBlock(kBlock);
    EXPECT_TRUE(e.bendRangeUp == 12.0f && e.bendRangeDown == 12.0f);
    EXPECT_NEAR(e.detuneAmount, 2.0f, 0.02f); // "Analog" steps on a square curve
}

// Works on the plug-in without a host, to reach the state before the build and the state after a
// failed one.
TEST(PolySynthLayout, OnlyMonoToStereoAndThreeOutputsFailTheBuild) {
    PolySynthPlugin p;
    // Before the build: no parameter, and a chunk or a reset finds nothing to change.
    EXPECT_EQ(p.GetParameter(1), nullptr);
    const uint8_t chunk[kPolySynthChunkSize] = {};
    EXPECT_FALSE(p.ApplySettingsChunk(chunk, sizeof chunk, 0, 0));
    p.ResetParameters(0);
    EXPECT_TRUE(p.SupportsChannelLayout(1, 2));
    EXPECT_FALSE(p.SupportsChannelLayout(1, 3) || p.SupportsChannelLayout(2, 2) ||
                 p.SupportsChannelLayout(1, 1));
    // The layout is written straight into the plug-in's fields before the build, which answers one
    // input and three outputs with -1.
    p.input_channels = 1;
    p.output_channels = 3;
    EXPECT_EQ(p.BuildParametersAndKernel(), -1);
    // After the failed build the engine object still exists, but its bank is null. The parameter
    // count is 147 all the same, and the ids 0 and 147 give null.
    EXPECT_EQ(p.Engine()->Bank(), nullptr);
    EXPECT_EQ(p.ParameterCount(), 147);
    EXPECT_EQ(p.GetParameter(0), nullptr);
    EXPECT_EQ(p.GetParameter(147), nullptr);
}

TEST_F(PolySynth, TheInitialSoundReachesTheEngine) {
    host.RunBlock(kBlock);
    EXPECT_EQ(host.Value(18), 3.0f);
    EXPECT_EQ(host.Value(23), -3.0f);
    EXPECT_EQ(host.Value(30), -1.0f);
    EXPECT_EQ(host.Value(36), 0.0f);
    EXPECT_NEAR(host.Value(105), 0.5f, 0.01f);
    EXPECT_EQ(host.Value(41), 1.0f);
    EXPECT_EQ(host.Value(71), 19.0f);
    PolySynthEngine& e = *Synth().Engine();
    // Parameters 18 and 23 arrive here at index 2 and 3. Their opposite signs make a swap of the
    // two visible.
    EXPECT_EQ(e.oscillatorCents[2], 3.0f);
    EXPECT_EQ(e.oscillatorCents[3], -3.0f);
    EXPECT_EQ(e.polyphony, 8);
    EXPECT_EQ(e.selectedPoint, 1);
}

TEST_F(PolySynth, OnlyHostChangesPullTheRoutePairInOrderAcrossTheFlush) {
    // The three values differ so that the result tells its source: 0.2 means Via kept its own
    // setting, 0.5 that it took the panel's edit, 0.6 that it took the host's.
    host.SetValue(60, 0.2f, kSourceNormal); // R3 Intensity Via
    host.SetValue(59, 0.5f, kSourcePanel);  // from the panel: left alone
    host.RunBlock(kBlock);
    EXPECT_NEAR(host.Value(60), 0.2f, 1e-4);
    host.SetStep(59, 160, kSourceNormal); // from the host: 0.6, Via follows at the flush
    host.RunBlock(kBlock);
    EXPECT_NEAR(host.Value(60), 0.6f, 1e-4);
}

TEST_F(PolySynth, AResetOfAllParametersRefillsTheVectorPointsAtTheNextBlock) {
    host.RunBlock(kBlock);
    PolySynthEngine& e = *Synth().Engine();
    // Point 1 is selected at first. The new selection gets its own block to reach the engine,
    // since the time set next goes to the selected point, here points[3].
    host.SetValue(133, 3.0f, kSourceNormal);
    host.RunBlock(kBlock);
    host.SetValue(129, 1000.0f, kSourceNormal);
    host.RunBlock(kBlock);
    ASSERT_NEAR(e.points[3].time, 1000.0f, 20.0f);
    Synth().ResetParameters(0);
    EXPECT_NEAR(e.points[3].time, 1000.0f, 20.0f); // the renderer's copy waits for the flush
    host.RunBlock(kBlock);
    // The reset time must reach all the points, not just the selected one.
    for (const PolySynthVectorPoint& p : e.points)
        EXPECT_NEAR(p.time, host.Value(129), 1e-3);
    EXPECT_EQ(host.Value(133), 1.0f);
}

TEST_F(PolySynth, EngineMadeChangesFollowInTheSameFlush) {
    host.SetValue(1, 20.0f, kSourceNormal);
    host.RunBlock(kBlock);
    // 20 voices become 10 with unison on and 20 again with it off. The new count has to show in
    // the engine and come back to the host's parameter 1 within one block.
    host.SetValue(9, 1.0f, kSourceNormal); // unison in "Poly" halves the voice count
    host.RunBlock(kBlock);
    EXPECT_EQ(host.Value(1), 10.0f);
    EXPECT_EQ(Synth().Engine()->polyphony, 10);
    host.SetValue(9, 0.0f, kSourceNormal);
    host.RunBlock(kBlock);
    EXPECT_EQ(host.Value(1), 20.0f);

    // The panel's point edits wait for the audio thread; clicks outside the points change nothing.
    host.SetValue(135, 4.0f, kSourceNormal);
    host.RunBlock(kBlock);
    // A true result says just that the request was taken, as points 99 and -3 get one too. The
    // next block applies the single valid insertion after point 1: the end point moves from 4 to
    // 5, and the new point 2 becomes the selected one.
    ASSERT_TRUE(Synth().RequestInsertPoint(1, 0.5f));
    ASSERT_TRUE(Synth().RequestInsertPoint(99, 0.5f));
    ASSERT_TRUE(Synth().RequestDeletePoint(-3));
    EXPECT_EQ(Synth().Engine()->VectorEndPoint(), 4);
    host.RunBlock(kBlock);
    EXPECT_EQ(Synth().Engine()->VectorEndPoint(), 5);
    EXPECT_EQ(host.Value(135), 5.0f);
    EXPECT_EQ(host.Value(133), 2.0f);
}

TEST_F(PolySynth, SixteenNotesWithEffectsRenderWithoutAllocating) {
    host.SetValue(117, 6.0f, kSourceNormal);
    host.SetValue(121, 40.0f, kSourceNormal);
    // This block takes in the settings, and the one after the note-ons starts the notes, so both
    // are done before counting begins. What is measured is the held sound over 32 blocks, 4096
    // frames or about 93 ms.
    host.RunBlock(kBlock);
    for (uint8_t k = 0; k < 16; ++k)
        host.Send({host.Position(), 0x90, uint8_t(48 + k), 100, 0, 0});
    host.RunBlock(kBlock);
    test::StartCountingAllocations();
    for (int b = 0; b < 32; ++b)
        host.RunBlock(kBlock);
    EXPECT_EQ(test::StopCountingAllocations(), 0);
}

// A front-end over an engine that logs what it is sent.
class RecordedPolySynth : public PolySynthPlugin {
public:
    // The cast holds only because MakeEngine below creates this very type; the two must change
    // together.
    host::RecordingEngine<PolySynthEngine>* Recorder() const {
        return static_cast<host::RecordingEngine<PolySynthEngine>*>(Engine());
    }

protected:
    PolySynthEngine* MakeEngine() override {
        return new host::RecordingEngine<PolySynthEngine>(512, kPolySynthVoices);
    }
};

// With `last` given, it ends up with the value of the latest matching call. With no match it is
// left as it was, so a caller can preset it to tell the two cases apart.
int CallsOf(const std::vector<host::ParameterCall>& calls, int32_t id, float* last = nullptr) {
    int n = 0;
    for (const host::ParameterCall& c : calls)
        if (c.id == id) ++n, last ? *last = c.value : 0.0f;
    return n;
}

TEST(PolySynthPushes, KeyboardModeAndUnisonWaitForAChangeAndTheTriggerTellsNoOne) {
    auto* synth = new RecordedPolySynth();
    InstrumentHost h(kPolySynthId, kRate, kBlock, 2, synth);
    ASSERT_TRUE(h.Ready());
    EXPECT_STREQ(PluginGetLongName(h.Plugin()), "VJ2");
    EXPECT_EQ(PluginGetId(h.Plugin()), kPolySynthId);
    h.RunBlock(kBlock);
    auto& rec = *synth->Recorder();
    // Neither 8 nor 9 is sent in the first block, as their initial values count as no change.
    EXPECT_EQ(CallsOf(rec.Calls(), 8), 0);
    EXPECT_EQ(CallsOf(rec.Calls(), 9), 0);
    EXPECT_GT(CallsOf(rec.Calls(), 1), 0); // "Voices" left step 0 and was pushed

    rec.ClearCalls();
    h.SetValue(8, 0.0f, kSourceNormal); // "Poly", its current value
    h.RunBlock(kBlock);
    EXPECT_EQ(CallsOf(rec.Calls(), 8), 0);
    // The forced source sends the value once although it equals the current one, which the normal
    // source above did not.
    h.SetValue(8, 0.0f, kSourceForced);
    h.RunBlock(kBlock);
    // Preset to -1 so that the 0.0 expected below must come from a logged call.
    float value = -1.0f;
    EXPECT_EQ(CallsOf(rec.Calls(), 8, &value), 1);
    EXPECT_EQ(value, 0.0f);

    // "Display" reaches the engine, which ignores it; the trigger runs once and falls back.
    rec.ClearCalls();
    const size_t told = h.Notices().size();
    h.SetValue(kPolySynthDisplayId, 1.0f, kSourceNormal);
    // Without this check, the absence of notices for 143 below could also mean that the host
    // records none at all.
    EXPECT_GT(h.Notices().size(), told); // other parameters are reported
    h.RunBlock(kBlock);
    EXPECT_EQ(CallsOf(rec.Calls(), kPolySynthDisplayId, &value), 1);
    EXPECT_EQ(value, 1.0f);
    // The loop at the end starts from this count, so it looks just at notices that came after the
    // trigger was set.
    const size_t notices = h.Notices().size();
    h.SetValue(143, 1.0f, kSourceNormal);
    h.RunBlock(kBlock);
    h.RunBlock(kBlock);
    EXPECT_EQ(h.Value(143), 0.0f);
    for (size_t i = notices; i < h.Notices().size(); ++i)
        EXPECT_NE(h.Notices()[i].index, 143);
}

TEST_F(PolySynth, AHeldChordSoundsOnBothChannels) {
    // A mix of three pitches has no simple period for Frequency to count, so the test checks level
    // alone.
    const Signal s = host.Render(
        {{0, 0x90, 57, 100, 0, 0}, {0, 0x90, 61, 100, 0, 0}, {0, 0x90, 64, 100, 0, 0}}, kRate / 2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_GT(Rms(s[0], 4410, s[0].size()), 1e-3);
    EXPECT_GT(Rms(s[1], 4410, s[1].size()), 1e-3);
}

TEST_F(PolySynth, MenusTakeOnlyTheirValuesAndTheTextsShowTheirOverrides) {
    // Reads the text at the parameter's current step, so a check covers the stored step as well as
    // the wording.
    auto text = [&](int32_t id) {
        char buffer[32] = {};
        PluginParameter* p = Synth().GetParameter(id);
        p->ValueText(buffer, sizeof buffer, p->GetStep());
        return std::string(buffer);
    };
    // A menu's value is not its step: 29 sits at step 2.
    host.SetValue(41, 29.0f, kSourceNormal); // R0 Target
    EXPECT_EQ(Synth().GetParameter(41)->GetStep(), 2);
    EXPECT_EQ(text(41), "Pitch 1");
    // 35 is not on the list and 2.5 lies between whole values; both leave 29 in place instead of
    // moving to a near entry.
    for (float none : {35.0f, 2.5f}) {
        host.SetValue(41, none, kSourceNormal);
        EXPECT_EQ(host.Value(41), 29.0f) << none;
    }
    // Setting 2 first gives the refused 28 a known value to fall back on.
    host.SetValue(124, 2.0f, kSourceNormal);
    host.SetValue(124, 28.0f, kSourceNormal); // "Glide" is no vector target
    EXPECT_EQ(host.Value(124), 2.0f);

    struct Shown {
        int32_t id;
        float value;
        const char* text;
    };
    const Shown shown[] = {{139, 0, "infinite"}, {132, 0, "as set"}, {95, 0, "  DC  "}};
    for (const Shown& c : shown) {
        host.SetValue(c.id, c.value, kSourceNormal);
        EXPECT_EQ(text(c.id), c.text) << c.id;
    }
    for (float mode : {0.0f, 3.0f}) { // "Off", "Alternate"
        host.SetValue(138, mode, kSourceNormal);
        // The text of 131 depends on another parameter, 138, so a block passes the mode on before
        // the text is read.
        host.RunBlock(kBlock);
        EXPECT_EQ(text(131), "---") << mode;
    }

    struct Stepped {
        int32_t id, step;
        float value;
    };
    // For parameter 40, steps 36 and 72 are 18 dB apart, half a dB per step on average; for
    // parameter 1 the value is one above the step, so step 7 gives 8 voices.
    const Stepped stepped[] = {{39, 50, 0.25f}, {40, 36, -12.0f}, {40, 72, 6.0f}, {1, 7, 8.0f}};
    for (const Stepped& c : stepped) {
        host.SetStep(c.id, c.step, kSourceNormal);
        EXPECT_NEAR(host.Value(c.id), c.value, 1e-4) << c.id << " " << c.step;
    }
}

} // namespace
} // namespace mizar::plugins::instruments
