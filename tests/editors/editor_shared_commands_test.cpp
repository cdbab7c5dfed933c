// The editors' shared commands: a key of the shared group runs in the arrange, the matrix and the
// event list; the selection commands (locators, toggle, empty, overlapped, muted, equal colour);
// deleting similar objects and the next one selected; Paste Replace; going into and out of a
// folder; copying a value to the following events; every change undone to the same bytes.
#include "arrange_fixture.h"

#include "editors/editor_clear.h"
#include "editors/editor_edit_menu.h"
#include "editors/editor_key_commands.h"
#include "editors/editor_shared_commands.h"
#include "editors/event_list_window.h"
#include "editors/matrix_window.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/key_commands.h"

#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

constexpr int32_t kSharedTick = 256, kSharedBar = 3840 * 256;
constexpr uint16_t kEventListType = 8321;

class SharedCommandsTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        view::InstallCommandCatalogue();
        InitKeyCommandTable();
        InstallSharedEditorCommands();
        InstallEditorClear();
        InstallMatrixWindow();
        InstallEventListWindow();
        view::ClipboardClear();
        seq = song::CreateNamedSequence(" Shared");
        ASSERT_GT(seq, 0);
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    }
    song::Addr Note(int key, int32_t ticks, int velocity = 100, bool selected = false) {
        uint8_t image[12] = {0x90, 0, 0, 0, uint8_t(velocity), uint8_t(key), 0, 0, 0, 0x80, 0, 0};
        const int32_t p = song::ev::kBar1 + ticks * kSharedTick;
        platform::put_le32(image, uint32_t(p) | 0x90);
        const song::Addr e = song::InsertEventSorted(song::kTableSequences, seq, p, image, 2, 2);
        EXPECT_NE(e, 0u);
        song::SetEventLength(e, 240 * kSharedTick);
        song->ptr(e)[5] = uint8_t(selected ? song->ptr(e)[5] | 0x80 : song->ptr(e)[5] & 0x7F);
        return e;
    }
    std::string Selection(int32_t n) {
        std::string s;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            s += song::UnitSelected(e) ? 'x' : '.';
        return s;
    }
    std::vector<uint8_t> Bytes(int32_t n) {
        const song::Addr list = song::FirstEventOfSequence(n);
        const uint8_t* p = song->ptr(list);
        std::vector<uint8_t> out(p, p + song::EventListBytes(list));
        for (size_t i = 5; i < out.size(); i += 6)
            out[i] &= 0x7F; // the selection is no part of what an undo keeps
        return out;
    }
    // A new object launched on `track`: its sequence's number.
    int32_t Launch(int32_t bar, int track, int32_t bars = 1) {
        const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1 + bar * kSharedBar, -1, track, false);
        EXPECT_NE(l, 0u);
        const int32_t n = int16_t(platform::le16(song->ptr(l + 12)));
        song::SetSequenceLength(n, bars * kSharedBar, 256);
        song::UpdateLaunchLengths(folder);
        return n;
    }
    uint8_t* LaunchOf(int32_t n) {
        return song->ptr(song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n));
    }
    // The folder's launches in position order.
    std::string LaunchSelection() {
        std::string s;
        for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch) s += song::UnitSelected(e) ? 'x' : '.';
        return s;
    }
    int32_t seq = 0;
};

TEST_F(SharedCommandsTest, AKeyOfTheSharedGroupRunsInTheArrangeMatrixAndEventList) {
    // "Select Muted Objects" on the key 'q'.
    view::KeyCommandEntry key{};
    key.key = 'q';
    view::KeyCommands().table[587] = key;
    Note(60, 0);
    const song::Addr muted = Note(62, 480, 100);
    song->ptr(muted)[4] |= 0x80;
    EnsureTracks(2);
    Launch(0, 1);
    LaunchOf(Launch(2, 2))[4] |= 0x01;
    struct Case {
        uint16_t type;
        int32_t subject;
        const char* selection;
    };
    for (const Case& c : {Case{kMatrixWindowType, seq, ".x"}, Case{kEventListType, seq, ".x"},
                          Case{uint16_t(0x7049), folder, ".x"}}) {
        uint8_t* window = content;
        if (c.type != 0x7049) {
            app::WindowRecord* r = view::OpenWindowOfType(c.type, c.subject);
            ASSERT_NE(r, nullptr);
            window = static_cast<uint8_t*>(r->content);
        }
        song::DeselectAllEvents(song::FirstEventOfSequence(c.subject));
        view::SetCurrentContent(window);
        view::KeyContext context{true, c.type, false};
        EXPECT_EQ(view::FindKeyCommand(key, context, view::kRun), 0) << c.type;
        EXPECT_EQ(Selection(c.subject).substr(0, 2), c.selection) << c.type;
    }
}

