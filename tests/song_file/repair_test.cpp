// The repair pass after a song is read: launches of twice-launched or free sequences, damaged
// launch events, old audio region launches, unreached sequences and damaged sequence headers.
#include "song_file_fixture.h"

namespace songfiletest {
namespace {

class RepairTest : public SongFileTest {
protected:
    std::vector<int32_t> LaunchedIn(int32_t folder) {
        std::vector<int32_t> out;
        SongArena* s = CurrentSong();
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(ReadU32(s, e));
             e = NextEvent(e))
            if (UnitStatus(e) == ev::kStatusLaunch) out.push_back(mizar::platform::le16(s->ptr(e + 12)));
        return out;
    }
    Addr LaunchOf(int32_t folder, int32_t target) {
        SongArena* s = CurrentSong();
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(ReadU32(s, e));
             e = NextEvent(e))
            if (UnitStatus(e) == ev::kStatusLaunch && mizar::platform::le16(s->ptr(e + 12)) == target)
                return e;
        return 0;
    }
    SongArena* Reload(std::vector<int> answers = {}) { return Open(SavedImage(), std::move(answers)); }
};

TEST_F(RepairTest, ASecondLaunchOfASequenceIsRemoved) {
    CreateLaunch(4, ev::kBar1 + 0x20000, first, 3, false);
    ASSERT_EQ(LaunchedIn(4), (std::vector<int32_t>{first, second, first}));
    SongArena* loaded = Reload();
    EXPECT_EQ(LaunchedIn(4), (std::vector<int32_t>{first, second}));
    EXPECT_LE(ObjectSlotState(loaded, kTableSequences, first), 1);
    EXPECT_EQ(RepairModel().launches_removed, 1);
    EXPECT_EQ(VerifySongArena(loaded), "");
}

TEST_F(RepairTest, LaunchOfAFreeSlotIsRemovedAndUnreachedSequencesDropped) {
    int32_t lost = CreateNamedSequence(" Lost");
    int32_t freed = CreateNamedSequence(" Freed");
    CreateLaunch(4, ev::kBar1 + 0x20000, freed, 3, false);
    WriteU32(song, SlotAddressInSong(song, kTableSequences, freed), NullObject(song));
    SongArena* loaded = Reload();
    EXPECT_EQ(LaunchedIn(4), (std::vector<int32_t>{first, second}));
    EXPECT_GE(ObjectSlotState(loaded, kTableSequences, lost), 2);
    EXPECT_EQ(RepairModel().sequences_dropped, 1);
    // The trash and the root folder are never dropped.
    EXPECT_LE(ObjectSlotState(loaded, kTableSequences, 0), 1);
    EXPECT_LE(ObjectSlotState(loaded, kTableSequences, 4), 1);
}

TEST_F(RepairTest, TheBlockCheckRemovesTheBytesOfDroppedSequences) {
    CreateNamedSequence(" Lost");
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        RepairModel().block_check = true;
        SongArena* loaded = Reload({answer});
        std::vector<std::string> lines = AlertLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Warning!");
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[3], "(Code: $00000001)");
        // Either answer leaves every object back to back: bytes that belong to no object are
        // trimmed after the repair without a further question.
        EXPECT_EQ(VerifySongArena(loaded), "");
        EXPECT_EQ(LaunchedIn(4), (std::vector<int32_t>{first, second}));
    }
}

TEST_F(RepairTest, DamagedLaunchIsCapsulatedOrDeleted) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        SetUp();
        Addr e = LaunchOf(4, first);
        ASSERT_NE(e, 0u);
        // Unit 1 of the launch is no continuation unit.
        WriteU32(song, e + 6, Word(ev::kBar1, 0x90));
        SongArena* loaded = Reload({answer});
        ASSERT_FALSE(mizar::app::AlertTestLog().empty());
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Damaged Song!");
        // Capsulate ends the list at the damaged launch; Repair deletes just that launch.
        EXPECT_EQ(LaunchedIn(4), answer == 1 ? std::vector<int32_t>{} : std::vector<int32_t>{second});
        EXPECT_GE(ObjectSlotState(loaded, kTableSequences, first), 2);
    }
}

TEST_F(RepairTest, OldAudioRegionLaunchesGrowWithOneNotice) {
    BeginSongChange();
    for (int32_t at : {ev::kBar1 + 0x30000, ev::kBar1 + 0x40000}) {
        Addr e = InsertEventUnitsAt(SequenceByNumber(4), 4, int32_t(Word(at, ev::kStatusRegionLaunch)), 0);
        ASSERT_NE(e, 0u);
        WriteUnit(e, Word(at, ev::kStatusRegionLaunch), 0, 0);
        for (uint32_t u = 1; u < 4; ++u)
            WriteUnit(e + 6 * u, 0x80000000u | u, 0, 0);
    }
    EndSongChange();
    SongArena* loaded = Reload();
    int notices = 0;
    for (const auto& a : mizar::app::AlertTestLog())
        notices += a.lines[0] == "Converting Audio Regions for crossfade format.";
    EXPECT_EQ(notices, 1);
    int regions = 0;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, 4)); !IsEndWord(ReadU32(loaded, e));
         e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusRegionLaunch) continue;
        ++regions;
        EXPECT_EQ(EventUnitCount(e), 6);
        EXPECT_EQ(loaded->ptr(e)[27], 188);
        EXPECT_EQ(ReadU32(loaded, e + 6), 0x80000001u); // the old units stay in front
    }
    EXPECT_EQ(regions, 2);
    EXPECT_EQ(VerifySongArena(loaded), "");
    // Converted launches are left alone by the next load.
    Open(SavedImageOf(loaded));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

