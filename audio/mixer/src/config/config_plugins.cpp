// Stereo channels as mono pairs, and the insert slots' plug-ins against the driver's lists.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

// Converts stereo channels to mono pairs, matches insert slots against the driver's plug-in lists,
// moves stored channel numbers up for a new channel, adds Aux channels and chooses a channel for
// the metronome click. Adding or deleting a record may move others in the block, so code that goes
// on afterwards fetches the block and its records again by family, type and index. Pointers taken
// before such a call must not be used after it.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147;
constexpr uint32_t kFourVlmr = 0x564c4d52; // 'VLMR'

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int type_of(const uint8_t* r) {
    return i16(r + rec::kType);
}
int index_of(const uint8_t* r) {
    return i16(r + rec::kIndex);
}

// The stereo channel's values into its mono channel of side s, once.
void copy_values_to_mono(uint8_t* mono, const uint8_t* stereo, int side) {
    mono[chn::kSolo] = stereo[chn::kSolo];
    mono[chn::kMute] = stereo[chn::kMute];
    int pan = stereo[chn::kPan];
    // Pan acts as a balance around 64: only the side turned away from loses volume. Pan 32 with
    // volume 100 gives 50 on the right and 100 on the left; pan 96 gives 48 on the left and 100 on
    // the right.
    auto scale = [&](uint8_t v) {
        if (side == 1 && pan < 64) return uint8_t(v * pan / 64);
        if (side == 0 && pan >= 65) return uint8_t(v * (127 - pan) / 64);
        return v;
    };
    mono[chn::kMode] = side ? 3 : 2;
    mono[chn::kVolume] = scale(stereo[chn::kVolume]);
    mono[chn::kStoredVolume] = scale(stereo[chn::kStoredVolume]);
    mono[chn::kPan] = side ? 127 : 0;
    int base = type_of(stereo) & ~kStereo;
    if (base == kTypeTrack) {
        mono[98] = stereo[98];
        int input = i16(stereo + chn::kInput);
        // Stereo input 2 becomes mono input 4 on the left and 5 on the right; a negative input is
        // stored as -1.
        put_le16(mono + chn::kInput, uint16_t(input >= 0 ? 2 * input + side : -1));
    } else {
        std::memcpy(mono + chn::kInput, stereo + chn::kInput, 2);
    }
    std::memcpy(mono + chn::kOutput, stereo + chn::kOutput, 2);
}

void copy_to_mono_pair(int family, int stereo_type, int stereo_index) {
    int mono_type = stereo_type & ~kStereo;
    for (int side = 0; side < 2; ++side) {
        uint8_t* h = AudioConfigBlockOfFamily(family);
        uint8_t* st = AudioConfigFind(h, nullptr, stereo_type, stereo_index);
        uint8_t* mono = AudioConfigFind(h, nullptr, mono_type, 2 * stereo_index + side);
        if (!st || !mono) continue;
        copy_values_to_mono(mono, st, side);
        for (int kind : {int(kTypeSend), int(kTypeInsert), int(kTypeEq)}) {
            int count = st[chn::kSlotsPerKind + 2 * uint32_t(kind)];
            for (int i = 0; i < count; ++i) {
                h = AudioConfigBlockOfFamily(family);
                st = AudioConfigFind(h, nullptr, stereo_type, stereo_index);
                mono = AudioConfigFind(h, nullptr, mono_type, 2 * stereo_index + side);
                if (!st || !mono) return;
                uint8_t* item = AudioConfigFind(h, st, kind, i);
                uint32_t size = item ? le32(item + rec::kSize) : 0;
                // Inserts are carried over only from the source VLMR, and items of 2049 bytes or
                // more are not copied. Where nothing is copied, the mono channel's own item in
                // that place is removed, so no unrelated one stays behind.
                bool copy =
                    item && size < 2049 && (kind != kTypeInsert || le32(item + ins::kSource) == kFourVlmr);
                if (!copy) {
                    if (uint8_t* old = AudioConfigFind(h, mono, kind, i))
                        AudioConfigDeleteRecord(h, mono, old);
                    continue;
                }
                // The bytes are copied out first because the item lies in the very block that the
                // put changes.
                std::vector<uint8_t> c(item, item + size);
                if (kind == kTypeInsert && size > ins::kOutFormat) c[ins::kInFormat] = c[ins::kOutFormat] = 1;
                // The word at byte 20 is the send's target: stereo target 3 becomes 6 on the left
                // and 7 on the right. The item needs 22 bytes to hold it.
                if (kind == kTypeSend && size >= 22)
                    put_le16(c.data() + 20, uint16_t(2 * i16(item + 20) + side));
                AudioConfigPutRecord(h, mono, c.data());
            }
        }
    }
}