TEST_F(SharedCommandsTest, SelectionCommandsFollowTheLocatorsAndTheEventsMarks) {
    app::WindowRecord* r = view::OpenWindowOfType(kEventListType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* list = static_cast<uint8_t*>(r->content);
    for (int i = 0; i < 5; ++i)
        Note(60 + i, i * 960, 20 + 20 * i, i == 1 || i == 4);
    // Locators around the second and third notes.
    song::SetHeaderU32(song, song::hdr::kLeftLocator, uint32_t(song::ev::kBar1 + 960 * kSharedTick));
    song::SetHeaderU32(song, song::hdr::kRightLocator, uint32_t(song::ev::kBar1 + 2 * 960 * kSharedTick + 1));
    struct Case {
        SelectionCommand command;
        const char* selection;
    };
    const Case cases[] = {
        {SelectionCommand::DeselectOutsideLocators, ".x..."}, {SelectionCommand::Toggle, "x.xxx"},
        {SelectionCommand::InsideLocators, ".xx.."},          {SelectionCommand::DeselectAll, "....."},
        {SelectionCommand::EqualColoured, "....."}, // nothing selected: no colour to match
    };
    for (const Case& c : cases) {
        RunSelectionCommand(list, c.command);
        EXPECT_EQ(Selection(seq), c.selection) << int(c.command);
    }
    EXPECT_EQ(RunSelectionCommand(nullptr, SelectionCommand::Toggle), -1);
}

TEST_F(SharedCommandsTest, FolderSelectionsFindEmptyOverlappedMutedAndColouredObjects) {
    EnsureTracks(3);
    // In position order: a (bars 1-3, track 1) overlaps b (bar 2, track 1); c (track 2) and d
    // (track 3) stand alone. b and c hold a note; a and d are empty.
    const int32_t na = Launch(0, 1, 2), nb = Launch(1, 1), nc = Launch(4, 2), nd = Launch(6, 3);
    for (int32_t n : {nb, nc}) {
        uint8_t u[6] = {0x90, 0, 0, 0, 90, 60};
        platform::put_le32(u, uint32_t(song::ev::kBar1) | 0x90);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1, u, 1, 0), 0u);
    }
    for (auto [n, index] : {std::pair{na, 5}, {nb, 9}, {nc, 5}, {nd, 7}}) {
        uint8_t* f = song->ptr(song::SequenceByNumber(n) + song::seq::kFlags);
        platform::put_le16(f, uint16_t((platform::le16(f) & 0x80FF) | (index << 8)));
    }
    LaunchOf(nd)[4] |= 0x01; // muted
    RunSelectionCommand(content, SelectionCommand::EmptyObjects);
    EXPECT_EQ(LaunchSelection(), "x..x");
    RunSelectionCommand(content, SelectionCommand::OverlappedObjects);
    EXPECT_EQ(LaunchSelection(), "xx..");
    RunSelectionCommand(content, SelectionCommand::Muted);
    EXPECT_EQ(LaunchSelection(), "...x");
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    LaunchOf(nc)[5] |= 0x80;
    RunSelectionCommand(content, SelectionCommand::EqualColoured);
    EXPECT_EQ(LaunchSelection(), "x.x.") << "the colour of the first selected object";
}

