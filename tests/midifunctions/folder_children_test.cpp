// The sequences of a folder edited together: the walk and its skips, selection across children,
// and operations that change the lists while the walk goes on.
#include "midifunctions/folder_children.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "smf_fixture.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
using namespace smftest;

namespace {

// Checks the operations that treat all sequences launched from one folder as a single list of
// events. The fixture builds a small song: sequences a and b, b launched 3840 ticks later, and an
// inner folder with a sequence of its own, each sequence holding one note 100 ticks after kBar1.
// The tests then walk the folder with a callback, or call the selection, range, quantize and
// delete functions on it. Sequences are kept by number and events are looked up again after each
// change, since an insertion can shift addresses.
constexpr int32_t kBar1 = 38400;

class FolderChildrenTest : public SmfSongTest {
protected:
    void SetUp() override {
        SmfSongTest::SetUp();
        song = sg::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
        a = Launch(root, 0, 1);
        b = Launch(root, 3840, 2);
        inner = Launch(root, 0, 3);
        // The flag turns the launched sequence into a folder. Only then does the next launch into
        // it make a case that the walk over root has to leave out.
        song->ptr(sg::SequenceByNumber(inner))[sg::seq::kFolderByte] |= sg::seq::kFolderBit;
        nested = Launch(inner, 0, 1);
        for (int32_t n : {a, b, nested})
            Note(n, kBar1 + 100, 60);
    }
    // Launches a new sequence from the folder and returns its number, read from byte 12 of the
    // launch event. Positions carry the ticks above a low status byte, hence ticks << 8: 3840
    // ticks become 983040.
    int32_t Launch(int32_t folder, int32_t ticks, int track) {
        const int32_t at = int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)) + (ticks << 8);
        sg::Addr e = sg::CreateLaunch(folder, at, -1, track, false);
        EXPECT_NE(e, 0u);
        return int32_t(mizar::platform::le16(song->ptr(e + 12)));
    }
    // Inserts a note as two units of 6 bytes. The first holds position and status, velocity 100
    // and the pitch, with bit 7 of the pitch byte as the selection flag. The second holds the
    // length as a negative number, -(240 << 8), with 64 in the low byte.
    void Note(int32_t n, int32_t ticks, uint8_t pitch, bool selected = false) {
        uint8_t model[12] = {};
        mizar::platform::put_le32(model, uint32_t(ticks) << 8 | 0x90);
        model[4] = 100;
        model[5] = uint8_t(pitch | (selected ? 0x80 : 0));
        mizar::platform::put_le32(model + 6, uint32_t(-(240 << 8)) | 64);
        const sg::Addr e =
            sg::InsertEventSorted(sg::kTableSequences, n, int32_t(uint32_t(ticks) << 8 | 0x90), model, 2, 0);
        ASSERT_NE(e, 0u);
        // The insertion selects what it made: the note takes the selection asked for.
        song->ptr(e)[5] = uint8_t(pitch | (selected ? 0x80 : 0));
    }
    // The address holds until the next change to the event lists, so the tests call this again
    // instead of keeping the result.
    sg::Addr FirstNote(int32_t n) { return sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, n)); }
    sg::Addr LaunchOf(int32_t n) {
        return sg::FindSequenceLaunch(sg::EventsOfObject(sg::kTableSequences, root), n);
    }
    // Returns the children in the order of the walk, and checks on the way that the current child
    // and the folder in the context agree with the callback's arguments.
    std::vector<int32_t> Visited(bool selected_only) {
        std::vector<int32_t> out;
        mf::ForEachChildSequence(
            root,
            [&](int32_t child, const mf::ChildContext& c) {
                EXPECT_EQ(mf::CurrentChildSequence(), child);
                EXPECT_EQ(c.folder, root);
                out.push_back(child);
                return 0;
            },
            mf::kChildrenOfFolders, selected_only);
        return out;
    }
    sg::SongArena* song = nullptr;
    int32_t root = 0, a = 0, b = 0, inner = 0, nested = 0;
};

