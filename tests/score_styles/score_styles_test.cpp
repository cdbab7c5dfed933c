// Score styles: the records and templates, the default set, lookup and order, the automatic
// choice, normalizing, copying into sequences, naming, repair and deletion, the channel split,
// drum groups, and the styles' round trip through a song file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/file/song_file.h"
#include "song_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::score;
using namespace mizar::song;
using mizar::platform::le16;

// Exercises score styles as variable-length records in a song table, from creation and lookup to
// normalizing, copying into sequences, repair, deletion and saving. A style's number is its byte
// offset in the table, so numbers go up in steps of 4 and a deleted style leaves a gap. A record
// is a 52-byte header followed by 40 bytes per stave, and the part from byte 38 on is the area
// that a sequence receives as its own copy. The tests change records through raw pointers, then
// call the function under test and look the record up again. Settings and style state are reset
// before each test, and message tests read the application's alert log.
class ScoreStylesTest : public songtest::SongTest {
protected:
    void SetUp() override {
        songtest::SongTest::SetUp();
        ResetScoreSettingsState();
        ResetScoreStyleState();
    }
    // Deleted styles give a null pointer and are passed over, and of equal names the first wins.
    // The result is -1 when nothing matches. GetScoreStyle turns that into the default style, so a
    // misspelt name in a test reads the default's bytes and does not crash.
    int32_t StyleNamed(const std::string& name) {
        for (int32_t n = 0; n < int32_t(TableByteSize(kTableScoreStyles)); n += 4)
            if (const uint8_t* p = ScoreStylePtr(n); p && StyleName(p) == name) return n;
        return -1;
    }
    // Follows the sorted order one style at a time until a negative number ends it. Style 0 is not
    // part of this walk.
    std::vector<std::string> SortedNames() {
        std::vector<std::string> out;
        for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle); n >= 0; n = NextScoreStyleSorted(n))
            out.push_back(StyleName(GetScoreStyle(n)));
        return out;
    }
    // A new sequence that is no folder.
    int32_t PlainSequence() {
        int32_t n = CreateNamedSequence("notes");
        EXPECT_GT(n, 0);
        // Clears the folder bit so that the new sequence counts as one that holds notes.
        song->ptr(SequenceByNumber(n))[seq::kFolderByte] &= uint8_t(~seq::kFolderBit);
        return n;
    }
    // A sequence with notes of the given pitches (and a sustain on channel 1 when asked).
    int32_t SequenceWith(std::initializer_list<int> pitches, bool sustain = false) {
        int32_t n = PlainSequence();
        int i = 0;
        for (int p : pitches) {
            const int32_t at = 0x961000 + i++ * 0x1000;
            // A note takes two units. The second has the top bit of its word set, which is how the
            // split test below tells it from the start of an event.
            auto m = songtest::Model(
                {{songtest::Word(at, 0x90), 100, uint8_t(p)}, {uint32_t(0x80000000u | 0x3c00), 0, 0}});
            EXPECT_NE(InsertEventSorted(kTableSequences, n, at, m.data(), 2, 0), 0u);
        }
        if (sustain) {
            // Controller 64 with value 127 is the MIDI sustain pedal held down.
            auto m = songtest::Model({{songtest::Word(0x960000, 0xB0), 127, 64}});
            EXPECT_NE(InsertEventSorted(kTableSequences, n, 0x960000, m.data(), 1, 0), 0u);
        }
        return n;
    }
    // The length comes from the record's own first word. The bytes are copied because the pointer
    // belongs to the song's arena, which a later call may change.
    std::vector<uint8_t> Bytes(int32_t style) {
        const uint8_t* p = GetScoreStyle(style);
        return std::vector<uint8_t>(p, p + int16_t(le16(p)));
    }
    // Turns each logged alert into one string with its lines joined by '|', so a test can compare
    // the whole log in one step.
    std::vector<std::string> Alerts() {
        std::vector<std::string> out;
        for (const auto& a : mizar::app::AlertTestLog()) {
            std::string t;
            for (const auto& l : a.lines)
                t += (t.empty() ? "" : "|") + l;
            out.push_back(t);
        }
        return out;
    }
    // Staves count from 0. Stave 2, for example, starts at 52 + 80 = 132.
    static const uint8_t* Stave(const uint8_t* style, int k) { return style + sty::kHeader + 40 * k; }
};

