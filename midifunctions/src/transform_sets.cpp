/*
 * Keeps transform sets as objects in the current song's table and loads built-in presets into one
 * of them. Numbers from 1 up are user sets with an object each; 0 and below choose a preset, and
 * all presets share the storage of set 0. An object's state and size are checked before its bytes
 * are touched. A tag in set 0 records the preset loaded last, so asking for the same one again
 * keeps edits made since.
 */
#include "midifunctions/transform_sets.h"

#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"

#include <cstring>
#include <iterator>

namespace mizar::midifunctions {

using song::Addr;
using song::SongArena;
namespace ts = transformset;

namespace {

constexpr const char* kSetName = "Transform Parameter Set";
constexpr const char* kNoUserSet = "** Create User Set! **";

// Bytes the presets set or clear; u32 fields unless marked as bytes.
enum : uint32_t {
    kMode142 = 142,
    kMode143 = 143,
    kValue144 = 144,
    kValue148 = 148,
    kValue152 = 152,
    kMode161 = 161,
    kMode178 = 178,
    kMode179 = 179,
    kValue180 = 180,
    kMode197 = 197,
    kMode215 = 215,
    kValue224 = 224,
    kValue228 = 228,
    kMode233 = 233,
    kValue242 = 242,
    kValue246 = 246,
    kMode251 = 251,
    kValue260 = 260,
    kFirstSetFlag = 281,
    kSources = 282, // three bytes: the fields that feed the channel, pitch and velocity operations
    kMap = 302,
    kMapBytes = 128
};
// Zeroed before a preset is applied, so a mode left by the previous preset does not carry over.
// Most value fields stay: after Velocity Limiter, kValue242 still holds 100 when Transpose is
// loaded, but kMode233 is 0.
constexpr uint32_t kClearedModes[] = {kMode142, kMode143, kMode161, kMode179,
                                      kMode197, kMode215, kMode233, kMode251};

struct PresetValue {
    uint32_t at;
    uint32_t value;
};
// Picks the width of a write. A u32 written at kMode142 would cover bytes 142 to 145, and so
// overwrite kMode143 and half of kValue144.
constexpr bool IsByteField(uint32_t at) {
    for (uint32_t m : kClearedModes)
        if (m == at) return true;
    return at == kMode178;
}

struct Preset {
    const char* name;
    // Unused entries are zero-filled and an offset of 0 ends the list; Humanize fills all six and
    // has no end mark.
    PresetValue values[6];
};
// Index -n of preset n (0 .. -13).
constexpr Preset kPresets[ts::kPresets] = {
    {"Quantize Note Length", {{kMode251, 15}, {kValue260, 40}}},
    {"Minimum Note Length", {{kMode251, 4}, {kValue260, 40}}},
    {"Maximum Note Length", {{kMode251, 5}, {kValue260, 3840}}},
    {"Fixed Note Length", {{kMode251, 1}, {kValue260, 240}}},
    {"Velocity Limiter", {{kMode233, 5}, {kValue242, 100}}},
    {"Exponential Vel.", {{kMode233, 16}, {kValue242, 10000}}},
    {"Transpose", {{kMode215, 2}}},
    {"Reverse Pitch", {{kMode215, 6}, {kValue224, 60}}},
    {"Reverse Position", {{kMode143, 13}, {kMode142, 5}}},
    {"Humanize",
     {{kMode233, 12}, {kMode251, 12}, {kMode143, 12}, {kValue242, 10}, {kValue260, 10}, {kValue152, 10}}},
    {"Half Speed", {{kMode251, 7}, {kMode143, 7}, {kValue260, 20000}, {kValue152, 20000}}},
    {"Double Speed", {{kMode251, 8}, {kMode143, 8}, {kValue260, 20000}, {kValue152, 20000}}},
    {"Scale 14bit PitchBd", {{kValue180, 224}, {kMode215, 9}, {kValue224, 833}, {kValue228, 7510}}},
    {"Crescendo", {{kMode233, 17}, {kValue242, 1}, {kValue246, 127}, {kMode142, 5}}},
};

int32_t SlotOf(int32_t n) {
    return n * 4;
}

// The set's object when it holds every byte the sets use; a shorter one (an old or damaged song)
// is never written.
Addr WholeSet(SongArena* s, int32_t n) {
    if (song::ObjectSlotState(s, song::kTableTransforms, SlotOf(n)) > 1) return 0;
    const Addr a = song::SongTableLookupInSong(s, song::kTableTransforms, SlotOf(n));
    if (!a || song::ObjectSizeInSong(s, song::kTableTransforms, SlotOf(n)) < ts::kSize) return 0;
    return a;
}

void Initialise(SongArena* s, Addr a, int32_t n) {
    uint8_t* p = s->ptr(a);
    p[ts::kKind] = ts::kKindValue;
    song::WriteU16(s, a + ts::kByteSize, uint16_t(ts::kSize));
    p[ts::kBlank] = ' ';
    // Cleared first, because the copy below leaves out the terminator.
    std::memset(p + ts::kName, 0, ts::kNameSize);
    std::memcpy(p + ts::kName, kSetName, std::strlen(kSetName));
    if (n == 0) p[kFirstSetFlag] = 1;
    // Every new set: the position range bar 1 to bar 5, each source selector on its own field and
    // the map as the identity, so choosing "Use Map" first changes nothing.
    song::WriteU32(s, a + kValue144, 38400);
    // Four bars of 3840 after the start: 38400 + 4 * 3840 = 53760.
    song::WriteU32(s, a + kValue148, 53760);
    for (uint32_t k = 0; k < 3; ++k)
        p[kSources + k] = uint8_t(2 + k);
    for (uint32_t i = 0; i < kMapBytes; ++i)
        p[kMap + i] = uint8_t(i);
    song::WriteU16(s, a + ts::kPresetTag, ts::kUserTag);
}

} // namespace

Addr GetTransformSet(int32_t n) {
    SongArena* s = song::CurrentSong();
    if (!s || n < 0) return 0;
    if (song::ObjectSlotState(s, song::kTableTransforms, SlotOf(n)) > 1 &&
        !song::SongObjectGetOrCreate(song::kTableTransforms, SlotOf(n), ts::kSize))
        return 0;
    s = song::CurrentSong();
    const Addr a = WholeSet(s, n);
    if (!a) return 0;
    // Any other kind means the object has not been filled in yet, so the defaults are written once
    // and later calls leave the set alone.
    if (s->ptr(a)[ts::kKind] != ts::kKindValue) {
        song::SongChange change;
        Initialise(s, a, n);
    }
    return a;
}

Addr GetTransformSetOrPreset(int32_t n) {
    // User sets are only looked up here; a missing one gives 0 and is not created.
    if (n >= 1) {
        SongArena* s = song::CurrentSong();
        return s ? WholeSet(s, n) : 0;
    }
    const Addr a = GetTransformSet(0);
    if (!a) return 0;
    SongArena* s = song::CurrentSong();
    if (song::ReadI16(s, a + ts::kPresetTag) == n) return a;
    song::SongChange change;
    uint8_t* p = s->ptr(a);
    song::WriteU16(s, a + ts::kPresetTag, uint16_t(int16_t(n)));
    for (uint32_t at : kClearedModes)
        p[at] = 0;
    p[kMode178] = 1;
    song::WriteU32(s, a + kValue180, 144);
    // A number past the last preset, such as -14, still sets the tag and clears the modes, but
    // adds no values.
    if (n < -(ts::kPresets - 1)) return a;
    for (const PresetValue& v : kPresets[-n].values) {
        if (v.at == 0) break;
        if (IsByteField(v.at))
            p[v.at] = uint8_t(v.value);
        else
            song::WriteU32(s, a + v.at, v.value);
    }
    return a;
}

std::string TransformSetName(int32_t n) {
    // -13 gives Crescendo and -14 the text for a missing set. 0 gives the first preset's name, not
    // the name stored in set 0.
    if (n < 1) return -n < ts::kPresets ? kPresets[-n].name : kNoUserSet;
    SongArena* s = song::CurrentSong();
    const Addr a = s ? WholeSet(s, n) : 0;
    if (!a) return kNoUserSet;
    const char* name = reinterpret_cast<const char*>(s->ptr(a) + ts::kBlank);
    // The length is bounded, so a name that fills its whole field needs no terminator.
    return std::string(name, strnlen(name, ts::kNameSize + 1));
}

} // namespace mizar::midifunctions
