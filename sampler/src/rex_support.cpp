#include "sampler/rex_support.h"

namespace mizar::sampler {
namespace {
bool& loaded() {
    static bool l = false;
    return l;
}
} // namespace

void ShutdownRexSupport() {
    loaded() = false;
}
bool RexSupportLoaded() {
    return loaded();
}

} // namespace mizar::sampler
