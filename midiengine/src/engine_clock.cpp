/*
 * Keeps the song position in step with a microsecond clock. A reference of time, song position and
 * time-code count marks a known moment; SongClockAdvance adds the time elapsed since then at the
 * current tempo, and SongClockRebase moves the reference up to the last advanced state. A tempo
 * change has to advance and rebase first, or time already played would be counted again at the new
 * tempo. NextWakeDelay turns the distance to the next event into a sleep, and MidiClockTempoFollow
 * derives the tempo from received clocks. All of them share the state in Engine().clock.
 */
#include "midiengine/engine_clock.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "audio/engine/audio_rates.h"
#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/mtc_output.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/tempo_lookup.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

// Time-code units in ten seconds, by frame rate type: 20000 means 2000 units a second.
constexpr int32_t kRateValues[6] = {19200, 20000, 24000, 24000, 23976, 23976};
constexpr int64_t kTempoDivisor = 625000000;
constexpr int kAdvanceRounds = 11;
constexpr int kWakeRounds = 16;
constexpr uint32_t kRebaseLimit = 0x7fe00000u;

uint64_t system_source() {
    return platform::MicrosecondsNow();
}

int32_t song_rate(const song::SongArena* s) {
    return FrameRateValue(int8_t(SongByte(s, songhdr::kFrameRate)));
}
int8_t sync_source(const song::SongArena* s) {
    return int8_t(SongByte(s, songhdr::kSyncSource));
}

// A quarter frame due sooner than the next event shortens the wait; a due count that drifted out
// of reach is planned afresh and noted.
int64_t mtc_span(song::SongArena* s, int64_t span) {
    EngineClock& c = Engine().clock;
    MtcOutputState& m = MtcOutput();
    int32_t due = m.due.load();
    if (due == kMtcOff) return span;
    int64_t now = c.smpte_now.load();
    // The window runs from 80 units behind to 320 ahead: with now at 10000, a due count of 9900
    // sets status bit 8 and one of 10400 sets bit 4, and both are planned again.
    if (due < now - 80 || due > now + 320) {
        c.timing_status.fetch_or(due < now - 80 ? 8 : 4);
        MtcPrepare();
        due = m.due.load();
        if (due == kMtcOff) return span;
    }
    // The wait is measured from the reference, not from now, because the span passed in starts
    // there too. NextWakeDelay takes off the elapsed time afterwards.
    int32_t ref = c.reference_smpte.load();
    if (due > ref) span = std::min<int64_t>(span, SmpteUnitsToMicroseconds(due - ref, song_rate(s)));
    return span;
}

} // namespace

EngineClock& Clock() {
    return Engine().clock;
}

// An unknown type gives 0, which SmpteUnitsToMicroseconds turns into a very long time instead of
// dividing by it.
int32_t FrameRateValue(int type) {
    return type >= 0 && type < 6 ? kRateValues[type] : 0;
}

// The song's play words are read and written by the GUI and the engine thread: whole words
// where they are aligned (the host is little-endian, as the song image is), else byte by byte.
int32_t SongWord(const song::SongArena* s, uint32_t off) {
    static_assert(std::endian::native == std::endian::little);
    uint8_t* p = s->data() + off;
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0)
        return int32_t(
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p)).load(std::memory_order_acquire));
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = std::atomic_ref<uint8_t>(p[i]).load(std::memory_order_acquire);
    return platform::le32s(b);
}
void SetSongWord(song::SongArena* s, uint32_t off, int32_t v) {
    uint8_t* p = s->data() + off;
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0) {
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p))
            .store(uint32_t(v), std::memory_order_release);
        return;
    }
    uint8_t b[4];
    platform::put_le32(b, uint32_t(v));
    for (int i = 0; i < 4; ++i)
        std::atomic_ref<uint8_t>(p[i]).store(b[i], std::memory_order_release);
}
uint8_t SongByte(const song::SongArena* s, uint32_t off) {
    return std::atomic_ref<uint8_t>(s->data()[off]).load();
}
void SetSongByte(song::SongArena* s, uint32_t off, uint8_t v) {
    std::atomic_ref<uint8_t>(s->data()[off]).store(v);
}

// At tempo 1200000, 960 ticks last 960 * 625000000 / 1200000 = 500000 microseconds. Tempo 0 is
// replaced by 10000 to avoid a division by zero.
int64_t TicksToMicroseconds(int64_t ticks, TempoValue tempo) {
    if (tempo == 0) tempo = 10000;
    return ticks * kTempoDivisor / tempo;
}