// Objects on the stereo channel move to its left channel; answers how many moved.
int split_stereo(int family, int stereo_type, int stereo_index) {
    uint8_t* h = AudioConfigBlockOfFamily(family);
    uint8_t* st = AudioConfigFind(h, nullptr, stereo_type, stereo_index);
    uint8_t* left = AudioConfigFind(h, nullptr, stereo_type & ~kStereo, 2 * stereo_index);
    if (!st || !left || int8_t(st[chn::kUse]) < 1) return 0;
    int from = AudioConfigSlotOf(h, st) + 1, to = AudioConfigSlotOf(h, left) + 1;
    struct Move {
        int family, from, to, moved;
    } m{family, from, to, 0};
    EnvForEachObject(
        [](uint8_t* o, intptr_t arg) -> int32_t {
            auto* mv = reinterpret_cast<Move*>(arg);
            if (o[81] != 17 || o[kObjFamily] != mv->family || i16(o + kObjChannel) != mv->from) return 0;
            put_le16(o + kObjChannel, uint16_t(mv->to));
            ++mv->moved;
            return 1;
        },
        reinterpret_cast<intptr_t>(&m));
    // Values are copied only when an object moved; a stereo channel that no object shows leaves
    // the mono pair as it was.
    if (m.moved) copy_to_mono_pair(family, stereo_type, stereo_index);
    return m.moved;
}

// The input format is in the high bits and the output format in the low four: 18 is 1 in, 2 out.
// Unlisted values come out as numbers, 38 as "2-6".
std::string format_text(int f) {
    switch (f) {
    case 0:
        return "";
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 17:
        return "mono-mono";
    case 18:
        return "mono-stereo";
    case 34:
        return "stereo-stereo";
    default:
        return std::to_string(f >> 4) + "-" + std::to_string(f & 15);
    }
}

} // namespace

// The result counts the stereo channels removed, while the alert's figures count only those whose
// objects had to move; without such objects no alert appears.
int AudioConfigConvertStereoChannels(uint8_t* header) {
    int family = AudioConfigFamilyOfBlock(header);
    if (family < 0 || !(le32(header + hdr::kFlags) & (1u << 22))) return 0;
    int tracks = 0, buses = 0, made = 0;
    // Each round takes the first stereo Track or Bus that is left and searches again from the
    // start, since the deletion changes the block.
    for (int guard = 0; guard < 256; ++guard) {
        uint8_t* h = AudioConfigBlockOfFamily(family);
        uint8_t* st = nullptr;
        for (uint8_t* r = AudioConfigNextRecord(h, h); r && type_of(r) >= 0; r = AudioConfigNextRecord(h, r))
            if (type_of(r) == kTypeTrack + kStereo || type_of(r) == kTypeBus + kStereo) {
                st = r;
                break;
            }
        if (!st) break;
        int type = type_of(st), index = index_of(st);
        if (split_stereo(family, type, index) > 0) ++(type == kTypeTrack + kStereo ? tracks : buses);
        h = AudioConfigBlockOfFamily(family);
        int before = i16(h + hdr::kCount);
        AudioConfigDeleteRecord(h, h, AudioConfigFind(h, nullptr, type, index));
        h = AudioConfigBlockOfFamily(family);
        // An unchanged count means nothing was deleted, and the next round would find the same
        // channel again.
        if (i16(h + hdr::kCount) == before) break;
        ++made;
    }
    if (tracks || buses)
        app::ShowAlertFormatted(1, kAlertStereoConverted, {AudioDriverFamilyName(family), tracks, buses});
    return made;
}

// With formats set, a match may also write to the slot. Both format tests come before the first
// write, so a failed match leaves the slot as it was. Slot output 6 matches entry output 8, as
// both are at least 3, and becomes 8. Slot input 1 matches entry input 0, but not the reverse.
bool InsertSlotMatchesPlugin(uint8_t* slot, const uint8_t* e, bool formats) {
    if (type_of(slot) != type_of(e)) return false;
    for (uint32_t at : {ins::kSource, ins::kId1, ins::kId2})
        if (le32(slot + at) != le32(e + at)) return false;
    static const uint8_t kZero[16] = {};
    bool class_id =
        std::memcmp(e + 156, kZero, 16) != 0 || le32(e + ins::kSource) == 2 || le32(e + ins::kId2) == 0;
    if (class_id && std::memcmp(slot + 156, e + 156, 16) != 0) return false;
    if (!formats) return true;
    uint8_t si = slot[ins::kInFormat], ei = e[ins::kInFormat], so = slot[ins::kOutFormat],
            eo = e[ins::kOutFormat];
    if (!(si == ei || (si == 1 && ei == 0))) return false;
    if (!(so == eo || (so >= 3 && eo >= 3))) return false;
    if (si == 1 && ei == 0) slot[ins::kInFormat] = 0;
    if (so != eo) slot[ins::kOutFormat] = eo;
    return true;
}

