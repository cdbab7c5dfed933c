// Clear in the arrange with nothing selected: the current track goes; its automation data are
// asked about only when no other track plays the same object; Cancel keeps everything.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/automation_folder.h"
#include "editors/editor_clear.h"
#include "editors/track_list.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/default_setup.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

class EditorClearTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallEditorClear();
        EnsureTracks(3);
        // An instrument on port 4, channel 1: an object automation can follow.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        object = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(object));
        o[environment::envobj::kPort] = 4;
        o[environment::envobj::kChannel] = 1;
        platform::put_le16(Track(1) + kTrackObject, uint16_t(object));
        automation = AutomationCreateTrack(object, false);
        ASSERT_GT(automation, 0);
        uint8_t u[6] = {0xB0, 0, 0, 0, 90, 7};
        platform::put_le32(u, uint32_t(song::ev::kBar1) | 0xB0);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, automation, song::ev::kBar1, u, 1, 0), 0u);
        song::DeselectAllEvents(song::FirstEventOfSequence(folder));
        view::SetCurrentContent(content);
    }
    void TearDown() override {
        view::DefaultSetupHooks().clear = nullptr;
        ArrangeTest::TearDown();
    }
    bool AutomationHasEvents() {
        const song::Addr e = song::FirstEventOfSequence(automation);
        return e && !song::EventListEndsAt(e);
    }
    int32_t object = -1, automation = 0;
};

TEST_F(EditorClearTest, TheOnlyTrackOfAnObjectAsksAboutItsAutomation) {
    for (int t = 2; t <= 3; ++t)
        platform::put_le16(Track(t) + kTrackObject, uint16_t(object + 1 + t));
    MakeCurrent(1);
    const int tracks = TrackCount(folder);
    app::AlertTestAnswers({2}); // Cancel
    view::EditClearSelection();
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(TrackCount(folder), tracks);
    EXPECT_TRUE(AutomationHasEvents());
    app::AlertTestAnswers({3}); // Delete Data
    view::EditClearSelection();
    EXPECT_EQ(TrackCount(folder), tracks - 1);
    EXPECT_FALSE(AutomationHasEvents());
}

TEST_F(EditorClearTest, ASecondTrackOnTheObjectDeletesWithoutAQuestion) {
    platform::put_le16(Track(2) + kTrackObject, uint16_t(object));
    MakeCurrent(1);
    const int tracks = TrackCount(folder);
    app::AlertTestAnswers({});
    view::EditClearSelection();
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(TrackCount(folder), tracks - 1);
    EXPECT_TRUE(AutomationHasEvents()) << "the other track still plays its object";
}

} // namespace

#include "app/menu_items.h"
#include "editors/event_list_window.h"
#include "editors/matrix_window.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

namespace {

// An editor opened on a folder of three launched sequences, each holding notes, with every
// region of the folder selected (as after Select All in the arrange).
class FolderEditorClearTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        app::AlertTestAnswers({});
        InstallEditorClear();
        InstallMatrixWindow();
        InstallEventListWindow();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        EnsureTracks(3);
        for (int t = 1; t <= 3; ++t) {
            const song::Addr e = song::CreateLaunch(folder, song::ev::kBar1, -1, t, true);
            ASSERT_NE(e, 0u);
            const int32_t n = song::ReadI16(song, e + 12);
            children.push_back(n);
            for (int k = 0; k < 4; ++k) {
                uint8_t unit[12] = {0x90, 0, 0, 0, 100, uint8_t(60 + t * 4 + k), 0, 0, 0, 0x80, 0, 0};
                const int32_t p = song::ev::kBar1 + k * 960 * 256;
                platform::put_le32(unit, uint32_t(p) | 0x90);
                platform::put_le32(unit + 6, uint32_t(-(480 * 256)) | 0x80);
                ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, p, unit, 2, 2), 0u);
            }
            song::DeselectAllEvents(song::FirstEventOfSequence(n));
        }
        song::SelectAllEvents(song::FirstEventOfSequence(folder));
    }
    void TearDown() override {
        view::DefaultSetupHooks().clear = nullptr;
        view::DefaultSetupHooks().select_all = nullptr;
        ArrangeTest::TearDown();
    }
    int Count(int32_t n, bool launches) {
        int count = 0;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            count += launches ? song::UnitStatus(e) == song::ev::kStatusLaunch
                              : (song::UnitStatus(e) & 0xF0) == 0x90;
        return count;
    }
    // The folder's launches and each child's notes, as one picture of what the song holds.
    std::vector<int> Held() {
        std::vector<int> out{Count(folder, true)};
        for (int32_t n : children)
            out.push_back(song::SequenceByNumber(n) ? Count(n, false) : -1);
        return out;
    }
    song::Addr NoteOf(int32_t n, int index) {
        int i = 0;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90 && i++ == index) return e;
        return 0;
    }
    uint8_t* Open(uint16_t type) {
        app::WindowRecord* r = view::OpenWindowOfType(type, folder);
        if (!r) return nullptr;
        Pump();
        auto* c = static_cast<uint8_t*>(r->content);
        view::SetCurrentContent(c);
        return c;
    }
    std::vector<int32_t> children;
};

