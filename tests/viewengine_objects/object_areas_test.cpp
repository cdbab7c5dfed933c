// Object areas on a test area of plain records, shown in two windows; the mouse is scripted.
#include "viewengine/object_areas.h"
#include "viewengine/value_editing.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

using namespace mizar::view;

namespace {

// A field of objects with a routine table whose drop moves the selection, into another test area
// when the drop lands in one.
struct TestArea {
    // Owns the records. A drop hands over only the pointers in list, so an area must outlive every
    // other area that has received its objects.
    std::vector<std::unique_ptr<AreaObject>> objects;
    // The order here is the order the table offers, so a later entry lies over an earlier one
    // while their selection is equal.
    std::vector<AreaObject*> list;
    ObjectAreaTable table;
    std::vector<AreaObject*> drawn;
    int drops = 0;

    // The table keeps the address of this struct as owner, so a TestArea must stay where it was
    // built. The routines are plain function pointers without captures and reach the area only
    // through that pointer.
    TestArea() {
        table.owner = this;
        table.list = [](void* owner, AreaObject* const** end) -> AreaObject* const* {
            TestArea* a = static_cast<TestArea*>(owner);
            *end = a->list.data() + a->list.size();
            // An empty list returns begin equal to end, so a caller looping between the two does
            // nothing.
            return a->list.data();
        };
        table.object = [](void* owner, int32_t, int32_t, int32_t, AreaObject* o) {
            static_cast<TestArea*>(owner)->drawn.push_back(o);
        };
        table.draw_one = [](void* owner, const ObjectAreaView&, AreaObject* o) {
            static_cast<TestArea*>(owner)->drawn.push_back(o);
        };
        // Called through the source area's table, so owner is the area the drag came from; the
        // receiving area is found through the target view's table. The count goes to the source
        // even when the objects land elsewhere.
        table.drop = [](void* owner, AreaDragRecord* d) {
            TestArea* from = static_cast<TestArea*>(owner);
            ++from->drops;
            TestArea* to = static_cast<TestArea*>(d->target->table->owner);
            // The remaining list is built aside and assigned after the loop, because erasing from
            // from->list while walking it would upset the iteration. Objects dropped in their own
            // area go through keep too and hold their place in the order.
            std::vector<AreaObject*> keep;
            for (AreaObject* o : from->list) {
                // Selection above 0 leaves out both unselected (0) and hidden (-1) records; the
                // second test leaves behind selected objects that the source view does not show.
                if (o->selection > 0 && AreaObjectShown(*d->source, *o)) {
                    // The offset is in area coordinates, with the target's scroll already counted
                    // in: a drag from x 15 to client x 105 of a view scrolled by 20 arrives as dx
                    // 110.
                    o->x = int16_t(o->x + d->dx);
                    o->y = int16_t(o->y + d->dy);
                    if (to != from) {
                        to->list.push_back(o);
                        continue;
                    }
                }
                keep.push_back(o);
            }
            from->list = keep;
        };
    }
    // The returned pointer stays good as more objects are added, since each record has its own
    // allocation and only the pointers move. The selection comes last here but first in the
    // record.
    AreaObject* Add(int16_t x, int16_t y, int16_t w = 30, int16_t h = 20, int16_t layer = 0, int8_t sel = 0) {
        objects.push_back(std::make_unique<AreaObject>(AreaObject{sel, x, y, w, h, layer}));
        list.push_back(objects.back().get());
        return objects.back().get();
    }
};

// Scripted mouse: a list of positions, and whether the button is still down after the wait.
struct Script {
    std::vector<std::pair<int32_t, int32_t>> moves;
    size_t at = 0;
    bool held = false;
    // The mouse points back at this script, so the script must outlive the call it is passed to.
    // The read position is not rewound, so a test that uses its moves twice sets at to 0 in
    // between.
    AreaMouse Mouse(bool shift = false) {
        AreaMouse m;
        m.ctx = this;
        m.shift = shift;
        m.still_held = [](void* c) { return static_cast<Script*>(c)->held; };
        m.next = [](void* c, int32_t* x, int32_t* y) {
            Script* s = static_cast<Script*>(c);
            // Running out of positions stands for letting the button go; the drop then happens at
            // the last position given.
            if (s->at >= s->moves.size()) return false;
            std::tie(*x, *y) = s->moves[s->at++];
            return true;
        };
        return m;
    }
};

// XOR outlines per window: a rectangle drawn twice is gone.
std::map<std::tuple<const AreaWindow*, int32_t, int32_t, int32_t, int32_t>, int>& Outlines() {
    // Static so that the captureless hook can reach it. It outlives each test, which is why SetUp
    // empties it.
    static std::map<std::tuple<const AreaWindow*, int32_t, int32_t, int32_t, int32_t>, int> m;
    return m;
}
// Counts the rectangles drawn an odd number of times, those still visible: two draws give 2 & 1 =
// 0, three give 1.
int OutlinesLeft() {
    int n = 0;
    for (auto& [k, v] : Outlines())
        n += v & 1;
    return n;
}

// Two areas, each with a view and a window. The windows span x 0 to 400 and 500 to 900, so the gap
// between them can be crossed during a drag, and a screen x of 605 is client x 105 of the second.
class ObjectAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        Outlines().clear();
        // Hooks, click state and grid are global to the process. Each test starts from empty ones,
        // or a hook set by an earlier test would still run here.
        ObjectAreaHooks() = {};
        ObjectAreaHooks().xor_outline = [](void*, const AreaWindow* w, const ObjRect& r) {
            // The window is part of the key, so the same rectangle drawn in both windows counts as
            // two outlines and each has to be removed in its own window.
            ++Outlines()[{w, r.left, r.top, r.right, r.bottom}];
        };
        ObjectAreas() = {};
        SetObjectGrid(0);
        for (auto* p : {&view1, &view2}) p->width = 400, p->height = 300;
        view1.table = &area1.table;
        view2.table = &area2.table;
        win1 = {kObjectWindowType, &view1, 0, 0, 400, 300};
        win2 = {kObjectWindowType, &view2, 500, 0, 400, 300};
    }
    // The grid would otherwise stay on for whatever test runs next in the process.
    void TearDown() override { SetObjectGrid(0); }
    TestArea area1, area2;
    ObjectAreaView view1, view2;
    AreaWindow win1, win2;
};

