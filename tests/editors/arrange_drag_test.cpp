// Drags of arrange objects through the drag session: help texts and outlines, moves kept to the
// grid, copies, aliases, circular drops, drags into another song, the pencil, and undo.
#include "arrange_fixture.h"

#include "app/mouse_input.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/help_tag.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "viewengine/undo.h"

#include <cstring>
#include <map>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Plays mouse drags of arrange objects by calling BeginObjectDrag, StepObjectDrag and
// EndObjectDrag with pixel positions and modifier keys, then reads the event lists, help tag,
// alert log and undo steps to see what came of them. The fixture starts from an emptied folder and
// turns bars and tracks into positions and pixels, so a test can speak of bar 3 on track 2. Tests
// keep sequence numbers and look the launch events up again after an edit. The automation tests
// build on the same fixture and add a clock of their own, which lets the follow delay pass without
// waiting.
constexpr int32_t kBarUnits = 983040, kBeatUnits = kBarUnits / 4;

class ArrangeDragTest : public ArrangeTest {
protected:
    // The folder is emptied before its list is compacted, and Draw comes last so that the window
    // knows the six tracks when a test asks for pixels. The drag settings are one shared object,
    // so without the reset a change by another test would carry over.
    void SetUp() override {
        ArrangeTest::SetUp();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        song::CompactEventList(song::kTableSequences, folder, false);
        EnsureTracks(6);
        DragSettings() = ArrangeDragSettings{};
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
        Draw();
    }
    // Bars count from 1: Bar(3) lies 2 * 983040 = 1966080 units after the song start.
    int32_t Bar(int b) const { return start + (b - 1) * kBarUnits; }
    // Returns the sequence number, read back from offset 12 of the new launch, not the launch's
    // address. The length is set on the sequence, in whole bars, after the launch exists.
    int32_t Launch(int track, int32_t position, bool selected, int bars = 1) {
        song::Addr e = song::CreateLaunch(folder, position, -1, track, selected);
        EXPECT_NE(e, 0u);
        const int32_t n = song::ReadI16(song, e + 12);
        song::SetSequenceLength(n, bars * kBarUnits, 0);
        return n;
    }
    std::vector<song::Addr> Launches() {
        std::vector<song::Addr> out;
        // The walk stops at an address of 0 or at the first word that reaches kEndThreshold, which
        // marks the list's end. The low byte of the word is the status, so other events in the
        // folder are passed over.
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch) out.push_back(e);
        return out;
    }
    // Finds the launch afresh, since a drag may insert or move events and leave an old address
    // pointing elsewhere. A result of 0 means that the folder no longer launches the sequence,
    // which the tests take as the sign that it went into another folder.
    song::Addr LaunchOf(int32_t n) {
        for (song::Addr e : Launches())
            if (song::ReadI16(song, e + 12) == n) return e;
        return 0;
    }
    // Position and status share one word: the mask drops the status byte and the top bit, so
    // 0x960090 gives 0x960000.
    int32_t PositionOf(song::Addr e) { return int32_t(song::ReadU32(song, e) & 0x7fffff00u); }
    int32_t X(int32_t position) {
        ArrangeView v;
        v.content = content;
        return ArrangeXOfPosition(v, position);
    }
    int32_t Y(int track) { return TrackRowTop(content, track) + 4; }
    // Takes the folder's whole event list as raw bytes, so a comparison after undo also catches a
    // changed flag, selection bit or event order, not just a wrong position.
    std::vector<uint8_t> FolderBytes() {
        const song::Addr first = song::FirstEventOfSequence(folder);
        const int32_t bytes = song::EventListBytes(first);
        return std::vector<uint8_t>(song->ptr(first), song->ptr(first) + bytes);
    }
    // Counts matching lines across the logged alerts, so one alert with the text on two lines
    // would count twice.
    size_t Alerts(const std::string& part) {
        size_t n = 0;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            for (const std::string& l : a.lines)
                n += l.find(part) != std::string::npos;
        return n;
    }
    int32_t start = 0;
};

