#pragma once
// Plug-ins the host treats specially, by unique ID.
#include <cstdint>

#include "platform/vendor/vst2/vst2.h"

namespace mizar::audio::hosting {

constexpr int32_t kIdParamsFifteen = vst2::Code("DPol"); // reports 17 parameters, has 15
constexpr int32_t kIdNeverUsed = vst2::Code("OPPA");
constexpr int32_t kIdSingleInstance = vst2::Code("Toky");
constexpr int32_t kIdBlockLimitA = vst2::Code("TCRM");
constexpr int32_t kIdBlockLimitB = vst2::Code("TCRv");
constexpr int32_t kLimitedBlock = 2048;

struct ParameterCountFix {
    int32_t uniqueId;
    int32_t reported;
    int32_t used;
};
// Each known case of a reported parameter count the host replaces.
inline constexpr ParameterCountFix kParameterCountFixes[] = {
    {kIdParamsFifteen, 17, 15},
};

} // namespace mizar::audio::hosting
