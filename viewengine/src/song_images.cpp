#include "viewengine/song_images.h"

#include <algorithm>
#include <cstring>

#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::view {

using namespace mizar::song;

namespace {
constexpr int kAudioFamilies = 13;
} // namespace

// Empty environment slots share the table's first object instead of the null object.
bool IsPlaceholderSlot(SongArena* s, uint32_t table, int32_t n) {
    if (table != kTableEnvironment || n == 0) return false;
    Addr slot = SlotAddressInSong(s, table, n), slot0 = SlotAddressInSong(s, table, 0);
    return slot && slot0 && ReadU32(s, slot) == ReadU32(s, slot0);
}

bool ObjectImagePresent(SongArena* s, uint32_t table, int32_t n) {
    return ObjectSlotState(s, table, n) <= 1 && !IsPlaceholderSlot(s, table, n);
}

// Makes object dest_n of the current song a byte image of `from`'s object n (deleting it when
// `from` has none). False when the song had no room or the source object is unreadable.
bool CopyObjectImage(SongArena* from, uint32_t table, int32_t n, int32_t dest_n) {
    SongModelState& m = SongModel();
    SongArena* s = CurrentSong();
    if (!ObjectImagePresent(from, table, n)) {
        if (ObjectImagePresent(s, table, dest_n)) seqdelete(table, dest_n);
        return true;
    }
    Addr src = SongTableLookupInSong(from, table, n);
    int32_t size = ObjectByteSize(from, src);
    if (size < 2 || uint64_t(src) + uint32_t(size) > from->end()) return false;
    if (!ObjectImagePresent(s, table, dest_n)) {
        if (IsPlaceholderSlot(s, table, dest_n))
            WriteU32(s, SlotAddressInSong(s, table, dest_n), NullObject(s));
        Addr a = SongObjectGetOrCreate(table, dest_n, size);
        if (!a || a == NullObject(s) || ObjectSlotState(s, table, dest_n) > 1) {
            m.out_of_memory = true;
            return false;
        }
    }
    Addr dst = SongTableLookup(table, dest_n);
    int32_t have = ObjectByteSize(s, dst);
    if (have != size) {
        SongChange lock;
        uint32_t r = ArenaShiftData(dst + uint32_t(std::min(have, size)), size - have);
        if (Failed(r)) {
            m.out_of_memory = true;
            return false;
        }
        dst = SongTableLookup(table, dest_n);
    }
    std::memcpy(s->ptr(dst), from->ptr(src), uint32_t(size));
    if (table == kTableSequences && SongModel().services.score_sequence_data_copy)
        SongModel().services.score_sequence_data_copy(from, n, dest_n);
    m.edit.structure_changed = true;
    return true;
}

int32_t TableSlotBytes(SongArena* s, uint32_t table) {
    if (!s) return 0;
    Addr a = TableStart(s, table), b = TableEnd(s, table);
    return b > a ? int32_t(b - a) : 0;
}

// Makes the current song's whole table an image of `from`'s.
bool CopyTableImage(SongArena* from, uint32_t table) {
    int32_t end = std::max(TableSlotBytes(from, table), TableSlotBytes(CurrentSong(), table));
    for (int32_t n = 0; n < end; n += 4)
        if (!CopyObjectImage(from, table, n, n)) return false;
    return true;
}

int32_t AudioConfigKey(int family) {
    return 32 + 4 * family + (family > 9 ? 48 : 0);
}
AudioConfigCopyFn& AudioConfigCopyHook() {
    static AudioConfigCopyFn hook = nullptr;
    return hook;
}

bool CopyAudioConfigImage(SongArena* from) {
    if (AudioConfigCopyHook()) return AudioConfigCopyHook()(from) >= 0;
    for (int f = 0; f < kAudioFamilies; ++f)
        if (!CopyObjectImage(from, kTableScoreObjects, AudioConfigKey(f), AudioConfigKey(f))) return false;
    return true;
}

} // namespace mizar::view
