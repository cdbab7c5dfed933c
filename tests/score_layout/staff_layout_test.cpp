// The staff layout pass: note values of steps by bar, beat and grid, ties, rests, beams, chord
// seconds and accidentals, as the display list gives them; and the list's own rules (growth,
// the staff-state walk, a list that cannot grow).
#include "score/layout/staff_layout.h"

#include <sstream>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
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
    // Without the staff's beaming switch every short chord stands alone with a flag.
    ResetSongModel();
    SetUp();
    const ScoreDisplayList l = Layout({{0, kQ / 2}, {kQ / 2, kQ / 2}}, kGrid16_24 | kOneDot, 1, 0);
    for (size_t at : Chords(l))
        EXPECT_EQ(l.bytes[at + dobj::kBeams], 0);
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
