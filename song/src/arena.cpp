/*
 * Keeps each song in one contiguous block whose contents refer to one another by 32-bit addresses
 * inside a reserved window. After the header come tables of four-byte master pointers, then the
 * null object, the other objects and, on top, the record sequence, whose growing end is the record
 * vector. Inserting or removing bytes goes through ArenaShiftData, which moves the data and
 * corrects the stored addresses, the working addresses and the engine's play positions. An
 * insertion may enlarge the block and move its window, so callers compare window_delta_total
 * before and after it and add the difference to addresses they still hold. Structural changes run
 * under a SongChange lock, while the engine and the GUI hand over recorded slots through the
 * atomic entries of the reserve.
 */
#include "song/arena.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/engine_link.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/unit_scan.h"

namespace mizar::song {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr const char* kAlertNoMemory = "[1][Not enough memory for|operation.][Cancel]";
constexpr const char* kAlertIllegalAddress = "[1][Damaged song!|(ins: illegal adress)][Cancel]";
constexpr const char* kAlertInsertFailed = "[1][Out of memory!|Couldn't insert or delete data][CANCEL]";
constexpr const char* kAlertDirty = "[1][Internal Correction|('dirty()')][Exit]";
constexpr const char* kAlertCreateSequence = "[3][Couldn't create Sequence][CANCEL]";
constexpr const char* kAlertCreateObject = "[3][Not enough memory|to create object][ABORT]";
constexpr const char* kAlertBlocksize = "[1][Error|Illegal Blocksize][OK]";
constexpr const char* kAlertOutOfSequences = "[1][Running out of sequences][CANCEL]";
constexpr const char* kAlertSequenceNoMemory = "[1][Couldn't create sequence|Out of memory][CANCEL]";
constexpr const char* kAlertLowMasterPointers =
    "[3][Low memory situation!|(Not enough Masterpointers)][EXIT]";
constexpr const char* kAlertWrongVersion = "[3][Wrong Version!][ABORT]";
constexpr const char* kAlertSevstart = "[3][Damaged song!|(clearrec: sevstart < MSEQ)][BAD]";
constexpr const char* kAlertOddSevstart = "[3][Damaged song!|(clearrec: odd sevstart)][BAD]";
constexpr const char* kAlertOddPseq = "[3][Damaged song!|(clearrec: odd pseq)][BAD]";
constexpr const char* kAlertOddRecvec = "[3][Damaged song!|(clearrec: odd recvec)][BAD]";
constexpr const char* kAlertSevereNoCurrent = "[3][Severe Error!|Restart Program z!v][OK]";
constexpr const char* kAlertSevereSame = "[3][Severe Error!|Restart Program z=v][OK]";

// Extra room added on top of the bare need when a block grows, so that a run of small insertions
// does not resize the block each time.
constexpr uint32_t kGrowStep = 64u << 10;

uint32_t round_even(uint32_t v) {
    return (v + 1) & ~1u;
}

// Asks for four times the block size so that later growth can stay in place, bounded by min_window
// below and 0xC0000000 above, yet not less than the size itself. A 2 MB block asks for 8 MB unless
// min_window is larger. The product is formed in 64 bits because size * 4 can pass 32 bits.
uint32_t window_for(uint32_t size) {
    uint64_t want = std::max<uint64_t>(SongModel().min_window, uint64_t(size) * 4);
    want = std::min<uint64_t>(want, 0xC0000000ull);
    return uint32_t(std::max<uint64_t>(want, size));
}

SongArena* register_arena(SongArena* s) {
    SongModel().arenas.push_back(s);
    return s;
}

// A master pointer or boundary slot value in the used part of the block, or 0.
bool points_into_objects(const SongArena* s, Addr a) {
    return a >= s->base + hdr::kSize && a <= Recvec(s);
}

// Adds a wrapped delta to every stored address of a song (a window move or a relocation).
void rebase_stored_addresses(SongArena* s, uint32_t delta) {
    // The delta is added modulo 2^32, so a move downwards works too: from 0x5000 to 0x3000 it is
    // 0xFFFFE000, and 0x5100 becomes 0x3100.
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kPseqSlot; slot += 4)
        SetHeaderU32(s, slot, HeaderU32(s, slot) + delta);
    // Read after the slots were rebased, so it already lies in the new window. The loop compares
    // it with s->base, which therefore has to hold the new base before this function is called.
    Addr null_obj = NullObject(s);
    uint8_t* d = s->data();
    for (uint32_t off = hdr::kSize; s->base + off < null_obj && off + 4 <= s->block_size(); off += 4) {
        uint32_t v = le32(d + off);
        // Zero stands for no address and must stay zero; adding the delta would turn it into a
        // false pointer.
        if (v != 0) put_le32(d + off, v + delta);
    }
    for (uint32_t field : {hdr::kRecvec, hdr::kEndOfBlock, hdr::kCachedEnvTable, hdr::kCachedSeqTable,
                           hdr::kCachedInstrument}) {
        uint32_t v = HeaderU32(s, field);
        if (v != 0) SetHeaderU32(s, field, v + delta);
    }
}

// Does nothing when to is not above from, so a caller may pass the old and new size of a block
// that shrank.
void clear_block(SongArena* s, uint32_t from, uint32_t to) {
    if (to > from) std::memset(s->data() + from, 0, to - from);
}

// Prefers the larger of need plus 64 KB and one and a half times the present size: a
// 1,000,000-byte block that needs 1,000,100 becomes 1,500,000. When that passes the 0xC0000000
// limit it tries the exact need, and refuses if this is too large as well. Success may have moved
// the window.
bool grow_for_insert(SongArena* s, int32_t n) {
    if (!s->growable) return false;
    uint64_t need = uint64_t(Recvec(s) - s->base) + uint64_t(n) + kRecordingReserve + kTailBytes + 8;
    uint64_t size = std::max<uint64_t>(need + kGrowStep, uint64_t(s->block_size()) * 3 / 2);
    if (size > 0xC0000000ull) size = need;
    if (size > 0xC0000000ull) return false;
    return ResizeSongArena(s, uint32_t(size));
}

SongArena* cur() {
    return SongModel().current;
}

// The end of the master-pointer area, never beyond the block (a damaged null slot is not followed).
Addr mp_end(const SongArena* s) {
    return std::min<Addr>(NullObject(s), s->end());
}

// The slot address of object n of a table, or 0 when n is not a valid number of that table.
Addr slot_of(const SongArena* s, uint32_t table, int32_t n) {
    // Object numbers are byte offsets into the table, not indexes: 0, 4 and 8 name the first three
    // slots, and a number that is not a multiple of 4 is refused.
    if (!s || !IsTableSlot(table) || n < 0 || (n & 3)) return 0;
    Addr start = TableStart(s, table), end = TableEnd(s, table);
    // The difference is unsigned, so a table whose end lies below its start gives a huge length;
    // the second test rejects that case.
    if (uint32_t(n) >= end - start || end < start) return 0;
    Addr slot = start + uint32_t(n);
    // Damaged table bounds can reach past the pointer area, where object bytes would be taken for
    // master pointers.
    if (slot + 4 > mp_end(s)) return 0;
    return slot;
}

// A master pointer's object, or the null object when the value is no object address.
Addr object_of_slot(const SongArena* s, Addr slot) {
    Addr a = ReadU32(s, slot);
    return points_into_objects(s, a) ? a : NullObject(s);
}

// Both slots still waiting for a take and slots the engine has filled count as reserved, so
// ordinary allocation leaves either kind alone.
bool is_reserved_slot(uint32_t table, int32_t offset) {
    return table == kTableSequences && SlotReserveState(offset) != 0;
}

// Whether an object made at this slot may be an event list: a 184-byte object anywhere else is
// plain data that happens to be a sequence's size. Environment objects are lists by their own flag.
bool slot_may_hold_list(const SongArena* s, Addr slot) {
    for (uint32_t t = hdr::kSlots; t <= hdr::kLastTableSlot; t += 4) {
        Addr start = TableStart(s, t), end = TableEnd(s, t);
        if (slot < start || slot >= end) continue;
        // The environment table is accepted outright, because the list flag would be read from
        // whatever the slot names now and not from the object about to be made.
        return t == kTableEnvironment || IsEventListObject(s, t, int32_t(slot - start));
    }
    return false;
}

} // namespace

