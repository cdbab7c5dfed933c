#pragma once
// The binding to the outside sample-memory manager "VSM Manager.dll", which disk streaming
// requires, and its settings. GUI thread only.
#include <cstdint>

namespace mizar::sampler {

// The four streaming settings as the settings window edits them.
struct VsmSettings {
    uint8_t streaming_on = 0, extra = 0, block_size = 3, buffer_count = 3;
    bool operator==(const VsmSettings&) const = default;
};

// Unloads, binds the library afresh and builds the StreamCache when streaming is on.
void VsmManagerLoad();
void VsmManagerUnload();
// The settings window's working copy (filled by VsmOpenWindow).
VsmSettings& VsmWorkingSettings();
// Applies the working copy; with nothing changed, resets the statistics when asked.
void VsmApplySettings(bool reset_statistics);
// Opens the streaming settings window (only while a manager object exists; the window side
// installs it, see "sampler/windows/sampler_windows.h").
bool VsmOpenWindow();

} // namespace mizar::sampler
