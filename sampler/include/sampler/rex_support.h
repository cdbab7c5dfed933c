#pragma once
// The REX loop library, loaded when a loop is first imported. The import lives above this layer
// and installs itself here at start.
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

struct RexSupportHooks {
    int (*file_check)(const app::FileSpec& spec, uint32_t* type, int32_t* error) = nullptr;
    void (*release)() = nullptr;
    bool (*loaded)() = nullptr;
};
RexSupportHooks& RexSupport();

// Unloads the REX loop library when it was loaded.
void ShutdownRexSupport();
bool RexSupportLoaded();

} // namespace mizar::sampler
