#pragma once
// The sampler's window side: the instrument menu as a popup, the streaming settings window, the
// Save dialog and the look for a pressed key or button, which the sampler core reaches through
// the hooks of its state. GUI thread only.
#include <cstdint>

#include "platform/gui/window.h"
#include "sampler/instrument_folder.h"

namespace mizar::sampler {

// Installs the window side into the sampler's state; the program does it at start.
void InstallSamplerWindows();

// Shows the instrument menu at a point of `window` with the entry of `current` marked; answers
// the chosen entry (an instrument's or a fixed item's), or null.
FileListNode* SamplerMenuPopup(int32_t x, int32_t y, SamplerInstrument* current, gui::HWND window = nullptr);
// The streaming settings window over the working copy; false without a manager object.
bool VsmOpenSettingsWindow();

} // namespace mizar::sampler
