// The panel window under synthetic messages: the event records its sink gets, the paint and
// drawing scopes, the parent's share of unconsumed keys, and the popup menu.
#include "widgets/core/panel_window.h"

#include "graphics/ports.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace mizar::widgets;
using mizar::graphics::ColorRgb;
using mizar::graphics::DrawPort;
namespace gui = mizar::gui;

namespace {

// One event as the sink saw it, without its time. Times differ from run to run, so they are kept
// apart and a whole sequence can be compared with ==.
struct Seen {
    uint32_t kind;
    intptr_t code;
    int32_t x, y;
    uint32_t extra;
    bool operator==(const Seen&) const = default;
};

struct ParentMessage {
    uint32_t message;
    gui::WPARAM wparam;
    gui::LPARAM lparam;
};

// HostProc is a plain function with no access to the fixture, so the log is a static that both can
// reach. It outlives each test, which is why SetUp clears it.
std::vector<ParentMessage>& ParentLog() {
    static std::vector<ParentMessage> log;
    return log;
}

gui::LRESULT HostProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    // Logs what the panel passes up, then still lets the default handling run.
    if (m == gui::WM_CHAR || m == gui::WM_KEYDOWN) ParentLog().push_back({m, wp, lp});
    return gui::DefWindowProc(w, m, wp, lp);
}

// Records every handler call; paints through the paint scope as the root would.
class RecordingSink : public InputSink {
public:
    explicit RecordingSink(PluginPanelWindow& window) : window_(window) {}

    bool SinkMouseDown(const PanelInputEvent& e, int32_t) override { return Note(e); }
    bool SinkMouseUp(const PanelInputEvent& e, int32_t) override { return Note(e); }
    bool SinkMouseMove(const PanelInputEvent& e) override { return Note(e); }
    bool SinkActivate(const PanelInputEvent& e) override { return Note(e); }
    // The answer decides whether the panel hands the character on: false, the default here, sends
    // it to the parent.
    bool SinkCharacter(const PanelInputEvent& e) override {
        Note(e);
        return consumeCharacters;
    }
    bool SinkPaint(const PanelInputEvent& e) override {
        Note(e);
        // Opens one paint scope after another within a single paint event. With no rectangles set,
        // the event is recorded and nothing is drawn.
        for (const gui::Rect& r : paintRects) {
            DrawPort* port = nullptr;
            // A refused begin opened no scope, so the loop must skip the matching end.
            if (!window_.PluginWindowBeginPaint(port, r, 1)) {
                ++refusedPaints;
                continue;
            }
            // Each paint its own colour, so a blit of this paint cannot be mistaken for an earlier one.
            const mizar::graphics::Color colour = mizar::graphics::ColorRgb(
                paintColour.red, paintColour.green, uint8_t(paintColour.blue - paints));
            // Kept in the packed form that GetPixel returns. With blue 230, the first paint has
            // 230 and the second 229, so the window tells which paint it shows.
            lastColour = gui::Rgb(colour.red, colour.green, colour.blue);
            port->SetPaintColor(colour);
            port->FillClip(colour);
            // The inner begin must hand out the port already in use, and its end must clear the
            // inner pointer while one scope stays open, hence a count of 1.
            if (nested) {
                DrawPort* inner = nullptr;
                EXPECT_TRUE(window_.PluginWindowBeginPaint(inner, r, 1));
                EXPECT_EQ(inner, port);
                window_.PluginWindowEndPaint(inner);
                EXPECT_EQ(inner, nullptr);
                EXPECT_EQ(window_.PaintCount(), 1);
                // The window should still show older content at this point. This paint's colour in
                // it would mean that the inner end had already copied the image.
                if (SurfacePixel(1, 1) == lastColour) innerEndBlitted = true;
            }
            window_.PluginWindowEndPaint(port);
            ++paints;
        }
        return true;
    }

    // Reads from the window, not from the offscreen image, so it shows what has actually been
    // blitted.
    uint32_t SurfacePixel(int32_t x, int32_t y) {
        gui::HDC dc = gui::GetDC(window_.Window());
        uint32_t p = gui::GetPixel(dc, x, y);
        gui::ReleaseDC(window_.Window(), dc);
        return p;
    }

    // Appends to both lists together, so times[i] belongs to seen[i]. The constant true lets the
    // mouse and activate handlers report the event as handled.
    bool Note(const PanelInputEvent& e) {
        times.push_back(e.time);
        seen.push_back({e.kind, e.code, e.x, e.y, e.extra});
        return true;
    }