// ---- Arenas ---------------------------------------------------------------------------------

SongArena* NewSongArena(uint32_t size) {
    // The floor leaves room for the header, the null object and the record sequence, which
    // InitEmptySong lays down as two empty sequences, plus 1024 bytes.
    size = round_even(std::max<uint32_t>(size, hdr::kSize + 2 * seq::kEmptySize + 1024));
    uint32_t window = window_for(size);
    auto base = platform::ArenaReserve(window);
    if (!base) return nullptr;
    app::Handle h = app::HandleAllocClear(size);
    if (!h) {
        platform::ArenaRelease(*base);
        return nullptr;
    }
    auto* s = new SongArena;
    s->handle = h;
    s->base = *base;
    // The window size is asked back from the platform and not taken from the request, because
    // later growth is measured against what was really reserved.
    s->window = platform::ArenaWindowSize(*base);
    SetHeaderU32(s, hdr::kEndOfBlock, s->end());
    return register_arena(s);
}

// For a caller that writes the first filled bytes itself, such as from a saved block. Those bytes
// are left uninitialised and the rest is cleared. The end-of-block field lies inside the part to
// be filled, so it is not set here. A fill larger than the block returns null.
SongArena* NewSongArenaToFill(uint32_t size, uint32_t filled) {
    // A fill that does not cover the end-of-block field takes the cleared form.
    if (filled < hdr::kEndOfBlock + 4) return NewSongArena(size);
    size = round_even(std::max<uint32_t>(size, hdr::kSize + 2 * seq::kEmptySize + 1024));
    if (filled > size) return nullptr;
    uint32_t window = window_for(size);
    auto base = platform::ArenaReserve(window);
    if (!base) return nullptr;
    app::Handle h = app::HandleAlloc(size);
    if (!h) {
        platform::ArenaRelease(*base);
        return nullptr;
    }
    std::memset(h->data + filled, 0, size - filled);
    auto* s = new SongArena;
    s->handle = h;
    s->base = *base;
    s->window = platform::ArenaWindowSize(*base);
    return register_arena(s);
}

// Wraps memory supplied by the caller, who keeps ownership: FreeSongArena releases the window but
// not this block. The bytes are left as they are except for the end-of-block field. Without a
// handle and with growable off, such a song cannot be resized.
SongArena* NewFixedSongArena(uint8_t* block, uint32_t size) {
    auto base = platform::ArenaReserve(size);
    if (!base) return nullptr;
    auto* s = new SongArena;
    s->fixed_block = block;
    s->fixed_size = size;
    s->base = *base;
    s->window = platform::ArenaWindowSize(*base);
    s->growable = false;
    SetHeaderU32(s, hdr::kEndOfBlock, s->end());
    return register_arena(s);
}

void FreeSongArena(SongArena* song) {
    if (!song) return;
    SongModelState& m = SongModel();
    // The shared pointers that name this song are cleared before its memory goes, so the current
    // song, the engine, its copy, the reserve and first_song do not point at a deleted arena.
    m.arenas.erase(std::remove(m.arenas.begin(), m.arenas.end(), song), m.arenas.end());
    if (m.current == song) m.current = nullptr;
    if (m.engine.load() == song) m.engine.store(nullptr);
    if (m.engine_copy.load() == song) m.engine_copy.store(nullptr);
    if (m.reserve.song.load() == song) m.reserve.song.store(nullptr);
    if (m.first_song == song) m.first_song = nullptr;
    if (song->handle) app::HandleFree(song->handle);
    platform::ArenaRelease(song->base);
    delete song;
}

// Tests against the window and not the block, so an address past the block's end but inside its
// window still finds the song. Returns null when no registered arena covers the address.
SongArena* ArenaOfAddress(Addr address) {
    for (SongArena* s : SongModel().arenas)
        if (address >= s->base && address - s->base < s->window) return s;
    return nullptr;
}

// Moves the song to a window of at least `window` bytes and relocates every stored address.
static bool move_window(SongArena* s, uint32_t window) {
    // The new window is reserved first, so a failure leaves the song as it was. The bytes of the
    // block stay where they are; what changes is the base and the addresses derived from it.
    auto base = platform::ArenaReserve(window);
    if (!base) return false;
    Addr old_base = s->base;
    uint32_t delta = *base - old_base;
    SongModelState& m = SongModel();
    // Play positions are held outside the block, so rebasing the stored addresses does not reach
    // them. They are recognised by the old base and limited to the block, which leaves events that
    // live elsewhere untouched.
    if (m.engine.load() == s) {
        EngineLink& link = m.engine_link;
        for (PlayTrackNode* node = link.first; node && node != link.end; node = node->next)
            if (node->event >= old_base && node->event - old_base <= s->block_size()) node->event += delta;
        for (size_t i = 0; i < link.scheduled_count; ++i)
            if (link.scheduled[i] >= old_base && link.scheduled[i] - old_base <= s->block_size())
                link.scheduled[i] += delta;
    }
    s->base = *base;
    s->window = platform::ArenaWindowSize(*base);
    rebase_stored_addresses(s, delta);
    // Zero means that no base has been recorded yet, a state SongRelocate treats specially, so it
    // is kept.
    if (HeaderU32(s, hdr::kRelocationBase) != 0) SetHeaderU32(s, hdr::kRelocationBase, s->base);
    for (Addr& w : m.working)
        if (w >= old_base && w - old_base <= s->block_size()) w += delta;
    // Callers that hold an address across an insertion read this total before and after, and add
    // the difference. It wraps like the delta itself, so the difference stays right after several
    // moves.
    m.window_delta_total += delta;
    ++m.window_moves;
    platform::ArenaRelease(old_base);
    return true;
}

// Takes the lock that move_window itself does not take, and raises the request to the block size
// so that the block still fits its window.
bool MoveSongWindow(SongArena* song, uint32_t window) {
    SongChange lock;
    if (!lock.ok() || !SongLockSafe()) return false;
    return move_window(song, std::max(window, song->block_size()));
}

bool ResizeSongArena(SongArena* s, uint32_t size) {
    if (!s || !s->handle) return false;
    size = round_even(size);
    // The used part runs through the record vector plus the tail behind it. A record vector below
    // the base belongs to a song that has not been set up, and then nothing counts as used.
    uint32_t used = Recvec(s) >= s->base ? Recvec(s) - s->base + kTailBytes : 0;
    if (size < used || size < hdr::kSize) return false;
    SongChange lock;
    if (!lock.ok() || !SongLockSafe()) return false;
    uint32_t old_size = s->block_size();
    // The window is widened before the block, so that an address inside the larger block cannot
    // fall outside its window.
    if (size > s->window && !move_window(s, window_for(size))) return false;
    app::HandleSetSize(s->handle, size);
    if (app::MemGetError() != 0) return false;
    // Clears the newly gained bytes; when the block shrank, the range is empty and nothing
    // happens.
    clear_block(s, old_size, size);
    // The end moves with the new size, and also with the base if the window was moved. The
    // free-space checks read this field.
    SetHeaderU32(s, hdr::kEndOfBlock, s->end());
    return true;
}

// ---- Words ----------------------------------------------------------------------------------

// The record vector is the one header word the engine thread writes while the GUI reads it (a
// take grows while the arrange window draws). It sits at an even, not a 4-aligned, offset, so it
// is accessed as one relaxed 32-bit word: on x86 a load or store that stays inside a cache line is
// whole, and the blocks' alignment keeps it inside one (16-byte malloc plus the 4-byte lead, or
// the 64-aligned first song).
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kWholeUnalignedWords = true;
#else
constexpr bool kWholeUnalignedWords = false;
#endif

