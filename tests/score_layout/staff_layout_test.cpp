// The staff layout pass: note values of steps by bar, beat and grid, ties, rests, beams, chord
// seconds and accidentals, as the display list gives them; and the list's own rules (growth,
// the staff-state walk, a list that cannot grow).
#include "score/layout/staff_layout.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/linear_view.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"

namespace {

using namespace mizar;
using namespace mizar::score;
using namespace songtest;

constexpr int32_t kTick = 256;
constexpr int32_t kQ = 960 * kTick, kWhole4 = 4 * kQ;
constexpr int32_t kBar1Pos = 0x960000;

struct Note {
    int32_t at; // from bar 1
    int32_t length;
    int pitch = 72;
};

class StaffLayoutTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetSignatureGlobals();
        ResetSignatureList();
        ResetScoreSettingsState();
        BuildScoreLayoutTables();
        ResetSpelling();
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        seq = ReadI16(song, e + 12);
    }
    void Add(const Note& n) {
        uint8_t units[12] = {};
        platform::put_le32(units, uint32_t(kBar1Pos + n.at) | 0x90);
        units[4] = 100, units[5] = uint8_t(n.pitch);
        platform::put_le32(units + 6, uint32_t(-n.length) | 0x80);
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Pos + n.at, units, 2, 0), 0u);
    }
    ScoreDisplayList Layout(const std::vector<Note>& notes, uint16_t word, int bars = 1,
                            uint8_t modes = 0x08) {
        for (const Note& n : notes)
            Add(n);
        StaffLayoutInput in;
        in.sequence = seq;
        in.stave[stv::kModes] = modes;
        in.clef = 2;
        in.first = kBar1Pos;
        in.last = kBar1Pos + bars * bar_length;
        in.interpretation = word;
        ScoreDisplayList list;
        EXPECT_EQ(LayoutStaffRange(list, in, kNoPosition, 0), kNoPosition);
        return list;
    }
    // "c64" a chord of a quarter, "~" when its first note is tied from before, "r72" a half rest.
    static std::string Values(const ScoreDisplayList& l) {
        std::string out;
        for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at)) {
            const uint8_t t = RecordType(l, at);
            if (t != dobj::kChord && t != dobj::kRest) continue;
            if (!out.empty()) out += ' ';
            if (t == dobj::kRest) {
                out += "r" + std::to_string(l.bytes[at + dobj::kRestValue]);
            } else {
                out += "c" + std::to_string(l.bytes[at + dobj::kValue]);
                if (l.bytes[at + dobj::kNotes + dobj::kNoteTie] & dobj::kTiedFrom) out += "~";
            }
        }
        return out;
    }
    static std::vector<size_t> Chords(const ScoreDisplayList& l) {
        std::vector<size_t> out;
        for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at))
            if (RecordType(l, at) == dobj::kChord) out.push_back(at);
        return out;
    }
    int32_t seq = 0;
    int32_t bar_length = kWhole4;
};

constexpr uint16_t kGrid16_24 = 11, kOneDot = 0x1000, kSync = interp::kSyncopation;

