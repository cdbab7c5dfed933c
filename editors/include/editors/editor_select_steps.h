#pragma once
// The editors' selection steps: first, last, previous and next event, the toggles that grow or
// shrink the selection at its end, and Select All Following. They act on the active editor's
// sequence (the arrange's folder: its objects). GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

enum class SelectStep : uint8_t { First, Last, Previous, Next, TogglePrevious, ToggleNext };
// Answers the event stepped to (0: none). The event is played, the window's catch cleared.
song::Addr SelectStepCommand(uint8_t* content, SelectStep step);
// Selects every event from the first selected one (none selected: from the song position) to
// the end; answers how many are selected.
int SelectAllFollowing(uint8_t* content);
// Forgets where the toggles stand (a new song, tests).
void ResetSelectSteps();
// Gives the shared key commands their handlers.
void InstallSelectStepCommands();

} // namespace mizar::editors
