/*
 * Keeps the sampler's options in two forms: bytes at fixed offsets in the application's
 * preferences block, and the fields of the shared SamplerPrefs. The defaults step repairs the
 * block and then reads it into the fields; writing copies the fields back and marks the
 * preferences changed only if a byte differs. The four trigger bytes also travel as one packed
 * atomic word, from which an incoming MIDI message is judged as a step back, a step forward or
 * neither. A change of storage form reloads the samples of open instruments.
 */
#include "sampler/sampler_prefs.h"

#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/files/file_info.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

uint8_t* block() {
    return app::Preferences().bytes;
}
// Low byte first whatever the host's byte order, and with no alignment needed: bytes 0x34, 0x12
// give 0x1234.
uint16_t get16(size_t at) {
    return uint16_t(block()[at] | block()[at + 1] << 8);
}
uint32_t get32(size_t at) {
    return uint32_t(get16(at)) | uint32_t(get16(at + 2)) << 16;
}
void put16(size_t at, uint16_t v) {
    block()[at] = uint8_t(v), block()[at + 1] = uint8_t(v >> 8);
}
void put32(size_t at, uint32_t v) {
    put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16));
}

constexpr const char* kAlertFloatStorage = "[1][For your information:|the \"32 Bit Float\" option takes more "
                                           "memory|but results in better performance.][Ok]";
constexpr const char* kAlertMemoryUsed = "[1][Memory used now: &|Memory used before: &][Ok]";

// Every open instrument's samples again, in the storage form now chosen. No voice may play
// from the memory that is replaced, and the key map is rebuilt and published whole.
void reload_open_instruments() {
    for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next) {
        if (in->open_count < 1) continue;
        if (Sampler().stop_voices) Sampler().stop_voices(in);
        SamplerKeyMapFree(in);
        SamplerKeyMapAllocate(in);
        for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next) {
            auto* sample = static_cast<SamplerSample*>(o);
            if (sample->HasAudio()) SamplerLoadSamples(sample, in, true);
        }
        SamplerBuildKeyMap(in);
    }
}

} // namespace

void SamplerPrefsRead() {
    SamplerPrefs& p = Sampler().prefs;
    const uint16_t options = get16(kPrefSamplerOptions);
    p.sampler_flags = options;
    // This bit is held twice, here and inside sampler_flags; SamplerPrefsWrite lets this bool win
    // if the two differ.
    p.float_storage = (options & kSamplerOptionFloatStorage) != 0;
    p.byte_a = block()[kPrefSamplerReserved3];
    p.sr_conversion = block()[kPrefSamplerSrConversion];
    p.value_a = int16_t(get16(kPrefSamplerReserved128));
    p.value_b = int16_t(get16(kPrefSamplerReserved25));
    p.editor_view_mask = get32(kPrefSamplerViewMask);
    // The cast through int8_t restores the sign: the default -10 is stored as 0xF6 and would
    // otherwise read as 246.
    p.velocity_curve = int8_t(block()[kPrefSamplerVelocityCurve]);
    p.search_volumes = block()[kPrefSamplerSearchVolumes];
    p.read_key_mode = block()[kPrefSamplerReadKeyMode];
    p.key_name_position = block()[kPrefSamplerKeyNamePosition];
    p.previous_type = block()[kPrefSamplerPreviousType];
    p.previous_value = block()[kPrefSamplerPreviousValue];
    p.next_type = block()[kPrefSamplerNextType];
    p.next_value = block()[kPrefSamplerNextValue];
    SamplerTriggersPublish();
}

// Must run after a change to the four trigger fields, since SamplerTriggerStep looks only at the
// packed word. One store keeps a reader from pairing an old type with a new value. Previous 0xC0/5
// and next 0xC0/6 pack to 0x06C005C0.
void SamplerTriggersPublish() {
    const SamplerPrefs& p = Sampler().prefs;
    Sampler().triggers.store(uint32_t(p.previous_type) | uint32_t(p.previous_value) << 8 |
                                 uint32_t(p.next_type) << 16 | uint32_t(p.next_value) << 24,
                             std::memory_order_release);
}

