// "RAK5" as its host sees it: model choices through a recording engine, the parameter set in
// stereo and mono, reset by settings position, the host tempo, the pickup switches, and the
// settings chunk written, read back, byte-swapped by a python3 script, short, older and damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::InstrumentHost;
using host::ParameterCall;
using host::RecordingEngine;

// Drives the plug-in through a test host whose engine logs the parameter calls it gets. A typical
// test sets values by id, runs one block so that pending changes reach the engine, then compares
// host values, logged calls or chunk bytes. Engine counters run on from start-up, so tests take a
// baseline after a first block and check differences. Chunk tests edit bytes of a chunk the
// plug-in wrote itself, then load it into the same instance or a fresh one.
constexpr int32_t kRakRate = 44100;
constexpr int32_t kRakBlock = 128;

// Counts resets and keeps the tempo the engine held when its block began.
class CountingPluckedEngine : public PluckedKeyboardEngine {
public:
    using PluckedKeyboardEngine::PluckedKeyboardEngine;
    // Counts first and then forwards, so the real reset still takes place and the engine behaves
    // as it would without the counter.
    int32_t EngineResetState() noexcept override {
        ++resets;
        return PluckedKeyboardEngine::EngineResetState();
    }
    // The tempo is read before the base class starts its block. A host that passed the tempo on
    // later than this would leave the old value here.
    void EngineBeginBlock(int32_t a, int32_t b) noexcept override {
        tempoAtBlock = ProcessorGetTempo();
        PluckedKeyboardEngine::EngineBeginBlock(a, b);
    }
    int32_t resets = 0;
    float tempoAtBlock = 0.0f;
};
using RecordingPlucked = RecordingEngine<CountingPluckedEngine>;

class RecordedRak5 : public PluckedKeyboardPlugin {
public:
    // The cast is unchecked and holds because MakeEngine below builds a RecordingPlucked.
    RecordingPlucked* Recorder() const { return static_cast<RecordingPlucked*>(engine); }

protected:
    PluckedKeyboardEngine* MakeEngine() override { return new RecordingPlucked(512, kPluckedVoices); }
};

// Shared set-up for the stereo tests, and the base of the mono fixture, which passes one output
// instead of two.
class Rak5Front : public ::testing::Test {
protected:
    explicit Rak5Front(int32_t outputs = 2)
        : host(kPluckedKeyboardId, kRakRate, kRakBlock, outputs, new RecordedRak5()) {}
    RecordedRak5& Plugin() { return static_cast<RecordedRak5&>(host.Plugin()); }
    RecordingPlucked& Engine() { return *Plugin().Recorder(); }
    // The host value can be read back straight after this call, but what the engine does with it
    // shows after the next block, so engine checks call Flush first.
    void Set(int32_t id, float v) { host.SetValue(id, v, kSourceNormal); }
    void Flush() { host.RunBlock(kRakBlock); }
    // Here `index` is the parameter and `step` its position in the list of steps, counted from 0,
    // which need not equal the value.
    std::string Text(int32_t index, int32_t step) {
        char text[64] = {};
        PluginParameterValueText(Plugin(), index, text, sizeof text, step);
        return text;
    }
    // Values follow a 24-byte head as 4-byte floats in settings order, so position 10 starts at
    // byte 64. memcpy avoids an unaligned float read. The bytes are taken in the machine's own
    // order, and the position must lie inside the chunk.
    static float At(const std::vector<uint8_t>& chunk, int32_t position) {
        float v;
        std::memcpy(&v, chunk.data() + 24 + 4 * position, 4);
        return v;
    }
    // The inverse of At, with the same offset rule. The count in the head is left alone, so a test
    // that changes the number of values must set it separately.
    static void Put(std::vector<uint8_t>& chunk, int32_t position, float v) {
        std::memcpy(chunk.data() + 24 + 4 * position, &v, 4);
    }
    // Index 0 holds no parameter, so parameter i lands at element i - 1. Comparing two such lists
    // shows at once whether a load touched anything.
    std::vector<float> Values() {
        std::vector<float> v;
        for (int32_t i = 1; i < kPluckedKeyboardSlots; ++i)
            v.push_back(host.Value(i));
        return v;
    }
    InstrumentHost host;
};

