// The mono-synth, poly-synth and sampler panels' controls: one of each in a test panel in a Qt host
// window, painted against reference pictures before and after the quarter turn, and their scripted
// cases (Qt mouse events with Shift and Alt, direct track steps, and animations on a test clock).
#include "fixture.h"
#include "testsupport/checkout_paths.h"

#include "graphics/image_cache.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/native_window.h"
#include "platform/gui/window.h"
#include "testsupport/testsupport.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/arc_controls.h"
#include "widgets/instruments/covered_knob.h"
#include "widgets/instruments/quarter_turn.h"
#include "widgets/instruments/sampler_slider.h"
#include "widgets/instruments/vector_controls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

// ---- the test clock ----

int64_t g_nowMs = 0;
// Stands in for the real clock: a count is one millisecond, matching the 1000 given with it to
// GfxSetClockCounter. Time stands still unless Advance moves g_nowMs, so an animation's state
// depends on the script and not on how fast the machine runs.
int64_t TestCounter() {
    return g_nowMs;
}
void UseTestClock() {
    // Zeroed before the counter is installed, so the first reading is 0 and a case does not
    // inherit the time at which the previous one stopped.
    g_nowMs = 0;
    GfxSetClockCounter(&TestCounter, 1000);
    (void)GfxElapsedMs();
}
// Advances the clock in heartbeats of 20 ms.
void Advance(int32_t ms) {
    // The last step is cut to what is left, so the clock moves by exactly ms: Advance(1600) makes
    // 80 steps of 20, Advance(2) a single step of 2, and zero or less makes none.
    for (int32_t done = 0; done < ms; done += 20) {
        g_nowMs += std::min(20, ms - done);
        // Ticked after the clock has moved, so the timers see the new time in the same step.
        GfxTimersTickAll();
    }
}

// ---- frame strips from plain images ----

CacheKey CacheFrame(RefPtr<GImage> image) {
    // Puts the image into the shared image cache as a layer with one item and returns the key,
    // which is how a FrameStrip names its frames.
    ImageLayerCache& c = ImageCache();
    auto layer = std::make_unique<ImageLayer>();
    layer->AddItem(ImageLayerItem(std::move(image)));
    // The cache's own counter is raised first and then used, so entries made here get serials that
    // follow on from the ones it has handed out.
    const uint32_t serial = ++c.counter;
    CacheKey key(serial, 0x5abc0000u + serial);
    // Set before the key is copied into the entry, so the stored key and the returned one both
    // carry InMemory.
    key.flags = CacheKeyFlags::InMemory;
    c.entries[key.serial] = ImageCacheEntry{key, std::move(layer)};
    return key;
}

// Pixels are tested at their centres, hence the 0.5, and the edge is hard, without blending. At
// size 14 the radius is 7: pixel (0, 6) lies 6.5 from the centre and is filled, the corner (0, 0)
// lies 9.2 away and stays transparent. A thumb of one flat colour can be checked by exact
// comparison.
RefPtr<GImage> DiscImage(int32_t size, Color c) {
    RefPtr<GImage> im = Canvas(size, size, ColorRgba(0, 0, 0, 0));
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            if (std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) <= size / 2.0)
                std::memcpy(GImagePixelAddress(*im, x, y), &c, 4);
    return im;
}

// The strip holds a cache key, not the image, so it can be drawn only while CacheFrame's entry
// remains in the image cache.
FrameStrip OneFrameStrip(int32_t size, Color c) {
    FrameStrip s;
    s.frames.push_back(CacheFrame(DiscImage(size, c)));
    s.frameCount = 1;
    s.currentFrame = 0;
    return s;
}

// A plain filled view, for the quarter turn's ordinary children.
class Swatch : public View {
public:
    Swatch(View* parent, const ViewPlacement& p, Color c) : View(parent, p), colour(c) {}
    // Draws in its own coordinates, from (0, 0) to its size. The transfer is reset first, so that
    // a mode left in the port by an earlier view does not alter the fill.
    void ViewOnDrawContent(DrawPort* port) override {
        if (!port) return;
        port->SetPaintTransfer(PixelTransfer{});
        port->SetPaintColor(colour);
        port->FillRect(FloatRect{0, 0, Width(), Height()});
    }
    Color colour;
};

// Degrees run counter-clockwise from the right, and y grows downward, so the sine is subtracted:
// centre (44, 32), radius 28 and 90 degrees give (44, 4), straight above. The cases use it to find
// points on the controls' scales.
FloatPoint OnCircle(FloatPoint c, float r, float degrees) {
    const float a = degrees * 0.017453292f;
    return FloatPoint{c.x + r * std::cos(a), c.y - r * std::sin(a)};
}

// ExpectPaintsReference requires pictures of exactly this size, so a change here needs new
// reference pictures as well.
constexpr int32_t kSynthPanelW = 600, kSynthPanelH = 440; // fits the virtual screen at the host's place

