// The view tree: listeners, the three-valued states, geometry, scrolling, hit testing, placement
// and drawing into images.
#include "widgets/core/image_port.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view.h"
#include "widgets/core/view_placement.h"

#include "graphics/ports.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace mizar::widgets;
using mizar::graphics::Color;
using mizar::graphics::ColorRgb;
using mizar::graphics::GImage;
using mizar::graphics::ImageFormat;
using mizar::graphics::IntRect;
using mizar::graphics::RefPtr;

namespace {

ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t shown = 1,
                    uint8_t enabled = 1) {
    ViewPlacement p;
    return MakeViewPlacement(p, id, x, y, w, h, shown, enabled, 1, 1, 0, 0);
}

// A view that fills its frame with one colour and counts what reaches it.
class Patch : public View {
public:
    Patch(View* parent, const ViewPlacement& p, Color c = ColorRgb(200, 40, 40))
        : View(parent, p), colour(c) {}
    void ViewOnDrawContent(DrawPort* port) override {
        ++drawn;
        port->SetPaintColor(colour);
        port->SetPaintTransfer(mizar::graphics::PixelTransfer{});
        port->FillRect(FloatRect{0, 0, Width() - 1, Height() - 1});
    }
    void ViewOnBroadcastFloat(float x) override { got = x; }
    bool ViewIsOpaque() override { return opaque; }
    Color colour;
    int drawn = 0;
    float got = 0;
    bool opaque = false;
};

class Listener : public ViewListener {
public:
    explicit Listener(bool answer, std::vector<int32_t>* log = nullptr, int* deaths = nullptr)
        : answer_(answer), log_(log), deaths_(deaths) {}
    ~Listener() override {
        if (deaths_) ++*deaths_;
    }
    bool ViewListenerHandle(int32_t code, void*) override {
        ++calls;
        if (log_) log_->push_back(code);
        return answer_;
    }
    int calls = 0;

private:
    bool answer_;
    std::vector<int32_t>* log_;
    int* deaths_;
};

// A root without a window: enough for trees, states and geometry.
std::unique_ptr<PluginPanelRoot> MakeRoot(int32_t w = 200, int32_t h = 100) {
    static char arg0[] = "widgets_tests";
    static char* argv[] = {arg0, nullptr};
    mizar::gui::GuiStartup(1, argv); // the root sets the cursor
    // No sticky edge: a size change of the root is all size.
    ViewPlacement p;
    MakeViewPlacement(p, 1, 10, 20, w, h, 1, 1, 0, 0, 0, 0);
    return std::unique_ptr<PluginPanelRoot>(PluginPanelRoot::PluginRootCreate(p));
}

} // namespace

TEST(ViewNotifier, CallsEveryListenerAndAnswersTheAnd) {
    View v;
    EXPECT_TRUE(v.ViewNotify(-1, nullptr));
    Listener no(false), yes(true);
    v.ViewAddListener(&no, nullptr);
    v.ViewAddListener(&yes, nullptr);
    EXPECT_FALSE(v.ViewNotify(-1, nullptr));
    EXPECT_EQ(no.calls, 1);
    EXPECT_EQ(yes.calls, 1);

    // Inserted before an anchor, appended for an anchor that is not in the list; owned ones
    // die with the view.
    int deaths = 0;
    Listener borrowed(true); // not owned: left alone
    {
        View owner;
        auto* first = new Listener(true, nullptr, &deaths);
        owner.ViewAddListener(first, nullptr, true);
        EXPECT_EQ(first->notifier, &owner);
        auto* stray = new Listener(true, nullptr, &deaths);
        Listener notThere(true);
        owner.ViewAddListener(stray, &notThere, true);
        ASSERT_EQ(owner.Listeners()->size(), 2u);
        EXPECT_EQ((*owner.Listeners())[1], stray);
        auto* front = new Listener(true, nullptr, &deaths);
        owner.ViewAddListener(front, first, true);
        EXPECT_EQ((*owner.Listeners())[0], front);
        owner.ViewAddListener(&borrowed, nullptr);
    }
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(borrowed.calls, 0);
}

