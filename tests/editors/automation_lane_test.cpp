// The automation lane: its record and header texts, the axis lock of a drag, value scaling, the
// pencil's spacing and the mixed-channel repair.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/automation_follow.h"
#include "editors/automation_lane.h"
#include "editors/automation_lane_edit.h"
#include "editors/automation_menus.h"
#include "editors/automation_write.h"
#include "editors/folder_tracks.h"
#include "editors/track_list.h"
#include "environment/automation.h"
#include "platform/core/clock.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "testsupport/gui_screen.h"
#include "testsupport/testsupport.h"
#include "viewengine/clipboard.h"
#include "viewengine/undo.h"

#include <QImage>
#include <QString>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

// The POSIX environment array; Script hands it to posix_spawnp so that the shell it starts sees
// the same variables, the X display among them.
extern char** environ;

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;

namespace {

// The first field is the status byte and the last the parameter number: controller 7, which MIDI
// defines as channel volume, on the first channel. A number of 0 means that no parameter is shown,
// so controller 0 has to be stored as 128.
constexpr AutomationLane kVolume{0xB0, 0, 0, 7};

// Each test starts with a new instrument object on track 1 of folder 4 and without an automation
// sequence. A test that writes or reads nodes must first store a sequence number in the member
// sequence, since Node, Events and Values all work on it.
class AutomationLaneTest : public ArrangeTest {
protected:
    void SetUp() override {
        // The base fixture comes first because every step below works on the song and its tables.
        ArrangeTest::SetUp();
        ResetAutomationFolders();
        // The settings record outlives a single test. Zeroing it keeps one test's settings out of
        // the next; a test that needs the defaults fills them in itself with
        // UpgradeAutomationSettings.
        std::memset(env::AutomationSettingsRecord(), 0, env::autoprefs::kSize);
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            env::EnvCreateObject(env::kEnvTypeNoOutput, -1, -1, 0);
        // The call returns the address of the new object's slot in the environment table, or 0 on
        // failure, which the next line checks before the address is used.
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        // The object's number is its slot's distance in bytes from the start of the environment
        // table. EnvObjectByNumber takes this number and the track record stores it in 16 bits.
        inst = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        ASSERT_GE(GetFolderTrackCount(4), 1);
        // Ties the instrument to track 1: the lane functions find the object, its channel and its
        // automation through this field of the track record.
        platform::put_le16(song->ptr(song::FolderTrackRecordOf(4, 1)) + song::trk::kObject, uint16_t(inst));
    }
    void TearDown() override {
        // The alert test mode is ended before the base fixture is taken down, so that answers
        // queued here do not reach another test.
        app::AlertTestEnd();
        ArrangeTest::TearDown();
    }
    // Builds one six-byte event and inserts it in time order. The position must have a zero low
    // byte, because the status is merged into it: position 0x1000000 with status 0xB0 gives the
    // word 0x010000B0. Byte 4 holds the value, where bit 7 marks an intermediate event, and byte 5
    // the parameter number, where bit 7 marks a selected one.
    void Node(int32_t at, int value, bool select = false, uint8_t status = 0xB0, int number = 7) {
        uint8_t unit[6] = {status, 0, 0, 0, uint8_t(value), uint8_t(number | (select ? 0x80 : 0))};
        platform::put_le32(unit, uint32_t(at) | status);
        const song::Addr e = song::InsertEventSorted(song::kTableSequences, sequence, at, unit, 1, 0);
        ASSERT_NE(e, 0u);
        // Byte 5 is written once more into the stored event, so that its selection bit is the one
        // asked for, whatever the insertion made of it.
        song->ptr(e)[5] = unit[5];
    }
    // (position, value, status) of every event of the automation sequence; with `generated` also
    // the events written between the nodes.
    std::vector<std::tuple<int32_t, int, int>> Events(bool generated = false) {
        std::vector<std::tuple<int32_t, int, int>> out;
        // Asking for e + 6 keeps the walk from reading a six-byte unit that does not lie wholly
        // inside the song's memory.
        for (song::Addr e = song::FirstEventOfSequence(sequence); e && song->contains(e + 6);
             e = song::NextEvent(e)) {
            // Position and status share this word. A word at or above the end threshold is the
            // mark that closes the sequence and no event, so the walk stops there.
            const uint32_t w = song::ReadU32(song, e);
            if (w >= song::ev::kEndThreshold) break;
            // Continuation units extend the event before them, so a node with a curve still counts
            // once. The mask takes off the top bit and the status byte: 0x010000B0 becomes
            // position 0x01000000.
            if (!(w & song::ev::kContinuation) && (generated || !(song->ptr(e)[4] & 0x80)))
                out.emplace_back(int32_t(w & 0x7fffff00u), song->ptr(e)[4], song->ptr(e)[0]);
        }
        return out;
    }
    // The values in time order, with bit 7 left in place: an intermediate value of 60 comes out as
    // 60 | 0x80, which is 188. Several tests rely on this to see that the mark survives an edit.
    std::vector<int> Values(bool generated = false) {
        std::vector<int> v;
        for (auto [p, value, s] : Events(generated))
            v.push_back(value);
        return v;
    }
    // The address is looked up at each call and not kept, so it fits the table as it stands at
    // that moment, also after further objects have been created.
    uint8_t* Obj() { return song->ptr(song::EnvObjectByNumber(inst)); }
    // With -1 no sequence has been chosen yet. The tests treat a number above 0 as a valid
    // automation sequence and assert that before they place nodes.
    int32_t inst = 0, sequence = -1;
};

TEST_F(AutomationLaneTest, HeaderTextsOfTheLane) {
    EXPECT_EQ(AutomationLaneHeaderText(4, 1), "") << "no automation sequence yet";
    EXPECT_EQ(AutomationLaneHeaderText(4, 999), kLaneRecordError);
    // From here on the object has an automation sequence, so the header no longer stays empty and
    // shows what the lane record says.
    ASSERT_GT(AutomationCreateTrack(inst), 0);
    // A lane record with number 0 is valid and differs from having no automation: the header reads
    // "Display off" instead of an empty text.
    ASSERT_TRUE(WriteAutomationLane(4, 1, AutomationLane{0xB0, 0, 0, 0}));
    EXPECT_EQ(AutomationLaneHeaderText(4, 1), "Display off");
    ASSERT_TRUE(WriteAutomationLane(4, 1, kVolume));
    // Reads the record back from the song, so the check covers how it is stored and not just the
    // text made from it.
    AutomationLane back;
    ASSERT_TRUE(ReadAutomationLane(4, 1, &back));
    EXPECT_EQ(back.number, 7);
    EXPECT_EQ(AutomationLaneHeaderText(4, 1), "Volume");
    // A parameter without a name of its own: its number in three characters, 128 as 0.
    EXPECT_EQ(AutomationParameterValueText(AutomationLane{0x50, 0, 0, 200}), "200 unused");
    // 128 stands for controller 0 and is shown as 0, padded to three characters. The 200 above is
    // not reduced in that way: cut to seven bits it would have read 72.
    EXPECT_EQ(AutomationParameterValueText(AutomationLane{0xB0, 0, 0, 128}), "  0 unused");
    EXPECT_EQ(AutomationParameterValueText(AutomationLane{0xB0, 0, 0, 9}), "  9 unused");
    // The answer is queued before the question is asked, so the alert returns at once with button
    // 2 and no user is needed. The log checked below proves that an alert was really raised.
    app::AlertTestAnswers({2});
    EXPECT_EQ(AskDeleteAutomation(), 2);
    // Without this check a function that returned 2 without asking would pass as well.
    ASSERT_FALSE(app::AlertTestLog().empty());
}

TEST_F(AutomationLaneTest, TheAxisLockOfADrag) {
    struct Case {
        const char* what;
        // The first flags go to Start and hold for the whole drag, the second go to each Move. In
        // the cases, 2 at the start frees both axes at once and 4 in a move admits the dominant
        // axis alone.
        int start_flags, move_flags;
        bool shift;
        std::vector<std::pair<int, int>> moves; // relative to (100, 100)
        std::pair<int, int> last;               // the coordinates after the last move
    };
    const Case cases[] = {
        {"Shift, mostly sideways: the value stays", 0, 0, true, {{50, 10}, {60, 40}}, {160, 100}},
        {"Shift, mostly upwards: the position stays", 0, 0, true, {{5, -40}, {40, -60}}, {100, 40}},
        {"without Shift both follow once big enough", 0, 0, false, {{50, 10}, {60, 40}}, {160, 140}},
        {"a small sideways move keeps the value", 0, 0, false, {{30, 5}}, {130, 100}},
        {"both axes allowed from the start", 2, 0, false, {{1, 1}}, {101, 101}},
        {"flag 4: only the dominant axis", 0, 4, false, {{50, 45}}, {150, 100}},
    };
    // In the first case the move by (50, 10) is mostly sideways and fixes that axis. The move by
    // (60, 40) then offers (160, 140), and y is put back to 100 although it is now 40 away.
    for (const Case& c : cases) {
        // A new lock for each case, because the axis found by the first move is remembered for the
        // rest of the drag.
        AutomationAxisLock lock;
        lock.Start(100, 100, c.start_flags);
        int32_t x = 100, y = 100;
        for (auto [dx, dy] : c.moves) {
            // Each move starts again from the raw mouse coordinates and not from the corrected
            // ones of the move before. Move changes x and y in place, and what must last between
            // moves lives in the lock.
            x = 100 + dx;
            y = 100 + dy;
            lock.Move(&x, &y, c.move_flags, c.shift);
        }
        // Just the result of the last move is compared; the earlier moves serve to bring the lock
        // into its state.
        EXPECT_EQ(std::make_pair(int(x), int(y)), c.last) << c.what;
    }
}

TEST_F(AutomationLaneTest, ScalingDoublesTheDistanceFromTheMinimumOverAFullDrag) {
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    Node(0x1000000, 10, true);
    Node(0x1100000, 50, true);
    Node(0x1200000, 30 | 0x80, true); // an intermediate node keeps its mark
    Node(0x1300000, 40, false);       // not selected: left alone
    Node(0x1400000, 100, true);       // clamped to the range
    // An amount of 256 is a full drag and multiplies the distance from the minimum by (256 + 256)
    // / 256 = 2: 10 becomes 20, 50 becomes 100, and 100 would be 200 and stops at 127. The return
    // value counts the selected nodes, the intermediate one included.
    EXPECT_EQ(ScaleAutomation(sequence, kVolume, 256), 4);
    EXPECT_EQ(Values(true), (std::vector<int>{20, 100, 60 | 0x80, 40, 127}));
    // With -128 the factor is (256 - 128) / 256, one half. The node that was clamped to 127 comes
    // back as 64 and not as its first value 100, since each call works on the stored values.
    EXPECT_EQ(ScaleAutomation(sequence, kVolume, -128), 4) << "half a drag down halves the distance";
    EXPECT_EQ(Values(true), (std::vector<int>{10, 50, 30 | 0x80, 40, 64}));
    // The selected values after the first scale toward a reference.
    EXPECT_EQ(AutomationScaleSelected(sequence, kVolume, 40, 256), 3);
    // The values move away from 40 by a factor of 2: 50 becomes 60, 30 becomes 20 and 64 becomes
    // 88. The first selected node keeps its 10, which is why 3 nodes are counted and not 4.
    EXPECT_EQ(Values(true), (std::vector<int>{10, 60, 20 | 0x80, 40, 88}));
    // The factor is (256 - 1024) / 256 = -3, so 10 would become -30 and is held at 0. The value is
    // scaled without bit 7, which is put back afterwards, so the result is 0x80.
    EXPECT_EQ(AutomationScaleValue(0x80 | 10, 0, -1024, 0, 127), 0x80) << "clamped at the minimum, mark kept";
}

TEST_F(AutomationLaneTest, ThePencilSetsNodesOnlyBeyondFortyTicksOrOnANewValue) {
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    Node(0x1000000 + 20 * 256, 99);                  // an old node the stroke sweeps over
    Node(0x1000000 + 20 * 256, 64, false, 0xB0, 10); // another parameter: kept
    // One pencil object serves the whole stroke: it remembers the last node that was set, and both
    // the distance and the value are compared with that one.
    AutomationPencil pencil;
    // Positions count 256 units to a tick, so p0 + 39 * 256 lies 39 ticks after the first node.
    const int32_t p0 = 0x1000000;
    EXPECT_TRUE(AutomationPencilStep(sequence, kVolume, &pencil, p0, 40));
    EXPECT_FALSE(AutomationPencilStep(sequence, kVolume, &pencil, p0 + 39 * 256, 40)) << "under 40 ticks";
    EXPECT_FALSE(AutomationPencilStep(sequence, kVolume, &pencil, p0 + 40 * 256, 40)) << "exactly 40 ticks";
    // The distance runs from the node at p0, because the steps at 39 and 40 ticks set nothing. At
    // 41 ticks it exceeds 40 for the first time.
    EXPECT_TRUE(AutomationPencilStep(sequence, kVolume, &pencil, p0 + 41 * 256, 40));
    // This step is a single tick after the last node, so the changed value alone is what lets it
    // through.
    EXPECT_TRUE(AutomationPencilStep(sequence, kVolume, &pencil, p0 + 42 * 256, 41)) << "a new value";
    // The old volume node of 99 at 20 ticks is gone, because the stroke passed over it on its way
    // to 41 ticks. The node of 64 at the same position belongs to controller 10 and stays.
    EXPECT_EQ(Events(), (std::vector<std::tuple<int32_t, int, int>>{{p0, 40, 0xB0},
                                                                    {p0 + 20 * 256, 64, 0xB0},
                                                                    {p0 + 41 * 256, 40, 0xB0},
                                                                    {p0 + 42 * 256, 41, 0xB0}}));
}

TEST_F(AutomationLaneTest, MixedChannelsAreMadeTheSameOnlyWhenAgreed) {
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    Node(0x1000000, 10, false, 0xB0);
    Node(0x1100000, 20, false, 0xB3);
    Node(0x1200000, 30, false, 0x50, 3); // not a channel-voice event
    // Button 1 is Cancel in this question and button 2 agrees to the change.
    app::AlertTestAnswers({1});
    EXPECT_EQ(AutomationCheckChannels(sequence, kVolume, 0, true), 0) << "Cancel leaves them";
    EXPECT_EQ(std::get<2>(Events()[1]), 0xB3);
    app::AlertTestAnswers({2});
    // One event is changed: the volume node on status 0xB3 takes the lane's 0xB0. The node that
    // already had 0xB0 is not counted.
    EXPECT_EQ(AutomationCheckChannels(sequence, kVolume, 0, true), 1);
    EXPECT_EQ(std::get<2>(Events()[1]), 0xB0);
    // Status 0x50 has another meaning in its low digit than a controller's channel, so the repair
    // must pass over it.
    EXPECT_EQ(std::get<2>(Events()[2]), 0x50);
    EXPECT_EQ(AutomationCheckChannels(sequence, kVolume, 0, true), 0) << "nothing mixed any more";
}

// Lanes shown: the lane row under track 1 shows its volume curve over track 1's object, tinted
// toward the lane colour, and the track list names the parameter.
TEST_F(AutomationLaneTest, ALaneRowDrawsTheCurveOverTheTintedObjectsOfTheTrackAbove) {
    // One bar is 3840 ticks of 256 units each, 983040 in all.
    constexpr int32_t kBar = 983040;
    EnsureTracks(3);
    // The sequence belongs to the instrument of track 1, while the lane row that shows it will be
    // track 2.
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    const song::Addr launch = song::CreateLaunch(folder, start + kBar, -1, 1, true);
    ASSERT_NE(launch, 0u);
    // The launch record holds the number of the sequence it plays at byte 12. With a length of two
    // bars the object covers the stretch from one to three bars after the song's start.
    song::SetSequenceLength(song::ReadI16(song, launch + 12), 2 * kBar, 0);
    // The flag turns track 2 into a lane row, which shows automation of the track above it and no
    // objects of its own.
    Track(2)[kTrackFlags] |= kTrackLane;
    ASSERT_TRUE(WriteAutomationLane(folder, 2, kVolume));
    // Song positions and node positions count from different origins; AutomationNodePosition
    // converts the first into the second.
    Node(AutomationNodePosition(start), 20);
    Node(AutomationNodePosition(start + 2 * kBar), 100);
    // The settings' first display byte at its default, 33: the objects show in their own colour.
    env::UpgradeAutomationSettings(env::AutomationSettingsRecord());
    ASSERT_EQ(env::AutomationSettings().tint_percent, 100);
    // Lanes are drawn while this option is set; without it row 2 would show no curve.
    content[arr::kOptionFlags] |= kOptionAutomation;
    content[arr::kVZoom] = 35;
    Draw();
    // The picture is written beside the test program for a person to look at. The checks below
    // read a bitmap of their own.
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_automation_lane.png"));
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(record->window);
    // The grab holds the frame: client points are offset by the client area's place in it.
    gui::Point origin{0, 0};
    gui::ClientToScreen(record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(record->window);
    // The bitmap begins at the window frame's corner, but rows and positions are measured from the
    // client area. These two offsets lead from the one to the other.
    const int32_t ox = origin.x - frame.left, oy = origin.y - frame.top;
    // The lambda holds grab by reference, so it reads whichever bitmap grab points to at the time.
    // After the first bitmap is deleted it must not be called until the second grab has been
    // stored.
    const auto pixel = [&](int32_t x, int32_t y) { return gui::BitmapPixel(grab, x + ox, y + oy); };
    // One pixel is taken off the row's height, as in the area the edit tests use, so that the
    // row's bottom line is left out.
    const int32_t top = TrackRowTop(content, 2), h = TrackRowHeight(content, folder, 2) - 1;
    ArrangeView v;
    v.content = content;
    // Searches a column from the top for the curve's colour: the channel in bits 16 to 23 has to
    // exceed the lowest one by more than 0x50. A column without such a pixel gives -1, which the
    // assertions on y_mid and y_after catch.
    const auto curve_y = [&](int32_t x) {
        for (int32_t y = top; y < top + h; ++y)
            if (const uint32_t c = pixel(x, y); ((c >> 16) & 0xFF) > (c & 0xFF) + 0x50) return y;
        return -1;
    };
    // The line rises from 20 at bar 1 to 100 at bar 3 and stays flat after the last node.
    const int32_t x1 = ArrangeXOfPosition(v, start), x3 = ArrangeXOfPosition(v, start + 2 * kBar);
    // The first column lies midway between the two nodes, the second 40 pixels after the last
    // node, where no further node can change the value.
    const int32_t y_mid = curve_y((x1 + x3) / 2), y_after = curve_y(x3 + 40);
    ASSERT_GT(y_mid, 0);
    ASSERT_GT(y_after, 0);
    EXPECT_LT(y_after, y_mid) << "higher values are higher up";
    // The curve keeps 4 pixels free at the top and the bottom of the row. With h = 135, for
    // example, the span would be 127, one pixel for each value, and a value of 100 would lie at
    // top + 135 - 4 - 100 = top + 31.
    const int32_t span = h - 8;
    EXPECT_NEAR(y_after, top + h - 4 - 100 * span / 127, 1);
    // Midway between 20 and 100 the line stands at 60. The tolerance is 2 pixels here, as the
    // column on a slope is rounded as well as the height.
    EXPECT_NEAR(y_mid, top + h - 4 - 60 * span / 127, 2);
    // The object's body is tinted (not the plain lane colour) where the curve does not run.
    const uint32_t lane = pixel(x1 + 5, top + h - 2);
    // One and a half bars after the start lies inside the object, which runs from one to three
    // bars. The pixel 4 below the row's top is clear of the curve there.
    const int32_t in_object = ArrangeXOfPosition(v, start + kBar + kBar / 2);
    EXPECT_NE(pixel(in_object, top + 4), lane);
    // The header in the track list names the parameter: some text pixels in its left part.
    int text = 0;
    for (int32_t y = top; y < top + h; ++y)
        for (int32_t x = 2; x < 60; ++x)
            text += pixel(x, y) != pixel(1, top + 1);
    EXPECT_GT(text, 10);
    gui::DeleteBitmap(grab);
    EXPECT_EQ(AutomationLaneHeaderText(folder, 2), "Volume");

    // Two selected nodes: the stretch between them is darker, lane and object alike; outside it
    // the row is as before.
    Node(AutomationNodePosition(start + kBar / 2), 40, true);
    // Both new nodes lie on the line already drawn: half a bar along 20 to 100 over two bars gives
    // 40, and one and a half bars gives 80. The curve keeps its shape, so a change of colour comes
    // from the selection.
    Node(AutomationNodePosition(start + kBar + kBar / 2), 80, true);
    Draw();
    grab = gui::GrabWindowToBitmap(record->window);
    // Compares the channels in bits 0 to 7 and 8 to 15; both must be lower for a pixel to count as
    // darker.
    const auto darker = [](uint32_t a, uint32_t b) {
        return (a & 0xFF) < (b & 0xFF) && ((a >> 8) & 0xFF) < ((b >> 8) & 0xFF);
    };
    // Three quarters of a bar is inside the selection, which runs from a half to one and a half
    // bars, and before the object at one bar. So this column shows the bare lane.
    const int32_t in_lane = ArrangeXOfPosition(v, start + kBar * 3 / 4);
    EXPECT_TRUE(darker(pixel(in_lane, top + h - 2), lane)) << "the lane under the selection";
    // The colour kept from the first grab is compared with the second one: three and a half bars
    // is beyond the selection and the object alike, and nothing may have changed there.
    EXPECT_EQ(pixel(ArrangeXOfPosition(v, start + 3 * kBar + kBar / 2), top + h - 2), lane) << "beyond it";
    // Two and a half bars is still inside the object but past the selection, so it gives the
    // object's usual tint to compare with.
    const uint32_t object_then = pixel(ArrangeXOfPosition(v, start + 2 * kBar + kBar / 2), top + 4);
    EXPECT_TRUE(darker(pixel(ArrangeXOfPosition(v, start + kBar + kBar / 4), top + 4), object_then))
        << "the object under the selection";
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_automation_lane_selected.png"));
    gui::DeleteBitmap(grab);
}

// Returns the first direct child with this exact title, or nullptr. The node belongs to the menu:
// it is gone as soon as the menu is built anew and assigned to the same variable, so it must be
// fetched again after that.
const app::FileListNode* Child(const app::FileListNode* menu, const std::string& title) {
    for (const auto& c : menu->children)
        if (c->title == title) return c.get();
    return nullptr;
}

TEST_F(AutomationLaneTest, TheParameterMenuStoresControllerZeroAs128AndMarksTheCurrentParameter) {
    // Channels are stored counting from 0. The 3 here leads to status 0xB3 once a controller is
    // chosen that names no channel of its own.
    Obj()[env::envobj::kChannel] = 3;
    ASSERT_TRUE(WriteAutomationLane(folder, 1, kVolume));
    auto menu = BuildAutomationParameterMenu(folder, 1);
    const app::FileListNode* low = Child(menu.get(), kMenuControls0);
    ASSERT_NE(low, nullptr);
    // The controllers are split into two submenus of 64, so the index of a child in the first one
    // is its controller number.
    ASSERT_EQ(low->children.size(), 64u);
    ASSERT_NE(Child(menu.get(), kMenuControls64), nullptr);
    EXPECT_EQ(Child(menu.get(), kMenuControls64)->children.size(), 64u);
    EXPECT_TRUE(ChooseAutomationParameter(folder, 1, low->children[0].get()));
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 1, &lane));
    EXPECT_EQ(lane.number, 128) << "controller 0";
    EXPECT_EQ(lane.status, 0xB3) << "on the object's own channel";
    EXPECT_EQ(AutomationLaneHeaderText(folder, 1), "") << "no automation data yet";
    // Channel submenus name the channels; the chosen item is marked when the menu opens again.
    menu = BuildAutomationParameterMenu(folder, 1);
    EXPECT_NE(Child(menu.get(), "Cha  1   "), nullptr);
    EXPECT_NE(Child(menu.get(), "Cha 16   "), nullptr);
    EXPECT_TRUE(Child(menu.get(), kMenuControls0)->children[0]->flags & app::kFileListChecked);
    // The lane showed controller 7 before the choice, so this also proves that the mark has moved
    // and not just been added.
    EXPECT_FALSE(Child(menu.get(), kMenuControls0)->children[7]->flags & app::kFileListChecked);
    EXPECT_FALSE(ChooseAutomationParameter(folder, 1, Child(menu.get(), kMenuControls0)->children[0].get()))
        << "the same choice changes nothing";
    // Parameters holding data follow behind a separator.
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    // The node uses channel and controller values that the lane itself does not show, so the entry
    // can come from nothing but the data in the sequence.
    Node(0x1000000, 10, false, 0xB5, 74);
    menu = BuildAutomationParameterMenu(folder, 1);
    ASSERT_TRUE(menu->children.size() >= 2);
    const app::FileListNode* last = menu->children.back().get();
    EXPECT_TRUE(menu->children[menu->children.size() - 2]->is_separator());
    // A menu item carries its whole lane packed into its value. Unpacking it shows that the entry
    // keeps the status of the event and not the object's channel 3.
    EXPECT_EQ(UnpackLane(last->value).status, 0xB5);
    EXPECT_EQ(UnpackLane(last->value).number, 74);
}

