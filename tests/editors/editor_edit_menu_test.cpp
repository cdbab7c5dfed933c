// The editors' clipboard commands in the arrange: a copy pasted at the song position moves the
// standing song position to its end; cut and paste are one undo step each; the Edit menu's items.
#include "arrange_fixture.h"

#include <cstring>

#include "app/menu_items.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/editor_edit_menu.h"
#include "midiengine/transport.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/undo.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace mizar::editors {
// Declared by hand, so the signature and namespace must be kept in step with the definition.
app::MenuItem* ArrangeMenuBar();
}

namespace {

// One bar in position units, 983040. The factor 256 leaves the low byte of a position zero, where
// an event word carries its status.
constexpr int32_t kBar = 3840 * 256;

// Every test starts with an empty clipboard, at least two tracks and a one-bar object at kBar1 on
// track 1.
class EditMenuTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        view::ClipboardClear();
        EnsureTracks(2);
        const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1, -1, 1, true);
        ASSERT_NE(l, 0u);
        // Bytes 12 and 13 of a launch hold the number of the sequence it plays; the length is set
        // on that sequence, not on the launch.
        seq = int16_t(platform::le16(song->ptr(l + 12)));
        song::SetSequenceLength(seq, kBar, 256);
        // Has to follow the length change, so that the folder's launches are brought up to date
        // with it.
        song::UpdateLaunchLengths(folder);
    }
    // Gives each launch's distance from kBar1 in whole bars, in list order: kBar1 gives 0, kBar1 +
    // 2 * kBar gives 2. The division drops any remainder, so a shift of less than a bar goes
    // unnoticed.
    std::vector<int32_t> Launches() {
        std::vector<int32_t> out;
        for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch)
                out.push_back((song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kBar);
        return out;
    }
    int32_t seq = 0;
};

// Both commands return 0 on success. The position is set between copy and paste because the paste
// reads it as its target.
TEST_F(EditMenuTest, PasteAtTheSongPositionMovesItToTheEndOfThePastedObjects) {
    ASSERT_EQ(EditorCopy(content, false), 0);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 2 * kBar));
    ASSERT_EQ(EditorPaste(content, false), 0);
    // Launches count from the song start, a bar before bar 1: the copy played at bar 3 of the song
    // stands a bar later in the folder than its original's bar 1.
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongStart)), song::ev::kBar1 - kBar);
    EXPECT_EQ(Launches(), (std::vector<int32_t>{0, 1}));
    // The song position moves on by the length of the pasted object: from 2 bars past kBar1, plus
    // one bar, to 3. It stays in song terms, although the copy's folder position is 1.
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), song::ev::kBar1 + 3 * kBar);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Launches(), (std::vector<int32_t>{0}));
    // Cut takes the object away, its undo brings it back.
    song->ptr(song::FindFirstLaunch(song::FirstEventOfSequence(folder)))[5] |= song::ev::kSelected;
    // The same call with true cuts. The object is selected again just before, so the cut does not
    // depend on what the paste and its undo left selected.
    ASSERT_EQ(EditorCopy(content, true), 0);
    EXPECT_TRUE(Launches().empty());
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Launches(), (std::vector<int32_t>{0}));
}

TEST_F(EditMenuTest, TheArrangeEditMenuIsFilled) {
    // Must run before the lookup below, which expects the Edit entry to have its list.
    InstallArrangeEditMenu();
    const app::MenuItem* edit = nullptr;
    // Menu tables end at an entry whose kind is zero. Titles can be null, so they are tested
    // before the comparison, which includes the blanks and the ampersand.
    for (const app::MenuItem* m = ArrangeMenuBar(); m->kind; ++m)
        if (m->title && std::strcmp(m->title, " &Edit ") == 0) edit = m->list;
    ASSERT_NE(edit, nullptr);
    const auto item = [&](const char* prefix) {
        for (const app::MenuItem* i = edit; i->kind; ++i)
            if (i->title && std::strncmp(i->title, prefix, std::strlen(prefix)) == 0) return i;
        // The cast gives both returns the same type; a bare nullptr would break the lambda's
        // return type deduction.
        return static_cast<const app::MenuItem*>(nullptr);
    };
    const app::MenuItem* copy = item(" Copy|");
    const app::MenuItem* paste = item(" Paste|");
    ASSERT_TRUE(copy && paste);
    // The handlers receive only a number, so the window they act on has to be made current first.
    view::SetCurrentContent(content);
    // With kMenuAsksEnabled added, a handler answers whether its item is available, 1 or 0;
    // without it, the command is carried out. The mask keeps only the parameter's low byte,
    // leaving the upper bits for the flag.
    EXPECT_EQ(paste->handler(int16_t((paste->parameter & 0xFF) | app::kMenuAsksEnabled)), 0)
        << "nothing copied";
    EXPECT_EQ(copy->handler(int16_t((copy->parameter & 0xFF) | app::kMenuAsksEnabled)), 1);
    copy->handler(int16_t(copy->parameter & 0xFF));
    EXPECT_EQ(paste->handler(int16_t((paste->parameter & 0xFF) | app::kMenuAsksEnabled)), 1);
    paste->handler(int16_t(paste->parameter & 0xFF));
    // Only the number of launches is checked, as this test sets no song position.
    EXPECT_EQ(Launches().size(), 2u);
}

} // namespace