uint32_t HeaderU32(const SongArena* s, uint32_t offset) {
    if (kWholeUnalignedWords && offset == hdr::kRecvec)
        return __atomic_load_n(reinterpret_cast<const uint32_t*>(s->data() + offset), __ATOMIC_RELAXED);
    return le32(s->data() + offset);
}
void SetHeaderU32(SongArena* s, uint32_t offset, uint32_t value) {
    if (kWholeUnalignedWords && offset == hdr::kRecvec) {
        __atomic_store_n(reinterpret_cast<uint32_t*>(s->data() + offset), value, __ATOMIC_RELAXED);
        return;
    }
    put_le32(s->data() + offset, value);
}
uint16_t HeaderU16(const SongArena* s, uint32_t offset) {
    return le16(s->data() + offset);
}
void SetHeaderU16(SongArena* s, uint32_t offset, uint16_t value) {
    put_le16(s->data() + offset, value);
}
uint32_t ReadU32(const SongArena* s, Addr a) {
    return le32(s->ptr(a));
}
void WriteU32(SongArena* s, Addr a, uint32_t value) {
    put_le32(s->ptr(a), value);
}
int16_t ReadI16(const SongArena* s, Addr a) {
    return int16_t(le16(s->ptr(a)));
}
void WriteU16(SongArena* s, Addr a, uint16_t value) {
    put_le16(s->ptr(a), value);
}

// A table has no stored length: it runs from its own slot value to that of the next slot. An empty
// table has both equal, which is why an insertion at that address needs care in GrowTableByOne.
Addr TableStart(const SongArena* s, uint32_t table) {
    return SlotValue(s, table);
}
Addr TableEnd(const SongArena* s, uint32_t table) {
    return SlotValue(s, table + 4);
}

// ---- Slots and lookup -----------------------------------------------------------------------

int ObjectSlotState(SongArena* s, uint32_t table, int32_t n) {
    if (!s) return 3;
    Addr slot = slot_of(s, table, n);
    if (!slot) return 3;
    Addr obj = ReadU32(s, slot);
    if (obj == NullObject(s) || !points_into_objects(s, obj)) return 2;
    int16_t fw = ReadI16(s, obj);
    if (fw < 0) {
        if (fw == kLargeObjectMark) return 1;
        if (n == 208 && table == kTableScoreObjects) return 1;
        int32_t size = ObjectByteSize(s, obj);
        if (size < 2 || size > 32767) size = 4096;
        WriteU16(s, obj, uint16_t(size));
        fw = int16_t(size);
    }
    Addr probe = obj + uint32_t(fw);
    // The probed word must lie wholly inside the block; a size that leads past it is answered as 1
    // without reading.
    if (probe + 4 > s->end()) return 1;
    return ReadU32(s, probe) >= ev::kEndThreshold ? 1 : 0;
}

int ObjectSlotStateCurrent(uint32_t table, int32_t n) {
    return ObjectSlotState(cur(), table, n);
}
int SequenceSlotState(int32_t n) {
    return ObjectSlotState(cur(), kTableSequences, n);
}

// Tells two failures apart: without a song the result is 0, but a bad number or a free slot gives
// the null object, which callers can read like an empty sequence.
Addr SongTableLookupInSong(SongArena* s, uint32_t table, int32_t n) {
    if (!s) return 0;
    Addr slot = slot_of(s, table, n);
    return slot ? object_of_slot(s, slot) : NullObject(s);
}

Addr SongTableLookup(uint32_t table, int32_t n) {
    return SongTableLookupInSong(cur(), table, n);
}
// Resolves in the song the engine plays, which need not be the current one. The acquire load pairs
// with the thread that publishes the engine pointer.
Addr SongTableLookupEngine(uint32_t table, int32_t n) {
    return SongTableLookupInSong(SongModel().engine.load(std::memory_order_acquire), table, n);
}

// Returns the raw slot value, so a free slot gives the address of the null object and not 0. Zero
// means that the slot does not exist.
Addr ObjectPointerAt(uint32_t table, int32_t n) {
    SongArena* s = cur();
    Addr slot = slot_of(s, table, n);
    return slot ? ReadU32(s, slot) : 0;
}

Addr EnginePointerAt(uint32_t table, int32_t n) {
    SongArena* s = SongModel().engine.load(std::memory_order_acquire);
    Addr slot = slot_of(s, table, n);
    return slot ? ReadU32(s, slot) : 0;
}

// Folds both a missing slot and a free one into 0. Other values are returned without a check that
// they name an object.
Addr SongTablePointerOrNull(SongArena* s, uint32_t table, int32_t n) {
    Addr slot = slot_of(s, table, n);
    if (!slot) return 0;
    Addr a = ReadU32(s, slot);
    return a == NullObject(s) ? 0 : a;
}

Addr SlotAddressInSong(SongArena* s, uint32_t table, int32_t n) {
    return slot_of(s, table, n);
}
Addr SequenceByNumber(int32_t n) {
    return SongTableLookup(kTableSequences, n);
}
Addr SequencePointerOrNull(int32_t n) {
    return ObjectPointerAt(kTableSequences, n);
}

static Addr env_object_in(SongArena* s, int32_t n) {
    if (!s) return 0;
    // The mask drops the two low bits and those above 0x7ffc, so 0x8005 becomes 4. A number
    // outside the table falls back to object 0, and to the null object if the table is empty.
    Addr slot = slot_of(s, kTableEnvironment, n & 0x7ffc);
    if (!slot) slot = slot_of(s, kTableEnvironment, 0);
    return slot ? object_of_slot(s, slot) : NullObject(s);
}

Addr EnvObjectByNumber(int32_t n) {
    return env_object_in(cur(), n);
}
Addr EngineEnvObjectByNumber(int32_t n) {
    return env_object_in(SongModel().engine.load(std::memory_order_acquire), n);
}

bool IsInstrumentLikeObject(Addr object) {
    SongArena* s = cur();
    if (!s || !points_into_objects(s, object)) return false;
    uint8_t type = *s->ptr(object + 81);
    return type == 0 || type == 5 || type == 18 || type == 21;
}

// Returns the byte offset of the first slot holding the address, or -1. Given the null object's
// address it finds the first free slot. The end is cut at the pointer area, so damaged bounds do
// not lead into object bytes.
int32_t TableIndexOfObject(uint32_t table, Addr address) {
    SongArena* s = cur();
    if (!s || !IsTableSlot(table)) return -1;
    Addr start = TableStart(s, table), end = std::min(TableEnd(s, table), mp_end(s));
    for (Addr slot = start; slot + 4 <= end; slot += 4)
        if (ReadU32(s, slot) == address) return int32_t(slot - start);
    return -1;
}

uint32_t TableByteSize(uint32_t table) {
    SongArena* s = cur();
    if (!s || !IsTableSlot(table)) return 0;
    return TableEnd(s, table) - TableStart(s, table);
}

uint32_t TableObjectCount(uint32_t table) {
    return TableByteSize(table) / 4;
}

// Exchanges two object numbers by swapping their pointers; the objects stay where they are.
// Returns 0 on success and for equal numbers, and 1 when either slot is missing or free.
int SwapMasterPointers(uint32_t table, int32_t a, int32_t b) {
    if (a == b) return 0;
    SongArena* s = cur();
    Addr sa = slot_of(s, table, a), sb = slot_of(s, table, b);
    if (!sa || !sb) return 1;
    uint32_t va = ReadU32(s, sa), vb = ReadU32(s, sb);
    if (va == NullObject(s) || vb == NullObject(s)) return 1;
    WriteU32(s, sa, vb);
    WriteU32(s, sb, va);
    return 0;
}

bool IsSongBlockValid(const SongArena* song) {
    if (!song) return false;
    const auto& arenas = SongModel().arenas;
    // The pointer is looked up among the registered arenas before its header is read, so a song
    // already freed is rejected without being dereferenced.
    if (std::find(arenas.begin(), arenas.end(), song) == arenas.end()) return false;
    return HeaderU32(song, hdr::kMagic) == hdr::kMagicValue;
}

bool IsCurrentSongValid() {
    return IsSongBlockValid(cur());
}

// ---- Extent and size ------------------------------------------------------------------------

