// Scrolling areas: metrics, pixel-moving scrolls against full redraws, the list column and ruler
// offsets, the scroll commands and hand scrolling.
#include "scroll_fixture.h"
#include "viewengine/hand_scroll.h"
#include "viewengine/widgets.h"

#include <string>
#include <vector>

using namespace mizar::view;
using namespace scrolltest;

namespace {

// Each test works on the shared back buffer from DrawTest, and the state it sets lives in globals
// that outlive a test: the hooks, the drag mode and the Seen records. The usual check scrolls the
// buffer in place, then has Reference draw the same positions afresh and compares the two pixel by
// pixel.
class ScrollAreaTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        // Hooks, drag mode and Seen records are process-wide, so an earlier test's values would
        // carry over. One test below ends with drag mode 1, under which positions are no longer
        // held to their range.
        ScrollAreaHooks() = ScrollHooks{};
        SpecSetScrollDragMode(0);
        column_seen() = Seen{};
        ruler_seen() = Seen{};
    }
    // The same content drawn whole at its present positions into a second buffer.
    std::unique_ptr<mizar::gui::DrawSurface> Reference(ScrollContent& s) {
        auto ref = std::make_unique<mizar::gui::DrawSurface>(surface->width(), surface->height());
        SurfaceDevice ref_device(*ref);
        // Drawing goes to the current device rather than to the surface passed to FullRedraw, so
        // the device must be switched as well. ref_device is a local, so the fixture's own device
        // has to be back in place before this method returns.
        mizar::app::SetGdiDevice(&ref_device);
        // A clip left by the scroll under test would cut the reference drawing short. The second
        // reset, after the device is switched back, does the same for whatever the test draws
        // next.
        PortResetClip();
        FullRedraw(*ref, s);
        mizar::app::SetGdiDevice(device.get());
        PortResetClip();
        return ref;
    }
};

// A range is the extent less the available size, never below 0: 600 - 264 = 336 across and 16000 -
// 187 = 15813 down. The heights come from 240 - 16 (bar) - 17 (title strip) - 20 (ruler) = 187.
// The thumb of a content that fits fills the visible track, 304 or 207.
TEST_F(ScrollAreaTest, MetricsGiveRangeAndThumb) {
    struct Case {
        int16_t extent_w, extent_h;
        uint32_t h_range, v_range;
        int16_t h_thumb, v_thumb;
    };
    // Area 320 x 240 with both bars, title strip, a 40-pixel list column and a 20-pixel ruler:
    // available 264 x 187, visible 304 x 207.
    const Case cases[] = {
        {100, 50, 0, 0, 304, 207},          // narrow: no range, thumb the length of the track
        {600, 16000, 336, 15813, 117, 16},  // long list: the thumb stays 16 pixels
        {30000, 30000, 29736, 29813, 16, 16},
    };
    for (const Case& k : cases) {
        // A new content per case starts from zeroed bytes, so no range or thumb from the case
        // before can satisfy the checks.
        ScrollContent s;
        s.body.width = k.extent_w;
        s.body.height = k.extent_h;
        SpecAreaLayout(&s.area);
        EXPECT_EQ(ContentU32(s.data(), content::kHRange), k.h_range) << k.extent_w;
        EXPECT_EQ(ContentU32(s.data(), content::kVRange), k.v_range) << k.extent_h;
        EXPECT_EQ(ContentI16(s.data(), content::kHThumb), k.h_thumb) << k.extent_w;
        EXPECT_EQ(ContentI16(s.data(), content::kVThumb), k.v_thumb) << k.extent_h;
    }
}

// Every amount stays within the range from the start at 40, 160, so the full distance must be
// moved. The vertical 500 is longer than the 187-pixel body, which leaves no old pixels to reuse,
// while the small amounts mix moved pixels with a newly drawn strip.
TEST_F(ScrollAreaTest, ScrollsLeaveThePixelsOfAFullRedraw) {
    struct Case {
        bool vertical;
        int32_t amount;
    } const cases[] = {
        {true, kRowHeight}, {true, -kRowHeight}, {true, 5}, {false, 7}, {false, -3}, {true, 500}, {false, 200},
    };
    for (const Case& k : cases) {
        ScrollContent s;
        s.set_position(40, 160);
        FullRedraw(*surface, s);
        const int32_t h = s.hpos(), v = s.vpos();
        // With 1 as first argument the amount is added to the present position, as the two checks
        // below confirm. The other axis must keep its value.
        ASSERT_TRUE(k.vertical ? SpecScrollVertTo(1, k.amount, s.data()) : SpecScrollHorzTo(1, k.amount, s.data()));
        EXPECT_EQ(s.hpos(), k.vertical ? h : h + k.amount);
        EXPECT_EQ(s.vpos(), k.vertical ? v + k.amount : v);
        auto ref = Reference(s);
        const auto diff = FirstDifference(*surface, *ref);
        EXPECT_EQ(diff, std::make_pair(-1, -1)) << (k.vertical ? "vertical " : "horizontal ") << k.amount;
        // Setting SCROLL_PNG in the environment keeps both pictures of a failing case for
        // comparison by eye.
        if (getenv("SCROLL_PNG") && diff.first >= 0) {
            surface->SavePng("/tmp/v5b_scrolled" + std::to_string(k.amount) + ".png");
            ref->SavePng("/tmp/v5b_ref" + std::to_string(k.amount) + ".png");
        }
    }
}