TEST_F(Rak5Front, TheCurrentModelSendsNothingAndAnotherResetsOnceAndSendsItsRecordInOrder) {
    ASSERT_TRUE(host.Ready());
    // Start-up work is done in this block, so the reset count and the cleared log below describe a
    // settled engine.
    Flush();
    const int32_t resets = Engine().resets;
    Engine().ClearCalls();
    // Model 0 is already current, so choosing it again must cause neither a reset nor a send.
    Set(11, 0.0f);
    Flush();
    EXPECT_TRUE(Engine().Calls().empty());
    EXPECT_EQ(Engine().resets, resets);

    Set(11, 12.0f); // "Dulcimer"
    Flush();
    EXPECT_EQ(Engine().resets, resets + 1);
    EXPECT_EQ(Plugin().currentModel, 12);
    const std::vector<ParameterCall> calls = Engine().Calls();
    // A fatal check, because the loop below indexes the log by send position.
    ASSERT_EQ(calls.size(), size_t(kPluckedModelValues));
    // Position in the log is checked against the send order, while the value is looked up by the
    // id found there. A right value sent at the wrong place therefore still fails.
    for (int32_t i = 0; i < kPluckedModelValues; ++i) {
        EXPECT_EQ(calls[size_t(i)].id, PluckedModelSendOrder(i));
        EXPECT_EQ(calls[size_t(i)].value, PluckedModelValue(12, calls[size_t(i)].id));
        // Id 11 is the model choice itself and must not come back as part of the record.
        EXPECT_NE(calls[size_t(i)].id, 11);
    }
    // The record's own head values: the first to id 57, the tenth to 67, the last to 66.
    EXPECT_FLOAT_EQ(calls[0].value, 1.0f);
    EXPECT_FLOAT_EQ(calls[9].value, 0.06f);
    EXPECT_FLOAT_EQ(calls[15].value, 5.7f);
    // The first model's grid: row 9, column 6 is id 142.
    EXPECT_FLOAT_EQ(PluckedModelValue(0, 142), 5.0f);
    // Grid ids run down the columns, ten rows each: id = 73 + 10 * column + row. Row 9, column 6
    // gives 73 + 60 + 9 = 142; 73 is the first cell, and 162 is row 9 of column 8.
    EXPECT_FLOAT_EQ(PluckedModelValue(0, 73), 1.96f);
    EXPECT_FLOAT_EQ(PluckedModelValue(0, 162), 0.2f);
    EXPECT_STREQ(PluckedModel(8).name, "Pluck");
    EXPECT_STREQ(PluckedModel(99).name, "Dulcimer"); // clamped
}

TEST_F(Rak5Front, AModelChosenOnAnotherThreadWaitsForTheNextBlock) {
    Flush();
    const int32_t resets = Engine().resets;
    Engine().ClearCalls();
    // The call comes from a second thread, so the three checks after it prove that the change is
    // merely queued: no reset, no send, and the old model still current.
    host.SetValueOnThread(11, 3.0f, kSourcePanel);
    EXPECT_EQ(Engine().resets, resets); // not on the changing thread
    EXPECT_TRUE(Engine().Calls().empty());
    EXPECT_EQ(Plugin().currentModel, 0);
    // The block fades out, then the model changes; the next note plays it.
    Flush();
    EXPECT_EQ(Engine().resets, resets + 1);
    EXPECT_EQ(Plugin().currentModel, 3);
    EXPECT_EQ(Engine().Calls().size(), size_t(kPluckedModelValues));
    // Two blocks with one note show that the engine can still play after the reset inside the
    // block.
    host.Render({{host.Position(), 0x90, 60, 100, 0, 0}}, kRakBlock * 2);
    int32_t sounding = 0;
    for (const auto& v : Engine().Sound()->voices)
        sounding += v->IsSounding();
    EXPECT_EQ(sounding, 1);
}