TEST_F(ArrangeDragTest, HelpTextsFollowTheModifiersAndTheOutlinesShow) {
    const int32_t n = Launch(1, Bar(3), true);
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(3)) + 5, Y(1), 0, 0), 0);
    // The drag begins without a modifier and takes Ctrl here: the operation is chosen anew at each
    // step from the keys passed in, so the steps below can turn the same drag into an alias and
    // then a plain move.
    StepObjectDrag(d, X(Bar(5)) + 5, Y(2), kModCtrlKey);
    EXPECT_EQ(d.operation, "Copy Objects");
    EXPECT_EQ(HelpTag().text.rfind("Copy Objects", 0), 0u);
    // The object tag: where the object lands and how long it is.
    const std::string tag = HelpTag().text;
    EXPECT_NE(tag.find("\nStart 5 "), std::string::npos) << tag;
    EXPECT_NE(tag.find("Length 1 "), std::string::npos) << tag;
    ASSERT_NE(HelpTag().window, nullptr);
    EXPECT_TRUE(gui::IsWindowVisible(HelpTag().window));
    EXPECT_EQ(d.outlines.size(), 1u);
    EXPECT_EQ(d.outlines[0].y, TrackRowTop(content, 2));
    StepObjectDrag(d, X(Bar(5)) + 5, Y(2), kModCtrlKey | kModShiftKey);
    EXPECT_EQ(d.operation, "Make Alias");
    StepObjectDrag(d, X(Bar(5)) + 5, Y(2), 0);
    EXPECT_EQ(d.operation, "Move Objects");
    EndObjectDrag(d, 0);
    EXPECT_TRUE(d.outlines.empty());
    EXPECT_FALSE(HelpTag().shown);
    // The tag's window stays for the next drag, hidden by message 1033.
    ASSERT_TRUE(gui::IsWindow(HelpTag().window));
    EXPECT_FALSE(gui::IsWindowVisible(HelpTag().window));
    gui::SendMessage(HelpTag().window, kHelpTagShowMessage, 1, 0);
    EXPECT_TRUE(gui::IsWindowVisible(HelpTag().window));
    gui::SendMessage(HelpTag().window, kHelpTagShowMessage, 0, 0);
    EXPECT_FALSE(gui::IsWindowVisible(HelpTag().window));
}

TEST_F(ArrangeDragTest, ADragKeepsTheOffsetFromTheBarLineAndIsOneUndoStep) {
    const int32_t n = Launch(1, Bar(3) + kBeatUnits, true);
    const std::vector<uint8_t> before = FolderBytes();
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(3)) + 8, Y(1), 0, 0), 0);
    // Two bars and a little to the right, one row down.
    StepObjectDrag(d, X(Bar(5)) + 11, Y(2), 0);
    EXPECT_TRUE(EndObjectDrag(d, 0));
    EXPECT_EQ(PositionOf(LaunchOf(n)), Bar(5) + kBeatUnits);
    EXPECT_EQ(-song::ReadI16(song, LaunchOf(n) + 14), 2);
    // The finished drag leaves its step pending, and this call stores it, so it has to run before
    // the steps are counted or undone.
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    EXPECT_GE(steps, 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(FolderBytes(), before) << "undo gives back the song's bytes";
}

TEST_F(ArrangeDragTest, ADragEndingWhereItBeganMakesNoUndoStep) {
    const int32_t n = Launch(1, Bar(3), true);
    // Steps still pending from the setup are stored first; otherwise they would be added to the
    // count later and look like the drag's.
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(3)) + 5, Y(1), 0, 0), 0);
    // The object really travels a bar and comes back, so the test covers a drag with movement
    // whose sum is zero, not just a click.
    StepObjectDrag(d, X(Bar(4)) + 5, Y(1), 0);
    StepObjectDrag(d, X(Bar(3)) + 5, Y(1), 0);
    EXPECT_FALSE(EndObjectDrag(d, 0));
    EXPECT_EQ(view::Undo().pending.type, view::kUndoNone);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps);
}