    std::vector<Seen> seen;
    std::vector<uint32_t> times;
    bool consumeCharacters = false;
    std::vector<gui::Rect> paintRects;
    mizar::graphics::Color paintColour = ColorRgb(200, 30, 40);
    bool nested = false;
    int paints = 0;
    // Begins that returned false; together with paints it accounts for every rectangle tried.
    int refusedPaints = 0;
    bool innerEndBlitted = false;
    // Colour of the latest accepted paint. Tests compare with this rather than paintColour,
    // because blue drops by one per paint and the number of paints can vary.
    uint32_t lastColour = 0;

private:
    PluginPanelWindow& window_;
};

// Gives each test a hidden host with an open panel and a recording sink. Tests that read pixels
// must show the host and the panel themselves.
class PanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "widgets_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("PanelHost"))
            gui::RegisterWindowClass({"PanelHost", 0, HostProc, 0, nullptr});
        host =
            gui::CreateWindowEx(0, "PanelHost", "host", gui::WS_POPUP, 30, 30, 320, 420, nullptr, 0, nullptr);
        ASSERT_NE(host, nullptr);
        // The rectangle holds edges, not a size: 10 to 310 and 10 to 410 make a panel of 300 by
        // 400, whose last pixel is 299, 399.
        panel.PluginWindowOpen(host, gui::Rect{10, 10, 310, 410});
        ASSERT_NE(panel.Window(), nullptr);
        panel.PluginWindowSetSink(&sink);
        ParentLog().clear();
        // The key states set for tests are not part of the fixture, so a modifier left down by one
        // test would turn up in the next one's events.
        gui::SetKeyStateForTest(gui::VK_SHIFT, false);
        gui::SetKeyStateForTest(gui::VK_CONTROL, false);
        gui::SetKeyStateForTest(gui::VK_MENU, false);
    }
    // Closes the panel while its parent still exists, then destroys the hosts. Draining the queue
    // last keeps leftover messages from reaching the next test.
    void TearDown() override {
        panel.PluginWindowClose();
        if (gui::IsWindow(other)) gui::DestroyWindow(other);
        gui::DestroyWindow(host);
        gui::Msg m;
        while (gui::PeekMessage(&m)) {
        }
    }
    gui::LRESULT Send(uint32_t message, gui::WPARAM wp, gui::LPARAM lp) {
        return gui::SendMessage(panel.Window(), message, wp, lp);
    }
    // Showing the windows may already paint. Invalidating and updating then forces a paint before
    // this returns, so callers can expect at least one paint but not an exact number.
    void ShowAndPaint() {
        gui::ShowWindow(host, gui::SW_SHOW);
        panel.PluginWindowShow(true);
        gui::ProcessPendingEvents();
        gui::InvalidateRect(panel.Window(), nullptr, false);
        gui::UpdateWindow(panel.Window());
    }

    gui::HWND host = nullptr;
    gui::HWND other = nullptr;
    PluginPanelWindow panel;
    // Must stay below panel: members are initialised in declaration order and the sink takes a
    // reference to it.
    RecordingSink sink{panel};
};

constexpr gui::WPARAM kLeft = gui::MK_LBUTTON;

} // namespace

// Moves with the left button held arrive as further press records, not as moves. The button-up
// also gives up the capture, and that must not add a second release.
TEST_F(PanelWindowTest, PressDragReleaseGiveOneReleaseEach) {
    Send(gui::WM_MOUSEMOVE, 0, gui::MakeLParam(1, 2));
    Send(gui::WM_LBUTTONDOWN, kLeft, gui::MakeLParam(5, 6));
    Send(gui::WM_MOUSEMOVE, kLeft, gui::MakeLParam(7, 8));
    // A captured drag can leave the window. The -3 travels in a 16-bit half of the parameter and
    // must come back negative, not as 65533.
    Send(gui::WM_MOUSEMOVE, kLeft, gui::MakeLParam(-3, 9));
    Send(gui::WM_LBUTTONUP, 0, gui::MakeLParam(-3, 9));
    Send(gui::WM_MOUSEMOVE, 0, gui::MakeLParam(4, 4));
    const std::vector<Seen> expected{{PanelEventMove, 0, 1, 2, 0},     {PanelEventPress, 0, 5, 6, 0},
                                     {PanelEventPress, 0, 7, 8, 0},    {PanelEventPress, 0, -3, 9, 0},
                                     {PanelEventRelease, 0, -3, 9, 0}, {PanelEventMove, 0, 4, 4, 0}};
    EXPECT_EQ(sink.seen, expected);
    EXPECT_EQ(gui::GetCapture(), nullptr);

    // Right and middle buttons give nothing.
    sink.seen.clear();
    Send(gui::WM_RBUTTONDOWN, gui::MK_RBUTTON, gui::MakeLParam(1, 1));
    Send(gui::WM_RBUTTONUP, 0, gui::MakeLParam(1, 1));
    Send(gui::WM_MBUTTONDOWN, gui::MK_MBUTTON, gui::MakeLParam(1, 1));
    EXPECT_TRUE(sink.seen.empty());
}

