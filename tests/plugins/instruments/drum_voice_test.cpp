// "PochKobold" on the instrument test host, inside the mixer's wrapper: identity and layouts, the
// first flush's pushes, its sound (modes, note-offs, reset, level), the parameters' clamps and its
// settings chunk with the older revisions and damaged chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "plugins/framework/library.h"
#include "plugins/instruments/frontends/drum_voice_plugin.h"
#include "plugins/instruments/frontends/register.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::HostEvent;
using host::InstrumentHost;
using host::Signal;

// Drives the drum plug-in through a simulated host and looks at three things: the calls its engine
// receives, the samples it renders and the bytes of its settings chunk. A parameter change takes
// effect on the plug-in's value at once but reaches the engine only when the next block starts, so
// tests run or render a block between a change and a look at the engine. One fixture supplies
// event and measuring helpers for tests that build their own hosts, and the chunk fixture adds a
// host at default values. Chunks are also put together byte by byte here, so that reading is
// checked apart from writing.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

using RecordingDrumEngine = host::RecordingEngine<DrumVoiceEngine>;

// The drum voice over an engine that logs its set-parameter calls, and a log of its MIDI intake.
class RecordedDrum : public DrumVoicePlugin {
public:
    // The same object the plug-in uses as its engine, seen by its recording type. It is null until
    // MakeEngine has run, so read it after the host reports ready.
    RecordingDrumEngine* recording = nullptr;
    std::vector<PluginMidiEvent> midi;
    // Logs the event before passing it on, so the drum still sounds while the log shows what
    // reached the plug-in, including note-offs that the host side makes by itself.
    void MidiEvent(const PluginMidiEvent& e) override {
        midi.push_back(e);
        DrumVoicePlugin::MidiEvent(e);
    }

protected:
    // Stores and returns one pointer, so the log the tests read belongs to the engine that is
    // really playing.
    DrumVoiceEngine* MakeEngine() override { return recording = new RecordingDrumEngine(512, 4); }
};

// Holds no host, because several tests compare renders from separate fresh instances or pass in a
// plug-in of their own.
class DrumVoice : public ::testing::Test {
protected:
    // Runs once for a suite, before its first host is built. DrumChunk inherits it, so in a full
    // run the registration happens for both suites and has to bear being repeated.
    static void SetUpTestSuite() { RegisterInstrumentFrontEnds(); }
    // A length of 0 leaves the end of the note to a later event. With a length above 0 the host
    // side owes the note-off itself, which the reset test relies on.
    static HostEvent On(int64_t t, uint8_t key, uint8_t velocity = 100, int32_t length = 0) {
        return {t, 0x90, key, velocity, length, 0};
    }
    static HostEvent Off(int64_t t, uint8_t key) { return {t, 0x80, key, 64, 0, 0}; }
    // Covers the samples from `from` up to but not including `to`, which must be the larger and
    // within the buffer. The sum is kept in double, and true silence gives exactly 0, so silent
    // renders can be compared with EXPECT_EQ.
    static double Rms(const std::vector<float>& x, size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(to - from));
    }
    // Counts voices whose hold counter is above zero, straight from the engine's state. It can
    // therefore be read between blocks, and right after a reset with nothing rendered.
    static int Sounding(const DrumVoicePlugin& p) {
        int n = 0;
        for (int32_t h : p.Engine()->drumVoices->holdCounter)
            n += h > 0;
        return n;
    }
};

