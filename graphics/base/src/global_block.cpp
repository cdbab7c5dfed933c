/*
 * Backs each block with calloc and free; the members forward to the free functions.
 */
#include "graphics/global_block.h"

#include <cstdlib>

namespace mizar::graphics {

GlobalBlock::~GlobalBlock() {
    GlobalBlockFree(*this);
}

bool GlobalBlock::Alloc(int32_t bytes, uint32_t flag) {
    return GlobalBlockAlloc(*this, bytes, flag);
}

void GlobalBlock::Free() {
    GlobalBlockFree(*this);
}

void GlobalBlockInit(GlobalBlock& block) {
    block.memory = nullptr;
    block.size = 0;
    block.lockCount = 0;
}

bool GlobalBlockAlloc(GlobalBlock& block, int32_t size, uint32_t) {
    // Runs before the size check, so asking for 0 or -1 bytes still discards the old contents.
    GlobalBlockFree(block);
    if (size <= 0) return false;
    void* p = std::calloc(size_t(size), 1);
    if (!p) return false;
    block.memory = p;
    block.size = size;
    return true;
}

void GlobalBlockFree(GlobalBlock& block) {
    // free ignores null, so the destructor may follow Free.
    std::free(block.memory);
    GlobalBlockInit(block);
}

} // namespace mizar::graphics
