// "MUR61" on the instrument test host: a key from a MIDI file written by csvmidi measured in a float
// WAVE file, the key tuning (tune, both stretches, warmth) and the tables that follow it, model 0's
// tables, decay and bell volume, the drive, phaser and EQ rules, a model change, the fallbacks of an
// engine without parameters, and no allocation in render.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/instruments/frontends/electric_piano_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

double PianoCents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// The strongest frequency between lo and hi (Hann-windowed Goertzel scan, then a parabola through
// the three best points).
double PeakHz(const std::vector<float>& x, size_t from, size_t n, double lo, double hi, double step) {
    // The windowed samples are computed once and reused for each scanned frequency. The caller
    // must keep from + n within x, since nothing here checks it.
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1)));
    // Squared magnitude of w at f from a two-state recurrence. It is not divided by n, so results
    // compare only with others taken over the same window.
    auto power = [&](double f) {
        const double c = 2.0 * std::cos(2.0 * M_PI * f / kRate);
        double s1 = 0, s2 = 0;
        for (double v : w) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    // Starting below zero lets the first scanned frequency replace the initial value.
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += step) {
        const double p = power(f);
        if (p > best_power) best_power = p, best = f;
    }
    // b is the best grid point, a and c its neighbours one step away. With a = 1, b = 3, c = 2, d
    // is -3 and the result moves 0.17 step up, towards the stronger neighbour. When d is not
    // negative the three points form no peak, and the grid point is returned as it is.
    const double a = power(best - step), b = best_power, c = power(best + step);
    const double d = a - 2 * b + c;
    return d < 0 ? best + 0.5 * step * (a - c) / d : best;
}

class Piano : public ::testing::Test {
protected:
    Piano() : host(kElectricPianoId, kRate, kBlock, 2, new ElectricPianoPlugin()) {}
    // The cast is unchecked and relies on the constructor above handing the host an
    // ElectricPianoPlugin.
    ElectricPianoPlugin& Plugin() { return static_cast<ElectricPianoPlugin&>(host.Plugin()); }
    ElectricPianoEngine& Engine() { return *Plugin().Engine(); }
    // t is the table row and key the MIDI key number itself, not an offset from the lowest key.
    // Row 5 holds each key's frequency in Hz.
    float Table(int32_t t, int32_t key) { return Engine().voice->tables.values[t][key]; }
    void Set(int32_t id, float v) { host.SetValue(id, v, kSourceNormal); }
    // Values given to Set are read back from the engine only after a block has run, so the tests
    // call this between a change and its check.
    void Flush() { host.RunBlock(kBlock); }
    // With all four at zero, row 5 is plain equal temperament, which puts key 81 at 880 Hz.
    void PlainTuning() {
        for (int32_t id : {kPianoTune, kPianoLowerStretch, kPianoUpperStretch, kPianoWarmth})
            Set(id, 0.0f);
        Flush();
    }
    InstrumentHost host;
};

TEST_F(Piano, AKeyFromAMidiFileSoundsAtItsTunedFrequency) {
    ASSERT_TRUE(host.Ready());
    PlainTuning();
    test::TempDir dir;
    const std::string mid = dir.file("key.mid"), wav = dir.file("key.wav");
    {
        // The inner scope closes the stream, so the text is on disk before csvmidi opens it.
        std::ofstream csv(dir.file("key.csv"));
        // 480 ticks make a quarter note and no tempo is given, so at MIDI's default of 120 beats a
        // minute the note-off at tick 1920 falls after two seconds, beyond the one second rendered
        // below.
        csv << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 81, 100\n"
               "1, 1920, Note_off_c, 0, 81, 0\n1, 1920, End_track\n0, 0, End_of_file\n";
    }
    ASSERT_EQ(test::RunChild({"csvmidi", dir.file("key.csv"), mid}).status, 0);
    std::vector<HostEvent> events;
    std::string error;
    ASSERT_TRUE(InstrumentHost::ReadMidiFile(mid, kRate, events, &error)) << error;
    // Times in the file count from zero, but PlainTuning has already run a block, so the events
    // are moved to the host's present position.
    for (HostEvent& e : events)
        e.time += host.Position();
    const Signal s = host.Render(events, kRate);
    ASSERT_TRUE(InstrumentHost::WriteWave(wav, s, kRate));
    EXPECT_NE(test::RunChild({"soxi", "-e", wav}).out.find("Floating Point"), std::string::npos);
    // The first 2205 frames, 50 ms, are skipped to keep the attack out of the measurement, and
    // half a second is analysed. A 0.1 Hz step is about 0.2 cents here, well inside the 2 cents
    // allowed.
    EXPECT_NEAR(PianoCents(PeakHz(s[0], 2205, 22050, 840.0, 920.0, 0.1), 880.0), 0.0, 2.0);

    Set(kPianoTune, 50.0f);
    Flush();
    // Half a semitone up: 880 * 2^(50/1200) = 905.79.
    EXPECT_NEAR(Table(5, 81), 905.79f, 0.01f);
    const Signal t = host.Render({{host.Position(), 0x90, 81, 100, 0, 0}}, kRate / 2);
    EXPECT_NEAR(PianoCents(PeakHz(t[0], 2205, 17640, 860.0, 940.0, 0.1), 905.79), 0.0, 2.0);
}

