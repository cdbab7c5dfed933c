// Event lists: insertion order, the sort rules, positions and lengths, value changes, deletion,
// copying and the note pairing of recorded sequences.
#include <cstring>

#include "song_fixture.h"

namespace songtest {
namespace {

// Gives each test a new empty sequence, n, in the fixture's song. Events are put in through Add
// and read back with First and Nth, which look the list up each time because insertions can move
// it.
class EventsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        n = AllocSequenceNumber();
    }
    // Takes the position from the first unit's word: the mask drops the status in the low byte and
    // the top bit, so a word of position 0x960000 and status 0x90 gives 0x960000. keep_units
    // passes mode 2, used for text events whose units must go in as given. The returned address
    // holds only until data is moved again.
    Addr Add(std::initializer_list<Unit> units, bool keep_units = false) {
        auto m = Model(units);
        int32_t pos = int32_t(units.begin()->word & 0x7fffff00u);
        Addr e = InsertEventSorted(kTableSequences, n, pos, m.data(), int(units.size()), keep_units ? 2 : 0);
        EXPECT_NE(e, 0u);
        return e;
    }
    Addr First() { return FirstEventAt(EventsOfObject(kTableSequences, n)); }
    // Counts whole events from 0, passing over continuation units. It does not look for the end of
    // the list, so i must be below the number of events.
    Addr Nth(int i) {
        Addr e = First();
        while (i-- > 0)
            e = NextEvent(e);
        return e;
    }
    int32_t n = -1;
};

// A length unit holds the length negated, with the release velocity in the low byte: 0xFFFFC400 |
// 0x80 = 0xFFFFC480. Being negative, it has the top bit that marks a continuation, and the length
// must be a multiple of 256 to leave the low byte free.
constexpr uint32_t kLen = uint32_t(-0x3c00) | 0x80;

TEST_F(EventsTest, InsertionGoesBehindEventsOfTheSameWord) {
    Add({{Word(0x960000, 0x90), 100, 60}, {kLen, 0, 0}});
    Add({{Word(0x970000, 0xB0), 10, 7}});
    Addr list = EventsOfObject(kTableSequences, n);
    Addr obj = SequenceByNumber(n);
    Addr e = InsertEventUnitsAt(obj, 1, int32_t(Word(0x960000, 0x90)), 0);
    ASSERT_NE(e, 0u);
    // A unit is 6 bytes, so the note and its length fill 12. Going in after only 6 would part the
    // note from its length.
    EXPECT_EQ(e, EventsOfObject(kTableSequences, n) + 12); // behind the note and its length unit
    // At the same position the lower status 0x80 comes before the note's 0x90, at the very start
    // of the list.
    EXPECT_EQ(InsertionPoint(obj, list, int32_t(Word(0x960000, 0x80))), list);
    // Three requests that are refused with 0: no units, a position beyond the upper limit, and the
    // null object, which must stay empty.
    EXPECT_EQ(InsertEventUnitsAt(obj, 0, 0x960000, 0), 0u);
    EXPECT_EQ(InsertEventUnitsAt(obj, 1, 0x7f000000, 0), 0u);
    EXPECT_EQ(InsertEventUnitsAt(NullObject(song), 1, 0x960000, 0), 0u);
    Sound();
}

