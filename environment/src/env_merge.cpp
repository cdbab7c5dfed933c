#include "environment/env_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_layers.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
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
constexpr int32_t kPasteStep = 12, kPasteTries = 8, kMostPosition = 32000;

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

namespace {

// Whether object n of the current song is the one `other` holds under that number: the same type
// and name. A cable or reference to it can then stay when the object it leaves from is copied.
bool same_object_here(song::SongArena* other, int32_t n) {
    if (n <= 0) return false;
    song::SongArena* s = song::CurrentSong();
    const Addr a = EnvObjectOfSong(s, n), b = EnvObjectOfSong(other, n);
    if (!a || !b || song::ObjectByteSize(s, a) < int32_t(envobj::kIcon) ||
        song::ObjectByteSize(other, b) < int32_t(envobj::kIcon))
        return false;
    const uint8_t *mine = s->ptr(a), *theirs = other->ptr(b);
    return mine[envobj::kType] == theirs[envobj::kType] &&
           std::memcmp(mine + envobj::kName, theirs + envobj::kName, envobj::kIcon - envobj::kName) == 0;
}

// A copy of object n of `other` under a new number (the fixed objects 12 to 24 keep theirs when it
// is free), marked as merged; its number, or -1 when it did not fit.
int32_t merge_one(song::SongArena* other, int32_t n, int layer) {
    song::SongArena* s = song::CurrentSong();
    const int32_t size = song::ObjectByteSize(other, EnvObjectOfSong(other, n));
    const bool fixed = n >= kFixedFirst && n <= kFixedLast && EnvObjectSlotState(n) != 0;
    ++song::SongModel().alerts_quiet;
    Addr slot = EnvCreateObject(kEnvTypeInstrument, -1, fixed ? n : -1, size);
    --song::SongModel().alerts_quiet;
    if (!slot) return -1;
    const int32_t to = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* dst = bytes_of(s, to);
    if (!dst) return -1;
    std::memcpy(dst, bytes_of(other, n), size_t(size));
    if (layer != -1) put_le16(dst + envobj::kLayer, uint16_t(layer));
    put_le16(dst + kLink, 0);
    put_le16(dst + kOldNumber, uint16_t(n));
    dst[envobj::kFlags138] |= kMergedFlag;
    return to;
}

bool copyable(song::SongArena* other, int32_t n) {
    const Addr a = EnvObjectOfSong(other, n);
    const int32_t size = a ? song::ObjectByteSize(other, a) : 0;
    return size >= int32_t(envobj::kMinCableOffset) && size <= 0x7fff;
}

// The subchannel objects of a merged Multi Instr. come along, their first cable on the copy.
bool merge_subchannels(song::SongArena* other, Moved multi, int other_end, std::vector<Moved>& moved) {
    const uint8_t* m = bytes_of(other, multi.from);
    if (!m || m[envobj::kType] != kEnvTypeMultiInstrument || le16(m) < kMultiChannelsUsed + 2) return true;
    const uint16_t used = le16(m + kMultiChannelsUsed);
    const int layer = le16s(m + envobj::kLayer);
    for (int32_t n = 4; n < other_end; n += 4) {
        const uint8_t* p = bytes_of(other, n);
        if (!IsSubchannelObject(p, multi.from) || !(used & (1u << p[envobj::kChannel])) ||
            !copyable(other, n))
            continue;
        const int32_t to = merge_one(other, n, layer);
        if (to < 0) return false;
        moved.push_back({n, to});
    }
    return true;
}

// Cables and alias references of the merged objects follow the objects to their new numbers. One
// to an object that did not come along keeps its number, unless `only_same` asks that it lead to
// the same object here: then the cable goes and the reference is cleared.
void renumber_merged(song::SongArena* other, const std::vector<Moved>& moved, bool only_same) {
    for (const Moved& m : moved) {
        uint8_t* o = bytes_of(song::CurrentSong(), m.to);
        if (!o) continue;
        std::vector<uint32_t> gone;
        const uint32_t size = uint32_t(le16s(o));
        for (uint32_t off = le16(o + envobj::kCableOffset); off + envobj::kCableRecord <= size;
             off += envobj::kCableRecord) {
            if (o[off + 2] & cable::kInside) continue;
            const int16_t dest = le16s(o + off);
            if (dest < 0) break;
            const int32_t to = renumbered(moved, dest);
            if (to >= 0)
                put_le16(o + off, uint16_t(to));
            else if (only_same && dest > 0 && !same_object_here(other, dest))
                gone.push_back(off);
        }
        if (o[envobj::kType] == kEnvTypeAlias)
            for (uint32_t at : {kAliasFirst, kAliasSecond}) {
                const int32_t to = renumbered(moved, le16s(o + at));
                if (to >= 0)
                    put_le16(o + at, uint16_t(to));
                else if (only_same && !same_object_here(other, le16s(o + at)))
                    put_le16(o + at, 0);
            }
        // From the last, so the offsets before stay where they are.
        for (auto at = gone.rbegin(); at != gone.rend(); ++at)
            EnvValidateCable(m.to, *at);
    }
}

int merge_objects(song::SongArena* other, int flags, int layer, std::vector<Moved>& shown) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !other || other == s) return 0;
    std::vector<Moved> moved;
    const int32_t other_end = [&] {
        Addr a = song::TableStart(other, song::kTableEnvironment),
             b = song::TableEnd(other, song::kTableEnvironment);
        return b > a ? int32_t(b - a) : 0;
    }();
    for (int32_t n = 4; n < other_end; n += 4) {
        const uint8_t* src = bytes_of(other, n);
        if (!src) continue;
        const int8_t state = int8_t(src[envobj::kState]);
        if (state < 0 || (!(flags & kMergeAll) && state <= 0) || !copyable(other, n)) continue;
        const int32_t to = merge_one(other, n, layer);
        if (to < 0) {
            app::ShowAlert(1, kAlertNoMemory);
            break;
        }
        moved.push_back({n, to});
        shown.push_back({n, to});
        if (!merge_subchannels(other, moved.back(), other_end, moved)) {
            app::ShowAlert(1, kAlertNoMemory);
            break;
        }
    }
    if (flags & kMergeRenumber) renumber_merged(other, moved, (flags & kMergeOnlySame) != 0);
    // The pass is over: the marks of the merge go.
    for (const Moved& m : moved)
        if (uint8_t* o = bytes_of(s, m.to)) {
            o[envobj::kFlags138] &= uint8_t(~kMergedFlag);
            put_le16(o + kOldNumber, 0xffff);
        }
    EnvObjects().refresh_request = true;
    if (!shown.empty() && !(flags & kMergeQuiet))
        if (auto f = EnvCables().post_message) f(kMessageObjects);
    return int(shown.size());
}

