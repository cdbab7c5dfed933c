// The records of a family's audio configuration block: initialising, walking, offset tables,
// lookups, insertion and removal, validation.
#include "audio/mixer/config/config_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/dsp_card.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;
using song::SongArena;

namespace {

// Keeps each family's audio configuration as one run of records in the song: the header, then each
// channel followed by its sub-items. Header and channels carry tables of offsets relative to
// themselves, grouped by kind; lookups go through these tables or walk the records. Insertion and
// removal move bytes through AudioConfigResize, after which AudioConfigRebuild fits the table
// sizes, rewrites offsets and spans and validates the block. A move makes pointers into the block
// stale, so code finds the block again by family and records by type and index. The shared
// AudioConfigState holds the cached block extent, the last block looked up and the installed
// hooks.
constexpr uint32_t kHandleTable = song::kTableScoreObjects;
constexpr int kEnvTypeAudio = 17;
constexpr uint32_t kObjChannel = 142, kObjFamily = 147, kObjChangeFlags = 148;

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
uint32_t size_of(const uint8_t* r) {
    return le32(r + rec::kSize);
}
int type_of(const uint8_t* r) {
    return i16(r + rec::kType);
}
int index_of(const uint8_t* r) {
    return i16(r + rec::kIndex);
}
bool is_owner(const uint8_t* r) {
    return r && (IsChannelType(type_of(r)) || type_of(r) == kTypeHeader);
}
int family_of(const uint8_t* header) {
    return i16(header + hdr::kFamily);
}
uint32_t header_flags(const uint8_t* header) {
    return le32(header + hdr::kFlags);
}
int16_t capacity(const uint8_t* header, int kind) {
    return i16(header + hdr::kCapacities + 2 * uint32_t(kind));
}

// Families 0 to 9 use keys 32 to 68; family 10 skips a gap of 48 and gets 32 + 40 + 48 = 120.
int32_t key_of(int family) {
    return 32 + 4 * family + (family > 9 ? 48 : 0);
}

SongArena* cur() {
    return song::CurrentSong();
}

// The count of kind k an owner's table is laid out by.
int count_of_kind(const uint8_t* owner, int kind) {
    uint32_t at =
        (type_of(owner) == kTypeHeader ? hdr::kKindCounts : chn::kSlotsPerKind) + 2 * uint32_t(kind);
    // A negative count reads as 0, so that the slot sums built from these counts cannot run
    // backwards.
    return std::max<int>(i16(owner + at), 0);
}
// Serves channels too, so it relies on chn::kSlotCount lying at the same offset as hdr::kCount.
int table_count(const uint8_t* owner) {
    return std::max<int>(i16(owner + hdr::kCount), 0);
}

// The record behind r within `bytes` of the block.
uint8_t* next_in(const uint8_t* block, uint32_t bytes, const uint8_t* r) {
    // A negative type ends the records. A size below the head's would keep the walk on the spot
    // forever.
    if (!r || type_of(r) < 0 || size_of(r) < rec::kHeadSize) return nullptr;
    uint64_t next = uint64_t(r - block) + size_of(r);
    // Promises room for the next record's head alone; its stated size may still reach past the
    // block.
    if (next + rec::kHeadSize > bytes) return nullptr;
    return const_cast<uint8_t*>(block) + next;
}

// The header itself is not listed. The pointers hold until the block next moves.
std::vector<uint8_t*> channels_of(uint8_t* block) {
    std::vector<uint8_t*> out;
    uint32_t bytes = AudioConfigBlockBytes(block);
    for (uint8_t* r = next_in(block, bytes, block); r && type_of(r) >= 0; r = next_in(block, bytes, r))
        if (IsChannelType(type_of(r))) out.push_back(r);
    return out;
}

// The highest index of every type 0..79 in one walk (insert slots of an Instrument channel one
// lower, its instrument sitting in slot 0); `own`, when given, takes the sub-items' highest
// indexes as they stand, which a channel's table must reach.
void max_indexes(uint8_t* block, int32_t* out, int32_t* own = nullptr) {
    std::fill(out, out + 80, -1);
    if (own) std::fill(own, own + 16, -1);
    uint32_t bytes = AudioConfigBlockBytes(block);
    const uint8_t* channel = nullptr;
    for (uint8_t* r = next_in(block, bytes, block); r && type_of(r) >= 0; r = next_in(block, bytes, r)) {
        int t = type_of(r);
        // Sub-items follow their channel, so the last channel passed is the owner of what comes
        // next.
        if (t & 64) channel = r;
        if (t >= 80) continue;
        int32_t i = index_of(r);
        if (own && t < 16) own[t] = std::max(own[t], i);
        // Insert 1 of an Instrument channel counts as 0 here, which makes its effects comparable
        // with those of other channels.
        if (t == kTypeInsert && channel && type_of(channel) == kTypeInstrument) --i;
        out[t] = std::max(out[t], i);
    }
}

} // namespace

AudioConfigState& AudioConfig() {
    static AudioConfigState state;
    return state;
}

