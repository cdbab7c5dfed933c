#pragma once
// Staff dragging: the outline records a drag shows in exclusive-or mode and the loop that moves
// them with the mouse, and what a finished drag writes: the spaces above and below a staff in its
// score style (sixteenths of a staff space, never negative, never beyond 16 bits) or a line's
// local margin as a layout event. Each change is one undo step. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::score {

// An outline: a line from (x0, y0) to (x1, y1), or a dotted box, relative to the drag's origin;
// the flags say which coordinates follow the deltas.
namespace outline {
constexpr uint16_t kX0 = 0x01, kY0 = 0x02, kX1 = 0x04, kY1 = 0x08, kBox = 0x10, kLast = 0x8000;
constexpr int kMaxRecords = 256;
constexpr int32_t kEraseOnly = -31000; // DrawOutlines' mode: erase, draw nothing new
} // namespace outline
struct OutlineRecord {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint16_t flags = 0;
};

// The outlines as they stand on screen.
struct OutlineDrawState {
    bool drawn = false;
    int32_t dx = 0, dy = 0;
    int draws = 0; // records drawn, for tests
};
// Erases the outlines at the previous deltas (unless none are drawn) and draws them at the new
// ones (unless mode is kEraseOnly); boxes are normalised so that x0 <= x1 and y0 <= y1.
void DrawOutlines(OutlineDrawState& state, int32_t origin_x, int32_t origin_y, int32_t dx, int32_t dy,
                  const std::vector<OutlineRecord>& records, int32_t mode);
// Where the corners of a record go at the deltas.
OutlineRecord MovedOutline(const OutlineRecord& r, int32_t dx, int32_t dy);

// While the button is held: follows the mouse, clamps the deltas to [min, max] on each axis,
// moves the outlines (XOR, through the window's port) and calls `moved` at each change; at release
// the outlines go. Answers whether a delta is not zero, and the final deltas.
struct OutlineDrag {
    int32_t origin_x = 0, origin_y = 0;
    int32_t min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
    std::vector<OutlineRecord> records;
    void (*moved)(int32_t dx, int32_t dy, void* context) = nullptr;
    void* context = nullptr;
    int32_t dx = 0, dy = 0; // out
    int steps = 0;
};
bool DragOutlines(app::WindowRecord* record, OutlineDrag& drag);

// Staff drag modes.
namespace staffdrag {
constexpr int kMoveStave = 0, kMoveStaveToo = 1, kBottomLine = 2, kLeftMargin = 3, kRightMargin = 4;
constexpr int32_t kMarginRange = 300; // pixels either way
} // namespace staffdrag
constexpr const char* kUndoMoveStave = "Move Stave";
constexpr const char* kUndoMoveBottomLine = "Move Bottom Line";

// The help tag's text: " Move Stave:", " Move Bottom Line:", " Left Stave Margin:" or
// " Right Stave Margin:" and the amount in sixteenths of a staff space.
std::string StaffDragHelpText(int mode, int32_t sixteenths);

// A staff of a style: the style number and the staff's record in it.
struct StyleStave {
    int32_t style = -1;
    int stave = -1;
    bool valid() const { return style >= 0 && stave >= 0; }
};
// Space above (+2) and below (+4) of a style's staff record; 0 when it has none.
int32_t StaveSpaceAbove(const StyleStave& s);
int32_t StaveSpaceBelow(const StyleStave& s);

// Writes a finished vertical drag of `delta` sixteenths into the styles, inside one undo step
// named after the mode, and announces the change: "Move Stave" on the first shown staff (no
// `earlier`) adds to its space above; on a later one its space above takes half (no more than it
// has when shrinking) and the earlier staff's space below the rest; "Move Bottom Line" adds to
// the space below. Every value stays within 0..32767. Answers 1 when something changed, 0 when
// not, -1 when the undo step was refused.
int ApplyStaffSpaceDrag(int mode, const StyleStave& staff, const StyleStave& earlier, int32_t delta);

// A finished margin drag of `pixels` at zoom `factor`: the local left (mode 3) or right (4) margin
// of the line starting at `position` set to the move in layout units, one undo step; a drag of no
// pixels writes nothing. Answers SetScoreLayoutValue's result (0 when nothing was written).
int ApplyStaffMarginDrag(int mode, int32_t sequence, int32_t set, int32_t position, int32_t pixels,
                         int32_t factor);

// A style's staves changed: the style is put in order again and every sequence using it takes
// it, so that each window showing it lays it out again.
void AnnounceStyleChange(int32_t style);
// Installs the undo's hook that gives the sequences their styles again after an undo or redo.
void InstallStaffDragUndo();

} // namespace mizar::score
