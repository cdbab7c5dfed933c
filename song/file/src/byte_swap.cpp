/*
 * Turns a song image whose numbers are stored high byte first into the little-endian form the
 * program works on, in place in the current song's block. Record layouts are written as short text
 * templates, compiled to byte codes on first use and walked field by field. ConvertSwappedSong
 * drives the work: header, extents check, slots, relocation, then the objects table by table,
 * because each stage is found through numbers that an earlier one swapped. The shared SwapState
 * carries the block bounds, the start of the current record and an optional limit. A swap is its
 * own inverse, so a field handled twice is back in its old order; some steps rely on that and
 * others must avoid it.
 */
#include "song/file/byte_swap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace mizar::song::file {

using platform::be16;
using platform::be32;
using platform::le16;
using platform::le32;

namespace {

constexpr const char* kAlertUnknownType = "[1][unknown Swap Type][Exit]";
constexpr const char* kAlertConverting = "[1][Converting Song from|Mac or Atari version.][OK]";
constexpr const char* kAlertConverting4x = "[1][Converting 4.x Song from|Mac or Atari version.][OK]";
constexpr const char* kAlertMarkerText = "[1][Warning!|Couldn't convert marker text.][Ok]";

constexpr uint32_t kConversionCounter = 885;
// Macros may nest. The outermost is depth 0; one at depth 16 still has its own fields swapped, but
// its inner objects are not entered, which bounds the recursion.
constexpr int kMaxMacroDepth = 16;

// Current-layout templates, in the written notation.
const char* const kCurrent[] = {
    /* HeaderHalf */ "d w4 d2 w d4 d2 b4 d4 d4 d b4 dx19 b1x64 b1x16 dx11 wx6 b2 b1x6 d3 b2 d3 w2 b2 w b2 "
                     "b1x22 w3 b4 b4",
    /* Sequence */
    "w w d3 b1x16 w3 b3 b3 b1x32 d2 w2 b2 w3 b2 w2 b4 b2 b4 d2 w3 b2 w2 b4 b2 e w3 d w4 w d3 w",
    /* Track */ "b4 w2 b2 d b2 b4",
    /* ExtensionHead */ "w b4 d w2",
    /* ExtensionEntry */ "b2 w2 b2 b4 w b1x6 d d d b4",
    /* EnvHead */ "w w d3 d4 b1x26 d b2 w4 w4 b2 w4 w4 w b1x32 w2 b4 w",
    /* TransformPart */ "b2 d4 b2 d4 b2 d4 b2 d4 b2 d4 b2 d4 b2 d4 e e",
    /* MacroHead */ "d d",
    /* Type9Entry */ "e e d2",
    /* Type0Tail */ "d d d b2 b2 w4 w4",
    /* UndoStep */ "w w d3",
    /* UndoStepFurther */ "d2",
    /* AudioRegion */
    "w2 d4 b4 w b1x124 d b1x128 b1x128 b1x4 b1x58 d3 d2 w2 d3 w3 d4 d b2 w d4 d4",
    // The fade key, tag and loop fields (62 to 92) are numbers too.
    /* AudioSubRecord */ "w2 b2 d4 d b2 w b1x32 b2 d4 d3 b1x12 d w w d",
    /* Table1888 */ "o w3 b2 w4 d2 wx8 w2 b2 w2 b2 w b4 b2 wx10 b4 w3 w d w2",
    /* Kind32 */ "w w b4 w2 d4 b4 b1x16 b1x16",
    /* Kind4Head */ "w b4 d w2",
    /* Kind8 */ "w b2 w4 w b1x24 b2 w2 w b2 d",
    /* Kind8Entry */ "b1x42 w4",
    /* Kind16 */ "w b2 w4 w b1x70 w3 b2 w2 d",
    /* TextBlock */ "w4",
    /* Object12 */
    "b2 w3 b2 w b1x14 wx6 b1x1632 b1x6 w b2 w b2 d4 b1x28 b1x32 b1x24 b1x24 b1x24 b1 b1 w w w w w w b1 b1 w "
    "w w w w "
    "w b1 b1 w w w w w w b1 b1 w w w w w w b4 b4 wx48 wx36 wx24 b1x256 b1x96",
};

// The 4.x layout's templates where they differ (null: as the current one).
const char* const kOld[] = {
    /* HeaderHalf */ "d w4 d2 w d4 d2 b4 d4 d4 d b4 dx15 b1x80 b1x16 dx11 wx6 b2 b1x6 d3 b2 d3 w2 b2 w b2 "
                     "b1x22 w3 b4 b4",
    /* Sequence */ "w w3 b3 b3 b1x32 d2 w2 b2 w3 b2 w2 b4 b2 b4 d2 w3 b2 w2 b4 b2 e w3 d w4 w d3 w",
    /* Track */ "b4 w3 d",
    nullptr,
    nullptr,
    /* EnvHead */ "w b2 w4 w4 w b1x32 w2 b4 w",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    /* AudioRegion */ "w2 b4 w b1x32 b1x128 d3 d2 w2 d3 w3 d4 d b2 w d4 d4",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    /* Object12 */
    "b2 w3 b2 w b1x14 wx6 b1x1032 b1x6 w b2 w b2 d4 b1x28 b1x32 b1x24 b1x24 b1x24 b1 b1 w w w w w w b1 b1 w "
    "w w w w "
    "w b1 b1 w w w w w w b1 b1 w w w w w w b4 b4 wx48 wx36 wx24 b1x256 b1x96",
};
// Both arrays are indexed by SwapRecord, so a new record needs an entry at the same place in each.
// The assertion compares only the lengths, not the order.
static_assert(sizeof(kOld) / sizeof(kOld[0]) == sizeof(kCurrent) / sizeof(kCurrent[0]));

// Indexed by the environment object's type byte; offsets count from the end of the head (64 bytes
// in the 4.x layout, 142 in the current one). A null entry has no fixed body fields here; types 9,
// 12 and 25 get theirs in the switch of swap_env_object_at.
const char* const kBodies[27] = {
    "b2 e b4 w b2 w",                                // 0
    "b2 d2",                                         // 1
    "b2 d2",                                         // 2
    "b2 d2",                                         // 3
    "b2 e b4 w b2 w",                                // 4
    "b2 e b4 w b2 w",                                // 5
    "e e b1x10 w3",                                  // 6
    "w4 w d b1x22 b2 w2",                            // 7
    nullptr,                                         // 8
    nullptr,                                         // 9
    "b4 b2 d",                                       // 10
    "b1x40 w2",                                      // 11
    nullptr,                                         // 12
    "b2 e b4 w b2 w",                                // 13
    "b2 d2",                                         // 14
    "b2 d4 b2 d4 b2 d4 b2 d4 b2 d4 b2 d4 b2 d4 e e", // 15
    "b2 d2",                                         // 16
    "w b4 d w2 b4 d2 w2 b4 d2 w2 b2",                // 17
    "b2 e b4 w b2 w w4 w2 b4 w2 b2 w2",              // 18
    nullptr,                                         // 19
    nullptr,                                         // 20
    nullptr,                                         // 21
    nullptr,                                         // 22
    "w3 b2 w b2 w4",                                 // 23
    "d3 w2",                                         // 24
    nullptr,                                         // 25
    "d",                                             // 26
};

// Relies on the type constants of one family being consecutive: "d3" gives kSwap32 + 2, which is
// kSwap32x3. An unknown letter gives 0, the code that ends a compiled template.
uint8_t base_type(char kind, int digit) {
    switch (kind) {
    case 'b':
        return uint8_t(kSwapKeep1 + std::clamp(digit, 1, 4) - 1);
    case 'd':
        return uint8_t(kSwap32 + std::clamp(digit, 1, 4) - 1);
    case 'w':
        return uint8_t(kSwap16 + std::clamp(digit, 1, 4) - 1);
    case 'e':
        return kSwapEvent;
    case 'o':
        return kSwapLimitOffset;
    default:
        return 0;
    }
}

int type_bytes(int type) {
    switch (type) {
    case kSwapKeep1:
        return 1;
    case kSwapKeep2:
        return 2;
    case kSwapKeep3:
        return 3;
    case kSwapKeep4:
        return 4;
    case kSwap32:
        return 4;
    case kSwap32x2:
        return 8;
    case kSwap32x3:
        return 12;
    case kSwap32x4:
        return 16;
    case kSwap16:
        return 2;
    case kSwap16x2:
        return 4;
    case kSwap16x3:
        return 6;
    case kSwap16x4:
        return 8;
    case kSwapEvent:
        return 6;
    case kSwapLimitOffset:
        return 2;
    default:
        return 1;
    }
}

SongArena* S() {
    return SongModel().current;
}

// Compares the bytes left with n instead of forming p + n, so a wild pointer or a large n cannot
// overflow the test. block_end is exclusive.
bool in_block(const uint8_t* p, size_t n) {
    const SwapState& st = Swapping();
    if (!st.block_begin) return true; // a caller's own record: no block to stay inside
    return p >= st.block_begin && p <= st.block_end && size_t(st.block_end - p) >= n;
}

void reverse(uint8_t* p, int n) {
    std::reverse(p, p + n);
}

// The bare swap of one field (its own inverse).
void apply(uint8_t* p, int type) {
    switch (type) {
    case kSwap32:
    case kSwap32x2:
    case kSwap32x3:
    case kSwap32x4:
        // The repeat count comes from the constant itself: kSwap32x3 runs three rounds, at offsets
        // 0, 4 and 8.
        for (int i = 0; i < type - kSwap32 + 1; ++i)
            reverse(p + 4 * i, 4);
        break;
    case kSwap16:
    case kSwap16x2:
    case kSwap16x3:
    case kSwap16x4:
    case kSwapLimitOffset:
        for (int i = 0; i < (type == kSwapLimitOffset ? 1 : type - kSwap16 + 1); ++i)
            reverse(p + 2 * i, 2);
        break;
    case kSwapEvent:
        // An event unit is a 32-bit word and two single bytes that trade places: A B C D E F
        // becomes D C B A F E.
        reverse(p, 4);
        std::swap(p[4], p[5]);
        break;
    default:
        break;
    }
}

uint8_t* P(Addr a) {
    return S()->ptr(a);
}

// An arena address a field may be read at: inside the block with n bytes.
bool addr_ok(Addr a, uint32_t n) {
    SongArena* s = S();
    // Added in 64 bits, so an address near the top of the 32-bit range cannot wrap round and pass.
    // With n = 0 the end of the block itself is accepted.
    return a >= s->base && uint64_t(a) + n <= s->end();
}

uint8_t* swap_template_at(Addr a, const std::vector<uint8_t>& t) {
    // Only the start is tested here; SwapByType tests each field, so a record that runs out of the
    // block is swapped as far as it lies inside.
    return addr_ok(a, 0) ? SwapByTemplate(P(a), t.data()) : nullptr;
}

const std::vector<uint8_t>& T(SwapRecord r, bool old_layout) {
    return SwapTemplateOf(r, old_layout);
}

void swap_units_here(uint8_t* p) {
    if (in_block(p, 6)) SwapByType(p, kSwapEvent);
}

} // namespace

