// "ZORV 14 PolySynth" on the instrument test host: its parameter set and the Dual/FM pair at 28
// and 30, the pushes to the engine, the vocoder and the ensemble (range link, voice coupling,
// output routing), a chunk written in FM read into a Dual instance, the two-channel carrier, and
// a held chord shaped by a side chain of noise bursts that sox makes at three band frequencies.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_device.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/vocoder_synth_plugin.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::InstrumentHost;
using host::RecordingEngine;
using host::Signal;

constexpr int32_t kZorvRate = 44100;
constexpr int32_t kZorvBlock = 128;

using RecordingZorvEngine = RecordingEngine<VocoderSynthEngine>;

// Puts a recording engine in place of the plain one through the plugin's own factory method, so
// that tests can read which calls reached the engine, with which values and in which order.
class RecordedZorv : public VocoderSynthPlugin {
public:
    // The unchecked cast holds because MakeEngine() below returns this type.
    RecordingZorvEngine* Recorder() const { return static_cast<RecordingZorvEngine*>(engine); }

protected:
    VocoderSynthEngine* MakeEngine() override { return new RecordingZorvEngine(512); }
};

// Each test gets a new fixture and with it a new host and plugin, so no setting carries over from
// one test to the next.
class Zorv : public ::testing::Test {
protected:
    Zorv() : host(kVocoderSynthId, kZorvRate, kZorvBlock, 2, new RecordedZorv()) {}
    RecordedZorv& Plugin() { return static_cast<RecordedZorv&>(host.Plugin()); }
    void Set(int32_t id, float v) { host.SetValue(id, v, kSourceNormal); }
    // Runs one block. Parameter changes reach the engine and the vocoder kernel when a block runs,
    // so tests call this between a Set() and a look at either of them.
    void Flush() { host.RunBlock(kZorvBlock); }
    std::string Name(int32_t index) {
        char text[64] = {};
        PluginParameterName(Plugin(), index, text, sizeof text);
        return text;
    }
    std::string Text(int32_t index) {
        char text[64] = {};
        PluginParameterValueText(Plugin(), index, text, sizeof text, Plugin().GetParameter(index)->GetStep());
        return text;
    }
    InstrumentHost host;
};

TEST_F(Zorv, ANewPluginShowsTheDualPairAndItsFactoryValues) {
    ASSERT_TRUE(host.Ready());
    EXPECT_STREQ(PluginGetLongName(Plugin()), "ZORV 14 PolySynth");
    EXPECT_STREQ(PluginGetShortName(Plugin()), "ZORV PS");
    EXPECT_EQ(Plugin().identity_flags, 0x201A0u);
    EXPECT_EQ(Plugin().ParameterCount(), 49);
    // 0 is the unused front slot, 12, 29 and 38 are gaps in the list, and 49 is one past its end;
    // for all of them GetParameter() gives null.
    for (int32_t i : {0, 12, 29, 38, 49})
        EXPECT_EQ(Plugin().GetParameter(i), nullptr) << i;
    for (int32_t i = 1; i <= 48; ++i)
        if (i != 12 && i != 29 && i != 38) {
            EXPECT_NE(Plugin().GetParameter(i), nullptr) << i;
        }
    EXPECT_EQ(Name(28), "Detune");
    EXPECT_EQ(Name(30), "Osc2 Semitone");
    EXPECT_EQ(Text(27), "8");
    struct Factory {
        int32_t index;
        float value;
    };
    // The tolerance is 3 % of the value plus 0.0001, since a default lands on the nearest step of
    // its parameter: 8000 may be off by about 240, 0.2 by about 0.006.
    for (const Factory& f : {Factory{1, 10}, {2, 80},  {3, 8000},  {14, 20}, {15, 40},  {18, 40},   {20, 5},
                             {23, 5},        {27, 1},  {33, 0.7f}, {34, 1},  {35, 800}, {37, 0.5f}, {39, 5},
                             {42, 0.2f},     {43, 20}, {44, 20},   {16, 1},  {8, 1},    {9, 1}})
        EXPECT_NEAR(host.Value(f.index), f.value, std::fabs(f.value) * 0.03f + 1e-4f)
            << f.index; // the nearest step
    // The ratio pair exists while the Dual pair is shown; it is reached through the plugin's own
    // pointers, as indexes 28 and 30 lead to the other two.
    EXPECT_EQ(Plugin().ratioCoarse->GetValue(), 1.0f);
    EXPECT_EQ(Plugin().ratioFine->GetValue(), 0.0f);
    // Same short names for the two LFOs.
    char a[32], b[32];
    Plugin().GetParameter(5)->ShortName(a, sizeof a);
    Plugin().GetParameter(39)->ShortName(b, sizeof b);
    EXPECT_STREQ(a, b);
    EXPECT_TRUE(Plugin().SupportsChannelLayout(2, 2));
    EXPECT_FALSE(Plugin().SupportsChannelLayout(1, 1));
    EXPECT_FALSE(Plugin().SupportsChannelLayout(1, 2));
    EXPECT_FALSE(Plugin().SupportsChannelLayout(2, 1));
    EXPECT_TRUE(Plugin().Reset(0));
    // The chunk holds 0 where no parameter stands.
    const std::vector<uint8_t> chunk = host.GetChunk();
    ASSERT_EQ(chunk.size(), 600u);
    // These are family numbers, not list indexes. Values start at byte 24 with four bytes each, so
    // number 104 is read at 24 + 416 = 440.
    for (int32_t n : {104, 110, 0, 1, 2}) {
        float v;
        std::memcpy(&v, chunk.data() + 24 + 4 * n, 4);
        EXPECT_EQ(v, 0.0f) << n;
    }
}

