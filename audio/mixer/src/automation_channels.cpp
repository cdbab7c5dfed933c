// Track automation's view of the audio configuration.
#include "audio/mixer/automation_channels.h"

#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

#include <cstring>

namespace mizar::audio::config {

namespace {

constexpr uint32_t kObjChannel = 142, kObjFamily = 147;
constexpr size_t kPluginNameSize = ins::kSource - ins::kName;

int16_t i16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// The channel record of an audio object in a song, or null.
const uint8_t* channel_record(song::SongArena* s, const uint8_t* object) {
    if (!s || !object || object[environment::envobj::kType] != environment::kEnvTypeAudio) return nullptr;
    uint8_t* block = AudioConfigBlockOfFamilyInSong(s, object[kObjFamily]);
    const int number = i16(object + kObjChannel);
    if (!block || number < 1) return nullptr;
    const uint8_t* r = AudioConfigRecordAtSlot(block, number - 1);
    if (!r || !IsChannelType(i16(r + rec::kType))) return nullptr;
    return r;
}

} // namespace

bool AutomationAudioChannel(song::SongArena* s, int32_t, const uint8_t* object, int* kind, int* index) {
    const uint8_t* r = channel_record(s, object);
    if (!r || int8_t(r[chn::kUse]) <= 0) return false;
    *kind = (i16(r + rec::kType) - 64) & 0x0F;
    *index = i16(r + rec::kIndex);
    return true;
}

std::string AutomationSlotPluginName(int32_t object, int slot) {
    song::SongArena* s = song::CurrentSong();
    if (!s || object <= 0 || slot < 1) return {};
    const song::Addr a = song::EnvObjectByNumber(object);
    if (!a || a == song::NullObject(s) || !s->contains(a + kObjFamily)) return {};
    uint8_t* r = const_cast<uint8_t*>(channel_record(s, s->ptr(a)));
    const uint8_t* ins = r ? AudioConfigSubItem(r, kTypeInsert, slot - 1) : nullptr;
    if (!ins || i16(ins + ins::kPlugin) < 0) return {};
    const char* name = reinterpret_cast<const char*>(ins + ins::kName);
    return std::string(name, strnlen(name, kPluginNameSize));
}

} // namespace mizar::audio::config