TEST_F(EventsTest, SortRules) {
    // The order of notes at one position follows this setting, so it is fixed before the rule is
    // tested.
    SongModel().edit.pitch_descending = false;
    struct Case {
        // In each unit below the word comes first, then data 2, then data 1, so the expected
        // values are the last numbers: keys for the notes, 3 for the program change. At one
        // position the note then comes before the controller, as 0x90 is below 0xB0.
        const char* name;
        std::vector<std::vector<Unit>> given; // in list order before the sort
        std::vector<uint8_t> expect_data1;    // data 1 of the events after it
    };
    const uint32_t p = 0x960000;
    const Case cases[] = {
        {"position first",
         {{{Word(p + 0x100, 0x90), 1, 1}, {kLen, 0, 0}}, {{Word(p, 0x90), 1, 2}, {kLen, 0, 0}}},
         {2, 1}},
        {"program change before all",
         {{{Word(p, 0x90), 1, 60}, {kLen, 0, 0}}, {{Word(p, 0xB0), 1, 7}}, {{Word(p, 0xC0), 5, 3}}},
         {3, 60, 7}},
        {"controllers below 64 ascend", {{{Word(p, 0xB0), 0, 10}}, {{Word(p, 0xB0), 0, 7}}}, {7, 10}},
        {"controllers from 64 descend", {{{Word(p, 0xB0), 0, 7}}, {{Word(p, 0xB0), 0, 64}}}, {64, 7}},
        {"notes by pitch",
         {{{Word(p, 0x90), 1, 64}, {kLen, 0, 0}}, {{Word(p, 0x90), 1, 60}, {kLen, 0, 0}}},
         {60, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAllEvents(kTableSequences, n, 0);
        // Written as given, out of order, then sorted.
        std::vector<uint8_t> bytes;
        for (const auto& ev : c.given) {
            auto m = Model({});
            for (const Unit& u : ev) {
                // Units are turned into bytes one by one and copied in raw, because
                // InsertEventSorted would already put them in order.
                auto one = Model({u});
                bytes.insert(bytes.end(), one.begin(), one.end());
            }
        }
        Addr list = EventsOfObject(kTableSequences, n);
        ASSERT_EQ(SongInsertSpace(list, int32_t(bytes.size())), 0u);
        // Making space can move the arena, so the list is looked up again before the copy.
        list = EventsOfObject(kTableSequences, n);
        std::memcpy(song->ptr(list), bytes.data(), bytes.size());
        // Sorts the list in place; the events are read back through their own walk afterwards.
        ValidateSequence(n);
        std::vector<uint8_t> got;
        for (Addr e = First(); !IsEndWord(UnitWord(e)); e = NextEvent(e))
            got.push_back(UnitData1(e));
        EXPECT_EQ(got, c.expect_data1);
        Sound();
    }
    // Launches with tracks by track number.
    DeleteAllEvents(kTableSequences, n, 0);
    int32_t folder = CreateNamedSequence(" Folder");
    // Three track records, so that the launches below can lie on tracks 1 to 3.
    for (int t = 0; t < 3; ++t)
        InsertTrackRecord(folder, 0, 64);
    CreateLaunch(folder, 0x960000, -1, 3, false);
    CreateLaunch(folder, 0x960000, -1, 1, false);
    CreateLaunch(folder, 0x960000, -1, 2, false);
    std::vector<int> tracks;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(UnitWord(e));
         e = NextEvent(e))
        tracks.push_back(-ReadI16(song, e + 14));
    EXPECT_EQ(tracks, (std::vector<int>{3, 1, 2})); // insertion keeps equal words in order
    ValidateSequence(folder);
    tracks.clear();
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(UnitWord(e));
         e = NextEvent(e))
        tracks.push_back(-ReadI16(song, e + 14));
    EXPECT_EQ(tracks, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventsTest, InsertionsAndRemovalsAreAnnounced) {
    // Static, because the hook takes a lambda without captures, and cleared because a static keeps
    // its content when the test is run again.
    static std::vector<int> codes;
    codes.clear();
    Services().post_message = [](int code, int32_t, Addr) { codes.push_back(code); };
    Add({{Word(0x960000, 0xB0), 1, 7}}); // no posting asked
    auto m = Model({{Word(0x970000, 0xB0), 1, 8}});
    InsertEventSorted(kTableSequences, n, 0x970000, m.data(), 1, 1);
    DeleteSelectedEvents(kTableSequences, n, 1);
    Services().post_message = nullptr;
    // Two calls asked for posting, and each gives one code 72, whatever number of events it
    // touches. The insertion through Add gives none.
    EXPECT_EQ(codes, (std::vector<int>{72, 72}));
}

TEST_F(EventsTest, SearchesSkipLeadingContinuationUnits) {
    Add({{Word(0x960000, 0x90), 100, 60}, {kLen, 0, 0}});
    Add({{Word(0x970000, 0xB0), 10, 7}});
    Addr list = EventsOfObject(kTableSequences, n);
    Addr inside = list + 6; // the note's length unit
    EXPECT_EQ(FindEventByKind(inside, 0xB0), list + 12);
    // The search only goes forward from the length unit, so the note that owns this unit is not
    // found.
    EXPECT_EQ(FindEventByKind(inside, 0x90), 0u);
    EXPECT_EQ(CountEvents(inside), 1);
    // 0x965000 lies between the two events: the search forward gives the controller, the one
    // backward the note.
    EXPECT_EQ(FindEventAtOrAfter(list, 0x965000), list + 12);
    EXPECT_EQ(LastEventAtOrBefore(list, 0x965000), list);
    // Three units of 6 bytes make 18. The unit count is that of the first event alone: the note
    // and its length.
    EXPECT_EQ(EventListBytes(list), 18);
    EXPECT_EQ(EventUnitCount(list), 2);
}

TEST_F(EventsTest, PositionsAndLengthsAreClamped) {
    Addr e = Add({{Word(0x960000, 0x90), 100, 60}, {uint32_t(-0x3c00) | 0x33, 0, 0}});
    // The sum would be negative, so the event stops at the lowest position, 0xf0000. The status
    // shares the word with the position and must not be touched.
    EXPECT_EQ(MoveEventPosition(e, -0x7000000), 0xf0000);
    EXPECT_EQ(UnitStatus(e), 0x90);
    // 0xf0000 + 0x7fffff00 no longer fits a signed 32-bit number. It must end at the upper limit
    // and not wrap round to a negative position.
    EXPECT_EQ(MoveEventPosition(e, 0x7fffff00), 0x7ef10000);
    EXPECT_EQ(MoveEventPosition(e, -0x100), 0x7ef10000 - 0x100);
    // A length of 0 becomes 256, the smallest step. Stored as 0, the word would lose its top bit
    // and the unit would be read as an event of its own.
    EXPECT_EQ(SetEventLength(e, 0), 1);
    EXPECT_EQ(GetEventLength(e), 256);
    EXPECT_EQ(song->ptr(e + 6)[0], 0x33); // the release velocity survives
    SetEventLength(e, 0x7fffffff);
    // Lengths stop at the same upper limit as positions.
    EXPECT_EQ(GetEventLength(e), 0x7ef10000);
}

TEST_F(EventsTest, ValueChangeStrictAndClipped) {
    struct Case {
        bool clip;
        uint8_t a, b;
    };
    // Adding 20 to the velocities 100 and 120: a strict change gives every event the largest step
    // that fits them all, 127 - 120 = 7, so 107 and 127. With clipping each stops by itself: 120,
    // and 140 cut to 127.
    for (Case c : {Case{false, 107, 127}, Case{true, 120, 127}}) {
        SCOPED_TRACE(c.clip ? "clip" : "strict");
        DeleteAllEvents(kTableSequences, n, 0);
        Add({{Word(0x960000, 0x90), 100, 60}, {kLen, 0, 0}});
        Add({{Word(0x970000, 0x90), 120, 62}, {kLen, 0, 0}});
        SongModel().edit.clip = c.clip;
        SongModel().edit.absolute = false;
        EXPECT_EQ(ChangeSequenceEventValues(n, 20, 4), 1);
        EXPECT_EQ(UnitData2(Nth(0)), c.a);
        EXPECT_EQ(UnitData2(Nth(1)), c.b);
        EXPECT_TRUE(UnitSelected(Nth(0)));
    }
    // Positions count in ticks; a strict move stops at the upper limit with every event moved alike.
    SongModel().edit.clip = false;
    DeleteAllEvents(kTableSequences, n, 0);
    Add({{Word(0x960000, 0xB0), 1, 7}});
    Add({{Word(0x7ef00000, 0xB0), 1, 8}});
    // 0x200 ticks of 256 would be 0x20000, but the second event is only 0x10000 below the limit,
    // so both move by 0x10000 and keep their distance.
    ChangeSequenceEventValues(n, 0x200, 1);
    EXPECT_EQ(UnitWord(Nth(1)) & 0x7fffff00u, 0x7ef10000u);
    EXPECT_EQ(UnitWord(Nth(0)) & 0x7fffff00u, 0x960000u + (0x7ef10000u - 0x7ef00000u));
    // An absolute value that fits no event leaves every event as it was.
    SongModel().edit.absolute = true;
    DeleteAllEvents(kTableSequences, n, 0);
    Add({{Word(0x960000, 0x90), 100, 60}, {kLen, 0, 0}});
    // 200 is above the 127 of a data byte, so the velocity stays at 100.
    ChangeSequenceEventValues(n, 200, 4);
    EXPECT_EQ(UnitData2(Nth(0)), 100);
    SongModel().edit.absolute = false;
}

// A global, since the hook's lambda cannot capture a local counter.
int g_requests = 0;

TEST_F(EventsTest, DeletionAndCompaction) {
    g_requests = 0;
    Services().request_tick = [] { ++g_requests; };
    Add({{Word(0x960000, 0xB0), 1, 7}});
    DeselectAllEvents(EventsOfObject(kTableSequences, n));
    // Inserting and deselecting may have asked for ticks themselves, so counting starts anew just
    // before the compaction. With no event marked as deleted there is nothing to take out.
    g_requests = 0;
    EXPECT_EQ(CompactEventList(kTableSequences, n, false), 0);
    EXPECT_EQ(g_requests, 0); // no lock was taken

    // A text event takes its text block with it.
    Addr tslot = AllocMasterPointer(kTableTextBlocks, 40);
    int32_t text = int32_t(tslot - TableStart(song, kTableTextBlocks));
    // The event refers to its text by the negated number. For number 0 that would be a plain 0
    // without the top bit, so the block in the first slot is passed over and a second one is made.
    if (text == 0) {
        tslot = AllocMasterPointer(kTableTextBlocks, 40);
        text = int32_t(tslot - TableStart(song, kTableTextBlocks));
    }
    Add({{Word(0x970000, 0x12), 0, 0}, {0x80000000u, 0, 0}, {uint32_t(-text), 0, 0}}, true);
    // The controller was deselected above, so only the new text event goes.
    EXPECT_EQ(DeleteSelectedEvents(kTableSequences, n, 0), 1);
    // State 2 shows the text block's slot freed together with the event.
    EXPECT_EQ(ObjectSlotState(song, kTableTextBlocks, text), 2);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, n)), 1);
    Services().request_tick = nullptr;

    // Deleting a launch leaves the launched sequence in the song.
    int32_t folder = CreateNamedSequence(" Folder");
    InsertTrackRecord(folder, 0, 64);
    Addr l = CreateLaunch(folder, 0x960000, -1, 1, true);
    // The launch was made with -1 in place of a sequence number, so the number it refers to is
    // read from its third unit, 12 bytes in.
    int32_t launched = mizar::platform::le16(song->ptr(l + 12));
    EXPECT_EQ(DeleteSelectedEvents(kTableSequences, folder, 0), 1);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, folder)), 0);
    // A state below 2 means that the sequence still exists, with events or without.
    EXPECT_LT(SequenceSlotState(launched), 2);
    Sound();
}

