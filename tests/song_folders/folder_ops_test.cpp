// Moving a selection into a new sequence, and making a folder of it.
#include "song/demix.h"
#include "song/folder_ops.h"
#include "song_fixture.h"

namespace songtest {
namespace {

// 0x960000 is exactly 160 bars of 0xf000, so positions written as kStart plus whole bars fall on
// bar lines.
constexpr int32_t kStart = 0x960000, kBar = 0xf000;

// Shared helpers for folders and launches; the divide and demix tests below build on them too.
class FolderOpsTest : public SongTest {
protected:
    int32_t Folder(int tracks) {
        int32_t f = CreateNamedSequence(" Arrange");
        for (int t = 0; t < tracks; ++t)
            InsertTrackRecord(f, 0, 64);
        return f;
    }
    // The -1 asks CreateLaunch for a new sequence. Its number is then read back from the launch,
    // and the name is set on the sequence, not on the launch.
    Addr Launch(int32_t folder, int32_t position, int track, const char* name, bool selected) {
        Addr e = CreateLaunch(folder, position, -1, track, selected);
        EXPECT_NE(e, 0u);
        SetSequenceName(SequenceByNumber(Launched(e)), name);
        return e;
    }
    // The word at offset 12 of a launch holds the number of the sequence it plays.
    int32_t Launched(Addr e) { return mizar::platform::le16(song->ptr(e + 12)); }
    int32_t Offset(int32_t n) { return int32_t(ReadU32(song, SequenceByNumber(n) + seq::kOffset)) & ~255; }
    // A sequence's content starts at bar 1 where its launch starts.
    static constexpr int32_t kBar1 = 0x960000;
};

// Keys starts first but is not selected, so the name must come from Bass, the earliest of the
// selected launches.
TEST_F(FolderOpsTest, FolderIsNamedAfterItsFirstLaunchAndKeepsThePlaces) {
    int32_t f = Folder(3);
    Addr a = Launch(f, kStart + 2 * kBar, 1, " Bass", true);
    // The number is taken before more launches go into the list, and the test then finds Bass by
    // number, not by its old address.
    const int32_t bass = Launched(a);
    Launch(f, kStart + 4 * kBar, 2, " Drums", true);
    Launch(f, kStart, 3, " Keys", false);
    const int32_t bass_at =
        WordPosition(UnitWord(FindSequenceLaunch(EventsOfObject(kTableSequences, f), bass)));
    const int tracks = GetFolderTrackCount(f);

    const int32_t made = CreateFolderFromSelection(kTableSequences, f);
    ASSERT_GE(made, 0);
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(made)), " Folder Bass");
    EXPECT_TRUE(IsSequenceFolder(made));
    EXPECT_EQ(GetFolderTrackCount(f), tracks + 1) << "a track for the folder";
    // The folder holds the two selected launches; the parent keeps Keys and the folder's launch.
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, f)), 2);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, made)), 2);
    Addr folder_launch = FindSequenceLaunch(EventsOfObject(kTableSequences, f), made);
    ASSERT_NE(folder_launch, 0u);
    EXPECT_TRUE(UnitSelected(folder_launch));
    EXPECT_EQ(WordPosition(UnitWord(folder_launch)), kStart + 2 * kBar) << "at the first selected launch";
    Addr inner = FindSequenceLaunch(EventsOfObject(kTableSequences, made), bass);
    ASSERT_NE(inner, 0u);
    // Launches count from the song start in a folder as in the root (as the player takes them).
    const int32_t song_start = int32_t(HeaderU32(song, hdr::kSongStart));
    // Bass plays at kStart plus two bars, which is also where the folder starts. Its place inside
    // must then be the song start itself, so that the distance from there adds nothing.
    EXPECT_EQ(WordPosition(UnitWord(inner)) - song_start + WordPosition(UnitWord(folder_launch)), bass_at)
        << "the launch plays where it played";
    Sound();
}

