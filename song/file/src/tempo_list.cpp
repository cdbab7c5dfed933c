// Tempo list conversions between positions and times, the sync reference check, the single-tempo
// shortcut and the tempo alternatives.
#include <algorithm>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::song {

namespace {

constexpr const char* kAlertForeignEvent = "[1][Non Tempo-Event found|in Sync Reference][Exit]";
constexpr const char* kAlertNoAlternative = "[1][Could not create|new tempo alternative.][Cancel]";
// Position limit in ticks. kLastPosition is this value shifted left by 8, because stored positions
// carry ticks above a low byte that the conversions drop.
constexpr int32_t kPositionLimitTicks = 0x7F0000;
constexpr int32_t kLastPosition = 0x7F000000;
constexpr int64_t kNoRateTicks = (0x7FFF0000LL + 1) / 2;
constexpr int64_t kZeroTimeTempo = 0x7FFF0000LL;
// Strips bit 31 from the words at offsets 6 and 12, leaving a 31-bit time or tempo. Writers OR
// ev::kContinuation back in so that IsTempoEvent still accepts the event.
constexpr uint32_t kValueMask = 0x7FFFFFFFu;

uint8_t* P(Addr a) {
    return CurrentSong()->ptr(a);
}
uint32_t word_at(Addr a) {
    return platform::le32(P(a));
}
void put_word(Addr a, uint32_t v) {
    platform::put_le32(P(a), v);
}
// Adds in 64 bits so a large address or unit count cannot wrap. A span ending exactly at
// block_size() passes, and with no current song nothing does.
bool unit_in_song(Addr a, int units) {
    SongArena* s = CurrentSong();
    return s && a >= s->base && uint64_t(a - s->base) + uint64_t(units) * ev::kUnit <= s->block_size();
}

// Calls f on each event head until f returns false, an end word appears or the next unit would
// leave the song block. The bounds test runs before the word is read, so a list without an end
// word still stops.
template <typename F> void for_each_event(Addr list, F&& f) {
    if (!list || !unit_in_song(list, 1)) return;
    for (Addr e = FirstEventAt(list); unit_in_song(e, 1) && !IsEndWord(word_at(e)); e = NextEvent(e))
        if (!f(e)) return;
}

Addr active_list() {
    SongArena* s = CurrentSong();
    if (!s || ObjectSlotState(s, kTableTempo, 0) > 1) return 0;
    return EventsOfObject(kTableTempo, 0);
}

} // namespace

// Numerator shared by all tempo conversions. A missing song, a block too short to hold the rate
// byte, or an index above 5 falls back to the first rate, so the result is never zero and can be
// divided by.
int64_t FrameRateFactor(const SongArena* song) {
    static constexpr int64_t kRates[6] = {1200000, 1250000, 1500000, 1500000, 1498500, 1498500};
    if (!song || song->block_size() <= kFrameRateByte) return kRates[0];
    uint8_t index = song->data()[kFrameRateByte];
    return index < 6 ? kRates[index] : kRates[0];
}

// Doubles, divides, adds one and halves, so non-negative results round to nearest. With rate
// 1200000, tempo 800000 and 1 tick: 2400000 / 800000 = 3, then (3 + 1) / 2 = 2. A zero tempo
// counts as 1 to avoid dividing by zero.
int64_t TimeFromTicks(int64_t ticks, int32_t tempo, const SongArena* song) {
    int64_t t = tempo == 0 ? 1 : tempo;
    return (2 * ticks * FrameRateFactor(song) / t + 1) / 2;
}

int64_t TicksFromTime(int64_t time, int32_t tempo, const SongArena* song) {
    int64_t rate = FrameRateFactor(song);
    if (rate == 0) return kNoRateTicks;
    return (2 * int64_t(tempo) * time / rate + 1) / 2;
}

int64_t tempo_list::TempoFromSpan(int64_t time, int64_t ticks) {
    if (time == 0) return kZeroTimeTempo;
    return FrameRateFactor(CurrentSong()) * ticks / time;
}