// A parameter chosen with Shift or Alt goes to every track of the folder with an object of the
// same kind, on each track's own channel unless the lane names one; lane rows keep theirs.
TEST_F(AutomationLaneTest, AParameterChosenForEveryTrackFollowsEachTracksChannel) {
    EnsureTracks(5);
    Obj()[env::envobj::kChannel] = 3;
    // Creates an object of the given type, stores its channel and puts it on the track, in the
    // same way as SetUp does for track 1.
    const auto object_on = [&](int track, uint8_t type, int channel) {
        const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        song->ptr(song::EnvObjectByNumber(n))[env::envobj::kChannel] = uint8_t(channel);
        platform::put_le16(song->ptr(song::FolderTrackRecordOf(folder, track)) + song::trk::kObject,
                           uint16_t(n));
    };
    // Tracks 2 and 5 get instruments, the same kind as track 1, but on channels of their own.
    // Track 3 gets an audio object and must be passed over.
    object_on(2, env::kEnvTypeInstrument, 9);
    object_on(3, env::kEnvTypeAudio, 0);
    object_on(5, env::kEnvTypeInstrument, 1);
    Track(4)[kTrackFlags] |= kTrackLane;
    // Tracks 3 and 4 are given lanes that differ from the one chosen below, so an unwanted change
    // to either would show.
    ASSERT_TRUE(WriteAutomationLane(folder, 3, AutomationLane{0x50, 0, 0, 7}));
    ASSERT_TRUE(WriteAutomationLane(folder, 4, kVolume));
    auto menu = BuildAutomationParameterMenu(folder, 1);
    ASSERT_TRUE(ChooseAutomationParameter(folder, 1, Child(menu.get(), kMenuControls0)->children[10].get()));
    // Tracks 2 and 5 have to be among those changed. The count is a lower bound, as the folder may
    // hold further tracks with instruments.
    EXPECT_GE(AutomationLaneToEveryTrack(folder, 1), 2);
    // Reads the stored record afresh at each call and returns its status and number as a pair, so
    // a failure prints both.
    const auto lane_of = [&](int track) {
        AutomationLane l;
        EXPECT_TRUE(ReadAutomationLane(folder, track, &l));
        return std::make_pair(int(l.status), int(l.number));
    };
    // The status is 0xB0 plus the channel of the track's object: 3 here, 9 on track 2 and 1 on
    // track 5.
    EXPECT_EQ(lane_of(1), std::make_pair(0xB3, 10));
    EXPECT_EQ(lane_of(2), std::make_pair(0xB9, 10)) << "its own channel";
    EXPECT_EQ(lane_of(5), std::make_pair(0xB1, 10));
    EXPECT_EQ(lane_of(3), std::make_pair(0x50, 7)) << "an audio object keeps its own";
    EXPECT_EQ(lane_of(4), std::make_pair(0xB0, 7)) << "a lane row keeps its parameter";
    // A second run finds every lane already as it should be and counts none, so the return value
    // tells changes and not tracks visited.
    EXPECT_EQ(AutomationLaneToEveryTrack(folder, 1), 0) << "nothing left to change";
    // A parameter that names its channel is the same on every track.
    menu = BuildAutomationParameterMenu(folder, 1);
    // The titles count channels from 1 and the status from 0, so channel 6 becomes 0xB5. It is the
    // same on tracks 2 and 5, whose objects stand on channels 9 and 1.
    const app::FileListNode* cha6 = Child(menu.get(), "Cha  6   ");
    ASSERT_NE(cha6, nullptr);
    ASSERT_TRUE(ChooseAutomationParameter(folder, 1, cha6->children[74].get()));
    EXPECT_GE(AutomationLaneToEveryTrack(folder, 1), 2);
    EXPECT_EQ(lane_of(2), std::make_pair(0xB5, 74));
    EXPECT_EQ(lane_of(5), std::make_pair(0xB5, 74));
}

