#include "audio/mixer/midi_strip.h"

#include <atomic>

#include "audio/engine/audio_idle.h"
#include "audio/engine/block_hooks.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_instrument.h"
#include "audio/mixer/played_levels.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/surround.h"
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

namespace {

constexpr uint8_t kTagFine = 187; // the extension unit that carries an event's 32-bit value

// The event's value as a fraction of 0x7f000000: the value byte on top, the fine bits of its
// extension unit (among the continuation units behind it) below.
uint32_t EventFineValue(const uint8_t* event) {
    const uint32_t top = uint32_t(event[4] & 0x7f) << 24;
    for (int k = 1; k <= 3; ++k) {
        const uint8_t* u = event + 6 * k;
        if (!(u[3] & 0x80)) break; // the next event or the end of the list
        if (u[3] == kTagFine) return top | uint32_t(u[0]) << 16 | platform::le16(u + 4);
    }
    return top;
}

// A control's touch or release as the mixer sends it (its automation reference unit's flag byte
// has bit 1): it tells the automation of the hand, and carries no value for the strip.
constexpr uint8_t kTagReference = 0xB8, kReferenceTouch = 0x02;
bool TouchMessage(const uint8_t* event) {
    for (int k = 1; k <= 3; ++k) {
        const uint8_t* u = event + 6 * k;
        if (!(u[3] & 0x80)) break;
        if (u[3] == kTagReference) return (u[0] & kReferenceTouch) != 0;
    }
    return false;
}

// The insert slot record of a plug-in parameter: by insert number, or by the running slot
// whose controller range holds controller `c` (then *index is c's place in it). An Instrument
// channel's instrument is its insert 0, which has no place in the channel's slot table.
const uint8_t* InstrumentInsertOf(uint8_t* record, int family) {
    uint8_t* block = family >= 0 && family < kFamilies ? AudioConfigBlockOfFamily(family) : nullptr;
    if (block == nullptr || (platform::le16s(record + rec::kType) & ~kStereo) != kTypeInstrument)
        return nullptr;
    return AudioConfigFind(block, record, kTypeInsert, 0);
}
const uint8_t* InsertOfNumber(uint8_t* record, int number, int family) {
    for (int i = 0, n = AudioConfigSubItemSlots(record, kTypeInsert); i < n; ++i) {
        const uint8_t* ins = AudioConfigSubItem(record, kTypeInsert, i);
        if (ins && platform::le16s(ins + rec::kIndex) == number) return ins;
    }
    return number == 0 ? InstrumentInsertOf(record, family) : nullptr;
}
const uint8_t* InsertOfController(uint8_t* record, int c, int* index, int family) {
    auto holds = [&](const uint8_t* ins) {
        if (ins == nullptr || platform::le16s(ins + ins::kPlugin) < 0) return false;
        if (c < ins[ins::kFirstController] || c > ins[ins::kLastController] ||
            c - ins[ins::kFirstController] >= platform::le16s(ins + ins::kParamCount))
            return false;
        *index = c - ins[ins::kFirstController];
        return true;
    };
    for (int i = 0; i < 4; ++i)
        if (const uint8_t* ins = AudioConfigSubItem(record, kTypeInsert, i); holds(ins)) return ins;
    const uint8_t* instrument = InstrumentInsertOf(record, family);
    return holds(instrument) ? instrument : nullptr;
}
// The running plug-in knows its parameter count; the slot's stored count may lag behind it
// until the song is saved, so a plug-in event is checked against it only on the pass.
bool PluginPresent(const uint8_t* ins) {
    return ins != nullptr && platform::le16s(ins + ins::kPlugin) >= 0;
}

} // namespace

