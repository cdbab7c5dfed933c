#include "audio/mixer/midi_strip.h"

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_instrument.h"
#include "midiengine/object_processors.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {
constexpr uint32_t kObjType = 81, kObjChannel = 142, kObjFamily = 147;
constexpr int kTypeAudioObject = 17;

bool strip_values(const uint8_t* record, midi::AudioStripValues* out) {
    if (!record || !out) return false;
    out->volume = record[chn::kVolume] & 0x7f;
    out->pan = record[chn::kPan] & 0x7f;
    out->mute = record[chn::kMute] != 0;
    out->solo = record[chn::kSolo] != 0;
    return true;
}
} // namespace

uint8_t* AudioObjectChannelRecord(const uint8_t* object) {
    if (!object || (object[kObjType] & 31) != kTypeAudioObject) return nullptr;
    int family = object[kObjFamily];
    if (family >= kFamilies) return nullptr;
    uint8_t* block = AudioConfigBlockOfFamily(family);
    int number = platform::le16s(object + kObjChannel);
    if (!block || number < 1) return nullptr;
    return AudioConfigRecordAtSlot(block, number - 1);
}

uint32_t StripControllerInput(uint8_t*, const uint8_t* event, uint8_t* record) {
    if (!record || (event[0] & 0xF0) != 0xB0) return 0;
    uint8_t value = event[4] & 0x7f;
    auto set = [&](uint32_t field, uint8_t v, uint32_t bit) -> uint32_t {
        if (record[field] == v) return 0;
        record[field] = v;
        return bit;
    };
    switch (event[5] & 0x7f) {
    case 7:
        return set(chn::kVolume, value, kStripVolumeChanged);
    case 10:
        return set(chn::kPan, value, kStripPanChanged);
    case 9:
        return set(chn::kMute, value ? 1 : 0, kStripMuteChanged);
    case 3:
        return set(chn::kSolo, value ? 1 : 0, kStripSoloChanged);
    default:
        return 0;
    }
}

void InstallAudioObjectMidiServices() {
    midi::AudioObjectHooks& h = midi::AudioObjectServices();
    h.channel_record = AudioObjectChannelRecord;
    h.is_instrument = [](const uint8_t* object) {
        const uint8_t* r = AudioObjectChannelRecord(object);
        int type = r ? platform::le16s(r + rec::kType) & ~kStereo : -1;
        return type == kTypeInstrument;
    };
    h.channel_index = [](const uint8_t* object) {
        int number = AudioObjectChannelRecord(object) ? platform::le16s(object + kObjChannel) : 0;
        return number - 1;
    };
    h.strip_input = StripControllerInput;
    h.strip_values = strip_values;
    InstallAudioObjectInstrumentServices();
}

} // namespace mizar::audio::config