TEST(View, VisibilityAndEnableFollowTheParent) {
    auto root = MakeRoot();
    auto* parent = new Patch(root.get(), Place(2, 0, 0, 50, 50));
    auto* child = new Patch(parent, Place(3, 5, 5, 10, 10));
    ASSERT_TRUE(root->ViewOpen(true, true, true));
    EXPECT_EQ(child->visibility, 2);

    child->ViewHide(false);
    EXPECT_EQ(child->visibility, 1); // wanted, parent shown
    parent->ViewHide(false);
    EXPECT_EQ(parent->visibility, 1);
    parent->ViewShow(false);
    EXPECT_EQ(child->visibility, 2);

    // Shown under a hidden parent: 1 until the parent shows.
    root->ViewHide(false);
    EXPECT_EQ(root->visibility, 0);
    EXPECT_EQ(parent->visibility, 1);
    child->ViewShow(false);
    EXPECT_EQ(child->visibility, 1);
    root->ViewShow(false);
    EXPECT_EQ(child->visibility, 2);

    // Enabling under a disabled parent changes nothing.
    parent->ViewDisable(false);
    EXPECT_EQ(parent->enableState, 1);
    EXPECT_EQ(child->enableState, 1);
    root->ViewDisable(false);
    std::vector<int32_t> log;
    Listener l(true, &log);
    child->ViewAddListener(&l, nullptr);
    child->ViewSetEnabled(2, false);
    EXPECT_EQ(child->enableState, 1);
    EXPECT_TRUE(log.empty());
    root->ViewEnable(false);
    EXPECT_EQ(child->enableState, 2);
    EXPECT_EQ(log, (std::vector<int32_t>{ViewEvent::Enable}));

    // A placement with shown 0 stays hidden through the open.
    auto* hidden = new Patch(root.get(), Place(4, 60, 0, 10, 10, 0));
    root->ViewOpen(true, true, true);
    EXPECT_EQ(hidden->visibility, 0);
}

TEST(View, BroadcastsReachEveryDescendantAboveEpsilon) {
    auto root = MakeRoot();
    auto* a = new Patch(root.get(), Place(2, 0, 0, 50, 50));
    auto* b = new Patch(a, Place(3, 0, 0, 5, 5));
    root->ViewBroadcastFloat(1e-8f);
    EXPECT_EQ(b->got, 0.0f);
    root->ViewBroadcastFloat(0.5f);
    EXPECT_EQ(a->got, 0.5f);
    EXPECT_EQ(b->got, 0.5f);

    View* found = nullptr;
    b->id = 2;
    EXPECT_TRUE(root->ViewFindChildById(2, found));
    EXPECT_EQ(found, a);
    root->id = 2;
    EXPECT_TRUE(root->ViewFindChildById(2, found));
    EXPECT_EQ(found, root.get());
}

TEST(View, HitTestingEdgesZeroWidthAndFront) {
    auto root = MakeRoot();
    auto* a = new Patch(root.get(), Place(2, 10, 10, 20, 20));
    auto* flat = new Patch(root.get(), Place(3, 40, 10, 0, 20));
    flat->frame = flat->hotRect = flat->visibleRect = FloatRect{40, 10, 40, 30}; // zero width, not replaced
    auto* b = new Patch(root.get(), Place(4, 20, 20, 20, 20));
    root->ViewOpen(true, true, true);
    View* hit = nullptr;
    struct Case {
        FloatPoint p;
        View* expected;
    } cases[] = {{{10, 10}, a},       {{29.9f, 15}, a}, {{30, 15}, nullptr},
                 {{15, 30}, nullptr}, {{25, 25}, b},    {{40, 15}, nullptr}};
    for (const Case& c : cases) {
        hit = nullptr;
        const bool got = [&] {
            for (size_t i = root->children.size(); i-- > 0;)
                if (root->children[i]->ViewHitTest(c.p, hit, false, false)) return true;
            return false;
        }();
        EXPECT_EQ(got ? hit : nullptr, c.expected) << c.p.x << "," << c.p.y;
    }
    // Brought to the front, a is the first hit where both overlap.
    a->ViewBringToFront();
    EXPECT_EQ(root->children.back(), a);
    EXPECT_EQ(root->viewList.back(), a);
    ASSERT_TRUE(root->ViewHitTest(FloatPoint{25, 25}, hit, false, false));
    EXPECT_EQ(hit, a);

    RefPtr<GImage> image;
    flat->ViewRenderToImage(image, ImageFormat::Bgra32);
    EXPECT_FALSE(image);
    EXPECT_EQ(flat->drawn, 0);
}