TEST_F(ObjectAreaTest, ShiftClickTogglesAndPlainClickOnSelectedKeepsTheSelection) {
    AreaObject* a = area1.Add(10, 10, 30, 20, 0, 1);
    AreaObject* b = area1.Add(60, 10, 30, 20, 0, 1);
    AreaObject* c = area1.Add(110, 10);
    ObjectAreaState s;
    s.view = &view1;
    Script script;

    // A plain click on an object already selected returns 2 and leaves the whole selection alone,
    // so that a group can be dragged by any of its members.
    EXPECT_EQ(SpecClickKind(a, &s, script.Mouse(false)), 2);
    EXPECT_EQ(a->selection, 1);
    EXPECT_EQ(b->selection, 1);

    EXPECT_EQ(SpecClickKind(a, &s, script.Mouse(true)), 1);
    EXPECT_EQ(a->selection, 0);
    EXPECT_EQ(b->selection, 1);
    // Shift-click and hold on a selected object: it stays selected, ready to drag.
    script.held = true;
    EXPECT_EQ(SpecClickKind(b, &s, script.Mouse(true)), 1);
    EXPECT_EQ(b->selection, 1);
    // Shift with nothing under the mouse returns 0 and does not clear the selection.
    EXPECT_EQ(SpecClickKind(nullptr, &s, script.Mouse(true)), 0);
    EXPECT_EQ(b->selection, 1);

    // A plain click on an unselected object selects it alone.
    EXPECT_EQ(SpecClickKind(c, &s, script.Mouse(false)), 1);
    // Two objects change in this last click: b goes off and c goes on. a was already off from the
    // shift-click above.
    EXPECT_EQ(ObjectAreas().toggle_count, 2);
    EXPECT_EQ(std::make_tuple(a->selection, b->selection, c->selection), std::make_tuple(0, 0, 1));
}