TEST_F(Piano, TuneStretchesAndWarmthSetTheKeyFrequenciesAndTheTablesMadeFromThem) {
    PlainTuning();
    EXPECT_NEAR(Table(5, 81), 880.0f, 0.001f);
    Set(kPianoTune, 50.0f);
    Flush();
    EXPECT_NEAR(Table(5, 81), 905.79f, 0.01f);
    // Rows 10 and 21 are built on row 5, and row 11 on row 10. Checking them while tune is at 50
    // shows that they were rebuilt, as rows left from the plain tuning would not match.
    for (int32_t k : {21, 55, 81, 108}) {
        EXPECT_FLOAT_EQ(Table(10, k), Engine().KeyCurveValue(7, k) * Table(5, k)) << k;
        EXPECT_FLOAT_EQ(Table(11, k), Engine().KeyCurveValue(8, k) * Table(10, k)) << k;
        EXPECT_FLOAT_EQ(Table(21, k), Engine().KeyCurveValue(18, k) * Table(5, k) * 0.0022727272f) << k;
    }
    Set(kPianoTune, 0.0f);
    Set(kPianoUpperStretch, 1.0f);
    Flush();
    // Key 99 is 2489.02 Hz in equal temperament, so a full upper stretch raises it by 12 cents.
    EXPECT_NEAR(Table(5, 99), 2506.33f, 0.01f);
    Set(kPianoUpperStretch, 0.0f);
    Set(kPianoLowerStretch, 1.0f);
    Flush();
    // Equal temperament gives 246.94 Hz, so a full lower stretch takes key 59 about 2 cents down.
    EXPECT_NEAR(Table(5, 59), 246.66f, 0.01f);
    EXPECT_NEAR(Table(5, 60), 261.63f, 0.01f); // key 60 takes the upper stretch
    Set(kPianoLowerStretch, 0.0f);
    Set(kPianoWarmth, 1.0f);
    Flush();
    EXPECT_NEAR(Table(5, 81), 883.91f, 0.01f);
    const float* r = ElectricPianoSharedTables().keyRandom;
    EXPECT_FLOAT_EQ(r[6], 0.251f);
    EXPECT_FLOAT_EQ(r[7], 0.286f);
    EXPECT_FLOAT_EQ(r[8], 0.971f);
    EXPECT_FLOAT_EQ(r[9], 0.752f);
}

