// Folders, tracks, launches, aliases and the folder walk, read back as the units and records the
// model wrote.
#include "app/platform/preferences_block.h"
#include <cstring>

#include "audio/mixer/standard_objects.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le16;

// Builds folders and reads launches back from the raw bytes of the song. The helpers take
// addresses that hold until the next insertion or deletion, so the tests look launches up again
// after changing a list.
class SequenceTest : public SongTest {
protected:
    // Makes a folder whose track t plays object 64 + 4 * (t - 1), so three tracks give 64, 68 and
    // 72. The second loop writes the objects by track number, which makes the result independent
    // of where InsertTrackRecord put each record.
    int32_t Folder(int tracks) {
        int32_t f = CreateNamedSequence(" Folder");
        for (int t = 0; t < tracks; ++t)
            InsertTrackRecord(f, 0, 64 + 4 * t);
        for (int t = 1; t <= tracks; ++t)
            mizar::platform::put_le16(song->ptr(FolderTrackRecordOf(f, t) + 6), uint16_t(64 + 4 * (t - 1)));
        return f;
    }
    // A launch stores its track negated in the 16-bit word at byte 14: track 2 is held as -2. The
    // launched sequence's number is the word before it, at byte 12.
    int TrackOf(Addr launch) { return -ReadI16(song, launch + 14); }
    int32_t Launched(Addr launch) { return le16(song->ptr(launch + 12)); }
    // Lists the track of each event in list order up to the end word. It reads every event as a
    // launch, so the folder must hold nothing else.
    std::vector<int> TracksOfLaunches(int32_t folder) {
        std::vector<int> out;
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(UnitWord(e));
             e = NextEvent(e))
            out.push_back(TrackOf(e));
        return out;
    }
    int32_t RecordObject(int32_t folder, int t) {
        return le16(song->ptr(FolderTrackRecordOf(folder, t) + 6));
    }
};