SwapState& Swapping() {
    static SwapState state;
    return state;
}

// A field is a letter, an optional digit (how many numbers or bytes, 1 when absent) and an
// optional x with a repeat count. A single field becomes its type code, a repeat becomes 1, type,
// count. "d3 b1x64" gives kSwap32x3, 1, kSwapKeep1, 64, 0. Type codes therefore must not be 0, 1
// or 2.
std::vector<uint8_t> CompileSwapTemplate(const char* notation) {
    std::vector<uint8_t> out;
    const char* p = notation;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p) break;
        char kind = *p++;
        int digit = 1;
        if (*p >= '1' && *p <= '9') digit = *p++ - '0';
        int count = 1;
        if (*p == 'x') {
            ++p;
            count = int(std::strtol(p, const_cast<char**>(&p), 10));
        }
        uint8_t type = base_type(kind, digit);
        if (count == 1) {
            out.push_back(type);
        } else if (count < 256) {
            out.insert(out.end(), {1, type, uint8_t(count)});
        } else {
            // Repeats of 256 and more need two count bytes, high byte first, which the walkers
            // read back with be16: b1x1632 stores 6 and 96 (6 x 256 + 96).
            out.insert(out.end(), {2, type, uint8_t(count >> 8), uint8_t(count)});
        }
    }
    out.push_back(0);
    return out;
}

