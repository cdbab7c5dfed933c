// The control protocol end to end: a slider in a panel window, driven by window messages, reports
// to a logging plug-in link; the value tip is checked on the window's pixels.
#include "widgets/core/control.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/core/value_control.h"
#include "widgets/core/view_placement.h"

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <QImage>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

constexpr int32_t kW = 240;
constexpr int32_t kH = 160;
constexpr Color kPanelColour = ColorRgb(40, 60, 80);
constexpr Color kTrackColour = ColorRgb(90, 90, 90);

// The placement is filled in a local and returned by value, so the result can go straight into a
// view's constructor.
ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// One message as the link received it. Value reports carry the control's tag as code, the value id
// in a, the value in b, and a flag that is true for a final value. Gesture reports carry a
// negative code and the view id in a: -12 and -13 enclose a tracked drag, -14 and -15 a single
// change, -10 and -11 a hover. Comparing whole vectors of these also checks order and count.
struct Report {
    int32_t code;
    intptr_t a;
    int32_t b;
    bool flag;
    bool operator==(const Report&) const = default;
};

// Lets a failed comparison print readable reports.
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << '{' << r.code << ", " << r.a << ", " << r.b << ", " << r.flag << '}';
}

class LoggingLink : public PluginPanelLink {
public:
    void PluginPanelLinkReceive(const ValuePort& m) override {
        // The message is only a reference for the length of the call, so its fields are copied.
        log.push_back(Report{m.code, m.argA, m.argB, m.Flag0()});
    }
    std::vector<Report> log;
};

// Paints its whole area in one known colour, so both the background captured by the slider and
// pixels restored after a tip can be checked by plain comparison.
class Fill : public View {
public:
    using View::View;
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintTransfer(PixelTransfer{});
        port->SetPaintColor(kPanelColour);
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
};

// A horizontal slider: a grey track with a 4-pixel thumb at the part's position.
class TestSlider : public ValueControl {
public:
    TestSlider(View* parent, const ViewPlacement& p, int32_t tag) : ValueControl(parent, p, tag, 1) {}
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint p) override {
        FloatRect content;
        // Anywhere inside the control counts as part 1, not just the thumb, so a press on the bare
        // track moves the value to the pointer.
        out = ControlContainsPoint(p, nullptr) ? ControlPart{1, 0} : ControlPart{0, 0};
        (void)content;
        return out;
    }
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort* port) override {
        // Counted before the port is checked, so draw calls without a port show up as well.
        ++draws;
        RefPtr<GImage> canvas;
        ControlCopyBackgroundImage(canvas);
        // Reads the canvas's first pixel as a Color. Without a canvas this becomes Color{}, which
        // the tests also use to mean that nothing was seen yet.
        backgroundSeen =
            canvas ? *reinterpret_cast<const Color*>(GImagePixelAddress(*canvas, 0, 0)) : Color{};
        if (!port) return;
        port->SetPaintTransfer(PixelTransfer{});
        port->SetPaintColor(kTrackColour);
        port->FillRect(FloatRect{0, 0, Width(), Height()});
        // The position is the thumb's centre. At x 110 it covers 108 up to 112, so a check at 109
        // falls on it.
        const FloatPoint at = parts[0].position;
        port->SetPaintColor(ColorRgb(250, 80, 40));
        port->FillRect(FloatRect{at.x - 2, 0, at.x + 2, Height()});
    }
    int32_t draws = 0;
    Color backgroundSeen; // the first pixel of the background canvas at the last draw
};

