/*
 * Keeps the environment's layer table, a score object made of equally sized entries whose first
 * bytes hold the table's size. EnvLayerTable finds the table and refreshes the shared entry count,
 * so it has to run before the count is used and again after a resize. Creating, trimming and
 * deleting resize the table through one helper. Inserting or deleting a layer in the middle also
 * starts a job that lets the objects' layer numbers follow.
 */
#include "environment/env_layers.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_multi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::environment {

using platform::le16;
using platform::put_le16;

namespace {

constexpr const char* kAlertObjectsLeft =
    "[1][There are still objects in|this layer. Delete Objects?][Cancel|Delete]";
constexpr const char* kAlertReserved = "[1]['All Objects' and 'Global Objects'|are reserved Layers!][Cancel]";

// Valid only since the latest EnvLayerTable call; 0 when there is no usable table.
int g_count = 0;

// Resizes the table by `delta` bytes at byte `at` of it; false when the arena refused.
bool shift_table(song::SongArena* s, song::Addr table, uint32_t at, int32_t delta) {
    // At least one entry must remain, since the size word lies in entry 0, and the size must fit a
    // signed 16-bit word. The shared count is not updated here.
    const int32_t size = int16_t(le16(s->ptr(table)));
    if (size + delta < int32_t(layer::kEntry) || size + delta > 0x7FFF) return false;
    song::SongChange lock;
    if (song::Failed(song::ArenaShiftData(table + at, delta))) return false;
    put_le16(s->ptr(table), uint16_t(size + delta));
    return true;
}

} // namespace

song::Addr EnvLayerTable() {
    g_count = 0;
    song::SongArena* s = song::CurrentSong();
    if (!s || song::ObjectSlotState(s, song::kTableScoreObjects, layer::kRecord) > 1) return 0;
    const song::Addr a = song::SongTableLookupInSong(s, song::kTableScoreObjects, layer::kRecord);
    if (!a) return 0;
    const int32_t size = int16_t(le16(s->ptr(a)));
    // The size word never reaches past the object's own bytes.
    const int32_t extent = song::ObjectByteSize(s, a);
    g_count = std::max(0, std::min(size, extent > 0 ? extent : size)) / int32_t(layer::kEntry);
    return g_count ? a : 0;
}

int EnvLayerCount() {
    EnvLayerTable();
    return g_count;
}

// The pointer leads straight into the song's memory, so fetch it again after anything that can
// shift data.
uint8_t* EnvLayerEntry(int n) {
    const song::Addr a = EnvLayerTable();
    if (!a || n < 0 || n >= g_count) return nullptr;
    return song::CurrentSong()->ptr(a + uint32_t(n) * layer::kEntry);
}

std::string EnvLayerName(int n) {
    const uint8_t* e = EnvLayerEntry(n);
    if (!e) return {};
    const char* name = reinterpret_cast<const char*>(e + layer::kName);
    return std::string(name, strnlen(name, layer::kNameBytes));
}

int EnvCreateLayer(int position) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = EnvLayerTable();
    if (!a) return -1;
    // A position outside the table means append. If the table is too short to reach the first free
    // layer, the call fails rather than leave a gap.
    if (position < 0 || position >= g_count) position = g_count;
    position = std::max(position, layer::kFirstFree);
    if (position > g_count) return -1;
    const uint32_t at = uint32_t(position) * layer::kEntry;
    // Entry 0 shares its size word with the record; a new entry never lies before entry 2.
    if (!shift_table(s, a, at, int32_t(layer::kEntry))) return -1;
    uint8_t* e = s->ptr(a + at);
    std::memset(e, 0, layer::kEntry);
    std::memcpy(e + layer::kName, "(unnamed)", 9);
    EnvLayerTable();
    return position;
}

// The stored name starts with a space, followed by at most kUserNameChars characters; the rest of
// the field is zero.
void EnvSetLayerName(int n, const char* name) {
    uint8_t* e = EnvLayerEntry(n);
    if (!e || !name) return;
    uint8_t* field = e + layer::kName;
    std::memset(field, 0, layer::kNameBytes);
    field[0] = ' ';
    std::memcpy(field + 1, name, strnlen(name, layer::kUserNameChars));
}