TEST(View, ScrollingClampsAndMovesDirectChildren) {
    auto root = MakeRoot(300, 200);
    auto* pane = new View(root.get(), Place(2, 0, 0, 100, 50));
    pane->contentSize = FloatPoint{250, 50};
    auto* inner = new View(pane, Place(3, 10, 0, 10, 10));
    auto* deeper = new View(inner, Place(4, 0, 0, 5, 5));
    root->ViewOpen(true, true, true);
    FloatPoint delta;
    pane->ViewScroll(ScrollRequest{ScrollFlag::ToX, 30, 0, 0}, delta);
    EXPECT_EQ(pane->scrollOffset.x, -30);
    EXPECT_EQ(delta.x, -30);
    EXPECT_EQ(inner->frame.left, -20);
    EXPECT_EQ(deeper->frame.left, 10); // grandchildren stay
    pane->ViewScroll(ScrollRequest{ScrollFlag::ToX, 400, 0, 0}, delta);
    EXPECT_EQ(pane->scrollOffset.x, -150);
    EXPECT_EQ(delta.x, -120);

    // A listener can cancel a scroll that asks to be announced.
    Listener veto(false);
    pane->ViewAddListener(&veto, nullptr);
    pane->ViewScroll(ScrollRequest{ScrollFlag::LeftEdge, 0, 0, 1}, delta);
    EXPECT_EQ(delta.x, 0);
    EXPECT_EQ(pane->scrollOffset.x, -150);

    auto* small = new View(root.get(), Place(5, 0, 60, 100, 50));
    small->contentSize = FloatPoint{40, 20};
    small->ViewScroll(ScrollRequest{ScrollFlag::ToX | ScrollFlag::StepDown, 30, 0, 0}, delta);
    EXPECT_EQ(small->scrollOffset.x, 0);
    EXPECT_EQ(small->scrollOffset.y, 0);
}

TEST(View, StickyEdgesAndPlacingOnce) {
    auto root = MakeRoot(200, 100);
    ViewPlacement p;
    auto* corner = new View(root.get(), MakeViewPlacement(p, 2, 150, 70, 40, 20, 1, 1, 0, 0, 1, 1));
    auto* stretch = new View(root.get(), MakeViewPlacement(p, 3, 10, 10, 50, 20, 1, 1, 1, 1, 1, 0));
    auto* plain = new View(root.get(), MakeViewPlacement(p, 4, 10, 40, 10, 10, 1, 1, 0, 0, 0, 0));
    auto* nested = new View(stretch, Place(5, 5, 5, 4, 4));
    root->ViewOpen(true, true, true);
    EXPECT_EQ(nested->frame.left, 15); // placed in its parent's content
    root->ViewResizeBy(FloatPoint{30, 10}, false);
    EXPECT_EQ(corner->frame.left, 180);
    EXPECT_EQ(corner->frame.top, 80);
    EXPECT_EQ(corner->Width(), 40);
    EXPECT_EQ(stretch->Width(), 80);
    EXPECT_EQ(stretch->frame.top, 10);
    EXPECT_EQ(plain->Width(), 40); // no sticky edge: the whole delta is size
    // A second layout does not move placed views again.
    root->ViewOpen(true, true, true);
    EXPECT_EQ(nested->frame.left, 15);
    std::vector<int32_t> log;
    Listener l(true, &log);
    plain->ViewAddListener(&l, nullptr);
    plain->ViewResizeBy(FloatPoint{0, 0}, false);
    plain->ViewOffsetBy(FloatPoint{0, 0});
    EXPECT_TRUE(log.empty());
}

TEST(ViewPlacement, MakeFillsTheRecord) {
    ViewPlacement p;
    MakeViewPlacement(p, 9, 28, 87, 156, 16, 1, 1, 1, 1, 0, 0);
    EXPECT_EQ(p.frame.left, 28);
    EXPECT_EQ(p.frame.top, 87);
    EXPECT_EQ(p.frame.right, 184);
    EXPECT_EQ(p.frame.bottom, 103);
    EXPECT_EQ(p.contentSize.x, 156);
    EXPECT_EQ(p.sizeHintC.y, 16);
    EXPECT_EQ(p.sizeHintA.x, 156);
    MakeViewPlacement(p, 9, 5, 5, 0, 16, 1, 1, 1, 1, 0, 0);
    p.sizeHintC = FloatPoint{30, 12};
    View v(nullptr, p);
    EXPECT_EQ(v.frame.left, 0);
    EXPECT_EQ(v.frame.right, 30);
    EXPECT_EQ(v.frame.bottom, 12);
}

