// Copies of a configuration between driver families, and the check after a song was loaded.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "app/platform/alert.h"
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

// Byte offsets in an environment object: the channel's 16-bit slot number plus one, so slot 0 is
// stored as 1, and the driver family in a single byte.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147;

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int type_of(const uint8_t* r) {
    return i16(r + rec::kType);
}
uint32_t flags_of(const uint8_t* r) {
    return le32(r + chn::kFlags);
}
bool has_type(uint8_t* block, int type) {
    return AudioConfigMaxIndex(block, type) >= 0;
}
int count_of(uint8_t* header, int type) {
    return AudioConfigMaxIndex(header, type) + 1;
}

// The items of one kind: the destination's deleted, the source's copied in (sends re-targeted).
void copy_sub_items(int to_family, int ct, int ci, uint8_t* from_header, uint8_t* from_ch, int kind) {
    // The destination's block and channel are looked up anew around each edit, because deleting or
    // putting a record can move the block and leave older pointers dangling.
    uint8_t* h = AudioConfigBlockOfFamily(to_family);
    int max = h[hdr::kMaxItems + uint32_t(kind)];
    if (kind == kTypeKind4 && max < 1) h[hdr::kMaxItems + uint32_t(kind)] = uint8_t(max = 1);
    for (int i = 0; i < max; ++i) {
        h = AudioConfigBlockOfFamily(to_family);
        uint8_t* ch = AudioConfigFind(h, nullptr, ct, ci);
        if (!ch) return;
        // The old item goes before the source is looked at, so an index the source lacks ends up
        // empty here too.
        if (uint8_t* old = AudioConfigFind(h, ch, kind, i)) AudioConfigDeleteRecord(h, ch, old);
        uint8_t* src = AudioConfigFind(from_header, from_ch, kind, i);
        if (!src) continue;
        std::vector<uint8_t> copy(src, src + le32(src + rec::kSize));
        // Bytes 20 and 21 of a send hold its target as a slot number of the source family, which
        // means nothing in the other block. It is turned into type and index and then into a slot
        // again: a send to Aux index 1 at slot 40 becomes 25 if the destination keeps that Aux at
        // slot 25. Without such a channel the send is dropped.
        if (kind == kTypeSend && copy.size() >= 22) {
            uint8_t* dest = AudioConfigRecordAtSlot(from_header, i16(src + 20));
            h = AudioConfigBlockOfFamily(to_family);
            uint8_t* equal =
                dest ? AudioConfigFind(h, nullptr, type_of(dest), i16(dest + rec::kIndex)) : nullptr;
            if (!equal) continue;
            put_le16(copy.data() + 20, uint16_t(AudioConfigSlotOf(h, equal)));
        }
        h = AudioConfigBlockOfFamily(to_family);
        AudioConfigPutRecord(h, AudioConfigFind(h, nullptr, ct, ci), copy.data());
    }
}

} // namespace

// Returns the mask that AudioConfigCopyFamily takes; 0 means that a block is missing or flag bit
// 22 differs. Any other pair has at least bit 0 set. If only flag bit 14 differs and the two share
// no mono bus or Aux type, the result is 1 + 4 + 8 = 13: levels, sends and outputs, but no pan.
// Bits 7 to 10, which AudioConfigCopyChannel needs for EQ, inserts and kinds 3 and 4, are not set
// here.
uint32_t AudioConfigFamiliesCompatible(int to_family, int from_family, song::SongArena* from_song) {
    const AudioConfigSourceScope scope(from_song);
    uint8_t* to = AudioConfigBlockOfFamily(to_family);
    uint8_t* from = from_song ? AudioConfigBlockOfFamilyInSong(from_song, from_family)
                              : AudioConfigBlockOfFamily(from_family);
    if (!to || !from) return 0;
    uint32_t a = le32(to + hdr::kFlags), b = le32(from + hdr::kFlags), differ = a ^ b;
    if (differ & (1u << 22)) return 0;
    uint32_t mask = 1;
    if (!(differ & (1u << 14))) mask |= 2;
    if (!(differ & (1u << 24))) mask |= 4;
    if (!(differ & 1u)) mask |= 8;
    if (has_type(to, kTypeBus) && has_type(from, kTypeBus)) mask |= 16;
    if (has_type(to, kTypeAux) && has_type(from, kTypeAux)) mask |= 32;
    return mask;
}