uint32_t StripControllerInput(uint8_t* object, const uint8_t* event, uint8_t* record) {
    // Controllers, and the mixer's fader events of the strip itself (a set low nibble names an
    // insert slot's plug-in parameter), which is how the strip's mute and solo are recorded.
    const uint8_t kind = event[0] & 0xF0;
    if (!record || (kind != 0xB0 && kind != 0x50) || TouchMessage(event)) return 0;
    const uint8_t value = event[4] & 0x7f;
    const int family = object ? object[kObjFamily] : -1;
    const int slot = object ? platform::le16s(object + kObjChannel) - 1 : -1;
    // The GUI thread reads these bytes while the engine thread writes them.
    auto byte = [&](uint8_t* p) { return std::atomic_ref<uint8_t>(*p); };
    auto set_at = [&](uint8_t* p, uint8_t v) { return byte(p).exchange(v, std::memory_order_relaxed) != v; };
    auto set = [&](uint32_t field, uint8_t v, uint32_t bit) -> uint32_t {
        return set_at(record + field, v) ? bit : 0;
    };
    // Mute and solo take only the user's bit: muting by another channel's solo, solo-safe and the
    // solo path stay as the family's solo left them.
    auto flag = [&](uint32_t field, uint8_t bit, bool on, uint32_t change) -> uint32_t {
        const uint8_t old = on ? byte(record + field).fetch_or(bit, std::memory_order_relaxed)
                               : byte(record + field).fetch_and(uint8_t(~bit), std::memory_order_relaxed);
        return ((old & bit) != 0) == on ? 0 : change;
    };
    // A plug-in parameter waits for the pass in the hand-over table, the latest value winning.
    auto parameter = [&](const uint8_t* ins, int index, uint32_t fraction) -> uint32_t {
        if (!PluginPresent(ins) || family < 0 || slot < 0) return 0;
        AudioStripPlayedParameter(family, slot, platform::le16s(ins + rec::kIndex), index, fraction);
        return kStripInsertChanged;
    };
    if (kind == 0x50 && (event[0] & 15) != 0) {
        const int index = event[5] & 0x7f;
        return parameter(InsertOfNumber(record, (event[0] & 15) - 1, family), index, EventFineValue(event));
    }
    const int number = AudioFaderCanonical(record, event[5] & 0x7f);
    uint32_t bits = 0;
    uint32_t parts = 0;
    switch (number) {
    case 7:
        bits = set(chn::kVolume, value, kStripVolumeChanged);
        break;
    case 10:
        bits = set(chn::kPan, value, kStripPanChanged);
        break;
    case 8:
        // The balance of a stereo channel is its pan byte, as the strip's balance control sets it.
        if (platform::le16s(record + rec::kType) & kStereo) bits = set(chn::kPan, value, kStripPanChanged);
        break;
    case 24:
        if (set(chn::kSecondary, value, kStripVolumeChanged)) {
            bits = kStripVolumeChanged;
            parts = kPlayedSecondary;
        }
        break;
    case 25:
    case 26:
    case 27:
        // The angle, diversity and LFE of the surround panner; Outputs are never panned to speakers.
        if ((platform::le16s(record + rec::kType) & ~kStereo) != kTypeOutput &&
            set(number == 25   ? srd::kAngle
                : number == 26 ? srd::kDiversity
                               : srd::kLfe,
                value, kStripPanChanged)) {
            bits = kStripPanChanged;
            parts = kPlayedSurround;
        }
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
        break;
    }
    if (number >= 28 && number <= 35) {
        uint8_t* send = AudioConfigSubItem(record, kTypeSend, number - 28);
        if (send == nullptr) return 0;
        // The fine word goes with the level, as the strip's own fader stores it.
        const uint32_t fine = kind == 0x50 ? EventFineValue(event) : uint32_t(value) << 24;
        for (int k = 0; k < 4; ++k)
            byte(send + 24 + k).store(uint8_t(fine >> (8 * k)), std::memory_order_relaxed);
        if (set_at(send + 17, value)) {
            bits = kStripSendChanged;
            parts = kPlayedSend0 << (number - 28);
        }
    } else if (int band = 0, field = 0; AudioEqFieldOf(number, &band, &field)) {
        uint8_t* b = AudioConfigSubItem(record, kTypeEq, band);
        constexpr uint32_t kField[4] = {19, 21, 23, 25};
        if (b != nullptr && set_at(b + kField[field], value)) {
            bits = kStripEqChanged;
            parts = kPlayedEq0 << band;
        }
    } else if (number >= 56 && number <= 63) {
        uint8_t* ins = AudioConfigSubItem(record, kTypeInsert, number - 56);
        // The bypass word holds 0 or 1: its high byte stays 0.
        if (ins != nullptr && set_at(ins + ins::kBypass, value ? 1 : 0)) {
            bits = kStripInsertChanged;
            parts = kPlayedBypass0 << (number - 56);
        }
    } else if (number >= 64 && kind == 0xB0) {
        int index = 0;
        const uint8_t* ins = InsertOfController(record, number, &index, family);
        return ins ? parameter(ins, index, uint32_t(value) << 24) : 0;
    }
    // The drivers take the change at the audio engine's next block (a solo with the idle pass).
    if (bits != 0 && object != nullptr) {
        if (bits & kStripSoloChanged)
            AudioStripPlayedSolo(family);
        else if (parts != 0)
            AudioStripPlayedParts(family, slot, parts);
        else if (slot >= 0)
            AudioStripPlayedLevels(family, slot);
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
    EngineBlockHookInstall(AudioStripPlayedBlock);
    h.strip_values = strip_values;
    InstallAudioObjectInstrumentServices();
}

} // namespace mizar::audio::config