TEST_F(DrumVoice, IsMadeById158AndAnswersOnlyTheMonoLayout) {
    InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1);
    // A failed open stops the test here and prints the result code, since the checks below need a
    // working plug-in.
    ASSERT_TRUE(h.Ready()) << h.OpenResult();
    EXPECT_STREQ(PluginGetLongName(h.Plugin()), "PochKobold");
    EXPECT_STREQ(PluginGetShortName(h.Plugin()), "PochKobold");
    EXPECT_EQ(h.Plugin().identity_flags, 0x100u);
    EXPECT_EQ(h.Plugin().version, 10);
    EXPECT_EQ(h.Plugin().ParameterCount(), 8);
    // The count of 8 includes slot 0, so the parameters are 1 to 7 and 8 is the first index past
    // the end.
    EXPECT_EQ(h.Plugin().GetParameter(8), nullptr);
    // No input and one output is the one layout taken. Stereo out is refused, and so is either
    // output count once there is an input.
    EXPECT_EQ(h.Wrapper().AcceptsChannels(0, 1), 1);
    EXPECT_EQ(h.Wrapper().AcceptsChannels(0, 2), 0);
    for (int16_t outs : {1, 2})
        EXPECT_EQ(h.Wrapper().AcceptsChannels(1, outs), 0);
    // The plug-in's own channel field stays at 1 although the wrapper accepts no input.
    EXPECT_EQ(h.Plugin().input_channels, 1);
    // The host has initialised the plug-in already, so a second call must report that and not set
    // it up again.
    EXPECT_EQ(PluginInitialize(h.Plugin()), kInitAlreadyDone);
    // Parameters 1 to 6 carry this flag and 7, the mode, does not.
    for (int32_t i = 1; i <= 6; ++i)
        EXPECT_TRUE(h.Plugin().GetParameter(i)->Flags() & 0x400) << i;
    EXPECT_FALSE(h.Plugin().GetParameter(7)->Flags() & 0x400);
}

TEST_F(DrumVoice, EveryParameterReachesTheEngineOnceInOrderBeforeTheFirstBlockRenders) {
    auto* drum = new RecordedDrum();
    InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1, drum);
    ASSERT_TRUE(h.Ready());
    EXPECT_TRUE(drum->recording->Calls().empty()) << "initialisation pushes nothing itself";
    h.RunBlock(kBlock);
    const auto calls = drum->recording->Calls();
    ASSERT_EQ(calls.size(), 7u);
    // In parameter order, 1 to 7. The last 1 is the mode's "poly".
    const float defaults[] = {0, 1, 0, 0, 0.5f, 0, 1};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(calls[size_t(i)].id, i + 1);
        EXPECT_FLOAT_EQ(calls[size_t(i)].value, defaults[i]);
    }
    // A change made on another thread waits for the next block's flush, on the rendering thread.
    drum->recording->ClearCalls();
    h.SetStepOnThread(kDrumMode, 0, kSourcePanel);
    EXPECT_TRUE(drum->recording->Calls().empty());
    // Counting covers just the block that flushes the change, so neither the push, the recorder's
    // log of it nor the rendering may allocate.
    mizar::test::StartCountingAllocations();
    h.RunBlock(kBlock);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    // One call, not seven: after the first block a flush pushes what has changed and leaves the
    // rest alone.
    ASSERT_EQ(drum->recording->Calls().size(), 1u);
    EXPECT_EQ(drum->recording->Calls()[0].id, kDrumMode);
    EXPECT_EQ(drum->recording->Calls()[0].value, 0.0f);
    // The same step again: from the host nothing, from a chunk once more.
    drum->recording->ClearCalls();
    h.SetStep(kDrumMode, 0, kSourceNormal);
    h.RunBlock(kBlock);
    EXPECT_TRUE(drum->recording->Calls().empty());
    h.SetStep(kDrumMode, 0, kSourceForced);
    h.RunBlock(kBlock);
    EXPECT_EQ(drum->recording->Calls().size(), 1u);
    // The host heard of each change through the wrapper.
    bool heard = false;
    // The notices may hold other parameters as well, so one with the mode's index is enough.
    for (const auto& n : h.Notices())
        heard |= n.index == kDrumMode;
    EXPECT_TRUE(heard);
}