// The inverse of TicksToMicroseconds, with the result in position units of 1/256 tick: 500000
// microseconds at tempo 1200000 are 960 ticks, or 245760. Here a tempo of 0 stands for the clock's
// current tempo.
SongPosition EngineMicrosecondsToPosition(int64_t us, TempoValue tempo) {
    if (tempo == 0) tempo = Engine().clock.tempo.load();
    // Times and tempos come from outside (time code, clocks, song headers): the product is kept
    // in range and the position saturates instead of wrapping.
    constexpr int64_t kMaxMicroseconds = int64_t(1) << 40;
    us = std::clamp(us, -kMaxMicroseconds, kMaxMicroseconds);
    // Split at the divisor so that neither product leaves 64 bits for any 32-bit tempo.
    int64_t ticks = us / kTempoDivisor * tempo + us % kTempoDivisor * tempo / kTempoDivisor;
    return SongPosition(std::clamp<int64_t>(ticks * 256, INT32_MIN, INT32_MAX));
}

int64_t SmpteUnitsToMicroseconds(int32_t units, int32_t rate) {
    if (rate == 0) return 0x7fff0000;
    // A day of time code is 86,400,000,000 microseconds: more than 32 bits hold.
    return int64_t(units) * 10000000 / rate;
}

int64_t TimePairValue(int32_t a, int32_t b) {
    return int64_t(a) * 65535 + b;
}

// Besides returning the time, this stores it in now, which SongClockRebase and NextWakeDelay read
// so that they work with the same instant as the last advance.
uint64_t MicrosecondClock() {
    EngineClock& c = Engine().clock;
    MicrosecondSource src = c.source.load(std::memory_order_acquire);
    if (!src) {
        // The monotonic counter always exists here; the tick-count fallback has no case on Linux.
        c.frequency = platform::kPerformanceFrequency;
        src = system_source;
        c.source.store(src, std::memory_order_release);
    }
    uint64_t t = src();
    c.now.store(t);
    return t;
}

void SetMicrosecondClockSource(MicrosecondSource source) {
    Engine().clock.source.store(source);
}

// Whole ticks that grow with the tempo: 1200000 / 468750 gives 2 ticks, or 512. The result is 0
// when the song is stopped.
SongPosition EngineLookaheadTicks(song::SongArena* s) {
    if (!s || !SongByte(s, songhdr::kPlaying)) return 0;
    return SongPosition((Engine().clock.tempo.load() / 468750) << 8);
}

// A position at or before the reference gives the reference time itself, and extra is then
// ignored. A negative extra cannot take the result below the reference time either.
uint64_t PositionToEngineTime(SongPosition position, int32_t extra) {
    EngineClock& c = Engine().clock;
    uint64_t t = c.reference_time.load();
    int32_t ref = c.reference_position.load();
    if (position > ref) {
        int64_t span = TicksToMicroseconds((int64_t(position) - ref) >> 8, c.tempo.load()) + extra;
        if (span > 0) t += uint64_t(span);
    }
    return t;
}

// Updates the time-code count, and the song position too when the clock is running or forced. It
// does nothing outside clock mode or without a song.
void SongClockAdvance(song::SongArena* s) {
    EngineClock& c = Engine().clock;
    c.advance_count.fetch_add(1);
    if (!c.clock_mode || !s) return;
    bool write = c.running.load() || c.force.load();
    int8_t sync = sync_source(s);
    // In this sync mode with another interval nothing is extrapolated; the song stays at the
    // reference.
    if (sync == 8 && c.timecode_interval.load() != 160) {
        c.smpte_now.store(c.reference_smpte.load());
        SetSongWord(s, songhdr::kSongPosition, c.reference_position.load());
        return;
    }
    int32_t rate = song_rate(s);
    int32_t position = SongWord(s, songhdr::kSongPosition);
    uint64_t now = 0, ref = 0;
    int64_t elapsed = 0;
    // The other reference values may change while the sums are made, so a changed reference time,
    // or one later than now, starts another round, up to the limit.
    for (int round = 0; round < kAdvanceRounds; ++round) {
        ref = c.reference_time.load();
        now = MicrosecondClock();
        elapsed = int64_t(now) - int64_t(ref);
        // Elapsed time stays 32-bit as the record keeps it; a rebase in place below keeps it so.
        int32_t e32 = int32_t(uint32_t(now) - uint32_t(ref));
        c.smpte_now.store(int32_t(std::clamp<int64_t>(
            int64_t(c.reference_smpte.load()) + int64_t(e32) * rate / 10000000, INT32_MIN, INT32_MAX)));
        if (write) {
            position = int32_t(std::clamp<int64_t>(int64_t(c.reference_position.load()) +
                                                       EngineMicrosecondsToPosition(e32, c.tempo.load()),
                                                   INT32_MIN, INT32_MAX));
            if (position < 0 || (e32 < 0 && position < kBar1)) position = kBar1;
        }
        if (c.reference_time.load() == ref && e32 >= 0) break;
    }
    // The 32-bit elapsed time would turn negative after 2147483648 microseconds, so the reference
    // moves up to the present shortly before, after about 35 minutes. It also moves when the upper
    // halves of the two times differ, a case NextWakeDelay does not compute a span for.
    if ((now >> 32) != (ref >> 32) || elapsed > int64_t(kRebaseLimit)) {
        c.reference_time.store(now);
        c.reference_smpte.store(c.smpte_now.load());
        if (write) c.reference_position.store(position);
    }
    if (write) {
        position = std::min(position, c.position_limit.load());
        // When following MIDI clock the position waits one tick short of the next clock: with that
        // clock at 10240, a position of 10300 is held at 9984.
        if ((sync & 1) || sync == 2) {
            int32_t next = c.next_midi_clock.load();
            if (position >= next) position = next - 256;
        }
        SetSongWord(s, songhdr::kSongPosition, position);
    }
}

