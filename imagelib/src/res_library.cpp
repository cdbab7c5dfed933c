// One panel image library: PNG images compiled into its read-only data, each held by an image
// item built when the library loads, handed out by exact name through GetRessource and listed in
// the exported ResMap table. The three libraries differ only in their generated image data.
#include <cstdint>
#include <cstring>

#include "graphics/resource_item.h"

using mizar::graphics::ResourceItem;
using mizar::graphics::TResMap;

// The exported table: the entries, then their count.
template <size_t N> struct ResMapTable {
    TResMap entries[N];
    uint32_t count;
};

#include MIZAR_RES_IMAGES

extern "C" __attribute__((visibility("default"))) bool GetRessource(const char* name, ResourceItem** item) {
    if (!name || !item) return false;
    for (uint32_t i = 0; i < ResMap.count; ++i)
        if (std::strcmp(ResMap.entries[i].name, name) == 0) {
            *item = ResMap.entries[i].item;
            return true;
        }
    return false;
}