// Most fields need both a mask bit and a flag of the destination channel; the input of an Aux
// channel is set whatever the mask holds. Callers must look up their pointers again afterwards,
// since copying sub-items can move the destination block.
void AudioConfigCopyChannel(uint8_t* to_header, uint8_t* to, uint8_t* from_header, uint8_t* from,
                            uint32_t mask) {
    if (!to_header || !to || !from_header || !from) return;
    int to_family = i16(to_header + hdr::kFamily), ct = type_of(to), ci = i16(to + rec::kIndex);
    uint32_t tf = flags_of(to), ff = flags_of(from);
    if ((mask & 1) && (tf & (1u << 13))) {
        to[chn::kVolume] = from[chn::kVolume];
        to[chn::kAltVolume] = from[chn::kAltVolume];
        to[chn::kStoredVolume] = from[chn::kStoredVolume];
        to[chn::kMute] = from[chn::kMute];
    }
    if ((mask & 2) && (tf & (1u << 15))) to[chn::kPan] = from[chn::kPan];
    bool retargeted = false;
    if ((ct & ~kStereo) == kTypeAux) {
        int input = -1;
        // The source's input is read as a record slot; the number written counts the destination's
        // inputs first and its busses after them. With 8 mono inputs, mono bus index 2 becomes 8 +
        // 2 = 10, but for a mono Aux taking over mode 1 the inputs count in pairs and it becomes 4
        // + 2 = 6. An input the destination lacks gives -1.
        uint8_t* src = AudioConfigRecordAtSlot(from_header, i16(from + chn::kInput));
        if (src && i16(from + chn::kInput) >= 0) {
            int st = type_of(src), si = i16(src + rec::kIndex);
            int mono_inputs = count_of(to_header, kTypeInput),
                stereo_inputs = count_of(to_header, kTypeInput + kStereo);
            if (st == kTypeBus) {
                int base = mono_inputs;
                if (ct == kTypeAux && (tf & (1u << 7)) && from[chn::kMode] == 1) base /= 2;
                input = base + si;
            } else if (st == kTypeBus + kStereo) {
                input = stereo_inputs + si;
            } else if (st == kTypeInput && si < mono_inputs) {
                input = si;
            } else if (st == kTypeInput + kStereo && si < stereo_inputs) {
                input = si;
            }
        }
        put_le16(to + chn::kInput, uint16_t(input));
        retargeted = true;
    }
    if ((tf & (1u << 7)) && (ff & (1u << 7))) {
        int input = i16(to + chn::kInput);
        // Mode 1 counts inputs in pairs, so input 6 becomes 3 on entering it and 3 becomes 6 on
        // leaving it; an odd 7 also becomes 3. The modes must be compared before the old one is
        // overwritten below. An Aux input was just worked out above and must not be scaled again.
        if (!retargeted && (tf & 2) && input >= 0 && to[chn::kMode] != from[chn::kMode]) {
            if (from[chn::kMode] == 1 && to[chn::kMode] != 1) input /= 2;
            if (from[chn::kMode] != 1 && to[chn::kMode] == 1) input *= 2;
            put_le16(to + chn::kInput, uint16_t(input));
        }
        to[chn::kMode] = from[chn::kMode];
    }
    if ((mask & 8) && (tf & (1u << 5)) && (ff & (1u << 5))) {
        // Output numbers run through the stereo outputs and continue with the busses. In a source
        // with 2 stereo outputs, 3 means bus index 1; at a destination with 4 it becomes 4 + 1 =
        // 5, if at least 2 busses exist there. Flag bit 31 permits a bus as target and bit 23
        // picks which bus type is counted. Without a counterpart the result is -1.
        int out = i16(from + chn::kOutput), result = -1;
        int from_stereo_outs = count_of(from_header, kTypeOutput + kStereo);
        int to_stereo_outs = count_of(to_header, kTypeOutput + kStereo);
        if (out >= 0 && out < from_stereo_outs) {
            result = out < to_stereo_outs ? out : -1;
        } else if (out >= from_stereo_outs && (tf & (1u << 31))) {
            int buses = count_of(to_header, (tf & (1u << 23)) ? kTypeBus : kTypeBus + kStereo);
            int mapped = to_stereo_outs + (out - from_stereo_outs);
            result = mapped < to_stereo_outs + buses ? mapped : -1;
        }
        put_le16(to + chn::kOutput, uint16_t(result));
    }
    struct Kind {
        uint32_t mask_bit, flag_bit;
        int kind;
    } kinds[] = {{1u << 2, 1u << 25, kTypeSend},
                 {1u << 8, 1u << 29, kTypeEq},
                 {1u << 7, 1u << 27, kTypeInsert},
                 {1u << 9, 0, kTypeKind3},
                 {1u << 10, 0, kTypeKind4}};
    // Sub-items come last because they can move the destination block, after which the pointer to
    // the channel is stale; from here on it is named by family, type and index.
    for (const Kind& k : kinds)
        if ((mask & k.mask_bit) && (k.flag_bit == 0 || (tf & k.flag_bit)))
            copy_sub_items(to_family, ct, ci, from_header, from, k.kind);
}