namespace {

// In the arrange's current folder a paste lands on the current track.
TEST_F(EditMenuTest, PasteLandsOnTheCurrentTrack) {
    song->ptr(song::FindFirstLaunch(song::FirstEventOfSequence(folder)))[5] |= song::ev::kSelected;
    ASSERT_EQ(EditorCopy(content, false), 0);
    // Folder and track are set together, since the current track decides the target only in the
    // current folder.
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 2);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 2 * kBar));
    ASSERT_EQ(EditorPaste(content, false), 0);
    // Bytes 14 and 15 of a launch hold the track negated: 0xFFFE reads as -2 and is listed as
    // track 2.
    std::vector<int> tracks;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch)
            tracks.push_back(-int16_t(platform::le16(song->ptr(e + 14))));
    EXPECT_EQ(tracks, (std::vector<int>{1, 2}));
}

} // namespace

namespace {

// A click on an object makes its track the current one, so that a paste lands beside it rather
// than on whichever track was current before.
TEST_F(EditMenuTest, AClickOnAnObjectMakesItsTrackCurrentForThePaste) {
    EnsureTracks(3);
    const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1 + 2 * kBar, -1, 3, false);
    ASSERT_NE(l, 0u);
    song::SetSequenceLength(int16_t(platform::le16(song->ptr(l + 12))), kBar, 256);
    song::UpdateLaunchLengths(folder);
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    // Starts on track 1, so that the 3 expected after the click can only come from the click.
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 1);
    Draw();
    ArrangeView v;
    v.content = content;
    // Looked up again by sequence number, because event addresses can move while the song is
    // edited.
    const song::Addr clicked = song::FindSequenceLaunch(song::FirstEventOfSequence(folder),
                                                        int16_t(platform::le16(song->ptr(l + 12))));
    const ObjectSpan span = ArrangeObjectSpan(v, clicked);
    // Aims at the middle of the object's width, four pixels below the top of its row, to stay
    // clear of the edges.
    ClickArrangeObjects(content, span.x + span.width / 2, TrackRowTop(content, 3) + 4);
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 3);
    ASSERT_EQ(EditorCopy(content, false), 0);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 4 * kBar));
    ASSERT_EQ(EditorPaste(content, false), 0);
    std::vector<std::pair<int32_t, int>> launches;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch)
            launches.emplace_back((song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kBar,
                                  -int16_t(platform::le16(song->ptr(e + 14))));
    // Pairs of bar and track. The copy comes from the clicked object alone: song position 4
    // becomes folder bar 3, on track 3, and the object on track 1 is not duplicated.
    EXPECT_EQ(launches, (std::vector<std::pair<int32_t, int>>{{0, 1}, {2, 3}, {3, 3}}));
}

} // namespace

namespace {

// What only looks at the song (a selection click, a locate, a copy) keeps the steps to redo.
TEST_F(EditMenuTest, SelectingLocatingAndCopyingKeepTheRedoSteps) {
    song->ptr(song::FindFirstLaunch(song::FirstEventOfSequence(folder)))[5] |= song::ev::kSelected;
    ASSERT_EQ(EditorCopy(content, true), 0);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_EQ(Launches(), (std::vector<int32_t>{0}));
    // The undone cut is the step after the current one. The check that follows makes sure it
    // exists, or the later comparisons would prove nothing.
    const int redo = view::UndoCurrentStep() + 1;
    ASSERT_LE(redo, view::UndoStepCount());
    Draw();
    ArrangeView v;
    v.content = content;
    const ObjectSpan span = ArrangeObjectSpan(v, song::FindFirstLaunch(song::FirstEventOfSequence(folder)));
    ClickArrangeObjects(content, span.x + span.width / 2, TrackRowTop(content, 1) + 4);
    view::UndoTrimForMemory();
    midi::SetSongPosition(song::ev::kBar1 + 3 * kBar, 769);
    view::UndoTrimForMemory();
    ASSERT_EQ(EditorCopy(content, false), 0);
    view::UndoTrimForMemory();
    // An unchanged current step shows that none of the three actions recorded a step of its own; a
    // new step would take the place of the cut.
    EXPECT_EQ(view::UndoCurrentStep() + 1, redo);
    EXPECT_LE(redo, view::UndoStepCount()) << "the cut can still be redone";
    // Beyond the counters, the redo has to work: the cut is applied again and the folder is empty.
    ASSERT_TRUE(view::RedoNextStep());
    EXPECT_TRUE(Launches().empty());
}

} // namespace
