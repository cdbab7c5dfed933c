// "RAK5" on the instrument test host: a note from a MIDI file written by csvmidi, one octave down,
// measured in a float WAVE file; tune, the scale curve, the pickup switches kept in step, colour
// rows, polyphony, the velocity curve, level, the effects' switches, the tail and the wah's
// restart, the damper on velocity, a mono instance, the four-lane path against the generic one,
// and no allocation in render.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/framework/dsp_path.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

// Plays notes through the plug-in and checks either the rendered samples or the state of its
// engine and sound. Set stores a value by id, Flush runs the block that applies it, and Render
// plays events stamped from the host's current position, since the set-up blocks have already
// moved time on. The pitch test reads the note's period from the samples; the other tests compare
// switches, counters and voices before and after a step.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

// Positive when f lies above the reference; both must be above zero. For 269.29 against 261.63 the
// result is about 50.
double PluckedCents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// The period by normalised autocorrelation near the expected one, refined by a parabola.
double PluckedFrequency(const std::vector<float>& x, size_t from, size_t n, double expected) {
    // The search stays within about ten percent of the expected period, which keeps octave errors
    // out. At 261.63 Hz the period is about 168.6 samples and the lags run from 151 to 187. The
    // signal must reach at least from + n + hi + 1 samples.
    const int lo = int(kRate / expected * 0.9), hi = int(kRate / expected * 1.1) + 2;
    std::vector<double> r(size_t(hi + 2), 0.0);
    // One lag more is computed at each end, so the parabola has both neighbours even when the best
    // lag lies on the edge.
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t j = from; j < from + n; ++j) {
            s += double(x[j]) * x[j + size_t(lag)];
            e0 += double(x[j]) * x[j];
            e1 += double(x[j + size_t(lag)]) * x[j + size_t(lag)];
        }
        // Dividing by the energy of both windows keeps the decay of the note from favouring short
        // lags. The tiny constant turns silence into 0 instead of 0/0.
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    const double a = r[size_t(best - 1)], b = r[size_t(best)], c = r[size_t(best + 1)];
    // The vertex of the parabola through three points gives a fraction of a sample. With 0.8, 1.0
    // and 0.9 the shift is 0.5 * -0.1 / -0.3, about +0.17. Near lag 168 a whole sample is some 10
    // cents, too coarse for the 3 cents tested.
    return kRate / (best + 0.5 * (a - c) / (a - 2 * b + c));
}

class Rak5 : public ::testing::Test {
protected:
    explicit Rak5(int32_t outputs = 2)
        : host(kPluckedKeyboardId, kRate, kBlock, outputs, new PluckedKeyboardPlugin()) {}
    PluckedKeyboardPlugin& Plugin() { return static_cast<PluckedKeyboardPlugin&>(host.Plugin()); }
    PluckedKeyboardEngine& Engine() { return *Plugin().Engine(); }
    PluckedKeyboardSoundEngine& Sound() { return *Engine().Sound(); }
    void Set(int32_t id, float v) { host.SetValue(id, v, kSourceNormal); }
    void Flush() { host.RunBlock(kBlock); }
    // Takes out the settings that would colour or shift the pitch, so the measured frequency can
    // be compared with the note's nominal one.
    void Plain() {
        Set(6, 0.0f); // stretch
        Set(4, 0.0f); // warmth
        Set(3, 0.0f);
        Flush();
    }
    int32_t Sounding() {
        int32_t n = 0;
        for (const auto& v : Sound().voices)
            n += v->IsSounding();
        return n;
    }
    InstrumentHost host;
};

TEST_F(Rak5, ANoteFromAMidiFileSoundsOneOctaveDownAndFollowsTune) {
    ASSERT_TRUE(host.Ready());
    Plain();
    test::TempDir dir;
    const std::string mid = dir.file("note.mid"), wav = dir.file("note.wav");
    {
        std::ofstream csv(dir.file("note.csv"));
        // At MIDI's default tempo of 120 beats a minute, 960 ticks of 480 last one second. Half a
        // second is rendered, so the note is still held while it is measured.
        csv << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 72, 110\n"
               "1, 960, Note_off_c, 0, 72, 0\n1, 960, End_track\n0, 0, End_of_file\n";
    }
    ASSERT_EQ(test::RunChild({"csvmidi", dir.file("note.csv"), mid}).status, 0);
    std::vector<HostEvent> events;
    std::string error;
    ASSERT_TRUE(InstrumentHost::ReadMidiFile(mid, kRate, events, &error)) << error;
    // File times count from zero, but the host has already run the block in Plain, so the events
    // are moved to its present position.
    for (HostEvent& e : events)
        e.time += host.Position();
    const Signal s = host.Render(events, kRate / 2);
    ASSERT_TRUE(InstrumentHost::WriteWave(wav, s, kRate));
    EXPECT_NE(test::RunChild({"soxi", "-e", wav}).out.find("Floating Point"), std::string::npos);
    // Note 72 is nominally 523.25 Hz, so 261.63 is the octave below. The window skips the first
    // 2205 samples, 50 ms of attack, and spans 200 ms.
    EXPECT_NEAR(PluckedCents(PluckedFrequency(s[0], 2205, 8820, 261.63), 261.63), 0.0, 3.0);

    host.Render({}, kRate);
    Set(3, 50.0f);
    Flush();
    const Signal t = host.Render({{host.Position(), 0x90, 72, 110, 0, 0}}, kRate / 2);
    // The search is centred on the raised pitch, while the cents are still counted from the
    // untuned note, so the result should be 50.
    EXPECT_NEAR(PluckedCents(PluckedFrequency(t[0], 2205, 8820, 269.29), 261.63), 50.0, 3.0);
}