TEST_F(Zorv, SynthesisSwapsThePairTellsTheHostAndKeepsTheHiddenValues) {
    // Both values belong to the Dual pair. They go out of sight with the switch to FM and are
    // looked for again at the end of the test.
    Set(28, 12.0f);
    Set(30, -7.0f);
    Flush();
    // Only notices added after this point count, as the two Set() calls above may have left some
    // of their own.
    const size_t before = host.Notices().size();
    // The swap takes effect inside this call: the names, step counts and values below are checked
    // before another block runs.
    Set(25, 1.0f); // "FM"
    EXPECT_EQ(Name(28), "Ratio Fine");
    EXPECT_EQ(Name(30), "Ratio Coarse");
    EXPECT_EQ(Plugin().GetParameter(28)->StepCount(), 99);
    EXPECT_EQ(Plugin().GetParameter(30)->StepCount(), 32);
    // 1 and 0 are the ratio pair's own values; the 12 and -7 set at the same indexes have not
    // moved over.
    EXPECT_EQ(host.Value(30), 1.0f);
    EXPECT_EQ(host.Value(28), 0.0f);
    bool told28 = false, told30 = false;
    const auto notices = host.Notices();
    for (size_t i = before; i < notices.size(); ++i) {
        told28 |= notices[i].index == 28;
        told30 |= notices[i].index == 30;
    }
    EXPECT_TRUE(told28);
    EXPECT_TRUE(told30);
    // The engine takes the pair before "Synthesis", the coarse value first.
    Plugin().Recorder()->ClearCalls();
    Flush();
    const auto calls = Plugin().Recorder()->Calls();
    // Has to be an ASSERT, since the lines below index the first three calls.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].id, 30);
    EXPECT_EQ(calls[0].value, 1.0f);
    EXPECT_EQ(calls[1].id, 28);
    EXPECT_EQ(calls[2].id, 25);
    EXPECT_EQ(Plugin().Engine()->fmMode, 1);

    // Goes to "Ratio Fine", which holds index 28 at this moment. The switch back follows before
    // any block runs, and the 33 must still be there on the hidden parameter.
    Set(28, 33.0f);
    Set(25, 0.0f);
    Flush();
    EXPECT_EQ(Name(28), "Detune");
    EXPECT_EQ(host.Value(28), 12.0f);
    EXPECT_EQ(host.Value(30), -7.0f);
    EXPECT_EQ(Plugin().ratioFine->GetValue(), 33.0f);
    // The engine has one field for both meanings of index 28, so after the switch it must hold the
    // detune again and not the 33.
    EXPECT_EQ(Plugin().Engine()->detuneOrFine, 12.0f);
}

TEST_F(Zorv, SynthesisChangedOnAnotherThreadWhileBlocksRun) {
    std::atomic<bool> done{false};
    std::thread gui([&] {
        // The last pass has i = 199, and 199 & 1 is 1, so the thread always ends on FM. That fixes
        // the final state, whatever the interleaving with the blocks.
        for (int i = 0; i < 200; ++i)
            host.SetValue(25, float(i & 1), kSourcePanel);
        done.store(true);
    });
    // A held note keeps the engine sounding while the pair is swapped under it.
    std::vector<host::HostEvent> chord = {{host.Position(), 0x90, 60, 100, 0, 0}};
    host.Render(chord, kZorvBlock);
    while (!done.load())
        Flush();
    gui.join();
    // One more block after the join, since the last change may have come after the loop's final
    // block.
    Flush();
    EXPECT_EQ(host.Value(25), 1.0f);
    EXPECT_EQ(Plugin().GetParameter(28), Plugin().ratioFine);
    EXPECT_EQ(Plugin().GetParameter(30), Plugin().ratioCoarse);
    EXPECT_EQ(Plugin().Engine()->fmMode, 1);
}