// One of each control, in the states the reference picture shows.
struct SynthPanel {
    // The order of the steps matters: clock, controls, linked views, opening, then the cover
    // animation and the handle drag, which need an open panel. The cases start from the values set
    // here and reuse the Place positions as panel offsets, so moving a control means changing its
    // cases too.
    SynthPanel() : panel(kSynthPanelW, kSynthPanelH, ColorRgb(200, 200, 205)) {
        UseTestClock();
        View* root = panel.root.get();
        // Value 0 sits at 214 degrees and 127 at 144, a sweep of 70 degrees at radius 69 about
        // (70, 44). The pivot lies to the right of the 40-pixel-wide frame, so only the left part
        // of the circle is in view.
        arc = panel.Add(new SynthPanelControl(root, Place(10, 20, 30, 40, 88), 10, FloatPoint{70, 44}, 69,
                                              214, 144, false));
        // The arguments are the value, its minimum, its maximum and the index of the value within
        // the control.
        arc->ControlDefineValue(63, 0, 127, 0);
        arc->ControlSetImageSlot3("vj1_rad_01");
        // A flat red disc, so the cases can look for pure red at thumbPos. The offset of 7 is half
        // its size and puts the disc's centre on that point.
        arc->thumb = OneFrameStrip(14, ColorRgba(255, 0, 0, 255));
        arc->SynthPanelControlSetThumbOffset(FloatPoint{7, 7});
        // Given in the panel's coordinates: the frame covers 20 to 60 by 30 to 118, and the
        // rectangle keeps three of those sides and raises the top to 15.
        arc->ViewSetHotRect(FloatRect{20, 15, 60, 118}); // the zone above the frame takes presses

        knob = panel.Add(new SynthPanelControl2(root, Place(11, 70, 30, 88, 64), 11, FloatPoint{44, 32}, 28,
                                                225, -45, true));
        knob->ControlDefineValue(1, 0, 10, 0);
        knob->AppearanceSetStateImage(0, "vj1_thumb_02");
        knob->AppearanceSetStateImage(1, "vj1_rad_02");
        knob->SynthPanelControl2SetThumbOffset(FloatPoint{4, 4});

        // Value 0 belongs to the upper thumb and value 1 to the lower. Both run on the line x =
        // 34, from y 123 at value 0 up to y 24 at 127, so one pixel is worth about 1.28.
        range =
            panel.Add(new SynthPanelControl3(root, Place(12, 165, 10, 68, 140), 12, FloatPoint{34, 24},
                                             FloatPoint{34, 123}, FloatPoint{34, 24}, FloatPoint{34, 123}));
        range->AppearanceSetStateImage(0, "vj1_thumb_03");
        range->AppearanceSetStateImage(1, "vj1_thumb_04");
        range->AppearanceSetStateImage(2, "vj1_vert_04");
        range->SynthPanelControl3SetThumbOffset(FloatPoint{10, 10}, 0);
        range->SynthPanelControl3SetThumbOffset(FloatPoint{10, 0}, 1);
        range->ControlSetValueFromUser(90, false, false, false, 0, 0);
        range->ControlSetValueFromUser(40, false, false, false, 1, 0);

        // The pivot lies 73 pixels left of the frame, so the scale is a shallow arc bulging right,
        // through (47, 77) at 0 degrees. Value 127 is at 31 degrees and 0 at -31; index 0 is the
        // upper pointer and index 1 the lower.
        arcRange = panel.Add(new SynthPanelControl4(root, Place(13, 240, 10, 77, 154), 13,
                                                    FloatPoint{-73, 77}, 120, 31, -31, false));
        arcRange->AppearanceSetStateImage(2, "vj1_rad_07");
        arcRange->SynthPanelControl4SetPointer(OneFrameStrip(16, ColorRgba(255, 255, 0, 255)), 0);
        arcRange->SynthPanelControl4SetPointer(OneFrameStrip(16, ColorRgba(255, 0, 255, 255)), 1);
        arcRange->SynthPanelControl4SetThumbOffset(FloatPoint{8, 8}, 0);
        arcRange->SynthPanelControl4SetThumbOffset(FloatPoint{8, 8}, 1);
        arcRange->ControlSetValueFromUser(100, false, false, false, 0, 0);
        arcRange->ControlSetValueFromUser(30, false, false, false, 1, 0);

        covered = panel.Add(
            new CoveredKnob(root, Place(14, 325, 10, 76, 76), 14, FloatPoint{37.5f, 30}, 20, 270, -70, 0));
        covered->ControlDefineValue(3, 0, 20, 0);
        covered->ControlDefineValue(5, 0, 100, 1);
        // Two texts in one string: the box shows the part after the dash, or the part before it
        // while the modifier is held.
        covered->ControlSetValueText("12-34", 1);
        // Bends the scale at value 5, which sits at 120 degrees. Values 0 to 5 take the 150
        // degrees from 270 down to 120, 30 each; values 5 to 20 share the remaining 190 degrees
        // down to -70.
        covered->CoveredKnobSetSplit(120, 5);
        covered->MultiControlSetElementFloatA(11, 0);
        covered->MultiControlSetElementFloatB(18, 0);
        const char* coverKeys[5] = {"vj2_rad_05", "vj2_rad_06", "vj2_cover_01", "vj2_cover_02",
                                    "vj2_cover_mask_01"};
        for (int32_t s = 0; s < 5; ++s)
            covered->AppearanceSetStateImage(s, coverKeys[s]);
        // A press inside this 10 by 10 square at the top left sets value 0 to 4, wherever the knob
        // stands.
        covered->HitZoneListAdd(4, FloatRect{0, 0, 10, 10}, 0);

        ring = panel.Add(
            new PolySynthControl(root, Place(15, 410, 10, 50, 50), 15, FloatPoint{25, 25}, 10, 225, -45, 0));
        ring->ControlDefineValue(70, 0, 100, 0);
        ring->AppearanceSetStateImage(0, "vj2_thumb_01");
        ring->AppearanceSetStateImage(1, "vj2_rad_10");
        ring->AppearanceSetStateImage(2, "vj2_rad_11");
        ring->MultiControlSetElementPoint(FloatPoint{3, 3}, 0);

        // The three points are the corners of the triangle that holds the handle: top right, left,
        // bottom right. Value 0 grows from the left corner to the right edge and reaches its
        // maximum there; value 1 has its maximum at the top corner.
        pad = panel.Add(new RouterControl(root, Place(16, 470, 10, 65, 75), 16, FloatPoint{60, 4},
                                          FloatPoint{4, 37}, FloatPoint{60, 70}));
        pad->AppearanceSetStateImage(0, "vj2_graph_01");
        pad->ControlDefineValue(127, 0, 127, 0);
        pad->ControlDefineValue(127, 0, 127, 1);

        sampler = panel.Add(new SamplerPanelSlider(root, Place(17, 545, 10, 24, 80), 17, FloatPoint{12, 7},
                                                   FloatPoint{12, 69}, FloatPoint{12, 7}, FloatPoint{12, 69},
                                                   FloatPoint{0, 0}));
        sampler->ControlSetImageSlot2(0, "vj2_thumb_04");
        sampler->ControlSetImageSlot2(1, "vj2_thumb_05");
        sampler->ControlSetImageSlot2(2, "vj2_vert_02");
        sampler->SamplerSliderSetThumbHotspot(FloatPoint{6, 8}, 0);
        sampler->SamplerSliderSetThumbHotspot(FloatPoint{6, 0}, 1);
        sampler->ControlSetValueFromUser(100, false, false, false, 0, 0);
        sampler->ControlSetValueFromUser(40, false, false, false, 1, 0);
        single = panel.Add(new SamplerPanelSlider(root, Place(18, 545, 110, 24, 80), 18, FloatPoint{12, 7},
                                                  FloatPoint{12, 69}, FloatPoint{12, 7}, FloatPoint{12, 69},
                                                  FloatPoint{0, 0}));
        // Makes this slider show the single-thumb form. Its drag works on value 1, which starts at
        // 60 below.
        single->singleThumb = 1;
        single->ControlSetValueFromUser(127, false, false, false, 0, 0);
        single->ControlSetValueFromUser(60, false, false, false, 1, 0);

        strip = panel.Add(new RouterControl2(root, Place(179, 10, 380, 580, 54), 19));
        strip->AppearanceSetStateImage(0, "vj2_button_09");
        strip->AppearanceSetStateImage(1, "vj2_vector_s");
        strip->AppearanceSetStateImage(2, "vj2_vector_l");
        strip->AppearanceSetStateImage(3, "vj2_vector_02");
        strip->SetTextColor(ColorRgba(20, 20, 20, 255));
        strip->SetTextSize(10);
        strip->SetTextFont(DefaultText().textFont);
        strip->SetTextAlignment(4);
        for (int32_t i = 0; i < 4; ++i) {
            auto* p = new StripPoint;
            p->text = std::to_string(100 * (i + 1));
            EXPECT_TRUE(strip->RouterControl2AppendPoint(p));
        }
        // Value 0 is the selected point, 1 and 2 are the points with an upper and a lower marker
        // (-1 for none), 3 and 4 are changed by dragging a label without and with Alt, and 5 is
        // the mode. Ranges wider than the four points and four modes let the cases set values
        // outside both.
        strip->ControlDefineValue(1, 0, 3, 0);
        strip->ControlDefineValue(0, -1, 10, 1);
        strip->ControlDefineValue(3, -1, 10, 2);
        strip->ControlDefineValue(50, 0, 100, 3);
        strip->ControlDefineValue(50, 0, 100, 4);
        strip->ControlDefineValue(3, 0, 9, 5);
        // Called after the points and values are in place, because it gives each point the x
        // position that the clicks are computed from.
        strip->RouterControl2Relayout();

        turn = new QuarterTurnView(root, Place(176, 10, 170, 200, 200));
        turn->AppearanceSetStateImage(0, "vj2_wheel_03");
        // These knobs are children of the turning view and not of the root, so their positions are
        // relative to it and they travel with the turn.
        auto linkedKnob = [&](int32_t id, int32_t x, int32_t y) {
            auto* k = panel.Add(
                new ToggleControl(turn, Place(id, x, y, 50, 50), id, FloatPoint{25, 25}, 17, 225, -45, 0));
            k->ControlDefineValue(40, 0, 100, 0);
            k->AppearanceSetStateImage(0, "vj2_thumb_01");
            k->AppearanceSetStateImage(2, "vj2_rad_11");
            k->MultiControlSetElementPoint(FloatPoint{3, 3}, 0);
            return k;
        };
        top = linkedKnob(30, 75, 2);
        side = linkedKnob(31, 148, 75);
        // The two centre swatches share one frame, so the colour found there tells which of them
        // is showing.
        centre = new Swatch(turn, Place(32, 80, 80, 40, 40), ColorRgba(0, 160, 255, 255));
        centre1 = new Swatch(turn, Place(33, 80, 80, 40, 40), ColorRgba(255, 80, 160, 255));
        // The corner swatches are not handed over as linked views. They are ordinary children that
        // the turn has to carry along, and the quarter turn case follows this one's frame.
        corner = new Swatch(turn, Place(34, 20, 150, 20, 20), ColorRgba(0, 220, 90, 255));
        corner2 = new Swatch(turn, Place(35, 160, 150, 20, 20), ColorRgba(240, 240, 240, 255));
        turn->QuarterTurnViewSetLinkedViews(top, side, centre, centre1);
        panel.Open();
        // The cover opens by its animation once the knob is enabled again.
        covered->ViewDisable(false);
        covered->ViewEnable(false);
        // Longer than the cover's slide, which is about half done after 760 ms, so the cover is at
        // rest before the first picture is taken.
        Advance(1600);
        // The handle dragged near the top corner snaps onto it.
        panel.Down(470 + 58, 10 + 6);
        // Released where it was pressed: local (58, 6) is under 3 pixels from the corner at (60,
        // 4), so the handle ends in the corner and both pad values stay at 127.
        panel.Up(470 + 58, 10 + 6);
    }
    // Takes TestCounter out again, so that a later test is not timed by a clock that nobody
    // advances. The body runs before the members are destroyed, so the panel's controls go away
    // after the switch.
    ~SynthPanel() { GfxSetClockCounter(nullptr, 0); }

