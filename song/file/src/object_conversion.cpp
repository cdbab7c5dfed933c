/*
 * Converts the current song's objects between the 4.8 layout and the current one, or only sets or
 * clears their layout marks. ConvertSongObjects runs the pass: shared objects first, then the
 * tables and the globals, stopping at the first failure. Growing and shrinking go through
 * shift_bytes, which may move the song's window, so addresses kept across it are registered with
 * Follow and raw pointers are fetched again. The mark in each object tells which layout it has, so
 * converting it a second time in the same direction changes nothing.
 */
#include "song/file/object_conversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/file/macro_refs.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::song::file {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

// Sequence-like heads: the 4.8 fields sit 30 bytes before the current ones.
constexpr uint32_t kSeqMarkByte = 2, kSeqFlagsByte = 32, kSeqAreaNow = 34, kSeqRecordSizeNow = 38;
// The current position less 30: 34 becomes 4. The record size likewise moves from 38 to 8.
constexpr uint32_t kSeqAreaOld = 4;
constexpr uint32_t kOldRecord = 14, kNowRecord = 20;
constexpr uint8_t kLayoutBit = 0x40;
constexpr uint8_t kTagDefinitionKey = 187;

// Environment objects: the 4.8 fields sit 78 bytes before the current ones.
constexpr uint32_t kEnvMarkAt = 2, kEnvType = 81, kEnvCablesNow = 98, kEnvCablesOld = 20;
// Both pairs differ by 78: the cable offset goes from 20 to 98 and the flags from 60 to 138.
constexpr uint32_t kEnvFlagsOld = 60, kEnvFlagsNow = 138;
constexpr uint32_t kEnvUnset1 = 64, kEnvUnset2 = 72;
constexpr uint32_t kEnvOldLeast = 62;               // the 4.8 flag byte lies inside the object
constexpr uint32_t kEnvNowLeast = kEnvFlagsNow + 1; // as does the current one
constexpr uint8_t kTypeMacro = 25, kTypeRouter = 26;
constexpr uint32_t kMacroLength = 142, kMacroCount = 146, kMacroTable = 190, kRouterBack = 142;
constexpr uint32_t kMacroMostInner = 8000;

// Environment globals entries of other subsystems.
constexpr int32_t kScoreSettingsEntry = 12;
// Slots of kTableScoreObjects whose objects are sequence-like; convert_globals passes them to
// ConvertSequenceObject.
constexpr int32_t kSequenceEntries[] = {16, 76};

SongArena* S() {
    return SongModel().current;
}

// Bytes of the song's object data: behind the header, before the end of the used data.
bool in_data(Addr a, uint32_t n) {
    SongArena* s = S();
    if (!s || a < s->base + hdr::kSize) return false;
    // The lower of the two ends counts, and the sums are 64 bits wide so that they cannot wrap.
    const uint64_t limit = std::min<uint64_t>(uint64_t(Recvec(s)) + kTailBytes, s->end());
    return uint64_t(a) + n <= limit;
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}

// Addresses that follow the song's window while bytes move (a block that grows may move it).
std::vector<Addr*>& followed() {
    // One list serves all nested conversions, so a move deep inside a macro also corrects the
    // addresses its callers hold.
    static std::vector<Addr*> list;
    return list;
}
// Each address is followed once, however many callers ask for it.
struct Follow {
    // An inner object's address is registered by convert_inner and arrives by reference in
    // grow_env or shrink_env, which register it again. A second entry would add the same move
    // twice.
    explicit Follow(Addr& a)
        : added(std::find(followed().begin(), followed().end(), &a) == followed().end()) {
        if (added) followed().push_back(&a);
    }
    // Removes the last entry, whichever it is, so Follow objects must end in the reverse order of
    // their creation, as locals do.
    ~Follow() {
        if (added) followed().pop_back();
    }
    Follow(const Follow&) = delete;
    Follow& operator=(const Follow&) = delete;
    bool added;
};

