// The arrange's Hyper Draw commands: the automatic choice of the kind a sequence holds, the
// channel items, the selected objects of a folder (aliases switched off) and the menu's handlers.
#include "arrange_fixture.h"

#include <cstring>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/main_loop_state.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_objects.h"
#include "editors/automation_lane_edit.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "platform/gui/cursor.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/undo.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace mizar::editors {
app::MenuItem* ArrangeMenuBar();
}

namespace {

class ArrangeHyperDrawTest : public ArrangeTest {
protected:
    int32_t Launched(int track, bool selected) {
        EnsureTracks(track);
        const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1, -1, track, selected);
        EXPECT_NE(l, 0u);
        return l ? int16_t(platform::le16(song->ptr(l + 12))) : 0;
    }
    void Event(int32_t n, uint8_t status, int number, int32_t ticks) {
        uint8_t u[6] = {status, 0, 0, 0, 64, uint8_t(number)};
        const int32_t p = song::ev::kBar1 + ticks * 256;
        platform::put_le32(u, uint32_t(p) | status);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, p, u, 1, 0), 0u);
    }
    uint8_t* Record(int32_t n) { return song->ptr(song::SequenceByNumber(n) + kSequenceHyperDraw); }
};

TEST_F(ArrangeHyperDrawTest, AutodefineFindsTheFirstKindInOrderAndNoneBelowTheCurrentNumber) {
    const int32_t n = song::CreateNamedSequence(" Bend");
    ASSERT_GT(n, 0);
    Event(n, 0xE2, 0, 0);
    uint8_t record[4] = {};
    ApplyHyperDrawValue(record, kHyperAutodefine, n);
    EXPECT_EQ(record[2], kHyperChannelGiven | 2);
    EXPECT_EQ(record[3], kHyperPitchBend);
    // Controllers come first; controller 0 becomes 128; notes are velocity.
    Event(n, 0x90, 60, 10);
    Event(n, 0xB5, 0, 20);
    std::memset(record, 0, 4);
    ApplyHyperDrawValue(record, kHyperAutodefine, n);
    EXPECT_EQ(record[2], kHyperChannelGiven | 5);
    EXPECT_EQ(record[3], kHyperController0);
    // From pitch bend on, the next kind present is the notes'.
    record[3] = kHyperPitchBend + 1;
    ASSERT_TRUE(HyperDrawAutodefine(record, n));
    EXPECT_EQ(record[3], kHyperVelocity);
    EXPECT_EQ(record[2], kHyperChannelGiven);
    // Nothing at or above velocity: the record stays.
    record[3] = kHyperVelocity + 1;
    EXPECT_FALSE(HyperDrawAutodefine(record, n));
    EXPECT_EQ(record[3], kHyperVelocity + 1);
    // Channel values: a channel, then "any".
    ApplyHyperDrawValue(record, kHyperChannelValue | 9, n);
    EXPECT_EQ(record[2], kHyperChannelGiven | 9);
    ApplyHyperDrawValue(record, kHyperChannelValue | 16, n);
    EXPECT_EQ(record[2], 0);
    ApplyHyperDrawValue(record, 7, n);
    EXPECT_EQ(record[3], 7);
}

TEST_F(ArrangeHyperDrawTest, AFolderChangesItsSelectedObjectsAndSwitchesAliasesOff) {
    const int32_t a = Launched(1, true), b = Launched(2, false), c = Launched(3, true);
    ASSERT_TRUE(a > 0 && b > 0 && c > 0);
    song::MakeSequenceAlias(c, a, false);
    Record(c)[3] = 7;
    EXPECT_EQ(HyperDrawSet(folder, 10), 2);
    EXPECT_EQ(Record(a)[3], 10);
    EXPECT_EQ(Record(b)[3], 0) << "not selected";
    EXPECT_EQ(Record(c)[3], 0) << "an alias gets hyper draw off";
    // With nothing selected the current track's view takes the value.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    MakeCurrent(2);
    EXPECT_EQ(HyperDrawSet(folder, kHyperChannelValue | 3), 1);
    EXPECT_EQ(Track(2)[kTrackHyperDraw + 2], kHyperChannelGiven | 3);
    EXPECT_EQ(Record(b)[2], 0);
}