    TestPanel panel;
    // Plain pointers into the view tree under panel.root. Nothing in this struct deletes them, and
    // they must not be used once panel is gone.
    SynthPanelControl* arc;
    SynthPanelControl2* knob;
    SynthPanelControl3* range;
    SynthPanelControl4* arcRange;
    CoveredKnob* covered;
    PolySynthControl* ring;
    RouterControl* pad;
    SamplerPanelSlider* sampler;
    SamplerPanelSlider* single;
    RouterControl2* strip;
    QuarterTurnView* turn;
    ToggleControl* top;
    ToggleControl* side;
    Swatch *centre, *centre1, *corner, *corner2;
};

// Packs the colour in the same way as the Rgb(ColorRgb(...)) values on the expecting side, so the
// two can be compared as whole numbers.
uint32_t SynthAt(const RefPtr<GImage>& im, int32_t x, int32_t y) {
    return Rgb(PixelOf(*im, x, y));
}

// Qt mouse events on the panel window, with the modifiers also held as key states (the panel
// reads them asynchronously, as from the keyboard).
class QtMouse {
public:
    explicit QtMouse(TestPanel& p)
        : panel(p), widget(static_cast<QWidget*>(mizar::gui::NativeWidgetOf(p.root->Window()))) {}
    // The modifiers stay in force for later events until the next call, so a case sets them back
    // to none before it goes on to plain clicks.
    void Mods(Qt::KeyboardModifiers m) {
        mods = m;
        mizar::gui::SetKeyStateForTest(mizar::gui::VK_SHIFT, (m & Qt::ShiftModifier) != 0);
        mizar::gui::SetKeyStateForTest(mizar::gui::VK_MENU, (m & Qt::AltModifier) != 0);
    }
    // The press comes without a mouse move before it, so the view under the point is entered as
    // hoverView by hand. If the hit test finds nothing, hoverView keeps its earlier value.
    void Down(int x, int y) {
        View* under = nullptr;
        if (panel.root->ViewHitTest(FloatPoint{float(x), float(y)}, under, false, false))
            panel.root->hoverView = under;
        Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
    }
    // Qt's convention: a move has no button of its own but lists the ones held down, a press lists
    // its button as already held, and a release as already let go.
    void Move(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
    void Up(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    // Two moves, one of them halfway, so a control sees an intermediate step as in a real drag.
    // The end may lie outside the window: from y 62 to y -35 the middle step is at 13.
    void Drag(int x0, int y0, int x1, int y1) {
        Down(x0, y0);
        Move((x0 + x1) / 2, (y0 + y1) / 2);
        Move(x1, y1);
        Up(x1, y1);
    }
    // Key states are global to the program, so they are cleared even when the object is a
    // temporary living for one statement. Destroying one QtMouse also releases keys held through
    // another.
    ~QtMouse() { Mods(Qt::NoModifier); }

    TestPanel& panel;
    QWidget* widget;
    Qt::KeyboardModifiers mods = Qt::NoModifier;

private:
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // An assertion in a helper returns from the helper only: the failure is recorded, the
        // event is not sent, and the case goes on.
        ASSERT_NE(widget, nullptr);
        const QPointF local(x, y);
        QMouseEvent e(type, local, widget->mapToGlobal(local), button, buttons, mods);
        // sendEvent delivers at once and does not take ownership, so an event on the stack is
        // enough.
        QApplication::sendEvent(widget, &e);
        mizar::gui::ProcessPendingEvents();
        // The window queues its input as messages: deliver them as the program's loop would.
        mizar::gui::Msg msg;
        // Runs until the queue is empty, so a case can read the control's values directly after a
        // click or drag.
        while (mizar::gui::PeekMessage(&msg))
            mizar::gui::DispatchMessage(&msg);
    }
};

// Pixels where a grab (0x00BBGGRR through `at`) differs from the reference (0xAARRGGBB).
template <typename At> int SynthDifferences(const QImage& reference, At at) {
    // The loops follow the reference's size, so the caller checks first that it matches the
    // picture behind `at`.
    int n = 0;
    for (int32_t y = 0; y < reference.height(); ++y)
        for (int32_t x = 0; x < reference.width(); ++x) {
            const QRgb r = reference.pixel(x, y);
            // Red goes into the low byte and the top byte is 0. `at` must return its top byte as 0
            // too, or every pixel would count as different; the window grab is masked for that
            // reason.
            n += at(x, y) != (uint32_t(qBlue(r)) << 16 | uint32_t(qGreen(r)) << 8 | uint32_t(qRed(r)));
        }
    return n;
}

// The path ends in a slash, so callers append the file name directly. Creating a directory that
// already exists is not an error.
std::string SynthOutputDir() {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    return out;
}

void ExpectPaintsReference(TestPanel& panel, const char* name) {
    panel.Paint();
    // Several rounds, because handling one event may queue another, and the grab should see the
    // finished window.
    for (int i = 0; i < 10; ++i)
        mizar::gui::ProcessPendingEvents();
    mizar::gui::BitmapObject* grab = mizar::gui::GrabWindowToBitmap(panel.root->Window());
    ASSERT_NE(grab, nullptr);
    const std::string written = SynthOutputDir() + name + "_grab.png";
    // Saved before anything is compared, so a failed check or a missing reference still leaves the
    // picture on disk to look at.
    mizar::gui::SaveBitmapToPng(grab, written);
    const QImage reference =
        QImage(QString(MIZAR_PANELS_REFERENCE_DIR) + name + ".png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    ASSERT_EQ(reference.width(), kSynthPanelW);
    ASSERT_EQ(reference.height(), kSynthPanelH);
    // No tolerance: a single differing pixel fails the test.
    EXPECT_EQ(
        SynthDifferences(
            reference, [&](int32_t x, int32_t y) { return mizar::gui::BitmapPixel(grab, x, y) & 0xFFFFFF; }),
        0)
        << "see " << written;
    mizar::gui::DeleteBitmap(grab);
    // With the variable set, the real screen is compared as well, which also catches a window that
    // paints properly but is covered or misplaced.
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = SynthOutputDir() + name + "_screen.png";
        ASSERT_TRUE(mizar::gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        mizar::gui::Point at{0, 0};
        // The screen shot shows the whole screen, so the window's client origin is converted to
        // screen coordinates and added to each pixel read below. The panel has to lie fully on the
        // screen for this.
        mizar::gui::ClientToScreen(panel.root->Window(), &at);
        EXPECT_EQ(SynthDifferences(reference,
                                   [&](int32_t x, int32_t y) {
                                       const QRgb q = screen.pixel(at.x + x, at.y + y);
                                       return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                              uint32_t(qBlue(q)) << 16;
                                   }),
                  0)
            << "see " << shot;
    }
}

} // namespace

class SynthControlsTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngineWithFixtures(); }
};