TEST_F(DrumVoice, ANoteSoundsMonoAndModeLimitsTheVoices) {
    InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1);
    ASSERT_TRUE(h.Ready());
    const Signal silent = h.Render({}, 4 * kBlock);
    // Four blocks without a note must be exactly zero, which rules out even a tiny residue from
    // idle voices.
    EXPECT_EQ(Rms(silent[0], 0, silent[0].size()), 0.0);
    std::vector<HostEvent> chord;
    // Four keys at the same sample, ten into the next block, so that nothing but the mode decides
    // how many voices they get.
    for (uint8_t key : {36, 40, 43, 47})
        chord.push_back(On(h.Position() + 10, key));
    const Signal poly = h.Render(chord, 8 * kBlock);
    ASSERT_EQ(poly.size(), 1u);
    EXPECT_GT(Rms(poly[0], 0, poly[0].size()), 1e-3);
    // The voices must still be held after eight blocks, 1024 samples or about 23 ms at this rate.
    EXPECT_EQ(Sounding(static_cast<DrumVoicePlugin&>(h.Plugin())), 4);

    // Mode "mono": the change clears the sounding notes; then one voice at a time.
    h.SetStepOnThread(kDrumMode, 0, kSourcePanel);
    const Signal cleared = h.Render({}, 2 * kBlock);
    // Both blocks must be zero from their first sample, so the mode change has to clear the voices
    // before rendering starts, not after the block.
    EXPECT_EQ(Rms(cleared[0], 0, cleared[0].size()), 0.0);
    // Event times are absolute, so the chord has to be moved ahead for its second use. It first
    // played at 512 + 10 = 522; after 4 + 8 + 2 blocks the position is 1792 and the new time 1802.
    for (HostEvent& e : chord)
        e.time = h.Position() + 10;
    const Signal mono = h.Render(chord, 8 * kBlock);
    EXPECT_GT(Rms(mono[0], 0, mono[0].size()), 1e-4);
    // The same four simultaneous notes now leave a single voice.
    EXPECT_EQ(Sounding(static_cast<DrumVoicePlugin&>(h.Plugin())), 1);
    // And back to "poly" silences them again.
    h.SetStep(kDrumMode, 1, kSourceNormal);
    const Signal again = h.Render({}, kBlock);
    EXPECT_EQ(Rms(again[0], 0, again[0].size()), 0.0);
}

TEST_F(DrumVoice, NoteOffsEndTheNoteWhicheverWayTheyCome) {
    // With full note-off damping a note-off is heard: it cuts the ring short.
    auto render = [](const std::vector<HostEvent>& events, bool direct_length) {
        // A fresh host for each render gives the same starting state, so two renders can be
        // compared sample for sample.
        InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1);
        h.SetValue(kDrumNoteOffDamp, 1.0f, kSourceNormal);
        h.SetValue(kDrumTonality, 1.0f, kSourceNormal);
        if (direct_length) {
            // Straight into the member's intake: the length is not used, the note holds.
            h.RunBlock(kBlock);
            PluginMidiEvent e;
            e.status = 0x90;
            e.data1 = 48;
            e.data2 = 100;
            // Also an absolute time: one block has run, so this is 128 + 20 = 148, the same moment
            // as `t` below.
            e.time = int32_t(h.Position()) + 20;
            e.length = 300;
            h.Plugin().MidiEvent(e);
            // One block has already run and been dropped, so 40 more end at the same time as the
            // 41 of the other branch.
            return h.Render(events, 40 * kBlock)[0];
        }
        return h.Render(events, 41 * kBlock)[0];
    };
    const int64_t t = kBlock + 20;
    const std::vector<float> held = render({On(t, 48)}, false);
    const std::vector<float> off = render({On(t, 48), Off(t + 2000, 48)}, false);
    // By MIDI convention a note-on with velocity 0 is a note-off, and the output must match the
    // real one exactly.
    const std::vector<float> zero = render({On(t, 48), {t + 2000, 0x90, 48, 0, 0, 0}}, false);
    EXPECT_EQ(off, zero);
    // The note-off falls at 148 + 2000 = 2148, so a window from 3000 to 5000 starts 852 samples
    // later, when the damping has had time to work. The render is 5248 samples long, and less one
    // block it is 5120, which still holds the window.
    const size_t late = 3000;
    ASSERT_LE(late + 2000, held.size() - kBlock);
    // Under a hundredth of the held level, more than 40 dB down.
    EXPECT_LT(Rms(off, late, late + 2000), 0.01 * Rms(held, late, late + 2000));
    const std::vector<float> with_length = render({}, true);
    // Drops the first block of the held render so that index 3000 means the same moment in both
    // buffers.
    const std::vector<float> tail(held.begin() + kBlock, held.end());
    ASSERT_EQ(with_length.size(), tail.size());
    // If the length of 300 were used, the note would end at 448, well before the window, and the
    // levels would differ.
    EXPECT_NEAR(Rms(with_length, late, late + 2000), Rms(tail, late, late + 2000), 1e-6);
}