TEST_F(SequenceTest, NewSongRootFolderTracks) {
    // Sequence 4 is the root folder. Its 19 tracks are sixteen objects from 64 to 124 in steps of
    // 4, followed by 0, 32 and 12.
    EXPECT_EQ(GetFolderTrackCount(4), 19);
    std::vector<int32_t> objects;
    for (int t = 1; t <= 19; ++t)
        objects.push_back(RecordObject(4, t));
    std::vector<int32_t> expect;
    for (int i = 0; i < 16; ++i)
        expect.push_back(64 + 4 * i);
    expect.insert(expect.end(), {0, 32, 12});
    EXPECT_EQ(objects, expect);
    Addr r = FolderTrackRecordOf(4, 1);
    EXPECT_EQ(song->ptr(r)[0], 1);
    EXPECT_EQ(song->ptr(r)[2], 16);
    // The events offset follows the 178-byte header and the 20-byte track records: 178 + 19 * 20 =
    // 558.
    EXPECT_EQ(ReadI16(song, SequenceByNumber(4)), int16_t(178 + 19 * 20));

    // With the audio configuration's standard objects the audio tracks come first.
    ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    song = NewSongArena(kSize);
    // The new arena must be current before the two init calls, which take no song argument.
    SetCurrentSong(song);
    InitEmptySong();
    InitNewSongContents();
    // Without a running driver the chain's first slot gives the tracks (the PC AV family's four).
    ASSERT_EQ(mizar::audio::AudioCreateStandardObjects(5), 5);
    // Taken as a copy, so the expected objects stay fixed whatever creating the root folder does
    // to the model.
    const PreparedAudioTracks audio = SongModel().prepared_audio;
    EXPECT_EQ(audio.count, 4);
    ASSERT_EQ(CreateDefaultRootFolder(), 4);
    // Four audio tracks and one more for the object 4 below the first audio object come ahead of
    // the usual 19, making 24.
    EXPECT_EQ(GetFolderTrackCount(4), 19 + 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(RecordObject(4, i + 1), audio.first + i * audio.stride);
    EXPECT_EQ(RecordObject(4, 5), audio.first - 4);
    EXPECT_EQ(song->ptr(EnvObjectByNumber(audio.first))[81], 17);
    Sound();

    // The next song's root folder (an import's, with an environment of its own) gets no tracks
    // for audio objects that song does not have.
    SongArena* other = NewSongArena(kSize);
    SetCurrentSong(other);
    InitEmptySong();
    InitNewSongContents();
    ASSERT_EQ(CreateDefaultRootFolder(), 4);
    EXPECT_EQ(GetFolderTrackCount(4), 19);
    EXPECT_EQ(le16(other->ptr(FolderTrackRecordOf(4, 1) + 6)), 64);
    // The first song is made current again before the other is freed, so the current song does not
    // point at released memory.
    SetCurrentSong(song);
    FreeSongArena(other);
}

TEST_F(SequenceTest, NewSequencesTakeTheTemplatesDisplayWordAndStyle) {
    const int32_t before = CreateNamedSequence(" Before");
    // The words apply to sequences created from now on. The one made before keeps 0 and 0, and
    // setting them back to 0 gives the third sequence the same.
    SetSequenceTemplateWords(0x5400, 3);
    const int32_t after = CreateNamedSequence(" After");
    SetSequenceTemplateWords(0, 0);
    const int32_t reset = CreateNamedSequence(" Reset");
    struct Case {
        int32_t sequence;
        uint16_t display, style;
    } cases[] = {{before, 0, 0}, {after, 0x5400, 3}, {reset, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        Addr h = SequenceByNumber(c.sequence);
        EXPECT_EQ(le16(song->ptr(h + seq::kDisplayWord)), c.display);
        EXPECT_EQ(le16(song->ptr(h + seq::kParam94)), c.style);
        EXPECT_EQ(ReadI16(song, h), int16_t(seq::kSize)) << "the rest of the header is the template's";
    }
}

TEST_F(SequenceTest, LaunchUnits) {
    int32_t folder = Folder(3);
    // Passing -1 as the sequence makes a new one for the launch, and the last argument creates the
    // launch selected.
    Addr e = CreateLaunch(folder, 0x960000, -1, 2, true);
    ASSERT_NE(e, 0u);
    int32_t n = Launched(e);
    std::vector<Unit> units = Units(kTableSequences, folder);
    // Four 6-byte units. The first has the position, status 0x20 and the selection bit 0x80. The
    // third packs the sequence number with -2, the negated track, and 68, the object of track 2.
    std::vector<Unit> expect = {
        {Word(0x960000, 0x20), 0, 0x80},
        {0x81000000u, 0, 0},
        {uint32_t(n) | 0xFFFE0000u, 68, 0},
        {0x86060000u, 0, 0},
    };
    EXPECT_EQ(units, expect);
    Addr h = SequenceByNumber(n);
    EXPECT_EQ(ReadU32(song, h + seq::kParent), uint32_t(folder));
    EXPECT_EQ(ReadI16(song, h + seq::kTrackNumber), -2);
    EXPECT_EQ(le16(song->ptr(h + seq::kTrackObject)), 68);
    // The sequence's own offset is measured from 0x870000, so a launch at 0x960000 gives 0xF0000.
    EXPECT_EQ(ReadU32(song, h + seq::kOffset), 0x960000u - 0x870000u);
    EXPECT_EQ(ParentFolderOf(n), folder);
    EXPECT_EQ(TakeSequenceOffset(n), 0x960000 - 0x870000);
    EXPECT_EQ(GetEventLength(e), GetSequenceLength(n));
    Sound();
}

TEST_F(SequenceTest, LoopedLaunchSpans) {
    int32_t folder = Folder(2);
    Addr a = CreateLaunch(folder, 0x960000, -1, 1, false);
    song->ptr(a)[5] |= 2; // loop
    // The loop bit was written straight into the unit, so the lengths have to be worked out again
    // by hand. The CreateLaunch calls below need no such call.
    UpdateLaunchLengths(folder);
    a = FindEventByStatus(EventsOfObject(kTableSequences, folder), 0x20);
    // This word marks a loop that no later launch cuts short.
    EXPECT_EQ(UnitWord(a + 6), 0x81000000u);
    // A launch on another track does not end the loop; one 100 ticks later on the same track does.
    CreateLaunch(folder, 0x960000 + (50 << 8), -1, 2, false);
    a = FindEventByStatus(EventsOfObject(kTableSequences, folder), 0x20);
    EXPECT_EQ(UnitWord(a + 6), 0x81000000u);
    CreateLaunch(folder, 0x960000 + (100 << 8), -1, 1, false);
    a = FindEventByStatus(EventsOfObject(kTableSequences, folder), 0x20);
    // A bounded loop holds its span as a negative number with 256 to a tick: 100 ticks give
    // -25,600.
    EXPECT_EQ(int32_t(UnitWord(a + 6)), -(100 << 8));
    Sound();
}

TEST_F(SequenceTest, AFolderRefusesTracksPastItsSixteenBitEventsOffset) {
    int32_t folder = CreateNamedSequence(" Big");
    int added = 0;
    // The cap of 2000 ends the loop should the refusal not come.
    while (InsertTrackRecord(folder, 0, 64) > 0 && added < 2000)
        ++added;
    EXPECT_EQ(added, 1629); // 178 + 20 x 1629 is the last events offset below 32,768
    EXPECT_EQ(GetFolderTrackCount(folder), 1629);
    // One more record would put the offset at 178 + 20 * 1630 = 32,778, past the signed 16-bit
    // maximum of 32,767.
    EXPECT_EQ(AddFolderTrack(folder, 1, 64), -1);
    EXPECT_EQ(GetFolderTrackCount(folder), 1629);
    // At offset 32,758 the empty event list can still be reached through the signed word.
    EXPECT_TRUE(IsEndWord(UnitWord(FirstEventAt(EventsOfObject(kTableSequences, folder)))));
}

// A damaged header (kept when the repair was declined) can claim a track area beyond its head:
// the tracks counted and their records stay inside the head.
TEST_F(SequenceTest, TrackRecordsStayInsideTheHead) {
    const int32_t folder = Folder(2);
    Addr h = SequenceByNumber(folder);
    const int16_t area = ReadI16(song, h + seq::kTrackAreaSize);
    ASSERT_EQ(area, 40);
    const int16_t sevstart = ReadI16(song, h + seq::kSevstart);
    struct Case {
        int16_t area, sevstart;
        int tracks;
    };
    // The count is what fits both the claimed area and the bytes between the 178-byte header and
    // the events offset. With two tracks that offset is 218, so a claimed area of 2000 still gives
    // (218 - 178) / 20 = 2. An offset of 198 gives 1, while one at or below 178, or a negative
    // area, gives 0.
    for (const Case c : {Case{2000, sevstart, 2}, Case{40, int16_t(seq::kSize + 20), 1},
                         Case{40, int16_t(seq::kSize), 0}, Case{40, 100, 0}, Case{-20, sevstart, 0}}) {
        WriteU16(song, h + seq::kTrackAreaSize, uint16_t(c.area));
        WriteU16(song, h + seq::kSevstart, uint16_t(c.sevstart));
        EXPECT_EQ(GetFolderTrackCount(folder), c.tracks) << c.area << " " << c.sevstart;
        // The first track number past the count yields address 0 rather than a place in the
        // events.
        EXPECT_EQ(FolderTrackRecordOf(folder, c.tracks + 1), 0u) << c.area << " " << c.sevstart;
        if (c.tracks > 0) {
            EXPECT_LE(FolderTrackRecordOf(folder, c.tracks) + trk::kSize, h + uint32_t(c.sevstart));
        }
    }
    // The true words go back before Sound is called.
    WriteU16(song, h + seq::kTrackAreaSize, uint16_t(area));
    WriteU16(song, h + seq::kSevstart, uint16_t(sevstart));
    Sound();
}

TEST_F(SequenceTest, TracksAppendedInOneStepAreThoseAddedOneByOne) {
    // Covers a folder that has no record to copy from and one that has two.
    for (int start : {0, 2}) {
        SCOPED_TRACE(start);
        int32_t one = Folder(start), bulk = Folder(start);
        // Sets bit 0 of byte 3 in the last record of both folders. A track added from an existing
        // record does not take this bit over, and the two ways of adding must agree on that. The
        // comma makes both writes one statement under the if.
        if (start)
            song->ptr(FolderTrackRecordOf(bulk, start))[3] |= 1,
                song->ptr(FolderTrackRecordOf(one, start))[3] |= 1;
        for (int i = 0; i < 5; ++i)
            ASSERT_GT(AddFolderTrack(one, 0, 128), 0);
        ASSERT_EQ(AppendFolderTracks(bulk, 5, 128), start + 5);
        ASSERT_EQ(GetFolderTrackCount(bulk), start + 5);
        // Compares the 20 raw bytes of each record, so a difference in any setting shows, not just
        // in the object.
        for (int t = 1; t <= start + 5; ++t)
            EXPECT_EQ(std::vector<uint8_t>(song->ptr(FolderTrackRecordOf(one, t)),
                                           song->ptr(FolderTrackRecordOf(one, t)) + 20),
                      std::vector<uint8_t>(song->ptr(FolderTrackRecordOf(bulk, t)),
                                           song->ptr(FolderTrackRecordOf(bulk, t)) + 20))
                << t;
        Sound();
    }
    // The one-step form keeps the sixteen-bit limit of the events offset.
    int32_t big = CreateNamedSequence(" Big");
    // The whole request is refused rather than filled up to the limit: the next call finds the
    // folder still empty and ends at 1629 tracks.
    EXPECT_EQ(AppendFolderTracks(big, 1630, 64), -1);
    EXPECT_EQ(AppendFolderTracks(big, 1629, 64), 1629);
    // Free sequence slots made in one step are taken before the table grows again.
    ASSERT_TRUE(ReserveTableSlots(kTableSequences, 40));
    // Measured after the reservation. Forty new sequences must then leave the table's size
    // unchanged.
    uint32_t size = TableByteSize(kTableSequences);
    for (int i = 0; i < 40; ++i)
        ASSERT_GE(CreateNamedSequence(" S"), 0);
    EXPECT_EQ(TableByteSize(kTableSequences), size);
    Sound();
}

TEST_F(SequenceTest, AddingATrackCopiesTheRecordAndMovesLaunches) {
    int32_t folder = Folder(3);
    Addr r2 = FolderTrackRecordOf(folder, 2);
    // Gives track 2 settings of both kinds: those a new track inserted there must drop and one it
    // must keep.
    song->ptr(r2)[3] |= 1;
    song->ptr(r2)[2] |= 0x20;
    song->ptr(r2)[1] = 9;
    WriteU32(song, r2 + 10, 77);
    for (int t = 1; t <= 3; ++t)
        CreateLaunch(folder, 0x960000 + t * 0x10000, -1, t, false);
    // An object of -1 takes the object of the track already there. The new record becomes track 2
    // and the old one moves to 3, so 68 appears twice.
    ASSERT_EQ(AddFolderTrack(folder, 2, -1), 2);
    EXPECT_EQ(GetFolderTrackCount(folder), 4);
    EXPECT_EQ((std::vector<int32_t>{RecordObject(folder, 1), RecordObject(folder, 2), RecordObject(folder, 3),
                                    RecordObject(folder, 4)}),
              (std::vector<int32_t>{64, 68, 68, 72}));
    // Both addresses are looked up anew because the insertion has moved the records; r2 now names
    // the new one.
    Addr fresh = FolderTrackRecordOf(folder, 2), old = FolderTrackRecordOf(folder, 3);
    EXPECT_EQ(song->ptr(fresh)[3] & 1, 0);
    EXPECT_EQ(song->ptr(fresh)[2] & 0x20, 0);
    EXPECT_EQ(ReadU32(song, fresh + 10), 0u);
    EXPECT_EQ(song->ptr(fresh)[1], 9); // the duplicated settings stay
    EXPECT_EQ(ReadU32(song, old + 10), 77u);
    // Launches on tracks 2 and 3 follow their records to 3 and 4, while the one on track 1 stays.
    EXPECT_EQ(TracksOfLaunches(folder), (std::vector<int>{1, 3, 4}));
    Sound();
}

TEST_F(SequenceTest, DeletingTracks) {
    int32_t empty = CreateNamedSequence(" Folder");
    // A folder without tracks is refused with an alert, before any question is asked.
    EXPECT_EQ(DeleteTrack(empty, 1), kRefused);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Nothing to delete.");

    int32_t folder = Folder(3);
    for (int t = 1; t <= 3; ++t)
        CreateLaunch(folder, 0x960000 + t * 0x10000, -1, t, false);
    // The answer is queued before the call that asks. Cancel leaves the tracks as they were.
    mizar::app::AlertTestAnswers({1}); // Cancel
    EXPECT_EQ(DeleteTrack(folder, 2), kRefused);
    EXPECT_EQ(GetFolderTrackCount(folder), 3);
    mizar::app::AlertTestAnswers({2}); // OK
    EXPECT_EQ(DeleteTrack(folder, 2), 2u);
    EXPECT_EQ(GetFolderTrackCount(folder), 2);
    EXPECT_EQ(RecordObject(folder, 2), 72);
    // The launch on track 2 goes with its track, and the one on track 3 is renumbered to 2.
    EXPECT_EQ(TracksOfLaunches(folder), (std::vector<int>{1, 2}));
    Sound();
}

TEST_F(SequenceTest, Aliases) {
    int32_t c = CreateNamedSequence(" Folder"); // a folder original
    int32_t b = AllocSequenceNumber();
    int32_t a = AllocSequenceNumber();
    MakeSequenceAlias(b, c, false);
    MakeSequenceAlias(a, b, true);
    // The alias points at b, itself an alias, and the lookup follows the chain to c.
    EXPECT_EQ(GetAliasOriginal(a), c);
    // The answer comes from the original at the end of the chain, as the alias was allocated as an
    // ordinary sequence.
    EXPECT_TRUE(IsSequenceFolder(a));
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(a)), " Sequence Alias");
    EXPECT_EQ(CheckSequenceExists(a) & 0xFFFF, 0xFFFFu);
    // Made an alias again, the name keeps one suffix; with edit functions left out of names
    // (preference byte 337 bit 6) it gets none.
    MakeSequenceAlias(a, b, true);
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(a)), " Sequence Alias");
    int32_t plain = AllocSequenceNumber();
    // Preferences are shared with other tests, so the bit is set just for this one call.
    mizar::app::Preferences().bytes[337] |= 0x40;
    MakeSequenceAlias(plain, b, true);
    mizar::app::Preferences().bytes[337] &= uint8_t(~0x40);
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(plain)), " Sequence");

    // Resolving copies the original's events into the alias and makes it real.
    int32_t orig = AllocSequenceNumber();
    for (int i = 0; i < 3; ++i) {
        auto m = Model(
            {{Word(0x960000 + i * 0x1000, 0x90), 100, uint8_t(60 + i)}, {uint32_t(-0x1000) | 0x80, 0, 0}});
        InsertEventSorted(kTableSequences, orig, 0x960000 + i * 0x1000, m.data(), 2, 0);
    }
    int32_t alias = AllocSequenceNumber();
    MakeSequenceAlias(alias, orig, false);
    // Returns 0 on success. An original of 0 then means that the sequence is no alias.
    EXPECT_EQ(ResolveAlias(alias), 0);
    EXPECT_EQ(GetAliasOriginal(alias), 0);
    EXPECT_EQ(Units(kTableSequences, alias), Units(kTableSequences, orig));
    // Making an alias of sequence 0 leaves a real sequence.
    MakeSequenceAlias(alias, 0, false);
    EXPECT_EQ(GetAliasOriginal(alias), 0);
    Sound();
}

