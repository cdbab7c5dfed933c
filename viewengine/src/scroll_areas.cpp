// Scrolling areas: layout, the group painter of kind 132, the header box, list areas with their
// list column and ruler, the scroll bars, and scrolling by position with pixel moves.
#include "viewengine/scroll_areas.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "platform/gui/window_placement.h"
#include "viewengine/content_zoom.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/split_panes.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <cstdlib>

namespace mizar::view {

namespace {

// Extent used when an area neither gives its own size nor starts with a group whose size can be
// read.
constexpr int32_t kDefaultExtent = 100;
// Value of walk_mode in which the header box paints nothing and the scroll bars are skipped.
constexpr uint16_t kDeliveryPass = 0x100;
// Open-ended width or height for clips and boxes where only the near edges matter. It stays below
// 32767, the largest value a signed 16-bit field can hold.
constexpr int32_t kFar = 30000;

// A content is a byte record with fields at fixed offsets. These helpers read and write them as
// little-endian values, so no field is reached through a typed pointer.
uint32_t get32(const uint8_t* c, size_t at) {
    return platform::le32(c + at);
}
void put32(uint8_t* c, size_t at, uint32_t v) {
    platform::put_le32(c + at, v);
}
// The cast makes the field signed. SpecAreaTopInset depends on that, because a negative header
// inset means something different from zero.
int16_t get16(const uint8_t* c, size_t at) {
    return int16_t(platform::le16(c + at));
}
void put16(uint8_t* c, size_t at, int16_t v) {
    platform::put_le16(c + at, uint16_t(v));
}
// A null content reads as having no flags. The inset functions rely on this: with every flag clear
// they return 0 without touching the record.
uint32_t flags_of(const uint8_t* c) {
    return c ? get32(c, area::kFlags) : 0;
}

// The record holds a 32-bit reference instead of a pointer, and ContentRefAt resolves it. Callers
// test the result for null before they walk it.
SpecEntry* ref_entry(const uint8_t* c, size_t at) {
    return static_cast<SpecEntry*>(const_cast<void*>(ContentRefAt(get32(c, at))));
}

// A list linked through op1 takes precedence over the area's inline list.
SpecEntry* objects_of(SpecEntry* area) {
    return area->op1.entry() ? area->op1.entry() : area->inline_list;
}

// The lower bound keeps the thumb big enough to grab, and the upper one keeps it inside the signed
// 16-bit field it is stored in.
int32_t clamp_thumb(int64_t thumb) {
    return int32_t(std::clamp<int64_t>(thumb, 16, 32767));
}

// Works out thumb length and scroll range for one axis. `visible` is the length the bar can use,
// `available` the length left for the content, `extent` the full content size. With both lengths
// 300, extent 1000 and arrow 16, the thumb is (300 - 32) * 300 / 1000 = 80 and the range is 700.
void axis_metrics(uint8_t* c, int32_t visible, int32_t available, int32_t extent, int32_t arrow,
                  size_t range_at, size_t thumb_at) {
    // An extent of zero or less would otherwise divide by zero or turn the thumb negative.
    extent = std::max(extent, 1);
    int64_t thumb = int64_t(available - 2 * arrow) * visible / extent;
    // Content smaller than its view gives a thumb longer than the bar, so it is cut to the bar
    // length. With the numbers above and extent 200 the formula gives 402, the thumb becomes 300
    // and the range 0.
    if (available < 3 || thumb > visible) thumb = visible;
    put16(c, thumb_at, int16_t(clamp_thumb(thumb)));
    put32(c, range_at, uint32_t(std::max(extent - available, 0)));
}

// Keeps the four clip edges only, not the rest of the port state. There is no destructor, so each
// user must call restore() itself, and may do so several times to start each part from the same
// clip.
struct ClipSave {
    int32_t l, t, r, b;
    ClipSave() {
        const PortState& p = Port();
        l = p.clip_left, t = p.clip_top, r = p.clip_right, b = p.clip_bottom;
    }
    // Writing the edges back is not enough on its own; PortApplyClip puts the restored clip into
    // effect.
    void restore() const {
        PortState& p = Port();
        p.clip_left = l, p.clip_top = t, p.clip_right = r, p.clip_bottom = b;
        PortApplyClip();
    }
};

SpecEntry& bar_entry(bool vertical) {
    // The scroll bars are sliders over the content's positions.
    static SpecEntry bars[2] = {};
    // One shared entry per axis serves every content. It holds nothing about a particular content,
    // whose position reaches the leaf through the data pointer instead.
    SpecEntry& e = bars[vertical ? 1 : 0];
    e.kind = vertical ? kSpecVSlider : kSpecHSlider;
    // The slider itself is left unbounded up to the largest int32. The limit for a given content
    // is its stored range, which scroll_axis applies.
    e.maximum = 0x7FFFFFFF;
    e.bit_position = 1;
    e.bit_count_minus_one = 31;
    return e;
}

// A bar goes through the current leaf callback, so hit tests find it as any slider.
void draw_bar(bool vertical, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* c, size_t position_at,
              size_t thumb_at) {
    // Taking the zoom buttons off a short bar can leave no length, and then there is no slider to
    // draw or hit.
    if (w <= 0 || h <= 0) return;
    PortState& p = Port();
    p.cell_width = int16_t(w);
    p.cell_height = int16_t(h);
    const uint16_t state = DrawState();
    // axis_metrics stores 16 or more, so a zero thumb did not come from a layout. The bar then
    // goes out with draw state 4 for this one call, and the former state is put back after it.
    if (get16(c, thumb_at) == 0) DrawState() = 4;
    // The data pointer addresses the position field itself, so the leaf works directly on the
    // content's scroll position.
    Walk().leaf(&bar_entry(vertical), x, y, c + position_at);
    DrawState() = state;
}

// The two buttons go through the leaf callback as the bars do, so that a click finds them.
void draw_zoom_buttons(int32_t x, int32_t y, int32_t w, int32_t h, bool vertical, uint8_t* c) {
    PortState& p = Port();
    // The second button takes the remainder, so an odd length leaves no gap: 33 pixels split into
    // 16 and 17.
    const int32_t w1 = vertical ? w : w / 2, h1 = vertical ? h / 2 : h;
    p.cell_width = int16_t(w1);
    p.cell_height = int16_t(h1);
    Walk().leaf(ZoomButtonEntry(vertical, false), x, y, c);
    Port().cell_width = int16_t(vertical ? w : w - w1);
    Port().cell_height = int16_t(vertical ? h - h1 : h);
    Walk().leaf(ZoomButtonEntry(vertical, true), vertical ? x : x + w1, vertical ? y + h1 : y, c);
}

// Changes the limit scroll_axis clamps to: 1 lifts it to the largest int32, 2 keeps it at least at
// the present position, and other values use the stored range. It stays in force for all contents
// until it is set again.
int g_drag_mode = 0;

// The area of a content: its window's root, or the port's root when it shows the content.
SpecEntry* area_of(uint8_t* c) {
    // The window's own root comes first. The port's root counts only when it is a scroll area
    // showing this very content, and null tells callers that no area can be laid out or moved in
    // place.
    if (EditorWindow* w = EditorWindowOfContent(c)) return &w->root;
    SpecEntry* root = Port().root;
    if (root && root->is_group() && root->group_kind() == kSpecScrollArea && root->area_content == c) return root;
    return nullptr;
}

// Whether the area is what the port draws now, so its pixels can be moved in place.
bool drawn_now(SpecEntry* area) {
    return area && Port().root == area && PortLayer().window_current && app::Gdi().device;
}

// Redraws one rectangle with the chosen parts. The extra clip confines the drawing to it, and the
// parts, callbacks and former extra clip are restored afterwards. Other port fields are not saved
// here, so both callers save and restore the port around it.
void redraw_region(const AreaRect& r, uint16_t parts) {
    if (r.empty()) return;
    PortGlobals& g = PortLayer();
    const bool had_extra = g.has_extra_clip;
    const RectRecord extra = g.extra_clip;
    g.has_extra_clip = true;
    g.extra_clip = RectRecord{r.x, r.y, r.x + r.w, r.y + r.h};
    const uint16_t saved = RedrawParts();
    // A scroll may come from inside another walk, which goes on with its own callbacks.
    const SpecCallback group = Walk().group, leaf = Walk().leaf;
    RedrawParts() = parts;
    SpecRedrawRect(r.x, r.y, r.w, r.h);
    RedrawParts() = saved;
    Walk().group = group;
    Walk().leaf = leaf;
    g.has_extra_clip = had_extra;
    g.extra_clip = extra;
    // Applied again because the extra clip has just changed; without this the old rectangle would
    // still limit later drawing.
    PortApplyClip();
}

// The bar of one axis, where SpecDrawAreaScrollBars puts it.
AreaRect bar_rect(const uint8_t* c, bool vertical) {
    const uint32_t flags = flags_of(c);
    // A split area always has its pane bar and its bottom bar.
    const bool split = get32(c, area::kSplit) != 0;
    const bool vbar = (flags & area::kVBar) || split, hbar = (flags & area::kHBar) || split;
    const int32_t width = get16(c, area::kWidth), height = get16(c, area::kHeight);
    // In list mode the vertical bar starts at the area's top edge, beside the header; otherwise it
    // starts below the title strip and menu bar.
    const int32_t top = (flags & area::kListMode) ? 0 : SpecAreaTopInset(c);
    // The two bars stop short of each other, which leaves the corner free for the size grip.
    const int32_t cw = width - (vbar ? kVScrollWidth : 0);
    const int32_t bottom = height - (hbar ? kHScrollHeight : 0);
    if (vertical) return vbar ? AreaRect{cw, top, kVScrollWidth, bottom - top} : AreaRect{};
    return hbar ? AreaRect{0, bottom, cw, kHScrollHeight} : AreaRect{};
}

// Arguments for move_pixels, bundled because DrawIntoWindowNow hands its routine a single untyped
// pointer. `delta` is new position minus old, so a positive value moves the pixels up or left.
struct PixelMove {
    uint8_t* c;
    bool vertical;
    int64_t delta;
};

// Moves what the area shows by the scroll and redraws the uncovered strip and the bar.
void move_pixels(void* context) {
    const PixelMove& m = *static_cast<PixelMove*>(context);
    uint8_t* c = m.c;
    const bool vertical = m.vertical;
    // Clip resets and redraws change the port, and a scroll may start in the middle of another
    // walk, so the whole state is kept and put back at the end.
    const PortState saved = Port();
    PortResetClip();
    const AreaRect body = SpecAreaBodyRect(c, 0, 0);
    const int32_t column = SpecAreaListColumnWidth(c), ruler = SpecAreaRulerHeight(c);
    // The list column moves with vertical scrolls only and the ruler with horizontal ones.
    AreaRect moved = vertical ? AreaRect{body.x - column, body.y, body.w + column, body.h}
                              : AreaRect{body.x, body.y - ruler, body.w, body.h + ruler};
    if (get32(c, area::kSplit) && vertical) {
        // Only the upper pane (with its part of the list column) follows the vertical position;
        // its last row is the splitter line, which stays.
        const int32_t top = SpecAreaTopInset(c);
        const PaneLayout panes = SpecLayoutPanes(c, top, get16(c, area::kHeight) - top);
        moved.h = std::max(0, panes.height[0] - 1);
    }
    // If the pixels cannot be moved, the whole moved rectangle is what gets redrawn.
    AreaRect region = moved;
    // Moving pays only while some old pixels stay in view. In a body 300 high, a scroll by 40
    // keeps 260 rows and uncovers 40, while a scroll by 300 keeps none. The test also makes the
    // narrowing of the 64-bit delta below lossless.
    if (!moved.empty() && std::llabs(m.delta) < (vertical ? moved.h : moved.w)) {
        app::GdiRect update{};
        app::ScrollRectBy(app::GdiRect{moved.x, moved.y, moved.x + moved.w, moved.y + moved.h},
                          vertical ? 0 : int32_t(-m.delta), vertical ? int32_t(-m.delta) : 0, &update);
        region = AreaRect{update.left, update.top, update.right - update.left, update.bottom - update.top};
    }
    // The splitter line of a split area runs through the strip, and it is drawn with the bars.
    const uint16_t split_parts = get32(c, area::kSplit) ? kPartsBars : 0;
    redraw_region(region, uint16_t((vertical ? kPartsAfterVScroll : kPartsAfterHScroll) | split_parts));
    // The thumb has moved as well, and the bar lies outside the moved rectangle. Without a bar on
    // this axis the rectangle is empty and nothing happens.
    redraw_region(bar_rect(c, vertical), kPartsBars);
    Port() = saved;
    PortApplyClip();
}

// Common path of all scrolling by position. Mode 1 adds `amount` to the present position and any
// other mode takes it as the new one. Returns true only if the stored position changed. From 650
// with amount 100 and range 700, the target is cut to 700 and the pixels move by 50.
bool scroll_axis(bool vertical, int mode, int32_t amount, uint8_t* c) {
    // Without a given content the area being walked is used, then the port's root.
    if (!c) c = Port().current_area ? Port().current_area->area_content : nullptr;
    if (!c && Port().root) c = Port().root->area_content;
    if (!c) return false;
    SpecEntry* area = area_of(c);
    // The range must match the present size and extent before the target is clamped against it.
    if (area) SpecAreaLayout(area);
    const size_t pos_at = vertical ? area::kVPosition : area::kHPosition;
    const int64_t old = int32_t(get32(c, pos_at));
    int64_t range = int32_t(get32(c, vertical ? area::kVRange : area::kHRange));
    if (g_drag_mode == 1) range = 0x7FFFFFFF;
    if (g_drag_mode == 2) range = std::max(range, old);
    // Added in 64 bits, so a huge amount cannot wrap round before the clamp.
    int64_t target = mode == 1 ? old + amount : int64_t(amount);
    target = std::clamp<int64_t>(target, 0, std::max<int64_t>(range, 0));
    // Scrolling further at either end stops here, so it causes neither hook calls nor redrawing.
    if (target == old) return false;
    // Stored before any drawing, because the redraw of the uncovered strip reads the position from
    // the content.
    put32(c, pos_at, uint32_t(target));
    ScrollHooks& hooks = ScrollAreaHooks();
    // Hidden before the pixels move and shown again after, so that it is not carried along with
    // the moved picture.
    if (hooks.hide_song_position) hooks.hide_song_position();
    PixelMove move{c, vertical, target - old};
    // An area on the port now is moved directly. Otherwise its window is drawn into at once, or
    // invalidated whole if that fails. A content without a window is left to the invalidate hook.
    if (drawn_now(area)) {
        move_pixels(&move);
    } else if (EditorWindow* w = EditorWindowOfContent(c); w && w->record && w->record->window) {
        if (!DrawIntoWindowNow(w->record, move_pixels, &move)) gui::InvalidateRect(w->record->window, nullptr, false);
    } else if (hooks.invalidate) {
        hooks.invalidate(c);
    }
    if (hooks.show_song_position) hooks.show_song_position();
    return true;
}

// The standard procedures of a split area: the upper pane scrolls both ways, the lower one
// only horizontally; the list column follows its pane and the ruler the horizontal position.
int32_t pane_offset(const uint8_t* c, int32_t pane) {
    return pane == 0 ? int32_t(get32(c, area::kVPosition)) : 0;
}
void walk_pane(uint8_t* c, int32_t x, int32_t y, uint8_t* data, int32_t pane) {
    SpecEntry* area = Port().current_area;
    SpecEntry* objects = area ? objects_of(area) : nullptr;
    if (!objects) return;
    const int32_t hpos = int32_t(get32(c, area::kHPosition));
    // The cell is the full content extent, not the pane's size. Cell fields are signed 16-bit, so
    // larger extents are capped.
    Port().cell_width = int16_t(std::min(SpecAreaListEntry(area, true), 32767));
    Port().cell_height = int16_t(std::min(SpecAreaListEntry(area, false), 32767));
    Walk().group(objects, x - hpos, y - pane_offset(c, pane), data);
}
void walk_list_column(uint8_t* c, int32_t x, int32_t y, uint8_t* data, int32_t pane) {
    SpecEntry* list = ref_entry(c, area::kListSpec);
    if (!list) return;
    // The column keeps its own width and is not shifted by the horizontal position; only its
    // height follows the content.
    Port().cell_width = int16_t(SpecAreaListColumnWidth(c));
    Port().cell_height = int16_t(std::min(SpecAreaListEntry(Port().current_area, false), 32767));
    Walk().group(list, x, y - pane_offset(c, pane), data);
}
void walk_ruler(uint8_t* c, int32_t x, int32_t y, uint8_t* data, int32_t) {
    SpecEntry* ruler = ref_entry(c, area::kRulerSpec);
    if (!ruler) return;
    Port().cell_width = int16_t(std::min(SpecAreaListEntry(Port().current_area, true), 32767));
    Port().cell_height = int16_t(std::max<int32_t>(0, get16(c, area::kRulerHeight)));
    Walk().group(ruler, x - int32_t(get32(c, area::kHPosition)), y, data);
}

// May return null, which scroll_axis, SpecApplyScrollPositions and SpecScrollCommand each handle.
uint8_t* current_content_or_port() {
    if (uint8_t* c = CurrentContent()) return c;
    return Port().root ? Port().root->area_content : nullptr;
}

} // namespace

// One set of hooks for the whole process. Any of them may be unset, so each is tested before it is
// called.
ScrollHooks& ScrollAreaHooks() {
    static ScrollHooks h;
    return h;
}

void SpecSetScrollDragMode(int mode) {
    g_drag_mode = mode;
}

// --- Insets ---------------------------------------------------------------------------------

int32_t SpecAreaLeftColumnWidth(const uint8_t* c) {
    return (flags_of(c) & area::kListMode) ? get16(c, area::kLeftMargin) : 0;
}

int32_t SpecAreaTopInset(const uint8_t* c) {
    const uint32_t flags = flags_of(c);
    // A header inset of zero or more replaces the strip and menu sum. A negative one means it is
    // not given, and the sum below applies.
    if ((flags & area::kListMode) && get16(c, area::kHeaderInset) >= 0) return get16(c, area::kHeaderInset);
    int32_t inset = 0;
    if (flags & area::kTitleStrip) inset += kHScrollHeight + 1;
    // The menu bar takes up room only if the content also refers to a menu.
    if ((flags & area::kMenuBar) && get32(c, area::kMenuSpec)) inset += Walk().menu_bar_height + 1;
    return inset;
}

// Height that header and horizontal bar take from the area. The ruler is not included, so callers
// that need the body height subtract it themselves.
int32_t SpecAreaVertInset(const uint8_t* c) {
    const uint32_t flags = flags_of(c);
    int32_t inset = 0;
    if (flags & area::kListMode) {
        inset = std::max<int32_t>(0, get16(c, area::kHeaderInset));
    } else {
        if (flags & area::kTitleStrip) inset += area::kTitleStripHeight;
        if ((flags & area::kMenuBar) && get32(c, area::kMenuSpec)) inset += Walk().menu_bar_height + 1;
    }
    if (flags & area::kHBar) inset += kHScrollHeight;
    return inset;
}

// Width that the vertical bar and the list mode margin take from the area. The list column is left
// out and must be subtracted separately.
int32_t SpecAreaHorzInset(const uint8_t* c) {
    const uint32_t flags = flags_of(c);
    int32_t inset = (flags & area::kVBar) ? kVScrollWidth : 0;
    if (flags & area::kListMode) inset += get16(c, area::kLeftMargin);
    return inset;
}

// The stored width counts only while the list column flag is set; a negative one counts as zero.
int32_t SpecAreaListColumnWidth(const uint8_t* c) {
    return (flags_of(c) & area::kListColumn) ? std::max<int32_t>(0, get16(c, area::kListColumnWidth)) : 0;
}

// The ruler depends on the same flag as the list column, so an area without that column has no
// ruler either.
int32_t SpecAreaRulerHeight(const uint8_t* c) {
    return (flags_of(c) & area::kListColumn) ? std::max<int32_t>(0, get16(c, area::kRulerHeight)) : 0;
}

// What is left for the scrolled content once margins, header, list column, ruler and bars are
// taken off. In a very small window the width or height can come out negative, so callers must
// check before using them.
AreaRect SpecAreaBodyRect(const uint8_t* c, int32_t x, int32_t y) {
    if (!c) return {};
    const int32_t column = SpecAreaListColumnWidth(c), ruler = SpecAreaRulerHeight(c);
    AreaRect r;
    r.x = x + SpecAreaLeftColumnWidth(c) + column;
    r.y = y + SpecAreaTopInset(c) + ruler;
    r.w = get16(c, area::kWidth) - SpecAreaHorzInset(c) - column;
    r.h = get16(c, area::kHeight) - SpecAreaVertInset(c) - ruler;
    return r;
}

AreaRect SpecAreaContentRect() {
    SpecEntry* area = Port().current_area ? Port().current_area : Port().root;
    if (!area || !area->area_content) return {};
    const AreaRect r = SpecAreaBodyRect(area->area_content, 0, 0);
    // Narrows the port's clip to the body as a side effect and leaves it that way, so the caller
    // has to restore the clip when done.
    PortClipToRect(r.x, r.y, r.w, r.h);
    return r;
}

// Full size of the content on one axis. The content's own extent fields win if flagged, then the
// size of the first object, then the default of 100.
int32_t SpecAreaListEntry(SpecEntry* area, bool horizontal) {
    if (!area) return kDefaultExtent;
    const uint8_t* c = area->area_content;
    if (c && (flags_of(c) & area::kOwnExtent))
        return int32_t(get32(c, horizontal ? area::kExtentWidth : area::kExtentHeight));
    SpecEntry* first = objects_of(area);
    // Only groups up to this kind are trusted to carry their size in width and height.
    if (!first || !first->is_group() || first->group_kind() > kSpecProcedure) return kDefaultExtent;
    return horizontal ? first->width : first->height;
}

void SpecAreaHorzMetrics(SpecEntry* area) {
    if (!area || !area->area_content) return;
    uint8_t* c = area->area_content;
    const uint32_t flags = flags_of(c);
    const int32_t width = get16(c, area::kWidth);
    // Length left for the bar itself: the second bar and the zoom buttons share the bottom row and
    // shorten it, though they take nothing from the content's width.
    const int32_t visible = width - ((flags & area::kVBar) ? kVScrollWidth : 0) -
                            ((flags & area::kSecondHBar) ? kVScrollWidth : 0) -
                            ((flags & area::kHZoom) ? area::kZoomButtonLength : 0);
    const int32_t available = width - SpecAreaHorzInset(c) - SpecAreaListColumnWidth(c);
    axis_metrics(c, visible, available, SpecAreaListEntry(area, true), kSmCxHScroll, area::kHRange, area::kHThumb);
}

void SpecAreaVertMetrics(SpecEntry* area) {
    if (!area || !area->area_content) return;
    uint8_t* c = area->area_content;
    const uint32_t flags = flags_of(c);
    const int32_t height = get16(c, area::kHeight);
    // The bar runs beside the ruler, so its length ignores the ruler, while the available height
    // below has it taken off.
    const int32_t visible = height - SpecAreaVertInset(c) - ((flags & area::kVZoom) ? area::kZoomButtonLength : 0);
    const int32_t available = height - SpecAreaVertInset(c) - SpecAreaRulerHeight(c);
    axis_metrics(c, visible, available, SpecAreaListEntry(area, false), kSmCyVScroll, area::kVRange,
                 area::kVThumb);
}

// Stores fresh ranges and thumbs in the content. It has to run after a change of size, flags or
// extent and before a position is clamped; scrolling and drawing both call it first.
void SpecAreaLayout(SpecEntry* area) {
    SpecAreaHorzMetrics(area);
    SpecAreaVertMetrics(area);
}

// --- Drawing --------------------------------------------------------------------------------

void SpecDrawTitleStrip(uint8_t* c, int32_t x, int32_t y, int32_t w) {
    const uint32_t flags = flags_of(c);
    int32_t strip_w = w;
    if (flags & area::kTitleBox) {
        // The box at the strip's right end redraws the whole window when clicked.
        strip_w -= area::kTitleStripHeight;
        PortDrawButtonFrame(x + strip_w, y, area::kTitleStripHeight, area::kTitleStripHeight, 1);
    }
    // The strip fills the width the box leaves, and the title below keeps 4 pixels clear at each
    // end.
    PortDrawInsetButton(x, y, strip_w, area::kTitleStripHeight);
    const char* title = static_cast<const char*>(ContentRefAt(get32(c, area::kTitle)));
    PortPushAllColors();
    PortSelectLabelColors();
    PortDrawTextRect(x + 4, y + 1, strip_w - 8, area::kTitleStripHeight - 2, kTextRectLeft,
                     title && *title ? title : "No Name", 0);
    PortPopAllColors();
}

// Returns the y just below the header. The result is the same whether or not anything was painted,
// so hit tests and partial redraws place the body where a full drawing does.
int32_t SpecDrawListHeaderBox(uint8_t* c, int32_t x, int32_t y, uint8_t* data) {
    if (!c) return y;
    const uint32_t flags = flags_of(c);
    // In list mode nothing is painted here; only the room is reserved.
    if (flags & area::kListMode) return y + std::max<int32_t>(0, get16(c, area::kHeaderInset));
    PortState& p = Port();
    const bool draw = p.drawing && p.walk_mode != kDeliveryPass && (RedrawParts() & kPartsHeaderBox);
    const int32_t width = get16(c, area::kWidth);
    int32_t top = y;
    if (flags & area::kTitleStrip) {
        if (draw && SpecRectVisible(x, top, width, area::kTitleStripHeight)) SpecDrawTitleStrip(c, x, top, width);
        top += area::kTitleStripHeight;
    }
    SpecEntry* menu = (flags & area::kMenuBar) ? ref_entry(c, area::kMenuSpec) : nullptr;
    if (menu) {
        const int32_t h = Walk().menu_bar_height;
        if (draw && SpecRectVisible(x, top, width, h + 1)) {
            if (RedrawParts() & kPartsEraseRows) app::EraseBox(x, top, width, h + 1);
            // Walking the menu changes cell size and possibly the clip, so the port is restored
            // before the body is placed.
            const PortState saved = p;
            p.cell_width = int16_t(width);
            p.cell_height = int16_t(h);
            Walk().group(menu, x, top, data);
            Port() = saved;
            PortApplyClip();
        }
        top += h + 1;
    }
    return top;
}

// Walks the scrolled objects and, if there is a list column, the column and ruler too. With column
// 80, ruler 20 and positions 50 and 30, an area at 0,0 puts the objects at 30,-10, the list at
// 0,-10 and the ruler at 30,0.
void SpecDrawAreaRow(SpecEntry* area, int32_t x, int32_t y, uint8_t* data) {
    uint8_t* c = area->area_content;
    SpecEntry* objects = objects_of(area);
    PortState& p = Port();
    WalkGlobals& w = Walk();
    const int32_t hpos = c ? int32_t(get32(c, area::kHPosition)) : 0;
    const int32_t vpos = c ? int32_t(get32(c, area::kVPosition)) : 0;
    const int32_t ew = SpecAreaListEntry(area, true), eh = SpecAreaListEntry(area, false);
    if (!c || !(flags_of(c) & area::kListColumn)) {
        if (!objects) return;
        // The origin includes the scroll offset. SpecScrollAreaGroup puts the former origin back
        // after the area is done.
        p.area_origin_x = int16_t(x - hpos);
        p.area_origin_y = int16_t(y - vpos);
        w.group(objects, x - hpos, y - vpos, data);
        return;
    }
    const int32_t column = SpecAreaListColumnWidth(c), ruler = SpecAreaRulerHeight(c);
    // Each part narrows the clip, so it has to be restored before the next one, or the parts would
    // cut each other off.
    const ClipSave clip;
    if (SpecEntry* list = ref_entry(c, area::kListSpec); list && column > 0) {
        // Starting below the ruler keeps a scrolled list from running up into the corner beside
        // it.
        if (PortClipToRect(x, y + ruler, column, kFar)) {
            Port().cell_width = int16_t(column);
            Port().cell_height = int16_t(std::min(eh, 32767));
            w.group(list, x, y + ruler - vpos, data);
        }
        clip.restore();
    }
    if (objects && PortClipToRect(x + column, y + ruler, kFar, kFar)) {
        Port().cell_width = int16_t(std::min(ew, 32767));
        Port().cell_height = int16_t(std::min(eh, 32767));
        Port().area_origin_x = int16_t(x + column - hpos);
        Port().area_origin_y = int16_t(y + ruler - vpos);
        w.group(objects, x + column - hpos, y + ruler - vpos, data);
    }
    clip.restore();
    if (SpecEntry* top = ref_entry(c, area::kRulerSpec); top && ruler > 0) {
        if (PortClipToRect(x + column, y, kFar, ruler)) {
            Port().cell_width = int16_t(std::min(ew, 32767));
            Port().cell_height = int16_t(ruler);
            w.group(top, x + column - hpos, y, data);
        }
        clip.restore();
    }
}

// Clips to the body and calls `row` there. In list mode with a `header` callback, the left margin
// is painted first and the body then shrinks by margin and header inset. Clip and cell size are
// restored at the end, but other port fields that `row` sets are not.
void SpecDrawListArea(SpecEntry* area, int32_t x, int32_t y, uint8_t* data, SpecCallback row, SpecCallback header) {
    uint8_t* c = area->area_content;
    PortState& p = Port();
    const uint32_t flags = flags_of(c);
    int32_t rw = c ? get16(c, area::kWidth) : p.cell_width;
    // Outside list mode, y is already below the header, so the header's height comes off here. In
    // list mode y is the area's top and the inset is taken off further down.
    int32_t rh = c ? get16(c, area::kHeight) - (flags & area::kListMode ? 0 : SpecAreaTopInset(c)) : p.cell_height;
    const PortState saved = p;
    if ((flags & area::kListMode) && header) {
        const int32_t margin = get16(c, area::kLeftMargin);
        const int32_t column_h = get16(c, area::kHeight) - ((flags & area::kHBar) ? kHScrollHeight : 0);
        // The margin is painted only if its part is being redrawn and some of it shows, but the
        // room for it is taken off below in any case.
        if ((RedrawParts() & kPartsMargin) && margin > 0 && SpecRectVisible(x, y, margin, column_h)) {
            const ClipSave clip;
            if (PortClipToRect(x, y, margin, column_h)) header(area, x, y, data);
            clip.restore();
        }
        x += margin;
        rw -= margin;
        rh -= std::max<int32_t>(0, get16(c, area::kHeaderInset));
        y += std::max<int32_t>(0, get16(c, area::kHeaderInset));
    }
    if (flags & area::kHBar) rh -= kHScrollHeight;
    if (flags & area::kVBar) rw -= kVScrollWidth;
    if (rw > 0 && rh > 0 && PortClipToRect(x, y, rw, rh)) {
        // The callback sees the visible body as its cell, not the full content extent.
        PortState& q = Port();
        q.cell_width = int16_t(rw);
        q.cell_height = int16_t(rh);
        if (q.drawing && area->frame_style && c) {
            // Laid from well before the scroll origin so that moved pixels stay valid.
            const int32_t hpos = int32_t(get32(c, area::kHPosition)), vpos = int32_t(get32(c, area::kVPosition));
            app::DrawStyledBox(x - hpos - 1000, y - vpos - 1000, kFar, kFar, area->frame_style);
        }
        if (row) row(area, x, y, data);
    }
    PortState& r = Port();
    r.clip_left = saved.clip_left, r.clip_top = saved.clip_top;
    r.clip_right = saved.clip_right, r.clip_bottom = saved.clip_bottom;
    r.cell_width = saved.cell_width, r.cell_height = saved.cell_height;
    PortApplyClip();
}

void SpecDrawSizeGrip(int32_t x, int32_t y, int32_t w, int32_t h, bool maximized) {
    if (w <= 0 || h <= 0 || !Port().drawing) return;
    PortPushAllColors();
    // The pen colour is kept separately from the pushed colours and set back just before they are
    // popped.
    const uint32_t pen = app::Gdi().pen.colour;
    const LookColours& look = PortLayer().look;
    app::SetForeColorRGB(look.button_face);
    app::FillBox(x, y, w, h);
    if (!maximized) {
        // Three pairs of diagonal ridges towards the corner.
        for (int i = 0; i < 3; ++i) {
            // The offsets are 4, 8 and 12. In a 16 by 16 corner at 0,0 the first light line runs
            // from 12,15 to 15,12 and the dark one beside it from 13,15 to 15,13.
            const int32_t off = 4 + 4 * i;
            app::SetPenColorRef(app::ColorRefOf(look.light_edge));
            app::DrawLine(x + w - off, y + h - 1, x + w - 1, y + h - off);
            app::SetPenColorRef(app::ColorRefOf(look.dark_edge));
            app::DrawLine(x + w - off + 1, y + h - 1, x + w - 1, y + h - off + 1);
        }
    }
    app::SetPenColorRef(pen);
    PortPopAllColors();
}

void SpecDrawAreaScrollBars(SpecEntry* area, int32_t x, int32_t y) {
    uint8_t* c = area->area_content;
    PortState& p = Port();
    // While drawing, the bars appear only if their part is asked for. Walks that do not draw, such
    // as hit tests, pass regardless of the parts.
    if (!c || p.walk_mode == kDeliveryPass || (p.drawing && !(RedrawParts() & kPartsBars))) return;
    const uint32_t flags = flags_of(c);
    const int32_t width = get16(c, area::kWidth), height = get16(c, area::kHeight);
    const PortState saved = p;
    AreaRect v = bar_rect(c, true), h = bar_rect(c, false);
    if (flags & area::kVBar) {
        int32_t length = v.h;
        // The zoom buttons sit at the lower end of the bar, and the slider gets only the length
        // that remains.
        if (flags & area::kVZoom) {
            length -= area::kZoomButtonLength;
            draw_zoom_buttons(x + v.x, y + v.y + length, v.w, area::kZoomButtonLength, true, c);
        }
        draw_bar(true, x + v.x, y + v.y, v.w, length, c, area::kVPosition, area::kVThumb);
    }
    if (flags & area::kHBar) {
        int32_t length = h.w;
        if (flags & area::kHZoom) {
            length -= area::kZoomButtonLength;
            draw_zoom_buttons(x + h.x + length, y + h.y, area::kZoomButtonLength, h.h, false, c);
        }
        if (flags & area::kSecondHBar) {
            // The second bar takes the right half beside the first.
            const int32_t half = length / 2;
            draw_bar(false, x + h.x + half, y + h.y, length - half, h.h, c, area::kHPosition, area::kHThumb);
            length = half;
        }
        // Both horizontal bars use the same position and thumb, so they show the same scroll
        // state. With a length of 301, this first one gets 150 and the second 151.
        draw_bar(false, x + h.x, y + h.y, length, h.h, c, area::kHPosition, area::kHThumb);
    }
    if ((flags & area::kVBar) && (flags & area::kHBar) && p.drawing) {
        // A maximised window cannot be sized, so its corner is a plain face.
        gui::WindowPlacement placement;
        EditorWindow* w = EditorWindowOfContent(c);
        const bool maximized = w && w->record && gui::GetWindowPlacement(w->record->window, &placement) &&
                               placement.show == gui::SW_SHOWMAXIMIZED;
        SpecDrawSizeGrip(x + width - kVScrollWidth, y + height - kHScrollHeight, kVScrollWidth, kHScrollHeight,
                         maximized);
        // The grip sizes the window when it sits in the window's corner.
        if (w && w->record && w->record->window) {
            // An area may fill just part of a window, so its far corner is compared with the
            // client corner. If they differ, the grip size is set to zero.
            const gui::Rect client = gui::GetClientRect(w->record->window);
            const bool corner = x + width == client.right && y + height == client.bottom;
            gui::SetSizeGrip(w->record->window, corner ? kVScrollWidth : 0, corner ? kHScrollHeight : 0);
        }
    }
    PortState& q = Port();
    q.cell_width = saved.cell_width, q.cell_height = saved.cell_height;
}

// Paints or hit tests a whole scrolling area: prepares the content once, lays it out, then hands
// over to its own procedure, the split panes, or the plain header, body and bars. The port fields
// it changes are restored at the end, so areas can be nested.
void SpecScrollAreaGroup(SpecEntry* area, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    WalkGlobals& w = Walk();
    const int32_t aw = p.cell_width, ah = p.cell_height;
    if (!w.no_culling && SpecRectVisible(x, y, aw, ah) == 0) return;
    uint8_t* c = area->area_content;
    // An area without content has nothing to prepare, so it counts as processed from the start.
    uint32_t flags = c ? get32(c, area::kFlags) : area::kProcessed;
    if (!(flags & area::kProcessed)) {
        // An area is laid out by the first full redraw; until then no walk sees it.
        if (RedrawParts() != kPartsFull || !(p.drawing || w.no_culling)) return;
        if ((flags & area::kAsksGeometry))
            if (ContentProc proc = ContentProcedure(c)) proc(c, x, y, 0, 51);
        // The flags are read again because the procedure just called may have changed them.
        flags = get32(c, area::kFlags) | area::kProcessed;
        put32(c, area::kFlags, flags);
    }
    if (c) {
        // A size still at zero is taken from the cell given to the area. Once set, it is kept,
        // even if later cells differ.
        if (get16(c, area::kWidth) == 0) put16(c, area::kWidth, int16_t(aw));
        if (get16(c, area::kHeight) == 0) put16(c, area::kHeight, int16_t(ah));
        SpecAreaLayout(area);
    }
    const PortState saved = p;
    const int32_t previous_size = app::SetFontSize(2);
    // Routines called further down find their area through this field. The former value is put
    // back at the end, so an outer area becomes current again after an inner one.
    p.current_area = area;
    if (c && (flags & area::kListMode)) {
        // A list mode content paints itself; its procedure is told 0 to draw and 1 for a walk that
        // does not draw.
        if (ContentProc proc = ContentProcedure(c)) proc(c, x, y, 0, p.drawing ? 0 : 1);
    } else if (c && get32(c, area::kSplit)) {
        SpecDrawScrollArea(kAreaWithBars, c, x, y, data, nullptr, walk_pane, walk_list_column, walk_ruler, nullptr);
    } else {
        const int32_t top = SpecDrawListHeaderBox(c, x, y, data);
        if (!c) {
            p.cell_width = int16_t(aw);
            p.cell_height = int16_t(ah);
        }
        SpecDrawListArea(area, x, top, data, SpecDrawAreaRow, nullptr);
        SpecDrawAreaScrollBars(area, x, y);
    }
    app::SetFontSize(previous_size);
    PortState& r = Port();
    r.clip_left = saved.clip_left, r.clip_top = saved.clip_top;
    r.clip_right = saved.clip_right, r.clip_bottom = saved.clip_bottom;
    PortApplyClip();
    r.current_area = saved.current_area;
    r.area_origin_x = saved.area_origin_x;
    r.area_origin_y = saved.area_origin_y;
    r.cell_width = int16_t(aw);
    r.cell_height = int16_t(ah);
}

// --- Routines inside areas ------------------------------------------------------------------

void SpecRunAreaProc(AreaProc routine, uint8_t* data, SpecCallback leaf, int32_t pane) {
    // Runs a routine clipped to the area's body, or to one pane of it. Pane -1 means the whole
    // body, 0 the upper pane and anything higher the lower one. The whole port, the leaf callback
    // and the font size are restored afterwards.
    SpecEntry* area = Port().current_area ? Port().current_area : Port().root;
    if (!routine || !area || !area->area_content) return;
    uint8_t* c = area->area_content;
    AreaRect r = SpecAreaBodyRect(c, 0, 0);
    if (pane >= 0) {
        // An unsplit area has only pane 0, which is its whole body, so a request for another pane
        // does nothing.
        if (!get32(c, area::kSplit) && pane > 0) return;
        if (get32(c, area::kSplit)) {
            const int32_t upper = get16(c, area::kUpperPane);
            if (pane == 0) {
                r.h = upper;
            } else {
                // The lower pane starts where the upper one ends: with an upper pane of 120 it
                // begins 120 pixels below the body's top.
                r.y += upper;
                r.h = get16(c, area::kLowerPane);
            }
        }
    }
    if (r.empty()) return;
    const PortState saved = Port();
    const SpecCallback saved_leaf = Walk().leaf;
    const int32_t size = app::SetFontSize(2);
    if (leaf) Walk().leaf = leaf;
    // Drawing is switched on for the drawing leaf; with another leaf the port keeps its present
    // state, so a hit test does not start to paint.
    Port().drawing = leaf == SpecDrawObject ? 1 : Port().drawing;
    if (PortClipToRect(r.x, r.y, r.w, r.h)) routine(c, r.x, r.y, data, pane);
    Walk().leaf = saved_leaf;
    app::SetFontSize(size);
    Port() = saved;
    PortApplyClip();
}

void SpecWalkAreaContent(AreaProc routine, uint8_t* data, SpecCallback leaf) {
    SpecRunAreaProc(routine, data, leaf, -1);
}

void SpecDrawAreaContent(AreaProc routine, uint8_t* data) {
    SpecRunAreaProc(routine, data, SpecDrawObject, -1);
}

void SpecDrawListColumns(AreaProc routine, uint8_t* data, SpecCallback leaf) {
    SpecEntry* area = Port().current_area ? Port().current_area : Port().root;
    if (!routine || !area || !area->area_content) return;
    uint8_t* c = area->area_content;
    const AreaRect body = SpecAreaBodyRect(c, 0, 0);
    const int32_t column = SpecAreaListColumnWidth(c);
    // The last pixel column of the list column is left out of the clip, so a column 1 pixel wide
    // has nothing to draw.
    if (column - 1 <= 0 || body.h <= 0) return;
    const PortState saved = Port();
    const SpecCallback saved_leaf = Walk().leaf;
    if (leaf) Walk().leaf = leaf;
    if (PortClipToRect(body.x - column, body.y, column - 1, body.h)) routine(c, body.x - column, body.y, data, -1);
    Walk().leaf = saved_leaf;
    Port() = saved;
    PortApplyClip();
}

void SpecDrawListContent(uint8_t* c, int32_t x, int32_t y, uint8_t* data, AreaProc body, AreaProc column,
                         AreaProc ruler, AreaProc margin) {
    // Without a list column there is only a body, and the part flags are not consulted.
    if (!(flags_of(c) & area::kListColumn)) {
        if (body) body(c, x, y, data, -1);
        return;
    }
    const uint16_t parts = RedrawParts();
    const int32_t width = SpecAreaListColumnWidth(c), height = SpecAreaRulerHeight(c);
    const ClipSave clip;
    if (margin && (parts & kPartsMargin)) margin(c, x, y, data, -1);
    // Ruler and body must not paint into the list column, so the left edge moves in for both.
    PortClipLeft(x + width);
    if (ruler && (parts & kPartsRuler) && height && y < Port().clip_bottom) ruler(c, x + width, y, data, -1);
    const int32_t top = Port().clip_top;
    // From here on the area above the body is closed, which protects the finished ruler from the
    // body and the list column.
    PortClipTop(y + height);
    // The Arrange window passes no data once its own view word asks for it.
    uint8_t* body_data = data;
    if (ContentType(c) == 0x7049 && get16(c, 570) >= 2) body_data = nullptr;
    if (body && !(parts & kPartsNoPanes)) body(c, x + width, y + height, body_data, -1);
    // Only the left edge is opened again. The top stays below the ruler, so the column cannot
    // reach the corner above it.
    Port().clip_left = clip.l;
    PortApplyClip();
    if (column && (parts & kPartsListColumn) && width > 0 && x < Port().clip_right)
        column(c, x, y + height, data, -1);
    (void)top;
    clip.restore();
}

// --- Scrolling ------------------------------------------------------------------------------

bool SpecScrollHorzTo(int mode, int32_t amount, uint8_t* content) {
    // Returns true only if the position changed. A null content means the current area's, or else
    // that of the port's root.
    return scroll_axis(false, mode, amount, content);
}

bool SpecScrollVertTo(int mode, int32_t amount, uint8_t* content) {
    return scroll_axis(true, mode, amount, content);
}

void SpecScrollTo(int32_t x, int32_t y) {
    // Looked up once so that both axes act on the same content. Each axis then redraws on its own
    // if it moved.
    uint8_t* c = current_content_or_port();
    SpecScrollHorzTo(0, x, c);
    SpecScrollVertTo(0, y, c);
}

void SpecScrollHorzBy(int32_t step) {
    ScrollHooks& h = ScrollAreaHooks();
    // If the hook returns true, it has taken over the step and no scrolling follows.
    if (h.catch_while_playing && h.catch_while_playing()) return;
    SpecScrollHorzTo(1, step, current_content_or_port());
}

void SpecApplyScrollPositions() {
    uint8_t* c = current_content_or_port();
    if (!c) return;
    SpecEntry* area = area_of(c);
    if (area) SpecAreaLayout(area);
    // Both positions back inside the present ranges, then the window shows them whole.
    for (bool vertical : {false, true}) {
        const size_t at = vertical ? area::kVPosition : area::kHPosition;
        // A negative stored range counts as zero, since clamp needs an upper bound that is not
        // below the lower one.
        const int64_t range = std::max<int64_t>(0, int32_t(get32(c, vertical ? area::kVRange : area::kHRange)));
        put32(c, at, uint32_t(std::clamp<int64_t>(int32_t(get32(c, at)), 0, range)));
    }
    // Takes the same ways to the screen as scroll_axis, but shows the area whole because both
    // positions may have changed and no pixel shift is known.
    if (drawn_now(area)) {
        const PortState saved = Port();
        PortResetClip();
        redraw_region(AreaRect{0, 0, get16(c, area::kWidth), get16(c, area::kHeight)}, kPartsFull);
        Port() = saved;
        PortApplyClip();
    } else if (EditorWindow* w = EditorWindowOfContent(c); w && w->record && w->record->window) {
        gui::InvalidateRect(w->record->window, nullptr, false);
    } else if (ScrollAreaHooks().invalidate) {
        ScrollAreaHooks().invalidate(c);
    }
}

// Codes 0 to 3 scroll vertically and 4 to 11 horizontally: by page, to either end, and for the
// horizontal axis also by a third or an eighth of the width.
void SpecScrollCommand(int code) {
    ScrollHooks& hooks = ScrollAreaHooks();
    // These hooks run before the range check, so even a code outside 0 to 11 reaches one of them.
    if (code >= 4) {
        if (hooks.clear_catch_while_playing) hooks.clear_catch_while_playing();
    } else if (hooks.clear_catch_on_vscroll) {
        hooks.clear_catch_on_vscroll();
    }
    if (code < 0 || code > 11) return;
    uint8_t* c = current_content_or_port();
    if (!c) return;
    const AreaRect body = SpecAreaBodyRect(c, 0, 0);
    const int32_t w = std::max(body.w, 0), h = std::max(body.h, 0);
    // A page is a sixteenth short of the body, so some of the old view stays visible: a height of
    // 320 pages by 300, a width of 800 by 750.
    const int32_t page_v = h - h / 16, page_h = w - w / 16;
    switch (code) {
    case 0: SpecScrollVertTo(1, -page_v, c); break;
    case 1: SpecScrollVertTo(1, page_v, c); break;
    case 2: SpecScrollVertTo(0, 0, c); break;
    // The largest int32 stands for the far end; scroll_axis cuts it down to the range in force.
    case 3: SpecScrollVertTo(0, 0x7FFFFFFF, c); break;
    case 4: SpecScrollHorzTo(1, -page_h, c); break;
    case 5: SpecScrollHorzTo(1, page_h, c); break;
    case 6: SpecScrollHorzTo(0, 0, c); break;
    case 7: SpecScrollHorzTo(0, 0x7FFFFFFF, c); break;
    // For a body 800 wide, the third is 266 pixels and the eighth used by the last two codes is
    // 100.
    case 8: SpecScrollHorzTo(1, -(w / 3), c); break;
    case 9: SpecScrollHorzTo(1, w / 3, c); break;
    case 10: SpecScrollHorzTo(1, -(w / 8), c); break;
    case 11: SpecScrollHorzTo(1, w / 8, c); break;
    default: break;
    }
}

} // namespace mizar::view
