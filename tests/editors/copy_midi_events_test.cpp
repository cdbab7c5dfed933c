// Copy MIDI Events: the nine modes on list images, and through the song with its header settings,
// the refusals and the undo step; Repeat Objects with its grids, copies and aliases.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/copy_midi_events.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/folder_ops.h"
#include "song/sequence.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// A position counts 256 units to the tick, which leaves the low byte of an event's first word free
// for its status.
constexpr int32_t kTick = 256, kBar1 = 0x960000;

// Builds a note of two six-byte units whose tick is counted from kBar1. The position is held
// twice, in the event and in the first word beside status 0x90, and both must match.
ListEvent NoteAt(int32_t ticks, uint8_t key) {
    ListEvent e;
    e.position = kBar1 + ticks * kTick;
    e.units.resize(12);
    platform::put_le32(e.units.data(), uint32_t(e.position) | 0x90);
    e.units[4] = 100;
    e.units[5] = key;
    // The second unit starts at byte 6 and holds the length of 10 ticks as a negative number.
    // -2560 is 0xFFFFF600, so its low byte is free for the 0x80 mark.
    platform::put_le32(e.units.data() + 6, uint32_t(-(10 * kTick)) | 0x80000080u);
    return e;
}

// (tick, key) of each event, in list order.
std::vector<std::pair<int32_t, int>> Ticks(const std::vector<ListEvent>& list) {
    std::vector<std::pair<int32_t, int>> out;
    for (const ListEvent& e : list) {
        // A pass that moves an event must rewrite the word as well as the position. Masking off
        // the low byte and the top bit leaves the word's position for the comparison.
        EXPECT_EQ(int32_t(platform::le32(e.units.data()) & 0x7fffff00u), e.position)
            << "word and place agree";
        out.emplace_back((e.position - kBar1) / kTick, e.units[5] & 0x7F);
    }
    return out;
}

// Takes ticks from kBar1 and turns them into positions. The range is half-open, and copies is the
// number beyond the first, so 0 pastes once and 1 pastes twice.
CopyPass Pass(uint8_t mode, int32_t left, int32_t right, int32_t destination, int copies) {
    CopyPass p;
    p.mode = mode;
    p.left = kBar1 + left * kTick;
    p.right = kBar1 + right * kTick;
    p.destination = kBar1 + destination * kTick;
    p.copies = copies;
    return p;
}

using Expected = std::vector<std::pair<int32_t, int>>;

TEST(CopyPass, TheModesOnOneList) {
    // Events at 0 (key 1), 100 (2, inside [100, 200)), 150 (3, inside), 250 (4), 400 (5).
    const std::vector<ListEvent> list = {NoteAt(0, 1), NoteAt(100, 2), NoteAt(150, 3), NoteAt(250, 4),
                                         NoteAt(400, 5)};
    // Insert: the range is 100 long and pasted twice at 300, so 400 moves to 600 and the copies
    // land at 300, 350, 400 and 450. Replace clears 220 to 320, which drops the event at 250.
    // Rotating to 260 moves 250 back by the range's length to 150. In the swap the event at 150
    // lies in both ranges but moves once, to 200. The rotate and swap cases pass copies of 5 and
    // 3, yet their events appear once.
    struct Case {
        const char* name;
        CopyPass pass;
        Expected result;
    } cases[] = {
        {"Copy Merge in place doubles the range",
         Pass(kCopyMerge, 100, 200, 100, 0),
         {{0, 1}, {100, 2}, {100, 2}, {150, 3}, {150, 3}, {250, 4}, {400, 5}}},
        {"Copy Insert with n = 1 shifts later events by 2L and pastes two copies",
         Pass(kCopyInsert, 100, 200, 300, 1),
         {{0, 1}, {100, 2}, {150, 3}, {250, 4}, {300, 2}, {350, 3}, {400, 2}, {450, 3}, {600, 5}}},
        {"Copy Replace clears the destination range",
         Pass(kCopyReplace, 100, 200, 220, 0),
         {{0, 1}, {100, 2}, {150, 3}, {220, 2}, {270, 3}, {400, 5}}},
        {"Move Merge leaves the source empty",
         Pass(kMoveMerge, 100, 200, 300, 0),
         {{0, 1}, {250, 4}, {300, 2}, {350, 3}, {400, 5}}},
        {"Move Rotate later: what followed the range moves up to its old start",
         Pass(kMoveRotate, 100, 200, 260, 5),
         {{0, 1}, {150, 4}, {260, 2}, {310, 3}, {400, 5}}},
        {"Move Rotate earlier: what lay before the range moves behind it",
         Pass(kMoveRotate, 100, 200, 0, 0),
         {{0, 2}, {50, 3}, {100, 1}, {250, 4}, {400, 5}}},
        {"Direct Swap with overlapping ranges keeps every event",
         Pass(kDirectSwap, 100, 200, 150, 3),
         {{0, 1}, {150, 2}, {200, 3}, {250, 4}, {400, 5}}},
        {"Remove closes the gap", Pass(kRemoveRange, 100, 200, 0, 0), {{0, 1}, {150, 4}, {300, 5}}},
    };
    for (const Case& c : cases) {
        // The pass edits its list in place, so each case starts from a fresh copy.
        std::vector<ListEvent> events = list;
        // With no target list the copies go back into the list they came from.
        ASSERT_TRUE(RunCopyPass(c.pass, events, nullptr)) << c.name;
        EXPECT_EQ(Ticks(events), c.result) << c.name;
    }
}