const app::MenuItem* FindItem(const app::MenuItem* list, const char* title) {
    for (const app::MenuItem* i = list; i && i->kind; ++i)
        if (i->title && std::strcmp(i->title, title) == 0) return i;
    return nullptr;
}

const app::MenuItem* HyperMenu() {
    for (const app::MenuItem* m = ArrangeMenuBar(); m->kind; ++m)
        if (const app::MenuItem* i = FindItem(m->list, "Hyper Draw")) return i->list;
    return nullptr;
}

int Choose(const app::MenuItem* i, int ask = 0) {
    return i->handler(int16_t((i->parameter & 0xFF) | ask));
}

// Each item sets the selected object's record and then is the one checked; Autodefine looks into
// the events and is never checked itself.
TEST_F(ArrangeHyperDrawTest, EachItemSetsTheRecordAndChecksWhatItHolds) {
    const app::MenuItem* hyper = HyperMenu();
    ASSERT_NE(hyper, nullptr);
    const app::MenuItem* channels = FindItem(hyper, " Channel")->list;
    const int32_t n = Launched(1, true);
    Event(n, 0xE4, 0, 0);
    view::SetCurrentContent(content);
    struct Case {
        const app::MenuItem* list;
        const char* title;
        uint8_t channel_byte, number;
    };
    const Case cases[] = {
        {hyper, " Volume", 0, 7},
        {hyper, " Foot Control", 0, 4},
        {hyper, "Sustain Pedal", 0, 64},
        {hyper, " Surround LFE", 0, 27},
        {hyper, " Channel Pressure", 0, kHyperPressure},
        {hyper, " Program Change", 0, kHyperProgram},
        {hyper, " Note Velocity", 0, kHyperVelocity},
        {channels, " 3", kHyperChannelGiven | 2, kHyperVelocity},
        {channels, " Any", 0, kHyperVelocity},
        {hyper, " off", 0, 0},
        {hyper, " Autodefine", kHyperChannelGiven | 4, kHyperPitchBend},
    };
    for (const Case& c : cases) {
        const app::MenuItem* item = FindItem(c.list, c.title);
        ASSERT_NE(item, nullptr) << c.title;
        EXPECT_EQ(Choose(item, app::kMenuAsksEnabled), 1) << c.title;
        Choose(item);
        EXPECT_EQ(Record(n)[2], c.channel_byte) << c.title;
        EXPECT_EQ(Record(n)[3], c.number) << c.title;
        if (std::strcmp(c.title, " Autodefine") != 0) {
            EXPECT_EQ(Choose(item, app::kMenuAsksChecked), 1) << c.title;
        }
    }
    EXPECT_EQ(Choose(FindItem(hyper, " Autodefine"), app::kMenuAsksChecked), 0);
    EXPECT_EQ(Choose(FindItem(hyper, " Pitch Bend"), app::kMenuAsksChecked), 1);
    EXPECT_EQ(Choose(FindItem(hyper, " Volume"), app::kMenuAsksChecked), 0);
    EXPECT_EQ(Choose(FindItem(channels, " 5"), app::kMenuAsksChecked), 1);
    EXPECT_EQ(Choose(FindItem(channels, " Any"), app::kMenuAsksChecked), 0);
    // A controller the menu does not name checks " Other...".
    const app::MenuItem* other = FindItem(hyper, " Other...");
    EXPECT_EQ(Choose(other, app::kMenuAsksChecked), 0);
    ASSERT_EQ(HyperDrawSet(folder, 91), 1);
    EXPECT_EQ(Choose(other, app::kMenuAsksChecked), 1);
    // With nothing selected the current track's view is what the marks show.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    MakeCurrent(1);
    EXPECT_EQ(Choose(other, app::kMenuAsksChecked), 0);
    EXPECT_EQ(Choose(FindItem(hyper, " off"), app::kMenuAsksChecked), 1);
    Choose(FindItem(hyper, " Pan"));
    EXPECT_EQ(Track(1)[kTrackHyperDraw + 3], 10);
    EXPECT_EQ(Choose(FindItem(hyper, " Pan"), app::kMenuAsksChecked), 1);
}

