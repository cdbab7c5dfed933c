#include "editors/surface_services.h"

#include "platform/core/byteorder.h"

namespace mizar::editors {

namespace {
// An Instrument's mixer tail: one value per slot at 176, a bit per changed slot at 206.
constexpr uint32_t kObjSize = 0, kTailFlags = 206;
constexpr int32_t kWithTail = 210;
constexpr int kSlots = 7;
} // namespace

uint32_t ObjectChangeFlags(uint8_t* object, uint32_t mask) {
    if (!object || platform::le16s(object + kObjSize) < kWithTail) return 0;
    const uint32_t slots = platform::le32(object + kTailFlags);
    uint32_t answer = 0, clear = 0;
    // Slot 0 is the volume row, slot 1 the pan row, the others the assignable rows.
    if ((mask & 1) && (slots & 1)) answer |= 1, clear |= 1;
    if ((mask & 2) && (slots & 2)) answer |= 2, clear |= 2;
    const uint32_t others = ((1u << kSlots) - 1) & ~3u;
    if ((mask & 1024) && (slots & others)) answer |= 1024, clear |= slots & others;
    if (clear) platform::put_le32(object + kTailFlags, slots & ~clear);
    return answer;
}

} // namespace mizar::editors