TEST(CopyPass, ShiftsPastTheSongEndOrEmptyRangesChangeNothing) {
    const std::vector<ListEvent> list = {NoteAt(0, 1), NoteAt(100, 2), NoteAt(250, 3)};
    std::vector<ListEvent> events = list;
    // 32767 + 1 copies of a long range: (n + 1) x L is far beyond 32 bits of positions.
    CopyPass far = Pass(kCopyInsert, 0, 200, 0, 32767);
    // The right end is set in position units, not ticks. The length of 2^28 times 32768 copies is
    // 2^43, which a 32-bit product could wrap to a harmless-looking shift.
    far.right = far.left + 0x10000000;
    EXPECT_FALSE(RunCopyPass(far, events, nullptr));
    EXPECT_EQ(Ticks(events), Ticks(list));
    // Left equals right, so the range holds nothing and the pass reports false instead of
    // succeeding with no effect.
    EXPECT_FALSE(RunCopyPass(Pass(kCopyMerge, 200, 200, 0, 0), events, nullptr));
    // The range is valid here, so the unknown mode alone causes the refusal.
    EXPECT_FALSE(RunCopyPass(Pass(9, 0, 200, 0, 0), events, nullptr));
    EXPECT_EQ(Ticks(events), Ticks(list));
    // Into another target: the source keeps its events, the copies land there.
    std::vector<ListEvent> target;
    CopyPass p = Pass(kCopyMerge, 0, 200, 0, 1);
    ASSERT_TRUE(RunCopyPass(p, events, &target));
    EXPECT_EQ(events.size(), 3u);
    // The range is 200 long, so the second copy starts at 200. The event at 250 lies outside the
    // range and is not copied.
    EXPECT_EQ(Ticks(target), (Expected{{0, 1}, {100, 2}, {200, 1}, {300, 2}}));
}