// Steps through the codes just as SwapByTemplate does, so a new code form must be added to both.
uint32_t SwapTemplateLength(const uint8_t* t) {
    uint32_t n = 0;
    while (*t) {
        if (*t == 1) {
            n += uint32_t(type_bytes(t[1]) * t[2]);
            t += 3;
        } else if (*t == 2) {
            n += uint32_t(type_bytes(t[1]) * be16(t + 2));
            t += 4;
        } else {
            n += uint32_t(type_bytes(*t++));
        }
    }
    return n;
}

const std::vector<uint8_t>& SwapTemplateOf(SwapRecord record, bool old_layout) {
    static std::map<std::pair<int, bool>, std::vector<uint8_t>> cache;
    int i = int(record);
    const char* text = (old_layout && kOld[i]) ? kOld[i] : kCurrent[i];
    // The key's flag is set only where a 4.x template exists; otherwise both layouts share one
    // entry. Map nodes do not move, so the references handed out stay valid when later templates
    // are added.
    auto [it, fresh] = cache.try_emplace({i, old_layout && kOld[i]});
    if (fresh) it->second = CompileSwapTemplate(text);
    return it->second;
}

const std::vector<uint8_t>& EnvBodyTemplate(int type) {
    static std::vector<std::vector<uint8_t>> bodies = [] {
        std::vector<std::vector<uint8_t>> b;
        for (const char* t : kBodies)
            b.push_back(t ? CompileSwapTemplate(t) : std::vector<uint8_t>{});
        return b;
    }();
    static const std::vector<uint8_t> none;
    return type >= 0 && type < 27 ? bodies[size_t(type)] : none;
}

// Answers the position behind the field whether or not it was changed. Skipped fields thus still
// count, and the rest of the template stays at its right offsets. An unknown type moves on one
// byte, after an alert.
uint8_t* SwapByType(uint8_t* p, int type) {
    SwapState& st = Swapping();
    if (type < kSwapKeep1 || type > kSwapLimitOffset) {
        ++st.unknown_types;
        app::ShowAlert(1, kAlertUnknownType);
        return p + 1;
    }
    int n = type_bytes(type);
    if (type <= kSwapKeep4) return p + n;
    // Outside the block nothing is touched: a damaged offset cannot reach other memory.
    if (st.block_begin && !in_block(p, size_t(n))) return p + n;
    apply(p, type);
    // The field must be swapped before its value can be used: 142 read here puts the limit 142
    // bytes behind the start of the record. The limit stays set after the template ends, until a
    // caller restores it.
    if (type == kSwapLimitOffset && st.record) st.limit = st.record + le16(p);
    // A field running past its record's end is put back as it was.
    if (st.limit && p + n > st.limit) apply(p, type);
    return p + n;
}

