// Folder tracks (insert, delete, unused, sort, track of an object) and the track states (mute,
// arming, protection, the launch check and received arm states).
#include "arrange_fixture.h"

#include "editors/folder_tracks.h"
#include "editors/track_protection.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "viewengine/undo.h"

#include <cstring>
#include <map>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Step between bars in song position units. LaunchOn counts from kBar1, so bar 0 is kBar1 itself
// and bar 2 lies 1966080 units after it.
constexpr int32_t kBarUnits = 983040;

// Tracks and launches are read and written straight in song memory by the helpers below, while the
// tests call the editor functions on the same data. The folder track and protection state sits
// outside the song, so SetUp resets it before each test.
class FolderTracksTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        ResetFolderTracks();
        ResetTrackProtection();
        // ReceivedArmStatesAreBoundedByTheBytesReceived installs a hook that writes to a map local
        // to that test, so hooks must not carry over into the next one.
        TrackProtection().hooks = {};
    }
    // Leaves the folder with exactly n tracks and no events. Launches go first, so none is left
    // pointing at a track that is then removed.
    void SetTracks(int n) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        // The count is read again on each pass because deleting the last track shortens the list.
        // A refused delete would loop forever, so the assertion leaves the helper instead; it does
        // not end the calling test.
        while (song::GetFolderTrackCount(folder) > n)
            ASSERT_NE(song::DeleteTrack(folder, song::GetFolderTrackCount(folder)), song::kRefused);
        EnsureTracks(n);
    }
    // Returns the number of the launched sequence, not the event's address. Tests keep that number
    // and look the launch up again through LaunchOf after each edit.
    int32_t LaunchOn(int track, int bar, bool select = false) {
        song::Addr e = song::CreateLaunch(folder, song::ev::kBar1 + bar * kBarUnits, -1, track, select);
        EXPECT_NE(e, 0u);
        return song::ReadI16(song, e + 12);
    }
    song::Addr LaunchOf(int32_t n) { return DemoLaunchOfSeq(n); }
    // Walks the folder's event chain and returns the launch whose word at offset 12 is n, or 0
    // when there is none. The first word of an event holds its status in the low byte, and a value
    // at or above kEndThreshold marks the end of the list.
    song::Addr DemoLaunchOfSeq(int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return 0;
    }
    // The track is stored negated at offset 14, so a stored -3 gives track 3. The result 0 means
    // that no launch of n was found, which no real track number can be confused with.
    int TrackOf(int32_t n) {
        const song::Addr e = LaunchOf(n);
        return e ? -song::ReadI16(song, e + 14) : 0;
    }
    // Object numbers are offsets from the start of the environment table, hence the subtraction.
    // The channel is stored counting from 0, so 9 shows as "Ch 10".
    int32_t Instrument(const char* name, int channel) {
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
        // Clearing the field also supplies the terminator, since the copy below takes only the
        // characters of the name. With the leading space, a name may have up to 30 characters and
        // still end in a zero within the 32 bytes.
        std::memset(o + environment::envobj::kName, 0, 32);
        o[environment::envobj::kName] = ' ';
        std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name));
        o[environment::envobj::kChannel] = uint8_t(channel);
        return n;
    }
    void SetObject(int t, int32_t object) { platform::put_le16(Track(t) + kTrackObject, uint16_t(object)); }
    int32_t ObjectOf(int t) { return platform::le16(Track(t) + kTrackObject); }
    bool Muted(int t) { return Track(t)[kTrackState] & kTrackMuted; }
    // Sets the flag directly instead of going through ProtectButtonClick, so no question about a
    // parent track can come up during preparation.
    void Protect(int t) { Track(t)[kTrackFlags] |= kTrackProtected; }
    // Counts matching lines, not alerts: one alert with two lines containing the text adds 2.
    size_t AlertCount(const std::string& line) {
        size_t n = 0;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            for (const std::string& l : a.lines)
                n += l.find(line) != std::string::npos;
        return n;
    }
};