// Clears the installed hooks along with the cached extent, the copy source and the damage marks,
// so hooks have to be installed again afterwards.
void ResetAudioConfig() {
    AudioConfig() = AudioConfigState{};
}

// Sizes of fresh records, without table slots; AudioConfigRebuild adds those to the header and
// channels later.
int32_t AudioConfigRecordSizeOfType(int type) {
    switch (type) {
    case kTypeSend:
    case kTypeEq:
        return 44;
    case kTypeInsert:
        return int32_t(ins::kFixedSize);
    case kTypeKind3:
        return 184;
    case kTypeKind4:
        return 52;
    case kTypeHeader:
        return 132;
    default:
        break;
    }
    if (IsChannelType(type) && type != 71 && type != 78 && type != 79) return 132;
    return int32_t(rec::kHeadSize);
}

uint8_t* AudioConfigBlockOfFamilyInSong(SongArena* s, int family) {
    if (!s || family < 0 || family >= kFamilies) return nullptr;
    Addr a = song::SongTablePointerOrNull(s, kHandleTable, key_of(family));
    if (!a || uint64_t(a) + 146 > s->end()) return nullptr;
    return s->ptr(a);
}

uint8_t* AudioConfigBlockOfFamily(int family) {
    return AudioConfigBlockOfFamilyInSong(cur(), family);
}

// For use after a move: the family number stays valid when the header pointer does not.
uint8_t* AudioConfigRefind(int family) {
    return AudioConfigBlockOfFamily(family);
}

// Compares addresses with the current song's blocks, so a stale pointer or a block of another song
// gives -1.
int AudioConfigFamilyOfBlock(const uint8_t* header) {
    for (int f = 0; header && f < kFamilies; ++f)
        if (AudioConfigBlockOfFamily(f) == header) return f;
    return -1;
}

// Lets blocks of a second song be measured while the scope lives. The previous source is put back
// at its end, so scopes can nest.
AudioConfigSourceScope::AudioConfigSourceScope(SongArena* source) : kept(AudioConfig().copy_source) {
    AudioConfig().copy_source = source;
}
AudioConfigSourceScope::~AudioConfigSourceScope() {
    AudioConfig().copy_source = kept;
}

uint32_t AudioConfigBlockBytes(const uint8_t* block) {
    auto holds = [block](const SongArena* a) {
        return a && block && block >= a->data() && block < a->data() + a->block_size();
    };
    SongArena* s = cur();
    // The current song goes first, then the copy source; a block in neither has 0 bytes, and walks
    // over it stop at once.
    if (!holds(s)) s = AudioConfig().copy_source;
    if (!holds(s)) return 0;
    // The extent takes a scan of every master pointer; it holds while no bytes of the song moved
    // (every move changes the record sequence's end) and the block's total stays.
    AudioConfigState& st = AudioConfig();
    uint32_t recvec = song::Recvec(s), total = le32(block + hdr::kTotal);
    if (st.extent_block == block && st.extent_data == s->data() && st.extent_recvec == recvec &&
        st.extent_total == total)
        return st.extent_bytes;
    int32_t n = song::ObjectByteSize(s, s->addr(block));
    st.extent_block = block;
    st.extent_data = s->data();
    st.extent_recvec = recvec;
    st.extent_total = total;
    st.extent_bytes = n > 0 ? uint32_t(n) : 0;
    return st.extent_bytes;
}

uint8_t* AudioConfigNextRecord(const uint8_t* block, const uint8_t* r) {
    return next_in(block, AudioConfigBlockBytes(block), r);
}

// Counts the slots of all lower kinds and adds the index: with 2 slots of kind 0 and 3 of kind 1,
// index 1 of kind 2 is slot 6. The index is not checked against its own kind's count, so too large
// a one lands among the next kind's slots.
int32_t AudioConfigSlotOf(const uint8_t* owner, const uint8_t* record) {
    if (!owner || !record) return -1;
    int kind = type_of(record) & 15, slot = index_of(record);
    if (slot < 0) return -1;
    for (int k = 0; k < kind; ++k)
        slot += count_of_kind(owner, k);
    return slot;
}

uint8_t* AudioConfigRecordAtSlot(uint8_t* owner, int slot) {
    if (!is_owner(owner) || slot < 0 || slot >= table_count(owner)) return nullptr;
    uint32_t table = type_of(owner) == kTypeHeader ? hdr::kTable : chn::kTable;
    // The table lies inside the record, which lies inside its total or span: a damaged size
    // must not send the lookup past them.
    // A header's total is only a field: the bytes the song holds for the block bound it too.
    uint32_t bound = le32(owner + hdr::kTotal);
    if (type_of(owner) == kTypeHeader)
        if (const uint32_t real = AudioConfigBlockBytes(owner); real > 0) bound = std::min(bound, real);
    // For a channel the bound is its span, which covers its sub-items as well; the table must fit
    // in the channel's own size too.
    const uint32_t extent = std::min(size_of(owner), bound);
    if (table + 4 * uint64_t(slot + 1) > extent) return nullptr;
    // Offsets count from the owner's first byte. 0 marks an empty slot, since no record can lie on
    // its owner.
    int32_t offset = int32_t(le32(owner + table + 4 * uint32_t(slot)));
    // The header's total and a channel's span (both at 16) bound what its table may point at.
    if (offset < 1 || uint64_t(offset) + rec::kHeadSize > bound) return nullptr;
    return owner + offset;
}

