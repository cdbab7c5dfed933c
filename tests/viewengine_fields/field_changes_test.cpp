// Field changes: position steps by the clicked zone and the signature in effect, length clamps,
// velocity and key-range rules, tempo steps, and typed texts through the text routines.
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "fields_fixture.h"
#include "song/markers.h"
#include "viewengine/event_fields.h"
#include "viewengine/hit_test.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

namespace fieldstest {
namespace {

// One bar of 4/4: four quarters of 960 ticks. A 6/8 bar would be 2880.
constexpr int32_t kBarTicks = 3840;

// Changes events of sequence `n` in two ways: through Click, which sets the global mouse state and
// lets the event list find the field under the pointer, or by calling a field's change and text
// routines directly on an event's bytes. Results are read back from the song, not from the
// routines' answers alone.
class FieldChangesTest : public FieldsTest {
protected:
    // The base class makes the song first, as the sequence number is taken from it. The port is
    // then given an 800 by 400 panel at the origin, so that with 8-pixel characters the clicked
    // columns of a line at (0, 0) lie inside it.
    void SetUp() override {
        FieldsTest::SetUp();
        view::ResetValueEditing();
        view::ResetPortLayer();
        n = AllocSequenceNumber();
        mizar::app::Gdi().char_width = 8;
        mizar::app::Gdi().line_height = 12;
        view::Port().cell_width = 800;
        view::Port().cell_height = 400;
        view::PortLayer().window_current = true;
        view::PortSetPanelRect(view::RectRecord{0, 0, 800, 400});
        view::PortResetClip();
    }
    void TearDown() override {
        mizar::app::Mouse().lastMouseKeys = 0;
        FieldsTest::TearDown();
    }
    // Builds a note of two units. In the first, 100 is the velocity in byte 4 and 60 the pitch in
    // byte 5. The second holds the length negated, in 256ths of a tick above the low byte: 240
    // ticks give 0xFFFF1000, and 0x80 is added. A failed insertion is reported but still returns
    // 0.
    Addr Note(int32_t position, int32_t length_ticks) {
        auto m = Model({{Word(position, 0x90), 100, 60}, {uint32_t(-(length_ticks << 8)) | 0x80, 0, 0}});
        Addr e = InsertEventSorted(kTableSequences, n, position, m.data(), 2, 2);
        EXPECT_NE(e, 0u);
        return e;
    }
    // A click at character column `column` (plus half a character) of the line drawn at (0, 0).
    int32_t Click(Addr line, double column, bool right) {
        // The list font's width as the list measures it (a walk may select another font).
        mizar::app::Gdi().char_width = 8;
        // Column 5 gives pixel 44, the middle of that character. A half column reaches the next
        // one: 22.5 gives 184, the left edge of column 23.
        view::Hits().mouse_x = int32_t(column * 8 + 4);
        view::Hits().mouse_y = 4;
        view::Hits().no_reuse = true;
        // 2 is the right button, which lowers a value in these tests, and 1 the left, which raises
        // it.
        mizar::app::Mouse().lastMouseKeys = right ? 2 : 1;
        return view::EventListValueClick(line, 0, 0);
    }
    int32_t PositionOf(Addr e) { return WordPosition(UnitWord(e)); }
    int32_t n = -1;
};

TEST_F(FieldChangesTest, ClickOnBeatDigitsStepsOneBeatOfTheSignatureThere) {
    Signature(0x960000, 4, 2);
    Signature(0x960000 + (2 * kBarTicks << 8), 6, 3); // 6/8 from bar 3
    Addr e = Note(0x960000 + (2 * kBarTicks << 8), 240);
    ASSERT_EQ(Click(e, 5, false), 1);
    EXPECT_EQ(view::Fields().zone_index, 1);
    // A changed position can move the event within the sorted list, so it is taken from the list
    // again instead of trusting the old address.
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    EXPECT_EQ(PositionOf(e), 0x960000 + ((2 * kBarTicks + 480) << 8)); // an eighth: the beat of 6/8
    // Back to the bar start, then a right click on the bar digits: the bar before is 4/4.
    ASSERT_EQ(Click(e, 5, true), 1);
    EXPECT_EQ(view::Fields().zone_step, 480);
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    ASSERT_EQ(PositionOf(e), 0x960000 + (2 * kBarTicks << 8));
    ASSERT_EQ(Click(e, 1, true), 1);
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    // From bar 3 the step back is a whole 4/4 bar, 7680 - 3840 = 3840. With the 6/8 bar of the
    // starting point it would be 2880 and end at 4800, inside bar 2.
    EXPECT_EQ(PositionOf(e), 0x960000 + (kBarTicks << 8));
    // Divisions and ticks.
    ASSERT_EQ(Click(e, 8, false), 1);
    ASSERT_EQ(Click(e, 12, false), 1);
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    // The division click adds a sixteenth, 240 ticks, and the tick click adds 1.
    EXPECT_EQ(PositionOf(e), 0x960000 + ((kBarTicks + 241) << 8));
    // The channel, the pitch and the velocity columns.
    ASSERT_EQ(Click(e, 22.5, false), 1);
    ASSERT_EQ(Click(e, 26, true), 1);
    ASSERT_EQ(Click(e, 30, false), 1);
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    EXPECT_EQ(UnitStatus(e), 0x91);
    EXPECT_EQ(UnitData1(e), 59);
    EXPECT_EQ(UnitData2(e), 101);
    EXPECT_GE(view::ValueEditing().changes, 5);
}

TEST_F(FieldChangesTest, LengthsClampAndTypedTexts) {
    Addr e = Note(0x960000, 240);
    const view::FieldType& len = view::FieldTypeOf(view::Field::EventLength);
    uint8_t* r = song->ptr(e);
    // Operation 0 takes the value as given, so 0 is raised to the shortest length, one tick,
    // stored as 1 << 8 = 256.
    EXPECT_EQ(view::LengthChange(len, 0, 0, r), 1);
    EXPECT_EQ(GetEventLength(e), 256);
    EXPECT_EQ(view::LengthChange(len, 1, -5, r), 0); // already at the lower bound
    // The limit has to act on ticks: 99999999 shifted left by 8 wouldn't fit in 32 bits.
    EXPECT_EQ(view::LengthChange(len, 0, 99999999, song->ptr(e)), 1);
    EXPECT_EQ(GetEventLength(e) >> 8, view::kLengthMaxTicks);
    EXPECT_EQ(view::FieldTypeText(view::Field::EventLength, "1 0 0 2", song->ptr(e)), 1);
    // Length texts count from 0, so "1 0 0 2" is one bar plus 2 ticks, 3842. Position texts count
    // from 1, so "3 2 1 1" below is two bars and one beat after bar 1, 7680 + 960.
    EXPECT_EQ(GetEventLength(e) >> 8, kBarTicks + 2);
    EXPECT_EQ(view::FieldValueText(view::Field::EventLength, song->ptr(e)), "   1  0  0   2");
    EXPECT_EQ(view::FieldTypeText(view::Field::EventPosition, "3 2 1 1", song->ptr(e)), 1);
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    EXPECT_EQ(PositionOf(e), 0x960000 + ((2 * kBarTicks + 960) << 8));
    EXPECT_EQ(view::FieldValueText(view::Field::EventPosition, song->ptr(e)), "   3  2  1   1");
}

TEST_F(FieldChangesTest, VelocityKeyRangeAndTempo) {
    Addr e = Note(0x960000, 240);
    const view::FieldType& vel = view::FieldTypeOf(view::Field::Velocity);
    EXPECT_EQ(view::VelocityChange(vel, 0, 0, song->ptr(e)), 1);
    // In MIDI a note-on with velocity 0 means note-off, so 0 becomes 1.
    EXPECT_EQ(song->ptr(e)[4], 1); // a note-on keeps a velocity
    uint8_t send_byte[6] = {0x70, 0, 0, 0, 0, 47};
    EXPECT_EQ(view::VelocityChange(vel, 0, 300, send_byte), 1);
    // The note rule depends on the status byte: with 0x70 the value may fill the whole byte, and
    // 300 is cut to 255.
    EXPECT_EQ(send_byte[4], 255);

    const view::FieldType& keys = view::FieldTypeOf(view::Field::KeyRange);
    uint8_t range[2] = {40, 60};
    view::CurrentFieldClick().x_offset = 40; // the second value
    // The lower key may not pass the upper one. 60 - 30 = 30 falls below 40, so the first value is
    // pulled down too; further on, 30 + 50 = 80 pushes the second up in the same way.
    EXPECT_EQ(view::KeyRangeChange(keys, 2, -30, range), 1);
    EXPECT_EQ(range[0], 30); // lowered with the second
    EXPECT_EQ(range[1], 30);
    view::CurrentFieldClick().x_offset = 4;
    EXPECT_EQ(view::KeyRangeChange(keys, 2, 50, range), 1);
    EXPECT_EQ(range[0], 80);
    EXPECT_EQ(range[1], 80);

    EXPECT_EQ(view::FieldValueText(view::Field::KeyRange, range), " 80     80");
    EXPECT_EQ(view::FieldTypeText(view::Field::KeyRange, "36 48", range), 1);
    EXPECT_EQ(range[0], 36);
    EXPECT_EQ(range[1], 48);

    const view::FieldType& tempo = view::FieldTypeOf(view::Field::Tempo);
    uint8_t t[4];
    // Tempo is held in ten-thousandths of a beat per minute, so this is 120. A step on the tens
    // adds 100000, and the lower limit of 500 is 0.05 beats per minute.
    mizar::platform::put_le32(t, 1200000);
    view::CurrentFieldClick().x_offset = 4; // the first character: tens of beats
    EXPECT_EQ(view::TempoFieldChange(tempo, 2, 1, t), 1);
    EXPECT_EQ(mizar::platform::le32(t), 1300000u);
    EXPECT_EQ(view::TempoFieldChange(tempo, 0, 1, t), 1);
    EXPECT_EQ(mizar::platform::le32(t), 500u); // the range clips
    EXPECT_EQ(view::FieldTypeText(view::Field::Tempo, "97.5", t), 1);
    EXPECT_EQ(mizar::platform::le32(t), 975000u);
    // Frames per click: the texts read back to the tempo they show.
    for (int display : {2, 3}) {
        view::Formats().tempo_display = display;
        mizar::platform::put_le32(t, 1200000);
        const std::string shown = view::FieldValueText(view::Field::Tempo, t);
        // Another tempo is put in first, so the text can only match if typing it really set the
        // value. Texts are compared instead of numbers, since a shown value may be rounded.
        mizar::platform::put_le32(t, 500000);
        view::FieldTypeText(view::Field::Tempo, shown, t);
        EXPECT_EQ(view::FieldValueText(view::Field::Tempo, t), shown) << display;
    }
    // The display mode is shared state, so later tests need it back at 0.
    view::Formats().tempo_display = 0;
}

TEST_F(FieldChangesTest, SysExLineLengthClicks) {
    auto m = Model({{Word(0x960000, 0xF0), 0x10, 0x41},
                    {0x81030201u, 0x04, 0x05},
                    {0x80000706u | 0x80000000u, 0x80, 0x82}});
    Addr e = InsertEventSorted(kTableSequences, n, 0x960000, m.data(), 3, 2);
    ASSERT_NE(e, 0u);
    // Eight bytes lie in the two data units after the head. One click adds a byte, and three more
    // take the count from 9 to 6, which leaves the last unit empty but still in place.
    EXPECT_EQ(SysExDataBytes(e + 6), 8);
    EXPECT_EQ(view::SysExLineLengthClick(e + 12, true), 1);
    EXPECT_EQ(SysExDataBytes(e + 6), 9);
    EXPECT_EQ(view::SysExLineLengthClick(e + 12, false), 1);
    EXPECT_EQ(view::SysExLineLengthClick(e + 12, false), 1);
    EXPECT_EQ(view::SysExLineLengthClick(e + 12, false), 1);
    EXPECT_EQ(SysExDataBytes(e + 6), 6);
    EXPECT_EQ(view::SysExLineLengthClick(e + 12, false), 1); // the empty unit goes
    EXPECT_EQ(EventUnitCount(e), 2);
    // With the last unit gone, the end mark in the top bit of byte 4 has to be on the unit before
    // it, or a reader would not see where the data stops.
    EXPECT_TRUE(song->ptr(e + 6)[4] & 0x80);
    Sound();
}

TEST_F(FieldChangesTest, StaticEntriesAskTheirAccessors) {
    Addr e = Note(0x960000, 240);
    view::SpecEntry* spec = view::FieldSpec(view::Field::EventLength);
    // The accessors work in whole ticks, while the stored length is in 256ths: setting 480 stores
    // 480 << 8.
    EXPECT_EQ(view::SpecGetValue(spec, song->ptr(e)), 240);
    view::SpecSetValue(spec, song->ptr(e), 480);
    EXPECT_EQ(GetEventLength(e), 480 << 8);
    EXPECT_EQ(spec->handler(view::kValueMaximum, 0, 0, spec, song->ptr(e)), 30000);
    EXPECT_EQ(view::SpecGetValue(view::FieldSpec(view::Field::DataByte), song->ptr(e)), 60);
}

TEST_F(FieldChangesTest, ShortLengthsStepByDivisionThenTick) {
    uint8_t v[4];
    mizar::platform::put_le32(v, 100);
    const view::FieldType& t = view::FieldTypeOf(view::Field::BeatLength);
    // One pixel inside the character, so the click is not on the border with its neighbour. Column
    // 2 steps by a division, 100 + 240 = 340, and column 3 by one tick.
    view::CurrentFieldClick().x_offset = 2 * view::CharacterWidth() + 1;
    EXPECT_EQ(view::BeatLengthChange(t, 2, 1, v), 1);
    EXPECT_EQ(mizar::platform::le32(v), 340u);
    view::CurrentFieldClick().x_offset = 3 * view::CharacterWidth() + 1;
    EXPECT_EQ(view::BeatLengthChange(t, 2, -1, v), 1);
    EXPECT_EQ(mizar::platform::le32(v), 339u);
}

TEST_F(FieldChangesTest, BendValueTakesTheClickButAnswersNone) {
    auto m = Model({{Word(0x960000, 0xE0), 64, 0}});
    Addr e = InsertEventSorted(kTableSequences, n, 0x960000, m.data(), 1, 2);
    ASSERT_NE(e, 0u);
    // The answer is 0 although the value changes, so it can't be used to tell whether the event
    // was edited. High byte 64 and low byte 0 make 64 * 128 = 8192, and the click raises the low
    // byte to 1.
    EXPECT_EQ(Click(e, 42, false), 0);
    e = FirstEventAt(EventsOfObject(kTableSequences, n));
    EXPECT_EQ(UnitData1(e), 1); // 8192 + 1
    EXPECT_EQ(UnitData2(e), 64);
}

TEST_F(FieldChangesTest, FixedPointAndBankTexts) {
    uint8_t v[4];
    mizar::platform::put_le32(v, uint32_t(-12500));
    // Four decimals are kept, so 10000 is one whole unit. Column 0 holds the minus sign, which
    // puts the ones in column 1; a step there turns -3.25 into -2.25.
    EXPECT_EQ(view::FieldValueText(view::Field::Fixed3, v), "-1.2500");
    EXPECT_EQ(view::FieldTypeText(view::Field::Fixed3, "-3.25", v), 1);
    EXPECT_EQ(int32_t(mizar::platform::le32(v)), -32500);
    view::CurrentFieldClick().x_offset = 1 * 8 + 4; // the ones of the value
    EXPECT_EQ(view::FixedFieldChange(view::FieldTypeOf(view::Field::Fixed3), 2, 1, v), 1);
    EXPECT_EQ(int32_t(mizar::platform::le32(v)), -22500);
    // Bank 3, letter c: 256 x 3 + 2 ticks after bar 1.
    uint8_t bank[6] = {};
    mizar::platform::put_le32(bank, uint32_t((38400 + 3 * 256 + 2) << 8) | 0xB0);
    EXPECT_EQ(view::FieldValueText(view::Field::BankPosition, bank), " Bank 3 (c)");
    // A bank number without a letter drops the old offset of 2, so the position lands on the first
    // entry of bank 5, 5 * 256 = 1280 ticks after bar 1.
    EXPECT_EQ(view::FieldTypeText(view::Field::BankPosition, "5", bank), 1);
    EXPECT_EQ(int32_t(mizar::platform::le32(bank)) >> 8, 38400 + 5 * 256);
    EXPECT_EQ(bank[0], 0xB0); // the status byte stays
}

TEST_F(FieldChangesTest, EventConversions) {
    Addr a = Note(0x960000, 960);
    Addr b = Note(0x970000, 240);
    Addr list = EventsOfObject(kTableSequences, n);
    // An event exactly at the position counts. `b` starts 256 ticks after `a`, and 0x968000 is
    // only 128 ticks in, so there `a` is the answer even though `b` begins before `a` ends.
    EXPECT_EQ(view::EventAtOrBefore(list, 0x970000), b);
    EXPECT_EQ(view::EventAtOrBefore(list, 0x968000), a);
    EXPECT_EQ(view::EventEndPosition(a), 0x960000 + (960 << 8));
    FrameRate(0);
    // A quarter at this tempo lasts half a second, 12 frames of 24. The span of 960 is therefore
    // 80 units per frame and equals the tick count only at this tempo and rate.
    EXPECT_EQ(view::EventTimeSpan(a), 960); // 120 bpm at 24 frames
    EXPECT_NE(view::CurrentTempoEvent(), 0u);
    EXPECT_EQ(view::TempoEntryAtPosition(0x980000), view::CurrentTempoEvent());
}

TEST_F(FieldChangesTest, TempoLinesAndMarkersOnTheGrid) {
    view::InstallMarkerViewServices();
    FrameRate(1);
    Addr tempo = view::CurrentTempoEvent();
    ASSERT_NE(tempo, 0u);
    const std::string line = view::EventListLineText(tempo, tempo);
    EXPECT_EQ(line.substr(14, 8), "  Tempo ");
    EXPECT_NE(line.find("120.0000"), std::string::npos) << line;
    // The tempo event's second unit holds its time; the top bit is a flag and is masked off.
    // FormatTime's fixed blanks become plain spaces so that the text can match the end of the
    // line.
    const std::string at = view::FixedBlanksToSpaces(view::FormatTime(UnitWord(tempo + 6) & 0x7FFFFFFF, 0));
    EXPECT_EQ(line.substr(line.size() - at.size() - 3), " at" + at) << line;
    // A marker whose snapped start lies between the position's snapped value and the position.
    Addr m = CreateMarker(0x960000 + (960 << 8), 0x3C000, "on the beat", false, 0);
    ASSERT_NE(m, 0u);
    // The marker lies 40 ticks before this position and 1040 before the next one tried; only the
    // near position finds it.
    EXPECT_EQ(MarkerText(FindMarkerAt(0x960000 + (1000 << 8), 2)), "on the beat");
    EXPECT_EQ(FindMarkerAt(0x960000 + (2000 << 8), 2), 0u);
    // The services are global, so they go back to their empty state for the tests that follow.
    Markers() = MarkerServices{};
    EventTexts() = EventTextServices{};
}

TEST_F(FieldChangesTest, LineClicksSelectAndPreview) {
    Addr a = Note(0x960000, 240);
    Addr b = Note(0x970000, 240);
    // Static, so the lambda can count without a capture, and set to 0 because its value would
    // survive a repeated run.
    static int previews;
    previews = 0;
    view::EventListView& v = view::EventListWindow();
    v = {};
    v.table = kTableSequences, v.list_object = n;
    v.preview = [](Addr) { ++previews; };
    // Clears any selection left from inserting the notes, so that the clicks alone decide what is
    // selected.
    DeselectAllEvents(EventsOfObject(kTableSequences, n));
    view::EventListLineClick(b + 6, false); // the release-velocity line selects its note
    EXPECT_TRUE(UnitSelected(b));
    EXPECT_FALSE(UnitSelected(a));
    mizar::app::MainLoop().modifierState = mizar::app::kModShift;
    view::EventListLineClick(a, false);
    // Shift added `a` to the selection. It is released at once so that the next click is a plain
    // one, which selects `a` alone and drops `b`.
    mizar::app::MainLoop().modifierState = 0;
    EXPECT_TRUE(UnitSelected(a) && UnitSelected(b));
    view::EventListLineClick(a, false);
    EXPECT_FALSE(UnitSelected(b));
    view::EventListLineClick(a, true); // the values of the only selected line: kept
    EXPECT_TRUE(UnitSelected(a));
    EXPECT_EQ(v.clicked, a);
    // Each of the four clicks previews, including the one on the release line and the one that
    // leaves the selection as it was.
    EXPECT_EQ(previews, 4);
    // The window state is shared and still holds the preview function and this test's sequence
    // number.
    v = {};
}

} // namespace
} // namespace fieldstest
