#pragma once
// The "Move Bars" drag of the page view: bars moved between a line and the one before or after
// it by writing the lines' layout events, one undo step "Score Layout" a drag. GUI thread only.
#include <cstdint>

#include "score/layout/page_buffer.h"

namespace mizar::score {

struct LineBars {
    int total = 0;           // bar lines inside the line after its first bar
    int before = 0;          // of them, those whose left edge lies left of x
    int32_t last_before = 0; // the position of the last of those
    int32_t first_after = 0; // the position of the first one not left of x (0: none)
};
// Counts the bar lines of the system record at `system` (map time of `sequence`'s signatures
// through `offset`) and which of them lie left of `x` (page units).
LineBars CountBarsOfLine(const PageBuffer& buffer, size_t system, int32_t x, int32_t sequence,
                         int32_t offset);

// The pointer's way while the button is held: each call gives the next y and answers false once
// the button is released (the y then is the release point).
using DragPointer = bool (*)(void* user, int32_t* y);
constexpr const char* kMoveBarsUp = "Move Bars upwards";
constexpr const char* kMoveBarsDown = "Move Bars downwards";
constexpr const char* kMoveBarsIdle = "Move Bars ...";

struct MoveBarsResult {
    int zone = 0; // 1 up, 2 down, 0 nothing changed
    int changes = 0;
    const char* last_status = nullptr;
};
// The drag on a bar of the page-view line under the window point (x, y): up moves the bars left of
// the click to the line before, down moves the bars right of it to the next line (with Alt the
// line after keeps its other bars).
MoveBarsResult MoveBarsDrag(uint8_t* content, int32_t x, int32_t y, bool alt, DragPointer pointer,
                            void* user);

// The line of the page view under a window point: its system record, its first position, and
// its left and right ends (page units); false when no line is there.
struct PageLineAt {
    size_t system = 0;
    int32_t first = 0;
    int32_t left = 0, right = 0;
    int32_t sequence = 0, set = 0;
};
bool PageLineAtPoint(uint8_t* content, int32_t x, int32_t y, PageLineAt* out);

// Local margins of one line: 3 the left, 4 the right (as the staff drag's modes).
constexpr int kLeftLineMargin = 3, kRightLineMargin = 4;
constexpr const char* kAlertResetLocalMargin = "[1][Reset Local Margin?][Cancel|OK]";
constexpr int32_t kMarginReach = 12; // pixels from a line's end that take its margin
// Asks, and on OK sets the margin of the line under the point back to 0 (one undo step "Score
// Layout"); nothing to ask when the line has no such margin. 1 when reset.
int ResetLocalMargin(uint8_t* content, int side, int32_t x, int32_t y);
// A finished margin drag of the line under (x, y) by `pixels`: the margin moves by as many page
// units, one undo step; no pixels write nothing. SetScoreLayoutValue's answer.
int MoveLocalMargin(uint8_t* content, int side, int32_t x, int32_t y, int32_t pixels);
// The layout tool's press in the page view: within 12 pixels of a line's end a double click resets
// that end's margin and a held press drags it; elsewhere a held press moves bars. True when taken.
bool PageLayoutToolClick(uint8_t* content, int32_t x, int32_t y, int clicks);

} // namespace mizar::score
