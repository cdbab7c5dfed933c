/*
 * Hands out resizable memory through fixed records: a handle points at a record, and when the
 * block moves only the record's data pointer changes. HandleAlloc takes a record from the current
 * zone's free list, which HandleBlockAdd fills in batches, and HandleFree puts it back; the data
 * itself is malloc memory. The first allocation sets up the zone if HandleManagerInit has not run.
 * Many calls leave their result in one shared last_error, so MemGetError has to be read before the
 * next call. Nothing locks this state, so calls must not overlap between threads.
 */
#include "app/platform/handles.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace mizar::app {
namespace {

// Data lies 16 bytes into a system block 16 bytes longer than the data; the lead is unused and
// keeps the data aligned as the system's own blocks are, for the records with pointers kept there.
constexpr uint32_t kBlockLead = 16;

struct ManagerState {
    int32_t last_error = 0;
    HandleZone zone;
    // Null until a zone is made and again after shutdown, which makes the next allocation set up
    // the zone anew.
    HandleZone* current = nullptr;
    uintptr_t zone_start = 0;
    uintptr_t zone_limit = 0;
    size_t live = 0;
    // While above 0, each system allocation or resize takes one off and fails.
    int fail_next = 0;
    // Every block of records ever added: they are never returned, and a zone that is made anew
    // still owns them.
    std::vector<HandleRecord*> record_blocks;
};

ManagerState& state() {
    static ManagerState s;
    return s;
}

void* system_alloc(size_t size) {
    ManagerState& s = state();
    if (s.fail_next > 0) {
        --s.fail_next;
        return nullptr;
    }
    // malloc(0) may return null, which callers here would take for full memory, so an empty
    // request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* system_realloc(void* block, size_t size) {
    ManagerState& s = state();
    if (s.fail_next > 0) {
        --s.fail_next;
        return nullptr;
    }
    // realloc with size 0 may free the block and return null; asking for one byte keeps the block
    // owned by the caller.
    return std::realloc(block, size == 0 ? 1 : size);
}

// Resizing without moving: a block shrinks in place, and grows in place only within the bytes the
// allocator already gave it.
bool system_resize_in_place(void* block, size_t size) {
    ManagerState& s = state();
    if (s.fail_next > 0) {
        --s.fail_next;
        return false;
    }
    // With 120 usable bytes a handle's data can grow to 104, since the 16 lead bytes count too.
    return size <= malloc_usable_size(block);
}

// Chains the records in address order ahead of the old list: three records become first[0],
// first[1], first[2], then the former head. Clearing flags and marker makes HandleIsValid refuse a
// stale handle until its record is given out again.
void records_free(HandleRecord* first, int count) {
    if (count <= 0) return;
    HandleZone* zone = state().current;
    for (int i = 0; i < count; ++i) {
        HandleRecord& r = first[i];
        r.data = nullptr;
        r.size = 0;
        r.flags = 0;
        r.marker = 0;
        r.next_free = i + 1 < count ? &first[i + 1] : zone->free_list;
    }
    zone->free_list = first;
}

bool ensure_free() {
    ManagerState& s = state();
    if (!s.current) HandleManagerInit();
    if (!s.current->free_list) HandleBlockAdd();
    return s.current->free_list != nullptr;
}

// Sets the marker but not kHandleInUse, so the record counts as valid only once HandleAlloc has
// filled in its data and flags.
HandleRecord* take_record() {
    HandleZone* zone = state().current;
    HandleRecord* r = zone->free_list;
    if (!r) return nullptr;
    zone->free_list = r->next_free;
    r->next_free = nullptr;
    r->marker = kHandleMarker;
    return r;
}

// Undoes the lead offset to get the pointer malloc returned, the one free and realloc need; data
// must not be null.
uint8_t* block_of(Handle h) { return h->data - kBlockLead; }

} // namespace

void HandleManagerInit() {
    ManagerState& s = state();
    uint64_t estimate = MemEstimate();
    // The bounds are fixed by the first call, so a later init keeps the same start and limit even
    // if the estimate differs.
    if (s.zone_start == 0) {
        s.zone_start = reinterpret_cast<uintptr_t>(&s.zone);
        s.zone_limit = s.zone_start + uintptr_t(estimate);
    }
    s.last_error = kMemFullErr;
    if (estimate != 0) {
        HandleZoneInit(nullptr, kHandleBlockRecords, s.zone_limit, &s.zone);
        s.last_error = 0;
    }
}

