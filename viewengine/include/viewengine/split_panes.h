#pragma once
// Split scrolling areas: two panes one above the other below a shared ruler, with a splitter the
// user drags, and the window header strip above them. GUI thread only.
#include "viewengine/scroll_areas.h"

#include <cstdint>

namespace mizar::view {

constexpr int32_t kMinLowerPane = 20, kMinUpperPane = 15, kSplitterHitHeight = 8;
constexpr uint16_t kPaneSeparatorStyle = 0x5008;

// The panes of a split area (one when not split): tops and heights in window coordinates.
struct PaneLayout {
    int count = 1;
    int32_t top[2] = {0, 0}, height[2] = {0, 0};
};
// Lays the panes out below the ruler of an area whose parts below its header start at y and are
// `height` high; writes the lower pane's height to 176.
PaneLayout SpecLayoutPanes(uint8_t* content, int32_t y, int32_t height);

// Draw modes of SpecDrawScrollArea: 1 the header strip first, 2 the scroll bars at the end.
constexpr int kAreaWithHeaderStrip = 1, kAreaWithBars = 2;
// Lays the area out into its parts and calls each part's procedure that the area parts word asks
// for; in a hit-testing walk a mouse on the splitter starts its drag and ends the walk.
void SpecDrawScrollArea(int mode, uint8_t* content, int32_t x, int32_t y, uint8_t* data, AreaProc margin,
                        AreaProc pane, AreaProc column, AreaProc ruler, AreaProc header);
// The port's pane top and height for pane 0 or 1 (top 0 when not split or the pane is negative).
void SpecPaneGeometry(uint8_t* content, int32_t pane, int32_t* top, int32_t* height);

// The splitter drag: the drag source gives the vertical distance the mouse moved (the default
// follows the real mouse until release).
void SetSplitterDragSource(int32_t (*track)(int32_t start_y));
void SpecDragPaneSplitter(int32_t y, int32_t pane);
// Adds the distance to the pane's height, lets the lower pane take the rest and redraws.
void SpecApplySplitterMove(uint8_t* content, int32_t pane, int32_t dy);

void SpecDrawPaneVertBar(uint8_t* content, int32_t x, int32_t y, int32_t height);
void SpecDrawSplitBottomBar(uint8_t* content, int32_t x, int32_t y);

// The strip above an area with its title and zoom buttons; answers its height (3 when the strip
// is switched off, 0 for a content without one).
int32_t DrawWindowHeaderStrip(uint8_t* content, int32_t x, int32_t y, int32_t width);
int32_t HeaderStripHeight(const uint8_t* content);

} // namespace mizar::view