TEST_F(EventsTest, RangeAndChannelSelections) {
    Add({{Word(0x960000, 0x90), 100, 60}, {kLen, 0, 0}});
    Add({{Word(0x970000, 0x91), 100, 62}, {kLen, 0, 0}});
    Add({{Word(0x980000, 0xB1), 10, 7}});
    EXPECT_EQ(SelectLaunchesInRange(kTableSequences, n, 0x965000, 0x990000, 0, 0, false), 2);
    EXPECT_EQ((std::vector<bool>{UnitSelected(Nth(0)), UnitSelected(Nth(1)), UnitSelected(Nth(2))}),
              (std::vector<bool>{false, true, true}));
    // Toggling leaves the events out of range alone.
    SelectLaunchesInRange(kTableSequences, n, 0x965000, 0x975000, 0, 4, false);
    EXPECT_EQ((std::vector<bool>{UnitSelected(Nth(0)), UnitSelected(Nth(1)), UnitSelected(Nth(2))}),
              (std::vector<bool>{false, false, true}));
    // Status 0x91 and 0xB1 are on channel 1. The first note is on channel 0 and loses its place in
    // the selection.
    EXPECT_EQ(SelectEventsOfChannel(n, 1), 2);
    EXPECT_FALSE(UnitSelected(Nth(0)));
    // Finds the note of pitch 60 although it is on channel 0, so here the key decides.
    EXPECT_EQ(SelectEventsByChannelOrPitch(n, 1, 60), 1);
    EXPECT_TRUE(UnitSelected(Nth(0)));
    // Both calls count the events they change: with only the note of pitch 60 selected, selecting
    // all adds two, and deselecting then takes away three.
    EXPECT_EQ(SelectSequenceEvents(n), 2);
    EXPECT_EQ(DeselectSequenceEvents(n, false), 3);
}

