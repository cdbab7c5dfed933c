// Split areas: pane layout, the splitter drag through a hit test, pane drawing and the header strip.
#include "scroll_fixture.h"
#include "viewengine/split_panes.h"

using namespace mizar::view;
using namespace scrolltest;

namespace {

// The y origin of the latest call for one pane, and how often that pane was drawn.
struct PaneCall {
    int32_t y;
    int calls;
};
// Index 0 is the upper pane, 1 the lower.
PaneCall pane_calls[2];

// Telling the panes apart by a clip top above 100 suits the split used here: with a 20-pixel ruler
// and an upper height of 100 they start at 20 and 120. Other heights, such as an upper pane of 60,
// would need another limit. The rows are still drawn, so the pixel checks work too.
void note_pane_rows(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    // Which pane: the port's clip top tells the two apart.
    const int pane = Port().clip_top > 100 ? 1 : 0;
    pane_calls[pane].y = y;
    ++pane_calls[pane].calls;
    draw_rows(e, x, y, data);
}

class SplitPaneTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetPanel();
        pane_calls[0] = pane_calls[1] = PaneCall{};
        // The drag source is global, and one left by an earlier test would answer the next click
        // on a splitter.
        SetSplitterDragSource(nullptr);
    }
    // 320 x 240 without a title: 240 - 20 (ruler) - 16 (bottom bar) = 204 for the panes.
    static void Split(ScrollContent& s, int16_t upper, int16_t lower) {
        SetContentU32(s.data(), content::kSplit, 1);
        SetContentU16(s.data(), content::kUpperPane, uint16_t(upper));
        SetContentU16(s.data(), content::kLowerPane, uint16_t(lower));
    }
};

// The two heights share 204 pixels. The upper pane keeps at least 15 and the lower at least 20, so
// 200 becomes 184. A lower height that is set wins over the upper one: 50/30 gives 204 - 30 = 174.
// For 0/300 the upper minimum holds and the lower pane gets 189.
TEST_F(SplitPaneTest, PaneHeightsKeepTheirMinimums) {
    struct Case {
        int16_t upper, lower;
        int32_t want_upper;
    } const cases[] = {
        {120, 0, 120}, {200, 0, 184}, {3, 0, 15}, {50, 30, 174}, {0, 300, 15},
    };
    for (const Case& k : cases) {
        ScrollContent s(area::kHBar | area::kVBar | area::kListColumn);
        Split(s, k.upper, k.lower);
        const PaneLayout l = SpecLayoutPanes(s.data(), 0, 240);
        ASSERT_EQ(l.count, 2);
        EXPECT_EQ(l.top[0], 20);
        EXPECT_EQ(l.height[0], k.want_upper) << k.upper << "/" << k.lower;
        EXPECT_EQ(l.height[0] + l.height[1], 204);
        // The layout writes the lower height it computed back into the content, so a later layout
        // of the same content no longer starts from 0.
        EXPECT_EQ(ContentI16(s.data(), content::kLowerPane), l.height[1]);
    }
    ScrollContent unsplit(area::kHBar | area::kVBar);
    EXPECT_EQ(SpecLayoutPanes(unsplit.data(), 0, 240).count, 1);
}

TEST_F(SplitPaneTest, PanesDrawTheirContentTheLowerOneUnscrolledVertically) {
    ScrollContent s(area::kHBar | area::kVBar | area::kListColumn);
    s.body.op2 = SpecOperand::Of(note_pane_rows);
    Split(s, 100, 0);
    s.set_position(0, 64);
    FullRedraw(*surface, s);
    EXPECT_GT(pane_calls[0].calls, 0);
    EXPECT_GT(pane_calls[1].calls, 0);
    EXPECT_EQ(pane_calls[0].y, 20 - 64);
    // The upper pane starts at 20 - 64 = -44, the lower at 20 + 100 with nothing subtracted.
    EXPECT_EQ(pane_calls[1].y, 120);
    // The upper pane's own bar and the splitter line.
    EXPECT_TRUE(ink_in(304, 20, 320, 120));
    // Row 119 is the last one of the upper pane, which covers 20 to 119.
    EXPECT_NE(px(10, 119), kWhite);
}

TEST_F(SplitPaneTest, DraggingTheSplitterResizesTheUpperPane) {
    ScrollContent s(area::kHBar | area::kVBar | area::kListColumn);
    Split(s, 100, 0);
    FullRedraw(*surface, s);
    // The source stands in for the mouse and reports a drag distance of 25, so the upper height
    // goes from 100 to 125.
    SetSplitterDragSource([](int32_t) { return 25; });
    // The splitter's hit box is 8 pixels high around the upper pane's bottom edge at y 120.
    SpecHitTestAtPoint(150, 118);
    const PaneLayout l = SpecLayoutPanes(s.data(), 0, 240);
    EXPECT_EQ(l.height[0], 125);
    EXPECT_EQ(ContentI16(s.data(), content::kUpperPane), 125);
    // A click away from it leaves the panes.
    SpecHitTestAtPoint(150, 160);
    // The edge now lies at 145, so 160 is outside its hit box. The source would still answer 25,
    // and a false hit would show as 150.
    EXPECT_EQ(SpecLayoutPanes(s.data(), 0, 240).height[0], 125);
}

