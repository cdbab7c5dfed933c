#pragma once
// Checked reads of outside records: every value read must be there in full, else the reader
// raises the engine's failure instead of going on with stale fields.
#include "graphics/exceptions.h"
#include "graphics/stream.h"

namespace mizar::graphics {

inline void RecordNeed(ByteStream& s, uint64_t bytes) {
    if (bytes > s.Remaining()) GfxThrowSystemError(kGfxErrorFail);
}
inline uint32_t RecordU32(ByteStream& s) {
    uint32_t v = 0;
    if (!s.ReadValue(&v, 4)) GfxThrowSystemError(kGfxErrorFail);
    return v;
}
inline uint16_t RecordU16(ByteStream& s) {
    uint16_t v = 0;
    if (!s.ReadValue(&v, 2)) GfxThrowSystemError(kGfxErrorFail);
    return v;
}
inline uint8_t RecordU8(ByteStream& s) {
    uint8_t v = 0;
    if (!s.ReadValue(&v, 1)) GfxThrowSystemError(kGfxErrorFail);
    return v;
}
inline float RecordF32(ByteStream& s) {
    float v = 0;
    if (!s.ReadReal(&v, 4)) GfxThrowSystemError(kGfxErrorFail);
    return v;
}
inline Color RecordColor(ByteStream& s) {
    RecordNeed(s, 4);
    Color c;
    StreamReadColor(s, c);
    return c;
}
// A tag and version pair; anything else raises with the last system error (or E_FAIL).
inline void RecordExpect(ByteStream& s, uint32_t tag, uint32_t lowVersion, uint32_t highVersion,
                         uint32_t* version = nullptr) {
    const uint32_t t = RecordU32(s);
    const uint32_t v = RecordU32(s);
    if (t != tag || v < lowVersion || v > highVersion) GfxThrowLastError();
    if (version) *version = v;
}

inline void WriteU32(ByteStream& s, uint32_t v) {
    s.WriteValue(&v, 4);
}
inline void WriteU16(ByteStream& s, uint16_t v) {
    s.WriteValue(&v, 2);
}
inline void WriteU8(ByteStream& s, uint8_t v) {
    s.WriteValue(&v, 1);
}
inline void WriteF32(ByteStream& s, float v) {
    s.WriteReal(&v, 4);
}

} // namespace mizar::graphics