// The "Hyper Draw: ..." key commands choose as their menu items do.
TEST_F(ArrangeHyperDrawTest, TheKeyCommandsChooseAsTheirItems) {
    InstallArrangeHyperDrawKeys();
    const int32_t n = Launched(1, true);
    Event(n, 0xE4, 0, 0);
    view::SetCurrentContent(content);
    const auto run = [](int number) {
        for (const view::CommandGroup& g : view::g_catalogue_groups)
            for (int i = 0; i < g.count; ++i)
                if (g.commands[i].number == number && g.commands[i].handler)
                    return g.commands[i].handler(g.commands[i].parameter);
        return -1;
    };
    const std::pair<int, int> cases[] = {{555, 7},
                                         {556, 10},
                                         {559, 1},
                                         {595, kHyperPitchBend},
                                         {596, kHyperVelocity},
                                         {554, 0},
                                         {577, kHyperPitchBend}};
    for (const auto& [number, value] : cases) {
        EXPECT_GE(run(number), 0) << number;
        EXPECT_EQ(Record(n)[3], value) << number;
    }
    EXPECT_EQ(Record(n)[2], kHyperChannelGiven | 4) << "Autodefine took the event's channel";
}

// A choice that changes records is one undo step for all of them; one already in force takes none.
TEST_F(ArrangeHyperDrawTest, AChoiceIsOneUndoStepAndTheSameChoiceTakesNone) {
    const int32_t a = Launched(1, true), b = Launched(2, true);
    ASSERT_EQ(HyperDrawSet(folder, 7), 2);
    ASSERT_EQ(HyperDrawSet(folder, 7), 2) << "the same choice again";
    EXPECT_EQ(Record(a)[3], 7);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Record(a)[3], 0) << "the repeated choice left no step of its own";
    EXPECT_EQ(Record(b)[3], 0);
}

} // namespace

namespace {

// A node's label is its kind's value text: pan and pitch bend about their centre; the long form
// names the parameter first.
TEST_F(ArrangeHyperDrawTest, NodeLabelsAreValueTextsAndTheLongFormNamesTheParameter) {
    const struct {
        uint8_t status;
        uint8_t number;
        int value;
        bool long_form;
        const char* text;
    } cases[] = {{0xB0, 7, 100, false, "100"},      {0xB0, 10, 0, false, "-64"},
                 {0xB0, 10, 64, true, "Pan 0"},     {0xB0, 7, 90, true, "Volume 90"},
                 {0xE0, 128, 64, false, "0"},       {0xE0, 128, 127, true, "Bender 63"},
                 {0xC0, 128, 5, true, "Program 5"}, {0xD0, 128, 30, true, "C-Press 30"}};
    for (const auto& k : cases) {
        AutomationLane lane;
        lane.status = k.status;
        lane.number = k.number;
        EXPECT_EQ(HyperDrawValueText(0, lane, k.value, k.long_form), k.text) << k.text;
    }
}

// " Other..." opens the "HyperDraw" window on the first selected object; its two fields set the
// channel and the number as the menu does.
TEST_F(ArrangeHyperDrawTest, TheHyperDrawWindowSetsTheChannelAndTheNumber) {
    const int32_t seq = Launched(1, true);
    view::SetCurrentContent(content);
    ASSERT_TRUE(gui::SetCursorPos(310, 220));
    ASSERT_TRUE(OpenHyperDrawWindow());
    int x = 0, y = 0;
    ASSERT_TRUE(HyperDrawWindowTopLeft(&x, &y));
    EXPECT_EQ(x, 310) << "at the mouse";
    EXPECT_EQ(y, 220);
    EXPECT_TRUE(HyperDrawWindowSetChannel("3"));
    EXPECT_TRUE(HyperDrawWindowSetNumber("0"));
    const uint8_t* r = Record(seq);
    EXPECT_EQ(r[2] & (kHyperChannelGiven | kHyperChannelMask), kHyperChannelGiven | 2);
    EXPECT_EQ(r[3], kHyperController0) << "0 stands for controller 0";
    EXPECT_TRUE(HyperDrawWindowSetNumber("7"));
    EXPECT_EQ(Record(seq)[3], 7);
    EXPECT_TRUE(HyperDrawWindowSetChannel("Any"));
    EXPECT_EQ(Record(seq)[2] & kHyperChannelGiven, 0);
    CloseHyperDrawWindow();
}

} // namespace

