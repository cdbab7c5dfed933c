#include "audio/mixer/midi_strip.h"

#include <atomic>

#include "audio/engine/audio_idle.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_instrument.h"
#include "audio/mixer/played_levels.h"
#include "audio/mixer/solo.h"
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

uint32_t StripControllerInput(uint8_t* object, const uint8_t* event, uint8_t* record) {
    // Controllers, and the mixer's fader events of the strip itself (a set low nibble names an
    // insert slot's plug-in parameter), which is how the strip's mute and solo are recorded.
    if (!record || ((event[0] & 0xF0) != 0xB0 && event[0] != 0x50)) return 0;
    const uint8_t value = event[4] & 0x7f;
    // The GUI thread reads these bytes while the engine thread writes them.
    auto byte = [&](uint32_t field) { return std::atomic_ref<uint8_t>(record[field]); };
    auto set = [&](uint32_t field, uint8_t v, uint32_t bit) -> uint32_t {
        return byte(field).exchange(v, std::memory_order_relaxed) == v ? 0 : bit;
    };
    // Mute and solo take only the user's bit: muting by another channel's solo, solo-safe and the
    // solo path stay as the family's solo left them.
    auto flag = [&](uint32_t field, uint8_t bit, bool on, uint32_t change) -> uint32_t {
        const uint8_t old = on ? byte(field).fetch_or(bit, std::memory_order_relaxed)
                               : byte(field).fetch_and(uint8_t(~bit), std::memory_order_relaxed);
        return ((old & bit) != 0) == on ? 0 : change;
    };
    uint32_t bits = 0;
    switch (event[5] & 0x7f) {
    case 7:
        bits = set(chn::kVolume, value, kStripVolumeChanged);
        break;
    case 10:
        bits = set(chn::kPan, value, kStripPanChanged);
        break;
    case 9:
        bits = flag(chn::kMute, kMuteUser, value != 0, kStripMuteChanged);
        break;
    case 3:
        bits = flag(chn::kSolo, kSoloUser, value != 0, kStripSoloChanged);
        // A soloed channel is not muted by its own button, as the strip's solo does it.
        if (value != 0) bits |= flag(chn::kMute, kMuteUser, false, kStripMuteChanged);
        break;
    default:
        return 0;
    }
    // The drivers take the change from the GUI thread's next audio idle pass.
    if (bits != 0 && object != nullptr) {
        const int family = object[kObjFamily], number = platform::le16s(object + kObjChannel);
        if (bits & kStripSoloChanged)
            AudioStripPlayedSolo(family);
        else if (number >= 1)
            AudioStripPlayedLevels(family, number - 1);
    }
    return bits;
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
    AudioIdleHooksOf().played_levels = AudioStripPlayedApply;
    h.strip_values = strip_values;
    InstallAudioObjectInstrumentServices();
}

} // namespace mizar::audio::config