// The name is kept outside the hook function, because the hook's parameters, an object and a slot,
// leave no way to hand it in.
std::string g_plugin;
std::string plugin_in_slot(int32_t, int slot) {
    // An empty text says that the slot holds no plug-in, and the menu then shows the slot's number
    // instead.
    return slot == 2 ? g_plugin : "";
}

TEST_F(AutomationLaneTest, TheChannelMenuNamesChannelsAndAnAudioObjectsSlots) {
    auto menu = BuildAutomationChannelMenu(folder, 1);
    // "Auto" and the sixteen MIDI channels.
    ASSERT_EQ(menu->children.size(), 17u);
    EXPECT_EQ(menu->children[0]->title, kMenuAutoChannel);
    EXPECT_EQ(menu->children[1]->title, "Cha  1   ");
    EXPECT_TRUE(ChooseAutomationChannel(folder, 1, menu->children[5].get()));
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 1, &lane));
    // Item 5 is channel 5, stored counting from 0 as 4. The added flag distinguishes a channel
    // named by the lane from one taken from the object.
    EXPECT_EQ(lane.channel, kLaneNamesChannel | 4);
    // An audio object: slot 0 is "Main", a slot with a plug-in shows a blank and its name.
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t audio = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    // Track 1 now plays the audio object, so the same menu call lists slots where it listed
    // channels before.
    platform::put_le16(song->ptr(song::FolderTrackRecordOf(folder, 1)) + song::trk::kObject, uint16_t(audio));
    g_plugin = std::string(60, 'x');
    AutomationMenus().slot_plugin_name = plugin_in_slot;
    menu = BuildAutomationChannelMenu(folder, 1);
    AutomationMenus() = AutomationMenuHooks{};
    EXPECT_EQ(menu->children[1]->title, "Main");
    EXPECT_EQ(menu->children[2]->title, "Slot  1   ");
    // Item 1 is slot 0, so item 3 is slot 2, the one the hook has a name for. Its 60 characters
    // are cut to 50 behind the blank.
    EXPECT_EQ(menu->children[3]->title, " " + std::string(50, 'x')) << "at most 50 characters";
}