TEST_F(StaffLayoutTest, NoteValuesFollowBarBeatAndGrid) {
    struct Case {
        const char* what;
        int numerator;
        std::vector<Note> notes;
        uint16_t word;
        const char* values;
    } cases[] = {
        {"rest from beat 2 in 4/4", 4, {{0, kQ}}, kGrid16_24 | kOneDot, "c64 r64 r72"},
        {"rest from beat 2 in 3/4", 3, {{0, kQ}}, kGrid16_24 | kOneDot, "c64 r64 r64"},
        {"empty bar", 4, {}, kGrid16_24 | kOneDot, "r80"},
        {"empty bar of 3/4", 3, {}, kGrid16_24 | kOneDot, "r80"},
        {"1.5 beats on beat 1", 4, {{0, 3 * kQ / 2}}, kGrid16_24 | kOneDot, "c65 r56 r72"},
        {"1.5 beats on beat 3", 4, {{2 * kQ, 3 * kQ / 2}}, kGrid16_24 | kOneDot, "r72 c65 r56"},
        {"1.5 beats on beat 2", 4, {{kQ, 3 * kQ / 2}}, kGrid16_24 | kOneDot, "r64 c64 c56~ r56 r64"},
        {"off-beat quarter", 4, {{kQ / 2, kQ}}, kGrid16_24 | kOneDot, "r56 c56 c56~ r56 r72"},
        {"off-beat quarter, syncopated", 4, {{kQ / 2, kQ}}, kGrid16_24 | kOneDot | kSync, "r56 c64 r56 r72"},
        {"ends under half a grid unit on", 4, {{0, kQ + 60 * kTick}}, kGrid16_24 | kOneDot, "c64 r64 r72"},
        {"one tick at a beat", 4, {{0, kTick}}, kGrid16_24 | kOneDot, "c48 r48 r56 r64 r72"},
        {"across the bar line", 4, {{3 * kQ, 2 * kQ}}, kGrid16_24 | kOneDot, "r72 r64 c64 c64~ r64 r72"},
        {"three beats filling 3/4", 3, {{0, 3 * kQ}}, kGrid16_24 | kOneDot, "c73"},
        {"three beats in 3/4 from the default grid", 3, {{0, 3 * kQ}}, 0x5400, "c73"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSongModel();
        SetUp();
        if (c.numerator != 4) {
            ASSERT_NE(InsertSignatureEvent(0, kBar1Pos, c.numerator, 2, 0, 0, false), 0u);
            bar_length = c.numerator * kQ;
        } else {
            bar_length = kWhole4;
        }
        const int bars = c.notes.empty() || c.notes[0].at + c.notes[0].length <= bar_length ? 1 : 2;
        EXPECT_EQ(Values(Layout(c.notes, c.word, bars)), c.values);
    }
}

TEST_F(StaffLayoutTest, ANotesOwnSwitchesOverrideTheStaffs) {
    const std::vector<Note> eighths = {{0, kQ / 2}, {kQ, kQ / 2}, {2 * kQ, kQ / 2}, {3 * kQ, kQ / 2}};
    constexpr uint16_t kOn = interp::kInterpretation;
    struct Case {
        const char* what;
        std::vector<Note> notes;
        uint16_t word;
        int note;  // the note given an override, -1 none
        int value; // parameter 77: 1 or 2 syncopation on or off, 16 or 32 interpretation on or off
        const char* values;
    } cases[] = {
        {"eighths and rests", eighths, kGrid16_24, -1, 0, "c56 r56 c56 r56 c56 r56 c56 r56"},
        {"interpreted", eighths, kGrid16_24 | kOn, -1, 0, "c64 c64 c64 c64"},
        {"the first note interpreted", eighths, kGrid16_24, 0, 16, "c64 c56 r56 c56 r56 c56 r56"},
        {"the second note not interpreted", eighths, kGrid16_24 | kOn, 1, 32, "c64 c56 r56 c64 c64"},
        {"an off-beat quarter", {{kQ / 2, kQ}}, kGrid16_24 | kOneDot, -1, 0, "r56 c56 c56~ r56 r72"},
        {"an off-beat quarter syncopated", {{kQ / 2, kQ}}, kGrid16_24 | kOneDot, 0, 1, "r56 c64 r56 r72"},
        {"a syncopated staff's quarter not",
         {{kQ / 2, kQ}},
         kGrid16_24 | kOneDot | kSync,
         0,
         2,
         "r56 c56 c56~ r56 r72"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSongModel();
        SetUp();
        for (const Note& n : c.notes)
            Add(n);
        Addr e = FirstEventOfSequence(seq);
        for (int k = 0; k < c.note && e; ++k)
            e = NextEvent(e);
        if (c.note >= 0) {
            ASSERT_EQ(ApplyScoreParameter(e, c.value, sp::kInterpretation), 0);
        }
        EXPECT_EQ(Values(Layout({}, c.word)), c.values);
    }
}

TEST_F(StaffLayoutTest, BeamsJoinShortValuesOfABeat) {
    struct Case {
        std::vector<Note> notes;
        std::vector<uint8_t> beams;
    } cases[] = {
        {{{0, kQ / 2}, {kQ / 2, kQ / 4}, {3 * kQ / 4, kQ / 4}}, {0x01, 0x12, 0x20}},
        {{{0, kQ / 4}, {kQ / 4, kQ / 4}, {kQ / 2, kQ / 2}}, {0x02, 0x21, 0x10}},
        {{{0, kQ / 2}, {kQ / 2, kQ / 2}, {kQ, kQ / 2}, {3 * kQ / 2, kQ / 2}}, {0x01, 0x11, 0x11, 0x10}},
        {{{0, 3 * kQ / 4}, {3 * kQ / 4, kQ / 4}}, {0x01, 0x20}},
    };
    for (const Case& c : cases) {
        ResetSongModel();
        SetUp();
        const ScoreDisplayList l = Layout(c.notes, kGrid16_24 | kOneDot);
        std::vector<uint8_t> got;
        for (size_t at : Chords(l))
            got.push_back(l.bytes[at + dobj::kBeams]);
        EXPECT_EQ(got, c.beams) << DumpDisplayList(l);
    }
    // In eighths' time the beams follow the beat grouping: 6/8 as 3+3 and 7/8 as 2+2+3; without a
    // grouping each eighth is a beat of its own.
    struct Grouped {
        int numerator;
        std::vector<uint8_t> groups, beams;
    } grouped[] = {
        {6, {3, 3}, {0x01, 0x11, 0x10, 0x01, 0x11, 0x10}},
        {7, {2, 2, 3}, {0x01, 0x10, 0x01, 0x10, 0x01, 0x11, 0x10}},
        {6, {}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Grouped& g : grouped) {
        ResetSongModel();
        SetUp();
        uint8_t groups[6] = {};
        std::copy(g.groups.begin(), g.groups.end(), groups);
        ASSERT_NE(InsertSignatureEventEx(0, kBar1Pos, g.numerator, 3, 0, g.groups.empty() ? 0 : kSigGrouping,
                                         false, g.groups.empty() ? nullptr : groups),
                  0u);
        bar_length = g.numerator * kQ / 2;
        std::vector<Note> eighths;
        for (int k = 0; k < g.numerator; ++k)
            eighths.push_back({k * kQ / 2, kQ / 2});
        const ScoreDisplayList l = Layout(eighths, kGrid16_24 | kOneDot);
        std::vector<uint8_t> got;
        for (size_t at : Chords(l))
            got.push_back(l.bytes[at + dobj::kBeams]);
        EXPECT_EQ(got, g.beams) << g.numerator << "/8\n" << DumpDisplayList(l);
    }
    bar_length = kWhole4;
    // Without the staff's beaming switch every short chord stands alone with a flag.
    ResetSongModel();
    SetUp();
    const ScoreDisplayList l = Layout({{0, kQ / 2}, {kQ / 2, kQ / 2}}, kGrid16_24 | kOneDot, 1, 0);
    for (size_t at : Chords(l))
        EXPECT_EQ(l.bytes[at + dobj::kBeams], 0);
}

TEST_F(StaffLayoutTest, ANotesBeamingAndStemAttributesDecideItsBeam) {
    struct Case {
        const char* what;
        std::vector<Note> notes;
        int parameter, value; // on the first note; 0 none
        std::vector<uint8_t> beams;
    } cases[] = {
        {"a rest between eighths ends the beam", {{0, kQ / 2}, {kQ, kQ / 2}}, 0, 0, {0x00, 0x00}},
        {"a forced beam takes the rest in", {{0, kQ / 2}, {kQ, kQ / 2}}, sp::kBeaming, 7, {0x01, 0x10}},
        {"a break parts two eighths", {{0, kQ / 2}, {kQ / 2, kQ / 2}}, sp::kBeaming, 8, {0x00, 0x00}},
        {"two eighths beamed", {{0, kQ / 2}, {kQ / 2, kQ / 2}}, 0, 0, {0x01, 0x10}},
        {"no stem, no beam", {{0, kQ / 2}, {kQ / 2, kQ / 2}}, sp::kStem, 3, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSongModel();
        SetUp();
        for (const Note& n : c.notes)
            Add(n);
        if (c.parameter) {
            ASSERT_EQ(ApplyScoreParameter(FirstEventOfSequence(seq), c.value, c.parameter), 0);
        }
        const ScoreDisplayList l = Layout({}, kGrid16_24 | kOneDot);
        std::vector<uint8_t> got;
        for (size_t at : Chords(l))
            got.push_back(l.bytes[at + dobj::kBeams]);
        EXPECT_EQ(got, c.beams) << DumpDisplayList(l);
    }
    // A high note's stem points down unless its attribute turns it up, and the beam follows it.
    for (int stem : {0, 1}) {
        ResetSongModel();
        SetUp();
        Add({0, kQ / 2, 84});
        Add({kQ / 2, kQ / 2, 84});
        if (stem) {
            ASSERT_EQ(ApplyScoreParameter(FirstEventOfSequence(seq), stem, sp::kStem), 0);
        }
        const ScoreDisplayList l = Layout({}, kGrid16_24 | kOneDot);
        for (size_t at : Chords(l))
            EXPECT_EQ(l.bytes[at + dobj::kStem], stem ? dobj::kStemUp : dobj::kStemDown) << stem;
    }
}

TEST_F(StaffLayoutTest, TripletsAreFoundOnAGridThatHasThem) {
    // Six eighth triplets from the bar start, then straight eighths.
    std::vector<Note> notes;
    for (int k = 0; k < 6; ++k)
        notes.push_back({k * kQ / 3, kQ / 3});
    for (int k = 0; k < 4; ++k)
        notes.push_back({2 * kQ + k * kQ / 2, kQ / 2});
    constexpr uint16_t kGrid8_12 = 7, kGrid8 = 5;
    struct Case {
        uint16_t word;
        std::vector<std::string> tuplets;
        const char* values;
    } cases[] = {
        {kGrid8_12,
         {"17 00960000 f08 tuplet 3:2 end 0099C000", "17 0099C000 f08 tuplet 3:2 end 009D8000"},
         "c56 c56 c56 c56 c56 c56 c56 c56 c56 c56"},
        {kGrid8, {}, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        const ScoreDisplayList l = Layout(notes, c.word | kOneDot);
        std::vector<std::string> tuplets;
        std::istringstream dump(DumpDisplayList(l));
        for (std::string line; std::getline(dump, line);)
            if (line.rfind("17 ", 0) == 0) tuplets.push_back(line);
        EXPECT_EQ(tuplets, c.tuplets) << c.word;
        if (c.values) {
            EXPECT_EQ(Values(l), c.values);
        }
        if (c.tuplets.empty()) continue;
        // Each triplet beamed on its own: 0x01, 0x11, 0x10.
        std::vector<int> beams;
        for (size_t at : Chords(l))
            beams.push_back(l.bytes[at + dobj::kBeams]);
        ASSERT_GE(beams.size(), 6u);
        EXPECT_EQ(std::vector<int>(beams.begin(), beams.begin() + 6),
                  (std::vector<int>{0x01, 0x11, 0x10, 0x01, 0x11, 0x10}));
    }
}

TEST_F(StaffLayoutTest, ANoteThatDefinesItsTupletSetsItDirectly) {
    // Five sixteenths in the time of four from beat 2, the first defining the quintuplet (bytes 0
    // to 2: the sixteenth's shift 4 with the bracket placement 1 in bits 6-7, 4 - 1, 5 - 1).
    auto define = [&](int32_t at, uint8_t b0, uint8_t b1, uint8_t b2) {
        uint8_t units[18] = {};
        platform::put_le32(units, uint32_t(kBar1Pos + at) | 0x90);
        units[4] = 100, units[5] = 72;
        platform::put_le32(units + 6, uint32_t(-(kQ / 5)) | 0x80);
        units[12] = b0, units[13] = b1, units[14] = b2, units[15] = attr::kTupletDefinition;
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Pos + at, units, 3, 2), 0u);
    };
    define(kQ, 0x44, 3, 4);
    std::vector<Note> notes;
    for (int k = 1; k < 5; ++k)
        notes.push_back({kQ + k * kQ / 5, kQ / 5});
    const ScoreDisplayList l = Layout(notes, kGrid16_24 | kOneDot);
    std::vector<std::string> tuplets;
    std::istringstream dump(DumpDisplayList(l));
    for (std::string line; std::getline(dump, line);)
        if (line.rfind("17 ", 0) == 0) tuplets.push_back(line);
    EXPECT_EQ(tuplets, std::vector<std::string>{"17 0099C000 f08 tuplet 5:4 end 009D8000"});
    for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at)) {
        if (RecordType(l, at) == dobj::kTuplet) {
            EXPECT_EQ(l.bytes[at + dobj::kTupletPlacement], 1);
        }
    }
    EXPECT_EQ(Values(l), "r64 c48 c48 c48 c48 c48 r72") << "five sixteenths after a quarter rest";

    // A definition whose span passes the bar line is ignored: six sixteenths from beat 4.
    SetUp();
    define(3 * kQ, 0x04, 5, 5);
    const ScoreDisplayList past = Layout({}, kGrid16_24 | kOneDot);
    EXPECT_EQ(DumpDisplayList(past).find("tuplet"), std::string::npos);
}

TEST_F(StaffLayoutTest, ARelayoutFromTheStaffStateBeforeAnEditEqualsAWholeLayout) {
    // Twelve bars of eighths and chords: staff-state records every few bars.
    std::vector<Note> notes;
    for (int b = 0; b < 12; ++b) {
        for (int k = 0; k < 4; ++k)
            notes.push_back({b * kWhole4 + k * kQ / 2, kQ / 2, 60 + (b * 3 + k) % 14});
        for (int c = 0; c < 3; ++c)
            notes.push_back({b * kWhole4 + 2 * kQ, 2 * kQ, 64 + 3 * c + b % 2});
    }
    ScoreDisplayList list = Layout(notes, kGrid16_24 | kOneDot, 12);
    StaffLayoutInput in;
    in.sequence = seq;
    in.stave[stv::kModes] = 0x08;
    in.first = kBar1Pos;
    in.last = kBar1Pos + 12 * bar_length;
    in.interpretation = kGrid16_24 | kOneDot;
    // A note of bar 9 one step up.
    const int32_t edited = kBar1Pos + 8 * kWhole4 + kQ / 2;
    ASSERT_GT(FindStaffStateBefore(list, edited), 0) << "a resume point after the start";
    for (Addr e = FirstEventOfSequence(seq); e && !EventListEndsAt(e); e = NextEvent(e))
        if (WordPosition(UnitWord(e)) == edited) song->ptr(e)[5] = uint8_t(song->ptr(e)[5] + 1);
    const std::string before = DumpDisplayList(list);
    RelayoutStaffFrom(list, in, edited, kNoPosition, 0);
    ScoreDisplayList whole;
    LayoutStaffRange(whole, in, kNoPosition, 0);
    EXPECT_EQ(DumpDisplayList(list), DumpDisplayList(whole));
    EXPECT_NE(DumpDisplayList(list), before);
    // A list laid out part of the way goes on from its last resume point as a whole layout would.
    ScoreDisplayList part;
    LayoutStaffRange(part, in, kBar1Pos + 5 * kWhole4, 0);
    RelayoutStaffFrom(part, in, kNoPosition, kNoPosition, 0);
    EXPECT_EQ(DumpDisplayList(part), DumpDisplayList(whole));
}

// A key put inside a bar (the part box lets a key go anywhere) ends the step under way there,
// and the notes after it keep their values: no step stops at the key's place again.
TEST_F(StaffLayoutTest, AKeyInsideABarCutsOneStepAndTheRestOfTheBarKeepsItsValues) {
    constexpr int kF = 6;
    ASSERT_NE(InsertKeySignatureEvent(0, kBar1Pos + kQ, kF, false), 0u);
    const ScoreDisplayList l =
        Layout({{0, 2 * kQ}, {2 * kQ, 2 * kQ}, {4 * kQ, 4 * kQ}}, kGrid16_24 | kOneDot, 2);
    EXPECT_EQ(Values(l), "c64 c64~ c72 c80");
}

// G major in 4/4, then E flat major in 3/4 from bar 3: the new key (after the naturals that
// cancel the old one) and time stand at that bar line once, in the front room of its first note.
TEST_F(StaffLayoutTest, AKeyAndTimeChangeAtABarLineShowThere) {
    constexpr int kG = 8, kEb = 4;
    ASSERT_NE(InsertKeySignatureEvent(0, kBar1Pos, kG, false), 0u);
    const int32_t bar3 = kBar1Pos + 2 * kWhole4;
    ASSERT_NE(InsertSignatureEvent(0, bar3, 3, 2, 0, 0, false), 0u);
    ASSERT_NE(InsertKeySignatureEvent(0, bar3, kEb, false), 0u);
    std::vector<Note> notes;
    for (int k = 0; k < 8 + 9; ++k)
        notes.push_back({k * kQ, kQ, 67});
    ScoreDisplayList list = Layout(notes, kGrid16_24 | kOneDot, 5);
    struct Sign {
        uint8_t type;
        int32_t at;
        int old_key = 0, key = 0;
    };
    std::vector<Sign> signs;
    int32_t front_bar2 = -1, front_bar3 = -1, signs_bar3 = 0;
    size_t bar3_record = 0, state_after = 0;
    for (size_t at = 0; at < list.end && RecordSize(list, at); at = NextRecord(list, at)) {
        const uint8_t t = RecordType(list, at);
        const int32_t pos = RecordPosition(list, at);
        if (pos == bar3 && t == dobj::kKey) signs_bar3 += int16_t(platform::le16(&list.bytes[at + 12]));
        if (pos == bar3 && t == dobj::kTime) signs_bar3 += int16_t(platform::le16(&list.bytes[at + 10]));
        if (t == dobj::kKey) signs.push_back({t, pos, list.bytes[at + 14], list.bytes[at + 15]});
        if (t == dobj::kTime) signs.push_back({t, pos});
        if (t == dobj::kBar && pos == bar3) bar3_record = at;
        if (t == dobj::kState && bar3_record && !state_after) state_after = at;
        if (t == dobj::kChord && pos == kBar1Pos + kWhole4)
            front_bar2 = int16_t(platform::le16(&list.bytes[at + dobj::kFront]));
        if (t == dobj::kChord && pos == bar3)
            front_bar3 = int16_t(platform::le16(&list.bytes[at + dobj::kFront]));
    }
    ASSERT_EQ(signs.size(), 4u) << "the start's key and time, and the change's";
    EXPECT_EQ(signs[2].type, dobj::kKey);
    EXPECT_EQ(signs[2].at, bar3);
    EXPECT_EQ(signs[2].old_key, kG) << "the sharp is cancelled";
    EXPECT_EQ(signs[2].key, kEb);
    EXPECT_EQ(signs[3].type, dobj::kTime);
    EXPECT_EQ(signs[3].at, bar3);
    // The signs' room stays in their own records; the merge counts it once, in front of the note.
    EXPECT_EQ(front_bar3, front_bar2);
    EXPECT_GT(signs_bar3, 4 * 8);
    ScoreXMap map;
    map.Reset(0);
    std::vector<MergeStaff> staves(1);
    staves[0].list = &list;
    MergeStaffLists(staves, map, 0, 16, 16);
    const auto point = std::find_if(map.points.begin(), map.points.end(),
                                    [&](const XMapPoint& p) { return p.clock == bar3; });
    ASSERT_NE(point, map.points.end());
    EXPECT_EQ(point->width, front_bar3 + signs_bar3);
    ASSERT_GT(bar3_record, 0u);
    EXPECT_TRUE(state_after == 0 || RecordPosition(list, state_after) > bar3)
        << "no resume point between the bar line and its signs";
    // Laid out again from an edit after the change, the list is what a whole layout gives.
    StaffLayoutInput in;
    in.sequence = seq;
    in.stave[stv::kModes] = 0x08;
    in.clef = 2;
    in.first = kBar1Pos;
    in.last = kBar1Pos + 5 * kWhole4;
    in.interpretation = kGrid16_24 | kOneDot;
    const std::string whole = DumpDisplayList(list);
    RelayoutStaffFrom(list, in, bar3 + 4 * kQ, kNoPosition, 0);
    EXPECT_EQ(DumpDisplayList(list), whole);
}

// A staff that transposes up a major sixth (an alto saxophone) writes concert G major as E major:
// its notes and key objects are those of an untransposed staff in E major with the notes moved.
TEST_F(StaffLayoutTest, ATransposingStaffWritesItsNotesInTheTransposedKey) {
    auto lay = [&](int key, int transpose, int shift) {
        ResetSongModel();
        SetUp();
        EXPECT_NE(InsertKeySignatureEvent(0, kBar1Pos, key, false), 0u);
        for (int k = 0; k < 4; ++k)
            Add({k * kQ, kQ, std::vector<int>{67, 66, 63, 60}[size_t(k)] + shift}); // G F# Eb C
        StaffLayoutInput in;
        in.sequence = seq;
        in.stave[stv::kModes] = 0x08;
        in.stave[stv::kTranspose] = uint8_t(int8_t(transpose));
        in.clef = 2;
        in.first = kBar1Pos;
        in.last = kBar1Pos + kWhole4;
        in.interpretation = kGrid16_24 | kOneDot;
        ScoreDisplayList list;
        LayoutStaffRange(list, in, kNoPosition, 0);
        std::ostringstream out;
        for (size_t at = 0; at < list.end && RecordSize(list, at); at = NextRecord(list, at)) {
            if (RecordType(list, at) == dobj::kKey) out << "key " << int(list.bytes[at + 15]) << ";";
            if (RecordType(list, at) != dobj::kChord) continue;
            const size_t n = at + dobj::kNotes;
            out << " step " << int(int8_t(list.bytes[n + dobj::kNoteStep])) << " acc "
                << int(list.bytes[n + dobj::kNoteAccidental]) << ";";
        }
        return out.str();
    };
    constexpr int kG = 8, kE = 11;
    const std::string transposed = lay(kG, 9, 0), written = lay(kE, 0, 9);
    EXPECT_EQ(transposed, written);
    EXPECT_EQ(transposed.rfind("key 11;", 0), 0u) << transposed;
}

TEST_F(StaffLayoutTest, AttachedSymbolsAreKeptByRankAtMostEight) {
    Add({0, kQ});
    Addr e = FirstEventOfSequence(seq);
    ASSERT_NE(e, 0u);
    // Ranks: 5 is 7, 3 is 0, 25 is 23 (four quarters of room behind), 9 and 35 are both 2.
    const int added[] = {5, 3, 25, 9, 35, 6, 7, 8, 10};
    for (int number : added)
        ASSERT_EQ(ApplyScoreParameter(e, number, sp::kSymbol), 0);
    const ScoreDisplayList l = Layout({}, kGrid16_24 | kOneDot);
    const std::vector<size_t> chords = Chords(l);
    ASSERT_EQ(chords.size(), 1u);
    const size_t r = chords[0];
    ASSERT_EQ(l.bytes[r + dobj::kSymbols], 8);
    std::vector<int> numbers;
    const size_t entries = r + dobj::kNotes + dobj::kNoteSize;
    for (int k = 0; k < 8; ++k) {
        const size_t at = entries + size_t(k) * dobj::kSymbolEntrySize;
        const Addr unit =
            e + Addr(platform::le32(l.bytes.data() + at)) + platform::le16(l.bytes.data() + at + 4);
        numbers.push_back(platform::le16(song->ptr(unit)));
    }
    // Lowest rank first, of equal ranks the later one first; the ninth (rank 23) is left out.
    EXPECT_EQ(numbers, (std::vector<int>{3, 35, 9, 8, 5, 7, 10, 6}));
    EXPECT_EQ(RecordSize(l, r), dobj::kChordSize + dobj::kNoteSize + 8 * dobj::kSymbolEntrySize);
    // A symbol that asks for room behind: (4 + 2) quarters of the spacing unit at least.
    SetUp();
    Add({0, kQ});
    e = FirstEventOfSequence(seq);
    ASSERT_EQ(ApplyScoreParameter(e, 25, sp::kSymbol), 0);
    const ScoreDisplayList l2 = Layout({}, kGrid16_24 | kOneDot);
    const size_t r2 = Chords(l2).at(0);
    const int32_t s = 6 * 16 / 4;
    EXPECT_GE(int16_t(platform::le16(l2.bytes.data() + r2 + dobj::kWidth)), 6 * s / 4);
}

TEST_F(StaffLayoutTest, SecondsAndAccidentalsOfChords) {
    // C4 and D4 stem up: heads on both sides, the chord wider by 6U/4.
    const ScoreDisplayList one = Layout({{0, kQ, 60}}, kGrid16_24 | kOneDot);
    const ScoreDisplayList l = [&] {
        ResetSongModel();
        SetUp();
        return Layout({{0, kQ, 60}, {0, kQ, 62}}, kGrid16_24 | kOneDot);
    }();
    const size_t chord = Chords(l).at(0), single = Chords(one).at(0);
    EXPECT_EQ(l.bytes[chord + dobj::kStem], dobj::kStemUp);
    EXPECT_EQ(l.bytes[chord + dobj::kNotes + dobj::kNoteSide] & 1, 0);
    EXPECT_EQ(l.bytes[chord + dobj::kNotes + dobj::kNoteSize + dobj::kNoteSide] & 1, 1);
    const auto width = [](const ScoreDisplayList& x, size_t at) {
        return int16_t(platform::le16(x.bytes.data() + at + dobj::kWidth));
    };
    EXPECT_EQ(width(l, chord) - width(one, single), 6 * 16 / 4);

    // C#4 twice in a bar, then once after the bar line; two sharps a third apart take two columns.
    ResetSongModel();
    SetUp();
    const ScoreDisplayList a =
        Layout({{0, kQ, 61}, {kQ, kQ, 61}, {kWhole4, kQ, 61}}, kGrid16_24 | kOneDot, 2);
    const std::vector<size_t> c = Chords(a);
    ASSERT_EQ(c.size(), 3u);
    const auto printed = [&](size_t at) {
        return !(a.bytes[at + dobj::kNotes + dobj::kNoteAccidental] & 0x80);
    };
    EXPECT_TRUE(printed(c[0]));
    EXPECT_FALSE(printed(c[1])) << "in force for the rest of the bar";
    EXPECT_TRUE(printed(c[2])) << "again after the bar line";

    ResetSongModel();
    SetUp();
    const ScoreDisplayList two = Layout({{0, kQ, 61}, {0, kQ, 66}}, kGrid16_24 | kOneDot); // C# and F#
    const size_t t = Chords(two).at(0);
    const int low = int8_t(two.bytes[t + dobj::kNotes + dobj::kNoteAccOffset]);
    const int high = int8_t(two.bytes[t + dobj::kNotes + dobj::kNoteSize + dobj::kNoteAccOffset]);
    const ScoreSettings& s = WorkingScoreSettings();
    EXPECT_EQ(low - high, 9 + s[ss::kAccAccDistance]) << "the second column further left by its width";
}

TEST_F(StaffLayoutTest, DisplayQuantizeDefaultsAndSpacing) {
    EXPECT_EQ(DefaultDisplayQuantize(7), 11);
    const DisplayGrid g = DisplayQuantizeGrid(11, 7);
    EXPECT_EQ(g.straight, 61440);
    EXPECT_EQ(g.triplet, 40960);
    EXPECT_EQ(DurationSpacing(kWhole4, 16, 16), 184);
    EXPECT_EQ(DurationSpacing(4 * kWhole4, 16, 16), 184);
    EXPECT_EQ(DurationSpacing(kQ, 16, 16), 94);
    EXPECT_EQ(DurationToValueCode(kQ), 64);
    EXPECT_EQ(DurationToValueCode(3 * kQ / 2), 65);
    EXPECT_EQ(DurationToValueCode(kTick), DurationToValueCode(60 * kTick));
}

TEST_F(StaffLayoutTest, AListThatCannotGrowEndsConsistentlyAndAsksAgain) {
    std::vector<Note> notes;
    for (int k = 0; k < 64; ++k)
        notes.push_back({k * kQ / 2, kQ / 2, 60 + k % 12});
    for (const Note& n : notes)
        Add(n);
    StaffLayoutInput in;
    in.sequence = seq;
    in.last = kBar1Pos + 8 * kWhole4;
    in.interpretation = kGrid16_24 | kOneDot;
    ScoreDisplayList list;
    list.budget = 1024;
    StaffLayoutStats stats;
    LayoutStaffRange(list, in, kNoPosition, 0, &stats);
    EXPECT_TRUE(stats.retry);
    EXPECT_LE(list.bytes.size(), 1024u);
    // Every record is whole and the walk ends at the zero size word.
    size_t at = 0;
    while (at < list.end && RecordSize(list, at))
        at = NextRecord(list, at);
    EXPECT_EQ(at, list.end);
    EXPECT_EQ(platform::le16(list.bytes.data() + list.end), 0);

    // With room the list ends with its end record; the staff-state walk keeps inside it even
    // when a distance is corrupt.
    list.budget = size_t(64) << 20;
    LayoutStaffRange(list, in, kNoPosition, 0, &stats);
    EXPECT_FALSE(stats.retry);
    size_t last = 0;
    for (size_t r = 0; r < list.end && RecordSize(list, r); r = NextRecord(list, r))
        last = r;
    EXPECT_EQ(RecordType(list, last), dobj::kEnd);
    const int32_t first_state = FindStaffStateBefore(list, kBar1Pos + 1);
    ASSERT_GE(first_state, 0);
    platform::put_le32(list.bytes.data() + size_t(first_state) + dobj::kStateDistance, 0x7FFFFFF0u);
    EXPECT_EQ(FindStaffStateBefore(list, kNoPosition), first_state);
    platform::put_le32(list.bytes.data() + size_t(first_state) + dobj::kStateDistance, 3);
    EXPECT_EQ(FindStaffStateBefore(list, kNoPosition), first_state);
}

TEST(DisplayListTest, GrowsBy1024UpTo8192AndBy8192After) {
    ScoreDisplayList l;
    l.Clear();
    std::vector<size_t> sizes;
    for (int k = 0; k < 2000; ++k) {
        ASSERT_GE(AppendDisplayObject(l, 20, dobj::kBar, 0, k), 0);
        if (sizes.empty() || sizes.back() != l.bytes.size()) sizes.push_back(l.bytes.size());
    }
    for (size_t k = 1; k < sizes.size(); ++k)
        EXPECT_EQ(sizes[k] - sizes[k - 1], sizes[k - 1] <= 8192 ? 1024u : 8192u) << sizes[k - 1];
}

} // namespace

