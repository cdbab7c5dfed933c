/*
 * Copies one layer from another song into the current one. The source layer's objects are marked
 * through their state bytes in the other song, the merge then takes them over onto a target layer,
 * and that layer gets the source's name. The count and name queries read the other song's layer
 * table through the same bounds-checked lookup as the import.
 */
#include "app/platform/alert.h"
#include "environment/env_layers.h"
#include "environment/env_merge.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

#include <algorithm>
#include <cstring>

namespace mizar::environment {

namespace {

constexpr const char* kAlertAlready =
    "[1][This Layer has been|already imported!|Press 'Exit' to exit the|Import Dialog.][OK]";

// The layer table of another song and its entry count, read within the object's bytes.
const uint8_t* layer_table(song::SongArena* s, int* count) {
    *count = 0;
    if (!s || song::ObjectSlotState(s, song::kTableScoreObjects, layer::kRecord) > 1) return nullptr;
    const song::Addr a = song::SongTableLookupInSong(s, song::kTableScoreObjects, layer::kRecord);
    if (!a || !s->contains(a + 1)) return nullptr;
    // The size word is signed, so a value from 0x8000 up turns negative and ends as a count of 0.
    // The division drops an incomplete last entry.
    const int32_t size = int16_t(platform::le16(s->ptr(a)));
    const int32_t extent = song::ObjectByteSize(s, a);
    *count = std::max(0, std::min(size, extent > 0 ? extent : 0)) / int32_t(layer::kEntry);
    return *count ? s->ptr(a) : nullptr;
}

} // namespace

int EnvLayerCountOfSong(song::SongArena* other) {
    int count = 0;
    layer_table(other, &count);
    return count;
}

std::string EnvLayerNameOfSong(song::SongArena* other, int n) {
    int count = 0;
    const uint8_t* t = layer_table(other, &count);
    if (!t || n < 0 || n >= count) return {};
    const char* name = reinterpret_cast<const char*>(t + uint32_t(n) * layer::kEntry + layer::kName);
    // A name may fill its field without a terminator, hence the bounded length.
    return std::string(name, strnlen(name, layer::kNameBytes));
}

// Returns the layer that received the objects, or -1. The caller keeps `mask` between calls, and
// it is what stops a layer from being imported twice.
int EnvImportLayer(song::SongArena* other, int source, int target, uint32_t& mask) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !other || other == s || source < 0) return -1;
    if (!EnvLayerTable()) {
        app::ShowAlert(1, "[1][No Layers available][Exit]");
        return -1;
    }
    const uint32_t bit = 1u << (uint32_t(source) % 32);
    if (mask & bit) {
        app::ShowAlert(1, kAlertAlready);
        return -1;
    }
    mask |= bit;
    // In the other song exactly the objects of the source layer are selected.
    const song::Addr start = song::TableStart(other, song::kTableEnvironment),
                     end = song::TableEnd(other, song::kTableEnvironment);
    // Object numbers are byte offsets into the table, four per slot, with the first object at 4.
    for (int32_t n = 4; start + uint32_t(n) < end; n += 4) {
        if (song::ObjectSlotState(other, song::kTableEnvironment, n) != 0) continue;
        const song::Addr a = EnvObjectOfSong(other, n);
        if (!a || !other->contains(a + envobj::kMinCableOffset)) continue;
        uint8_t* o = other->ptr(a);
        // Objects with a negative state byte keep it and are not selected.
        if (int8_t(o[envobj::kState]) < 0) continue;
        o[envobj::kState] = int16_t(platform::le16(o + envobj::kLayer)) == source ? 1 : 0;
    }
    // A target that is reserved or outside the table means a new layer at the end.
    if (target < layer::kFirstFree || target >= EnvLayerCount()) target = EnvCreateLayer(-1);
    if (target < 0) return -1;
    const int merged = EnvMergeObjectsFromSong(other, kMergeRenumber, target);
    // The target takes the source layer's name as it is stored.
    if (uint8_t* e = EnvLayerEntry(target)) {
        const std::string name = EnvLayerNameOfSong(other, source);
        if (!name.empty()) {
            std::memset(e + layer::kName, 0, layer::kNameBytes);
            // Copying one byte less than the field leaves the zero from the memset as terminator.
            std::memcpy(e + layer::kName, name.data(), std::min<size_t>(name.size(), layer::kNameBytes - 1));
        }
    }
    if (auto post = song::SongModel().services.post_message) post(514, 0, 0);
    return merged >= 0 ? target : -1;
}

} // namespace mizar::environment
