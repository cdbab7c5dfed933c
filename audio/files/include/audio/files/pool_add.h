#pragma once
// Adding a file to the current song's audio file pool.
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

// The entry of the pool holding the file of this name and folder, or -1.
int32_t AudioFileFindSame(const app::FileSpec& spec);

// Adds the file with its format and length read from its header, region 0 the whole file, and
// answers the id. A file the pool holds already answers that entry (with `new_region` it gains a
// region of the whole file, made the last). -1 when the file can't be read or added (its alert
// shown unless `alerts` is negative).
int32_t AudioPoolAddFile(const app::FileSpec& spec, uint32_t type, int32_t alerts, bool new_region);

} // namespace mizar::audio::files
