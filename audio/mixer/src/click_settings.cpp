// The metronome's audio click settings.
#include "audio/mixer/click_settings.h"

#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/strip_params.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

#include <algorithm>

namespace mizar::audio::config {

namespace {

constexpr uint32_t kClickInstrumentId = 158;
constexpr int kClickLevelParameter = 1;  // the drum voice's level (host numbering: 0 is on/off)
constexpr int kClickLeastParameters = 6; // more than five
constexpr uint32_t kObjFamily = 147;
constexpr int kVolumeController = 7;

// The level last set, by the channel record it was set for (a run-time value: records move
// with the song, so the family and slot name it).
struct ClickLevel {
    int family = -1, slot = -1, value = -1;
};
ClickLevel& level_state() {
    static ClickLevel l;
    return l;
}

} // namespace

uint8_t* ClickAudioChannelGet() {
    if (!song::CurrentSong()) return nullptr;
    uint8_t* r = AudioConfigRecordOfObject(AudioMetronomeObject());
    if (!r || (int16_t(platform::le16(r + rec::kType)) & ~kStereo) != kTypeInstrument) return nullptr;
    return r;
}

int ClickVolumeGet() {
    const uint8_t* r = ClickAudioChannelGet();
    return r ? r[chn::kVolume] & 0x7F : kDefaultClickVolume;
}

bool ClickVolumeSet(int value) {
    uint8_t* r = ClickAudioChannelGet();
    if (!r) return false;
    const int v = std::clamp(value, 0, 127);
    // Controller 7 of the click's channel, as its strip's fader sends it: into the record and,
    // when the family's driver runs the channel, to the driver.
    uint8_t* block = AudioConfigLastBlock();
    AudioDriverSlot* slot = AudioDriverSlotByFamily(AudioMetronomeObject()[kObjFamily]);
    if (!slot || AudioFaderEventApply(slot, block, r, kVolumeController, v) == 0)
        AudioFaderApplyToRecord(block, r, kVolumeController, v);
    // A driver that took the value keeps the record as it was told.
    if (uint8_t* again = ClickAudioChannelGet()) again[chn::kVolume] = uint8_t(v);
    return true;
}

void ClickChannelSet(int channel) {
    uint8_t* m = AudioMetronomeObject();
    m[kClickMidiChannel] = uint8_t(channel & 15);
    m[kClickChanges] |= kClickChannelChanged;
}

bool ClickInstrumentLevelSet(int value) {
    uint8_t* r = ClickAudioChannelGet();
    if (!r) return false;
    InsertRecord* insert = ChannelSlotInsert(r, 0);
    if (!insert || !insert->instance || insert->vendor != kVendorBuiltin ||
        insert->unique_id != kClickInstrumentId || insert->param_count < kClickLeastParameters)
        return false;
    const int family = AudioMetronomeObject()[kObjFamily];
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot) return false;
    const int v = std::clamp(value, 0, 127);
    const int32_t steps = std::max(1, insert->instance->ParameterSteps(int16_t(kClickLevelParameter)));
    InsertSendParameter(slot, insert, kClickLevelParameter, int32_t(int64_t(v) * steps / 127), true, -1);
    level_state() = {family, int(platform::le16(AudioMetronomeObject() + 142)), v};
    return true;
}

int ClickInstrumentLevel() {
    const ClickLevel& l = level_state();
    const uint8_t* m = AudioMetronomeObject();
    return ClickAudioChannelGet() && l.family == m[kObjFamily] && l.slot == int(platform::le16(m + 142))
               ? l.value
               : -1;
}

} // namespace mizar::audio::config
