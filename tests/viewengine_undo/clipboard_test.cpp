#include "viewengine/clipboard.h"

#include "../song/song_fixture.h"
#include "viewengine/undo.h"

namespace {

using namespace songtest;
using namespace mizar::view;

class ClipboardTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ClipboardClear();
        a = AllocSequenceNumber();
        b = AllocSequenceNumber();
    }
    void TearDown() override {
        ClipboardClear();
        SongTest::TearDown();
    }
    // A selected note (the selected bit rides on data 1).
    void Note(int32_t n, int32_t pos, int pitch) {
        auto m = Model({{Word(pos, 0x90), 100, uint8_t(pitch | 0x80)}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, n, pos, m.data(), 2, 0), 0u);
    }
    int32_t a = 0, b = 0;
};

TEST_F(ClipboardTest, CopyPasteAndCutKeepTheEvents) {
    Note(a, 0x960000, 60);
    Note(a, 0x970000, 62);
    auto original = Units(kTableSequences, a);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    EXPECT_EQ(Clipboard().kind, kClipSequence);
    EXPECT_EQ(ClipboardHoldsEvents(Clipboard().song), 1);
    ASSERT_EQ(ClipboardPasteSequences(b), 0);
    EXPECT_EQ(Units(kTableSequences, b), original);

    ASSERT_EQ(ClipboardCutSequence(a), 0);
    EXPECT_TRUE(Units(kTableSequences, a).empty());
    // At a position: the first event lands there.
    ASSERT_EQ(ClipboardPaste(kClipSequence, a, 0x980000, 0), 0);
    auto moved = Units(kTableSequences, a);
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(WordPosition(moved[0].word), 0x980000);
    EXPECT_EQ(WordPosition(moved[2].word), 0x990000);
    Sound();
}

TEST_F(ClipboardTest, EmptyCopyLeavesTheClipboardAndMergeKindIsStoredAsEvents) {
    Note(a, 0x960000, 60);
    ASSERT_EQ(ClipboardCopy(kClipMergeEvents, a), 0);
    EXPECT_EQ(Clipboard().kind, kClipSequence);
    SongArena* held = Clipboard().song;
    EXPECT_EQ(ClipboardCopySequence(b), -1);
    EXPECT_EQ(Clipboard().song, held);
    EXPECT_EQ(Clipboard().kind, kClipSequence);
    EXPECT_TRUE(IsClipboardSong(held));
    EXPECT_FALSE(IsClipboardSong(song));
}

TEST_F(ClipboardTest, AppendingFillsSequencesEightAndTwelve) {
    int32_t c = AllocSequenceNumber();
    Note(a, 0x960000, 60);
    Note(b, 0x960000, 61);
    Note(c, 0x960000, 62);
    ClipboardSetAppend(true);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    ASSERT_EQ(ClipboardCopySequence(b), 0);
    EXPECT_EQ(Clipboard().append_counter, 8);
    ASSERT_EQ(ClipboardCopySequence(c), 0);
    EXPECT_EQ(Clipboard().append_counter, 12);
    SongArena* clip = Clipboard().song;
    EXPECT_LE(ObjectSlotState(clip, kTableSequences, 8), 1);
    EXPECT_LE(ObjectSlotState(clip, kTableSequences, 12), 1);
}

TEST_F(ClipboardTest, ACutInOneSongPastesIntoAnother) {
    Note(a, 0x960000, 60);
    auto original = Units(kTableSequences, a);
    ASSERT_EQ(ClipboardCutSequence(a), 0);
    SongArena* second = CreateNewSong(kSize);
    ASSERT_NE(second, nullptr);
    SetCurrentSong(second);
    int32_t n = AllocSequenceNumber();
    ASSERT_EQ(ClipboardPasteSequences(n), 0);
    EXPECT_EQ(Units(kTableSequences, n), original);
    ASSERT_EQ(VerifySongArena(second), "");
    SetCurrentSong(song);
}

TEST_F(ClipboardTest, AMismatchedPasteChangesNothing) {
    Note(a, 0x960000, 60);
    ASSERT_EQ(ClipboardCopySequence(a), 0);
    auto before = Units(kTableSequences, b);
    for (int kind : {int(kClipTempo), int(kClipAudioConfig), int(kClipScreenset)}) {
        mizar::app::AlertTestReset();
        EXPECT_EQ(ClipboardPaste(kind, 0, -1, 0), -1) << kind;
        ASSERT_EQ(AlertCount(), 1u) << kind;
        EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "No matching data") << kind;
    }
    EXPECT_EQ(Units(kTableSequences, b), before);
    Sound();
}

} // namespace
