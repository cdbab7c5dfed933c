// Audio objects (environment type 17) and the channels of their family's configuration.
#include <cstring>
#include <utility>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

// Ties the song's audio objects to channel records in the configuration blocks of the driver
// families. An object holds its family and a channel number that is the record's slot plus one,
// with 0 for no channel. The selector functions store the new family or number first, because the
// refresh that follows looks the record up again from the object. Changes are passed on as bits
// added to the object's change flags and through the callbacks handed in.
constexpr int kEnvTypeAudio = 17;
constexpr uint32_t kObjChannel = 142, kObjFamily = 147, kObjChangeFlags = 148;
constexpr uint8_t kObjectSelected = 1; // object state byte

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
bool is_audio(const uint8_t* o) {
    return o && o[environment::envobj::kType] == kEnvTypeAudio;
}

} // namespace

// n is a byte offset into the table, four bytes per entry. The routine's answers are summed, so a
// routine that returns 1 or 0 makes this a count.
int32_t EnvForEachObject(int32_t (*routine)(uint8_t* object, intptr_t argument), intptr_t argument) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !routine) return 0;
    int32_t sum = 0;
    uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 0; n < bytes; n += 4) {
        song::Addr a = environment::EnvObjectOfSong(s, int32_t(n));
        // The object must reach past its change flags, 150 bytes in all, since routines read and
        // write up to there. The 64-bit sum cannot wrap.
        if (!a || uint64_t(a) + kObjChangeFlags + 2 > song::CurrentSong()->end()) continue;
        sum += routine(song::CurrentSong()->ptr(a), argument);
    }
    return sum;
}

int32_t AudioObjectChannelIndex(const uint8_t* object) {
    uint8_t* channel = AudioConfigRecordOfObject(object);
    uint8_t* header = AudioConfigLastBlock();
    if (!channel || !header) return -1;
    int32_t slot = i16(object + kObjChannel) - 1;
    int16_t mono_tracks = i16(header + hdr::kCapacities);
    // A slot below the first capacity is already a mono index; a later one gives twice the
    // record's index. With a capacity of 64, number 5 gives 4, and a record of index 3 in slot 70
    // gives 6.
    if (slot < mono_tracks) return slot;
    return 2 * i16(channel + rec::kIndex);
}

// The type without its stereo bit goes above bit 15, the family into bits 12 to 15 and the mono
// index below. In family 2, stereo index 3 gives 0x2006 in the low half, the same as mono index 6.
// An index over 4095 would run into the family bits.
int32_t AudioObjectEngineChannelId(const uint8_t* object) {
    uint8_t* channel = AudioConfigRecordOfObject(object);
    if (!channel || int8_t(channel[chn::kUse]) < 1) return -1;
    int type = i16(channel + rec::kType), index = i16(channel + rec::kIndex);
    bool stereo = type & kStereo;
    int family = object[kObjFamily];
    return ((type & ~kStereo) << 16) | ((family & 15) << 12) | (stereo ? 2 * index : index);
}

bool AudioObjectIsInstrumentChannel(const uint8_t* object) {
    uint8_t* channel = AudioConfigRecordOfObject(object);
    if (!channel) return false;
    int type = i16(channel + rec::kType);
    if (type == kTypeInstrument || type == kTypeInstrument + kStereo) return true;
    // An Aux counts only in family 0 and only through its first insert slot; later slots are not
    // looked at.
    if ((type == kTypeAux || type == kTypeAux + kStereo) && object[kObjFamily] == 0) {
        uint8_t* slot = AudioConfigSubItem(channel, kTypeInsert, 0);
        return slot && le32(slot + ins::kId1) == 0x4454444du; // the bytes "MDTD"
    }
    return false;
}

// Leaves the record as it is and adds the flags to the other audio objects that show it; object
// itself is skipped by address. The flag word has 16 bits, so higher bits of flags are dropped.
void AudioConfigRecordCommit(const uint8_t* object, uint8_t* header, uint8_t* channel, uint32_t flags) {
    if (!header || !channel) return;
    struct Ref {
        const uint8_t* except;
        int family, number;
        uint32_t flags;
    } ref{object, i16(header + hdr::kFamily), AudioConfigSlotOf(header, channel) + 1, flags};
    EnvForEachObject(
        [](uint8_t* o, intptr_t arg) -> int32_t {
            auto* r = reinterpret_cast<const Ref*>(arg);
            if (o == r->except || !is_audio(o) || o[kObjFamily] != r->family ||
                i16(o + kObjChannel) != r->number)
                return 0;
            put_le16(o + kObjChangeFlags, uint16_t(le16(o + kObjChangeFlags) | r->flags));
            return 1;
        },
        reinterpret_cast<intptr_t>(&ref));
}