// Inserts n zero bytes at `at` (n < 0 removes them); false when the song had no room.
bool shift_bytes(Addr at, int32_t n) {
    SongModelState& m = SongModel();
    // The running total is compared before and after, and unsigned subtraction stays right even if
    // it wraps. A total going from 0x1000 to 0x3000 adds 0x2000 to each followed address. This
    // covers window moves only: an address behind the insertion point does not gain the n bytes,
    // so callers follow addresses in front of it.
    const uint32_t before = m.window_delta_total;
    const bool ok = !Failed(ArenaInsertZeroed(at, n));
    if (const uint32_t moved = m.window_delta_total - before)
        for (Addr* a : followed())
            *a += moved;
    return ok;
}

// ---- Sequence-like objects ---------------------------------------------------------------------

// The events of a grown list: note-on velocities taken modulo 128, and the value byte of an event
// with a definition key (a tag-187 unit behind its first unit) taken from its data byte 1.
void upgrade_events(Addr list) {
    SongArena* s = S();
    const int32_t span = EventListSpan(s, list);
    if (span < int32_t(ev::kUnit)) return;
    uint8_t* u = P(list);
    const uint32_t units = uint32_t(span) / ev::kUnit - 1; // the end unit stays
    for (uint32_t k = 0; k < units; ++k) {
        uint8_t* e = u + k * ev::kUnit;
        // A set top bit marks a unit that continues an event, so only first units pass.
        if (le32(e) & 0x80000000u) continue;
        const uint8_t status = e[0];
        // A velocity of 200 becomes 72.
        if ((status & 0xF0) == 0x90) e[4] &= 0x7F;
        // The second test keeps the look at the next unit off the end unit.
        if (status == 0xF0 || k + 1 >= units) continue;
        const uint8_t* next = e + ev::kUnit;
        const bool tempo = (status & 0xF0) == 0x60 && (e[5] & 0x7F) == 127;
        // Bit 7 of the value byte survives: 0x85 with a data byte of 0x40 gives 0xC0. Events with
        // status 0x60 to 0x6F and data byte 127 keep their value.
        if (!tempo && (le32(next) & 0x80000000u) && next[3] == kTagDefinitionKey)
            e[4] = uint8_t((e[4] & 0x80) | (e[5] & 0x7F));
    }
}

// Turns a 4.8 object into the current layout: 30 bytes go in behind the first word and each
// 14-byte record becomes 20 bytes. An object already marked returns 0 untouched, and the checks
// come before any change.
int grow_sequence(Addr obj) {
    if (!in_data(obj, seq::kOldSize)) return kConvertDamaged;
    const uint8_t* p = P(obj);
    if (p[kSeqMarkByte] & kLayoutBit) return 0;
    const int32_t start = i16(p);
    const uint32_t area = le16(p + kSeqAreaOld);
    const uint32_t count = area / kOldRecord;
    // The new distance to the event list. A list at 100 behind two records moves to 100 + 30 + 12
    // = 142. It is stored as a signed 16-bit word, hence the 0x7FFF limit below.
    const int64_t grown = int64_t(start) + kSequenceGrowth + int64_t(kTrackRecordGrowth) * count;
    if (start < int32_t(seq::kOldSize) || seq::kOldSize + area > uint32_t(start) || grown > 0x7FFF ||
        EventListSpan(S(), obj + uint32_t(start)) < 0)
        return kConvertDamaged;
    // The room for all records is opened in one piece in front of them, so they are copied out
    // here and laid down again at their new spacing.
    std::vector<uint8_t> records(P(obj + seq::kOldSize), P(obj + seq::kOldSize) + kOldRecord * count);
    Follow keep(obj);
    if (!shift_bytes(obj + kSeqMarkByte, kSequenceGrowth)) return kConvertNoRoom;
    if (count && !shift_bytes(obj + seq::kSize, int32_t(kTrackRecordGrowth * count))) {
        // Takes the first insertion back, so that a song without room keeps the object in its 4.8
        // form.
        shift_bytes(obj + kSeqMarkByte, -kSequenceGrowth);
        return kConvertNoRoom;
    }
    uint8_t* q = P(obj);
    put_le16(q, uint16_t(grown));
    q[kSeqMarkByte] |= kLayoutBit;
    // Byte 32 is the 4.8 byte 2, moved up by the 30 new bytes; both carry the bit.
    q[kSeqFlagsByte] |= kLayoutBit;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* r = q + seq::kSize + kNowRecord * k;
        std::memcpy(r, records.data() + kOldRecord * k, kOldRecord);
        r[8] = r[9] = 0;
        std::memset(r + kOldRecord, 0, kNowRecord - kOldRecord);
        // Must run before the next statement, which clears the bit tested here: 0xA4 ends as 0,
        // while 0x24 keeps 0x20.
        if (r[2] & 0x80) r[2] &= uint8_t(~0x20);
        r[2] &= uint8_t(~0x84);
    }
    put_le16(q + kSeqAreaNow, uint16_t(area + kTrackRecordGrowth * count));
    put_le16(q + kSeqRecordSizeNow, uint16_t(kNowRecord));
    upgrade_events(obj + uint32_t(grown));
    return 0;
}

