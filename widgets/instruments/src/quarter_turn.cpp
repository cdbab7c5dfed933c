/*
 * Animates a picture between 0 and 90 degrees while the child views travel around its centre, and
 * swaps two sets of linked views at the ends. Opening the panel records the children's resting
 * frames, which later steps use as their starting point. A mode change starts the animation; each
 * step then computes the angle, rebuilds the picture and moves the children, and the finish shows
 * the layout of the new mode. Drawing lays the turned picture over a capture of what was behind
 * the view.
 */
#include "widgets/instruments/quarter_turn.h"

#include "graphics/blit.h"
#include "graphics/image_rotate.h"
#include "graphics/port_state.h"
#include "synth_geometry.h"
#include "widgets/controls/knobs.h"

#include <cmath>

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;
using namespace synth;

namespace {

void Show(View* v) {
    if (v) v->ViewShow(false);
}
void Hide(View* v) {
    if (v) v->ViewHide(false);
}

} // namespace

QuarterTurnView::QuarterTurnView(View* parent, const ViewPlacement& placement) : View(parent, placement) {}

void QuarterTurnView::QuarterTurnViewSetLinkedViews(View* v1, View* v2, View* v3, View* v4) {
    linkedViews[0] = v1, linkedViews[1] = v2, linkedViews[2] = v3, linkedViews[3] = v4;
}

void QuarterTurnView::QuarterTurnViewSetMode(int32_t m) {
    if (m == mode) return;
    mode = m;
    // Hidden or empty, the turn has nothing to show and ends at the next heartbeat.
    const bool shown = visibility == 2 && !FrameEmpty();
    // The mode travels along as the animation's user word, from which the steps and the finish
    // take their direction.
    PanelAnimationStart(shown ? kTurnMs : 1, uint32_t(m));
}

float QuarterTurnView::QuarterTurnAngle(float t, int32_t target) {
    const float from = target == 0 ? 90.0f : 0.0f, to = target == 0 ? 0.0f : 90.0f;
    const float g = target == 0 ? 0.55f : 0.2f;
    // The exponent is chosen so that pow(0.5, k) equals g, which makes e equal g / 2 at t = 0.25.
    // Turning to 90 degrees gives 0.1, or 9 degrees; turning back gives 0.275, or 65.25 degrees.
    // Both pass 45 at the midpoint. Keep t within 0 to 1, as a negative base with a fractional
    // exponent yields NaN.
    const float k = float(std::log(double(g)) / std::log(0.5));
    const float e = t < 0.5f ? 0.5f * std::pow(2 * t, k) : 1.0f - 0.5f * std::pow(2 - 2 * t, k);
    return from + (to - from) * e;
}

FloatPoint QuarterTurnView::TurnCentre() const {
    if (turnImage) return FloatPoint{float(turnImage->width) / 2, float(turnImage->height) / 2};
    return FloatPoint{Width() / 2, Height() / 2};
}

graphics::Matrix3 QuarterTurnView::QuarterTurnMatrix() const {
    const FloatPoint c = TurnCentre();
    graphics::Matrix3 m;
    graphics::MatrixSetRotationAbout(m, c, angle * kDegToRad);
    return m;
}

bool QuarterTurnView::IsLinked(const View* v) const {
    for (View* l : linkedViews)
        if (l && l == v) return true;
    return false;
}

void QuarterTurnView::ShowLayout(bool layout1) {
    if (layout1) {
        Hide(linkedViews[0]), Hide(linkedViews[2]), Show(linkedViews[1]), Show(linkedViews[3]);
    } else {
        Show(linkedViews[0]), Show(linkedViews[2]), Hide(linkedViews[1]), Hide(linkedViews[3]);
    }
}

// Has to run while the children stand at their unturned places: each step computes from these
// frames and not from the current ones, so rounding does not build up.
void QuarterTurnView::QuarterTurnViewOnPanelOpened() {
    childFrames.clear();
    for (View* child : children)
        if (child) childFrames.push_back(ChildFrame{child, child->frame});
    ShowLayout(false);
}

void QuarterTurnView::QuarterTurnViewOnVisibilityChanged(bool visible) {
    if (!visible) return;
    // Exact comparison works because the easing yields exactly 0 or 90 at its end. In mid-turn
    // neither matches and the views stay as they are.
    if (angle == 0)
        ShowLayout(false);
    else if (angle == 90)
        ShowLayout(true);
}

bool QuarterTurnView::QuarterTurnCanStart() {
    if (childFrames.size() < 2) return false;
    thumbPoint = FloatPoint{0, 0};
    if (View* v1 = linkedViews[0]) {
        v1->ViewHide(false);
        if (auto* look = dynamic_cast<Appearance*>(v1)) thumbImage = look->AppearanceGetStateRecord(0);
        FloatPoint element{0, 0};
        if (auto* knob = dynamic_cast<MultiElementControl*>(v1))
            element = knob->MultiControlGetElementPoint(0);
        // Converts the element's point to this view's coordinates: a linked view at 110, an
        // element at 20 and this view at 100 give 30. Without a multi-element control the linked
        // view's corner is used.
        thumbPoint =
            FloatPoint{v1->frame.left + element.x - frame.left, v1->frame.top + element.y - frame.top};
    }
    Hide(linkedViews[1]), Hide(linkedViews[2]), Hide(linkedViews[3]);
    return true;
}

