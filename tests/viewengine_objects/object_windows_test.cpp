// The test area shown in two environment editor windows of one song: the views follow the
// windows' contents, and a drag from the first window drops into the second.
#include "viewengine/editor_content.h"
#include "viewengine/object_areas.h"
#include "windows_fixture.h"

#include "platform/gui/messages.h"

#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

constexpr int kEnvironmentTemplate = 16;

struct Field {
    std::vector<std::unique_ptr<AreaObject>> objects;
    std::vector<AreaObject*> list;
    ObjectAreaTable table;
    int drops = 0;
    Field() {
        table.owner = this;
        table.list = [](void* owner, AreaObject* const** end) -> AreaObject* const* {
            Field* f = static_cast<Field*>(owner);
            *end = f->list.data() + f->list.size();
            return f->list.data();
        };
        table.drop = [](void* owner, AreaDragRecord* d) {
            Field* from = static_cast<Field*>(owner);
            Field* to = static_cast<Field*>(d->target->table->owner);
            ++from->drops;
            std::vector<AreaObject*> keep;
            for (AreaObject* o : from->list) {
                if (o->selection <= 0) {
                    keep.push_back(o);
                    continue;
                }
                o->x = int16_t(o->x + d->dx), o->y = int16_t(o->y + d->dy);
                (to == from ? keep : to->list).push_back(o);
            }
            from->list = keep;
        };
    }
    AreaObject* Add(int16_t x, int16_t y) {
        objects.push_back(std::make_unique<AreaObject>(AreaObject{0, x, y, 40, 20, 0}));
        list.push_back(objects.back().get());
        return objects.back().get();
    }
};

class ObjectWindowsTest : public WindowsTest {
protected:
    // The screen place of a window's client area and the view read from its content.
    AreaWindow Shown(app::WindowRecord* r, ObjectAreaView* view, Field* field) {
        view->table = &field->table;
        SpecAreaViewFromContent(view, EditorWindowOfRecord(r)->content());
        AreaWindow w;
        SpecAreaWindowFromContent(&w, EditorWindowOfRecord(r)->content(), r, view);
        view->width = w.width, view->height = w.height;
        return w;
    }
};

struct Path {
    std::vector<gui::Point> points;
    size_t at = 0;
};

TEST_F(ObjectWindowsTest, ADragIntoTheSecondWindowDropsThere) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::WindowRecord* r1 = OpenWindowOfType(kEnvironmentTemplate, -1);
    app::WindowRecord* r2 = OpenWindowOfType(kEnvironmentTemplate, -1);
    ASSERT_TRUE(r1 && r2);
    ASSERT_NE(r1, r2);
    gui::MoveWindow(r1->window, 0, 0, 400, 300, true);
    gui::MoveWindow(r2->window, 420, 0, 400, 300, true);
    gui::UpdateWindow(r1->window);
    gui::UpdateWindow(r2->window);
    SetContentU32(EditorWindowOfRecord(r2)->content(), content::kHPosition, 30);

    Field f1, f2;
    AreaObject* a = f1.Add(20, 20);
    ObjectAreaView v1, v2;
    AreaWindow w1 = Shown(r1, &v1, &f1), w2 = Shown(r2, &v2, &f2);
    ASSERT_LT(w1.left + w1.width, w2.left) << "the windows lie side by side";
    EXPECT_EQ(w1.content_type, kObjectWindowType);
    // The environment's windows carry the decoration bit of the content flags; it does not
    // stop drags.
    EXPECT_TRUE(ContentFlags(EditorWindowOfRecord(r1)->content()) & content::kDecoration);
    EXPECT_TRUE(w1.drag_allowed);
    EXPECT_EQ(v2.scroll_x, 30);
    EXPECT_EQ(v1.layer, 0) << "a layer not chosen yet shows all";

    Path path;
    path.points = {{w1.left + 40, w1.top + 40}, {w2.left + 10, w2.top + 40}, {w2.left + 60, w2.top + 50}};
    AreaMouse mouse;
    mouse.ctx = &path;
    mouse.still_held = [](void*) { return true; };
    mouse.next = [](void* c, int32_t* x, int32_t* y) {
        Path* p = static_cast<Path*>(c);
        if (p->at >= p->points.size()) return false;
        *x = p->points[p->at].x, *y = p->points[p->at].y;
        ++p->at;
        return true;
    };
    ObjectAreaHooks() = {};
    SpecDragObjectAcrossWindows(&w1, {&w1, &w2}, w1.left + 25, w1.top + 25, mouse, 0);
    EXPECT_TRUE(f1.list.empty());
    ASSERT_EQ(f2.list.size(), 1u);
    EXPECT_EQ(f2.list[0], a);
    // Grabbed 5 px inside; let go at client x 60 of a view scrolled by 30.
    EXPECT_EQ(a->x, 60 + 30 - 5);
    EXPECT_EQ(a->y, 50 - 5);

    // The second window's area grows to take it, and its content learns the extent.
    SpecAreaExtent(&v2, false);
    SpecAreaViewToContent(v2, EditorWindowOfRecord(r2)->content());
    EXPECT_EQ(ContentU32(EditorWindowOfRecord(r2)->content(), area::kExtentWidth), uint32_t(a->x + 40 + 100));
}

// A locked area keeps its objects: no drag starts there.
TEST_F(ObjectWindowsTest, ALockedAreaAllowsNoDrag) {
    ASSERT_NE(OpenFrameAndSong(), nullptr);
    app::WindowRecord* r = OpenWindowOfType(kEnvironmentTemplate, -1);
    ASSERT_NE(r, nullptr);
    ObjectAreaView view;
    view.locked = true;
    AreaWindow w;
    SpecAreaWindowFromContent(&w, EditorWindowOfRecord(r)->content(), r, &view);
    EXPECT_FALSE(w.drag_allowed);
}

} // namespace