TEST_F(EventsTest, MarkersBringTheirTextBlocksFromAnotherSong) {
    // Creating the second song makes that one current, so the first is kept by pointer as the
    // source of the copy.
    SongArena* first = song;
    Addr tslot = AllocMasterPointer(kTableTextBlocks, 24);
    // As with other text events, number 0 cannot be stored negated as a continuation unit.
    if (tslot == TableStart(song, kTableTextBlocks)) tslot = AllocMasterPointer(kTableTextBlocks, 24);
    int32_t text = int32_t(tslot - TableStart(song, kTableTextBlocks));
    // The text starts 18 bytes into its block. With its closing zero "Intro" takes 6, which fills
    // the 24 bytes exactly.
    std::memcpy(song->ptr(ReadU32(song, tslot) + 18), "Intro", 6);
    auto m = Model({{Word(0x960000, 0x12), 0, 0}, {uint32_t(-256), 0, 0}, {uint32_t(-text), 0, 0}});
    ASSERT_NE(InsertEventSorted(kTableGlobalTracks, 4, 0x960000, m.data(), 3, 2), 0u);

    SongArena* other = CreateNewSong(kSize);
    int32_t dest = CopySongObjects(first, kTableGlobalTracks, 4, kTableGlobalTracks, 4, 0, 0x400);
    ASSERT_EQ(dest, 4);
    std::vector<Unit> got = Units(kTableGlobalTracks, 4);
    ASSERT_EQ(got.size(), 3u);
    // The block gets a number of its own in the other song. Only its being above 0 is checked, as
    // it need not equal the old one; the text behind it must be the same.
    int32_t copied = -int32_t(got[2].word);
    EXPECT_GT(copied, 0);
    EXPECT_EQ(got[2].d1, 0); // the copy mark is cleared again
    Addr block = SongTableLookup(kTableTextBlocks, copied);
    EXPECT_STREQ(reinterpret_cast<const char*>(other->ptr(block + 18)), "Intro");
    EXPECT_EQ(VerifySongArena(other), "");
}