void QuarterTurnView::QuarterTurnStep() {
    angle = QuarterTurnAngle(progress, int32_t(userWord));
    GImage* wheel = AppearanceGetStateImage(0);
    if (!turnImage || !wheel) return;
    // Starts each step from the unturned wheel, since the previous step may have drawn a linked
    // view into the picture.
    graphics::GImageAssign(*turnImage, wheel);
    if (RefPtr<DrawPort> port = graphics::GfxPortOpenOffscreen(turnImage)) {
        // Panel positions land on the picture.
        port->deviceOffset = FloatPoint{-frame.left, -frame.top};
        port->SetPortOrigin(FloatPoint{0, 0});
        port->SetClipRect(FloatRect{frame.left, frame.top, frame.right, frame.bottom});
        if (linkedViews[0] && linkedViews[1] && linkedViews[2] && linkedViews[3]) {
            linkedViews[1]->ViewHide(false);
            linkedViews[0]->ViewShow(false);
            linkedViews[0]->ViewHide(false);
            linkedViews[3]->ViewHide(false);
            linkedViews[2]->ViewShow(false);
            // The view is shown just long enough to be drawn into the picture, then hidden so that
            // it appears only as part of the turning image.
            linkedViews[2]->ViewDraw(port.get());
            linkedViews[2]->ViewHide(false);
        }
        turnRotation = angle * kDegToRad;
        const graphics::Matrix3 m = QuarterTurnMatrix();
        for (const ChildFrame& entry : childFrames) {
            if (IsLinked(entry.view)) continue;
            const FloatRect& f = entry.frame;
            const float hw = (f.right - f.left) / 2, hh = (f.bottom - f.top) / 2;
            // The centre is turned, not the corner, and half the size is taken off again
            // afterwards. The child therefore keeps its size and upright position and only its
            // place moves.
            const FloatPoint c{f.left + hw - frame.left, f.top + hh - frame.top};
            FloatPoint turned;
            graphics::MatrixTransformPoint(turned, m, c);
            entry.view->ViewMoveTo(FloatPoint{frame.left + float(SynthRoundAway(turned.x - hw)),
                                              frame.top + float(SynthRoundAway(turned.y - hh))},
                                   false);
            // Not drawn into the picture as well: the picture is turned when composed, which would
            // turn a child's place twice; the tree draws each child at its new place over it.
        }
    } else {
        turnRotation = angle * kDegToRad;
    }
    ViewRedrawNow(nullptr, nullptr);
}

void QuarterTurnView::QuarterTurnOnFinished() {
    if (childFrames.size() <= 2) return;
    const bool layout1 = userWord == 1;
    ShowLayout(layout1);
    GImage* wheel = AppearanceGetStateImage(0);
    if (turnImage && wheel) {
        // Replaces the last step's picture with the plain wheel, because the linked views of the
        // final layout are now shown as real views.
        graphics::GImageAssign(*turnImage, wheel);
        turnRotation = layout1 ? 90.0f * kDegToRad : 0.0f;
    }
    ViewRedrawNow(nullptr, nullptr);
}

void QuarterTurnView::QuarterTurnViewDrawContent(DrawPort* port) {
    if (!port) return;
    FloatRect content;
    ViewGetContentRect(content);
    const FloatRect local{0, 0, content.right - content.left, content.bottom - content.top};
    // Must be read before the base class draws, or the capture would contain this view's own
    // output.
    backgroundCapture = port->ReadImage(local, graphics::ImageFormat::DibBgra32);
    if (!backgroundCapture) return;
    if (!turnImage) {
        turnImage = graphics::GImageCreateFromRect(
            graphics::IntRect{0, 0, SynthTrunc(local.right), SynthTrunc(local.bottom)},
            graphics::ImageFormat::Bgra32);
        if (turnImage) {
            graphics::GImageFill(*turnImage, graphics::ColorRgba(0, 0, 0, 255), graphics::ChannelMask::All);
            if (GImage* wheel = AppearanceGetStateImage(0)) graphics::GImageAssign(*turnImage, wheel);
        }
    }
    View::ViewDrawContent(port);
}

void QuarterTurnView::QuarterTurnViewOnDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    if (!backgroundCapture || !turnImage) return;
    RefPtr<GImage> copy = graphics::GImageDuplicate(backgroundCapture.get());
    if (!copy) return;
    if (turnRotation != 0) {
        // Turns a duplicate because turnRotation is the whole angle from rest; turning turnImage
        // itself would add the angle again at each redraw.
        RefPtr<GImage> turned = graphics::GImageDuplicate(turnImage.get());
        if (turned) {
            // What the turn brings in from outside the picture stays clear.
            turned->keyColour = graphics::ColorRgba(0, 0, 0, 0);
            graphics::GImageRotateFree(*turned, TurnCentre(), turnRotation, true);
            SynthComposeAt(*turned, copy, FloatPoint{0, 0});
        }
    } else {
        SynthComposeAt(*turnImage, copy, FloatPoint{0, 0});
    }
    if (PanelAnimationRunning() && port) {
        const graphics::Matrix3 m = QuarterTurnMatrix();
        port->SetStrokeColor(graphics::ColorRgba(255, 0, 0, 128));
        auto* knob = dynamic_cast<MultiElementControl*>(linkedViews[0]);
        if (thumbImage && knob) {
            FloatPoint p;
            // Only the thumb's position is turned; its picture is composed upright, with its
            // anchor on the rounded point.
            graphics::MatrixTransformPoint(p, m, thumbPoint);
            p = FloatPoint{float(SynthRoundAway(p.x)), float(SynthRoundAway(p.y))};
            const FloatPoint anchor = knob->MultiControlGetElementAnchor(0);
            SynthComposeAt(*thumbImage, copy, FloatPoint{p.x - anchor.x, p.y - anchor.y});
            thumbImage->SetPosition(FloatPoint{0, 0});
            port->StrokeLineXY(p.x, p.y, Width() / 2, Height() / 2, false);
        }
    }
    copy->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(copy.get());
}

} // namespace mizar::widgets
