// A family's configuration brought in line with what its driver slot offers: repairs after
// loading, the channels the driver offers, their flags, and the second EQ band.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config/dsp_card.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

// Used only where the header holds no flags at all, so that flags stored with the song survive a
// missing driver.
constexpr uint32_t kNoDriverFlags = 0x15100;
constexpr int kRecorderFamily = 3;
constexpr size_t kDriverNameMax = 14;
constexpr int8_t kEqTable[kFamilies] = {5, 1, 9, 3, 0, 1, 1, 0, 1, 1, 1, 1, 1};

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int type_of(const uint8_t* r) {
    return i16(r + rec::kType);
}
int family_of(const uint8_t* h) {
    return i16(h + hdr::kFamily);
}

// The engine's driver slot as the configuration reads it: mono kinds from the channel counts,
// stereo kinds from the pair counts.
bool engine_slot(int family, AudioConfigSlotInfo* info) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot) return false;
    info->present = true;
    info->has_driver = slot->driver != nullptr;
    info->flags = slot->channel_caps;
    info->slot_flags = slot->slot_flags;
    // Both loops fill one array indexed by type minus 64, with stereo kinds from 8 on, which is
    // how AudioConfigFillFromDriver reads it. The second loop leaves out entry 11.
    for (int k = 0; k < kChannelListCount; ++k)
        info->capacities[k] = slot->counts[k];
    for (int k = 0; k < 6; ++k)
        if (k != 3) info->capacities[8 + k] = slot->halves[k];
    info->max_sends = slot->send_count;
    info->max_inserts = slot->insert_count;
    info->max_eq = slot->dsp_count;
    info->native = AudioFamilyIsNative(family);
    const PluginListView mono = SlotMonoList(slot), stereo = SlotStereoList(slot),
                         instruments = SlotInstrumentList(slot);
    info->mono = {mono.first, mono.count, int32_t(pdesc::kDescriptorSize)};
    info->stereo = {stereo.first, stereo.count, int32_t(pdesc::kDescriptorSize)};
    info->instruments = {instruments.first, instruments.count, int32_t(pdesc::kDescriptorSize)};
    return true;
}

int count_of(uint8_t* header, int type) {
    return AudioConfigMaxIndex(header, type) + 1;
}

// The engine's driver state of a channel as the configuration reads it.
bool engine_channel(int family, int type, int index, AudioConfigChannelInfo* info) {
    AudioChannelState* state = AudioDriverChannelStateOfFamily(family, type, index);
    if (!state) return false;
    info->flags = state->flags;
    // The configuration's driver value: the channel's sub-type in the high half, its kind in the low.
    info->driver_value = (state->word & 0xffff0000u) | state->type;
    audio::AudioChannelDisplayName(family, type, index, info->name, int(sizeof info->name));
    return true;
}

constexpr int kCardBusEffects = 40, kCardSecondBusEffect = 29;

// The card's two busses carry its own effects in their first slot: the stereo list's entries
// counted 40 and 29 from its end.
void put_card_bus_effects(const AudioConfigSlotInfo& slot, uint8_t* header, int family) {
    for (int bus = 0; bus < 2; ++bus) {
        // A list of 100 entries gives entry 60 to the first bus and 71 to the second. With fewer
        // entries than the distance the number is negative and the bus is passed over.
        const int32_t n = slot.stereo.count - (bus == 0 ? kCardBusEffects : kCardSecondBusEffect);
        if (!slot.stereo.first || n < 0 || n >= slot.stereo.count) continue;
        header = AudioConfigRefind(family);
        uint8_t* ch = header ? AudioConfigFind(header, nullptr, kTypeBus, bus) : nullptr;
        // An insert already stored in the first slot is kept.
        if (!ch || AudioConfigFind(header, ch, kTypeInsert, 0)) continue;
        const uint8_t* entry = slot.stereo.first + size_t(n) * size_t(slot.stereo.stride);
        uint8_t r[ins::kFixedSize];
        AudioConfigRecordInit(header, r, kTypeInsert, 0);
        // The head comes from AudioConfigRecordInit and only the rest from the list entry. The
        // plug-in number is written after the copy, so that the copied bytes cannot replace it.
        std::memcpy(r + rec::kHeadSize, entry + rec::kHeadSize, ins::kFixedSize - rec::kHeadSize);
        put_le16(r + ins::kPlugin, uint16_t(n));
        AudioConfigPutRecord(header, ch, r);
    }
}

