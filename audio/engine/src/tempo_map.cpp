/*
 * Converts between song positions and sample counts across tempo changes. A tempo map is a run of
 * 6-byte units: one with a non-negative first word begins an event, and the units after it carry
 * that event's data. Walk steps over them within the map's bounds, and the TempoMap functions sum
 * or search the segments between events. The Song functions do the same on the current map,
 * fetched from the installed source. Positions count 256ths of a tick, and the conversions share a
 * scale of 625 times the sample rate, which has to be set when the rate changes.
 */
#include "audio/engine/tempo_map.h"

#include <climits>
#include <cstring>

#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

constexpr int kUnit = 6;
std::atomic<int32_t> g_scale{625 * 44100};
std::atomic<TempoMapSourceFn> g_source{nullptr};

// The 64-bit core of MulDiv: b may be twice a 32-bit value.
int32_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return -1;
    const __int128 p = __int128(a) * b;
    __int128 q = p / c, r = p % c;
    if (r < 0) r = -r;
    const __int128 cc = c < 0 ? -__int128(c) : __int128(c);
    // Halves round away from zero.
    if (2 * r >= cc) q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return int32_t(q);
}

// Rounds the doubled quotient and then halves it, which sends halves upwards: 2.5 becomes 5 and
// then 3, -2.5 becomes -5 and then -2. The -1 of a failed MulDiv64 comes out as 0. The doubled
// value has to fit 32 bits, so results beyond about 2^30 fail too.
int32_t RoundHalfUp(int64_t a, int64_t b, int64_t c) {
    const int32_t x = MulDiv64(a, 2 * b, c);
    return (x >> 1) + (x & 1);
}

// A walker over the map's events; past the end pointer the map ends.
struct Walk {
    const uint8_t* first;
    const uint8_t* end;
    bool fits(const uint8_t* u, int bytes) const { return u >= first && u + bytes <= end; }
    int32_t head(const uint8_t* e) const {
        return e != nullptr && fits(e, 4) ? int32_t(platform::le32(e)) : kTempoMapEnd;
    }
    // The next event's head unit, or null at the end of what can be read.
    const uint8_t* next(const uint8_t* e) const {
        // Units with the top bit set belong to the event before them and are skipped.
        for (const uint8_t* u = e + kUnit; fits(u, 4); u += kUnit)
            if (int32_t(platform::le32(u)) >= 0) return u;
        return nullptr;
    }
    const uint8_t* previous(const uint8_t* e) const {
        for (const uint8_t* u = e - kUnit; fits(u, 4); u -= kUnit)
            if (int32_t(platform::le32(u)) >= 0) return u;
        return nullptr;
    }
    int32_t tempo(const uint8_t* e) const {
        // The tempo sits in the event's third unit; the mask removes the top bit that marks the
        // unit as data. An event cut short gives 0, which Segment turns into no samples.
        return fits(e, 16) ? int32_t(platform::le32(e + 12) & 0x7fffffffu) : 0;
    }
};

// One segment's samples, kept in 64 bits: a segment too long for 32 bits must saturate the sum,
// not come back as MulDiv's -1.
int64_t Segment(int32_t from, int32_t to, int32_t tempo, int32_t scale) {
    if (tempo <= 0) return 0;
    const int64_t num = int64_t(int32_t(uint32_t(to) - uint32_t(from)) >> 8) * scale * 2;
    // Rounds in the same way as RoundHalfUp, so that a segment and TicksToSamples agree on the
    // same span.
    int64_t q = num / tempo, r = num % tempo;
    if (r < 0) r = -r;
    if (2 * r >= tempo) q += num < 0 ? -1 : 1;
    return (q >> 1) + (q & 1);
}

} // namespace

// Builds one event of three units and an end unit. The top bits on the second and third units keep
// Walk from taking them for events of their own.
void SingleTempoMapSet(SingleTempoMap* m, int32_t position, int32_t tempo) {
    std::memset(m->units, 0, sizeof m->units);
    platform::put_le32(m->units, (uint32_t(position) & 0xffffff00u) | 0x60u);
    m->units[5] = 127;
    platform::put_le32(m->units + 6, 0x80000000u);
    platform::put_le32(m->units + 12, 0x80000000u | (uint32_t(tempo) & 0x7fffffffu));
    platform::put_le32(m->units + 18, 0x7fffffffu);
}