uint8_t* SwapRepeat(uint8_t* p, int type, int count) {
    for (int i = 0; i < count; ++i)
        p = SwapByType(p, type);
    return p;
}

uint8_t* SwapByTemplate(uint8_t* p, const uint8_t* t) {
    SwapState& st = Swapping();
    // Saved because the record start is shared state: a limit offset counts from the record being
    // walked, and the caller's own start has to be back afterwards.
    uint8_t* saved_record = st.record;
    st.record = p;
    while (*t) {
        if (*t == 1) {
            p = SwapRepeat(p, t[1], t[2]);
            t += 3;
        } else if (*t == 2) {
            p = SwapRepeat(p, t[1], be16(t + 2));
            t += 4;
        } else {
            p = SwapByType(p, *t++);
        }
    }
    st.record = saved_record;
    return p;
}

// Putting the old limit back also drops a limit that an offset field inside the template has set.
uint8_t* SwapByTemplateLimited(uint8_t* p, const uint8_t* t, uint8_t* limit) {
    SwapState& st = Swapping();
    uint8_t* saved = st.limit;
    st.limit = limit;
    p = SwapByTemplate(p, t);
    st.limit = saved;
    return p;
}

// Swaps 6-byte units up to and including the end unit, or to the end of the block. The first unit
// of an event is swapped before it is tested, since its status decides how the following units are
// stored. Those that are not plain event units are handled here, and the loop resumes behind them.
void SwapEventList(uint8_t* p) {
    SwapState& st = Swapping();
    while (in_block(p, 6)) {
        SwapByType(p, kSwapEvent);
        int32_t w = int32_t(le32(p));
        // The end unit has a top byte of 0x7F. The comparison is signed, so continuation units,
        // whose bit 31 is set, are negative and do not end the list.
        if (w >= 0x7F000000) break;
        uint8_t status = uint8_t(w);
        uint8_t data1 = p[5] & 0x7F;
        p += 6;
        // A continuation unit met on its own needs nothing more than the plain swap. In signature
        // mode no status is looked at, so each unit gets just that swap.
        if (w < 0 || st.signature_mode) continue;
        if (status == 0x20) {
            // The three units behind a 0x20 event are swapped without being tested, so their
            // contents cannot be taken for an event or for the end of the list.
            for (int i = 0; i < 3 && in_block(p, 6); ++i, p += 6)
                SwapByType(p, kSwapEvent);
        } else if (status == 0x60 && data1 == 127) {
            if (!in_block(p, 12)) break;
            // The two further units of a tempo event are not laid out like plain ones. The first
            // is reversed over all six bytes; in the second only the leading four are reversed and
            // bytes 4 and 5 keep their places. Bit 7 of byte 3, the top bit of the little-endian
            // word, is then set in both to mark a continuation.
            reverse(p, 6);
            p[3] |= 0x80;
            uint8_t b4 = p[6 + 4], b5 = p[6 + 5];
            reverse(p + 6, 4);
            p[6 + 3] |= 0x80;
            p[6 + 4] = b4;
            p[6 + 5] = uint8_t(b5 | 0x80);
            p += 12;
        } else if (status == 0xF0 && in_block(p, 6) && (p[0] & 0x80)) {
            // These units hold a run of bytes, so their order stays. Only the continuation mark
            // moves, from bit 7 of byte 0, the top of a word stored high byte first, to bit 7 of
            // byte 3. The first unit without the mark belongs to the next event.
            while (in_block(p, 6) && (p[0] & 0x80)) {
                p[0] &= 0x7F;
                p[3] |= 0x80;
                p += 6;
            }
        }
    }
}

// The head goes first because the places of all other parts are read from it. Its first word is
// the offset of the event list, and the extension lies ext bytes before that list.
void SwapSequenceWhole(Addr h, bool old_layout) {
    if (!addr_ok(h, old_layout ? seq::kOldSize : seq::kSize)) return;
    swap_template_at(h, T(SwapRecord::Sequence, old_layout));
    int16_t sevstart = int16_t(le16(P(h)));
    uint32_t ext_word = old_layout ? 6 : 36, tracks_word = old_layout ? 4 : 34;
    uint32_t header = old_layout ? seq::kOldSize : seq::kSize;
    uint32_t track_size = old_layout ? 14 : trk::kSize;
    int16_t ext = int16_t(le16(P(h + ext_word)));
    if (sevstart > 0 && ext > 0 && ext <= sevstart) {
        Addr e = h + uint32_t(sevstart - ext);
        if (addr_ok(e, 14)) {
            swap_template_at(e, T(SwapRecord::ExtensionHead, old_layout));
            int entries = P(e)[3];
            for (int i = 0; i < entries; ++i) {
                Addr entry = e + 14 + 40 * uint32_t(i);
                // Entries are 40 bytes apart but the template describes 36, so the last one may
                // end 4 bytes early. None may reach into the event list.
                if (!addr_ok(entry, 36) || entry + 36 > h + uint32_t(sevstart)) break;
                swap_template_at(entry, T(SwapRecord::ExtensionEntry, old_layout));
            }
        }
    }
    int16_t tracks = int16_t(le16(P(h + tracks_word)));
    // The track word is a byte length, not a number of tracks: 60 means three 20-byte records in
    // the current layout. An incomplete record at the end is left alone.
    for (int32_t off = 0; tracks > 0 && off + int32_t(track_size) <= tracks; off += int32_t(track_size)) {
        Addr r = h + header + uint32_t(off);
        if (!addr_ok(r, track_size)) break;
        swap_template_at(r, T(SwapRecord::Track, old_layout));
    }
    if (sevstart > 0 && addr_ok(h + uint32_t(sevstart), 6)) SwapEventList(P(h + uint32_t(sevstart)));
}