void HandleZoneInit(void (*grow_callback)(), int, uintptr_t, HandleZone* zone) {
    ManagerState& s = state();
    s.current = zone;
    zone->grow_callback = grow_callback;
    // Free records of earlier batches drop out of the list here, but handles already given out
    // stay valid because their record blocks remain allocated.
    zone->free_list = nullptr;
    HandleBlockAdd();
    s.last_error = 0;
}

void HandleBlockAdd() {
    ManagerState& s = state();
    if (!s.current) {
        s.current = &s.zone;
    }
    auto* block = static_cast<HandleRecord*>(MemBlockAllocClear(sizeof(HandleRecord) * kHandleBlockRecords));
    // On failure the free list stays as it was and last_error holds kMemFullErr from the block
    // allocation.
    if (!block) return;
    s.record_blocks.push_back(block);
    records_free(block, kHandleBlockRecords);
}

// Frees the data of every live handle before the record block that points to it. All handles
// dangle afterwards; blocks from MemBlockAlloc are not tracked and stay with their owners.
void HandleManagerShutdown() {
    ManagerState& s = state();
    for (HandleRecord* block : s.record_blocks) {
        for (int i = 0; i < kHandleBlockRecords; ++i) {
            HandleRecord& r = block[i];
            if ((r.flags & kHandleInUse) && r.data) std::free(block_of(&r));
        }
        MemBlockFree(block);
    }
    s.record_blocks.clear();
    s.zone.free_list = nullptr;
    s.current = nullptr;
    s.live = 0;
}

// Needs an existing zone, otherwise the callback is dropped. HandleZoneInit overwrites it, so set
// it after the zone is made.
void HandleSetGrowCallback(void (*callback)()) {
    ManagerState& s = state();
    if (s.current) s.current->grow_callback = callback;
}

uintptr_t HandleZoneStart() { return state().zone_start; }
uintptr_t HandleZoneLimit() { return state().zone_limit; }

bool HandleIsValid(Handle h) { return h && (h->flags & kHandleInUse) && h->marker == kHandleMarker; }

Handle HandleAlloc(uint32_t size) {
    ManagerState& s = state();
    if (!ensure_free()) {
        s.last_error = kMemFullErr;
        return nullptr;
    }
    // The data block is obtained before a record is taken, so a failure here leaves the free list
    // untouched. A size of 0 still gets the 16 lead bytes, and data is then non-null.
    auto* block = static_cast<uint8_t*>(system_alloc(size_t(size) + kBlockLead));
    if (!block) {
        s.last_error = kMemFullErr;
        return nullptr;
    }
    HandleRecord* r = take_record();
    if (!r) {
        std::free(block);
        s.last_error = kMemFullErr;
        return nullptr;
    }
    r->size = size;
    r->data = block + kBlockLead;
    r->flags = kHandleInUse;
    ++s.live;
    s.last_error = 0;
    return r;
}

Handle HandleAllocClear(uint32_t size) {
    Handle h = HandleAlloc(size);
    if (h && size) std::memset(h->data, 0, size);
    return h;
}

// A null or already freed handle is ignored with last_error 0, as records outlive their handles
// until shutdown. A locked handle is freed like any other.
void HandleFree(Handle h) {
    ManagerState& s = state();
    s.last_error = 0;
    if (!HandleIsValid(h)) return;
    if (h->data) std::free(block_of(h));
    records_free(h, 1);
    --s.live;
}

uint32_t HandleGetSize(Handle h) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) {
        s.last_error = kMemInvalidHandleErr;
        // An empty handle also gives 0; only last_error tells the two apart.
        return 0;
    }
    s.last_error = 0;
    return h->size;
}

// Gives a block to a valid handle whose data is null. This and HandleSetSize pass the call to each
// other on opposite tests of data, so it is handed over once at most.
void HandleSetSizeEmpty(Handle h, uint32_t size) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) return;
    if (h->data) {
        HandleSetSize(h, size);
        return;
    }
    auto* block = static_cast<uint8_t*>(system_alloc(size_t(size) + kBlockLead));
    if (!block) {
        s.last_error = kMemFullErr;
        return;
    }
    h->size = size;
    h->data = block + kBlockLead;
    s.last_error = 0;
}