void SamplerPrefsWrite() {
    const SamplerPrefs& p = Sampler().prefs;
    // The snapshot spans the options word through the last trigger byte. A setting placed outside
    // that span would be written, but its change would go unnoticed by the comparison below.
    uint8_t before[kPrefSamplerNextValue + 1 - kPrefSamplerOptions];
    for (size_t i = 0; i < sizeof before; ++i)
        before[i] = block()[kPrefSamplerOptions + i];
    uint16_t options = uint16_t(p.sampler_flags);
    options = p.float_storage ? uint16_t(options | kSamplerOptionFloatStorage)
                              : uint16_t(options & ~kSamplerOptionFloatStorage);
    put16(kPrefSamplerOptions, options);
    block()[kPrefSamplerReserved3] = p.byte_a;
    block()[kPrefSamplerSrConversion] = p.sr_conversion;
    put16(kPrefSamplerReserved128, uint16_t(p.value_a));
    put16(kPrefSamplerReserved25, uint16_t(p.value_b));
    put32(kPrefSamplerViewMask, p.editor_view_mask);
    block()[kPrefSamplerVelocityCurve] = uint8_t(int8_t(p.velocity_curve));
    block()[kPrefSamplerSearchVolumes] = uint8_t(p.search_volumes);
    block()[kPrefSamplerReadKeyMode] = uint8_t(p.read_key_mode);
    block()[kPrefSamplerKeyNamePosition] = uint8_t(p.key_name_position);
    block()[kPrefSamplerPreviousType] = p.previous_type;
    block()[kPrefSamplerPreviousValue] = p.previous_value;
    block()[kPrefSamplerNextType] = p.next_type;
    block()[kPrefSamplerNextValue] = p.next_value;
    // Only a change is saved: an unchanged copy leaves the preferences file as it is.
    for (size_t i = 0; i < sizeof before; ++i)
        if (before[i] != block()[kPrefSamplerOptions + i]) {
            app::MarkPreferencesChanged();
            break;
        }
}

void SamplerPrefsDefaults() {
    bool repaired = false;
    // A zero mask counts as unset, independently of the initialised bit, so a block with good
    // options can still have its mask repaired.
    if (get32(kPrefSamplerViewMask) == 0) {
        put32(kPrefSamplerViewMask, kSamplerViewMaskRepaired);
        repaired = true;
    }
    // Without the initialised bit these values are replaced, while the search, key and trigger
    // bytes stay as they are in the block.
    if (!(get16(kPrefSamplerOptions) & kSamplerOptionInitialised)) {
        put16(kPrefSamplerOptions, kSamplerOptionsDefault);
        block()[kPrefSamplerReserved3] = 3;
        block()[kPrefSamplerSrConversion] = 1;
        put16(kPrefSamplerReserved128, 128);
        put16(kPrefSamplerReserved25, 25);
        block()[kPrefSamplerVelocityCurve] = uint8_t(int8_t(-10));
        repaired = true;
    }
    if (repaired) app::MarkPreferencesChanged();
    SamplerPrefsRead();
}

// Expects the new storage bit to be in the preferences block already, as it is read from there and
// not from the fields. With no sample memory in use there is nothing to reload or report.
void SamplerStorageChanged() {
    SamplerState& st = Sampler();
    st.prefs.float_storage = (get16(kPrefSamplerOptions) & kSamplerOptionFloatStorage) != 0;
    app::MarkPreferencesChanged();
    if (st.prefs.float_storage) app::ShowAlert(1, kAlertFloatStorage);
    if (st.memory_total == 0) return;
    // Formatted before the reload, because the same total is read again afterwards for the
    // comparison.
    const std::string before = audio::FormatMemorySize(st.memory_total);
    reload_open_instruments();
    const std::string now = audio::FormatMemorySize(st.memory_total);
    app::ShowAlertFormatted(1, kAlertMemoryUsed, {now.c_str(), before.c_str()});
}

// Needs an exact match of status and first data byte. Note-off never matches, and a zero second
// byte is refused, so 0x90, 60, 0 (a release sent as note-on) fails where 0x90, 60, 100 passes.
// Program change, 0xC0, has no second data byte and is exempt.
bool SamplerTriggerMatches(uint8_t type, uint8_t value, uint8_t status, uint8_t data1, uint8_t data2) {
    if (status != type || data1 != value || status == 0x80) return false;
    return data2 != 0 || status == 0xC0;
}

// A single load gives both triggers from the same publication. Previous is tested first and wins
// if both are set alike. With 0x06C005C0, the message 0xC0, 6 fails against value 5, matches 6 and
// answers 1.
int32_t SamplerTriggerStep(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint32_t t = Sampler().triggers.load(std::memory_order_acquire);
    if (SamplerTriggerMatches(uint8_t(t), uint8_t(t >> 8), status, data1, data2)) return -1;
    if (SamplerTriggerMatches(uint8_t(t >> 16), uint8_t(t >> 24), status, data1, data2)) return 1;
    return 0;
}

} // namespace mizar::sampler