TEST_F(ScrollAreaTest, ScrollClampsToTheRangeAndReportsNoMove) {
    ScrollContent s;
    FullRedraw(*surface, s);
    // At position 0 a move of -10 is clamped back to 0. The result is false because the position
    // did not change, not because the call failed.
    EXPECT_FALSE(SpecScrollVertTo(1, -10, s.data()));
    // The huge target is cut to the range and still counts as a move, since the position went from
    // 0 to the end. One more pixel from there changes nothing and returns false.
    EXPECT_TRUE(SpecScrollVertTo(0, 1 << 30, s.data()));
    EXPECT_EQ(uint32_t(s.vpos()), ContentU32(s.data(), content::kVRange));
    EXPECT_FALSE(SpecScrollVertTo(1, 1, s.data()));
    // While a content drag runs the position may leave the range.
    SpecSetScrollDragMode(1);
    EXPECT_TRUE(SpecScrollVertTo(1, 50, s.data()));
    EXPECT_EQ(uint32_t(s.vpos()), ContentU32(s.data(), content::kVRange) + 50);
}

TEST_F(ScrollAreaTest, ListColumnScrollsOnlyVerticallyAndRulerOnlyHorizontally) {
    ScrollContent s;
    FullRedraw(*surface, s);
    // These are copies, because the next FullRedraw overwrites the shared records with the
    // scrolled positions.
    const Seen column0 = column_seen(), ruler0 = ruler_seen();
    ASSERT_GT(column0.calls, 0);
    ASSERT_GT(ruler0.calls, 0);
    s.set_position(50, 32);
    FullRedraw(*surface, s);
    EXPECT_EQ(column_seen().x, column0.x);
    // The column starts at 17 + 20 = 37 and moves up to 5 with the vertical position, while the
    // horizontal 50 leaves it alone. The ruler does the reverse: x goes from 40 to -10 and y stays
    // at 17.
    EXPECT_EQ(column_seen().y, column0.y - 32);
    EXPECT_EQ(ruler_seen().x, ruler0.x - 50);
    EXPECT_EQ(ruler_seen().y, ruler0.y);
    // The ruler sits below the title strip and right of the list column.
    EXPECT_EQ(ruler0.y, area::kTitleStripHeight);
    EXPECT_EQ(ruler0.x, 40);
    EXPECT_EQ(column0.y, area::kTitleStripHeight + 20);
}

TEST_F(ScrollAreaTest, TitleStripShowsNoNameWithoutATitle) {
    // ScrollContent stores the same title text whatever its flags, so the title strip flag alone
    // makes the difference between the two contents here.
    ScrollContent s;
    FullRedraw(*surface, s);
    EXPECT_TRUE(ink_in(4, 2, 200, area::kTitleStripHeight - 2));
    // Without the flag the ruler starts at the top.
    ScrollContent plain(area::kHBar | area::kVBar | area::kListColumn);
    FullRedraw(*surface, plain);
    EXPECT_EQ(ruler_seen().y, 0);
}

TEST_F(ScrollAreaTest, ScrollCommandsMoveByPagesAndToTheEnds) {
    // Body 264 x 187: a vertical page is 187 - 11 = 176, a horizontal one 264 - 16 = 248.
    struct Case {
        // Codes 0 to 3 are vertical: page back, page on, start, end. Codes 4 to 7 are the same
        // horizontally, so 4 takes 300 to 300 - 248 = 52. Codes 8 and 9 move 88, a third of the
        // 264 width, and 10 and 11 move 33, an eighth of it. Codes 12 and -1 must change nothing.
        int code;
        int32_t h0, v0, h, v;
    } const cases[] = {
        {1, 0, 0, 0, 176},       {0, 0, 400, 0, 224},   {2, 0, 400, 0, 0},     {3, 0, 0, 0, 15813},
        {5, 0, 0, 248, 0},       {4, 300, 0, 52, 0},    {6, 300, 0, 0, 0},     {7, 0, 0, 336, 0},
        {9, 0, 0, 88, 0},        {8, 100, 0, 12, 0},    {11, 0, 0, 33, 0},     {10, 40, 0, 7, 0},
        {12, 10, 10, 10, 10},    {-1, 10, 10, 10, 10},
    };
    for (const Case& k : cases) {
        ScrollContent s;
        s.set_position(k.h0, k.v0);
        // SpecScrollCommand is given no content. This redraw makes the case's area the port's root
        // before the command runs.
        FullRedraw(*surface, s);
        SpecScrollCommand(k.code);
        EXPECT_EQ(s.hpos(), k.h) << "code " << k.code;
        EXPECT_EQ(s.vpos(), k.v) << "code " << k.code;
    }
}