TEST(View, RendersIntoAnImageOfItsRoundedSize) {
    View lone;
    Patch patch(nullptr, Place(1, 0, 0, 10, 3), ColorRgb(0, 100, 200));
    patch.frame.right = 10.5f;
    patch.visibility = 2;
    RefPtr<GImage> image;
    patch.ViewRenderToImage(image, ImageFormat::Bgra32);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 11);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(*reinterpret_cast<Color*>(mizar::graphics::GImagePixelAddress(*image, 9, 2)),
              ColorRgb(0, 100, 200));
    patch.visibility = 1;
    patch.ViewRenderToImage(image, ImageFormat::Bgra32);
    ASSERT_TRUE(image);
    for (int32_t x = 0; x < 11; ++x)
        EXPECT_EQ(reinterpret_cast<Color*>(mizar::graphics::GImagePixelAddress(*image, x, 1))->alpha, 0);
}

TEST(View, DestroyedViewsLeaveNoPointersBehind) {
    auto root = MakeRoot();
    auto* group = new View(root.get(), Place(2, 0, 0, 100, 100));
    auto* a = new Patch(group, Place(3, 0, 0, 10, 10));
    auto* b = new Patch(group, Place(4, 20, 0, 10, 10));
    ASSERT_EQ(root->viewList.size(), 3u);
    root->captured = a;
    root->hoverView = a;
    root->focusView = b;
    root->targetView = b;
    root->markedView = a;
    delete a;
    EXPECT_EQ(group->children.size(), 1u);
    EXPECT_EQ(root->captured, nullptr);
    EXPECT_EQ(root->hoverView, nullptr);
    EXPECT_EQ(root->markedView, nullptr);
    group->ViewDeleteChildren();
    EXPECT_EQ(root->focusView, nullptr);
    EXPECT_EQ(root->targetView, nullptr);
    EXPECT_EQ(root->viewList.size(), 1u);

    // A subtree built detached joins the registry when it is attached.
    auto* loose = new View(nullptr, Place(5, 0, 0, 10, 10));
    auto* leaf = new View(loose, Place(6, 0, 0, 5, 5));
    EXPECT_EQ(leaf->root, nullptr);
    group->ViewAddChild(loose);
    EXPECT_EQ(leaf->root, root.get());
    EXPECT_TRUE(root->IsRegistered(leaf));
    group->ViewRemoveChild(loose);
    EXPECT_FALSE(root->IsRegistered(leaf));
    delete loose;
    EXPECT_EQ(root->viewList.size(), 1u);
}

TEST(PanelRoot, RoutesPressesOnceAndCharactersToTheTarget) {
    auto root = MakeRoot();
    struct Button : Patch {
        using Patch::Patch;
        void ViewOnMouseButton(const PanelInputEvent&, bool down, intptr_t) override {
            (down ? downs : ups)++;
        }
        bool ViewOnKeyChar(int32_t c) override {
            keys.push_back(c);
            return true;
        }
        void ViewOnFocusChanged(int32_t r) override { focus.push_back(r); }
        void ViewOnMouseDrag(const PanelInputEvent&) override { ++drags; }
        int downs = 0, ups = 0, drags = 0;
        std::vector<int32_t> keys, focus;
    };
    auto* button = new Button(root.get(), Place(2, 10, 10, 20, 20));
    root->ViewOpen(true, true, true);
    PanelInputEvent e;
    e.x = 15;
    e.y = 15;
    root->SinkMouseDown(e, 1);
    e.x = 16;
    root->SinkMouseDown(e, 1); // a drag while held
    root->SinkMouseUp(e, 1);
    root->SinkMouseUp(e, 1);
    EXPECT_EQ(button->downs, 1);
    EXPECT_EQ(button->drags, 1);
    EXPECT_EQ(button->ups, 1);
    EXPECT_EQ(root->targetView, button);
    EXPECT_EQ(button->focus, (std::vector<int32_t>{0}));
    e.kind = PanelEventChar;
    e.code = 'x';
    EXPECT_TRUE(root->PluginRootDispatchEvent(e));
    EXPECT_EQ(button->keys, (std::vector<int32_t>{'x'}));

    // A press outside every child captures the root; characters then go nowhere.
    e.x = 150;
    e.y = 80;
    root->SinkMouseDown(e, 1);
    EXPECT_EQ(root->captured, root.get());
    EXPECT_EQ(root->targetView, nullptr);
    EXPECT_EQ(button->focus, (std::vector<int32_t>{0, 2}));
    root->SinkMouseUp(e, 1);
    e.kind = PanelEventChar;
    EXPECT_FALSE(root->PluginRootDispatchEvent(e));

    // The first point counts as a move; after a reset (0, 0) does not.
    auto fresh = MakeRoot();
    EXPECT_TRUE(fresh->PluginRootRecordMouse(FloatPoint{3, 4}));
    EXPECT_FALSE(fresh->PluginRootRecordMouse(FloatPoint{3, 4}));
    fresh->PluginRootReset();
    EXPECT_FALSE(fresh->PluginRootRecordMouse(FloatPoint{0, 0}));
}