TEST_F(ArrangeDragTest, CtrlShiftDragOfTwoSequencesMovesTwoNewAliases) {
    const int32_t a = Launch(1, Bar(1), true), b = Launch(2, Bar(2), true);
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(a), X(Bar(1)) + 5, Y(1), 0, kModCtrlKey | kModShiftKey),
              0);
    // Three bars to the right: the alias of a is due at bar 4 and that of b at bar 5, while both
    // originals stay at bars 1 and 2. Grabbing a takes b along because both are selected.
    StepObjectDrag(d, X(Bar(4)) + 5, Y(1), kModCtrlKey | kModShiftKey);
    ASSERT_TRUE(EndObjectDrag(d, kModCtrlKey | kModShiftKey));
    EXPECT_EQ(PositionOf(LaunchOf(a)), Bar(1));
    EXPECT_EQ(PositionOf(LaunchOf(b)), Bar(2));
    int aliases = 0;
    for (song::Addr e : Launches()) {
        const int32_t m = song::ReadI16(song, e + 12);
        if (m == a || m == b) continue;
        ++aliases;
        EXPECT_TRUE(song::GetAliasOriginal(m) == a || song::GetAliasOriginal(m) == b);
        EXPECT_GE(PositionOf(e), Bar(4));
    }
    EXPECT_EQ(aliases, 2);
}

TEST_F(ArrangeDragTest, ACtrlDragCopiesAndLeavesTheOriginal) {
    const int32_t a = Launch(1, Bar(1), true);
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(a), X(Bar(1)) + 5, Y(1), 0, kModCtrlKey), 0);
    StepObjectDrag(d, X(Bar(3)) + 5, Y(3), kModCtrlKey);
    ASSERT_TRUE(EndObjectDrag(d, kModCtrlKey));
    ASSERT_EQ(Launches().size(), 2u);
    EXPECT_EQ(PositionOf(LaunchOf(a)), Bar(1));
    // Either of the two launches may come first in the folder, so the copy is the one that is not
    // the original's.
    song::Addr copy = Launches()[0] == LaunchOf(a) ? Launches()[1] : Launches()[0];
    EXPECT_EQ(PositionOf(copy), Bar(3));
    EXPECT_EQ(-song::ReadI16(song, copy + 14), 3);
}

// Two objects copied together keep their places relative to each other, whichever of them comes
// first in the folder: the copies land by the drag's deltas alone.
TEST_F(ArrangeDragTest, ACtrlDragOfTwoObjectsPutsEachCopyByTheDragAlone) {
    const int32_t late = Launch(1, Bar(1), true), early = Launch(2, Bar(1), false);
    ObjectDrag d;
    // Moving the first object to bar 2 puts it behind the second in the folder, although it was
    // created first. The copy below thus runs with list order and creation order reversed.
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(late), X(Bar(1)) + 5, Y(1), 0, 0), 0);
    StepObjectDrag(d, X(Bar(2)) + 5, Y(1), 0);
    ASSERT_TRUE(EndObjectDrag(d, 0));
    song::ToggleEventSelection(LaunchOf(early)); // Shift: both selected
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(early), X(Bar(1)) + 5, Y(2), 0, kModCtrlKey), 0);
    // The drag is zero bars and two rows down, from track 2 to 4. So the copy of early belongs on
    // track 4 at bar 1, and that of late, on track 1 at bar 2, goes to track 3 at bar 2.
    StepObjectDrag(d, X(Bar(1)) + 5, Y(4), kModCtrlKey);
    ASSERT_TRUE(EndObjectDrag(d, kModCtrlKey));
    ASSERT_EQ(Launches().size(), 4u);
    EXPECT_EQ(PositionOf(LaunchOf(late)), Bar(2));
    EXPECT_EQ(PositionOf(LaunchOf(early)), Bar(1));
    std::map<int, int32_t> copies; // track -> position
    for (song::Addr e : Launches()) {
        const int32_t m = song::ReadI16(song, e + 12);
        if (m != late && m != early) copies[-song::ReadI16(song, e + 14)] = PositionOf(e);
    }
    EXPECT_EQ(copies, (std::map<int, int32_t>{{3, Bar(2)}, {4, Bar(1)}}));
}