// ---- Rests and clef changes the user put in -------------------------------------------------

class UserSignsTest : public StaffLayoutTest {
protected:
    // A user rest: a muted note whose length unit is marked as a rest (velocity byte: mute bit and
    // the vertical place, 64 the middle).
    void AddRest(int32_t at, int32_t length) {
        uint8_t units[12] = {};
        platform::put_le32(units, uint32_t(kBar1Pos + at) | 0x90);
        units[4] = 0x80 | 64, units[5] = 71;
        platform::put_le32(units + 6, (uint32_t(-length) & ~0xFFu) | attr::kUserRest);
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Pos + at, units, 2, 0), 0u);
    }
    // A clef change; `staff` 0 names none (the sequence's first staff), else the staff + 1.
    void AddClef(int32_t at, int clef, int staff = 0) {
        uint8_t units[12] = {};
        platform::put_le32(units, uint32_t(kBar1Pos + at) | 0x70);
        units[4] = uint8_t(clef), units[5] = kClefChangeKind;
        platform::put_le32(units + 6, 0x80000000u);
        units[10] = uint8_t(staff);
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Pos + at, units, 2, 2), 0u);
    }
    StaffLayoutInput Input(int bars, uint16_t word = kGrid16_24 | kOneDot) const {
        StaffLayoutInput in;
        in.sequence = seq;
        in.stave[stv::kModes] = 0x08;
        in.clef = 2;
        in.first = kBar1Pos;
        in.last = kBar1Pos + bars * bar_length;
        in.interpretation = word;
        return in;
    }
    // As Values, a user rest marked "u".
    static std::string Marked(const ScoreDisplayList& l) {
        std::string out;
        for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at)) {
            const uint8_t t = RecordType(l, at);
            if (t != dobj::kChord && t != dobj::kRest) continue;
            if (!out.empty()) out += ' ';
            if (t == dobj::kRest)
                out += "r" + std::to_string(l.bytes[at + dobj::kRestValue]) +
                       (RecordSize(l, at) >= dobj::kUserRestSize ? "u" : "");
            else
                out += "c" + std::to_string(l.bytes[at + dobj::kValue]);
        }
        return out;
    }
    // The steps of the notes (half spaces from the top line), chord by chord.
    static std::vector<int> Steps(const ScoreDisplayList& l) {
        std::vector<int> out;
        for (size_t r : Chords(l))
            out.push_back(int8_t(l.bytes[r + dobj::kNotes + dobj::kNoteStep]));
        return out;
    }
    // The clef records after the staff's start: (position from bar 1, clef).
    static std::vector<std::pair<int32_t, int>> Clefs(const ScoreDisplayList& l) {
        std::vector<std::pair<int32_t, int>> out;
        for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at))
            if (RecordType(l, at) == dobj::kClef &&
                int32_t(platform::le32(&l.bytes[at + dobj::kClefEvent])) >= 0)
                out.emplace_back(RecordPosition(l, at) - kBar1Pos, l.bytes[at + dobj::kClefNumber]);
        return out;
    }
};