TEST_F(Rak5, AModelChoiceSendsEveryModelIdToEveryVoice) {
    Set(11, 1.0f);
    Flush();
    // Silent voices are checked too: a model must reach each voice, whether or not it is playing.
    for (int32_t id = 57; id <= 162; ++id)
        for (const auto& v : Sound().voices)
            ASSERT_FLOAT_EQ(v->ParameterValue(id), Plugin().ModelValue(1, id)) << id;
    // The sixteen head values go first in an order of their own, then the grid row by row.
    // Neighbouring columns are 10 ids apart, so 73, 83 and so on to 153 make the first row, and
    // send position 25 starts the next at 74. The last, 16 + 90 - 1 = 105, is id 162.
    EXPECT_EQ(PluckedModelSendOrder(0), 57);
    EXPECT_EQ(PluckedModelSendOrder(9), 67);
    EXPECT_EQ(PluckedModelSendOrder(15), 66);
    EXPECT_EQ(PluckedModelSendOrder(16), 73);
    EXPECT_EQ(PluckedModelSendOrder(17), 83);
    EXPECT_EQ(PluckedModelSendOrder(24), 153);
    EXPECT_EQ(PluckedModelSendOrder(25), 74);
    EXPECT_EQ(PluckedModelSendOrder(105), 162);
}

TEST(Rak5Curve, TheScaleCurveAtItsPoints) {
    EXPECT_EQ(PluckedScaleCurve(-1.0f, 0.3333f), 0.0f);
    EXPECT_EQ(PluckedScaleCurve(-1.0f, 1.0f), 0.0f);
    EXPECT_EQ(PluckedScaleCurve(0.0f, 0.3333f), 1.0f);
    EXPECT_FLOAT_EQ(PluckedScaleCurve(0.5f, 1.0f), 3.375f);
    EXPECT_NEAR(PluckedScaleCurve(0.5f, 0.3333f), 2.1249f, 1e-4f);
}

TEST_F(Rak5, PickupSwitchesFollowTheModeAndColourRowsFollowTheSwitches) {
    Flush();
    Set(29, 0.0f);
    Flush();
    Set(31, 1.0f); // Pickup CD "D" at mode 0
    Flush();
    EXPECT_EQ(host.Value(29), 2.0f);
    EXPECT_EQ(Engine().pickupBits, 2);
    // Notices before this point belong to earlier changes, so the count below starts here.
    const size_t before = host.Notices().size();
    Set(29, 1.0f);
    Flush();
    EXPECT_EQ(host.Value(30), 1.0f);
    EXPECT_EQ(host.Value(31), 0.0f);
    int32_t switch_notices = 0;
    const auto notices = host.Notices();
    // The mode change moved both switches, yet neither may announce it as a change of its own.
    for (size_t i = before; i < notices.size(); ++i)
        switch_notices += notices[i].index == 30 || notices[i].index == 31;
    EXPECT_EQ(switch_notices, 0);

    // "Brilliant" and "Treble" start on.
    EXPECT_EQ(Sound().colorRow, 12);
    Set(39, 0.0f);
    Set(40, 1.0f);
    Set(42, 1.0f);
    Flush();
    EXPECT_EQ(Sound().colorRow, 5);
    EXPECT_TRUE(Sound().colorFilters->active);
    Set(40, 0.0f);
    Set(42, 0.0f);
    Set(41, 1.0f);
    Flush();
    EXPECT_EQ(Sound().colorRow, 2);
    Set(41, 0.0f);
    Flush();
    EXPECT_EQ(Sound().colorRow, 0);
    EXPECT_FALSE(Sound().colorFilters->active);
}

