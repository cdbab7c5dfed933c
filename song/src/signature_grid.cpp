/*
 * Finds the bar grid in force at a song position by walking six-byte signature units in order. The
 * last usable signature at or before the position sets numerator, denominator and origin; the
 * first one after it becomes the next change. Without a signature the grid's defaults stand.
 */
#include "song/signature_grid.h"

#include <algorithm>

#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"

namespace mizar::song {

namespace {
constexpr uint32_t kUnit = 6;
constexpr int32_t kWhole = 983040;

bool unit_fits(SongArena* s, Addr a) {
    return a && s->contains(a + kUnit - 1);
}
} // namespace

SignatureGrid SignatureGridAt(SongArena* s, int32_t position) {
    SignatureGrid g;
    int32_t origin = ev::kBar1;
    position = std::max(position, ev::kBar1);
    Addr obj = s ? SongTableLookupInSong(s, kTableSignatures, 0) : 0;
    if (obj && obj != NullObject(s) && s->contains(obj + 1)) {
        int16_t first = int16_t(platform::le16(s->ptr(obj)));
        Addr e = first > 0 ? obj + uint32_t(first) : 0;
        for (int guard = 0; unit_fits(s, e) && guard < 1 << 20; ++guard, e += kUnit) {
            uint32_t w = platform::le32(s->ptr(e));
            if (IsEndWord(w)) break;
            if (IsContinuationWord(w) || (s->ptr(e)[0] & 0xF0) != 0x10) continue;
            int32_t at = WordPosition(w);
            int num = s->ptr(e)[5] & 63, den = s->ptr(e)[4] & 7;
            if (num == 0) continue; // a damaged signature keeps the grid before it
            if (at > position) {
                g.next_signature = at;
                break;
            }
            origin = std::max(at, ev::kBar1);
            g.numerator = num;
            g.denominator = den;
        }
    }
    // The denominator is a power of two: 2 gives a beat of 983040 >> 2 = 245760, so three beats
    // make a bar of 737280.
    g.beat_length = kWhole >> g.denominator;
    g.bar_length = g.beat_length * g.numerator;
    // The division drops the part bar: 800000 past the origin with bars of 737280 starts at origin
    // + 737280.
    g.bar_start = origin + (position - origin) / g.bar_length * g.bar_length;
    return g;
}

} // namespace mizar::song
