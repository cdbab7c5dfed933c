#include "environment/track_mixer.h"

namespace mizar::environment {

// No track mixer window exists yet, so no strip map can be out of date.
void MixerRebuildStrips(int) {}

} // namespace mizar::environment
