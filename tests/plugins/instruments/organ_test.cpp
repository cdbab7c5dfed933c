// "TOK9" on the instrument test host: the wheels' tables and tuning, a note from a MIDI file written
// by csvmidi measured in a float WAVE file, the settings, controllers, presets, morph, percussion
// rule, channels and splits, preset keys, ultra bass, and no allocation in render.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

// Drives a tonewheel organ plugin through an in-process host and checks both what comes out and
// what its engine holds. Tests write parameters by number, run a block so the change takes effect,
// then read the result from host values, from engine and generator fields, or from rendered
// samples. MIDI goes in as raw status and data bytes stamped relative to host.Position(), because
// the host has usually run some blocks already. The fixture builds a new host and plugin for each
// test, so settings don't carry over, while the tuning tables are shared by every organ in the
// process.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

// Signed distance in cents, 1200 to the octave: positive when f is above the reference. Both must
// be above zero. Near 880 Hz a tolerance of 0.5 cents is about 0.25 Hz.
double OrganCents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// Frequency from the upward zero crossings (interpolated); the signal's mean is taken out first.
double CrossingFrequency(const std::vector<float>& x, size_t from, size_t to) {
    // An offset would move the crossings away from the middle of the wave, or remove them
    // altogether if it exceeded the amplitude. The range must not be empty, as its length is the
    // divisor here.
    double mean = 0;
    for (size_t i = from; i < to; ++i)
        mean += x[i];
    mean /= double(to - from);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        // Taking one side strictly below zero and the other at or above it counts a sample of
        // exactly zero once, and keeps b - a above zero for the division.
        if (a < 0.0 && b >= 0.0) {
            // Linear interpolation places the crossing between two samples: a = -1 and b = 3 put
            // it 0.25 of a sample after i - 1. Whole-sample positions would be too coarse for
            // checks within half a cent.
            const double t = double(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods, so 11 crossings spread over 1000 samples give 44100 * 10
    // / 1000 = 441 Hz. Fewer than two crossings enclose no period and give 0, which makes a silent
    // render fail the comparison.
    return crossings > 1 ? double(kRate) * (crossings - 1) / (last - first) : 0.0;
}

// Root mean square over [from, to), used to prove there is sound before its pitch is measured. The
// sum is kept in double so that tens of thousands of small squares don't lose precision; to must
// be greater than from.
double OrganRms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

// Holds one organ in its host and gives short paths to its parts. Engine() and Generator()
// dereference pointers taken from the plugin, so they are for use once the host has set the plugin
// up. Set() writes a parameter, and Flush() runs one block, which the tests do before they look at
// the effect.
class Organ : public ::testing::Test {
protected:
    Organ() : host(kTonewheelOrganId, kRate, kBlock, 2, new TonewheelOrganPlugin()) {}
    TonewheelOrganPlugin& Plugin() { return static_cast<TonewheelOrganPlugin&>(host.Plugin()); }
    OrganEngine& Engine() { return *Plugin().Engine(); }
    OrganToneGenerator& Generator() { return *Engine().Generator(); }
    void Set(int32_t id, float v) { host.SetValue(id, v, kSourceNormal); }
    void Flush() { host.RunBlock(kBlock); }
    // Plain wheels: no stretch, warmth, random FM, leakage, crosstalk, vibrato, click, cabinet or
    // reverb; the upper manual on preset C# with only its 8' drawbar out.
    void PlainUpper8() {
        // Only the first entry names std::pair; the list's element type is deduced from it and the
        // other braces convert to that type.
        for (auto [id, v] : {std::pair{90, 0.0f},
                             {91, 0.0f},
                             {92, 0.0f},
                             {94, 0.0f},
                             {86, 0.0f},
                             {87, 0.0f},
                             {36, 0.0f},
                             {37, 0.0f},
                             {95, 0.0f},
                             {96, 0.0f},
                             {75, 0.0f},
                             {72, 0.0f},
                             {47, 0.0f},
                             {32, 0.0f},
                             {33, 0.0f},
                             {3, 1.0f}})
            Set(id, v);
        // Choosing a preset also writes the drawbar values, so the choice has to be processed
        // before the drawbars are moved. In a single block with them, it could replace the
        // registration set below.
        Flush();
        // Drawbar positions run from 0, fully in, to 8, fully out; index 2 is the 8' drawbar.
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            Set(kOrganUpperDrawbar + d, d == 2 ? 8.0f : 0.0f);
        Flush();
    }
    // Reads the positions the host sees, not the levels in the generator, so a comparison also
    // proves that a preset or morph reported its drawbars back to the host.
    std::vector<float> UpperDrawbars() {
        std::vector<float> v;
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            v.push_back(host.Value(kOrganUpperDrawbar + d));
        return v;
    }
    std::vector<float> LowerDrawbars() {
        std::vector<float> v;
        for (int32_t d = 0; d < kOrganDrawbars; ++d)
            v.push_back(host.Value(kOrganLowerDrawbar + d));
        return v;
    }
    float WheelHz(int32_t w) { return Generator().wheels[size_t(w)]->frequency; }
    InstrumentHost host;
};

TEST(OrganTables, TheDetuneSequenceRatiosAndFrequenciesAreFixedAndShared) {
    const OrganTuningTables& t = OrganToneGeneratorTables();
    const float first[10] = {0.573f, -0.960f, 0.655f, 0.322f, -0.279f, 0.0f, 0.251f, 0.286f, -0.971f, 0.752f};
    // Index 5 is left out of the comparison.
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9})
        EXPECT_NEAR(t.randomDetune[i], first[i], 1e-6f) << i;
    EXPECT_NEAR(t.equalFrequencies[0], 32.692307f, 1e-4f);
    // The expected ratio is that of 51 cents, about 1.0299.
    EXPECT_NEAR(t.gearRatios[90], std::pow(2.0f, 51.0f / 1200.0f), 1e-6f);
    EXPECT_EQ(OrganLeakGroup(0), 1);
    EXPECT_EQ(OrganLeakGroup(90), 1);
    EXPECT_NEAR(kOrganTonalLevels[12], 13.0f, 0.0f);

    // Two organs tune alike; after both are gone a new one has the same ratios and frequencies.
    std::vector<float> before;
    {
        // Both organs are alive at once, so any change the second made to the shared tables would
        // show. The scope then destroys both before the third is built.
        InstrumentHost a(kTonewheelOrganId, kRate, kBlock, 2, new TonewheelOrganPlugin());
        InstrumentHost b(kTonewheelOrganId, kRate, kBlock, 2, new TonewheelOrganPlugin());
        a.RunBlock(kBlock);
        b.RunBlock(kBlock);
        auto& ga = *static_cast<TonewheelOrganPlugin&>(a.Plugin()).Engine()->Generator();
        auto& gb = *static_cast<TonewheelOrganPlugin&>(b.Plugin()).Engine()->Generator();
        for (int32_t w = 0; w < kTonewheels; ++w) {
            // Exact equality on purpose: both organs read the same tables, so there is no rounding
            // difference to allow for.
            EXPECT_EQ(ga.wheels[size_t(w)]->frequency, gb.wheels[size_t(w)]->frequency) << w;
            before.push_back(ga.wheels[size_t(w)]->frequency);
        }
    }
    // A copy, because t refers to the shared tables themselves; comparing through t after the
    // third organ starts would compare the tables with themselves.
    const std::vector<float> ratios(t.gearRatios, t.gearRatios + kTonewheels);
    InstrumentHost c(kTonewheelOrganId, kRate, kBlock, 2, new TonewheelOrganPlugin());
    c.RunBlock(kBlock);
    auto& gc = *static_cast<TonewheelOrganPlugin&>(c.Plugin()).Engine()->Generator();
    for (int32_t w = 0; w < kTonewheels; ++w) {
        EXPECT_EQ(gc.wheels[size_t(w)]->frequency, before[size_t(w)]);
        EXPECT_EQ(OrganToneGeneratorTables().gearRatios[w], ratios[size_t(w)]);
    }
}

