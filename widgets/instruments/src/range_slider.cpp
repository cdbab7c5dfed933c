/*
 * Runs a vertical slider with two thumbs that mark the ends of a range, value 0 being the upper
 * end and value 1 the lower. Values are turned into thumb positions, which drawing and hit testing
 * share, and dragging maps the pointer back to values by the inverse formula. The hit test records
 * the grab offset that the drag subtracts, so it has to come first.
 */
#include "widgets/instruments/range_slider.h"

#include "graphics/blit.h"
#include "graphics/port_state.h"
#include "widgets/core/toolkit_state.h"

#include <cmath>

namespace mizar::widgets {

using graphics::GImage;
using graphics::IntRect;
using graphics::RefPtr;

namespace {
int32_t Trunc(float v) {
    if (!(std::fabs(v) < 2147483648.0f)) return v < 0 ? -1073741824 : 1073741823;
    return int32_t(v);
}
} // namespace

SamplerImageControl::SamplerImageControl(View* parent, const ViewPlacement& placement, int32_t tag,
                                         FloatPoint t0Top, FloatPoint t0Bottom, FloatPoint t1Top, FloatPoint t1Bottom,
                                         FloatPoint splitPoint)
    : Control(parent, placement, tag, -1, 0, 127, 2), split(splitPoint) {
    trackTop[0] = t0Top, trackBottom[0] = t0Bottom;
    trackTop[1] = t1Top, trackBottom[1] = t1Bottom;
}

void SamplerImageControl::SamplerSliderSetHotSpot(FloatPoint p, int32_t index) {
    if (index == 0 || index == 1) hotSpot[index] = p;
}

bool SamplerImageControl::ControlSetImageSlot(int32_t slot, const char* key) {
    if (slot < 0 || slot > 5) return false;
    imageSlots[slot] = GImage::Create(key, false);
    return true;
}

void SamplerImageControl::SamplerSliderPlaceThumbs() {
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t lo = ControlGetValueMin(i), hi = ControlGetValueMax(i);
        // An empty range would divide by zero, so the thumb keeps its last place. Otherwise the
        // maximum lies at the top: value 75 in 0 to 100 gives 0.25, and on a track from 10 to 210
        // that is y = 60.
        if (hi == lo) continue;
        normalized[i] = float(hi - ControlGetValue(i)) / float(hi - lo);
        thumb[i] = FloatPoint{trackTop[i].x + (trackBottom[i].x - trackTop[i].x) * normalized[i],
                              trackTop[i].y + (trackBottom[i].y - trackTop[i].y) * normalized[i]};
    }
}

void SamplerImageControl::Place(GImage& work, const GImage& image, float x, float y) {
    // GImageDrawRect takes its source as non-const, so the constness is dropped for the call.
    GImage& source = const_cast<GImage&>(image);
    graphics::GImageDrawRect(source, RefPtr<GImage>(&work), Trunc(x), Trunc(y), 0, 0, image.width, image.height);
}

void SamplerImageControl::SamplerSliderDraw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    SamplerSliderPlaceThumbs();
    const IntRect whole{0, 0, work->width, work->height};
    if (const GImage* bar = imageSlots[2].get()) {
        const int32_t y0 = Trunc(thumb[0].y), y1 = Trunc(thumb[1].y), x0 = Trunc(thumb[0].x);
        const int32_t w = barHalfWidth, s = Trunc(split.y), h = Trunc(float(bar->width));
        // The side bands always reach the split line. With the split at 100, thumbs at 120 and 150
        // give 100 to 151, thumbs at 40 and 70 give 40 to 101, and thumbs at 60 and 140 give 60 to
        // 141.
        int32_t top, bottom;
        if (y0 > s)
            top = s, bottom = y1 + 1;
        else if (y1 < s)
            top = y0, bottom = s + 1;
        else
            top = y0, bottom = y1 + 1;
        const IntRect pieces[3] = {{x0 - w, y0, x0 + w, y1}, {0, top, x0 - w, bottom}, {x0 + w, top, h, bottom}};
        for (const IntRect& r : pieces) {
            graphics::GImageSetClipRect(*work, r);
            Place(*work, *bar, 0, 0);
        }
    }
    graphics::GImageSetClipRect(*work, whole);
    // Thumb 1 is drawn last and lies on top where the two overlap.
    for (int32_t i = 0; i < 2; ++i)
        if (const GImage* t = imageSlots[i].get()) Place(*work, *t, thumb[i].x - hotSpot[i].x, thumb[i].y - hotSpot[i].y);
    if (port) port->DrawImage(work.get());
}

