#pragma once
// The linear view's horizontal layout: the display lists of all shown staves merged into one x
// map, one point per distinct position, each as far from the one before as the widest object at
// it and the time between them ask. Staves are laid out further on demand while the merge walks
// them. GUI thread only.
#include <cstdint>
#include <vector>

#include "score/layout/display_list.h"
#include "score/layout/xmap.h"

namespace mizar::score {

// One staff of the merge: its list, its cursor and pending spaces (map units).
struct MergeStaff {
    ScoreDisplayList* list = nullptr;
    // Lays the staff out further, to at least the map position (null: the list is all there is).
    void (*extend)(void* user, int32_t map_position) = nullptr;
    void* user = nullptr;
    size_t cursor = 0;
    int32_t front = 0, behind = 0;
    bool done = false;
};

struct MergeResult {
    int32_t extent = 0x7FFFFFFF; // map x up to which the map holds, 0x7FFFFFFF: everything
    int restarts = 0;
    bool map_full = false;
};

constexpr int kMaxMergeRestarts = 4;
constexpr int32_t kExtendDistance = 0x3C0000; // four whole notes
constexpr int32_t kWholeExtent = 0x7FFFFFFF;

// Writes the map's points from its start until the running x passes `x_limit` (map units) or
// every staff reached its end; then closes the map by a last point that continues the average
// spacing. No staff with an object: the two-point map. `max_points` bounds the map (the map's
// memory); 0 means no bound.
MergeResult MergeStaffLists(std::vector<MergeStaff>& staves, ScoreXMap& map, int32_t x_limit,
                            int proportional, int constant, size_t max_points = 0);

} // namespace mizar::score