TEST_F(FolderTracksTest, InsertingMovesTheFollowingTracksLaunchesAndAppendingToEmptyMakesAFreshTrack) {
    SetTracks(3);
    const int32_t a = LaunchOn(1, 1), b = LaunchOn(2, 2), c = LaunchOn(3, 3);
    // The new track takes number 2. Launches on tracks 2 and 3 move to 3 and 4, and the one on
    // track 1 stays.
    EXPECT_EQ(InsertFolderTrack(folder, 2), 2);
    EXPECT_EQ(GetFolderTrackCount(folder), 4);
    EXPECT_EQ(TrackOf(a), 1);
    EXPECT_EQ(TrackOf(b), 3);
    EXPECT_EQ(TrackOf(c), 4);
    EXPECT_EQ(FolderTracks().track_list_changed & 1, 1);
    // The copy does not inherit protection.
    Protect(4);
    EXPECT_EQ(InsertFolderTrack(folder, 4), 4);
    EXPECT_FALSE(IsTrackProtected(folder, 4));
    EXPECT_TRUE(IsTrackProtected(folder, 5));

    // Deleting track 2 moves track 3's launches back up.
    EXPECT_EQ(DeleteFolderTrack(folder, 2), 0);
    EXPECT_EQ(TrackOf(b), 2);

    // An empty folder's first track is a fresh record.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(a), 1, true);
    // Wrapping one launch is a short way to get a second folder. Its events and then its tracks
    // are removed to reach a track count of 0.
    const int32_t empty = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(empty, 0);
    song::DeleteAllEvents(song::kTableSequences, empty, 0);
    ASSERT_EQ(song::ClearFolderTracks(empty), 0);
    EXPECT_EQ(GetFolderTrackCount(empty), 0);
    // With no track to insert before or copy from, the requested position 5 has no effect and the
    // new record becomes track 1.
    EXPECT_EQ(InsertFolderTrack(empty, 5), 1);
    EXPECT_EQ(GetFolderTrackCount(empty), 1);
    EXPECT_EQ(song->ptr(song::FolderTrackRecordOf(empty, 1))[kTrackFlags] & kTrackProtected, 0);
}

TEST_F(FolderTracksTest, AFullTrackAreaAnswersNoTrackAndCallersNeverUseIt) {
    SetTracks(1);
    // The track area's size is a signed 16-bit word: about 1,629 records fit.
    int last = 0;
    // The limit of 2000 is above what fits, so the loop ends by refusal and not by running out of
    // passes. It only guards against an insert that is never refused.
    for (int i = 0; i < 2000 && last != kNoTrack; ++i)
        last = InsertFolderTrack(folder, 0);
    EXPECT_EQ(last, kNoTrack);
    const int count = GetFolderTrackCount(folder);
    EXPECT_GT(count, 1600);
    // With the last track current, a command that took kNoTrack for a real number would show up as
    // a changed count or a changed current track. Both must stay as they were.
    MakeCurrent(count);
    EXPECT_EQ(CreateTrackCommand(content, false), kNoTrack);
    EXPECT_EQ(GetFolderTrackCount(folder), count);
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), count);
}

