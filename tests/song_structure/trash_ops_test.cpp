// Clearing into the trash and the alias question before it.
#include "song/trash_ops.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le16;
constexpr int32_t kStart = 0x960000, kBar = 0xf000;

class TrashOpsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        root = int32_t(HeaderU32(song, hdr::kRootFolder));
    }
    Addr Launch(int bar, int32_t target, int track, bool selected) {
        Addr e = CreateLaunch(root, kStart + bar * kBar, target, track, selected);
        EXPECT_NE(e, 0u);
        return e;
    }
    int Count(int32_t n) { return CountEvents(EventsOfObject(kTableSequences, n)); }
    int32_t root = -1;
};

TEST_F(TrashOpsTest, SelectedLaunchesGoToTheTrashOnATrackOfTheirObject) {
    const int32_t x = le16(song->ptr(Launch(0, -1, 3, true) + 12));
    Launch(1, -1, 1, false);
    const int trash_events = Count(0);
    EXPECT_EQ(DeleteSelectedToTrash(root, false), 1);
    EXPECT_EQ(Count(root), 1);
    ASSERT_EQ(Count(0), trash_events + 1);
    Addr moved = FindSequenceLaunch(EventsOfObject(kTableSequences, 0), x);
    ASSERT_NE(moved, 0u);
    // The trash grew a track for the launch's object and the sequence lives on there.
    const int track = -int16_t(le16(song->ptr(moved + 14)));
    ASSERT_GE(track, 1);
    ASSERT_LE(track, GetFolderTrackCount(0));
    EXPECT_EQ(le16(song->ptr(FolderTrackRecordOf(0, track) + 6)), le16(song->ptr(moved + 16)));
    EXPECT_LT(SequenceSlotState(x), 2);
    Sound();
}

TEST_F(TrashOpsTest, AliasesElsewhereAskFirst) {
    const int32_t x = le16(song->ptr(Launch(0, -1, 1, true) + 12));
    const int32_t alias = le16(song->ptr(Launch(2, -1, 2, false) + 12));
    MakeSequenceAlias(alias, x, false);
    EXPECT_EQ(FindCountedLaunch(root, 3), 1);
    mizar::app::AlertTestAnswers({1}); // Don't Clear
    EXPECT_EQ(DeleteSelectedToTrash(root, false), 0);
    EXPECT_EQ(AlertCount(), 1u);
    EXPECT_EQ(Count(root), 2);
    // With the alias selected too, nothing elsewhere depends on it: no question.
    ToggleEventSelection(FindSequenceLaunch(EventsOfObject(kTableSequences, root), alias));
    EXPECT_EQ(FindCountedLaunch(root, 3), 0);
    EXPECT_EQ(DeleteSelectedToTrash(root, false), 2);
    EXPECT_EQ(AlertCount(), 1u);
    Sound();
}

} // namespace
} // namespace songtest
