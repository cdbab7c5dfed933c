#pragma once
// Keys an editor window takes for itself after the key commands had them: Tab and typed names
// choose the arrange window's current track. GUI thread only.
#include <cstdint>

namespace mizar::view {

// In folder `folder`: Tab (`tab`) makes the next track current (`back`: the previous one, both
// wrapping); else the first track whose instrument's name begins with `typed` (letter case
// aside). Answers the new current track, 0 when the key was not taken.
int ArrangeTypeAhead(int32_t folder, const char* typed, bool tab, bool back);
// Installs the window key handlers of the view engine into the key dispatch.
void InstallWindowKeyHandlers();

} // namespace mizar::view