TEST_F(FolderTracksTest, TrackCommandsCreateAppendAndDelete) {
    SetTracks(3);
    const int32_t piano = Instrument("Piano", 0);
    SetObject(2, piano);
    MakeCurrent(2);
    Track(2)[kTrackFlags] |= 1;
    const int32_t moved = LaunchOn(3, 1);
    // The new track goes directly below current track 2 and takes over its object. It becomes
    // current as track 3, arming is taken off track 2, and the launch on track 3 moves to 4.
    EXPECT_EQ(CreateTrackCommand(content, false), 3);
    EXPECT_EQ(ObjectOf(3), piano);
    EXPECT_EQ(Track(2)[kTrackFlags] & 1, 0) << "the old current track is no longer armed";
    EXPECT_EQ(TrackOf(moved), 4);
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 3);

    // There are four tracks now, so the appended one is number 5. It takes its object from current
    // track 3, which got the piano from track 2.
    EXPECT_EQ(AppendTrackCommand(content, false), 5);
    EXPECT_EQ(ObjectOf(5), piano);

    // A protected current track stays; with fewer than two tracks nothing goes.
    MakeCurrent(5);
    Protect(5);
    app::AlertTestReset();
    EXPECT_FALSE(DeleteTrackCommand(content));
    EXPECT_EQ(AlertCount("protected"), 1u);
    // Only the protection flag changes between the two attempts, so the refusal above was due to
    // it and not to the track's position or count.
    Track(5)[kTrackFlags] &= ~kTrackProtected;
    EXPECT_TRUE(DeleteTrackCommand(content));
    EXPECT_EQ(GetFolderTrackCount(folder), 4);
    SetTracks(1);
    MakeCurrent(1);
    EXPECT_FALSE(DeleteTrackCommand(content));
    EXPECT_EQ(GetFolderTrackCount(folder), 1);
}

TEST_F(FolderTracksTest, DeleteUnusedSparesTheCurrentProtectedAndUsedTracks) {
    SetTracks(6);
    MakeCurrent(2);
    Protect(4);
    const int32_t kept = LaunchOn(6, 1);
    // The result is the number of tracks deleted. Track 2 survives as the current one, 4 as
    // protected and 6 through its launch.
    EXPECT_EQ(DeleteUnusedTracks(folder, 3), 3); // tracks 1, 3 and 5
    EXPECT_EQ(GetFolderTrackCount(folder), 3);
    // Survivors 2, 4 and 6 close up to 1, 2 and 3, so the current track number has to drop from 2
    // to 1 to stay on the same track.
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 1);
    EXPECT_TRUE(IsTrackProtected(folder, 2));
    EXPECT_EQ(TrackOf(kept), 3);
}

TEST_F(FolderTracksTest, SelectedAndOverlappedObjectsGetTracksOfTheirOwn) {
    SetTracks(2);
    const int32_t a = LaunchOn(1, 1), b = LaunchOn(1, 1), c = LaunchOn(2, 4);
    // Both objects start at bar 1 on track 1, and four bars each makes sure that they overlap. The
    // object on track 2 stands alone and needs no new track.
    song::SetSequenceLength(a, 4 * kBarUnits, 0);
    song::SetSequenceLength(b, 4 * kBarUnits, 0);
    app::AlertTestAnswers({2});
    EXPECT_EQ(CreateTracksForOverlappedObjects(folder, true), 1);
    EXPECT_EQ(GetFolderTrackCount(folder), 3);
    EXPECT_NE(TrackOf(a), TrackOf(b));
    // The new track went in right after track 1, which pushed this object from 2 to 3. Appending
    // it at the end would have left the object on 2.
    EXPECT_EQ(TrackOf(c), 3);
}

TEST_F(FolderTracksTest, SortByChannelNamesAndTheCurrentTrackFollows) {
    SetTracks(4);
    SetObject(1, Instrument("A", 9));
    SetObject(2, Instrument("B", 1));
    // The value becomes 255, which is shown as " All" and sorts behind the numbered channels.
    SetObject(3, Instrument("C", -1 & 0xFF));
    SetObject(4, Instrument("D", 1));
    const int32_t on_first = LaunchOn(1, 1);
    MakeCurrent(1);
    // The stored channels 9, 1, 255, 1 sort to 1, 1, 9, 255, which gives the order B, D, A, C.
    // Track A was current and held the launch, so both must follow it from 1 to 3.
    SortFolderTracks(folder, kSortMidiChannel);
    EXPECT_EQ(TrackChannelText(folder, 1), " Ch 2");
    EXPECT_EQ(TrackChannelText(folder, 2), " Ch 2");
    EXPECT_EQ(TrackChannelText(folder, 3), " Ch 10");
    EXPECT_EQ(TrackChannelText(folder, 4), " All");
    EXPECT_EQ(TrackInstrumentText(folder, 1), "B") << "equal keys keep their order";
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 3);
    EXPECT_EQ(TrackOf(on_first), 3);

    // Numbers inside names compare by value: plain character order would put "Ch 10" before "Ch
    // 2". Letters decide before a later number does, so "Aa 9" precedes "Ab 1", and a name that
    // begins another one comes first.
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{"Ch 2", "Ch 10", -1},
                 {"All", "Ch 16", 1},
                 {"Bass", "Bass 1", -1},
                 {"Bass 3", "Bass 3", 0},
                 {"Aa 9", "Ab 1", -1}};
    for (const Case& k : cases) {
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1 before
        // comparing.
        const int r = CompareSortNames(k.a, k.b);
        EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " / " << k.b;
    }
}

