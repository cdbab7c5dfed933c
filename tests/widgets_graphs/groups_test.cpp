// Selection groups, preset buttons and value links between controls of a panel window, and the
// panel animation run on heartbeats of a test clock.
#include "graph_fixture.h"

#include "graphics/timers.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/panel_animation.h"
#include "widgets/controls/preset_buttons.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/value_links.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
constexpr int32_t kGroupTag = 78;

struct Group {
    StateButton* group;
    PushButton* members[3];
};

// Three toggle buttons at x 10, 60, 110 with ids (and tags) 11, 12, 13 in one group.
Group MakeGroup(TestPanel& panel) {
    Group g{};
    g.group = panel.Add(new StateButton(panel.root.get(), kGroupTag, kGroupTag));
    for (int32_t i = 0; i < 3; ++i) {
        g.members[i] = new PushButton(panel.root.get(), Place(11 + i, 10 + 50 * i, 10, 40, 20), 11 + i, 1);
        g.group->StateButtonAddMember(g.members[i]);
    }
    return g;
}

std::vector<int32_t> MemberValues(const Group& g) {
    return {g.members[0]->ControlGetValue(0), g.members[1]->ControlGetValue(0), g.members[2]->ControlGetValue(0)};
}

} // namespace

TEST(StateButton, MembersGetRangesAndTheGroupFollowsThem) {
    TestPanel panel(200, 60, kPanel);
    auto* lone = new StateButton(panel.root.get(), 5, 5);
    EXPECT_EQ(lone->ControlGetValue(0), 0);
    EXPECT_EQ(lone->ControlGetValueMax(0), 100);
    lone->StateButtonAddMember(nullptr);
    EXPECT_EQ(lone->memberCount, 0);

    Group g = MakeGroup(panel);
    EXPECT_EQ(g.group->ControlGetValueMin(0), 0);
    EXPECT_EQ(g.group->ControlGetValueMax(0), 2);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.members[i]->ControlGetValueMin(0), -1) << i;
        EXPECT_EQ(g.members[i]->ControlGetValueMax(0), i) << i;
    }
    panel.Open();
    panel.link.log.clear();
    // From outside: member 1 on, the others off, no message from anyone.
    g.group->ControlSetValueFromUser(1, false, false, false, 0, 1);
    EXPECT_EQ(MemberValues(g), (std::vector<int32_t>{-1, 1, -1}));
    EXPECT_TRUE(panel.link.log.empty());
}

TEST(StateButton, AClickedMemberIsSelectedWithOneGroupMessage) {
    TestPanel panel(200, 60, kPanel);
    Group g = MakeGroup(panel);
    panel.Open();
    panel.link.log.clear();
    panel.Click(110 + 5, 15);
    EXPECT_EQ(MemberValues(g), (std::vector<int32_t>{-1, -1, 2}));
    EXPECT_EQ(g.group->ControlGetValue(0), 2);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{kGroupTag, 0, 2, true}}));
    // The member's gesture notices were passed on, once each.
    int32_t begins = 0;
    for (const Report& r : panel.link.log)
        begins += r.code == ControlCode::DragBegin;
    EXPECT_EQ(begins, 1);

    // A message matching no member turns every member off and keeps the group's value.
    panel.link.log.clear();
    g.group->StateButtonReceive(ValuePort(99, 0, 1, 1.0f, true));
    EXPECT_EQ(MemberValues(g), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(g.group->ControlGetValue(0), 2);
    EXPECT_TRUE(panel.link.Values().empty());
    // A notice passes on unchanged and changes nothing.
    g.group->StateButtonReceive(ValuePort(ControlCode::DragBegin, 12, 0, 0.0f, false));
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{ControlCode::DragBegin, 12, 0, false}}));
}

TEST(StateButton, OpeningTheGroupPassesItsParameterToTheMembers) {
    TestPanel panel(200, 60, kPanel);
    Group g = MakeGroup(panel);
    g.group->ControlSetValueParam(42, 0);
    panel.Open();
    for (PushButton* m : g.members)
        EXPECT_EQ(m->ControlGetValueParam2(0), 42);
}

TEST(MultiValueButton, APressSetsTheTargetAsOneGesture) {
    TestPanel panel(200, 60, kPanel);
    auto* target = panel.Add(new Control(panel.root.get(), Place(30, 100, 10, 50, 20), 5, 20, 0, 100, 1));
    // Tag 0: the button's own press notices go out, but never a value.
    auto* preset = panel.Add(new MultiValueButton(panel.root.get(), Place(31, 10, 10, 12, 12), 0, target, 50, 0, 0));
    auto* plain = new MultiValueButton(panel.root.get(), Place(32, 40, 10, 12, 12), 0, nullptr, 9, 0, 0);
    EXPECT_TRUE(plain->presets.empty());
    panel.Open();
    panel.link.log.clear();
    // The target's messages: argA is the sender's view id for notices.
    auto fromTarget = [&panel] {
        std::vector<Report> out;
        for (const Report& r : panel.link.log)
            if (r.code > 0 || r.a == 30) out.push_back(r);
        return out;
    };
    panel.Down(15, 15);
    EXPECT_EQ(target->ControlGetValue(0), 50);
    EXPECT_EQ(fromTarget(), (std::vector<Report>{{ControlCode::DragBegin, 30, 0, true},
                                                 {5, 0, 50, true},
                                                 {ControlCode::DragEnd, 30, 0, true}}));
    panel.Up(15, 15);
    EXPECT_EQ(fromTarget().size(), 3u) << "the release applies nothing";
    // The target at the preset already: no message from it at all.
    panel.Click(15, 15);
    EXPECT_EQ(fromTarget().size(), 3u);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{5, 0, 50, true}}));
    // Outside the target's range: clamped.
    preset->presets[0].value = 500;
    panel.Click(15, 15);
    EXPECT_EQ(target->ControlGetValue(0), 100);
    EXPECT_EQ(preset->ControlGetValue(0), preset->ControlGetValueMin(0));
}