TEST_F(ScoreStylesTest, NewRecordsCopyTheirTemplatesAndRepeatTheBassStave) {
    struct Case {
        int staves, size, count;
    };
    // The size is 52 + 40 per stave, so 5 staves give 252. Zero staves is a valid empty style, but
    // a negative count makes one stave. The area is 38 bytes shorter than the record: 92 gives 54.
    for (Case c : {Case{0, 52, 0}, Case{1, 92, 1}, Case{2, 132, 2}, Case{5, 252, 5}, Case{-3, 92, 1}}) {
        Addr r = NewScoreStyleRecord("Five", c.staves);
        ASSERT_NE(r, 0u);
        const uint8_t* p = song->ptr(r);
        EXPECT_EQ(int16_t(le16(p)), c.size) << c.staves;
        EXPECT_EQ(le16(p + sty::kArea), c.size - 38) << c.staves;
        EXPECT_EQ(StaveCount(p), c.count);
        EXPECT_EQ(StyleName(p), "Five");
        if (c.staves == 5) {
            for (int k = 2; k < 5; ++k)
                EXPECT_EQ(std::memcmp(Stave(p, k), Stave(TwoStaveTemplate(), 1), 40), 0) << "stave " << k;
        }
    }
    const uint8_t* bass = Stave(TwoStaveTemplate(), 1);
    EXPECT_EQ(bass[stv::kFlags], 0x3F);
    EXPECT_EQ(bass[stv::kEnds], 0x38);
    EXPECT_EQ(bass[stv::kClef], 1);
    EXPECT_EQ(bass[stv::kHigh], 59);
    Sound();
}

TEST_F(ScoreStylesTest, InvalidNumbersGiveTheDefaultStyle) {
    ASSERT_EQ(CreateDefaultScoreStyles(), 31);
    // 6 is no multiple of 4, the negative numbers lie before the table and 1 << 20 far behind it.
    // Each must return the very same default record, so the pointers are compared and not the
    // contents.
    for (int32_t n : {6, -4, 1 << 20, -1})
        EXPECT_EQ(GetScoreStyle(n), DefaultScoreStyle()) << n;
    EXPECT_NE(GetScoreStyle(4), DefaultScoreStyle());
    ASSERT_EQ(seqdelete(kTableScoreStyles, 8), 0);
    EXPECT_FALSE(IsScoreStyleValid(8));
    EXPECT_EQ(GetScoreStyle(8), DefaultScoreStyle());
    // The name text tells the cases apart where GetScoreStyle does not: an emptied slot, a number
    // that fits no slot, and -4 with a message of its own. The trailing blanks are part of the
    // texts.
    EXPECT_EQ(ScoreStyleNameText(8), "(deleted)  ");
    EXPECT_EQ(ScoreStyleNameText(6), "(unknown)   ");
    EXPECT_EQ(ScoreStyleNameText(-4), "**** DUPLICATE! ****");
}

TEST_F(ScoreStylesTest, TheDefaultSetIsMadeOnceAutoFirst) {
    ASSERT_EQ(CreateDefaultScoreStyles(), 31);
    EXPECT_EQ(CreateDefaultScoreStyles(), 0) << "a song with styles keeps them";
    EXPECT_EQ(StyleName(GetScoreStyle(0)), " Auto");
    // 31 styles take the numbers 0 to 120, so the last one is 30 * 4.
    EXPECT_EQ(StyleName(GetScoreStyle(30 * 4)), " Lead Sheet");
    // " Piano" normalizes to the two-stave template's split.
    const uint8_t* piano = GetScoreStyle(4);
    EXPECT_EQ(StyleName(piano), " Piano");
    EXPECT_EQ(Stave(piano, 0)[stv::kLow], 60);
    EXPECT_EQ(Stave(piano, 1)[stv::kHigh], 59);
    // A voice on the staff above takes its layout; channels are stored less one.
    const uint8_t* p12 = GetScoreStyle(StyleNamed("Piano 1+2/3"));
    EXPECT_EQ(int8_t(Stave(p12, 1)[stv::kChannel]), 1);
    EXPECT_EQ(Stave(p12, 1)[stv::kFlags] & stv::kNewStave, 0);
    EXPECT_EQ(Stave(p12, 1)[stv::kClef], 2);
    // The mask has one bit per channel. Channel 3 is stored as 2 and so becomes bit 2.
    EXPECT_EQ(le16(Stave(p12, 2) + stv::kMask), 1u << 2);
    const uint8_t* drums = GetScoreStyle(StyleNamed("Drums"));
    EXPECT_EQ(drums[sty::kKind], sty::kMapped);
    EXPECT_EQ(Stave(drums, 0)[stv::kClef], 15);
    EXPECT_EQ(int8_t(Stave(drums, 4)[stv::kTranspose]), -8);
    EXPECT_EQ(Stave(GetScoreStyle(StyleNamed("Guitar")), 0)[stv::kClef], 28);
    Sound();
}

