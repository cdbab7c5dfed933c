// The memory wrappers of the control-surface layer: they refuse to allocate while the real-time
// matcher runs, report a failure once (later, from the idle pass), and keep a 30,000-byte
// reserve that the memory-full path gives up last.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/refresh.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
constexpr uint32_t kReserveBytes = 30000;
const char* const kAlertNoMemory = "[3][Not enough Memory.][Cancel]";
const char* const kAlertInternal =
    "[3][Internal Error|Something strange has happened.|Try to avoid it. (%)][I will]";
const char* const kAlertBadOffset = "[3][Illegal Block Offset.][OK]";
const char* const kAlertLowMemory = "[3][Memory is getting dangerously low.|Try to save your data and close "
                                    "unused windows and documents.][OK]";

// While this flag is set, SurfaceReclaimMemory stops short of the reserve. The destructor clears
// it on every return path of the wrappers.
struct Guard {
    Guard() { L().allocating = true; }
    ~Guard() { L().allocating = false; }
};

// The handle manager answers a failed allocation by asking the memory-full hook for room and
// trying once more.
Handle alloc(uint32_t size, bool clear) {
    // Null here means refused, not out of memory, so the reporting wrappers test the busy flag
    // again before they call SurfaceMemoryFull.
    if (SurfaceRealtimeBusy()) return nullptr;
    Guard g;
    Handle h = clear ? app::HandleAllocClear(size) : app::HandleAlloc(size);
    // A positive answer says only that something was released, so the second try can still fail
    // and its null goes to the caller.
    if (!h && SurfaceReclaimMemory(int32_t(size)) > 0)
        h = clear ? app::HandleAllocClear(size) : app::HandleAlloc(size);
    return h;
}
void* alloc_ptr(uint32_t size, bool clear) {
    if (SurfaceRealtimeBusy()) return nullptr;
    Guard g;
    void* p = clear ? app::MemBlockAllocClear(size) : app::MemBlockAlloc(size);
    if (!p && SurfaceReclaimMemory(int32_t(size)) > 0)
        p = clear ? app::MemBlockAllocClear(size) : app::MemBlockAlloc(size);
    return p;
}
} // namespace

Handle SurfaceNewHandleQuiet(uint32_t size) {
    return alloc(size, false);
}
Handle SurfaceNewHandleClearQuiet(uint32_t size) {
    return alloc(size, true);
}
Handle SurfaceNewHandle(uint32_t size) {
    Handle h = alloc(size, false);
    if (!h && !SurfaceRealtimeBusy()) SurfaceMemoryFull();
    return h;
}
// Returns null for a null handle, for an empty one and for a failed allocation alike; a caller
// that must tell these apart has to check the size first.
Handle SurfaceCopyHandleQuiet(Handle h) {
    const uint32_t n = h ? app::HandleGetSize(h) : 0;
    Handle c = n ? SurfaceNewHandleQuiet(n) : nullptr;
    if (c) std::memcpy(c->data, h->data, n);
    return c;
}
void SurfaceFreeKnownHandle(Handle h) {
    if (!h) return;
    // The id and the queued redraws go before the memory does, because both are found by address
    // and a later allocation could get the same address.
    SurfaceForgetObject(h);
    DropSurfaceRefreshFor(h);
    app::HandleFree(h);
}
Handle SurfaceNewHandleClear(uint32_t size) {
    Handle h = alloc(size, true);
    if (!h && !SurfaceRealtimeBusy()) SurfaceMemoryFull();
    return h;
}
void* SurfaceNewPtrQuiet(uint32_t size) {
    return alloc_ptr(size, false);
}
void* SurfaceNewPtrClearQuiet(uint32_t size) {
    return alloc_ptr(size, true);
}
void* SurfaceNewPtr(uint32_t size) {
    void* p = alloc_ptr(size, false);
    if (!p && !SurfaceRealtimeBusy()) SurfaceMemoryFull();
    return p;
}
void* SurfaceNewPtrClear(uint32_t size) {
    void* p = alloc_ptr(size, true);
    if (!p && !SurfaceRealtimeBusy()) SurfaceMemoryFull();
    return p;
}

