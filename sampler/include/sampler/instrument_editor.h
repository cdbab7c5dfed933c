#pragma once
// What the instrument editor window keeps of the instrument it shows, and its file commands
// ("Save", "Save As...", "Rename...", "Close"). GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "sampler/instrument_folder.h"

namespace mizar::sampler {

struct SamplerEditorContent {
    SamplerInstrument* instrument = nullptr; // shown, or null
    int32_t position = -1;                   // in the list of instruments in memory
    std::string title;
    SamplerPluginLink* plugin = nullptr; // the settings of the plug-in being edited
    std::function<void()> redraw_panel;  // the plug-in's panel
    uint32_t view_mask = 0;              // the rows shown when last drawn
    int32_t key_map_height = 140;        // pixels above the list
    std::function<void()> redraw;        // the editor window, after a view change
};

// A command called with this bit only answers whether it is enabled.
constexpr int32_t kSamplerCmdQuery = 0x100;

// Shows `in` (or nothing): its position and the window title follow.
void SamplerEditorShow(SamplerEditorContent& ed, SamplerInstrument* in);
// Modes 0 save, 1 save as, 2 rename; true when enabled (query) or saved.
bool SamplerCmdSave(SamplerEditorContent& ed, int32_t mode);
// Asks to save changes, then unlinks the plug-in from its instrument; false when cancelled.
bool SamplerCmdUnload(SamplerEditorContent& ed, int32_t flags = 0);

} // namespace mizar::sampler