TEST_F(PanelWindowTest, CaptureLostGivesOneReleaseAtTheLastPosition) {
    other = gui::CreateWindowEx(0, "PanelHost", "other", gui::WS_POPUP, 400, 30, 50, 50, nullptr, 0, nullptr);
    Send(gui::WM_LBUTTONDOWN, kLeft, gui::MakeLParam(5, 6));
    Send(gui::WM_MOUSEMOVE, kLeft, gui::MakeLParam(20, 30));
    ASSERT_EQ(gui::GetCapture(), panel.Window());
    // Giving the capture to another window takes it from the panel in the middle of the drag.
    gui::SetCapture(other);
    // Press, drag and release make three records. The release carries 20, 30 from the last move,
    // not 5, 6 from the press.
    ASSERT_EQ(sink.seen.size(), 3u);
    EXPECT_EQ(sink.seen.back(), (Seen{PanelEventRelease, 0, 20, 30, 0}));
    // Moves are plain moves again; a late button-up still releases.
    Send(gui::WM_MOUSEMOVE, 0, gui::MakeLParam(21, 31));
    EXPECT_EQ(sink.seen.back().kind, PanelEventMove);
    // The drag is already over, but the button-up is reported with its own position, bringing the
    // total to five: three from before, the move and this release.
    Send(gui::WM_LBUTTONUP, 0, gui::MakeLParam(22, 32));
    EXPECT_EQ(sink.seen.back(), (Seen{PanelEventRelease, 0, 22, 32, 0}));
    EXPECT_EQ(sink.seen.size(), 5u);
    // The other window still holds the capture; it is dropped so that the next press starts from a
    // clean state.
    gui::ReleaseCapture();

    // Hiding the panel while pressed ends the drag the same way.
    sink.seen.clear();
    gui::ShowWindow(host, gui::SW_SHOW);
    panel.PluginWindowShow(true);
    Send(gui::WM_LBUTTONDOWN, kLeft, gui::MakeLParam(2, 3));
    // No button-up is sent, so the release comes from hiding alone and uses the press position 2,
    // 3.
    panel.PluginWindowShow(false);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen.back(), (Seen{PanelEventRelease, 0, 2, 3, 0}));
}

TEST_F(PanelWindowTest, CharactersAndWheelReachTheParentWhenNotConsumed) {
    // The character code is read as a signed byte: 200 - 256 = -56. The parent receives that value
    // widened to 32 bits, 0xFFFFFFC8, while the 3 in the other parameter passes through unchanged.
    Send(gui::WM_CHAR, 200, 3);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0], (Seen{PanelEventChar, -56, 0, 0, 0}));
    ASSERT_EQ(ParentLog().size(), 1u);
    EXPECT_EQ(ParentLog()[0].message, gui::WM_CHAR);
    EXPECT_EQ(ParentLog()[0].wparam, gui::WPARAM(uint32_t(int32_t(-56))));
    EXPECT_EQ(ParentLog()[0].lparam, 3);

    // Toward the user '-', away '+', each once.
    Send(gui::WM_MOUSEWHEEL, gui::WPARAM(uint16_t(int16_t(-120))) << 16, 0);
    Send(gui::WM_MOUSEWHEEL, gui::WPARAM(120) << 16, 0);
    ASSERT_EQ(ParentLog().size(), 3u);
    EXPECT_EQ(ParentLog()[1].wparam, gui::WPARAM('-'));
    EXPECT_EQ(ParentLog()[1].lparam, 1);
    EXPECT_EQ(ParentLog()[2].wparam, gui::WPARAM('+'));
    EXPECT_EQ(sink.seen.back().code, '+');

    // Now the sink keeps characters, so neither the typed one nor the wheel's '+' may lengthen the
    // parent's log.
    sink.consumeCharacters = true;
    Send(gui::WM_CHAR, 'a', 1);
    Send(gui::WM_MOUSEWHEEL, gui::WPARAM(120) << 16, 0);
    EXPECT_EQ(ParentLog().size(), 3u);

    // Key-down messages go by a different rule: this one reaches the parent although the sink is
    // consuming characters.
    Send(gui::WM_KEYDOWN, gui::VK_LEFT, 1);
    ASSERT_EQ(ParentLog().size(), 4u);
    EXPECT_EQ(ParentLog()[3].message, gui::WM_KEYDOWN);

    // Without a sink the character still goes on to the parent.
    panel.PluginWindowSetSink(nullptr);
    Send(gui::WM_CHAR, 'q', 1);
    EXPECT_EQ(ParentLog().back().wparam, gui::WPARAM('q'));
}