// A tempo event is a head plus two continuation words, at offsets 6 (time) and 12 (tempo). Bit 7
// of byte 5 is masked out because it is a separate flag, the 0x8000 that SetFirstTempoEvent sets,
// and must not affect recognition.
bool IsTempoEvent(Addr unit) {
    if (!unit_in_song(unit, 3)) return false;
    uint8_t* p = P(unit);
    return p[0] == kTempoStatus && (p[5] & 0x7F) == kTempoMark && IsContinuationWord(platform::le32(p + 6)) &&
           IsContinuationWord(platform::le32(p + 12));
}

TempoEvent ReadTempoEvent(Addr unit) {
    TempoEvent e;
    if (!IsTempoEvent(unit)) return e;
    e.unit = unit;
    e.position = WordPosition(word_at(unit));
    e.time = word_at(unit + 6) & kValueMask;
    e.tempo = int32_t(word_at(unit + 12) & kValueMask);
    return e;
}

// Returns the last event at or before the time; of several with equal time the last wins. With
// events at 0, 100 and 200, time 150 gives the one at 100. A time before the first event gives the
// first event. A foreign event ends the search, keeping what was found so far.
TempoEvent TempoEventAtTime(Addr list, uint32_t time) {
    TempoEvent found;
    bool foreign = false;
    for_each_event(list, [&](Addr e) {
        if (!IsTempoEvent(e)) {
            foreign = true;
            return false;
        }
        TempoEvent t = ReadTempoEvent(e);
        if (t.time > time && found.unit) return false;
        found = t;
        return t.time <= time;
    });
    if (foreign && !found.unit) return TempoEvent{};
    return found;
}

TempoEvent TempoEventAtPosition(Addr list, int32_t position) {
    TempoEvent found;
    for_each_event(list, [&](Addr e) {
        if (!IsTempoEvent(e)) return true;
        TempoEvent t = ReadTempoEvent(e);
        if (t.tempo == 0) return true; // an event being inserted, not filled yet
        if (t.position > position && found.unit) return false;
        found = t;
        return true;
    });
    return found;
}

namespace {

// The conversions below run on the engine thread too, on the engine's song: they read only the
// song they are given and leave the song model's current song and object alone.
struct SongTempoList {
    SongArena* s = nullptr;
    Addr first = 0, limit = 0;
    uint32_t word(Addr a) const { return platform::le32(s->ptr(a)); }
    // Continuations are skipped up to the list limit; events are read anywhere in the song.
    bool fits(Addr a, int units) const {
        return a >= s->base && uint64_t(a) + uint64_t(units) * ev::kUnit <= limit;
    }
    bool in_song(Addr a, int units) const {
        return a >= s->base && uint64_t(a - s->base) + uint64_t(units) * ev::kUnit <= s->block_size();
    }
};

// Leaves first at 0 when the slot state is above 1, the object lies outside the song, or the
// 16-bit offset to its first event is negative or too large. for_each_in then visits nothing and
// lookups return an empty TempoEvent. Leading continuations are skipped so first lands on an event
// head.
SongTempoList tempo_list_of(SongArena* s) {
    SongTempoList l;
    l.s = s;
    if (!s || ObjectSlotState(s, kTableTempo, 0) > 1) return l;
    const Addr obj = SongTableLookupInSong(s, kTableTempo, 0);
    if (!obj || obj < s->base || obj + 2 > s->end()) return l;
    const int16_t fw = int16_t(platform::le16(s->ptr(obj)));
    if (fw < 0 || obj + uint32_t(fw) + ev::kUnit > s->end()) return l;
    l.limit = std::min<Addr>(Recvec(s) + kTailBytes, s->end());
    Addr a = obj + uint32_t(fw);
    while (l.fits(a, 1) && IsContinuationWord(l.word(a)))
        a += ev::kUnit;
    l.first = a;
    return l;
}

template <typename F> void for_each_in(const SongTempoList& l, F&& f) {
    if (!l.first) return;
    for (Addr e = l.first; l.in_song(e, 1) && !IsEndWord(l.word(e));) {
        if (!f(e)) return;
        Addr a = e + ev::kUnit;
        while (l.fits(a, 1) && IsContinuationWord(l.word(a)))
            a += ev::kUnit;
        e = a;
    }
}

// Applies the same test as IsTempoEvent, but to the list's own song; the two must be kept in step.
// unit stays unset for anything else, which is how callers detect foreign events.
TempoEvent read_in(const SongTempoList& l, Addr unit) {
    TempoEvent e;
    if (!l.in_song(unit, 3)) return e;
    const uint8_t* p = l.s->ptr(unit);
    if (!(p[0] == kTempoStatus && (p[5] & 0x7F) == kTempoMark && IsContinuationWord(platform::le32(p + 6)) &&
          IsContinuationWord(platform::le32(p + 12))))
        return e;
    e.unit = unit;
    e.position = WordPosition(l.word(unit));
    e.time = l.word(unit + 6) & kValueMask;
    e.tempo = int32_t(l.word(unit + 12) & kValueMask);
    return e;
}

TempoEvent tempo_at_time(const SongTempoList& l, uint32_t time) {
    TempoEvent found;
    bool foreign = false;
    for_each_in(l, [&](Addr e) {
        TempoEvent t = read_in(l, e);
        if (!t.unit) {
            foreign = true;
            return false;
        }
        if (t.time > time && found.unit) return false;
        found = t;
        return t.time <= time;
    });
    if (foreign && !found.unit) return TempoEvent{};
    return found;
}

TempoEvent tempo_at_position(const SongTempoList& l, int32_t position) {
    TempoEvent found;
    for_each_in(l, [&](Addr e) {
        TempoEvent t = read_in(l, e);
        if (!t.unit) return true;
        if (t.tempo == 0) return true; // an event being inserted, not filled yet
        if (t.position > position && found.unit) return false;
        found = t;
        return true;
    });
    return found;
}

} // namespace