// Builds a host window, a panel root in it, a flat background and a slider above that, then drives
// the slider with window messages. The slider sits at (20, 80) in the panel, so the tests write x
// as 20 plus the local x.
class SliderPanel {
public:
    SliderPanel() {
        WidgetsStateReset();
        static char arg0[] = "widgets_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        // The class stays registered for the whole process while each test makes a new panel, so
        // it is registered only once.
        if (!gui::IsWindowClassRegistered("SliderHost"))
            gui::RegisterWindowClass({"SliderHost", 0, gui::DefWindowProc, 0, nullptr});
        host = gui::CreateWindowEx(0, "SliderHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 40, 40, kW, kH,
                                   nullptr, 0, nullptr);
        ViewPlacement rp;
        root.reset(
            PluginPanelRoot::PluginRootCreate(MakeViewPlacement(rp, 1, 0, 0, kW, kH, 1, 1, 0, 0, 0, 0)));
        // Made before the slider so that it lies under it; the slider's captured background
        // depends on this order.
        new Fill(root.get(), Place(2, 0, 0, kW, kH));
        slider = new TestSlider(root.get(), Place(20, 20, 80, 120, 20), 7);
        // The arguments are value, minimum, maximum and value id. With the track below running
        // from x 10 to 110, one pixel is one value.
        slider->ControlDefineValue(0, 0, 100, 0);
        slider->ValueControlSetTrack(FloatPoint{10, 10}, FloatPoint{110, 10}, FloatPoint{4, 20}, 0);
        slider->ControlSetValueDefault(30, 0);
        slider->linkPort.LinkPortConnect(&link);
        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        // Handles the events left from opening, so that they don't mix with a test's own messages.
        gui::ProcessPendingEvents();
        // Gestures are reported for the control under the pointer.
        root->hoverView = slider;
    }
    ~SliderPanel() {
        // Key states are global, and a test may leave one pressed if it stops early.
        gui::SetKeyStateForTest(gui::VK_CONTROL, false);
        gui::SetKeyStateForTest(gui::VK_SHIFT, false);
        // Reset by hand because link is declared after root: left to member order, link would be
        // destroyed first, while the slider is still connected to it. The root's window also goes
        // before its host.
        root.reset();
        gui::DestroyWindow(host);
        gui::ProcessPendingEvents();
    }
    // Panel coordinates.
    void Down(int32_t x, int32_t y) { Send(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y)); }
    // The left button is always reported as held, so each move is a drag step.
    void Move(int32_t x, int32_t y) { Send(gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(x, y)); }
    void Up(int32_t x, int32_t y) { Send(gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y)); }
    // SendMessage returns after the message has been handled, so the log can be checked straight
    // away.
    void Send(uint32_t m, gui::WPARAM wp, gui::LPARAM lp) { gui::SendMessage(root->Window(), m, wp, lp); }
    // The window's pixel as the window system's colour word; during a press through the
    // control's own port, which holds the window's surface.
    uint32_t Pixel(int32_t x, int32_t y) {
        if (slider->drawPort && slider->drawPort->DeviceContext())
            return gui::GetPixel(slider->drawPort->DeviceContext(), x, y) & 0xFFFFFF;
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(root->Window());
        // The top byte is set, which no masked 24-bit pixel can have, so a failed grab never
        // equals an expected colour.
        if (!grab) return 0xFFFFFFFF;
        const uint32_t p = gui::BitmapPixel(grab, x, y) & 0xFFFFFF;
        gui::DeleteBitmap(grab);
        return p;
    }

    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    // Not owned here; valid only as long as root is.
    TestSlider* slider = nullptr;
    LoggingLink link;
};

// Converts a toolkit colour to the form that Pixel returns.
uint32_t Rgb(Color c) {
    return gui::Rgb(c.red, c.green, c.blue);
}

// These must match the tag and view id that SliderPanel gives its slider.
constexpr int32_t kTag = 7;
constexpr int32_t kViewId = 20;

} // namespace

