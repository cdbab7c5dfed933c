// Event texts: the name tables with their exact padding, SysEx data lines, release velocities,
// column heads and the track switches.
#include <cstring>

#include "song/event_texts.h"
#include "song_fixture.h"

namespace songtest {
namespace {

// The texts fill columns of a list, so the padding is part of what is checked and a missing blank
// is a failure.
TEST(EventNames, FixedWidthFields) {
    struct Case {
        std::string got, expect;
    };
    // Octaves start at -2: note 60 is 60 / 12 - 2 = 3, so C3, and 127 is G8. Controllers 33 and 63
    // are shown as the LSB of the controller 32 below, #01 and #31. A quoted meta text is cut to
    // 28 characters, 30 with its quotes.
    const Case cases[] = {
        {NoteName(60), "  C3"},
        {NoteName(61), " C#3"},
        {NoteName(0), " C-2"},
        {NoteName(1), "C#-2"},
        {NoteName(12), " C-1"},
        {NoteName(127), "  G8"},
        {ControllerName(33), " (#01 LSB)    "},
        {ControllerName(63), " (#31 LSB)    "},
        {ControllerName(3), " Ctrl 3       "},
        {ControllerName(120), " Ctrl 120     "},
        {ControllerName(7), " Volume       "},
        {ControllerName(125), " Omni Mode  On"},
        {MetaName(53, 0, "", false), " reserved Com."},
        {MetaName(53, 1, "", false), " Quit Appl.   "},
        {MetaName(53, 129, "", false), " Quit Appl.   "},
        {MetaName(60, 0, "", false), " Text         "},
        {MetaName(61, 0, std::string(40, 'x'), true), "\"" + std::string(28, 'x') + "\""},
        {MetaName(47, 0x3A, "", false), " Send Byte 3A "},
        {MetaName(99, 0, "", false), "    Fader Bang"},
        {MetaName(70, 0, "", false), " "},
        {BarlineName(6), "Repeat End+Start"},
        {BarlineName(3), "unknown Barline"},
        {KeyName(7), "C "},
        {KeyName(16 + 4), "C "},
        {KeyName(15), "xx"},
        {EventKindName(0x93), "  Note  "},
        {EventKindName(0xF0), " SysEx  "},
        {EventKindNameNarrow(0x70), "Switch "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expect);
    // The table above samples a few values; this proves the widths of 4 and 14 over the whole
    // range of 7-bit numbers.
    for (int n = 0; n < 128; ++n) {
        EXPECT_EQ(NoteName(n).size(), 4u) << n;
        EXPECT_EQ(ControllerName(n).size(), 14u) << n;
    }
}

// In a head each '@' is followed by one raw byte and then the column's title; the byte 0xFF closes
// the string. The raw bytes are compared too, not just the titles.
TEST(EventNames, ColumnHeadsCarryWidthBytes) {
    std::string h = ColumnHead(ListHead::Markers);
    EXPECT_EQ(h, std::string("@\x02 Position@\x0D Marker Name@\x16"
                             "Length@\xFF"));
    EXPECT_NE(ColumnHead(ListHead::EventsWithOffPositions).find("@\x04 Off Position/Info@\xFF"),
              std::string::npos);
}

// Gives each test an empty sequence of its own, to which `Add` appends events written as 6-byte
// units.
class EventTextsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        n = AllocSequenceNumber();
    }
    // The sort position comes from the first unit's word: the mask drops the top bit and the low
    // byte, which holds the status, so 0x960000F0 gives 0x960000. The list must hold at least one
    // unit.
    Addr Add(std::initializer_list<Unit> units) {
        auto m = Model(units);
        int32_t pos = int32_t(units.begin()->word & 0x7fffff00u);
        Addr e = InsertEventSorted(kTableSequences, n, pos, m.data(), int(units.size()), 2);
        EXPECT_NE(e, 0u);
        return e;
    }
    int32_t n = -1;
};

// Continuation unit bytes 0-5 as a unit: bytes 0-3 are the little-endian word.
Unit Data(std::initializer_list<uint8_t> bytes, bool last) {
    // Room for six data bytes and no more. The fourth and fifth share their top bit with the marks
    // set below, so their values must stay within 0x7F.
    uint8_t b[6] = {};
    int i = 0;
    for (uint8_t x : bytes)
        b[i++] = x;
    // A unit that is not full stores its count in the last byte, with the top bit set. {0x44,
    // 0x45} as the last unit becomes 44 45 00 80 80 82.
    if (i < 6) b[5] = uint8_t(0x80 | i);
    // The top bit of byte 3 is the top bit of the little-endian word and marks the unit as a
    // continuation.
    b[3] |= 0x80;
    // The top bit of byte 4 marks the last unit of the event.
    if (last) b[4] |= 0x80;
    return {uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24, b[4], b[5]};
}

TEST_F(EventTextsTest, SysExOfEightBytesShowsLinesOfSixAndTwo) {
    Addr e = Add({{Word(0x960000, 0xF0), 0x10, 0x41},
                  Data({0x41, 0x42, 0x43, 0x01, 0x7F, 0x20}, false),
                  Data({0x44, 0x45}, true)});
    // The data begins one unit after the event's start: six bytes at e + 6 and two at e + 12.
    EXPECT_EQ(SysExDataBytes(e + 6), 8);
    std::string first = EventLineBody(e + 6, e, {});
    std::string second = EventLineBody(e + 12, e, {});
    // The text column shows 0x01 as a dot, while 0x7F and the blank pass through as they are.
    EXPECT_NE(first.find("  41  42  43  01  7F  20 ABC.\x7F "), std::string::npos) << first;
    EXPECT_EQ(first.find("EOX"), std::string::npos);
    EXPECT_NE(second.find("  44  45"), std::string::npos) << second;
    EXPECT_NE(second.find("DE    "), std::string::npos) << second;
    EXPECT_EQ(second.substr(second.size() - 9), " < EOX > ");
    // The flag changes just the wording of the end mark; its place in the line stays the same.
    EXPECT_EQ(EventLineBody(e + 12, e, {true}).substr(second.size() - 9), " < $F7 > ");

    char text[33];
    // Offset 1 skips the first data byte, 'A'. The seven bytes left run across the unit border,
    // and unlike the line display they keep 0x01 as it is.
    EXPECT_EQ(SysExTextGet(e, 1, text, sizeof text), 7);
    // The blank is the data byte 0x20, and it also ends the hex escape, which would otherwise
    // swallow the D and E.
    EXPECT_STREQ(text, "BC\x01\x7F DE");
    // Data byte 6 is the first one of the second unit.
    EXPECT_EQ(SysExTextSet(e, 6, "xy"), 2);
    EXPECT_EQ(SysExTextGet(e, 6, text, sizeof text), 2);
    EXPECT_STREQ(text, "xy");
    EXPECT_TRUE(IsContinuationWord(UnitWord(e + 12))); // the marks above the data stay
}

TEST_F(EventTextsTest, NoteLinesAndReleaseVelocity) {
    // The second unit's word holds the negated length, which sets its top bit, with the release
    // velocity in the low byte. 0x3C000 has a zero low byte, so the two can be combined with an
    // or; 0x80 there stands for no release velocity.
    Addr off = Add({{Word(0x960000, 0x92), 100, 60}, {uint32_t(-0x3C000) | 0x80, 0, 0}});
    EXPECT_EQ(EventLineBody(off + 6, off, {}), "    Release Vel off");
    Addr rel = Add({{Word(0x970000, 0x92), 100, 61}, {uint32_t(-0x3C000) | 64, 0, 0}});
    EXPECT_EQ(EventLineBody(rel + 6, rel, {}), "    Release Vel  64");
    // The channel is shown from 1: status 0x92 is channel 3.
    EXPECT_EQ(EventLineBody(rel, rel, {}), "  Note   3  C#3 100");
}

TEST_F(EventTextsTest, FormatEventFieldsRanges) {
    // Laid out as in the song: status, three position bytes, then velocity 100 and pitch 60.
    const uint8_t note[6] = {0x90, 0, 0, 0, 100, 60};
    EventTextRecord r;
    FormatEventFields(kEventFieldRange | kEventFieldName | kEventFieldValue | kEventFieldText, 0, note, &r,
                      song);
    EXPECT_EQ(r.minimum, 1);
    EXPECT_EQ(r.zero_point, 64);
    EXPECT_STREQ(r.name, "  C3");
    // The text counts from the zero point: 100 - 64 = 36.
    EXPECT_STREQ(r.text, "36");
    const uint8_t pan[6] = {0xB0, 0, 0, 0, 100, 10};
    FormatEventFields(kEventFieldRange | kEventField24Bit | kEventFieldValue | kEventFieldText, 0, pan, &r,
                      song);
    // With the 24-bit flag the range is scaled by 24 bits, 127 << 24 at the top and 64 << 24 as
    // the default, yet the text still reads 36.
    EXPECT_EQ(r.maximum, 0x7F000000);
    EXPECT_EQ(r.default_value, 64 << 24);
    EXPECT_STREQ(r.text, "36");
    // With no field requested a null event is accepted, and the default length is filled in all
    // the same.
    FormatEventFields(0, 0, nullptr, &r, song);
    EXPECT_EQ(r.length_default, 61440);
}

// Reads the mute state, switches it and reads it again; the undo handler records the type that the
// switch asks for.
TEST_F(EventTextsTest, MuteSwitchAndState) {
    ASSERT_GE(GetFolderTrackCount(4), 1);
    int undo_type = -1;
    EventTexts().make_undo = nullptr;
    // The handler has no capture and reaches the local variable through this static pointer. The
    // pointer is good only while the test runs, so the services are reset at the end.
    static int* seen;
    seen = &undo_type;
    EventTexts().make_undo = [](int type, int32_t, int32_t) {
        *seen = type;
        return 0;
    };
    EventTextRecord r;
    // The result is the state itself, 0 for off and 1 for muted, and the text follows it.
    EXPECT_EQ(FormatTrackState(kEventFieldText, 4, 1, &r, kTrackStateMute, song), 0);
    EXPECT_STREQ(r.text, "--");
    EXPECT_STREQ(r.name, "Mute");
    EXPECT_EQ(SetTrackSwitch(4, 1, 1, kTrackStateMute, song), 0);
    EXPECT_EQ(undo_type, 2);
    EXPECT_EQ(FormatTrackState(kEventFieldText, 4, 1, &r, kTrackStateMute, song), 1);
    EXPECT_STREQ(r.text, "Muted");
    EventTexts() = EventTextServices{};
}

} // namespace
} // namespace songtest