// The reverse of grow_sequence for sizes and positions only. The last 6 bytes of each record are
// dropped, and the velocities, values and record bits changed by growing are not restored.
int shrink_sequence(Addr obj) {
    if (!in_data(obj, seq::kSize)) return kConvertDamaged;
    uint8_t* p = P(obj);
    if (!(p[kSeqMarkByte] & kLayoutBit)) return 0;
    const int32_t start = i16(p);
    const uint32_t area = le16(p + kSeqAreaNow);
    const uint32_t count = area / kNowRecord;
    if (start < int32_t(seq::kSize) || seq::kSize + area > uint32_t(start)) return kConvertDamaged;
    // The records packed to 14 bytes at the front of the area, whatever follows them behind.
    for (uint32_t k = 0; k < count; ++k)
        std::memmove(p + seq::kSize + kOldRecord * k, p + seq::kSize + kNowRecord * k, kOldRecord);
    // Bytes behind the last whole record are kept: an area of 43 has two records and 3 more bytes,
    // which move from offset 40 to 28.
    const uint32_t rest = area - kNowRecord * count;
    std::memmove(p + seq::kSize + kOldRecord * count, p + seq::kSize + kNowRecord * count, rest);
    Follow keep(obj);
    const uint32_t freed = kTrackRecordGrowth * count;
    // The freed bytes now lie together behind the packed area, so one removal takes them all and
    // pulls the event list up.
    if (count && !shift_bytes(obj + seq::kSize + kOldRecord * count + rest, -int32_t(freed)))
        return kConvertNoRoom;
    if (!shift_bytes(obj + kSeqMarkByte, -kSequenceGrowth)) return kConvertNoRoom;
    p = P(obj);
    put_le16(p, uint16_t(start - int32_t(freed) - kSequenceGrowth));
    put_le16(p + kSeqAreaOld, uint16_t(area - freed));
    put_le16(p + kSeqAreaOld + 4, uint16_t(kOldRecord));
    // With 30 bytes gone, byte 2 is the former byte 32, which has the bit set too; left there, the
    // object would pass for a current one.
    p[kSeqMarkByte] &= uint8_t(~kLayoutBit);
    return 0;
}

// ---- Environment objects -----------------------------------------------------------------------

int32_t convert_env(Addr& obj, int mode, int level);

// The end of an object (its event list included) in a layout; 0 when it leaves the song.
Addr env_end(Addr obj, bool old_layout) {
    if (!in_data(obj, 2)) return 0;
    const int32_t size = i16(P(obj));
    const uint32_t flags = old_layout ? kEnvFlagsOld : kEnvFlagsNow;
    if (size < 2 || !in_data(obj, uint32_t(size))) return 0;
    // An object too short to hold the flag byte has no event list, so its size alone gives the
    // end.
    if (uint32_t(size) <= flags || !(P(obj)[flags] & 0x40)) return obj + uint32_t(size);
    const int32_t span = EventListSpan(S(), obj + uint32_t(size));
    return span < 0 ? 0 : obj + uint32_t(size) + uint32_t(span);
}

