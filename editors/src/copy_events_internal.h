#pragma once
// The two dialogs' windows, opened by their menu commands.
#include <cstdint>

namespace mizar::editors {

void OpenCopyMidiEventsWindow();
// `tempo`: the tempo list's window, which repeats tempo changes (no subject, no "as").
void OpenRepeatObjectsWindow(int32_t subject, bool offer_aliases, bool tempo = false);

} // namespace mizar::editors