TEST_F(ArrangeDragTest, ADropOntoAFolderHoldingTheSourceFolderIsCircular) {
    // One window shows folder g, a second the root with g's launch; an object of g dropped onto
    // that launch would go into its own folder.
    const int32_t inner = Launch(2, Bar(1), true);
    const int32_t g = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(g, 0);
    const int32_t root = folder;
    song::SetSequenceLength(g, 2 * kBarUnits, 0);
    song::DeselectAllEvents(song::FirstEventOfSequence(root));
    app::WindowRecord* other = view::OpenWindowOfType(kArrangeWindowType, root);
    ASSERT_NE(other, nullptr);
    uint8_t* root_content = static_cast<uint8_t*>(other->content);
    ShowFolder(content, g);
    Pump();
    const song::Addr gl = LaunchOf(g);
    ASSERT_NE(gl, 0u);
    const int gt = -song::ReadI16(song, gl + 14);
    ArrangeView rv;
    rv.content = root_content;
    // The target point is worked out with the second window's content, because each window has its
    // own scroll and zoom to turn positions into pixels.
    const int32_t gx = ArrangeXOfPosition(rv, PositionOf(gl)) + 4, gy = TrackRowTop(root_content, gt) + 4;
    song::Addr il = 0;
    for (song::Addr e = song::FirstEventOfSequence(g); e && song::ReadU32(song, e) < song::ev::kEndThreshold;
         e = song::NextEvent(e))
        if (song::ReadI16(song, e + 12) == inner) il = e;
    ASSERT_NE(il, 0u);
    song::SelectEvent(song::kTableSequences, g, il, 0, true);
    const std::vector<uint8_t> before = FolderBytes();
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, il, X(Bar(1)) + 3, TrackRowTop(content, 2) + 4, 0, 0), 0);
    // The last argument names the window under the pointer. The drag began in the window of folder
    // g and now hovers in the root's, over the launch of g itself.
    StepObjectDrag(d, gx, gy, 0, root_content);
    EXPECT_TRUE(d.circular);
    EXPECT_EQ(d.operation, "CIRCULAR!   ");
    EXPECT_EQ(HelpTag().text.rfind("CIRCULAR!   ", 0), 0u);
    // The alert log is emptied just before the drop, so the single match below can only come from
    // EndObjectDrag.
    app::AlertTestReset();
    EXPECT_FALSE(EndObjectDrag(d, 0));
    EXPECT_EQ(Alerts("cannot be put"), 1u);
    EXPECT_EQ(FolderBytes(), before) << "nothing moved";
}