// The matrix on a folder shows the notes of the folder's sequences: Clear (the Edit menu's, or the
// window's own) takes the selected notes out of them in one undo step and leaves the regions;
// Undo puts the notes back.
TEST_F(FolderEditorClearTest, TheMatrixOnAFolderClearsTheSelectedNotesNotTheRegions) {
    uint8_t* c = Open(kMatrixWindowType);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(view::ContentSubject(c), folder);
    app::MenuItem* own = nullptr;
    for (app::MenuItem* m = static_cast<app::MenuItem*>(MatrixMenuBar()); m->kind; ++m)
        for (app::MenuItem* i = m->list; i && i->kind; ++i)
            if (i->title && std::string(i->title).starts_with(" Clear|")) own = i;
    ASSERT_NE(own, nullptr);
    for (bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "the window's Clear" : "Edit > Clear");
        song::ToggleEventSelection(NoteOf(children[0], 1));
        song::ToggleEventSelection(NoteOf(children[2], 3));
        const int steps = view::UndoStepCount();
        if (menu)
            own->handler(int16_t(own->parameter & 0xFF));
        else
            view::EditClearSelection();
        view::UndoTrimForMemory();
        EXPECT_EQ(Held(), (std::vector<int>{3, 3, 4, 3}));
        if (!menu) {
            EXPECT_EQ(view::UndoStepCount(), steps + 1) << "one step";
        }
        ASSERT_TRUE(view::UndoLastStep());
        EXPECT_EQ(Held(), (std::vector<int>{3, 4, 4, 4}));
        for (int32_t n : children)
            song::DeselectAllEvents(song::FirstEventOfSequence(n));
    }
    // No note selected: nothing goes, the selected regions least of all.
    view::EditClearSelection();
    EXPECT_EQ(Held(), (std::vector<int>{3, 4, 4, 4}));
    // Select All selects the notes the window shows, and Clear then empties the sequences.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    view::EditSelectAll();
    EXPECT_EQ(song::CountSelectedEvents(song::kTableSequences, folder), 0) << "no region";
    view::EditClearSelection();
    EXPECT_EQ(Held(), (std::vector<int>{3, 0, 0, 0}));
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Held(), (std::vector<int>{3, 4, 4, 4}));
}

// The event list on a folder lists its regions: Clear removes the selected ones into the trash, as
// the arrange's own Clear does, and Undo brings them back with what they play, in either window.
TEST_F(FolderEditorClearTest, RegionsClearedFromAFolderComeBackWithUndo) {
    enum { kEditClear, kListClear, kArrange };
    for (int way : {kEditClear, kListClear, kArrange}) {
        SCOPED_TRACE(way);
        uint8_t* list = way == kArrange ? nullptr : Open(8321);
        if (way == kArrange)
            view::SetCurrentContent(content);
        else
            ASSERT_NE(list, nullptr);
        song::SelectAllEvents(song::FirstEventOfSequence(folder));
        const int trashed = song::SequenceSlotState(0) < 2 ? Count(0, true) : 0;
        if (way == kListClear) {
            app::MenuItem* own = nullptr;
            for (app::MenuItem* m = static_cast<app::MenuItem*>(EventListMenuBar()); m->kind; ++m)
                for (app::MenuItem* i = m->list; i && i->kind; ++i)
                    if (i->title && std::string(i->title).starts_with(" Clear|")) own = i;
            ASSERT_NE(own, nullptr);
            own->handler(int16_t(own->parameter & 0xFF));
        } else {
            view::EditClearSelection();
        }
        view::UndoTrimForMemory();
        EXPECT_EQ(Held()[0], 0);
        ASSERT_LT(song::SequenceSlotState(0), 2) << "a trash";
        EXPECT_EQ(Count(0, true), trashed + 3)
            << "the regions wait in the trash, still playing their sequences";
        ASSERT_TRUE(view::UndoLastStep());
        EXPECT_EQ(Held(), (std::vector<int>{3, 4, 4, 4}));
        EXPECT_EQ(Count(0, true), trashed) << "not launched from both";
    }
}

} // namespace
