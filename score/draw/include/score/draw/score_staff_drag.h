#pragma once
// The staff drags of the score window: the arrow pressed at a staff's left end moves the staff
// ("Move Stave"), the layout tool on a staff's bottom line moves that line ("Move Bottom Line");
// the outlines follow the mouse in exclusive-or mode with a help line of the amount, and the
// release writes the spaces into the staff's score style in one undo step. GUI thread only.
#include <cstdint>

#include "score/window/staff_drags.h"

namespace mizar::score {

struct ScoreViewStaff;

constexpr int32_t kStaffGrabWidth = 8;  // pixels right of a staff's left end that take the staff
constexpr int32_t kBottomLineReach = 2; // pixels either side of a bottom line

// The style and stave record a staff of the window is drawn from.
StyleStave StyleStaveOf(const ScoreViewStaff& staff);
// The staff of the window (index into its staves) whose lines (with `reach` pixels beyond the top
// and bottom lines) hold the y, or -1.
int ScoreStaffAtY(const uint8_t* content, int32_t y, int32_t reach);

// The drag of a staff (mode 0 or 2); 1 when the style changed, 0 when not, -1 refused.
int StaffDrag(uint8_t* content, int staff, int mode);
// The layout tool's drag of the bottom line under the mouse; -1 without a staff there.
int BottomLineDragAt(uint8_t* content, int32_t x, int32_t y);
// A press of the arrow or layout tool on a staff's left end or bottom line: true when a staff
// drag took it.
bool StaffClick(uint8_t* content, int32_t x, int32_t y, int clicks, uint8_t tool);

// The last drag's help line and its deltas in sixteenths, for tests.
struct StaffDragSeen {
    std::string help;
    int32_t sixteenths = 0;
    int steps = 0;
};
const StaffDragSeen& LastStaffDrag();

} // namespace mizar::score