namespace {

// Clicks below an object's name edit its hyper draw line: a click sets a node, a quick click on a
// node takes it away, each one undo step; the name bar and objects without hyper draw are not edited.
class ArrangeHyperDrawClickTest : public ArrangeHyperDrawTest {
protected:
    void SetUp() override {
        ArrangeHyperDrawTest::SetUp();
        content[arr::kVZoom] = 35;
        content[arr::kTool] = 0;
        app::MainLoop().modifierState = 0;
        app::Mouse().clickKind = 1;
        n = Launched(1, false);
        song::SetSequenceLength(n, 4 * kBar, 256);
        song::UpdateLaunchLengths(folder);
        Record(n)[3] = 7;
        Node(kB1, 20);
        Draw();
        top = TrackRowTop(content, 1);
        height = TrackRowHeight(content, folder, 1);
    }
    void Node(int32_t position, int value) {
        uint8_t u[6] = {0xB0, 0, 0, 0, uint8_t(value), 7};
        platform::put_le32(u, uint32_t(position) | 0xB0);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, position, u, 1, 0), 0u);
    }
    // The nodes of controller 7: (position, value).
    std::vector<std::pair<int32_t, int>> Nodes() {
        std::vector<std::pair<int32_t, int>> out;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const uint8_t* u = song->ptr(e);
            if (u[0] == 0xB0 && (u[5] & 0x7F) == 7 && !(u[4] & 0x80))
                out.push_back({song::WordPosition(song::UnitWord(e)), u[4]});
        }
        return out;
    }
    int32_t X(int32_t position) {
        const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
        return ArrangePositionToX(content, position + kB1 - start);
    }
    static constexpr int32_t kBar = 983040, kB1 = song::ev::kBar1;
    int32_t n = 0, top = 0, height = 0;
};

TEST_F(ArrangeHyperDrawClickTest, AClickSetsANodeAndAQuickClickOnItTakesItAway) {
    const int32_t x = X(kB1 + 2 * kBar), y = top + height * 2 / 3;
    ASSERT_TRUE(
        ArrangeHyperDrawZone(content, song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n), x, y));
    ClickArrangeObjects(content, x, y);
    auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_NEAR(nodes[1].first, kB1 + 2 * kBar, kBar / 8) << "at the mouse";
    EXPECT_GT(nodes[1].second, 5);
    EXPECT_LT(nodes[1].second, 64) << "a third up the area";
    // The line between the nodes plays as a ramp: generated events lie between them.
    int generated = 0;
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        generated += song->ptr(e)[0] == 0xB0 && (song->ptr(e)[4] & 0x80);
    EXPECT_GT(generated, 0);
    // A quick click on the new node deletes it; undo brings it back.
    Draw();
    ClickArrangeObjects(content, X(nodes[1].first), y);
    EXPECT_EQ(Nodes().size(), 1u);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Nodes().size(), 2u);
}

// The eraser on the line takes the node it is clicked on (a few pixels off), one undo step, and
// leaves the object; on the object's name it still erases the object.
TEST_F(ArrangeHyperDrawClickTest, TheEraserTakesTheClickedNodeAndNotTheObject) {
    Node(kB1 + 2 * kBar, 90);
    Node(kB1 + 3 * kBar, 40);
    auto launch = [&] { return song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n); };
    // Ramps between the nodes, as drawn lines have them (a step shape would keep hold points).
    HyperDrawRegenerate(n, ArrangeHyperDrawLane(folder, launch()), 0, 127);
    Draw();
    content[arr::kTool] = kLaneToolEraser;
    const AutomationLaneArea area = ArrangeHyperDrawArea(content, launch(), top + height / 2);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    ClickArrangeObjects(content, X(kB1 + 2 * kBar) + 2, AutomationLaneYOfValue(area, 90) - 2);
    view::UndoTrimForMemory();
    ASSERT_NE(launch(), 0u) << "the object stays";
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].first, kB1);
    EXPECT_EQ(nodes[1], std::make_pair(kB1 + 3 * kBar, 40));
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::UndoStepText(steps + 1), "Hyper Draw");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Nodes().size(), 3u);

    Draw();
    ArrangeView v;
    v.content = content;
    const ObjectSpan span = ArrangeObjectSpan(v, launch());
    ClickArrangeObjects(content, span.x + span.width / 2, top + 2);
    EXPECT_EQ(launch(), 0u) << "the eraser on the name";
}