TEST_F(ObjectAreaTest, RubberBandOverAndBackLeavesObjectsAsTheyWere) {
    for (bool shift : {false, true})
        for (int8_t before : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << " selected " << int(before));
            TestArea area;
            AreaObject* o = area.Add(100, 100, 30, 20, 0, before);
            // Copied for the window size only; the table is replaced so that the band works on
            // this pass's own area and not on area1.
            ObjectAreaView v = view1;
            v.table = &area.table;
            int changed = 0;
            // The callback cannot capture, so it counts through a static pointer, which is aimed
            // at this pass's counter each time round.
            static int* counter;
            counter = &changed;
            area.table.selection_changed = [](ObjectAreaState*, AreaDragRecord*) { ++*counter; };
            Script script;
            // From (50, 50) the band first stays clear of the object, which spans 100 to 130 by
            // 100 to 120, then covers it whole at (140, 140) and shrinks clear again. Covering and
            // releasing make two changes, however many steps lie between.
            script.moves = {{60, 60}, {120, 120}, {140, 140}, {120, 120}, {60, 60}};
            SpecAreaClick(&v, 50, 50, script.Mouse(shift));
            // A plain click on empty ground drops the old selection, so the object ends at 0
            // whatever it was before; with shift the earlier state has to come back.
            const int8_t expected = shift ? before : 0;
            EXPECT_EQ(o->selection, expected);
            EXPECT_EQ(changed, 2);
        }
}

TEST_F(ObjectAreaTest, RubberBandSelectsWhatItCoversInScrolledAreas) {
    AreaObject* a = area1.Add(100, 100);
    AreaObject* b = area1.Add(300, 100);
    // The scroll decides the outcome: client x 90 is area x 140, which takes in a (100 to 130) but
    // not b at 300. With the scroll ignored the band would end at 90 and miss both.
    view1.scroll_x = 50;
    Script script;
    script.moves = {{90, 150}}; // area coordinates 40..140 across, 10..150 down
    SpecAreaClick(&view1, 0, 10, script.Mouse());
    EXPECT_EQ(a->selection, 1);
    EXPECT_EQ(b->selection, 0);
}

TEST_F(ObjectAreaTest, LayerOneShowsOnEveryLayerAndLayerZeroShowsAll) {
    AreaObject* on1 = area1.Add(10, 10, 30, 20, 1);
    AreaObject* on2 = area1.Add(60, 10, 30, 20, 2);
    AreaObject* on3 = area1.Add(110, 10, 30, 20, 3);
    // A selection of -1 hides the record on every layer, so it is missing from each expected list
    // below, layer 0 included.
    AreaObject* hidden = area1.Add(160, 10, 30, 20, 2, -1);
    struct Case {
        int16_t layer;
        std::vector<AreaObject*> shown;
    };
    for (const Case& c : {Case{0, {on1, on2, on3}}, Case{2, {on1, on2}}, Case{3, {on1, on3}}, Case{7, {on1}}}) {
        view1.layer = c.layer;
        std::vector<AreaObject*> seen;
        SpecWalkObjectArea(view1, 0, 0, [](void* ctx, int32_t pass, int32_t, int32_t, AreaObject* o) {
            // The walk offers each shown object once in pass 3 and again in a later pass; keeping
            // one pass avoids duplicates.
            if (pass == 3) static_cast<std::vector<AreaObject*>*>(ctx)->push_back(o);
        }, &seen);
        EXPECT_EQ(seen, c.shown) << "layer " << c.layer;
        // What is not shown is never hit either.
        ObjectAreaState s;
        s.view = &view1;
        // The point lies inside the hidden record, which spans x 160 to 190 and y 10 to 30. The
        // result is 1 when nothing is hit and 0 when something is.
        EXPECT_EQ(SpecHitTestObject(&s, 170, 15), 1);
        EXPECT_EQ(s.marker, 32123);
    }
    (void)hidden;
}

TEST_F(ObjectAreaTest, WalkOffersSelectedLastAndHitTestFindsTheTopmost) {
    AreaObject* under = area1.Add(10, 10, 40, 40, 0, 1);
    AreaObject* over = area1.Add(20, 20, 40, 40);
    std::vector<std::pair<int32_t, AreaObject*>> seen;
    SpecWalkObjectArea(view1, 0, 0, [](void* ctx, int32_t pass, int32_t, int32_t, AreaObject* o) {
        static_cast<std::vector<std::pair<int32_t, AreaObject*>>*>(ctx)->push_back({pass, o});
    }, &seen);
    using Seen = std::vector<std::pair<int32_t, AreaObject*>>;
    // Passes count down: 3 offers every object in list order, 2 the unselected ones, 1 the
    // selected ones. under is listed first but selected, so it comes last.
    EXPECT_EQ(seen, (Seen{{3, under}, {3, over}, {2, over}, {1, under}}));
    ObjectAreaState s;
    s.view = &view1;
    // The point lies in both rectangles, 10 to 50 and 20 to 60, so only the drawing order can
    // decide between them.
    ASSERT_EQ(SpecHitTestObject(&s, 30, 30), 0);
    EXPECT_EQ(s.hit, under); // drawn last, so on top
}