// An audio channel as the mixer names it: volume in dB and pan by the strip; mute is a switch.
bool audio_channel_key(song::SongArena*, int32_t, const uint8_t*, int* kind, int* index) {
    *kind = 0;
    *index = 3;
    // Every object and event gets the same answer, kind 0 and index 3, which is enough for the
    // naming under test.
    return true;
}
bool strip_texts(uint32_t flags, song::Addr, const uint8_t* e, song::EventTextRecord* r) {
    // Bit 7 of this byte is the selection mark and no part of the number.
    const int number = e[5] & 0x7F;
    const char* name = number == 7 ? " Volume" : number == 10 ? " Pan" : number == 9 ? " Mute" : nullptr;
    // Returning false leaves the naming to the caller's own text. This happens for a slot's
    // parameter, with a low status digit other than 0, and for numbers without a name here: status
    // 0x52 with number 5 ends as "  5 unused".
    if ((e[0] & 0x0F) || !name) return false;
    // The name carries a leading blank and is filled up to 14 characters. The tests expect a plain
    // "Volume", so the lane's code has to trim it.
    if (flags & song::kEventFieldName) std::snprintf(r->name, sizeof r->name, "%-14s", name);
    if (flags & song::kEventFieldRange & ~song::kEventFieldDisplay) r->maximum = number == 9 ? 1 : 127;
    // A request without a value leaves the text untouched. A volume of 90 gives "0.0", any other
    // volume "dB", and the other parameters "strip".
    if ((flags & song::kEventFieldText) && r->value != song::kNoValue)
        std::snprintf(r->text, sizeof r->text, "%s", number == 7 ? (r->value == 90 ? "0.0" : "dB") : "strip");
    return true;
}

// The lane of an audio object reads its parameters as the channel strip names them: the header,
// the parameter menu (its own parameters and those holding data) and the value's text.
TEST_F(AutomationLaneTest, AnAudioObjectsLaneNamesItsParametersAsTheStripDoes) {
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t audio = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    platform::put_le16(song->ptr(song::FolderTrackRecordOf(folder, 1)) + song::trk::kObject, uint16_t(audio));
    // Both hooks are set before any name is asked for: the first identifies the audio channel, the
    // second supplies the texts.
    env::AutomationKeys().audio_channel = audio_channel_key;
    song::EventTexts().audio_parameter = strip_texts;
    sequence = AutomationCreateTrack(audio);
    ASSERT_GT(sequence, 0);
    // The low digit of plug's status and its third field both name slot 2, while volume and mute
    // belong to the channel itself.
    const AutomationLane volume{0x50, 0, 0, 7}, mute{0x50, 0, 0, 9}, plug{0x52, 0, 2, 5};
    // These two nodes exist so that mute and slot 2's parameter 5 hold data and appear in the menu
    // below.
    Node(0x1000000, 1, false, 0x50, 9);
    Node(0x1000000, 40, false, 0x52, 5);
    ASSERT_TRUE(WriteAutomationLane(folder, 1, volume));
    EXPECT_EQ(AutomationLaneHeaderText(folder, 1), "Volume");
    EXPECT_EQ(AutomationParameterName(audio, mute), "Mute");
    EXPECT_EQ(AutomationParameterName(audio, plug), "  5 unused") << "the strip does not know it";
    EXPECT_EQ(AutomationParameterValueString(audio, volume, 90), "0.0");
    // Both start at a value that is no valid limit, so the check on hi proves that the call has
    // filled it in.
    int lo = -1, hi = -1;
    AutomationParameterRange(audio, mute, &lo, &hi);
    EXPECT_EQ(hi, 1) << "a switch";
    // The channel's own parameters come first; a slot's parameter names its slot in a wide header.
    EXPECT_FALSE(AutomationLaneShowsChannel(audio, volume));
    EXPECT_TRUE(AutomationLaneShowsChannel(audio, plug));
    EXPECT_TRUE(AutomationLaneShowsChannel(inst, kVolume));
    auto menu = BuildAutomationParameterMenu(folder, 1);
    std::vector<std::string> titles;
    for (const auto& c : menu->children)
        titles.push_back(c->title);
    // Volume and pan are offered without any data. Behind the separator follow the two parameters
    // that hold data, with "Main" for the channel's own mute and the slot number for the plug-in's
    // parameter, whose padding is dropped here.
    EXPECT_EQ(titles, (std::vector<std::string>{"Volume", "Pan", "-", "Main: Mute", "Slot  2: 5 unused"}));
    EXPECT_TRUE(menu->children[0]->flags & app::kFileListChecked);
    // The hooks are shared by the whole program and are cleared again, so that later tests get the
    // ordinary names.
    song::EventTexts().audio_parameter = nullptr;
    env::AutomationKeys().audio_channel = nullptr;
}

} // namespace

#include "platform/gui/menu.h"

namespace {

TEST_F(AutomationLaneTest, AClickInTheLaneHeaderOpensTheChannelOrTheParameterMenu) {
    EnsureTracks(3);
    Track(2)[kTrackFlags] |= kTrackLane;
    ASSERT_TRUE(WriteAutomationLane(folder, 2, kVolume));
    EXPECT_FALSE(AutomationLaneHeaderClick(content, folder, 2, 10, 100, 200, record->window))
        << "lanes not shown";
    // The same click, repeated with lanes shown, fails on row 1, because that row carries no lane
    // flag.
    content[arr::kOptionFlags] |= kOptionAutomation;
    EXPECT_FALSE(AutomationLaneHeaderClick(content, folder, 1, 10, 100, 200, record->window))
        << "no lane row";
    // Within the first 30 pixels: the channel menu ("Auto", then the channels).
    gui::ChoosePopupCommandForTest(app::kFileListFirstCommand + 3);
    // The popup's answer was set beforehand, as the click opens the menu and waits for a choice.
    // The fourth command follows "Auto" and two channels, so it is channel 3, stored as 2.
    EXPECT_TRUE(AutomationLaneHeaderClick(content, folder, 2, 10, 100, 200, record->window));
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 2, &lane));
    EXPECT_EQ(lane.channel, kLaneNamesChannel | 2);
    EXPECT_EQ(lane.status, 0xB2) << "the controller moves to the chosen channel";
    // Further right: the parameter menu, whose first item is controller 0.
    gui::ChoosePopupCommandForTest(app::kFileListFirstCommand);
    // At x = 150 the click lies beyond the 30 pixels of the channel field, so the other menu
    // opens.
    EXPECT_TRUE(AutomationLaneHeaderClick(content, folder, 2, 150, 100, 200, record->window));
    ASSERT_TRUE(ReadAutomationLane(folder, 2, &lane));
    EXPECT_EQ(lane.number, 128);
}

TEST_F(AutomationLaneTest, ATrackRowShowsItsObjectsModeWhileLanesShowAndChoosesFromItsMenu) {
    EnsureTracks(3);
    Track(2)[kTrackFlags] |= kTrackLane;
    ASSERT_TRUE(WriteAutomationLane(folder, 2, kVolume));
    content[arr::kOptionFlags] |= kOptionAutomation;
    content[arr::kVZoom] = 35;
    // Latch is set before the window is drawn, because the field's colour is read from the screen
    // below.
    Obj()[env::kAutomationModeByte] = uint8_t(env::kAutomationLatch);
    Draw();
    const int32_t list = view::ContentU16(content, arr::kTrackListWidth);
    const int32_t top = TrackRowTop(content, 1), h = TrackRowHeight(content, folder, 1);
    const app::GdiRect box = AutomationTrackModeBox(0, list, top, h);
    ASSERT_GT(box.right, box.left);
    // From a list width of 140 pixels there is room for the mode's name in 36 pixels; a narrower
    // list gets a field of 14.
    EXPECT_EQ(box.right - box.left, list >= 140 ? 36 : 14) << "name or letter";
    EXPECT_LE(box.right, list - kLaneButtonSize - 3) << "left of the lane button";
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(record->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(record->window);
    // The point two pixels inside the corner is meant to meet the field's fill and not its border
    // or text. The added terms shift it from the client area to the frame the bitmap begins at.
    const uint32_t px =
        gui::BitmapPixel(grab, box.left + 2 + origin.x - frame.left, box.top + 2 + origin.y - frame.top) &
        0xFFFFFF;
    const uint32_t rgb = env::AutomationModeColour(env::kAutomationLatch);
    // Either order of the colour channels is accepted: the expression swaps the outer two bytes
    // and keeps the middle one, so 0x112233 also matches 0x332211.
    EXPECT_TRUE(px == rgb || px == (((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16))) << std::hex << px;
    gui::DeleteBitmap(grab);
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_track_mode_field.png"));
    // A click in the field: the menu's choice is the object's new mode (Write warns first).
    gui::ChoosePopupCommandForTest(uint32_t(env::kAutomationWrite + 1));
    // The menu's commands are the modes plus 1, as 0 cannot be a choice. The answer to the warning
    // has to be queued before the click too.
    app::AlertTestAnswers({1});
    EXPECT_TRUE(AutomationTrackModeClick(folder, 1, box.left + 1, box.top + 1, top, h, list, record->window));
    EXPECT_EQ(env::AutomationModeOf(Obj()), env::kAutomationWrite);
    // Beside the field, and on the lane row below, the clicks are not the field's.
    EXPECT_FALSE(
        AutomationTrackModeClick(folder, 1, box.left - 2, box.top + 1, top, h, list, record->window));
    const int32_t lane_top = TrackRowTop(content, 2);
    // The point lies in the column of the field, but row 2 is a lane row and has no mode of its
    // own.
    EXPECT_FALSE(AutomationTrackModeClick(folder, 2, box.left + 1, lane_top + 3, lane_top,
                                          TrackRowHeight(content, folder, 2), list, record->window));
    app::AlertTestReset();
}

} // namespace

namespace {

TEST_F(AutomationLaneTest, AClickIntoALaneSetsANodeWhereTheMouseIsAndTurnsOffIntoRead) {
    EnsureTracks(3);
    Track(2)[kTrackFlags] |= kTrackLane;
    ASSERT_TRUE(WriteAutomationLane(folder, 2, kVolume));
    content[arr::kOptionFlags] |= kOptionAutomation;
    content[arr::kVZoom] = 35;
    Draw();
    Obj()[env::kAutomationModeByte] = uint8_t(env::kAutomationOff);
    const int32_t top = TrackRowTop(content, 2), h = TrackRowHeight(content, folder, 2);
    // The row is described by hand, as the window would do for a mouse press: track number, top,
    // height and the address of the track record.
    const TrackRowInfo row{2, top, h, uint32_t(song::FolderTrackRecordOf(folder, 2)), 0};
    const int32_t x = ArrangePositionToX(content, song::ev::kBar1 + 983040);
    // An object tool passes the click on to the objects.
    content[arr::kTool] = 1;
    // False means that the click was not used, and the caller can go on to the objects.
    EXPECT_FALSE(AutomationLaneClick(content, row, x, top + h / 2));
    content[arr::kTool] = 0;
    EXPECT_TRUE(AutomationLaneClick(content, row, x, top + h / 2));
    // A node in a track whose mode is off would not be played, so setting one switches the object
    // to Read.
    EXPECT_EQ(env::AutomationModeOf(Obj()), env::kAutomationRead);
    // The test never created a sequence: the click did. Its number has to be fetched before Events
    // can be used.
    sequence = AutomationSequenceOfTrack(inst);
    ASSERT_GT(sequence, 0);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    // The tolerance is a sixteenth of a bar, 240 ticks, since a pixel covers a stretch of time and
    // the position may be rounded.
    EXPECT_NEAR(std::get<0>(events[0]), song::ev::kBar1 + 983040, 983040 / 16) << "at the mouse";
    EXPECT_NEAR(std::get<1>(events[0]), 64, 3) << "half way up the lane";
    // The lane's range ends 4 pixels above its bottom, where the value is 0. At the very top the
    // result is held at 127 and does not go beyond the range.
    EXPECT_EQ(AutomationLaneValueAtY(top + h - 1 - 4, top, h - 1, 0, 127), 0);
    EXPECT_EQ(AutomationLaneValueAtY(top, top, h - 1, 0, 127), 127);
    // A protected track takes no nodes.
    Track(1)[kTrackFlags] |= kTrackProtected;
    // The click still returns true: it counts as used and is not passed on to the objects,
    // although the number of nodes stays at one.
    EXPECT_TRUE(AutomationLaneClick(content, row, x + 40, top + 5));
    EXPECT_EQ(Events().size(), 1u);
}

} // namespace

namespace {

TEST_F(AutomationLaneTest, TurningTheViewOnAsksForVolumeLanesWhenNoTrackShowsOne) {
    EnsureTracks(3);
    // Channel 2 differs from the default 0, so the status 0xB2 below shows that the lane took the
    // object's channel.
    Obj()[env::envobj::kChannel] = 2;
    app::AlertTestAnswers({1});
    EXPECT_FALSE(AutomationViewTurnedOn(folder, 1)) << "Cancel";
    app::AlertTestAnswers({3});
    // Answer 3 gives a volume lane to the current track alone, which the unchanged number 0 of
    // track 2 confirms.
    EXPECT_TRUE(AutomationViewTurnedOn(folder, 1));
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 1, &lane));
    EXPECT_EQ(lane.status, 0xB2);
    EXPECT_EQ(lane.number, 7);
    ASSERT_TRUE(ReadAutomationLane(folder, 2, &lane));
    EXPECT_EQ(lane.number, 0) << "the current track only";
    // Empties the log, so that the next check sees just what the third call does.
    app::AlertTestReset();
    // False here does not mean Cancel: track 1 already shows a lane, so there is nothing to ask or
    // to set up.
    EXPECT_FALSE(AutomationViewTurnedOn(folder, 1));
    EXPECT_TRUE(app::AlertTestLog().empty()) << "a track shows a lane: no question";
    // A track's own lane draws its curve over its objects.
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    // The node needs status 0xB2 to belong to the lane, which was set up on the object's channel.
    Node(song::ev::kBar1, 100, false, 0xB2);
    content[arr::kOptionFlags] |= kOptionAutomation;
    Draw();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(record->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(record->window);
    const int32_t top = TrackRowTop(content, 1), h = TrackRowHeight(content, folder, 1);
    // Two bars after the node, with no node behind it, the line runs flat at 100 through this
    // column.
    const int32_t x = ArrangePositionToX(content, song::ev::kBar1 + 2 * 983040);
    int blue = 0;
    for (int32_t y = top; y < top + h; ++y) {
        const uint32_t c = gui::BitmapPixel(grab, x + origin.x - frame.left, y + origin.y - frame.top);
        // Counts the pixels of the column in the curve's colour, with the same threshold as the
        // lane row's test.
        blue += ((c >> 16) & 0xFF) > (c & 0xFF) + 0x50;
    }
    gui::DeleteBitmap(grab);
    EXPECT_GT(blue, 0) << "the flat line after the node crosses the row";
}

} // namespace