TEST_F(Organ, ANoteFromAMidiFileSoundsWheel36AndTheWheelsFollowStretchTuneAndBend) {
    ASSERT_TRUE(host.Ready());
    PlainUpper8();
    EXPECT_NEAR(OrganCents(WheelHz(57), 879.71), 0.0, 0.5);
    test::TempDir dir;
    const std::string mid = dir.file("note.mid"), wav = dir.file("note.wav");
    {
        // The inner scope closes the stream, which flushes the file to disk before csvmidi reads
        // it.
        std::ofstream csv(dir.file("note.csv"));
        // With no tempo event a MIDI file plays at 120 quarter notes a minute, so 1920 ticks at
        // 480 a quarter are four quarters, or 2 s. The render below lasts 1 s, so the key is still
        // down throughout the measurement.
        csv << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
               "1, 1920, Note_off_c, 0, 60, 0\n1, 1920, End_track\n0, 0, End_of_file\n";
    }
    ASSERT_EQ(test::RunChild({"csvmidi", dir.file("note.csv"), mid}).status, 0);
    std::vector<HostEvent> events;
    std::string error;
    ASSERT_TRUE(InstrumentHost::ReadMidiFile(mid, kRate, events, &error)) << error;
    // Times in the file count from its start, but the host has already run the blocks of
    // PlainUpper8, so the events are moved to its present position.
    for (HostEvent& e : events)
        e.time += host.Position();
    const Signal s = host.Render(events, kRate);
    ASSERT_TRUE(InstrumentHost::WriteWave(wav, s, kRate));
    EXPECT_NE(test::RunChild({"soxi", "-e", wav}).out.find("Floating Point"), std::string::npos);
    // The first 4410 samples, 0.1 s, are skipped to keep the note's start out of the measurement.
    // Sound is asserted first, since a frequency taken from silence would mean nothing.
    ASSERT_GT(OrganRms(s[0], 4410, size_t(kRate)), 1e-3);
    EXPECT_NEAR(OrganCents(CrossingFrequency(s[0], 4410, size_t(kRate)), 261.54), 0.0, 0.5);
    EXPECT_GT(Generator().wheels[36]->active, 0);

    Set(90, 1.0f);
    Flush();
    EXPECT_NEAR(OrganCents(WheelHz(60), 1047.36), 0.0, 0.5);
    // Stretch goes back to 0 so that the frequencies collected next are the unbent, unstretched
    // baseline for the tune, brake and bend checks.
    Set(90, 0.0f);
    Flush();
    std::vector<float> plain;
    for (int32_t w = 0; w < kTonewheels; ++w)
        plain.push_back(WheelHz(w));
    Set(103, 50.0f);
    Flush();
    for (int32_t w = 0; w < kTonewheels; ++w)
        EXPECT_NEAR(OrganCents(WheelHz(w), plain[size_t(w)]), 50.0, 0.01) << w;
    Set(103, 0.0f);
    // Brake: the downward bend slows the wheels, half a bend to half speed.
    Set(110, 13.0f);
    Flush();
    EXPECT_TRUE(Generator().brakeMode);
    EXPECT_EQ(Engine().bendRangeDown, 1.0f);
    host.Render({{host.Position(), 0xE0, 0, 32, 0, 0}}, kBlock); // 4096 - 8192: -0.5
    for (int32_t w = 0; w < kTonewheels; w += 10)
        EXPECT_NEAR(WheelHz(w) / plain[size_t(w)], 0.5, 1e-5) << w;
    // Leaving 13 ends brake mode, and 109 gives an upward range of one semitone.
    Set(110, 1.0f);
    Set(109, 1.0f);
    Flush();
    EXPECT_FALSE(Generator().brakeMode);
    // Data bytes 127, 127 make 16383, and 16383 - 8192 = 8191, just short of a full 8192. The bend
    // is therefore about 99.99 cents, not 100, which the 0.05 tolerance covers.
    host.Render({{host.Position(), 0xE0, 127, 127, 0, 0}}, kBlock);
    for (int32_t w = 0; w < kTonewheels; w += 10)
        EXPECT_NEAR(OrganCents(WheelHz(w), plain[size_t(w)]), 100.0, 0.05) << w;
}

