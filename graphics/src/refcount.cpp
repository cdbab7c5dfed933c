/*
 * Release deletes the object once no reference remains, returning true.
 */
#include "graphics/refcount.h"

namespace mizar::graphics {

bool RefCounted::Release() {
    if (count_ > 0) --count_;
    if (count_ != 0) return false;
    delete this;
    return true;
}

} // namespace mizar::graphics