TEST_F(ObjectAreaTest, ExtentMovesEverythingRightWhenAnObjectGoesLeftOfTheMargin) {
    AreaObject* a = area1.Add(20, 30, 30, 20);
    AreaObject* b = area1.Add(200, 100, 50, 40);
    view1.scroll_x = 10;
    // Puts a 5 pixels short of the least x of 7. The whole area shifts by that 5, which keeps the
    // distances between objects, and scroll_x goes from 10 to 15 with it, so the picture does not
    // jump on screen.
    a->x = 2;
    SpecAreaExtent(&view1, false);
    EXPECT_EQ(a->x, 7);
    EXPECT_EQ(b->x, 205);
    EXPECT_EQ(a->y, 30);
    EXPECT_EQ(view1.scroll_x, 15);
    EXPECT_EQ(view1.scroll_y, 0);
    // The extent is the far edge of the outermost object after the shift, plus 100: b ends at 205
    // + 50 = 255 across and 100 + 40 = 140 down.
    EXPECT_EQ(view1.content_width, 255 + 100);
    EXPECT_EQ(view1.content_height, 140 + 100);

    // An empty area still has its least size and nothing moves.
    TestArea empty;
    ObjectAreaView v;
    v.table = &empty.table;
    SpecAreaExtent(&v, true);
    EXPECT_EQ(std::make_tuple(v.content_width, v.content_height, v.scroll_x, v.redraws),
              std::make_tuple(150, 150, 0, 1));
}

TEST_F(ObjectAreaTest, ResizingStopsAtTheMinimumAndSnapsToTheGrid) {
    AreaObject* a = area1.Add(10, 20, 40, 30, 0, 1);
    AreaObject* unselected = area1.Add(100, 20, 40, 30);
    // The four values are changes to x, y, width and height. 40 - 100 and 30 - 100 would go below
    // zero, so the size stops at 24 by 13.
    SpecResizeSelection(view1, {0, 0, -100, -100});
    EXPECT_EQ(std::make_tuple(a->width, a->height), std::make_tuple(24, 13));
    EXPECT_EQ(std::make_tuple(a->x, a->y), std::make_tuple(10, 20));
    EXPECT_EQ(unselected->width, 40);

    SetObjectGrid(1); // grid 1 stands for 6 pixels
    // Only the position snaps. x 10 + 3 gives 13 and y 20 gives (23 / 6) * 6 + 1 = 19, while the
    // size simply grows from 24 by 13 to 29 by 15.
    SpecResizeSelection(view1, {3, 0, 5, 2});
    EXPECT_EQ(std::make_tuple(a->x, a->y), std::make_tuple(13, 19)); // ((3 + 13) / 6) * 6 + 1
    EXPECT_EQ(std::make_tuple(a->width, a->height), std::make_tuple(29, 15));
    // Snapping adds half a step before the whole-number division: 0 gives (3 / 6) * 6 + 1 = 1, and
    // 8 gives (11 / 6) * 6 + 1 = 7.
    EXPECT_EQ(SnapToObjectGrid(0), 1);
    EXPECT_EQ(SnapToObjectGrid(8), 7);
}

TEST_F(ObjectAreaTest, DragIntoTheSecondWindowDropsThere) {
    AreaObject* a = area1.Add(10, 10, 30, 20, 0, 1);
    AreaObject* b = area1.Add(60, 10, 30, 20, 0, 1);
    AreaObject* stay = area1.Add(10, 100);
    view2.scroll_x = 20;
    Script script;
    script.held = true;
    // Grab a at (15, 15), cross into the second window, let go at its (105, 45).
    script.moves = {{30, 20}, {450, 20}, {560, 40}, {605, 45}};
    // Both selected objects travel although only a is grabbed. The offset is 105 + 20 - 15 = 110
    // across and 45 - 15 = 30 down, so b goes from (60, 10) to (170, 40).
    SpecDragObjectAcrossWindows(&win1, {&win1, &win2}, 15, 15, script.Mouse(), 0);
    EXPECT_EQ(area1.list, (std::vector<AreaObject*>{stay}));
    EXPECT_EQ(area2.list, (std::vector<AreaObject*>{a, b}));
    // The grab point keeps its place under the mouse: area x 105 + 20 scroll - 5.
    EXPECT_EQ(std::make_tuple(a->x, a->y), std::make_tuple(120, 40));
    EXPECT_EQ(std::make_tuple(b->x, b->y), std::make_tuple(170, 40));
    EXPECT_EQ(OutlinesLeft(), 0);
    // Without this the check above would also pass if no outline had ever been drawn.
    EXPECT_FALSE(Outlines().empty());
}