namespace {

void set_slot(Addr slot, Addr value) {
    if (addr_ok(slot, 4)) WriteU32(S(), slot, value);
}

// Objects lie between the null object and the record sequence at even addresses; anything else
// cannot be an object.
bool env_address_bad(Addr obj) {
    SongArena* s = S();
    return obj < NullObject(s) || obj > RecordSequence(s) || (obj & 1) || !addr_ok(obj, 4);
}

// One environment object at `obj`; answers false when the object is to be replaced by the first.
bool swap_env_object_at(Addr obj, bool old_layout, int depth) {
    SwapState& st = Swapping();
    const uint32_t head = old_layout ? 64 : 142;
    const uint32_t flag_byte = old_layout ? 60 : 138, body_word = old_layout ? 20 : 98,
                   type_byte = old_layout ? 3 : 81;
    if (!addr_ok(obj, head)) return false;
    swap_template_at(obj, T(SwapRecord::EnvHead, old_layout));
    uint16_t size = le16(P(obj));
    // The event list lies behind the object's own size. It has to be swapped before the limit is
    // set below, or its fields would be put back.
    if ((P(obj)[flag_byte] & 0x40) && addr_ok(obj + size, 6)) SwapEventList(P(obj + size));
    uint8_t* saved_limit = st.limit;
    st.limit = P(obj) + std::min<uint32_t>(size, S()->end() - obj);
    int16_t body = int16_t(le16(P(obj + body_word)));
    // The cable list cannot begin inside the head. Such an object is given up, though its head is
    // already swapped.
    if (body <= int16_t(head)) {
        st.limit = saved_limit;
        return false;
    }
    // The cable list: a 16-bit destination at the start of every 4-byte step.
    for (uint32_t off = uint32_t(body); off + 2 <= size; off += 4)
        if (addr_ok(obj + off, 2)) SwapByType(P(obj + off), kSwap16);
    int type = P(obj)[type_byte];
    const std::vector<uint8_t>& tmpl = EnvBodyTemplate(type);
    if (!tmpl.empty()) swap_template_at(obj + head, tmpl);
    switch (type) {
    case 0:
        // The tail follows the 18-byte body template directly (142 + 18 = 160) and is present only
        // when the cable list starts late enough to leave room for it.
        if (body >= int16_t(old_layout ? 132 : 210))
            swap_template_at(obj + (old_layout ? 82 : 160), T(SwapRecord::Type0Tail, old_layout));
        break;
    case 9: {
        // Three 20-byte entries. With the cable list at 218 they begin at 158 and end exactly
        // there (158 + 60); otherwise they begin right behind the head.
        uint32_t from = old_layout ? (body != 140 ? 64 : 80) : (body != 218 ? 142 : 158);
        for (int i = 0; i < 3; ++i)
            swap_template_at(obj + from + 20 * uint32_t(i), T(SwapRecord::Type9Entry, old_layout));
        break;
    }
    case 12:
        for (int i = 0; i < 12; ++i) {
            Addr a = obj + (old_layout ? 70 : 148) + 14 * uint32_t(i);
            if (addr_ok(a, 2)) SwapByType(P(a), kSwap16);
        }
        break;
    case 15: {
        uint32_t test = old_layout ? 202 : 280, unit = old_layout ? 224 : 302;
        if (addr_ok(obj + test, 2) && le16(P(obj + test)) == 7) {
            swap_units_here(P(obj + unit));
            if (FileServices().swap_transform_data) FileServices().swap_transform_data(obj);
        }
        break;
    }
    case 25:
        if (!old_layout && depth < kMaxMacroDepth && addr_ok(obj + 150, 0)) {
            swap_template_at(obj + 142, T(SwapRecord::MacroHead, false));
            // The inner area starts behind a table of 4-byte entries: a count of 3 puts the first
            // inner object at 190 + 12 = 202. 64-bit sums keep damaged counts from wrapping, and
            // the area is cut at the macro's own size.
            uint64_t from = uint64_t(obj) + 190 + 4ull * le32(P(obj + 146));
            uint64_t to = std::min<uint64_t>(uint64_t(obj) + 190 + le32(P(obj + 142)), uint64_t(obj) + size);
            for (uint64_t a = from; a + head <= to;) {
                Addr inner = Addr(a);
                if (env_address_bad(inner)) break;
                uint8_t* saved = st.limit;
                // The macro's limit is lifted so that an inner object is measured by its own size
                // only; it is needed again for the next round.
                st.limit = nullptr;
                swap_env_object_at(inner, false, depth + 1);
                st.limit = saved;
                uint16_t step = le16(P(inner));
                // The step is the inner object's size, swapped by the call above. A size of 0
                // would keep the loop on the same object for ever.
                if (step < 2) break;
                a += step;
            }
        }
        break;
    default:
        break;
    }
    st.limit = saved_limit;
    return true;
}

// A set top bit in the first word normally empties the slot. These objects are exceptions and keep
// it: two index ranges of the score object table, and audio entries whose word is exactly 0x8000.
bool kept_negative(uint32_t kinds, int32_t index, uint16_t first) {
    if (kinds == 1026 && ((index >= 32 && index <= 68) || (index >= 120 && index <= 200))) return true;
    if (kinds == 256 && first == 0x8000) return true;
    return false;
}

void swap_kind_1024(Addr obj, int32_t index, bool old_layout) {
    SwapState& st = Swapping();
    if (index == 12) {
        uint16_t size = be16(P(obj));
        SwapByTemplateLimited(P(obj), T(SwapRecord::Object12, old_layout).data(),
                              P(obj) + std::min<uint32_t>(size, S()->end() - obj));
    } else if (index == 16 || index == 76) {
        if (int16_t(HeaderU16(S(), hdr::kVersion)) == 1302) return;
        // The table walk has swapped this word already (bit 2 of 1026). It is turned back here
        // because the sequence template swaps it once more.
        SwapByType(P(obj), kSwap16);
        SwapSequenceWhole(obj, old_layout);
    } else if ((index >= 32 && index <= 68) || (index >= 120 && index <= 200)) {
        if (FileServices().swap_audio_config_record) FileServices().swap_audio_config_record(obj, old_layout);
    }
    (void)st;
}

void swap_kind_64(Addr obj, bool old_layout) {
    SwapState& st = Swapping();
    uint8_t* p = P(obj);
    uint8_t* end = p + std::min<uint32_t>(142, S()->end() - obj);
    SwapByTemplateLimited(p, T(SwapRecord::Table1888, old_layout).data(), end);
    uint8_t* saved = st.limit;
    st.limit = end;
    SwapByType(p + 102, kSwap16);
    SwapByType(p + 104, kSwap16);
    SwapByType(p + 108, kSwap32);
    SwapByType(p + 112, kSwap32);
    uint16_t type = le16(p + 2);
    // The template treated bytes 62 to 81 as ten 16-bit numbers, which does not fit every type. A
    // second swap restores the stored order where the bytes are no such numbers.
    if (type == 28744) {
        SwapRepeat(p + 62, kSwap16, 10);
    } else if (type == 4182) {
        SwapByType(p + 64, kSwap16);
        SwapByType(p + 72, kSwap16);
        // Bytes 74 to 81 are two 32-bit numbers that were swapped as 16-bit halves. Exchanging the
        // halves completes the reversal: A B C D became B A D C and now becomes D C B A.
        if (in_block(p + 74, 8)) {
            std::swap_ranges(p + 74, p + 76, p + 76);
            std::swap_ranges(p + 78, p + 80, p + 80);
        }
    } else if (type == 27) {
        // For this type the two 32-bit fields swapped above are turned back as well.
        SwapRepeat(p + 62, kSwap16, 10);
        SwapByType(p + 108, kSwap32);
        SwapByType(p + 112, kSwap32);
    }
    st.limit = saved;
}

} // namespace

