#pragma once
// The REX loop library, loaded when a loop is first imported. The import lives above this layer
// and installs itself here at start.
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

class SamplerInstrument;

struct RexSupportHooks {
    int (*file_check)(const app::FileSpec& spec, uint32_t* type, int32_t* error) = nullptr;
    void (*release)() = nullptr;
    bool (*loaded)() = nullptr;
    // The arrange's loop import (a file, or the clipboard's loop with none), whether the
    // clipboard holds a loop, and an audio region copied to the clipboard as WAVE data.
    int (*drop_on_arrange)(const app::FileSpec* file, int32_t folder, int track, int32_t position) = nullptr;
    bool (*clipboard_has_loop)() = nullptr;
    int (*copy_region)(uint8_t* entry, int32_t region) = nullptr;
    // One MIDI sequence per loop group of the instrument; with check_only whether it has one.
    bool (*extract_sequences)(SamplerInstrument* in, bool check_only) = nullptr;
};
RexSupportHooks& RexSupport();

// Unloads the REX loop library when it was loaded.
void ShutdownRexSupport();
bool RexSupportLoaded();

} // namespace mizar::sampler
