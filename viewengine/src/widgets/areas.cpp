// Scrolling areas and object areas: the group painters that walk content other than a plain list.
#include "platform/core/byteorder.h"
#include "viewengine/widgets.h"

#include <algorithm>

namespace mizar::view {

namespace {

constexpr uint16_t kFullRedraw = 0x3B05;
constexpr uint16_t kPartsBars = 0x2000;
constexpr int32_t kZoomButtons = 40;
constexpr int32_t kDefaultExtent = 100;
constexpr uint16_t kUpdatePass = 0x100;

uint32_t get32(const uint8_t* c, size_t at) {
    return platform::le32(c + at);
}
void put32(uint8_t* c, size_t at, uint32_t v) {
    platform::put_le32(c + at, v);
}
int16_t get16(const uint8_t* c, size_t at) {
    return int16_t(platform::le16(c + at));
}
void put16(uint8_t* c, size_t at, int16_t v) {
    platform::put_le16(c + at, uint16_t(v));
}

// The width or height of the first group of the area's object list, the content's extent.
int32_t list_extent(SpecEntry* area, bool horizontal) {
    SpecEntry* first = area->op1.entry() ? area->op1.entry() : area->inline_list;
    if (!first || !first->is_group() || first->group_kind() > kSpecProcedure) return kDefaultExtent;
    return horizontal ? first->width : first->height;
}

int32_t clamp_thumb(int64_t thumb) {
    return int32_t(std::clamp<int64_t>(thumb, 16, 32767));
}

// One axis of the metrics: the thumb and the range from the visible and available lengths.
void axis_metrics(uint8_t* c, int32_t visible, int32_t available, int32_t extent, int32_t arrow,
                  size_t range_at, size_t thumb_at) {
    extent = std::max(extent, 1);
    int64_t thumb = int64_t(available - 2 * arrow) * visible / extent;
    if (available < 3 || thumb > visible) thumb = visible;
    put16(c, thumb_at, int16_t(clamp_thumb(thumb)));
    put32(c, range_at, uint32_t(std::max(extent - available, 0)));
}

SpecEntry& bar_entry(bool vertical) {
    // The scroll bars are sliders over the content's positions.
    static SpecEntry bars[2] = {};
    SpecEntry& e = bars[vertical ? 1 : 0];
    e.kind = vertical ? kSpecVSlider : kSpecHSlider;
    e.maximum = 0x7FFFFFFF;
    e.bit_position = 1;
    e.bit_count_minus_one = 31;
    return e;
}

// A bar goes through the current leaf callback, so hit tests find it as any slider.
void draw_bar(bool vertical, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* position) {
    PortState& p = Port();
    p.cell_width = int16_t(w);
    p.cell_height = int16_t(h);
    Walk().leaf(&bar_entry(vertical), x, y, position);
}

} // namespace

void SpecAreaHorzMetrics(SpecEntry* area) {
    if (!area || !area->area_content) return;
    uint8_t* c = area->area_content;
    const uint32_t flags = get32(c, area::kFlags);
    const int32_t width = get16(c, area::kWidth);
    int32_t visible = width - ((flags & area::kVBar) ? kVScrollWidth : 0) -
                      ((flags & area::kSecondHBar) ? kVScrollWidth : 0) -
                      ((flags & area::kHZoom) ? kZoomButtons : 0);
    int32_t inset = (flags & area::kVBar) ? kVScrollWidth : 0;
    if (flags & area::kListMode) inset += get16(c, area::kLeftMargin);
    int32_t available = width - inset;
    if (flags & area::kListColumn) available -= get16(c, area::kListColumnWidth);
    const int32_t extent =
        (flags & area::kOwnExtent) ? int32_t(get32(c, area::kExtentWidth)) : list_extent(area, true);
    axis_metrics(c, visible, available, extent, kSmCxHScroll, area::kHRange, area::kHThumb);
}

void SpecAreaVertMetrics(SpecEntry* area) {
    if (!area || !area->area_content) return;
    uint8_t* c = area->area_content;
    const uint32_t flags = get32(c, area::kFlags);
    const int32_t height = get16(c, area::kHeight);
    const int32_t visible = height - ((flags & area::kHBar) ? kHScrollHeight : 0);
    const int32_t available = height - ((flags & area::kHBar) ? kHScrollHeight : 0);
    const int32_t extent =
        (flags & area::kOwnExtent) ? int32_t(get32(c, area::kExtentHeight)) : list_extent(area, false);
    axis_metrics(c, visible, available, extent, kSmCyVScroll, area::kVRange, area::kVThumb);
}

void SpecScrollAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    WalkGlobals& w = Walk();
    const int32_t aw = p.cell_width, ah = p.cell_height;
    if (!w.no_culling && SpecRectVisible(x, y, aw, ah) == 0) return;
    uint8_t* c = area->area_content;
    uint32_t flags = c ? get32(c, area::kFlags) : area::kProcessed;
    if (!(flags & area::kProcessed)) {
        // An area is laid out by the first full redraw; until then no walk sees it.
        if (RedrawParts() != kFullRedraw || !(p.drawing || w.no_culling)) return;
        flags |= area::kProcessed;
        put32(c, area::kFlags, flags);
    }
    if (c) {
        if (get16(c, area::kWidth) == 0) put16(c, area::kWidth, int16_t(aw));
        if (get16(c, area::kHeight) == 0) put16(c, area::kHeight, int16_t(ah));
        SpecAreaHorzMetrics(area);
        SpecAreaVertMetrics(area);
    }
    const int32_t hpos = c ? int32_t(get32(c, area::kHPosition)) : 0;
    const int32_t vpos = c ? int32_t(get32(c, area::kVPosition)) : 0;
    const int32_t cw = aw - ((flags & area::kVBar) ? kVScrollWidth : 0);
    const int32_t ch = ah - ((flags & area::kHBar) ? kHScrollHeight : 0);

