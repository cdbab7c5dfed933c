/*
 * Sets up the shared shelf front end with its true setting and creates instances of the result.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

HighShelfPlugin::HighShelfPlugin() : ShelfFrontEnd(true) {
    PluginSetIdentity(*this, "High Shelving EQ Filter", "HiShlv", kHighShelfId, 1, 0x7, 0, 0, "EQ");
}

BuiltinPlugin* CreateHighShelfPlugin() {
    return new HighShelfPlugin();
}

} // namespace mizar::plugins::effects
