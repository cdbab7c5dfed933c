#pragma once
// The controller assignment window's panel: the list, the parameter box and the group settings
// panel below it, its clicks, keys and menus. Drawn inside a surface window's panel. GUI thread.
#include <cstdint>
#include <vector>

#include "hardware/surface/surface_windows.h"

namespace mizar::app {
struct MenuItem;
struct WindowRecord;
} // namespace mizar::app

namespace mizar::hardware::surface {

// The list, the parameter box and the group settings panel side by side.
constexpr int32_t kAssignmentWindowWidth = 960;
constexpr int kAssignmentRowHit = -60, kAssignmentBoxHit = -61, kAssignmentTriangleHit = -62,
              kAssignmentGroupFieldHit = -63;
struct AssignmentWindowHit {
    int32_t x, y, w, h;
    int what;
    int32_t index; // the list row, the box row, or the cell of the group settings table
};
// Where the last paint put the rows and fields (client coordinates).
const std::vector<AssignmentWindowHit>& AssignmentWindowHits();
void DrawAssignmentWindow(SurfaceWindow& w, int32_t x, int32_t y, int32_t width);
// The list from (x, y) in `height` pixels; answers its right edge.
int32_t DrawAssignmentList(int32_t x, int32_t y, int32_t height);
// The box and the group settings panel; answers the y below them.
int32_t DrawAssignmentBox(int32_t x, int32_t y);
// False when the click hit nothing of the window.
bool ClickAssignmentWindow(int32_t x, int32_t y, uint16_t modifiers, bool double_click,
                           app::WindowRecord* record = nullptr);
// Opens the in-place entry (999 characters, 320 pixels) over a text or message row of the box;
// closing it stores the text into every selected record.
bool BeginAssignmentFieldEntry(app::WindowRecord* record, int row);
bool AssignmentWindowKey(intptr_t key, uint16_t modifiers);
// The group settings field at a point of the window as last painted: its cell's data address
// (what a dropped element is assigned to) and its rectangle; null beside every field.
const uint8_t* AssignmentWindowGroupFieldAt(int32_t x, int32_t y, int32_t* rect = nullptr);
app::MenuItem* AssignmentWindowMenus();

} // namespace mizar::hardware::surface