TEST_F(SequenceTest, WalkVisitsEachSequenceOnce) {
    int32_t folder = Folder(2);
    Addr fl = CreateLaunch(4, 0x960000, folder, 1, false);
    ASSERT_NE(fl, 0u);
    Addr x = CreateLaunch(folder, 0x960000, -1, 1, false);
    int32_t shared = Launched(x);
    // Reaches through the root what the folder already launches, which is the repeat the walk has
    // to notice.
    CreateLaunch(4, 0x980000, shared, 2, false); // the same sequence launched a second time
    CreateLaunch(folder, 0x9A0000, -1, 2, false);
    static int calls;
    // The callback captures nothing, so it counts in a static that is zeroed for this run.
    calls = 0;
    FolderWalkEvents(
        4, 0x20, [](Addr, int32_t) { ++calls; }, 1);
    // Three launches lead to plain sequences, but two of them share one, so the callback runs
    // twice and the repeat is counted in circular_reports. The depth must be back at 0 for the
    // next walk.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(SongModel().walk.circular_reports, 1);
    EXPECT_EQ(SongModel().walk.depth, 0);
}

TEST_F(SequenceTest, LengthsAreKeptInRange) {
    int32_t n = AllocSequenceNumber();
    SetSequenceLengthDefault(n, 0);
    // A length of zero is replaced by 61,440, which is 240 ticks of 256; too large a length is cut
    // to 0x7d3e0000.
    EXPECT_EQ(GetSequenceLength(n), 61440);
    SetSequenceLengthDefault(n, 0x7f000000);
    EXPECT_EQ(GetSequenceLength(n), 0x7d3e0000);
    // Writes the zero past the setter. Reading the length then also repairs the header, so
    // GetSequenceLength can change the song.
    WriteU32(song, SequenceByNumber(n) + seq::kLength, 0);
    EXPECT_EQ(GetSequenceLength(n), 61440);
    EXPECT_EQ(ReadU32(song, SequenceByNumber(n) + seq::kLength), 61440u);
}

