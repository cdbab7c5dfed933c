/*
 * Recognises codes 65, 66 and 520 to 523, ignoring bits 0x80 and 0x100.
 */
#include "environment/env_messages.h"

namespace mizar::environment {

bool IsEnvironmentMessage(uint16_t code) {
    const uint16_t plain = uint16_t(code & ~0x180);
    return plain == 65 || plain == 66 || (plain >= 520 && plain <= 523);
}

} // namespace mizar::environment