// warn selects the report: null shows the plain alert, 1 shows one whose second button sets it to
// 0, and other values keep quiet. The slots are updated in each case.
void AudioConfigCheckPlugins(const AudioConfigSlotInfo& info, uint8_t* header, int* warn) {
    if (!header) return;
    int family = AudioConfigFamilyOfBlock(header);
    struct Missing {
        std::string name;
        int used = 0;
        int format = 0;
    };
    std::vector<Missing> missing;
    bool in_use = false;
    for (uint8_t* r = AudioConfigNextRecord(header, header); r && type_of(r) >= 0;
         r = AudioConfigNextRecord(header, r)) {
        // Inserts follow their channel in the walk, so this holds the use of the channel they
        // belong to.
        if (IsChannelType(type_of(r))) in_use = int8_t(r[chn::kUse]) > 0;
        if (type_of(r) != kTypeInsert || le32(r + rec::kSize) < ins::kFixedSize || i16(r + ins::kPlugin) < 0)
            continue;
        const AudioConfigSlotInfo::List& list = ((le32(r + 148) & (1u << 27)) && info.native)
                                                    ? info.instruments
                                                : r[ins::kInFormat] == 1 ? info.mono
                                                                         : info.stereo;
        const uint8_t* found = nullptr;
        int loose = 0;
        for (int32_t i = 0; i < list.count && list.first; ++i) {
            const uint8_t* e = list.first + int64_t(i) * list.stride;
            uint8_t saved[2] = {r[ins::kInFormat], r[ins::kOutFormat]};
            if (!found && InsertSlotMatchesPlugin(r, e, true)) {
                found = e;
            } else {
                r[ins::kInFormat] = saved[0], r[ins::kOutFormat] = saved[1];
            }
            // Entries whose formats differ count here too, so that a plug-in present only in
            // another format can be reported with the type the slot wants.
            if (InsertSlotMatchesPlugin(r, e, false)) ++loose;
        }
        if (found) {
            std::memcpy(r + ins::kPlugin, found + ins::kPlugin, 2);
            std::memcpy(r + 146, found + 146, 2);
            // Bytes 144 and 145 name a channel by type and index; if it is not in the block, both
            // are cleared.
            uint8_t* side = AudioConfigFind(header, nullptr, r[144], r[145]);
            if (!side && (r[144] || r[145])) r[144] = r[145] = 0;
            uint32_t flags = le32(found + 148);
            // For a native driver, bits 8 to 23 stay as saved and the rest comes from the list:
            // saved 0x00123400 and listed 0x0800000F give 0x0812340F.
            if (info.native) flags = (flags & ~0x00FFFF00u) | (le32(r + 148) & 0x00FFFF00u);
            put_le32(r + 148, flags);
            continue;
        }
        int32_t number = list.count;
        // An unmatched slot gets the number just past the list. In families other than 0, trailing
        // entries with flag bit 26 are left out first: ten entries, the last two flagged, give 8.
        // As the number is not negative, a later call looks the slot up again.
        while (family != 0 && number > 0 && list.first &&
               (le32(list.first + int64_t(number - 1) * list.stride + 148) & (1u << 26)))
            --number;
        put_le16(r + ins::kPlugin, uint16_t(number));
        put_le16(r + 146, 0xFFFF);
        const char* n = reinterpret_cast<const char*>(r + ins::kName);
        std::string name(n, strnlen(n, 12));
        auto it =
            std::find_if(missing.begin(), missing.end(), [&](const Missing& m) { return m.name == name; });
        if (it == missing.end()) {
            // The slot has already been renumbered; from the fifty-first name on, only the report
            // is lost.
            if (missing.size() >= 50) continue;
            missing.push_back({name});
            it = missing.end() - 1;
        }
        if (in_use) {
            ++it->used;
            if (loose > 0 && it->format == 0) it->format = r[ins::kInFormat] * 16 + r[ins::kOutFormat];
        }
    }
    for (const Missing& m : missing) {
        if (m.used < 1) continue;
        std::string type = m.format ? "|of type " + format_text(m.format) : "";
        const char* fam = AudioDriverFamilyName(family);
        if (!warn) {
            app::ShowAlertFormatted(1, kAlertMissingPlugin, {fam, m.name.c_str(), type.c_str()});
        } else if (*warn == 1) {
            if (app::ShowAlertFormatted(1, kAlertMissingPluginWarn, {fam, m.name.c_str(), type.c_str()}) == 2)
                *warn = 0;
        }
    }
}

} // namespace mizar::audio::config