// A user rest takes the place of the rests the layout would write over its span; a note wins over
// a rest at its place, and a rest under a sounding note is not shown.
TEST_F(UserSignsTest, AUserRestReplacesTheRestsItCovers) {
    struct Case {
        const char* what;
        std::vector<Note> notes;
        std::vector<std::pair<int32_t, int32_t>> rests; // (at, length)
        int bars;
        const char* values;
        bool interpreted = false;
    } cases[] = {
        {"quarter rest on beat 2", {}, {{kQ, kQ}}, 1, "r64 r64u r72"},
        {"whole rest", {}, {{0, kWhole4}}, 1, "r80u"},
        {"half rest, then a half note", {{2 * kQ, 2 * kQ}}, {{0, 2 * kQ}}, 1, "r72u c72"},
        {"dotted half rest", {}, {{0, 3 * kQ}}, 1, "r73u r64"},
        {"eighth rest between eighths",
         {{0, kQ / 2}, {kQ, kQ / 2}},
         {{kQ / 2, kQ / 2}},
         1,
         "c56 r56u c56 r56 r72"},
        {"a note at the rest's place", {{0, kQ}}, {{0, kQ}}, 1, "c64 r64 r72"},
        {"a rest under a sounding note", {{0, 2 * kQ}}, {{kQ, kQ}}, 1, "c72 r72"},
        {"a half rest across the bar line", {}, {{3 * kQ, 2 * kQ}}, 2, "r72 r64 r64u r64u r64 r72"},
        // Note ends that decide the steps do not stretch a rest to the bar's end.
        {"interpreted: quarter rest on beat 3", {{0, 2 * kQ}}, {{2 * kQ, kQ}}, 1, "c72 r64u r64", true},
        {"interpreted: quarter rest off the beat",
         {{0, 2 * kQ}},
         {{2 * kQ + kQ / 2, kQ}},
         1,
         "c72 r56 r64u r56",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSongModel();
        SetUp();
        for (const auto& [at, length] : c.rests)
            AddRest(at, length);
        for (const Note& n : c.notes)
            Add(n);
        ScoreDisplayList list;
        const uint16_t word = kGrid16_24 | kOneDot | (c.interpreted ? interp::kInterpretation : 0);
        LayoutStaffRange(list, Input(c.bars, word), kNoPosition, 0);
        EXPECT_EQ(Marked(list), c.values);
    }
}

// The rest's record names its event and carries the shift and the symbols attached to it.
TEST_F(UserSignsTest, AUserRestsRecordCarriesItsEventAndSymbols) {
    AddRest(kQ, kQ);
    Addr rest = 0;
    for (Addr e = FirstEventOfSequence(seq); e && !EventListEndsAt(e); e = NextEvent(e))
        if ((UnitStatus(e) & 0xF0) == 0x90) rest = e;
    ASSERT_NE(rest, 0u);
    ASSERT_EQ(ApplyScoreParameter(rest, 0, sp::kSymbol), 0) << "a fermata on the rest";
    ScoreDisplayList list;
    LayoutStaffRange(list, Input(1), kNoPosition, 0);
    size_t user = 0;
    for (size_t at = 0; at < list.end && RecordSize(list, at); at = NextRecord(list, at))
        if (RecordType(list, at) == dobj::kRest && RecordSize(list, at) >= dobj::kUserRestSize) user = at;
    ASSERT_GT(user, 0u);
    EXPECT_EQ(RecordPosition(list, user), kBar1Pos + kQ);
    EXPECT_EQ(int32_t(platform::le32(&list.bytes[user + dobj::kRestEvent])),
              int32_t(rest - FirstEventOfSequence(seq)));
    EXPECT_EQ(list.bytes[user + dobj::kRestSymbols], 1);
    EXPECT_EQ(RecordSize(list, user), dobj::kUserRestSize + dobj::kSymbolEntrySize);
}

// A bass clef from beat 3: that note and every later one read in it, across bar lines and a
// relayout from a resume point behind the change, until a treble clef comes back.
TEST_F(UserSignsTest, NotesAfterAClefChangeReadInTheNewClef) {
    constexpr int kTreble = 2, kBass = 1, kMiddleC = 60;
    AddClef(2 * kQ, kBass);
    AddClef(10 * kWhole4, kTreble);
    std::vector<Note> notes;
    for (int b = 0; b < 12; ++b)
        for (int k = 0; k < 8; ++k)
            notes.push_back({b * kWhole4 + k * kQ / 2, kQ / 2, kMiddleC});
    for (const Note& n : notes)
        Add(n);
    const StaffLayoutInput in = Input(12);
    ScoreDisplayList list;
    LayoutStaffRange(list, in, kNoPosition, 0);
    EXPECT_EQ(Clefs(list), (std::vector<std::pair<int32_t, int>>{{2 * kQ, kBass}, {10 * kWhole4, kTreble}}));
    const std::vector<int> steps = Steps(list);
    ASSERT_EQ(steps.size(), notes.size());
    // Middle C: a ledger line below the treble staff, above the bass staff.
    EXPECT_EQ(steps[3], -10) << "before the change";
    EXPECT_EQ(steps[4], 2) << "the change's own note";
    EXPECT_EQ(steps[8 * 9 + 7], 2) << "bars later";
    EXPECT_EQ(steps[8 * 10], -10) << "back in the treble clef";
    // The resume points keep the clef in force: a relayout from one gives the whole layout.
    const int32_t edited = kBar1Pos + 8 * kWhole4;
    const int32_t state = FindStaffStateBefore(list, edited);
    ASSERT_GT(state, 0);
    EXPECT_EQ(list.bytes[size_t(state) + dobj::kStateClef], kBass);
    const std::string whole = DumpDisplayList(list);
    RelayoutStaffFrom(list, in, edited, kNoPosition, 0);
    EXPECT_EQ(DumpDisplayList(list), whole);
    // The clef's room stands in front of the note it precedes.
    size_t clef_at = 0, chord_at = 0;
    for (size_t at = 0; at < list.end && RecordSize(list, at); at = NextRecord(list, at)) {
        if (RecordType(list, at) == dobj::kClef && RecordPosition(list, at) == kBar1Pos + 2 * kQ)
            clef_at = at;
        if (clef_at && !chord_at && RecordType(list, at) == dobj::kChord) chord_at = at;
    }
    ASSERT_GT(chord_at, clef_at);
    EXPECT_EQ(RecordPosition(list, chord_at), kBar1Pos + 2 * kQ);
    ScoreXMap map;
    map.Reset(0);
    std::vector<MergeStaff> staves(1);
    staves[0].list = &list;
    MergeStaffLists(staves, map, 0, 16, 16);
    const auto point = std::find_if(map.points.begin(), map.points.end(),
                                    [&](const XMapPoint& p) { return p.clock == kBar1Pos + 2 * kQ; });
    ASSERT_NE(point, map.points.end());
    EXPECT_EQ(point->width, int16_t(platform::le16(&list.bytes[chord_at + dobj::kFront])) +
                                int16_t(platform::le16(&list.bytes[clef_at + dobj::kClefBehind])));
}

// A clef change shows on the staff it names; unnamed on the sequence's first staff; naming a
// staff the style no longer has, on its last one.
TEST_F(UserSignsTest, AClefChangeGoesToTheStaffItNames) {
    struct Case {
        int named; // 0 none, else staff + 1
        int staff;
        bool first, last;
        bool shown;
    } cases[] = {
        {0, 0, true, false, true},  {0, 1, false, true, false}, {1, 0, true, false, true},
        {2, 0, true, false, false}, {2, 1, false, true, true},  {5, 1, false, true, true},
        {5, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "named " << c.named << " staff " << c.staff);
        ResetSongModel();
        SetUp();
        AddClef(kQ, 1, c.named);
        StaffLayoutInput in = Input(1);
        in.staff = c.staff;
        in.symbols = c.first;
        in.last_staff = c.last;
        ScoreDisplayList list;
        LayoutStaffRange(list, in, kNoPosition, 0);
        EXPECT_EQ(Clefs(list).size(), c.shown ? 1u : 0u);
    }
}

// A clef change at the staff's very start is the clef the staff starts with, not a second one.
TEST_F(UserSignsTest, AClefChangeAtTheStartIsTheStartingClef) {
    AddClef(0, 1);
    Add({0, kQ, 60});
    ScoreDisplayList list;
    LayoutStaffRange(list, Input(1), kNoPosition, 0);
    int clefs = 0;
    for (size_t at = 0; at < list.end && RecordSize(list, at); at = NextRecord(list, at))
        clefs += RecordType(list, at) == dobj::kClef;
    EXPECT_EQ(clefs, 1);
    EXPECT_EQ(Clefs(list), (std::vector<std::pair<int32_t, int>>{{0, 1}})) << "it names its event";
    EXPECT_EQ(Steps(list), std::vector<int>{2}) << "middle C in the bass clef";
}

// ---- Octave lines -----------------------------------------------------------------------------

class OctaveLineTest : public UserSignsTest {
protected:
    // An octave line of `value` over [at, at + length); `staff` 0 names none, else the staff + 1.
    void AddOctave(int32_t at, int32_t length, int value, int staff = 0) {
        uint8_t units[12] = {};
        platform::put_le32(units, uint32_t(kBar1Pos + at) | 0x70);
        units[4] = uint8_t(value), units[5] = kOctaveLineKind;
        platform::put_le32(units + 6, (uint32_t(-length) & ~0xFFu) | 0x80000080u);
        units[10] = uint8_t(staff);
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Pos + at, units, 2, 2), 0u);
    }
    void Eighths(int bars, int pitch) {
        for (int b = 0; b < bars; ++b)
            for (int k = 0; k < 8; ++k)
                Add({b * kWhole4 + k * kQ / 2, kQ / 2, pitch});
    }
};

