/*
 * Sets up the shared pass filter front end as a low cut and creates instances of it.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

LowCutPlugin::LowCutPlugin() : PassFilterFrontEnd(true, true) {
    PluginSetIdentity(*this, "Low Cut", "LowCut", kLowCutId, 1, 0x3, 0, 0, "EQ");
}

BuiltinPlugin* CreateLowCutPlugin() {
    return new LowCutPlugin();
}

} // namespace mizar::plugins::effects
