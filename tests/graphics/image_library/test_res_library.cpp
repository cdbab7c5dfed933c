// A small image library for the tests: PNG items made at build time, looked up by exact name
// through the exported GetRessource, listed in the exported ResMap table.
#include "graphics/resource_item.h"

#include <cstdint>
#include <cstring>

using mizar::graphics::ResourceItem;
using mizar::graphics::TResMap;

template <size_t N> struct ResMapTable {
    TResMap entries[N];
    uint32_t count;
};

#include TEST_RES_IMAGES

#ifndef TEST_RES_NO_EXPORT
extern "C" __attribute__((visibility("default"))) bool GetRessource(const char* name, ResourceItem** item) {
    if (!name || !item) return false;
    for (uint32_t i = 0; i < ResMap.count; ++i)
        if (std::strcmp(ResMap.entries[i].name, name) == 0) {
            *item = ResMap.entries[i].item;
            return true;
        }
    return false;
}
#endif
