/*
 * Passes mixer parameter changes on to hooks that the rest of the program installs, then reports
 * the song as changed. An unset hook is skipped.
 */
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
    // Set before the record hook runs, so the hook already finds the object marked.
    object[envobj::kFlags138] = uint8_t(object[envobj::kFlags138] | kObjectHasAutomation);
    if (g_hooks.record) g_hooks.record(object, number, index, value, kind, mode);
    if (g_hooks.mark_song_changed) g_hooks.mark_song_changed();
}

void MixerSetParameterNow(int32_t object, int status, int parameter, int value, int flags) {
    // Object number 0 is accepted here.
    if (object < 0) return;
    if (g_hooks.send_now) g_hooks.send_now(object, status, parameter, value, flags);
    if (g_hooks.mark_song_changed) g_hooks.mark_song_changed();
}

} // namespace mizar::environment