TEST_F(ScoreStylesTest, SortedByKindThenNamesIgnoringCaseAtTheFirstDifference) {
    // Style 0 is left out of the walk: it comes first and is no part of the order.
    NewScoreStyleRecord("zero", 1);
    for (const char* n : {"b", "A", "a", "ab", "a"})
        NewScoreStyleRecord(n, 1);
    // NewScoreStyle returns the style's number, while NewScoreStyleRecord returns an address. The
    // name begins with "0" and would sort first among the names, so its last place shows that the
    // kind is compared before the name.
    int32_t mapped = NewScoreStyle("0 mapped", 1);
    ScoreStylePtr(mapped)[sty::kKind] = sty::kMapped;
    EXPECT_EQ(SortedNames(), (std::vector<std::string>{"a", "a", "ab", "A", "b", "0 mapped"}));
    // Equal names keep their table order: the later "a" (the fifth style) comes second.
    EXPECT_EQ(NextScoreStyleSorted(NextScoreStyleSorted(kFirstSortedStyle)), 20);
    EXPECT_EQ(SortScoreStyles(), 0) << "style 0 kept first outside the score windows";
}

TEST_F(ScoreStylesTest, AutomaticStyleFollowsTheNoteRange) {
    ASSERT_EQ(CreateDefaultScoreStyles(), 31);
    struct Case {
        std::vector<int> pitches;
        const char* style;
    };
    // The choice depends on the lowest and highest note: 40 to 70 needs two staves, 40 to 50 fits
    // the bass, and 30 to 40 goes to the contrabass. A sequence without notes gets the treble
    // style.
    const Case cases[] = {
        {{40, 70}, " Piano"}, {{60, 64}, " Treble"},    {{}, " Treble"},
        {{40, 50}, " Bass"},  {{30, 40}, "Contrabass"}, {{72, 90}, " Treble+8"},
    };
    for (const Case& c : cases) {
        int32_t n = PlainSequence();
        for (size_t i = 0; i < c.pitches.size(); ++i) {
            auto m = songtest::Model({{songtest::Word(0x960000, 0x90), 100, uint8_t(c.pitches[i])},
                                      {uint32_t(0x80000000u | 0x3c00), 0, 0}});
            ASSERT_NE(InsertEventSorted(kTableSequences, n, 0x960000, m.data(), 2, 0), 0u);
        }
        EXPECT_EQ(StyleName(GetScoreStyle(ChooseAutoScoreStyle(n))), c.style) << c.pitches.size();
    }
}

