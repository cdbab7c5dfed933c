#include "midifunctions/grooves.h"

namespace mizar::midifunctions {

uint8_t& groovesFolderFound() {
    static uint8_t found = 0;
    return found;
}

} // namespace mizar::midifunctions
