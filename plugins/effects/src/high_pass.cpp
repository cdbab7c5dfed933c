/*
 * Sets up the shared pass filter front end as a high pass and creates instances on request.
 */
#include "plugins/effects/filters.h"

namespace mizar::plugins::effects {

HighPassPlugin::HighPassPlugin() : PassFilterFrontEnd(true, false) {
    PluginSetIdentity(*this, "High Pass Filter", "HiPass", kHighPassId, 10, 0, 0, 0, "EQ");
}

BuiltinPlugin* CreateHighPassPlugin() {
    return new HighPassPlugin();
}

} // namespace mizar::plugins::effects