// Two staves share channel 0 with a split at 60, so normalizing gives the upper one 60 to 127 and
// the lower one 0 to 59. It also works out the channel masks and moves the end of the brace to the
// last stave that belongs to it.
TEST_F(ScoreStylesTest, NormalizingSplitsSharedChannelsAndClosesGroups) {
    int32_t n = NewScoreStyle("split", 3);
    uint8_t* p = ScoreStylePtr(n);
    for (int k = 0; k < 2; ++k) {
        uint8_t* r = p + sty::kHeader + 40 * k;
        r[stv::kChannel] = 0;
        r[stv::kSplit] = 60;
    }
    uint8_t* third = p + sty::kHeader + 80;
    third[stv::kChannel] = 4;
    // A brace from stave 1 to 3.
    third[stv::kFlags] = 0x07 | stv::kBrace;
    (p + sty::kHeader + 40)[stv::kFlags] = 0x07 | stv::kBrace;
    (p + sty::kHeader + 40)[stv::kEnds] = 0x38;
    // The record is looked up again after normalizing, so the checks do not depend on a pointer
    // taken before the call.
    NormalizeScoreStyle(n);
    p = ScoreStylePtr(n);
    EXPECT_EQ(Stave(p, 0)[stv::kLow], 60);
    EXPECT_EQ(Stave(p, 0)[stv::kHigh], 127);
    EXPECT_EQ(Stave(p, 1)[stv::kLow], 0);
    EXPECT_EQ(Stave(p, 1)[stv::kHigh], 59);
    EXPECT_EQ(le16(Stave(p, 0) + stv::kMask), 1u);
    EXPECT_EQ(le16(Stave(p, 2) + stv::kMask), 1u << 4);
    EXPECT_EQ(Stave(p, 1)[stv::kEnds] & stv::kGroupBits, 0) << "the group goes on below";
    EXPECT_EQ(Stave(p, 2)[stv::kEnds] & stv::kGroupBits, stv::kBrace);
    // Channel -1 takes every channel no other stave claims.
    (p + sty::kHeader + 80)[stv::kChannel] = 0xFF;
    NormalizeScoreStyle(n);
    // Staves 0 and 1 both claim channel 0, so the stave with -1 gets the other fifteen: 0xFFFF
    // without bit 0 is 0xFFFE.
    EXPECT_EQ(le16(Stave(ScoreStylePtr(n), 2) + stv::kMask), 0xFFFEu);
    // Counts beyond the record are bounded by its size.
    std::vector<uint8_t> area(14 + 40, 0);
    // The area has room for its 14-byte head and one stave, yet byte 3 claims 63. The size passed
    // in must stop the loop after the first stave, or it would write far past the vector.
    area[3] = 63;
    FinishStyleStaves(area.data(), area.size());
    EXPECT_EQ(area[14] & 0x06, 0x06);
}

// The sequence starts without a score area. Copying a style puts one in front of the events, and
// copying a smaller style shrinks it again. In both directions the events must come out unchanged.
TEST_F(ScoreStylesTest, StyleToSeqCopiesTheAreaAndResizesIt) {
    NewScoreStyle(" Auto", 1);
    int32_t big = NewScoreStyle("big", 4), small = NewScoreStyle("small", 1);
    int32_t s = SequenceWith({60, 62});
    const auto before = songtest::Units(kTableSequences, s);
    // The first word of a sequence record tells where its events start, so it has to move by
    // exactly the size of the area: 54 bytes for one stave.
    const int sevstart = int16_t(le16(song->ptr(SequenceByNumber(s))));
    ASSERT_EQ(StyleToSeq(big, s), 1);
    Addr h = SequenceByNumber(s);
    EXPECT_EQ(le16(song->ptr(h) + seqscore::kAreaSize), 14 + 160);
    EXPECT_EQ(le16(song->ptr(h) + seqscore::kStyle), big);
    EXPECT_EQ(std::memcmp(ScoreAreaOfSequence(s), GetScoreStyle(big) + 38, 174), 0);
    EXPECT_EQ(songtest::Units(kTableSequences, s), before) << "the events stay";
    ASSERT_EQ(StyleToSeq(small, s), 1);
    // The sequence is looked up again because resizing its area may have moved the record.
    h = SequenceByNumber(s);
    EXPECT_EQ(le16(song->ptr(h) + seqscore::kAreaSize), 54);
    EXPECT_EQ(int16_t(le16(song->ptr(h))), sevstart + 54);
    EXPECT_EQ(songtest::Units(kTableSequences, s), before);
    // Editing a style reaches every sequence that uses it.
    ScoreStylePtr(small)[sty::kHeader + stv::kClef] = 7;
    // Returns the number of sequences updated. Each one holds its own copy of the area, so a
    // changed style does not show in them until this call.
    EXPECT_EQ(ApplyScoreStyleToSequences(small), 1);
    EXPECT_EQ(ScoreAreaOfSequence(s)[14 + stv::kClef], 7);
    Sound();
}

