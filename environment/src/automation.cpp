// Automation modes, keys and settings.
#include "environment/automation.h"

#include "app/platform/preferences_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"

#include <algorithm>

namespace mizar::environment {
namespace {

// This table and the letters below are indexed by what clamp_mode returns, so both need an entry
// for each value from 0 to kAutomationUnknown.
constexpr const char* kModeNames[7] = {"off", "Read", "Touch", "Latch", "Write", "MIDI", "????"};
constexpr char kModeLetters[7] = {'-', 'R', 'T', 'L', 'W', 'M', '?'};
// Indexed by bits 16 to 18 of a key. Sorted by these values, the key groups come in the order 7,
// 1, 0, 3, 2, 5, 4, 6.
constexpr uint32_t kGroupValues[8] = {0x20000, 0x10000, 0x40000, 0x30000, 0x60000, 0x50000, 0x70000, 0};
constexpr uint32_t kDriverByte = 147;
constexpr uint8_t kSubObject = 0x01; // flag byte 136: inside a multi instrument
constexpr uint8_t kPortBits = 0x7F;

// A mode out of range becomes the unknown mode, not the nearest valid one.
int clamp_mode(int mode) {
    return mode < 0 || mode > kAutomationUnknown ? kAutomationUnknown : mode;
}

// Object n of the song when its record holds the fields read here.
const uint8_t* object_in(song::SongArena* s, int32_t n) {
    if (!s || n < 0) return nullptr;
    const song::Addr a = EnvObjectOfSong(s, n);
    if (!a || a == song::NullObject(s) || !s->contains(a + envobj::kMinCableOffset + 5)) return nullptr;
    return s->ptr(a);
}

// The first cable's destination of an object, -1 without a cable.
int32_t first_cable(song::SongArena* s, int32_t n) {
    const uint8_t* o = object_in(s, n);
    if (!o) return -1;
    const int32_t at = int16_t(platform::le16(o + envobj::kCableOffset));
    const int32_t size = int16_t(platform::le16(o + envobj::kSize));
    if (at < int32_t(envobj::kMinCableOffset) || at + int32_t(envobj::kCableRecord) > size) return -1;
    const song::Addr a = EnvObjectOfSong(s, n);
    if (!s->contains(a + uint32_t(at) + 1)) return -1;
    const int32_t d = int16_t(platform::le16(o + at));
    // Object numbers step by 4, so a destination that is not a positive multiple of 4 counts as no
    // cable. The -1 can be passed straight to object_in, which answers null for it.
    return d > 0 && (d & 3) == 0 ? d : -1;
}

// Null gives -1, which matches no object type, so callers that have matched a type may read the
// object without a null test of their own.
int type_of(const uint8_t* o) {
    return o ? o[envobj::kType] : -1;
}

bool instrument_like(int type) {
    return type == kEnvTypeInstrument || type == kEnvTypeMappedInstrument || type == kEnvTypeMultiInstrument;
}

} // namespace

const char* AutomationModeName(int mode) {
    return kModeNames[clamp_mode(mode)];
}

char AutomationModeLetter(int mode) {
    return kModeLetters[clamp_mode(mode)];
}

int AutomationModeOf(const uint8_t* object) {
    return clamp_mode(object[kAutomationModeByte]);
}

std::string AutomationModeFieldText(int mode, int width) {
    if (width < kAutomationModeLetterBelow) return std::string(1, AutomationModeLetter(mode));
    return AutomationModeName(mode);
}

uint32_t AutomationModeColour(int mode) {
    switch (clamp_mode(mode)) {
    case kAutomationOff:
        return 0xB4B4B4;
    case kAutomationTouch:
        return 0xF0C850;
    case kAutomationLatch:
        return 0xC8A0F0;
    case kAutomationWrite:
        return 0xF07060;
    default: // Read, MIDI and the unknown value read back what is there
        return 0x90D890;
    }
}

AutomationModeFieldHooks& AutomationModeField() {
    static AutomationModeFieldHooks h;
    return h;
}

AutomationKeyHooks& AutomationKeys() {
    static AutomationKeyHooks h;
    return h;
}

// Packs the low three bits of kind from bit 16, driver from bit 12 and the index below. Kind 2,
// driver 1, index 5 gives 0x21005. When bit 3 of kind is set, that bit is dropped and the index
// doubled: kind 10, driver 1, index 5 gives 0x2100A, the key that kind 2 has at index 10.
int32_t AudioChannelAutomationKey(int kind, int driver, int index) {
    kind &= 0x0F;
    driver &= 0x0F;
    if (!(kind & 8)) return ((kind * 16 + driver) << 12) + index;
    return ((driver + ((kind ^ 8) << 4)) << 12) + 2 * index;
}

int32_t AutomationKeyOfObjectIn(song::SongArena* s, int32_t n) {
    const uint8_t* o = object_in(s, n);
    const int type = type_of(o);
    if (type == kEnvTypeInstrument || type == kEnvTypeMappedInstrument) {
        int port = o[envobj::kPort];
        // An instrument without a port of its own takes the port of the instrument its first cable
        // leads to, so both share a key when their channels agree.
        if (port == 0) {
            const uint8_t* d = object_in(s, first_cable(s, n));
            if (d && instrument_like(type_of(d))) port = d[envobj::kPort];
        }
        return (kInstrumentKeyGroup << 16) | ((port & 0xFF) << 8) | o[envobj::kChannel];
    }
    if (type == kEnvTypeAudio) {
        int kind = 0, index = 0;
        auto f = AutomationKeys().audio_channel;
        // Without the hook, or when it finds no channel, an audio object has no key and
        // IsAutomatableObject answers false for it.
        if (!f || !f(s, n, o, &kind, &index)) return kNoAutomationKey;
        return AudioChannelAutomationKey(kind, o[kDriverByte], index);
    }
    return kNoAutomationKey;
}

int32_t AutomationKeyOfObject(int32_t n) {
    return AutomationKeyOfObjectIn(song::CurrentSong(), n);
}

// Swaps the group bits for their sort value and keeps the low 16 bits: key 0x20105 is in group 2
// and becomes 0x40105.
uint32_t AutomationKeySortValue(int32_t key) {
    return kGroupValues[(uint32_t(key) >> 16) & 7] | (uint32_t(key) & 0xFFFF);
}

bool IsAutomatableObject(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const uint8_t* o = object_in(s, n);
    const int type = type_of(o);
    if (type == kEnvTypeAudio) return AutomationKeyOfObjectIn(s, n) != kNoAutomationKey;
    if (type != kEnvTypeInstrument && type != kEnvTypeMappedInstrument) return false;
    if (o[envobj::kFlags136] & kSubObject) return false;
    // Only the low seven bits count as a port here. Without one, the object the first cable leads
    // to must supply it.
    if (o[envobj::kPort] & kPortBits) return true;
    const uint8_t* d = object_in(s, first_cable(s, n));
    const int dt = type_of(d);
    return (dt == kEnvTypeInstrument || dt == kEnvTypeMultiInstrument) && (d[envobj::kPort] & kPortBits);
}

// The steps build on each other: a version 0 record passes through all three, a version 2 record
// only gets byte 7. The category mask is reset on each upgrade, whatever the old version. A record
// at the current version or above returns early and keeps its values.
void UpgradeAutomationSettings(uint8_t* r) {
    using namespace autoprefs;
    const uint8_t version = r[kVersion];
    if (version >= kCurrentVersion) return;
    if (version < 1) {
        platform::put_le32(r + kRampTime, 200);
        platform::put_le32(r + kValue100, 100);
        platform::put_le32(r + kRampSpacing, 10240);
        r[kMoveWithObjects] = kMoveAsk;
        r[kWriteBecomes] = kAutomationTouch;
    }
    if (version < 2) {
        r[kTint] = 33;
        r[kByte25] = 25;
    }
    if (version < 3) r[kByte7] = 7;
    r[kCategoryMask] = kDefaultCategories;
    r[kVersion] = kCurrentVersion;
}

uint8_t* AutomationSettingsRecord() {
    return app::Preferences().bytes + autoprefs::kRecord;
}

AutomationSettingsView AutomationSettings() {
    using namespace autoprefs;
    uint8_t* r = AutomationSettingsRecord();
    // Reading the settings can therefore write to the preferences block. The limits applied below
    // affect only the returned view; the stored bytes keep their values.
    UpgradeAutomationSettings(r);
    AutomationSettingsView v;
    v.ramp_ms = std::clamp<int32_t>(int32_t(platform::le32(r + kRampTime)), 0, 2000);
    v.ramp_spacing = int32_t(platform::le32(r + kRampSpacing));
    v.move_with_objects = std::min<int>(r[kMoveWithObjects], kMoveAsk);
    v.write_becomes = clamp_mode(r[kWriteBecomes]);
    // The byte holds quarters of the percentage: 20 reads as 80, and the upgrade's 33 would be 132
    // and is cut to 100.
    v.tint_percent = std::min(4 * r[kTint], 100);
    v.categories = r[kCategoryMask];
    return v;
}

} // namespace mizar::environment