TEST_F(Zorv, VocoderSettingsReachTheKernelAtTheNextBlock) {
    Flush();
    EXPECT_EQ(Plugin().lastKernelValues[2], 10.0f);
    // The count is taken after the first block has pushed the starting values, so one changed
    // setting must add exactly one push.
    const int32_t pushes = Plugin().kernelPushes;
    Set(1, 15.0f);
    // Set() alone must leave the kernel's values as they were; the new one arrives with the block.
    EXPECT_EQ(Plugin().lastKernelValues[2], 10.0f);
    Flush();
    EXPECT_EQ(Plugin().lastKernelValues[2], 15.0f);
    EXPECT_EQ(Plugin().kernelPushes, pushes + 1);
    EXPECT_EQ(Plugin().lastKernelValues[0], 1.0f); // the side chain analysed
    EXPECT_EQ(Plugin().lastKernelValues[1], 3.0f); // the voices as carrier
    EXPECT_EQ(Plugin().lastKernelValues[31], float(kZorvRate));
    Flush();
    EXPECT_EQ(Plugin().kernelPushes, pushes + 1); // nothing changed, nothing pushed
}

TEST_F(Zorv, OutRoutesTheOutputLevel) {
    struct Case {
        float out, level, engine38, kernel;
    };
    // With "Out" at 1 the level goes to the engine and the kernel alike, held to at most 0: 12
    // becomes 0, -20 stays -20. In the cases with 0 and 2 the engine gets 0 and the kernel the
    // full level, such as 12 or -6.
    for (const Case& c :
         {Case{1, 12, 0, 0}, Case{1, -20, -20, -20}, Case{0, 12, 0, 12}, Case{2, -6, 0, -6}}) {
        Set(46, c.out);
        Set(47, c.level);
        Plugin().Recorder()->ClearCalls();
        Flush();
        // 99 is no expected value, so a case in which no call with id 38 arrives fails instead of
        // passing on an old one. If there are several, the last counts.
        float sent = 99.0f;
        for (const auto& call : Plugin().Recorder()->Calls())
            if (call.id == 38) sent = call.value;
        EXPECT_EQ(sent, c.engine38) << c.out << " " << c.level;
        EXPECT_EQ(Plugin().lastKernelValues[27], c.kernel);
        EXPECT_EQ(Plugin().lastKernelValues[26], c.out);
    }
}

TEST(ZorvEnsemble, SkippedBeforeTheFirstPushAllThenRunEvenWhenOff) {
    InstrumentHost h(kVocoderSynthId, kZorvRate, kZorvBlock, 2, new VocoderSynthPlugin());
    auto& p = static_cast<VocoderSynthPlugin&>(h.Plugin());
    EXPECT_FALSE(p.ensembleReady.load());
    h.RunBlock(kZorvBlock);
    EXPECT_TRUE(p.ensembleReady.load());
    EXPECT_EQ(p.lastEnsembleValues[0], 0.0f);
    EXPECT_EQ(p.lastEnsembleValues[10], 180.0f);
    struct Entry {
        int32_t entry;
        float wet, depth, cross;
    };
    // Entry 0 comes last, so its zeros must replace the values of entry 2; at the start they would
    // have been there already.
    for (const Entry& e : {Entry{1, 50, 23, 0}, Entry{2, 50, 20, 20}, Entry{0, 0, 0, 0}}) {
        h.SetValue(48, float(e.entry), kSourceNormal);
        h.RunBlock(kZorvBlock);
        EXPECT_EQ(p.lastEnsembleValues[0], e.wet);
        EXPECT_EQ(p.lastEnsembleValues[2], e.depth);
        EXPECT_EQ(p.lastEnsembleValues[5], e.cross);
    }
    // The -1 start values show that an entry outside the list writes zeros to all three and does
    // not leave them untouched.
    float wet = -1, depth = -1, cross = -1;
    VocoderSynthEnsembleValues(7, wet, depth, cross);
    EXPECT_EQ(wet, 0.0f);
    EXPECT_EQ(depth, 0.0f);
    EXPECT_EQ(cross, 0.0f);
}