TEST_F(ScoreStylesTest, StyleToSeqThatCannotGrowLeavesTheSequenceAlone) {
    NewScoreStyle(" Auto", 1);
    // 63 staves need an area of 14 + 63 * 40 = 2,534 bytes, more than the filled arena can still
    // give.
    int32_t big = NewScoreStyle("big", 63);
    int32_t s = SequenceWith({60});
    song->growable = false;
    // Fill the arena so that the area cannot be made.
    for (int32_t size : {2000, 200, 20})
        while (AllocMasterPointer(kTableTextBlocks, size)) {
        }
    // Cleared only after the arena is full, so that an alert found below comes from StyleToSeq and
    // not from the failed allocations.
    mizar::app::AlertTestReset();
    const Addr h = SequenceByNumber(s);
    std::vector<uint8_t> header(song->ptr(h), song->ptr(h) + 178);
    const auto units = songtest::Units(kTableSequences, s);
    EXPECT_EQ(StyleToSeq(big, s), 0);
    EXPECT_EQ(std::vector<uint8_t>(song->ptr(SequenceByNumber(s)), song->ptr(SequenceByNumber(s)) + 178),
              header);
    EXPECT_EQ(songtest::Units(kTableSequences, s), units);
    ASSERT_FALSE(Alerts().empty());
}

TEST_F(ScoreStylesTest, CopiesAreNamedWithinTheirFields) {
    auto names = [](std::vector<std::string> v) {
        // The list is captured by value because the returned function outlives the parameter. It
        // answers with an empty optional past the last name, which ends the search.
        return [v](int k) -> std::optional<std::string> {
            if (k >= int(v.size())) return std::nullopt;
            return v[size_t(k)];
        };
    };
    struct Case {
        std::string name;
        std::vector<std::string> existing;
        std::string want;
    };
    const std::string long23(23, 'x');
    // A number at the end is raised past the highest one in use, so "Str.3" leads to "Str.4". The
    // ".0" of "v1.0" does not count as a copy number and gets ".1" added. A name of 23 characters
    // loses two to make room for its suffix.
    const Case cases[] = {
        {"Str", {"Str", "Str.3", "Other"}, "Str.4"},
        {"Str.2", {"Str.2"}, "Str.3"},
        {"New", {"Str"}, "New"},
        {"v1.0", {"v1.0"}, "v1.0.1"},
        {long23, {long23}, mizar::test::Cat({std::string(21, 'x'), ".1"})},
    };
    for (const Case& c : cases) {
        const std::string got = MakeUniqueStyleName(c.name, 24, names(c.existing));
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_LE(got.size(), 23u);
    }
    // "*copied" replaces the first '*' and is cut to the field.
    int32_t n = NewScoreStyle("*New Style", 1);
    int32_t copy = CreateScoreStyle(n, 1);
    EXPECT_EQ(StyleName(GetScoreStyle(copy)), "*copiedNew Style");
    // The '*' is the 17th of 23 characters. Putting "*copied" in its place already fills all 23,
    // so the rest of the old name is dropped.
    SetStyleName(ScoreStylePtr(n), "1234567890123456*890123");
    copy = CreateScoreStyle(n, 1);
    EXPECT_EQ(StyleName(GetScoreStyle(copy)), "1234567890123456*copied");
    EXPECT_EQ(GetScoreStyle(copy)[14 + 23], 0);
}

TEST_F(ScoreStylesTest, RepairCutsOrDeletesDamagedRecords) {
    NewScoreStyle("zero", 1);
    // Size 140 holding 2 staves: cut to 132.
    Addr r = AllocMasterPointer(kTableScoreStyles, 140);
    ASSERT_NE(r, 0u);
    // The allocation returns the address of a table entry, which in turn holds the address of the
    // record, hence the extra read.
    uint8_t* p = song->ptr(ReadU32(song, r));
    std::memcpy(p, TwoStaveTemplate(), 132);
    // The template's own size word says 132, so it is overwritten to claim the 8 surplus bytes.
    // The repair must bring it back to 132 and set the area size to 132 - 38 = 94.
    mizar::platform::put_le16(p, 140);
    SetStyleName(p, "long");
    // 70 bytes and no staves: deleted.
    r = AllocMasterPointer(kTableScoreStyles, 70);
    p = song->ptr(ReadU32(song, r));
    std::memcpy(p, EmptyStyleTemplate(), 52);
    mizar::platform::put_le16(p, 70);
    SetStyleName(p, "odd");
    int32_t sound = NewScoreStyle("sound", 2);
    mizar::app::AlertTestReset();
    EXPECT_EQ(RepairAllScoreStyles(), 3);
    EXPECT_EQ(Alerts(),
              (std::vector<std::string>{"Score Style fixed:|long|1", "Bad Score Style deleted:|odd"}));
    EXPECT_EQ(int16_t(le16(GetScoreStyle(4))), 132);
    EXPECT_EQ(le16(GetScoreStyle(4) + 38), 94);
    EXPECT_FALSE(IsScoreStyleValid(8));
    EXPECT_EQ(int16_t(le16(GetScoreStyle(sound))), 132);
    Sound();
}