void AudioObjectsAddChangeFlags(uint32_t flags, bool selected_only) {
    const std::pair<uint32_t, bool> ref{flags, selected_only};
    EnvForEachObject(
        [](uint8_t* o, intptr_t arg) -> int32_t {
            const auto* r = reinterpret_cast<const std::pair<uint32_t, bool>*>(arg);
            if (!is_audio(o) || (r->second && o[environment::envobj::kState] != kObjectSelected)) return 0;
            put_le16(o + kObjChangeFlags, uint16_t(le16(o + kObjChangeFlags) | r->first));
            return 1;
        },
        reinterpret_cast<intptr_t>(&ref));
}

void AudioConfigClearMarks() {
    for (int f = 0; f < kFamilies; ++f) {
        uint8_t* b = AudioConfigBlockOfFamily(f);
        // Passing the block as the current record starts the walk, and a negative type ends it.
        // Sub-items come up in the same walk, so the type test leaves their work words alone.
        for (uint8_t* r = AudioConfigNextRecord(b, b); r && i16(r + rec::kType) >= 0;
             r = AudioConfigNextRecord(b, r))
            if (IsChannelType(i16(r + rec::kType))) put_le16(r + rec::kWork, 0);
    }
}

void AudioConfigResetUnusedInputs() {
    for (int f = 0; f < kFamilies; ++f) {
        uint8_t* b = AudioConfigBlockOfFamily(f);
        for (uint8_t* r = AudioConfigNextRecord(b, b); r && i16(r + rec::kType) >= 0;
             r = AudioConfigNextRecord(b, r)) {
            int t = i16(r + rec::kType);
            // Only a use byte of exactly 0 counts; a channel with a negative one keeps its output.
            if ((t == kTypeInput || t == kTypeInput + kStereo) && int8_t(r[chn::kUse]) == 0)
                put_le16(r + chn::kOutput, 0xFFFF);
        }
    }
}

// A missing link on the way gives 0, and so can the meter itself, so a caller cannot tell the two
// apart.
int32_t AudioObjectDriverCall(const uint8_t* object) {
    song::SongArena* s = song::CurrentSong();
    // Only the song the engine plays has driver channels behind its objects.
    if (s == nullptr || s != song::SongModel().engine.load(std::memory_order_acquire)) return 0;
    const uint8_t* r = AudioConfigRecordOfObject(object);
    if (r == nullptr) return 0;
    AudioDriverSlot* slot = AudioDriverSlotByFamily(i16(r + chn::kFamily));
    if (slot == nullptr || slot->meter == nullptr) return 0;
    return slot->meter(slot, i16(r + rec::kType), i16(r + rec::kIndex), 0);
}

namespace {
constexpr uint32_t kObjSelection = 80, kObjMidiChannel = 145;
constexpr uint32_t kFlagModeByte = 1u << 7, kFamilyMonoPairs = 1u << 22;
constexpr uint16_t kChangeLayout = 32;

// Channels do not change hands while the transport starts or stops.
bool in_transition() {
    auto state = AudioApplyServicesOf().transport_state;
    return state != nullptr && state() != 0;
}
} // namespace

// Needs the object's family and number to be set already. Stereo index 9 counts as 18 and becomes
// MIDI channel 2. Without a record, neither the MIDI channel nor the flag changes.
void AudioObjectChannelRefresh(uint8_t* object) {
    if (!is_audio(object)) return;
    const uint8_t* channel = AudioConfigRecordOfObject(object);
    if (channel == nullptr) return;
    const int index = i16(channel + rec::kIndex);
    // A stereo channel counts in mono channels, as its MIDI events do.
    const int midi = (i16(channel + rec::kType) & kStereo) ? 2 * index : index;
    object[kObjMidiChannel] = uint8_t(midi & 15);
    put_le16(object + kObjChangeFlags, uint16_t(le16(object + kObjChangeFlags) | kChangeLayout));
}