// Finds the record through the owner's table, so it needs offsets that were rebuilt since the last
// move. The type of the record found is not compared with the one asked for.
uint8_t* AudioConfigSubItem(uint8_t* owner, int type, int index) {
    if (!is_owner(owner)) return nullptr;
    if (type_of(owner) == kTypeHeader && !(type & 64)) return nullptr;
    // Keeps an index past its kind's count from reaching a slot of the next kind.
    if (index < 0 || index >= count_of_kind(owner, type & 15)) return nullptr;
    int slot = index;
    for (int k = 0; k < (type & 15); ++k)
        slot += count_of_kind(owner, k);
    return AudioConfigRecordAtSlot(owner, slot);
}

// Counts slots, not records: spare slots and gaps are included.
int32_t AudioConfigSubItemSlots(const uint8_t* owner, int type) {
    if (!is_owner(owner)) return 0;
    return count_of_kind(owner, type & 15);
}

// Walks the records instead of reading the tables, so it also works while offsets are out of date.
// Without an owner it searches the channels; with a channel as owner it searches that channel's
// sub-items.
uint8_t* AudioConfigFind(uint8_t* block, uint8_t* owner, int type, int index) {
    if (!block) return nullptr;
    if (!owner || owner == block) {
        if (type == kTypeHeader) return block;
        // The walk of channels_of without its list: the fill looks channels up once per record.
        const uint32_t bytes = AudioConfigBlockBytes(block);
        for (uint8_t* r = next_in(block, bytes, block); r && type_of(r) >= 0; r = next_in(block, bytes, r))
            if (IsChannelType(type_of(r)) && type_of(r) == type && index_of(r) == index) return r;
        return nullptr;
    }
    // The next channel record ends the sub-items of this one.
    for (uint8_t* r = AudioConfigNextRecord(block, owner); r && type_of(r) >= 0 && !IsChannelType(type_of(r));
         r = AudioConfigNextRecord(block, r))
        if (type_of(r) == type && index_of(r) == index) return r;
    return nullptr;
}

// Gives -1 when the block holds no record of the type, so that the result plus 1 is a count.
int32_t AudioConfigMaxIndex(uint8_t* block, int type) {
    int32_t best = -1;
    uint8_t* channel = nullptr;
    for (uint8_t* r = AudioConfigNextRecord(block, block); r && type_of(r) >= 0;
         r = AudioConfigNextRecord(block, r)) {
        if (type_of(r) & 64) channel = r;
        if (type_of(r) != type) continue;
        int32_t i = index_of(r);
        // The instrument of an Instrument channel sits in insert slot 0.
        if (type == kTypeInsert && channel && type_of(channel) == kTypeInstrument) --i;
        best = std::max(best, i);
    }
    return best;
}

uint8_t* AudioConfigRecordOfObject(const uint8_t* object) {
    AudioConfigState& st = AudioConfig();
    // Cleared first, so that a failed lookup does not leave the block of an earlier object behind.
    st.last_block = nullptr;
    if (!object || object[environment::envobj::kType] != kEnvTypeAudio) return nullptr;
    int family = object[kObjFamily];
    uint8_t* block = AudioConfigBlockOfFamily(family);
    // Set before the channel is checked: the block is available even when the object names no
    // valid channel.
    st.last_block = block;
    int number = i16(object + kObjChannel);
    if (!block || number < 1) return nullptr;
    // Callers read the whole channel record: it must be one, inside the block's bytes.
    uint8_t* r = AudioConfigRecordAtSlot(block, number - 1);
    const uint32_t bytes = AudioConfigBlockBytes(block);
    // The table lookup vouches for the record's head alone, so the fixed part up to the table is
    // checked here. An extent of 0 means unknown and skips that test.
    if (!r || (bytes > 0 && uint64_t(r - block) + chn::kTable > bytes) || !IsChannelType(i16(r + rec::kType)))
        return nullptr;
    return r;
}

// Belongs to the latest AudioConfigRecordOfObject call and goes stale when the block moves, so
// read it directly after that call.
uint8_t* AudioConfigLastBlock() {
    return AudioConfig().last_block;
}

void AudioChannelDefaultName(char* out, size_t size, const char* base, int first, int second) {
    std::string s = base;
    // Adds a space where the base needs one: "Effect" and 3 give "Effect 3", "Out S/P" with 1 and
    // 2 gives "Out S/P 1-2".
    if (!s.empty() && s.back() != ' ' && s.back() != '/' && s.back() != '#') s += ' ';
    s += std::to_string(first);
    if (second >= 1) s += "-" + std::to_string(second);
    std::snprintf(out, size, "%s", s.c_str());
}

