#pragma once
// The score window's left column: the tool buttons at its top, the part box below them. The
// column keeps its width in the window's left inset; the staves' body lies right of it. A press
// on a tool button chooses the tool, on a part box item selects it, and a drag of an item into
// the staves inserts it where it is let go. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "score/window/score_parameter_box.h"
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
    view::AreaRect event_header;              // the event parameters' header line
    std::vector<view::AreaRect> event_rows;   // room for the most rows a kind has
    int32_t value_x = 0;                      // where the values of both lists start
    int32_t font = 1;                         // the box's font size
    view::AreaRect part_box;
};
constexpr int32_t kParameterRowHeight = 13;
constexpr int kEventRowsShown = 4;
constexpr int32_t kMinValueWidth = 26; // a row's value keeps at least this much of the column

// A row's label as it fits `width` pixels in the box's font: whole, or cut with a full stop.
std::string FitParameterLabel(const std::string& label, int32_t width);

// The sequences of the window whose launches are selected in their folders (the parameter box
// shows and edits them; none: the defaults).
std::vector<int32_t> ScoreSelectedSequences(const uint8_t* content);
// The box collected again for the window's selection.
void UpdateParameterBox(uint8_t* content);
// The value a click on a row steps to: the next style, quantize value or dots count, the other
// state of a switch (`down`: the one before).
int32_t NextSequenceParameterValue(int row, int32_t value, bool down = false);

// The headers' clicks. Events: with none selected every event of the shown staves is selected;
// otherwise the selection goes, or with Shift held the events equal to it are selected too.
// Sequences: with exactly one selected its name is edited in place (31 characters), as the
// arrange window renames its launch. True when something happened.
bool EventHeaderClick(uint8_t* content, bool shift);
bool SequenceHeaderClick(uint8_t* content);
// A row of a list becomes its edited row (list 0 the sequences, 1 the events), and the box is
// drawn again.
void SelectParameterRow(uint8_t* content, int list, int row);
// The style value's double click: the score styles window on the current style (and 519).
void FramedFieldDoubleClick(uint8_t* content);
ScorePanelLayout LayoutScorePanel(const uint8_t* content);

// Draws the column (called by the window's paint in both views).
void DrawScorePanel(uint8_t* content);
// A press at (x, y): true when it fell in the column and was taken.
bool ScorePanelClick(uint8_t* content, int32_t x, int32_t y, int clicks);

// A click on an instrument name of the left column (either view): the sequences of the staves
// that show that instrument are selected (their launches), the rest deselected unless `keep`
// (a modifier key) is held; answers how many selections changed, -1 when no name lies there.
int StaffNameColumnClick(uint8_t* content, int32_t x, int32_t y, bool keep);

// The panel geometry as the window keeps it: the tool column in its left inset, the left column
// (the instrument names) in its list column, and the page view's top row (rulers and the unit
// mark) in its ruler height, which holds the row only while the page view shows.
ScorePanelGeometry ScorePanelGeometryOf(const uint8_t* content);
void SetScorePanelGeometry(uint8_t* content, const ScorePanelGeometry& g);
// The window's ruler height made what the view asks for: the top row in the page view (the left
// column at least as wide as the row is high), none in the linear view.
void SyncScoreTopRow(uint8_t* content);
// The top row's rectangle right of the tool column (empty when none), and its corner over the
// left column, where the unit mark stands.
view::AreaRect ScoreTopRowRect(const uint8_t* content);
view::AreaRect ScoreRulerCornerRect(const uint8_t* content);
// " Page Rulers": the row hidden, or shown again at its last height; false outside the page view.
bool ToggleScoreTopRow(uint8_t* content);
// The rulers' unit: the preference switched between inch and centimetre, every score window and
// the preferences drawn again.
bool RulerUnitInch();
void ToggleRulerUnit();
// "inch" ("in." in a column narrower than 21 pixels) or "cm".
std::string RulerUnitText(bool inch, int32_t column_width);

// The dividers under a point: the tool column's right edge and the left column's (within two
// pixels), the top row's bottom edge (4 pixels above to 3 below, in the page view with the row
// shown).
namespace divider {
constexpr int kTool = 1, kColumn = 2, kRow = 4;
}
constexpr int32_t kDividerReach = 2, kRowReachAbove = 4, kRowReachBelow = 3;
int ScorePanelDividersAt(const uint8_t* content, int32_t x, int32_t y);
// A press on the dividers hit: dragged, they follow the pointer (the tool column not below 30
// pixels, with Shift the left column giving up as much; the left column and the row as
// DragLeftColumn and DragTopRow keep them); a double click gives the tool column 136 pixels.
void ResizeScorePanels(uint8_t* content, int32_t x, int32_t y, int clicks, int dividers);

// The pointer's shape over the dividers: west-east (21) over a column's, north-south (20) over
// the row's, four-way (7) where the left column's crosses the row's; else 0 where the window's
// own cursor stands.
constexpr int kColumnDividerCursor = 21, kRowDividerCursor = 20, kCrossingCursor = 7;
int ScorePanelCursorAt(const uint8_t* content, int32_t x, int32_t y);
// Sets the shape for where the pointer stands over the window and gives the arrow back once it
// leaves the dividers; answers the shape set (0 none).
int ScorePanelCursor(uint8_t* content);

// With "Insert Partbox Symbols at once" an item chosen from the part box's pop-up follows the
// pointer (its glyph inverted) until the next press: the left button on the staves inserts it
// there; anywhere else, the right button or Escape gives it up. True when it was inserted.
bool PlacePaletteItemAtOnce(uint8_t* content, int group, int index);

// The help tag of an item carried over the score: what dropping it does ("Insert Tuplet",
// "Attach Symbol", "Change Head", else "Insert") and, for an item placed by itself over a staff,
// the position it would land on (empty elsewhere).
std::string PaletteTagOperation(int group, int index);
std::string PaletteTagValue(const uint8_t* content, int group, int index, int32_t x, int32_t y);
// The tag shown beside the pointer at (x, y) of the content's window.
void ShowPaletteItemTag(const uint8_t* content, int group, int index, int32_t x, int32_t y);

// The item drag out of the part box (or the placement at once) as it ended, for tests.
struct PaletteDragResult {
    bool dragged = false, inserted = false, at_once = false;
    int group = -1, index = -1;
    int32_t x = 0, y = 0; // where it was let go
    int steps = 0;
    std::string tag; // the help tag as it last read ("operation\nposition")
};
const PaletteDragResult& LastPaletteDrag();

} // namespace mizar::score