TEST_F(Rak5Front, AModelValueFromOutsideTheSwitchChangesNothing) {
    Flush();
    Engine().ClearCalls();
    // Both values miss the model list, one above and one below. The parameter refuses them instead
    // of clamping: 40 clamped to 12 would have reset the engine and sent a record. The table
    // lookup PluckedModel does clamp.
    Set(11, 40.0f);
    Set(11, -3.0f);
    Flush();
    EXPECT_EQ(host.Value(11), 0.0f);
    EXPECT_TRUE(Engine().Calls().empty());
}

TEST_F(Rak5Front, IndicesOneToFiftyFiveHoldParameters) {
    // The count includes the empty index 0, so the last valid index is 55 and 56 already yields
    // null.
    EXPECT_EQ(Plugin().ParameterCount(), 56);
    EXPECT_EQ(Plugin().GetParameter(0), nullptr);
    EXPECT_EQ(Plugin().GetParameter(56), nullptr);
    for (int32_t i = 1; i <= 55; ++i) {
        // Fatal, since the next line dereferences the pointer.
        ASSERT_NE(Plugin().GetParameter(i), nullptr) << i;
        EXPECT_EQ(Plugin().GetParameter(i)->Number(), i);
    }
    EXPECT_STREQ(Plugin().GetParameter(32)->LongName(), "Pickup Stereo");
    EXPECT_EQ(Plugin().GetParameter(29)->Flags(), 0x7u);
    EXPECT_EQ(Plugin().GetParameter(30)->Flags(), 0x11u);
    EXPECT_EQ(Plugin().GetParameter(1)->Flags(), 0x18u);
    EXPECT_EQ(PluginGetId(Plugin()), 223);
    EXPECT_EQ(PluginGetVersion(Plugin()), 10);
    EXPECT_EQ(Plugin().identity_flags, 0x120u);
    // Of the four pairs tried, the two with equal counts are accepted and the mixed ones refused.
    EXPECT_TRUE(Plugin().SupportsChannelLayout(1, 1));
    EXPECT_TRUE(Plugin().SupportsChannelLayout(2, 2));
    EXPECT_FALSE(Plugin().SupportsChannelLayout(1, 2));
    EXPECT_FALSE(Plugin().SupportsChannelLayout(2, 1));
}

TEST_F(Rak5Front, FactoryValuesAndTheSwitchesReadBAndD) {
    Flush();
    EXPECT_EQ(host.Value(2), 10.0f);
    EXPECT_EQ(host.Value(5), 2.0f);
    EXPECT_EQ(host.Value(9), 1.0f);
    // Mode 3 has both pickup pairs on, which is why the two switches below start at 1.
    EXPECT_EQ(host.Value(29), 3.0f);
    EXPECT_EQ(host.Value(30), 1.0f);
    EXPECT_EQ(host.Value(31), 1.0f);
    EXPECT_EQ(host.Value(34), 79.0f);
    EXPECT_EQ(host.Value(45), -1.0f);
    EXPECT_EQ(host.Value(52), 6000.0f);
    EXPECT_EQ(host.Value(53), 3.0f);
    EXPECT_EQ(Text(11, 0), "ClassK5");
    EXPECT_EQ(Text(9, 3 + 3), "4 Foot");
}