// Fills caller-provided memory, which must have room for AudioConfigRecordSizeOfType(type) bytes.
// It does not place the record in a block; AudioConfigPutRecord does that. A null header stands
// for family 0 with no flags and no capacities.
void AudioConfigRecordInit(const uint8_t* header, uint8_t* r, int type, int index) {
    int32_t size = AudioConfigRecordSizeOfType(type);
    std::memset(r, 0, size_t(size));
    put_le32(r + rec::kSize, uint32_t(size));
    put_le16(r + rec::kType, uint16_t(type));
    put_le16(r + rec::kIndex, uint16_t(index));
    put_le16(r + rec::kMarker, kMarker);
    int family = header ? family_of(header) : 0;
    uint32_t flags = header ? header_flags(header) : 0;
    auto cap = [&](int kind) { return header ? capacity(header, kind) : int16_t(0); };
    bool stereo = IsChannelType(type) && (type & kStereo);
    int kind = type & 7;
    static const char* kBases[] = {"Track ", "Input ", "Aux ", "Instrument ", "Output ", "Bus "};
    // The base names cover kinds 0 to 5, so other kinds must not index them.
    if (IsChannelType(type) && kind <= 5 && type != 71 && type < 78) {
        const char* base = kBases[kind];
        // A stereo channel takes two numbers: index 1 is named 3-4, while a mono channel of index
        // 1 is 2.
        int first = stereo ? 2 * index + 1 : index + 1, second = stereo ? 2 * index + 2 : 0;
        if (kind == 5 && (family == 3 || family == 7)) base = "Effect";
        if (kind == 0 && family == config::kDspCardFamily && (config::DspCardChannelFlags(index) & 0x03))
            base = "Channel";
        if (kind == 4 && family == 5 && cap(4) <= 4 &&
            ((!stereo && (index == 2 || index == 3)) || (stereo && index == 1))) {
            base = "Out S/P";
            // Mono outputs 2 and 3 become 1 and 2; the stereo output of index 1 becomes 1-2.
            first = stereo ? 1 : (index & 1) + 1;
            second = stereo ? 2 : 0;
        }
        // Names start with a space, so the text gets one byte less of the field.
        r[chn::kName] = ' ';
        AudioChannelDefaultName(reinterpret_cast<char*>(r + chn::kName + 1), chn::kNameSize - 1, base, first,
                                second);
    }
    if (type == 64 || type == 65 || type == 66 || type == 67 || type == 69 || type == 72 || type == 73 ||
        type == 74 || type == 75 || type == 77)
        r[chn::kSurround] = 6;
    uint8_t volume = 90;
    if ((kind == 4 && family == 7) || (kind == 5 && (family == 3 || family == 7))) volume = 127;
    auto set16 = [&](uint32_t at, int v) { put_le16(r + at, uint16_t(v)); };
    switch (type) {
    case kTypeEq:
        r[19] = index > 0 ? 108 : 72;
        r[21] = index > 0 ? 84 : 42;
        r[23] = 64;
        if (family == 0) r[17] = 2;
        if (family == 3) r[19] = 64, r[21] = 0, r[17] = 1;
        r[26] = 1;
        break;
    case kTypeKind3:
        r[14] = 2;
        break;
    case kTypeTrack:
    case kTypeTrack + kStereo: {
        r[chn::kVolume] = volume;
        r[chn::kPan] = 64;
        int inputs = cap(stereo ? 9 : 1);
        // A track past the last available input starts with none, -1.
        int input = index < inputs ? index : -1;
        // Wraps around the inputs instead: with 8 of them, track 9 takes input 1. The test for
        // inputs also avoids a division by zero.
        if (family == 7 && inputs) input = index % inputs;
        if (family == 5) input = stereo ? 0 : (index & 1);
        set16(chn::kInput, input);
        break;
    }
    case kTypeInput:
    case kTypeInput + kStereo:
        r[chn::kPan] = 64;
        set16(chn::kOutput, -1);
        set16(chn::kInput, index < cap(stereo ? 9 : 1) ? index : -1);
        break;
    case kTypeAux:
    case kTypeAux + kStereo:
        r[chn::kVolume] = volume;
        r[chn::kPan] = 64;
        set16(chn::kInput, -1);
        break;
    case kTypeInstrument:
    case kTypeInstrument + kStereo:
        r[chn::kVolume] = volume;
        r[chn::kPan] = 64;
        if (family == 7) set16(chn::kOutput, cap(8) - 1);
        break;
    case kTypeOutput:
        r[chn::kVolume] = volume;
        // Neighbouring mono outputs form a pair: even indexes are panned to 0, odd ones to 127.
        r[chn::kPan] = (index & 1) ? 127 : 0;
        break;
    case kTypeOutput + kStereo:
    case kTypeBus + kStereo:
        r[chn::kVolume] = volume;
        r[chn::kPan] = 64;
        break;
    case kTypeBus:
        if (family == 0) set16(chn::kOutput, -1);
        if (flags & (1u << 22)) r[chn::kMode] = 1;
        r[chn::kVolume] = volume;
        if (flags & (1u << 23))
            r[chn::kPan] = 64;
        else
            r[chn::kPan] = (index & 1) ? 127 : 0;
        break;
    case kTypeMaster:
        r[chn::kVolume] = volume;
        std::memset(r + chn::kName, 0, chn::kNameSize);
        std::memcpy(r + chn::kName, " Master", 7);
        break;
    case kTypeHeader:
        // A new block consists of its header alone, so its total is the header's own size.
        put_le32(r + hdr::kTotal, 132);
        break;
    default:
        break;
    }
}