TEST_F(SharedCommandsTest, DeleteSimilarKeepsOrTakesTheSimilarOnesAndDeleteSelectsTheNext) {
    app::WindowRecord* r = view::OpenWindowOfType(kEventListType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* list = static_cast<uint8_t*>(r->content);
    // Notes and controllers 7 and 10 between them.
    auto controller = [&](int number, int32_t ticks) {
        uint8_t u[6] = {0xB0, 0, 0, 0, 64, uint8_t(number)};
        const int32_t p = song::ev::kBar1 + ticks * kSharedTick;
        platform::put_le32(u, uint32_t(p) | 0xB0);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, p, u, 1, 0), 0u);
    };
    Note(60, 0);
    controller(7, 100);
    Note(62, 200);
    controller(10, 300);
    controller(7, 400);
    const std::vector<uint8_t> before = Bytes(seq);
    auto select_first_controller = [&] {
        song::DeselectAllEvents(song::FirstEventOfSequence(seq));
        song->ptr(song::FindEventByKind(song::FirstEventOfSequence(seq), 0xB0))[5] |= 0x80;
    };
    select_first_controller();
    EXPECT_EQ(DeleteSimilarCommand(list, 0), 2) << "both controllers 7 go";
    EXPECT_EQ(song::CountEvents(song::FirstEventOfSequence(seq)), 3);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Bytes(seq), before);
    select_first_controller();
    EXPECT_EQ(DeleteSimilarCommand(list, 1), 3) << "everything but the controllers 7";
    EXPECT_EQ(song::CountEvents(song::FirstEventOfSequence(seq)), 2);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Bytes(seq), before);
    select_first_controller();
    EXPECT_EQ(DeleteSimilarCommand(list, 2), 1);
    EXPECT_EQ(Selection(seq), ".x..") << "the note after the deleted controller is selected";
}

TEST_F(SharedCommandsTest, PasteReplaceTakesTheOldObjectOnThePastedTrack) {
    EnsureTracks(2);
    const int32_t first = Launch(0, 1);
    Launch(2, 1);
    Launch(2, 2);
    LaunchOf(first)[5] |= 0x80;
    ASSERT_EQ(EditorCopy(content, false), 0);
    const std::vector<uint8_t> before = Bytes(folder);
    // Launches count from the song start, a bar before bar 1: bar 3 of the folder plays at bar 4.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 3 * kSharedBar));
    ASSERT_EQ(EditorPasteReplace(content), 0);
    // Track 1 at bar 3 holds the copy alone; track 2's object stays.
    int at_bar3 = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch &&
            song::WordPosition(song::UnitWord(e)) == song::ev::kBar1 + 2 * kSharedBar)
            ++at_bar3;
    EXPECT_EQ(at_bar3, 2);
    EXPECT_EQ(LaunchSelection(), ".x.");
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), song::ev::kBar1 + 4 * kSharedBar);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Bytes(folder), before);
}

TEST_F(SharedCommandsTest, GoIntoAndOutOfAFolder) {
    EnsureTracks(1);
    LaunchOf(Launch(0, 1))[5] |= 0x80;
    const int32_t inner = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(inner, 0);
    EXPECT_TRUE(GoIntoSelectedObject(content));
    EXPECT_EQ(ArrangeFolder(content), inner);
    EXPECT_FALSE(GoIntoSelectedObject(content)) << "nothing selected inside";
    EXPECT_TRUE(GoOutOfSequence(content));
    EXPECT_EQ(ArrangeFolder(content), folder);
}

// A folder track entered from a surface: the arrange showing the track's folder shows what the
// track's folder launch starts; a track of plain sequences, or no window on the folder, changes
// nothing.
TEST_F(SharedCommandsTest, EnteringAFolderTrackShowsTheFolderOfItsLaunch) {
    EnsureTracks(2);
    LaunchOf(Launch(0, 1))[5] |= 0x80;
    Launch(1, 2);
    const int32_t inner = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(inner, 0);
    EXPECT_FALSE(EnterTrackFolder(folder, 2)) << "a sequence, no folder";
    EXPECT_FALSE(EnterTrackFolder(folder, 5));
    EXPECT_EQ(ArrangeFolder(content), folder);
    EXPECT_TRUE(EnterTrackFolder(folder, 1));
    EXPECT_EQ(ArrangeFolder(content), inner);
    EXPECT_FALSE(EnterTrackFolder(folder, 1)) << "no window shows the outer folder any more";
}

TEST_F(SharedCommandsTest, CopyValueToFollowingSetsTheLaterEventsOfTheKindInOneUndoStep) {
    app::WindowRecord* r = view::OpenWindowOfType(kEventListType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* list = static_cast<uint8_t*>(r->content);
    Note(60, 0, 30);
    Note(61, 100, 50, true);
    Note(62, 200, 70);
    Note(63, 300, 90);
    const std::vector<uint8_t> before = Bytes(seq);
    EXPECT_EQ(CopyValueToFollowing(list, 0), 2);
    std::vector<int> velocities;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        velocities.push_back(song::UnitData2(e));
    EXPECT_EQ(velocities, (std::vector<int>{30, 50, 50, 50}));
    EXPECT_EQ(Selection(seq), ".xxx");
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Bytes(seq), before);
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    EXPECT_EQ(CopyValueToFollowing(list, 0), -1);
}

} // namespace