// Gives each test an empty folder with at least two tracks, and helpers to fill sequences, write
// the copy settings into the song's header and read the notes back.
class CopyEventsTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        // Events already in the folder would be found by the tests that walk its launches, so they
        // are removed first.
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        EnsureTracks(2);
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    }
    void TearDown() override {
        // The dialogs are closed before the base fixture takes down what it set up.
        CloseCopyMidiEventsWindows();
        ArrangeTest::TearDown();
    }
    // Passing -1 has a new sequence made for the launch. Its number is then read from the launch
    // event at offset 12, and that number is what the other helpers take.
    int32_t Launch(int track, int32_t at, bool selected) {
        song::Addr e = song::CreateLaunch(folder, at, -1, track, selected);
        EXPECT_NE(e, 0u);
        const int32_t n = song::ReadI16(song, e + 12);
        // 983040 is 3840 ticks of 256 units, so the sequence is 15360 ticks long and the notes the
        // tests add lie well inside it.
        song::SetSequenceLength(n, 4 * 983040, 0);
        return n;
    }
    // The tick counts from the sequence's own start, not the song's. Insertion is sorted, so notes
    // may be added in any order.
    void Note(int32_t n, int32_t ticks) {
        const ListEvent e = NoteAt(ticks, 60);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, e.position, e.units.data(), 2, 2), 0u);
    }
    // Walks the live list and keeps events whose status has 0x90 in its high four bits, whatever
    // the low four are. Equal ticks stay as separate entries, so doubled notes can be seen.
    std::vector<int32_t> NoteTicks(int32_t n) {
        std::vector<int32_t> out;
        for (song::Addr e = song::FirstEventOfSequence(n); !song::EventListEndsAt(e); e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90)
                out.push_back((song::WordPosition(song::UnitWord(e)) - kBar1) / kTick);
        return out;
    }
    // Copies the raw bytes out of the song, so a later comparison also catches changes that the
    // tick lists would not show.
    std::vector<uint8_t> Bytes(int32_t n) {
        const song::Addr a = song::EventsOfObject(song::kTableSequences, n);
        const int32_t size = song::EventListBytes(a);
        return std::vector<uint8_t>(song->ptr(a), song->ptr(a) + size);
    }
    // The song position of tick t of a sequence launched at the folder's start.
    int32_t SongTick(int32_t t) { return start + t * kTick - song::FolderListPosition(folder, 0); }
    // Writes the values as they are, without checking them, so that damaged settings can be tried.
    // It also clears the options byte, so a test that wants an option must set it after this call.
    void Settings(uint8_t mode, int32_t source, int32_t left, int32_t right, int32_t destination,
                  int copies) {
        *song->ptr(song->base + copyhdr::kMode) = mode;
        song::SetHeaderU32(song, copyhdr::kSource, uint32_t(source));
        song::SetHeaderU32(song, copyhdr::kLeft, uint32_t(left));
        song::SetHeaderU32(song, copyhdr::kRight, uint32_t(right));
        song::SetHeaderU32(song, copyhdr::kDestination, uint32_t(destination));
        song::SetHeaderU16(song, copyhdr::kCopies, uint16_t(copies));
        *song->ptr(song->base + copyhdr::kOptions) = 0;
    }
    // The song's start as read from the header, and the origin for launch positions.
    int32_t start = 0;
};

TEST_F(CopyEventsTest, AFolderSourceCopiesInItsSelectedSequencesAsOneUndoStep) {
    const int32_t a = Launch(1, start, true), b = Launch(2, start, false);
    // Both sequences get the same notes, so the selection of their launches is the only difference
    // that can explain different results.
    for (int32_t n : {a, b}) {
        Note(n, 0);
        Note(n, 100);
        Note(n, 500);
    }
    const std::vector<uint8_t> before = Bytes(a);
    // The destination equals the left end, so the note at 100 gains a twin in the same place while
    // 0 and 500 stay outside the range.
    Settings(kCopyMerge, folder, SongTick(100), SongTick(200), SongTick(100), 0);
    EXPECT_EQ(CopyMidiEventsDoIt(), CopyResult::Done);
    EXPECT_EQ(NoteTicks(a), (std::vector<int32_t>{0, 100, 100, 500}));
    EXPECT_EQ(NoteTicks(b), (std::vector<int32_t>{0, 100, 500})) << "an unselected launch is left alone";
    EXPECT_EQ(int32_t(song::HeaderU32(song, copyhdr::kLastDestination)), SongTick(100));
    ASSERT_TRUE(view::UndoLastStep());
    // Compared by bytes, which holds the undo to the exact former list and not just to the same
    // ticks.
    EXPECT_EQ(Bytes(a), before) << "undo gives the bytes back";

    // Remove: an event at right + 10 ticks ends at left + 10.
    Settings(kRemoveRange, folder, SongTick(100), SongTick(200), 0, 0);
    Note(a, 210);
    EXPECT_EQ(CopyMidiEventsDoIt(), CopyResult::Done);
    // The note at 100 goes with the range, and those after it move back by its length of 100: 210
    // to 110 and 500 to 400.
    EXPECT_EQ(NoteTicks(a), (std::vector<int32_t>{0, 110, 400}));
}

