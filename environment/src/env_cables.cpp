/*
 * Selects, inserts and removes the cables of environment objects. Each object ends in a list of
 * 4-byte cable records, running from the offset in its header up to the size in its first word, so
 * adding or removing a record changes the object's size and shifts song data. Byte pointers are
 * therefore fetched again after such a step. Clearing tries the selected objects first and turns
 * to the selected cables only when no object was deleted; after a deletion it removes the cables
 * that led to the deleted objects.
 */
#include "environment/env_cables.h"

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_multi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::environment {

using platform::le16;
using platform::le16s;
using platform::put_le16;
using song::Addr;

namespace {

constexpr const char* kAlertIllegalDeleted = "[1][Illegal cable deleted.][OK]";
constexpr const char* kAlertIllegalCable = "[1][Illegal cable][Exit]";
constexpr const char* kAlertZeroCables = "[1][Zero Cables to insert?][ABORT]";
constexpr const char* kAlertProtected =
    "[2][Objects are protected!|Do you want to clear them?][Cancel|Clear]";
constexpr uint32_t kLeastCableOffset = 142;
constexpr int kMaxRemovals = 100;
constexpr int kUndoEnvironmentObjects = 10;
constexpr int kMessageEnvironment = 514, kMessageObjects = 66;

song::SongArena* S() {
    return song::CurrentSong();
}

int32_t table_end(song::SongArena*) {
    return int32_t(song::TableByteSize(song::kTableEnvironment));
}

// Object n's bytes, null for a free slot (the placeholder) or one beyond the table.
uint8_t* object_bytes(song::SongArena* s, int32_t n) {
    if (n <= 0 || EnvObjectSlotState(n) != 0) return nullptr;
    Addr a = EnvObjectOfSong(s, n);
    return a ? s->ptr(a) : nullptr;
}

// For these two types a removed cable leaves an empty record behind, so the records after it keep
// their positions in the list.
bool keeps_outlets(const uint8_t* o) {
    return o[envobj::kType] == kEnvTypeChannelSplitter || o[envobj::kType] == kEnvTypePhysicalInput;
}

void draw(int32_t n, uint32_t off, bool selected) {
    if (auto f = EnvCables().draw_cable) f(n, off, selected);
}

// Removes the cable record without the checks of EnvValidateCable.
void remove_record(song::SongArena* s, int32_t n, uint32_t off) {
    Addr a = EnvObjectOfSong(s, n);
    uint8_t* o = s->ptr(a);
    if (keeps_outlets(o)) {
        put_le16(o + off, 0);
        o[off + 2] &= uint8_t(~cable::kSelected);
        return;
    }
    // The size is read before the shift and written back only after it has succeeded, through a
    // freshly fetched pointer.
    const int16_t size = le16s(o);
    song::SongChange lock;
    if (song::Failed(song::ArenaShiftData(a + off, -int32_t(envobj::kCableRecord)))) return;
    put_le16(s->ptr(a), uint16_t(size - int16_t(envobj::kCableRecord)));
}

// Removes cables chosen by `pick` (cable flags, destination), at most kMaxRemovals; answers how
// many went.
template <typename Pick> int remove_cables(song::SongArena* s, Pick pick) {
    int removed = 0;
    for (int32_t n = 4; n < table_end(s) && removed < kMaxRemovals; n += 4) {
        uint8_t* o = object_bytes(s, n);
        if (!o) continue;
        uint32_t off = le16(o + envobj::kCableOffset);
        while (removed < kMaxRemovals) {
            // Fetched again on each round, because the removal before may have moved the data and
            // changed the size.
            o = object_bytes(s, n);
            const uint32_t size = uint32_t(le16s(o));
            if (off + envobj::kCableRecord > size) break;
            const int16_t dest = le16s(o + off);
            const bool inside = o[off + 2] & cable::kInside; // a distance, not an object number
            if (dest < 0 && !inside) break;
            // An empty outlet has nothing to remove. Counting it would make a pass look fuller
            // than it was.
            if (pick(o[off + 2], dest) && !(keeps_outlets(o) && dest == 0)) {
                remove_record(s, n, off);
                ++removed;
                // After a removal the next record has slid into this offset, so off stays. With
                // records at 142, 146 and 150, removing 146 brings the last one to 146. Only a
                // kept outlet needs the step forward.
                if (keeps_outlets(object_bytes(s, n))) off += envobj::kCableRecord;
                continue;
            }
            off += envobj::kCableRecord;
        }
    }
    return removed;
}

} // namespace

EnvCableHooks& EnvCables() {
    static EnvCableHooks h;
    return h;
}

// Walks all cables, repairing bad destinations on the way, and applies the mode to each. The
// result is the number of cables whose selection changed, or in kCableCountObjects the number of
// objects with a selected cable. A negative object stands for all objects; cable_offset matters
// only to kCableSelectOnly.
int EnvFindCableAt(int32_t object, int mode, uint32_t cable_offset) {
    song::SongArena* s = S();
    if (!s) return 0;
    int count = 0, repairs = 0;
    const int32_t end = table_end(s);
    for (int32_t n = 4; n < end; n += 4) {
        uint8_t* o = object_bytes(s, n);
        if (!o) continue;
        const uint32_t first = le16(o + envobj::kCableOffset);
        if (first < kLeastCableOffset) {
            // A list that starts inside the header would be read as cables: the object goes.
            Addr slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
            Addr slot0 = song::SlotAddressInSong(s, song::kTableEnvironment, 0);
            // Giving the slot the value of slot 0 turns it into a free slot.
            if (slot && slot0) song::WriteU32(s, slot, song::ReadU32(s, slot0));
            continue;
        }
        // State bytes with bit 7 set, such as the subchannel objects' 0xBB, keep an object out of
        // selection and counting.
        if (int8_t(o[envobj::kState]) < 0) continue;
        if (mode == kCableSelectAllOfObjects) o[envobj::kState] = 1;
        bool any_selected = false;
        const uint32_t size = uint32_t(le16s(o));
        for (uint32_t off = first; off + envobj::kCableRecord <= size; off += envobj::kCableRecord) {
            int16_t dest = le16s(o + off);
            uint8_t& flags = o[off + 2];
            // A cable inside a macro holds a distance, which the checks below do not apply to.
            const bool inside = flags & cable::kInside;
            // Deliberately empty: the cable skips the number checks but still reaches the mode
            // switch below.
            if (inside) {
            } else if (dest < 0) {
                // This leaves the record loop: a negative number ends the object's list.
                break;
            } else if (dest & 3) {
                put_le16(o + off, 0);
                ++repairs;
                continue;
            } else if (dest == 0) {
                continue;
            } else if (dest >= end) {
                // A multiple of 4 beyond the table is emptied without being counted, so it does
                // not raise the alert.
                put_le16(o + off, 0);
                continue;
            }
            const bool mine = object < 0 || n == object;
            const bool selected = flags & cable::kSelected;
            switch (mode) {
            case kCableSelect:
            case kCableSelectAllOfObjects:
                if (!selected && (mode == kCableSelectAllOfObjects || mine)) {
                    flags |= cable::kSelected;
                    draw(n, off, true);
                    ++count;
                }
                break;
            case kCableDeselect:
                if (selected && mine) {
                    flags &= uint8_t(~cable::kSelected);
                    draw(n, off, false);
                    ++count;
                }
                break;
            case kCableSelectOnly: {
                const bool chosen = n == object && off == cable_offset;
                if (chosen != selected) {
                    flags = chosen ? uint8_t(flags | cable::kSelected) : uint8_t(flags & ~cable::kSelected);
                    draw(n, off, chosen);
                    ++count;
                }
                break;
            }
            // Takes in the cables of all objects whatever the object argument says, and leaves the
            // drawing to the caller.
            case kCableDeselectQuiet:
                if (selected) {
                    flags &= uint8_t(~cable::kSelected);
                    ++count;
                }
                break;
            case kCableCountObjects:
                any_selected |= selected;
                break;
            default:
                break;
            }
        }
        if (mode == kCableCountObjects && any_selected) ++count;
    }
    if (repairs) app::ShowAlert(1, kAlertIllegalDeleted);
    return count;
}

// Appends n unselected records with the same destination and returns the offset of the last one,
// or 0 when nothing was inserted. With size 150 and n = 2 the records lie at 150 and 154, the size
// becomes 158 and the result is 154.
uint32_t EnvInsertCables(int32_t object, int n, int16_t destination) {
    song::SongArena* s = S();
    if (n < 1) {
        app::ShowAlert(1, kAlertZeroCables);
        return 0;
    }
    uint8_t* o = s ? object_bytes(s, object) : nullptr;
    if (!o || o[envobj::kType] == kEnvTypeNoOutput) return 0;
    const int32_t size = le16s(o);
    const int32_t grow = n * int32_t(envobj::kCableRecord);
    // The size word is read as a signed 16-bit number, so a larger object would read as negative.
    if (size + grow > 0x7fff) return 0;
    {
        song::SongChange lock;
        Addr a = EnvObjectOfSong(s, object);
        if (song::Failed(song::SongInsertSpace(a + uint32_t(size), grow))) return 0;
        // Inserting space can move the object, so its address and pointer are taken anew before
        // the records are written.
        a = EnvObjectOfSong(s, object);
        o = s->ptr(a);
        for (int i = 0; i < n; ++i) {
            uint8_t* r = o + size + i * int32_t(envobj::kCableRecord);
            put_le16(r, uint16_t(destination));
            r[2] = r[3] = 0;
        }
        put_le16(o, uint16_t(size + grow));
    }
    return uint32_t(size + grow) - envobj::kCableRecord;
}

int EnvValidateCable(int32_t object, uint32_t cable_offset) {
    song::SongArena* s = S();
    uint8_t* o = s ? object_bytes(s, object) : nullptr;
    // The offset must lie on a record within the list. With a list from 142, offset 146 passes,
    // while 148 is 6 bytes in and refused. The null test has to come first, as the rest reads the
    // object.
    if (!o || cable_offset < le16(o + envobj::kCableOffset) ||
        cable_offset + envobj::kCableRecord > uint32_t(le16s(o)) ||
        (cable_offset - le16(o + envobj::kCableOffset)) % envobj::kCableRecord) {
        app::ShowAlert(1, kAlertIllegalCable);
        return 1;
    }
    remove_record(s, object, cable_offset);
    return 0;
}

bool EnvMayClearObjects() {
    EnvCableHooks& h = EnvCables();
    // Only the alert's second button, Clear, lets a protected window go on. Without the hook
    // nothing counts as protected.
    return !(h.window_protected && h.window_protected() && app::ShowAlert(2, kAlertProtected) != 2);
}

// Returns the number of cables removed or of objects deleted, and 0 also when a question was
// answered with no. With ask false the protection alert and the undo step are skipped, but the
// before_delete hook can still refuse.
int EnvClearCables(bool ask) {
    song::SongArena* s = S();
    if (!s) return 0;
    EnvCableHooks& h = EnvCables();
    if (ask && !EnvMayClearObjects()) return 0;
    if (ask && h.undo_step && h.undo_step(kUndoEnvironmentObjects, "Clear Objects") == 1) return 0;
    if (auto ask_pair = EnvMultiWindow().before_delete; ask_pair && ask_pair(EnvMultiLayerFilter()) < 0)
        return 0;
    ginstMulti(job::kMarkSelected);
    ginstMulti(job::kDeleteMarked);
    const int deleted = EnvMulti().deleted;
    if (deleted == 0) {
        // The selected cables are drawn as deselected before any is removed, since each removal
        // shifts the offsets of the records behind it.
        for (int32_t n = 4; n < table_end(s); n += 4)
            for (uint8_t* o = object_bytes(s, n); o;) {
                uint32_t size = uint32_t(le16s(o));
                for (uint32_t off = le16(o + envobj::kCableOffset); off + envobj::kCableRecord <= size;
                     off += envobj::kCableRecord)
                    if (le16s(o + off) > 0 && (o[off + 2] & cable::kSelected)) draw(n, off, false);
                // The inner for stands in for a null test, and this break ends it after one round.
                break;
            }
        if (ask && h.set_undo_text) h.set_undo_text("Clear Cables");
        // A pass removes at most kMaxRemovals: it runs again until no selected cable is left.
        int removed = 0;
        // A full pass may have stopped early, so another follows: 250 selected cables take passes
        // of 100, 100 and 50. The limit of 327 passes ends the loop even if each one comes back
        // full.
        for (int pass = 0, r = kMaxRemovals; r == kMaxRemovals && pass < 0x8000 / kMaxRemovals; ++pass) {
            r = remove_cables(s, [](uint8_t flags, int16_t) { return (flags & cable::kSelected) != 0; });
            removed += r;
        }
        for (int32_t n = 4; n < table_end(s); n += 4)
            if (uint8_t* o = object_bytes(s, n)) o[envobj::kState] = 0;
        if (removed && h.song_changed) h.song_changed();
        return removed;
    }
    // Cables into the deleted objects now lead to the placeholder.
    auto dangling = [s](uint8_t flags, int16_t dest) {
        // Cables inside a macro hold distances and are left out. The range is tested before the
        // slot's state is looked up.
        return !(flags & cable::kInside) && dest > 0 && dest < table_end(s) && EnvObjectSlotState(dest) != 0;
    };
    // A pass with fewer than 100 removals has reached the end of the table, so no second one is
    // needed.
    for (int step = 0; step < 2; ++step)
        if (remove_cables(s, dangling) < kMaxRemovals) break;
    if (h.post_message) {
        h.post_message(kMessageEnvironment);
        h.post_message(kMessageObjects);
    }
    if (h.song_changed) h.song_changed();
    return deleted;
}

} // namespace mizar::environment
