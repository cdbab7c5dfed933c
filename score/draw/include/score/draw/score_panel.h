#pragma once
// The score window's left column: the tool buttons at its top, the part box below them. The
// column keeps its width in the window's left inset; the staves' body lies right of it. A press
// on a tool button chooses the tool, on a part box item selects it, and a drag of an item into
// the staves inserts it where it is let go. GUI thread only.
#include <cstdint>
#include <vector>

#include "viewengine/scroll_areas.h"

namespace mizar::score {

constexpr int16_t kScorePanelShown = 10; // a left inset below this shows no column
constexpr int32_t kPanelDragStart = 3;   // pixels a press moves before an item is dragged

// The tools the column offers, in button order.
const std::vector<uint8_t>& ScorePanelTools();

// The column's width (0 when hidden) and the rectangles of the column and the staves' body.
int32_t ScorePanelWidth(const uint8_t* content);
view::AreaRect ScorePanelRect(const uint8_t* content);
view::AreaRect ScoreBodyRect(const uint8_t* content);

struct ScorePanelLayout {
    view::AreaRect column;
    std::vector<view::AreaRect> tool_buttons; // one per ScorePanelTools() entry
    view::AreaRect header;                    // the sequence parameters' header line
    std::vector<view::AreaRect> rows;         // one per sequence parameter
    view::AreaRect part_box;
};
constexpr int32_t kParameterRowHeight = 13;

// The sequences of the window whose launches are selected in their folders (the parameter box
// shows and edits them; none: the defaults).
std::vector<int32_t> ScoreSelectedSequences(const uint8_t* content);
// The box collected again for the window's selection.
void UpdateParameterBox(uint8_t* content);
// The value a click on a row steps to: the next style, quantize value or dots count, the other
// state of a switch.
int32_t NextSequenceParameterValue(int row, int32_t value);
ScorePanelLayout LayoutScorePanel(const uint8_t* content);

// Draws the column (called by the window's paint in both views).
void DrawScorePanel(uint8_t* content);
// A press at (x, y): true when it fell in the column and was taken.
bool ScorePanelClick(uint8_t* content, int32_t x, int32_t y, int clicks);

// The divider right of the column, taken within two pixels: dragged, the column follows the
// pointer (not below 30 pixels); a double click gives it 136 pixels.
constexpr int32_t kDividerReach = 2;
void ResizeScorePanels(uint8_t* content, int32_t x, int clicks);

// The item drag out of the part box as it ended, for tests.
struct PaletteDragResult {
    bool dragged = false, inserted = false;
    int group = -1, index = -1;
    int32_t x = 0, y = 0; // where it was let go
    int steps = 0;
};
const PaletteDragResult& LastPaletteDrag();

} // namespace mizar::score
