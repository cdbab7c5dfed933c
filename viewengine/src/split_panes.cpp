// Split scrolling areas, the splitter drag and the window header strip.
#include "viewengine/split_panes.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/widgets.h"

#include <algorithm>

namespace mizar::view {

namespace {

constexpr uint16_t kHitWalk = 0x302;
constexpr uint32_t kHeaderStrip = 0x10, kHeaderStripOn = 0x8000;

// Signed read: a stored 0xFFFF gives -1, which is why insets and the ruler height are clamped at
// zero before they are added.
int16_t get16(const uint8_t* c, size_t at) {
    return int16_t(platform::le16(c + at));
}
void put16(uint8_t* c, size_t at, int32_t v) {
    platform::put_le16(c + at, uint16_t(int16_t(v)));
}
uint32_t get32(const uint8_t* c, size_t at) {
    return platform::le32(c + at);
}

int32_t (*g_drag_source)(int32_t) = nullptr;

struct DragContext {
    int32_t y = 0;
};
bool follow(gui::Point p, void* context) {
    static_cast<DragContext*>(context)->y = p.y;
    return true;
}

// Follows the real mouse until the button is released.
int32_t track_real_mouse(int32_t start_y) {
    EditorWindow* w = EditorWindowOfContent(CurrentContent());
    if (!w || !w->record) return 0;
    // Starting at start_y makes a release without movement yield 0, which SpecApplySplitterMove
    // ignores.
    DragContext d{start_y};
    app::TrackMouseWhileDown(w->record, follow, &d);
    return d.y - start_y;
}

bool mouse_in(int32_t x, int32_t y, int32_t w, int32_t h) {
    const HitGlobals& hits = Hits();
    return hits.mouse_x >= x && hits.mouse_x < x + w && hits.mouse_y >= y && hits.mouse_y < y + h;
}

// Runs one part's callback with the port narrowed to its rectangle; empty rectangles are skipped.
// Only the clip and the cell size are put back, so any other port state the callback changes stays
// changed. Parts outside the panes pass -1 as pane.
void run_clipped(AreaProc proc, uint8_t* c, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* data,
                 int32_t pane) {
    if (!proc || w <= 0 || h <= 0) return;
    const PortState saved = Port();
    if (PortClipToRect(x, y, w, h)) proc(c, x, y, data, pane);
    PortState& p = Port();
    p.clip_left = saved.clip_left, p.clip_top = saved.clip_top;
    p.clip_right = saved.clip_right, p.clip_bottom = saved.clip_bottom;
    p.cell_width = saved.cell_width, p.cell_height = saved.cell_height;
    PortApplyClip();
}

// What the panes share: the area below its header parts, less the ruler and the bottom bar.
int32_t below_ruler_height(const uint8_t* c, int32_t area_height) {
    // A split area gives up the bottom bar's height even without kHBar, because
    // SpecDrawSplitBottomBar is used for it either way.
    const int32_t bar = (get32(c, area::kFlags) & area::kHBar) || get32(c, area::kSplit) ? kHScrollHeight : 0;
    return area_height - std::max<int32_t>(0, get16(c, area::kRulerHeight)) - bar;
}

SpecEntry& pane_bar() {
    static SpecEntry bar;
    bar.kind = kSpecVSlider;
    bar.maximum = 0x7FFFFFFF;
    bar.bit_position = 1;
    bar.bit_count_minus_one = 31;
    return bar;
}

} // namespace

// Divides the height left under the ruler into one or two panes and, when split, writes the lower
// height back to the content. A non-zero kLowerPane decides the split, so on a resize the lower
// pane keeps its height: with 150 stored, a total of 400 gives 250 and 150, and 500 gives 350 and
// 150, within the limits below. A zero there makes kUpperPane decide instead.
PaneLayout SpecLayoutPanes(uint8_t* c, int32_t y, int32_t height) {
    PaneLayout l;
    const int32_t top = y + std::max<int32_t>(0, get16(c, area::kRulerHeight));
    const int32_t total = std::max(0, below_ruler_height(c, height));
    l.top[0] = top;
    if (!get32(c, area::kSplit)) {
        l.height[0] = total;
        return l;
    }
    const int32_t lower_word = get16(c, area::kLowerPane);
    int32_t upper = lower_word != 0 ? total - lower_word : get16(c, area::kUpperPane);
    if (lower_word == 0) upper = std::min(upper, total - kMinLowerPane);
    // The upper minimum comes after the lower one and so wins in a small area: when kUpperPane
    // decides, a total of 50 with both minimums at 40 gives 40 and 10. The limit after it keeps
    // the upper pane within the total.
    upper = std::max(upper, kMinUpperPane);
    upper = std::min(upper, total);
    l.count = 2;
    l.height[0] = upper;
    l.top[1] = top + upper;
    l.height[1] = std::max(0, total - upper);
    put16(c, area::kLowerPane, l.height[1]);
    return l;
}

// Reports a pane from the stored words without a new layout, measured from the top of the area.
// With inset 20, ruler 16, upper 100 and lower 80, pane 1 gives top 136 and height 80. An unsplit
// area, null content or a negative pane gives zeros.
void SpecPaneGeometry(uint8_t* c, int32_t pane, int32_t* top, int32_t* height) {
    int32_t t = 0, h = 0;
    if (c && get32(c, area::kSplit) && pane >= 0) {
        t = std::max<int32_t>(0, get16(c, area::kRulerHeight)) + std::max<int32_t>(0, get16(c, area::kHeaderInset));
        h = get16(c, area::kUpperPane);
        if (pane >= 1) {
            t += h;
            h = get16(c, area::kLowerPane);
        }
    }
    if (top) *top = t;
    if (height) *height = h;
}

// Replaces the mouse tracking in SpecDragPaneSplitter with a function that takes the start y and
// returns the distance moved; null brings the real mouse back.
void SetSplitterDragSource(int32_t (*track)(int32_t start_y)) {
    g_drag_source = track;
}

// Moves the boundary by dy and then repaints. For pane 0 the upper height grows by dy, for pane 1
// it shrinks: from 200, a dy of 30 stores 230 or 170.
void SpecApplySplitterMove(uint8_t* c, int32_t pane, int32_t dy) {
    if (!c || dy == 0) return;
    const int32_t header = std::max<int32_t>(0, get16(c, area::kHeaderInset)) + SpecAreaTopInset(c);
    const PaneLayout l = SpecLayoutPanes(c, header, get16(c, area::kHeight) - header);
    const int32_t index = std::clamp(pane, 0, l.count - 1);
    if (index == 0)
        put16(c, area::kUpperPane, l.height[0] + dy);
    else
        put16(c, area::kUpperPane, l.height[0] - dy);
    // Zero makes the next layout start from the new kUpperPane; with the old lower height left in
    // place it would work out the old split again. That layout is called for its side effect,
    // storing the limited lower height.
    put16(c, area::kLowerPane, 0);
    SpecLayoutPanes(c, header, get16(c, area::kHeight) - header);
    EditorWindow* w = EditorWindowOfContent(c);
    SpecEntry* root = w ? &w->root : Port().root;
    // Paints at once only when the port is already set up for this window; otherwise the window is
    // invalidated and painted later.
    if (root && Port().root == root && PortLayer().window_current && app::Gdi().device) {
        // The drag starts inside a hit-testing walk, which goes on with its own callbacks.
        const SpecCallback group = Walk().group, leaf = Walk().leaf;
        const PortState saved = Port();
        PortResetClip();
        const uint16_t parts = RedrawParts();
        RedrawParts() = kPartsAfterSplitter;
        const int32_t ruler = std::max<int32_t>(0, get16(c, area::kRulerHeight));
        SpecRedrawRect(0, header + ruler, get16(c, area::kWidth), get16(c, area::kHeight) - header - ruler);
        RedrawParts() = parts;
        Port() = saved;
        PortApplyClip();
        Walk().group = group;
        Walk().leaf = leaf;
    } else if (w && w->record && w->record->window) {
        gui::InvalidateRect(w->record->window, nullptr, false);
    }
}

void SpecDragPaneSplitter(int32_t y, int32_t pane) {
    uint8_t* c = CurrentContent();
    if (!c && Port().root) c = Port().root->area_content;
    const int32_t dy = g_drag_source ? g_drag_source(y) : track_real_mouse(y);
    SpecApplySplitterMove(c, pane, dy);
}

void SpecDrawPaneVertBar(uint8_t* c, int32_t x, int32_t y, int32_t height) {
    const uint32_t flags = get32(c, area::kFlags);
    int32_t length = height;
    if (flags & area::kVZoom) {
        length -= area::kZoomButtonLength;
        if (Port().drawing && length > 0) {
            PortDrawButtonFrame(x, y + length, kVScrollWidth, area::kZoomButtonLength / 2, 1);
            PortDrawButtonFrame(x, y + length + area::kZoomButtonLength / 2, kVScrollWidth,
                                area::kZoomButtonLength / 2, 1);
        }
    }
    if (length <= 0) return;
    // The cell size is set before the leaf runs, and the leaf gets the address of the position
    // inside the content, not a copy.
    Port().cell_width = int16_t(kVScrollWidth);
    Port().cell_height = int16_t(length);
    Walk().leaf(&pane_bar(), x, y, c + area::kVPosition);
}

// Here y is the top of the whole area, since kHeight counts the header parts too. The corner
// beside the slider is left free: a width of 300, with a 16 wide vertical bar and 32 of zoom
// buttons, leaves 252.
void SpecDrawSplitBottomBar(uint8_t* c, int32_t x, int32_t y) {
    const uint32_t flags = get32(c, area::kFlags);
    const int32_t width = get16(c, area::kWidth), height = get16(c, area::kHeight);
    const int32_t bar_y = y + height - kHScrollHeight;
    int32_t length = width - kVScrollWidth;
    if (flags & area::kHZoom) {
        length -= area::kZoomButtonLength;
        if (Port().drawing) {
            PortDrawButtonFrame(x + length, bar_y, area::kZoomButtonLength / 2, kHScrollHeight, 1);
            PortDrawButtonFrame(x + length + area::kZoomButtonLength / 2, bar_y, area::kZoomButtonLength / 2,
                                kHScrollHeight, 1);
        }
    }
    static SpecEntry bar;
    bar.kind = kSpecHSlider;
    bar.maximum = 0x7FFFFFFF;
    bar.bit_position = 1;
    bar.bit_count_minus_one = 31;
    if (length > 0) {
        Port().cell_width = int16_t(length);
        Port().cell_height = int16_t(kHScrollHeight);
        Walk().leaf(&bar, x, bar_y, c + area::kHPosition);
    }
    if ((flags & area::kCornerBox) && Port().drawing)
        SpecDrawSizeGrip(x + width - kVScrollWidth, bar_y, kVScrollWidth, kHScrollHeight, false);
}

// One pass serves both drawing and hit-testing. The header parts go first because each can move y
// down and shorten the height from which the panes are laid out. RedrawParts limits which
// callbacks run, but the layout is still worked out in full.
void SpecDrawScrollArea(int mode, uint8_t* c, int32_t x, int32_t y, uint8_t* data, AreaProc margin,
                        AreaProc pane, AreaProc column, AreaProc ruler, AreaProc header) {
    if (!c) return;
    PortState& p = Port();
    const uint16_t parts = RedrawParts();
    const uint32_t flags = get32(c, area::kFlags);
    const int32_t width = get16(c, area::kWidth);
    const int32_t area_y = y;
    if (mode & kAreaWithHeaderStrip) y += DrawWindowHeaderStrip(c, x, y, width);
    y = SpecDrawListHeaderBox(c, x, y, data);
    const int32_t height = get16(c, area::kHeight) - (y - area_y);
    const int32_t left = std::max<int32_t>(0, get16(c, area::kLeftMargin));
    const int32_t list = (flags & area::kListColumn) ? std::max<int32_t>(0, get16(c, area::kListColumnWidth)) : 0;
    const int32_t ruler_h = std::max<int32_t>(0, get16(c, area::kRulerHeight));
    const int32_t right = x + width - ((flags & area::kVBar) || get32(c, area::kSplit) ? kVScrollWidth : 0);
    const int32_t body_x = x + left + list;
    const int32_t bars_h = (flags & area::kHBar) || get32(c, area::kSplit) ? kHScrollHeight : 0;

    // Parts above the panes.
    if (parts & kPartsMargin) {
        run_clipped(margin, c, x, y, left, height - bars_h, data, -1);
        run_clipped(header, c, x + left, y, list, ruler_h, data, -1);
    }
    if ((parts & kPartsRuler) && ruler_h) run_clipped(ruler, c, body_x, y, right - body_x, ruler_h, data, -1);

    const PaneLayout l = SpecLayoutPanes(c, y, height);
    for (int i = 0; i < l.count; ++i) {
        const int32_t top = l.top[i], h = l.height[i];
        // The splitter is tested before the pane's own callback, which would otherwise see the hit
        // first. The band straddles the upper pane's bottom edge: an edge at 200 and a hit height
        // of 8 cover 196 to 203. After a drag the layout in l is out of date, so the walk of this
        // area ends.
        if (l.count == 2 && i == 0 && !p.drawing && p.walk_mode == kHitWalk &&
            mouse_in(x, top + h - kSplitterHitHeight / 2, 9999, kSplitterHitHeight)) {
            SpecDragPaneSplitter(Hits().mouse_y, 0);
            return;
        }
        if (!(parts & kPartsNoPanes)) run_clipped(pane, c, body_x, top, right - body_x, h, data, i);
        if ((parts & kPartsListColumn) && list > 0) run_clipped(column, c, x + left, top, list, h, data, i);
        if (p.drawing && (parts & kPartsBars) && l.count == 2) {
            PortPushAllColors();
            app::SetForeColorRef(0x02000000);
            if (i == 0) app::DrawHLine(x, top + h - 1, right - x);
            if (i == 0)
                SpecDrawPaneVertBar(c, right, top, h);
            else
                app::DrawStyledBox(right, top, kVScrollWidth, h, kPaneSeparatorStyle);
            PortPopAllColors();
        }
    }
    if ((mode & kAreaWithBars) && (parts & kPartsBars)) {
        if (l.count == 2) {
            SpecDrawSplitBottomBar(c, x, area_y);
        } else {
            SpecEntry* area = p.current_area;
            if (area && area->area_content == c) SpecDrawAreaScrollBars(area, x, area_y);
        }
    }
}

// Gives the height without storing it. A full strip is at least 17: line height 13 gives 17, and
// 20 gives 21. A strip that is not switched on uses the stored inset, or 3 when that is 0.
int32_t HeaderStripHeight(const uint8_t* c) {
    if (!c || !(get32(c, area::kFlags) & kHeaderStrip)) return 0;
    if (!(get32(c, area::kFlags) & kHeaderStripOn)) return get16(c, area::kHeaderInset) ? get16(c, area::kHeaderInset) : 3;
    return std::max<int32_t>(app::Gdi().line_height, 16) + 1;
}

int32_t DrawWindowHeaderStrip(uint8_t* c, int32_t x, int32_t y, int32_t width) {
    if (!c) return 0;
    const uint32_t flags = get32(c, area::kFlags);
    if (!(flags & kHeaderStrip)) return 0;
    if (!(flags & kHeaderStripOn)) {
        if (get16(c, area::kHeaderInset) == 0) put16(c, area::kHeaderInset, 3);
        return get16(c, area::kHeaderInset);
    }
    const int32_t height = HeaderStripHeight(c);
    put16(c, area::kHeaderInset, height);
    // The inset is stored before this return, so walks that draw nothing still leave the right
    // geometry for SpecPaneGeometry and splitter moves.
    if (!Port().drawing || !(RedrawParts() & kPartsHeaderBox)) return height;
    PortDrawInsetButton(x, y, width, height - 1);
    PortPushAllColors();
    app::SetForeColorRef(0x02000000);
    app::DrawHLine(x, y + height - 1, width);
    int32_t right = x + width;
    // Buttons are placed from the right edge inwards and the title gets what remains: a width of
    // 300 with one 30 wide pair leaves 270, less 8 for padding.
    for (uint32_t zoom : {area::kHZoom, area::kVZoom}) {
        if (!(flags & zoom)) continue;
        right -= area::kZoomButtonLength;
        PortDrawButtonFrame(right, y, area::kZoomButtonLength / 2, height - 1, 1);
        PortDrawButtonFrame(right + area::kZoomButtonLength / 2, y, area::kZoomButtonLength / 2, height - 1, 1);
    }
    const char* title = static_cast<const char*>(ContentRefAt(get32(c, area::kTitle)));
    PortSelectLabelColors();
    PortDrawTextRect(x + 4, y + 1, right - x - 8, height - 2, kTextRectLeft, title && *title ? title : "No Name", 0);
    PortPopAllColors();
    return height;
}

} // namespace mizar::view