// A negative position keeps the stored one and works out just its time-code count again, as
// ShiftClockPosition and SongClockRebase need.
void SetClockReferencePosition(song::SongArena* s, SongPosition position) {
    EngineClock& c = Engine().clock;
    if (position >= 0) c.reference_position.store(position);
    int32_t ref = c.reference_position.load();
    // The engine reads the tempo list of the song it is given: the engine thread calls this too,
    // and must not reach the window side's current song. A tempo list's time starts at 0.
    int64_t smpte;
    if (s) {
        smpte = std::max<int64_t>(SmpteOfPosition(s, ref), 0);
    } else {
        // Without a song the count assumes tempo 1200000 and rate type 1: 960 ticks past bar 1 are
        // 500000 microseconds, or 1000 units.
        int64_t us = TicksToMicroseconds((int64_t(ref) - kBar1) >> 8, 1200000);
        smpte = us / 10000000 * kRateValues[1] + us % 10000000 * kRateValues[1] / 10000000;
    }
    c.reference_smpte.store(int32_t(std::clamp<int64_t>(smpte, INT32_MIN, INT32_MAX)));
}

// Acts when the mode equals the sync source or shares a bit with it; internal sync, 0, therefore
// needs mode 0. The time comes from the last clock reading, so the song position should have been
// advanced at that reading.
void SongClockRebase(song::SongArena* s, int mode) {
    EngineClock& c = Engine().clock;
    if (!c.clock_mode || !s) return;
    int8_t sync = sync_source(s);
    if (!(mode == sync || (mode & sync) != 0)) return;
    c.reference_position.store(SongWord(s, songhdr::kSongPosition));
    c.reference_time.store(c.now.load());
    // In these sync modes the time-code count leads and is kept within the song's time bounds, an
    // upper bound of 0 meaning none. In the others it is derived from the position.
    if (sync == 1 || sync == 8 || sync == 32) {
        const auto& bounds = song::SongModel().time_bounds;
        int32_t smpte = c.smpte_now.load();
        if (smpte < int32_t(bounds[0])) {
            smpte = int32_t(bounds[0]);
            c.reference_position.store(kPositionMin);
        } else if (bounds[1] != 0 && smpte > int32_t(bounds[1])) {
            smpte = int32_t(bounds[1]);
            c.reference_position.store(kSmpteRangeEndPosition);
        }
        c.smpte_now.store(smpte);
        c.reference_smpte.store(smpte);
    } else {
        SetClockReferencePosition(s, -1);
    }
    // The tempo is reloaded from the song here, so a caller with a new tempo must store it after
    // the rebase.
    if (!c.tempo_lock.load()) c.tempo.store(SongWord(s, songhdr::kTempo));
}

// The time is taken after the position is set, so playing goes on from there with nothing elapsed.
// The force flag makes the advance write the song position even if the clock is stopped.
void SyncClockToPosition(song::SongArena* s, SongPosition position) {
    EngineClock& c = Engine().clock;
    if (!c.clock_mode) {
        SetClockReferencePosition(s, position);
        c.smpte_now.store(c.reference_smpte.load());
        return;
    }
    SetClockReferencePosition(s, position);
    c.reference_time.store(MicrosecondClock());
    c.force.store(1);
    SongClockAdvance(s);
    c.force.store(0);
}

