// The family's shared parts: the split intake, the layout bodies, the chunk head in both byte orders
// and the flush's push of every changed parameter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/family.h"

namespace mizar::plugins::instruments {
namespace {

// One recorded KernelTakeEvent call. The defaulted comparison covers every field, so a whole
// vector of calls can be checked with one EXPECT_EQ.
struct Taken {
    uint8_t status, data1, data2;
    int8_t detune;
    int32_t time, timed;
    bool operator==(const Taken&) const = default;
};

struct RecordingKernel : KernelEventIntake {
    std::vector<Taken> taken;
    void KernelTakeEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune, int32_t time,
                         int32_t timed) noexcept override {
        taken.push_back({status, data1, data2, detune, time, timed});
    }
};

PluginMidiEvent Event(uint8_t status, uint8_t data1, uint8_t data2, int32_t time, int32_t length) {
    PluginMidiEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.time = time;
    e.length = length;
    // Non-zero and negative, so an expected entry also shows that the detune passes through with
    // its sign.
    e.detune = -7;
    return e;
}

TEST(InstrumentFamily, SplitIntakeMakesTimedPairsOnlyOfNoteOnsWithALength) {
    // A note-on at 1000 with length 200 becomes an on at 1000 and an off at 1200, both marked
    // timed. The off keeps channel, key and velocity: 0x93 becomes 0x83 with 100 still in data2. A
    // zero length, a note-off or a controller yields a single untimed event, whatever its length
    // says.
    struct Case {
        PluginMidiEvent in;
        std::vector<Taken> out;
    } cases[] = {
        {Event(0x93, 60, 100, 1000, 200), {{0x93, 60, 100, -7, 1000, 1}, {0x83, 60, 100, -7, 1200, 1}}},
        {Event(0x93, 60, 100, 1000, 0), {{0x93, 60, 100, -7, 1000, 0}}},
        {Event(0x83, 60, 40, 1000, 200), {{0x83, 60, 40, -7, 1000, 0}}},
        {Event(0xB0, 7, 90, 5, 30), {{0xB0, 7, 90, -7, 5, 0}}},
    };
    for (const Case& c : cases) {
        RecordingKernel k;
        MidiNoteLengthSplit(k, &c.in);
        EXPECT_EQ(k.taken, c.out) << int(c.in.status) << " length " << c.in.length;
    }
    // A list is taken in list order, whatever its times.
    PluginMidiEvent a = Event(0x90, 1, 1, 30, 0), b = Event(0x90, 2, 1, 10, 0), c = Event(0x90, 3, 1, 20, 0);
    // The list runs a, b, c with times 30, 10, 20; sorting by time would give keys 2, 3, 1.
    a.next = &b;
    b.next = &c;
    RecordingKernel k;
    MidiNoteLengthSplit(k, &a);
    // An assertion rather than an expectation, because the lines below index three entries.
    ASSERT_EQ(k.taken.size(), 3u);
    EXPECT_EQ(k.taken[0].data1, 1);
    EXPECT_EQ(k.taken[1].data1, 2);
    EXPECT_EQ(k.taken[2].data1, 3);
}

TEST(InstrumentFamily, LayoutBodiesAnswerOnlyTheirPairs) {
    using L = InstrumentLayout;
    // The digits in each flag are the two counts passed to InstrumentLayoutSupports, so m12 is one
    // and two. No layout accepts two to one or zero to two.
    struct Case {
        L layout;
        bool m11, m12, m22, m21, m02;
    } cases[] = {
        {L::kMonoOnly, true, false, false, false, false},
        {L::kMonoToStereo, false, true, false, false, false},
        {L::kMonoOrStereoToStereo, false, true, true, false, false},
        {L::kSameCount, true, false, true, false, false},
        {L::kStereoOnly, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstrumentLayoutSupports(c.layout, 1, 1), c.m11) << int(c.layout);
        EXPECT_EQ(InstrumentLayoutSupports(c.layout, 1, 2), c.m12) << int(c.layout);
        EXPECT_EQ(InstrumentLayoutSupports(c.layout, 2, 2), c.m22) << int(c.layout);
        EXPECT_EQ(InstrumentLayoutSupports(c.layout, 2, 1), c.m21) << int(c.layout);
        EXPECT_EQ(InstrumentLayoutSupports(c.layout, 0, 2), c.m02) << int(c.layout);
    }
}

TEST(InstrumentFamily, ChunkHeadReadsBackInEitherByteOrder) {
    InstrumentChunkHead head;
    head.size = 60;
    head.version = 0x0102;
    head.revision = 2;
    head.count = 9;
    head.tag = kChunkTagSamp;
    head.id = 158;
    // Room for the 24-byte head and two 4-byte entries. Entry 1 is the only one written, so entry
    // 0 stays zero.
    uint8_t le[32] = {};
    InstrumentChunkWriteHead(le, head);
    InstrumentChunkWriteEntry(le, 1, -12.5f);
    EXPECT_EQ(std::memcmp(le + 12, "RMLV", 4), 0); // 'VLMR' as a little-endian word
    // The same chunk in the other byte order, flag set.
    uint8_t be[32] = {};
    // Field widths in chunk order, 32 bytes in total. Bytes are reversed within each field while
    // the fields keep their places: version 0x0102 is stored 02 01 in le and 01 02 in be.
    const int widths[] = {4, 2, 1, 1, 4, 4, 4, 4, 4, 4};
    for (size_t at = 0, i = 0; i < std::size(widths); at += size_t(widths[i]), ++i)
        for (int b = 0; b < widths[i]; ++b)
            be[at + size_t(b)] = le[at + size_t(widths[i] - 1 - b)];
    // The flag is a single byte, so it reads the same before the byte order is known.
    be[6] = 1;

    for (const uint8_t* bytes : {static_cast<const uint8_t*>(le), static_cast<const uint8_t*>(be)}) {
        InstrumentChunkHead read;
        ASSERT_TRUE(InstrumentChunkReadHead(bytes, 32, read));
        EXPECT_EQ(read.size, 60u);
        EXPECT_EQ(read.version, 0x0102);
        EXPECT_EQ(read.revision, 2);
        EXPECT_EQ(read.count, 9u);
        EXPECT_TRUE(InstrumentChunkHeadNames(read, 158, true));
        // A matching id is not enough: 158 is refused when the last argument differs, and 157 is
        // refused even when it agrees.
        EXPECT_FALSE(InstrumentChunkHeadNames(read, 158, false));
        EXPECT_FALSE(InstrumentChunkHeadNames(read, 157, true));
        // Filled with ones so that the zero expected in entry 0 must come from the chunk.
        float entries[2] = {1, 1};
        ASSERT_TRUE(InstrumentChunkReadEntries(bytes, 32, read, 2, entries));
        EXPECT_EQ(entries[0], 0.0f);
        EXPECT_EQ(entries[1], -12.5f);
        // Short buffers are refused before anything is read.
        EXPECT_FALSE(InstrumentChunkReadEntries(bytes, 31, read, 2, entries));
        // Each length is one byte short: the head needs 24 bytes, and with two entries 24 + 2 * 4
        // = 32.
        EXPECT_FALSE(InstrumentChunkReadHead(bytes, 23, read));
    }
}

// A member whose engine, when parameter 2 is pushed, sets parameter 1 itself.
class Answering : public InstrumentFrontEnd {
public:
    // Slot 0 gets no parameter; 1 to 3 run from 0 to 10 in ten steps, so value and step number
    // coincide. Numbering comes after the slots are filled.
    Answering() : InstrumentFrontEnd(4) {
        for (int32_t i = 1; i < 4; ++i)
            SetSlot(i, new LinearParameter("p", "p", "", 0.0f, 10.0f, 10, this, false, "%f", 0));
        PluginNumberParameters(*this);
    }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }
    std::vector<int32_t> pushed;

protected:
    void PushOne(int32_t index) override {
        // Recorded before the answer below, so the list shows 2 ahead of the change it causes.
        // Once parameter 1 stands at 7, further pushes of 2 leave it alone.
        pushed.push_back(index);
        if (index == 2 && GetParameter(1)->GetIntegerValue() != 7)
            GetParameter(1)->SetValue(7, kSourceNormal);
    }
};