namespace mizar::audio::config {

namespace {

// With from at 2, a 1 stays, 2 becomes 3 and 5 becomes 6. A negative value stays as long as from
// is not negative.
void bump(uint8_t* p, int from) {
    int16_t v = int16_t(platform::le16(p));
    if (v >= from) platform::put_le16(p, uint16_t(v + 1));
}

} // namespace

// Makes room in the stored numbers for a channel of type t at index i, so that assignments to the
// channels behind it still reach them.
void AudioConfigShiftAssignments(uint8_t* owner, int t, int i) {
    if (!owner) return;
    int mono_out = AudioConfigMaxIndex(owner, kTypeOutput) + 1,
        buses = AudioConfigMaxIndex(owner, kTypeBus) + 1,
        stereo_out = AudioConfigMaxIndex(owner, kTypeOutput + kStereo) + 1;
    int slots = std::max<int>(int16_t(platform::le16(owner + hdr::kCount)), 0);
    for (int s = 0; s < slots; ++s) {
        uint8_t* r = AudioConfigRecordAtSlot(owner, s);
        if (!r || platform::le32(r + rec::kSize) < chn::kTable) continue;
        int rt = int16_t(platform::le16(r + rec::kType));
        if ((rt == kTypeTrack || rt == kTypeAux) && t == kTypeInput) bump(r + chn::kInput, i);
        if ((rt == kTypeTrack + kStereo || rt == kTypeAux + kStereo) && t == kTypeInput + kStereo)
            bump(r + chn::kInput, i);
        if ((rt == 64 || rt == 65 || rt == 66 || rt == 69 || rt == 72 || rt == 73 || rt == 74 || rt == 77) &&
            t == 76)
            bump(r + chn::kOutput, i);
        if (!(t & 4)) continue;
        // Send targets share one count across several kinds. A mono channel counts mono outputs,
        // buses, stereo outputs and then type 77. With 4 mono outputs and 8 buses, t of 76 and i
        // of 1 give 13, so targets from 13 up move.
        int base = -1;
        if (rt & kStereo) {
            if (t == 76) base = 0;
            if (t == 77) base = stereo_out;
        } else {
            if (t == 68) base = 0;
            if (t == 69) base = mono_out;
            if (t == 76) base = mono_out + buses;
            if (t == 77) base = mono_out + buses + stereo_out;
        }
        if (base < 0) continue;
        int sends = r[chn::kSlotsPerKind + 2 * kTypeSend];
        for (int k = 0; k < sends; ++k)
            if (uint8_t* send = AudioConfigSubItem(r, kTypeSend, k);
                send && platform::le32(send + rec::kSize) >= 22)
                bump(send + 20, base + i);
    }
}

void AudioConfigGrowAux(uint8_t* header, int h) {
    int family = AudioConfigFamilyOfBlock(header);
    if (family < 0 || h < 0 || !(platform::le32(header + hdr::kFlags) & (1u << 3))) return;
    int mono = AudioConfigMaxIndex(header, kTypeAux) + 1;
    int capacity = int16_t(platform::le16(header + hdr::kCapacities + 2 * 2));
    // Growth needs at most 2 * (h + 1) mono Auxes: with h at 1, four still lead to growth and five
    // do not.
    if (mono > 2 * (h + 1) || mono >= capacity) return;
    uint8_t* first = AudioConfigFind(header, nullptr, kTypeAux, 0);
    uint32_t flags = first ? platform::le32(first + chn::kFlags) : 0;
    auto add = [&](int type, uint32_t with) {
        // Block and highest index are taken anew on each call, so the second mono Aux gets the
        // index after the first.
        uint8_t* b = AudioConfigBlockOfFamily(family);
        uint8_t r[132];
        AudioConfigRecordInit(b, r, type, AudioConfigMaxIndex(b, type) + 1);
        platform::put_le32(r + chn::kFlags, with);
        AudioConfigPutRecord(b, b, r);
    };
    // A family with a stereo Aux capacity gets one stereo and two mono Auxes, others a single mono
    // one.
    if (int16_t(platform::le16(header + hdr::kCapacities + 2 * 10)) > 0) {
        add(kTypeAux + kStereo, flags | 0x48000);
        add(kTypeAux, flags);
    }
    add(kTypeAux, flags);
}

// An odd index is the right half: 7 belongs to stereo index 3. Whether that stereo Track exists is
// not checked.
bool AudioObjectIsRightMonoTrack(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    song::Addr a = s ? environment::EnvObjectOfSong(s, n) : 0;
    if (!a) return false;
    uint8_t* ch = AudioConfigRecordOfObject(s->ptr(a));
    return ch && int16_t(platform::le16(ch + rec::kType)) == kTypeTrack &&
           (int16_t(platform::le16(ch + rec::kIndex)) & 1);
}

} // namespace mizar::audio::config