Addr ObjectEndIn(const SongArena* s, Addr address) {
    if (!s) return 0;
    Addr best = 0;
    auto consider = [&](uint32_t v) {
        if (v > address && (best == 0 || v < best)) best = v;
    };
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kPseqSlot; slot += 4)
        consider(HeaderU32(s, slot));
    Addr null_obj = NullObject(s);
    const uint8_t* d = s->data();
    for (uint32_t off = hdr::kSize; s->base + off + 4 <= null_obj && off + 4 <= s->block_size(); off += 4)
        consider(le32(d + off));
    return best;
}

Addr ObjectEndOf(Addr address) {
    return ObjectEndIn(cur(), address);
}

// The mirror of ObjectEndIn: the highest stored address below the given one, again counting the
// header slots, so the answer can be a table's start as well as an object's. Returns 0 if there is
// none.
Addr ObjectStartBefore(Addr address) {
    SongArena* s = cur();
    if (!s) return 0;
    Addr best = 0;
    auto consider = [&](uint32_t v) {
        if (v < address && v > best) best = v;
    };
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kPseqSlot; slot += 4)
        consider(HeaderU32(s, slot));
    Addr null_obj = mp_end(s);
    for (Addr a = s->base + hdr::kSize; a + 4 <= null_obj; a += 4)
        consider(ReadU32(s, a));
    return best;
}

int32_t ObjectByteSize(const SongArena* s, Addr object) {
    Addr end = ObjectEndIn(s, object);
    if (end) return int32_t(end - object);
    // Nothing is stored above the topmost object, so its own first word has to serve as the size.
    return ReadI16(s, object);
}

// Returns the length of a list in bytes including its end unit, or -1 if no end is found before
// the used part stops. An end in unit 2, counting from 0, gives three units.
int32_t EventListSpan(const SongArena* s, Addr list) {
    Addr limit = std::min<Addr>(Recvec(s) + kTailBytes, s->end());
    if (list < s->base || list + ev::kUnit > limit) return -1;
    // Every load and each whole-song check walks all lists: one pass over the bytes, no calls.
    uint32_t units = (limit - list) / ev::kUnit;
    uint32_t k = FindEndUnit(s->ptr(list), units);
    return k < units ? int32_t((k + 1) * ev::kUnit) : -1;
}

bool IsEventListObject(const SongArena* s, uint32_t table, int32_t n) {
    switch (table) {
    case kTableSequences:
    case kTableSignatures:
    case kTableTempo:
    case kTableScoreFormats:
    case kTableGlobalTracks:
        return true;
    case kTableScoreObjects:
        return n == 16 || n == 76;
    case kTableEnvironment: {
        if (!s) return false;
        // In this table the answer depends on the object: bit 0x40 of its byte 138 marks a list.
        // The object must reach far enough into the block for that byte to be read.
        Addr slot = slot_of(s, table, n);
        if (!slot) return false;
        Addr obj = ReadU32(s, slot);
        if (!points_into_objects(s, obj) || obj + 139 > s->end()) return false;
        return (*s->ptr(obj + 138) & 0x40) != 0;
    }
    default:
        return false;
    }
}

// Full size of an object, events included. A null song means the current one. The first word
// decides: from 4 upwards it is a size, the large mark sends the reader to the 32-bit size at
// offset 4, and other small or negative values mean a two-byte object, apart from audio entries
// with their own mark.
int32_t ObjectSizeInSong(SongArena* s, uint32_t table, int32_t n) {
    if (!s) s = cur();
    if (!s) return 0;
    Addr obj = SongTableLookupInSong(s, table, n);
    if (!obj) return 0;
    // The score objects may have a size rule of their own; an answer of 0 or less from it means
    // that the general rule below applies.
    if (table == kTableScoreObjects)
        if (auto f = SongModel().services.handle_object_size)
            if (int32_t size = f(s, n, obj); size > 0) return size;
    int16_t fw = ReadI16(s, obj);
    if (fw < 4) {
        if (uint16_t(fw) == kAudioEntrySizedByAudio && table == kTableAudioFiles) {
            auto f = SongModel().services.audio_entry_size;
            return f ? f(s, obj) : ObjectByteSize(s, obj);
        }
        if (fw == kLargeObjectMark) return int32_t(ReadU32(s, obj + 4));
        return 2;
    }
    if (IsEventListObject(s, table, n)) {
        // For a list the first word covers just the head, and the events follow it up to their end
        // unit. Without an end unit the distance to the next stored address is used instead.
        int32_t span = EventListSpan(s, obj + uint32_t(fw));
        return span < 0 ? ObjectByteSize(s, obj) : fw + span;
    }
    return fw;
}

// The size as the first word states it, which for an event list is the head without its events.
// Two-byte and large objects have no such value there, so the general rule answers for them.
int32_t ObjectStoredSize(SongArena* s, uint32_t table, int32_t n) {
    if (!s) s = cur();
    if (!s) return 0;
    Addr obj = SongTableLookupInSong(s, table, n);
    int16_t fw = ReadI16(s, obj);
    return fw >= 4 ? fw : ObjectSizeInSong(s, table, n);
}

// ---- Space ----------------------------------------------------------------------------------

uint32_t ArenaShiftData(Addr address, int32_t n) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || n == 0) return s ? 0 : kRefused;
    // Bytes for a running take are held back, so an insertion grows the block before it would eat
    // into them. The comparison is made in 64 bits because the remaining space can come out
    // negative.
    if (n > 0 && int64_t(n) >= int64_t(HeaderU32(s, hdr::kEndOfBlock)) - Recvec(s) - kRecordingReserve) {
        uint32_t before = m.window_delta_total;
        if (!grow_for_insert(s, n)) {
            AlertUnlessQuiet(1, kAlertNoMemory);
            m.out_of_memory = true;
            return kRefused;
        }
        // Growing may have moved the window, and the address was given in the old one.
        address += m.window_delta_total - before;
    }
    // Read after the possible growth, since a window move changes the record vector too.
    Addr recvec = Recvec(s);
    bool in_range = address >= s->base + hdr::kSize && address <= recvec && recvec >= s->base + hdr::kSize &&
                    uint64_t(recvec) + kTailBytes <= s->end();
    // A removal may reach through the tail behind the record vector but not beyond it, which keeps
    // the length of the later move from going below zero.
    if (n < 0 && in_range) in_range = uint64_t(address) + uint32_t(-n) <= uint64_t(recvec) + kTailBytes;
    if (!in_range) {
        if (!m.lenient) AlertUnlessQuiet(1, kAlertIllegalAddress);
        m.out_of_memory = true;
        return kRefused;
    }
    if (n > 0 && SongLockCount() == 0) AlertUnlessQuiet(1, kAlertDirty);

    SongChange lock;
    if (!lock.ok() || !SongLockSafe()) {
        m.out_of_memory = true;
        return kRefused;
    }
    if (m.services.clear_cached_event) m.services.clear_cached_event();

    // Every boundary slot and master pointer at or above the change moves with the data. On a
    // removal, values inside the removed range close up onto its start: a table or object that
    // began at the removal address still begins there.
    const uint32_t delta = uint32_t(n);
    const uint32_t removed_end = n < 0 ? address + uint32_t(-n) : address;
    uint8_t* d = s->data();
    // Taken before the slots are corrected: the loop over the master pointers must cover the area
    // as it lies now, because the bytes themselves move later.
    Addr null_obj = mp_end(s);
    // Removing 20 bytes at 1000 leaves 990 alone, turns 1010 and 1020 into 1000 and 1050 into
    // 1030. Inserting 20 bytes there moves 1000 itself to 1020, so whatever began at the address
    // ends up behind the gap.
    auto fix = [&](uint8_t* p) {
        uint32_t v = le32(p);
        if (v < address) return;
        if (n > 0 || v >= removed_end)
            put_le32(p, v + delta);
        else
            put_le32(p, address);
    };
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kPseqSlot; slot += 4)
        fix(d + slot);
    for (uint32_t off = hdr::kSize; s->base + off + 4 <= null_obj; off += 4)
        fix(d + off);
    Addr end = HeaderU32(s, hdr::kEndOfBlock);
    for (Addr& w : m.working)
        if (w >= address && w <= end) w = (n > 0 || w >= removed_end) ? w + delta : address;
    // Must run before the record vector is updated, because it reads the old one to tell which
    // play positions lie in the song data.
    if (m.engine.load() == s) RelocPlayTracks(address, n);

    uint32_t from = address - s->base;
    uint32_t used_end = recvec - s->base + kTailBytes;
    if (n > 0) {
        std::memmove(d + from + uint32_t(n), d + from, used_end - from);
    } else {
        uint32_t removed = uint32_t(-n);
        std::memmove(d + from, d + from + removed, used_end - from - removed);
        // The vacated tail is cleared, so no removed bytes linger in the block or its file.
        std::memset(d + used_end - removed, 0, removed);
    }
    SetHeaderU32(s, hdr::kRecvec, recvec + delta);
    return 0;
}