TEST(InstrumentFamily, FlushPushesEachChangedParameterOnceInOrderAndWhatTheEngineChanges) {
    Answering p;
    // Parameter 3 is changed before 2 on purpose: the expected order 2, 1, 3 shows that pushes do
    // not follow the order of the changes. Parameter 1 is never set here; it appears because
    // pushing 2 changes it, and it is delivered within the same flush.
    p.GetParameter(3)->SetValue(3, kSourceNormal);
    p.GetParameter(2)->SetValue(2, kSourceNormal);
    p.GetParameter(3)->SetValue(4, kSourceNormal); // twice before the flush: pushed once
    EXPECT_TRUE(p.pushed.empty()) << "nothing is pushed on the changing thread";
    PluginFlushParameterChanges(p);
    EXPECT_EQ(p.pushed, (std::vector<int32_t>{2, 1, 3}));

    // Cleared so that the following checks see only later pushes. Parameters 3 and 2 already stand
    // at 4 and 2, so neither set moves a value.
    p.pushed.clear();
    p.GetParameter(3)->SetValue(4, kSourceNormal); // the same step from the host: no change
    p.GetParameter(2)->SetValue(2, kSourceSilent);
    PluginFlushParameterChanges(p);
    EXPECT_TRUE(p.pushed.empty());
    p.GetParameter(3)->SetValue(4, kSourceForced); // a chunk's set counts even with the same step
    PluginFlushParameterChanges(p);
    EXPECT_EQ(p.pushed, (std::vector<int32_t>{3}));
}

} // namespace
} // namespace mizar::plugins::instruments
