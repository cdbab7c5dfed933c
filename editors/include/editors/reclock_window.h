#pragma once
// "Reclock Song": the settings of a reclock (source and destination positions, the destination
// tempo, the guide's step, four options), the diagram of the mapping, and the Reclock button that
// runs it as one undo step. GUI thread only.
#include <string>

#include "midifunctions/reclock.h"

namespace mizar::editors {

// The window's settings, read from the current song when it opens and stored into it on each change.
midifunctions::ReclockSettings& ReclockWindowSettings();

// With bit 0x100 answers whether a song is there; otherwise presets the fields (without the guide
// option: the folder's content as the source, the locators as the destination) and opens the
// window. Answers whether it is open.
int OpenReclockWindow(int parameter);

// Field edits as the window makes them: a position recomputes the destination tempo, the
// destination tempo the right destination (with the guide it shows "Tempo results from Guide
// Sequence." instead).
enum class ReclockField { LeftSource, RightSource, LeftDestination, RightDestination, DestinationTempo };
void ReclockSetField(ReclockField field, int32_t value);
void ReclockSetOption(uint8_t bit, bool on);
// The Reclock button: the undo step "Reclock", the operation, message 564. False when it refused.
bool ReclockButton();

// The step increment's name by index ("1/4"; "1 tick" for the last), as the step menus show it.
const char* ReclockStepName(int index);

bool SaveReclockWindowPicture(const std::string& path);
void CloseReclockWindow();

} // namespace mizar::editors