TEST_F(ArrangeDragTest, ADragIntoAnotherSongsArrangeCopies) {
    const int32_t n = Launch(1, Bar(2), true);
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    Pump();
    auto* other_song = static_cast<song::SongArena*>(second->song);
    ASSERT_NE(other_song, song);
    uint8_t* other = nullptr;
    // Several windows may belong to the new document, so the one whose content is an arrange is
    // picked.
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->document == second && r->content && IsArrangeContent(static_cast<uint8_t*>(r->content)))
            other = static_cast<uint8_t*>(r->content);
    ASSERT_NE(other, nullptr);
    // FirstEventOfSequence takes a sequence number and no song, so it works on the current song.
    // LaunchOf would search the new document's list if the source song were not made current
    // first.
    song::SetCurrentSong(song);
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(2)) + 3, Y(1), 0, 0), 0);
    song::SetCurrentSong(song);
    StepObjectDrag(d, X(Bar(2)) + 3, Y(1), 0, other);
    view::UndoTrimForMemory();
    // Counted while the source song is current, so the comparison after the drop shows that no
    // step was added to it.
    const int steps = view::UndoStepCount();
    ASSERT_TRUE(EndObjectDrag(d, 0));
    // What the idle pass stores goes into the current song: the drag's step must be there already.
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps) << "the step is the other song's";
    EXPECT_EQ(song::CurrentSong(), song) << "the source song is current again";
    EXPECT_NE(LaunchOf(n), 0u) << "a drag into another song never moves";
    song::SetCurrentSong(other_song);
    int launches = 0;
    const int32_t root = int32_t(song::HeaderU32(other_song, song::hdr::kRootFolder));
    for (song::Addr e = song::FirstEventOfSequence(root);
         e && song::ReadU32(other_song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        launches += (song::ReadU32(other_song, e) & 0xFF) == song::ev::kStatusLaunch;
    // The target song is current here, and the drop is its single undo step. The source song is
    // made current again before the last check, for the teardown.
    EXPECT_EQ(view::UndoStepCount(), 1);
    song::SetCurrentSong(song);
    EXPECT_GE(launches, 1);
}

TEST_F(ArrangeDragTest, APutIntoMovesTheObjectIntoTheFolder) {
    Launch(2, Bar(1), true);
    // The launch on track 2 is packed into folder g, whose own launch then serves as the drop
    // target. Its track is read from the event rather than assumed.
    const int32_t g = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(g, 0);
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    const int32_t n = Launch(5, Bar(1), true);
    const song::Addr gl = LaunchOf(g);
    const int gt = -song::ReadI16(song, gl + 14);
    Draw();
    ObjectDrag d;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(1)) + 3, Y(5), 0, 0), 0);
    // The pointer lands 3 pixels inside the launch of g on its own row; that hit, not a modifier
    // key, turns the move into a put.
    StepObjectDrag(d, X(PositionOf(gl)) + 3, Y(gt), 0);
    EXPECT_EQ(d.drop_target, g);
    EXPECT_EQ(d.operation, "Put into   ");
    ASSERT_TRUE(EndObjectDrag(d, 0));
    EXPECT_EQ(LaunchOf(n), 0u);
    bool inside = false;
    for (song::Addr e = song::FirstEventOfSequence(g); e && song::ReadU32(song, e) < song::ev::kEndThreshold;
         e = song::NextEvent(e))
        inside = inside || song::ReadI16(song, e + 12) == n;
    EXPECT_TRUE(inside);
}

TEST_F(ArrangeDragTest, APencilClickCreatesAFourBarSequenceExceptOnAProtectedTrack) {
    Track(3)[kTrackFlags] |= kTrackProtected;
    EXPECT_EQ(CreateSequenceAt(content, 3, Bar(2)), 0u);
    EXPECT_TRUE(Launches().empty());
    // The click is a beat past bar 2 and the sequence starts on bar 2, so the pencil goes back to
    // the bar line. On the protected track the same call returned 0 and left no launch behind.
    const song::Addr e = CreateSequenceAt(content, 2, Bar(2) + kBeatUnits);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(PositionOf(e), Bar(2));
    EXPECT_EQ(song::GetEventLength(e), kCreatedLength);
    EXPECT_TRUE(song::UnitSelected(e));
    const std::string name = song::SequenceNameOf(song::SequenceByNumber(song::ReadI16(song, e + 12)));
    EXPECT_NE(name.find("*created"), std::string::npos) << name;
}

TEST_F(ArrangeDragTest, AProtectedSourceNeverStartsAndAProtectedRowRefusesTheDrop) {
    const int32_t n = Launch(1, Bar(1), true);
    Track(1)[kTrackFlags] |= kTrackProtected;
    ObjectDrag d;
    EXPECT_NE(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(1)) + 3, Y(1), 0, 0), 0);
    // The protection moves from the source row to the target row, so the second drag starts
    // normally and is refused at the drop instead.
    Track(1)[kTrackFlags] &= ~kTrackProtected;
    Track(3)[kTrackFlags] |= kTrackProtected;
    ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(Bar(1)) + 3, Y(1), 0, 0), 0);
    StepObjectDrag(d, X(Bar(1)) + 3, Y(3), 0);
    EXPECT_TRUE(d.row_protected);
    EXPECT_EQ(d.outlines[0].y, TrackRowTop(content, 1)) << "the outline stays on its row";
    EXPECT_FALSE(EndObjectDrag(d, 0));
    EXPECT_EQ(-song::ReadI16(song, LaunchOf(n) + 14), 1);
    EXPECT_FALSE(HelpTag().shown);
    // Both ways out, the refused start and the refused drop, must give the mouse back, or the
    // depth would stay above zero for later tests.
    EXPECT_EQ(app::MouseCaptureDepth(), 0);
}

} // namespace