TEST(Control, OneDragOpensOneGestureAndEndsWithTheFinalReport) {
    SliderPanel panel;
    // Local x 30 on a track from 10 to 110: value 20.
    panel.Down(20 + 30, 90);
    // Local 60 is value 50. The later move to local 300 lies past the track's end and is clamped
    // to 100.
    panel.Move(20 + 60, 90);
    panel.Move(20 + 60, 91); // the same value: no report
    panel.Move(20 + 300, 90);
    panel.Up(20 + 300, 90);
    // The release sends 100 again, this time with the flag set, although the value hasn't changed:
    // a receiver learns from this which value is final. The gesture's end comes after it.
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{-12, kViewId, 0, true},
                                                   {kTag, 0, 20, false},
                                                   {kTag, 0, 50, false},
                                                   {kTag, 0, 100, false},
                                                   {kTag, 0, 100, true},
                                                   {-13, kViewId, 0, true}}));
    // The press value is the one held before the drag began, 0 here, not the one set by the press.
    EXPECT_EQ(panel.slider->ControlGetPressValue(0), 0);
    EXPECT_TRUE(panel.root->PluginRootValuesChanged());
    EXPECT_EQ(WidgetsState().control.pressActive, 0);
    // The release must end offscreen drawing and drop the captured background.
    EXPECT_FALSE(panel.slider->ControlIsDrawingOffscreen());
    EXPECT_FALSE(panel.slider->backgroundImage);
    // The thumb was redrawn at once: it shows at the track's end.
    EXPECT_EQ(panel.Pixel(20 + 109, 85), gui::Rgb(250, 80, 40));

    // A value that clamps to the current one sends nothing.
    panel.link.log.clear();
    EXPECT_FALSE(panel.slider->ControlSetValueFromUser(500, true, true, false, 0, 1));
    EXPECT_TRUE(panel.link.log.empty());
}

TEST(Control, DrawingFindsThePanelUnderTheControl) {
    SliderPanel panel;
    // A paint of the whole panel: the slider's background is captured from what lies under it.
    gui::InvalidateRect(panel.root->Window(), nullptr, false);
    // Paints at once instead of waiting for the event loop, so the slider has drawn before the
    // next check.
    gui::UpdateWindow(panel.root->Window());
    EXPECT_EQ(panel.slider->backgroundSeen, kPanelColour);
    EXPECT_FALSE(panel.slider->backgroundImage);
    // A press builds it from the other views and keeps it until the release.
    panel.slider->backgroundSeen = Color{};
    // backgroundSeen was just cleared, so the colour found below can only come from a draw made
    // during this press.
    panel.Down(20 + 30, 90);
    ASSERT_TRUE(panel.slider->backgroundImage);
    EXPECT_EQ(panel.slider->backgroundSeen, kPanelColour);
    panel.Up(20 + 30, 90);
    EXPECT_FALSE(panel.slider->backgroundImage);
}

TEST(Control, KeyStepsAndCtrlResetAreDiscreteGestures) {
    SliderPanel panel;
    EXPECT_FALSE(panel.slider->ViewKeyChar('+')); // no press yet
    // Keys act only after the control has been pressed. This press also sets the value to 20, from
    // which the key steps start.
    panel.Down(20 + 30, 90);
    panel.Up(20 + 30, 90);
    panel.link.log.clear();
    panel.Send(gui::WM_CHAR, '+', 1);
    panel.Send(gui::WM_CHAR, '-', 1);
    panel.Send(gui::WM_CHAR, '-', 1);
    // Each key is a gesture of its own with a final value, so 20 goes to 21, back to 20 and on to
    // 19 in three separate groups.
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{-14, kViewId, 0, true},
                                                   {kTag, 0, 21, true},
                                                   {-15, kViewId, 0, true},
                                                   {-14, kViewId, 0, true},
                                                   {kTag, 0, 20, true},
                                                   {-15, kViewId, 0, true},
                                                   {-14, kViewId, 0, true},
                                                   {kTag, 0, 19, true},
                                                   {-15, kViewId, 0, true}}));

    // Ctrl-press: back to the default, no tracking.
    panel.link.log.clear();
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    // A tracking press at local 90 would give 80. With Ctrl held the value goes to the default of
    // 30 instead, and the following moves are ignored.
    panel.Down(20 + 90, 90);
    panel.Move(20 + 100, 90);
    panel.Up(20 + 100, 90);
    gui::SetKeyStateForTest(gui::VK_CONTROL, false);
    EXPECT_EQ(panel.slider->ControlGetValue(0), 30);
    EXPECT_EQ(panel.link.log,
              (std::vector<Report>{{-14, kViewId, 0, true}, {kTag, 0, 30, true}, {-15, kViewId, 0, true}}));

    // With reset disabled the Ctrl-press tracks.
    panel.link.log.clear();
    panel.slider->ControlSetResetEnabled(false);
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    panel.Down(20 + 90, 90);
    panel.Up(20 + 90, 90);
    EXPECT_EQ(panel.slider->ControlGetValue(0), 80);
    EXPECT_EQ(panel.link.log.front(), (Report{-12, kViewId, 0, true}));
}