namespace {

TEST_F(AutomationLaneTest,
       ScaleAutomationFromTheHeaderScalesFromTheKeptValuesAndAsksForVolumeWithoutAParameter) {
    EnsureTracks(3);
    Track(2)[kTrackFlags] |= kTrackLane;
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    // No parameter: the question; "Volume" sets controller 7 and scales nothing yet.
    app::AlertTestAnswers({2});
    // False tells the caller that no scaling has begun and that StepScaleAutomation must not
    // follow, although the lane has been given its parameter.
    EXPECT_FALSE(BeginScaleAutomation(folder, 2));
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 2, &lane));
    EXPECT_EQ(lane.number, 7);
    EXPECT_EQ(lane.status, 0xB0);
    Node(0x1000000, 10);
    Node(0x1100000, 40);
    Node(0x1200000, 90, false, 0xB0, 10); // another parameter
    // Now that the lane has a parameter, the call keeps the values as they are at this moment.
    // Each later step starts from them.
    ASSERT_TRUE(BeginScaleAutomation(folder, 2));
    StepScaleAutomation(256);
    EXPECT_EQ(Values(), (std::vector<int>{20, 80, 90}));
    // The factor is 1.5, applied to the kept 10 and 40, which gives 15 and 60. Taken from the 20
    // and 80 of the step before, it would have given 30 and 120.
    StepScaleAutomation(128);
    EXPECT_EQ(Values(), (std::vector<int>{15, 60, 90})) << "from the values at the start";
    // Ends the drag and lets go of the nodes that were selected for it, which the loop below
    // checks on every event.
    EndScaleAutomation();
    for (song::Addr e = song::FirstEventOfSequence(sequence);
         song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        EXPECT_FALSE(song->ptr(e)[5] & song::ev::kSelected) << "deselected at the end";
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    // Two steps were made, but one undo leads back to 10 and 40, so the whole drag has to be
    // recorded once at its beginning.
    EXPECT_EQ(Values(), (std::vector<int>{10, 40, 90})) << "one undo step";
}

} // namespace