TEST_F(SplitPaneTest, PaneGeometryOfUnsplitAndSplitAreas) {
    ScrollContent s(area::kHBar | area::kVBar | area::kListColumn);
    int32_t top = -1, height = -1;
    SpecPaneGeometry(s.data(), 0, &top, &height);
    EXPECT_EQ(top, 0);
    // The heights add up to 184, not 204. The top of 20 + 100 = 120 shows that the stored values
    // are used as they stand; a new layout would have stretched the upper pane to 120 and put the
    // lower one at 140.
    Split(s, 100, 84);
    SpecPaneGeometry(s.data(), 1, &top, &height);
    EXPECT_EQ(top, 120);
    EXPECT_EQ(height, 84);
    // Pane -1 gives the top of the whole area even though it is split.
    SpecPaneGeometry(s.data(), -1, &top, &height);
    EXPECT_EQ(top, 0);
}

TEST_F(SplitPaneTest, HeaderStripHeight) {
    ScrollContent s(0x10);
    EXPECT_EQ(DrawWindowHeaderStrip(s.data(), 0, 0, 320), 3);
    SetContentU32(s.data(), content::kFlags, 0x10 | 0x8000 | area::kHZoom);
    // The strip is drawn directly, outside a redraw, so drawing and the parts to draw are set by
    // hand.
    Port().drawing = 1;
    RedrawParts() = kPartsFull;
    const int32_t h = DrawWindowHeaderStrip(s.data(), 0, 0, 320);
    EXPECT_GE(h, 17);
    // The height is also stored in the content, as a 16-bit value at byte offset 90.
    EXPECT_EQ(ContentI16(s.data(), 90), h);
    EXPECT_TRUE(ink_in(280, 0, 320, h));
    ScrollContent none(0);
    EXPECT_EQ(DrawWindowHeaderStrip(none.data(), 0, 0, 320), 0);
}

} // namespace

namespace {

class SplitScrollTest : public SplitPaneTest {
protected:
    // Draws the content at its present positions into a second surface. The device is switched for
    // the drawing and restored before the local one goes away, and the clip is reset each time so
    // that none is carried over.
    std::unique_ptr<mizar::gui::DrawSurface> Reference(ScrollContent& s) {
        auto ref = std::make_unique<mizar::gui::DrawSurface>(surface->width(), surface->height());
        SurfaceDevice ref_device(*ref);
        mizar::app::SetGdiDevice(&ref_device);
        PortResetClip();
        FullRedraw(*ref, s);
        mizar::app::SetGdiDevice(device.get());
        PortResetClip();
        return ref;
    }
};

// A vertical scroll may move the upper pane's pixels alone, since the lower pane ignores the
// vertical position. The panes share 187 pixels here, 90 above and 97 below, so a move of 400
// leaves nothing of the upper pane to reuse.
TEST_F(SplitScrollTest, SplitAreasScrollToThePixelsOfAFullRedraw) {
    struct Case {
        bool vertical;
        int32_t amount;
    } const cases[] = {{true, kRowHeight}, {true, -3}, {false, 9}, {true, 400}};
    for (const Case& k : cases) {
        ScrollContent s(area::kHBar | area::kVBar | area::kListColumn | area::kTitleStrip);
        Split(s, 90, 0);
        s.set_position(30, 160);
        FullRedraw(*surface, s);
        ASSERT_TRUE(k.vertical ? SpecScrollVertTo(1, k.amount, s.data()) : SpecScrollHorzTo(1, k.amount, s.data()));
        auto ref = Reference(s);
        EXPECT_EQ(FirstDifference(*surface, *ref), std::make_pair(-1, -1)) << k.vertical << " " << k.amount;
    }
}

} // namespace

namespace {

// The drag runs inside the hit test's walk: the walk keeps its own callbacks afterwards.
TEST_F(SplitPaneTest, TheHitWalkKeepsItsCallbacksAfterADrag) {
    ScrollContent s(area::kHBar | area::kVBar | area::kListColumn);
    Split(s, 100, 0);
    FullRedraw(*surface, s);
    SetSplitterDragSource([](int32_t) { return 10; });
    // A click at 160 misses the splitter at 120, so no drag runs and the walk's leaf callback can
    // be noted as the value to expect.
    SpecHitTestAtPoint(150, 160);
    const SpecCallback hit_leaf = Walk().leaf;
    SpecHitTestAtPoint(150, 118);
    // 100 + 10 shows that the drag really took place, without which the callback check below would
    // be empty.
    EXPECT_EQ(SpecLayoutPanes(s.data(), 0, 240).height[0], 110);
    EXPECT_EQ(Walk().leaf, hit_leaf);
}

} // namespace