TEST(Control, ShiftPressScalesTheDragAboutThePressPoint) {
    SliderPanel panel;
    // The 100-pixel track now covers 1000 values, so an ordinary drag of 30 pixels would change
    // the value by 300. The fine drag below changes it by 10.
    panel.slider->ControlDefineValue(0, 0, 1000, 0);
    gui::SetKeyStateForTest(gui::VK_SHIFT, true);
    panel.Down(20 + 60, 90); // local 60: value 500
    // Shift is let go before the move, yet the drag stays fine: the mode is chosen at the press
    // and lasts until the release.
    gui::SetKeyStateForTest(gui::VK_SHIFT, false);
    EXPECT_EQ(panel.slider->ControlGetValue(0), 500);
    panel.Move(20 + 90, 90); // 30 pixels at a third of a step per pixel, 10 values per 100 pixels
    EXPECT_EQ(panel.slider->ControlGetValue(0), 510);
    panel.Up(20 + 90, 90);
    panel.Down(20 + 90, 90); // fine mode ended with the release
    // Back to the ordinary scale: local 90 is 80 pixels along the track, which gives 800.
    EXPECT_EQ(panel.slider->ControlGetValue(0), 800);
    panel.Up(20 + 90, 90);
}

TEST(Control, FloatValuesTruncateAndReportWithoutAGesture) {
    SliderPanel panel;
    // The third argument is false, so the value is set to 40 without a report.
    panel.slider->ControlSetValueFromUser(40, false, false, false, 0, 1);
    // 40.9 is cut to 40, which is already the value, and is still reported. Next, -3.5 is clamped
    // to 0 and its fourth argument sets the report's flag. Id 5 doesn't exist, so that call
    // returns false and sends nothing.
    EXPECT_TRUE(panel.slider->ControlSetValueFromFloat(40.9f, true, true, false, 0, 0));
    EXPECT_TRUE(panel.slider->ControlSetValueFromFloat(-3.5f, false, true, true, 0, 0));
    EXPECT_FALSE(panel.slider->ControlSetValueFromFloat(1.0f, false, true, true, 5, 0));
    EXPECT_EQ(panel.slider->ControlGetValue(0), 0);
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{kTag, 0, 40, false}, {kTag, 0, 0, true}}));
}

TEST(Control, AControlWithoutTagSendsGesturesAndHoverButNoValues) {
    SliderPanel panel;
    // A tag of 0 silences value reports only. The control still tracks, as the value of 30 at
    // local 40 shows below.
    panel.slider->tag = 0;
    const FloatPoint p{50, 90};
    // State 0 sends the hover's start and state 1 adds nothing. State 2 ends the hover, but sends
    // nothing during a press and has to be given again after the release.
    panel.slider->ViewSetHoverState(&p, 0);
    panel.slider->ViewSetHoverState(&p, 1);
    panel.Down(20 + 30, 90);
    panel.slider->ViewSetHoverState(&p, 2); // held back while pressed
    panel.Move(20 + 40, 90);
    panel.Up(20 + 40, 90);
    panel.slider->ViewSetHoverState(&p, 2);
    EXPECT_EQ(panel.slider->ControlGetValue(0), 30);
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{-10, kViewId, 0, true},
                                                   {-12, kViewId, 0, true},
                                                   {-13, kViewId, 0, true},
                                                   {-11, kViewId, 0, true}}));
}

