/*
 * Holds one process-wide level, initially 0, changed through the returned reference.
 */
#include "audio/mixer/config_update.h"

namespace mizar::audio {

uint16_t& AudioConfigUpdateLevel() {
    static uint16_t level = 0;
    return level;
}

} // namespace mizar::audio