TEST_F(FolderOpsTest, NothingSelectedMakesNoFolder) {
    int32_t f = Folder(2);
    Launch(f, kStart, 1, " Bass", false);
    const auto before = Units(kTableSequences, f);
    // -1 reports that no folder was made, and the comparison below shows that the list was not
    // touched on the way.
    EXPECT_EQ(CreateFolderFromSelection(kTableSequences, f), -1);
    EXPECT_EQ(Units(kTableSequences, f), before);
    // 40 characters are cut to 31, which leaves one byte of the field for the closing zero.
    EXPECT_EQ(FolderNameFor(std::string(40, 'x')).size(), 31u) << "the name field's 32 bytes";
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

class DivideTest : public FolderOpsTest {
protected:
    void NoteIn(int32_t n, int32_t position) {
        // A note takes two units. The second holds the length negated, here one beat of 0x3c00,
        // whose low byte is zero and so has room for the 0x40.
        auto m = Model({{Word(position, 0x90), 100, 60}, {uint32_t(-0x3c00) | 0x80000000u | 0x40, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, n, position, m.data(), 2, 2), 0u);
    }
    int32_t InnerStart(int32_t, Addr) { return kBar1; }
};

TEST_F(DivideTest, TheRestGoesToADividedSequenceThatPlaysOn) {
    int32_t f = Folder(2);
    Addr a = Launch(f, kStart, 2, " Bass", true);
    const int32_t bass = Launched(a);
    // Four bars with notes at bars 0 and 3, cut after two: the first note stays, and the second
    // ends up 3 - 2 = 1 bar into the rest.
    SetSequenceLength(bass, 4 * kBar, 0);
    const int32_t inner = InnerStart(f, a);
    NoteIn(bass, inner);
    NoteIn(bass, inner + 3 * kBar);
    song->ptr(a + 18)[1] = 7; // a playback parameter of the launch
    EXPECT_EQ(DivideLaunchesAt(f, kStart + 2 * kBar, true), 1);
    EXPECT_EQ(GetSequenceLength(bass), 2 * kBar);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, bass)), 1);
    Addr list = EventsOfObject(kTableSequences, f);
    Addr second = 0;
    // The call returns only a count, so the new launch is found as the one that plays a sequence
    // other than Bass.
    for (Addr e = FirstEventAt(list); !IsEndWord(UnitWord(e)); e = NextEvent(e))
        if (Launched(e) != bass) second = e;
    ASSERT_NE(second, 0u);
    const int32_t rest = Launched(second);
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(rest)), " Bass*divided");
    EXPECT_EQ(WordPosition(UnitWord(second)), kStart + 2 * kBar);
    EXPECT_EQ(GetSequenceLength(rest), 2 * kBar) << "the rest of the length";
    // A launch stores its track as a negative number, hence the sign change.
    EXPECT_EQ(-ReadI16(song, second + 14), 2) << "the same track";
    EXPECT_EQ(song->ptr(second + 18)[1], 7);
    EXPECT_TRUE(UnitSelected(second));
    // The moved note still plays a bar after the split.
    Addr note = FirstEventAt(EventsOfObject(kTableSequences, rest));
    EXPECT_EQ(WordPosition(UnitWord(note)), InnerStart(f, second) + kBar);
    Sound();
    // The launches now cover bars 0 to 2 and 2 to 4, so nothing reaches bar 5 and the count is 0.
    EXPECT_EQ(DivideLaunchesAt(f, kStart + 5 * kBar, false), 0) << "nothing spans it";
    // A name that already ends in the suffix is left as it is, so dividing twice does not pile
    // suffixes up.
    EXPECT_EQ(AppendSuffixUnlessPresent(" Bass*divided", kDividedSuffix), " Bass*divided");
}

// Merging keeps every note where it plays; the first launch covers the rest.
TEST_F(DivideTest, MergingSelectedLaunchesKeepsTheNotesInPlace) {
    int32_t f = Folder(1);
    Addr a = Launch(f, kStart, 1, " Take", true);
    const int32_t first = Launched(a);
    SetSequenceLength(first, 2 * kBar, 0);
    NoteIn(first, kBar1 + kBar);
    Addr b = Launch(f, kStart + 4 * kBar, 1, " Take#2", true);
    const int32_t second = Launched(b);
    SetSequenceLength(second, 2 * kBar, 0);
    NoteIn(second, kBar1);
    Launch(f, kStart + 8 * kBar, 1, " Other", false);
    // The result is the number of the sequence that took the others in, which is the first
    // selected one.
    EXPECT_EQ(MergeSelectedLaunches(f), first);
    EXPECT_GE(SequenceSlotState(second), 2) << "the merged sequence goes";
    std::vector<int32_t> at;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, first)); !IsEndWord(UnitWord(e)); e = NextEvent(e))
        at.push_back(WordPosition(UnitWord(e)));
    // The second launch starts four bars after the first, so its note at bar 0 moves to bar 4. The
    // merged length is 4 + 2 = 6 bars.
    EXPECT_EQ(at, (std::vector<int32_t>{kBar1 + kBar, kBar1 + 4 * kBar}));
    EXPECT_EQ(GetSequenceLength(first), 6 * kBar);
    Sound();
    // One selected launch is nothing to merge.
    EXPECT_EQ(MergeSelectedLaunches(f), -1);
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