// Opens (delta above 0) or closes (below 0) bytes at a place in the block and corrects the total.
// Pass the owner when the bytes belong to its own record, such as table slots, so that its size
// follows; pass null when whole records come or go. After success, pointers into the block are
// stale, and offsets and spans are wrong until they are rebuilt.
uint32_t AudioConfigResize(uint8_t* header, uint8_t* owner, uint8_t* at, int32_t delta,
                           const uint8_t* source) {
    SongArena* s = cur();
    if (!s || !header || delta == 0) return delta == 0 ? 0 : song::kRefused;
    // Taken before the move, because the header's address identifies the family.
    int family = AudioConfigFamilyOfBlock(header);
    if (family < 0) return song::kRefused;
    // The place comes from totals and spans stored in the song: it must lie inside the block's
    // own bytes (and a removal end there too), or the move would write over other objects.
    uint32_t extent = AudioConfigBlockBytes(header);
    if (at < header || size_t(at - header) > extent) return song::kRefused;
    // Widened before negating, since the most negative 32-bit delta has no positive counterpart.
    if (delta < 0 && size_t(at - header) + size_t(-int64_t(delta)) > extent) return song::kRefused;
    if (owner && (owner < header || size_t(owner - header) + 4 > extent)) return song::kRefused;
    // Positions are kept as offsets, which survive the move of the block.
    size_t at_off = size_t(at - header), owner_off = owner ? size_t(owner - header) : 0;
    // The source may lie in the block, which moves.
    std::vector<uint8_t> copy;
    if (source && delta > 0) copy.assign(source, source + delta);
    uint32_t r = song::SongInsertSpace(s->addr(at), delta);
    if (song::Failed(r)) return r;
    uint8_t* h = AudioConfigRefind(family);
    if (!h) return song::kRefused;
    if (delta > 0) {
        // Zero bytes read as empty slots when the space extends a table.
        if (copy.empty())
            std::memset(h + at_off, 0, size_t(delta));
        else
            std::memcpy(h + at_off, copy.data(), size_t(delta));
    }
    // Unsigned addition wraps, so a delta of -8 takes 8 off the total.
    put_le32(h + hdr::kTotal, le32(h + hdr::kTotal) + uint32_t(delta));
    if (owner) put_le32(h + owner_off, size_of(h + owner_off) + uint32_t(delta));
    return 0;
}

namespace {

// Shares controllers 64 to 127 among the first four insert slots, starting at 64, 80, 96 and 112.
// A range extends to the next insert present: with inserts in slots 0 and 2 they get 64 to 95 and
// 96 to 127.
void assign_controller_ranges(uint8_t* channel) {
    uint8_t* previous = nullptr;
    int inserts = count_of_kind(channel, kTypeInsert);
    for (int i = 0; i < 4 && i < inserts; ++i) {
        uint8_t* slot = AudioConfigSubItem(channel, kTypeInsert, i);
        if (!slot || size_of(slot) < ins::kFixedSize) continue;
        uint8_t first = uint8_t(64 + 16 * i);
        slot[ins::kFirstController] = first;
        slot[ins::kLastController] = 127;
        if (previous) previous[ins::kLastController] = uint8_t(first - 1);
        previous = slot;
    }
}

// The slots of an owner's table that lie inside both the owner's stated size and the block
// (`end`, null when the block's extent is not known): a damaged size must not reach past it.
uint32_t table_room(const uint8_t* owner, const uint8_t* end) {
    uint32_t size = size_of(owner);
    if (end) size = end > owner ? std::min<uint32_t>(size, uint32_t(end - owner)) : 0;
    // Each slot takes 4 bytes, so a record 40 bytes longer than the table's start has room for 10.
    return size > hdr::kTable ? (size - hdr::kTable) / 4 : 0;
}

void clear_table(uint8_t* owner, const uint8_t* end) {
    uint32_t count = uint32_t(table_count(owner));
    std::memset(owner + hdr::kTable, 0, 4 * std::min(count, table_room(owner, end)));
}

void enter(uint8_t* owner, uint8_t* r, const uint8_t* end) {
    int32_t slot = AudioConfigSlotOf(owner, r);
    // A record without a slot in the table is left out, as writing its offset would overwrite
    // whatever follows the table.
    if (slot < 0 || slot >= table_count(owner) || uint32_t(slot) >= table_room(owner, end)) return;
    put_le32(owner + hdr::kTable + 4 * uint32_t(slot), uint32_t(r - owner));
}

} // namespace

