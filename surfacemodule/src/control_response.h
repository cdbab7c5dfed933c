#pragma once
// The module's own answer to a unit's challenge: each response byte mixes all four challenge
// bytes. A module built for other units takes another function (MizarControlSetResponse).
#include <cstdint>

namespace mizar::control {

inline void MixChallenge(const uint8_t c[4], uint8_t r[4]) {
    r[0] = uint8_t((c[0] + 3 * c[1] + 5 * c[2] + 7 * c[3] + 0x11) & 0x7F);
    r[1] = uint8_t(((c[0] << 1) ^ c[1] ^ (c[2] >> 1) ^ c[3] ^ 0x2A) & 0x7F);
    r[2] = uint8_t((c[0] * c[3] + c[1] * c[2] + 0x35) & 0x7F);
    r[3] = uint8_t((c[3] - c[2] + (c[1] ^ c[0]) + 0x4C) & 0x7F);
}

} // namespace mizar::control
