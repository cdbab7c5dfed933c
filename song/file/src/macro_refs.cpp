/*
 * Walks the objects in the current song's tables and those packed inside a macro, and rewrites the
 * cables between inner objects. A cable stores a distance, which goes wrong once an object in
 * between changes size. A caller therefore turns the cables into ordinals with
 * MacroCablesToOrdinals, resizes the objects, and turns them back with MacroCablesToOffsets in the
 * new layout. The old_layout flag picks the field positions of the inner objects, while the
 * macro's own head is read at one set of positions.
 */
#include "song/file/macro_refs.h"

#include <algorithm>

#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/model_state.h"

namespace mizar::song::file {

namespace {

constexpr int kMaxInner = 32768; // a macro holds at most 32,700 bytes: far fewer objects

SongArena* S() {
    return SongModel().current;
}

// The sum is taken in 64 bits, so an address near the top of the range cannot wrap and pass.
bool readable(Addr a, uint32_t n) {
    SongArena* s = S();
    return s && a >= s->base && uint64_t(a) + n <= s->end();
}

int16_t i16(Addr a) {
    return int16_t(platform::le16(S()->ptr(a)));
}
uint32_t u32(Addr a) {
    return platform::le32(S()->ptr(a));
}

bool is_macro(Addr macro) {
    return readable(macro, macro::kInnerBase) && S()->ptr(macro)[macro::kTypeByte] == macro::kMacroType;
}

// The inner objects start behind a table of 4 bytes per object: a count of 3 puts the first one 12
// bytes past kInnerBase.
Addr inner_start(Addr macro) {
    return macro + macro::kInnerBase + 4 * u32(macro + macro::kInnerCount);
}
Addr inner_end(Addr macro) {
    return macro + macro::kInnerBase + u32(macro + macro::kInnerEnd);
}

// The end of an object: past its event list's end unit when it has one, else its first word.
Addr object_end(Addr object, bool old_layout) {
    // A negative first word counts as 0, so without an event list the end equals the start and
    // next_inner stops there.
    int16_t fw = i16(object);
    Addr own = object + uint32_t(std::max<int16_t>(fw, 0));
    uint32_t flags = old_layout ? macro::kFlagsOld : macro::kFlags;
    if (!readable(object, flags + 1) || !(S()->ptr(object)[flags] & macro::kEventListFlag)) return own;
    int32_t span = EventListSpan(S(), own);
    return span < 0 ? own : own + uint32_t(span);
}

// The inner object after `previous` (the first for null) with the inner objects in either layout;
// null past the inner area.
Addr next_inner(Addr macro, Addr previous, bool old_layout) {
    if (!is_macro(macro)) return 0;
    Addr candidate = previous ? object_end(previous, old_layout) : inner_start(macro);
    if (previous && candidate <= previous) return 0; // an object of no size would be met again and again
    if (candidate >= macro + macro::kInnerBase && candidate < inner_end(macro) && readable(candidate, 2))
        return candidate;
    return 0;
}

// Ordinals start at 1. The lookup service is used for the current layout only; otherwise the chain
// is walked from the first object, so n = 3 takes three steps.
Addr inner_at(Addr macro, int32_t n, bool old_layout) {
    if (n < 1) return 0;
    if (!old_layout)
        if (auto f = FileServices().macro_inner_at) return f(macro, n);
    Addr a = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!(a = next_inner(macro, a, old_layout))) return 0;
    return a;
}

// Gives 0 for the macro itself, 1 and up for its inner objects, and -1 for an address where none
// starts or when macro is not one. A null address asks for the number of inner objects instead.
int32_t ordinal_of(Addr macro, Addr address, bool old_layout) {
    if (old_layout) return MacroInnerOrdinalOld(macro, address);
    if (auto f = FileServices().macro_inner_ordinal) return f(macro, address);
    if (!is_macro(macro)) return -1;
    if (address == macro) return 0;
    int32_t count = 0;
    for (Addr a = next_inner(macro, 0, false); a && count < kMaxInner; a = next_inner(macro, a, false)) {
        ++count;
        if (address && a == address) return count;
    }
    return address ? -1 : count;
}

// Cables are 4 bytes each and fill the object from its cable offset up to the size in its first
// word: offset 98 and size 106 give cables at 98 and 102.
template <typename F> void for_each_internal_cable(Addr object, bool old_layout, F&& f) {
    if (!readable(object, macro::kCableOffset + 2)) return;
    int16_t from = i16(object + (old_layout ? macro::kCableOffsetOld : macro::kCableOffset));
    int16_t to = i16(object);
    if (from < 2 || to <= from) return;
    for (int32_t off = from; off + 4 <= to; off += 4) {
        Addr cable = object + uint32_t(off);
        if (!readable(cable, 4)) return;
        if (S()->ptr(cable)[2] & macro::kInternalCable) f(cable);
    }
}

} // namespace