TEST_F(Rak5, VoicesVelocityCurveAndLevel) {
    // The value is the number of voices, so of the seven notes sent below five may sound. Values 1
    // and 0 choose the two mono modes instead.
    Set(2, 5.0f);
    Flush();
    EXPECT_EQ(Engine().allocationMode, kPolyRetrigger);
    std::vector<HostEvent> chord;
    for (int k = 0; k < 7; ++k)
        chord.push_back({host.Position(), 0x90, uint8_t(60 + 2 * k), 100, 0, 0});
    host.Render(chord, kBlock * 8);
    EXPECT_EQ(Sounding(), 5);
    Set(2, 1.0f);
    Flush();
    EXPECT_EQ(Engine().allocationMode, kMonoRetrigger);
    EXPECT_EQ(Sounding(), 0); // a change while notes sound cuts them
    Set(2, 0.0f);
    Flush();
    EXPECT_EQ(Engine().allocationMode, kMonoLegato);

    // Below zero the curve is flat at one plus the setting, here 1 - 0.25 = 0.75 whatever the
    // velocity.
    Set(12, -0.25f);
    Flush();
    for (float v : {0.1f, 0.5f, 1.0f})
        EXPECT_FLOAT_EQ(Sound().ShapeVelocity(v), 0.75f);
    // Above zero the setting is an exponent: velocity 0.5 becomes 0.5^1.5, about 0.354.
    Set(12, 1.5f);
    Flush();
    for (float v : {0.1f, 0.5f, 1.0f})
        EXPECT_FLOAT_EQ(Sound().ShapeVelocity(v), std::pow(v, 1.5f));
    Set(10, -6.0f);
    Flush();
    // The level is in decibels, and 10^(-6/20) is about 0.501.
    EXPECT_NEAR(Plugin().outputGainA.load(), 0.501f, 0.001f);
}

TEST_F(Rak5, EffectsSwitchOutAndThePhaserFollowsItsIntensity) {
    Set(50, 4.0f);
    Set(51, 6.0f);
    Set(53, 3.0f);
    Set(54, 90.0f);
    Flush();
    EXPECT_TRUE(Sound().compressorOn);
    EXPECT_TRUE(Sound().distortionOn);
    EXPECT_TRUE(Sound().phaserOn);
    // Colour and mix follow the intensity by different rules: 90 gives 85 and 50, while 10 gives
    // 10 and 20 further down.
    EXPECT_FLOAT_EQ(Sound().phaserColor, 85.0f);
    EXPECT_FLOAT_EQ(Sound().phaserMix, 50.0f);
    Set(54, 10.0f);
    Flush();
    EXPECT_FLOAT_EQ(Sound().phaserMix, 20.0f);
    EXPECT_FLOAT_EQ(Sound().phaserColor, 10.0f);
    // For parameter 50 the lowest value, 1, means off, not 0. Intensity 0 in parameter 54 switches
    // off both effects that share it.
    Set(50, 1.0f);
    Set(51, 0.0f);
    Set(54, 0.0f);
    Flush();
    EXPECT_FALSE(Sound().compressorOn);
    EXPECT_FALSE(Sound().distortionOn);
    EXPECT_FALSE(Sound().phaserOn);
    EXPECT_FALSE(Sound().modDelayOn);
    // Parameter 53 picks which effect the intensity drives: 3 ran the phaser above, 1 runs the
    // modulation delay, and the other one stays off.
    Set(53, 1.0f);
    Set(54, 40.0f);
    Flush();
    EXPECT_TRUE(Sound().modDelayOn);
    EXPECT_FALSE(Sound().phaserOn);
}

TEST_F(Rak5, TheChainRunsForItsTailAfterTheLastVoiceThenRestartsWithAFreshWah) {
    Set(45, 3.0f);
    Flush();
    // Taken before the first note, because a start of the idle effect chain adds one restart.
    const int32_t restarts = Sound().wahRestarts;
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}}, kBlock * 4);
    EXPECT_TRUE(Sound().effectsRunning);
    EXPECT_EQ(Sound().wahRestarts, restarts + 1);
    host.Render({{host.Position(), 0x80, 60, 64, 0, 0}}, kBlock);
    int32_t blocks = 0;
    // The limit of 2000 blocks, near 5.8 seconds, ends the loop if a voice never falls silent; the
    // check after it then fails.
    while (Sounding() > 0 && blocks < 2000) {
        Flush();
        ++blocks;
    }
    ASSERT_EQ(Sounding(), 0);
    int32_t tail = 0;
    while (Sound().effectsRunning && tail < 100000) {
        Flush();
        tail += kBlock;
    }
    const int32_t expected = Sound().tailFrames;
    EXPECT_GE(expected, kRate / 10);
    // The tail is counted in whole blocks, and its start falls somewhere inside one, hence two
    // blocks of tolerance.
    EXPECT_NEAR(tail, expected, 2 * kBlock);
    EXPECT_EQ(Engine().tailLength, expected);
    // The chain has stopped by now, so this note must restart the wah a second time.
    host.Render({{host.Position(), 0x90, 62, 100, 0, 0}}, kBlock);
    EXPECT_EQ(Sound().wahRestarts, restarts + 2);
}

