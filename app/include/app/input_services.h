#pragma once
// Small services of the shell around input: the two notification sounds and the beep, the tool of
// the mouse button that went down, the cursor under the mouse, and whether an open song uses an
// audio file. GUI thread only.
#include <cstdint>
#include <functional>

#include "app/platform/file_layer.h"
#include "app/window_record.h"
#include "platform/gui/window.h"

namespace mizar::app {

constexpr int32_t kSoundNameFunctions = 128, kSoundEngineNotice = 129;

// Plays the program's WAVE resource `id` without waiting, unless "Disable Notification Sounds" is
// set; a resource the program lacks gives the system's beep.
void PlayResourceSound(int32_t id);
bool NotificationSoundsDisabled();
// The system's information beep, then a wait of `ticks` sixtieths of a second.
void BeepAndDelay(uint32_t ticks);

// The tools a window gives its left and right buttons; the owner of a window type installs it.
struct ButtonTools {
    uint8_t left = 0, right = 0;
};
using ButtonToolSource = std::function<bool(WindowRecord* record, ButtonTools& tools)>;
void SetButtonToolSource(ButtonToolSource source);
// Redraws the window's tool box after its tool changed.
void SetToolBoxRedraw(std::function<void(WindowRecord* record)> redraw);
// After a button went down: the window's tool of that button becomes the current tool and, when
// it is another, the content's tool.
void SelectToolForButton(gui::HWND window);
uint8_t CurrentTool();

// Sets the program's cursor again over the client area of its windows; over an edit field the
// field's text beam shows. `moving`: a mouse move, which does nothing while shape and window stay.
void UpdateCursorUnderMouse(int moving);
void UpdateCursorUnderMouseAt(gui::Point screen, int moving);

// Lets the audio file helpers ask every open song's audio pool whether it uses a file, and
// convert sample widths through the audio files' conversion.
void InstallAudioFileServices();
bool AudioFileUsedInOpenSong(const FileSpec& spec);

} // namespace mizar::app
