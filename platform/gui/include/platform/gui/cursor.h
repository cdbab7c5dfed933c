#pragma once
// Mouse cursors: the system's shapes by their numbers, and cursors built from two bit planes.
#include "platform/gui/application.h"
#include "platform/gui/window.h"

#include <cstdint>

namespace mizar::gui {

constexpr int IDC_ARROW = 32512;
constexpr int IDC_IBEAM = 32513;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;
constexpr int IDC_UPARROW = 32516;
constexpr int IDC_SIZENWSE = 32642;
constexpr int IDC_SIZENESW = 32643;
constexpr int IDC_SIZEWE = 32644;
constexpr int IDC_SIZENS = 32645;
constexpr int IDC_SIZEALL = 32646;
constexpr int IDC_NO = 32648;
constexpr int IDC_HAND = 32649;
constexpr int IDC_APPSTARTING = 32650;
constexpr int IDC_HELP = 32651; // the arrow with a question mark
// Shapes the toolkit offers beyond the system's numbers.
constexpr int kOpenHandCursor = 40001;
constexpr int kClosedHandCursor = 40002;

// A shared system cursor (never destroyed); null for a number the system does not know.
HCURSOR LoadSystemCursor(int id);
// A 32 x 32 cursor from rows of 32 bits (most significant bit leftmost): where the AND plane is
// 0 the XOR plane gives black (0) or white (1); where it is 1, XOR 0 is transparent and XOR 1
// inverts the screen.
HCURSOR CreateCursor(int32_t hot_x, int32_t hot_y, const uint32_t and_rows[32], const uint32_t xor_rows[32]);
void DestroyCursor(HCURSOR cursor);
// Makes the cursor the one shown over every window; answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The system number of a system cursor, 0 for a built one.
int CursorSystemId(HCURSOR cursor);

// The cursor's visibility as a counter: shown while it is 0 or more; answers the new count.
int ShowCursor(bool show);
// Moves the pointer to a place on the screen (GetCursorPos, in application.h, reads it).
bool SetCursorPos(int32_t x, int32_t y);

} // namespace mizar::gui