TEST_F(ObjectAreaTest, RefusingWindowsLeaveTheObjectsWhereTheyWere) {
    AreaObject* a = area1.Add(10, 10, 30, 20, 0, 1);
    // Neither this window nor the next has an area view, so a drag must turn them down without
    // one.
    AreaWindow other{4, nullptr, 500, 400, 200, 200};
    AreaWindow arrange{kArrangeWindowType, nullptr, 800, 400, 200, 200};
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> moves;
        bool lock_second;
    };
    for (const Case& c : {Case{"other type", {{100, 100}, {550, 450}}, false},
                          Case{"arrange without position", {{100, 100}, {850, 450}}, false},
                          Case{"locked area", {{100, 100}, {600, 50}}, true},
                          Case{"outside every window", {{100, 100}, {450, 350}}, false}}) {
        SCOPED_TRACE(c.name);
        view2.locked = c.lock_second;
        Script script;
        script.held = true;
        script.moves = c.moves;
        SpecDragObjectAcrossWindows(&win1, {&win1, &win2, &other, &arrange}, 15, 15, script.Mouse(), 0);
        // The cases share a, so each one relies on the one before having left it at (10, 10).
        EXPECT_EQ(std::make_tuple(a->x, a->y), std::make_tuple(10, 10));
        EXPECT_EQ(area1.drops + area2.drops, 0);
        EXPECT_EQ(area1.list.size(), 1u);
        EXPECT_EQ(OutlinesLeft(), 0);
    }
}

TEST_F(ObjectAreaTest, DragWithinTheWindowMovesTheSelectionOnlyWhenHeld) {
    AreaObject* a = area1.Add(10, 10, 30, 20, 0, 1);
    Script script;
    script.moves = {{40, 40}};
    // still_held answers false, so this is a click and no drag starts.
    SpecDragObjectAcrossWindows(&win1, {&win1}, 15, 15, script.Mouse(), 0); // released at once
    EXPECT_EQ(a->x, 10);
    script.held = true;
    script.at = 0;
    EXPECT_EQ(SpecDragObjectAcrossWindows(&win1, {&win1}, 15, 15, script.Mouse(), 2), 0); // mode 2
    EXPECT_EQ(a->x, 10);
    // The script is not rewound after the mode 2 call. The move to 35 (10 + 40 - 15) therefore
    // also shows that mode 2 took no position from the mouse.
    SpecDragObjectAcrossWindows(&win1, {&win1}, 15, 15, script.Mouse(), 0);
    EXPECT_EQ(std::make_tuple(a->x, a->y), std::make_tuple(35, 35));
    win1.drag_allowed = false;
    script.at = 0;
    SpecDragObjectAcrossWindows(&win1, {&win1}, 40, 40, script.Mouse(), 0);
    EXPECT_EQ(a->x, 35);
}

TEST_F(ObjectAreaTest, DropTargetModes) {
    AreaObject src, t1, t2, sel;
    sel.selection = 1; // travels with the drag
    ObjectAreaState s;
    s.target_view = &view1;
    struct Case {
        AreaObject* hit;
        AreaObject* previous;
        const ObjectAreaView* source_view;
        int32_t mode;
    };
    // The modes compare the object hit with the previous target: 3 is a first target, 1 the same
    // one again, 4 a change from one to another, 2 a target left behind, 0 nothing to do. The
    // dragged object, a selected object, and anything hit while source and target views differ
    // count as no target.
    for (const Case& c : {Case{&t1, nullptr, &view1, 3}, Case{&t1, &t1, &view1, 1}, Case{&t2, &t1, &view1, 4},
                          Case{nullptr, &t1, &view1, 2}, Case{&src, nullptr, &view1, 0},
                          Case{&t1, nullptr, &view2, 0}, Case{&t1, &t2, &view2, 2}, Case{&sel, nullptr, &view1, 0},
                          Case{&sel, &t1, &view1, 2}}) {
        s.hit = c.hit;
        s.previous_target = c.previous;
        EXPECT_EQ(SpecDropTarget(&s, &src, c.source_view), c.mode);
    }
    s.hit = &t2;
    s.previous_target = &t1;
    t1.selection = 1;
    s.drop_mode = 4;
    // A target is shown through its selection field: mode 4 turns the old one off and the new one
    // on, then remembers the new one for the next step.
    SpecShowDropTarget(&s);
    EXPECT_EQ(std::make_tuple(t1.selection, t2.selection), std::make_tuple(0, 1));
    EXPECT_EQ(s.previous_target, &t2);
}

