#pragma once
// The placement of a program window (the frame for a null record) as screensets keep it: the
// normal rectangle, the minimised and maximised positions and the show command. GUI thread only.
#include "platform/gui/window_placement.h"

namespace mizar::app {

struct WindowRecord;

// False for a window that no longer exists.
bool GetWindowGeometry(WindowRecord* record, gui::WindowPlacement* out);
// A show command of 0 is restored as shown normally.
bool SetWindowGeometry(WindowRecord* record, const gui::WindowPlacement& placement);

} // namespace mizar::app
