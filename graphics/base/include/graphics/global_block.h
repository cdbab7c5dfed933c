#pragma once
// A fixed block of memory held by value: the pointer, its size in bytes and a lock count. Kernels
// keep their delay lines in these and learn of a failed allocation from the answer, not an
// exception, so a refused size never leaves a half-built kernel behind.
#include <cstdint>

namespace mizar::graphics {

struct GlobalBlock {
    GlobalBlock() = default;
    ~GlobalBlock();
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;

    // Frees any previous block first; false (and the block empty) when the memory is refused.
    // The flag is kept for callers that pass allocation options.
    bool Alloc(int32_t bytes, uint32_t flag = 0);
    void Free();
    bool Empty() const { return memory == nullptr; }

    void* memory = nullptr;
    int32_t size = 0;
    int32_t lockCount = 0;
};

// Empties the block without releasing anything (a block that was never allocated).
void GlobalBlockInit(GlobalBlock& block);
// Releases any previous memory, then obtains `size` bytes, zeroed. On failure (or a size that is
// not positive) the block stays empty and the answer is false. `flags` is kept for callers that
// pass allocation options; the memory is always fixed and zeroed.
bool GlobalBlockAlloc(GlobalBlock& block, int32_t size, uint32_t flags = 0);
// Releases the memory, if any, and empties the block.
void GlobalBlockFree(GlobalBlock& block);

} // namespace mizar::graphics
