#pragma once
// The audio quantize's dialog "Quantize for " and the file name (341 x 181): the mode and preset
// popups, the preset's four values, the grid or quality row, the time correction or range row, and
// TRY and Use (groove template) or Process, and Cancel. Modeless over the running audio quantize;
// closing it ends the quantize. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::audio::files {

constexpr int kQuantizeDialogWidth = 341, kQuantizeDialogHeight = 181;

bool OpenAudioQuantizeDialog(int32_t file_id);
void CloseAudioQuantizeDialog();
bool AudioQuantizeDialogOpen();
void* AudioQuantizeDialogWindow();
// The texts the dialog shows now (its labels and buttons, in order), for tests.
std::string AudioQuantizeDialogTexts();
// The dialog's buttons as a press would run them: "TRY", "Use", "Process", "Cancel".
void AudioQuantizeDialogPress(const std::string& button);
// Installs the dialog and the windows' notices as the audio quantize's hooks.
void InstallAudioQuantizeWindow();

} // namespace mizar::audio::files