// Rewrites offsets, spans and controller ranges from a walk of the records. The slot counts must
// already be in place. Nothing is resized here, so the collected channel pointers stay valid
// throughout.
void AudioConfigRebuildOffsets(uint8_t* header) {
    if (!header) return;
    const uint32_t block_bytes = AudioConfigBlockBytes(header);
    const uint8_t* block_end = block_bytes ? header + block_bytes : nullptr;
    clear_table(header, block_end);
    std::vector<uint8_t*> channels = channels_of(header);
    for (size_t c = 0; c < channels.size(); ++c) {
        uint8_t* ch = channels[c];
        enter(header, ch, block_end);
        // Emptied before the sub-items are entered, so slots without a record keep 0 and not an
        // old offset.
        clear_table(ch, block_end);
        uint8_t* r = AudioConfigNextRecord(header, ch);
        for (; r && type_of(r) >= 0 && !IsChannelType(type_of(r)); r = AudioConfigNextRecord(header, r))
            enter(ch, r, block_end);
        // The last channel has no successor and reaches to the end of the block's total.
        uint8_t* end = r ? r : header + std::min<uint32_t>(le32(header + hdr::kTotal), block_bytes);
        // A channel that a damaged total leaves outside the block spans nothing.
        put_le32(ch + chn::kSpan, end > ch ? uint32_t(end - ch) : 0);
        std::memcpy(ch + chn::kVersion, header + hdr::kVersion, 4);
        assign_controller_ranges(ch);
    }
}

namespace {

// Without an installed query the maxima come from the family's driver slot, as the fill's do.
bool engine_maxima(int family, int16_t* sends, int16_t* inserts) {
    AudioConfigSlotInfo info;
    if (!AudioConfigSlotOf(family, &info) || !info.has_driver) return false;
    *sends = info.max_sends, *inserts = info.max_inserts;
    return true;
}

} // namespace

// Fits the slot counts and tables to the records present, then rewrites the offsets and validates.
// Needed after records were added or removed. It can move the block several times, so callers must
// find their pointers again.
void AudioConfigRebuild(uint8_t* header) {
    if (!header) return;
    song::SongChange lock;
    int family = AudioConfigFamilyOfBlock(header);
    if (family < 0) return;
    uint8_t* h = header;
    // Sub-item slots per kind, with the spare send and insert slot where the family asks.
    int32_t highest[80], own[16];
    max_indexes(h, highest, own);
    int sum = 0;
    for (int k = 0; k < 16; ++k) {
        int n = highest[k] + 1;
        // The stored count serves as the limit for a spare when neither the installed query nor
        // the driver gives a maximum.
        int limit = h[hdr::kSlotsPerKind + uint32_t(k)];
        uint32_t flags = header_flags(h);
        bool spare = (k == kTypeSend && (flags & (1u << 24))) || (k == kTypeInsert && (flags & (1u << 26)));
        if (spare) {
            int16_t sends = 0, inserts = 0;
            if (AudioConfig().driver.maxima ? AudioConfig().driver.maxima(family, &sends, &inserts)
                                            : engine_maxima(family, &sends, &inserts))
                limit = k == kTypeSend ? sends : inserts;
            // With sends up to index 1 and a limit of 8, two slots become three.
            if (n + 1 <= limit) ++n;
            if (n < 2 && limit >= 2) n = 2;
            // An Instrument channel's effects start at slot 1 (its instrument in 0): its spare
            // comes after its own last slot, which the count above takes one lower.
            if (own[k] + 2 <= limit) n = std::max(n, own[k] + 2);
        }
        // Without a spare slot an Instrument channel's last effect would find no slot (and enter
        // the next kind's first): every record keeps one.
        n = std::clamp(std::max(n, own[k] + 1), 0, 255);
        h[hdr::kSlotsPerKind + uint32_t(k)] = uint8_t(n);
        sum += n;
    }
    // Every channel gets a table of exactly that many slots.
    std::vector<uint8_t*> channels = channels_of(h);
    for (size_t c = 0; c < channels.size(); ++c) {
        uint8_t* ch = channels[c];
        int have = std::max<int>(i16(ch + chn::kSlotCount), 0);
        if (size_of(ch) < chn::kTable) continue;
        int32_t delta = 4 * (sum - have);
        if (delta != 0) {
            // Growing adds slots behind the old table; shrinking cuts from the first surplus one.
            // From 13 slots to 10, 12 bytes go from slot 10 on.
            uint8_t* at = ch + chn::kTable + (delta > 0 ? 4 * uint32_t(have) : 4 * uint32_t(sum));
            // After a failed resize the channel keeps its old counts, which still match its table.
            if (song::Failed(AudioConfigResize(h, ch, at, delta, nullptr))) continue;
            h = AudioConfigRefind(family);
            if (!h) return;
            // The move made the whole list stale. No channel was added or removed, so the same
            // position still names this one.
            channels = channels_of(h);
            // A damaged block may walk differently once it moved: stop where its channels end.
            if (c >= channels.size()) break;
            ch = channels[c];
        }
        put_le16(ch + chn::kSlotCount, uint16_t(sum));
        for (int k = 0; k < 16; ++k)
            put_le16(ch + chn::kSlotsPerKind + 2 * uint32_t(k), h[hdr::kSlotsPerKind + uint32_t(k)]);
    }
    // The header's channel counts per kind and its table.
    int16_t kinds[16];
    int total = 0;
    // Walked again because the resizing above may have moved the block.
    max_indexes(h, highest);
    for (int k = 0; k < 16; ++k) {
        // Counts up to the highest index, not the channels present: indexes 0 and 2 take three
        // slots, with the middle one empty.
        kinds[k] = int16_t(highest[64 + k] + 1);
        total += kinds[k];
    }
    int have = table_count(h);
    bool ok = true;
    if (total != have) {
        int32_t delta = 4 * (total - have);
        uint8_t* at = h + hdr::kTable + (delta > 0 ? 4 * uint32_t(have) : 4 * uint32_t(total));
        ok = !song::Failed(AudioConfigResize(h, h, at, delta, nullptr));
        h = AudioConfigRefind(family);
        if (!h) return;
    }
    // The new counts are stored only when the table has the room for them.
    if (ok) {
        put_le16(h + hdr::kCount, uint16_t(total));
        for (int k = 0; k < 16; ++k)
            put_le16(h + hdr::kKindCounts + 2 * uint32_t(k), uint16_t(kinds[k]));
    }
    // Comes after the last resize, because each move of bytes would make the offsets wrong again.
    AudioConfigRebuildOffsets(h);
    AudioConfigValidate(h);
}

