#include "midifunctions/multi_instrument.h"

#include <array>
#include <cstring>

#include "environment/env_objects.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midifunctions {

namespace env = environment;
namespace eo = environment::envobj;

namespace {

// The General MIDI set-up's sounds per channel; channel 10 is the drum kit.
constexpr std::array<uint16_t, 16> kIcons = {3,  78, 4,   2,   108, 262, 112, 63,
                                             52, 13, 178, 106, 124, 139, 176, 263};
constexpr std::array<uint8_t, 16> kPrograms = {0, 33, 3, 4, 48, 50, 11, 28, 16, 0, 7, 45, 61, 73, 83, 97};

uint8_t* object_bytes(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr o = s ? env::EnvObjectOfSong(s, n) : 0;
    return o ? s->ptr(o) : nullptr;
}

} // namespace

int32_t CreateSubchannelObject(int32_t multi, int k) {
    song::SongArena* s = song::CurrentSong();
    const uint8_t* m = object_bytes(multi);
    if (!s || !m || m[eo::kType] != env::kEnvTypeMultiInstrument || k < 0 || k > 15) return -1;
    const uint8_t hide = m[kMultiHideNew] & 1;
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, multi, -1, 0);
    if (!slot) return -1;
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* p = object_bytes(n);
    if (!p) return -1;
    p[eo::kState] = kSubchannelState;
    p[eo::kChannel] = uint8_t(k);
    // Its sound leaves through the Multi Instr.'s port, which its cable leads to.
    p[eo::kPort] &= 0x80;
    std::memset(p + eo::kName, ' ', 33);
    static constexpr char kName[] = " @ (=Context Name)";
    std::memcpy(p + eo::kName, kName, sizeof kName - 1);
    p[eo::kName + 32] = 0;
    p[eo::kFlags138] = uint8_t((p[eo::kFlags138] & ~1) | hide);
    if (uint8_t* mm = object_bytes(multi))
        platform::put_le16(mm + kMultiChannelsUsed,
                           uint16_t(platform::le16(mm + kMultiChannelsUsed) | (1u << k)));
    return n;
}

int32_t CreateSubchannelObjects(int32_t multi, uint16_t mask, int flags) {
    int32_t first = -1;
    for (int k = 0; k < 16; ++k) {
        if (!(mask & (0x8000u >> k))) continue;
        const int32_t n = CreateSubchannelObject(multi, k);
        if (n < 0) break;
        if (first < 0) first = n;
        if (!(flags & 1)) continue;
        uint8_t* p = object_bytes(n);
        platform::put_le16(p + eo::kIcon, kIcons[size_t(k)]);
        platform::put_le16(p + names::kProgramWord, kPrograms[size_t(k)]);
        const int colour = k <= 4 ? 2 * (k + 1) - 1 : 2 * (k + 1) + 1;
        p[eo::kColor] = uint8_t((p[eo::kColor] & 0x80) | colour);
    }
    return first;
}

} // namespace mizar::midifunctions
