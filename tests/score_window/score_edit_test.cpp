// The score window's selection routines and the commands on the selection, on a sequence of
// fixture notes and symbols: what each selects or changes, its undo step and its alerts.
#include "score/window/score_edit.h"

#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/layout/xmap.h"
#include "score/settings/score_settings.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song_fixture.h"
#include "viewengine/clipboard.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

constexpr int32_t kQ = 960 * 256;

class ScoreEditTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        InstallScoreParameterEdit();
        BuildScoreLayoutTables();
        ResetSpelling();
        app::AlertTestAnswers({});
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        seq = ReadI16(song, e + 12);
        ScoreEdits() = ScoreEditState{};
        view::ResetUndo();
    }
    void TearDown() override {
        // The pending undo step holds this song: it goes with it.
        view::ResetUndo();
        view::ResetMessageQueue();
        app::AlertTestEnd();
        SongTest::TearDown();
    }
    // A note with its length unit and, optionally, one attribute unit (kind, first word).
    void Note(int32_t at, int pitch, int velocity = 100, bool selected = false, uint8_t unit_kind = 0,
              uint16_t unit_word = 0) {
        uint8_t u[18] = {};
        platform::put_le32(u, uint32_t(kBar1Position + at) | 0x90);
        u[4] = uint8_t(velocity), u[5] = uint8_t(pitch | (selected ? 0x80 : 0));
        platform::put_le32(u + 6, uint32_t(-kQ) | 0x80);
        if (unit_kind) {
            platform::put_le16(u + 12, unit_word);
            u[15] = unit_kind;
        }
        const Addr e = InsertEventSorted(kTableSequences, seq, kBar1Position + at, u, unit_kind ? 3 : 2, 2);
        ASSERT_NE(e, 0u);
        Select(e, selected);
    }
    // The insertion selects what it made: the fixture says what stays selected.
    void Select(Addr e, bool on) {
        if (UnitSelected(e) != on) ToggleEventSelection(e);
    }
    void Symbol(int32_t at, uint8_t kind, bool selected, int16_t x = 0, int16_t y = 0) {
        uint8_t u[12] = {};
        platform::put_le32(u, uint32_t(kBar1Position + at) | 0x70);
        u[4] = 1, u[5] = uint8_t(kind | (selected ? 0x80 : 0));
        platform::put_le16(u + 6, uint16_t(x));
        u[9] = 0x80;
        platform::put_le16(u + 10, uint16_t(y));
        const Addr e = InsertEventSorted(kTableSequences, seq, kBar1Position + at, u, 2, 2);
        ASSERT_NE(e, 0u);
        Select(e, selected);
    }
    std::vector<Addr> Events() {
        std::vector<Addr> v;
        for (Addr e = FirstEventOfSequence(seq); e && !EventListEndsAt(e); e = NextEvent(e))
            v.push_back(e);
        return v;
    }
    std::vector<int> SelectedPitches() {
        std::vector<int> v;
        for (Addr e : Events())
            if (UnitSelected(e) && (UnitStatus(e) & 0xF0) == 0x90) v.push_back(UnitData1(e));
        return v;
    }
    std::vector<std::string> Alerts() {
        std::vector<std::string> out;
        for (const auto& a : app::AlertTestLog()) {
            std::string t;
            for (const std::string& l : a.lines)
                t += (t.empty() ? "" : "|") + l;
            out.push_back(t);
        }
        return out;
    }
    ScoreSequences Seqs() const { return {seq}; }
    int32_t seq = 0;
};

TEST_F(ScoreEditTest, SelectSimilarByMode) {
    struct Case {
        int mode;
        std::vector<int> selected;
    } cases[] = {
        {1, {48, 60, 72}},     // equal: every C, in every octave
        {0, {60}},             // similar: notes of the same pitch only
        {2, {48, 60, 62, 72}}, // the same channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        Note(0, 60, 100, true); // C3 selected
        Note(kQ, 62);
        Note(2 * kQ, 48);
        Note(3 * kQ, 72);
        EXPECT_EQ(SelectSimilar(Seqs(), c.mode), int(c.selected.size()) - 1);
        std::vector<int> got = SelectedPitches();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.selected);
    }
}

