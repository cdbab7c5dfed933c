/*
 * Keeps one shared set of hooks and calls release and loaded only if they are set.
 */
#include "sampler/rex_support.h"

namespace mizar::sampler {

RexSupportHooks& RexSupport() {
    static RexSupportHooks h;
    return h;
}

void ShutdownRexSupport() {
    if (RexSupport().release) RexSupport().release();
}
bool RexSupportLoaded() {
    return RexSupport().loaded && RexSupport().loaded();
}

} // namespace mizar::sampler