namespace mizar::audio::config {

namespace {

constexpr uint32_t kClickSource = 0x564c4d52, kClickId2 = 158; // 'VLMR', 0, 158

} // namespace

// The object lives in the configuration state, not in the song's table, so table walks do not
// reach it. It is initialised on first use.
uint8_t* AudioMetronomeObject() {
    AudioConfigState& st = AudioConfig();
    if (!st.metronome_made) {
        environment::EnvInitObject(st.metronome, 17, 0, "Metronome");
        st.metronome_made = true;
    }
    return st.metronome;
}

uint8_t* AudioConfigSetUpMetronome(const AudioConfigSlotInfo& info, uint8_t* header) {
    int family = AudioConfigFamilyOfBlock(header);
    if (family < 0) return nullptr;
    // The last Instrument channel of the first run of those that can host the click.
    int click_index = -1;
    bool in_run = false;
    for (uint8_t* r = AudioConfigNextRecord(header, header);
         r && int16_t(platform::le16(r + rec::kType)) >= 0; r = AudioConfigNextRecord(header, r)) {
        int t = int16_t(platform::le16(r + rec::kType));
        if (!IsChannelType(t)) continue;
        bool can = t == kTypeInstrument && platform::le32(r + rec::kSize) >= chn::kTable &&
                   (platform::le32(r + chn::kDriverValue) >> 16) == 2;
        if (can) {
            // Each hit replaces the one before, and the first unfit channel after the run ends the
            // walk: with 1 and 2 fit and 3 not, 2 is chosen.
            click_index = int16_t(platform::le16(r + rec::kIndex));
            in_run = true;
        } else if (in_run) {
            break;
        }
    }
    if (click_index < 0) return nullptr;
    uint8_t* ch = AudioConfigFind(header, nullptr, kTypeInstrument, click_index);
    uint8_t* m = AudioMetronomeObject();
    m[147] = uint8_t(family);
    platform::put_le16(m + 142, uint16_t(AudioConfigSlotOf(header, ch) + 1));
    auto is_click = [](const uint8_t* e) {
        return platform::le32(e + ins::kSource) == kClickSource && platform::le32(e + ins::kId1) == 0 &&
               platform::le32(e + ins::kId2) == kClickId2;
    };
    uint8_t* slot0 = AudioConfigFind(header, ch, kTypeInsert, 0);
    if (slot0) {
        // An insert already in slot 0 is kept whatever it is; the bit is added only if it is the
        // click.
        if (platform::le32(slot0 + rec::kSize) >= ins::kFixedSize && is_click(slot0)) ch[chn::kSolo] |= 0x02;
        return ch;
    }
    const AudioConfigSlotInfo::List& list = info.instruments.count ? info.instruments : info.stereo;
    for (int32_t i = 0; i < list.count && list.first; ++i) {
        const uint8_t* e = list.first + int64_t(i) * list.stride;
        if (!is_click(e)) continue;
        // Set before the put, after which ch may no longer point at the channel.
        ch[chn::kSolo] |= 0x02;
        std::vector<uint8_t> c(e, e + ins::kFixedSize);
        // The entry comes from the driver's list, so the record fields are filled in to make the
        // copy insert 0 of this channel.
        platform::put_le32(c.data() + rec::kSize, ins::kFixedSize);
        platform::put_le16(c.data() + rec::kType, uint16_t(kTypeInsert));
        platform::put_le16(c.data() + rec::kIndex, 0);
        platform::put_le16(c.data() + rec::kMarker, kMarker);
        AudioConfigPutRecord(header, ch, c.data());
        header = AudioConfigBlockOfFamily(family);
        return AudioConfigFind(header, nullptr, kTypeInstrument, click_index);
    }
    return ch;
}

} // namespace mizar::audio::config