TEST_F(PanelWindowTest, DispatchMovesByTheOriginAndReadsTheModifiers) {
    // The origin is subtracted from each position: 10 - 2 = 8 and 10 - (-1) = 11.
    sink.originX = 2;
    sink.originY = -1;
    gui::SetKeyStateForTest(gui::VK_SHIFT, true);
    gui::SetKeyStateForTest(gui::VK_MENU, true);
    // The message itself names Shift alone, yet Alt is expected too, so the modifiers have to come
    // from the key state.
    Send(gui::WM_MOUSEMOVE, gui::MK_SHIFT, gui::MakeLParam(10, 10));
    EXPECT_EQ(sink.seen.back(), (Seen{PanelEventMove, 0, 8, 11, ModifierShift | ModifierAlt}));
    gui::SetKeyStateForTest(gui::VK_MENU, false);
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    // Activation has no position of its own and starts from 0, 0, which the same subtraction turns
    // into -2, 1. Shift is still down from above.
    Send(gui::WM_ACTIVATE, 1, 0);
    EXPECT_EQ(sink.seen.back(), (Seen{PanelEventActivate, 0, -2, 1, ModifierShift | ModifierCtrl}));

    // The dispatcher's answers by kind, and the release time it keeps.
    PanelInputEvent e;
    e.time = 1234;
    const struct {
        uint32_t kind;
        bool answer;
    } kinds[] = {{0, true},  {1, true},  {2, true},  {4, false},
                 {5, false}, {7, false}, {8, false}, {99, false}};
    // One event is reused with just its kind changed. Kind 99 stands for a value the dispatcher
    // does not handle, which must be answered with false.
    for (const auto& k : kinds) {
        e.kind = k.kind;
        EXPECT_EQ(sink.PluginRootDispatchEvent(e), k.answer) << k.kind;
    }
    // The kinds tried include a release, whose event time the sink keeps.
    EXPECT_EQ(sink.lastReleaseTime, 1234u);
}

TEST_F(PanelWindowTest, SizeMessagesReachTheSizeHook) {
    struct Got {
        float w = 0, h = 0;
        int calls = 0;
    } got;
    // The hook is a plain function pointer, so the lambda captures nothing and gets its target
    // through the context argument.
    panel.PluginWindowSetSink(
        &sink,
        [](void* c, FloatPoint s, int32_t flag) {
            auto* g = static_cast<Got*>(c);
            g->w = s.x;
            g->h = s.y;
            // Adds 1 when the flag is 0, so the expected count of 1 checks the flag along with the
            // call.
            g->calls += flag == 0;
        },
        &got);
    // The low half carries the width and the high half the height.
    Send(gui::WM_SIZE, 0, gui::MakeLParam(120, 80));
    EXPECT_EQ(got.calls, 1);
    EXPECT_FLOAT_EQ(got.w, 120);
    EXPECT_FLOAT_EQ(got.h, 80);
}

TEST_F(PanelWindowTest, PaintWithoutUpdateRegionDrawsNothing) {
    sink.paintRects = {gui::Rect{0, 0, 300, 400}};
    // Nothing was invalidated, so there is no area to paint. The sink still receives the event,
    // with the window handle as its code, but the begin refuses and leaves the open count at 0.
    Send(gui::WM_PAINT, 0, 0);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].kind, PanelEventPaint);
    EXPECT_EQ(sink.seen[0].code, reinterpret_cast<intptr_t>(panel.Window()));
    EXPECT_EQ(sink.paints, 0);
    EXPECT_EQ(sink.refusedPaints, 1);
    EXPECT_EQ(panel.PaintCount(), 0);
}

