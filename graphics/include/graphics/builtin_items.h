#pragma once
// The five resource items built into the program: the bitmap font "arial", the Type 1 fonts
// "u004322t" and "u004323t", and the images "korvium_vks_29" and "menusymbols". Their data lives
// in the program image (library mizar_graphics_builtin).
#include "graphics/resource_item.h"

#include <cstddef>

namespace mizar::graphics {

constexpr size_t kBuiltinItemCount = 5;

// In the order above; the items live until exit.
ResourceItem* const* BuiltinResourceItems();
// The item of that exact name, or null.
ResourceItem* BuiltinResourceItem(const char* name);

} // namespace mizar::graphics