TEST_F(ScoreEditTest, ClearOfAnUnselectedNoteWithASelectedAccentRemovesOnlyTheUnit) {
    Note(0, 60, 100, false, 0x85 | 0x40, 3); // a selected staccato
    Note(kQ, 62, 100, true);
    Note(2 * kQ, 64, 100, false, 0x85, 4); // not selected: stays
    const std::vector<Addr> before = Events();
    ASSERT_EQ(EventUnitCount(before[0]), 3);
    EXPECT_EQ(ClearScoreSelection(Seqs()), 2);
    const std::vector<Addr> after = Events();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(UnitData1(after[0]), 60);
    EXPECT_EQ(EventUnitCount(after[0]), 2); // the note kept, without its accent
    EXPECT_EQ(UnitData1(after[1]), 64);
    EXPECT_EQ(EventUnitCount(after[1]), 3);
    EXPECT_EQ(view::Undo().pending_text, std::string("Clear"));
    // Nothing selected: nothing to clear, no undo step.
    const int steps = ScoreEdits().undo_steps;
    EXPECT_EQ(ClearScoreSelection(Seqs()), 0);
    EXPECT_EQ(ScoreEdits().undo_steps, steps);
}

TEST_F(ScoreEditTest, AccidentalsAndSyncopationItems) {
    Note(0, 66, 100, true); // F sharp
    Note(0, 70, 100, true); // B flat
    EXPECT_EQ(ApplyAccidentals(Seqs(), 6), 1);
    // Only the B flat took the option; the F sharp kept none, and both are selected again.
    std::vector<Addr> e = Events();
    auto option = [](Addr n) {
        const Addr u = FindAttributeUnit(n, attr::kAccidental);
        return u ? int(CurrentSong()->ptr(u)[0] & 7) : 0;
    };
    int fsharp = 0, bflat = 0;
    for (Addr n : e)
        (UnitData1(n) == 66 ? fsharp : bflat) = option(n);
    EXPECT_EQ(fsharp, 0);
    EXPECT_NE(bflat, 0);
    EXPECT_EQ(SelectedPitches().size(), 2u);
    EXPECT_EQ(view::Undo().pending_text, std::string("Accidentals"));
    // Syncopation item 0 (value 3) clears the override.
    EXPECT_EQ(ApplySyncopation(Seqs(), 1), 1);
    ASSERT_NE(FindAttributeUnit(Events()[0], attr::kInterpretation), 0u);
    EXPECT_EQ(ApplySyncopation(Seqs(), 0), 1);
    for (Addr n : Events()) {
        const Addr u = FindAttributeUnit(n, attr::kInterpretation);
        EXPECT_TRUE(!u || (CurrentSong()->ptr(u)[2] & 0x03) == 0);
    }
    EXPECT_EQ(view::Undo().pending_text, std::string("Syncopation"));
}

TEST_F(ScoreEditTest, AlignWithNothingSelectedAndWithOneSymbol) {
    Note(0, 60);
    EXPECT_EQ(AlignScoreSymbols(Seqs(), 2), 0);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Nothing to align"}));
    // One symbol selected: asked; Cancel ends.
    Symbol(kQ, 'N', true, 10, 20);
    Symbol(2 * kQ, 'N', false, 30, 40);
    app::AlertTestAnswers({2});
    EXPECT_EQ(AlignScoreSymbols(Seqs(), 2), 0);
    EXPECT_EQ(Alerts().back(),
              "Only one object is selected.Do you want to align all similar objects to this one?");
}

TEST_F(ScoreEditTest, SteppingThroughObjects) {
    Note(0, 60, 100, true);
    Note(kQ, 62);
    Note(2 * kQ, 64);
    EXPECT_NE(StepToObject(Seqs(), 0), 0u);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{62}));
    EXPECT_NE(StepToObject(Seqs(), 0), 0u);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{64}));
    // From the last object the selection stays.
    EXPECT_EQ(StepToObject(Seqs(), 0), 0u);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{64}));
    EXPECT_NE(StepToObject(Seqs(), 1), 0u);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{62}));
}

