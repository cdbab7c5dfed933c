#pragma once
// Recognition of loop files of the REX family among audio files. The loop import lives above
// this layer and installs their description here.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

struct RexCheckHooks {
    // The file selector's line for a file of a loop's name (appended to `text` when given): false
    // for other names.
    bool (*describe)(const app::FileSpec& spec, std::string* text) = nullptr;
};
RexCheckHooks& RexCheckHooksOf();

// Non-zero when the file (its first 16 bytes given) is a REX, REX2 or ReCycle file, with its
// type code ('REX ', 'REX2', 'RCSO'). Loops are not audio files of the pool: no file is taken for one.
int RexFileCheck(const app::FileSpec& spec, uint32_t* type, const uint8_t* head);

} // namespace mizar::audio::files
