#pragma once
// The synchronisation window: the check's fields as label and value lines, then "SSA:" and a
// line per active audio family with its sync offset. A diagnostic window of the audio side;
// GUI thread.
#include <string>

namespace mizar::audio::windows {

// Opens the window (or brings it to the front) and installs its refresh after every check pass.
void AudioSyncWindowOpen();
// Redraws the values that changed since they were last shown (all with force).
void AudioSyncWindowUpdate(bool force);
void AudioSyncWindowRefresh();
void AudioSyncWindowClosed();
bool AudioSyncWindowIsOpen();
bool AudioSyncWindowSavePicture(const std::string& path);

} // namespace mizar::audio::windows