// Adds the lock and the user's message to the plain shift. The lock is taken first because the
// shift looks at the lock count before an insertion.
uint32_t SongInsertSpace(Addr address, int32_t n) {
    SongChange lock;
    uint32_t r = ArenaShiftData(address, n);
    if (Failed(r)) AlertUnlessQuiet(1, kAlertInsertFailed);
    return r;
}

uint32_t SongDeleteSpace(Addr address, int32_t n) {
    return SongInsertSpace(address, -n);
}
// The count is in event units, and a negative count removes that many.
uint32_t SongInsertUnits(int32_t, Addr address, int32_t count) {
    return SongInsertSpace(address, count * int32_t(ev::kUnit));
}

uint32_t ArenaInsertZeroed(Addr address, int32_t n) {
    SongModelState& m = SongModel();
    uint32_t before = m.window_delta_total;
    uint32_t r = ArenaShiftData(address, n);
    if (!Failed(r) && n > 0) {
        // The gap opened in the window as it is now, so the address must be carried over before it
        // is cleared.
        address += m.window_delta_total - before;
        std::memset(m.current->ptr(address), 0, uint32_t(n));
    }
    return r;
}

bool HasFreeSongSpace(int32_t n) {
    SongArena* s = cur();
    if (!s) return false;
    // The same margin as in ArenaShiftData: true exactly when n bytes, for a positive n, can be
    // inserted without growing the block.
    return int64_t(HeaderU32(s, hdr::kEndOfBlock)) - Recvec(s) - kRecordingReserve > n;
}

bool SongNearlyFull() {
    SongArena* s = SongModel().engine.load(std::memory_order_acquire);
    if (!s) return false;
    return Recvec(s) > HeaderU32(s, hdr::kEndOfBlock) - 1912;
}

// Carries the engine's play positions through an insertion or removal at address. Returns true
// when a track stood inside removed data.
bool RelocPlayTracks(Addr address, int32_t n) {
    SongModelState& m = SongModel();
    SongArena* engine = m.engine.load();
    EngineLink& link = m.engine_link;
    if (!engine || n == 0) return false;
    int8_t saved = SongLockByte(engine);
    // The engine song's lock byte is held at -1 while its positions are rewritten, and the saved
    // value is put back before the tracks are repositioned.
    SetSongLockByte(engine, -1);
    Addr recvec = Recvec(engine);
    Addr removed_end = n < 0 ? address + uint32_t(-n) : address;
    bool hit = false;
    for (PlayTrackNode* node = link.first; node != link.end; node = node->next) {
        if (!node) {
            app::ShowAlertFormatted(
                1, "[1][Internal Situation happened:|Track is zero|in RelocPlayTracks|%][Exit]",
                {int32_t(saved)});
            break;
        }
        if (!node->active || !node->plays_song_data) continue;
        if (node->event < address || node->event >= recvec) continue;
        // The event this track stood on is going away. It is set to the start of the removal and
        // marked, so that it seeks its place again instead of reading from the middle of other
        // data.
        if (n < 0 && node->event < removed_end) {
            node->reseek = true;
            node->event = address;
            hit = true;
        } else {
            node->event += uint32_t(n);
        }
    }
    for (size_t i = 0; i < link.scheduled_count; ++i) {
        Addr& p = link.scheduled[i];
        if (p < address || p >= recvec) continue;
        // Scheduled positions follow the same rule but set no mark and do not count as a hit.
        p = (n < 0 && p < removed_end) ? address : p + uint32_t(n);
    }
    SetSongLockByte(engine, saved);
    if (hit && link.reposition_play_tracks) link.reposition_play_tracks(0);
    return hit;
}

// ---- Tables and objects ---------------------------------------------------------------------

int CreateObjectAtSlot(Addr slot, int32_t size) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s) return -1;
    const bool sequence = size < 2 || (uint32_t(size) == seq::kEmptySize && slot_may_hold_list(s, slot));
    if (size < 2) size = int32_t(seq::kEmptySize);
    Addr obj = ReadU32(s, slot);
    if (obj == NullObject(s) || !points_into_objects(s, obj)) {
        // Objects are created directly below the record sequence, which moves up. Sizes are kept
        // even so that every object and recvec stay on even addresses.
        uint32_t bytes = round_even(uint32_t(size));
        uint32_t before = m.window_delta_total;
        SongChange lock;
        // The shift would show its own message; keeping it quiet leaves just the one about
        // creating the sequence.
        ++m.alerts_quiet;
        uint32_t r = ArenaShiftData(RecordSequence(s), int32_t(bytes));
        --m.alerts_quiet;
        if (Failed(r)) {
            AlertUnlessQuiet(1, kAlertCreateSequence);
            return -1;
        }
        slot += m.window_delta_total - before;
        // The shift moved the record sequence up by the gap, so the new object starts where that
        // sequence used to: inserting 100 bytes at 5000 puts the record sequence at 5100 and the
        // object at 5000.
        obj = RecordSequence(s) - bytes;
        if (sequence) {
            NewSequenceHeader(obj);
        } else {
            std::memset(s->ptr(obj), 0, bytes);
            // A size this large does not go into the 16-bit first word. The mark takes its place
            // and the real size goes into the long at offset 4.
            if (bytes >= kLargeObjectSize) {
                WriteU16(s, obj, uint16_t(kLargeObjectMark));
                WriteU32(s, obj + 4, bytes);
            } else {
                WriteU16(s, obj, uint16_t(bytes));
            }
        }
        WriteU32(s, slot, obj);
        return 1;
    }
    int16_t fw = ReadI16(s, obj);
    if (size < int32_t(kLargeObjectSize) && fw != kLargeObjectMark) {
        // The slot already holds a sequence of the present layout, whose first word is the head
        // size. Growing it would push zero bytes between the head and the events.
        if (sequence && fw == int16_t(seq::kSize)) return 0;
        // A first word below 4 is a two-byte object: it grows behind those two bytes, never at
        // its own start (that would move the object off its bytes) nor at an odd address.
        const int32_t have = fw < 4 ? 2 : fw;
        // An object of 100 bytes asked to hold 150 gets 50 zero bytes inserted at offset 100; an
        // object already large enough gives 0 and stays as it is.
        int32_t grow = int32_t(round_even(uint32_t(std::max(0, size - have))));
        if (grow > 0 && fw >= 0) {
            SongChange lock;
            uint32_t before = m.window_delta_total;
            if (!Failed(ArenaInsertZeroed(obj + uint32_t(have), grow))) {
                slot += m.window_delta_total - before;
                // Read again from the slot, since a window move changes the stored address as
                // well.
                obj = ReadU32(s, slot);
                // A sequence asked for where a two-byte object stood: without a list of its own
                // it becomes an empty one, so its events end in it.
                if (sequence && have == 2 && uint32_t(have + grow) == seq::kEmptySize)
                    NewSequenceHeader(obj);
                else
                    WriteU16(s, obj, uint16_t(have + grow));
            }
        }
        return 0;
    }
    // The object needs the large form, because of the size asked for. Its present size moves into
    // the long at offset 4 before the mark overwrites the first word, which is the one place that
    // held it.
    if (fw != kLargeObjectMark) {
        int32_t bytes = fw; // the object's size as it stands
        bool sized = true;
        if (fw < 4) {
            int32_t n = TableIndexOfObject(kTableScoreObjects, obj);
            if (n != 208) {
                app::ShowAlert(1, kAlertBlocksize);
                bytes = 2;
            } else {
                sized = false; // sized by the score's own rule
            }
        }
        // The large head takes eight bytes: a smaller object first grows behind its own bytes,
        // so the head never lands on the next object.
        if (sized && bytes < 8 && !(bytes & 1)) {
            SongChange lock;
            uint32_t before = m.window_delta_total;
            if (Failed(ArenaInsertZeroed(obj + uint32_t(bytes), 8 - bytes))) return -1;
            slot += m.window_delta_total - before;
            obj = ReadU32(s, slot);
            bytes = 8;
        }
        WriteU32(s, obj + 4, uint32_t(uint16_t(bytes)));
        WriteU16(s, obj, uint16_t(kLargeObjectMark));
    }
    uint32_t have = ReadU32(s, obj + 4);
    if (uint32_t(size) > have) {
        // Rounded up to keep the next object even: from 40000 to 40101 bytes inserts 102 and
        // records 40102.
        uint32_t grow = round_even(uint32_t(size) - have);
        SongChange lock;
        uint32_t before = m.window_delta_total;
        if (!Failed(ArenaInsertZeroed(obj + have, int32_t(grow)))) {
            slot += m.window_delta_total - before;
            obj = ReadU32(s, slot);
            WriteU32(s, obj + 4, have + grow);
        }
    }
    return 0;
}