// The three fields must change together, because the inner area, the cables and the macro's end
// follow one another. A negative amount serves for shrinking.
void grow_fields(Addr macro, int32_t by) {
    uint8_t* m = P(macro);
    put_le16(m, uint16_t(i16(m) + by));
    put_le16(m + kEnvCablesNow, uint16_t(i16(m + kEnvCablesNow) + by));
    put_le32(m + kMacroLength, le32(m + kMacroLength) + uint32_t(by));
}

// The inner objects of a macro (itself in the current layout): their cables become ordinals,
// each is converted (nested macros with theirs), the macro's fields follow each result, and the
// cables become distances in the new layout again. The bytes added or removed, or a failure.
int32_t convert_inner(Addr& macro, int mode, int level) {
    // The macro's own head must be in the current layout here in both directions, so grow_env
    // calls this after its own growth and shrink_env before its own shrinking.
    if (level >= kMacroMostLevels) return kEnvDamaged;
    const bool was_old = mode == kGrowToCurrent;
    const uint8_t* m = P(macro);
    const int32_t size = i16(m), cables = i16(m + kEnvCablesNow);
    const uint32_t length = le32(m + kMacroLength), count = le32(m + kMacroCount);
    if (size < int32_t(kMacroTable) || count > kMacroMostInner || uint64_t(4) * count > length ||
        uint64_t(kMacroTable) + length > uint64_t(cables) || cables > size)
        return kEnvDamaged;
    // Every inner object must lie whole inside the inner area before anything changes.
    std::vector<uint32_t> at;
    // Offsets from the macro are kept instead of addresses, and nothing is written until the whole
    // chain has passed.
    for (Addr a = MacroNextInnerOf(macro, 0, was_old); a; a = MacroNextInnerOf(macro, a, was_old)) {
        const Addr end = env_end(a, was_old);
        const uint32_t least = was_old ? kEnvOldLeast : kEnvNowLeast;
        if (!end || end > macro + kMacroTable + length || !in_data(a, least) || uint32_t(i16(P(a))) < least ||
            at.size() >= kMacroMostInner)
            return kEnvDamaged;
        at.push_back(a - macro);
    }
    // All cables become ordinals before the first object changes size; after that the distances to
    // objects further on would be wrong.
    for (uint32_t off : at)
        MacroCablesToOrdinals(macro, macro + off, was_old);
    int32_t total = 0;
    Follow keep(macro);
    Addr a = MacroNextInnerOf(macro, 0, was_old);
    Follow inner(a);
    for (size_t k = 0; k < at.size() && a; ++k) {
        const int32_t r = convert_env(a, mode, level + 1);
        if (r < 0) return r;
        // The converters report a positive byte count both ways, so the sign comes from the mode:
        // 78 means +78 when growing and -78 when shrinking.
        const int32_t by = mode == kGrowToCurrent ? r : -r;
        if (i16(P(macro)) + by > kMacroMostBytes || i16(P(macro)) + by < int32_t(kMacroTable))
            return kEnvMacroTooLarge;
        // Updated after each object, so that the macro's head describes its contents before the
        // walk goes on.
        grow_fields(macro, by);
        total += r;
        // The object just converted is in the new layout, so its end is read that way; the one
        // after it is still in the old layout.
        a = k + 1 < at.size() ? env_end(a, !was_old) : 0;
    }
    std::vector<Addr> now;
    // A fresh walk is needed, as the offsets collected above no longer hold after the resizing.
    for (Addr b = MacroNextInnerOf(macro, 0, !was_old); b; b = MacroNextInnerOf(macro, b, !was_old))
        now.push_back(b);
    for (Addr b : now)
        MacroCablesToOffsets(macro, b, !was_old);
    return total;
}

