/*
 * Sets up the shared pass filter front end as a low pass and creates instances on request.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

LowPassPlugin::LowPassPlugin() : PassFilterFrontEnd(false, false) {
    PluginSetIdentity(*this, "Low Pass Filter", "LoPass", kLowPassId, 10, 0, 0, 0, "EQ");
}

BuiltinPlugin* CreateLowPassPlugin() {
    return new LowPassPlugin();
}

} // namespace mizar::plugins::effects