// Returns 0 on success, -1 when refused during real-time work, otherwise the memory error. Bytes
// gained by growing are not cleared here; SurfaceSetHandleSize does that.
int32_t SurfaceResizeHandleQuiet(Handle h, uint32_t size) {
    if (SurfaceRealtimeBusy()) return -1;
    Guard g;
    app::HandleSetSize(h, size);
    int32_t e = app::MemGetError();
    if (e == app::kMemFullErr && SurfaceReclaimMemory(int32_t(size)) > 0) {
        app::HandleSetSize(h, size);
        e = app::MemGetError();
    }
    return e;
}

// Returns the data address after the resize. The block may have moved, so pointers taken from
// h->data earlier must be fetched again.
uint8_t* SurfaceSetHandleSize(Handle h, uint32_t size) {
    if (!h) return nullptr;
    uint32_t old = app::HandleGetSize(h);
    if (SurfaceResizeHandleQuiet(h, size) != 0) {
        if (!SurfaceRealtimeBusy()) SurfaceMemoryFull();
        return nullptr;
    }
    // Growing from 4 to 10 bytes clears bytes 4 to 9; HandleArraySet relies on this so that
    // skipped entries read as empty.
    if (size > old) std::memset(h->data + old, 0, size - old);
    return h->data;
}

void* SurfaceResizePtr(void* block, uint32_t size) {
    if (SurfaceRealtimeBusy()) return nullptr;
    void* p;
    {
        // The inner scope ends the guard before the failure is reported. Unlike alloc_ptr, this
        // path makes no second try of its own.
        Guard g;
        p = app::MemBlockResize(block, size);
    }
    if (!p) SurfaceMemoryFull();
    return p;
}

int32_t SurfaceMemoryFull() {
    int32_t e = app::MemGetError();
    if (e == 0) e = app::kMemFullErr; // a failed wrapper always means memory ran out
    // A failure raised while another is being reported returns its code without a second alert.
    if (L().reporting) return e;
    L().reporting = true;
    if (e == app::kMemFullErr)
        ShowSurfaceAlertLater(kAlertNoMemory);
    else
        app::ShowAlertFormatted(1, kAlertInternal, {e});
    L().reporting = false;
    return e;
}

// A positive n opens a gap of zero bytes at offset, a negative n removes bytes from there. With 10
// bytes and offset 4, n = 3 gives 13 bytes with 4 to 6 cleared, and n = -3 moves bytes 7 to 9 down
// to 4 and leaves 7.
int32_t SurfaceInsertBytes(Handle h, int32_t offset, int32_t n) {
    if (!h) return 0;
    uint32_t size = app::HandleGetSize(h);
    // Both the insertion point and, for a removal, its end must lie inside the handle.
    if (offset < 0 || uint32_t(offset) > size || (n < 0 && uint64_t(offset) + uint64_t(-int64_t(n)) > size)) {
        ShowSurfaceAlert(kAlertBadOffset);
        return 0;
    }
    // A locked handle cannot move, so it grows unlocked and stays still only while bytes move.
    uint8_t state = app::HandleGetState(h);
    app::HandleUnlock(h);
    bool ok = true;
    if (n >= 0) {
        if (!SurfaceSetHandleSize(h, size + uint32_t(n))) {
            ok = false;
        } else {
            std::memmove(h->data + offset + n, h->data + offset, size - uint32_t(offset));
            std::memset(h->data + offset, 0, uint32_t(n));
        }
    } else {
        uint32_t cut = uint32_t(-n);
        std::memmove(h->data + offset, h->data + offset + cut, size - uint32_t(offset) - cut);
        // The size shrinks after the move, since the tail would otherwise be cut off before it was
        // copied down.
        app::HandleSetSize(h, size - cut);
    }
    // The old lock state comes back on failure too.
    app::HandleSetState(h, state);
    if (ok) SurfaceSetupChanged(4);
    return ok ? 1 : 0;
}

