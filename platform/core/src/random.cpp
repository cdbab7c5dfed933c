/*
 * Gives each thread its own generator, constructed with the value 1.
 */
#include "platform/core/random.h"

namespace mizar::platform {

Random15& ProgramRandom() {
    thread_local Random15 generator(1);
    return generator;
}

} // namespace mizar::platform