TEST_F(DrumVoice, AResetDeliversTheHeldNoteOffsAtTimeZeroAndSilencesTheVoices) {
    auto* drum = new RecordedDrum();
    InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1, drum);
    // The length runs far past the 512 samples rendered, so the note-off is still owed when the
    // reset comes and the log holds just the note-on.
    h.Render({On(30, 50, 100, 100000)}, 4 * kBlock);
    ASSERT_EQ(drum->midi.size(), 1u);
    EXPECT_GT(Sounding(*drum), 0);
    h.Reset();
    // No block runs between the reset and this check: the owed note-off must be delivered during
    // the reset itself.
    ASSERT_EQ(drum->midi.size(), 2u);
    EXPECT_EQ(drum->midi[1].time, 0);
    EXPECT_EQ(drum->midi[1].data1, 50);
    // Velocity 0 marks it as the note's end.
    EXPECT_EQ(drum->midi[1].data2, 0);
    EXPECT_EQ(Sounding(*drum), 0);
    const Signal after = h.Render({}, 2 * kBlock);
    EXPECT_EQ(Rms(after[0], 0, after[0].size()), 0.0);
}

TEST_F(DrumVoice, LevelScalesTheOutputAndValuesClampToTheirRanges) {
    auto render = [](float level) {
        InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1);
        h.SetValue(kDrumLevel, level, kSourceNormal);
        return h.Render({On(10, 45)}, 20 * kBlock)[0];
    };
    // 6 dB is a factor of 10^(6/20) = 1.995. The note starts at sample 10, and the window from 500
    // to 2500 lies inside the 2560 rendered.
    const std::vector<float> unity = render(0.0f), loud = render(6.0f);
    EXPECT_NEAR(Rms(loud, 500, 2500) / Rms(unity, 500, 2500), 1.995, 0.002);

    InstrumentHost h(kDrumVoiceId, kRate, kBlock, 1);
    // Values past either end stop at the limit, so 20 becomes 12 and -100 becomes -84, while -14
    // is in range and must come back unchanged.
    struct Case {
        int32_t parameter;
        float value, expect;
    } cases[] = {
        {kDrumLevel, -100.0f, -84.0f}, {kDrumLevel, 20.0f, 12.0f},    {kDrumLevel, -14.0f, -14.0f},
        {kDrumDetune, 80.0f, 50.0f},   {kDrumDetune, -80.0f, -50.0f}, {kDrumSemitone, 60.0f, 48.0f},
    };
    for (const Case& c : cases) {
        h.SetValue(c.parameter, c.value, kSourceNormal);
        // Read without running a block: clamping happens when the value is set, not at the flush.
        EXPECT_FLOAT_EQ(h.Value(c.parameter), c.expect) << c.parameter << " " << c.value;
    }
    // The mode takes just the values of its entries. 0.5 is refused and not rounded, and the old
    // value stays.
    EXPECT_FALSE(h.Plugin().GetParameter(kDrumMode)->SetValue(0.5f, kSourceNormal));
    EXPECT_EQ(h.Value(kDrumMode), 1.0f);
    char text[32];
    // The text is asked for step 0 and not for the current value, which is still 1, so it reads
    // "mono".
    PluginParameterValueText(h.Plugin(), kDrumMode, text, sizeof text, 0);
    EXPECT_STREQ(text, "mono");
}

