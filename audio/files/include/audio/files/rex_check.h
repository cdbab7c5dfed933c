#pragma once
// Recognition of loop files of the REX family among audio files.
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

// Non-zero when the file (its first 16 bytes given) is a REX, REX2 or ReCycle file, with its
// type code ('REX ', 'REX2', 'RCSO'). Until loop import is built no file is taken for one.
int RexFileCheck(const app::FileSpec& spec, uint32_t* type, const uint8_t* head);

} // namespace mizar::audio::files