// Whether the signal leaves the channel in stereo after its insert chain.
bool leaves_in_stereo(uint8_t* header, uint8_t* ch, bool stereo) {
    // The last insert that holds a plug-in decides, and empty ones are passed over: output formats
    // 1 then 2 make a mono channel leave in stereo, 2 then 1 do not. A stereo channel counts as
    // stereo whatever its inserts give.
    int last_out = 0;
    for (int i = 0; i < 127; ++i) {
        const uint8_t* s = AudioConfigFind(header, ch, kTypeInsert, i);
        if (s && int16_t(le16(s + ins::kPlugin)) >= 0) last_out = int8_t(s[ins::kOutFormat]);
    }
    return stereo || last_out >= 2;
}

} // namespace

bool AudioConfigChannelOf(int family, int type, int index, AudioConfigChannelInfo* info) {
    *info = AudioConfigChannelInfo{};
    if (AudioConfig().driver.channel) return AudioConfig().driver.channel(family, type, index, info);
    return engine_channel(family, type, index, info);
}

// The info is cleared before asking, so nothing from an earlier call remains in it. An installed
// callback answers instead of the engine, and if it returns false the engine is not tried.
bool AudioConfigSlotOf(int family, AudioConfigSlotInfo* info) {
    *info = AudioConfigSlotInfo{};
    if (AudioConfig().driver.slot) return AudioConfig().driver.slot(family, info);
    return engine_slot(family, info);
}

// Fields are edited in place and no record changes its size, so the walk can go on from the
// current pointer. Each branch checks the size before it touches a byte, as a stored record may be
// shorter. The EQ and track repairs clear their own trigger, so a second run leaves those records
// alone.
void AudioConfigFixRecordsAfterLoad(uint8_t* header) {
    if (!header) return;
    int family = family_of(header);
    int stereo_outputs = count_of(header, kTypeOutput + kStereo);
    for (uint8_t* r = AudioConfigNextRecord(header, header); r && type_of(r) >= 0;
         r = AudioConfigNextRecord(header, r)) {
        uint32_t size = le32(r + rec::kSize);
        int t = type_of(r);
        if (t == kTypeEq && size >= 27 && r[26] < 1) {
            if (family == 2) r[17] = 6;
            if (family == 0) r[17] = 2;
            r[26] = 1;
        } else if (t == kTypeKind3 && size >= 16) {
            r[15] &= uint8_t(~0x08);
        } else if ((t == kTypeTrack || t == kTypeTrack + kStereo) && size >= chn::kTable &&
                   (r[chn::kLevelFlags] & 0x02)) {
            // Values 90 and 64 become 64 and 90; the flag must go with them, or the next run would
            // swap them back.
            std::swap(r[chn::kVolume], r[chn::kAltVolume]);
            r[chn::kLevelFlags] &= uint8_t(~0x02);
        } else if (t == kTypeOutput + kStereo && size >= chn::kTable && stereo_outputs < 2) {
            // AudioConfigFillFromDriver repeats this for a lone stereo output, because it writes
            // the channel flags anew.
            r[chn::kSolo] &= 0x02;
            put_le32(r + chn::kFlags, le32(r + chn::kFlags) | (1u << 19));
        }
    }
}

// Returns the channel's current address, or the one passed in if the band exists or is not
// permitted. Callers must go on with the result and fetch their header again, because adding a
// band can move the block.
uint8_t* AudioConfigEnsureEqBand(uint8_t* header, uint8_t* channel, int band) {
    if (!header || !channel) return channel;
    if (AudioConfigSubItem(channel, kTypeEq, band) || AudioConfigFind(header, channel, kTypeEq, band))
        return channel;
    int family = family_of(header);
    // The first band needs no permission; a further one needs room for two EQ items and a zero
    // entry in the table. The header's family indexes that table and must be in range.
    if (band > 0 && (header[hdr::kMaxItems + kTypeEq] < 2 || kEqTable[family] > 0)) return channel;
    int ct = type_of(channel), ci = i16(channel + rec::kIndex);
    uint8_t eq[44];
    AudioConfigRecordInit(header, eq, kTypeEq, band);
    AudioConfigPutRecord(header, channel, eq);
    header = AudioConfigRefind(family);
    return AudioConfigFind(header, nullptr, ct, ci);
}