// Channels are matched by type and index, not by slot, and one without a counterpart keeps its
// settings. The result 1 says that the copy ran, not that each channel found a source.
int AudioConfigCopyFamily(int to_family, int from_family, uint32_t mask, song::SongArena* from_song) {
    if (mask == 0) return 0;
    const AudioConfigSourceScope scope(from_song);
    auto source_block = [&] {
        return from_song ? AudioConfigBlockOfFamilyInSong(from_song, from_family)
                         : AudioConfigBlockOfFamily(from_family);
    };
    uint8_t* from = source_block();
    uint8_t* to = AudioConfigBlockOfFamily(to_family);
    if (!from || !to) return 0;
    // Aux channels are added while the destination has fewer and may grow them.
    while ((le32(to + hdr::kFlags) & (1u << 3)) && count_of(to, kTypeAux) < count_of(from, kTypeAux)) {
        // The new index is the old count: with 2 Aux channels here and 5 in the source, indexes 2,
        // 3 and 4 are added.
        int before = count_of(to, kTypeAux);
        uint8_t r[132];
        AudioConfigRecordInit(to, r, kTypeAux, before);
        AudioConfigPutRecord(to, to, r);
        to = AudioConfigBlockOfFamily(to_family);
        // A record that was not taken leaves the count as it was, and without this exit the loop
        // would not end.
        if (count_of(to, kTypeAux) == before) break;
    }
    int channels = i16(to + hdr::kCount);
    for (int slot = 0; slot < channels; ++slot) {
        to = AudioConfigBlockOfFamily(to_family);
        from = source_block();
        uint8_t* ch = AudioConfigRecordAtSlot(to, slot);
        if (!ch) continue;
        uint8_t* src = AudioConfigFind(from, nullptr, type_of(ch), i16(ch + rec::kIndex));
        if (src) AudioConfigCopyChannel(to, ch, from, src, mask);
    }
    // Plug-ins copied from another family may be missing from this driver's lists.
    AudioConfigSlotInfo slot;
    to = AudioConfigBlockOfFamily(to_family);
    if (to && AudioConfigSlotOf(to_family, &slot) && slot.has_driver)
        AudioConfigCheckPlugins(slot, to, nullptr);
    return 1;
}