void SwapEnvironmentObject(Addr slot, Addr first_object, bool check, bool old_layout) {
    if (!addr_ok(slot, 4)) return;
    Addr obj = ReadU32(S(), slot);
    if (obj == first_object) return;
    if (check && env_address_bad(obj)) {
        set_slot(slot, first_object);
        return;
    }
    if (!swap_env_object_at(obj, old_layout, 0)) set_slot(slot, first_object);
}

// `kinds` is a set of bits, each choosing the treatment of one record layout; 1026 combines 1024
// and 2. `index` is the slot's byte offset in the table, not its number. Slots with an impossible
// address or an unexpected sign bit are set to the null object.
void SwapTableObjects(uint32_t table, uint32_t kinds, bool old_layout) {
    SongArena* s = S();
    SwapState& st = Swapping();
    Addr start = TableStart(s, table), end = std::min<Addr>(TableEnd(s, table), NullObject(s));
    Addr first = addr_ok(start, 4) && start < end ? ReadU32(s, start) : 0;
    for (Addr slot = start; slot + 4 <= end; slot += 4) {
        if (!addr_ok(slot, 4)) break;
        Addr obj = ReadU32(s, slot);
        int32_t index = int32_t(slot - start);
        if (obj == NullObject(s) || env_address_bad(obj) || !addr_ok(obj, 2)) {
            if (obj != NullObject(s)) set_slot(slot, NullObject(s));
            continue;
        }
        // Read high byte first, as nothing of the object has been swapped yet. The low 15 bits are
        // its size.
        uint16_t fw = be16(P(obj));
        if ((fw & 0x8000) && !kept_negative(kinds, index, fw)) {
            set_slot(slot, NullObject(s));
            continue;
        }
        uint8_t* p = P(obj);
        uint8_t* obj_end = p + std::min<uint32_t>(fw & 0x7FFF, s->end() - obj);
        if (kinds & 256) {
            SwapByTemplate(p, T(SwapRecord::AudioRegion, old_layout).data());
            uint32_t count_at = old_layout ? 202 : 504, records_at = old_layout ? 268 : 570;
            if (addr_ok(obj + count_at, 4)) {
                // Valid only now that the region template has swapped the count. A damaged count
                // ends at the last 116-byte record that lies whole inside the block.
                uint32_t count = le32(p + count_at);
                for (uint32_t i = 0; i < count && addr_ok(obj + records_at + 116 * (i + 1), 0); ++i)
                    SwapByTemplate(p + records_at + 116 * i,
                                   T(SwapRecord::AudioSubRecord, old_layout).data());
            }
        }
        if (kinds & 512) {
            if (addr_ok(obj, 4) && be16(p + 2) != 18)
                SwapByTemplate(p, T(SwapRecord::TextBlock, old_layout).data());
            if (addr_ok(obj, 4) && le16(p + 2) != 18) st.text_warning = true;
        }
        if (kinds & 1) SwapSequenceWhole(obj, old_layout);
        if (kinds & 2) SwapByType(p, kSwap16);
        if (kinds & 1024) swap_kind_1024(obj, index, old_layout);
        if (kinds & 32) {
            const std::vector<uint8_t>& t = T(SwapRecord::Kind32, old_layout);
            uint32_t len = SwapTemplateLength(t.data());
            // The object is an array of 64-byte records starting at its first byte. One of 200
            // bytes has three, and the last 8 bytes stay untouched.
            for (uint8_t* q = p; q + len <= obj_end; q += len)
                SwapByTemplate(q, t.data());
        }
        if (kinds & 64) {
            // `fw` still holds the size as stored. Only 142-byte records have the fixed offsets
            // that swap_kind_64 uses.
            if (fw != 142) {
                set_slot(slot, NullObject(s));
                continue;
            }
            swap_kind_64(obj, old_layout);
        }
        if (kinds & 128) {
            SwapByTemplateLimited(p, T(SwapRecord::EnvHead, old_layout).data(), obj_end);
            SwapByTemplate(p + (old_layout ? 64 : 142), T(SwapRecord::TransformPart, old_layout).data());
        }
        if (kinds & 4) {
            SwapByTemplate(p, T(SwapRecord::Kind4Head, old_layout).data());
            Addr e = obj + 38;
            if (addr_ok(e, 14)) {
                swap_template_at(e, T(SwapRecord::ExtensionHead, old_layout));
                int entries = P(e)[3];
                for (int i = 0; i < entries && addr_ok(e + 14 + 40 * uint32_t(i), 36); ++i)
                    swap_template_at(e + 14 + 40 * uint32_t(i), T(SwapRecord::ExtensionEntry, old_layout));
            }
        }
        if (kinds & 8) {
            SwapByTemplate(p, T(SwapRecord::Kind8, old_layout).data());
            if (addr_ok(obj + 39, 0)) {
                int entries = p[38];
                for (int i = 0; i < entries && addr_ok(obj + 52 + 50 * uint32_t(i + 1), 0); ++i)
                    SwapByTemplate(p + 52 + 50 * i, T(SwapRecord::Kind8Entry, old_layout).data());
            }
        }
        // Later slots may name the first slot's object again; a second pass would undo its swap.
        if ((kinds & 16) && !(obj == first && index != 0))
            SwapByTemplate(p, T(SwapRecord::Kind16, old_layout).data());
    }
}