TEST_F(PanelWindowTest, NestedPaintsShareOnePortAndOnlyTheLastEndBlits) {
    PanelOffscreenImage() = nullptr;
    sink.paintRects = {gui::Rect{0, 0, 300, 400}};
    sink.nested = true;
    sink.paintColour = ColorRgb(10, 120, 230);
    // The checks while the scope is open run inside SinkPaint; those below see the window after
    // the outer end.
    ShowAndPaint();
    ASSERT_GE(sink.paints, 1);
    EXPECT_FALSE(sink.innerEndBlitted);
    EXPECT_EQ(sink.SurfacePixel(1, 1), sink.lastColour);
    // With 1, 1 above, the last pixel of the 300 by 400 panel shows that the blit covered the
    // window from corner to corner.
    EXPECT_EQ(sink.SurfacePixel(299, 399), sink.lastColour);
    EXPECT_EQ(panel.PaintCount(), 0);
}

TEST_F(PanelWindowTest, TheSharedOffscreenImageOnlyGrows) {
    PanelOffscreenImage() = nullptr;
    // The first rectangle needs 300 by 200, the second 100 by 400. Keeping the larger of each side
    // gives 300 by 400; an image remade for the second would be 100 wide.
    sink.paintRects = {gui::Rect{0, 0, 300, 200}, gui::Rect{0, 0, 100, 400}};
    ShowAndPaint();
    ASSERT_GE(sink.paints, 2);
    ASSERT_TRUE(PanelOffscreenImage());
    EXPECT_EQ(PanelOffscreenImage()->width, 300);
    EXPECT_EQ(PanelOffscreenImage()->height, 400);
}

TEST_F(PanelWindowTest, ImmediateDrawingShowsAtTheLastEnd) {
    gui::ShowWindow(host, gui::SW_SHOW);
    panel.PluginWindowShow(true);
    DrawPort* port = nullptr;
    // Draws outside any paint event. The second begin joins the open scope and returns the same
    // port, without narrowing or widening the rectangle.
    ASSERT_TRUE(panel.PluginWindowBeginDrawRect(port, gui::Rect{50, 60, 70, 90}));
    DrawPort* again = nullptr;
    ASSERT_TRUE(panel.PluginWindowBeginDraw(again));
    EXPECT_EQ(again, port);
    // Window coordinates land in place although the offscreen image starts at the rectangle.
    port->SetPaintColor(ColorRgb(0, 200, 0));
    port->SetPaintTransfer(mizar::graphics::PixelTransfer{});
    port->FillRect(mizar::graphics::FloatRect{40, 50, 80, 100}); // cut to the rectangle
    panel.PluginWindowEndDraw(again);
    // One scope is still open after the inner end, so the green must not be on the window yet.
    EXPECT_NE(sink.SurfacePixel(55, 65), gui::Rgb(0, 200, 0));
    panel.PluginWindowEndDrawRect(port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(sink.SurfacePixel(50, 60), gui::Rgb(0, 200, 0));
    // The right and bottom edges are exclusive: 69, 89 is the last pixel drawn, while 70 and 49
    // lie just outside although the fill covered them.
    EXPECT_EQ(sink.SurfacePixel(69, 89), gui::Rgb(0, 200, 0));
    EXPECT_NE(sink.SurfacePixel(70, 89), gui::Rgb(0, 200, 0));
    EXPECT_NE(sink.SurfacePixel(49, 60), gui::Rgb(0, 200, 0));

    // A new scope without a rectangle covers the window, so a spot outside the earlier rectangle
    // can be drawn.
    ASSERT_TRUE(panel.PluginWindowBeginDraw(port));
    port->SetPaintColor(ColorRgb(0, 0, 200));
    port->FillRect(mizar::graphics::FloatRect{2, 3, 4, 5});
    panel.PluginWindowEndDraw(port);
    EXPECT_EQ(sink.SurfacePixel(3, 4), gui::Rgb(0, 0, 200));
    EXPECT_EQ(panel.DrawCount(), 0);
}

TEST_F(PanelWindowTest, CoordinatesTruncateAndConvert) {
    gui::ShowWindow(host, gui::SW_SHOW);
    panel.PluginWindowShow(true);
    gui::ProcessPendingEvents();
    gui::Point origin{0, 0};
    gui::ClientToScreen(panel.Window(), &origin);
    // The fraction is cut toward zero before converting: 3.9 becomes 3 and -0.7 becomes 0, where
    // rounding down would give -1. The way back therefore yields 3 and 0, not the starting values.
    FloatPoint p{3.9f, -0.7f};
    panel.PluginWindowLocalToScreen(p);
    EXPECT_FLOAT_EQ(p.x, float(origin.x + 3));
    EXPECT_FLOAT_EQ(p.y, float(origin.y));
    panel.PluginWindowScreenToLocal(p);
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 0);
}