namespace {

constexpr int kFoundDamage = 1, kFoundUnknown = 2;

// What is wrong with a block: its records do not add up to its total and spans, or it holds
// records of unknown types. Every step is bounded by the block's real size.
int check_bits(uint8_t* header) {
    if (!header) return 0;
    int64_t total = le32(header + hdr::kTotal);
    // The header's size and the channel spans must make up the total: with a total of 1000 and a
    // header of 200, spans of 500 and 300 bring this to 0.
    int64_t remaining = total, spans = total - size_of(header);
    int unknown = 0;
    uint32_t bytes = AudioConfigBlockBytes(header);
    for (uint8_t* r = header; r && type_of(r) >= 0 && size_of(r) >= rec::kHeadSize;) {
        remaining -= size_of(r);
        int t = type_of(r);
        if (IsChannelType(t)) spans -= le32(r + chn::kSpan);
        if (!((t >= 0 && t <= 7) || IsChannelType(t) || t == kTypeHeader)) ++unknown;
        uint64_t next = uint64_t(r - header) + size_of(r);
        if (next + rec::kHeadSize > bytes) {
            // The walk has to end on a closing head behind the last record. Without room for one
            // the block counts as damaged even when the sizes add up.
            remaining = remaining == 0 ? -1 : remaining; // the walk ran out of the block
            break;
        }
        r = header + next;
    }
    return (remaining != 0 || spans != 0 ? kFoundDamage : 0) | (unknown ? kFoundUnknown : 0);
}

} // namespace

// Returns 0 for no finding, 1 for damage and 2 for unknown records. With both present both alerts
// appear, and 2 is returned.
int AudioConfigValidate(uint8_t* header) {
    const int found = check_bits(header);
    if (found & kFoundDamage) {
        app::ShowAlert(1, kAlertDamaged);
        // Reported once: the repair after loading then resets the block without a second alert.
        const int family = AudioConfigFamilyOfBlock(header);
        if (family >= 0) AudioConfig().damaged_reported |= 1u << family;
    }
    if (found & kFoundUnknown) app::ShowAlert(1, kAlertUnknown);
    return (found & kFoundUnknown) ? 2 : found ? 1 : 0;
}

// The same check without alerts or a damage mark.
bool AudioConfigIsDamaged(uint8_t* header) {
    return (check_bits(header) & kFoundDamage) != 0;
}

namespace {

// Audio objects of a family whose channel number is at least `from` move by `by`.
void renumber_objects(int family, int from, int by) {
    SongArena* s = cur();
    if (!s || by == 0) return;
    uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    // The table is stepped by byte offset, 4 bytes to an entry.
    for (uint32_t n = 0; n < bytes; n += 4) {
        Addr a = environment::EnvObjectOfSong(s, int32_t(n));
        if (!a || uint64_t(a) + kObjChangeFlags > s->end()) continue;
        uint8_t* o = s->ptr(a);
        if (o[environment::envobj::kType] != kEnvTypeAudio || o[kObjFamily] != family) continue;
        int number = i16(o + kObjChannel);
        // With from 5 and by 1, channel 5 becomes 6 while 4 stays.
        if (number >= from) put_le16(o + kObjChannel, uint16_t(number + by));
    }
    // Templates name their channel from 0.
    if (auto each = AudioConfig().templates_for_each) {
        // The callback captures nothing, so its values travel through the integer argument. They
        // live on this stack frame and are valid only during the call.
        struct Shift {
            int family, from, by;
        } shift{family, from - 1, by};
        each(
            kTemplateKindAudio,
            [](uint8_t* t, intptr_t arg) {
                const auto* sh = reinterpret_cast<const Shift*>(arg);
                if (i16(t + kTemplateFamily) != sh->family) return;
                const int channel = i16(t + kTemplateChannel);
                if (channel >= sh->from) put_le16(t + kTemplateChannel, uint16_t(channel + sh->by));
            },
            reinterpret_cast<intptr_t>(&shift));
    }
}

} // namespace