TEST(Control, ValueTipShowsBesideThePointerAndLeavesAtTheRelease) {
    SliderPanel panel;
    panel.slider->ControlSetValueTip(true, 0);
    panel.slider->ControlSetValueTipShift(15, -15);
    panel.slider->ControlSetValueText("50", 0);
    // Value 50 puts the part at local x 60; the box's top-left is (60 + 15, 0 - 15) local.
    panel.Down(20 + 60, 90);
    // The slider's origin (20, 80) is added to the local corner (75, -15), giving (95, 65). The
    // points checked lie above y 80, outside the slider, so what shows there without the tip is
    // the panel's colour.
    const int32_t boxX = 20 + 75, boxY = 80 - 15;
    const uint32_t inside = panel.Pixel(boxX + 40, boxY + 7); // right of the text
    const uint32_t frameLine = panel.Pixel(boxX + 20, boxY);
    EXPECT_NE(inside, Rgb(kPanelColour));
    // No channel of the panel's colour exceeds 80, so a value above 200 can only come from the
    // tip.
    EXPECT_GT(inside >> 16, 200u); // a white wash over the panel
    EXPECT_EQ(frameLine, 0u);
    // A move of the box puts the panel back where the old box no longer lies.
    panel.Move(20 + 100, 90);
    // The box now starts at local 115, panel x 135. This point at x 97 lay in the old box and is
    // left of the new one.
    EXPECT_EQ(panel.Pixel(boxX + 2, boxY + 7), Rgb(kPanelColour));
    panel.Up(20 + 100, 90);
    // Both points lie where the last box was, one inside and one on its top line, so the release
    // must have restored the fill and the frame.
    EXPECT_EQ(panel.Pixel(20 + 115 + 20, boxY + 7), Rgb(kPanelColour));
    EXPECT_EQ(panel.Pixel(20 + 115 + 20, boxY), Rgb(kPanelColour));
}

