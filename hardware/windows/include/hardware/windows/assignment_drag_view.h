#pragma once
// Assigning a surface element by dragging it out of a device window onto a parameter field of any
// window: the line that follows the mouse across windows, the frame round the field under it, and
// the drop. GUI thread only.
#include <cstdint>

#include "hardware/surface/assignment_list.h"
#include "hardware/surface/surface_windows.h"

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::hardware::surface {

// A press on element `element`'s row of a device window: a double click selects the element's
// records in the assignment window; a press that is still held drags the element.
void PressSurfaceElement(SurfaceWindow& window, int32_t element, bool double_click);
// The field under a point of a window (its client coordinates) that an element can be dropped
// on, with its rectangle; false beside every field.
bool SurfaceDropFieldAt(app::WindowRecord* window, int32_t x, int32_t y, SurfaceDropTarget* target);
// Where a drag started last and the target it ended on (cls -1: none), for the window layer.
const SurfaceDropTarget& LastSurfaceDrop();
// Sets the drag loop and the field parameter hooks of the assignment layer.
void InstallAssignmentDragView();

} // namespace mizar::hardware::surface