// A region launch made now carries the fade fields and opens unchanged, its fade-in kept; one
// saved with bare units in their place (as earlier versions made them) gets the fields in place,
// without growing and without the conversion notice.
TEST_F(RepairTest, RegionLaunchesOfThisFormatOpenWithoutConversion) {
    const Addr made = CreateLaunch(4, ev::kBar1 + 0x30000, -96, 1, false);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(song->ptr(made)[27], 188);
    EXPECT_EQ(song->ptr(made)[33], 188);
    EXPECT_EQ(mizar::platform::le16(song->ptr(made + 20)), 0x8000) << "no crossfade offset";
    EXPECT_EQ(mizar::platform::le16(song->ptr(made + 34)), 0) << "no fade-out";
    mizar::platform::put_le16(song->ptr(made + 28), 120); // a fade-in of 120 ms
    const Addr bare = CreateLaunch(4, ev::kBar1 + 0x40000, -96, 2, false);
    ASSERT_NE(bare, 0u);
    WriteUnit(bare + 24, ev::kContinuation, 0, 0);
    WriteUnit(bare + 30, ev::kContinuation, 0, 0);
    SongArena* loaded = Reload();
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << mizar::app::AlertTestLog()[0].lines[0];
    std::vector<int> fade_ins;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, 4)); !IsEndWord(ReadU32(loaded, e));
         e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusRegionLaunch) continue;
        EXPECT_EQ(EventUnitCount(e), 6);
        EXPECT_EQ(loaded->ptr(e)[27], 188);
        EXPECT_EQ(loaded->ptr(e)[33], 188);
        EXPECT_EQ(mizar::platform::le16(loaded->ptr(e + 20)), 0x8000);
        fade_ins.push_back(mizar::platform::le16(loaded->ptr(e + 28)));
    }
    EXPECT_EQ(fade_ins, (std::vector<int>{120, 0}));
    EXPECT_EQ(VerifySongArena(loaded), "");
}

TEST_F(RepairTest, DamagedSequenceHeaderIsAskedAndFreed) {
    Addr h = SequenceByNumber(first);
    WriteU16(song, h + seq::kTrackAreaSize, 3); // odd track area
    SongArena* loaded = Reload({2});
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Illegal Sequence (1)");
    EXPECT_EQ(LaunchedIn(4), (std::vector<int32_t>{second}));
    EXPECT_GE(ObjectSlotState(loaded, kTableSequences, first), 2);
    EXPECT_EQ(loaded->data()[hdr::kRepairFlags] & 2, 2);
}

TEST_F(RepairTest, SevstartBeyondTheSongIsIllegal) {
    Addr h = SequenceByNumber(second);
    WriteU16(song, h + seq::kSevstart, 0x7FFE);
    SongArena* loaded = Reload({1});
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Illegal Sequence (1)");
    EXPECT_EQ(LaunchedIn(4), (std::vector<int32_t>{first}));
    EXPECT_GE(ObjectSlotState(loaded, kTableSequences, second), 2);
}

TEST_F(RepairTest, NullObjectTrackRecordSizeIsMendedSilently) {
    Addr null_obj = NullObject(song);
    WriteU16(song, null_obj + seq::kTrackRecordSize, 0);
    mizar::app::AlertTestReset();
    EXPECT_EQ(CheckSequenceHeader(null_obj), 1);
    EXPECT_EQ(ReadI16(song, null_obj + seq::kTrackRecordSize), 20);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(RepairTest, CircularStructureIsReportedOnTheSecondVisitAtMostEvery2Seconds) {
    MarkAllObjectsOfTable(kTableSequences);
    mizar::app::AlertTestReset();
    EXPECT_EQ(VisitTableObject(kTableSequences, first), 0);
    EXPECT_EQ(VisitTableObject(kTableSequences, first), 1);
    EXPECT_EQ(VisitTableObject(kTableSequences, first), 1);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Circular Structure!"});
    // Free slots are never visited.
    EXPECT_EQ(VisitTableObject(kTableSequences, 400), 1);
}

TEST_F(RepairTest, OfferedRepairRebuildsADamagedSequenceEmpty) {
    Addr h = SequenceByNumber(first);
    WriteU16(song, h + seq::kValue36, 9000);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(OfferSequenceRepair(first), 0);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Try to repair Sequence?"});
    EXPECT_EQ(ObjectSlotState(song, kTableSequences, first), 1); // a fresh empty sequence
    EXPECT_EQ(OfferSequenceRepair(second), 1);                   // a sound one is left alone
}

TEST_F(RepairTest, EmptyTrashOnAnEmptyTrashDoesNothing) {
    Image before(song->data(), song->data() + song->block_size());
    EXPECT_EQ(EmptyTrash(false), 1); // the slot state of a trash without events
    EXPECT_EQ(Image(song->data(), song->data() + song->block_size()), before);
}

} // namespace
} // namespace songfiletest