#include "editors/automation_folder.h"
#include "editors/automation_follow.h"
#include "environment/automation.h"
#include "environment/env_objects.h"

namespace {

uint32_t g_follow_now = 1000;
// Stands in for the clock through the now_ms hook; a test lets time pass by adding to
// g_follow_now, starting from 1000 in each test.
uint32_t follow_now() {
    return g_follow_now;
}

// The automation of the dragged objects' tracks goes along with them: two drags within 800 ms
// are one move by their sum, one undo step that gives back the automation's bytes.
class AutomationFollowTest : public ArrangeDragTest {
protected:
    void SetUp() override {
        ArrangeDragTest::SetUp();
        ResetAutomationFolders();
        AutomationClearRepeatGuard();
        AutomationFollows().now_ms = follow_now;
        AutomationFollows().runs = 0; // earlier tests' drags count too
        g_follow_now = 1000;
        // A zeroed settings record is passed through the upgrade, so the test starts from the
        // values that it fills in and not from those of an earlier test.
        std::memset(environment::AutomationSettingsRecord(), 0, environment::autoprefs::kSize);
        environment::UpgradeAutomationSettings(environment::AutomationSettingsRecord());
        // An empty environment table gets a no-output object first, so the instrument is not its
        // first entry. The instrument's number is its slot's offset in the table, and the track
        // refers to it by that number.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        inst = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        platform::put_le16(Track(1) + song::trk::kObject, uint16_t(inst));
        automation = AutomationCreateTrack(inst, false);
        ASSERT_GT(automation, 0);
    }
    void TearDown() override {
        // The hook is taken out before the base teardown, so later tests do not run on the frozen
        // clock.
        AutomationFollows().now_ms = nullptr;
        AutomationClearRepeatGuard();
        ArrangeDragTest::TearDown();
    }
    // A node at folder position p (the automation counts from bar 1 at the song start).
    void Node(int32_t p, int value) {
        // For p = Bar(2) this gives kBar1 + 983040. Nodes does the reverse, so the expected values
        // in the tests can be written as folder positions.
        const int32_t at = p - start + song::ev::kBar1;
        // One 6-byte unit: position and status in the first four bytes, written below, then the
        // value and controller number 7, the MIDI volume.
        uint8_t unit[6] = {0xB0, 0, 0, 0, uint8_t(value), 7};
        platform::put_le32(unit, uint32_t(at) | 0xB0);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, automation, at, unit, 1, 0), 0u);
    }
    std::vector<std::pair<int32_t, int>> Nodes() {
        std::vector<std::pair<int32_t, int>> out;
        for (song::Addr e = song::FirstEventOfSequence(automation);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            out.emplace_back(int32_t(song::ReadU32(song, e) & 0x7fffff00u) + start - song::ev::kBar1,
                             song->ptr(e)[4]);
        return out;
    }
    std::vector<uint8_t> AutomationBytes() {
        const song::Addr first = song::FirstEventOfSequence(automation);
        return std::vector<uint8_t>(song->ptr(first), song->ptr(first) + song::EventListBytes(first));
    }
    void DragBy(int32_t n, int bars) {
        ObjectDrag d;
        const int32_t at = PositionOf(LaunchOf(n));
        ASSERT_EQ(BeginObjectDrag(d, content, LaunchOf(n), X(at) + 5, Y(1), 0, 0), 0);
        // Both ends are 5 pixels past the object's start and its target, so the difference is a
        // whole number of bars. The row is fixed, so the object must be on track 1.
        StepObjectDrag(d, X(at + bars * kBarUnits) + 5, Y(1), 0);
        ASSERT_TRUE(EndObjectDrag(d, 0));
    }
    int32_t inst = 0, automation = -1;
};