// Creates the handle on first use and grows it afterwards; on failure *variable and its old bytes
// stay. The source must not lie inside the same handle, because growing may move it before the
// copy.
int32_t SurfaceAppendToHandle(Handle* variable, int32_t n, const void* bytes) {
    if (!variable || n < 0) return 0;
    if (!*variable) {
        Handle h = SurfaceNewHandle(uint32_t(n));
        if (!h) return 0;
        if (n) std::memcpy(h->data, bytes, size_t(n));
        *variable = h;
        return 1;
    }
    uint32_t old = app::HandleGetSize(*variable);
    if (!SurfaceSetHandleSize(*variable, old + uint32_t(n))) return 0;
    if (n) std::memcpy((*variable)->data + old, bytes, size_t(n));
    return 1;
}

void SurfaceInitLists() {
    L().modules = nullptr;
    L().list_head = nullptr;
    // A reserve that already exists is kept, so calling this again does not leak it.
    if (!L().reserve) L().reserve = app::HandleAlloc(kReserveBytes);
}

// Rebuilds the reserve from the idle pass, and only after SurfaceReclaimMemory has taken from it.
void SurfaceKeepReserve() {
    LayerState& s = L();
    if (!s.reserve_given_up) return;
    if (s.reserve) {
        app::HandleFree(s.reserve);
        s.reserve = nullptr;
    }
    uint32_t got = 0;
    // The remainder was freed first so that its space can be part of the new block. Sizes go
    // 30000, 29000 and so on down to 1000, and the first that fits is kept.
    for (uint32_t size = kReserveBytes; size >= 1000; size -= 1000) {
        s.reserve = app::HandleAlloc(size);
        if (s.reserve) {
            got = size;
            break;
        }
    }
    // Only a full-size reserve ends the search; a smaller one is dropped and tried again on the
    // next pass. A full one also lets the low-memory warning appear again.
    if (got == kReserveBytes) {
        s.reserve_given_up = false;
        s.low_warning_shown = false;
    } else if (!s.low_warning_shown && got >= 10000 && got < 20000) {
        s.low_warning_shown = true;
        ShowSurfaceAlert(kAlertLowMemory);
    }
}

// Frees memory in order of cost: module caches, one unused module, the oldest undo step, then the
// reserve. It stops at the first step that yields something; a positive result tells the caller to
// try again.
int32_t SurfaceReclaimMemory(int32_t needed) {
    LayerState& s = L();
    for (SurfaceModule* m = s.modules; m; m = m->next)
        if (m->modinfo && m->modinfo->memory_entry) {
            int32_t r = m->modinfo->memory_entry(needed);
            if (r > 0) return r;
        }
    for (SurfaceModule* m = s.modules; m; m = m->next) {
        if (!m->modinfo || m == s.loading || m->modinfo->release_entry) continue;
        int type = SurfaceModuleTypeOf(m);
        // A device header holds its type in one byte, and types from 255 up are left alone rather
        // than matched against it.
        if (type >= 255) continue;
        bool used = false;
        for (Handle d = s.list_head; d; d = NextSurfaceDevice(d))
            if (d->data[devhdr::kType] == type) used = true;
        // Returning at once also means that m->next is not read after the unload.
        if (!used) return UnloadSurfaceModule(m);
    }
    if (const int32_t r = FreeOldestSurfaceUndo(); r > 0) return r;
    if (s.allocating) return 0; // the reserve is for allocations outside the layer
    if (!s.reserve) return 0;
    uint32_t size = app::HandleGetSize(s.reserve);
    // The extra 100 bytes leave a margin. For 5000 needed bytes a 30000-byte reserve shrinks to
    // 24900 and 5100 is returned; a reserve smaller than the request is freed whole.
    uint32_t want = uint32_t(needed) + 100;
    s.reserve_given_up = true;
    if (size < want) {
        app::HandleFree(s.reserve);
        s.reserve = nullptr;
        return int32_t(size);
    }
    app::HandleSetSize(s.reserve, size - want);
    return int32_t(want);
}