TEST_F(CopyEventsTest, DamagedSettingsDoNothing) {
    const int32_t a = Launch(1, start, true);
    Note(a, 100);
    const std::vector<uint8_t> before = Bytes(a);
    struct Case {
        uint8_t mode;
        int32_t source, left, right;
    } cases[] = {
        {9, folder, SongTick(0), SongTick(200)},           {255, folder, SongTick(0), SongTick(200)},
        {kCopyMerge, 7, SongTick(0), SongTick(200)},       {kCopyMerge, -4, SongTick(0), SongTick(200)},
        {kCopyMerge, 4000, SongTick(0), SongTick(200)},    {kCopyMerge, folder, SongTick(200), SongTick(200)},
        {kCopyMerge, folder, SongTick(300), SongTick(200)}};
    for (const Case& c : cases) {
        // The left end doubles as the destination, so each case is refused for its mode, its
        // source or its empty or reversed range.
        Settings(c.mode, c.source, c.left, c.right, c.left, 0);
        EXPECT_EQ(CopyMidiEventsDoIt(), CopyResult::Refused) << int(c.mode) << " " << c.source;
    }
    // Checked once after the loop, as a change made by any of the cases would still show here.
    EXPECT_EQ(Bytes(a), before);
    // Copies that would reach past the end of the song are refused with an alert.
    const size_t alerts = app::AlertTestLog().size();
    // Unlike the cases above, each value is acceptable by itself. It is the length times the
    // number of copies that passes the song's end, hence a different result code.
    Settings(kCopyInsert, folder, SongTick(0), SongTick(0) + 0x10000000, SongTick(0), 32767);
    EXPECT_EQ(CopyMidiEventsDoIt(), CopyResult::OutOfRange);
    EXPECT_EQ(Bytes(a), before);
    EXPECT_EQ(app::AlertTestLog().size(), alerts + 1);
}

TEST_F(CopyEventsTest, ADestinationBeforeASequencesStartMovesItsStartThere) {
    constexpr int32_t kBar = 3840;
    // Finds the folder's launch of sequence n and gives its tick from the song's start, or -1 if
    // there is none.
    auto launch_tick = [&](int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder); !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::ReadI16(song, e + 12) == n)
                return (song::WordPosition(song::UnitWord(e)) - start) / kTick;
        return -1;
    };
    // From the sequence's own window and from its folder (the launch selected).
    for (const bool from_folder : {false, true}) {
        // The second round must not find the first round's launch, so the folder is emptied again.
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        const int32_t a = Launch(1, start + kBar * kTick, true);
        Note(a, 0);
        Note(a, 100);
        const int32_t length = song::GetSequenceLength(a);
        // The dialog's positions of the sequence's list: its window's, or through its launch.
        const int32_t to_song = from_folder ? SongTick(kBar) - kBar1 : -song::FolderListPosition(a, 0);
        // A copy of the first note one bar before the sequence begins.
        Settings(kCopyMerge, from_folder ? folder : a, kBar1 + to_song, kBar1 + 50 * kTick + to_song,
                 kBar1 - kBar * kTick + to_song, 0);
        ASSERT_EQ(CopyMidiEventsDoIt(), CopyResult::Done) << from_folder;
        EXPECT_EQ(launch_tick(a), 0) << "the launch moved to the destination";
        // The launch moves back by 3840 ticks, so the original notes move forward by as much in
        // the list. The first was heard at 3840 + 0 and now at 0 + 3840.
        EXPECT_EQ(NoteTicks(a), (std::vector<int32_t>{0, kBar, kBar + 100}))
            << "the originals play as before";
        // The end must stay where it was although the start is a bar earlier, so the sequence has
        // to grow by at least that bar.
        EXPECT_GE(song::GetSequenceLength(a), length + kBar * kTick);
        ASSERT_TRUE(view::UndoLastStep());
        // One undo step has to restore the launch in the folder as well as the notes in the
        // sequence, since the copy changed both.
        EXPECT_EQ(launch_tick(a), kBar);
        EXPECT_EQ(NoteTicks(a), (std::vector<int32_t>{0, 100}));
    }
}

TEST_F(CopyEventsTest, CreateNewSequenceLaunchesTheCopiesAtTheDestination) {
    const int32_t a = Launch(1, start, true);
    Note(a, 0);
    Note(a, 100);
    Settings(kCopyMerge, folder, SongTick(0), SongTick(200), SongTick(3840), 0);
    *song->ptr(song->base + copyhdr::kOptions) = copyhdr::kNewSequence;
    EXPECT_EQ(CopyMidiEventsDoIt(), CopyResult::Done);
    EXPECT_EQ(NoteTicks(a), (std::vector<int32_t>{0, 100}));
    // -1 stands for no new launch found, which the check after the loop relies on before the
    // number is used as a sequence.
    int32_t copy = -1, at = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::ReadI16(song, e + 12) != a) {
            copy = song::ReadI16(song, e + 12);
            at = song::WordPosition(song::UnitWord(e));
            // The track is stored as a negative number at offset 14, so the sign is turned before
            // the comparison.
            EXPECT_EQ(-song::ReadI16(song, e + 14), 1) << "on the source's track";
        }
    ASSERT_GT(copy, 0);
    EXPECT_EQ(at, start + 3840 * kTick);
    // The ticks count from the new sequence's own start. As it is launched at the destination, its
    // notes are again at 0 and 100, not at 3840 and 3940.
    EXPECT_EQ(NoteTicks(copy), (std::vector<int32_t>{0, 100}));
}