int32_t SampleTickScale() {
    return g_scale.load(std::memory_order_relaxed);
}

void SampleTickScaleSetRate(int32_t rate) {
    // The product must fit 32 bits, which holds up to 3,435,973 Hz.
    g_scale.store(int32_t(int64_t(625) * rate), std::memory_order_relaxed);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    return MulDiv64(a, b, c);
}

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
    return RoundHalfUp(a, b, c);
}

// A delta of 245,760 is 960 ticks; at 44,100 Hz and tempo 1,200,000 it gives 960 * 27,562,500 /
// 1,200,000 = 22,050 samples. A tempo of 0 gives 0.
int32_t TicksToSamples(int32_t delta, int32_t tempo) {
    return MulDivRound(delta >> 8, SampleTickScale(), tempo);
}

int32_t SamplesToTicks(int32_t samples, int32_t tempo) {
    return int32_t(uint32_t(MulDivRound(samples, tempo, SampleTickScale())) << 8);
}

// Solves TicksToSamples for the tempo: 22,050 samples and a delta of 245,760 at 44,100 Hz give
// 1,200,000. The quotient is cut, not rounded.
int32_t TempoToFitSamples(int32_t samples, int32_t delta) {
    if (samples == 0) return kNoFitTempo;
    const int64_t product = int64_t(delta >> 8) * SampleTickScale();
    return int32_t(uint32_t(uint64_t(product / samples)));
}

int32_t TempoMapSamplesBetween(int32_t p1, int32_t p2, const TempoMap& map) {
    // A span that doesn't start at 0 is the difference of two spans from 0, so neighbouring spans
    // share their rounding and add up. The recursion is one level deep, since the inner calls
    // start at 0.
    if (p1 != 0) {
        const int32_t a = TempoMapSamplesBetween(0, int32_t(uint32_t(p2) & 0x7fffff00u), map);
        const int32_t b = TempoMapSamplesBetween(0, int32_t(uint32_t(p1) & 0x7fffff00u), map);
        return int32_t(int64_t(a) - b);
    }
    const int32_t e = int32_t(uint32_t(p2) | 0x60u);
    if (e == 0x60) return 0;
    // An end before 0 is measured forwards from there to 0, and the sign is put back at the end.
    const bool negate = e < 0x60;
    int32_t s = negate ? e : 0x60;
    const int32_t end = negate ? 0x60 : e;
    const Walk w{map.first, map.end};
    const int32_t scale = SampleTickScale();
    const uint8_t* r = map.first;
    int64_t sum = 0;
    auto add = [&](int64_t seg) {
        sum += seg;
        return sum >= 0 && sum <= INT32_MAX;
    };
    bool saturated = false;
    if (r == nullptr || !w.fits(r, 4)) return 0;
    for (const uint8_t* n = w.next(r); n != nullptr; n = w.next(r)) {
        const int32_t h = w.head(n);
        if (h >= kTempoMapEnd) break;
        // An event at or before s only supplies the tempo from there on. Ahead of the first event,
        // the first tempo applies.
        if (s >= h) {
            r = n;
            continue;
        }
        if (end <= h) break;
        if (!add(Segment(s, h, w.tempo(r), scale))) {
            saturated = true;
            break;
        }
        s = h;
        r = n;
    }
    if (!saturated && !add(Segment(s, end, w.tempo(r), scale))) saturated = true;
    const int32_t magnitude = saturated ? INT32_MAX : int32_t(sum);
    return negate ? -magnitude : magnitude;
}