// Adds one slot at the end of a table and returns its address, or 0 on failure. With size 0 the
// slot stays free; otherwise an object is made for it.
Addr GrowTableByOne(uint32_t table, int32_t size) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || !IsTableSlot(table)) return 0;
    SongChange lock;
    Addr at = TableEnd(s, table);
    uint32_t before = m.window_delta_total;
    if (Failed(ArenaShiftData(at, 4))) {
        AlertUnlessQuiet(1, kAlertCreateObject);
        return 0;
    }
    at += m.window_delta_total - before;
    // The null object lies behind the tables and has just moved up by four, so its address is read
    // after the shift.
    WriteU32(s, at, NullObject(s));
    // An empty table (start = end = the insertion address) moved its start too: put it back, and
    // the empty tables below it with it.
    if (TableStart(s, table) > at) SetHeaderU32(s, table, at);
    Addr start = TableStart(s, table);
    // Take tables A, B and C, all empty at 1000. Growing B moves all three starts to 1004; B and
    // then A are put back to 1000, while C stays at 1004 as the end of B.
    for (uint32_t k = table; k > hdr::kSlots;) {
        k -= 4;
        if (HeaderU32(s, k) > start)
            SetHeaderU32(s, k, start);
        else
            break;
    }
    if (size != 0) {
        before = m.window_delta_total;
        int r = CreateObjectAtSlot(at, size);
        at += m.window_delta_total - before;
        // The slot was fresh, so anything but a newly made object is a failure here.
        if (r != 1) {
            AlertUnlessQuiet(1, kAlertCreateObject);
            return 0;
        }
    }
    return at;
}

// Makes sure that count free slots exist, not counting those reserved for recording. With 7 free
// and 10 wanted, it adds the 3 missing ones in a single shift of 12 bytes, so the song data moves
// once. A count of 0 or less succeeds if there is a song.
bool ReserveTableSlots(uint32_t table, int32_t count) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || !IsTableSlot(table) || count <= 0) return s != nullptr && count <= 0;
    int32_t free_slots = 0;
    Addr start = TableStart(s, table), end = TableEnd(s, table);
    for (Addr slot = start; slot + 4 <= end; slot += 4)
        if (ReadU32(s, slot) == NullObject(s) && !is_reserved_slot(table, int32_t(slot - start)))
            ++free_slots;
    int32_t more = count - free_slots;
    if (more <= 0) return true;
    SongChange lock;
    Addr at = end;
    uint32_t before = m.window_delta_total;
    if (Failed(ArenaShiftData(at, 4 * more))) {
        AlertUnlessQuiet(1, kAlertCreateObject);
        return false;
    }
    at += m.window_delta_total - before;
    for (int32_t i = 0; i < more; ++i)
        WriteU32(s, at + Addr(4 * i), NullObject(s));
    // As when growing by one: an empty table moved its start with the shift; put it and the empty
    // tables below it back.
    if (TableStart(s, table) > at) SetHeaderU32(s, table, at);
    start = TableStart(s, table);
    for (uint32_t k = table; k > hdr::kSlots;) {
        k -= 4;
        if (HeaderU32(s, k) > start)
            SetHeaderU32(s, k, start);
        else
            break;
    }
    return true;
}

// Makes an object in the first free slot of a table, or in a new slot if none is free, and returns
// the slot's address in the present window, or 0 on failure.
Addr AllocMasterPointer(uint32_t table, int32_t size) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || !IsTableSlot(table)) return 0;
    Addr start = TableStart(s, table), end = TableEnd(s, table);
    for (Addr slot = start; slot + 4 <= end; slot += 4) {
        if (ReadU32(s, slot) != NullObject(s)) continue;
        // The engine may hand this number to a finished take at any time, so it must not be given
        // away here.
        if (is_reserved_slot(table, int32_t(slot - start))) continue;
        uint32_t before = m.window_delta_total;
        if (CreateObjectAtSlot(slot, size) < 0) {
            AlertUnlessQuiet(1, kAlertCreateObject);
            return 0;
        }
        return slot + (m.window_delta_total - before);
    }
    // Growing with size 0 would leave the slot free. Passing 1 makes an empty sequence, the same
    // result size 0 has in the loop above.
    return GrowTableByOne(table, size == 0 ? 1 : size);
}

Addr AllocSequenceSlot() {
    return AllocMasterPointer(kTableSequences, 1);
}

int32_t AllocSequenceNumber() {
    Addr slot = AllocSequenceSlot();
    if (!slot) return -1;
    // The table start is read after the allocation, so both addresses belong to the same window
    // and their difference is the object number.
    return int32_t(slot - TableStart(cur(), kTableSequences));
}

Addr NewStoredWindowRecord() {
    return AllocMasterPointer(kTableWindows, 142);
}

// Returns 0 once slot n exists and 1 on failure. Slots are added one at a time and stay free: for
// n = 8 the table must reach 12 bytes.
int EnsureTableSlot(uint32_t table, int32_t n) {
    if (n < 0 || !cur()) return 1;
    while (TableByteSize(table) <= uint32_t(n)) {
        // The limit stops growth but not use: a slot beyond it that is already there passes the
        // loop test.
        if (n > 32000) {
            AlertUnlessQuiet(1, kAlertOutOfSequences);
            return 1;
        }
        if (!GrowTableByOne(table, 0)) {
            AlertUnlessQuiet(1, kAlertSequenceNoMemory);
            return 1;
        }
    }
    return 0;
}

Addr SongObjectGetOrCreate(uint32_t table, int32_t n, int32_t size) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || n < 0 || (n & 3)) return 0;
    // An existing environment object is returned as it is, whatever size was asked for; in the
    // other tables it may be enlarged below.
    if (table == kTableEnvironment) {
        int st = ObjectSlotState(s, table, n);
        if (st == 0 || st == 1) return SongTableLookupInSong(s, table, n);
    }
    if (EnsureTableSlot(table, n)) return 0;
    CreateObjectAtSlot(TableStart(s, table) + uint32_t(n), size);
    // The table start is computed again because creating the object may have moved the window. If
    // creation failed, the slot still names the null object, and that is what the caller gets.
    return ReadU32(s, TableStart(s, table) + uint32_t(n));
}