// The notes under an octave line are written the octaves it names lower (up) or higher (down):
// its start's note, across bar lines, up to the note at its end, which reads as before.
TEST_F(OctaveLineTest, NotesUnderTheLineAreWrittenByItsOctaves) {
    constexpr int kC5 = 72, kC5Step = -3; // a space below the treble staff's top line, three steps
    struct Case {
        int value, shift; // half spaces the notes move
    } cases[] = {{0, 0}, {1, -7}, {2, -14}, {3, 7}, {4, 14}, {7, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ResetSongModel();
        SetUp();
        AddOctave(kQ, 2 * kWhole4, c.value); // from bar 1 beat 2 to bar 3 beat 2
        Eighths(4, kC5);
        ScoreDisplayList list;
        LayoutStaffRange(list, Input(4), kNoPosition, 0);
        const std::vector<int> steps = Steps(list);
        ASSERT_EQ(steps.size(), 32u);
        EXPECT_EQ(steps[1], kC5Step) << "before the line";
        EXPECT_EQ(steps[2], kC5Step + c.shift) << "its first note";
        EXPECT_EQ(steps[8 + 5], kC5Step + c.shift) << "a bar on";
        EXPECT_EQ(steps[16 + 1], kC5Step + c.shift) << "its last note";
        EXPECT_EQ(steps[16 + 2], kC5Step) << "the note at its end";
        int begins = 0, ends = 0;
        for (size_t at = 0; at < list.end && RecordSize(list, at); at = NextRecord(list, at)) {
            begins += RecordType(list, at) == dobj::kOctaveBegin;
            ends += RecordType(list, at) == dobj::kOctaveEnd;
        }
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(OctaveShiftInForce(list, kBar1Pos + kWhole4), std::min(c.value, 4));
        EXPECT_EQ(OctaveShiftInForce(list, kBar1Pos + 2 * kWhole4 + kQ), 0);
    }
}

// A relayout from a resume point inside the line keeps its shift: the same list as a whole layout.
TEST_F(OctaveLineTest, ARelayoutInsideTheLineKeepsItsShift) {
    AddOctave(kQ, 8 * kWhole4, 1);
    Eighths(12, 72);
    const StaffLayoutInput in = Input(12);
    ScoreDisplayList list;
    LayoutStaffRange(list, in, kNoPosition, 0);
    const int32_t edited = kBar1Pos + 6 * kWhole4;
    const int32_t state = FindStaffStateBefore(list, edited);
    ASSERT_GT(state, 0);
    ASSERT_GT(RecordPosition(list, size_t(state)), kBar1Pos + kQ);
    EXPECT_EQ(list.bytes[size_t(state) + dobj::kStateOctave], 1);
    const std::string whole = DumpDisplayList(list);
    RelayoutStaffFrom(list, in, edited, kNoPosition, 0);
    EXPECT_EQ(DumpDisplayList(list), whole);
    EXPECT_EQ(Steps(list)[8 * 7], -10) << "still an octave lower";
}

// An octave line goes on the staff it names, as a clef change; unnamed on the staff with the
// sequence's symbols.
TEST_F(OctaveLineTest, ALineGoesOnTheStaffItNames) {
    struct Case {
        int named, staff;
        bool symbols, last, shifted;
    } cases[] = {{0, 0, true, false, true},
                 {0, 1, false, true, false},
                 {2, 0, true, false, false},
                 {2, 1, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "named " << c.named << " staff " << c.staff);
        ResetSongModel();
        SetUp();
        AddOctave(0, kWhole4, 3, c.named);
        Add({0, kQ, 48});
        StaffLayoutInput in = Input(1);
        in.staff = c.staff;
        in.symbols = c.symbols;
        in.last_staff = c.last;
        ScoreDisplayList list;
        LayoutStaffRange(list, in, kNoPosition, 0);
        const int plain = -17; // C3 below the treble staff
        EXPECT_EQ(Steps(list), std::vector<int>{c.shifted ? plain + 7 : plain});
    }
}