TEST_F(Zorv, TheVibratoRangeStaysInOrder) {
    // The end being set wins and pulls the other along: a minimum of 0.5 lifts the maximum from
    // 0.2 to 0.5, and a maximum of 0.1 then brings the minimum down to 0.1. No block is needed for
    // it.
    Set(41, 0.5f); // above "Max. Vibrato" 0.2
    EXPECT_FLOAT_EQ(host.Value(41), 0.5f);
    EXPECT_FLOAT_EQ(host.Value(42), 0.5f);
    Set(42, 0.1f);
    EXPECT_FLOAT_EQ(host.Value(41), 0.1f);
    EXPECT_FLOAT_EQ(host.Value(42), 0.1f);
}

TEST_F(Zorv, UnisonInPolyHalvesTheVoicesAndCapsThemAtEight) {
    // The sequence is 10 voices, 5 with unison on, 10 again with it off. With unison on once more,
    // a request for 12 ends at 8.
    Set(20, 10.0f);
    Flush();
    Set(45, 1.0f);
    Flush();
    EXPECT_EQ(host.Value(20), 5.0f);
    Set(45, 0.0f);
    Flush();
    EXPECT_EQ(host.Value(20), 10.0f);
    Set(45, 1.0f);
    Flush();
    Set(20, 12.0f);
    Flush();
    EXPECT_EQ(host.Value(20), 8.0f);
}

TEST_F(Zorv, AChunkKeepsItsVoiceCountAndLandsItsPairOnTheRightOne) {
    // FM has to be chosen first, so that the values set at 28 and 30 next go to the ratio pair.
    Set(25, 1.0f);
    Set(28, 37.0f);
    Set(30, 5.0f);
    Set(45, 1.0f);
    Flush();
    // Set only after the unison change has run through a block, because that change alters the
    // voice count itself. The chunk therefore holds unison on together with exactly 3 voices.
    Set(20, 3.0f);
    Flush();
    const std::vector<uint8_t> fm = host.GetChunk();

    InstrumentHost other(kVocoderSynthId, kZorvRate, kZorvBlock, 2, new RecordedZorv());
    auto& p = static_cast<RecordedZorv&>(other.Plugin());
    // Marks the Dual pair of the receiving instance. The chunk's 37 is also for index 28, so if it
    // were applied before the switch to FM, it would overwrite this -4.
    other.SetValue(28, -4.0f, kSourceNormal); // "Detune" of the Dual instance
    other.RunBlock(kZorvBlock);
    ASSERT_EQ(other.SetChunk(fm), 0);
    other.RunBlock(kZorvBlock);
    other.RunBlock(kZorvBlock);
    EXPECT_EQ(other.Value(25), 1.0f);
    EXPECT_EQ(p.GetParameter(28), p.ratioFine);
    EXPECT_EQ(other.Value(28), 37.0f);
    EXPECT_EQ(other.Value(30), 5.0f);
    EXPECT_EQ(p.detune->GetValue(), -4.0f);
    EXPECT_EQ(other.Value(45), 1.0f);
    // Loading turns unison on as well, but the stored 3 must not be halved as it would be by a
    // change made by hand.
    EXPECT_EQ(other.Value(20), 3.0f);
    EXPECT_EQ(p.Engine()->fmMode, 1);
    EXPECT_EQ(other.GetChunk(), fm);
}

// Energy near `f` of x[from, from + n), by a Goertzel filter.
double ZorvBand(const std::vector<float>& x, size_t from, size_t n, double f) {
    // The recurrence needs just this one coefficient, and f may lie between the bins of a
    // transform. The result is not divided by the window length, so only windows of equal n can be
    // compared with each other.
    const double w = 2.0 * M_PI * f / kZorvRate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    // A window that runs past the end of x is cut short, not read beyond it; n = 0 gives 0.
    for (size_t i = from; i < from + n && i < x.size(); ++i) {
        // Hann window against the leak of the other bands.
        const double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i - from) / double(n));
        const double s0 = h * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude at f, taken from the last two states.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The same over five bins across the burst's band (its noise leaves single bins uneven).
double ZorvBandSum(const std::vector<float>& x, size_t from, size_t n, double f) {
    double sum = 0;
    // With the factor 0.5 the offsets reach 5 % to either side: for 1200 Hz the bins are 1140,
    // 1170, 1200, 1230 and 1260, all within the burst's 1100 to 1300.
    for (double k : {-0.1, -0.05, 0.0, 0.05, 0.1})
        sum += ZorvBand(x, from, n, f * (1.0 + k * 0.5));
    return sum;
}

