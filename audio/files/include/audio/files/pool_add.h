#pragma once
// Adding a file to the current song's audio file pool.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

// The entry of the pool holding the file of this name and folder, or -1.
int32_t AudioFileFindSame(const app::FileSpec& spec);

// Adds the file with its format and length read from its header, region 0 the whole file, and
// answers the id. A file the pool holds already answers that entry (with `new_region` it gains a
// region of the whole file, made the last). -1 when the file can't be read or added (its alert
// shown unless `alerts` is negative). A mono file named as one half of a split stereo pair
// (SplitPartnerName) brings its other half along when that lies beside it, is not in the pool
// yet, is mono and of the same length: the two are added linked, left side 0 and right side 1.
int32_t AudioPoolAddFile(const app::FileSpec& spec, uint32_t type, int32_t alerts, bool new_region);

// The name of the other half of a split stereo pair: the side mark of the type table at the
// name's end ("Bass.wal", "Bass(L)", "Bass.L") or before the type's extension ("Bass.L.wav")
// swapped for the other side's, in the same case; *side 0 for a left name, 1 for a right one.
// Empty for a name without a side mark.
std::string SplitPartnerName(const std::string& name, int* side);

// A sampler zone's file for the sample editor: added as above (no new region), then region 0 takes
// the zone's range (start to end), its loop (loop_start to loop_end) and, when not 0, the key as
// its root key. A region 0 already used in the arrange keeps its borders (with an alert unless
// `quiet`); the loop and key are taken all the same. The id, or -1.
constexpr const char* kAlertRegionUsed =
    "[1][The first region is used in the arrange.|Can't change the region borders.][Ok]";
int32_t AudioPoolAddSamplerFile(const app::FileSpec& spec, uint32_t type, int64_t start, int64_t end,
                                int64_t loop_start, int64_t loop_end, int32_t key, bool quiet);

} // namespace mizar::audio::files