TEST_F(SequenceTest, DeletingObjects) {
    uint32_t size = TableByteSize(kTableSequences);
    std::vector<uint8_t> before(song->data(), song->data() + song->block_size());
    int32_t freed = AllocSequenceNumber();
    DeleteSequence(freed);
    // The snapshot is taken again after the first deletion, so what follows compares against a
    // song whose slot is already free.
    before.assign(song->data(), song->data() + song->block_size());
    // Deleting a free slot returns 2 and must not change a single byte.
    EXPECT_EQ(DeleteSequence(freed), 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), song->data()));
    EXPECT_EQ(DeleteSequence(6), 3);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Illegal sequence number");
    // The table has grown by one 4-byte slot in total, which the deletion leaves in place for
    // reuse.
    EXPECT_EQ(TableByteSize(kTableSequences), size + 4);

    // An environment object's slot falls back to the placeholder, object 0.
    Addr slot = mizar::environment::EnvCreateObject(0, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    // EnvCreateObject returns the address of the slot, and an object's number is the slot's byte
    // distance from the start of its table.
    int32_t number = int32_t(slot - TableStart(song, kTableEnvironment));
    uint32_t recvec = Recvec(song);
    EXPECT_EQ(seqdelete(kTableEnvironment, number), 0);
    EXPECT_EQ(ReadU32(song, SlotAddressInSong(song, kTableEnvironment, number)), EnvObjectByNumber(0));
    // The end of the song data drops by 210, the bytes the deleted object took up.
    EXPECT_EQ(Recvec(song), recvec - 210);
    // State 2 is also what a deleted sequence's slot reports.
    EXPECT_EQ(mizar::environment::EnvObjectSlotState(number), 2);
    Sound();
}