// Uses up whole segments until the rest fits into one, then converts the rest at that tempo. From
// 0 at 44,100 Hz, with tempo 1,200,000 for 960 ticks and 600,000 after them, 44,100 samples spend
// 22,050 on the first part and 480 ticks' worth on the second: 1,440 ticks, returned as 368,640.
int32_t TempoMapTicksForSamples(int32_t p, int32_t n, const TempoMap& map) {
    if (n == 0) return 0;
    const Walk w{map.first, map.end};
    if (map.first == nullptr || !w.fits(map.first, 4)) return 0;
    const int32_t scale = SampleTickScale();
    const int32_t s0 = int32_t(uint32_t(p) | 0x60u);
    int32_t s = s0;
    const uint8_t* r = map.first;
    for (const uint8_t* x = w.next(r); x != nullptr; x = w.next(r)) {
        const int32_t h = w.head(x);
        if (h > s || h >= kTempoMapEnd) break;
        r = x;
    }
    if (n > 0) {
        for (const uint8_t* x = w.next(r); x != nullptr; x = w.next(r)) {
            const int32_t h = w.head(x);
            if (h >= kTempoMapEnd) break;
            const int64_t seg = Segment(s, h, w.tempo(r), scale);
            if (seg >= n) break;
            n -= seg;
            s = h;
            r = x;
        }
        const int32_t ticks = int32_t(uint32_t(MulDivRound(n, w.tempo(r), scale)) << 8);
        return int32_t(int64_t(ticks) + s - s0);
    }
    // Going backwards, segments run from s down to the head of r. The first event has no lower
    // bound, so its tempo covers whatever is left.
    int64_t m = -int64_t(n);
    for (;;) {
        if (r == map.first) break;
        const int64_t seg = Segment(w.head(r), s, w.tempo(r), scale);
        if (seg >= m) break;
        m -= seg;
        s = w.head(r);
        const uint8_t* before = w.previous(r);
        if (before == nullptr) break;
        r = before;
    }
    const int32_t ticks = int32_t(uint32_t(MulDivRound(int32_t(m), w.tempo(r), scale)) << 8);
    return int32_t(int64_t(s) - ticks - s0);
}

int32_t TempoMapTempoAt(int32_t p, const TempoMap& map) {
    const Walk w{map.first, map.end};
    if (map.first == nullptr || !w.fits(map.first, 4)) return kTempo120;
    const uint8_t* r = map.first;
    for (const uint8_t* x = w.next(r); x != nullptr; x = w.next(r)) {
        const int32_t h = w.head(x);
        if (h > p || h >= kTempoMapEnd) break;
        r = x;
    }
    return w.tempo(r);
}

// The copy ends in an end unit in either case: the map's own if it is reached, otherwise an added
// one, so a null or cut map still gives a terminated copy.
void TempoMapCopy(const TempoMap& map, std::vector<uint8_t>* units) {
    units->clear();
    const Walk w{map.first, map.end};
    if (map.first != nullptr)
        for (const uint8_t* u = map.first; w.fits(u, kUnit); u += kUnit) {
            units->insert(units->end(), u, u + kUnit);
            const int32_t word = int32_t(platform::le32(u));
            if (word >= kTempoMapEnd) return;
        }
    const uint8_t end[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    units->insert(units->end(), end, end + kUnit);
}

void TempoMapSourceInstall(TempoMapSourceFn source) {
    g_source.store(source, std::memory_order_release);
}

// The result may point into scratch, which therefore has to outlive the use of the map; the
// callers below keep it on their stack.
TempoMap CurrentTempoMap(SingleTempoMap* scratch) {
    if (TempoMapSourceFn f = g_source.load(std::memory_order_acquire)) return f(scratch);
    SingleTempoMapSet(scratch, kBar1Position, kTempo120);
    return scratch->map();
}

int32_t SongSamplesBetween(int32_t p1, int32_t p2) {
    SingleTempoMap scratch;
    return TempoMapSamplesBetween(p1, p2, CurrentTempoMap(&scratch));
}

int32_t SongSamplesOfLength(int32_t position, int32_t delta) {
    SingleTempoMap scratch;
    // The sum is taken unsigned because signed overflow near the limit would be undefined.
    return TempoMapSamplesBetween(position, int32_t(uint32_t(position) + uint32_t(delta)), CurrentTempoMap(&scratch));
}

int32_t SongTicksForSamples(int32_t position, int32_t samples) {
    SingleTempoMap scratch;
    return TempoMapTicksForSamples(position, samples, CurrentTempoMap(&scratch));
}

int32_t TempoAtPosition(int32_t position) {
    SingleTempoMap scratch;
    return TempoMapTempoAt(position, CurrentTempoMap(&scratch));
}

} // namespace mizar::audio
