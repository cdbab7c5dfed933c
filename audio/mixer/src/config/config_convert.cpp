// Audio configuration blocks from other byte orders and the older record layout, their creation
// and the version rules.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/driver_transport.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/config_routing.h"
#include "audio/mixer/strip_choices.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;
using song::SongArena;

// Swaps n 16-bit values in place and returns the address just behind the last one, so a caller can
// go on from there. With n at zero or below, nothing is touched and p comes back as it was.
uint8_t* SwapWords(uint8_t* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i, p += 2)
        std::swap(p[0], p[1]);
    return p;
}

uint8_t* SwapDwords(uint8_t* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
    return p;
}

// Single-value form for callers that do not need the advanced pointer.
void SwapDword(uint8_t* p) {
    SwapDwords(p, 1);
}

// Copies a packed record field by field and swaps as it goes. The layout is a zero-terminated list
// of field widths. Source and destination must not overlap. The result is the number of bytes
// copied, 0 for a null layout. A layout of 2, -3, 4, 0 with a budget of 8 copies 2 and 3 bytes,
// stops before the 4 that would reach 9, and returns 5.
int32_t CopyWithByteSwapLayout(uint8_t* d, const uint8_t* s, const int8_t* layout, int32_t budget) {
    int32_t done = 0;
    for (; layout && *layout; ++layout) {
        // A negative entry is a run of raw bytes of that length: -4 copies four bytes unswapped, 4
        // copies and swaps them. The value is widened before it is negated, so -128 becomes 128.
        int32_t n = *layout > 0 ? *layout : -int32_t(*layout);
        // A field is copied whole or not at all, so a short budget never leaves half a swapped
        // value.
        if (done + n > budget) break;
        std::memcpy(d + done, s + done, size_t(n));
        if (*layout == 2) SwapWords(d + done, 1);
        if (*layout == 4) SwapDwords(d + done, 1);
        done += n;
    }
    return done;
}

namespace {

constexpr uint32_t kHandleTable = song::kTableScoreObjects;

// Object key of a family's block in the handle table. Keys step by 4, with a gap of 48 after
// family 9: family 0 gives 32, family 9 gives 68 and family 10 gives 120.
int32_t key_of(int family) {
    return 32 + 4 * family + (family > 9 ? 48 : 0);
}

// One record's fields beyond its common header, in place. `shift` places the fields of the older
// layout (8 lower; an insert slot's fields from 110 on 104 lower). Every field lies within `size`.
void swap_fields(uint8_t* r, uint32_t size, int type, bool old_layout) {
    int32_t shift = old_layout ? -8 : 0;
    auto w = [&](int32_t at, int n = 1) {
        at += shift;
        // Offsets are given for the current layout and shifted here. A run that does not fit
        // entirely is skipped whole, so a truncated record is never written past its end.
        if (at >= 0 && uint32_t(at) + 2u * uint32_t(n) <= size) SwapWords(r + at, n);
    };
    auto d = [&](int32_t at, int n = 1) {
        at += shift;
        if (at >= 0 && uint32_t(at) + 4u * uint32_t(n) <= size) SwapDwords(r + at, n);
    };
    bool channel = type >= 64 && type <= 79;
    if (channel || type == kTypeHeader) {
        w(14);
        d(16);
        w(20);
        w(22);
        w(26, 17);
        d(76);
        d(80);
        if (type == kTypeHeader)
            w(92, 16);
        else if (type != 71 && type != 78 && type != 79)
            w(92, 2);
        // The count lies in the words swapped just above, so it is read only after them. The older
        // layout keeps it at 18 and the table at 124, instead of 26 and 132.
        int32_t count_at = 26 + shift, table = 132 + shift;
        int16_t count = uint32_t(count_at) + 2 <= size ? int16_t(le16(r + count_at)) : 0;
        // The stored count is not relied on alone: a count of 50 in a current record of 172 bytes
        // swaps only the (172 - 132) / 4 = 10 entries that fit.
        uint32_t room = size > uint32_t(table) ? (size - uint32_t(table)) / 4 : 0;
        if (count > 0) SwapDwords(r + table, int32_t(std::min<uint32_t>(uint32_t(count), room)));
        return;
    }
    switch (type) {
    case kTypeSend:
        w(14);
        w(20);
        w(22);
        break;
    case kTypeEq:
        w(14);
        break;
    case kTypeInsert: {
        // Insert records move by 104 rather than 8, so the general helpers above do not apply. The
        // word at 112 is found at 8 in the older layout.
        int32_t s = old_layout ? -104 : 0;
        auto wi = [&](int32_t at) {
            if (at + s >= 0 && uint32_t(at + s) + 2 <= size) SwapWords(r + at + s, 1);
        };
        auto di = [&](int32_t at) {
            if (at + s >= 0 && uint32_t(at + s) + 4 <= size) SwapDwords(r + at + s, 1);
        };
        wi(112), wi(114), wi(116), di(132), di(136), di(140), wi(146), di(148), di(152);
        int32_t count_at = int32_t(ins::kParamCount) + s;
        if (uint32_t(count_at) + 2 > size) break;
        int16_t count = int16_t(le16(r + count_at));
        // A negative count means none, and is stored so.
        if (count < 0) {
            put_le16(r + count_at, 0);
            count = 0;
        }
        uint32_t at = ins::kFixedSize + uint32_t(s);
        // Each parameter starts with two 32-bit values followed by two 16-bit ones. The walk stops
        // at the first parameter that does not lie wholly in the record, whatever the count says.
        for (int16_t i = 0; i < count && at + ins::kParamSize <= size; ++i, at += ins::kParamSize) {
            SwapDwords(r + at, 2);
            SwapWords(r + at + 8, 2);
        }
        break;
    }
    case kTypeKind4:
        if (!old_layout) {
            w(16, 4);
            d(24, 3);
        }
        break;
    default:
        break;
    }
}

uint32_t block_bytes(const uint8_t* block) {
    return AudioConfigBlockBytes(block);
}

} // namespace

