#include "plugins/effects/modulation.h"

namespace mizar::plugins::effects {

// A delay offset of 10 % of the line: chorus length.
ChorusPlugin::ChorusPlugin() : ModDelayFrontEnd("Chorus", kChorusId, 10.0f, false) {}

BuiltinPlugin* CreateChorusPlugin() {
    return new ChorusPlugin();
}

} // namespace mizar::plugins::effects
