#include "plugins/effects/frame.h"
#include "plugins/effects/tremolo.h"
#include "plugins/framework/library.h"

namespace mizar::plugins::effects {

void RegisterEffectFrontEnds() {
    RegisterBuiltinPluginConstructor(kTremoloId, &CreateTremoloPlugin);
}

} // namespace mizar::plugins::effects