namespace {

// Clear in the arrange moves the selected object into the trash; its undo brings the folder and
// the trash back together, so the object is reached once, not from both.
TEST_F(SharedCommandsTest, ClearingAnObjectAndUndoingItLeavesNoObjectInTwoPlaces) {
    EnsureTracks(1);
    const int32_t n = Launch(0, 1);
    LaunchOf(n)[5] |= 0x80;
    const std::vector<uint8_t> before = Bytes(folder);
    view::SetCurrentContent(content);
    view::EditClearSelection();
    EXPECT_EQ(LaunchSelection(), "");
    EXPECT_NE(song::FindSequenceLaunch(song::FirstEventOfSequence(0), n), 0u) << "in the trash";
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Bytes(folder), before);
    EXPECT_EQ(song::FindSequenceLaunch(song::FirstEventOfSequence(0), n), 0u) << "out of the trash again";
    for (const app::ParsedAlert& a : app::AlertTestLog())
        for (const std::string& l : a.lines)
            EXPECT_EQ(l.find("Circular"), std::string::npos) << l;
}

} // namespace

#include "viewengine/key_names.h"

namespace {

// The Key Commands window's list (its text form) holds the shared group with all its rows,
// the literal titles among them.
TEST_F(SharedCommandsTest, TheKeyCommandListShowsTheSharedGroupsNinetyRows) {
    const std::string text = view::KeyCommandsText({});
    const size_t from = text.find("Arrange and Various Sequence Editors");
    ASSERT_NE(from, std::string::npos);
    const size_t to = text.find("Arrange Window", from + 10);
    ASSERT_NE(to, std::string::npos);
    const std::string group = text.substr(from, to - from);
    int rows = 0;
    for (size_t at = group.find("\r\n"); at != std::string::npos; at = group.find("\r\n", at + 2))
        ++rows;
    EXPECT_GE(rows, kSharedKeyCommandRows) << group;
    for (const char* title : {"Set Object Start to SPL Position", "Set Object End to SPL Position",
                              "Set Nudge Value to 0.5 frame", "Nudge Event Length by Bar -1",
                              "Go Into Folder or Sequence", "Lock SMPTE Position"})
        EXPECT_NE(group.find(title), std::string::npos) << title;
}

} // namespace

namespace {

// Select Equal Subpositions: the notes on the second beat of every bar, not the others.
TEST_F(SharedCommandsTest, EqualSubpositionsFindTheSamePlaceInEveryBar) {
    app::WindowRecord* r = view::OpenWindowOfType(kEventListType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* list = static_cast<uint8_t*>(r->content);
    Note(60, 960, 100, true); // bar 1, beat 2
    Note(61, 1920);           // bar 1, beat 3
    Note(62, 3840 + 960);     // bar 2, beat 2
    Note(63, 2 * 3840 + 960); // bar 3, beat 2
    Note(64, 2 * 3840 + 970); // just after it
    EXPECT_EQ(SelectSimilarCommand(list, 3), 2);
    EXPECT_EQ(Selection(seq), "x.xx.");
}

} // namespace

namespace {

// Erase Unselected within Selection: what stands between the selected notes goes, what stands
// outside them stays; one undo brings it back.
TEST_F(SharedCommandsTest, EraseUnselectedWithinSelectionKeepsWhatIsOutside) {
    app::WindowRecord* r = view::OpenWindowOfType(kEventListType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* list = static_cast<uint8_t*>(r->content);
    Note(59, 0);
    Note(60, 480, 100, true);
    Note(61, 600);
    Note(62, 1200, 100, true);
    Note(63, 1300); // inside the last selected note's length (240 ticks)
    Note(64, 2000);
    const std::vector<uint8_t> before = Bytes(seq);
    EXPECT_EQ(EraseUnselectedWithinSelection(list), 2);
    std::vector<int> keys;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        keys.push_back(song::UnitData1(e));
    EXPECT_EQ(keys, (std::vector<int>{59, 60, 62, 64}));
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Bytes(seq), before);
}

} // namespace
