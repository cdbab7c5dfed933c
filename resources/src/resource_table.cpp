/*
 * Resource lookup is a linear walk where the first match wins, over the embedded table or a
 * caller's.
 */
#include "resources/resources.h"

namespace mizar::resources {

const ResourceEntry* FindResourceIn(const ResourceEntry* table, uint32_t type, uint32_t number) {
    if (!table) return nullptr;
    // Entry numbers are masked too, so 0x10005 finds an entry numbered 5.
    number &= 0xFFFF;
    for (const ResourceEntry* e = table; e->type != 0; ++e)
        if (e->type == type && (e->number & 0xFFFF) == number) return e;
    return nullptr;
}

const ResourceEntry* FindResource(uint32_t type, uint32_t number) {
    return FindResourceIn(detail::kEmbedded, type, number);
}

} // namespace mizar::resources