void SetEngineTempo(song::SongArena* s, TempoValue tempo) {
    EngineClock& c = Engine().clock;
    if (!c.clock_mode || c.tempo_lock.load() || tempo == c.tempo.load()) return;
    // Time up to now is settled at the old tempo first. One second at 1200000 is 1920 ticks; if
    // the tempo were doubled without this, that second would count as 3840.
    if (s && SongByte(s, songhdr::kPlaying)) SongClockAdvance(s);
    if (s) SongClockRebase(s, sync_source(s));
    c.tempo.store(tempo);
}

// Splits the tempo into a position step and a fraction that fits 24 bits, halving one while
// doubling the other. Tempo 1200000 in an external sync mode other than 8 gives 1200000 * 16777215
// / 625000 = 32212252, halved once to 16106126 with a step of 512.
void SetEngineTimeBase(TempoValue tempo, song::SongArena* s) {
    EngineClock& c = Engine().clock;
    if (c.tempo_lock.load() || !s || s != detail::EngineSong()) return;
    if (c.double_tempo.load()) tempo *= 2;
    if (tempo < 1) return;
    int32_t step = 256;
    int32_t t = tempo;
    while (t > 40000000) {
        t /= 2;
        step *= 2;
    }
    static constexpr int32_t kStepRates[6] = {600000, 625000, 750000, 750000, 749250, 749250};
    int8_t sync = sync_source(s);
    int type = int8_t(SongByte(s, songhdr::kFrameRate));
    int64_t divisor = (sync == 8) ? (type >= 0 && type < 6 ? kStepRates[type] : 0) : 625000;
    // Internal sync: the time base follows the rate the audio hardware really delivers.
    int64_t factor = sync == 0 ? int64_t(audio::AudioRateRatio()) : 0xffffff;
    int64_t inc = divisor ? int64_t(t) * factor / divisor : 0x7fff0000;
    while (inc >= 0xffffff) {
        inc /= 2;
        step *= 2;
    }
    // Staying below 0xffffff lets the increment be shifted up by 8 bits without leaving 32, and
    // the floor of 1 keeps it from standing still.
    c.fraction_increment = uint32_t(std::max<int64_t>(inc, 1) << 8);
    c.position_step = step;
    if (c.clock_mode)
        SetEngineTempo(s, tempo);
    else
        SetSongWord(s, songhdr::kSongPosition, SongWord(s, songhdr::kSongPosition) & ~(step - 1));
}

void ShiftClockPosition(song::SongArena* s, int32_t delta) {
    EngineClock& c = Engine().clock;
    if (!c.clock_mode) {
        SetSongWord(s, songhdr::kSongPosition, SongWord(s, songhdr::kSongPosition) + delta);
        return;
    }
    // Moving the reference leaves the elapsed time alone, so the shift carries over to the
    // advanced position. With the clock neither running nor forced, the advance does not write the
    // song's own position word.
    c.reference_position.fetch_add(delta);
    SetClockReferencePosition(s, -1);
    SongClockAdvance(s);
}

void SongClockNudge(song::SongArena* s, int32_t delta) {
    if (s != nullptr && delta != 0) ShiftClockPosition(s, delta);
}

namespace {

// The follower's memory between received clocks.
struct ClockFollower {
    bool valid = false;
    uint64_t remembered = 0; // reference time of the last sample
    int64_t span = 0;        // accumulated microseconds
    int64_t ticks = 0;       // accumulated ticks
    int32_t average = 0;     // tempo / 100
    int32_t trend_last = 0;  // last instant tempo
    int trend_direction = 0;
    int trend_count = 0;
};

ClockFollower& follower() {
    static ClockFollower f;
    return f;
}

constexpr int64_t kFollowSpan = 511000;
constexpr int64_t kMaxFollowedTempo = 90000000;

// Counts successive moves of the instant tempo in one direction.
void trend(ClockFollower& f, int32_t instant) {
    int direction = instant > f.trend_last ? 1 : instant < f.trend_last ? -1 : 0;
    // Instant tempos 110, 120, 130 after 100 count 1, 2, 3; a turn starts again at 1 and an
    // unchanged tempo gives 0.
    f.trend_count = (direction != 0 && direction == f.trend_direction) ? f.trend_count + 1 : (direction != 0);
    f.trend_direction = direction;
    f.trend_last = instant;
}

} // namespace

