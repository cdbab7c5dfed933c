#pragma once
// Whether a file is a REX loop, told by its name and the loop library.
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

// 1 with `type` 'REX ', 'REX2' or 'RCSO' when the file opens as a loop. Else 0 with `error` 0 (no
// loop file's name: ".rex", ".rx2", ".rcy", any case), -2 (the loop library can't be used) or -1.
int RexFileCheck(const app::FileSpec& spec, uint32_t* type, int32_t* error);

} // namespace mizar::sampler