// Deleting never takes bytes that are not the object's own: not a neighbour's when a damaged
// first word claims more than the object's extent, and not the record sequence's when a slot was
// left attached to it.
TEST_F(SequenceTest, DeletingKeepsTheNeighboursBytes) {
    Addr wslot = AllocMasterPointer(kTableWindows, 20);
    ASSERT_NE(wslot, 0u);
    const int32_t w = int32_t(wslot - TableStart(song, kTableWindows));
    // Allocated after the window object to serve as the neighbour whose bytes must survive.
    const int32_t next = AllocSequenceNumber();
    auto m = Model({{Word(0x960000, 0xB0), 64, 7}});
    ASSERT_NE(InsertEventSorted(kTableSequences, next, 0x960000, m.data(), 1, 0), 0u);
    const auto units = Units(kTableSequences, next);
    // Taking this size at its word would remove 80 bytes beyond the object.
    WriteU16(song, ReadU32(song, wslot), 100); // claims 100 bytes of its 20
    EXPECT_EQ(seqdelete(kTableWindows, w), 0);
    EXPECT_EQ(Units(kTableSequences, next), units);
    Sound();

    const int32_t attached = AllocSequenceNumber();
    DeleteSequence(attached);
    // Points a freed slot at the record sequence by hand, as if it had been left attached.
    WriteU32(song, SlotAddressInSong(song, kTableSequences, attached), RecordSequence(song));
    const Addr pseq = RecordSequence(song);
    const uint32_t recvec = Recvec(song);
    EXPECT_EQ(DeleteSequence(attached), 0);
    // The deletion succeeds by detaching alone: the slot goes to the null object, while the record
    // sequence and the end of the data stay where they were.
    EXPECT_EQ(RecordSequence(song), pseq);
    EXPECT_EQ(Recvec(song), recvec);
    EXPECT_EQ(ReadU32(song, SlotAddressInSong(song, kTableSequences, attached)), NullObject(song));
    Sound();
}

TEST_F(SequenceTest, CopyingObjectsBetweenSongs) {
    int32_t src = AllocSequenceNumber();
    SetSequenceName(SequenceByNumber(src), " Source");
    for (int i = 0; i < 4; ++i) {
        auto m = Model({{Word(0x960000 + i * 0x1000, 0xB0), uint8_t(i), 7}});
        InsertEventSorted(kTableSequences, src, 0x960000 + i * 0x1000, m.data(), 1, 0);
    }
    // Read before the new song is created, because calls that name no arena then work on the new
    // one.
    std::vector<Unit> expect = Units(kTableSequences, src);
    SongArena* first = song;

    SongArena* other = CreateNewSong(kSize);
    ASSERT_NE(other, nullptr);
    int32_t occupied = AllocSequenceNumber();
    // The wanted number is already in use in the target song, so the copy must get another instead
    // of replacing what is there.
    int32_t copy = CopyObjectBetweenSongs(first, kTableSequences, src, kTableSequences, occupied, 1);
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, occupied);
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(copy)), " Source");
    EXPECT_EQ(Units(kTableSequences, copy), expect);
    EXPECT_EQ(VerifySongArena(other), "");
    // The source arena is verified too, since a copy has to leave it intact.
    EXPECT_EQ(VerifySongArena(first), "");
}

TEST_F(SequenceTest, NestedLaunchParametersCombine) {
    // Steps around 6 add (clamped), delays add (clamped), transpositions fold back by octaves.
    struct Case {
        // Row one: bytes 2 and 3 are distances from 6, so 8 and 9 combine as 2 + 3 = 5 above it,
        // giving 11, and 0x89 with 0x88 gives 0x8B. Row two: 120 + 20 stops at 127 in byte 0, but
        // in byte 1 the sum 140 drops two octaves to 116, as one would leave 128.
        uint8_t inner[6], outer[6], expect[6];
        // With 0x400, bytes 0 and 3 keep the inner values while byte 1 still adds. With 0x200,
        // byte 1 keeps its inner value and byte 0 adds.
        uint32_t flags;
    };
    const Case cases[] = {
        {{5, 3, 8, 0x89, 0, 0}, {10, 4, 9, 0x88, 0, 0}, {15, 7, 11, 0x8B, 0, 0}, 0},
        {{120, 120, 14, 0x8E, 0, 0}, {20, 20, 14, 0x8E, 0, 0}, {127, 140 - 24, 15, 0x8E, 0, 0}, 0},
        {{5, 3, 6, 0x86, 0, 0}, {10, 4, 6, 0x89, 0, 0}, {5, 7, 6, 0x86, 0, 0}, 0x400},
        {{5, 3, 6, 0x86, 0, 0}, {10, 4, 6, 0x86, 0, 0}, {15, 3, 6, 0x86, 0, 0}, 0x200},
    };
    for (const Case& c : cases) {
        uint8_t unit[6];
        // Combining writes its result over the inner values, so it works on a copy.
        std::memcpy(unit, c.inner, 6);
        CombineLaunchParameters(64, unit, c.outer, c.flags);
        EXPECT_EQ(std::vector<uint8_t>(unit, unit + 4), std::vector<uint8_t>(c.expect, c.expect + 4))
            << c.flags;
    }
    // Through the tree: the root launch of a folder, and a launch inside it.
    int32_t folder = Folder(1);
    Addr outer = CreateLaunch(4, 0x960000, folder, 1, false);
    // Byte 19 of a launch is byte 1 of its fourth unit, the transposition. It is written before
    // the next launch is inserted, which may move this one.
    song->ptr(outer)[19] = 5; // transpose the folder
    Addr inner = CreateLaunch(folder, 0x960000, -1, 1, false);
    int32_t n = Launched(inner);
    song->ptr(inner)[19] = 2;
    LaunchParameters p = EffectiveLaunchParameters(n);
    // The folder's 5 and the launch's own 2 add up to 7. Byte 2 was left at the neutral 6 on both
    // levels, so it stays 6.
    EXPECT_EQ(int8_t(p.unit[1]), 7);
    EXPECT_EQ(p.unit[2], 6);
    EXPECT_EQ(p.object, 64);
}

