#pragma once
// The sampler's window side: the instrument menu as a popup, the streaming settings window, the
// Save dialog and the look for a pressed key or button, which the sampler core reaches through
// the hooks of its state. GUI thread only.
#include <cstdint>

#include "platform/gui/window.h"
#include "sampler/instrument_folder.h"

namespace mizar::sampler {

class SamplerPlugin;

// Installs the window side into the sampler's state; the program does it at start.
void InstallSamplerWindows();

// Shows the instrument menu at a point of `window` with the entry of `current` marked; answers
// the chosen entry (an instrument's or a fixed item's), or null.
FileListNode* SamplerMenuPopup(int32_t x, int32_t y, SamplerInstrument* current, gui::HWND window = nullptr);
// The menu of `sampler`'s parameter `index` 38 pixels below a point of `window`, the choice
// applied (SamplerMenuCommand): parameter 1 the instrument menu with the loaded instrument
// marked and, while the find is on, only the instruments it finds; any other a list of values.
// True when an item was chosen.
bool SamplerMenuShow(SamplerPlugin* sampler, int32_t x, int32_t y, int16_t index, gui::HWND window = nullptr);
// The instrument find's "Find" dialog (modal, 184 x 58 dialog units) over the find text, at most
// 31 characters of its field taken when it ends; answers 1.
int32_t SamplerFindDialog(gui::HWND owner = nullptr);
// "Sampler Preferences" (270 x 206) over the sampler's settings in the preferences block, each
// written as it changes ("Sample storage" through SamplerStorageChanged); `from_plugin` for the
// sampler plug-in's Options command. True when it is open.
constexpr int kSamplerPrefsWindowWidth = 270, kSamplerPrefsWindowHeight = 206;
bool SamplerPreferencesOpen(bool from_plugin);
void* SamplerPreferencesWindowHandle();
// The streaming settings window over the working copy; false without a manager object.
bool VsmOpenSettingsWindow();
// The "AKAI Convert" window, for the sampler plug-in that opened it (or none): it prepares SCSI,
// watches the drives every 3 s and converts what is chosen. True when it is open.
bool AkaiConvertWindow(void* plugin);
// The drive watch at once (the window runs it from its idle time).
void AkaiCheckDrives();
void* AkaiConvertWindowHandle();
// The partition, volume, program and audio-file rows chosen (-1 none).
const int32_t* AkaiConvertSelection();
bool AkaiConvertPrelistening();

// The loop import's windows, "ReCycle file import" over the arrange import's state and "MIDI
// Sequence creation" over the pending notes, and the import's links to the clipboard (a loop in
// as "SMUGGLER_REX2", regions out as "audio/wav"), the file dialog and the grid.
constexpr int kRexImportWindowWidth = 260, kRexImportWindowHeight = 130;
constexpr int kRexSequenceWindowWidth = 220, kRexSequenceWindowHeight = 60;
bool RexImportWindowOpen();
bool RexSequenceWindowOpen();
void* RexImportWindowHandle();
void* RexSequenceWindowHandle();
void InstallRexWindows();

} // namespace mizar::sampler
