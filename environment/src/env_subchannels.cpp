/*
 * Finds the instrument objects that act as subchannels of a multi instrument, and keeps that multi
 * instrument's mask of channels in use. A subchannel belongs to the object its first cable leads
 * to, so the ownership test reads the cable list, and the channel scan applies that test to the
 * environment table. Object numbers are byte offsets into that table, four to an entry.
 */
#include "environment/env_subchannels.h"

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::environment {

namespace {

uint8_t* object_of(song::SongArena* s, int32_t n) {
    const song::Addr a = s ? EnvObjectOfSong(s, n) : 0;
    return a ? s->ptr(a) : nullptr;
}

} // namespace

// The destination is the first cable record's leading signed word. The list must start at or past
// kMinCableOffset and leave two bytes inside the object; otherwise the answer is -1.
int32_t SubchannelMulti(const uint8_t* p) {
    if (!p || p[envobj::kType] != kEnvTypeInstrument) return -1;
    const uint16_t size = platform::le16(p), cable = platform::le16(p + envobj::kCableOffset);
    if (cable < envobj::kMinCableOffset || cable + 2u > size) return -1;
    return platform::le16s(p + cable);
}

// A negative `multi` accepts a subchannel of whichever object its cable names.
bool IsSubchannelObject(const uint8_t* p, int32_t multi) {
    if (!p || p[envobj::kState] != kSubchannelState || int8_t(p[envobj::kChannel]) < 0 ||
        p[envobj::kChannel] > 15)
        return false;
    const int32_t to = SubchannelMulti(p);
    return to >= 0 && (multi < 0 || to == multi);
}

int32_t MultiInstrChannelTracks(int32_t multi, int flags) {
    song::SongArena* s = song::CurrentSong();
    uint8_t* m = object_of(s, multi);
    if (!m || m[envobj::kType] != kEnvTypeMultiInstrument || platform::le16(m) < kMultiChannelsUsed + 2)
        return -1;
    const uint16_t selection = platform::le16(m + kMultiSelection);
    const bool every = flags & kScanEvery, second = flags & kScanSecond;
    uint16_t met = platform::le16(m + kMultiChannelsUsed);
    // A full scan builds the mask afresh, so bits from an earlier scan must not count as channels
    // already met.
    if (selection == 0 || every) met = 0;
    const int32_t table = int32_t(song::TableByteSize(song::kTableEnvironment));
    int32_t result = -1;
    bool done = false;
    const int first = flags & kScanFirstMask;
    const int last = (flags & kScanOnlyFirst) ? first : 15;
    for (int c = first; c <= last && !done; ++c) {
        if (!every && !(selection & (1u << c))) continue;
        for (int32_t n = 0; n < table; n += 4) {
            const uint8_t* p = object_of(s, n);
            if (!IsSubchannelObject(p, multi) || p[envobj::kChannel] != c) continue;
            if (!every) {
                result = n;
                done = true;
                break;
            }
            if (p[envobj::kFlags138] & 1) break; // a hidden one ends its subchannel
            // The channel's bit was set by an earlier object of this same scan, so this one is its
            // second.
            if (second && (met & (1u << c))) {
                result = n;
                done = true;
                break;
            }
            met = uint16_t(met | (1u << c));
            if (!second) {
                // The first object is the answer; the scan goes on to rebuild the in-use mask.
                if (result < 0) result = n;
                break;
            }
        }
    }
    // Written back after a full scan or an empty selection; a lookup among selected channels
    // leaves the stored mask alone.
    if (every || selection == 0) platform::put_le16(m + kMultiChannelsUsed, met);
    return result;
}

} // namespace mizar::environment