TEST_F(FolderTracksTest, TrackOfObjectTakesTheLeastRecentlyUsed) {
    SetTracks(4);
    const int32_t piano = Instrument("Piano", 0), other = Instrument("Bass", 1);
    for (int t = 1; t <= 4; ++t)
        SetObject(t, t % 2 ? other : piano);
    // Tracks 2 and 4 hold the piano. The first call counts as a use of the track it returns, so
    // the second call must return the other one; which of them comes first is left open.
    const int first = TrackOfObject(folder, piano, 0, false);
    const int second = TrackOfObject(folder, piano, 0, false);
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE((first == 2 && second == 4) || (first == 4 && second == 2));
    // An object just created is on none of the tracks, and 0 reports that.
    EXPECT_EQ(TrackOfObject(folder, Instrument("None", 0), 0, false), 0);
}

// ---- States -------------------------------------------------------------------------------------

TEST_F(FolderTracksTest, MuteVariants) {
    SetTracks(4);
    MakeCurrent(4);
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(LaunchOn(4, 2)), 1, true);
    const int32_t sub = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(sub, 0);
    // Empties the main folder again. The folder sub stays in the song with a track of its own,
    // which the same-instrument case below needs.
    SetTracks(4);
    const int32_t piano = Instrument("Piano", 0);
    // Each pass creates a separate instrument, so equal names do not make tracks 2 and 4 share an
    // object. Only tracks 1 and 3 get the same one.
    for (int t = 1; t <= 4; ++t)
        SetObject(t, Instrument("Other", 2));
    SetObject(1, piano);
    SetObject(3, piano);
    Track(1)[kTrackState] |= kTrackMuted;
    Track(2)[kTrackState] |= kTrackMuted;
    // The second button on a muted track unmutes the whole folder.
    MuteTrack(32, folder, 1);
    for (int t = 1; t <= 4; ++t)
        EXPECT_FALSE(Muted(t)) << t;
    // A plain click toggles one track and its launches' mirror bit.
    const int32_t n = LaunchOn(2, 1);
    MuteTrack(0, folder, 2);
    EXPECT_TRUE(Muted(2));
    EXPECT_FALSE(Muted(1));
    // The mute state is kept twice, in the track record and in byte 4 of each launch on the track.
    // Both have to change together, in both directions.
    EXPECT_TRUE(song->ptr(LaunchOf(n))[4] & kLaunchTrackMuted);
    MuteTrack(0, folder, 2);
    EXPECT_FALSE(song->ptr(LaunchOf(n))[4] & kLaunchTrackMuted);

    // Same instrument: tracks of other folders with that object mute too.
    platform::put_le16(song->ptr(song::FolderTrackRecordOf(sub, 1)) + kTrackObject, uint16_t(piano));
    // Track 1 holds the piano, so track 3 and the first track of sub mute with it. Track 2 has
    // another object and stays audible.
    MuteTrack(40, folder, 1);
    EXPECT_TRUE(Muted(1));
    EXPECT_TRUE(Muted(3));
    EXPECT_FALSE(Muted(2));
    EXPECT_TRUE(song->ptr(song::FolderTrackRecordOf(sub, 1))[kTrackState] & kTrackMuted);
    MuteTrack(0, folder, 99); // no such track: nothing
}