TEST_F(ScoreStylesTest, DeletionRefusesStylesInUse) {
    ASSERT_EQ(CreateDefaultScoreStyles(), 31);
    // Three sequences use style 8, and that number must appear in the refusal. Style 0 is refused
    // for being the default, whether it is used or not.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(StyleToSeq(8, SequenceWith({60})), 1);
    mizar::app::AlertTestReset();
    EXPECT_EQ(DeleteScoreStyle(8), 0);
    EXPECT_EQ(DeleteScoreStyle(0), 0);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Style is used by 3 Sequence(s)|- can't delete it.",
                                                  "Can't delete the default style."}));
    EXPECT_TRUE(IsScoreStyleValid(8));
    EXPECT_EQ(DeleteScoreStyle(12), 1);
    EXPECT_FALSE(IsScoreStyleValid(12));
    // Used styles are marked, the rest can go in one batch.
    EXPECT_GE(MarkUsedScoreStyles(), 1);
    EXPECT_TRUE(GetScoreStyle(8)[sty::kFlags] & sty::kInUse);
    // Of the 31 styles, 12 is already gone, 0 is the default and 8 is marked as used, which leaves
    // 28 to delete. The marking has to run first, because the batch goes by those marks.
    EXPECT_EQ(ScoreStyleBatchOp(batch::kDelete | batch::kSkipUsed), 28);
    EXPECT_TRUE(IsScoreStyleValid(0));
    EXPECT_TRUE(IsScoreStyleValid(8));
    for (int32_t n = 16; n < 31 * 4; n += 4)
        EXPECT_FALSE(IsScoreStyleValid(n)) << n;
    Sound();
}

TEST_F(ScoreStylesTest, SplitMovesNotesAndSustainToTheStaveChannels) {
    ASSERT_EQ(CreateDefaultScoreStyles(), 31);
    int32_t s = SequenceWith({48, 60, 72}, true);
    ASSERT_EQ(StyleToSeq(StyleNamed("Piano 1/3"), s), 1);
    // With the split at 60, only the note at 48 lies below it; 60 itself stays on channel 1. The
    // sustain moves to the lower stave's channel too, which makes two changes.
    EXPECT_EQ(SplitToChannels(s, 60, false), 2) << "the note at 48 goes to channel 3, the sustain too";
    std::vector<int> channels;
    for (const auto& u : songtest::Units(kTableSequences, s))
        if (!(u.word & 0x80000000u)) channels.push_back(int(u.word & 0xFF));
    EXPECT_EQ(channels, (std::vector<int>{0xB2, 0x92, 0x90, 0x90}));
    EXPECT_EQ(SplitToChannels(s, 60, false), 0) << "nothing left to move";
    ASSERT_EQ(StyleToSeq(StyleNamed(" Treble"), s), 1);
    EXPECT_EQ(SplitToChannels(s, 60, false), 0) << "one stave: no split";
}

TEST_F(ScoreStylesTest, StaveInsertionByRowKind) {
    int32_t empty = NewScoreStyle("empty", 0);
    // Returns the number of bytes added, one stave of 40. The style had no staves, so the row
    // number 5 lies past its end and the stave still becomes the first one.
    EXPECT_EQ(InsertScoreStave(empty, 5, 7), 40);
    const uint8_t* p = GetScoreStyle(empty);
    EXPECT_EQ(int16_t(le16(p)), 92);
    EXPECT_EQ(StaveCount(p), 1);
    // Byte 0 is left out of the comparison, and only the following 11 bytes must match the default
    // stave.
    EXPECT_EQ(std::memcmp(Stave(p, 0) + 1, DefaultStave() + 1, 11), 0);
    // Row -1 puts the new stave after the existing one, where it is found at index 1.
    EXPECT_EQ(InsertScoreStave(empty, -1, 3), 40);
    p = GetScoreStyle(empty);
    EXPECT_EQ(Stave(p, 1)[stv::kFlags] & 7, 3);
    EXPECT_EQ(Stave(p, 1)[stv::kClef], 2) << "a voice takes its stave's clef when normalized";
    int32_t mapped = NewScoreStyle("mapped", 0);
    ScoreStylePtr(mapped)[sty::kKind] = sty::kMapped;
    EXPECT_EQ(InsertScoreStave(mapped, 0, 7), 40);
    EXPECT_EQ(Stave(GetScoreStyle(mapped), 0)[stv::kClef], 11);
    EXPECT_EQ(Stave(GetScoreStyle(mapped), 0)[stv::kModes], 4);
    Sound();
}

