#include "platform/core/random.h"

namespace mizar::platform {

Random15& ProgramRandom() {
    static Random15 generator(1);
    return generator;
}

} // namespace mizar::platform