namespace {

// The lane row 2 under track 1's instrument, its area and the x of a node position.
class AutomationLaneEditTest : public AutomationLaneTest {
protected:
    void SetUp() override {
        AutomationLaneTest::SetUp();
        EnsureTracks(3);
        Track(2)[kTrackFlags] |= kTrackLane;
        ASSERT_TRUE(WriteAutomationLane(folder, 2, kVolume));
        content[arr::kOptionFlags] |= kOptionAutomation;
        content[arr::kVZoom] = 35;
        // The lane gets an empty sequence, so that each test places just the nodes it needs.
        sequence = AutomationCreateTrack(inst);
        ASSERT_GT(sequence, 0);
        Draw();
        // The row's place is read after the window is drawn with its new track, zoom and option,
        // since all of these affect it.
        top = TrackRowTop(content, 2);
        h = TrackRowHeight(content, folder, 2);
        // The area joins the row's geometry with the value range 0 to 127. The hit tests and the
        // functions X and Y share it, so the tests click where the code draws.
        area = AutomationLaneArea{content, top, h - 1, 0, 127};
    }
    int32_t X(int32_t position) { return AutomationLaneXOfPosition(area, position); }
    int32_t Y(int value) { return AutomationLaneYOfValue(area, value); }
    // Made anew for each click, so that the address of the track record is the one valid at that
    // time.
    TrackRowInfo Row() { return TrackRowInfo{2, top, h, uint32_t(song::FolderTrackRecordOf(folder, 2)), 0}; }
    std::vector<int32_t> Positions() {
        std::vector<int32_t> p;
        for (auto [at, v, s] : Events())
            p.push_back(at);
        return p;
    }
    static constexpr int32_t kBar = 983040, kB1 = song::ev::kBar1;
    int32_t top = 0, h = 0;
    AutomationLaneArea area;
};

TEST_F(AutomationLaneEditTest, HitTestsFindTheNodeTheSelectedNodeAndTheSegmentUnderTheMouse) {
    Node(kB1 + kBar, 20);
    Node(kB1 + 2 * kBar, 100);
    Node(kB1 + 3 * kBar, 60 | 0x80); // intermediate: no node for the hit tests
    Node(kB1 + 4 * kBar, 60);
    struct Case {
        const char* what;
        int32_t dx, position;
        int value, dy;
        int32_t found; // the node's position, -1 none
    };
    const Case cases[] = {
        {"on the node", 0, kB1 + kBar, 20, 0, kB1 + kBar},
        {"6 pixels beside it", 6, kB1 + kBar, 20, -3, kB1 + kBar},
        {"12 pixels beside it", 12, kB1 + kBar, 20, 0, -1},
        {"far above its value", 0, kB1 + kBar, 90, 0, -1},
        {"an intermediate node", 0, kB1 + 3 * kBar, 60, 0, -1},
    };
    for (const Case& c : cases) {
        // The mouse is placed by converting position and value to pixels and adding an offset, so
        // the cases are measured in pixels whatever the zoom.
        const AutomationNode n =
            AutomationNodeAtMouse(sequence, kVolume, area, X(c.position) + c.dx, Y(c.value) + c.dy);
        // A node that was not found carries the position -1, so hits and misses can be compared in
        // the same way.
        EXPECT_EQ(n.position, c.found) << c.what;
    }
    // The line between the first two nodes: at the middle of the segment its value is 60.
    const int32_t mid = (X(kB1 + kBar) + X(kB1 + 2 * kBar)) / 2;
    // Three pixels below the line still counts as on it.
    AutomationSegmentHit s = AutomationLineHitTest(sequence, kVolume, area, mid, Y(60) + 3);
    ASSERT_TRUE(s.hit);
    EXPECT_EQ(s.first.position, kB1 + kBar);
    EXPECT_EQ(s.second.position, kB1 + 2 * kBar);
    EXPECT_NEAR(s.value, 60, 2);
    EXPECT_FALSE(AutomationLineHitTest(sequence, kVolume, area, mid, Y(60) + 15).hit) << "beyond 7 pixels";
    s = AutomationLineHitTest(sequence, kVolume, area, X(kB1 + 6 * kBar), Y(60));
    EXPECT_TRUE(s.hit) << "after the last node the line runs flat";
    // The segment after the last node has a first node but no second, so a caller must ask found()
    // before using it.
    EXPECT_FALSE(s.second.found());
    // The selected node near the mouse counts only with two selected.
    AutomationSelectNodeAt(sequence, kVolume, kB1 + kBar, true);
    EXPECT_FALSE(AutomationSelectedNodeNear(sequence, kVolume, area, X(kB1 + kBar) + 5).found());
    // With a second node selected, the same question that just found nothing now has an answer:
    // dragging by the distance to the others needs at least two.
    AutomationSelectNodeAt(sequence, kVolume, kB1 + 4 * kBar, true);
    EXPECT_EQ(AutomationSelectedNodeNear(sequence, kVolume, area, X(kB1 + kBar) + 5).position, kB1 + kBar);
    // Nearer an unselected node, the selected node found before stays; it goes once it is let go.
    EXPECT_EQ(AutomationSelectedNodeNear(sequence, kVolume, area, X(kB1 + 2 * kBar)).position, kB1 + kBar)
        << "the nearest is not selected: the last one found stays";
    AutomationSelectNodeAt(sequence, kVolume, kB1 + kBar, false);
    AutomationSelectNodeAt(sequence, kVolume, kB1 + 2 * kBar, true);
    AutomationSelectNodeAt(sequence, kVolume, kB1 + 2 * kBar, false);
    EXPECT_FALSE(AutomationSelectedNodeNear(sequence, kVolume, area, X(kB1 + 2 * kBar)).found())
        << "the node remembered is no longer selected";
    AutomationSelectNodeAt(sequence, kVolume, kB1 + kBar, true);
    AutomationForgetHoverNode();
    // Two nodes are selected again, at one and at four bars, but the remembered one has been
    // dropped. The nearest node is unselected, so there is nothing to fall back on.
    EXPECT_FALSE(AutomationSelectedNodeNear(sequence, kVolume, area, X(kB1 + 2 * kBar)).found());
    EXPECT_FALSE(AutomationSelectedNodeNear(sequence, kVolume, area, ObjectAreaLeft(content) - 2).found())
        << "left of the objects area";
}

TEST_F(AutomationLaneEditTest, TheEditStepOfEachModeFromTheSequenceAtThePress) {
    struct Case {
        const char* what;
        int tool;
        std::vector<int32_t> selected; // bars of the selected nodes
        bool copy;
        int32_t press_bar, bar; // the step's press and current positions, in bars after bar 1
        int value, value_change, dy;
        std::vector<std::pair<int32_t, int>> after; // (bar, value)
    };
    // Nodes at bars 1, 2, 3 and 4 after bar 1 with values 10, 20, 30, 40.
    const Case cases[] = {
        {"eraser: the unselected nodes swept", kLaneToolEraser, {}, false, 1, 3, 0, 0, 0, {{4, 40}}},
        {"eraser keeps selected nodes", kLaneToolEraser, {2}, false, 1, 3, 0, 0, 0, {{2, 20}, {4, 40}}},
        {"a new node replaces those swept", 0, {}, false, 1, 3, 90, 0, 0, {{3, 90}, {4, 40}}},
        {"a node dragged sideways and up", 0, {2}, false, 2, 3, 0, 5, 0, {{1, 10}, {3, 25}, {4, 40}}},
        {"a node dragged onto the next stays alone there",
         0,
         {3},
         false,
         3,
         4,
         0,
         0,
         0,
         {{1, 10}, {2, 20}, {4, 30}}},
        {"Ctrl copies sideways, the original stays",
         0,
         {2},
         true,
         2,
         3,
         0,
         50,
         0,
         {{1, 10}, {2, 20}, {3, 20}, {3, 30}, {4, 40}}},
        {"two nodes spread from the first by the distance",
         0,
         {2, 4},
         false,
         2,
         2,
         0,
         0,
         256,
         {{1, 10}, {2, 20}, {3, 30}, {4, 60}}},
    };
    // The copying case keeps the node at bar 2, puts its 20 at bar 3 beside the 30 and ignores the
    // value change of 50. The spreading case keeps the first selected node at 20 and moves the
    // other to 20 + (40 - 20) * 2 = 60.
    for (const Case& c : cases) {
        // Every case starts from the same four nodes, as the step before has changed the sequence.
        song::DeleteAllEvents(song::kTableSequences, sequence, 0);
        for (int i = 1; i <= 4; ++i)
            Node(kB1 + i * kBar, 10 * i,
                 std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end());
        AutomationEditStep st;
        st.tool = c.tool;
        st.copy = c.copy;
        // Press and current position are both given: their difference moves selected nodes, and
        // the stretch between them is what the eraser or a new node sweeps.
        st.press_position = kB1 + c.press_bar * kBar;
        st.position = kB1 + c.bar * kBar;
        st.value = c.value;
        st.value_change = c.value_change;
        st.dy = c.dy;
        EXPECT_TRUE(AutomationLaneEditStep(sequence, kVolume, st, 0, 127)) << c.what;
        std::vector<std::pair<int32_t, int>> got;
        for (auto [at, v, s] : Events())
            got.emplace_back((at - kB1) / kBar, v);
        EXPECT_EQ(got, c.after) << c.what;
    }
    // Curve mode with nothing selected changes nothing and asks for no redraw.
    AutomationDeselectAll(sequence);
    // This step has a curve distance but no selected node to bend, so false is expected and the
    // caller can skip the drawing.
    AutomationEditStep curve;
    curve.curve_mode = true;
    curve.curve_distance = 40;
    EXPECT_FALSE(AutomationLaneEditStep(sequence, kVolume, curve, 0, 127));
}

TEST_F(AutomationLaneEditTest, CurvesBendWithinTheirLimitsAndStraightenAgain) {
    Node(kB1 + kBar, 10, true);
    Node(kB1 + 2 * kBar, 100);
    // The amounts add up over several calls, and the return value is the number of nodes changed,
    // here the one selected.
    EXPECT_EQ(AutomationChangeCurve(sequence, kVolume, 40), 1);
    EXPECT_EQ(AutomationCurveOfNodeAt(sequence, kVolume, kB1 + kBar), 40);
    EXPECT_EQ(Events().size(), 2u) << "the extension unit belongs to the node";
    for (int i = 0; i < 5; ++i)
        AutomationChangeCurve(sequence, kVolume, 40);
    // Six calls of 40 would make 240. The curve stops at 98 upwards, while the loop below stops at
    // -100 downwards, so the two limits are not alike.
    EXPECT_EQ(AutomationCurveOfNodeAt(sequence, kVolume, kB1 + kBar), 98);
    for (int i = 0; i < 10; ++i)
        AutomationChangeCurve(sequence, kVolume, -40);
    EXPECT_EQ(AutomationCurveOfNodeAt(sequence, kVolume, kB1 + kBar), -100);
    // The amount 9999 is a command and not a distance: it sets the curve back to 0 instead of
    // pushing it to the upper limit.
    AutomationChangeCurve(sequence, kVolume, 9999);
    EXPECT_EQ(AutomationCurveOfNodeAt(sequence, kVolume, kB1 + kBar), 0);
    // Bending changes how the line runs between the nodes and leaves the values of the nodes
    // alone.
    EXPECT_EQ(Values(), (std::vector<int>{10, 100}));
    // The drag restarts from what the press saw.
    const std::vector<uint8_t> kept = AutomationSnapshotEvents(sequence);
    Node(kB1 + 3 * kBar, 50);
    // The node added after the snapshot disappears again, so restoring replaces the whole sequence
    // and does not merge into it.
    ASSERT_TRUE(AutomationRestoreEvents(sequence, kept));
    EXPECT_EQ(Values(), (std::vector<int>{10, 100}));
}

TEST_F(AutomationLaneEditTest, AShortClickDeletesANodeAndOnALineSetsANodeOnIt) {
    Node(kB1 + kBar, 20);
    Node(kB1 + 3 * kBar, 100);
    content[arr::kTool] = 0;
    // Two bars after bar 1 lies midway between the nodes, where the line from 20 to 100 has the
    // value 60 that the click aims at.
    const int32_t mid = X(kB1 + 2 * kBar);
    ASSERT_TRUE(AutomationLaneClick(content, Row(), mid, Y(60)));
    view::UndoTrimForMemory();
    auto events = Events();
    ASSERT_EQ(events.size(), 3u) << "a node on the line";
    EXPECT_NEAR(std::get<0>(events[1]), kB1 + 2 * kBar, kBar / 16);
    EXPECT_NEAR(std::get<1>(events[1]), 60, 2);
    // The same kind of click on an existing node removes it, so hitting a node must be tested
    // before hitting the line.
    ASSERT_TRUE(AutomationLaneClick(content, Row(), X(kB1 + kBar), Y(20)));
    view::UndoTrimForMemory();
    EXPECT_EQ(Events().size(), 2u) << "the quick click took the node away";
    // The eraser over empty space with nothing held deletes nothing.
    content[arr::kTool] = kLaneToolEraser;
    ASSERT_TRUE(AutomationLaneClick(content, Row(), X(kB1 + 5 * kBar), Y(10)));
    EXPECT_EQ(Events().size(), 2u);
    view::UndoTrimForMemory();
    // The three undo steps take back the eraser's click, the deletion and the new node, in that
    // order. The eraser's click counts although it deleted nothing.
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Values(), (std::vector<int>{20, 100})) << "each click one undo step";
}

} // namespace

namespace {

TEST_F(AutomationLaneTest, TheLaneButtonAddsALaneRowForTheNextParameterWithDataAndTakesItAway) {
    EnsureTracks(2);
    // The count is taken first, because the folder may hold more tracks than the two ensured
    // above.
    const int before = song::GetFolderTrackCount(folder);
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    ASSERT_TRUE(WriteAutomationLane(folder, 1, kVolume));
    Node(song::ev::kBar1, 30);
    // Controller 10 holds data too, so it is the next candidate for a lane once volume is shown.
    Node(song::ev::kBar1 + 983040, 90, false, 0xB0, 10);
    ASSERT_TRUE(AutomationToggleLaneRow(folder, 1));
    ASSERT_EQ(song::GetFolderTrackCount(folder), before + 1);
    EXPECT_TRUE(Track(2)[kTrackFlags] & kTrackLane);
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 2, &lane));
    EXPECT_EQ(lane.number, 10) << "Volume shows on the track itself: the next parameter is Pan";
    // A lane row has no object of its own; its source is the track above it that does.
    EXPECT_EQ(AutomationLaneSourceTrack(folder, 2), 1);
    // A second lane below the first: nothing more holds data, so Volume.
    ASSERT_TRUE(AutomationToggleLaneRow(folder, 2));
    ASSERT_TRUE(ReadAutomationLane(folder, 3, &lane));
    EXPECT_TRUE(Track(3)[kTrackFlags] & kTrackLane);
    // The button of track 1 takes its lane row away again.
    ASSERT_TRUE(AutomationToggleLaneRow(folder, 1));
    // Two lane rows had been added and one remains, so the button takes away a single row at a
    // time.
    EXPECT_EQ(song::GetFolderTrackCount(folder), before + 1);
}

} // namespace