TEST_F(FolderChildrenTest, TheWalkSkipsInnerFoldersAndUnselectedLaunchesWhenAsked) {
    const std::vector<int32_t> all = Visited(false);
    EXPECT_EQ(std::count(all.begin(), all.end(), nested), 0)
        << "the inner folder's sequences are not visited";
    EXPECT_EQ(std::count(all.begin(), all.end(), inner), 0);
    EXPECT_EQ(all, (std::vector<int32_t>{a, b}));
    song->ptr(LaunchOf(b))[5] |= sg::ev::kSelected;
    EXPECT_EQ(Visited(true), std::vector<int32_t>{b});
    // A sequence by itself, or without the folder flag: one call with an empty context.
    int calls = 0;
    mf::ForEachChildSequence(
        a,
        [&](int32_t child, const mf::ChildContext& c) {
            EXPECT_EQ(child, a);
            EXPECT_EQ(c.launch, 0u);
            return ++calls;
        },
        mf::kChildrenOfFolders, false);
    EXPECT_EQ(calls, 1);
    // The current child is set only while a walk runs; once it returns, the value is 0 again.
    EXPECT_EQ(mf::CurrentChildSequence(), 0);
}

TEST_F(FolderChildrenTest, ACallbackThatInsertsEventsBeforeTheLaunchStillVisitsEachLaterOneOnce) {
    std::vector<int32_t> seen;
    mf::ForEachChildSequence(
        root,
        [&](int32_t child, const mf::ChildContext&) {
            seen.push_back(child);
            // An event in front of every launch of the folder, and the child's own list grows.
            uint8_t model[6] = {};
            mizar::platform::put_le32(model, uint32_t(sg::ev::kMinPosition) | 0xB0);
            model[5] = 7;
            // The new event sorts before both launches and pushes them back. A walk that kept a
            // plain address or index would meet a again or miss b.
            sg::InsertEventSorted(sg::kTableSequences, root, sg::ev::kMinPosition | 0xB0, model, 1, 0);
            Note(child, kBar1 + 500, 62);
            return 0;
        },
        mf::kChildrenOfFolders, false);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);
}

TEST_F(FolderChildrenTest, SelectingOneNoteDeselectsTheOthersOfTheFolder) {
    Note(b, kBar1 + 300, 64, true);
    const sg::Addr clicked = FirstNote(a);
    // Both children change, a gaining a selection and b losing one, and the result is 2. In the
    // second call below b alone changes and the result is 1.
    EXPECT_EQ(mf::SelectEventInFolder(root, clicked, mf::kSelectSyncLaunches, 0, false), 2);
    EXPECT_TRUE(sg::UnitSelected(FirstNote(a)));
    EXPECT_EQ(sg::FindLastSelectedEvent(sg::EventsOfObject(sg::kTableSequences, b)), 0u);
    EXPECT_TRUE(sg::UnitSelected(LaunchOf(a))) << "the launch follows its child's selection";
    EXPECT_FALSE(sg::UnitSelected(LaunchOf(b)));
    // Kept: a second note joins the selection.
    EXPECT_EQ(mf::SelectEventInFolder(root, FirstNote(b), 0, mf::kSelectKeepOthers, false), 1);
    EXPECT_TRUE(sg::UnitSelected(FirstNote(a)));
    EXPECT_EQ(mf::FindChildContaining(root, FirstNote(b), false), b);
    // The nested note exists, but in a child of the inner folder, so the search from root answers
    // -1.
    EXPECT_EQ(mf::FindChildContaining(root, FirstNote(nested), false), -1);
}

TEST_F(FolderChildrenTest, RangeQuantizeAndDeleteWorkOnEveryChild) {
    song->ptr(FirstNote(a))[5] |= sg::ev::kSelected;
    song->ptr(FirstNote(b))[5] |= sg::ev::kSelected;
    int32_t start = 0, end = 0;
    ASSERT_TRUE(mf::SelectedRangeInFolder(root, &start, &end, false));
    EXPECT_EQ(start >> 8, kBar1 + 100);
    // Child positions are shifted by their launch: 38400 + 3840 + 100 is the start of b's note,
    // and its length of 240 puts the end at 42580.
    EXPECT_EQ(end >> 8, kBar1 + 3840 + 100 + 240) << "b is launched a bar later";
    EXPECT_EQ(mf::QuantizeFolderChildren(root, -10, mf::kQuantizeNotes, false), 2);
    // The notes stood 100 ticks late, at 38500, and are pulled back to 38400.
    EXPECT_EQ(sg::WordPosition(sg::UnitWord(FirstNote(a))) >> 8, kBar1);
    EXPECT_EQ(mf::DeleteSelectedInFolder(root, false), 2);
    // The two deleted notes were the whole selection, so no range is left.
    EXPECT_FALSE(mf::SelectedRangeInFolder(root, &start, &end, false));
}

} // namespace
