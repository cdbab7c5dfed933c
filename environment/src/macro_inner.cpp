/*
 * Walks the objects packed inside a macro object, one after another behind a table whose length
 * the macro states. Finding an object by position and finding the position of an address both step
 * through the same walk from the start, so their numbering agrees. It counts from 1, with 0
 * standing for the macro itself.
 */
#include "environment/macro_inner.h"

#include <algorithm>

#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::environment {

namespace {

constexpr uint8_t kMacroType = 25;
constexpr uint32_t kTypeByte = 81, kFlagsByte = 138, kInnerEnd = 142, kInnerCount = 146, kInnerBase = 190;
constexpr uint8_t kEventListFlag = 0x40;
constexpr int kMaxInner = 32768;

song::SongArena* S() {
    return song::CurrentSong();
}

// The sum is taken in 64 bits so that an address near the top cannot wrap round and pass.
bool readable(song::Addr a, uint32_t n) {
    song::SongArena* s = S();
    return s && a >= s->base && uint64_t(a) + n <= s->end();
}

// Requires the whole fixed header, so the count and end fields can be read once this holds.
bool is_macro(song::Addr macro) {
    return readable(macro, kInnerBase) && S()->ptr(macro)[kTypeByte] == kMacroType;
}

// The next inner object after `a` (the first for null), or 0 past the inner area.
song::Addr next_inner(song::Addr macro, song::Addr a) {
    song::SongArena* s = S();
    // Four bytes are skipped for each counted entry: with a count of 3 the first object lies at
    // macro + 190 + 12.
    song::Addr start = macro + kInnerBase + 4 * platform::le32(s->ptr(macro + kInnerCount));
    song::Addr end = macro + kInnerBase + platform::le32(s->ptr(macro + kInnerEnd));
    song::Addr candidate = a ? EventListEndOf(a) : start;
    // Without the event list flag the next object follows directly after this one's own size; with
    // it, the events in between are passed too.
    if (a && readable(a, kFlagsByte + 1) && !(s->ptr(a)[kFlagsByte] & kEventListFlag))
        candidate = a + uint32_t(std::max<int16_t>(int16_t(platform::le16(s->ptr(a))), 0));
    if (a && candidate <= a) return 0; // an object of no size would be met again and again
    if (candidate >= macro + kInnerBase && candidate < end && readable(candidate, 2)) return candidate;
    return 0;
}

} // namespace

song::Addr EventListEndOf(song::Addr object) {
    song::SongArena* s = S();
    if (!readable(object, 2)) return object;
    song::Addr list = object + uint32_t(std::max<int16_t>(int16_t(platform::le16(s->ptr(object))), 0));
    int32_t span = song::EventListSpan(s, list);
    return span < 0 ? list : list + uint32_t(span);
}

song::Addr MacroInnerAt(song::Addr macro, int32_t n) {
    if (n < 1 || !is_macro(macro)) return 0;
    song::Addr a = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!(a = next_inner(macro, a))) return 0;
    return a;
}

// A null address matches nothing and so returns the number of inner objects; an address that is
// not found gives -1.
int32_t MacroInnerOrdinal(song::Addr macro, song::Addr address) {
    if (!is_macro(macro)) return -1;
    if (address == macro) return 0;
    int32_t count = 0;
    for (song::Addr a = next_inner(macro, 0); a && count < kMaxInner; a = next_inner(macro, a)) {
        ++count;
        if (address && a == address) return count;
    }
    return address ? -1 : count;
}

} // namespace mizar::environment