TEST_F(Piano, ModelZeroDecayBellDriveEqAndPhaserRules) {
    Flush();
    EXPECT_NEAR(Table(8, 55), 20.0f, 1e-4f);
    EXPECT_NEAR(Table(8, 45), 25.26f, 0.01f);
    EXPECT_NEAR(Table(8, 30), 30.0f, 1e-4f);
    EXPECT_EQ(Table(24, 60), 127.0f);
    EXPECT_EQ(Table(0, 36), 3.0f);
    // A decay of 200 doubles row 8 against the values just read: 20 becomes 40 and 30 becomes 60.
    Set(kPianoDecay, 200.0f);
    Flush();
    EXPECT_NEAR(Table(8, 55), 40.0f, 1e-3f);
    EXPECT_NEAR(Table(8, 30), 60.0f, 1e-3f);
    Set(kPianoBellVolume, 0.0f);
    Flush();
    for (int32_t k = 21; k <= 108; ++k)
        EXPECT_EQ(Table(14, k), 0.0f) << k;

    Set(kPianoDriveGain, 10.0f);
    Flush();
    EXPECT_NEAR(Engine().driveCompensationDb, -6.006f, 0.001f);
    EXPECT_TRUE(Engine().drive->ProcessorIsEnabled());
    // The level is the compensation turned from decibels into a factor, here about 0.501.
    EXPECT_NEAR(Engine().drive->level, std::pow(10.0f, -6.006f / 20.0f), 1e-3f);
    Set(kPianoDriveGain, 0.0f);
    Flush();
    // A gain of zero switches the processor off, not merely down to unity.
    EXPECT_FALSE(Engine().drive->ProcessorIsEnabled());
    Set(kPianoPhaserRate, 0.5f);
    Flush();
    EXPECT_EQ(Engine().phaserMix, 50.0f);
    EXPECT_GT(Engine().phaser->wetTarget, 0.0f);

    Set(kPianoBass, 6.0f);
    Set(kPianoTreble, 3.0f);
    Flush();
    const float gains[5] = {-2.5f, -2.5f, -2.0f, 7.0f, 16.0f};
    const float bands[5] = {95, 180, 480, 1900, 3200};
    // Entries j and j + 5 go together: eqValues[3] is 7 and eqValues[8] is 1900.
    for (int j = 0; j < 5; ++j) {
        EXPECT_FLOAT_EQ(Engine().eqValues[j], gains[j]) << j;
        EXPECT_FLOAT_EQ(Engine().eqValues[5 + j], bands[j]) << j;
    }
    EXPECT_FLOAT_EQ(Engine().eqValues[24], -17.0f);
}

TEST_F(Piano, AModelChangeClearsTheSoundingKeysAndLoadsItsTables) {
    Flush();
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}, {host.Position(), 0x90, 64, 100, 0, 0}}, kBlock * 4);
    // The key objects start at MIDI key 21, so key 60 is entry 39. Without a sounding key here,
    // the silence check after the model change would prove nothing.
    EXPECT_TRUE(Engine().voice->keys[60 - 21]->IsSounding());
    const float before = Table(8, 55);
    Set(kPianoModel, 3.0f);
    Flush();
    for (const auto& k : Engine().voice->keys)
        EXPECT_FALSE(k->IsSounding());
    EXPECT_EQ(Engine().model, 3);
    EXPECT_NE(Table(8, 55), before);
    // Every model stays inside the rows' ranges.
    const ElectricPianoTables& t = ElectricPianoSharedTables();
    for (int32_t m = 1; m < kPianoModels; ++m) {
        // The floor comparison requires a whole number: 2.5 lies between 1 and 4 but is refused.
        EXPECT_TRUE(t.models[m][0][0] >= 1 && t.models[m][0][0] <= 4 &&
                    std::floor(t.models[m][0][0]) == t.models[m][0][0]);
        EXPECT_TRUE(t.models[m][5][2] >= 100 && t.models[m][5][2] <= 3300);
        EXPECT_TRUE(t.models[m][16][3] >= 0 && t.models[m][16][3] <= 8);
    }
}

TEST(PianoEngine, WithoutParametersTheFallbacksGiveModelZero) {
    ElectricPianoEngine e;
    e.EnginePrepare(1, 2, 44100.0f);
    EXPECT_EQ(e.model, 0);
    EXPECT_NEAR(e.voice->tables.values[8][55], 20.0f, 1e-4f);
    EXPECT_NEAR(e.voice->tables.values[5][81], 880.0f, 1e-3f);
    EXPECT_EQ(e.maxFrames, 256);
    // The zero passed here does not become the polyphony; the engine settles on 16 voices.
    e.EngineSetParameter(kPianoVoices, 0.0f);
    EXPECT_EQ(e.polyphony, 16);
}

TEST_F(Piano, RenderDoesNotAllocate) {
    // Drive, phaser, tremolo and chorus are all given non-zero settings, so the counted blocks run
    // with the effects in use.
    Set(kPianoDriveGain, 10.0f);
    Set(kPianoPhaserRate, 1.0f);
    Set(kPianoTremoloRate, 4.0f);
    Set(kPianoTremoloDepth, 50.0f);
    Set(kPianoChorusIntensity, 50.0f);
    Flush();
    // The notes start before counting begins. Render also returns sample buffers of its own, so
    // the counted loop uses RunBlock alone.
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}, {host.Position(), 0x90, 67, 90, 0, 0}}, kBlock);
    test::StartCountingAllocations();
    for (int i = 0; i < 50; ++i)
        host.RunBlock(kBlock);
    EXPECT_EQ(test::StopCountingAllocations(), 0);
}

} // namespace
} // namespace mizar::plugins::instruments
