#include "environment/mixer_parameter.h"

#include "environment/env_objects.h"

namespace mizar::environment {

namespace {
MixerParameterHooks g_hooks;
}

MixerParameterHooks& MixerParameters() {
    return g_hooks;
}

void MixerSetParameter(uint8_t* object, int number, int index, int32_t value, int kind, int mode) {
    if (!object) return;
    object[envobj::kFlags138] = uint8_t(object[envobj::kFlags138] | kObjectHasAutomation);
    if (g_hooks.record) g_hooks.record(object, number, index, value, kind, mode);
    if (g_hooks.mark_song_changed) g_hooks.mark_song_changed();
}

} // namespace mizar::environment