// The offset table and the router's distance back to the macro, in the macro's layout now.
void renew_macro_table(Addr macro, bool old_layout) {
    // Entries are distances from the macro. In the current layout a count of 2 puts the first
    // object at 190 + 8 = 198; if it is 150 bytes long, the second entry is 348. For a 4.8 macro
    // the base is 112 instead of 190.
    const uint32_t shift = old_layout ? uint32_t(kEnvGrowth) : 0;
    uint8_t* m = P(macro);
    const uint32_t count = le32(m + kMacroCount - shift), length = le32(m + kMacroLength - shift);
    const Addr first = macro + kMacroTable - shift + 4 * count, end = macro + kMacroTable - shift + length;
    uint32_t k = 0;
    Addr last = 0;
    for (Addr a = first; a && a < end && k < count; ++k) {
        put_le32(m + kMacroTable - shift + 4 * k, a - macro);
        last = a;
        const Addr next = env_end(a, old_layout);
        // An end that is unreadable or does not advance stops the walk; the remaining entries stay
        // as they are.
        a = next > a ? next : 0;
    }
    // Only the last inner object found is tested for the router type.
    if (last && P(last)[kEnvType - shift] == kTypeRouter && in_data(last, kRouterBack - shift + 4))
        put_le32(P(last) + kRouterBack - shift, last - macro);
}

// Returns the bytes added, those of inner objects included, 0 for an object already marked, or a
// negative failure.
int32_t grow_env(Addr& obj, int level) {
    Follow keep(obj);
    if (!in_data(obj, kEnvOldLeast)) return kEnvDamaged;
    const uint8_t* p = P(obj);
    // Every bit of kEnvMark has to be set, whereas shrink_env tests the layout bit alone.
    if ((le16(p + kEnvMarkAt) & kEnvMark) == kEnvMark) return 0;
    const int32_t size = i16(p), cables = i16(p + kEnvCablesOld);
    if (size < int32_t(kEnvOldLeast) || !in_data(obj, uint32_t(size)) || cables < 2 || cables > size ||
        size + kEnvGrowth > 0x7FFF || !env_end(obj, true))
        return kEnvDamaged;
    // Goes in behind the size word, so the 4.8 byte 20 lands on 98 and an event list behind the
    // object moves along.
    if (!shift_bytes(obj + kEnvMarkAt, kEnvGrowth)) return kEnvNoRoom;
    uint8_t* q = P(obj);
    put_le16(q, uint16_t(size + kEnvGrowth));
    put_le16(q + kEnvCablesNow, uint16_t(cables + kEnvGrowth));
    put_le16(q + kEnvMarkAt, kEnvMark);
    // These two fields lie inside the inserted bytes and would otherwise read as zero.
    put_le32(q + kEnvUnset1, kEnvUnsetField);
    put_le32(q + kEnvUnset2, kEnvUnsetField);
    int32_t total = kEnvGrowth;
    if (q[kEnvType] == kTypeMacro) {
        const int32_t r = convert_inner(obj, kGrowToCurrent, level);
        if (r < 0) return r;
        total += r;
        renew_macro_table(obj, false);
    }
    return total;
}

// Returns the bytes removed as a positive number. An object without the mark counts as 4.8 already
// and is left alone.
int32_t shrink_env(Addr& obj, int level) {
    Follow keep(obj);
    if (!in_data(obj, kEnvNowLeast)) return kEnvDamaged;
    const uint8_t* p = P(obj);
    if (!(p[kEnvMarkAt] & kLayoutBit)) return 0;
    const int32_t size = i16(p), cables = i16(p + kEnvCablesNow);
    // A smaller cable offset would fall below 2 once 78 is taken off.
    if (size < int32_t(kEnvNowLeast) || !in_data(obj, uint32_t(size)) || cables < kEnvGrowth + 2 ||
        cables > size || !env_end(obj, false))
        return kEnvDamaged;
    int32_t total = kEnvGrowth;
    // Read before the bytes go, since the type byte then no longer sits at kEnvType.
    const bool macro = p[kEnvType] == kTypeMacro;
    if (macro) {
        const int32_t r = convert_inner(obj, kShrinkToOld, level);
        if (r < 0) return r;
        total += r;
    }
    if (!shift_bytes(obj + kEnvMarkAt, -kEnvGrowth)) return kEnvNoRoom;
    uint8_t* q = P(obj);
    put_le16(q, uint16_t(i16(q) - kEnvGrowth));
    // After the removal the word from 98 sits at 20 and still holds its old value, so 78 comes off
    // here.
    put_le16(q + kEnvCablesOld, uint16_t(i16(q + kEnvCablesOld) - kEnvGrowth));
    q[kEnvMarkAt] &= uint8_t(~kLayoutBit);
    if (macro) renew_macro_table(obj, true);
    return total;
}

