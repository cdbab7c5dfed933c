/*
 * Draws and tracks a slider with two values, value 0 as the upper limit and value 1 as the lower.
 * SamplerSliderHitTest classifies a press into a part number, SamplerSliderOnTrackUpdate turns the
 * pointer back into values for that part, and SamplerSliderPlace turns values into the thumb
 * positions that drawing uses. The maximum lies at the start of a track and the minimum at its
 * end, and Along and SamplerSliderPlace must agree on that. SamplerSliderValueChanged keeps value
 * 1 from exceeding value 0, except while linkGuard is set.
 */
#include "widgets/instruments/sampler_slider.h"

#include "graphics/blit.h"
#include "graphics/port_state.h"
#include "graphics/vector_path.h"
#include "synth_geometry.h"
#include "widgets/core/toolkit_state.h"

#include <cmath>

namespace mizar::widgets {

using graphics::Color;
using graphics::GImage;
using graphics::IntRect;
using graphics::RefPtr;
using namespace synth;

namespace {

void FillShape(DrawPort& port, const std::vector<FloatPoint>& points, Color c) {
    graphics::VectorPath path;
    graphics::PathSetPolygon(path, points);
    path.SetStrokeWidth(0.0f);
    path.SetPaintTransfer(graphics::PixelTransfer{});
    path.SetPaintColor(c);
    path.Draw(&port);
}

void BlackLine(DrawPort& port, float x1, float y1, float x2, float y2) {
    port.SetStrokeTransfer(graphics::PixelTransfer{});
    port.SetStrokeStyle(0);
    port.SetStrokeColor(graphics::ColorRgba(0, 0, 0, 200));
    port.StrokeLineXY(x1, y1, x2, y2, false);
}

} // namespace

SamplerPanelSlider::SamplerPanelSlider(View* parent, const ViewPlacement& placement, int32_t tag,
                                       FloatPoint s0, FloatPoint e0, FloatPoint s1, FloatPoint e1, FloatPoint)
    : Control(parent, placement, tag, -1, 0, 127, 2) {
    trackStart[0] = s0, trackEnd[0] = e0, trackStart[1] = s1, trackEnd[1] = e1;
    trackMiddle = FloatPoint{(s0.x + e0.x) / 2, (s0.y + e0.y) / 2};
    thumbColour[0] = thumbColour[1] = graphics::ColorRgba(0, 255, 0, 255);
}

bool SamplerPanelSlider::ControlSetImageSlot2(int32_t slot, const char* key) {
    if (slot < 0 || slot > 5) return false;
    RefPtr<GImage> image = GImage::Create(key);
    images[slot] = image;
    return true;
}

void SamplerPanelSlider::SamplerSliderSetThumbHotspot(FloatPoint p, int32_t index) {
    hotspot[index == 0 ? 0 : 1] = p;
}

void SamplerPanelSlider::SamplerSliderSetThumbColor(Color c, int32_t index) {
    thumbColour[index == 0 ? 0 : 1] = c;
}

float SamplerPanelSlider::ControlGetDragScale(int32_t id, int32_t mode) {
    if (mode == 1) return 0.5f;
    if (mode != 2) return 1.0f;
    const int32_t k = id == 0 ? 0 : 1;
    // A 190.5 pixel track over a span of 127 gives 190.5 / 381 = 0.5. A span of 0 returns 1
    // instead of dividing by zero.
    const float length = SynthDistance(trackEnd[k], trackStart[k]);
    const int32_t span = ControlGetValueSpan(k);
    return span == 0 ? 1.0f : length / (3.0f * float(span)); // three pixels per value step
}

void SamplerPanelSlider::SamplerSliderPlace() {
    for (int32_t i = 0; i < 2; ++i) {
        if (ControlGetValueSpan(i) <= 0) continue;
        const int32_t lo = ControlGetValueMin(i), hi = ControlGetValueMax(i);
        // Measured down from the maximum: over 0 to 127, value 127 gives 0 (track start), value 0
        // gives 1 (track end) and 95 gives 32 / 127, about 0.25.
        const float f = hi == lo ? 0.0f : float(hi - ControlGetValue(i)) / float(hi - lo);
        thumbFraction[i] = f;
        thumbPos[i] = FloatPoint{trackStart[i].x + (trackEnd[i].x - trackStart[i].x) * f,
                                 trackStart[i].y + (trackEnd[i].y - trackStart[i].y) * f};
    }
}

// Moving one value past the other pushes the other along: if value 0 drops to 60 while value 1 is
// 80, value 1 is set to 60 too. With singleThumb or coupling set, a change of value 0 takes the
// second branch as well, which raises value 0 to value 1. Placement comes after the push so the
// value tip lands on the final position.
void SamplerPanelSlider::SamplerSliderValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    if (linkGuard) return;
    if (id == 0 && !singleThumb && !coupling) {
        if (ControlGetValue(0) < ControlGetValue(1))
            ControlSetValueFromUser(ControlGetValue(0), redraw, notify, reportFlag, 1, kGestureDrag);
        SamplerSliderPlace();
        ControlSetValueTipPosition(thumbPos[0]);
    } else {
        if (ControlGetValue(1) > ControlGetValue(0))
            ControlSetValueFromUser(ControlGetValue(1), redraw, notify, reportFlag, 0, kGestureDrag);
        SamplerSliderPlace();
        ControlSetValueTipPosition(thumbPos[1]);
    }
}

