// OpenTL sample-rate codes: an index into the 14 rates, with double and quad rates marked in the
// high bits, or the rate itself in Hz.
#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

constexpr int32_t kRates[14] = {44056, 44100, 44144, 47952, 48000, 48048, 42294,
                                42336, 45938, 45983, 46034, 46080, 50000, 50050};
constexpr int32_t kLargestCode = 255;

} // namespace

int32_t OpenTlSampleRateCode(int32_t rate) {
    for (int32_t m : {1, 2, 4})
        for (int32_t i = 0; i < 14; ++i)
            if (kRates[i] * m == rate) return i + (m - 1) * 32;
    return rate;
}

bool OpenTlDecodeSampleRate(int32_t code, int32_t* rate) {
    // Above the codes is a rate in Hz, so rates outside the table read back as written.
    if (code > kLargestCode) {
        *rate = code;
        return true;
    }
    if (code < 0 || (code & 0x0F) > 13) return false;
    int32_t m = 0;
    switch (code & 0xF0) {
    case 0x00:
        m = 1;
        break;
    case 0x20: // the writer's double and quad marks (i + 32, i + 96) ...
    case 0x40: // ... and the reader's (i + 64, i + 128): both are read
        m = 2;
        break;
    case 0x60:
    case 0x80:
        m = 4;
        break;
    default:
        return false;
    }
    *rate = kRates[code & 0x0F] * m;
    return true;
}

} // namespace mizar::interchange