// ---- the settings chunk ----

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, which the caller's size check catches.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child process opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Entries are 4-byte floats after a 24-byte head: entry 0 at byte 24, entry 8 at 56. The index is
// not checked, so the chunk must be long enough.
float Entry(const std::vector<uint8_t>& c, int i) {
    float f;
    std::memcpy(&f, c.data() + 24 + 4 * i, 4);
    return f;
}

void SetEntry(std::vector<uint8_t>& c, int i, float f) {
    std::memcpy(c.data() + 24 + 4 * i, &f, 4);
}

// A chunk of the drum voice's head with the given revision, count and entries 1.. (little-endian).
std::vector<uint8_t> Chunk(uint8_t revision, uint32_t count, std::vector<float> entries) {
    // Room for the larger of the count and the entries given plus entry 0. Count 9 with eight
    // entries gives 24 + 36 = 60 bytes; entries not given stay 0.
    std::vector<uint8_t> c(24 + 4 * std::max<size_t>(count, entries.size() + 1), 0);
    // The second word is a placeholder that is not copied. Bytes 4 to 7 hold the version, the
    // byte-order flag and the revision, and of these just the revision is set below.
    const uint32_t head[] = {uint32_t(c.size()), 0, count, 0x564C4D52, 0x50505354, 158};
    std::memcpy(c.data(), &head[0], 4);
    c[7] = revision;
    std::memcpy(c.data() + 8, &head[2], 16);
    for (size_t i = 0; i < entries.size(); ++i)
        SetEntry(c, int(i + 1), entries[i]);
    return c;
}

class DrumChunk : public DrumVoice {
protected:
    // A fatal failure in SetUp keeps the test body from running on a host that did not open.
    void SetUp() override { ASSERT_TRUE(h.Ready()); }
    std::vector<float> Values() const {
        std::vector<float> v;
        // Starts at parameter 1, so parameter n is found at index n - 1.
        for (int32_t i = 1; i < kDrumParameterCount; ++i)
            v.push_back(h.Value(i));
        return v;
    }
    InstrumentHost h{kDrumVoiceId, kRate, kBlock, 1};
};