// y is measured from the midpoint between the thumbs, so subtracting it during tracking yields the
// middle of the range, which kind 3 expects.
FloatPoint SamplerPanelSlider::RangeGrab(FloatPoint p) const {
    return FloatPoint{p.x - (trackStart[0].x + trackEnd[0].x) / 2, p.y - (thumbPos[0].y + thumbPos[1].y) / 2};
}

ControlPart& SamplerPanelSlider::SamplerSliderHitTest(ControlPart& out, FloatPoint p) {
    const FloatPoint r0 = Reference(0), r1 = Reference(1);
    if (images[0] && images[1]) {
        ControlSetValueTipShift(15, -15);
        for (int32_t i = 0; i < 2; ++i) {
            const GImage& im = *images[i];
            const FloatPoint r = i == 0 ? r0 : r1;
            if (p.x >= r.x && p.x < r.x + float(im.width) && p.y >= r.y && p.y < r.y + float(im.height)) {
                // Offset from the thumb's position: a press at y 46 on a thumb at 40 stores 6, and
                // tracking then starts from 46 - 6 = 40 without a jump.
                grabOffset = FloatPoint{p.x - thumbPos[i].x, p.y - thumbPos[i].y};
                ControlSetValueTipPosition(thumbPos[i]);
                return out = ControlPart{i + 1, i};
            }
        }
        if (p.x >= 0 && p.x < Width() && p.y >= 0 && p.y < Height()) {
            grabOffset = RangeGrab(p);
            return out = ControlPart{3, 0};
        }
        return out = ControlPart{0, -1};
    }
    ControlSetValueTipShift(10, -15);
    auto inX = [&](FloatPoint r) { return p.x >= r.x - 9 && p.x < r.x; };
    if (!singleThumb) {
        // Thumb 0 is caught above its reference point and thumb 1 below, like their triangles, so
        // both can still be picked when they sit at the same height.
        if (inX(r0) && p.y >= r0.y - 9 && p.y < r0.y) {
            grabOffset = FloatPoint{p.x - r0.x, p.y - r0.y};
            ControlSetValueTipPosition(thumbPos[0]);
            return out = ControlPart{1, 0};
        }
        if (inX(r1) && p.y >= r1.y && p.y < r1.y + 9) {
            grabOffset = FloatPoint{p.x - r1.x, p.y - r1.y};
            ControlSetValueTipPosition(thumbPos[1]);
            return out = ControlPart{2, 1};
        }
        grabOffset = RangeGrab(p);
        return out = ControlPart{3, 0};
    }
    if (inX(r1) && p.y >= r1.y - 9 && p.y < r1.y + 9) return out = ControlPart{2, 1};
    grabOffset = FloatPoint{p.x - r1.x, p.y - r1.y};
    ControlSetValueTipPosition(thumbPos[1]);
    return out = ControlPart{4, 1};
}

// Inverse of the y part of SamplerSliderPlace, before rounding: for a track from y 10 to 110 and a
// range of 0 to 127, y 60 gives 127 - 127 * 50 / 100 = 63.5. Nothing is clamped here, so points
// beyond the track ends give values outside the range.
double SamplerPanelSlider::Along(int32_t i, float y) const {
    const double lo = ControlGetValueMin(i), hi = ControlGetValueMax(i);
    const double travel = double(trackEnd[i].y) - trackStart[i].y;
    // A track with no vertical travel divides by kEpsilon instead of zero; SynthRoundUp saturates
    // the huge results.
    return hi - (hi - lo) * (y - trackStart[i].y) / (travel == 0 ? kEpsilon : travel);
}

