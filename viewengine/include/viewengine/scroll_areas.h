#pragma once
// Scrolling areas: the root of every editor content. An area has an optional title strip and
// in-window menu bar, a top ruler that scrolls only horizontally, a list column at the left that
// scrolls only vertically, the body that scrolls both ways, and scroll bars with the size grip in
// their corner. Scrolling moves the pixels already on screen and redraws only the uncovered
// strip. GUI thread only.
#include "viewengine/spec.h"

#include <cstdint>

namespace mizar::view {

// Area parts words: which parts a redraw of an area covers.
constexpr uint16_t kPartsEraseRows = 0x0001, kPartsListColumn = 0x0100, kPartsRuler = 0x0200,
                   kPartsNoPanes = 0x0400, kPartsMargin = 0x0800, kPartsHeaderBox = 0x1000,
                   kPartsBars = 0x2000;
constexpr uint16_t kPartsAfterVScroll = 0x0105, kPartsAfterHScroll = 0x0205, kPartsAfterSplitter = 0x3105,
                   kPartsViewChange = 0x0805, kPartsFull = 0x3B05;

// Area flags beyond those of `area`.
namespace area {
constexpr size_t kHeaderInset = 90, kRulerHeight = 78, kRulerSpec = 80, kListSpec = 84, kMenuSpec = 44,
                 kTitle = 48, kSplit = 170, kUpperPane = 174, kLowerPane = 176;
constexpr uint32_t kTitleStrip = 0x1, kCornerBox = 0x2, kMenuBar = 0x10, kTitleBox = 0x20, kVZoom = 0x40000,
                   kAsksGeometry = 0x80000;
constexpr int32_t kTitleStripHeight = 17, kZoomButtonLength = 40;
} // namespace area

// Insets and rectangles of a content.
int32_t SpecAreaLeftColumnWidth(const uint8_t* content);
int32_t SpecAreaTopInset(const uint8_t* content);
int32_t SpecAreaVertInset(const uint8_t* content);
int32_t SpecAreaHorzInset(const uint8_t* content);
int32_t SpecAreaListColumnWidth(const uint8_t* content); // 0 without a list column
int32_t SpecAreaRulerHeight(const uint8_t* content);     // 0 without a list column
struct AreaRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};
// The body of an area at (x, y): without header, ruler, list column and bars.
AreaRect SpecAreaBodyRect(const uint8_t* content, int32_t x, int32_t y);
// The body rectangle of the current content, with the port clipped to it.
AreaRect SpecAreaContentRect();
// The content's extent (width or height).
int32_t SpecAreaListEntry(SpecEntry* area, bool horizontal);
void SpecAreaLayout(SpecEntry* area);

// Scrolling the current content (null: the port's). Mode 1 moves by the amount, 0 sets the
// position; the position is clamped to the bar's range. True when it moved.
bool SpecScrollHorzTo(int mode, int32_t amount, uint8_t* content);
bool SpecScrollVertTo(int mode, int32_t amount, uint8_t* content);
void SpecScrollTo(int32_t x, int32_t y);
void SpecScrollHorzBy(int32_t step);
void SpecApplyScrollPositions();
// Codes 0-11: page up, page down, top, bottom, page left, page right, left end, right end,
// left and right by a third and by an eighth of the visible width.
void SpecScrollCommand(int code);

// While a content drag runs the range widens: 1 unlimited, 2 up to the current position.
void SpecSetScrollDragMode(int mode);

// What scrolling asks of the editors; every hook may be left empty.
struct ScrollHooks {
    void (*hide_song_position)() = nullptr;
    void (*show_song_position)() = nullptr;
    void (*clear_catch_while_playing)() = nullptr;
    void (*clear_catch_on_vscroll)() = nullptr;
    bool (*catch_while_playing)() = nullptr; // horizontal steps are refused while it answers true
    // Called when a content without a drawn window changed its position (the window repaints).
    void (*invalidate)(uint8_t* content) = nullptr;
};
ScrollHooks& ScrollAreaHooks();

// The list header box: draws the title strip and menu bar (parts 0x1000, outside the delivery
// pass) and answers the y at which the list or content starts.
int32_t SpecDrawListHeaderBox(uint8_t* content, int32_t x, int32_t y, uint8_t* data);
// Rows of an area: the list column, the body and the ruler at their scroll offsets.
void SpecDrawAreaRow(SpecEntry* area, int32_t x, int32_t y, uint8_t* data);
// A list area: the left column of list mode, the background anchored to the scroll origin, then
// the rows.
void SpecDrawListArea(SpecEntry* area, int32_t x, int32_t y, uint8_t* data, SpecCallback row, SpecCallback header);
void SpecDrawAreaScrollBars(SpecEntry* area, int32_t x, int32_t y);

// Routines inside an area: pane -1 the body, 0 or 1 a split pane's; they get (content, x, y,
// data, pane).
using AreaProc = void (*)(uint8_t* content, int32_t x, int32_t y, uint8_t* data, int32_t pane);
void SpecRunAreaProc(AreaProc routine, uint8_t* data, SpecCallback leaf, int32_t pane);
void SpecWalkAreaContent(AreaProc routine, uint8_t* data, SpecCallback leaf);
void SpecDrawAreaContent(AreaProc routine, uint8_t* data);
void SpecDrawListColumns(AreaProc routine, uint8_t* data, SpecCallback leaf);
// List content with a list column: margin, ruler, body and list column, each by its parts bit.
void SpecDrawListContent(uint8_t* content, int32_t x, int32_t y, uint8_t* data, AreaProc body, AreaProc column,
                         AreaProc ruler, AreaProc margin);

// Small parts.
void SpecDrawTitleStrip(uint8_t* content, int32_t x, int32_t y, int32_t w);
void SpecDrawSizeGrip(int32_t x, int32_t y, int32_t w, int32_t h, bool maximized);
// The 28 x 28 hand of hand scrolling; inverting, so a second draw removes it.
constexpr int32_t kHandImageSize = 28;
void SpecDrawHandImage(int32_t x, int32_t y);

} // namespace mizar::view

namespace mizar::view {

// One step of auto-scrolling the content while the mouse at (x, y) (window coordinates) is held
// beyond the body's edge: flags 0x100 stop horizontal, 0x200 vertical scrolling; `forced` lifts
// the 32-pixel reach. Time comes from the caller's clock. Answers the direction moved (0: none).
int SpecAutoScroll(uint8_t* content, uint16_t flags, uint32_t now_ms, int32_t x, int32_t y, bool forced);
// Scrolls the way of an auto-scroll direction (1 left, 2 right, 3 up, 4 down) by `step` pixels.
bool SpecScrollByDrag(uint8_t* content, int direction, int32_t step);

// The loop of a drag that may leave the area: auto-scrolls until `poll` reports the button up.
struct TrackScrollSource {
    bool (*poll)(int32_t* x, int32_t* y) = nullptr;
    uint32_t (*clock_ms)() = nullptr;
    void (*idle)() = nullptr;
};
void SpecTrackScroll(uint8_t* content, uint16_t flags, const TrackScrollSource& source);
// The real mouse and the tick clock.
TrackScrollSource MouseTrackScrollSource();

} // namespace mizar::view
