#pragma once
// The handle memory manager: movable memory blocks reached through a double indirection. A
// Handle points at a HandleRecord whose first field is the data pointer, so **handle is the first
// data byte and holders re-read it after any call that may resize the block. Records come 64 to a
// block and are reused through a free list; every operation reports through MemGetError().
// GUI thread only: the manager takes no lock.
#include <cstddef>
#include <cstdint>

namespace mizar::app {

struct HandleRecord {
    uint8_t* data;     // first data byte; null while the handle has no data
    uint32_t size;     // data bytes
    HandleRecord* next_free;
    uint8_t flags;     // bit 0 in use, bit 7 locked, the rest as HandleSetState left them
    uint8_t marker;    // '{' while handed out, 0 while free
};
using Handle = HandleRecord*;

constexpr uint8_t kHandleInUse = 0x01;
constexpr uint8_t kHandleLocked = 0x80;
constexpr uint8_t kHandleMarker = '{';
constexpr int kHandleBlockRecords = 64;
constexpr int32_t kMemFullErr = -108;
constexpr int32_t kMemInvalidHandleErr = -109;

struct HandleZone {
    HandleRecord* free_list = nullptr;
    void (*grow_callback)() = nullptr; // stored, never called
};

// Typed view of a handle's data.
template <typename T = uint8_t> inline T* HandleData(Handle h) { return reinterpret_cast<T*>(h->data); }

void HandleManagerInit();
// The program's end: frees the data of every handle still allocated and the records themselves.
// Every handle is invalid afterwards; a later allocation starts the manager afresh.
void HandleManagerShutdown();
void HandleBlockAdd();
void HandleZoneInit(void (*grow_callback)(), int record_count, uintptr_t limit, HandleZone* zone);
void HandleSetGrowCallback(void (*callback)());
uintptr_t HandleZoneStart();
uintptr_t HandleZoneLimit();

bool HandleIsValid(Handle h);
Handle HandleAlloc(uint32_t size);
Handle HandleAllocClear(uint32_t size);
void HandleFree(Handle h);
uint32_t HandleGetSize(Handle h);
void HandleSetSize(Handle h, uint32_t size);
void HandleSetSizeEmpty(Handle h, uint32_t size);
Handle HandleLock(Handle h);
Handle HandleUnlock(Handle h);
uint8_t HandleGetState(Handle h);
void HandleSetState(Handle h, uint8_t flags);
void HandleNoPurge(Handle h);
int32_t HandleDuplicate(Handle* handle_ref);
int32_t MemGetError();

void* MemBlockAlloc(uint32_t size);
void* MemBlockAllocClear(uint32_t size);
uint32_t MemBlockSize(void* block);
void* MemBlockResize(void* block, uint32_t size);
void MemBlockFree(void* block);

// Free-memory figures: half the physical memory, in 64 bits (a machine with 8 GiB or more would
// wrap a 32-bit figure to 0 and fail the start-up test).
uint64_t MemEstimate();
uint64_t MemFreeEstimate();
uint64_t MemMaxAvailable(uint64_t* grow_out);
void MemAvailable(uint64_t* total_out, uint64_t* contiguous_out);

// The two start-up memory tests: the handle zone under 102,400 bytes, the available memory under
// 51,200 bytes. Answers how many failed (0 when the machine has enough).
int HandleStartupMemoryTests();

// Live handles (for tests and diagnostics).
size_t HandleLiveCount();
size_t HandleFreeRecordCount();

// Test support: forces the next `count` system allocations of data blocks to fail.
void HandleFailNextAllocations(int count);

} // namespace mizar::app
