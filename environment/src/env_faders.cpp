// Fader ranges, value texts, the names of text faders and the extra block a style carries.
#include "environment/env_faders.h"

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/lock.h"
#include "song/model_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mizar::environment {

namespace {

using namespace fader;

// A fader is a fixed part, then the extra block, then the cables, so the cable offset gives the
// block's present size. The result is negative when the cables start inside the fixed part.
int32_t extra_now(const uint8_t* o) {
    return int32_t(int16_t(platform::le16(o + envobj::kCableOffset))) - int32_t(kFixedPart);
}

} // namespace

// Not a pure getter: a fader that is not wide has its high byte cleared here. A wide one combines
// both bytes, so high 2 and maximum 10 give 522.
int32_t EnvFaderMaximum(uint8_t* o) {
    if (o[kOut] >= 0xF0 || o[kFilter] == kFilter14Bit) return int32_t(o[kHigh]) * 256 + o[kMaximum];
    o[kHigh] = 0;
    return o[kMaximum];
}

std::string EnvFaderValueText(uint8_t* o, int32_t v) {
    const int32_t lo = o[kMinimum], hi = EnvFaderMaximum(o);
    char text[32];
    switch (o[kUnit] & 0x7F) {
    case 1:
        // Counts from the middle of the range: with 0 to 127 the value 64 shows as 0 and 0 as -64.
        std::snprintf(text, sizeof text, "%d", int(v - (hi - lo + 1) / 2 - lo));
        break;
    case 2:
        std::snprintf(text, sizeof text, "%d Hz", int(v));
        break;
    case 3:
        std::snprintf(text, sizeof text, "%d Oct", int(v));
        break;
    case 4:
        std::snprintf(text, sizeof text, "%d dB", int(v));
        break;
    case 5:
        std::snprintf(text, sizeof text, "%d", int(v * 10 / 48));
        break;
    case 6:
        std::snprintf(text, sizeof text, "%d", int(v + 50));
        break;
    default: {
        // The high byte is read after EnvFaderMaximum may have cleared it, so a fader that is not
        // wide gets width 3. From high byte 31 on, the maximum is at least 7936 and the width is
        // 5.
        const int high = o[kHigh], digits = high >= 31 ? 5 : high >= 1 ? 4 : 3;
        std::snprintf(text, sizeof text, "%*d", digits, int(v));
        break;
    }
    }
    return text;
}

std::string EnvFormatObjectValue(const uint8_t* o, int32_t v) {
    const int32_t lo = o[kMinimum], hi = o[kMaximum];
    if (v < lo) return "---";
    if (v > (hi == 1 ? 1 : hi)) return "+++";
    if (hi >= lo) {
        const int64_t at = int64_t(kFixedPart) + int64_t(kNameBytes) * (v - lo);
        // A name counts only if it ends before the cables; otherwise, or when it is empty, the
        // number is shown instead.
        if (at + kNameBytes <= int16_t(platform::le16(o + envobj::kCableOffset))) {
            const char* name = reinterpret_cast<const char*>(o + at);
            const std::string stored(name, strnlen(name, kNameBytes));
            if (!stored.empty()) return stored;
        }
    }
    return std::to_string(v);
}

// Repeats the width test of EnvFaderMaximum because that function writes to the object. A text
// fader needs one name per value, both ends included: 0 to 3 takes four names.
int32_t EnvFaderExtraBytes(const uint8_t* o) {
    if (o[kStyle] == kStyleVector) return kVectorBytes;
    if (o[kStyle] != kStyleText) return 0;
    const bool wide = o[kOut] >= 0xF0 || o[kFilter] == kFilter14Bit;
    const int32_t lo = o[kMinimum], hi = wide ? int32_t(o[kHigh]) * 256 + o[kMaximum] : o[kMaximum];
    return hi < lo ? 0 : (hi - lo + 1) * int32_t(kNameBytes);
}

// Returns 1 if the block already fits, 0 after a resize and -1 if nothing could be done.
int EnvFaderFitExtraBlock(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || EnvObjectSlotState(n) != 0) return -1;
    song::Addr a = song::EnvObjectByNumber(n);
    if (!a || !s->contains(a + kFixedPart)) return -1;
    uint8_t* o = s->ptr(a);
    if (o[envobj::kType] != kEnvTypeFader) return -1;
    const int32_t now = extra_now(o), want = EnvFaderExtraBytes(o);
    if (now < 0) return -1; // an older fader without the fixed part
    if (now == want) return 1;
    const int32_t delta = want - now, size = int32_t(platform::le16(o));
    if (size + delta > kMostObjectBytes) return -1;
    {
        song::SongChange lock;
        if (!lock.ok()) return -1;
        // Growth opens space behind the present block, shrinking cuts its tail: from 64 to 32
        // bytes, the 32 bytes behind the first 32 go. The names at the front survive either way.
        const song::Addr at = a + uint32_t(kFixedPart + std::min(now, want));
        if (song::Failed(song::SongInsertSpace(delta > 0 ? at : at, delta))) return -1;
        // Inserting can move the object, so its address is fetched again before the size words are
        // written.
        a = song::EnvObjectByNumber(n);
        o = s->ptr(a);
        // Zeroed names read as empty, which makes EnvFormatObjectValue fall back to the number.
        if (delta > 0) std::memset(o + kFixedPart + now, 0, size_t(delta));
        platform::put_le16(o, uint16_t(size + delta));
        platform::put_le16(o + envobj::kCableOffset, uint16_t(kFixedPart + want));
    }
    return 0;
}

} // namespace mizar::environment