TEST(PluginPanelPage, SourceBroadcastsForceTheLinkedValue) {
    TestPanel panel(200, 60, kPanel);
    auto* source = new Control(panel.root.get(), Place(40, 10, 10, 40, 20), 6, 0, 0, 10, 1);
    auto* target = panel.Add(new Control(panel.root.get(), Place(41, 100, 10, 40, 20), 7, 3, 0, 10, 1));
    auto* page = new PluginPanelPage(source, target, 8, 0);
    auto* idle = new PluginPanelPage(source, nullptr, 1, 0);
    EXPECT_TRUE(idle->entries.empty());
    LoggingLink passed;
    page->port.LinkPortConnect(&passed);
    panel.Open();
    panel.link.log.clear();

    source->ControlSetValueFromUser(4, false, true, true, 0, 1);
    EXPECT_EQ(target->ControlGetValue(0), 8);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{7, 0, 8, true}}));
    // Already at the value: no change reported, but the gesture end still comes (none is open).
    target->ControlSetValueFromUser(2, false, false, false, 0, 1);
    source->ControlSetValueFromUser(5, false, true, true, 0, 1);
    EXPECT_EQ(target->ControlGetValue(0), 8);
    source->ControlSetValueFromUser(6, false, true, true, 0, 1);
    EXPECT_EQ(panel.link.Values().size(), 2u);
    // The source's notices pass through the link view's port, once, and leave the target alone.
    EXPECT_TRUE(passed.log.empty());
    target->ControlSetValueFromUser(1, false, false, false, 0, 1);
    source->linkPort.LinkPortBroadcast(ValuePort(ControlCode::HoverEnter, 40, 0, 0.0f, false));
    EXPECT_EQ(passed.log, (std::vector<Report>{{ControlCode::HoverEnter, 40, 0, false}}));
    EXPECT_EQ(target->ControlGetValue(0), 1);
}

namespace {

int64_t g_ticks = 0;
int64_t TestCounter() {
    return g_ticks;
}

// A clock in milliseconds that only the test moves.
class TestClock {
public:
    TestClock() {
        g_ticks = 0;
        GfxSetClockCounter(TestCounter, 1000);
        GfxElapsedMs();
    }
    ~TestClock() { GfxSetClockCounter(nullptr, 0); }
    void Advance(int64_t ms) { g_ticks += ms; }
};

class Recorder : public PanelAnimation {
public:
    void PanelAnimationApply() override { applied.push_back(progress); }
    bool PanelAnimationCanStart() override { return allow; }
    void PanelAnimationOnFinished() override { ++finished; }
    std::vector<float> applied;
    int finished = 0;
    bool allow = true;
};

void Beat(TestClock& clock, int64_t ms) {
    clock.Advance(ms);
    GfxTimersTickAll();
}

} // namespace

TEST(PanelAnimation, AdvancesOnHeartbeatsAndEndsAtOne) {
    TestClock clock;
    Recorder a;
    a.PanelAnimationStart(100, 7);
    EXPECT_TRUE(a.PanelAnimationRunning());
    Beat(clock, 25);
    Beat(clock, 25);
    a.PanelAnimationStart(500, 9); // running: ignored
    EXPECT_EQ(a.duration, 100);
    EXPECT_EQ(a.userWord, 7u);
    Beat(clock, 50); // at the end time exactly: still a step
    Beat(clock, 300); // late
    EXPECT_EQ(a.applied, (std::vector<float>{0.25f, 0.5f, 1.0f, 1.0f}));
    EXPECT_FALSE(a.PanelAnimationRunning());
    EXPECT_EQ(a.finished, 1);
    EXPECT_EQ(a.PanelAnimationGetProgress(), 0.0f);
    Beat(clock, 10);
    EXPECT_EQ(a.applied.size(), 4u);
}

TEST(PanelAnimation, EdgeStartsFinishSoundly) {
    TestClock clock;
    Recorder zero;
    zero.PanelAnimationStart(0, 0);
    Beat(clock, 0);
    EXPECT_EQ(zero.applied, (std::vector<float>{1.0f}));
    EXPECT_EQ(zero.finished, 1);
    EXPECT_FALSE(zero.PanelAnimationRunning());

    Recorder instant;
    instant.animate = 0;
    instant.PanelAnimationStart(100, 0);
    EXPECT_TRUE(instant.applied.empty());
    EXPECT_EQ(instant.finished, 1);
    EXPECT_FALSE(instant.PanelAnimationRunning());

    Recorder refused;
    refused.allow = false;
    refused.PanelAnimationStart(100, 3);
    EXPECT_FALSE(refused.PanelAnimationRunning());
    EXPECT_EQ(refused.userWord, 3u);
    refused.allow = true;
    refused.PanelAnimationStart(100, 4);
    EXPECT_TRUE(refused.PanelAnimationRunning());
    // Stopped early: no final step.
    Beat(clock, 10);
    refused.PanelAnimationFinish();
    EXPECT_EQ(refused.applied.size(), 1u);
    EXPECT_EQ(refused.finished, 1);
}