TEST_F(PanelWindowTest, PopupMenuAnswersTheChosenItem) {
    PanelMenu menu;
    // An item with id 0 is a valid choice, so the popup answers with an item pointer and null is
    // left to mean that nothing was chosen.
    PanelMenuItem* zero = menu.Append(0, "Zero");
    // The entry without text still takes a place, which makes "Off" the fourth.
    menu.Append(5, "");
    PanelMenu sub;
    PanelMenuItem* deep = sub.Append(9, "Deep");
    menu.Append(77, "More", &sub);
    PanelMenuItem* off = menu.Append(3, "Off");
    off->SetEnabled(false);

    gui::ShowWindow(host, gui::SW_SHOW);
    panel.PluginWindowShow(true);
    // Sets the answer in advance, as no user is there to pick. Commands count the entries from 1,
    // so 1 is "Zero" whatever its id, and 0 means no choice.
    gui::ChoosePopupCommandForTest(1);
    EXPECT_EQ(PluginPanelPopupMenu(menu, panel.Window(), FloatPoint{10, 10}, -1), zero);
    gui::ChoosePopupCommandForTest(0);
    EXPECT_EQ(PluginPanelPopupMenu(menu, panel.Window(), FloatPoint{10, 10}, -1), nullptr);
    gui::ChoosePopupCommandForTest(4); // disabled: the menu closes without a choice
    EXPECT_EQ(PluginPanelPopupMenu(menu, panel.Window(), FloatPoint{10, 10}, -1), nullptr);
    // The search goes by id and descends into submenus. The entry that merely opens a submenu is
    // not found under its own id 77.
    EXPECT_EQ(PanelMenuFindItem(menu, 9), deep);
    EXPECT_EQ(PanelMenuFindItem(menu, 77), nullptr);

    // The check marks and greying of the built menu.
    gui::HMENU built = PanelPopupMenuBuild(menu, 0);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(gui::GetMenuItemCount(built), 4);
    EXPECT_TRUE(gui::GetMenuState(built, 1, gui::MF_BYCOMMAND) & gui::MF_CHECKED);
    EXPECT_TRUE(gui::GetMenuState(built, 4, gui::MF_BYCOMMAND) & gui::MF_GRAYED);
    gui::DestroyMenu(built);

    // A press held when the popup opens ends with a release.
    Send(gui::WM_LBUTTONDOWN, kLeft, gui::MakeLParam(4, 4));
    gui::ChoosePopupCommandForTest(0);
    // The popup takes over the mouse, so the panel would not see the button-up. The drag has to
    // end at 4, 4 even though no item is chosen.
    PluginPanelPopupMenu(menu, panel.Window(), FloatPoint{10, 10}, -1);
    EXPECT_EQ(sink.seen.back(), (Seen{PanelEventRelease, 0, 4, 4, 0}));

    // The panel closed while the menu was open: no item comes back.
    gui::HWND window = panel.Window();
    // A zero timer fires when events are next processed, which happens while the popup is open.
    // Command 1 is chosen as well, but the closed window must win and the answer is null.
    QTimer::singleShot(0, [this] { panel.PluginWindowClose(); });
    gui::ChoosePopupCommandForTest(1);
    EXPECT_EQ(PluginPanelPopupMenu(menu, window, FloatPoint{10, 10}, -1), nullptr);
    EXPECT_EQ(panel.Window(), nullptr);
}

TEST_F(PanelWindowTest, EventsCarryTheTimeOfTheirMessage) {
    // Posted rather than sent, because a queued message carries the time that the event has to
    // repeat.
    gui::PostMessage(panel.Window(), gui::WM_MOUSEMOVE, 0, gui::MakeLParam(3, 4));
    gui::Msg m;
    ASSERT_TRUE(gui::PeekMessage(&m, panel.Window()));
    // Dispatching makes this message the current one; its time must reach the sink and still be
    // what GetMessageTime reports afterwards.
    gui::DispatchMessage(&m);
    ASSERT_EQ(sink.times.size(), 1u);
    EXPECT_EQ(sink.times[0], m.time);
    EXPECT_EQ(gui::GetMessageTime(), m.time);
}