// An unlocked block may move, which makes earlier pointers into its data stale; a locked block
// keeps its address and fails when it cannot grow in place.
void HandleSetSize(Handle h, uint32_t size) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) {
        s.last_error = kMemInvalidHandleErr;
        return;
    }
    if (!h->data) {
        HandleSetSizeEmpty(h, size);
        return;
    }
    s.last_error = 0;
    if (size == h->size) return;
    if (!(h->flags & kHandleLocked)) {
        auto* block = static_cast<uint8_t*>(system_realloc(block_of(h), size_t(size) + kBlockLead));
        // A failed realloc leaves the old block alive, so the handle keeps its data and size.
        if (!block) {
            s.last_error = kMemFullErr;
            return;
        }
        h->data = block + kBlockLead;
        h->size = size;
        return;
    }
    if (!system_resize_in_place(block_of(h), size_t(size) + kBlockLead)) {
        s.last_error = kMemFullErr;
        return;
    }
    h->size = size;
}

Handle HandleLock(Handle h) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) {
        s.last_error = kMemInvalidHandleErr;
        return h;
    }
    h->flags |= kHandleLocked;
    s.last_error = 0;
    return h;
}

Handle HandleUnlock(Handle h) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) {
        s.last_error = kMemInvalidHandleErr;
        return h;
    }
    h->flags &= uint8_t(~kHandleLocked);
    s.last_error = 0;
    return h;
}

uint8_t HandleGetState(Handle h) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) {
        s.last_error = kMemInvalidHandleErr;
        return 0;
    }
    s.last_error = 0;
    return h->flags;
}

// Replaces the whole flags byte, so the value must include kHandleInUse, as one from
// HandleGetState does; without it the handle stops being valid.
void HandleSetState(Handle h, uint8_t flags) {
    ManagerState& s = state();
    if (!HandleIsValid(h)) {
        s.last_error = kMemInvalidHandleErr;
        return;
    }
    h->flags = flags;
    s.last_error = 0;
}

void HandleNoPurge(Handle) { state().last_error = 0; }

// Replaces the caller's handle with the copy only on success and does not free the original, so
// the caller must keep its own reference to that. The copy starts unlocked.
int32_t HandleDuplicate(Handle* handle_ref) {
    uint32_t size = HandleGetSize(*handle_ref);
    Handle copy = HandleAlloc(size);
    if (!copy) return MemGetError();
    if (size) std::memcpy(copy->data, (*handle_ref)->data, size);
    *handle_ref = copy;
    return 0;
}

int32_t MemGetError() { return state().last_error; }

void* MemBlockAlloc(uint32_t size) {
    ManagerState& s = state();
    void* p = system_alloc(size);
    s.last_error = p ? 0 : kMemFullErr;
    return p;
}

void* MemBlockAllocClear(uint32_t size) {
    void* p = MemBlockAlloc(size);
    if (p && size) std::memset(p, 0, size);
    return p;
}

// Reports what the allocator set aside, which can be more than was requested.
uint32_t MemBlockSize(void* block) { return block ? uint32_t(malloc_usable_size(block)) : 0; }

void* MemBlockResize(void* block, uint32_t size) {
    if (!block || !system_resize_in_place(block, size)) {
        state().last_error = kMemFullErr;
        return nullptr;
    }
    return block;
}

void MemBlockFree(void* block) { std::free(block); }

// Half the physical memory, whatever is in use: 4194304 pages of 4096 bytes give 8 GiB. It is 0
// when the system reports neither figure usable.
uint64_t MemEstimate() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return uint64_t(pages) * uint64_t(page_size) / 2;
}

uint64_t MemFreeEstimate() { return MemEstimate(); }

uint64_t MemMaxAvailable(uint64_t* grow_out) {
    if (grow_out) *grow_out = 0;
    return MemEstimate();
}

void MemAvailable(uint64_t* total_out, uint64_t* contiguous_out) {
    uint64_t e = MemEstimate();
    if (total_out) *total_out = e;
    if (contiguous_out) *contiguous_out = e;
}

// Returns the number of failed tests, 0 to 2. The zone must be set up first, because both bounds
// start at 0 and their difference would fail the first test.
int HandleStartupMemoryTests() {
    int failed = 0;
    if (HandleZoneLimit() - HandleZoneStart() < 102400) ++failed;
    uint64_t total = 0, contiguous = 0;
    MemAvailable(&total, &contiguous);
    if (total < 51200) ++failed;
    return failed;
}

size_t HandleLiveCount() { return state().live; }

size_t HandleFreeRecordCount() {
    ManagerState& s = state();
    size_t n = 0;
    for (HandleRecord* r = s.current ? s.current->free_list : nullptr; r; r = r->next_free) ++n;
    return n;
}

// Record batches count too: with an empty free list, a count of 1 is used up by the batch and not
// by the data block.
void HandleFailNextAllocations(int count) { state().fail_next = count; }

} // namespace mizar::app