// Answers 0 when the song can be read on and 1 when it must be refused. The block must already be
// the current song's.
int ConvertSwappedSong(uint32_t& image_size) {
    SongArena* s = S();
    if (!s) return 1;
    SwapState& st = Swapping();
    st = SwapState{};
    st.block_begin = s->data();
    st.block_end = s->data() + s->block_size();
    uint8_t* h = s->data();
    // The version is still high byte first here, and it has to be known before the header swap,
    // since it chooses the header template.
    bool old_layout = int16_t(be16(h + hdr::kVersion)) < 1300;
    uint8_t counter = uint8_t(h[kConversionCounter] + 1);
    // The counter stays below 254 but keeps its parity: 253 goes to 252 instead of 254, so odd and
    // even still alternate with each conversion.
    if (counter >= 254) counter = uint8_t(counter - 2);
    h[kConversionCounter] = counter;
    app::ShowAlert(1, old_layout ? kAlertConverting4x : kAlertConverting);

    // The header templates would reverse this field with the rest, so its value from before the
    // swap is written back.
    uint32_t end_field = HeaderU32(s, hdr::kEndOfBlock);
    SwapByTemplate(h, T(SwapRecord::HeaderHalf, old_layout).data());
    SwapByTemplate(h + 382, T(SwapRecord::HeaderHalf, old_layout).data());
    SetHeaderU32(s, hdr::kEndOfBlock, end_field);
    int16_t version = int16_t(HeaderU16(s, hdr::kVersion));
    // Must come before the swaps below: until the absent bytes 886 to 1887 are inserted,
    // everything behind them lies 1002 bytes too low.
    if (version < 1001 && version >= 601) GrowOldSongHeader(image_size);
    SwapRepeat(h + 1088, kSwap16, 100);
    if (old_layout)
        SwapRepeat(h + 1288, kSwap16, 150);
    else {
        // The current layout has 32-bit numbers where the 4.x one has 16-bit ones: 148 of them
        // reach from 1288 to 1880.
        SwapRepeat(h + 1288, kSwap32, 148);
        SwapRepeat(h + 1880, kSwap32, 2);
    }
    SwapRepeat(h + hdr::kSlots, kSwap32, 36);
    // Too old a song is left for the reader to refuse; nothing of it is walked.
    if (version < 601) return old_layout ? 0 : 1;

    uint32_t reloc = HeaderU32(s, hdr::kRelocationBase);
    // The stored addresses still count from the stored base, so the difference gives the number of
    // 4-byte slots between the header and the null object. A negative count means a damaged
    // header.
    int64_t count = (int64_t(NullObject(s)) - reloc - hdr::kSize) / 4;
    if (count < 0) return 1;
    if (!old_layout &&
        (HeaderU16(s, hdr::kSlotCount) != hdr::kSlotCountValue || HeaderU32(s, hdr::kRootFolder) != 4))
        return 1;
    // Before any stored address is followed, the image's extents must hold.
    if (!ImageExtentsSound(s, image_size)) return 1;
    // The slots must be readable numbers before SongRelocate can turn them into addresses of this
    // block; from here on objects are reached through them.
    SwapRepeat(h + hdr::kSize, kSwap32, int(count));
    SongRelocate(s);

    SwapSequenceWhole(RecordSequence(s), old_layout);
    clearrec();
    SwapSequenceWhole(NullObject(s), old_layout);
    ValidateMasterPointers();

    for (uint32_t t : {uint32_t(kTableGlobalTracks), uint32_t(kTableSequences), uint32_t(kTableTempo),
                       uint32_t(kTableScoreFormats)})
        SwapTableObjects(t, 1, old_layout);
    // In this table units whose status looks like a tempo or system-exclusive event must still get
    // the plain swap.
    st.signature_mode = true;
    SwapTableObjects(kTableSignatures, 1, old_layout);
    st.signature_mode = false;
    SwapTableObjects(kTableTextBlocks, 512, old_layout);
    if (st.text_warning) app::ShowAlert(1, kAlertMarkerText);
    SwapTableObjects(kTableScoreStyles, 4, old_layout);
    SwapTableObjects(kTableScoreA, 8, old_layout);
    SwapTableObjects(kTableScoreB, 16, old_layout);
    SwapTableObjects(kTableScoreObjects, 1026, old_layout);
    SwapTableObjects(kTableEditorData, 32, old_layout);
    SwapTableObjects(kTableWindows, 64, old_layout);
    SwapTableObjects(kTableTransforms, 128, old_layout);
    SwapTableObjects(kTableAudioFiles, 256, old_layout);

    Addr env_start = TableStart(s, kTableEnvironment),
         env_end = std::min(TableEnd(s, kTableEnvironment), NullObject(s));
    if (env_start + 4 <= env_end) {
        Addr first = ReadU32(s, env_start);
        // Swapped once here, ahead of the loop, because SwapEnvironmentObject passes over every
        // slot that holds this object.
        if (!env_address_bad(first)) swap_template_at(first, T(SwapRecord::EnvHead, old_layout));
        for (Addr slot = env_start; slot + 4 <= env_end; slot += 4)
            SwapEnvironmentObject(slot, first, true, old_layout);
    }
    if (!old_layout) {
        Addr u_start = TableStart(s, kTableUndo), u_end = std::min(TableEnd(s, kTableUndo), NullObject(s));
        bool first_step = true;
        for (Addr slot = u_start; slot + 4 <= u_end; slot += 4) {
            Addr obj = ReadU32(s, slot);
            if (obj == NullObject(s) || env_address_bad(obj)) continue;
            swap_template_at(obj, T(SwapRecord::UndoStep, false));
            // The first step found has two more 32-bit numbers behind its 16-byte head.
            if (first_step) swap_template_at(obj + 16, T(SwapRecord::UndoStepFurther, false));
            first_step = false;
        }
        // The undo steps are not kept. Their heads are swapped first, so that deleting them works
        // with readable numbers; without the undo service the used slots are deleted one by one.
        if (FileServices().delete_all_undo_steps) {
            FileServices().delete_all_undo_steps();
        } else {
            uint32_t bytes = TableByteSize(kTableUndo);
            for (uint32_t n = 0; n < bytes; n += 4)
                if (ObjectSlotState(s, kTableUndo, int32_t(n)) <= 1) seqdelete(kTableUndo, int32_t(n));
        }
    }
    // With no block set, the swap functions can again be used on a caller's own record outside the
    // song.
    st.block_begin = st.block_end = nullptr;
    st.limit = nullptr;
    return 0;
}

} // namespace mizar::song::file