TEST_F(ScoreStylesTest, HalfStepsAndDrumGroups) {
    struct Case {
        int value;
        const char* text;
    };
    // The value is halved. -1 is the delicate case: its whole part is 0, so the minus sign has to
    // be written separately to give "-0.5".
    for (Case c : {Case{-1, "-0.5"}, Case{40, "20"}, Case{7, "3.5"}, Case{-25, "-12.5"}, Case{0, "0"},
                   Case{-18, "-9"}})
        EXPECT_EQ(FormatHalfSteps(c.value), c.text) << c.value;
    InitDrumGroupNames();
    EXPECT_EQ(DrumGroupName(0), "Kick");
    EXPECT_EQ(DrumGroupName(7), "Bongos");
    EXPECT_EQ(DrumGroupName(8), "* New Group");
    EXPECT_EQ(DrumGroupName(-1), "----");
    EXPECT_EQ(DrumGroupName(64), "----");
    EXPECT_EQ(CountDrumGroups(), 8);
    RenameDrumGroup(20, "Claps");
    // The count reaches up to the highest named group, so naming group 20 gives 21 although the
    // groups from 8 to 19 have no names of their own.
    EXPECT_EQ(CountDrumGroups(), 21);
    EXPECT_EQ(DrumGroupName(20), "Claps");
    // The note nearest a position among the voices' groups.
    std::vector<uint8_t> table(128 * 32, 0xFF);
    for (int note = 0; note < 128; ++note)
        table[size_t(note) * 32 + 9] = 0xFF;
    // Each note has a 32-byte row, with its group in byte 9 and its signed position in byte 8.
    // Notes 38 and 40 both belong to group 1, at positions -4 and 0.
    table[38 * 32 + 9] = 1, table[38 * 32 + 8] = uint8_t(-4);
    table[40 * 32 + 9] = 1, table[40 * 32 + 8] = 0;
    int32_t n = NewScoreStyle("d", 1);
    uint8_t* p = ScoreStylePtr(n);
    p[sty::kKind] = sty::kMapped;
    p[sty::kHeader + stv::kChannel] = 1;
    p[sty::kHeader + stv::kTranspose] = 0;
    // Position -3 is one step from note 38 and three from note 40, so 38 wins.
    EXPECT_EQ(FindDrumNoteAtPosition(-3, table.data(), p, 0, false), 38);
    EXPECT_EQ(FindDrumNoteAtPosition(0, table.data(), p, 0, false), 40);
    p[sty::kHeader + stv::kChannel] = 0xFF;
    // With no group set on the only voice, nothing may match, not even the rows whose group byte
    // is also 0xFF.
    EXPECT_EQ(FindDrumNoteAtPosition(0, table.data(), p, 0, false), -1);
}

TEST_F(ScoreStylesTest, EditedStylesSurviveASaveByteForByte) {
    mizar::score::InstallScoreStyleServices();
    ASSERT_EQ(CreateDefaultScoreStyles(), 31);
    ASSERT_EQ(InsertScoreStave(8, 1, 3), 40);
    SetStyleName(ScoreStylePtr(12), "edited");
    ASSERT_EQ(StyleToSeq(8, SequenceWith({60})), 1);
    std::vector<std::vector<uint8_t>> before;
    // Taken after all the edits, and before the image is made, so the snapshot includes the
    // inserted stave, the new name and whatever StyleToSeq left in the records.
    for (int32_t n = 0; n < 31 * 4; n += 4)
        before.push_back(Bytes(n));
    const std::string image = file::SongFileImage(song);
    SongArena* loaded =
        file::OpenSongImage(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()));
    ASSERT_NE(loaded, nullptr);
    song = loaded;
    for (int32_t n = 0; n < 31 * 4; n += 4) {
        std::vector<uint8_t> now = Bytes(n);
        EXPECT_EQ(now, before[size_t(n / 4)]) << "style " << n;
    }
}

} // namespace