TEST(PanelRoot, CursorCodesMapToShapes) {
    auto root = MakeRoot();
    root->PluginRootSetCursor(-3);
    EXPECT_EQ(mizar::gui::CursorSystemId(mizar::gui::GetCursor()), mizar::gui::IDC_HELP);
    EXPECT_EQ(root->cursorCode, -3);
    mizar::gui::SetCursor(mizar::gui::LoadSystemCursor(mizar::gui::IDC_WAIT));
    root->PluginRootSetCursor(-3); // the same code again does nothing
    EXPECT_EQ(mizar::gui::CursorSystemId(mizar::gui::GetCursor()), mizar::gui::IDC_WAIT);
    root->PluginRootSetCursor(7);
    EXPECT_EQ(mizar::gui::CursorSystemId(mizar::gui::GetCursor()), mizar::gui::IDC_ARROW);
    EXPECT_EQ(root->userData2, 7u);
}

TEST(PanelRoot, AreaRedrawOfAnOpaqueViewDrawsOnlyItsContent) {
    auto root = MakeRoot();
    auto* back = new Patch(root.get(), Place(2, 0, 0, 100, 100), ColorRgb(10, 10, 10));
    auto* front = new Patch(root.get(), Place(3, 10, 10, 20, 20), ColorRgb(250, 250, 0));
    auto* over = new Patch(root.get(), Place(4, 15, 15, 20, 20), ColorRgb(0, 250, 0));
    root->ViewOpen(true, true, true);
    RefPtr<GImage> image = mizar::graphics::GImageCreateSized(100, 100, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = mizar::graphics::GfxPortOpenOffscreen(image);
    front->opaque = true;
    EXPECT_EQ(root->ViewDrawArea(port.get(), nullptr, front, true), 1);
    EXPECT_EQ(front->drawn, 1);
    EXPECT_EQ(back->drawn, 0);
    EXPECT_EQ(over->drawn, 0);
    front->opaque = false;
    EXPECT_EQ(root->ViewDrawArea(port.get(), nullptr, front, true), 3);
    EXPECT_EQ(back->drawn, 1);
    EXPECT_EQ(over->drawn, 1);
}

// A view that draws another area while it is drawn walks the list again inside the outer walk,
// and one it deletes meanwhile is passed over by the outer walk, which goes on after it.
TEST(PanelRoot, AreaWalksNestAndPassOverViewsTakenOffMeanwhile) {
    auto root = MakeRoot();
    struct Nester : Patch {
        using Patch::Patch;
        void ViewOnDrawContent(DrawPort* port) override {
            Patch::ViewOnDrawContent(port);
            if (!nested || !port) return;
            nested = false;
            const FloatRect area{100, 0, 200, 100};
            inner = root->ViewDrawArea(port, &area, nullptr, true);
            delete doomed;
            doomed = nullptr;
        }
        bool nested = true;
        int32_t inner = 0;
        View* doomed = nullptr;
    };
    auto* first = new Nester(root.get(), Place(2, 0, 0, 50, 50));
    auto* doomed = new Patch(root.get(), Place(3, 10, 10, 20, 20));
    auto* right = new Patch(root.get(), Place(4, 120, 10, 20, 20));
    auto* last = new Patch(root.get(), Place(5, 20, 20, 20, 20));
    first->doomed = doomed;
    root->ViewOpen(true, true, true);
    RefPtr<GImage> image = mizar::graphics::GImageCreateSized(200, 100, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = mizar::graphics::GfxPortOpenOffscreen(image);
    // The whole panel: the first, the inner walk's one view on the right, then the right and the
    // last ones again outside; the deleted one never.
    EXPECT_EQ(root->ViewDrawArea(port.get(), nullptr, nullptr, true), 3);
    EXPECT_EQ(first->inner, 1);
    EXPECT_EQ(first->drawn, 1);
    EXPECT_EQ(right->drawn, 2);
    EXPECT_EQ(last->drawn, 1);
    // A second walk reuses what the first kept and sees the list as it is now.
    EXPECT_EQ(root->ViewDrawArea(port.get(), nullptr, nullptr, true), 3);
    EXPECT_EQ(right->drawn, 3);
    EXPECT_EQ(last->drawn, 2);
}

TEST(View, RegionPassDrawsThroughAnImagePortAtTheFrame) {
    auto root = MakeRoot(60, 40);
    struct RegionPatch : View {
        using View::View;
        void ViewOnDrawRegionContent(ImagePort* port) override {
            port->SetPaintColor(ColorRgb(9, 99, 199));
            port->paintTransfer.mode = mizar::graphics::TransferMode::Copy;
            port->Renderer()->FillSpan(0, 0, 3, 255);
        }
    };
    auto* group = new View(root.get(), Place(2, 10, 10, 40, 20));
    auto* leaf = new RegionPatch(group, Place(3, 5, 5, 10, 10));
    root->ViewOpen(true, true, true);
    RefPtr<GImage> image = mizar::graphics::GImageCreateSized(60, 40, ImageFormat::Bgra32);
    mizar::graphics::GImageFill(*image, Color{0, 0, 0, 0}, mizar::graphics::ChannelMask::All);
    RefPtr<ImagePort> port = ImagePortCreate(image);
    root->ViewDrawRegion(port.get());
    auto at = [&](int32_t x, int32_t y) {
        return *reinterpret_cast<Color*>(mizar::graphics::GImagePixelAddress(*image, x, y));
    };
    EXPECT_EQ(at(15, 15), ColorRgb(9, 99, 199));
    EXPECT_EQ(at(17, 15), ColorRgb(9, 99, 199));
    EXPECT_EQ(at(18, 15).alpha, 0);
    EXPECT_EQ(port->clip.Extents(), (IntRect{15, 15, 25, 25}));
    // Hidden: neither it nor its children draw.
    group->ViewHide(false);
    mizar::graphics::GImageFill(*image, Color{0, 0, 0, 0}, mizar::graphics::ChannelMask::All);
    root->ViewDrawRegion(port.get());
    EXPECT_EQ(at(15, 15).alpha, 0);
    EXPECT_EQ(leaf->visibility, 1);
}

TEST(View, ScrollAreaBeyondTheVisibleWidthMovesOnlyTheOffset) {
    auto root = MakeRoot(300, 200);
    auto* pane = new View(root.get(), Place(2, 0, 0, 100, 50));
    pane->contentSize = FloatPoint{400, 50};
    root->ViewOpen(true, true, true);
    pane->ViewScrollArea(ScrollFlag::ToX, 150, 0, true); // no window: nothing is copied, no crash
    EXPECT_EQ(pane->scrollOffset.x, -150);
    pane->ViewScrollArea(ScrollFlag::StepRight, 0, 0, true);
    EXPECT_EQ(pane->scrollOffset.x, -149);
}

TEST(PanelRoot, HoverEntersStaysAndLeaves) {
    auto root = MakeRoot();
    struct Hover : View {
        using View::View;
        void ViewOnHoverChanged(const FloatPoint*, int32_t r) override { requests.push_back(r); }
        std::vector<int32_t> requests;
    };
    auto* a = new Hover(root.get(), Place(2, 0, 0, 20, 20));
    auto* b = new Hover(root.get(), Place(3, 40, 0, 20, 20));
    root->ViewOpen(true, true, true);
    root->PluginRootTrackHover({5, 5});
    EXPECT_EQ(a->hoverState, 2);
    root->PluginRootTrackHover({6, 5});
    EXPECT_EQ(a->hoverState, 1);
    root->PluginRootTrackHover({45, 5});
    EXPECT_EQ(a->hoverState, 0);
    EXPECT_EQ(b->hoverState, 2);
    root->PluginRootTrackHover({100, 80});
    EXPECT_EQ(root->hoverView, nullptr);
    EXPECT_EQ(a->requests, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(b->requests, (std::vector<int32_t>{0, 2}));
    // A disabled view is not entered, but one already hovered keeps the hover when disabled.
    b->ViewDisable(false);
    root->PluginRootTrackHover({45, 5});
    EXPECT_EQ(root->hoverView, nullptr);
    root->PluginRootTrackHover({5, 5});
    a->ViewDisable(false);
    root->PluginRootTrackHover({6, 6});
    EXPECT_EQ(a->hoverState, 1);
}
