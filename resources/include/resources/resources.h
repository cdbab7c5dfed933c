#pragma once
// The program's built-in resources (texts, string tables, default data), embedded at build time
// from the data files in resources/. A resource is found by its four-character type and number.
#include <cstdint>

#include "platform/core/byteorder.h"

namespace mizar::resources {

struct ResourceEntry {
    uint32_t type;             // four-character code, 'TEXT'
    uint32_t number;           // resource number (the low 16 bits count)
    const unsigned char* data; // followed by one zero byte that is not part of the size
    uint32_t size;
};

constexpr uint32_t kTypeText = platform::fourcc("TEXT");
// String tables: number:text lines, one resource per language number.
constexpr uint32_t kTypeStringTable = platform::fourcc("STRT");

// The program's own resource of that type and number; null when there is none.
const ResourceEntry* FindResource(uint32_t type, uint32_t number);
// The same search in a table ending in an entry of type 0 (a loaded module's table).
const ResourceEntry* FindResourceIn(const ResourceEntry* table, uint32_t type, uint32_t number);

// A loadable module that carries resources of its own exports this function, answering its table.
using ModuleResourceTableFn = const ResourceEntry* (*)();
constexpr const char* kModuleResourceSymbol = "MizarResourceTable";

namespace detail {
extern const ResourceEntry kEmbedded[];
}

} // namespace mizar::resources