TEST_F(ArrangeHyperDrawClickTest, TheNameBarAndObjectsWithoutHyperDrawAreNotEdited) {
    const song::Addr launch = song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n);
    ArrangeView v;
    v.content = content;
    const ObjectSpan span = ArrangeObjectSpan(v, launch);
    const int32_t y = top + height * 2 / 3;
    struct Case {
        const char* where;
        int32_t x, y;
        bool zone;
    } const cases[] = {
        {"inside", span.x + span.width / 2, y, true},
        {"in the name bar", span.x + span.width / 2, top + 2, false},
        {"at the left edge", span.x + 1, y, false},
        {"at the right edge", span.x + span.width - 2, y, false},
        {"on the next track", span.x + span.width / 2, top + height + 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrangeHyperDrawZone(content, launch, c.x, c.y), c.zone) << c.where;
    ClickArrangeObjects(content, span.x + span.width / 2, top + 2);
    EXPECT_EQ(Nodes().size(), 1u) << "a click on the name";
    Record(n)[3] = 0;
    EXPECT_FALSE(ArrangeHyperDrawZone(content, launch, span.x + span.width / 2, y));
    ClickArrangeObjects(content, span.x + span.width / 2, y);
    EXPECT_EQ(Nodes().size(), 1u) << "hyper draw off";
}

// With Note Velocity, a note's handle drags its velocity; elsewhere the press takes nothing.
TEST_F(ArrangeHyperDrawClickTest, ANotesHandleDragsItsVelocity) {
    uint8_t note[12] = {0x90, 0, 0, 0, 64, 60};
    platform::put_le32(note, uint32_t(kB1 + kBar) | 0x90);
    platform::put_le32(note + 6, uint32_t(-(480 * 256)) | 0x80);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, kB1 + kBar, note, 2, 0), 0u);
    Record(n)[3] = kHyperVelocity;
    Draw();
    const song::Addr launch = song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n);
    const int32_t y = top + height * 2 / 3;
    const AutomationLaneArea area = ArrangeHyperDrawArea(content, launch, y);
    const int32_t x = AutomationLaneXOfPosition(area, kB1 + kBar), hy = AutomationLaneYOfValue(area, 64);
    const auto velocity = [&] {
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song->ptr(e)[0] & 0xF0) == 0x90) return song->ptr(e)[4] & 0x7F;
        return -1;
    };
    ArrangeVelocityDrag drag;
    EXPECT_FALSE(drag.Press(content, launch, x + 30, hy)) << "beside the handle";
    ASSERT_TRUE(drag.Press(content, launch, x + 2, hy - 5));
    drag.Move(hy - 5 - 20);
    const int up = velocity();
    EXPECT_GT(up, 64) << "up raises it";
    drag.Move(hy - 5 + 400);
    EXPECT_EQ(velocity(), 1) << "a note keeps a velocity";
    drag.Move(hy - 5 - 20);
    EXPECT_EQ(velocity(), up) << "from where it stood at the press";
    drag.Release();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(velocity(), 64) << "one undo step";
}