// Stores a copy of the record under its owner, replacing one of the same type and index. Returns
// its new place, or null when it could not be stored. The block may have moved even then, so the
// caller's header and owner pointers must not be used again.
uint8_t* AudioConfigPutRecord(uint8_t* header, uint8_t* owner, const uint8_t* record) {
    if (!header || !owner || !record) return nullptr;
    int family = AudioConfigFamilyOfBlock(header), type = type_of(record), index = index_of(record);
    int owner_type = type_of(owner), owner_index = index_of(owner);
    if (family < 0 || size_of(record) > 0x100000) return nullptr;
    // Copied first, because the record may lie in the block that is about to move.
    std::vector<uint8_t> tmpl(record, record + size_of(record));
    if (uint8_t* old = AudioConfigFind(header, owner, type, index)) {
        // An equal-sized sub-item is overwritten in place with nothing moved. A channel takes the
        // other way, and its old sub-items are deleted with it.
        if (!IsChannelType(type) && size_of(old) == tmpl.size()) {
            std::memcpy(old, tmpl.data(), tmpl.size());
            return old;
        }
        owner = AudioConfigDeleteRecord(header, owner, old);
        header = AudioConfigRefind(family);
        if (!owner || !header) return nullptr;
    }
    bool channel = IsChannelType(type);
    // Channels go under the header and sub-items under a channel; a mixed pair is refused.
    if (!is_owner(owner) || channel != (type_of(owner) == kTypeHeader) || tmpl.size() < rec::kHeadSize)
        return nullptr;
    int channels_before = table_count(header);
    {
        song::SongChange lock;
        // A channel goes to the end of the block, a sub-item to the end of its channel's span.
        // Order among the records does not matter, as the tables sort them by kind and index.
        uint32_t at = type_of(owner) == kTypeHeader ? le32(header + hdr::kTotal) : le32(owner + chn::kSpan);
        if (song::Failed(AudioConfigResize(header, nullptr, owner + at, int32_t(tmpl.size()), tmpl.data())))
            return nullptr;
        header = AudioConfigRefind(family);
        AudioConfigRebuild(header);
    }
    header = AudioConfigRefind(family);
    // The owner is found by type and index, since its address is stale after the rebuild.
    owner = owner_type == kTypeHeader ? header : AudioConfigFind(header, nullptr, owner_type, owner_index);
    uint8_t* made = AudioConfigFind(header, owner, type, index);
    // A new slot pushes the later ones up: a channel in slot 3 has number 4, so objects from 4 on
    // move by one. Filling a gap leaves the table's length alone, and nothing is renumbered.
    if (made && channel && table_count(header) != channels_before && header[hdr::kFilled])
        renumber_objects(family, AudioConfigSlotOf(header, made) + 1, 1);
    return made;
}

// Removes a record, a channel together with its sub-items, and returns the owner's current
// address. That is the old pointer when nothing was removed. Callers must go on with the result
// and find the header again.
uint8_t* AudioConfigDeleteRecord(uint8_t* header, uint8_t* owner, uint8_t* record) {
    if (!header || !owner || !record) return owner;
    int family = AudioConfigFamilyOfBlock(header), type = type_of(record), index = index_of(record);
    int owner_type = type_of(owner), owner_index = index_of(owner);
    if (family < 0) return owner;
    // Looked up by type and index, so a record that is not under this owner is left alone.
    uint8_t* r = AudioConfigFind(header, owner, type, index);
    if (!r || type == kTypeHeader) return owner;
    uint32_t length = IsChannelType(type) ? le32(r + chn::kSpan) : size_of(r);
    if (length < 1 || uint64_t(r - header) + length > le32(header + hdr::kTotal)) return owner;
    // Taken before the removal, while the channel still has its slot.
    int removed_number = IsChannelType(type) ? AudioConfigSlotOf(header, r) + 1 : 0;
    int channels_before = table_count(header);
    {
        song::SongChange lock;
        if (song::Failed(AudioConfigResize(header, nullptr, r, -int32_t(length), nullptr))) return owner;
        header = AudioConfigRefind(family);
        AudioConfigRebuild(header);
    }
    header = AudioConfigRefind(family);
    owner = owner_type == kTypeHeader ? header : AudioConfigFind(header, nullptr, owner_type, owner_index);
    // Zero when a higher index of the same kind remains: removing index 0 of 0 to 2 still leaves
    // three slots, so the other channels keep their numbers.
    int change = table_count(header) - channels_before;
    if (owner == header && change != 0 && removed_number > 0)
        renumber_objects(family, removed_number, change);
    return owner;
}

} // namespace mizar::audio::config