TEST_F(EventsTest, RecordedNotesArePaired) {
    // As recorded: note-ons without length units, a note-off and a note-on of velocity 0.
    std::vector<uint8_t> bytes;
    for (Unit u : {Unit{Word(0x960000, 0x91), 100, 60}, Unit{Word(0x961000, 0x91), 90, 62},
                   Unit{Word(0x962000, 0x81), 40, 60}, Unit{Word(0x963000, 0x91), 0, 62},
                   Unit{Word(0x964000, 0x91), 80, 64}}) {
        auto one = Model({u});
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    Addr list = EventsOfObject(kTableSequences, n);
    ASSERT_EQ(SongInsertSpace(list, int32_t(bytes.size())), 0u);
    std::memcpy(song->ptr(EventsOfObject(kTableSequences, n)), bytes.data(), bytes.size());
    // Has to come before the pairing: it puts a unit behind each note-on, and CloseRecordedNotes
    // then writes the length found into it.
    AddLengthPlaceholders(n);
    EXPECT_EQ(Units(kTableSequences, n)[1].word, 0x80000081u);
    CloseRecordedNotes(n, 0x970000);
    // First note: 0x962000 - 0x960000 = 0x2000, with the note-off's velocity 40. Second: 0x963000
    // - 0x961000 = 0x2000, ended by a velocity of 0, which gives 128. Third: no end, so 0x970000 -
    // 0x964000 = 0xC000. The ends themselves are gone from the list.
    std::vector<Unit> expect = {
        {Word(0x960000, 0x91), 100, 60}, {uint32_t(-0x2000) | 40, 0, 0}, {Word(0x961000, 0x91), 90, 62},
        {uint32_t(-0x2000) | 128, 0, 0}, {Word(0x964000, 0x91), 80, 64}, {uint32_t(-0xC000) | 128, 0, 0},
    };
    EXPECT_EQ(Units(kTableSequences, n), expect);
    Sound();
}

TEST_F(EventsTest, EachRecordedNoteTakesTheFirstLaterEndOfItsChannelAndKey) {
    // Two notes of one key overlap; an end before its note and one on another channel are no
    // ends of it (every end goes); a note without an end lasts to the end position.
    std::vector<uint8_t> bytes;
    for (Unit u : {Unit{Word(0x960000, 0x82), 10, 60}, Unit{Word(0x961000, 0x92), 100, 60},
                   Unit{Word(0x962000, 0x92), 90, 60}, Unit{Word(0x963000, 0x83), 20, 60},
                   Unit{Word(0x964000, 0x82), 30, 60}, Unit{Word(0x965000, 0x92), 0, 60},
                   Unit{Word(0x966000, 0x92), 70, 61}}) {
        auto one = Model({u});
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    Addr list = EventsOfObject(kTableSequences, n);
    ASSERT_EQ(SongInsertSpace(list, int32_t(bytes.size())), 0u);
    std::memcpy(song->ptr(EventsOfObject(kTableSequences, n)), bytes.data(), bytes.size());
    AddLengthPlaceholders(n);
    CloseRecordedNotes(n, 0x970000);
    // An end serves one note only. The note at 0x961000 takes the one at 0x964000, length 0x3000,
    // so the note at 0x962000 has to take the next, at 0x965000, also 0x3000. The last lasts
    // 0x970000 - 0x966000 = 0xA000.
    std::vector<Unit> expect = {
        {Word(0x961000, 0x92), 100, 60}, {uint32_t(-0x3000) | 30, 0, 0},  // the first end after it
        {Word(0x962000, 0x92), 90, 60},  {uint32_t(-0x3000) | 128, 0, 0}, // the velocity-0 one
        {Word(0x966000, 0x92), 70, 61},  {uint32_t(-0xA000) | 128, 0, 0}, // to the end position
    };
    EXPECT_EQ(Units(kTableSequences, n), expect);
    Sound();
}

TEST_F(EventsTest, CopyingEvents) {
    Add({{Word(0x960000, 0x90), 100, 60}, {kLen, 0, 0}});
    Add({{Word(0x980000, 0xB0), 10, 7}});
    int32_t dest = AllocSequenceNumber();
    // Added last but placed between the other two by its position, which the order of the copy
    // below relies on.
    Add({{Word(0x970000, 0xC0), 5, 3}});
    // The selected events (all, as inserted) copied one bar later and merged in order.
    EXPECT_EQ(CopySongObjects(nullptr, kTableSequences, n, kTableSequences, dest, 0xF0000, 0), dest);
    std::vector<Unit> got = Units(kTableSequences, dest);
    // Four units from three events: got[1] is the length of the note, so the next event is got[2].
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].word, Word(0x960000 + 0xF0000, 0x90));
    EXPECT_EQ(got[2].word, Word(0x970000 + 0xF0000, 0xC0));
    EXPECT_EQ(got[3].word, Word(0x980000 + 0xF0000, 0xB0));
    // Nothing selected: nothing to copy.
    DeselectAllEvents(EventsOfObject(kTableSequences, n));
    EXPECT_EQ(CopySongObjects(nullptr, kTableSequences, n, kTableSequences, dest, 0, 0), -2);
    // A folder is not copied into a folder it launches.
    int32_t outer = CreateNamedSequence(" Folder");
    InsertTrackRecord(outer, 0, 64);
    int32_t inner = CreateNamedSequence(" Folder");
    Addr l = CreateLaunch(outer, 0x960000, inner, 1, true);
    ASSERT_NE(l, 0u);
    // The outer folder holds a launch of the inner one. Copied into it, that launch would make the
    // inner folder start itself without end.
    EXPECT_EQ(CopySongObjects(nullptr, kTableSequences, outer, kTableSequences, inner, 0, 0), -2);
    Sound();
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

// A two-byte object in a list table (a damaged head a load kept) has no list: walking, deleting
// and compacting it leave the objects behind it alone.
TEST_F(EventsTest, ATwoByteObjectHasNoListToWalkOrCompact) {
    for (int16_t fw : {0, 2}) {
        SCOPED_TRACE(fw);
        const int32_t n = AllocSequenceNumber();
        DeleteSequence(n);
        Addr slot = TableStart(song, kTableSequences) + uint32_t(n);
        ASSERT_EQ(CreateObjectAtSlot(slot, 2), 1);
        WriteU16(song, ReadU32(song, slot), uint16_t(fw));
        // Gets another number, as n is in use, and serves as a witness: its events are noted
        // before the calls on n and compared after them.
        const int32_t next = AllocSequenceNumber();
        auto m = Model({{Word(0x960000, 0xB0), 64, 7}});
        ASSERT_NE(InsertEventSorted(kTableSequences, next, 0x960000, m.data(), 1, 0), 0u);
        const auto units = Units(kTableSequences, next);
        Sound();
        // The first word, 0 or 2, is no start of a list. Followed as one, a 2 would lead straight
        // behind the object into other data, so the lookup has to give an empty list instead.
        EXPECT_TRUE(IsEndWord(ReadU32(song, FirstEventAt(EventsOfObject(kTableSequences, n)))));
        // Both calls find nothing to remove and return 0.
        EXPECT_EQ(DeleteAllEvents(kTableSequences, n, 0), 0);
        EXPECT_EQ(CompactEventList(kTableSequences, n, false), 0);
        EXPECT_EQ(Units(kTableSequences, next), units);
        Sound();
    }
}

} // namespace
} // namespace songtest