void move_objects(const std::vector<int32_t>& objects, int32_t dx, int32_t dy) {
    for (int32_t n : objects)
        if (uint8_t* o = bytes_of(song::CurrentSong(), n)) {
            put_le16(o + envobj::kX,
                     uint16_t(std::clamp<int32_t>(le16s(o + envobj::kX) + dx, 0, kMostPosition)));
            put_le16(o + envobj::kY,
                     uint16_t(std::clamp<int32_t>(le16s(o + envobj::kY) + dy, 0, kMostPosition)));
        }
}

} // namespace

int EnvMergeObjectsFromSong(song::SongArena* other, int flags, int layer) {
    std::vector<Moved> shown;
    return merge_objects(other, flags, layer, shown);
}

std::vector<EnvMerged> EnvMergeObjectsNumbered(song::SongArena* other, int flags, int layer) {
    std::vector<Moved> shown;
    merge_objects(other, flags, layer, shown);
    std::vector<EnvMerged> out;
    for (const Moved& m : shown)
        out.push_back({m.from, m.to});
    return out;
}

int EnvClipboardKeepShown(song::SongArena* clipboard, int layer) {
    int kept = 0;
    const int32_t end = [&] {
        Addr a = song::TableStart(clipboard, song::kTableEnvironment),
             b = song::TableEnd(clipboard, song::kTableEnvironment);
        return b > a ? int32_t(b - a) : 0;
    }();
    for (int32_t n = 4; n < end; n += 4) {
        uint8_t* o = bytes_of(clipboard, n);
        if (!o || int8_t(o[envobj::kState]) <= 0) continue;
        const int16_t on = le16s(o + envobj::kLayer);
        if (layer > 0 && on != layer && on != 1)
            o[envobj::kState] = 0;
        else
            ++kept;
    }
    return kept;
}

