// Copies of launches that play aliases.
#include "song/alias_copy.h"
#include "song/song_position.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le16;
constexpr int32_t kStart = 0x960000, kBar = 0xf000;

class AliasCopyTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        root = int32_t(HeaderU32(song, hdr::kRootFolder));
    }
    // Walks the folder's events up to the end word and keeps those with status 0x20, in event
    // order.
    std::vector<Addr> Launches(int32_t n) {
        std::vector<Addr> out;
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !IsEndWord(UnitWord(e)); e = NextEvent(e))
            if (UnitStatus(e) == 0x20) out.push_back(e);
        return out;
    }
    int32_t Launched(Addr e) { return le16(song->ptr(e + 12)); }
    int32_t root = -1;
};

TEST_F(AliasCopyTest, CopyPlaysAnAliasOfTheOriginal) {
    // Target -1 makes a new sequence, whose number is then read back from the launch. The launch
    // is on track 2 and selected.
    Addr a = CreateLaunch(root, kStart, -1, 2, true);
    const int32_t x = Launched(a);
    SetSequenceName(SequenceByNumber(x), "Bass");
    song->ptr(a + 19)[0] = 5;
    // A second round copies the copy: its alias names the first original, not the alias.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(CopyAsAliases(root, 0), 1);
        auto ls = Launches(root);
        // The original plus one copy per round: 2 launches after round 0, 3 after round 1.
        ASSERT_EQ(ls.size(), size_t(round + 2));
        Addr copy = 0;
        // The new copy is recognised by its selection, which relies on the original no longer
        // being selected after the call.
        for (Addr e : ls)
            if (UnitSelected(e)) copy = e;
        ASSERT_NE(copy, 0u);
        EXPECT_EQ(GetAliasOriginal(Launched(copy)), x);
        EXPECT_EQ(song->ptr(copy + 19)[0], 5);
        // The track is stored negated in the 16-bit field at +14, so track 2 reads as -2.
        EXPECT_EQ(-int16_t(le16(song->ptr(copy + 14))), 2);
        EXPECT_STREQ(SequenceNameOf(SequenceByNumber(Launched(copy))), "Bass Alias");
    }
    Sound();
}

TEST_F(AliasCopyTest, SongPositionAndDeepFolders) {
    int32_t sub = CreateNamedSequence(" Sub");
    // The track record is what makes the sequence a folder, and the inner launch needs a track to
    // sit on.
    InsertTrackRecord(sub, 0, 64);
    Addr inner = CreateLaunch(sub, kStart, -1, 1, false);
    const int32_t x = Launched(inner);
    ASSERT_NE(CreateLaunch(root, kStart, sub, 1, true), 0u);
    StoreSongPosition(song, kStart + 4 * kBar);
    EXPECT_EQ(CopyAsAliases(root, kAliasCopyAtSongPosition | kAliasCopyDeep), 1);
    Addr copy = 0;
    for (Addr e : Launches(root))
        if (UnitSelected(e)) copy = e;
    ASSERT_NE(copy, 0u);
    // Launches count from the song start, the song position from bar 1.
    const int32_t song_start = int32_t(HeaderU32(song, hdr::kSongStart));
    // Subtracting kBar1 turns the song position into a distance from bar 1, and adding the song
    // start puts it on the scale launches use.
    EXPECT_EQ(WordPosition(UnitWord(copy)), kStart + 4 * kBar - ev::kBar1 + song_start);
    const int32_t folder = Launched(copy);
    EXPECT_TRUE(IsSequenceFolder(folder));
    // A deep copy gives the folder a real copy with its own track, hence no original. Only the
    // sequence launched inside it becomes an alias, here of x.
    EXPECT_EQ(GetAliasOriginal(folder), 0);
    EXPECT_EQ(GetFolderTrackCount(folder), 1);
    auto ls = Launches(folder);
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(GetAliasOriginal(Launched(ls[0])), x);
    Sound();
}

} // namespace
} // namespace songtest