TEST_F(ScrollAreaTest, ScrollCommandsRunTheCatchSteps) {
    // Static counters can be used by lambdas without a capture. They keep their values between
    // runs in one process, hence the explicit reset on the next line.
    static int playing = 0, vscroll = 0;
    playing = vscroll = 0;
    ScrollAreaHooks().clear_catch_while_playing = [] { ++playing; };
    ScrollAreaHooks().clear_catch_on_vscroll = [] { ++vscroll; };
    ScrollContent s;
    FullRedraw(*surface, s);
    SpecScrollCommand(1);
    SpecScrollCommand(5);
    SpecScrollCommand(20);
    EXPECT_EQ(vscroll, 1);
    EXPECT_EQ(playing, 2);
}

// Negative dy means up. A small second component is ignored, so 6,1 counts as right, while -2,-3
// is even enough to be a diagonal. Without movement the cursor shows which axes can scroll.
TEST_F(ScrollAreaTest, HandScrollCursorsFollowTheDirection) {
    struct Case {
        int32_t dx, dy;
        bool h, v;
        int cursor;
    } const cases[] = {
        {0, 0, true, false, kHandCursorHorizontal}, {0, 0, false, true, kHandCursorVertical},
        {0, 0, true, true, kHandCursorBoth},        {0, -5, true, true, kHandCursorUp},
        {5, -5, true, true, kHandCursorUpRight},    {6, 1, true, true, kHandCursorRight},
        {4, 4, true, true, kHandCursorDownRight},   {0, 9, true, true, kHandCursorDown},
        {-3, 3, true, true, kHandCursorDownLeft},   {-8, 2, true, true, kHandCursorLeft},
        {-2, -3, true, true, kHandCursorUpLeft},
    };
    for (const Case& k : cases)
        EXPECT_EQ(HandScrollCursor(k.dx, k.dy, k.h, k.v), k.cursor) << k.dx << "," << k.dy;
}

TEST_F(ScrollAreaTest, HandScrollMovesAtHalfSpeedAgainstTheMouse) {
    ScrollContent s;
    s.set_position(100, 100);
    FullRedraw(*surface, s);
    // The steps build on each other: the horizontal position goes from 100 to 90, back to 100 with
    // the inverted option, then to 0.
    HandScrollMove m = HandScrollStep(s.data(), 20, -10, HandScrollOptions{});
    EXPECT_EQ(m.dx, -10);
    EXPECT_EQ(m.dy, 5);
    // The cursor follows the content position's movement of -10, 5, not the mouse, which went
    // right and up.
    EXPECT_EQ(m.cursor, kHandCursorLeft);
    HandScrollOptions inverted;
    inverted.inverted = true;
    m = HandScrollStep(s.data(), 20, 0, inverted);
    EXPECT_EQ(m.dx, 10);
    // The movement stops at the range.
    m = HandScrollStep(s.data(), 10000, 0, HandScrollOptions{});
    EXPECT_EQ(s.hpos(), 0);
    // Half of 10000 would be -5000, but just 100 pixels are left. The step reports the distance
    // really moved, not the one asked for.
    EXPECT_EQ(m.dx, -100);
}

TEST_F(ScrollAreaTest, HandImageDrawnTwiceLeavesNothing) {
    // No redraw is running here, so drawing has to be switched on by hand.
    Port().drawing = 1;
    // The box puts ink near the hand so that it is drawn over black as well as white. The ink
    // count may then rise or fall, which is why the next check asks for a difference and not for
    // an increase.
    mizar::app::FillBox(10, 10, 14, 28);
    const int before = ink_count(0, 0, 60, 60);
    SpecDrawHandImage(5, 5);
    EXPECT_NE(ink_count(0, 0, 60, 60), before);
    SpecDrawHandImage(5, 5);
    EXPECT_EQ(ink_count(0, 0, 60, 60), before);
}

} // namespace