TEST_F(CopyEventsTest, RepeatRoundsBySpanAndSubject) {
    // A sequence's notes spanning less than a beat repeat by a beat with Auto.
    const int32_t a = Launch(1, start, true);
    Note(a, 0);
    Note(a, 480);
    // Repeat works on what is selected, so both notes are selected to make up the span.
    song::SelectAllEvents(song::EventsOfObject(song::kTableSequences, a));
    song::SetHeaderU16(song, copyhdr::kCopies, 1);
    *song->ptr(song->base + copyhdr::kAdjustment) = 0;
    // The result is the step between copies. The span of 490 ticks is rounded up to a beat of 960,
    // and a stored count of 1 makes two copies, at 960 and 1920.
    EXPECT_EQ(RepeatObjectsDoIt(a, false), 960 * kTick);
    EXPECT_EQ(NoteTicks(a), (std::vector<int32_t>{0, 480, 960, 1440, 1920, 2400}));
    // "None" repeats by the exact span (480 + the note's 10 ticks); 0 copies stored makes one copy.
    song::SetHeaderU16(song, copyhdr::kCopies, 0);
    *song->ptr(song->base + copyhdr::kAdjustment) = 1;
    // Clearing before selecting makes all six notes the subject, whichever of them the first
    // repeat left selected.
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, a));
    song::SelectAllEvents(song::EventsOfObject(song::kTableSequences, a));
    // The six notes now reach from 0 to the end of the last one, 2400 + 10 ticks. One copy of them
    // makes twelve.
    EXPECT_EQ(RepeatObjectsDoIt(a, false), 2410 * kTick);
    EXPECT_EQ(NoteTicks(a).size(), 12u);

    // In a folder, Auto repeats the launches by their exact span, each copy with its own sequence.
    song::DeleteAllEvents(song::kTableSequences, folder, 0);
    const int32_t b = Launch(1, start + 100 * kTick, true);
    Note(b, 0);
    song::SetSequenceLength(b, 700 * kTick, 0);
    // Run after the length is set, so that the folder's launch is brought in line with the 700
    // ticks before they are used as the span.
    song::UpdateLaunchLengths(folder);
    *song->ptr(song->base + copyhdr::kAdjustment) = 0;
    *song->ptr(song->base + copyhdr::kOptions) = 0;
    // The 700 ticks are kept and not rounded to 960 as for notes. The stored count is still 0, so
    // there is one copy, at 100 + 700 = 800.
    EXPECT_EQ(RepeatObjectsDoIt(folder, true), 700 * kTick);
    // Keyed by position, so a copy placed on top of the original would leave one entry and fail
    // the size check.
    std::map<int32_t, int32_t> launches; // position -> sequence
    for (song::Addr e = song::FirstEventOfSequence(folder); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch)
            launches[(song::WordPosition(song::UnitWord(e)) - start) / kTick] = song::ReadI16(song, e + 12);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches.count(800), 1u);
    EXPECT_NE(launches[800], b);
    EXPECT_EQ(NoteTicks(launches[800]), (std::vector<int32_t>{0}));
    // As aliases: the copy plays an alias of the original.
    *song->ptr(song->base + copyhdr::kOptions) = copyhdr::kAsAliases;
    // With the whole folder deselected first, toggling can only select, and the original launch
    // becomes the sole subject instead of the copy made above.
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    for (song::Addr e = song::FirstEventOfSequence(folder); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::ReadI16(song, e + 12) == b)
            song::ToggleEventSelection(e);
    EXPECT_EQ(RepeatObjectsDoIt(folder, true), 700 * kTick);
    // Position does not tell the new launch apart, since the earlier copy also starts at 800. The
    // count therefore goes by which sequences are aliases of b.
    int aliases = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch &&
            song::GetAliasOriginal(song::ReadI16(song, e + 12)) == b)
            ++aliases;
    EXPECT_EQ(aliases, 1);
}