// Moves an object's bytes directly behind the null object or directly below the record sequence,
// by opening a gap there, copying, and removing the old place. Its number does not change. Returns
// 0 when done or already in place, and 1 for a missing or free slot, no size, or no space.
int MoveObjectToRecordPosition(uint32_t table, int32_t n, bool to_bottom) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || ObjectSlotState(s, table, n) > 1) return 1;
    Addr null_obj = NullObject(s);
    Addr target = to_bottom ? null_obj + seq::kEmptySize : RecordSequence(s);
    Addr obj = SongTableLookupInSong(s, table, n);
    // The target is computed from the size of an empty sequence, so the null object must really
    // end there; otherwise the gap would open inside something else.
    if (to_bottom && ObjectEndIn(s, null_obj) != target) return 1;
    if (obj == target) return 0;
    uint32_t size = round_even(uint32_t(std::max(0, ObjectSizeInSong(s, table, n))));
    if (size == 0) return 1;
    SongChange lock;
    uint32_t before = m.window_delta_total;
    if (Failed(ArenaShiftData(target, int32_t(size)))) return 1;
    target += m.window_delta_total - before;
    // Opening the gap moved the object if it lay at or above the target, so its address is read
    // again before the copy.
    obj = SongTableLookupInSong(s, table, n);
    std::memmove(s->ptr(target), s->ptr(obj), size);
    Addr slot = TableStart(s, table) + uint32_t(n);
    // The slot must name the copy before the old bytes are removed; otherwise it would be closed
    // up onto the removal address and lose the object.
    WriteU32(s, slot, target);
    // The old copy goes; the slot now points elsewhere, so only the old bytes are removed.
    ArenaShiftData(obj, -int32_t(size));
    return 0;
}

// ---- Relocation and caches ------------------------------------------------------------------

void SongRelocate(SongArena* s) {
    if (!s) return;
    SetHeaderU32(s, hdr::kCachedRecordPosition, 0);
    uint32_t reloc = HeaderU32(s, hdr::kRelocationBase);
    if (reloc == s->base) return;
    // No base was ever recorded, so there is no delta to compute; the addresses are taken as they
    // stand and the present base is noted.
    if (reloc == 0) {
        SetHeaderU32(s, hdr::kRelocationBase, s->base);
        return;
    }
    // Checked before any address is changed, because a different number of slots would mean that
    // the pointer area does not lie where the loop expects it.
    if (HeaderU16(s, hdr::kSlotCount) != hdr::kSlotCountValue) {
        app::ShowAlert(1, kAlertWrongVersion);
        return;
    }
    // A song saved at 0x10000000 and now at 0x20000000 gets a delta of 0x10000000, so 0x10001000
    // becomes 0x20001000.
    uint32_t delta = s->base - reloc;
    SetHeaderU32(s, hdr::kRelocationBase, s->base);
    rebase_stored_addresses(s, delta);
    // The end of block names this block as it is now, whatever the saved one said.
    SetHeaderU32(s, hdr::kEndOfBlock, s->end());
}

void SongRelocateCurrent() {
    SongRelocate(cur());
}

// Refreshes the header's shortcuts to the environment table, the current instrument and the
// sequence table. If the current instrument's slot is missing or free, object 0 takes its place,
// and 0 is stored if the table has no slot at all.
void SongRecachePointers(SongArena* s) {
    if (!s) return;
    SetHeaderU32(s, hdr::kCachedEnvTable, SlotValue(s, kTableEnvironment));
    auto f = SongModel().services.current_instrument_number;
    int number = f ? f() : 0;
    Addr obj = 0;
    Addr slot = slot_of(s, kTableEnvironment, number & 0x7ffc);
    if (slot && ReadU32(s, slot) != NullObject(s)) obj = ReadU32(s, slot);
    if (!obj) {
        Addr slot0 = slot_of(s, kTableEnvironment, 0);
        obj = slot0 ? ReadU32(s, slot0) : 0;
    }
    SetHeaderU32(s, hdr::kCachedInstrument, obj);
    SetHeaderU32(s, hdr::kCachedSeqTable, SlotValue(s, kTableSequences));
}

void SongRecacheCurrent() {
    SongRecachePointers(cur());
}

// ---- Record sequence ------------------------------------------------------------------------

void clearrec() {
    SongArena* s = cur();
    if (!s) return;
    Addr pseq = RecordSequence(s);
    bool bad = false;
    int16_t sevstart = 0;
    if (pseq < s->base + hdr::kSize || pseq + seq::kEmptySize > s->end()) {
        app::ShowAlert(1, kAlertSevstart);
        bad = true;
    } else {
        sevstart = ReadI16(s, pseq);
        // Heads without the 0x40 layout flag may be shorter, down to the old size, and are still
        // accepted.
        bool old_header = sevstart >= int16_t(seq::kOldSize) && !(*s->ptr(pseq + seq::kLayoutFlags) & 0x40);
        if (sevstart < int16_t(seq::kSize) && !old_header) {
            app::ShowAlert(1, kAlertSevstart);
            bad = true;
        } else if (sevstart & 1) {
            app::ShowAlert(1, kAlertOddSevstart);
            bad = true;
        } else if (pseq & 1) {
            app::ShowAlert(1, kAlertOddPseq);
            bad = true;
        } else if (pseq + uint32_t(sevstart) + kTailBytes > s->end()) {
            bad = true;
        }
    }
    if (!bad) {
        // The record sequence is empty when its end mark stands directly behind the head and the
        // record vector names that same place, so the two are written together.
        Addr at = pseq + uint32_t(sevstart);
        WriteU32(s, at, ev::kEndCleared);
        SetHeaderU32(s, hdr::kRecvec, at);
        if (at & 1) app::ShowAlert(1, kAlertOddRecvec);
        return;
    }
    // Rebuild: the record sequence goes behind the highest object at or above its old place.
    Addr candidate = std::max<Addr>(pseq, NullObject(s) + seq::kEmptySize);
    Addr null_obj = mp_end(s);
    for (Addr a = s->base + hdr::kSize; a + 4 <= null_obj; a += 4) {
        Addr v = ReadU32(s, a);
        if (v >= candidate && points_into_objects(s, v)) {
            // An object may end above the candidate even if it starts at it, so the candidate is
            // raised to the end. The new head must not land on object bytes.
            Addr e = ObjectEndIn(s, v);
            if (e > candidate && e != pseq) candidate = e;
        }
    }
    candidate = round_even(candidate);
    // Without room for a head and its tail, the song is left unchanged.
    if (candidate + seq::kEmptySize + kTailBytes > s->end()) return;
    SetHeaderU32(s, hdr::kPseqSlot, candidate);
    NewSequenceHeader(candidate);
    SetHeaderU32(s, hdr::kRecvec, candidate + uint32_t(ReadI16(s, candidate)));
}

void ClearRecordSequence() {
    SongChange lock;
    clearrec();
}

// Lets the first slot still waiting in the reserve name the record sequence, so that a running
// take appears as a sequence of the current folder. It works when the current song, the engine's
// song and the reserve's song are the same, and a folder is open.
void AttachRecordSequence() {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || s != m.engine.load()) return;
    if (m.reserve.song.load() != s) return;
    int32_t k = -1;
    for (int i = 0; i < kReserveEntries; ++i) {
        int32_t e = m.reserve.entries[size_t(i)].load();
        if (e == -1) break;
        // Entries below -2 are free slots stored as negated numbers. Slot numbers are multiples of
        // 4, so -1 for the end of the list and -2 for a used entry cannot be mistaken for one.
        if (e < -2) {
            k = -e;
            break;
        }
    }
    int16_t folder = int16_t(HeaderU16(s, hdr::kCurrentFolder));
    if (k < 0 || folder <= 0) return;
    // Noted before the change begins, because it selects whether the matching end triggers a
    // refresh.
    bool was_one = SongLockByte(s) == 1;
    BeginSongChange();
    Addr slot = slot_of(s, kTableSequences, k);
    if (slot) {
        Addr rec = RecordSequence(s);
        WriteU32(s, slot, rec);
        WriteU32(s, rec + seq::kParent, uint32_t(folder));
        auto f = m.services.current_instrument_number;
        WriteU16(s, rec + seq::kTrackObject, uint16_t(f ? f() : 0));
        // Remembered so that FreeRecordedSlot can detach the record sequence later.
        m.reserve.last_attached = k;
    }
    if (was_one)
        EndSongChangeNoRefresh();
    else
        EndSongChange();
}