void SamplerPanelSlider::SamplerSliderOnTrackUpdate(int32_t kind) {
    const float y = WidgetsState().control.lastPoint.y - grabOffset.y;
    auto set = [&](int32_t v, int32_t id) {
        return ControlSetValueFromUser(v, false, true, false, id, kGestureDrag);
    };
    if (kind == 1) {
        if (set(SynthRoundUp(Along(0, y)), 0)) ControlRedrawContent();
        return;
    }
    if (kind == 2 || kind == 4) {
        if (set(SynthRoundUp(Along(1, y)), 1)) ControlRedrawContent();
        return;
    }
    if (kind != 3) return;
    // Slides the range around the centre value c at constant width. With values 100 and 60, w is
    // 40 and h is 20; c = 110 under a maximum of 127 would reach 130, so value 0 stops at 127 and
    // value 1 goes to 87.
    const double c = Along(0, y);
    const double w = double(ControlGetValue(0)) - ControlGetValue(1), h = w / 2;
    // The values are written one after the other and may be out of order in between; the guard
    // stops SamplerSliderValueChanged from pushing either of them meanwhile.
    linkGuard = 1;
    if (ControlGetValueMax(0) <= c + h) {
        if (!singleThumb) set(ControlGetValueMax(0), 0);
        set(ControlGetValueMax(1) - SynthRoundUp(w), 1);
    } else if (ControlGetValueMin(1) >= c - h) {
        set(ControlGetValueMin(1), 1);
        set(ControlGetValueMin(1) + SynthRoundUp(w), 0);
    } else {
        // Both ends round by floor(v + 0.5) and differ by the whole number w, so the width
        // survives rounding: c = 40.7 with w = 41 gives 61 and 20.
        if (!singleThumb) set(SynthRoundUp(c + h), 0);
        set(SynthRoundUp(c - h), 1);
    }
    ControlRedrawContent();
    linkGuard = 0;
}

void SamplerPanelSlider::SamplerSliderDrawContent(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    // Needed here because a range drag leaves SamplerSliderValueChanged inert, so thumbPos would
    // otherwise still hold the old places.
    SamplerSliderPlace();
    graphics::PixelTransfer look;
    look.mode = graphics::TransferMode::Over;
    look.channels = graphics::ChannelMask::All;
    look.alpha = enableState == 2 ? 255 : 128; // a disabled slider draws at half strength
    const IntRect whole{0, 0, work->width, work->height};
    auto compose = [&](GImage& image, FloatPoint at) {
        const graphics::PixelTransfer keepTransfer = image.paintTransfer;
        image.SetPaintTransfer(look);
        SynthComposeAt(image, work, at);
        image.SetPaintTransfer(keepTransfer);
        image.SetPosition(FloatPoint{0, 0});
    };
    const float x0 = thumbPos[0].x, y0 = thumbPos[0].y, y1 = thumbPos[1].y;
    if (!singleThumb && images[2]) {
        graphics::GImageSetClipRect(
            *work, IntRect{SynthTrunc(x0 - 6), SynthTrunc(y0), SynthTrunc(x0 + 6), SynthTrunc(y1)});
        compose(*images[2], FloatPoint{0, 0});
        IntRect second;
        // With trackMiddle at y 60, thumbs at 70 and 90 fill rows 70 to 90 over the full width.
        // Thumbs at 20 and 90 fill 20 to 91, and at 20 and 40 they fill 20 to 61, both ending 8
        // pixels left of thumb 0.
        if (y0 > trackMiddle.y)
            second = IntRect{0, SynthTrunc(y0), SynthTrunc(Width()), SynthTrunc(y1)};
        else if (y1 >= trackMiddle.y)
            second = IntRect{0, SynthTrunc(y0), SynthTrunc(x0 - 8), SynthTrunc(y1 + 1)};
        else
            second = IntRect{0, SynthTrunc(y0), SynthTrunc(x0 - 8), SynthTrunc(trackMiddle.y + 1)};
        graphics::GImageSetClipRect(*work, second);
        compose(*images[2], FloatPoint{0, 0});
    }
    // The clip is opened to the whole image again, or the thumbs would be cut off by the last
    // band.
    graphics::GImageSetClipRect(*work, whole);
    const FloatPoint r0 = Reference(0), r1 = Reference(1);
    if (images[0] && images[1]) {
        compose(*images[0], r0);
        compose(*images[1], r1);
    } else if (RefPtr<DrawPort> on = graphics::GfxPortOpenOffscreen(work)) {
        if (!singleThumb) {
            graphics::VectorPath bar(FloatRect{r0.x - 3, r0.y, r0.x, r1.y});
            bar.SetStrokeWidth(0.0f);
            bar.SetPaintTransfer(graphics::PixelTransfer{});
            bar.SetPaintColor(graphics::ColorRgba(0, 255, 0, 255));
            bar.Draw(on.get());
            FillShape(*on, {{r0.x, r0.y - 6}, {r0.x - 8, r0.y}, {r0.x, r0.y}}, thumbColour[0]);
            BlackLine(*on, r0.x - 8, r0.y, r0.x, r0.y);
            FillShape(*on, {{r1.x, r1.y}, {r1.x - 8, r1.y}, {r1.x, r1.y + 6}}, thumbColour[1]);
            BlackLine(*on, r1.x - 8, r1.y, r1.x, r1.y);
        } else {
            FillShape(*on, {{r1.x, r1.y - 4}, {r1.x - 8, r1.y}, {r1.x, r1.y + 4}}, thumbColour[0]);
        }
    }
    work->SetPosition(FloatPoint{0, 0});
    if (port) port->DrawImage(work.get());
}

} // namespace mizar::widgets