TEST_F(DrumChunk, WritesSixtyBytesThatReadBackIdenticallyAlsoByteSwapped) {
    // A null buffer asks for the size alone: the 24-byte head and nine entries of 4 bytes.
    EXPECT_EQ(h.Plugin().GetSettingsChunk(nullptr), 60u);
    const std::vector<uint8_t> defaults = h.GetChunk();
    ASSERT_EQ(defaults.size(), 60u);
    // Entries do not follow the parameter order: the tonality's 0.5 is entry 4 but parameter 5,
    // and the mode's 1 is entry 5 but parameter 7.
    const float expect[] = {0, 0, 1, 0, 0.5f, 1, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Entry(defaults, i), expect[i]) << i;
    EXPECT_EQ(defaults[7], 2);

    h.SetValue(kDrumSemitone, 12, kSourceNormal);
    h.SetValue(kDrumDetune, 50, kSourceNormal);
    h.SetValue(kDrumLevel, -7.5f, kSourceNormal);
    h.SetValue(kDrumMode, 0, kSourceNormal);
    const std::vector<uint8_t> written = h.GetChunk();
    // Entry 3 holds the whole tuning as one number: 12 semitones and 50 cents are 12.5, and 12.5 /
    // 119.59 = 0.1045238.
    EXPECT_NEAR(Entry(written, 3), 0.1045238f, 1e-6f);
    const std::vector<float> values = Values();

    // Another instance reads it and writes the same bytes.
    InstrumentHost other(kDrumVoiceId, kRate, kBlock, 1);
    ASSERT_EQ(other.SetChunk(written), 0);
    EXPECT_EQ(other.GetChunk(), written);

    // A copy in the other byte order, made apart from our code.
    mizar::test::TempDir dir;
    WriteFile(dir.file("le.bin"), written);
    // Unpacks the head field by field, sets the byte-order flag to 1, packs it big-endian and then
    // reverses the value bytes in groups of four.
    const char* script = "import struct,sys\n"
                         "b=open(sys.argv[1],'rb').read()\n"
                         "size,ver,flag,rev,count,maker,tag,pid=struct.unpack('<IHBBIIII',b[:24])\n"
                         "out=struct.pack('>IHBBIIII',size,ver,1,rev,count,maker,tag,pid)\n"
                         "out+=b''.join(b[i:i+4][::-1] for i in range(24,len(b),4))\n"
                         "open(sys.argv[2],'wb').write(out)\n";
    ASSERT_EQ(mizar::test::RunChild({"python3", "-c", script, dir.file("le.bin"), dir.file("be.bin")}).status,
              0);
    const std::vector<uint8_t> swapped = ReadFile(dir.file("be.bin"));
    ASSERT_EQ(swapped.size(), 60u);
    // Makes sure the bytes really differ, since an unswapped copy would load and prove nothing.
    ASSERT_NE(swapped, written);
    InstrumentHost third(kDrumVoiceId, kRate, kBlock, 1);
    ASSERT_EQ(third.SetChunk(swapped), 0);
    for (int32_t i = 1; i < kDrumParameterCount; ++i)
        EXPECT_EQ(third.Value(i), values[size_t(i - 1)]) << i;
}