// Works from the outside in: the header's limits, then missing channels, then each channel's
// flags. Many of the helpers can move the block, hence the repeated AudioConfigRefind; the
// caller's own header pointer may be stale on return.
void AudioConfigFillFromDriver(uint8_t* header) {
    if (!header) return;
    int family = AudioConfigFamilyOfBlock(header);
    AudioConfigSlotInfo slot;
    if (family < 0 || !AudioConfigSlotOf(family, &slot)) return;
    // The block is its family's, whatever a damaged family field said.
    put_le16(header + hdr::kFamily, uint16_t(family));
    AudioConfigRebuild(header);
    header = AudioConfigRefind(family);
    if (!header) return;
    AudioConfigFixRecordsAfterLoad(header);
    if (!slot.has_driver) {
        if (le32(header + hdr::kFlags) == 0) put_le32(header + hdr::kFlags, kNoDriverFlags);
        // These 32 bytes are the 16 capacities of two bytes each. The channel records stay in the
        // block.
        std::memset(header + hdr::kCapacities, 0, 32);
        for (int k = 0; k <= 4; ++k)
            if (header[hdr::kMaxItems + uint32_t(k)] < 1)
                header[hdr::kMaxItems + uint32_t(k)] = header[hdr::kSlotsPerKind + uint32_t(k)];
        return;
    }
    put_le32(header + hdr::kFlags, slot.flags);
    if (slot.flags & (1u << 22)) {
        AudioConfigConvertStereoChannels(header);
        header = AudioConfigRefind(family);
        if (!header) return;
    }
    // Counted before any channel is added: only a block that had no mono tracks by now is given EQ
    // bands further down.
    int mono_tracks_before = count_of(header, kTypeTrack);
    for (int k = 0; k < 16; ++k)
        put_le16(header + hdr::kCapacities + 2 * uint32_t(k), uint16_t(slot.capacities[k]));
    // The header keeps each of these limits in one byte: -1 becomes 0 and 300 becomes 255.
    header[hdr::kMaxItems + kTypeSend] = uint8_t(std::clamp<int16_t>(slot.max_sends, 0, 255));
    header[hdr::kMaxItems + kTypeInsert] = uint8_t(std::clamp<int16_t>(slot.max_inserts, 0, 255));
    header[hdr::kMaxItems + kTypeEq] = uint8_t(std::clamp<int16_t>(slot.max_eq, 0, 255));
    if (le16(header + hdr::kCount) == 0) header[hdr::kFilled] = 0;
    // The channels the driver offers; Aux channels start at two mono and one stereo and grow on demand.
    for (int type = 64; type <= 79; ++type) {
        int target = slot.capacities[type - 64];
        if (target <= 0) continue;
        if (type == kTypeAux) target = std::min(target, 2);
        if (type == kTypeAux + kStereo) target = std::min(target, 1);
        // Channels are only added, not removed: a driver with 16 mono Aux channels gives a new
        // block indexes 0 and 1, while a song that has 5 keeps them. A record that is not taken
        // leaves the count unchanged, and the check inside ends the loop.
        while (count_of(header, type) < target) {
            int before = count_of(header, type);
            uint8_t r[132];
            AudioConfigRecordInit(header, r, type, before);
            AudioConfigPutRecord(header, header, r);
            header = AudioConfigRefind(family);
            if (!header || count_of(header, type) <= before) break;
        }
        if (!header) return;
    }
    if (family == config::kDspCardFamily) put_card_bus_effects(slot, header, family);
    header = AudioConfigRefind(family);
    if (!header) return;
    header[hdr::kFilled] = 1;
    AudioConfigRebuild(header);
    header = AudioConfigRefind(family);
    if (!header) return;
    int stereo_outputs = count_of(header, kTypeOutput + kStereo);
    // Type and index are listed instead of pointers, because the loop below can add and delete
    // records and so move the others.
    std::vector<std::pair<int, int>> channels;
    for (uint8_t* r = AudioConfigNextRecord(header, header); r && type_of(r) >= 0;
         r = AudioConfigNextRecord(header, r))
        if (IsChannelType(type_of(r))) channels.push_back({type_of(r), i16(r + rec::kIndex)});
    for (auto [type, index] : channels) {
        uint8_t* ch = AudioConfigFind(header, nullptr, type, index);
        if (!ch || le32(ch + rec::kSize) < chn::kTable) continue;
        uint32_t flags = slot.flags;
        AudioConfigChannelInfo state;
        const bool has_state = AudioConfigChannelOf(family, type, index, &state);
        // The channel's own flags replace those of the slot and are not merged with them; a driver
        // value of 0 leaves the stored one.
        if (has_state) {
            flags = state.flags;
            if (state.driver_value) put_le32(ch + chn::kDriverValue, state.driver_value);
        }
        if (family == config::kDspCardFamily) config::DspCardChannelSetup(family, type, 0);
        if (type == kTypeOutput + kStereo && stereo_outputs <= 1) {
            flags |= 1u << 19;
            ch[chn::kSolo] &= 0x02;
        }
        // Mono tracks without a pan control are the halves of a pair: hard left and right.
        if (type == kTypeTrack && !(flags & (1u << 15)) && has_state) ch[chn::kPan] = (index & 1) ? 127 : 0;
        // 0x48000 is bits 15 and 18, the pan control and the stereo signal.
        if (type & kStereo) flags |= 0x48000;
        // Bit 18 is worked out anew, whatever the driver reported. It must be settled before the
        // test below that gives a pan control to channels with a stereo signal.
        bool stereo_signal =
            leaves_in_stereo(header, ch, (type & kStereo) || (ch[chn::kMode] == 1 && (flags & (1u << 7)))) ||
            ((type & ~kStereo) == kTypeBus && family == 7);
        if (stereo_signal)
            flags |= 1u << 18;
        else
            flags &= ~(1u << 18);
        if ((slot.slot_flags & (1u << 26)) && (flags & (1u << 18))) flags |= 1u << 15;
        // Stored before the steps that add or delete records, since the channel pointer may be
        // stale after them.
        put_le32(ch + chn::kFlags, flags);
        if ((type & ~kStereo) == kTypeInstrument && state.name[0]) {
            // The driver names its instrument channels; the flag character stays in front.
            std::memset(ch + chn::kName + 1, 0, chn::kNameSize - 1);
            // A name longer than 14 characters is cut.
            std::memcpy(ch + chn::kName + 1, state.name, strnlen(state.name, kDriverNameMax));
        }
        if (family == kRecorderFamily && (type & ~kStereo) == kTypeBus) {
            // The recorder's busses have no plug-in slot of their own.
            if (uint8_t* first = AudioConfigFind(header, ch, kTypeInsert, 0)) {
                AudioConfigDeleteRecord(header, ch, first);
                header = AudioConfigRefind(family);
                if (!header) return;
                ch = AudioConfigFind(header, nullptr, type, index);
                if (!ch) continue;
            }
        }
        if ((flags & (1u << 29)) && (family == 0 || family == 2) && mono_tracks_before == 0) {
            ch = AudioConfigEnsureEqBand(header, ch, 0);
            header = AudioConfigRefind(family);
            if (ch && header) AudioConfigEnsureEqBand(header, ch, 1);
            header = AudioConfigRefind(family);
            if (!header) return;
        }
    }
    header = AudioConfigRefind(family);
    if (!header) return;
    AudioConfigSetUpMetronome(slot, header);
    header = AudioConfigRefind(family);
    if (header && (slot.slot_flags & (1u << 26))) AudioConfigCheckPlugins(slot, header, nullptr);
}

} // namespace mizar::audio::config
