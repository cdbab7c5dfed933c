#pragma once
// The song arena: one movable block (a Handle) holding a SongHeader, the master-pointer tables and
// every object of a song. Stored addresses are 32-bit arena addresses: the arena's window base
// plus the byte offset. Objects are reached only through master pointers, and object numbers are
// byte offsets of those slots in their table, so numbers survive every move.
// GUI thread only, unless a function says otherwise.
#include <cstdint>

#include "app/platform/handles.h"
#include "platform/core/arena_address.h"
#include "song/layout.h"

namespace mizar::song {

using Addr = platform::ArenaAddr;

// Results in the low 16 bits: 0 success, 0xFFFF refusal.
constexpr uint32_t kRefused = 0xFFFF;
inline bool Failed(uint32_t result) {
    return (result & 0xFFFF) != 0;
}

// One song's block and its window of the arena address space. The header lies at `base`.
struct SongArena {
    app::Handle handle = nullptr;   // the block; null for a block the caller owns (the first song)
    uint8_t* fixed_block = nullptr; // that caller-owned block
    uint32_t fixed_size = 0;
    Addr base = 0;        // window base: the address of the header
    uint32_t window = 0;  // addresses base .. base + window belong to this song
    bool growable = true; // may the block grow when an insertion needs room

    uint8_t* data() const { return handle ? handle->data : fixed_block; }
    uint32_t block_size() const { return handle ? handle->size : fixed_size; }
    bool contains(Addr a) const { return a >= base && a - base <= block_size(); }
    uint8_t* ptr(Addr a) const { return data() + (a - base); }
    Addr addr(const uint8_t* p) const { return base + Addr(p - data()); }
    Addr end() const { return base + block_size(); }
};

// Arenas. A new arena is cleared, its end of block (+34) set; InitEmptySong makes it a song.
SongArena* NewSongArena(uint32_t size);
// A new arena whose first `filled` bytes the caller writes at once (an image read or copied into
// it), so only the bytes behind them are cleared here. The caller writes all of them or frees it.
SongArena* NewSongArenaToFill(uint32_t size, uint32_t filled);
// Binds a caller-owned block (not growable), as the built-in first song is.
SongArena* NewFixedSongArena(uint8_t* block, uint32_t size);
void FreeSongArena(SongArena* song);
// Resizes the block; moves the window (and relocates every stored address by the delta) when the
// block outgrows it. Takes the SongLock. False when memory or address space ran out.
bool ResizeSongArena(SongArena* song, uint32_t size);
// Moves the arena to a fresh window and relocates (the path of a window change, for tests).
bool MoveSongWindow(SongArena* song, uint32_t window);
// The arena whose window holds `address` among the open arenas, or null.
SongArena* ArenaOfAddress(Addr address);

// Header fields and words at arena addresses (the address must lie in the block).
uint32_t HeaderU32(const SongArena* song, uint32_t offset);
void SetHeaderU32(SongArena* song, uint32_t offset, uint32_t value);
uint16_t HeaderU16(const SongArena* song, uint32_t offset);
void SetHeaderU16(SongArena* song, uint32_t offset, uint16_t value);
uint32_t ReadU32(const SongArena* song, Addr a);
void WriteU32(SongArena* song, Addr a, uint32_t value);
int16_t ReadI16(const SongArena* song, Addr a);
void WriteU16(SongArena* song, Addr a, uint16_t value);
inline Addr SlotValue(const SongArena* s, uint32_t slot) {
    return HeaderU32(s, slot);
}
inline Addr NullObject(const SongArena* s) {
    return SlotValue(s, hdr::kNullSlot);
}
inline Addr RecordSequence(const SongArena* s) {
    return SlotValue(s, hdr::kPseqSlot);
}
inline Addr Recvec(const SongArena* s) {
    return HeaderU32(s, hdr::kRecvec);
}
Addr TableStart(const SongArena* s, uint32_t table);
Addr TableEnd(const SongArena* s, uint32_t table);

// Slots and lookup (current song unless a song is named).
int ObjectSlotState(SongArena* song, uint32_t table, int32_t n);
int ObjectSlotStateCurrent(uint32_t table, int32_t n);
int SequenceSlotState(int32_t n);
Addr SongTableLookup(uint32_t table, int32_t n);
Addr SongTableLookupInSong(SongArena* song, uint32_t table, int32_t n);
// Engine thread, inside a tick: the same lookup in the engine song.
Addr SongTableLookupEngine(uint32_t table, int32_t n);
inline Addr TableObjectAt(uint32_t table, int32_t n) {
    return SongTableLookup(table, n);
}
Addr ObjectPointerAt(uint32_t table, int32_t n);
Addr EnginePointerAt(uint32_t table, int32_t n);
Addr SongTablePointerOrNull(SongArena* song, uint32_t table, int32_t n);
Addr SlotAddressInSong(SongArena* song, uint32_t table, int32_t n);
Addr SequenceByNumber(int32_t n);
Addr SequencePointerOrNull(int32_t n);
Addr EnvObjectByNumber(int32_t n);
Addr EngineEnvObjectByNumber(int32_t n);
bool IsInstrumentLikeObject(Addr object);
int32_t TableIndexOfObject(uint32_t table, Addr address);
uint32_t TableByteSize(uint32_t table);
uint32_t TableObjectCount(uint32_t table);
int SwapMasterPointers(uint32_t table, int32_t a, int32_t b);
bool IsSongBlockValid(const SongArena* song);
bool IsCurrentSongValid();

// Extent and size.
Addr ObjectEndOf(Addr address);
Addr ObjectEndIn(const SongArena* song, Addr address);
Addr ObjectStartBefore(Addr address);
int32_t ObjectByteSize(const SongArena* song, Addr object);
int32_t ObjectSizeInSong(SongArena* song, uint32_t table, int32_t n);
inline int32_t ObjectSizeInTable(SongArena* s, uint32_t t, int32_t n) {
    return ObjectSizeInSong(s, t, n);
}
int32_t ObjectStoredSize(SongArena* song, uint32_t table, int32_t n);
bool IsEventListObject(const SongArena* song, uint32_t table, int32_t n);
// Bytes of an event list from `list` to its end unit, with the end unit; -1 when it runs out of
// the used data (a damaged list).
int32_t EventListSpan(const SongArena* song, Addr list);

// Space. Every insertion or removal of bytes goes through ArenaShiftData.
uint32_t ArenaShiftData(Addr address, int32_t n);
uint32_t SongInsertSpace(Addr address, int32_t n);
inline uint32_t SongInsertSpaceAt(int32_t, Addr address, int32_t n) {
    return SongInsertSpace(address, n);
}
uint32_t SongDeleteSpace(Addr address, int32_t n);
inline uint32_t SongDeleteSpaceAt(int32_t, Addr address, int32_t n) {
    return SongDeleteSpace(address, n);
}
uint32_t SongInsertUnits(int32_t, Addr address, int32_t count);
uint32_t ArenaInsertZeroed(Addr address, int32_t n);
bool HasFreeSongSpace(int32_t n);
bool SongNearlyFull();

// Tables and objects.
Addr GrowTableByOne(uint32_t table, int32_t size);
// Makes sure the table holds at least `count` free slots, growing it in one step: for callers that
// are about to make many objects. False when the arena has no room.
bool ReserveTableSlots(uint32_t table, int32_t count);
Addr AllocMasterPointer(uint32_t table, int32_t size);
Addr AllocSequenceSlot();
int32_t AllocSequenceNumber();
Addr NewStoredWindowRecord();
int CreateObjectAtSlot(Addr slot, int32_t size);
Addr SongObjectGetOrCreate(uint32_t table, int32_t n, int32_t size);
inline Addr SequenceGetOrCreate(int32_t n) {
    return SongObjectGetOrCreate(kTableSequences, n, 0);
}
inline Addr GlobalListGetOrCreate(int32_t n) {
    return SongObjectGetOrCreate(kTableGlobalTracks, n, 0);
}
int EnsureTableSlot(uint32_t table, int32_t n);
int MoveObjectToRecordPosition(uint32_t table, int32_t n, bool to_bottom);

// Relocation and caches.
void SongRelocate(SongArena* song);
void SongRelocateCurrent();
void SongRecachePointers(SongArena* song);
void SongRecacheCurrent();

// Record sequence.
void clearrec();
void ClearRecordSequence();
void AttachRecordSequence();
void FreeSequenceSlot(int32_t n, bool force);
void FreeRecordedSlot();

// Recording reserve: up to 16 free sequence slots kept for recording on the engine thread.
void ResetFreeMasterPointerList();
void CompactMasterPointers();
bool SlotReserveLow(int k);
int SlotReserveState(int32_t offset);
int32_t TakeRecordedSlot(uint16_t* out_track);
// Engine side: takes the first reserved entry for a new recording; answers the slot offset or -1.
int32_t EngineTakeReservedSlot(uint16_t env_object, uint16_t track);

// Empty song.
void InitEmptySong();

// The 32 bytes behind recvec that travel with the data, and the reserve recording may use.
constexpr uint32_t kTailBytes = 32;
constexpr uint32_t kRecordingReserve = 256;

} // namespace mizar::song
