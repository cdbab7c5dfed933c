/*
 * Supplies fallback answers to parameter queries: name and text give "-" and return -1, while the
 * unit returns 0, with the text passing through one bounded copy.
 */
#include "audio/engine/plugin_interface.h"

#include <cstdio>

namespace mizar::audio {
namespace {

// Writes text up to max_length bytes including the terminator.
void CopyText(char* text, int16_t max_length, const char* value) {
    if (text == nullptr || max_length <= 0) return;
    std::snprintf(text, size_t(max_length), "%s", value);
}

} // namespace

int32_t PluginInterface::ParameterName(int16_t, int16_t max_length, char* text) {
    CopyText(text, max_length, "-");
    return -1;
}

int32_t PluginInterface::ParameterText(int16_t, int32_t, int16_t max_length, char* text) {
    CopyText(text, max_length, "-");
    return -1;
}

int32_t PluginInterface::ParameterUnit(int16_t index, int16_t max_length, char* text) {
    // Index 3 gives "U3"; with a max_length of 2, CopyText cuts that to "U".
    const char unit[3] = {'U', char('0' + index), 0};
    CopyText(text, max_length, unit);
    return 0;
}

} // namespace mizar::audio