// What each drag step draws through the control's held port reaches the screen with the event
// loop's next pass, not only at the release.
TEST(Control, EveryDragStepReachesTheScreen) {
    SliderPanel panel;
    // The process id keeps test runs at the same time from overwriting each other's picture.
    const std::string shot =
        std::filesystem::temp_directory_path() / ("control_drag_" + std::to_string(::getpid()) + ".png");
    // Reads the real screen and not the control's port, because the port would also show drawing
    // that hasn't been presented yet. The point is given in panel coordinates and converted to
    // screen coordinates first.
    auto screen = [&](int32_t x, int32_t y) {
        EXPECT_TRUE(gui::GrabScreenToPng(shot));
        const QImage image(QString::fromStdString(shot));
        gui::Point at{x, y};
        gui::ClientToScreen(panel.root->Window(), &at);
        const QRgb p = image.pixel(at.x, at.y);
        return gui::Rgb(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
    };
    panel.Down(20 + 60, 90);
    gui::ProcessPendingEvents();
    int32_t before = 60;
    // The steps go both ways and end with a move of one pixel, the smallest change that must still
    // appear.
    for (int32_t to : {30, 90, 50, 51}) {
        panel.Move(20 + to, 90);
        gui::ProcessPendingEvents();
        EXPECT_EQ(screen(20 + to, 90), gui::Rgb(250, 80, 40)) << "thumb at " << to;
        // The thumb is 4 pixels wide, so after a small move such as 50 to 51 it still covers its
        // old centre, and the track colour can't be expected there.
        if (std::abs(to - before) > 4) {
            EXPECT_EQ(screen(20 + before, 90), Rgb(kTrackColour)) << "left " << before;
        }
        before = to;
    }
    panel.Up(20 + 51, 90);
    std::filesystem::remove(shot);
}

TEST(Control, APressWithoutAWindowPortTracksNothing) {
    WidgetsStateReset();
    static char arg0[] = "widgets_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv)); // the engine's regions need the GUI layer, not a window
    // The root is opened below without PluginRootCreateWindow, so the slider has no window port to
    // draw through when it is pressed.
    ViewPlacement rp;
    std::unique_ptr<PluginPanelRoot> root(
        PluginPanelRoot::PluginRootCreate(MakeViewPlacement(rp, 1, 0, 0, kW, kH, 1, 1, 0, 0, 0, 0)));
    auto* slider = new TestSlider(root.get(), Place(20, 20, 80, 120, 20), kTag);
    // Starts at 10 because the press at local 60 would give 50, so any tracking would show in the
    // value.
    slider->ControlDefineValue(10, 0, 100, 0);
    slider->ValueControlSetTrack(FloatPoint{10, 10}, FloatPoint{110, 10}, FloatPoint{4, 20}, 0);
    LoggingLink link;
    slider->linkPort.LinkPortConnect(&link);
    root->ViewOpen(true, true, true);
    root->hoverView = slider;
    PanelInputEvent e{1, 0, 0, 20 + 60, 90, 0};
    slider->ViewMouseButton(e, true, 1);
    // Taken after the press, which may draw; the count must then stay the same through the drag
    // and the release.
    const int32_t drawsAfterPress = slider->draws;
    e.x = 20 + 90;
    slider->ViewMouseDrag(e);
    slider->ViewMouseButton(e, false, 1);
    EXPECT_EQ(slider->ControlGetValue(0), 10);
    EXPECT_EQ(slider->draws, drawsAfterPress);
    // Not even the gesture's start and end are sent.
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(WidgetsState().control.pressActive, 0);
}

TEST(Control, ValuesByIdFollowTheConstructorsAndDefinitions) {
    // The last argument asks for two values, which get the ids 0 and 1 and share the range 0 to
    // 127.
    Control stepped(nullptr, 3, 1, -1, 0, 127, 2);
    EXPECT_EQ(stepped.ControlGetValueCount(), 2);
    EXPECT_EQ(stepped.ControlGetValue(0), 0);
    EXPECT_EQ(stepped.ControlGetValue(1), 0);
    EXPECT_EQ(stepped.ControlGetValueMax(1), 127);
    EXPECT_EQ(stepped.ViewAsControl(), &stepped);

    stepped.ControlDefineValue(500, -5, 40, 9); // absent: continuous, clamped
    EXPECT_EQ(stepped.ControlGetValue(9), 40);
    EXPECT_EQ(stepped.ControlFindValue(9)->stepCount, 0);
    // Ids 9 and 1 now share parameter 12. The search finds id 1, although 9 was given the
    // parameter first.
    stepped.ControlSetValueParam(12, 9);
    stepped.ControlSetValueParam(12, 1);
    int32_t found = -1;
    EXPECT_TRUE(stepped.ControlFindValueByParam(12, found));
    EXPECT_EQ(found, 1);

    // ControlFirstValueId starts the walk and must succeed before the loop asks for ids; value 9
    // comes last.
    ASSERT_TRUE(stepped.ControlFirstValueId());
    std::vector<int32_t> ids;
    while (stepped.ControlHasMoreValueIds())
        ids.push_back(stepped.ControlNextValueId());
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 9}));

    // Absent ids answer 0 or "" and change nothing.
    EXPECT_EQ(stepped.ControlGetValueSpan(4), 0);
    EXPECT_EQ(stepped.ControlGetValueFullText(4), "");
    EXPECT_FALSE(stepped.ControlSetValueFromUser(3, false, true, false, 4, 1));
    stepped.ControlSetValueText("12.5", 9);
    // Text and unit are joined as they are, so the unit has to bring its own leading space.
    stepped.ControlSetValueUnit(" dB", 9);
    EXPECT_EQ(stepped.ControlGetValueFullText(9), "12.5 dB");

    // Attaching shares the value; attaching none to an id takes its value away.
    RefPtr<ControlValue> shared;
    ControlValueCreate(shared, "Gain", "dB", 0, 10, 0);
    // Returns false although the value was attached, as the count of 2 shows: one reference here
    // and one in the control. The next call, which removes an existing value, returns true.
    EXPECT_FALSE(stepped.ControlAttachValue(shared, 4));
    EXPECT_EQ(shared->RefCount(), 2u);
    EXPECT_TRUE(stepped.ControlAttachValue(nullptr, 4));
    EXPECT_EQ(stepped.ControlFindValue(4), nullptr);
    EXPECT_FALSE(stepped.ControlFindValueByParam(77, found));

    // No shift is set in this test, so the -15 comes from the default.
    stepped.ControlSetValueTip(true, 0);
    FloatPoint tip;
    EXPECT_EQ(stepped.ControlGetValueTipPosition(tip).y, -15.0f);
}