TEST_F(SequenceTest, DeletingLaunchedSequencesThroughFolders) {
    int32_t folder = Folder(1);
    CreateLaunch(4, 0x960000, folder, 1, true);
    CreateLaunch(folder, 0x960000, -1, 1, false);
    CreateLaunch(folder, 0x970000, -1, 1, false);
    CreateLaunch(4, 0x980000, -1, 2, false); // not selected: stays
    mizar::app::AlertTestReset();
    // The selected folder takes both of its sequences with it although their launches are not
    // selected: one folder and two sequences make 3.
    EXPECT_EQ(DeleteUnlaunchedSequences(4, false, false, true), 3);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Folders emptied:1");
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[1], "Sequences deleted:2");
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, 4)), 1);
    EXPECT_EQ(SequenceSlotState(folder), 2);
    Sound();
}

TEST_F(SequenceTest, TreeWalksOverLaunches) {
    int32_t folder = Folder(1);
    Addr fl = CreateLaunch(4, 0x960000, folder, 1, false);
    ASSERT_NE(fl, 0u);
    // Selected, unlike the launch in the root below, so that both states of the mirror can be
    // checked.
    Addr a = CreateLaunch(folder, 0x960000, -1, 1, true);
    int32_t na = Launched(a);
    SetSequenceName(SequenceByNumber(na), " Verse");
    Addr b = CreateLaunch(4, 0x980000, -1, 2, false);
    int32_t nb = Launched(b);
    auto m = Model({{Word(0x960000, 0xB0), 1, 7}});
    InsertEventSorted(kTableSequences, na, 0x960000, m.data(), 1, 0);
    InsertEventSorted(kTableSequences, nb, 0x960000, m.data(), 1, 0);
    InsertEventSorted(kTableSequences, nb, 0x970000, m.data(), 1, 0);

    // The engine's mirror: set on unselected launches of sequences, never on folder launches.
    EXPECT_TRUE(RecalcFolderFromRoot(-1, 0));
    Addr la = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), na);
    Addr lb = FindSequenceLaunch(EventsOfObject(kTableSequences, 4), nb);
    Addr lf = FindSequenceLaunch(EventsOfObject(kTableSequences, 4), folder);
    EXPECT_EQ(song->ptr(la)[4] & 2, 0);
    EXPECT_EQ(song->ptr(lb)[4] & 2, 2);
    EXPECT_EQ(song->ptr(lf)[4] & 2, 0);
    EXPECT_FALSE(RecalcFolderFromRoot(-1, 0));
    // With mode 1 the launches inside folders are deselected on the way.
    EXPECT_TRUE(RecalcFolderFromRoot(-1, 1));
    EXPECT_FALSE(UnitSelected(FindSequenceLaunch(EventsOfObject(kTableSequences, folder), na)));
    ClearLaunchSelectionMirror(4, 0);
    EXPECT_EQ(song->ptr(FindSequenceLaunch(EventsOfObject(kTableSequences, 4), nb))[4] & 2, 0);

    // The search goes down into folders, as the named sequence is launched inside one. A name that
    // is not found gives 0.
    EXPECT_EQ(FindLaunchByName(" Verse"), FindSequenceLaunch(EventsOfObject(kTableSequences, folder), na));
    EXPECT_EQ(FindLaunchByName(" Chorus"), 0u);
    // One event in the sequence inside the folder and two in the one launched from the root.
    EXPECT_EQ(CountEventsUnderFolder(4, 1), 3);
    EXPECT_EQ(CountSelectedEvents(kTableSequences, nb), 2);
}

TEST_F(SequenceTest, MovingALaunchKeepsItsContentInPlace) {
    int32_t folder = Folder(1);
    Addr l = CreateLaunch(folder, 0x960000, -1, 1, true);
    int32_t n = Launched(l);
    SetSequenceLengthDefault(n, 0x100000);
    auto m = Model({{Word(0x980000, 0xB0), 1, 7}});
    InsertEventSorted(kTableSequences, n, 0x980000, m.data(), 1, 0);
    uint32_t offset = ReadU32(song, SequenceByNumber(n) + seq::kOffset);
    // The value passed below is then an amount to add, not a new position.
    SongModel().edit.absolute = false;
    // The launch moves later by 0x8000 while its content keeps its time in the song. The inner
    // event goes from 0x980000 to 0x978000 to make up for it, and the length shrinks by the same
    // amount, so the end stays at 0xA60000.
    ASSERT_EQ(ChangeSequenceEventValues(folder, 0x8000, 43), 1);
    l = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), n);
    // The mask removes the status in the low byte and the top bit, leaving the position.
    EXPECT_EQ(UnitWord(l) & 0x7fffff00u, 0x968000u);
    EXPECT_EQ(GetSequenceLength(n), 0x100000 - 0x8000);
    EXPECT_EQ(ReadU32(song, SequenceByNumber(n) + seq::kOffset), offset - 0x8000);
    EXPECT_EQ(Units(kTableSequences, n)[0].word, Word(0x978000, 0xB0));
    // A move past the start of the song is refused and changes nothing.
    SongModel().edit.clip = false;
    ChangeSequenceEventValues(folder, -0x7000000, 43);
    EXPECT_EQ(UnitWord(FindSequenceLaunch(EventsOfObject(kTableSequences, folder), n)) & 0x7fffff00u,
              0x968000u);
    // Header parameters of the launched sequence, by their value change codes.
    ChangeSequenceEventValues(folder, 7, 49);
    // The field holds ten times the value. Starting from 7, an added 100 would give 107, but it
    // stops at 49, stored as 490.
    EXPECT_EQ(ReadI16(song, SequenceByNumber(n) + 124), 70);
    ChangeSequenceEventValues(folder, 100, 49);
    EXPECT_EQ(ReadI16(song, SequenceByNumber(n) + 124), 490); // strict: the rest that fits
    ChangeSequenceEventValues(folder, 1, 53);
    EXPECT_EQ(song->ptr(SequenceByNumber(n))[97] & 4, 4);
    EXPECT_EQ(SongModel().edit.changed_header_sequence, n);
}