// Marks an object current, and a macro's inner objects with it: an object packed since the song
// was last read or saved has no mark of its own, and the 4.8 save shrinks only marked objects.
void mark_env(Addr obj, int level) {
    // Too short for the current flag byte: only the mark is set, provided its bytes lie in the
    // data, and no inner objects are looked for.
    if (!in_data(obj, kEnvNowLeast)) {
        if (in_data(obj, 4)) put_le16(P(obj) + kEnvMarkAt, uint16_t(le16(P(obj) + kEnvMarkAt) | kEnvMark));
        return;
    }
    put_le16(P(obj) + kEnvMarkAt, uint16_t(le16(P(obj) + kEnvMarkAt) | kEnvMark));
    if (P(obj)[kEnvType] != kTypeMacro || level >= kMacroMostLevels) return;
    const Addr end = env_end(obj, false);
    if (!end || !in_data(obj, kMacroTable)) return;
    const Addr inner_end = obj + kMacroTable + le32(P(obj) + kMacroLength);
    // The object keeps its mark even when its inner area does not fit; only the descent ends.
    if (inner_end > end) return;
    uint32_t count = 0;
    for (Addr a = MacroNextInnerOf(obj, 0, false); a && count < kMacroMostInner;
         a = MacroNextInnerOf(obj, a, false), ++count) {
        const Addr a_end = env_end(a, false);
        if (!a_end || a_end > inner_end) return;
        mark_env(a, level + 1);
    }
}

int32_t convert_env(Addr& obj, int mode, int level) {
    switch (mode) {
    case kMarkCurrent:
        mark_env(obj, level);
        return 0;
    case kClearMarks:
        // Clears this object's own mark and does not go into a macro's inner objects.
        if (in_data(obj, 4)) P(obj)[kEnvMarkAt] &= uint8_t(~kLayoutBit);
        return 0;
    case kGrowToCurrent:
        return grow_env(obj, level);
    case kShrinkToOld:
        return shrink_env(obj, level);
    default:
        return 0;
    }
}

// Byte counts become 0 because SongTableForEachObject takes a non-zero result as a reason to stop.
int env_result(int32_t r) {
    if (r >= 0) return 0;
    return r == kEnvNoRoom ? kConvertNoRoom : kConvertDamaged;
}

// ---- The pass ----------------------------------------------------------------------------------

int32_t sequence_converter(Addr object, int mode, int32_t) {
    return ConvertSequenceObject(object, mode);
}
int32_t environment_converter(Addr object, int mode, int32_t number) {
    return ConvertEnvTableObject(kTableEnvironment, object, mode, number);
}
int32_t transform_converter(Addr object, int mode, int32_t number) {
    return ConvertEnvTableObject(kTableTransforms, object, mode, number);
}
int32_t audio_entry_converter(Addr object, int mode, int32_t) {
    auto f = FileServices().convert_audio_entry;
    // Audio entries take part only when sizes change; the two marking modes pass them by.
    if (!f || (mode != kGrowToCurrent && mode != kShrinkToOld)) return 0;
    return f(object, mode) < 0 ? kConvertNoRoom : 0;
}

int convert_globals(int mode) {
    SongArena* s = S();
    SongFileServices& sv = FileServices();
    const bool resize = mode == kGrowToCurrent || mode == kShrinkToOld;
    if (resize && sv.convert_score_settings &&
        ObjectSlotState(s, kTableScoreObjects, kScoreSettingsEntry) <= 1)
        if (sv.convert_score_settings(mode) != 0) return kConvertNoRoom;
    for (int32_t n : kSequenceEntries) {
        if (ObjectSlotState(S(), kTableScoreObjects, n) > 1) continue;
        const Addr a = SongTablePointerOrNull(S(), kTableScoreObjects, n);
        if (!a) continue;
        if (int r = ConvertSequenceObject(a, mode)) return r;
    }
    if (!resize || !sv.convert_audio_config) return 0;
    for (int32_t key = 32; key <= 200; key += 4) {
        // Leaves the keys 32 to 68 and 120 to 200 in steps of 4, which is 10 and 21 keys.
        if (key > 68 && key < 120) continue;
        if (ObjectSlotState(S(), kTableScoreObjects, key) > 1) continue;
        if (sv.convert_audio_config(key, mode == kGrowToCurrent) < 0) return kConvertNoRoom;
    }
    return 0;
}

} // namespace

