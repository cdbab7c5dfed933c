// Tempo events of the engine song and the time-code reference drawn from them.
#include "midiengine/tempo_lookup.h"

#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"

namespace mizar::midi {
namespace {

constexpr uint32_t kUnit = 6;
constexpr uint8_t kTempoStatus = 0x60;
constexpr int kMaxUnitsWalked = 1 << 22; // a damaged list without an end mark stops here

// Tests the first and the last byte of the span, so a unit cut off by the arena's end is refused.
// Address 0 counts as no address, which is how the walks below learn that a list has run out.
bool readable(const song::SongArena* s, song::Addr a, uint32_t bytes) {
    return a && s->contains(a) && s->contains(a + bytes - 1);
}
uint32_t word_at(const song::SongArena* s, song::Addr a) {
    return platform::le32(s->ptr(a));
}

// A tempo event has its two continuation units; one that lost them is no tempo event.
bool is_tempo(const song::SongArena* s, song::Addr e) {
    if (!readable(s, e, 3 * kUnit)) return false;
    const uint8_t* u = s->ptr(e);
    return (u[0] & 0xF0) == kTempoStatus && (u[5] & 0x7f) == 0x7f &&
           song::IsContinuationWord(word_at(s, e + kUnit)) &&
           song::IsContinuationWord(word_at(s, e + 2 * kUnit));
}

// Steps over the continuation units that belong to `e`, so callers see event starts only. The 0
// returned at the arena's end fails readable() and so ends the caller's loop.
song::Addr next_event(const song::SongArena* s, song::Addr e) {
    song::Addr n = e + kUnit;
    while (readable(s, n, kUnit) && song::IsContinuationWord(word_at(s, n)))
        n += kUnit;
    return readable(s, n, kUnit) ? n : 0;
}

song::Addr tempo_list(const song::SongArena* s) {
    song::Addr obj = song::SongTableLookupInSong(const_cast<song::SongArena*>(s), song::kTableTempo, 0);
    if (!obj || obj == song::NullObject(s) || !readable(s, obj, 2)) return 0;
    // The list begins at a signed 16-bit offset stored at the head of the object; zero or a
    // negative value means there is no list to walk.
    int16_t fw = song::ReadI16(s, obj);
    if (fw <= 0) return 0;
    song::Addr e = obj + uint32_t(fw);
    // Continuation units ahead of the first event belong to none, so the walk starts behind them.
    while (readable(s, e, kUnit) && song::IsContinuationWord(word_at(s, e)))
        e += kUnit;
    return readable(s, e, kUnit) ? e : 0;
}

// The caller must have passed `e` through is_tempo, which checks that all three units can be read.
// The mask takes off the top bit that static_record sets on continuation units.
TempoValue tempo_at(const song::SongArena* s, song::Addr e) {
    return TempoValue(word_at(s, e + 2 * kUnit) & 0x7fffffffu);
}
int32_t time_at(const song::SongArena* s, song::Addr e) {
    return int32_t(word_at(s, e + kUnit) & 0x7fffffffu);
}

// SmpteUnits that `ticks` last at `tempo`: ticks x rate value x 62.5 / tempo, rounded.
int64_t units_of_ticks(int64_t ticks, TempoValue tempo, int32_t rate_value) {
    if (tempo <= 0) tempo = 1;
    // The factor 62.5 is kept exact as 125 / 2. For 38400 ticks at tempo 1200000 and rate value 25
    // this gives 120000000 / 2400000 = 50 units. Negative values are negated before the half is
    // added, because integer division cuts toward zero; halves so round away from zero on both
    // sides.
    int64_t num = ticks * int64_t(rate_value) * 125;
    int64_t den = int64_t(tempo) * 2;
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

int32_t rate_of(const song::SongArena* s) {
    int32_t r = FrameRateValue(int8_t(SongByte(s, songhdr::kFrameRate)));
    return r ? r : FrameRateValue(1);
}

// Start point for the next cached search. `position` is that of the event found, not the one asked
// for, and an `event` of 0 means the cache is empty.
struct Cache {
    const song::SongArena* song = nullptr;
    song::Addr base = 0; // a song moved in memory leaves its cached address behind
    song::Addr event = 0;
    SongPosition position = 0;
    uint32_t hits = 0;
};
Cache& cache() {
    static Cache c;
    return c;
}

// The answer for a list without tempo events: one event at bar 1 with the song's tempo.
uint8_t* static_record(const song::SongArena* s) {
    // The buffer is shared by all calls, so a later call overwrites the record an earlier caller
    // may still hold. Behind the three units of the tempo event comes an end unit, so a reader
    // walking on from it stops there.
    static uint8_t rec[4 * kUnit];
    TempoValue t = SongWord(s, songhdr::kTempo);
    if (t <= 0) t = 1200000;
    std::memset(rec, 0, sizeof rec);
    platform::put_le32(rec, uint32_t(kBar1) | kTempoStatus);
    rec[5] = 0x7f;
    platform::put_le32(rec + kUnit, 0x80000000u);
    platform::put_le32(rec + 2 * kUnit, 0x80000000u | uint32_t(t));
    platform::put_le32(rec + 3 * kUnit, 0x7f000000u);
    return rec;
}

} // namespace

// `events` must be the start of an event, as tempo_list returns it. Other events and incomplete
// tempo events are stepped over. Asking for the lowest 32-bit position finds the list's first
// tempo event.
song::Addr TempoEventAtOrAfter(SongPosition position, song::Addr events, const song::SongArena* s) {
    if (!s || !events) return 0;
    int walked = 0;
    for (song::Addr e = events; readable(s, e, kUnit) && walked < kMaxUnitsWalked;
         e = next_event(s, e), ++walked) {
        uint32_t w = word_at(s, e);
        if (song::IsEndWord(w)) return 0;
        if (song::WordPosition(w) >= position && is_tempo(s, e)) return e;
    }
    return 0;
}

const uint8_t* TempoEventAtOrAfterCached(SongPosition position, song::SongArena* s) {
    if (!s) return nullptr;
    Cache& c = cache();
    song::Addr list = tempo_list(s);
    song::Addr from = list;
    bool prepared = int8_t(SongByte(s, songhdr::kEngineState)) > 0;
    // With the list in order of position, nothing ahead of the cached event can answer a request
    // at its position or later; an earlier request starts again from the head. is_tempo is asked
    // once more because the bytes at the cached address may have changed since.
    if (prepared && c.song == s && c.base == s->base && c.event && position >= c.position &&
        is_tempo(s, c.event)) {
        from = c.event;
        ++c.hits;
    }
    song::Addr found = TempoEventAtOrAfter(position, from, s);
    // Two cases end here: a list without tempo events yields the static record, while a position
    // past the last tempo event yields null.
    if (!found) {
        c.event = 0;
        if (!TempoEventAtOrAfter(int32_t(0x80000000), list, s)) return static_record(s);
        return nullptr;
    }
    c.song = s;
    c.base = s->base;
    c.event = found;
    c.position = song::WordPosition(word_at(s, found));
    return s->ptr(found);
}

// An `event` of 0 alone forces the next search to start at the head. The hit counter runs on.
void ResetTempoEventCache() {
    Cache& c = cache();
    c.song = nullptr;
    c.event = 0;
    c.position = 0;
}

uint32_t TempoCacheHits() {
    return cache().hits;
}

namespace {

// The last tempo event at or before `position`; 0 when there is none.
song::Addr last_tempo_at_or_before(const song::SongArena* s, SongPosition position) {
    song::Addr governing = 0;
    int walked = 0;
    for (song::Addr e = tempo_list(s); readable(s, e, kUnit) && walked < kMaxUnitsWalked;
         e = next_event(s, e), ++walked) {
        uint32_t w = word_at(s, e);
        // Stopping at the first later position relies on the list being in order. Of several tempo
        // events at one position the last one wins.
        if (song::IsEndWord(w) || song::WordPosition(w) > position) break;
        if (is_tempo(s, e)) governing = e;
    }
    return governing;
}

// The last tempo event at or before `position`, else the list's first one; 0 when it has none.
song::Addr governing_event(const song::SongArena* s, SongPosition position) {
    if (song::Addr governing = last_tempo_at_or_before(s, position)) return governing;
    return TempoEventAtOrAfter(int32_t(0x80000000), tempo_list(s), s);
}

} // namespace

TempoValue TempoOfPosition(const song::SongArena* s, SongPosition position) {
    if (!s) return 1200000;
    if (song::Addr governing = governing_event(s, position)) return tempo_at(s, governing);
    return SongWord(s, songhdr::kTempo);
}

int64_t SmpteOfPosition(const song::SongArena* s, SongPosition position) {
    if (!s) return 0;
    int32_t rate = rate_of(s);
    // Before the first tempo event, time runs back from it at its tempo.
    song::Addr governing = governing_event(s, position);
    if (!governing) {
        TempoValue t = SongWord(s, songhdr::kTempo);
        // Without tempo events bar 1 is time 0, and positions ahead of it come out negative.
        return units_of_ticks((int64_t(position) - kBar1) >> 8, t > 0 ? t : 1200000, rate);
    }
    int64_t at = song::WordPosition(word_at(s, governing));
    return time_at(s, governing) +
           units_of_ticks((int64_t(position) - at) >> 8, tempo_at(s, governing), rate);
}

TimecodeReference& TimecodeRef() {
    static TimecodeReference r;
    return r;
}

void LoadTimecodeReference(song::SongArena* s) {
    TimecodeReference& r = TimecodeRef();
    r.valid = false;
    if (!s) return;
    // Unlike SmpteOfPosition, this does not fall back on a later first event: ahead of that event
    // the reference is bar 1 at time 0 with the song's tempo.
    if (song::Addr governing = last_tempo_at_or_before(s, SongWord(s, songhdr::kSongPosition))) {
        r.position = song::WordPosition(word_at(s, governing));
        r.smpte = time_at(s, governing);
        r.tempo = tempo_at(s, governing);
    } else {
        r.position = kBar1;
        r.smpte = 0;
        r.tempo = SongWord(s, songhdr::kTempo) > 0 ? SongWord(s, songhdr::kTempo) : 1200000;
    }
    r.valid = true;
}

// Counts on from the loaded reference at its one tempo and never moves the reference itself, so a
// tempo event passed during playback takes effect only after another LoadTimecodeReference.
bool UpdateTimecodeReference(song::SongArena* s) {
    TimecodeReference& r = TimecodeRef();
    if (!s || !r.valid || !SongByte(s, songhdr::kPlaying)) return false;
    int64_t units =
        units_of_ticks((int64_t(SongWord(s, songhdr::kSongPosition)) - r.position) >> 8, r.tempo, rate_of(s));
    if (units < 0) return false;
    // Both terms are zero or more, the stored time because time_at masks its top bit, so quotient
    // and remainder are too: a count of 200 is frame 2, offset 40.
    int64_t count = std::min<int64_t>(int64_t(r.smpte) + units, INT32_MAX);
    r.count = int32_t(count);
    r.frame = r.count / 80;
    r.frame_offset = r.count % 80;
    return true;
}

} // namespace mizar::midi