// Takes the tempo event governing the time and adds the ticks elapsed since it. With rate 1200000,
// tempo 600000 and 100 time units past an event at tick 256: (100 + 1) / 2 = 50, so tick 306 and
// position 78336.
int32_t PositionFromTime(uint32_t time, SongArena* song) {
    SongModelState& m = SongModel();
    if (!song) return ev::kBar1;
    // The cached bounds describe only the engine's song, so other songs skip this clamp. Equal or
    // reversed bounds count as not set.
    if (song == m.engine.load(std::memory_order_acquire) && m.time_bounds[1] > m.time_bounds[0]) {
        if (time < m.time_bounds[0]) return ev::kMinPosition;
        if (time > m.time_bounds[1]) return ev::kMaxPosition;
    }
    TempoEvent t = tempo_at_time(tempo_list_of(song), time);
    int64_t ticks = (t.position >> 8) + TicksFromTime(int64_t(time) - int64_t(t.time), t.tempo, song);
    // The limit is tested while ticks are still 64-bit, since shifting a larger value left by 8
    // could overflow the 32-bit position.
    if (ticks >= kPositionLimitTicks) return kLastPosition;
    if (ticks < 1) ticks = 1;
    return int32_t(ticks << 8);
}

int32_t PositionFromTimeCurrent(uint32_t time) {
    return PositionFromTime(time, CurrentSong());
}

// Inverse of PositionFromTime. The subtraction is done in 64 bits before the shift, and the result
// is clamped to the 31 bits an event can store.
uint32_t TimeFromPosition(int32_t position, SongArena* song) {
    if (!song) return 0;
    TempoEvent t = tempo_at_position(tempo_list_of(song), position);
    int64_t time = int64_t(t.time) + TimeFromTicks((int64_t(position) - t.position) >> 8, t.tempo, song);
    return uint32_t(std::clamp<int64_t>(time, 0, kValueMask));
}

TempoListState& TempoList() {
    static TempoListState state;
    return state;
}