// Stops at the first non-zero converter result and returns it. The number passed along is the
// slot's byte offset in the table, not its index.
int32_t SongTableForEachObject(ObjectConverter converter, uint32_t table, int mode) {
    SongArena* s = S();
    if (!s || !converter || !IsTableSlot(table)) return 0;
    Addr start = TableStart(s, table), end = TableEnd(s, table);
    for (uint32_t n = 0; start + n + 4 <= end; n += 4) {
        // Each conversion moves the objects behind the converted one: every value is read anew.
        start = TableStart(s, table);
        end = TableEnd(s, table);
        // The table may have shrunk during the last conversion, so the bound is tested again with
        // the fresh values.
        if (start + n + 4 > end || !readable(start + n, 4)) break;
        Addr v = ReadU32(s, start + n);
        Addr env_free = 0;
        Addr env_start = TableStart(s, kTableEnvironment);
        if (env_start + 4 <= TableEnd(s, kTableEnvironment) && readable(env_start, 4))
            env_free = ReadU32(s, env_start);
        // Free slots hold one of these two shared objects. The first environment object itself is
        // skipped as well, so a caller that wants it converted must do that separately.
        if (v == NullObject(s) || v == env_free) continue;
        int32_t r = converter(v, mode, int32_t(n));
        if (r) return r;
    }
    return 0;
}

// Does nothing and reports 0 until InstallSongObjectConversion has set the service.
int32_t TransformSetConvert(Addr object, int mode, int32_t number) {
    auto f = FileServices().macro_convert_old_format;
    return f ? f(object, mode, number) : 0;
}

Addr MacroNextInnerOld(Addr macro, Addr previous) {
    return next_inner(macro, previous, true);
}

Addr MacroNextInnerOf(Addr macro, Addr previous, bool old_layout) {
    return next_inner(macro, previous, old_layout);
}

// Same results as ordinal_of, but the match is tested before the size, so a last object of no size
// still gets its ordinal.
int32_t MacroInnerOrdinalOld(Addr macro, Addr address) {
    if (!is_macro(macro)) return -1;
    if (address == macro) return 0;
    int32_t count = 0;
    Addr a = 0;
    while (count < kMaxInner && (a = MacroNextInnerOld(macro, a)) != 0) {
        ++count;
        if (address && a == address) return count;
        if (i16(a) < 2 && !(readable(a, macro::kFlagsOld + 1) && (S()->ptr(a)[macro::kFlagsOld] & 0x40)))
            break; // an object of no size would be met again and again
    }
    return address ? -1 : count;
}

// Run this for every inner object before any byte moves, because it finds destinations by address.
void MacroCablesToOrdinals(Addr macro, Addr object, bool old_layout) {
    for_each_internal_cable(object, old_layout, [&](Addr cable) {
        // The word is a signed distance from the object in units of 2 bytes: -50 in an object at
        // 1000 means address 900.
        Addr destination = object + uint32_t(int32_t(i16(cable)) * 2);
        WriteU16(S(), cable, uint16_t(int16_t(ordinal_of(macro, destination, old_layout))));
    });
}

void MacroCablesToOffsets(Addr macro, Addr object, bool old_layout) {
    for_each_internal_cable(object, old_layout, [&](Addr cable) {
        int32_t ordinal = i16(cable);
        Addr destination = 0;
        if (ordinal == 0)
            destination = macro;
        else if (ordinal > 0)
            destination = inner_at(macro, ordinal, old_layout);
        // Catches the -1 that ordinal_of gives for an unknown destination, and ordinals past the
        // last inner object.
        if (ordinal < 0 || !destination) {
            // No such destination: the cable is an ordinary cable from now on.
            S()->ptr(cable)[2] &= ~macro::kInternalCable;
            return;
        }
        WriteU16(S(), cable, uint16_t(int16_t((int32_t(destination) - int32_t(object)) / 2)));
    });
}

} // namespace mizar::song::file