TEST_F(Rak5Front, ResetToDefaultsTakesASettingsPosition) {
    Set(5, 12.0f); // "Bender Range"
    Set(6, 0.5f);  // "Stretch Tune", settings position 5
    Flush();
    // The argument is a settings position, not a parameter id: position 5 belongs to parameter 6,
    // so parameter 5 must keep its 12.
    Plugin().ResetParameters(5);
    EXPECT_EQ(host.Value(6), 0.0f);
    EXPECT_EQ(host.Value(5), 12.0f);
    // The layout has positions 0 to 48, so 49 names nothing and the call has no effect.
    Plugin().ResetParameters(49);
    EXPECT_EQ(host.Value(5), 12.0f);
    // Position 0 belongs to no parameter and asks for the whole set, which brings parameter 5 back
    // to 2.
    Plugin().ResetParameters(0);
    EXPECT_EQ(host.Value(5), 2.0f);
}

TEST_F(Rak5Front, TheHostTempoReachesTheEngineBeforeTheBlockRenders) {
    Plugin().SetTempo(93.0f);
    Flush();
    EXPECT_EQ(Engine().tempoAtBlock, 93.0f);
    // A second, different tempo shows that the value is passed on again for a later block and not
    // just once at the start.
    Plugin().SetTempo(140.0f);
    Flush();
    EXPECT_EQ(Engine().tempoAtBlock, 140.0f);
}

TEST_F(Rak5Front, PickupSwitchesSetTheModeAndFollowIt) {
    Set(29, 0.0f); // "Lower"
    Flush();
    // One switch move and the state expected after it: the mode, then the two switches that mirror
    // it.
    struct Step {
        int32_t index;
        float value, mode, ab, cd;
    };
    // The mode is a sum of bits, 1 for switch 30 and 2 for switch 31. From mode 0 the steps lead
    // to 1, then 1 + 2 = 3, then 2 once switch 30 goes off. The last step sets the mode itself to
    // 1, and the switches must follow.
    for (const Step& s :
         {Step{30, 1, 1, 1, 0}, Step{31, 1, 3, 1, 1}, Step{30, 0, 2, 0, 1}, Step{29, 1, 1, 1, 0}}) {
        Set(s.index, s.value);
        Flush();
        EXPECT_EQ(host.Value(29), s.mode) << s.index << " " << s.value;
        EXPECT_EQ(host.Value(30), s.ab);
        EXPECT_EQ(host.Value(31), s.cd);
    }
    EXPECT_EQ(Text(29, 1), "Upper");
}

TEST_F(Rak5Front, SwitchEntriesRangesAndOffTexts) {
    Flush();
    Set(9, 64.0f); // no entry has 64
    // A value without an entry is dropped and the parameter stays at its default of 1; it doesn't
    // move to the nearest entry.
    EXPECT_EQ(host.Value(9), 1.0f);
    Set(9, 119.0f);
    // Step and value differ here: the entry holding 119 is at step 77.
    EXPECT_EQ(Plugin().GetParameter(9)->GetStep(), 77);
    EXPECT_EQ(Text(9, 77), "119");
    Set(2, 10.0f);
    EXPECT_EQ(Plugin().GetParameter(2)->GetStep(), 10); // the 11th entry
    EXPECT_EQ(Text(2, 10), "10");
    EXPECT_EQ(Text(2, 0), "legato");
    EXPECT_EQ(Text(50, 0), "off");
    // rfind with start 0 tests for a prefix, so whatever follows "1.1" in the text is left open.
    EXPECT_EQ(Text(50, 1).rfind("1.1", 0), 0u) << Text(50, 1);
    float v = 0;
    // The steps are uneven. Steps 10 to 40 cover 54 units, 1.8 a step on average, while steps 40
    // to 84 cover 22, or 0.5 a step.
    ASSERT_TRUE(Plugin().GetParameter(10)->StepToValue(10, v));
    EXPECT_FLOAT_EQ(v, -64.0f);
    ASSERT_TRUE(Plugin().GetParameter(10)->StepToValue(40, v));
    EXPECT_FLOAT_EQ(v, -10.0f);
    ASSERT_TRUE(Plugin().GetParameter(10)->StepToValue(84, v));
    EXPECT_FLOAT_EQ(v, 12.0f);

    // "Excite" is kept, never sent.
    Engine().ClearCalls();
    Set(13, 1.0f);
    Flush();
    for (const ParameterCall& c : Engine().Calls())
        EXPECT_NE(c.id, 13);
    // Parameter 13 is stored at settings position 44, so the value survives in the chunk although
    // the engine never hears of it.
    EXPECT_EQ(At(host.GetChunk(), 44), 1.0f);
}

