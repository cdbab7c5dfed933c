/*
 * Sets up the shared shelf front end with its false setting and creates instances of it.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

LowShelfPlugin::LowShelfPlugin() : ShelfFrontEnd(false) {
    PluginSetIdentity(*this, "Low Shelving EQ", "LoShlv", kLowShelfId, 1, 0x7, 0, 0, "EQ");
}

BuiltinPlugin* CreateLowShelfPlugin() {
    return new LowShelfPlugin();
}

} // namespace mizar::plugins::effects