// The order is fixed: blocks are repaired and created first, because the conversion and the
// marking look up channels in them, and the drivers get the result last.
void AudioConfigCheckAfterLoad(bool from_file, const char* file_name) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    // A damaged block is reset before anything walks it.
    AudioConfigRepairDamaged();
    int active = -1;
    for (int f = 0; f < kFamilies; ++f) {
        AudioConfigSlotInfo info;
        if (!AudioConfigSlotOf(f, &info)) continue;
        // Blocks the song has are repaired; a family without driver gets none it did not have.
        if (info.has_driver || AudioConfigBlockOfFamily(f)) AudioConfigBlockGetOrCreate(f);
        // The lowest-numbered family with a driver counts as active; -1 remains if there is none
        // and rules out the conversion.
        if (info.has_driver && active < 0) active = f;
    }
    // The families the song's audio objects use, Inputs and Outputs left out.
    std::set<int> used;
    EnvForEachObject(
        [](uint8_t* o, intptr_t arg) -> int32_t {
            if (o[environment::envobj::kType] != 17 || o[kObjFamily] >= kFamilies) return 0;
            uint8_t* ch = AudioConfigRecordOfObject(o);
            if (!ch) return 0;
            int t = type_of(ch) & ~kStereo;
            if (t == kTypeInput || t == kTypeOutput) return 0;
            reinterpret_cast<std::set<int>*>(arg)->insert(o[kObjFamily]);
            return 0;
        },
        reinterpret_cast<intptr_t>(&used));
    // Only a song opened from its file asks: a reload or an undo keeps what the user chose then.
    if (from_file && used.size() == 1 && active >= 0 && *used.begin() != active) {
        int from = *used.begin();
        uint32_t mask = AudioConfigFamiliesCompatible(active, from);
        if (mask) {
            const char* used_name = AudioDriverFamilyName(from);
            const char* active_name = AudioDriverFamilyName(active);
            if (app::ShowAlertFormatted(1, kAlertConvert, {used_name, active_name, active_name}) == 2 &&
                AudioConfigCopyFamily(active, from, mask)) {
                struct Move {
                    int from, to;
                } move{from, active};
                EnvForEachObject(
                    [](uint8_t* o, intptr_t arg) -> int32_t {
                        auto* m = reinterpret_cast<Move*>(arg);
                        if (o[environment::envobj::kType] != 17 || o[kObjFamily] != m->from) return 0;
                        uint8_t* ch = AudioConfigRecordOfObject(o);
                        uint8_t* to = AudioConfigBlockOfFamily(m->to);
                        uint8_t* equal =
                            ch ? AudioConfigFind(to, nullptr, type_of(ch), i16(ch + rec::kIndex)) : nullptr;
                        // An object whose channel has no equal in the new family stays in the old
                        // one. Unlike the search above, this pass moves Inputs and Outputs too.
                        if (!equal) return 0;
                        o[kObjFamily] = uint8_t(m->to);
                        put_le16(o + kObjChannel, uint16_t(AudioConfigSlotOf(to, equal) + 1));
                        return 1;
                    },
                    reinterpret_cast<intptr_t>(&move));
            }
        }
    }
    // Songs opened from an "Autoload" file mark their kind-3 items.
    constexpr const char kAutoload[] = "autoload";
    // The length test keeps the comparison below within the name. Only the start counts, in upper
    // or lower case: "AUTOLOAD 2" matches, "Auto" does not.
    bool autoload = from_file && file_name && std::strlen(file_name) >= 8;
    for (int i = 0; autoload && i < 8; ++i)
        if (std::tolower(uint8_t(file_name[i])) != kAutoload[i]) autoload = false;
    for (int f = 0; autoload && f < kFamilies; ++f) {
        AudioConfigSlotInfo info;
        if (!AudioConfigSlotOf(f, &info) || !info.has_driver) continue;
        uint8_t* b = AudioConfigBlockOfFamily(f);
        // The size test makes sure that byte 15 belongs to the record.
        for (uint8_t* r = AudioConfigNextRecord(b, b); r && type_of(r) >= 0; r = AudioConfigNextRecord(b, r))
            if (type_of(r) == kTypeKind3 && le32(r + rec::kSize) >= 16) r[15] |= 0x10;
    }
    AudioConfigApplyToDrivers(-1, 2, nullptr, 0);
}

} // namespace mizar::audio::config