TEST_F(AutomationFollowTest, TwoDragsWithin800MsMoveTheAutomationOnceByTheirSum) {
    const int32_t n = Launch(1, Bar(2), true, 2);
    Node(Bar(2), 50);
    Node(Bar(3), 60);
    Node(Bar(7), 70); // not under the object: stays
    environment::AutomationSettingsRecord()[environment::autoprefs::kMoveWithObjects] =
        environment::kMoveAlways;
    const std::vector<uint8_t> before = AutomationBytes();
    DragBy(n, 1);
    // The first drag at 1000 sets the deadline to 1800, so nothing is due at 1300. The second drag
    // moves it to 2100: at 2000 the follow still waits, although the first deadline has passed,
    // and at 2200 it runs once with the sum of two bars.
    g_follow_now += 300;
    AutomationRunDueFollow();
    EXPECT_EQ(AutomationFollows().runs, 0) << "waiting for more";
    DragBy(n, 1);
    EXPECT_EQ(PositionOf(LaunchOf(n)), Bar(4));
    g_follow_now += 700;
    AutomationRunDueFollow();
    EXPECT_EQ(AutomationFollows().runs, 0) << "the second drag set the deadline anew";
    g_follow_now += 200;
    AutomationRunDueFollow();
    EXPECT_EQ(AutomationFollows().runs, 1);
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{Bar(4), 50}, {Bar(5), 60}, {Bar(7), 70}}));
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(AutomationBytes(), before) << "the follow is one undo step";
}

TEST_F(AutomationFollowTest, TheQuestionDecidesAndAClosedSongDropsTheRequest) {
    const int32_t n = Launch(1, Bar(2), true, 1);
    Node(Bar(2), 50);
    // Asked: "Don't Move" leaves the automation where it was.
    app::AlertTestAnswers({3});
    DragBy(n, 2);
    g_follow_now += 1000;
    AutomationRunDueFollow();
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{Bar(2), 50}}));
    EXPECT_EQ(Alerts("Do you want to move the automation data?"), 1u);
    // "Never" switches following off for good.
    app::AlertTestAnswers({1});
    DragBy(n, 1);
    g_follow_now += 1000;
    AutomationRunDueFollow();
    EXPECT_EQ(environment::AutomationSettings().move_with_objects, environment::kMoveNever);
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{Bar(2), 50}}));
    // A request whose song goes is dropped before it could run on a freed arena.
    environment::AutomationSettingsRecord()[environment::autoprefs::kMoveWithObjects] =
        environment::kMoveAlways;
    // The request is made directly, without a drag, and left waiting, so that closing the song
    // meets one that has not yet run.
    AutomationFollowFront(song, folder, 0, kBarUnits, 0);
    EXPECT_TRUE(AutomationFollows().request.waiting);
    view::VoidMessagesOfSong(song);
    EXPECT_FALSE(AutomationFollows().request.waiting);
}

} // namespace

#include "editors/track_list.h"

namespace {

TEST_F(AutomationFollowTest, AnInstrumentChangeMovesOrCopiesTheAutomationWhenAsked) {
    Node(Bar(2), 50);
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t other = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    app::AlertTestAnswers({1});
    ASSERT_TRUE(ChangeTrackInstrument(content, folder, 1, other, 0));
    EXPECT_EQ(Alerts("There is automation data for the previous instrument."), 1u);
    EXPECT_LT(AutomationSequenceOfTrack(other), 0) << "No: nothing moves";
    // Back to the first instrument, then to the other again, answered "Move".
    ASSERT_TRUE(ChangeTrackInstrument(content, folder, 1, inst, 0));
    app::AlertTestAnswers({3});
    ASSERT_TRUE(ChangeTrackInstrument(content, folder, 1, other, 0));
    const int32_t moved = AutomationSequenceOfTrack(other);
    ASSERT_GT(moved, 0);
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{})) << "moved away";
    // Nodes reads whatever sequence automation names. It is pointed at the new instrument's
    // sequence here, after the old one was seen to be empty, to show that the node arrived at the
    // same position.
    automation = moved;
    EXPECT_EQ(Nodes(), (std::vector<std::pair<int32_t, int>>{{Bar(2), 50}}));
}

} // namespace