namespace {

TEST_F(AutomationLaneEditTest, ClicksOffTheLineSetANodeEach) {
    content[arr::kTool] = 0;
    // The sequence is empty, so there is no line yet that this click could hit.
    ASSERT_TRUE(AutomationLaneClick(content, Row(), X(kB1 + kBar), Y(110)));
    ASSERT_TRUE(AutomationLaneClick(content, Row(), X(kB1 + 3 * kBar), Y(20)));
    // After the second node the line runs flat at 20, so a click at 60 is off it and makes a third
    // node instead of one on the line.
    ASSERT_TRUE(AutomationLaneClick(content, Row(), X(kB1 + 5 * kBar), Y(60)));
    const auto events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NEAR(std::get<1>(events[1]), 20, 3);
}

} // namespace

namespace {

TEST_F(AutomationLaneTest, TimeInsertedOrCutMovesTheAutomationAfterItAndACutTakesItsStretch) {
    constexpr int32_t kBar = 983040;
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    // Four nodes, one on each bar from the start, with the values 10, 20, 30 and 40.
    for (int i = 0; i < 4; ++i)
        Node(AutomationNodePosition(start + i * kBar), 10 * (i + 1));
    // Gives each node as whole bars after the start with its value, so that shifts can be read
    // directly from the results.
    const auto bars = [&] {
        std::vector<std::pair<int32_t, int>> out;
        for (auto [at, v, s] : Events())
            out.emplace_back((at - AutomationNodePosition(start)) / kBar, v);
        return out;
    };
    view::SetPendingUndoText("Insert Time");
    // The step is recorded before the first shift and no other is made here, so the single undo at
    // the end takes back both shifts. A result of 1 would mean that no step was made.
    ASSERT_NE(view::MakeUndoStep(view::kUndoSequence, sequence), 1);
    EXPECT_EQ(AutomationFollowTimeShift(start + 2 * kBar, 2 * kBar), 1);
    view::UndoTrimForMemory();
    // The shift begins at two bars: 30 and 40 move on by two bars, while 10 and 20 before that
    // point stay.
    EXPECT_EQ(bars(), (std::vector<std::pair<int32_t, int>>{{0, 10}, {1, 20}, {4, 30}, {5, 40}}));
    // Snip of bars 2 to 4: the nodes there go, the later ones come back.
    EXPECT_EQ(AutomationFollowTimeShift(start + 5 * kBar, -3 * kBar), 1);
    // The cut is given by its end, five bars, and its length: it covers the bars from two up to
    // five. The 30 at four bars is lost, and the 40 at five bars moves back to two.
    EXPECT_EQ(bars(), (std::vector<std::pair<int32_t, int>>{{0, 10}, {1, 20}, {2, 40}}));
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(bars(), (std::vector<std::pair<int32_t, int>>{{0, 10}, {1, 20}, {2, 30}, {3, 40}}))
        << "one step";
}

} // namespace

namespace {

TEST_F(AutomationLaneTest, BorderNodesHoldTheValuesInForceAtAnObjectsEdges) {
    // Four ticks is the distance kept between a border node and the object's edge, so that nodes
    // on the two sides of an edge do not coincide.
    constexpr int32_t kBar = 983040, kTick4 = 4 * 256;
    EnsureTracks(2);
    ASSERT_TRUE(WriteAutomationLane(folder, 1, kVolume));
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    const song::Addr launch = song::CreateLaunch(folder, start + kBar, -1, 1, true);
    ASSERT_NE(launch, 0u);
    song::SetSequenceLength(song::ReadI16(song, launch + 12), 2 * kBar, 0);
    // Brings the length stored in the launch into line with its sequence, as the border nodes are
    // placed by that length.
    song::UpdateLaunchLengths(folder);
    // The launch is looked up again by its position, because the address returned at its creation
    // need not hold after the changes since. The next two checks confirm that it is the right
    // event.
    const song::Addr l =
        song::FindEventAtOrAfter(song::EventsOfObject(song::kTableSequences, folder), start + kBar);
    ASSERT_NE(l, 0u);
    ASSERT_EQ(song::ReadU32(song, l) & 0x7fffff00u, uint32_t(start + kBar));
    ASSERT_EQ(song::GetEventLength(l), 2 * kBar);
    // Without Ctrl and without automation nothing is made.
    EXPECT_EQ(AutomationCreateBorderNodes(folder, l, 0), 0);
    // No sequence may have been created as a side effect of a call that makes nothing.
    EXPECT_LT(AutomationSequenceOfTrack(inst), 0);
    // Ctrl makes the track; the line had no node: one at bar 1 with the object's value first.
    const int32_t b0 = AutomationNodePosition(start);
    EXPECT_EQ(AutomationCreateBorderNodes(folder, l, 8), 2);
    sequence = AutomationSequenceOfTrack(inst);
    ASSERT_GT(sequence, 0);
    auto ev = Events();
    // Three events but a result of 2: the starting node at bar 1 is not counted as a border node.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(std::get<0>(ev[1]), b0 + kBar);
    // The object ends three bars after the start, and its inner end node lies four ticks before
    // that.
    EXPECT_EQ(std::get<0>(ev[2]), b0 + 3 * kBar - kTick4);
    // With a ramp under the object and Alt the outer nodes come too, each with the value there.
    song::DeleteAllEvents(song::kTableSequences, sequence, 0);
    Node(b0, 0);
    Node(b0 + 2 * kBar, 100);
    view::UndoTrimForMemory();
    // The launch is fetched once more, as the edits since may have moved the events in memory.
    const song::Addr again =
        song::FindEventAtOrAfter(song::EventsOfObject(song::kTableSequences, folder), start + kBar);
    EXPECT_EQ(AutomationCreateBorderNodes(folder, again, 8 | 16), 4);
    std::vector<std::pair<int32_t, int>> got;
    for (auto [at, v, s] : Events())
        got.emplace_back(at - b0, v);
    // The value in force is that of the last event at or before the edge, not a point on the ramp:
    // at one bar it is still 0 and not 50, because 100 starts at two bars.
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int>>{{0, 0},
                                                         {kBar - kTick4, 0},
                                                         {kBar, 0},
                                                         {2 * kBar, 100},
                                                         {3 * kBar - kTick4, 100},
                                                         {3 * kBar, 100}}));
    view::UndoTrimForMemory();
    // One undo takes away all four nodes and leaves the two of the ramp.
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Events().size(), 2u) << "one undo step";
}

} // namespace

namespace {

TEST_F(AutomationLaneTest, ConvertingALaneMovesOrCopiesTheOldParametersData) {
    constexpr AutomationLane kPan{0xB0, 0, 0, 10};
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    Node(0x1000000, 10);
    Node(0x1100000, 90);
    Node(0x1080000, 50, false, 0xB0, 1); // modulation stays
    // Lists number and value in the order of the sequence, with the selection bit masked out, as
    // the checks are about parameters alone.
    const auto numbers = [&] {
        std::vector<std::pair<int, int>> out; // (number, value)
        for (song::Addr e = song::FirstEventOfSequence(sequence);
             song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            out.emplace_back(song->ptr(e)[5] & 0x7F, song->ptr(e)[4]);
        return out;
    };
    app::AlertTestAnswers({1});
    EXPECT_EQ(AutomationConvertLaneData(folder, 1, kVolume, kPan, true), 0) << "Cancel";
    // In this question button 3 copies, so the old parameter keeps its nodes. The result 2 counts
    // the volume nodes.
    app::AlertTestAnswers({3});
    EXPECT_EQ(AutomationConvertLaneData(folder, 1, kVolume, kPan, true), 2);
    view::UndoTrimForMemory();
    // Each volume node is followed by its copy for controller 10 at the same position with the
    // same value. The node of controller 1 between them is untouched.
    EXPECT_EQ(numbers(), (std::vector<std::pair<int, int>>{{7, 10}, {10, 10}, {1, 50}, {7, 90}, {10, 90}}));
    ASSERT_TRUE(view::UndoLastStep());
    // With the last argument false no question is asked and the data is converted: the volume
    // nodes become nodes of controller 10.
    EXPECT_EQ(AutomationConvertLaneData(folder, 1, kVolume, kPan, false), 2);
    EXPECT_EQ(numbers(), (std::vector<std::pair<int, int>>{{10, 10}, {1, 50}, {10, 90}})) << "converted";
    // Pasting automation from the clipboard into the current track's sequence.
    // A clipboard song an earlier test left behind went with that test's handles.
    view::Clipboard().song = nullptr;
    view::ClipboardClear();
    // Selects everything in the sequence, as copying takes the selected events.
    song::SelectAllEvents(song::EventsOfObject(song::kTableSequences, sequence));
    ASSERT_EQ(view::ClipboardCopy(view::kClipAutomation, sequence), 0);
    // The sequence is emptied, so the three events found below can have come from nothing but the
    // clipboard.
    song::DeleteAllEvents(song::kTableSequences, sequence, 0);
    // Pasting takes its target from the current folder and track in the song's header, so both are
    // set first.
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 1);
    ASSERT_TRUE(AutomationPasteClipboard(view::Clipboard().song, 4));
    EXPECT_EQ(numbers().size(), 3u);
    AutomationLane lane;
    ASSERT_TRUE(ReadAutomationLane(folder, 1, &lane));
    EXPECT_EQ(lane.number, 10) << "the lane shows the first parameter pasted";
    view::ClipboardClear();
}

} // namespace