uint32_t SurfaceReserveSize() {
    return L().reserve ? app::HandleGetSize(L().reserve) : 0;
}
bool SurfaceReserveGivenUp() {
    return L().reserve_given_up;
}

int32_t HandleArrayCount(Handle array) {
    return array ? int32_t(app::HandleGetSize(array) / 4) : 0;
}
// Entries are 4-byte little-endian ids, not pointers, and the side table turns them into handles.
// Id 0 and an index out of range both give null.
Handle HandleArrayEntry(Handle array, int32_t k) {
    if (k < 0 || k >= HandleArrayCount(array)) return nullptr;
    return static_cast<Handle>(SurfaceObjectOf(platform::le32(array->data + 4 * k)));
}
// On success the array owns entry and has freed the handle it replaces; on failure entry still
// belongs to the caller. Setting index 5 in an array of 2 grows it to 24 bytes, with entries 2 to
// 4 empty.
int32_t HandleArraySet(Handle* array, int32_t k, Handle entry) {
    if (k < 0) return 0;
    if (!*array) {
        *array = SurfaceNewHandleClear(uint32_t(4 * (k + 1)));
        if (!*array) return 0;
    } else if (k >= HandleArrayCount(*array)) {
        if (!SurfaceSetHandleSize(*array, uint32_t(4 * (k + 1)))) return 0;
    }
    Handle old = HandleArrayEntry(*array, k);
    // Storing the same handle again must not free it.
    if (old && old != entry) {
        SurfaceForgetObject(old);
        app::HandleFree(old);
    }
    platform::put_le32((*array)->data + 4 * k, SurfaceIdOf(entry));
    return 1;
}
// Frees the entries from n upwards and then shortens the array; n of 0 or less frees the array as
// well and nulls the variable.
void HandleArrayTrim(Handle* array, int32_t n) {
    if (!*array) return;
    for (int32_t k = std::max(n, 0); k < HandleArrayCount(*array); ++k) {
        Handle e = HandleArrayEntry(*array, k);
        if (e) {
            SurfaceForgetObject(e);
            app::HandleFree(e);
        }
    }
    if (n <= 0) {
        app::HandleFree(*array);
        *array = nullptr;
    } else if (n < HandleArrayCount(*array)) {
        app::HandleSetSize(*array, uint32_t(4 * n));
    }
}

// ---- Side table.
namespace {
// Slot 0 is filled with null from the start, so id 0 can stand for no object.
std::vector<void*>& objects() {
    static std::vector<void*> v(1, nullptr);
    return v;
}
} // namespace
// Gives an object the same id until it is forgotten. The whole table is searched before a free
// slot is used, because the object may sit behind the gap: with A, a gap and B in slots 1 to 3, B
// gives 3 and a new C gets 2.
uint32_t SurfaceIdOf(void* object) {
    if (!object) return 0;
    auto& v = objects();
    uint32_t free_slot = 0;
    for (uint32_t i = 1; i < v.size(); ++i) {
        if (v[i] == object) return i;
        if (!v[i] && !free_slot) free_slot = i;
    }
    if (free_slot) {
        v[free_slot] = object;
        return free_slot;
    }
    v.push_back(object);
    return uint32_t(v.size() - 1);
}
void* SurfaceObjectOf(uint32_t id) {
    auto& v = objects();
    return id < v.size() ? v[id] : nullptr;
}
// Empties the slot but keeps it, so other ids do not shift. The id can be given out again, so
// stored copies of it must be dropped.
void SurfaceForgetObject(void* object) {
    if (!object) return;
    DropSurfaceRefreshFor(object); // a range of a freed handle would be drawn through a stale address
    for (auto& p : objects())
        if (p == object) p = nullptr;
}

} // namespace mizar::hardware::surface