TEST_F(SynthControlsTest, TestPanelPaintsTheReferenceBeforeAndAfterTheTurn) {
    SynthPanel s;
    // Both values at their maximum show that the handle is in the top corner, and the offset of
    // -38 that the cover is fully open. If the set-up went wrong, this says so more clearly than a
    // picture difference.
    EXPECT_EQ(s.pad->ControlGetValue(0), 127);
    EXPECT_EQ(s.pad->ControlGetValue(1), 127);
    EXPECT_EQ(s.covered->coverLeftOffset.x, -38);
    ExpectPaintsReference(s.panel, "synth_panel");
    s.turn->QuarterTurnViewSetMode(1);
    // The turn has to finish before the second picture; the angle check after it confirms that it
    // has.
    Advance(1600);
    EXPECT_EQ(s.turn->angle, 90.0f);
    ExpectPaintsReference(s.panel, "synth_panel_turned");
}

TEST_F(SynthControlsTest, TestPanelUnderAVirtualXServer) {
    // The variable marks the child process, where the painting test then also compares the screen.
    // Skipping here keeps a child from starting another child.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("SynthControlsTest.TestPanelPaints*"), 0)
        << "run it by hand under xvfb-run";
}

namespace {

// Puts the pointer at a local point of the control for a direct track step.
void PointAt(Control& c, FloatPoint p) {
    // With no grab offset the track step takes the point itself as the thumb's place. The last
    // point is state shared by the controls, so set it directly before the track call it is meant
    // for.
    c.grabOffset = FloatPoint{0, 0};
    WidgetsState().control.lastPoint = p;
}

struct Case {
    const char* name;
    std::function<void(SynthPanel&)> run;
};

// A case gets a freshly built SynthPanel, so it may change values, hide views or add controls
// without putting them back, and the order of the rows does not matter.
const Case kCases[] = {
    // ---- arc slider ----
    {"arc slider: the zone above the frame sets the middle",
     [](SynthPanel& s) {
         // Moved away first, because the panel already starts at 63 and an ignored click would
         // otherwise pass.
         s.arc->ControlSetValueFromUser(10, false, false, false, 0, 0);
         QtMouse(s.panel).Click(20 + 25, 30 - 5);
         EXPECT_EQ(s.arc->ControlGetValue(0), 63);
     }},
    {"arc slider: centred arc at 90 degrees leaves a 6-degree sliver",
     [](SynthPanel& s) {
         auto* c = s.panel.Add(new SynthPanelControl(s.panel.root.get(), Place(40, 250, 200, 40, 60), 40,
                                                     FloatPoint{20, 60}, 40, 180, 0, false));
         // Value 1 is the middle of 0 to 2 and so lands at exactly 90 degrees on the arc from 180
         // to 0. A centred arc is lit from its middle to the value, so there is next to nothing to
         // light.
         c->ControlDefineValue(1, 0, 2, 0);
         // A plain white image makes a lit pixel white wherever it is, so the checks depend on the
         // arc's shape alone.
         c->arcImage = Canvas(40, 60, ColorRgba(255, 255, 255, 255));
         // The control was added after the panel had been opened, so the views are opened once
         // more to include it.
         s.panel.root->ViewOpen(true, true, true);
         const RefPtr<GImage> im = s.panel.Render();
         EXPECT_EQ(c->angle, 90.0f);
         const uint32_t white = Rgb(ColorRgb(255, 255, 255)), back = Rgb(ColorRgb(200, 200, 205));
         EXPECT_EQ(SynthAt(im, 250 + 20, 200 + 5), white); // straight above the pivot
         EXPECT_EQ(SynthAt(im, 250 + 21, 200 + 5), white); // 1.6 degrees off the top
         EXPECT_EQ(SynthAt(im, 250 + 19, 200 + 5), white);
         EXPECT_EQ(SynthAt(im, 250 + 30, 200 + 20), back); // 76 degrees
         EXPECT_EQ(SynthAt(im, 250 + 10, 200 + 20), back); // 104 degrees
     }},
    {"arc slider: past the end, and the end guard",
     [](SynthPanel& s) {
         SynthPanelControl& a = *s.arc;
         ControlPart part;
         a.ControlSetValueFromUser(63, false, false, false, 0, 0);
         s.panel.Render();
         a.SynthPanelControlHitTest(part, FloatPoint{-100, -100}); // takes the press value
         PointAt(a, OnCircle(a.pivot, 69, 114));                   // 30 degrees past the maximum
         a.SynthPanelControlTrack(1);
         EXPECT_EQ(a.ControlGetValue(0), 127);
         PointAt(a, OnCircle(a.pivot, 69, 44)); // 100 past: the minimum, but begun at the maximum
         a.SynthPanelControlTrack(1);
         EXPECT_EQ(a.ControlGetValue(0), 127);
         // From the middle, the same point at 44 degrees is no longer held back and gives the
         // minimum. The hit test comes after the value is set, because it is what takes the press
         // value.
         a.ControlSetValueFromUser(63, false, false, false, 0, 0);
         a.SynthPanelControlHitTest(part, FloatPoint{-100, -100});
         a.SynthPanelControlTrack(1);
         EXPECT_EQ(a.ControlGetValue(0), 0);
         PointAt(a, OnCircle(a.pivot, 69, 160)); // beyond the middle of the arc
         a.SynthPanelControlTrack(1);
         EXPECT_EQ(a.ControlGetValue(0), 0); // begun at the minimum: steps above the middle wait
         PointAt(a, OnCircle(a.pivot, 69, 200));
         a.SynthPanelControlTrack(1);
         // 200 degrees is 14 of the 70 degrees from the start: 127 x 14 / 70 = 25.4, cut to 25.
         // That is below the middle, so the guard lets it through, whereas 160 degrees would have
         // meant about 98.
         EXPECT_EQ(a.ControlGetValue(0), 25);
     }},
    {"arc slider: a failed arc copy leaves the control undrawn",
     [](SynthPanel& s) {
         const RefPtr<GImage> before = s.panel.Render();
         const FloatPoint t = s.arc->thumbPos;
         const int32_t tx = 20 + int32_t(t.x), ty = 30 + int32_t(t.y);
         EXPECT_EQ(SynthAt(before, tx, ty), Rgb(ColorRgb(255, 0, 0)));
         // The image exists but has no format, so the failure comes from copying it and not from a
         // null pointer. The thumb must vanish with the arc: the control stops before drawing any
         // part.
         s.arc->arcImage = RefPtr<GImage>(new GImage()); // no format: cannot be copied
         const RefPtr<GImage> after = s.panel.Render();
         EXPECT_EQ(SynthAt(after, tx, ty), Rgb(ColorRgb(200, 200, 205)));
         EXPECT_EQ(SynthAt(after, 20 + 5, 30 + 44), Rgb(ColorRgb(200, 200, 205)));
     }},
    // ---- arc knob ----
    {"arc knob: detent angles",
     [](SynthPanel& s) {
         SynthPanelControl2& k = *s.knob;
         const struct {
             float angle;
             int32_t value;
         } rows[] = {{180, 1}, {140, 2}, {250, 0}, {90, 4}};
         // 250 degrees lies before the scale's start at 225 and gives the minimum.
         for (const auto& r : rows) {
             PointAt(k, OnCircle(k.pivot, 28, r.angle));
             k.SynthPanelControl2Track(1);
             EXPECT_EQ(k.ControlGetValue(0), r.value) << r.angle;
         }
         // The other direction: a value set from outside gets its angle and thumb position by the
         // time Render returns.
         k.ControlSetValueFromUser(3, false, false, false, 0, 0);
         s.panel.Render();
         EXPECT_FLOAT_EQ(k.angle, 81.0f);
         const FloatPoint p = OnCircle(k.pivot, 28, 81);
         EXPECT_NEAR(k.thumbPos.x, p.x, 1e-4);
         EXPECT_NEAR(k.thumbPos.y, p.y, 1e-4);
     }},
    {"arc knob: 96 pixels from near the pivot reach either end",
     [](SynthPanel& s) {
         QtMouse m(s.panel);
         const int px = 70 + 44, py = 30 + 32;
         s.knob->ControlSetValueFromUser(3, false, false, false, 0, 0);
         s.panel.Render();
         // One pixel more than the full travel of 96, so rounding cannot leave the value just
         // short of the end.
         m.Drag(px, py, px, py - 97);
         EXPECT_EQ(s.knob->ControlGetValue(0), 10);
         s.panel.Render();
         m.Drag(px, py, px, py + 97);
         EXPECT_EQ(s.knob->ControlGetValue(0), 0);
         s.knob->ControlSetValueFromUser(5, false, false, false, 0, 0);
         s.panel.Render();
         // Half the travel aims at 7.5, between two whole values, so the checks ask only for
         // something between 5 and 10.
         m.Drag(px, py, px, py - 48); // half the travel: half the way from 5 to the end
         EXPECT_GT(s.knob->ControlGetValue(0), 5);
         EXPECT_LT(s.knob->ControlGetValue(0), 10);
     }},
    // ---- two-thumb slider ----
    {"two-thumb slider: the lower thumb pushes the upper; the band keeps its width",
     [](SynthPanel& s) {
         SynthPanelControl3& r = *s.range;
         s.panel.Render();
         const FloatPoint L = r.lowerPos;
         // The height of value 100 on the track: 24 + 99 x 27 / 127 = 45. The lower thumb is
         // dragged there from 40, past the upper one at 90, which has to go along. The 4 added to
         // both ends puts the pointer on the thumb's image, which hangs below its point.
         const float y100 = 24 + 99 * (127 - 100) / 127.0f;
         QtMouse(s.panel).Drag(165 + int(L.x), 10 + int(L.y) + 4, 165 + int(L.x), 10 + int(y100) + 4);
         EXPECT_GE(r.ControlGetValue(1), 99);
         EXPECT_EQ(r.ControlGetValue(0), r.ControlGetValue(1));
         r.ControlSetValueFromUser(90, false, false, false, 0, 0);
         r.ControlSetValueFromUser(60, false, false, false, 1, 0);
         s.panel.Render();
         const float mid = (r.upperPos.y + r.lowerPos.y) / 2;
         // Pressed 20 pixels left of the thumbs' line, beside their images, so the press takes the
         // band between them. 60 pixels up would be 77 steps, but the upper thumb stops at 127
         // after 37, and the lower stops with it at 97, still 30 below.
         QtMouse(s.panel).Drag(165 + 34 - 20, 10 + int(mid), 165 + 34 - 20, 10 + int(mid) - 60);
         EXPECT_EQ(r.ControlGetValue(0), 127);
         EXPECT_EQ(r.ControlGetValue(1), 97);
         auto* bare =
             new SynthPanelControl3(s.panel.root.get(), Place(41, 300, 300, 60, 60), 41, FloatPoint{30, 0},
                                    FloatPoint{30, 50}, FloatPoint{30, 0}, FloatPoint{30, 50});
         // No images were set on this control, so a point on the line between its thumbs hits
         // nothing.
         EXPECT_EQ(Hit(*bare, FloatPoint{30, 20}), (ControlPart{0, -1}));
     }},
    // ---- two-pointer arc ----
    {"two-pointer arc: angles, ring press, centring zone, pointer drag",
     [](SynthPanel& s) {
         SynthPanelControl4& a = *s.arcRange;
         a.ControlSetValueFromUser(127, false, false, false, 0, 0);
         a.ControlSetValueFromUser(0, false, false, false, 1, 0);
         // Places the pointers directly, so the angles can be checked without rendering.
         a.SynthPanelControl4Place();
         EXPECT_FLOAT_EQ(a.pointerAngle[0], 31.0f);
         EXPECT_FLOAT_EQ(a.pointerAngle[1], -31.0f);
         // The band at radius 120, 10 degrees below the axis, is lit; radius 133 is not.
         const FloatPoint unlit = OnCircle(a.pivot, 133, 10);
         EXPECT_EQ(Hit(a, OnCircle(a.pivot, 120, -10)).part, 3);
         EXPECT_EQ(Hit(a, unlit), (ControlPart{0, -1}));
         a.ControlSetValueFromUser(90, false, false, false, 0, 0);
         a.ControlSetValueFromUser(50, false, false, false, 1, 0);
         s.panel.Render();
         // Between the pointers, clear of their strips: the press takes the range's middle.
         const FloatPoint lit = OnCircle(a.pivot, 125, 3);
         EXPECT_EQ(Hit(a, lit).part, 3);
         EXPECT_NEAR(a.rangeCentre, 69.5, 0.6);
         QtMouse(s.panel).Drag(240 + int(lit.x), 10 + int(lit.y), 240 + int(lit.x), 10 + int(lit.y) - 20);
         EXPECT_GT(a.ControlGetValue(1), 50);
         // Both values moved by the same amount: the distance of 40 between 90 and 50 is kept.
         EXPECT_EQ(a.ControlGetValue(0) - a.ControlGetValue(1), 40);
         QtMouse(s.panel).Click(240 + 55, 10 + 78);
         EXPECT_EQ(a.ControlGetValue(0), 64);
         EXPECT_EQ(a.ControlGetValue(1), 64);
         a.ControlSetValueFromUser(127, false, false, false, 0, 0);
         a.ControlSetValueFromUser(30, false, false, false, 1, 0);
         // Set by hand, since this case calls the track step without the hit test that would take
         // the press value.
         a.pressValue = 30;
         // Aims at 40.2 and not at 40, so that a small rounding error in the angle cannot drop the
         // result to 39. Part 2 is the lower pointer, which changes value 1 and leaves value 0
         // alone.
         PointAt(a, OnCircle(a.pivot, 120, -31 + 62 * 40.2f / 127));
         a.SynthPanelControl4Track(2);
         EXPECT_EQ(a.ControlGetValue(1), 40);
         EXPECT_EQ(a.ControlGetValue(0), 127);
     }},
    // ---- covered knob ----
    {"covered knob: the split scale",
     [](SynthPanel& s) {
         CoveredKnob& k = *s.covered;
         for (int32_t v = 0; v <= 5; ++v)
             EXPECT_NEAR(k.MultiControlPlaceElement(float(v), 0, 20, 0), AngleWrap(270.0f - 30.0f * v), 1e-3)
                 << v;
         // Below the split the value is cut to a whole number: 29 degrees from the start gives 0,
         // 30 gives 1 and 149 gives 4.
         for (float d : {0.0f, 29.0f, 30.0f, 95.0f, 149.0f})
             EXPECT_EQ(k.MultiControlAngleToValue(AngleWrap(270 - d), 0, 20, 0),
                       int32_t(std::floor(5 * d / 150)))
                 << d;
         // Above the split the result is rounded: 12.5 comes out as 13.
         EXPECT_EQ(k.MultiControlAngleToValue(AngleWrap(270 - 150 - 95), 0, 20, 0), 13); // 5 + 15 * 95 / 190
     }},
    {"covered knob: a zone sets its value; the value box text",
     [](SynthPanel& s) {
         CoveredKnob& k = *s.covered;
         QtMouse(s.panel).Click(325 + 5, 10 + 5);
         EXPECT_EQ(k.ControlGetValue(0), 4);
         EXPECT_EQ(k.CoveredKnobBoxText(), "34");
         // The modifiers are shared state that the box text reads each time it is asked for, so
         // they are set back to 0 before the mouse is used again.
         WidgetsState().control.lastModifiers = 1;
         EXPECT_EQ(k.CoveredKnobBoxText(), "12");
         WidgetsState().control.lastModifiers = 0;
         k.ControlSetValueText("56", 1);
         EXPECT_EQ(k.CoveredKnobBoxText(), "56");
         // At value 0 the box takes the press: 64 pixels up move value 1 halfway to its maximum.
         k.ControlSetValueFromUser(0, false, false, false, 0, 0);
         EXPECT_EQ(Hit(k, FloatPoint{30, 66}), (ControlPart{1, 1}));
         // Cleared after the set-up, so the report looked for below can only come from the drag.
         // In it, a is the index of the changed value and b the new value.
         s.panel.link.log.clear();
         QtMouse(s.panel).Drag(325 + 30, 10 + 67, 325 + 30, 10 + 67 - 64);
         EXPECT_EQ(k.ControlGetValue(1), 53); // 5 + 95 x 0.5, half away from zero
         EXPECT_EQ(k.ControlGetValue(0), 0);
         EXPECT_TRUE(std::any_of(s.panel.link.log.begin(), s.panel.link.log.end(),
                                 [](const Report& r) { return r.code == 14 && r.a == 1 && r.b == 53; }));
     }},
    {"covered knob: the cover animates when shown, opens at once when hidden",
     [](SynthPanel& s) {
         CoveredKnob& k = *s.covered;
         k.ViewDisable(false);
         EXPECT_TRUE(k.PanelAnimationRunning());
         Advance(1600);
         // Closed, the two halves sit at 0 and 38, each half of the 76-pixel width. Open, each has
         // moved outward by 38, to -38 and 76.
         EXPECT_EQ(k.coverLeftOffset.x, 0);
         EXPECT_EQ(k.coverRightOffset.x, 38);
         k.ViewEnable(false);
         Advance(760);
         EXPECT_TRUE(k.PanelAnimationRunning());
         EXPECT_NEAR(k.coverLeftOffset.x, -19.5, 0.6); // linear: halfway
         Advance(800);
         EXPECT_FALSE(k.PanelAnimationRunning());
         EXPECT_EQ(k.coverLeftOffset.x, -38);
         EXPECT_EQ(k.coverRightOffset.x, 76);
         // A hidden knob gets no animation: the offsets have their final values as soon as the
         // call returns, which is why the clock is not advanced from here on.
         k.ViewHide(false);
         k.ViewDisable(false);
         EXPECT_FALSE(k.PanelAnimationRunning());
         EXPECT_EQ(k.coverLeftOffset.x, 0);
         k.ViewEnable(false);
         EXPECT_FALSE(k.PanelAnimationRunning());
         EXPECT_EQ(k.coverLeftOffset.x, -38);
         EXPECT_EQ(k.coverRightOffset.x, 76);
     }},
    {"covered knob: a ring from an origin of its own",
     [](SynthPanel& s) {
         // The scale's origin at the top (0 semitones of -36 .. 36): the ring runs from the origin
         // to the value, on either side of it, and is empty at the origin.
         auto* k = s.panel.Add(new CoveredKnob(s.panel.root.get(), Place(42, 300, 290, 76, 76), 42,
                                               FloatPoint{37.5f, 30}, 20, 227, -47, 0));
         k->ControlDefineValue(36, 0, 72, 0);
         k->AppearanceSetStateImage(1, "vj2_rad_06");
         k->MultiControlSetElementValue(90, 0);
         s.panel.root->ViewOpen(true, true, true);
         auto ring = [&](float degrees) { // the ring's green (its blue is the loader's gamma step's)
             const FloatPoint p = OnCircle(FloatPoint{37.5f, 30}, 18.5f, degrees);
             // Renders anew for each question, so the answer reflects the value set just before.
             // Radius 18.5 is where the ring is drawn.
             const Color c = PixelOf(*s.panel.Render(), 300 + int32_t(p.x), 290 + int32_t(p.y));
             return c.red == 0 && c.green == 255;
         };
         EXPECT_FALSE(ring(90) || ring(60) || ring(120));
         // The scale covers 274 degrees from 227, so 54 of 72 is at 21.5 degrees and the ring from
         // 90 down to there covers 60. Value 18 is at 158.5, so that ring covers 120 instead.
         k->ControlSetValueFromUser(54, false, false, false, 0, 0); // 18 semitones up: clockwise
         EXPECT_TRUE(ring(60));
         EXPECT_FALSE(ring(120));
         k->ControlSetValueFromUser(18, false, false, false, 0, 0); // 18 down: counter-clockwise
         EXPECT_TRUE(ring(120));
         EXPECT_FALSE(ring(60));
     }},
    {"ring knob: the body drag",
     [](SynthPanel& s) {
         s.panel.Render();
         QtMouse(s.panel).Drag(410 + 25, 10 + 25, 410 + 25, 10 + 25 - 20);
         EXPECT_GT(s.ring->ControlGetValue(0), 70);
     }},
    // ---- vector pad ----
    {"vector pad: transparent press, border, corner snap, ends",
     [](SynthPanel& s) {
         RouterControl& p = *s.pad;
         p.ControlSetValueFromUser(60, false, false, false, 0, 0);
         p.ControlSetValueFromUser(60, false, false, false, 1, 0);
         QtMouse m(s.panel);
         m.Drag(470 + 2, 10 + 2, 470 + 30, 10 + 30); // alpha 0 there: no drag
         EXPECT_EQ(p.ControlGetValue(0), 60);
         EXPECT_EQ(p.ControlGetValue(1), 60);
         // (80, 37) is right of the triangle, whose right edge is at x = 60, so the nearest point
         // on the border is straight to the left.
         const FloatPoint onBorder = p.RouterControlConfine(FloatPoint{80, 37});
         EXPECT_NEAR(onBorder.x, 60, 1e-4);
         EXPECT_NEAR(onBorder.y, 37, 1e-4);
         m.Drag(470 + 40, 10 + 37, 470 + 64, 10 + 20); // outside: onto the right edge
         EXPECT_EQ(p.ControlGetValue(0), 127);
         // About 3 pixels from the left corner at (4, 37), near enough to be pulled exactly onto
         // it.
         const FloatPoint snapped = p.RouterControlConfine(FloatPoint{7, 38});
         EXPECT_EQ(snapped.x, 4);
         EXPECT_EQ(snapped.y, 37);
         m.Drag(470 + 40, 10 + 37, 470 + 7, 10 + 38); // the left corner: value 0's minimum
         EXPECT_EQ(p.ControlGetValue(0), 0);
         m.Drag(470 + 40, 10 + 37, 470 + 59, 10 + 6); // the top corner: value 1's maximum
         EXPECT_EQ(p.ControlGetValue(1), 127);
         EXPECT_TRUE(p.RouterControlHandleAtCorner(p.RouterControlHandle()));
         EXPECT_EQ(s.panel.Pixel(470 + 60, 10 + 4), Rgb(ColorRgb(255, 255, 255)));
         // Ends well inside the triangle, so the handle leaves the corner it was snapped to.
         m.Drag(470 + 40, 10 + 37, 470 + 40, 10 + 30);
         EXPECT_FALSE(p.RouterControlHandleAtCorner(p.RouterControlHandle()));
     }},
    // ---- point strip ----
    {"point strip: layout, markers, insert and remove requests, labels",
     [](SynthPanel& s) {
         RouterControl2& r = *s.strip;
         EXPECT_EQ(r.RouterControl2GetPoint(0)->x, 0);
         EXPECT_EQ(r.RouterControl2GetPoint(3)->x, 580 - 15);
         EXPECT_EQ(r.RouterControl2GetPoint(4), nullptr);
         EXPECT_EQ(r.RouterControl2GetPoint(-1), nullptr);
         const float x2 = r.RouterControl2GetPoint(2)->x, x1 = r.RouterControl2GetPoint(1)->x;
         QtMouse m(s.panel);
         // The height of a click on a point decides what it sets: 18 the upper marker, 50 the
         // lower marker and 35 the selection.
         m.Click(10 + int(x2) + 5, 380 + 18);
         EXPECT_EQ(r.ControlGetValue(1), 2);
         m.Click(10 + int(x1) + 5, 380 + 50);
         EXPECT_EQ(r.ControlGetValue(2), 1);
         m.Click(10 + int(x2) + 5, 380 + 35);
         EXPECT_EQ(r.ControlGetValue(0), 2);

         s.panel.link.log.clear();
         m.Click(10 + 105, 380 + 35); // a label overlaps the segment: without Shift the label answers
         EXPECT_TRUE(s.panel.link.log.empty() ||
                     std::none_of(s.panel.link.log.begin(), s.panel.link.log.end(),
                                  [](const Report& rep) { return rep.a == 300; }));
         m.Mods(Qt::ShiftModifier);
         m.Click(10 + 105, 380 + 35);
         m.Mods(Qt::NoModifier);
         ASSERT_FALSE(s.panel.link.log.empty());
         // A click may cause other reports too, so only the insert requests (300) and remove
         // requests (400) are kept. The last number is the point at the segment's left end or the
         // point to remove. The strip merely asks: its list still has four points when the
         // insertions below are tried.
         std::vector<Report> requests;
         for (const Report& rep : s.panel.link.log)
             if (rep.a == 300 || rep.a == 400) requests.push_back(rep);
         ASSERT_EQ(requests.size(), 1u);
         EXPECT_EQ(requests[0], (Report{19, 300, 0, true}));
         EXPECT_NEAR(r.segmentFraction, (105 - 14) / (x1 - 14), 1e-4);

         s.panel.link.log.clear();
         m.Mods(Qt::AltModifier);
         m.Click(10 + int(x2) + 5, 380 + 35);
         m.Mods(Qt::NoModifier);
         requests.clear();
         for (const Report& rep : s.panel.link.log)
             if (rep.a == 300 || rep.a == 400) requests.push_back(rep);
         ASSERT_EQ(requests.size(), 1u);
         EXPECT_EQ(requests[0], (Report{19, 400, 2, true}));

         // A label dragged 32 pixels up: value 3 halfway to its maximum; with Alt, value 4.
         const FloatRect lr = r.RouterControl2GetPoint(2)->labelRect;
         const int lx = 10 + int((lr.left + lr.right) / 2), ly = 380 + int((lr.top + lr.bottom) / 2);
         m.Drag(lx, ly, lx, ly - 32);
         // 32 of the 64 pixels that lead to the maximum: 50 + 50 x 0.5 = 75.
         EXPECT_EQ(r.ControlGetValue(3), 75);
         m.Mods(Qt::AltModifier);
         m.Drag(lx, ly, lx, ly - 32);
         m.Mods(Qt::NoModifier);
         EXPECT_EQ(r.ControlGetValue(4), 75);
         EXPECT_EQ(r.ControlGetValue(3), 75);

         // Insertion beyond the end fails, at the end appends; removal outside changes nothing.
         auto* extra = new StripPoint;
         // A refused insertion leaves the point with the caller, so the same one can be tried
         // again until index 4, the end of the list, accepts it.
         EXPECT_FALSE(r.RouterControl2InsertPoint(extra, 5));
         EXPECT_FALSE(r.RouterControl2InsertPoint(extra, -1));
         EXPECT_FALSE(r.RouterControl2InsertPoint(nullptr, 0));
         EXPECT_TRUE(r.RouterControl2InsertPoint(extra, 4));
         EXPECT_EQ(r.RouterControl2GetPoint(4), extra);
         // The selection's maximum follows the list and is the index of the last point, 4 for five
         // points.
         EXPECT_EQ(r.ControlGetValueMax(0), 4);
         r.RouterControl2RemovePoint(9);
         r.RouterControl2RemovePoint(-1);
         EXPECT_EQ(r.PointCount(), 5);
         r.RouterControl2RemovePoint(4);
         EXPECT_EQ(r.PointCount(), 4);
         EXPECT_EQ(r.RouterControl2GetPoint(3)->x, 580 - 15);
     }},
    {"point strip: markers outside the list and modes outside 0..3",
     [](SynthPanel& s) {
         RouterControl2& r = *s.strip;
         // Collects the pixels of the strip's whole frame, 580 by 54, so two states count as equal
         // only if they are drawn identically.
         auto strip = [&] {
             const RefPtr<GImage> im = s.panel.Render();
             std::vector<uint32_t> px;
             for (int32_t y = 380; y < 434; ++y)
                 for (int32_t x = 10; x < 590; ++x)
                     px.push_back(SynthAt(im, x, y));
             return px;
         };
         r.ControlSetValueFromUser(0, false, false, false, 5, 0);
         const auto mode0 = strip();
         r.ControlSetValueFromUser(9, false, false, false, 5, 0);
         EXPECT_EQ(strip(), mode0);
         r.ControlSetValueFromUser(3, false, false, false, 5, 0);
         EXPECT_NE(strip(), mode0);
         // 7 is allowed by the value's range of -1 to 10, but there are only four points to mark.
         r.ControlSetValueFromUser(7, false, false, false, 1, 0); // beyond the list: no upper marker
         r.ControlSetValueFromUser(-1, false, false, false, 2, 0);
         const auto none = strip();
         r.ControlSetValueFromUser(0, false, false, false, 5, 0);
         EXPECT_EQ(strip(), none); // no markers and no bar in either mode
     }},
    // ---- quarter turn ----
    {"quarter turn: modes, hidden turns, too few children, angles, exact return",
     [](SynthPanel& s) {
         QuarterTurnView& q = *s.turn;
         // Mode 0 is already in force, so asking for it again must not start a turn.
         q.QuarterTurnViewSetMode(0);
         EXPECT_FALSE(q.PanelAnimationRunning());
         EXPECT_NEAR(QuarterTurnView::QuarterTurnAngle(0.5f, 1), 45.0f, 1e-4);
         // The turn is eased, and the way back is not the way out mirrored: after a quarter of the
         // time the angle is 9 going out, but 65.25 and not 81 coming back.
         EXPECT_NEAR(QuarterTurnView::QuarterTurnAngle(0.25f, 1), 9.0f, 0.01);
         EXPECT_NEAR(QuarterTurnView::QuarterTurnAngle(0.25f, 0), 65.25f, 0.01);
         const FloatRect before = s.corner->frame;
         q.QuarterTurnViewSetMode(1);
         EXPECT_TRUE(q.PanelAnimationRunning());
         // The view that the new mode shows has to be visible as soon as the turn starts; the one
         // being replaced is hidden (visibility 2) once it has ended.
         EXPECT_NE(s.top->visibility, 2);
         Advance(380);
         EXPECT_NE(s.corner->frame.left, before.left);
         MaybeWritePng(*s.panel.Render(), "quarter_turn_mid"); // MIZAR_WRITE_PNG: the turn on its way
         Advance(1200);
         EXPECT_EQ(q.angle, 90.0f);
         EXPECT_EQ(s.side->visibility, 2);
         EXPECT_NE(s.top->visibility, 2);
         q.QuarterTurnViewSetMode(0);
         Advance(1600);
         EXPECT_EQ(q.angle, 0.0f);
         // Compared exactly: after a turn there and back no rounding error may remain in the
         // frame, or the children would drift a little with each turn.
         EXPECT_EQ(s.corner->frame.left, before.left);
         EXPECT_EQ(s.corner->frame.top, before.top);
         EXPECT_EQ(s.corner->frame.right, before.right);
         EXPECT_EQ(s.top->visibility, 2);
         EXPECT_NE(s.side->visibility, 2);
         // Hidden: the change completes within a millisecond.
         q.ViewHide(false);
         q.QuarterTurnViewSetMode(1);
         Advance(2);
         EXPECT_FALSE(q.PanelAnimationRunning());
         EXPECT_EQ(q.angle, 90.0f);
         // One child: the mode changes, no turn starts.
         auto* lone = new QuarterTurnView(s.panel.root.get(), Place(50, 0, 0, 50, 50));
         new Swatch(lone, Place(51, 5, 5, 10, 10), ColorRgba(0, 0, 0, 255));
         // The panel was opened before this view existed, so the view is told directly.
         lone->ViewPanelOpened();
         lone->QuarterTurnViewSetMode(1);
         EXPECT_EQ(lone->mode, 1);
         EXPECT_FALSE(lone->PanelAnimationRunning());
     }},
    // ---- sampler slider ----
    {"sampler slider: linking, the range at the top, disabled alpha, span 0",
     [](SynthPanel& s) {
         SamplerPanelSlider& d = *s.sampler;
         // The second of the three flags links the thumbs: setting either value sets the other to
         // the same number.
         d.ControlSetValueFromUser(20, false, true, false, 0, 0);
         EXPECT_EQ(d.ControlGetValue(1), 20);
         d.ControlSetValueFromUser(110, false, true, false, 1, 0);
         EXPECT_EQ(d.ControlGetValue(0), 110);
         d.ControlSetValueFromUser(90, false, false, false, 0, 0);
         d.ControlSetValueFromUser(60, false, false, false, 1, 0);
         s.panel.Render();
         const float mid = (d.thumbPos[0].y + d.thumbPos[1].y) / 2;
         // Pressed at x = 2, left of the thumbs, to take the range between them. The upper value
         // stops at 127 and the lower keeps its distance of 30, giving 97.
         QtMouse(s.panel).Drag(545 + 2, 10 + int(mid), 545 + 2, 10 + int(mid) - 60);
         EXPECT_EQ(d.ControlGetValue(0), 127);
         EXPECT_EQ(d.ControlGetValue(1), 97);
         const FloatPoint t0 = d.thumbPos[0];
         // The upper thumb's hotspot is 8 pixels down in its image, so 4 pixels above its point is
         // still on the thumb.
         const int tx = 545 + int(t0.x), ty = 10 + int(t0.y) - 4;
         EXPECT_EQ(SynthAt(s.panel.Render(), tx, ty), Rgb(ColorRgb(255, 0, 0)));
         d.ViewDisable(false);
         const Color half = PixelOf(*s.panel.Render(), tx, ty);
         // Half of the red thumb over the panel's grey.
         EXPECT_NEAR(half.red, (255 + 200) / 2.0, 2);
         EXPECT_NEAR(half.green, 200 / 2.0, 2);
         d.ViewEnable(false);
         // Minimum equals maximum, so a position along the track cannot be computed; the thumb
         // stays where it was last placed.
         d.ControlDefineValue(50, 50, 50, 0);
         d.SamplerSliderPlace();
         EXPECT_EQ(d.thumbPos[0].x, t0.x);
         EXPECT_EQ(d.thumbPos[0].y, t0.y);
         // The single-thumb vector form: a press away from the thumb moves it.
         QtMouse(s.panel).Drag(545 + 20, 110 + 60, 545 + 20, 110 + 38);
         // The drag counts from where it began and does not bring the thumb to the pointer: y 38
         // taken as a position would give about 63.
         EXPECT_EQ(s.single->ControlGetValue(1), 105); // 60 + 22 x 127 / 62
     }},
};

} // namespace

TEST_F(SynthControlsTest, ScriptedCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round, and destroyed before the next so that the clock starts from 0
        // again. A fatal assertion in a case ends only that case's function, so the remaining ones
        // still run, and the trace adds the case's name to a failure.
        SynthPanel s;
        c.run(s);
    }
}
