#pragma once
// The colour chooser, drawn by the window layer itself, run in a nested loop as the program's other
// modal boxes are. Colours are 0x00BBGGRR.
#include "platform/gui/window.h"

#include <string>

namespace mizar::gui {

// True with the chosen colour; false when the user cancelled (or no window system runs).
bool ChooseColour(HWND owner, uint32_t current, uint32_t* chosen, const std::string& title = "Color");
// Chooses `colour` in the chooser that is showing, as the user would (a negative value cancels);
// false when none shows.
bool AnswerColourDialog(int64_t colour);
bool ColourDialogShowing();

} // namespace mizar::gui