void FreeSequenceSlot(int32_t n, bool force) {
    SongArena* s = cur();
    if (!s || n <= 0) return;
    Addr slot = slot_of(s, kTableSequences, n);
    if (!slot) return;
    // Without force, the slot is freed just when it still names the record sequence; one that has
    // since received an object of its own is kept. Freeing resets the pointer, and object bytes
    // are not removed.
    if (force || ReadU32(s, slot) == RecordSequence(s)) WriteU32(s, slot, NullObject(s));
}

void FreeRecordedSlot() {
    SongModelState& m = SongModel();
    if (m.reserve.last_attached > 0) FreeSequenceSlot(m.reserve.last_attached, false);
    m.reserve.last_attached = -1;
}

// ---- Recording reserve ----------------------------------------------------------------------

void ResetFreeMasterPointerList() {
    MasterPointerReserve& r = SongModel().reserve;
    for (auto& e : r.entries)
        e.store(-1);
    r.song.store(nullptr);
}

// Fills the reserve with free sequence slots of the song being played, so the engine can number
// takes without changing the tables itself. With 5 free slots, the first round adds 32 and the
// second finds 37, fills the 16 entries and stops at the next free one.
void CompactMasterPointers() {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || s != m.engine.load()) return;
    MasterPointerReserve& r = m.reserve;
    for (int round = 0; round < 64; ++round) {
        for (auto& e : r.entries)
            e.store(-1);
        r.song.store(s);
        int count = 0;
        Addr start = TableStart(s, kTableSequences), end = TableEnd(s, kTableSequences);
        for (Addr slot = start; slot + 4 <= end; slot += 4) {
            if (ReadU32(s, slot) != NullObject(s)) continue;
            if (count == kReserveEntries) return; // a 17th free slot: the list is full and there is more
            // Slot 24 is stored as -24. The engine turns it into 24 when a take uses it.
            r.entries[size_t(count++)].store(-int32_t(slot - start));
        }
        r.entries[size_t(count)].store(-1);
        SongChange lock;
        Addr at = TableEnd(s, kTableSequences);
        uint32_t before = m.window_delta_total;
        // Room for 32 slots of four bytes.
        if (Failed(ArenaShiftData(at, 128))) {
            app::ShowAlert(1, kAlertLowMasterPointers);
            return;
        }
        at += m.window_delta_total - before;
        if (TableStart(s, kTableSequences) > at) SetHeaderU32(s, kTableSequences, at);
        Addr tstart = TableStart(s, kTableSequences);
        for (uint32_t k = kTableSequences; k > hdr::kSlots;) {
            k -= 4;
            if (HeaderU32(s, k) > tstart)
                SetHeaderU32(s, k, tstart);
            else
                break;
        }
        for (int i = 0; i < 32; ++i)
            WriteU32(s, at + 4 * uint32_t(i), NullObject(s));
    }
}

// Counts the entries that still wait for a take; true means k or fewer are left.
bool SlotReserveLow(int k) {
    const MasterPointerReserve& r = SongModel().reserve;
    int count = 0;
    for (const auto& e : r.entries) {
        int32_t v = e.load();
        if (v == -1) break;
        if (v < -2) ++count;
    }
    return count <= k;
}

// Returns -1 for a slot waiting for a take, 1 for one the engine has filled, and 0 for a slot not
// in the list. The list speaks for one song, so with another song current the answer is 0.
int SlotReserveState(int32_t offset) {
    const MasterPointerReserve& r = SongModel().reserve;
    if (r.song.load() != cur() || offset <= 0) return 0;
    for (const auto& e : r.entries) {
        int32_t v = e.load();
        if (v == -1) break;
        if (v == offset) return 1;
        if (v == -offset) return -1;
    }
    return 0;
}

int32_t TakeRecordedSlot(uint16_t* out_track) {
    MasterPointerReserve& r = SongModel().reserve;
    if (r.song.load() != cur()) return -1;
    for (int i = 0; i < kReserveEntries; ++i) {
        int32_t v = r.entries[size_t(i)].load();
        if (v == -1) break;
        if (v > 0) {
            // Marked -2 and not -1, because -1 would end the list here and hide the entries behind
            // it.
            r.entries[size_t(i)].store(-2);
            if (out_track) *out_track = r.track[size_t(i)];
            return v;
        }
    }
    return -1;
}

// Engine side of the handover: claims the first waiting slot for a take and returns its number, or
// -1 if none is left or the reserve belongs to another song. An entry of -24 becomes 24, which
// TakeRecordedSlot later finds and marks as used.
int32_t EngineTakeReservedSlot(uint16_t env_object, uint16_t track) {
    MasterPointerReserve& r = SongModel().reserve;
    if (r.song.load(std::memory_order_acquire) != SongModel().engine.load(std::memory_order_acquire))
        return -1;
    for (int i = 0; i < kReserveEntries; ++i) {
        int32_t v = r.entries[size_t(i)].load();
        if (v == -1) break;
        if (v < -2) {
            r.env_object[size_t(i)] = env_object;
            r.track[size_t(i)] = track;
            r.entries[size_t(i)].store(-v); // release: the object and track are visible with it
            return -v;
        }
    }
    return -1;
}

// ---- Empty song -----------------------------------------------------------------------------

void InitEmptySong() {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s) return;
    SongChange lock;
    SongArena* engine = m.engine.load();
    if (engine && !m.current) {
        app::ShowAlert(1, kAlertSevereNoCurrent);
        SetEngineSongPointers(nullptr);
    } else if (engine == s) {
        // The engine must let go of this song before its contents are rebuilt.
        app::ShowAlert(1, kAlertSevereSame);
        SetEngineSongPointers(nullptr);
    }
    uint32_t end = HeaderU32(s, hdr::kEndOfBlock);
    int8_t lock_byte = SongLockByte(s);
    clear_block(s, 0, 382);
    clear_block(s, 764, hdr::kSlots);
    SetHeaderU32(s, hdr::kEndOfBlock, end);
    SetSongLockByte(s, lock_byte);

    SetHeaderU32(s, hdr::kMagic, hdr::kMagicValue);
    SetHeaderU16(s, 372, 0xFFFF);
    SetHeaderU32(s, hdr::kRelocationBase, s->base);
    // Starts at zero and is raised once for each slot in the loop below, so it ends as the number
    // of slots, the value SongRelocate compares.
    SetHeaderU16(s, hdr::kSlotCount, 0);
    SetHeaderU32(s, hdr::kRootFolder, 4);
    SetHeaderU16(s, hdr::kVersion, hdr::kCurrentVersion);
    SetHeaderU16(s, hdr::kScoreLevel, 21);
    SetHeaderU16(s, hdr::kAudioLevel, 0);
    SetHeaderU16(s, 300, 382);
    SetHeaderU16(s, 682, 382);
    s->data()[hdr::kExportFlags] |= 0x08;
    Addr empty_start = s->base + hdr::kSize;
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kPseqSlot; slot += 4) {
        // With all slots at the same address the tables are empty, and the null object begins
        // right behind the header.
        SetHeaderU32(s, slot, empty_start);
        SetHeaderU16(s, hdr::kSlotCount, uint16_t(HeaderU16(s, hdr::kSlotCount) + 1));
    }
    // The null object: an empty sequence that every free slot and failed lookup names.
    NewSequenceHeader(empty_start);
    SetSequenceName(empty_start, " *recording");
    Addr rec = empty_start + seq::kEmptySize;
    NewSequenceHeader(rec);
    // The loop set this slot to the start of the null object; the record sequence needs a place of
    // its own behind it.
    SetHeaderU32(s, hdr::kPseqSlot, rec);
    SetHeaderU32(s, hdr::kRecvec, rec + seq::kSize);
    // Nothing of a previous song survives behind the record sequence.
    clear_block(s, rec - s->base + seq::kEmptySize, std::min(s->block_size(), end - s->base));
    // Writes the end mark behind the new head and sets the record vector to it.
    clearrec();
    if (m.services.env_create_object) {
        ++m.alerts_quiet;
        Addr slot = m.services.env_create_object(3, -1, -1, 0);
        --m.alerts_quiet;
        if (slot) {
            Addr obj = ReadU32(s, slot);
            WriteU16(s, obj + 132, 307);
            *s->ptr(obj + 80) = 0x80;
        }
    }
}

} // namespace mizar::song
