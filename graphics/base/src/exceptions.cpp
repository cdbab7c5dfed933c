/*
 * Maps system codes to exception types. Both argument-free functions end in GfxThrowSystemError,
 * so a last error of 8 or 14 becomes GSysMemoryException from either.
 */
#include "graphics/exceptions.h"

#include "platform/core/last_error.h"

namespace mizar::graphics {

void GfxThrowSystemError(uint32_t code) {
    if (code == kGfxErrorOutOfMemory || code == kGfxErrorOutOfMemory2) throw GSysMemoryException();
    throw GSystemException(platform::SystemErrorText(code), code);
}

void GfxThrowLastError() {
    const uint32_t code = platform::GetLastSystemError();
    GfxThrowSystemError(code != 0 ? code : kGfxErrorFail);
}

void GfxThrowAllocationError() {
    const uint32_t code = platform::GetLastSystemError();
    // A recorded code wins: 5 gives GSystemException even after a failed allocation.
    GfxThrowSystemError(code != 0 ? code : kGfxErrorOutOfMemory);
}

} // namespace mizar::graphics