// Brings a current-layout block of the other byte order into this one, record by record, then
// rebuilds its offsets and validates it. A null block, the song's null object and a block that
// does not look byte-swapped are left alone.
void AudioConfigSwapAfterLoad(uint8_t* block) {
    SongArena* s = song::CurrentSong();
    if (!block || !s || s->addr(block) == song::NullObject(s)) return;
    // The header's type and version must both read reversed, as 0x0300 does for version 3. After a
    // conversion they no longer do, so a second call on the same block does nothing.
    if (le16(block + rec::kType) != 0xC000 || le16(block + rec::kIndex) != 0 ||
        le16(block + hdr::kVersion) != 0x0300)
        return;
    uint32_t bytes = block_bytes(block);
    for (uint32_t at = 0; at + rec::kHeadSize <= bytes;) {
        uint8_t* r = block + at;
        // The common head, one 32-bit size and five 16-bit words, has to be turned before size,
        // type and index can be read from it.
        SwapDwords(r, 1);
        SwapWords(r + 4, 5);
        uint32_t size = le32(r);
        int type = int16_t(le16(r + rec::kType)), index = int16_t(le16(r + rec::kIndex));
        // A negative type is the end record. Its head is already swapped by now, and it has no
        // further fields.
        if (type < 0 || size < rec::kHeadSize || index < 0) break;
        // A size the record does not have in the block ends the walk behind what was swapped.
        uint32_t have = std::min(size, bytes - at);
        swap_fields(r, have, type, false);
        if (size > bytes - at) break;
        at += size;
    }
    AudioConfigRebuildOffsets(block);
    AudioConfigValidate(block);
}

// Counterpart for the older layout, whose record head is just three 16-bit words: size, type and
// index. Offsets are not rebuilt here and the record layout stays the older one.
void AudioConfigSwapOldLayout(uint8_t* block) {
    if (!block) return;
    uint32_t bytes = block_bytes(block);
    if (bytes < 14 || le16(block) < 124 || le16(block + 2) != 0xC000 || le16(block + 4) != 0 ||
        le16(block + 12) != 0x0300)
        return;
    for (uint32_t at = 0; at + 6 <= bytes;) {
        uint8_t* r = block + at;
        SwapWords(r, 3);
        uint32_t size = le16(r);
        int type = int16_t(le16(r + 2)), index = int16_t(le16(r + 4));
        if (type < 0 || size < 6 || index < 0) break;
        // Fields are swapped only within the bytes the block really has, even when the record
        // claims more.
        uint32_t have = std::min(size, bytes - at);
        bool fields = type >= 64 || type == kTypeSend || type == kTypeInsert || type == kTypeEq;
        if (fields) swap_fields(r, have, type, true);
        if (size > bytes - at) break;
        at += size;
    }
}