// Undo and redo of an edit put the folder's events and mute states back, but the arming and
// protection the tracks have now stay: they were never part of the step.
TEST_F(FolderTracksTest, UndoKeepsTheArmingAndProtectionTheTracksHaveNow) {
    SetTracks(4);
    const char* names[] = {"Piano", "Bass", "Drums", "Strings"};
    for (int t = 1; t <= 4; ++t)
        SetObject(t, Instrument(names[t - 1], t - 1));
    // Bit 0 of the track flags is the record arming.
    auto armed = [&](int t) { return (Track(t)[kTrackFlags] & 1) != 0; };
    MakeCurrent(1);
    Track(1)[kTrackFlags] |= 1;
    // This mute is the step to be undone. The changes made after it, including ToggleTrackRecord,
    // add no step, so a single undo reaches the mute.
    MuteTrack(0, folder, 2);
    view::UndoTrimForMemory();
    ASSERT_TRUE(Muted(2));
    // Since the edit: track 1 disarmed, track 3 armed, track 4 protected.
    Track(1)[kTrackFlags] &= ~1;
    ASSERT_TRUE(ToggleTrackRecord(folder, 3));
    Protect(4);
    // The loop variable is also the expected mute state: off after the undo, on again after the
    // redo. Arming and protection must read the same in both passes.
    for (const bool redo : {false, true}) {
        ASSERT_TRUE(redo ? view::RedoNextStep() : view::UndoLastStep());
        EXPECT_EQ(Muted(2), redo) << "the mute is the step's own";
        EXPECT_FALSE(armed(1)) << redo;
        EXPECT_TRUE(armed(3)) << redo;
        EXPECT_TRUE(IsTrackProtected(folder, 4)) << redo;
    }

    // A step that added a track: the tracks on either side of it keep their states by what they
    // are, not by their numbers.
    MakeCurrent(2);
    // The new track 3 copies the Bass track, which moves Drums from 3 to 4 and Strings from 4 to
    // 5.
    ASSERT_EQ(CreateTrackCommand(content, false), 3);
    view::UndoTrimForMemory();
    const int32_t strings = ObjectOf(5);
    ASSERT_NE(strings, ObjectOf(4));
    Track(5)[kTrackFlags] |= 1;  // Strings, track 4 before the step
    Track(4)[kTrackFlags] &= ~1; // Drums
    Track(5)[kTrackFlags] &= ~kTrackProtected;
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_EQ(GetFolderTrackCount(folder), 4);
    ASSERT_EQ(ObjectOf(4), strings);
    // Going by number would hand track 4 the disarmed state that Drums had there. Restoring the
    // step's own flags would bring back protection on Strings and arming on Drums.
    EXPECT_TRUE(armed(4)) << "Strings";
    EXPECT_FALSE(IsTrackProtected(folder, 4));
    EXPECT_FALSE(armed(3)) << "Drums";

    // A step that took tracks from between others ("Delete unused": Bass and Strings go).
    const int32_t drums = ObjectOf(3);
    // Launches on Piano and Drums leave tracks 2 and 4 without any, and current track 1 is spared
    // anyway, so exactly Bass and Strings are deleted.
    LaunchOn(1, 1);
    LaunchOn(3, 1);
    MakeCurrent(1);
    view::SetPendingUndoText("Delete unused");
    // The step is made by hand before the deletion, so that it holds the folder with all four
    // tracks.
    ASSERT_EQ(view::MakeUndoStep(view::kUndoSequence, folder), 0);
    ASSERT_EQ(DeleteUnusedTracks(folder, 3), 2);
    view::UndoTrimForMemory();
    ASSERT_EQ(ObjectOf(2), drums);
    Track(2)[kTrackFlags] |= 1;
    // Drums returns from 2 to 3 and keeps the arming it was given after the deletion. Strings had
    // no track in the meantime and so no newer state, which leaves only the arming recorded in the
    // step.
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_EQ(GetFolderTrackCount(folder), 4);
    EXPECT_TRUE(armed(3)) << "Drums";
    EXPECT_TRUE(armed(4)) << "Strings, as the step found it";
}