// With Note Velocity, a line drawn over the area gives the notes between its ends its
// velocities (never below 1, no note made), one undo step; a click beside the handles only
// deselects.
TEST_F(ArrangeHyperDrawClickTest, ALineOverAVelocityAreaSetsTheNotesBetweenItsEnds) {
    const int32_t bars[] = {1, 2, 3, 5};
    for (int32_t bar : bars) {
        uint8_t note[12] = {0x90, 0, 0, 0, 64, uint8_t(60 + bar)};
        platform::put_le32(note, uint32_t(kB1 + bar * kBar / 2) | 0x90);
        platform::put_le32(note + 6, uint32_t(-(240 * 256)) | 0x80);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, kB1 + bar * kBar / 2, note, 2, 0), 0u);
    }
    Record(n)[3] = kHyperVelocity;
    Draw();
    const song::Addr launch = song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n);
    const AutomationLaneArea area = ArrangeHyperDrawArea(content, launch, top + height / 2);
    const auto notes = [&] {
        std::vector<std::pair<int, bool>> out; // velocity, selected
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song->ptr(e)[0] & 0xF0) == 0x90)
                out.push_back({song->ptr(e)[4] & 0x7F, song::UnitSelected(e)});
        return out;
    };
    const auto x_at = [&](int32_t half_bars) {
        return AutomationLaneXOfPosition(area, kB1 + half_bars * kBar / 2);
    };
    AutomationDeselectAll(n);
    // From bar 1 at the bottom to the fourth note's place at the top: the first three rise, the
    // first one (at the line's low end) keeps 1; the note past the line's end stays.
    ASSERT_EQ(ArrangeVelocityLineApply(content, launch, x_at(1), AutomationLaneYOfValue(area, 0), x_at(4),
                                       AutomationLaneYOfValue(area, 120)),
              3);
    const auto after = notes();
    ASSERT_EQ(after.size(), 4u) << "no note made";
    EXPECT_EQ(after[0], (std::pair<int, bool>{1, true}));
    EXPECT_NEAR(after[1].first, 40, 3);
    EXPECT_NEAR(after[2].first, 80, 3);
    EXPECT_TRUE(after[1].second && after[2].second) << "what changed is selected";
    EXPECT_EQ(after[3], (std::pair<int, bool>{64, false}));
    // A click beside every handle deselects and changes nothing.
    ClickArrangeObjects(content, x_at(4), AutomationLaneYOfValue(area, 10));
    for (const auto& [velocity, selected] : notes())
        EXPECT_FALSE(selected) << velocity;
    EXPECT_EQ(notes()[1].first, after[1].first);
    ASSERT_TRUE(view::UndoLastStep());
    for (const auto& [velocity, selected] : notes())
        EXPECT_EQ(velocity, 64) << "one undo step";
}

// Pan shows upside down: a click near the area's top sets a pan far to the left.
TEST_F(ArrangeHyperDrawClickTest, PanIsUpsideDown) {
    Record(n)[3] = 10;
    Draw();
    const song::Addr launch = song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n);
    const AutomationLaneArea area = ArrangeHyperDrawArea(content, launch, top + height / 2);
    ASSERT_TRUE(area.upside_down);
    EXPECT_GT(AutomationLaneYOfValue(area, 127), AutomationLaneYOfValue(area, 0));
    ClickArrangeObjects(content, X(kB1 + 2 * kBar), AutomationLaneYOfValue(area, 10));
    int pan = -1;
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song->ptr(e)[0] == 0xB0 && (song->ptr(e)[5] & 0x7F) == 10 && !(song->ptr(e)[4] & 0x80) &&
            song::WordPosition(song::UnitWord(e)) > kB1)
            pan = song->ptr(e)[4];
    EXPECT_NEAR(pan, 10, 2);
}

// Without a channel in the record, the line is on the track instrument's channel, else on the
// channel of the sequence's first event of the kind.
TEST_F(ArrangeHyperDrawClickTest, TheChannelComesFromTheRecordTheInstrumentOrTheEvents) {
    namespace env = mizar::environment;
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
    const song::Addr other = env::EnvCreateObject(env::kEnvTypeNoOutput, -1, -1, 0);
    ASSERT_TRUE(slot && other);
    const auto number = [&](song::Addr a) {
        return uint16_t(a - song::TableStart(song, song::kTableEnvironment));
    };
    song->ptr(song::EnvObjectByNumber(number(slot)))[env::envobj::kChannel] = 3;
    uint8_t u[6] = {0xB9, 0, 0, 0, 40, 10};
    platform::put_le32(u, uint32_t(kB1 + kBar) | 0xB9);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, kB1 + kBar, u, 1, 0), 0u);
    Record(n)[3] = 10;
    const auto status = [&] {
        return ArrangeHyperDrawLane(folder, song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n))
            .status;
    };
    platform::put_le16(Track(1) + kTrackObject, number(slot));
    EXPECT_EQ(status(), 0xB3) << "the instrument's channel";
    platform::put_le16(Track(1) + kTrackObject, number(other));
    EXPECT_EQ(status(), 0xB9) << "no instrument: the first pan event's";
    Record(n)[2] = kHyperChannelGiven | 5;
    EXPECT_EQ(status(), 0xB5) << "the record's own";
}

} // namespace
