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

} // namespace mizar::score