// The demix state is shared by the whole program. It is reset before and after each test, so the
// track callback set here cannot reach other tests.
class DemixTest : public FolderOpsTest {
protected:
    void SetUp() override {
        FolderOpsTest::SetUp();
        Demix() = DemixState{};
        // Channels are counted from 0 here: channel 1 belongs to track 1, and the 0 for the others
        // means that no track has that channel.
        Demix().find_track_by_channel = [](int32_t, int v) { return v == 0 ? 1 : 0; };
    }
    void TearDown() override {
        Demix() = DemixState{};
        FolderOpsTest::TearDown();
    }
    void Event(int32_t n, int32_t position, uint8_t status) {
        auto m = Model({{Word(position, status), 100, 60}, {uint32_t(-0x3c00) | 0x80000000u | 0x40, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, n, position, m.data(), 2, 2), 0u);
    }
    // The numbers come in list order, and a sequence launched twice appears twice, which the
    // second test relies on.
    std::vector<int32_t> LaunchedIn(int32_t f) {
        std::vector<int32_t> out;
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, f)); !IsEndWord(UnitWord(e));
             e = NextEvent(e))
            out.push_back(Launched(e));
        return out;
    }
};

// Channels 1 and 3 on channel 1's track: channel 1 stays, channel 3 gets a sequence of its own.
TEST_F(DemixTest, ByChannelKeepsTheOwnChannelInPlace) {
    int32_t f = Folder(2);
    Addr a = Launch(f, kStart, 1, " Bass", true);
    const int32_t bass = Launched(a);
    const int32_t inner = kBar1;
    Event(bass, inner, 0x90);
    Event(bass, inner + kBar, 0x92);
    Event(bass, inner + 2 * kBar, 0x92);
    const int tracks = GetFolderTrackCount(f);
    DemixSelectedLaunches(f);
    const auto launched = LaunchedIn(f);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, bass)), 1);
    // Both launches start at kStart, so the test does not assume which of them comes first in the
    // list.
    const int32_t made = launched[0] == bass ? launched[1] : launched[0];
    // Status 0x92 carries channel value 2, which the name shows as 03.
    EXPECT_STREQ(SequenceNameOf(SequenceByNumber(made)), " Bass*Demixed 03");
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, made)), 2);
    EXPECT_EQ(GetFolderTrackCount(f), tracks + 1);
    Addr l = FindSequenceLaunch(EventsOfObject(kTableSequences, f), made);
    EXPECT_EQ(-ReadI16(song, l + 14), tracks + 1) << "on the new track";
    EXPECT_EQ(WordPosition(UnitWord(l)), kStart) << "launched in place";
    Sound();
}

TEST_F(DemixTest, ASequenceLaunchedTwiceIsDemixedOnce) {
    int32_t f = Folder(2);
    Addr a = Launch(f, kStart, 1, " Keys", true);
    const int32_t keys = Launched(a);
    ASSERT_NE(CreateLaunch(f, kStart + 4 * kBar, keys, 2, true), 0u);
    const int32_t inner = kBar1;
    // The only note is on channel 4, which no track has, so it moves out and leaves the original
    // empty.
    Event(keys, inner, 0x93);
    DemixSelectedLaunches(f);
    // One new sequence; the emptied original goes with both its launches.
    const auto launched = LaunchedIn(f);
    // Working launch by launch instead of sequence by sequence would leave two launches here.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_NE(launched[0], keys);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, launched[0])), 1);
    Sound();
}

} // namespace
} // namespace songtest
