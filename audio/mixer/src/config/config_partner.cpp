// The right-hand partner of an audio object on a stereo Track: the object on the mono Track
// that carries the pair's right channel.
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::config {

namespace {

constexpr uint32_t kObjChannel = 142, kObjFamily = 147;
constexpr int kEnvTypeAudio = 17;

int16_t i16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

uint8_t* ObjectOf(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    song::Addr a = s && n > 0 ? environment::EnvObjectOfSong(s, n) : 0;
    return a && uint64_t(a) + kObjFamily + 1 <= s->end() ? s->ptr(a) : nullptr;
}

} // namespace

bool AudioFamilySkippedForPairs(int family, const uint8_t* header) {
    AudioConfigSlotInfo info;
    AudioConfigSlotOf(family, &info);
    const uint8_t flag_byte = uint8_t(info.slot_flags);
    if (!(flag_byte & 0x20)) return false;
    return !AudioConfig().pair_preference || (header && (platform::le32(header + hdr::kFlags) & (1u << 22)));
}

int32_t AudioObjectRightPartnerObject(int32_t left, int32_t other) {
    const uint8_t* o = ObjectOf(left);
    if (o == nullptr || o[environment::envobj::kType] != kEnvTypeAudio) return -1;
    uint8_t* channel = AudioConfigRecordOfObject(o);
    uint8_t* header = AudioConfigLastBlock();
    if (channel == nullptr || header == nullptr || i16(channel + rec::kType) != kTypeTrack + kStereo) return -1;
    const int family = o[kObjFamily];
    AudioConfigSlotInfo info;
    AudioConfigSlotOf(family, &info);
    if ((uint8_t(info.slot_flags) & 0x10) &&
        (AudioFamilySkippedForPairs(family, header) || !(platform::le32(channel + chn::kFlags) & (1u << 9))))
        return 0;
    uint8_t* right = AudioConfigFind(header, nullptr, kTypeTrack, 2 * i16(channel + rec::kIndex) + 1);
    if (right == nullptr) return 0;
    struct Find {
        int family, number;
        int32_t found;
    } f{family, AudioConfigSlotOf(header, right) + 1, 0};
    // The first object in table order.
    const uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 0; n < bytes && f.found == 0; n += 4) {
        const uint8_t* x = ObjectOf(int32_t(n));
        if (x && x[environment::envobj::kType] == kEnvTypeAudio && x[kObjFamily] == f.family &&
            i16(x + kObjChannel) == f.number)
            f.found = int32_t(n);
    }
    return f.found == other ? 0 : f.found;
}

} // namespace mizar::audio::config