TEST_F(Rak5, ADamperOnVelocitySetsOneMinusTheVelocity) {
    Set(9, 129.0f);
    Flush();
    EXPECT_TRUE(Engine().velocityAsController);
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}}, kBlock * 2);
    // Velocity 100 gives 1 - 100/127, about 0.213, and the tolerance is one velocity step.
    EXPECT_NEAR(host.Value(8), 1.0f - 100.0f / 127.0f, 1.0f / 127.0f);
    Set(9, 1.0f);
    Flush();
    EXPECT_FALSE(Engine().velocityAsController);
}

TEST_F(Rak5, TheFourLanePathGivesTheGenericPathsSound) {
    auto render = [](int32_t path) {
        // Forced before the plug-in is built and restored after the render, so set-up and
        // rendering use the same path and later tests aren't affected.
        DspPathForceForTesting(path);
        InstrumentHost h(kPluckedKeyboardId, kRate, kBlock, 2, new PluckedKeyboardPlugin());
        h.SetValue(4, 0.0f, kSourceNormal);
        h.RunBlock(kBlock);
        // The same random draws in both instances.
        auto& sound = *static_cast<PluckedKeyboardPlugin&>(h.Plugin()).Engine()->Sound();
        // Seeds differ from voice to voice but match between the two runs. They must be set before
        // the notes start, or the excitation would differ and hide what the test compares.
        for (size_t i = 0; i < sound.voices.size(); ++i)
            sound.voices[i]->exciter->randomSeed = 12345u + uint32_t(i);
        std::vector<HostEvent> chord;
        for (int k = 0; k < 6; ++k)
            chord.push_back({h.Position(), 0x90, uint8_t(48 + 5 * k), uint8_t(70 + 5 * k), 0, 0});
        const Signal s = h.Render(chord, kBlock * 40);
        const bool lanes = static_cast<PluckedKeyboardPlugin&>(h.Plugin()).Engine()->Sound()->laneMode;
        DspPathRestoreForTesting();
        return std::pair{s, lanes};
    };
    const auto [generic, generic_lanes] = render(kDspPathGeneric);
    const auto [vector, vector_lanes] = render(kDspPathPentium4);
    // Proves that the two runs really took different paths; otherwise the comparison would match
    // trivially.
    EXPECT_FALSE(generic_lanes);
    EXPECT_TRUE(vector_lanes);
    double peak = 0, difference = 0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < generic[c].size(); ++i) {
            peak = std::max(peak, double(std::fabs(generic[c][i])));
            difference = std::max(difference, double(std::fabs(generic[c][i] - vector[c][i])));
        }
    // The limit below is relative to the peak, so the signal must first be loud enough for it to
    // mean something. The largest gap may then be a thousandth of that peak.
    ASSERT_GT(peak, 1e-3);
    EXPECT_LT(difference, 1e-3 * peak);
}

TEST_F(Rak5, RenderDoesNotAllocate) {
    Set(51, 6.0f);
    Set(54, 50.0f);
    Set(45, 3.0f);
    Set(40, 1.0f);
    Flush();
    // The notes start before the counting does, so what is measured is steady rendering with
    // distortion, phaser, wah and colour filter switched on.
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}, {host.Position(), 0x90, 67, 90, 0, 0}}, kBlock);
    test::StartCountingAllocations();
    for (int i = 0; i < 50; ++i)
        host.RunBlock(kBlock);
    EXPECT_EQ(test::StopCountingAllocations(), 0);
}

// Repeats the fixture with a single output channel.
class Rak5Mono : public Rak5 {
protected:
    Rak5Mono() : Rak5(1) {}
};

TEST_F(Rak5Mono, AMonoInstanceWritesItsOneChannel) {
    ASSERT_TRUE(host.Ready());
    EXPECT_EQ(Sound().channels, 1);
    const Signal s = host.Render({{host.Position(), 0x90, 60, 100, 0, 0}}, kBlock * 8);
    // Fatal, because the loop below reads channel 0.
    ASSERT_EQ(s.size(), 1u);
    double energy = 0;
    for (float v : s[0])
        energy += double(v) * v;
    EXPECT_GT(energy, 1e-6);
}

} // namespace
} // namespace mizar::plugins::instruments
