// The score's attribute units behind notes, the pedal unit and meta-event fields, changed through
// the score parameter edit in its absolute or relative, clip or refuse modes.
#include "score/layout/attributes.h"
#include "score/settings/score_settings.h"
#include "song_fixture.h"

namespace {

using namespace mizar::score;
using namespace songtest;

// Puts hand-built events into a fresh sequence, applies score parameters to the first one and
// reads the stored bytes back. An event is a run of 6-byte units, and edits add or remove
// attribute units behind its own, so the tests watch both the unit count and single bytes. The
// shared edit state decides how a value is taken, and a test that switches its modes does so
// before the call they are meant for.
constexpr uint32_t kQuarterLength = uint32_t(-0x3C000) | 0x80;

class AttributesTest : public SongTest {
protected:
    // The edit state and score parameters are reached through global accessors, so both are reset
    // here; otherwise a mode such as graphic_shift, switched on in one test, could reach the next.
    void SetUp() override {
        SongTest::SetUp();
        n = AllocSequenceNumber();
        ScoreParameters() = {};
        edit() = {};
        edit().absolute = true;
        InstallScoreParameterEdit();
    }
    static EventEditState& edit() { return SongModel().edit; }
    // The position comes from the first unit's word, with the status byte and the top bit masked
    // off.
    Addr Add(std::initializer_list<Unit> units) {
        auto m = Model(units);
        const int32_t pos = int32_t(units.begin()->word & 0x7fffff00u);
        Addr e = InsertEventSorted(kTableSequences, n, pos, m.data(), int(units.size()), 2);
        EXPECT_NE(e, 0u);
        return e;
    }
    // Looked up anew on each call, so it follows n when a test moves on to another sequence.
    Addr First() { return FirstEventAt(EventsOfObject(kTableSequences, n)); }
    // The second unit holds the length negated in its upper 24 bits: 0x3C000 is 960 << 8. The low
    // byte, 0x80, carries flags.
    Addr Note(int pitch = 60, uint32_t length = kQuarterLength) {
        return Add({{Word(0x960000, 0x90), 100, uint8_t(pitch)}, {length, 0, 0}});
    }
    int Apply(int32_t value, int parameter) { return ApplyScoreParameter(First(), value, parameter); }
    // Counts the event's own units too, so a plain note with its length unit gives 2.
    size_t UnitCount() { return (NextEvent(First()) - First()) / 6; }
    // Points straight into the song's bytes. Fetch it again after an edit, since added or removed
    // units shift what lies behind them.
    const uint8_t* Unit(uint8_t kind) {
        Addr u = FindAttributeUnit(First(), kind);
        return u ? CurrentSong()->ptr(u) : nullptr;
    }
    int32_t n = -1;
};

TEST_F(AttributesTest, UnitsComeAndGoWithTheirPayload) {
    Note();
    ASSERT_EQ(Apply(1, sp::kStem), 0);
    EXPECT_EQ(UnitCount(), 3u);
    ASSERT_NE(Unit(attr::kInterpretation), nullptr);
    EXPECT_EQ(Unit(attr::kInterpretation)[2], 1);
    EXPECT_EQ(Unit(attr::kInterpretation)[3], attr::kInterpretation);
    // A second field in the same unit, then both back to 0: the unit goes.
    ASSERT_EQ(Apply(2, sp::kStaff), 0);
    // Stem and staff share byte 2: stem 1 in the low half, staff 2 shifted up by four bits,
    // together 0x21.
    EXPECT_EQ(Unit(attr::kInterpretation)[2], 0x21);
    EXPECT_EQ(UnitCount(), 3u);
    // Leaves 0x20, so the unit still has something to hold and must stay.
    Apply(0, sp::kStem);
    EXPECT_EQ(UnitCount(), 3u);
    Apply(0, sp::kStaff);
    EXPECT_EQ(UnitCount(), 2u) << "stem direction 0 on an otherwise empty unit removes it";
    // Nothing to store makes nothing.
    Apply(0, sp::kColour);
    // Interpretation 3 counts as the default here, so like colour 0 it needs no unit.
    Apply(3, sp::kInterpretation);
    EXPECT_EQ(UnitCount(), 2u);
    // Several units, then parameter 96 clears them all and keeps the note.
    Apply(5, sp::kColour);
    Apply(7, sp::kBeaming);
    Apply(3, sp::kHead);
    EXPECT_EQ(UnitCount(), 5u);
    EXPECT_EQ(Unit(attr::kColour)[1], 5);
    Apply(0, sp::kClearAll);
    EXPECT_EQ(UnitCount(), 2u);
    EXPECT_EQ(CurrentSong()->ptr(First())[5] & 0x7F, 60);
    Sound();
}

TEST_F(AttributesTest, RangesClampOrRefuse) {
    Note(125);
    edit().absolute = false;
    edit().clip = false;
    // 125 + 5 = 130 is 3 above the limit of 127. The result 1 means refused, and overshoot holds
    // the correction, -3.
    EXPECT_EQ(Apply(5, sp::kPitch), 1);
    EXPECT_EQ(edit().overshoot, -3);
    EXPECT_EQ(CurrentSong()->ptr(First())[5] & 0x7F, 125) << "a refused edit changes nothing";
    edit().clip = true;
    EXPECT_EQ(Apply(5, sp::kPitch), 0);
    EXPECT_EQ(CurrentSong()->ptr(First())[5] & 0x7F, 127);
    // Stem length -64..64 in a unit of its own kind.
    edit().clip = false;
    EXPECT_EQ(Apply(60, sp::kStemLength), 0);
    // Relative to the stored 60 this would be 70, beyond 64, so 60 stays.
    EXPECT_EQ(Apply(10, sp::kStemLength), 1);
    EXPECT_EQ(int8_t(Unit(attr::kInterpretation)[0]), 60);
    // The graphic shift only while its mode is on.
    edit().absolute = true;
    // Returns 0 although nothing is stored: 0 only says the value was not refused.
    EXPECT_EQ(Apply(300, sp::kShiftX), 0);
    EXPECT_EQ(Unit(attr::kShift), nullptr);
    ScoreParameters().graphic_shift = true;
    EXPECT_EQ(Apply(300, sp::kShiftX), 0);
    EXPECT_EQ(int16_t(Unit(attr::kShift)[0] | Unit(attr::kShift)[1] << 8), 300);
    EXPECT_EQ(Apply(900, sp::kShiftX), 1);
    Sound();
}

TEST_F(AttributesTest, LengthFactorsAndEnharmonicOptions) {
    EXPECT_EQ(LengthFactorTable()[4], 500);
    EXPECT_EQ(LengthFactorTable()[14], 88);
    Note();
    // Length steps work on the current length even in absolute mode: entry 4 is 500 thousandths,
    // so +4 halves the length and -4 doubles it again.
    Apply(4, sp::kLength);
    EXPECT_EQ(GetEventLength(First()), 0x3C000 / 2);
    Apply(-4, sp::kLength);
    EXPECT_EQ(GetEventLength(First()), 0x3C000);
    // Song values beyond the table use its last entry.
    Apply(99, sp::kLength);
    // 245760 * 88 / 1000 is 21626; clearing the low byte, which belongs to the flags, leaves
    // 21504.
    EXPECT_EQ(GetEventLength(First()), (0x3C000 * 88 / 1000) & ~255);
    EXPECT_EQ(CurrentSong()->ptr(First() + 6)[0], 0x80) << "the length unit's flags stay";

    // Option +1 from none (3): 4, 5, then it stays 5.
    for (int expected : {4, 5, 5}) {
        // The option also steps from its current value despite absolute mode, and a missing unit
        // reads as 3.
        Apply(1, sp::kAccidentalOption);
        ASSERT_NE(Unit(attr::kAccidental), nullptr);
        EXPECT_EQ(Unit(attr::kAccidental)[0] & 7, expected);
    }
    Apply(-2, sp::kAccidentalOption);
    EXPECT_EQ(Unit(attr::kAccidental), nullptr) << "back at 3, stored as 0";
    // 16 sets a bit of its own above the three option bits, which stay 0.
    Apply(16, sp::kAccidentalOption);
    EXPECT_EQ(Unit(attr::kAccidental)[0], 16);
    Sound();
}

TEST_F(AttributesTest, SymbolsOnNotesAndUserRests) {
    WorkingScoreSettings()[ss::kSymbolLength + 20] = 3;
    WorkingScoreSettings()[ss::kSymbolVelocity + 20] = 0xF6;
    // The kind in the length unit's low byte is what turns this note into a user rest.
    Add({{Word(0x960000, 0x90), 64, 60}, {uint32_t(-0x3C000) | attr::kUserRest, 0, 0}});
    ASSERT_TRUE(IsUserRest(First()));
    EXPECT_EQ(Apply(5, sp::kSymbol), 0);
    EXPECT_EQ(UnitCount(), 2u) << "symbol 5 is not for rests";
    EXPECT_EQ(Apply(20, sp::kSymbol), 0);
    ASSERT_EQ(UnitCount(), 3u);
    // The symbol unit follows the note and length units, 12 bytes in. Its bytes 4 and 5 come from
    // the settings entries for symbol 20.
    const uint8_t* u = CurrentSong()->ptr(First() + 12);
    EXPECT_EQ(u[3], attr::kSymbol | attr::kAddedFlag);
    EXPECT_EQ(u[0], 20);
    EXPECT_EQ(u[4], 3);
    EXPECT_EQ(u[5], 0xF6);
    // Rests take the vertical move and leave note-only codes alone.
    EXPECT_EQ(Apply(32, sp::kShiftY), 0);
    EXPECT_EQ(CurrentSong()->ptr(First())[4], 66);
    Apply(70, sp::kPitch);
    EXPECT_EQ(CurrentSong()->ptr(First())[5] & 0x7F, 60);
    Sound();
}

TEST_F(AttributesTest, PlacementSetsTheTieBits) {
    Note();
    // One parameter writes two units: the placement itself and bit 64 in the accidental unit.
    // Placement 1 clears that bit, and the emptied accidental unit goes.
    Apply(2, sp::kPlacement);
    ASSERT_NE(Unit(attr::kPlacement), nullptr);
    EXPECT_EQ(Unit(attr::kPlacement)[2], 2);
    EXPECT_EQ(Unit(attr::kAccidental)[2], 64);
    Apply(1, sp::kPlacement);
    EXPECT_EQ(Unit(attr::kAccidental), nullptr);
    Apply(0, sp::kPlacement);
    EXPECT_EQ(UnitCount(), 2u);
    Sound();
}

TEST_F(AttributesTest, ThroughTheSongsValueEdit) {
    Note(100);
    CurrentSong()->ptr(First())[5] |= 0x80;
    edit().absolute = false;
    edit().clip = false;
    // The results here run the other way from ApplyScoreParameter: 0 for the refused 130, 1 for a
    // change made.
    EXPECT_EQ(ChangeOneEventValue(First(), 30, sp::kPitch), 0) << "refused";
    EXPECT_EQ(ChangeOneEventValue(First(), 3, sp::kPitch), 1);
    EXPECT_EQ(CurrentSong()->ptr(First())[5], 0x80 | 103) << "the selected bit stays";
    Sound();
}

TEST_F(AttributesTest, PedalUnitsAndMetaFields) {
    SetSettingsU16(WorkingScoreSettings(), ss::kPedalPosition, 0);
    Add({{Word(0x960000, 0xB0), 127, 64}});
    EXPECT_EQ(Apply(10, sp::kShiftY), 0);
    EXPECT_EQ(UnitCount(), 1u) << "no default position: nothing";
    SetSettingsU16(WorkingScoreSettings(), ss::kPedalPosition, 144);
    edit().absolute = false;
    // With no unit yet, the relative edit starts from the default position, negated: 10 - 144 =
    // -134.
    EXPECT_EQ(Apply(10, sp::kShiftY), 0);
    ASSERT_EQ(UnitCount(), 2u);
    // A controller event has no length unit, so the new unit is the second one.
    const uint8_t* u = CurrentSong()->ptr(First() + 6);
    EXPECT_EQ(u[3], attr::kPlacement);
    EXPECT_EQ(int16_t(u[4] | u[5] << 8), -134);
    Sound();

    // A text meta event ('J') with two more units: x at byte 6, y at byte 10, size at byte 8.
    n = AllocSequenceNumber(); // a sequence of its own
    Add({{Word(0x970000, 0x70), 0, 'J'}, {0x80000000u, 0, 0}, {0x80000000u, 0, 0}});
    edit().absolute = true;
    edit().clip = false;
    EXPECT_EQ(Apply(-40, sp::kShiftX), 0);
    EXPECT_EQ(Apply(12, sp::kSize), 0);
    // 20 is out of range and refused with clip off, so byte 8 keeps 12.
    EXPECT_EQ(Apply(20, sp::kSize), 1);
    const uint8_t* m = CurrentSong()->ptr(First());
    EXPECT_EQ(int16_t(m[6] | m[7] << 8), -40);
    EXPECT_EQ(int8_t(m[8]), 12);
    Sound();
}

TEST_F(AttributesTest, DamagedAndForeignEventsAreLeftAlone) {
    Note();
    EXPECT_EQ(ApplyScoreParameter(First() + 6, 1, sp::kStem), 0) << "a length unit is no event";
    EXPECT_EQ(ApplyScoreParameter(0, 1, sp::kStem), 0);
    EXPECT_EQ(ApplyScoreParameter(First(), 1, 40), 0);
    EXPECT_EQ(UnitCount(), 2u);
    // A note without its length unit gets no attribute units.
    n = AllocSequenceNumber();
    Add({{Word(0x960000, 0x90), 100, 60}});
    // Returns 0, as for an accepted edit, so only the unit count shows that nothing was added.
    EXPECT_EQ(Apply(1, sp::kStem), 0);
    EXPECT_EQ(UnitCount(), 1u);
    Sound();
}

} // namespace