int ConvertSequenceObject(Addr object, int mode) {
    SongChange lock;
    switch (mode) {
    case kMarkCurrent:
        if (in_data(object, kSeqFlagsByte + 1)) {
            P(object)[kSeqFlagsByte] |= kLayoutBit;
            P(object)[kSeqMarkByte] |= kLayoutBit;
        }
        return 0;
    // Only byte 2 is cleared, the one the converters test; byte 32 keeps its bit.
    case kClearMarks:
        if (in_data(object, kSeqMarkByte + 1)) P(object)[kSeqMarkByte] &= uint8_t(~kLayoutBit);
        return 0;
    case kGrowToCurrent:
        return grow_sequence(object);
    case kShrinkToOld:
        return shrink_sequence(object);
    default:
        return 0;
    }
}

// The address comes by value, so a window move corrects only this copy. A caller that goes on must
// read the object's address again, as the table walk does.
int32_t ConvertEnvObject(Addr object, int mode) {
    SongChange lock;
    return convert_env(object, mode, 0);
}

int32_t ConvertEnvTableObject(uint32_t table, Addr object, int mode, int32_t number) {
    const int32_t r = ConvertEnvObject(object, mode);
    // While growing, a macro that gets too large is removed from its table after an alert, and the
    // 0 lets the pass continue. When shrinking, the same result is reported as damage.
    if (r == kEnvMacroTooLarge && mode == kGrowToCurrent) {
        app::ShowAlert(1, kAlertMacroTooLarge);
        seqdelete(table, number);
        return 0;
    }
    return env_result(r);
}

int ConvertSongObjects(int mode) {
    SongArena* s = S();
    if (!s) return 0;
    SongChange lock;
    if (!lock.ok()) return kConvertNoRoom;
    // The table walk skips the null object because free slots refer to it, so it is converted
    // here, once.
    if (int r = ConvertSequenceObject(NullObject(s), mode)) return r;
    // The record sequence may be the null object itself, which is done by now. S() is called anew,
    // as the conversion before may have moved the window.
    if (RecordSequence(S()) != NullObject(S()))
        if (int r = ConvertSequenceObject(RecordSequence(S()), mode)) return r;
    // The first environment object is also what every free environment slot holds.
    const Addr env = TableStart(S(), kTableEnvironment);
    if (env + 4 <= TableEnd(S(), kTableEnvironment) && in_data(env, 4)) {
        const Addr first = ReadU32(S(), env);
        // Converted by itself because the walk over the environment table passes over this object
        // wherever it occurs.
        if (first != NullObject(S()))
            if (int r = env_result(ConvertEnvObject(first, mode))) return r;
    }
    for (uint32_t table :
         {kTableSequences, kTableGlobalTracks, kTableSignatures, kTableTempo, kTableScoreFormats})
        if (int r = SongTableForEachObject(sequence_converter, table, mode)) return r;
    if (int r = SongTableForEachObject(environment_converter, kTableEnvironment, mode)) return r;
    if (int r = SongTableForEachObject(audio_entry_converter, kTableAudioFiles, mode)) return r;
    if (int r = convert_globals(mode)) return r;
    return SongTableForEachObject(transform_converter, kTableTransforms, mode);
}

// Until this has run, TransformSetConvert in macro_refs has no converter to call. The converter
// set here takes its slot numbers as those of kTableTransforms, so a macro that grows too large is
// deleted from that table.
void InstallSongObjectConversion() {
    SongFileServices& sv = FileServices();
    sv.convert_song_objects = ConvertSongObjects;
    sv.macro_convert_old_format = [](Addr object, int mode, int32_t number) {
        return ConvertEnvTableObject(kTableTransforms, object, mode, number);
    };
}

} // namespace mizar::song::file