// Converts the block under this key between the older layout (6-byte heads) and the current one
// (14-byte heads), resizing it in place. Returns 1 when the walk was made, 0 when there is nothing
// to convert, and -1 when space for a record could not be changed; records before that one are
// already converted then.
int AudioConfigConvertHeaders(int32_t key, bool to_current) {
    SongArena* s = song::CurrentSong();
    if (!s) return 0;
    // Inserting or removing space can move the block, so its address is looked up anew after each
    // change instead of being kept.
    auto block = [&]() -> uint8_t* {
        Addr a = song::SongTablePointerOrNull(song::CurrentSong(), kHandleTable, key);
        return a ? song::CurrentSong()->ptr(a) : nullptr;
    };
    uint8_t* b = block();
    if (!b || block_bytes(b) < 14) return 0;
    // Only the current layout carries the marker, so its absence is what identifies an older
    // block.
    uint16_t marker = le16(b + rec::kMarker);
    bool current = marker == kMarker;
    // Blocks of the other byte order are converted by the byte-order pass first.
    if (marker == kMarkerSwapped || (!current && le16(b + 2) == 0xC000)) return 0;
    if (current == to_current) return 0;
    uint32_t at = 0, last_channel = 0;
    bool any_channel = false;
    song::SongChange lock;
    // The end record changes its header too; the total does not count it.
    auto convert_end = [&](uint32_t end_at, bool grow) {
        uint8_t* r = block() + end_at;
        // The index is read before the resize, because the new head is written over the place it
        // came from.
        int index = int16_t(le16(r + (grow ? 4 : 6)));
        if (song::Failed(song::SongInsertSpace(s->addr(r) + 2, grow ? 8 : -8))) return;
        r = block() + end_at;
        if (grow) {
            put_le32(r, 14);
            put_le16(r + 4, uint16_t(kTypeEnd));
            put_le16(r + 6, uint16_t(index));
            put_le16(r + 8, 0);
            put_le16(r + 10, kMarker);
            put_le16(r + 12, 0);
        } else {
            put_le16(r, 6);
            put_le16(r + 2, uint16_t(kTypeEnd));
            put_le16(r + 4, uint16_t(index));
        }
    };
    while (true) {
        b = block();
        // The extent is taken afresh on each pass, since the previous record's conversion changed
        // it.
        uint32_t bytes = block_bytes(b);
        if (!b || at + (to_current ? 6 : 14) > bytes) break;
        uint8_t* r = b + at;
        int32_t change;
        int type;
        bool removed = false;
        if (to_current) {
            uint32_t size = le16(r);
            type = int16_t(le16(r + 2));
            int index = int16_t(le16(r + 4));
            if (size < 6) break;
            if (type < 0) {
                convert_end(at, true);
                break;
            }
            if (size > bytes - at) break;
            // An insert record gains 8 bytes of head and 96 bytes of new fields; other records
            // gain the head only.
            uint32_t growth = type == kTypeInsert ? 104 : 8;
            // The space opens behind the record's first two bytes, so the record keeps its start.
            // The body that followed the 6-byte head lands at 14, or at 110 for an insert, and the
            // head is then rewritten in full.
            if (song::Failed(song::SongInsertSpace(s->addr(r) + 2, int32_t(growth)))) return -1;
            r = block() + at;
            put_le32(r, size + growth);
            put_le16(r + 4, uint16_t(type));
            put_le16(r + 6, uint16_t(index));
            put_le16(r + 8, 0);
            put_le16(r + 10, kMarker);
            put_le16(r + 12, 0);
            // Clears 14 to 109 of an insert record, the fields the older layout lacks. For other
            // types the length is 0.
            std::memset(r + 14, 0, growth - 8);
            if (type >= 64) {
                put_le16(r + 14, 0);
                // A negative count is taken as none, and the clearing is held to the entries the
                // grown record has room for.
                uint32_t count = uint32_t(std::max<int16_t>(int16_t(le16(r + hdr::kCount)), 0));
                uint32_t room = size + growth > hdr::kTable ? (size + growth - hdr::kTable) / 4 : 0;
                std::memset(r + hdr::kTable, 0, 4 * std::min(count, room));
            }
            change = int32_t(growth);
        } else {
            uint32_t size = le32(r);
            type = int16_t(le16(r + 4));
            int index = int16_t(le16(r + 6));
            if (size < 14) break;
            if (type < 0) {
                convert_end(at, false);
                break;
            }
            // A size the block does not hold ends the walk.
            if (size > bytes - at) break;
            // The size test keeps the access inside the record. A zero here is stored as 1 before
            // the fields move to the older layout.
            if (type == kTypeInsert && size > ins::kInFormat && r[ins::kInFormat] == 0) r[ins::kInFormat] = 1;
            uint32_t shrink = type == kTypeInsert ? 104 : 8;
            // What remains must still hold the 6-byte head, so an insert record needs at least 110
            // bytes and others 14.
            if (size < shrink + 6) break;
            // The limit is that of a signed 16-bit value. An insert record of 32871 bytes shrinks
            // to 32767 and stays; one of 32872 would be 32768 and is taken out.
            if (size - shrink >= 32768) {
                // A record too large for a 16-bit size has no place in the older layout.
                if (song::Failed(song::SongInsertSpace(s->addr(r), -int32_t(size)))) return -1;
                change = -int32_t(size);
                removed = true;
            } else {
                // Mirrors the growing case: the bytes from 2 on are removed and the body closes up
                // behind the new 6-byte head. Size, type and index were read beforehand because
                // this overwrites them.
                if (song::Failed(song::SongInsertSpace(s->addr(r) + 2, -int32_t(shrink)))) return -1;
                r = block() + at;
                put_le16(r, uint16_t(size - shrink));
                put_le16(r + 2, uint16_t(type));
                put_le16(r + 4, uint16_t(index));
                if (type >= 64) {
                    uint32_t count = uint32_t(std::max<int16_t>(int16_t(le16(r + 18)), 0));
                    uint32_t room = size - shrink > 124 ? (size - shrink - 124) / 4 : 0;
                    std::memset(r + 124, 0, 4 * std::min(count, room));
                }
                change = -int32_t(shrink);
            }
        }
        b = block();
        // Remembering an offset is enough, as later changes happen behind this channel and do not
        // move it.
        if (!removed && type >= 64 && type <= 79) {
            any_channel = true;
            last_channel = at;
        }
        // The header (first) holds the total; the channel last met holds the span. Both count the
        // record's own change too.
        uint32_t total_at = to_current ? hdr::kTotal : 8, span_at = to_current ? chn::kSpan : 8;
        // The header is the first record converted, so its total is already at the new layout's
        // place. A negative change works through unsigned wraparound: adding uint32_t(-8)
        // subtracts 8.
        put_le32(b + total_at, le32(b + total_at) + uint32_t(change));
        if (any_channel)
            put_le32(b + last_channel + span_at, le32(b + last_channel + span_at) + uint32_t(change));
        // The next record has moved up to this same offset, so the position must not advance.
        if (removed) continue;
        // The record's new size is the step, read in the width of the layout just written. A zero
        // would keep the walk on the same record for good.
        uint32_t size_now = to_current ? le32(b + at) : le16(b + at);
        if (size_now == 0) break;
        at += size_now;
    }
    return 1;
}

