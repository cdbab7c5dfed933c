#pragma once
// The 32-bit address space of song arenas. Records inside a song keep 32-bit addresses (master
// pointers, boundary slots, the relocation base); in a 64-bit program such an address is a virtual
// base of the arena plus a byte offset. Each arena reserves a window of this space; windows never
// overlap, so an address names one byte of one arena and relocation by a delta works as for a moved
// block.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mizar::platform {

using ArenaAddr = uint32_t;

// Reserves a window of at least `size` bytes and answers its base (never 0; aligned to the window
// granule). Nothing is allocated: the window only names addresses. nullopt when the space is full.
std::optional<ArenaAddr> ArenaReserve(uint32_t size);
// Returns a window reserved with ArenaReserve. Unknown bases are ignored.
void ArenaRelease(ArenaAddr base);
// The size of the window reserved at `base` (0 when none).
uint32_t ArenaWindowSize(ArenaAddr base);
// Granule of window sizes and bases: 1 MiB.
constexpr uint32_t kArenaGranule = 1u << 20;
// The lowest and one past the highest address any window may use.
constexpr ArenaAddr kArenaSpaceStart = 0x01000000u;
constexpr ArenaAddr kArenaSpaceEnd = 0xFF000000u;

// One arena's binding of its window to the native block that holds its bytes. The block may move
// (a resize); the window, and so every stored address, stays.
struct ArenaView {
    uint8_t* native = nullptr; // first byte of the arena
    ArenaAddr base = 0;        // the address of that byte
    uint32_t size = 0;         // bytes of the arena that may be addressed

    uint8_t* ptr(ArenaAddr addr) const {
        assert(contains(addr));
        return native + (addr - base);
    }
    ArenaAddr addr(const uint8_t* p) const {
        assert(p >= native && size_t(p - native) <= size);
        return base + ArenaAddr(p - native);
    }
    ArenaAddr addr_of_offset(uint32_t offset) const { return base + offset; }
    uint32_t offset(ArenaAddr addr) const { return addr - base; }
    // Addresses from base up to and including base + size (one past the end is a valid limit).
    bool contains(ArenaAddr addr) const { return addr >= base && addr - base <= size; }
};

} // namespace mizar::platform