namespace {

// Mouse positions handed out one per poll; `at` is the next to give. Running out of points stands
// for releasing the button.
struct Script {
    std::vector<std::pair<int32_t, int32_t>> points;
    size_t at = 0;
};
Script g_script;
// The state sits in g_script because the poll callback receives nothing but its output pointers.
// On release it returns false and leaves the outputs unset.
bool scripted_poll(int32_t* x, int32_t* y, bool* right) {
    if (g_script.at >= g_script.points.size()) return false;
    *x = g_script.points[g_script.at].first;
    *y = g_script.points[g_script.at].second;
    *right = false;
    ++g_script.at;
    return true;
}

// The hand follows the mouse until release, and leaves no trace of itself behind.
TEST_F(ScrollAreaTest, HandScrollLoopMovesTheContentAndRemovesTheHand) {
    ScrollContent s;
    s.set_position(100, 100);
    FullRedraw(*surface, s);
    // From the first point to the last the mouse moves 40 right and 10 up. At half speed against
    // the mouse that is -20 and +5, giving 80 and 105. The repeated point is a poll without
    // movement.
    g_script = Script{{{100, 100}, {120, 100}, {120, 100}, {140, 90}}, 0};
    HandScrollSource source;
    source.poll = scripted_poll;
    SpecHandScroll(false, source);
    EXPECT_EQ(s.hpos(), 80);
    EXPECT_EQ(s.vpos(), 105);
    auto ref = Reference(s);
    // Any remnant of the hand image would show as a difference from the fresh drawing.
    EXPECT_EQ(FirstDifference(*surface, *ref), std::make_pair(-1, -1));
}

} // namespace

namespace {

// Calls are logged as text with their coordinates, so one vector comparison checks which parts
// ran, in what order and where.
std::vector<std::string> g_parts_called;
void note_body(uint8_t*, int32_t x, int32_t y, uint8_t*, int32_t) {
    g_parts_called.push_back("body " + std::to_string(x) + "," + std::to_string(y));
}
void note_column(uint8_t*, int32_t x, int32_t y, uint8_t*, int32_t) {
    g_parts_called.push_back("column " + std::to_string(x) + "," + std::to_string(y));
}
void note_ruler(uint8_t*, int32_t x, int32_t y, uint8_t*, int32_t) {
    g_parts_called.push_back("ruler " + std::to_string(x) + "," + std::to_string(y));
}
void note_margin(uint8_t*, int32_t, int32_t, uint8_t*, int32_t) {
    g_parts_called.push_back("margin");
}

// Coordinates are the given origin plus the list column's width and the ruler's height. The title
// strip flag is set on s, yet the ruler is expected at y 0, so the caller must already have
// allowed for the strip.
TEST_F(ScrollAreaTest, ListContentCallsThePartsTheRedrawAsksFor) {
    struct Case {
        uint16_t parts;
        std::vector<std::string> called;
    } const cases[] = {
        {kPartsFull, {"margin", "ruler 40,0", "body 40,20", "column 0,20"}},
        {kPartsAfterVScroll, {"body 40,20", "column 0,20"}},
        {kPartsAfterHScroll, {"ruler 40,0", "body 40,20"}},
        {kPartsNoPanes | kPartsListColumn, {"column 0,20"}},
    };
    ScrollContent s;
    for (const Case& k : cases) {
        g_parts_called.clear();
        RedrawParts() = k.parts;
        SpecDrawListContent(s.data(), 0, 0, nullptr, note_body, note_column, note_ruler, note_margin);
        EXPECT_EQ(g_parts_called, k.called) << k.parts;
    }
    // Without a list column only the body is called, at the area's corner.
    ScrollContent plain(area::kHBar | area::kVBar);
    g_parts_called.clear();
    RedrawParts() = kPartsFull;
    SpecDrawListContent(plain.data(), 5, 7, nullptr, note_body, note_column, note_ruler, note_margin);
    EXPECT_EQ(g_parts_called, std::vector<std::string>{"body 5,7"});
}

} // namespace

namespace {

// set_position writes the bytes without clamping or drawing. 1 << 20 is far beyond the range of
// 15813, so the apply step has to correct the stored value and also repaint, or the buffer would
// still show position 0.
TEST_F(ScrollAreaTest, ReappliedPositionsAreClampedAndDrawnWhole) {
    ScrollContent s;
    FullRedraw(*surface, s);
    // Positions changed behind the area's back, one beyond its range.
    s.set_position(50, 1 << 20);
    SpecApplyScrollPositions();
    EXPECT_EQ(s.hpos(), 50);
    EXPECT_EQ(uint32_t(s.vpos()), ContentU32(s.data(), content::kVRange));
    auto ref = Reference(s);
    EXPECT_EQ(FirstDifference(*surface, *ref), std::make_pair(-1, -1));
}

} // namespace