TEST_F(CopyEventsTest, RepeatFromTheTempoListRepeatsTheSelectedTempoChanges) {
    song::EnsureFirstTempoEvent();
    // A change to 140 bpm one beat after the song's start, the only one selected.
    ASSERT_NE(song::InsertTempoEvent(0, kBar1 + 960 * kTick, 0, 1400000, 2, 1), 0u);
    song::CheckSyncReferenceList(song::EventsOfObject(song::kTableTempo, 0), 0);
    song::SetHeaderU16(song, copyhdr::kCopies, 1);
    *song->ptr(song->base + copyhdr::kAdjustment) = 0;
    struct Change {
        int32_t tick, tempo;
        uint32_t time;
        bool selected;
    };
    // Reads the list afresh at each call, since inserting and undoing change it. Events other than
    // tempo changes in the same table are passed over.
    auto changes = [&] {
        std::vector<Change> out;
        for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableTempo, 0));
             !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::IsTempoEvent(e)) {
                const song::TempoEvent t = song::ReadTempoEvent(e);
                out.push_back({(t.position - kBar1) / kTick, t.tempo, t.time, song::UnitSelected(e)});
            }
        return out;
    };
    // The list already holds other changes besides the one added, so later checks count from this
    // number and index from the end.
    const size_t before = changes().size();
    const int steps = view::UndoStepCount();
    EXPECT_EQ(RepeatTempoEventsDoIt(), 960 * kTick) << "one change alone repeats by a beat";
    const std::vector<Change> after = changes();
    // The stored count of 1 again means two copies. The last three entries are then the original
    // and its copies, in that order.
    ASSERT_EQ(after.size(), before + 2);
    const Change& original = after[after.size() - 3];
    EXPECT_EQ(original.tick, 960);
    EXPECT_FALSE(original.selected);
    for (int k = 1; k <= 2; ++k) {
        const Change& c = after[after.size() - 3 + size_t(k)];
        // The copies follow a beat apart, at ticks 1920 and 2880.
        EXPECT_EQ(c.tick, 960 + k * 960);
        EXPECT_EQ(c.tempo, 1400000);
        EXPECT_EQ(c.selected, k == 2) << "each paste takes the selection: the last keeps it";
        // Each copy's time is where its place lies at 140 bpm after the original.
        EXPECT_EQ(c.time, original.time + uint32_t(song::TimeFromTicks(k * 960, 1400000, song)));
    }
    // One undo step takes the copies away again.
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    // Emptying the alert log here means that an empty log after the undo speaks for the undo
    // alone.
    app::AlertTestReset();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(changes().size(), before);
    // Nothing selected: nothing to repeat, and no undo step.
    song::DeselectAllEvents(song::EventsOfObject(song::kTableTempo, 0));
    // -1 tells an empty selection apart from a real step, which is a positive distance.
    EXPECT_EQ(RepeatTempoEventsDoIt(), -1);
}

TEST_F(CopyEventsTest, TheDialogsOpenFromTheArrangeAndShowTheSongsSettings) {
    const std::string dir = home_.path();
    // The header is filled before the dialog opens, because the dialog shows the song's stored
    // settings.
    Settings(kRemoveRange, folder, SongTick(0), SongTick(3840), SongTick(0), 2);
    EXPECT_EQ(CopyMidiEventsCommand(0), 1);
    // Opening the dialog must leave the arrange's folder as the source.
    EXPECT_EQ(int32_t(song::HeaderU32(song, copyhdr::kSource)), folder);
    EXPECT_TRUE(SaveCopyMidiEventsPicture(dir + "/copy.png"));
    EXPECT_EQ(RepeatObjectsCommand(0), 1);
    EXPECT_TRUE(SaveRepeatObjectsPicture(dir + "/repeat.png"));
    // Unless the environment variable is set, getenv returns null and no extra pictures are
    // written. When it is, they go to the named directory, and the test does not depend on whether
    // that succeeds.
    if (const char* keep = std::getenv("MIZAR_KEEP_PICTURES")) {
        SaveCopyMidiEventsPicture(std::string(keep) + "/copy_midi_events.png");
        SaveRepeatObjectsPicture(std::string(keep) + "/repeat_objects.png");
    }
}

} // namespace
