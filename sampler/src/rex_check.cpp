#include "sampler/rex_check.h"

namespace mizar::sampler {

int RexFileCheck(const app::FileSpec&, uint32_t*, const uint8_t*) {
    return 0;
}

} // namespace mizar::sampler