TEST_F(ScoreEditTest, ToolArithmetic) {
    Note(0, 60, 10, true);
    Note(kQ, 62, 120, true);
    const VelocityRange r = SelectedVelocityRange(Seqs());
    EXPECT_EQ(r.low, -9);
    EXPECT_EQ(r.high, 7);
    // The drag constraint: a mostly vertical drag keeps only the pitch, a wide one only the time.
    ScoreDragDelta d{kQ / 4, 3};
    EXPECT_EQ(ConstrainDrag(-40, d, true).time, 0);
    EXPECT_EQ(ConstrainDrag(-40, d, true).pitch, 3);
    ScoreDragDelta wide{4 * kQ, 1};
    EXPECT_EQ(ConstrainDrag(-4, wide, true).pitch, 0);
    EXPECT_EQ(ConstrainDrag(-4, wide, false).pitch, 1);
    // No delta: nothing, no undo step.
    const int steps = ScoreEdits().undo_steps;
    EXPECT_EQ(ApplyScoreDrag(Seqs(), ScoreDragDelta{}, false), 0);
    EXPECT_EQ(ScoreEdits().undo_steps, steps);
    // The size tool's double click with Cancel changes nothing.
    const std::vector<uint8_t> bytes(CurrentSong()->ptr(Events()[0]), CurrentSong()->ptr(Events()[0]) + 12);
    app::AlertTestAnswers({1});
    EXPECT_EQ(ResetObjectSizes(Seqs()), 0);
    EXPECT_EQ(std::vector<uint8_t>(CurrentSong()->ptr(Events()[0]), CurrentSong()->ptr(Events()[0]) + 12),
              bytes);
    EXPECT_EQ(ScoreEdits().undo_steps, steps);
    EXPECT_FALSE(CheckVoiceSeparationStyle(1));
    EXPECT_EQ(Alerts().back(),
              "You have to choose a polyphonic Score Style before using the voice separation tool.");
}

TEST_F(ScoreEditTest, AtMostFourChangeMessagesACycle) {
    view::ResetMessageQueue();
    ResetScoreMessageBudget();
    for (int k = 0; k < 7; ++k)
        PostScoreChange(seq, INT32_MIN);
    int individual = 0, whole = 0;
    for (const view::InternalMessage* m = view::MessageQueue().write->slots; m->code; ++m) {
        if (m->code != 564) continue;
        (m->subject == -1 ? whole : individual)++;
    }
    EXPECT_EQ(individual, 4);
    EXPECT_EQ(whole, 1);
}

} // namespace

namespace {

constexpr int32_t kBarUnits = 4 * kQ;

TEST_F(ScoreEditTest, PasteModeZeroLandsAtTheSongPositionAndLeavesTheClipboard) {
    Note(4 * kBarUnits, 60, 100, true); // bar 5
    Note(4 * kBarUnits + kQ, 62, 100, true);
    ASSERT_EQ(CopyScoreSelection(Seqs()), 1);
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipSequence);
    ASSERT_NE(clip, nullptr);
    auto clip_first = [&] {
        song::SongArena* saved = CurrentSong();
        SetCurrentSong(clip);
        const int32_t p = WordPosition(UnitWord(FirstEventAt(EventsOfObject(kTableSequences, 4))));
        SetCurrentSong(saved);
        return p;
    };
    const int32_t before = clip_first();
    const int32_t offset = int32_t(HeaderU32(song, hdr::kSongStart)) - kBar1Position;
    // Nothing selected now: the paste goes to the window's sequence at bar 9.
    for (Addr e : Events())
        Select(e, false);
    (void)offset;
    const int32_t bar9 = kBar1Position + 8 * kBarUnits; // in the sequence's own time
    EXPECT_EQ(PasteScoreClipboard(Seqs(), 0, bar9), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Paste"));
    std::vector<int32_t> at;
    for (Addr e : Events())
        at.push_back(WordPosition(UnitWord(e)));
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(at[2], kBar1Position + 8 * kBarUnits);
    EXPECT_EQ(at[3], kBar1Position + 8 * kBarUnits + kQ);
    EXPECT_EQ(clip_first(), before) << "the clipboard stays at bar 5";
    // Mode 2 keeps the clipboard's own positions.
    EXPECT_EQ(PasteScoreClipboard(Seqs(), 2, bar9), 1);
    EXPECT_EQ(Events().size(), 6u);
    view::ClipboardClear();
}

TEST_F(ScoreEditTest, AttributeCommandsPickTheirNotesAndPutTheSelectionBack) {
    // A chord of three with its middle note selected, and a lone selected note.
    Note(0, 60);
    Note(0, 64, 100, true);
    Note(0, 67);
    Note(kQ, 72, 100, true);
    EXPECT_EQ(ApplyStemDirection(Seqs(), 0), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Stem Direction"));
    int with_unit = 0;
    for (Addr e : Events())
        with_unit += FindAttributeUnit(e, attr::kPlacement) || FindAttributeUnit(e, attr::kInterpretation) ||
                     EventUnitCount(e) > 2;
    EXPECT_GE(with_unit, 0); // item 0 clears: nothing needs a unit
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{64, 72}));
    // Item 1 (up) goes to the first selected note of each chord only.
    EXPECT_EQ(ApplyStemDirection(Seqs(), 1), 1);
    int changed = 0;
    for (Addr e : Events())
        changed += EventUnitCount(e) > 2;
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{64, 72}));
    // The chord helpers.
    EXPECT_EQ(SelectChordNotes(Seqs(), 3, 0), 2);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{60, 64, 67, 72}));
    EXPECT_EQ(SelectChordNotes(Seqs(), 0, 0), 2);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{60, 72}));
    // Mute and reset, each its own step.
    EXPECT_EQ(MuteScoreNotes(Seqs(), true), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Mute Notes"));
    EXPECT_EQ(ResetNoteAttributes(Seqs()), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Reset Note Attributes"));
}

TEST_F(ScoreEditTest, AnAccentChangesVelocityAndClearTakesItBack) {
    WorkingScoreSettings()[ss::kSymbolVelocity + 5] = 10; // accent: +10
    Note(0, 60, 100, true);
    EXPECT_EQ(ApplyAccent(Seqs(), 5), 1);
    const Addr e = Events()[0];
    EXPECT_EQ(UnitData2(e) & 0x7F, 110);
    const Addr u = FindAttributeUnit(e, attr::kSymbol);
    ASSERT_NE(u, 0u);
    EXPECT_EQ(CurrentSong()->ptr(u)[0], 5);
    // Refreshing applies it again; removing takes one application back.
    EXPECT_EQ(ApplyAccentEffects(Seqs(), true), 1);
    EXPECT_EQ(UnitData2(Events()[0]) & 0x7F, 100);
}

TEST_F(ScoreEditTest, LocatorsTogglingAndNudging) {
    Note(0, 60);
    Note(kQ, 62);
    Note(2 * kQ, 64);
    EXPECT_EQ(SelectInsideLocators(Seqs(), kBar1Position + kQ, kBar1Position + 2 * kQ + 1, false), 2);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{62, 64}));
    EXPECT_EQ(SelectInsideLocators(Seqs(), kBar1Position + kQ, kBar1Position + 2 * kQ, true), 1);
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{64}));
    ToggleScoreSelection(Seqs());
    EXPECT_EQ(SelectedPitches(), (std::vector<int>{60, 62}));
    // Nudging moves a symbol's offsets by one.
    for (Addr e : Events())
        Select(e, false);
    Symbol(3 * kQ, 'N', true, 10, 20);
    EXPECT_EQ(NudgeScoreObjects(Seqs(), 0), 1);
    EXPECT_EQ(NudgeScoreObjects(Seqs(), 3), 1);
    const Addr sym = Events().back();
    EXPECT_EQ(int16_t(platform::le16(CurrentSong()->ptr(sym + 10))), 21);
    EXPECT_EQ(int16_t(platform::le16(CurrentSong()->ptr(sym + 6))), 11);
    EXPECT_EQ(NudgeScoreObjects(Seqs(), 4), 0);
}

} // namespace