// Makes times and tempos agree by walking neighbouring pairs. Normally the earlier event's tempo
// fixes the later one's time; for recorded or flagged pairs the tempo is first derived from the
// stored times. Returns bit 1 if a value changed and bit 2 if duplicates were marked for deletion.
int CheckSyncReferenceList(Addr list, int mode) {
    SongArena* s = CurrentSong();
    if (!s) return 0;
    int result = 0;
    int32_t smallest = int32_t(HeaderU32(s, hdr::kTempo));
    int32_t smallest_before = int32_t(HeaderU32(s, kSmallestTempo));
    bool foreign = false;
    Addr previous = 0;
    for_each_event(list, [&](Addr e) {
        if (!IsTempoEvent(e)) {
            foreign = true;
            return true;
        }
        Addr next = NextEvent(e);
        // Of several events at one position the last survives. A marked event does not become
        // previous, so the next span is measured from the last kept event.
        if (TempoList().remove_duplicates && IsTempoEvent(next) &&
            WordPosition(word_at(next)) == WordPosition(word_at(e))) {
            MarkEventDeleted(e);
            result |= 2;
            return true;
        }
        if (previous) {
            TempoEvent p = ReadTempoEvent(previous);
            int64_t d_ticks = (int64_t(WordPosition(word_at(e))) - p.position) >> 8;
            // A mark of 4 asks for the tempo to be derived from the span to the next event. It is
            // set to 2 at once so the derivation happens a single time.
            uint8_t* mark = P(previous + 10);
            bool recorded = *mark == 4;
            if (recorded) *mark = 2;
            if (recorded || (mode == 8 && (platform::le16(P(e + 4)) & 0x8000))) {
                int64_t d_time = int64_t(word_at(e + 6) & kValueMask) - p.time;
                // Keeps the span at no less than one time unit per 64 ticks, which caps the
                // derived tempo at 64 times the rate factor. Below 64 ticks this floor is 0, so
                // the zero-span case is still needed.
                d_time = std::max<int64_t>(d_time, d_ticks / 64);
                int64_t tempo =
                    d_time < 1 ? kTempoFromZeroSpan
                               : std::max<int64_t>(tempo_list::TempoFromSpan(d_time, d_ticks), kTempoMinimum);
                tempo = std::min<int64_t>(tempo, kValueMask);
                if (tempo != p.tempo) result |= 1;
                put_word(previous + 12, uint32_t(tempo) | ev::kContinuation);
                p.tempo = int32_t(tempo);
            }
            // Recomputed even after deriving the tempo, because that division truncates and the
            // tempo may have been limited. At rate 1200000, 384 ticks over 192 units give tempo
            // 2400000, which leads back to 192. Since e becomes previous next, a changed time
            // carries on down the list.
            uint32_t time =
                uint32_t(std::clamp<int64_t>(p.time + TimeFromTicks(d_ticks, p.tempo, s), 0, kValueMask));
            if ((word_at(e + 6) & kValueMask) != time) result |= 1;
            put_word(e + 6, time | ev::kContinuation);
        }
        smallest = std::min(smallest, ReadTempoEvent(e).tempo);
        previous = e;
        return true;
    });
    // The last event has no successor to measure a span against, so its mark is cleared without
    // deriving a tempo.
    if (previous && *P(previous + 10) == 4) *P(previous + 10) = 2;
    SetHeaderU32(s, kSmallestTempo, uint32_t(smallest));
    if (smallest != smallest_before) result |= 1;
    if (foreign) app::ShowAlert(1, kAlertForeignEvent);
    s->data()[kTempoCheckedByte] = 1;
    CacheSongTimeBounds(s);
    return result;
}

int RecheckTempoList(int mode) {
    if (!CurrentSong()) return 0;
    if (Addr list = active_list()) ValidateEventList(list, 0);
    // The list is looked up again rather than reusing the address from before validation.
    // Compaction waits until the walk is over, and runs only if duplicates were marked.
    const int flags = CheckSyncReferenceList(active_list(), mode);
    if (flags & 2) CompactEventList(kTableTempo, 0, true);
    return flags;
}

void ApplyPendingTempoChange() {
    TempoListState& st = TempoList();
    if (st.pending_index < 0 || !CurrentSong()) return;
    const int mode = st.pending_index;
    // Cleared before the recheck so a nested call finds nothing pending. Without a current song
    // the request stays queued.
    st.pending_index = -1;
    RecheckTempoList(mode);
    SetHeaderU32(CurrentSong(), kTempoCacheWord, 0);
}