namespace {

// Everything behind the header's fixed part goes; a total beyond the block counts as the block.
uint8_t* reset_block(SongArena* s, uint8_t* b, int family) {
    // Leaves a bare header of 132 bytes and a 14-byte end record. Returns null when the space
    // could not be changed, otherwise the block's address after any move.
    uint32_t bytes = block_bytes(b);
    uint32_t total = std::min<uint32_t>(le32(b + hdr::kTotal), bytes >= 14 ? bytes - 14 : 0);
    // The end record sits at the total and has to end up at 132. With a total of 500, 368 bytes
    // are removed at 132; with 100, 32 bytes are inserted at 100.
    int32_t delta = 132 - int32_t(total);
    if (delta != 0 && song::Failed(song::SongInsertSpace(s->addr(b) + std::min<uint32_t>(total, 132), delta)))
        return nullptr;
    b = AudioConfigBlockOfFamily(family);
    AudioConfigRecordInit(nullptr, b, kTypeHeader, 0);
    put_le16(b + hdr::kVersion, uint16_t(kVersion));
    put_le16(b + hdr::kFamily, uint16_t(family));
    AudioConfigRecordInit(nullptr, b + 132, kTypeEnd, 0);
    return b;
}

} // namespace

// Discards a family's configuration and refills it from the driver. It does not create a block:
// null means a family out of range, no song, no existing block or a failed resize.
uint8_t* AudioConfigBlockReset(int family) {
    SongArena* s = song::CurrentSong();
    uint8_t* b = family >= 0 && family < kFamilies ? AudioConfigBlockOfFamily(family) : nullptr;
    if (!s || !b) return nullptr;
    // The total of a damaged block says nothing: the block's extent is what goes.
    put_le32(b + hdr::kTotal, UINT32_MAX);
    if (!reset_block(s, b, family)) return nullptr;
    // Filling may move the block, hence the second lookup for the return value.
    AudioConfigFillFromDriver(AudioConfigBlockOfFamily(family));
    return AudioConfigBlockOfFamily(family);
}