TEST_F(FolderTracksTest, ArmingAMidiTrackWhileAnAudioTrackIsCurrentClearsTheFolder) {
    SetTracks(4);
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t audio = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    SetObject(1, audio);
    SetObject(2, Instrument("Piano", 0));
    SetObject(3, Instrument("Bass", 1));
    Track(3)[kTrackFlags] |= 1;
    Track(4)[kTrackFlags] |= 1;
    MakeCurrent(1);
    // With the audio track current, arming track 2 also takes the arming off tracks 3 and 4, which
    // were set directly above.
    EXPECT_TRUE(ToggleTrackRecord(folder, 2));
    EXPECT_EQ(Track(2)[kTrackFlags] & 1, 1);
    EXPECT_EQ(Track(3)[kTrackFlags] & 1, 0);
    EXPECT_EQ(Track(4)[kTrackFlags] & 1, 0);
    // A protected track refuses.
    Protect(3);
    EXPECT_FALSE(ToggleTrackRecord(folder, 3));
}

TEST_F(FolderTracksTest, ProtectionTests) {
    SetTracks(3);
    Protect(2);
    // Numbers outside the list differ by side: 0 counts as unprotected, while 4 in a list of three
    // counts as protected, so edits there are refused.
    EXPECT_FALSE(IsTrackProtected(folder, 0));
    EXPECT_TRUE(IsTrackProtected(folder, 4)) << "beyond the list";
    EXPECT_TRUE(IsTrackProtected(folder, 2));
    // For objects, 0 is unprotected and a negative number is protected. A real number is judged by
    // the track its launch lies on.
    EXPECT_FALSE(IsObjectProtected(0, true));
    EXPECT_TRUE(IsObjectProtected(-1, true));
    const int32_t on_2 = LaunchOn(2, 1, true), on_1 = LaunchOn(1, 2, true);
    EXPECT_TRUE(IsObjectProtected(on_2, true));
    EXPECT_FALSE(IsObjectProtected(on_1, true));
    // Two selected launches on protected tracks: mode 1 deselects both, mode 2 alerts once.
    LaunchOn(2, 3, true);
    // Mode 0 answers 1 although two launches qualify, so it reports that there are some and not
    // how many. Mode 1 below returns 2, the number it deselected.
    EXPECT_EQ(ProtectedSelectionCheck(folder, 0), 1);
    app::AlertTestReset();
    EXPECT_EQ(ProtectedSelectionCheck(folder, 2), 1);
    EXPECT_EQ(AlertCount("protected"), 1u);
    EXPECT_EQ(ProtectedSelectionCheck(folder, 1), 2);
    EXPECT_EQ(ProtectedSelectionCheck(folder, 0), 0);
    // Only launches on protected tracks lose their selection; the one on track 1 keeps it.
    EXPECT_TRUE(song::UnitSelected(LaunchOf(on_1)));
}