TEST_F(SequenceTest, DeletingARangeReachesIntoLaunchedSequences) {
    int32_t folder = Folder(1);
    Addr l = CreateLaunch(folder, 0xA00000, -1, 1, false);
    int32_t n = Launched(l);
    SetSequenceLengthDefault(n, 0x100000);
    for (int32_t p : {0x960000, 0x980000, 0x9A0000, 0xA40000}) {
        auto m = Model({{Word(p, 0xB0), 1, 7}});
        InsertEventSorted(kTableSequences, n, p, m.data(), 1, 0);
        // The same unit is used at both places, because the position argument decides where the
        // event goes. Adding 0xA0000, the launch position less 0x960000, makes it sound together
        // with its inner twin.
        InsertEventSorted(kTableSequences, folder, p + 0xA0000, m.data(), 1, 0);
    }
    // [0xA10000, 0xA30000) of the folder is [0x970000, 0x990000) of the launched sequence.
    EXPECT_EQ(DeleteEventsInRange(kTableSequences, folder, 0xA10000, 0xA30000, 0), 2);
    std::vector<uint32_t> inner;
    for (const Unit& u : Units(kTableSequences, n))
        inner.push_back(u.word & 0x7fffff00u);
    EXPECT_EQ(inner, (std::vector<uint32_t>{0x960000, 0x9A0000, 0xA40000}));
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, folder)), 4 + 1 - 1);
    SongModel().edit.keep_outside = true;
    // Here the range picks what stays: it covers 0x9A0000 alone, and the events at 0x960000 and
    // 0xA40000 outside it are the two deleted.
    EXPECT_EQ(DeleteEventsInRange(kTableSequences, n, 0x990000, 0xA00000, 0), 2);
    SongModel().edit.keep_outside = false;
    // Three plain events are left in the folder and one in the launched sequence, and the call
    // clears both levels.
    EXPECT_EQ(ClearSequenceEvents(folder), 4);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, n)), 0);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, folder)), 1); // the launch stays
    Sound();
}

TEST_F(SequenceTest, SelectedAliasLaunchesResolveAndTracksAreFound) {
    int32_t folder = Folder(2);
    Addr lo = CreateLaunch(folder, 0x960000, -1, 1, false);
    int32_t orig = Launched(lo);
    auto m = Model({{Word(0x960000, 0xB0), 1, 7}});
    InsertEventSorted(kTableSequences, orig, 0x960000, m.data(), 1, 0);
    int32_t alias = AllocSequenceNumber();
    MakeSequenceAlias(alias, orig, false);
    CreateLaunch(folder, 0x980000, alias, 2, true);
    Addr list = EventsOfObject(kTableSequences, folder);
    // The track is passed negated, the way the launch stores it.
    EXPECT_EQ(FindSelectedLaunchOnTrack(list, -2), FindLaunchOfObject(list, alias));
    EXPECT_EQ(FindLaunchWithObject(list), FindLaunchOfObject(list, orig));
    // Counts the aliases turned into real sequences. The launch stays, and the alias number now
    // has its own copy of the events.
    EXPECT_EQ(ResolveSelectedAliases(folder), 1);
    EXPECT_EQ(GetAliasOriginal(alias), 0);
    EXPECT_EQ(Units(kTableSequences, alias), Units(kTableSequences, orig));

    SetHeaderU16(song, hdr::kCurrentFolder, uint16_t(folder));
    // Object 68 belongs to track 2 of the folder, and the header's current track then reads 2. An
    // object on no track gives -1.
    EXPECT_EQ(FindTrackOfCurrentFolder(68, true), 2);
    EXPECT_EQ(HeaderU16(song, hdr::kCurrentTrack), 2);
    EXPECT_EQ(FindTrackOfCurrentFolder(999, true), -1);
}