TEST_F(DrumChunk, ShortChunksResetWhatTheyDoNotHoldAndOldRevisionsConvertTheTuning) {
    // Non-default values everywhere first, so that resets show.
    h.SetValue(kDrumMode, 0, kSourceNormal);
    h.SetValue(kDrumSemitone, 5, kSourceNormal);
    h.SetValue(kDrumDetune, 10, kSourceNormal);
    h.SetValue(kDrumNoteOffDamp, 0.7f, kSourceNormal);
    // Count 5: Level, Level Via Vel and Tonality from the chunk, the rest to defaults.
    ASSERT_EQ(h.SetChunk(Chunk(2, 5, {-3, 0.25f, 0, 0.8f})), 0);
    // In parameter order. Count 5 ends at entry 4, so damping goes from 0.7 to 0 and the mode from
    // 0 to 1, while the stored tuning of 0 clears the semitones and cents.
    const std::vector<float> expect = {-3, 0.25f, 0, 0, 0.8f, 0, 1};
    for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_NEAR(Values()[i], expect[i], 1e-6) << i + 1;

    // Older revisions centre the tuning entry on 0.372: (0.3824524 - 0.372) * 119.59 = 1.25, which
    // splits into 1 semitone and 25 cents. For -1.25 both parts take the sign, giving -1 and -25,
    // not -2 and 75. When the count reaches entries 6 and 7, those are used instead.
    struct Case {
        uint8_t revision;
        uint32_t count;
        std::vector<float> entries;
        float level, semitone, detune;
    } cases[] = {
        {0, 2, {6.0f}, 0.0f, 0, 0},                                   // revision 0: 6 dB lower
        {1, 4, {0, 0, 0.3824524f}, 0.0f, 1, 25},                      // +1.25 semitones
        {1, 4, {0, 0, 0.372f - 1.25f / 119.59f}, 0.0f, -1, -25},      // -1.25 semitones
        {1, 9, {0, 0, 0.3824524f, 0.5f, 1, -7, 33, 0}, 0.0f, -7, 33}, // stored 6 and 7 win
        {0, 9, {6.0f, 1, 0.3824524f, 0.5f, 1, 2, 3, 0}, 0.0f, 2, 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(h.SetChunk(Chunk(c.revision, c.count, c.entries)), 0);
        EXPECT_FLOAT_EQ(h.Value(kDrumLevel), c.level) << int(c.revision) << "/" << c.count;
        EXPECT_FLOAT_EQ(h.Value(kDrumSemitone), c.semitone) << int(c.revision) << "/" << c.count;
        EXPECT_FLOAT_EQ(h.Value(kDrumDetune), c.detune) << int(c.revision) << "/" << c.count;
    }
    // Tag 'SAMP' is taken as well.
    std::vector<uint8_t> samp = Chunk(2, 9, {-1, 1, 0, 0.5f, 1, 0, 0, 0});
    // The tag is a little-endian word, so its letters stand reversed in the bytes.
    std::memcpy(samp.data() + 16, "PMAS", 4);
    EXPECT_EQ(h.SetChunk(samp), 0);
    EXPECT_FLOAT_EQ(h.Value(kDrumLevel), -1.0f);
}

TEST_F(DrumChunk, DamagedOrForeignChunksChangeNothing) {
    // Neither value is a default nor what the good chunk holds, so both a reset and a partial load
    // would show.
    h.SetValue(kDrumLevel, -9, kSourceNormal);
    h.SetValue(kDrumMode, 0, kSourceNormal);
    const std::vector<float> before = Values();
    const std::vector<uint8_t> good = Chunk(2, 9, {-1, 1, 0, 0.5f, 1, 0, 0, 0});
    // The good chunk with `bytes` written at `offset`.
    auto with = [&](size_t offset, const char* bytes, size_t n) {
        std::vector<uint8_t> c = good;
        // The length is passed separately because the bytes may contain zeros, and at() throws if
        // a patch would run past the chunk.
        for (size_t i = 0; i < n; ++i)
            c.at(offset + i) = uint8_t(bytes[i]);
        return c;
    };
    // Each case spoils one thing in a chunk that would otherwise load. The first is cut to 56
    // bytes, one entry short of the 60 that count 9 needs.
    const std::vector<uint8_t> refused[] = {
        std::vector<uint8_t>(good.begin(), good.begin() + 56), // shorter than its count says
        std::vector<uint8_t>(good.begin(), good.begin() + 20), // no whole head
        with(8, "\0\0\0\0", 4),                                // count 0
        with(12, "XXXX", 4),                                   // another maker
        with(20, "\x9d", 1),                                   // another member's id (157)
        with(4, "\x01", 1),                                    // version 1
    };
    for (const auto& c : refused) {
        EXPECT_EQ(h.SetChunk(c), -1) << c.size();
        EXPECT_EQ(Values(), before);
    }
    // A chunk of count 4 needs only its four entries; a NaN entry is skipped, the rest applied.
    std::vector<uint8_t> nan = good;
    // A skipped entry is not a missing one: level and mode keep their current -9 and 0, where
    // entries beyond the count would go to defaults.
    SetEntry(nan, 1, std::nanf(""));
    SetEntry(nan, 5, std::numeric_limits<float>::infinity());
    ASSERT_EQ(h.SetChunk(nan), 0);
    EXPECT_FLOAT_EQ(h.Value(kDrumLevel), -9.0f);
    EXPECT_EQ(h.Value(kDrumMode), 0.0f);
    EXPECT_FLOAT_EQ(h.Value(kDrumTonality), 0.5f);
    std::vector<uint8_t> four = Chunk(2, 4, {-2, 1, 0});
    // 40 bytes are the head and entries 0 to 3, so the length needed follows from the count and
    // not from the full nine entries.
    four.resize(24 + 16);
    EXPECT_EQ(h.SetChunk(four), 0);
    EXPECT_FLOAT_EQ(h.Value(kDrumLevel), -2.0f);
}

} // namespace
} // namespace mizar::plugins::instruments