    const PortState saved = p;
    const int32_t previous_size = app::SetFontSize(2);
    p.current_area = area;
    p.area_origin_x = int16_t(x - hpos);
    p.area_origin_y = int16_t(y - vpos);
    SpecEntry* objects = area->op1.entry() ? area->op1.entry() : area->inline_list;
    if (PortClipToRect(x, y, cw, ch) && objects) {
        p.cell_width = int16_t(cw);
        p.cell_height = int16_t(ch);
        w.group(objects, x - hpos, y - vpos, data);
    }
    // The content's walk may have moved the clip; the bars lie outside the content rectangle.
    PortState& q = Port();
    q.clip_left = saved.clip_left, q.clip_top = saved.clip_top;
    q.clip_right = saved.clip_right, q.clip_bottom = saved.clip_bottom;
    PortApplyClip();
    const bool bars = c && q.walk_mode != kUpdatePass && (!q.drawing || (RedrawParts() & kPartsBars));
    if (bars && (flags & area::kVBar)) {
        const bool disabled = get16(c, area::kVThumb) == 0;
        const uint16_t state = DrawState();
        if (disabled) DrawState() = 4;
        draw_bar(true, x + cw, y, kVScrollWidth, ch, c + area::kVPosition);
        DrawState() = state;
    }
    if (bars && (flags & area::kHBar)) {
        const bool disabled = get16(c, area::kHThumb) == 0;
        const uint16_t state = DrawState();
        if (disabled) DrawState() = 4;
        draw_bar(false, x, y + ch, cw, kHScrollHeight, c + area::kHPosition);
        DrawState() = state;
    }
    app::SetFontSize(previous_size);
    PortState& r = Port();
    r.current_area = saved.current_area;
    r.area_origin_x = saved.area_origin_x;
    r.area_origin_y = saved.area_origin_y;
    r.cell_width = int16_t(aw);
    r.cell_height = int16_t(ah);
}

void SpecObjectAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data) {
    const ObjectAreaRoutines* r = area ? area->object_area : nullptr;
    if (!r || !r->list || !r->fields || !r->object) return;
    void* const* end = nullptr;
    void* const* first = r->list(&end);
    if (!first || !end) return;
    PortState& p = Port();
    SpecEntry* const group = p.current_group;
    uint8_t* const group_data = p.group_data;
    const int32_t cl = p.clip_left, ct = p.clip_top, cr = p.clip_right, cb = p.clip_bottom;
    const int16_t line = app::Gdi().line_height;
    p.current_group = area;
    p.group_data = data;
    const bool no_unselected_pass = (r->flags & 0x1C) == 8;
    for (int32_t pass = 3; pass >= 1; --pass) {
        if (pass == 2 && no_unselected_pass) continue;
        for (void* const* o = first; o < end && *o; ++o) {
            const AreaObjectFields f = r->fields(*o);
            if (f.selection < 0) continue;
            if (r->layer != 0 && f.layer != r->layer && f.layer != 1) continue;
            if ((pass == 2 && f.selection != 0) || (pass == 1 && f.selection == 0)) continue;
            const int32_t ox = x + f.x, oy = y + f.y;
            if (!Walk().no_culling && SpecRectVisible(ox, oy, f.width, f.height) == 0) continue;
            Port().cell_width = f.width;
            Port().cell_height = f.height;
            r->object(pass, area, ox, oy, *o);
            PortState& q = Port();
            q.clip_left = cl, q.clip_top = ct, q.clip_right = cr, q.clip_bottom = cb;
            PortApplyClip();
        }
    }
    PortState& q = Port();
    q.current_group = group;
    q.group_data = group_data;
    app::Gdi().line_height = line;
}

} // namespace mizar::view
