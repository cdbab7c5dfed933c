#pragma once
// The two dialogs' windows, opened by their menu commands.
#include <cstdint>

namespace mizar::editors {

void OpenCopyMidiEventsWindow();
void OpenRepeatObjectsWindow(int32_t subject, bool offer_aliases);

} // namespace mizar::editors