// Resets the damaged blocks of the current song and returns how many resets succeeded.
int AudioConfigRepairDamaged() {
    int reset = 0;
    for (int f = 0; f < kFamilies; ++f) {
        uint8_t* b = AudioConfigBlockOfFamily(f);
        if (!b || !AudioConfigIsDamaged(b)) continue;
        // Bit f of the mask marks a family whose damage was already reported, so the user is not
        // alerted twice. The mask is cleared after the loop, and later damage is announced again.
        if (!(AudioConfig().damaged_reported & (1u << f))) app::ShowAlert(1, kAlertDamaged);
        if (AudioConfigBlockReset(f)) ++reset;
    }
    AudioConfig().damaged_reported = 0;
    return reset;
}

// Returns a family's block in the current version, creating it if needed. A block of another
// version is not migrated: its records are dropped and the driver's values fill a fresh one. The
// version only decides how to read the old total, which tells where the end record lies.
uint8_t* AudioConfigBlockGetOrCreate(int family) {
    SongArena* s = song::CurrentSong();
    if (!s || family < 0 || family >= kFamilies) return nullptr;
    uint8_t* b = AudioConfigBlockOfFamily(family);
    bool reset = false;
    if (!b) {
        // 146 bytes are the 132-byte header and the 14-byte end record, exactly what a reset
        // leaves.
        if (!song::SongObjectGetOrCreate(kHandleTable, key_of(family), 146)) return nullptr;
        b = AudioConfigBlockOfFamily(family);
        if (!b) return nullptr;
        reset = true;
        // With the total preset to 132, the reset below has no space to insert or remove and just
        // writes the two records.
        put_le32(b + hdr::kTotal, 132);
    } else {
        int16_t version = int16_t(le16(b + hdr::kVersion));
        uint32_t total = le32(b + hdr::kTotal);
        if (version == kVersion) {
            AudioConfigFillFromDriver(b);
            return AudioConfigBlockOfFamily(family);
        } else if (version == 0) {
        } else if (version == 1 || version == 2 || version < 0) {
            total -= 14; // these versions counted the end record
        } else if (version >= 256) {
            // A version this large is a small one in the other byte order, 3 reading as 768, so
            // the total is reversed too.
            total = __builtin_bswap32(total);
        } else {
            app::ShowAlert(1, kAlertNewer);
        }
        // An odd total, even one wrapped below zero by the subtraction, is limited to the block's
        // extent in the reset.
        put_le32(b + hdr::kTotal, total);
        reset = true;
    }
    if (reset) {
        b = reset_block(s, b, family);
        if (!b) return nullptr;
    }
    AudioConfigFillFromDriver(b);
    return AudioConfigBlockOfFamily(family);
}

// Connects this module to the drivers, the song model and the file code through their callbacks.
// Until it has run, those hooks do not lead here.
void AudioConfigInstall() {
    AudioConfigInsertServicesInstall();
    // The drivers' route callbacks find the destinations of the song's channels here.
    AudioRouteLookupInstall(AudioRouteLookup);
    AudioAuxSourceLookupInstall(AudioAuxSourceLookup);
    song::RepairModel().hooks.check_audio_config_blocks = [] { AudioConfigRepairDamaged(); };
    // A driver start pushes the configuration the drivers were told has changed.
    AudioTransport().apply_config = [](int32_t mode) { AudioConfigApplyToDrivers(-1, mode, nullptr, 0); };
    // A block's first word is its header record's size, not the block's: the song model asks here.
    song::SongModel().services.handle_object_size = [](SongArena* s, int32_t n, Addr object) -> int32_t {
        for (int f = 0; f < kFamilies; ++f)
            if (n == key_of(f)) return song::ObjectByteSize(s, object);
        return 0;
    };
    song::file::FileServices().convert_audio_config = AudioConfigConvertHeaders;
    song::file::FileServices().swap_audio_config_record = [](Addr object, bool old_layout) {
        SongArena* s = song::CurrentSong();
        // An address outside the song's arena is ignored before it is turned into a pointer.
        if (!s || !s->contains(object)) return;
        if (old_layout)
            AudioConfigSwapOldLayout(s->ptr(object));
        else
            AudioConfigSwapAfterLoad(s->ptr(object));
    };
}

} // namespace mizar::audio::config
