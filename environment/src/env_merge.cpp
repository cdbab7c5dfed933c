#include "environment/env_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::environment {

using platform::le16;
using platform::le16s;
using platform::put_le16;
using song::Addr;

namespace {

constexpr const char* kAlertNoMemory = "[1][Not enough memory to copy instrument.][Cancel]";
constexpr uint32_t kLink = 140, kOldNumber = 134, kAliasFirst = 142, kAliasSecond = 144;
constexpr uint8_t kMergedFlag = 0x08;
constexpr int32_t kFixedFirst = 12, kFixedLast = 24;
constexpr int kMessageObjects = 66;

int32_t table_end() {
    return int32_t(song::TableByteSize(song::kTableEnvironment));
}

uint8_t* bytes_of(song::SongArena* s, int32_t n) {
    Addr a = EnvObjectOfSong(s, n);
    return a ? s->ptr(a) : nullptr;
}

struct Moved {
    int32_t from, to;
};

int32_t renumbered(const std::vector<Moved>& moved, int32_t old) {
    for (const Moved& m : moved)
        if (m.from == old) return m.to;
    return -1;
}

} // namespace

int EnvMergeObjectsFromSong(song::SongArena* other, int flags, int layer) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !other || other == s) return 0;
    std::vector<Moved> moved;
    const int32_t other_end = [&] {
        Addr a = song::TableStart(other, song::kTableEnvironment), b = song::TableEnd(other, song::kTableEnvironment);
        return b > a ? int32_t(b - a) : 0;
    }();
    {
        for (int32_t n = 4; n < other_end; n += 4) {
            const uint8_t* src = bytes_of(other, n);
            if (!src) continue;
            const int8_t state = int8_t(src[envobj::kState]);
            if (state < 0 || (!(flags & kMergeAll) && state <= 0)) continue;
            const int32_t size = song::ObjectByteSize(other, EnvObjectOfSong(other, n));
            if (size < int32_t(envobj::kMinCableOffset) || size > 0x7fff) continue;
            // The click and the input objects keep their numbers where those are free.
            const bool fixed = n >= kFixedFirst && n <= kFixedLast && EnvObjectSlotState(n) != 0;
            ++song::SongModel().alerts_quiet;
            Addr slot = EnvCreateObject(kEnvTypeInstrument, -1, fixed ? n : -1, size);
            --song::SongModel().alerts_quiet;
            if (!slot) {
                app::ShowAlert(1, kAlertNoMemory);
                break;
            }
            const int32_t to = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
            uint8_t* dst = bytes_of(s, to);
            if (!dst) break;
            std::memcpy(dst, bytes_of(other, n), size_t(size));
            if (layer != -1) put_le16(dst + envobj::kLayer, uint16_t(layer));
            put_le16(dst + kLink, 0);
            put_le16(dst + kOldNumber, uint16_t(n));
            dst[envobj::kFlags138] |= kMergedFlag;
            moved.push_back({n, to});
        }
    }
    // Cables among the merged objects follow them to their new numbers; a cable to an object that
    // did not come along keeps its number.
    for (const Moved& m : moved) {
        uint8_t* o = bytes_of(s, m.to);
        if (!o) continue;
        if ((flags & kMergeRenumber)) {
            const uint32_t size = uint32_t(le16s(o));
            for (uint32_t off = le16(o + envobj::kCableOffset); off + envobj::kCableRecord <= size;
                 off += envobj::kCableRecord) {
                if (o[off + 2] & cable::kInside) continue;
                const int32_t to = renumbered(moved, le16s(o + off));
                if (to >= 0) put_le16(o + off, uint16_t(to));
            }
            if (o[envobj::kType] == kEnvTypeAlias)
                for (uint32_t at : {kAliasFirst, kAliasSecond}) {
                    const int32_t to = renumbered(moved, le16s(o + at));
                    if (to >= 0) put_le16(o + at, uint16_t(to));
                }
        }
        // The pass is over: the marks of the merge go.
        o[envobj::kFlags138] &= uint8_t(~kMergedFlag);
        put_le16(o + kOldNumber, 0xffff);
    }
    EnvObjects().refresh_request = true;
    if (!moved.empty() && !(flags & kMergeQuiet))
        if (auto f = EnvCables().post_message) f(kMessageObjects);
    return int(moved.size());
}

int EnvPasteObjects(song::SongArena* clipboard) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !clipboard) return 0;
    for (int32_t n = 4; n < table_end(); n += 4)
        if (uint8_t* o = bytes_of(s, n))
            if (int8_t(o[envobj::kState]) > 0) o[envobj::kState] = 0;
    return EnvMergeObjectsFromSong(clipboard, kMergeRenumber, -1);
}

} // namespace mizar::environment