// The distance is the song position covered since the previous clock. A distance of 0 resets the
// follower, and the next nonzero one just records the starting point, since a tempo needs two
// reference times.
TempoValue MidiClockTempoFollow(song::SongArena*, int32_t distance) {
    EngineClock& c = Engine().clock;
    ClockFollower& f = follower();
    uint64_t ref = c.reference_time.load();
    if (distance == 0 || !f.valid) {
        f = ClockFollower{};
        f.valid = distance != 0;
        f.remembered = ref;
        f.average = c.tempo.load() / 100;
        f.trend_last = c.tempo.load();
        return c.tempo.load();
    }
    if (ref == f.remembered) return c.tempo.load();
    int64_t us = int64_t(ref - f.remembered);
    f.remembered = ref;
    int64_t ticks = distance >> 8;
    f.span += us;
    f.ticks += ticks;
    // Clock spacing comes from outside: each figure is worked out wide and clamped to the tempo
    // range before it is stored or scaled.
    trend(f, int32_t(std::clamp<int64_t>(ticks * kTempoDivisor / std::max<int64_t>(us, 1), 0,
                                         INT32_MAX))); // TempoFromClockSpan
    // Three moves in one direction count as a real tempo change and are taken over whole.
    // Otherwise about half a second is gathered and blended in by a quarter: an average of 12000
    // and a new 12400 give (12400 + 36000) / 4 = 12100, or tempo 1210000.
    if (f.trend_count >= 3 || f.span > kFollowSpan) {
        int64_t average = f.ticks * 6250000 / std::max<int64_t>(f.span, 1); // TempoFromSpanAverage
        average = std::clamp<int64_t>(average, 0, kMaxFollowedTempo / 100);
        if (f.trend_count < 3) average = (average + 3 * int64_t(f.average)) / 4;
        f.average = int32_t(average);
        f.span = f.ticks = 0;
        f.trend_count = 0;
        c.tempo.store(int32_t(std::clamp<int64_t>(average * 100, 1, kMaxFollowedTempo)));
    }
    return c.tempo.load();
}

// Kicks that arrive while one is pending are merged into it.
void KickEngine() {
    EngineClock& c = Engine().clock;
    if (!c.clock_mode) return;
    if (c.kick_pending.exchange(1)) return;
    // Without a running thread nothing would clear the flag, and later kicks would be lost.
    if (!KickTickTimer()) c.kick_pending.store(0);
}

// Gives the engine thread's sleep in milliseconds, while delay counts negative microseconds. A
// stopped song leaves it at 7 ms, and a playing one between 1 and 6, before the job queue's next
// mark shortens it.
int NextWakeDelay() {
    EngineClock& c = Engine().clock;
    if (c.wake_guard.exchange(1)) return 0;
    song::SongArena* s = detail::EngineSong();
    int32_t delay = -7000;
    if (s && SongByte(s, songhdr::kPlaying)) {
        for (int round = 0; round < kWakeRounds; ++round) {
            int32_t ref_pos = c.reference_position.load();
            int32_t ref_smpte = c.reference_smpte.load();
            SongClockAdvance(s);
            // The next event the feed plays, less its look-ahead, or the alarm when that is earlier.
            int32_t next = PlayListHead()->next_position;
            int32_t target = std::min<int32_t>(c.alarm_position.load(), kPositionMax);
            if (next < kNodeInactive) target = std::min(target, next - EngineLookaheadTicks(s));
            int32_t distance = (target & ~0xff) - (c.reference_position.load() & ~0xff);
            uint64_t now = c.now.load(), ref = c.reference_time.load();
            // Less than a tick away, or already past, the target gives a fixed 2 ms wait.
            if (distance < 256) {
                delay = -2000;
            } else if ((now >> 32) != (ref >> 32)) {
                delay = -1200;
            } else {
                int64_t span = TicksToMicroseconds(distance >> 8, c.tempo.load());
                span = mtc_span(s, span);
                // Elapsed time less span is the remaining wait as a negative number, with 300
                // microseconds added on: 1000 elapsed of a span of 5000 gives -4300, which becomes
                // 4 ms.
                int64_t d = int64_t(int32_t(uint32_t(now) - uint32_t(ref))) - span - 300;
                delay = int32_t(std::clamp<int64_t>(d, -6000, -1000));
            }
            // A reference moved during the sums, even by the advance above, makes the distance
            // stale, so it is worked out again.
            if (ref_pos == c.reference_position.load() && ref_smpte == c.reference_smpte.load()) break;
        }
    }
    int ms = (delay < 0 ? -delay : delay) / 1000;
    // Wake no later than the main queue's next mark, so scheduled output is not held back.
    uint64_t next = ScheduledJobsNext(), now = c.now.load();
    if (next != kNoMark && next > now)
        ms = std::min<int>(ms, int(std::max<uint64_t>(1, (next - now + 999) / 1000)));
    return ms;
}

} // namespace mizar::midi