TEST_F(Zorv, TheCarrierIsBothChannelsAndASideChainOfBurstsShapesAHeldChord) {
    // The voices alone: channel 1 is channel 0.
    Set(46, 1.0f);
    Flush();
    const Signal syn = host.Render({{host.Position(), 0x90, 60, 100, 0, 0}}, kZorvBlock * 40);
    double energy = 0, difference = 0;
    for (size_t i = 0; i < syn[0].size(); ++i) {
        energy += double(syn[0][i]) * syn[0][i];
        difference = std::max(difference, double(std::fabs(syn[0][i] - syn[1][i])));
    }
    // Two silent channels would be equal as well, so the energy is checked along with the
    // difference.
    EXPECT_GT(energy, 1e-3);
    EXPECT_LT(difference, 1e-6);
    // Releases the key and gives the note half a second to fade before the chord.
    host.Render({{host.Position(), 0x80, 60, 0, 0, 0}}, kZorvRate / 2);

    // Three bursts of band-limited noise: 300 Hz over 0 .. 0.4 s, 1200 Hz over 0.4 .. 0.8 s,
    // 4000 Hz over 0.2 .. 0.6 s.
    test::TempDir dir;
    // `before` is the silence put ahead of the noise and so the burst's start time; `length` is
    // the noise alone. White noise is made first and then cut down to `band`.
    auto burst = [&](const char* name, const char* band, const char* before, const char* length) {
        return test::RunChild({"sox",
                               "-n",
                               "-r",
                               "44100",
                               "-c",
                               "1",
                               "-b",
                               "32",
                               "-e",
                               "floating-point",
                               dir.file(name),
                               "synth",
                               length,
                               "whitenoise",
                               "sinc",
                               band,
                               "gain",
                               "-3",
                               "pad",
                               before,
                               "0"})
            .status;
    };
    ASSERT_EQ(burst("a.wav", "250-350", "0", "0.4"), 0);
    ASSERT_EQ(burst("b.wav", "1100-1300", "0.4", "0.4"), 0);
    ASSERT_EQ(burst("c.wav", "3700-4300", "0.2", "0.4"), 0);
    // The latest burst ends at 0.8 s; the 0.2 s of padding makes the mix one second long.
    ASSERT_EQ(test::RunChild({"sox", "-m", dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav"),
                              dir.file("side.wav"), "pad", "0", "0.2"})
                  .status,
              0);
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("side.wav"), &w, &error)) << error;
    ASSERT_EQ(w.samples.size(), 1u);

    Set(46, 0.0f); // " Voc  "
    Set(47, 12.0f);
    Set(1, 20.0f);
    Set(2, 100.0f);
    Flush();
    // The side chain starts one block after the render below does, so its time 0 is sample 128 of
    // the output. `base` takes this up when the windows are placed.
    const int64_t start = host.Position() + kZorvBlock;
    host.SetSideChain({w.samples[0], w.samples[0]}, start);
    std::vector<host::HostEvent> chord;
    // The keys span three octaves, 36 to 72, which gives the carrier partials across a wide range
    // of bands.
    for (uint8_t key : {36, 43, 48, 55, 60, 64, 67, 72})
        chord.push_back({host.Position(), 0x90, key, 110, 0, 0});
    const Signal out = host.Render(chord, int64_t(kZorvRate) + kZorvBlock);
    const size_t base = size_t(kZorvBlock);
    const size_t window = 4096;
    auto at = [&](double seconds) { return base + size_t(seconds * kZorvRate); };
    struct Band {
        double f, on, off; // a window inside the burst and one outside it
    };
    // A window of 4096 samples lasts about 0.093 s, so none crosses an edge of its burst. At 1200
    // Hz the inner one covers 0.55 to 0.643 s of the burst's 0.4 to 0.8, and the outer one ends at
    // 0.193 s, before it begins.
    for (const Band& b : {Band{300, 0.15, 0.6}, Band{1200, 0.55, 0.1}, Band{4000, 0.35, 0.75}}) {
        const double inside = ZorvBandSum(out[0], at(b.on), window, b.f);
        const double outside = ZorvBandSum(out[0], at(b.off), window, b.f);
        EXPECT_GT(inside, 10.0 * outside) << b.f << " Hz: " << inside << " against " << outside;
        // The ratio alone could be met by two tiny numbers; this floor asks for real sound in the
        // band.
        EXPECT_GT(inside, 1e-5) << b.f;
    }
    host.SetSideChain({});
}

} // namespace
} // namespace mizar::plugins::instruments