TEST_F(SequenceTest, AliasSelections) {
    int32_t folder = Folder(2);
    Addr lo = CreateLaunch(folder, 0x960000, -1, 1, true);
    int32_t orig = Launched(lo);
    int32_t a1 = AllocSequenceNumber(), a2 = AllocSequenceNumber(), stray = AllocSequenceNumber();
    MakeSequenceAlias(a1, orig, false);
    MakeSequenceAlias(a2, orig, false);
    int32_t gone = AllocSequenceNumber();
    MakeSequenceAlias(stray, gone, false);
    CreateLaunch(folder, 0x980000, a1, 2, false);
    CreateLaunch(4, 0x9A0000, a2, 3, false);
    CreateLaunch(4, 0x9C0000, stray, 4, false);
    // Deleted after the alias was made from it, which leaves a launched alias without an original.
    DeleteSequence(gone);
    // Links the folder to the root, so that the walk reaches the launches inside it.
    CreateLaunch(4, 0x960000, folder, 1, false);
    // Mode 0 goes from the selected original to its two aliases, one in the same folder and one in
    // the root. The selection moves over to them, so the original ends up deselected.
    EXPECT_EQ(SelectAliases(0), 2);
    EXPECT_TRUE(UnitSelected(FindLaunchOfObject(EventsOfObject(kTableSequences, folder), a1)));
    EXPECT_FALSE(UnitSelected(FindLaunchOfObject(EventsOfObject(kTableSequences, folder), orig)));
    // Mode 1 selects aliases whose original is gone, and mode 2 deletes these, launch included.
    EXPECT_EQ(SelectAliases(1), 1);
    EXPECT_TRUE(UnitSelected(FindLaunchOfObject(EventsOfObject(kTableSequences, 4), stray)));
    EXPECT_EQ(SelectAliases(2), 1);
    EXPECT_EQ(FindLaunchOfObject(EventsOfObject(kTableSequences, 4), stray), 0u);
    Sound();
}

TEST_F(SequenceTest, DeepCopiesOfFoldersBetweenSongs) {
    int32_t folder = Folder(1);
    Addr l = CreateLaunch(folder, 0x960000, -1, 1, false);
    int32_t inner = Launched(l);
    auto m = Model({{Word(0x960000, 0xB0), 1, 7}});
    InsertEventSorted(kTableSequences, inner, 0x960000, m.data(), 1, 0);
    SongArena* first = song;

    for (uint32_t flags : {1u, 1u | 0x2000u}) {
        SCOPED_TRACE(flags);
        SongArena* other = CreateNewSong(kSize);
        song = other; // the helpers read the current song
        // A target of -1 asks for no particular number. The launched sequences are copied along
        // with the folder.
        int32_t copy = CopyObjectBetweenSongs(first, kTableSequences, folder, kTableSequences, -1, flags);
        ASSERT_GE(copy, 0);
        EXPECT_TRUE(IsSequenceFolder(copy));
        EXPECT_EQ(GetFolderTrackCount(copy), 1);
        Addr cl = FindFirstLaunch(EventsOfObject(kTableSequences, copy));
        ASSERT_NE(cl, 0u);
        int32_t copied_inner = Launched(cl);
        if (flags & 0x2000) {
            EXPECT_EQ(copied_inner, inner); // the old number, free in the new song
        }
        // The copied sequence must name the copied folder as its parent, since the old number may
        // mean something else in this song.
        EXPECT_EQ(ParentFolderOf(copied_inner), copy);
        EXPECT_EQ(Units(kTableSequences, copied_inner).size(), 1u);
        EXPECT_EQ(VerifySongArena(other), "");
        // Both the helpers' song and the current song return to the first before the other is
        // freed, so the next pass copies from the right one.
        song = first;
        SetCurrentSong(first);
        FreeSongArena(other);
    }
}

TEST_F(SequenceTest, RegionLaunchesCarrySequences) {
    // Stands in for the audio side, giving one fixed length for any region.
    Services().region_length = [](SongArena*, Addr) { return int32_t(0xF0000); };
    int32_t folder = Folder(2);
    // A negative number other than -1 makes a region launch, with status 0x24.
    Addr r = CreateLaunch(folder, 0x960000, -96, 1, false);
    ASSERT_NE(r, 0u);
    Addr l = CreateLaunch(folder, 0x960000, -1, 1, false);
    int32_t n = Launched(l);
    // Longer than the region by 100, less than one tick of 256, and the two still merge: the
    // lengths need not match exactly.
    SetSequenceLengthDefault(n, 0xF0000 + 100);
    CreateLaunch(folder, 0x960000, -1, 2, false); // another track: stays a launch of its own
    ASSERT_EQ(CountEvents(EventsOfObject(kTableSequences, folder)), 3);
    // The sequence launch at the same position and on the same track is absorbed into the region
    // launch, so three events become two.
    EXPECT_EQ(MergeRegionLaunches(folder), 1);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, folder)), 2);
    r = FindEventByStatus(EventsOfObject(kTableSequences, folder), 0x24);
    ASSERT_NE(r, 0u);
    // A region launch has six units. The seventh, at byte 36, carries the sequence, with 189 in
    // its byte 3 and the number at byte 40.
    EXPECT_EQ(EventUnitCount(r), 7);
    EXPECT_EQ(song->ptr(r + 36)[3], 189);
    EXPECT_EQ(mizar::platform::le16(song->ptr(r + 40)), n);
    Sound();
    // Splitting takes the extra unit off and gives the sequence a launch of its own again.
    EXPECT_EQ(SplitRegionLaunches(folder), 1);
    r = FindEventByStatus(EventsOfObject(kTableSequences, folder), 0x24);
    EXPECT_EQ(EventUnitCount(r), 6);
    EXPECT_NE(FindSequenceLaunch(EventsOfObject(kTableSequences, folder), n), 0u);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, folder)), 3);
    Services().region_length = nullptr;
    Sound();
}

TEST_F(SequenceTest, ExportFormatQuestion) {
    song->data()[hdr::kExportFlags] = 0;
    EXPECT_EQ(SetSongExportFormat(song, 1), 1); // not enabled: no question
    EXPECT_EQ(song->data()[hdr::kExportFlags], 8);
    EXPECT_EQ(AlertCount(), 0u);
    // This value makes the question appear, so an answer has to be queued before the next call.
    SongModel().program_flag = 56;
    mizar::app::AlertTestAnswers({2});
    EXPECT_EQ(SetSongExportFormat(song, 1), 0);
    // Bit 8 from the first call is kept, and 128 and 1 are added: 128 + 8 + 1 = 137.
    EXPECT_EQ(song->data()[hdr::kExportFlags], 137);
}

} // namespace
} // namespace songtest