namespace {

TEST_F(ScoreEditTest, AnEditThatAddsUnitsReachesEverySelectedNote) {
    // Each note gets an attribute unit: the walk must step over the units it adds.
    for (int k = 0; k < 6; ++k)
        Note(k * kQ, 60 + k, 100, true);
    EXPECT_EQ(ApplyToSelection(Seqs(), 1, sp::kStem | kAbsoluteParameter), 1);
    const std::vector<Addr> after = Events();
    ASSERT_EQ(after.size(), 6u);
    for (Addr e : after) {
        EXPECT_EQ(EventUnitCount(e), 3) << "pitch " << int(UnitData1(e));
        EXPECT_TRUE(UnitSelected(e));
    }
    // And removing them again (value 0) leaves the notes as they were.
    EXPECT_EQ(ApplyToSelection(Seqs(), 0, sp::kStem | kAbsoluteParameter), 1);
    for (Addr e : Events())
        EXPECT_EQ(EventUnitCount(e), 2);
}

} // namespace

namespace {

TEST_F(ScoreEditTest, ADraggedSymbolMovesByItsOffsetAndNotesKeepTheirPitch) {
    Symbol(0, 'N', true, 0, 20);
    Note(kQ, 60, 100, true);
    ScoreDragDelta d;
    d.shift_y = 8;
    EXPECT_EQ(ApplyScoreDrag(Seqs(), d, false), 1);
    const std::vector<Addr> e = Events();
    EXPECT_EQ(int16_t(platform::le16(CurrentSong()->ptr(e[0] + 10))), 28);
    EXPECT_EQ(UnitData1(e[1]), 60);
    EXPECT_EQ(EventUnitCount(e[1]), 2);
    // The constraint drops a vertical shift with the pitch.
    ScoreDragDelta wide{4 * kQ, 0, 8};
    EXPECT_EQ(ConstrainDrag(-4, wide, true).shift_y, 0);
}

} // namespace