TEST_F(Rak5Front, AWrittenChunkReadsBackWithThePickupsFollowingTheMode) {
    // A null buffer asks for the size alone: 24 head bytes plus 49 values of 4 bytes make 220.
    EXPECT_EQ(Plugin().GetSettingsChunk(nullptr), 220u);
    // The first pair fixes the element type of the list, so the later entries can be bare braces.
    for (auto [id, v] : {std::pair{2, 6.0f},
                         {3, 12.0f},
                         {11, 7.0f},
                         {29, 2.0f},
                         {34, 40.0f},
                         {45, 4.0f},
                         {12, 0.5f},
                         {53, 1.0f},
                         {13, 1.0f},
                         {50, 3.0f},
                         {55, 2.0f}})
        Set(id, v);
    Flush();
    const std::vector<uint8_t> chunk = host.GetChunk();
    ASSERT_EQ(chunk.size(), 220u);
    // The head holds the size at byte 0, version at 4, byte order at 6, revision at 7, count at 8,
    // maker at 12, tag at 16 and plug-in id at 20.
    EXPECT_EQ(platform::le32(chunk.data()), 220u);
    EXPECT_EQ(chunk[7], 2);
    EXPECT_EQ(platform::le32(chunk.data() + 8), 49u);
    EXPECT_EQ(platform::le32(chunk.data() + 16), 0x50505354u);
    // Position 0 belongs to no parameter and is written as zero. Positions 10 and 24 below hold
    // parameters 11 and 29.
    EXPECT_EQ(At(chunk, 0), 0.0f);
    EXPECT_EQ(At(chunk, 10), 7.0f);
    EXPECT_EQ(At(chunk, 24), 2.0f);
    const std::vector<float> written = Values();

    // A fresh instance starts from factory values, so any match with the written ones must come
    // from the chunk.
    InstrumentHost other(kPluckedKeyboardId, kRakRate, kRakBlock, 2, new RecordedRak5());
    ASSERT_EQ(other.SetChunk(chunk), 0);
    // The model change takes effect in a block, so currentModel can't be checked before this.
    other.RunBlock(kRakBlock);
    for (int32_t i = 1; i < kPluckedKeyboardSlots; ++i)
        EXPECT_EQ(other.Value(i), written[size_t(i - 1)]) << i;
    // Mode 2 carries just the second bit, so switch 30 is off and 31 on.
    EXPECT_EQ(other.Value(30), 0.0f);
    EXPECT_EQ(other.Value(31), 1.0f);
    EXPECT_EQ(static_cast<RecordedRak5&>(other.Plugin()).currentModel, 7);
    EXPECT_EQ(other.GetChunk(), chunk);
}

