#include "plugins/effects/modulation.h"

namespace mizar::plugins::effects {

// A short offset of 2 % and its own feedback.
FlangerPlugin::FlangerPlugin() : ModDelayFrontEnd("Flanger", kFlangerId, 2.0f, true) {}

BuiltinPlugin* CreateFlangerPlugin() {
    return new FlangerPlugin();
}

} // namespace mizar::plugins::effects
