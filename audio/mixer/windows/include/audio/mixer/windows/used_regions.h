#pragma once
// The warning before a sample range of an audio file is deleted while regions the arrange uses lie
// in it. GUI thread.
#include <cstdint>

namespace mizar::audio::config {

// The range is [first, end); regions stored as deleted and unused ones do not count. Answers the
// number of used regions hit when the user chose "Cancel" (the caller stops), else 0; nothing is
// asked for an empty range or when no used region overlaps it.
int16_t ConfirmDeleteUsedRegions(uint8_t* entry, int32_t first, int32_t end);

} // namespace mizar::audio::config