TEST_F(Organ, SettingsReachTheRegistrationLevelsAndPercussion) {
    PlainUpper8();
    // These calls go straight to the generator, past the host's parameters, so they take effect
    // without a block being run.
    Generator().ToneGeneratorSetDrawbar(kPedalManual, 1, 0.0f);
    Generator().ToneGeneratorSetDrawbar(kPedalManual, 3, 1.0f);
    const float pedal[8] = {0, 0, 0.76f, 0.76f, 0.76f, 0.76f, 0.44f, 0.44f};
    for (int s = 0; s < 8; ++s)
        EXPECT_NEAR(Generator().drawbars.pedalSlotLevels[s], pedal[s], 1e-6f) << s;
    Set(20, 8.0f); // upper 1'
    Flush();
    for (int s : {15, 16, 17})
        EXPECT_EQ(Generator().drawbars.upperSlotLevels[s], 1.0f) << s;
    // Recomputes the loudness from the slots themselves, the root of the summed squares, so this
    // check doesn't depend on which slots a drawbar fills.
    float squares = 0.0f;
    for (float w : Generator().drawbars.upperSlotLevels)
        squares += w * w;
    EXPECT_NEAR(Generator().upperLoudness, std::sqrt(squares), 1e-6f);
    EXPECT_NEAR(Generator().upperLoudness, std::sqrt(5.0f), 1e-3f); // 8' on slots 3, 4; 1' on 15..17
    Set(88, 1.0f);
    Flush();
    EXPECT_NEAR(Generator().wheels[12]->level, 1.3f, 1e-6f);

    // Perc Time 1000 ms: the percussion keeps its level ("Always", as preset C# is no B).
    Set(48, 0.0f);
    Set(47, 1.0f);
    Set(52, 0.8f);
    Set(51, 1000.0f);
    Flush();
    EXPECT_TRUE(Generator().percussionOn);
    EXPECT_EQ(Generator().percussionDecay, 0.0f);
    // A quarter of a second, 11025 samples, is long enough for any decay to show; with a decay of
    // 0 the level must still be the 0.8 set through 52.
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}}, kRate / 4);
    EXPECT_NEAR(Generator().percussionStage1, 0.8f, 1e-6f);
    Set(51, 200.0f);
    Flush();
    EXPECT_GT(Generator().percussionDecay, 0.0f);
}