void SamplerImageControl::Anchor(FloatPoint p) {
    anchor = graphics::IntPoint{int32_t(std::floor(p.x + 0.5f)), int32_t(std::floor(p.y + 0.5f))};
}

// Parts 1 and 2 are the thumbs and part 3 is the remaining area, which moves the whole range.
// Thumb 0 is tested first and wins an overlap except in its lowest rows.
ControlPart& SamplerImageControl::SamplerSliderHitTest(ControlPart& out, FloatPoint p) {
    if (!imageSlots[0] || !imageSlots[1]) return out = ControlPart{0, -1};
    for (int32_t i = 0; i < 2; ++i) {
        const GImage& im = *imageSlots[i];
        const float x = thumb[i].x - hotSpot[i].x, y = thumb[i].y - hotSpot[i].y;
        // The upper thumb leaves its lowest four rows to the lower one.
        const float bottom = y + float(im.height) - (i == 0 ? 4.0f : 0.0f);
        if (p.x >= x && p.x < x + float(im.width) && p.y >= y && p.y < bottom) {
            clickOffset = FloatPoint{p.x - x - hotSpot[i].x, p.y - y - hotSpot[i].y};
            Anchor(thumb[i]);
            return out = ControlPart{i + 1, i};
        }
    }
    if (p.x >= 0 && p.x < Width() && p.y >= 0 && p.y < Height()) {
        clickOffset = FloatPoint{p.x - (trackTop[0].x + trackBottom[0].x) / 2, p.y - (thumb[0].y + thumb[1].y) / 2};
        return out = ControlPart{3, 0};
    }
    return out = ControlPart{0, 0};
}

void SamplerImageControl::SamplerSliderDrag(int32_t part) {
    const float y = WidgetsState().control.lastPoint.y - clickOffset.y;
    auto along = [&](int32_t i) {
        const float max = float(ControlGetValueMax(i)), min = float(ControlGetValueMin(i));
        const float span = trackBottom[i].y - trackTop[i].y;
        // Inverse of the thumb placement: y = 60 on a track from 10 to 210 gives 75 in 0 to 100.
        // The result is not clamped, so it can pass either limit.
        return span == 0 ? max : max + (min - max) * (y - trackTop[i].y) / span;
    };
    auto set = [&](float v, int32_t i) { return ControlSetValueFromUser(Trunc(v), false, true, true, i, kGestureDrag); };
    if (part == 1 || part == 2) {
        if (set(along(part - 1), part - 1)) ControlRedrawContent();
        return;
    }
    if (part != 3) return;
    const float p = along(0);
    // The distance is read before either value is set, as it must survive the move.
    const int32_t d = ControlGetValue(0) - ControlGetValue(1);
    const float upper = p + float(d) / 2, lower = p - float(d) / 2;
    const int32_t max0 = ControlGetValueMax(0), min1 = ControlGetValueMin(1);
    // At a limit one end is pinned and the other set from the distance, so the range stops instead
    // of shrinking: with both maxima 127 and a distance of 20, the values become 127 and 107.
    if (upper >= float(max0)) {
        set(float(max0), 0);
        set(float(ControlGetValueMax(1) - d), 1);
    } else if (lower <= float(min1)) {
        set(float(min1), 1);
        set(float(min1 + d), 0);
    } else {
        set(upper, 0);
        set(lower, 1);
    }
    ControlRedrawContent();
}

// Keeps value 0 at or above value 1 by pulling the other value along. Here part is the zero-based
// index of the moved value: if value 0 drops to 40 while value 1 is 60, both end at 40. The thumbs
// are placed again before Anchor reads them.
void SamplerImageControl::SamplerSliderKeepOrder(int32_t part) {
    const int32_t v0 = ControlGetValue(0), v1 = ControlGetValue(1);
    if (part == 0) {
        if (v0 < v1) ControlSetValueFromUser(v0, false, true, true, 1, kGestureDrag);
        SamplerSliderPlaceThumbs();
        Anchor(thumb[0]);
    } else {
        if (v1 > v0) ControlSetValueFromUser(v1, false, true, true, 0, kGestureDrag);
        SamplerSliderPlaceThumbs();
        Anchor(thumb[1]);
    }
}

} // namespace mizar::widgets
