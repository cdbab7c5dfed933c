/*
 * Provides one shared hooks object and a file check that always answers 0.
 */
#include "audio/files/rex_check.h"

namespace mizar::audio::files {

RexCheckHooks& RexCheckHooksOf() {
    static RexCheckHooks h;
    return h;
}

int RexFileCheck(const app::FileSpec&, uint32_t*, const uint8_t*) {
    return 0;
}

} // namespace mizar::audio::files
