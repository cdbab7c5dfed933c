// The middle button's hand scroll from an editor click, and the page commands.
#include "app/mouse_input.h"
#include "app/platform/main_loop_state.h"
#include "scroll_fixture.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hand_scroll.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"

#include <utility>
#include <vector>

using namespace mizar;
using namespace mizar::view;
using namespace scrolltest;

namespace {

std::vector<std::pair<int32_t, int32_t>> g_points;
size_t g_at = 0;
// Hands out g_points in order and returns false once they run out, leaving the outputs untouched.
// g_at counts the points handed over, so a g_at still at 0 proves that nobody polled.
bool scripted(int32_t* x, int32_t* y, bool* right) {
    if (g_at >= g_points.size()) return false;
    *x = g_points[g_at].first, *y = g_points[g_at].second;
    *right = false;
    ++g_at;
    return true;
}

class HandClickTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetValueEditing();
        ResetEntryField();
    }
    void TearDown() override {
        // The button state is shared by the whole program, so a pressed button left here would
        // reach the next test.
        app::MainLoop().mouseButtons = 0;
        ResetValueEditing();
        ResetEntryField();
        DrawTest::TearDown();
    }
};

// A middle-button click moves the content and touches no object under the mouse; another
// button clicks as before.
TEST_F(HandClickTest, MiddleButtonScrollsTheContent) {
    ScrollContent s;
    s.set_position(100, 100);
    FullRedraw(*surface, s);
    HandScrollSource source;
    source.poll = scripted;
    ValueEditing().hand_source = &source;
    char buffer[8] = "5";
    // An entry field is opened first, so that the click below has one to close.
    SpecBeginTextEntry(buffer, 7, nullptr);
    g_points = {{100, 100}, {120, 100}, {140, 90}}, g_at = 0;
    app::MainLoop().mouseButtons = app::kMouseMiddle;
    app::Mouse().lastMousePoint = {100, 100};
    // The pointer ends 40 to the right and 10 up from its start, and the content goes half as far
    // the other way: 100 - 20 = 80 and 100 + 5 = 105.
    EXPECT_EQ(SpecHandleMouseDown(), 1);
    EXPECT_FALSE(EntryField().open) << "the click closed the field first";
    EXPECT_EQ(s.hpos(), 80);
    EXPECT_EQ(s.vpos(), 105);
    // A fresh script is loaded for the left button, so an unchanged position cannot come from a
    // script that had run out.
    g_points = {{100, 100}, {140, 140}}, g_at = 0;
    app::MainLoop().mouseButtons = app::kMouseLeft;
    SpecHandleMouseDown();
    EXPECT_EQ(s.hpos(), 80) << "no hand without the middle button";
    EXPECT_EQ(g_at, 0u);
}

TEST_F(HandClickTest, PageCommandsScrollTheCurrentWindow) {
    InstallViewCommandServices();
    ResetEntryField(); // the command services also make entry fields real windows
    struct Case {
        int number;
        int32_t h0, v0, h, v;
    } const cases[] = {{47, 0, 0, 0, 176},  {46, 0, 400, 0, 224}, {49, 0, 0, 248, 0},
                       {48, 300, 0, 52, 0}, {55, 0, 400, 0, 0},   {58, 0, 0, 336, 0}};
    // 47 and 46 move v by 176 in opposite directions (0 to 176, 400 to 224), 49 and 48 move h by
    // 248 (0 to 248, 300 to 52). 55 brings v from 400 back to 0 and 58 takes h from 0 to 336.
    for (const Case& k : cases) {
        ScrollContent s;
        s.set_position(k.h0, k.v0);
        FullRedraw(*surface, s);
        SetCurrentContent(s.data());
        const CommandGroup* group = nullptr;
        const CommandRecord* r = FindCatalogueCommand(k.number, &group);
        ASSERT_TRUE(r && r->handler) << k.number;
        r->handler(r->parameter & 0xFF);
        EXPECT_EQ(s.hpos(), k.h) << "command " << k.number;
        EXPECT_EQ(s.vpos(), k.v) << "command " << k.number;
        // The current content must be dropped before s goes out of scope at the end of the round.
        SetCurrentContent(nullptr);
    }
}

} // namespace