TEST_F(Organ, ControllersMoveTheirParametersAndTheRotorSpeed) {
    Flush();
    Set(112, 1.0f); // drawbar mode
    Set(5, 1.0f);
    Flush();
    EXPECT_EQ(Generator().midiMode, 1);
    EXPECT_EQ(Engine().Manual(1)->voice->midiMode, 1);
    EXPECT_EQ(Engine().Manual(2)->voice->midiMode, 1);
    // Taken before the messages, since the check is that this pedal value doesn't move.
    const float pedal34 = host.Value(34);
    // In drawbar mode one controller serves a whole manual, its value split by nine into drawbar k
    // and step r: 40 = 4 * 9 + 4 gives k 4, r 4. Likewise 20 = 2 * 9 + 2, and on the pedal
    // controller that must leave 34 as it was.
    host.Render({{host.Position(), 0xB0, 81, 40, 0, 0}, {host.Position(), 0xB0, 82, 20, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(26), 4.0f); // k 4, r 4: half way
    EXPECT_EQ(host.Value(34), pedal34);
    EXPECT_EQ(host.Value(32), 8.0f);
    host.Render({{host.Position(), 0xB0, 74, 127, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(16), 8.0f);
    host.Render({{host.Position(), 0xB0, 94, 100, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(47), 1.0f);
    EXPECT_TRUE(Generator().percussionOn);
    host.Render({{host.Position(), 0xB0, 94, 20, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(47), 0.0f);
    EXPECT_FALSE(Generator().percussionOn);

    Set(77, 1.0f); // the mod wheel, continuously
    Flush();
    // 38 is about 0.3 of the wheel's travel and selects speed 1; 102, about 0.8, selects speed 2.
    // The mode is checked in the generator and in the rotary itself, as it has to reach both.
    host.Render({{host.Position(), 0xB0, 1, 38, 0, 0}}, kBlock);
    EXPECT_EQ(Generator().rotorSpeedMode, 1.0f);
    EXPECT_EQ(Generator().rotary->speedMode, 1);
    host.Render({{host.Position(), 0xB0, 1, 102, 0, 0}}, kBlock);
    EXPECT_EQ(Generator().rotorSpeedMode, 2.0f);
    // Toggle on the sustain pedal: each press flips fast on and off; the pedal sustains nothing.
    Set(76, 0.0f);
    Set(77, 3.0f);
    Flush();
    EXPECT_TRUE(Engine().passSustain);
    host.Render({{host.Position(), 0xB0, 64, 127, 0, 0}}, kBlock);
    EXPECT_EQ(Generator().rotary->speedMode, 2);
    // Release and second press fall ten samples apart in one block, so both edges must be acted on
    // in order. The release flips nothing; the press takes the speed from 2 back to 0.
    host.Render({{host.Position(), 0xB0, 64, 0, 0, 0}, {host.Position() + 10, 0xB0, 64, 127, 0, 0}}, kBlock);
    EXPECT_EQ(Generator().rotary->speedMode, 0);
}

TEST_F(Organ, GeneratorSettingsAtTheirEdges) {
    Flush();
    OrganToneGenerator& g = Generator();
    // Tune set twice to one value retunes once: a wheel moved by hand stays where it was put.
    g.ToneGeneratorSetTune(30.0f);
    const float tuned = g.wheels[40]->frequency;
    // The hand-set 1 Hz is a marker: a second retune would overwrite it.
    g.wheels[40]->SetFrequency(1.0f);
    g.ToneGeneratorSetTune(30.0f);
    EXPECT_EQ(g.wheels[40]->frequency, 1.0f);
    g.ToneGeneratorSetTune(0.0f);
    // Returning to 0 is a real change, so the wheel is retuned from its base frequency and the 1
    // Hz is gone. The expected value is the tuned one lowered by 30 cents, a factor of about
    // 0.983.
    EXPECT_NEAR(g.wheels[40]->frequency, tuned * std::pow(2.0f, -30.0f / 1200.0f), 1e-3f);
    g.ToneGeneratorSetRandomFm(0.0f);
    EXPECT_EQ(g.jitterNoiseFilter->active, 0);
    g.ToneGeneratorSetRandomFm(0.5f);
    EXPECT_EQ(g.jitterNoiseFilter->active, 1);
    EXPECT_FLOAT_EQ(g.wheels[70]->jitterDepth, 0.5f * 0.005f * 20.0f);
    g.ToneGeneratorSetSustain(1, 0.0f);
    EXPECT_EQ(g.wheels[3]->normalRelease[1], 0.0f);
    // An upper 1 1/3' at 0.5 fills slots 12, 13 and 14.
    g.ToneGeneratorSetDrawbar(kUpperManual, 12, 0.5f);
    for (int s : {12, 13, 14})
        EXPECT_EQ(g.drawbars.upperSlotLevels[s], 0.5f);
    // Pedal 16' alone.
    g.ToneGeneratorSetDrawbar(kPedalManual, 3, 0.0f);
    g.ToneGeneratorSetDrawbar(kPedalManual, 1, 1.0f);
    const float pedal[8] = {0.5f, 0.5f, 0.62f, 0.62f, 0.03f, 0.03f, 0.03f, 0.03f};
    for (int s = 0; s < 8; ++s)
        EXPECT_NEAR(g.drawbars.pedalSlotLevels[s], pedal[s], 1e-6f);
    // A manual number outside 0..2 stores nothing.
    const float before = g.drawbars.upperSlotLevels[3];
    g.ToneGeneratorSetDrawbar(3, 3, 0.25f);
    EXPECT_EQ(g.drawbars.upperSlotLevels[3], before);
}

TEST_F(Organ, ControllerEdgesSwitchesMomentarySpeedAndUnassignedControllers) {
    Flush();
    // 63 and 64 lie on either side of the switch threshold: a controller value of 64 or more means
    // on.
    host.Render({{host.Position(), 0xB0, 85, 63, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(36), 0.0f);
    host.Render({{host.Position(), 0xB0, 85, 64, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(36), 1.0f);
    host.Render({{host.Position(), 0xB0, 70, 0, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(12), 0.0f); // step 8: fully in
    Set(112, 1.0f);
    Flush();
    host.Render({{host.Position(), 0xB0, 80, 13, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(13), 4.0f); // k 1, r 4: upper 5 1/3' half way
    // Momentary on the mod wheel: the other speed while held at 0.5 or above.
    Set(76, 0.0f);
    Set(77, 6.0f);
    Flush();
    // 100 / 127 is about 0.79, above the threshold, so the rotor runs fast; 20 / 127 is about
    // 0.16, which counts as letting go and brings back the speed chosen through 76.
    host.Render({{host.Position(), 0xB0, 1, 100, 0, 0}}, kBlock);
    EXPECT_EQ(Generator().rotary->speedMode, 2);
    host.Render({{host.Position(), 0xB0, 1, 20, 0, 0}}, kBlock);
    EXPECT_EQ(Generator().rotary->speedMode, 0);
    EXPECT_EQ(Generator().rotorSpeedMode, 0.0f);
    // Unassigned wah and morph controllers (-1) follow nothing.
    const float pedal = host.Value(64), morph = host.Value(10);
    host.Render({{host.Position(), 0xB0, 4, 90, 0, 0}, {host.Position(), 0xD0, 100, 0, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(64), pedal);
    EXPECT_EQ(host.Value(10), morph);
    Set(63, 4.0f); // the wah on controller 4
    Flush();
    host.Render({{host.Position(), 0xB0, 4, 127, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(64), 1.0f);
}

TEST_F(Organ, StepMorphPressesPresetKeysOnceAndSaveMorphToTellsNoHost) {
    Set(6, 1.0f); // range A#
    Set(8, 1.0f); // step
    Set(10, 0.0f);
    Flush();
    // Moving to 0.01 and back makes sure the morph value really changes to 0, whatever it held
    // before.
    Set(10, 0.01f);
    Flush();
    Set(10, 0.0f);
    Flush();
    EXPECT_EQ(host.Value(3), 11.0f); // v 0 presses B
    EXPECT_EQ(UpperDrawbars(), (std::vector<float>{8, 8, 8, 0, 0, 0, 0, 0, 0}));
    Set(10, 1.0f);
    Flush();
    EXPECT_EQ(host.Value(3), 10.0f); // v 1 presses A#
    EXPECT_EQ(Engine().morphLastStep, 9);
    // A preset chosen by hand marks the spot: 0.99 falls in the same step 9 as 1.0, so a repeated
    // press would put 10 back in place of 2.
    Set(3, 2.0f);
    Flush();
    Set(10, 0.99f); // still A#: no new press
    Flush();
    EXPECT_EQ(host.Value(3), 2.0f);

    Set(3, 11.0f);
    Flush();
    // Notices pile up over the whole test, so only those after this point are counted.
    const size_t before = host.Notices().size();
    Set(9, 1.0f);
    Flush();
    EXPECT_EQ(host.Value(9), 0.0f);
    EXPECT_EQ(Engine().morphSaveTarget, 1);
    int32_t told = 0;
    const auto notices = host.Notices();
    for (size_t i = before; i < notices.size(); ++i)
        told += notices[i].index == 9;
    EXPECT_EQ(told, 1); // the user's own change, not the return to "--"
}

TEST_F(Organ, PresetsMorphAndThePercussionRule) {
    Set(3, 2.0f);
    Set(5, 4.0f);
    Flush();
    EXPECT_EQ(UpperDrawbars(), (std::vector<float>{0, 0, 8, 4, 0, 8, 0, 0, 4}));
    EXPECT_EQ(LowerDrawbars(), (std::vector<float>{0, 0, 3, 8, 0, 0, 4, 6, 0}));
    // Loading a preset moves the drawbars but is not an edit. Only the user's own move below sets
    // the flag, and that move is also written into the selected preset's table.
    EXPECT_FALSE(Engine().upperEdited);
    Set(14, 5.0f);
    Flush();
    EXPECT_TRUE(Engine().upperEdited);
    EXPECT_EQ(Engine().OrganEngineGetPresetDrawbar(0, 2, 2), 5);

    // At preset None a drawbar move changes neither the table nor the registration.
    Set(3, 0.0f);
    Flush();
    const float level = Generator().drawbars.upperSlotLevels[3];
    Set(14, 7.0f);
    Flush();
    EXPECT_EQ(Engine().OrganEngineGetPresetDrawbar(0, 0, 2), 0);
    EXPECT_EQ(Generator().drawbars.upperSlotLevels[3], level);

    // Morph over two presets, linear, a quarter of the way from B towards A#.
    Set(6, 2.0f);
    Set(8, 0.0f);
    Flush();
    Set(10, 0.25f);
    Flush();
    EXPECT_EQ(host.Value(3), 12.0f);
    EXPECT_EQ(UpperDrawbars(), (std::vector<float>{8, 8, 8, 4, 4, 4, 0, 0, 4}));
    EXPECT_FALSE(Engine().upperEdited);
    // Drawbar 3 fills slot 5. The level table is indexed by drawbar position, so the morphed
    // position 4 has to arrive as entry 4.
    EXPECT_NEAR(Generator().drawbars.upperSlotLevels[5], Engine().drawbarLevels[4], 1e-7f);

    // "Only B": percussion with preset B alone.
    Set(47, 1.0f);
    Set(48, 1.0f);
    Set(3, 11.0f);
    Flush();
    EXPECT_EQ(Engine().percussionState, 1);
    EXPECT_TRUE(Generator().percussionOn);
    // The percussion switch stays at 1 here; the generator's flag drops because "Only B" also
    // requires preset 11. Choosing "Always" afterwards brings percussion back without touching the
    // switch or the preset.
    Set(3, 2.0f);
    Flush();
    EXPECT_FALSE(Generator().percussionOn);
    Set(48, 0.0f);
    Flush();
    EXPECT_TRUE(Generator().percussionOn);

    // Save the current upper registration into C#.
    Set(3, 11.0f);
    Flush();
    Set(9, 1.0f);
    Flush();
    EXPECT_EQ(host.Value(9), 0.0f);
    // Preset B has its first three drawbars at 8 and the rest at 0, so C# must now hold the same,
    // and the save selector has already gone back to 0.
    for (int32_t d = 0; d < kOrganDrawbars; ++d)
        EXPECT_EQ(Engine().OrganEngineGetPresetDrawbar(0, 1, d), d < 3 ? 8 : 0);
}

TEST_F(Organ, ChannelsBendRangesPedalSustainAndReverb) {
    Set(102, 1.0f);
    Flush();
    EXPECT_EQ(Engine().channelUpper, 0);
    EXPECT_EQ(Engine().channelLower, 1);
    EXPECT_EQ(Engine().channelPedal, 2);
    // A note on a channel of none of the manuals is dropped; the others reach their engines.
    host.Render({{host.Position(), 0x93, 60, 100, 0, 0},
                 {host.Position(), 0x91, 62, 100, 0, 0},
                 {host.Position(), 0x92, 40, 100, 0, 0}},
                kBlock);
    EXPECT_EQ(Engine().keyRecords[60].held, 0);
    EXPECT_EQ(Engine().Manual(1)->keyRecords[62].held, 1);
    EXPECT_EQ(Engine().Manual(2)->keyRecords[40].held, 1);
    for (int32_t m = 0; m < 3; ++m)
        EXPECT_EQ(Engine().Manual(m)->keyRecords[60].held, 0);
    // The manuals take consecutive channels, held from 0: setting 15 gives upper 14, lower 15, and
    // the pedals wrap round from 16 to 0.
    Set(102, 15.0f);
    Flush();
    EXPECT_EQ(Engine().channelUpper, 14);
    EXPECT_EQ(Engine().channelLower, 15);
    EXPECT_EQ(Engine().channelPedal, 0);

    Set(110, 7.0f);
    Flush();
    EXPECT_EQ(Engine().bendRangeDown, 7.0f);
    EXPECT_FALSE(Generator().brakeMode);
    // A higher value of 44 leaves the pedals fewer voices, and even at 200 one remains.
    Set(44, 50.0f);
    Flush();
    EXPECT_EQ(Engine().Manual(2)->polyphony, 25);
    Set(44, 200.0f);
    Flush();
    EXPECT_EQ(Engine().Manual(2)->polyphony, 1);
    Set(72, 100.0f);
    Flush();
    EXPECT_FLOAT_EQ(Generator().reverbLevel, 25.0f);
}

TEST_F(Organ, SplitModeRoutesByKeyWithTranspositionsAndDropsKeysPastTheRange) {
    // Keys from 72 up go to the upper manual, those below 36 to the pedals and the rest to the
    // lower. Transposition is in octaves: 72 + 12 = 84, 71 - 12 = 59 and 35 + 12 = 47. Key 120 +
    // 12 = 132 lies past 127, the highest MIDI key.
    Set(119, 1.0f);
    Set(123, 72.0f);
    Set(122, 36.0f);
    Set(124, 1.0f);
    Set(125, -1.0f);
    Set(126, 1.0f);
    Flush();
    host.Render({{host.Position(), 0x90, 72, 100, 0, 0},
                 {host.Position(), 0x90, 71, 100, 0, 0},
                 {host.Position(), 0x90, 35, 100, 0, 0},
                 {host.Position(), 0x90, 120, 100, 0, 0}},
                kBlock);
    EXPECT_EQ(Engine().Manual(0)->keyRecords[84].held, 1);
    EXPECT_EQ(Engine().Manual(1)->keyRecords[59].held, 1);
    EXPECT_EQ(Engine().Manual(2)->keyRecords[47].held, 1);
    // Counting every record of every manual also catches a note that landed on an unexpected key
    // or manual, which the three checks above would miss.
    int32_t held = 0;
    for (int32_t m = 0; m < 3; ++m)
        for (int32_t k = 0; k < 128; ++k)
            held += Engine().Manual(m)->keyRecords[k].held;
    EXPECT_EQ(held, 3); // key 120 + 24 has no key: dropped, not wrapped
    EXPECT_EQ(Engine().keyRecords[72].held, 0);

    // The split-set button: the next key becomes the split point.
    Set(121, 1.0f);
    Flush();
    // The button is one-shot: the key that sets the split also returns 121 to 0.
    host.Render({{host.Position(), 0x90, 65, 100, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(123), 65.0f);
    EXPECT_EQ(host.Value(121), 0.0f);
}

TEST_F(Organ, PresetKeysAndUltraBass) {
    Flush();
    host.Render({{host.Position(), 0x90, 24, 100, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(2), 1.0f);
    EXPECT_EQ(host.Value(3), 0.0f);
    // Keys count up from 24, so 29 selects preset 29 - 24 = 5. The choice lasts while the key is
    // held, and its release returns the preset to 0.
    host.Render({{host.Position(), 0x90, 29, 100, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(3), 5.0f);
    EXPECT_EQ(UpperDrawbars(), (std::vector<float>{6, 0, 8, 0, 8, 8, 0, 0, 0}));
    host.Render({{host.Position(), 0x80, 29, 0, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(3), 0.0f);
    host.Render({{host.Position(), 0x80, 24, 0, 0, 0}}, kBlock * 2);
    EXPECT_EQ(host.Value(2), 0.0f);

    Set(111, 1.0f);
    Flush();
    EXPECT_EQ(Engine().lowKey, 24);
    // With ultra bass on, the twelve keys that otherwise choose presets sound as notes, so each
    // must be held in the engine and 2 must stay 0.
    for (int32_t k = 24; k <= 35; ++k) {
        // The cast is required: a variable int32_t in braces would be a narrowing conversion to
        // the event's byte.
        host.Render({{host.Position(), 0x90, uint8_t(k), 100, 0, 0}}, kBlock);
        EXPECT_EQ(Engine().keyRecords[k].held, 1) << k;
    }
    EXPECT_EQ(host.Value(2), 0.0f);
}

TEST_F(Organ, RenderDoesNotAllocate) {
    Set(86, 0.5f);
    Set(75, 1.0f);
    Flush();
    // Settings are applied and both notes started before counting begins, so the 50 blocks
    // measured, 6400 samples, cover steady rendering and not note starts or parameter changes.
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}, {host.Position(), 0x91, 48, 100, 0, 0}}, kBlock);
    test::StartCountingAllocations();
    for (int i = 0; i < 50; ++i)
        host.RunBlock(kBlock);
    EXPECT_EQ(test::StopCountingAllocations(), 0);
}

} // namespace
} // namespace mizar::plugins::instruments