int AudioChannelSelectorChange(uint8_t* object, int number, void (*apply)(int32_t notice), void (*redraw)()) {
    if (!is_audio(object) || number < 0 || in_transition()) return 0;
    uint8_t* block = AudioConfigBlockOfFamily(object[kObjFamily]);
    // Number 0 takes the object off its channel and needs no block; a higher number must name an
    // existing slot.
    if (number > 0 && (block == nullptr || AudioConfigRecordAtSlot(block, number - 1) == nullptr)) return 0;
    if (i16(object + kObjChannel) == number) return 0;
    put_le16(object + kObjChannel, uint16_t(number));
    AudioObjectChannelRefresh(object);
    // This object counts as 1. The other selected audio objects are refreshed and counted too,
    // though their numbers stay.
    int changed = 1;
    changed += EnvForEachObject(
        [](uint8_t* o, intptr_t except) -> int32_t {
            if (!is_audio(o) || int8_t(o[kObjSelection]) <= 0 || o == reinterpret_cast<uint8_t*>(except))
                return 0;
            AudioObjectChannelRefresh(o);
            return 1;
        },
        reinterpret_cast<intptr_t>(object));
    if (apply) apply(32);
    if (redraw) redraw();
    return changed;
}

// The object must already carry the new family; the old family and number come from the caller.
// True means the number was written, also when it became 0 because no matching channel exists.
bool AudioObjectFollowFamily(uint8_t* object, int old_family, int old_number) {
    if (!is_audio(object)) return false;
    const int family = object[kObjFamily];
    if (family == old_family) return false;
    uint8_t* old_block = AudioConfigBlockOfFamily(old_family);
    uint8_t* old =
        old_block && old_number >= 1 ? AudioConfigRecordAtSlot(old_block, old_number - 1) : nullptr;
    uint8_t* block = AudioConfigBlockOfFamily(family);
    if (old == nullptr || block == nullptr) {
        put_le16(object + kObjChannel, 0);
        return true;
    }
    const int type = i16(old + rec::kType), index = i16(old + rec::kIndex);
    const uint8_t old_mode = old[chn::kMode];
    uint8_t* found = AudioConfigFind(block, nullptr, type, index);
    int mode = -1;
    // A family that keeps stereo Tracks and Buses as mono pairs takes the pair's left half.
    if (found == nullptr && (le32(block + hdr::kFlags) & kFamilyMonoPairs) &&
        (type == (kTypeTrack | kStereo) || type == (kTypeBus | kStereo))) {
        // Stereo index 3 becomes mono index 6.
        found = AudioConfigFind(block, nullptr, type & ~kStereo, 2 * index);
        mode = 1;
    }
    if (found == nullptr) {
        put_le16(object + kObjChannel, 0);
        return true;
    }
    // The pair's left half gets 1 in its low two mode bits and keeps the rest. Otherwise the old
    // mode carries over only to an unused channel, so one in use keeps its setting.
    if (le32(found + chn::kFlags) & kFlagModeByte) {
        if (mode >= 0)
            found[chn::kMode] = uint8_t((found[chn::kMode] & ~3) | mode);
        else if (int8_t(found[chn::kUse]) <= 0)
            found[chn::kMode] = old_mode;
    }
    put_le16(object + kObjChannel, uint16_t(AudioConfigSlotOf(block, found) + 1));
    if (int8_t(object[kObjSelection]) > 0) AudioObjectChannelRefresh(object);
    return true;
}

int AudioFamilySelectorChange(int family, void (*apply)(int32_t notice), void (*post_message)(int code)) {
    if (family < 0 || family >= kFamilies || in_transition()) return 0;
    struct Change {
        uint8_t* object;
        int family, number;
    };
    // The block is made first: making it may move the song's objects.
    AudioConfigBlockGetOrCreate(family);
    // Old family and number are saved because the family is overwritten before
    // AudioObjectFollowFamily compares them. Should the block still be missing, that function sets
    // the number to 0.
    std::vector<Change> changes;
    EnvForEachObject(
        [](uint8_t* o, intptr_t a) -> int32_t {
            if (is_audio(o) && int8_t(o[kObjSelection]) > 0)
                reinterpret_cast<std::vector<Change>*>(a)->push_back(
                    {o, o[kObjFamily], i16(o + kObjChannel)});
            return 0;
        },
        reinterpret_cast<intptr_t>(&changes));
    int changed = 0;
    for (const Change& c : changes) {
        c.object[kObjFamily] = uint8_t(family);
        changed += AudioObjectFollowFamily(c.object, c.family, c.number) ? 1 : 0;
    }
    if (changed == 0) return 0;
    if (apply) apply(32);
    if (post_message) post_message(523);
    return changed;
}

} // namespace mizar::audio::config