namespace {

// A drag in a lane under the virtual X server: what the screen shows while the button is held.
class AutomationLaneXDragTest : public AutomationLaneEditTest {
protected:
    void SetUp() override {
        AutomationLaneEditTest::SetUp();
        // Both windows get a fixed place and size near the screen's corner, so that the lane lies
        // within the grabbed picture.
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
        gui::MoveWindow(record->window, 0, 0, 620, 400, true);
        Pump();
        Draw();
        // The base class measured the row before the window was resized, so the geometry has to be
        // taken again.
        top = TrackRowTop(content, 2);
        h = TrackRowHeight(content, folder, 2);
        area = AutomationLaneArea{content, top, h - 1, 0, 127};
        test::SettleScreen();
        out = test::TestBinaryDir() + "/test-output/";
        std::filesystem::create_directories(out);
    }
    // xdotool and the grabbed pictures use screen coordinates, while X and Y deliver client ones.
    gui::Point Screen(int32_t x, int32_t y) {
        gui::Point p{x, y};
        gui::ClientToScreen(record->window, &p);
        return p;
    }
    // Runs a shell script (xdotool and the screen grabs) while the program handles its messages.
    void Script(const std::string& script) {
        pid_t pid = 0;
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        // The script has to run beside this process and not block it: the mouse events it sends
        // are handled by the Pump calls below. The outer const is cast away because the POSIX call
        // demands it; the strings are not changed.
        ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The wait ends after 20 seconds at the latest, should the script hang.
        const uint64_t until = platform::MicrosecondsNow() + 20000000;
        int status = 0;
        // With WNOHANG the call returns 0 while the shell still runs and its process number once
        // it has ended.
        while (waitpid(pid, &status, WNOHANG) == 0 && platform::MicrosecondsNow() < until)
            Pump();
        // Events sent just before the script ended may still be waiting, so the messages are
        // handled a few more times.
        for (int i = 0; i < 20; ++i)
            Pump();
    }
    // Returns a piece of shell command and takes no picture itself. The closing semicolon lets
    // several pieces be joined into one script.
    std::string Grab(const std::string& name) {
        return "xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > " + out + name + "; ";
    }
    // Pixels of the lane row (screen coordinates) that differ between two screen images.
    int64_t RowDifference(const QImage& a, const QImage& b) {
        const gui::Point at = Screen(ObjectAreaLeft(content), top);
        int64_t differ = 0;
        for (int32_t y = at.y; y < at.y + h - 1; ++y)
            for (int32_t x = at.x; x < at.x + 360; ++x)
                differ += a.valid(x, y) && b.valid(x, y) && a.pixel(x, y) != b.pixel(x, y);
        return differ;
    }
    std::string out;
};

TEST_F(AutomationLaneXDragTest, ANodeDraggedInALaneShowsWhereItGoesWhileTheButtonIsHeld) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (std::system("command -v xdotool xwd xwdtopnm pnmtopng >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool or netpbm";
    Node(kB1 + kBar, 20);
    Node(kB1 + 4 * kBar, 30);
    content[arr::kTool] = 0;
    Draw();
    test::SettleScreen();
    // The drag keeps its x and changes the value alone, from 20 to 110.
    const gui::Point from = Screen(X(kB1 + kBar), Y(20)), to = Screen(X(kB1 + kBar), Y(110));
    const auto xy = [](gui::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    std::string s =
        Grab("lane_before.png") + "xdotool mousemove " + xy(from) + " sleep 0.3 mousedown 1 sleep 0.6";
    // The way is split into six moves with a pause after each, so that the program sees a drag in
    // progress and not one jump.
    for (int i = 1; i <= 6; ++i)
        s += " mousemove " + xy(gui::Point{from.x, from.y + (to.y - from.y) * i / 6}) + " sleep 0.15";
    // The middle picture is taken before the button is released; it is the one that shows what the
    // user sees during the drag.
    s += " sleep 0.6; " + Grab("lane_held.png") + "xdotool mouseup 1 sleep 0.6; " + Grab("lane_after.png");
    Script(s);
    const std::vector<int> values = Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 110, 3) << "the drag moved the node";
    const QImage before(QString::fromStdString(out + "lane_before.png")),
        held(QString::fromStdString(out + "lane_held.png")),
        after(QString::fromStdString(out + "lane_after.png"));
    ASSERT_FALSE(before.isNull() || held.isNull() || after.isNull());
    // The difference between the pictures before and after the drag sets the scale against which
    // the held picture is judged.
    const int64_t moved = RowDifference(before, after);
    ASSERT_GT(moved, 20) << "the screen shows the new curve after the release";
    // Held, the screen already shows it: all but the rubber-band line at the mouse agrees.
    EXPECT_LT(RowDifference(held, after), moved / 2 + 2 * h);
}

// Starts this test program again under a virtual X server, limited to the drag tests, and expects
// the exit code 0. This gives them a real pointer while the ordinary run skips them.
TEST(AutomationLaneXDrags, DragsByARealPointerUnderTheVirtualXServer) {
    // The variable is set in that inner run; without this check the program could start itself
    // again and again.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    EXPECT_EQ(test::RunSelfUnderXvfb("AutomationLaneXDragTest.*"), 0) << "run it by hand to see why";
}

} // namespace

#include "midiengine/engine_clock.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/transport.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"

namespace {

// The events written between nodes: one per value step, never closer than the parameter's least
// spacing, none for equal values or switch-like parameters, and written anew by each clean-up.
TEST_F(AutomationLaneTest, GeneratedEventsPlayTheLineBetweenTwoNodes) {
    constexpr int32_t kBar = 983040, kTick = 256, kB1 = song::ev::kBar1;
    struct Case {
        const char* what;
        AutomationLane lane;
        int from, to, hi;
        int least, most; // how many events are written
        int32_t spacing; // in ticks, between neighbours
    };
    // Over a bar of 3840 ticks, 100 volume steps come to 38.4 ticks each, rounded down to 38. At
    // 120 ticks the other controller would have 32 steps of about 3 values; halved to 60 ticks it
    // has 64, and so 63 events between the nodes.
    const Case cases[] = {
        {"volume: a value step each", kVolume, 0, 100, 127, 95, 100, 38},
        {"another controller: 120 ticks, halved while a step jumps 3 values",
         {0xB0, 0, 0, 20},
         0,
         100,
         127,
         63,
         63,
         60},
        {"equal values", kVolume, 50, 50, 127, 0, 0, 0},
        {"the sustain pedal plays as a step", {0xB0, 0, 0, 64}, 0, 127, 127, 0, 0, 0},
        {"a two-value parameter", kVolume, 0, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        if (sequence > 0) song::DeleteAllEvents(song::kTableSequences, sequence, 0);
        sequence = AutomationCreateTrack(inst);
        ASSERT_GT(sequence, 0);
        song::DeleteAllEvents(song::kTableSequences, sequence, 0);
        Node(kB1, c.from, false, c.lane.status, c.lane.number);
        Node(kB1 + kBar, c.to, false, c.lane.status, c.lane.number);
        // The bytes of the sequence with its two nodes alone, kept to prove at the end that
        // removing the generated events leaves no trace.
        const std::vector<uint8_t> nodes_only = AutomationSnapshotEvents(sequence);
        const int made = HyperDrawRegenerate(sequence, c.lane, 0, c.hi);
        EXPECT_GE(made, c.least) << c.what;
        EXPECT_LE(made, c.most) << c.what;
        const auto all = Events(true);
        ASSERT_EQ(int(all.size()), made + 2) << c.what;
        // The first and the last event are the nodes themselves, so the loop looks at what lies
        // between them. Where nothing was generated it does not run, and the spacing of 0 in those
        // cases never becomes a divisor.
        for (size_t i = 1; i + 1 < all.size(); ++i) {
            const auto [at, v, status] = all[i];
            EXPECT_TRUE(v & 0x80) << c.what << ": marked as generated";
            EXPECT_GT(v & 0x7F, std::get<1>(all[i - 1]) & 0x7F) << c.what << ": rising";
            EXPECT_LT(v & 0x7F, c.to) << c.what;
            // A gap may be several spacings long, when a step would have repeated the value, but
            // it must be a whole multiple of the spacing.
            EXPECT_EQ((at - std::get<0>(all[i - 1])) % (c.spacing * kTick), 0) << c.what << " at " << i;
        }
        // The clean-up drops the earlier generated events before it writes the new ones. If it
        // kept them, the count below would grow with each call.
        EXPECT_EQ(HyperDrawCleanUp(sequence, c.lane, 0, c.hi), made) << c.what;
        EXPECT_EQ(int(Events(true).size()), made + 2) << c.what << ": the clean-up writes them anew";
        HyperDrawDeleteGenerated(sequence, c.lane);
        EXPECT_EQ(AutomationSnapshotEvents(sequence), nodes_only) << c.what;
    }
}

// With the engine on its own timer, a line drawn from 10 to 100 over half a bar comes out of the
// Capture port as a rising run of controller 7 values, not as its two nodes alone.
TEST_F(AutomationLaneTest, ALineBetweenTwoNodesPlaysAsARunOfValues) {
    constexpr int32_t kBar = 983040, kB1 = song::ev::kBar1;
    constexpr int kCaptureOut = 2;
    // Channel 0 gives the status 0xB0 that both the lane and the filter on the captured messages
    // use.
    Obj()[env::envobj::kChannel] = 0;
    Obj()[env::envobj::kPort] = kCaptureOut;
    Obj()[env::kAutomationModeByte] = uint8_t(env::kAutomationRead);
    sequence = AutomationCreateTrack(inst);
    ASSERT_GT(sequence, 0);
    Node(kB1 + kBar / 8, 10);
    Node(kB1 + kBar / 8 + kBar / 2, 100);
    // The events between the nodes must exist before playback starts, because the engine plays the
    // events stored in the sequence.
    ASSERT_GT(HyperDrawRegenerate(sequence, kVolume, 0, 127), 50);
    // The engine reads the song through pointers of its own, which have to be set before its timer
    // runs.
    song::SetEngineSongPointers(song);
    midi::OpenMidiPorts();
    if (!midi::RealtimeTimerRunning()) midi::StartRealtimeTimer();
    ASSERT_TRUE(midi::RealtimeTimerRunning());
    // Takes and discards whatever was captured before, so that the first value heard belongs to
    // this playback.
    platform::MidiCaptureTake();
    midi::RunTransportCommand(3);
    std::vector<int> heard;
    const uint64_t until = platform::MicrosecondsNow() + 5000000;
    // Waits until the last node's value 100 has been heard, or for 5 seconds at most, so that a
    // silent engine ends in a failed check and not in a hang.
    while (platform::MicrosecondsNow() < until && std::find(heard.begin(), heard.end(), 100) == heard.end()) {
        // Keeps the three-byte messages for controller 7 on the first channel; anything else the
        // engine sends is ignored.
        for (const platform::CapturedMessage& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == 7) heard.push_back(m.bytes[2]);
        platform::SleepMilliseconds(10);
    }
    midi::RunTransportCommand(5);
    const uint64_t stop_by = platform::MicrosecondsNow() + 2000000;
    // The timer is kept running until the song's playing byte is 0, or for 2 seconds at most, so
    // that the engine can finish its work before it is switched off.
    while (midi::SongByte(song, midi::songhdr::kPlaying) != 0 && platform::MicrosecondsNow() < stop_by)
        platform::SleepMilliseconds(10);
    midi::StopRealtimeTimer();
    // This must stay a fatal check: front and back may not be called on an empty vector.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 10);
    EXPECT_EQ(heard.back(), 100);
    EXPECT_GT(heard.size(), 50u) << "the values between the nodes are played";
    // Equal neighbours would pass, but a value that falls back would not, so events sent out of
    // order are noticed.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
}

} // namespace
