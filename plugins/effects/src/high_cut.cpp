/*
 * Sets up the shared pass filter front end as a high cut and creates instances of it.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

HighCutPlugin::HighCutPlugin() : PassFilterFrontEnd(false, true) {
    PluginSetIdentity(*this, "High Cut", "HighCut", kHighCutId, 1, 0x3, 0, 0, "EQ");
}

BuiltinPlugin* CreateHighCutPlugin() {
    return new HighCutPlugin();
}

} // namespace mizar::plugins::effects