int EnvHighestUsedLayer() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    // Starting at 0 means that negative layer numbers have no effect and an empty environment
    // gives 0.
    int highest = 0;
    const int32_t end = int32_t(song::TableByteSize(song::kTableEnvironment));
    for (int32_t n = 4; n < end; n += 4) {
        const int state = EnvObjectSlotState(n);
        // State 3 marks the end of the table, while other nonzero states are just slots to skip.
        if (state == 3) break;
        if (state != 0) continue;
        if (const song::Addr o = EnvObjectOfSong(s, n))
            highest = std::max<int>(highest, int16_t(le16(s->ptr(o) + envobj::kLayer)));
    }
    return highest;
}

int EnvEnsureLayerExists() {
    const int highest = EnvHighestUsedLayer();
    int added = 0;
    // EnvLayerTable stands before the comparison because it refreshes the count. With highest
    // layer 5 and four entries, two are added, giving layers 0 to 5.
    while (added < layer::kMostAppended && EnvLayerTable() && g_count <= highest) {
        if (EnvCreateLayer(-1) < 0) break;
        ++added;
    }
    return added;
}

int EnvTrimLayerTable() {
    const song::Addr a = EnvLayerTable();
    if (!a) return 0;
    // Leaves nine spare entries behind the highest used layer. With highest 3 and 30 entries, 13
    // stay and 17 go; tables of up to 20 entries are left alone.
    const int keep = EnvHighestUsedLayer() + 10;
    if (g_count < 21 || g_count <= keep) return 0;
    const int removed = g_count - keep;
    if (!shift_table(song::CurrentSong(), a, uint32_t(keep) * layer::kEntry,
                     -removed * int32_t(layer::kEntry)))
        return 0;
    EnvLayerTable();
    return removed;
}

// Returns 0 once the layer is gone and -1 if it is reserved, out of range, kept by the user or the
// table could not shrink.
int EnvDeleteLayer(int n) {
    if (n == 0 || n == 1) {
        app::ShowAlert(1, kAlertReserved);
        return -1;
    }
    if (!EnvLayerTable() || n < 0 || n >= g_count) return -1;
    EnvTrimLayerTable();
    song::SongArena* s = song::CurrentSong();
    // Counts the objects on layer n. With `select` it also makes them the only selected ones among
    // the occupied slots.
    auto on_layer = [&](bool select) {
        int count = 0;
        const int32_t end = int32_t(song::TableByteSize(song::kTableEnvironment));
        for (int32_t k = 4; k < end && EnvObjectSlotState(k) != 3; k += 4)
            if (EnvObjectSlotState(k) == 0)
                if (const song::Addr o = EnvObjectOfSong(s, k)) {
                    uint8_t* p = s->ptr(o);
                    const bool here = int16_t(le16(p + envobj::kLayer)) == n;
                    count += here;
                    if (select) p[envobj::kState] = here ? 1 : 0;
                }
        return count;
    };
    // The first pass only counts, so Cancel leaves the selection as it was.
    if (on_layer(false)) {
        if (app::ShowAlert(1, kAlertObjectsLeft) != 2) return -1;
        on_layer(true);
        // The override applies to this one call and must return to -1 afterwards.
        EnvMulti().layer_override = n;
        EnvClearCables(true);
        EnvMulti().layer_override = -1;
    }
    // Trimming and clearing can move the table, so it is looked up again. If trimming already
    // removed entry n, there is nothing left to cut.
    const song::Addr a = EnvLayerTable();
    if (!a || n >= g_count) return 0;
    if (!shift_table(song::CurrentSong(), a, uint32_t(n) * layer::kEntry, -int32_t(layer::kEntry))) return -1;
    // Entries behind n have moved down by one, and their objects must follow: deleting layer 5
    // passes 6 and -1.
    EnvMulti().value = n + 1;
    EnvMulti().delta = -1;
    ginstMulti(job::kMoveLayers);
    EnvLayerTable();
    return 0;
}

int EnvInsertLayer(int n) {
    n = std::max(n, layer::kFirstFree);
    const int made = EnvCreateLayer(n);
    if (made < 0) return -1;
    // Uses the position really taken, which may differ from the one asked for. Objects from that
    // layer upward have to move up by one.
    EnvMulti().value = made;
    EnvMulti().delta = 1;
    ginstMulti(job::kMoveLayers);
    return made;
}

} // namespace mizar::environment