// Works only on lists with at most one event: an empty list gets one at bar 1, a single tempo
// event is overwritten. Two or more events, or no song, return 1. A negative tempo means the
// header's tempo.
int SetFirstTempoEvent(int32_t tempo, bool post) {
    SongArena* s = CurrentSong();
    if (!s) return 1;
    if (tempo < 0) tempo = int32_t(HeaderU32(s, hdr::kTempo));
    Addr list = active_list();
    int count = 0;
    Addr first = 0;
    for_each_event(list, [&](Addr e) {
        if (!first) first = e;
        return ++count < 2;
    });
    if (count > 1) return 1;
    if (count == 0) {
        InsertTempoEvent(0, ev::kBar1, 0, tempo, 2, 0);
    } else if (IsTempoEvent(first)) {
        put_word(first + 12, uint32_t(tempo) | ev::kContinuation);
        platform::put_le16(P(first + 4), uint16_t(platform::le16(P(first + 4)) | 0x8000));
    }
    if (post) SetHeaderU32(s, kTempoCacheWord, 0);
    return 0;
}

// Reconciles the header tempo with a list holding exactly one tempo event. A non-default event
// tempo wins and goes to the header; otherwise a non-default header tempo is written into the
// event.
void SyncSingleTempo(SongArena* song) {
    if (!song) return;
    SongModelState& m = SongModel();
    SongArena* saved = m.current;
    // The list helpers work on the current song, so it is switched for the duration and must be
    // restored on the way out.
    m.current = song;
    Addr list = active_list();
    int count = 0;
    Addr first = 0;
    for_each_event(list, [&](Addr e) {
        if (!first) first = e;
        return ++count < 2;
    });
    if (count == 1 && IsTempoEvent(first)) {
        int32_t tempo = ReadTempoEvent(first).tempo;
        int32_t single = int32_t(HeaderU32(song, hdr::kTempo));
        if (tempo != kDefaultTempo)
            SetHeaderU32(song, hdr::kTempo, uint32_t(tempo));
        else if (single != kDefaultTempo)
            SetFirstTempoEvent(single, false);
    }
    m.current = saved;
}

// With bit 0x200 set this only asks: 0x203 returns 1 if alternative 3 is active. Otherwise 0 means
// done and 1 means failure. Slot 0 holds the list in use and alternative n belongs to slot n * 4,
// so n runs up to 8.
int SelectTempoAlternative(int n) {
    SongArena* s = CurrentSong();
    if (!s) return 0;
    int active = s->data()[kActiveAlternative];
    if (n & 0x200) return (n & 0xFF) == active ? 1 : 0;
    if (n == active) return 0;
    if (n < 0 || n * 4 > 32 || active * 4 > 32) {
        app::ShowAlert(1, kAlertNoAlternative);
        return 1;
    }
    SongChange lock;
    // The target slot is created before any swap, so a failure here leaves the slots in their old
    // arrangement.
    if (ObjectSlotState(s, kTableTempo, n * 4) > 1 && !SongObjectGetOrCreate(kTableTempo, n * 4, 0)) {
        app::ShowAlert(1, kAlertNoAlternative);
        return 1;
    }
    // The active alternative must go back to its own slot before the new one comes in. Going from
    // 2 to 3 swaps slots 0 and 8, then 0 and 12. Going to 0 needs just the first swap.
    if (active > 0 && SwapMasterPointers(kTableTempo, 0, active * 4)) {
        app::ShowAlert(1, kAlertNoAlternative);
        return 1;
    }
    if (n > 0 && SwapMasterPointers(kTableTempo, 0, n * 4)) {
        app::ShowAlert(1, kAlertNoAlternative);
        return 1;
    }
    s->data()[kActiveAlternative] = uint8_t(n);
    SetHeaderU32(s, kTempoCacheWord, 0);
    return 0;
}

void InstallTempoServices() {
    // Looks up the current song at each call, so the service follows song changes after
    // installation.
    Services().position_to_time = [](int32_t position) { return TimeFromPosition(position, CurrentSong()); };
}

} // namespace mizar::song
