/*
 * Wraps embedded data arrays in static resource items and serves them through one pointer table,
 * by position or by name.
 */
#include "graphics/builtin_items.h"

#include <cstring>

#include "builtin_items_data.inc"

namespace mizar::graphics {

namespace {

BitmapFontResourceItem arialItem("arial", 0, sizeof kArialData, kArialData);
Type1FontResourceItem lightItem("u004322t", 0, sizeof kLightType1Data, kLightType1Data);
Type1FontResourceItem regularItem("u004323t", 0, sizeof kRegularType1Data, kRegularType1Data);
ImageResourceItem badgeItem("korvium_vks_29", 0, sizeof kBadgeData, kBadgeData);
ImageResourceItem menuSymbolsItem("menusymbols", 0, sizeof kMenuSymbolsData, kMenuSymbolsData);

// A sixth entry would not compile, but a missing one leaves a null that the name lookup
// dereferences; change kBuiltinItemCount together with this list.
ResourceItem* const kItems[kBuiltinItemCount] = {&arialItem, &lightItem, &regularItem, &badgeItem,
                                                 &menuSymbolsItem};

} // namespace

ResourceItem* const* BuiltinResourceItems() {
    return kItems;
}

ResourceItem* BuiltinResourceItem(const char* name) {
    if (!name) return nullptr;
    // strcmp is case-sensitive, so "Arial" finds nothing.
    for (ResourceItem* item : kItems)
        if (std::strcmp(item->Name(), name) == 0) return item;
    return nullptr;
}

} // namespace mizar::graphics
