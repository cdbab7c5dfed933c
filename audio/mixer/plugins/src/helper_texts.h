#pragma once
// Small text helpers the helper plug-ins share.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "audio/mixer/plugins/plug_base.h"

namespace mizar::audio::hosting::detail {

// A value shown relative to its centre, "+" before positive numbers.
inline void SignedText(char* buffer, int32_t length, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, value > 0 ? "+%d" : "%d", value);
    PlugCopyText(buffer, length, text);
}

inline void DecimalText(char* buffer, int32_t length, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    PlugCopyText(buffer, length, text);
}

inline int32_t Limit(int32_t value, int32_t steps) {
    return std::clamp(value, 0, std::max(steps, 0));
}

// Text of entry `index` of a name table, "" outside it.
template <size_t N> const char* Entry(const char* const (&names)[N], int32_t index) {
    return index >= 0 && size_t(index) < N ? names[index] : "";
}

} // namespace mizar::audio::hosting::detail