TEST_F(ObjectAreaTest, DraggingOverAnotherSelectedObjectKeepsItInTheSelection) {
    AreaObject* a = area1.Add(10, 10, 30, 20, 0, 1);
    AreaObject* b = area1.Add(100, 10, 30, 20, 0, 1);
    AreaObject* c = area1.Add(200, 10, 30, 20);
    Script script;
    script.held = true;
    script.moves = {{105, 15}, {205, 15}, {305, 115}}; // over b, over c, then clear of both
    // Were b taken as a drop target, leaving it would clear its selection and it would stay
    // behind. c is a real target at (205, 15), so it ends unselected and unmoved. The others move
    // by 305 - 15 = 290.
    SpecDragObjectAcrossWindows(&win1, {&win1}, 15, 15, script.Mouse(), 0);
    EXPECT_EQ(std::make_tuple(a->selection, b->selection, c->selection), std::make_tuple(1, 1, 0));
    EXPECT_EQ(std::make_tuple(a->x, b->x, c->x), std::make_tuple(300, 390, 200));
    EXPECT_EQ(OutlinesLeft(), 0);
}

TEST_F(ObjectAreaTest, AutoScrollRunsWithTheOutlineRemovedAndTheDropFollowsIt) {
    AreaObject* a = area1.Add(10, 10, 30, 20, 0, 1);
    // Static because the hook cannot capture; set to zero by hand since statics keep their values
    // if the test runs again in one process.
    static int scrolls, shown_while_scrolling;
    scrolls = shown_while_scrolling = 0;
    ObjectAreaHooks().auto_scroll = [](void*, AreaWindow* w, int32_t sx, int32_t) {
        // Adds up the outlines visible at each call, so one call made with an outline on screen is
        // enough to fail the test. Scrolled pixels would carry parts of an outline to places where
        // a second XOR no longer removes them.
        shown_while_scrolling += OutlinesLeft();
        // The hook scrolls within 20 pixels of the right edge, from x 380 on. Of the four
        // positions the three at 390 qualify, which gives 3 scrolls of 10.
        if (sx >= w->left + w->width - 20) w->area->scroll_x += 10, ++scrolls;
    };
    Script script;
    script.held = true;
    script.moves = {{100, 15}, {390, 15}, {390, 15}, {390, 15}};
    SpecDragObjectAcrossWindows(&win1, {&win1}, 15, 15, script.Mouse(), 0);
    EXPECT_EQ(scrolls, 3);
    EXPECT_EQ(shown_while_scrolling, 0);
    EXPECT_EQ(view1.scroll_x, 30);
    EXPECT_EQ(a->x, 390 + 30 - 5);
    EXPECT_EQ(OutlinesLeft(), 0);
}

TEST(HitTestPolyline, SegmentsAndDistances) {
    const int32_t points[] = {0, 0, 100, 0, 100, 50, 200, 80};
    struct Case {
        int32_t x, y, result, distance;
    };
    for (const Case& c : {Case{50, 2, 1, 2}, Case{102, 30, 2, 2}, Case{150, 60, 3, 2}, Case{50, 10, 0, -1},
                          Case{-3, 0, 0, -1}, Case{-2, 0, 1, 0}, Case{104, 30, 0, -1}, Case{103, 30, 2, 3}}) {
        int32_t d = -1;
        EXPECT_EQ(HitTestPolyline(points, 4, 3, c.x, c.y, &d), c.result) << c.x << "," << c.y;
        EXPECT_EQ(d, c.distance) << c.x << "," << c.y;
    }
    // One point makes no segment, so even a click right on it finds nothing.
    EXPECT_EQ(HitTestPolyline(points, 1, 3, 0, 0), 0);
}

} // namespace