namespace {

// The common part of the pastes: the song's own selection goes, the clipboard's selected objects
// come in selected (on `layer` when above 1, else on their own layers, which get entries). The
// copies' numbers, a Multi Instr.'s subchannel objects left out.
std::vector<int32_t> paste_selected(song::SongArena* clipboard, int layer, std::vector<Moved>& shown) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !clipboard || clipboard == s) return {};
    for (int32_t n = 4; n < table_end(); n += 4)
        if (uint8_t* o = bytes_of(s, n))
            if (int8_t(o[envobj::kState]) > 0) o[envobj::kState] = 0;
    EnvFindCableAt(-1, kCableDeselectQuiet);
    if (merge_objects(clipboard, kMergeRenumber | kMergeOnlySame | kMergeQuiet, layer > 1 ? layer : -1,
                      shown) == 0)
        return {};
    if (layer <= 1) EnvEnsureLayerExists();
    std::vector<int32_t> objects;
    for (const Moved& m : shown) {
        objects.push_back(m.to);
        if (uint8_t* o = bytes_of(s, m.to)) o[envobj::kState] = 1;
    }
    return objects;
}

} // namespace

int EnvPasteObjectsOnLayer(song::SongArena* clipboard, int layer, int32_t left, int32_t top) {
    std::vector<Moved> shown;
    const std::vector<int32_t> objects = paste_selected(clipboard, layer, shown);
    if (objects.empty()) return 0;
    // Where the copies would meet objects already there (their originals, say), they step down
    // and to the right, a few times, until they stand clear; else they go together to the first
    // free place from the shown area's top left, and with none one step shows them apart.
    int steps = 0;
    while (steps < kPasteTries && EnvObjectsMeetOthers(objects.data(), int(objects.size()))) {
        move_objects(objects, kPasteStep, kPasteStep);
        ++steps;
    }
    if (steps == kPasteTries && EnvObjectsMeetOthers(objects.data(), int(objects.size()))) {
        move_objects(objects, -kPasteStep * (kPasteTries - 1), -kPasteStep * (kPasteTries - 1));
        EnvMoveGroupToFreePlace(objects.data(), int(objects.size()), left, top);
    }
    if (auto f = EnvCables().post_message) f(kMessageObjects);
    return int(objects.size());
}

std::vector<EnvMerged> EnvPasteObjectsMoved(song::SongArena* clipboard, int layer, int32_t dx, int32_t dy) {
    std::vector<Moved> shown;
    const std::vector<int32_t> objects = paste_selected(clipboard, layer, shown);
    std::vector<EnvMerged> out;
    if (objects.empty()) return out;
    // Where they were let go, whatever stands there: the user chose the place.
    move_objects(objects, dx, dy);
    for (const Moved& m : shown)
        out.push_back({m.from, m.to});
    if (auto f = EnvCables().post_message) f(kMessageObjects);
    return out;
}

int EnvPasteObjects(song::SongArena* clipboard) {
    return EnvPasteObjectsOnLayer(clipboard, -1, 0, 0);
}

} // namespace mizar::environment
