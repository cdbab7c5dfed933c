/*
 * Answers true while an accepted manager is held in the shared state.
 */
#include "sampler/sampler_state.h"
#include "sampler/vsm_manager.h"

namespace mizar::sampler {

bool VsmOpenSettingsWindow() {
    return Sampler().vsm != nullptr;
}

} // namespace mizar::sampler