TEST_F(FolderTracksTest, UnprotectingInsideAProtectedFolderAsksAboutTheParent) {
    SetTracks(2);
    const int32_t n = LaunchOn(1, 1);
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(n), 1, true);
    const int32_t sub = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(sub, 0);
    const song::Addr launch = song::FindLaunchOfSequenceInParent(sub);
    ASSERT_NE(launch, 0u);
    // The track in the outer folder that holds the launch of sub, negated back from its stored
    // form.
    const int parent_track = -song::ReadI16(song, launch + 14);
    Protect(parent_track);
    uint8_t* inner = song->ptr(song::FolderTrackRecordOf(sub, 1));
    inner[kTrackFlags] |= kTrackProtected;
    // Answer 1 is Cancel. It saves only the parent from being unprotected; the clicked inner track
    // has lost its protection either way.
    app::AlertTestAnswers({1});
    ProtectButtonClick(sub, 1, 0);
    EXPECT_FALSE(IsTrackProtected(sub, 1));
    EXPECT_TRUE(IsTrackProtected(folder, parent_track)) << "Cancel keeps the parent";
    EXPECT_EQ(AlertCount("part of a protected track"), 1u);
    inner = song->ptr(song::FolderTrackRecordOf(sub, 1));
    inner[kTrackFlags] |= kTrackProtected;
    // With answer 2 the same click also removes the protection of the parent track.
    app::AlertTestAnswers({2});
    ProtectButtonClick(sub, 1, 0);
    EXPECT_FALSE(IsTrackProtected(folder, parent_track));
}

TEST_F(FolderTracksTest, ALaunchBeyondTheTracksAlertsOnEveryCheckAndIsLeftAlone) {
    SetTracks(5);
    SetTracks(4);
    const int32_t m = LaunchOn(4, 2);
    // Writes track 5 into a folder of four, past what LaunchOn was asked for. The track is stored
    // negated, so the word holds -5 in two's complement, 0xFFFB.
    song::WriteU16(song, LaunchOf(m) + 14, uint16_t(int16_t(-5)));
    app::AlertTestReset();
    // Two checks in a row must give two alerts, so the first may neither silence the second nor
    // repair the launch. The stored track is still 5 afterwards.
    CheckFolderLaunches(folder);
    CheckFolderLaunches(folder);
    EXPECT_EQ(AlertCount("too high"), 2u);
    EXPECT_EQ(-song::ReadI16(song, LaunchOf(m) + 14), 5);
}

TEST_F(FolderTracksTest, ReceivedArmStatesAreBoundedByTheBytesReceived) {
    std::map<int, int> toggles;
    // A lambda without captures cannot reach the local map, so it goes through this static
    // pointer.
    static std::map<int, int>* sink;
    sink = &toggles;
    TrackProtection().hooks.toggle_audio_arm = [](int c) { ++(*sink)[c]; };
    // Channel 0 is bitmap position 5, channel 2 position 7 (bit 0 of the second byte).
    const uint8_t msg[] = {0xF0, 0x7F, 0x01, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x20, 0x01, 0xF7};
    EXPECT_TRUE(ReceiveArmStates(msg, sizeof msg));
    EXPECT_EQ(toggles[0], 1);
    EXPECT_EQ(toggles[2], 1);
    // The two lookups above would have added keys 0 and 2 themselves, so a size of 2 shows that no
    // other channel was toggled.
    EXPECT_EQ(toggles.size(), 2u);
    EXPECT_FALSE(ReceiveArmStates(msg, sizeof msg)) << "the same states change nothing";
    // A count far beyond the message reads only what arrived; a count below 2 is ignored.
    const uint8_t lying[] = {0xF0, 0x7F, 0x01, 0x06, 0x40, 0x7F, 0x4F, 0x7F, 0x00};
    EXPECT_TRUE(ReceiveArmStates(lying, sizeof lying));
    EXPECT_EQ(toggles[0], 2);
    // Its 0x7F would set positions 0 to 6 if it were taken.
    const uint8_t short_count[] = {0xF0, 0x7F, 0x01, 0x06, 0x40, 0x01, 0x4F, 0x01, 0x7F};
    EXPECT_FALSE(ReceiveArmStates(short_count, sizeof short_count));
    EXPECT_FALSE(ReceiveArmStates(msg, 5));
    // The first byte is still 0 as the previous accepted message left it, so neither refused
    // message wrote anything.
    EXPECT_EQ(PackedArmBitmap()[0], 0);
}

} // namespace
