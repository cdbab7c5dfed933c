/*
 * Keeps a process-wide table of address windows and gives each reservation the lowest gap it fits
 * in. Only numbers are handled here, no memory is mapped. Reserving, releasing and looking up
 * share the table under one mutex.
 */
#include "platform/core/arena_address.h"

#include <iterator>
#include <map>
#include <mutex>

namespace mizar::platform {
namespace {

struct ArenaSpaceState {
    std::mutex lock;
    std::map<ArenaAddr, uint32_t> windows; // base -> size, sorted by base
};

ArenaSpaceState& space() {
    static ArenaSpaceState state;
    return state;
}

// Computed in 64 bits, so a size close to 4 GiB does not wrap while being rounded.
uint64_t round_up(uint64_t v) { return (v + kArenaGranule - 1) / kArenaGranule * kArenaGranule; }

} // namespace

std::optional<ArenaAddr> ArenaReserve(uint32_t size) {
    // Size 0 still takes one granule, so its base differs from those of other windows.
    uint64_t want = round_up(size == 0 ? 1 : size);
    auto& s = space();
    std::lock_guard guard(s.lock);
    uint64_t candidate = kArenaSpaceStart;
    // First fit between the sorted windows.
    for (auto [base, len] : s.windows) {
        if (candidate + want <= base) break;
        candidate = round_up(uint64_t(base) + len);
    }
    if (candidate + want > kArenaSpaceEnd) return std::nullopt;
    s.windows.emplace(ArenaAddr(candidate), uint32_t(want));
    return ArenaAddr(candidate);
}

void ArenaRelease(ArenaAddr base) {
    auto& s = space();
    std::lock_guard guard(s.lock);
    s.windows.erase(base);
}

uint32_t ArenaWindowSize(ArenaAddr base) {
    auto& s = space();
    std::lock_guard guard(s.lock);
    // Only an exact base matches; an address inside a window gives 0.
    auto it = s.windows.find(base);
    return it == s.windows.end() ? 0 : it->second;
}

} // namespace mizar::platform