TEST_F(Rak5Front, AByteSwappedRecordFromAScriptLoadsTheSame) {
    Set(3, -20.0f);
    Set(11, 4.0f);
    Set(52, 2000.0f);
    Flush();
    const std::vector<uint8_t> little = host.GetChunk();
    test::TempDir dir;
    {
        // The inner scope closes the file, so its bytes are written out before the child process
        // opens it.
        std::ofstream f(dir.file("le.bin"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(little.data()), std::streamsize(little.size()));
    }
    {
        std::ofstream py(dir.file("swap.py"));
        // Each field is unpacked little-endian and packed big-endian at its own width, so two-byte
        // and four-byte fields are swapped correctly. The order byte becomes 1; the revision, a
        // single byte, stays as it is.
        py << "import struct, sys\n"
              "d = open(sys.argv[1], 'rb').read()\n"
              "size, version, order, rev, count, maker, tag, pid = struct.unpack('<IHBBIIII', d[:24])\n"
              "vals = struct.unpack('<49f', d[24:])\n"
              "out = struct.pack('>IHBBIIII', size, version, 1, rev, count, maker, tag, pid)\n"
              "out += struct.pack('>49f', *vals)\n"
              "open(sys.argv[2], 'wb').write(out)\n";
    }
    ASSERT_EQ(test::RunChild({"python3", dir.file("swap.py"), dir.file("le.bin"), dir.file("be.bin")}).status,
              0);
    std::ifstream f(dir.file("be.bin"), std::ios::binary);
    const std::vector<uint8_t> big((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(big.size(), 220u);
    EXPECT_EQ(big[6], 1);

    InstrumentHost other(kPluckedKeyboardId, kRakRate, kRakBlock, 2, new RecordedRak5());
    ASSERT_EQ(other.SetChunk(big), 0);
    other.RunBlock(kRakBlock);
    // The second instance writes the little-endian bytes again: the order is converted on reading
    // and isn't remembered.
    EXPECT_EQ(other.GetChunk(), little);
}

TEST_F(Rak5Front, SampTagsShortCountsOlderRevisionsAndFractionPickups) {
    Flush();
    std::vector<uint8_t> chunk = host.GetChunk();
    // The other tag must be accepted as well, with the values still at the same offsets.
    platform::put_le32(chunk.data() + 16, 0x53414D50); // 'SAMP'
    Put(chunk, 3, 0.5f);
    EXPECT_EQ(host.SetChunk(chunk), 0);
    EXPECT_NEAR(host.Value(4), 0.5f, 0.01f);

    // Count 44: positions 1..43 read, 44..48 back to their defaults, 43 its stored value.
    Set(13, 1.0f); // position 44
    Set(48, 0.5f); // 45
    Set(50, 3.0f); // 46
    Set(12, 2.0f); // 47
    Set(53, 1.0f); // 48
    Set(55, 5.0f); // 43
    Flush();
    std::vector<uint8_t> short_chunk = host.GetChunk();
    // Count 44 covers positions 0 to 43, which matches the 24 + 4 * 44 = 200 bytes kept below. The
    // size field at byte 0 still says 220, and the chunk must load all the same.
    platform::put_le32(short_chunk.data() + 8, 44);
    Put(short_chunk, 43, 1.0f);
    Put(short_chunk, 9, -6.0f);
    short_chunk.resize(24 + 4 * 44);
    ASSERT_EQ(host.SetChunk(short_chunk), 0);
    // These parameters were moved off their defaults above, so the checks tell a return to default
    // from a value simply left alone.
    EXPECT_EQ(host.Value(13), 0.0f);
    EXPECT_EQ(host.Value(48), 0.0f);
    EXPECT_EQ(host.Value(50), 1.0f);
    EXPECT_EQ(host.Value(12), 1.0f);
    EXPECT_EQ(host.Value(53), 3.0f);
    EXPECT_NEAR(host.Value(55), 1.0f, 0.05f);
    EXPECT_EQ(host.Value(10), -6.0f);

    // Revision 1: model 3 of the older list is "Pluck" (8); pickups stored as fractions.
    std::vector<uint8_t> old = host.GetChunk();
    old[7] = 1;
    Put(old, 10, 3.0f);
    // One pickup is stored as the fraction 0.79 and must become 79; the next already holds 79 and
    // must stay so. The conversion therefore can't multiply blindly by 100.
    Put(old, 27, 0.79f);
    Put(old, 28, 79.0f);
    ASSERT_EQ(host.SetChunk(old), 0);
    EXPECT_EQ(host.Value(11), 8.0f);
    EXPECT_EQ(host.Value(34), 79.0f);
    EXPECT_EQ(host.Value(35), 79.0f);
    Flush();
    EXPECT_EQ(Plugin().currentModel, 8);
}

TEST_F(Rak5Front, DamagedRecordsAreRefusedOrSkippedAndChangeNothingElse) {
    Set(3, 10.0f);
    Flush();
    const std::vector<uint8_t> good = host.GetChunk();
    const std::vector<float> before = Values();
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*damage)(std::vector<uint8_t>&);
    };
    const Case refused[] = {
        {"short buffer", [](std::vector<uint8_t>& c) { c.resize(100); }},
        {"head only", [](std::vector<uint8_t>& c) { c.resize(20); }},
        {"count 0", [](std::vector<uint8_t>& c) { platform::put_le32(c.data() + 8, 0); }},
        {"count beyond the bytes",
         [](std::vector<uint8_t>& c) {
             // The head promises 49 values, but the bytes end after 30, at byte 144.
             platform::put_le32(c.data() + 8, 49);
             c.resize(24 + 4 * 30);
         }},
        {"foreign id", [](std::vector<uint8_t>& c) { platform::put_le32(c.data() + 20, 220); }},
        {"foreign maker", [](std::vector<uint8_t>& c) { c[12] ^= 0x20; }},
        {"revision 3", [](std::vector<uint8_t>& c) { c[7] = 3; }},
        {"version 2", [](std::vector<uint8_t>& c) { platform::put_le16(c.data() + 4, 2); }},
    };
    for (const Case& k : refused) {
        std::vector<uint8_t> c = good;
        // Written before the damage, since some cases cut the buffer. Position 2 is parameter 3,
        // now 10, so a record that was partly applied before its refusal would show up as -40.
        Put(c, 2, -40.0f);
        k.damage(c);
        EXPECT_FALSE(Plugin().ApplySettingsChunk(c.data(), c.size(), 0, 0)) << k.what;
        EXPECT_EQ(Values(), before) << k.what;
    }
    EXPECT_FALSE(Plugin().ApplySettingsChunk(nullptr, 220, 0, 0));

    // A value that is no number keeps its parameter; the others are read.
    std::vector<uint8_t> c = good;
    // Position 2 isn't a number and is skipped, so parameter 3 keeps its 10. The 0.5 at position 5
    // must still reach parameter 6, and the call reports success.
    Put(c, 2, std::numeric_limits<float>::quiet_NaN());
    Put(c, 5, 0.5f);
    EXPECT_TRUE(Plugin().ApplySettingsChunk(c.data(), c.size(), 0, 0));
    EXPECT_EQ(host.Value(3), 10.0f);
    EXPECT_EQ(host.Value(6), 0.5f);
}

// The same fixture with one output, where parameters 32 and 33 have no function.
class Rak5FrontMono : public Rak5Front {
protected:
    Rak5FrontMono() : Rak5Front(1) {}
};

TEST_F(Rak5FrontMono, PlaceholdersKeepTheNumberingAndWriteZero) {
    ASSERT_TRUE(host.Ready());
    for (int32_t i = 1; i <= 55; ++i)
        ASSERT_NE(Plugin().GetParameter(i), nullptr) << i;
    EXPECT_EQ(Plugin().GetParameter(0), nullptr);
    EXPECT_EQ(Plugin().GetParameter(56), nullptr);
    for (int32_t i : {32, 33}) {
        // The buffer starts as "x", so an empty result proves that the call wrote the name.
        char name[32] = "x";
        PluginParameterName(Plugin(), i, name, sizeof name);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(Plugin().GetParameter(i)->StepCount(), 0);
        EXPECT_EQ(Plugin().GetParameter(i)->Flags(), kParamFlagEmptyLinear);
    }
    Flush();
    const std::vector<uint8_t> chunk = host.GetChunk();
    // Positions 25 and 26 belong to the two placeholders, which still take up space so that later
    // positions don't move.
    EXPECT_EQ(At(chunk, 25), 0.0f);
    EXPECT_EQ(At(chunk, 26), 0.0f);
}

} // namespace
} // namespace mizar::plugins::instruments
