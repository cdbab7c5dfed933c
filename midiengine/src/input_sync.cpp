/*
 * Turns incoming sync messages into song position, tempo and play state. Clock bytes, song
 * position pointers, quarter frames and universal real-time messages enter by separate functions,
 * which check the sync source in the song header, move the position and rebase the song clock
 * while clock_mode is on. One SyncState holds the hooks and the time code reader, whose lock_state
 * goes from 0 through 1 to 3. Followed quarter frames refill a countdown that MtcDropoutStep runs
 * down; at its end TimecodeStop resets the reader. Those last two work on EngineSong(), outside
 * the input side's scope.
 */
#include "midiengine/input_sync.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine_state.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_notices.h"
#include "midiengine/midi_input.h"
#include "midiengine/realtime_thread.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

constexpr int kFramesPerSecond[6] = {24, 25, 30, 30, 30, 30};
constexpr uint8_t kSyncMidiClock = 1, kSyncTimecode = 8;

struct SyncState {
    InputSyncHooks hooks;
    MtcInputState mtc;
    uint8_t last_realtime_type = 0;
};

SyncState& Sync() {
    static SyncState s;
    return s;
}

// Relaxed order is enough for these bits, as they announce no other data.
std::atomic<uint8_t> g_mtc_reception{0};

int8_t sync_of(song::SongArena* s) {
    return int8_t(SongByte(s, songhdr::kSyncSource));
}

// An installed hook replaces the whole step, so moving the position and the clock is then its job.
void engine_locate(song::SongArena* s, int32_t position) {
    if (Sync().hooks.engine_locate) {
        Sync().hooks.engine_locate(s, position);
        return;
    }
    SetSongWord(s, songhdr::kSongPosition, std::clamp(position, kPositionMin, kPositionMax));
    SyncClockToPosition(s, position);
}

void notice(int code, const uint8_t* msg = nullptr, int len = 0) {
    EngineNotice n;
    n.code = code;
    n.length = std::clamp(len, 0, 28);
    if (msg && n.length) std::memcpy(n.message, msg, size_t(n.length));
    if (Sync().hooks.engine_notice)
        Sync().hooks.engine_notice(n);
    else
        RemoteCommandPost(n.code, n.length ? n.message : nullptr, n.length);
}

void clock_sync_to_next_clock(song::SongArena* s) {
    EngineClock& c = Engine().clock;
    if (!c.clock_mode) return;
    // The position comes from next_midi_clock, so callers set that first.
    SyncClockToPosition(s, c.next_midi_clock.load());
    SetSongWord(s, songhdr::kSongPosition, c.next_midi_clock.load());
    SongClockRebase(s, kSyncMidiClock);
    KickEngine();
}

// The song position of a time code at the song's one tempo from bar 1, inside the range time
// code can reach: times and tempo come from outside, so the sum is formed wide and clamped.
int32_t smpte_position(song::SongArena* s, int32_t units) {
    int32_t rate = FrameRateValue(int8_t(SongByte(s, songhdr::kFrameRate)));
    int64_t us = SmpteUnitsToMicroseconds(units, rate ? rate : 20000);
    int64_t position = int64_t(kBar1) + EngineMicrosecondsToPosition(us, SongWord(s, songhdr::kTempo));
    return int32_t(std::clamp<int64_t>(position, kPositionMin, kSmpteRangeEndPosition));
}

void locate_to_smpte(song::SongArena* s, int32_t units) {
    EngineClock& c = Engine().clock;
    c.smpte_now.store(units);
    // The next complete time is compared with last_time; left at its old value, a locate would
    // show up as a jump.
    Sync().mtc.last_time = units;
    engine_locate(s, smpte_position(s, units));
    if (c.clock_mode) SongClockRebase(s, sync_of(s));
}

} // namespace

InputSyncHooks& InputSync() {
    return Sync().hooks;
}
MtcInputState& MtcInput() {
    return Sync().mtc;
}

int32_t SmpteToUnits(int hours, int minutes, int seconds, int frames, int rate_type) {
    int fps = rate_type >= 0 && rate_type < 6 ? kFramesPerSecond[rate_type] : 25;
    // One hour at 25 frames is 90000 frames, times 80 units 7200000.
    int64_t f = (int64_t((hours & 31) * 3600 + minutes * 60 + seconds)) * fps + frames;
    if (rate_type == 2 || rate_type == 4) {
        // Drop-frame readings skip two frame numbers in every minute not a multiple of ten.
        int64_t m = int64_t(hours & 31) * 60 + minutes;
        // At type 2, ten minutes are 18000 counted frames less 2 x (10 - 1), so 17982.
        f -= 2 * (m - m / 10);
    }
    return int32_t(f * 80);
}

bool AutoSyncSource(int mode) {
    song::SongArena* s = detail::InputSong();
    if (!s) return false;
    int8_t source = sync_of(s);
    // An external source in use is not displaced by another: with source 8, a request for 1
    // returns false.
    if (source != 0 && mode) return source == mode;
    // Bit 1 of the options fixes the source, so the result is read back rather than assumed. Mode
    // 0 comes here from any source and returns it to internal.
    if (!(SongByte(s, songhdr::kSyncOptions) & 2)) SetSongByte(s, songhdr::kSyncSource, uint8_t(mode));
    return sync_of(s) == mode;
}

void RealtimeByte(uint8_t b, InputParserState&) {
    song::SongArena* s = detail::InputSong();
    if (!s) return;
    EngineClock& c = Engine().clock;
    switch (b) {
    case 0xF8:
        if (sync_of(s) != kSyncMidiClock || !SongByte(s, songhdr::kPlaying)) return;
        // The arriving clock belongs to next_midi_clock, which then moves one clock ahead for the
        // following byte. Both branches keep this count; clock_mode adds the rebase and the
        // measured tempo.
        if (c.clock_mode) {
            SongClockAdvance(s);
            c.last_midi_clock.store(c.next_midi_clock.load());
            SetSongWord(s, songhdr::kSongPosition, c.next_midi_clock.load());
            c.next_midi_clock.fetch_add(kUnitsPerMidiClock);
            SongClockRebase(s, kSyncMidiClock);
            SetSongWord(s, songhdr::kTempo, MidiClockTempoFollow(s, kUnitsPerMidiClock));
            KickEngine();
        } else {
            c.last_midi_clock.store(c.next_midi_clock.load());
            SetSongWord(s, songhdr::kSongPosition, c.next_midi_clock.load());
            c.next_midi_clock.fetch_add(kUnitsPerMidiClock);
        }
        return;
    case 0xFA:
    case 0xFB:
        if (!AutoSyncSource(kSyncMidiClock)) return;
        // Start goes to bar 1; Continue takes next_midi_clock as it stands, for instance as a song
        // position pointer left it.
        if (b == 0xFA) {
            c.next_midi_clock.store(kBar1);
            engine_locate(s, kBar1);
        }
        clock_sync_to_next_clock(s);
        MidiClockTempoFollow(s, 0);
        if (b == 0xFA) SongClockAdvance(s);
        // Set once the position is in place; until then clock bytes are ignored.
        SetSongByte(s, songhdr::kPlaying, 1);
        KickEngine();
        return;
    case 0xFC:
        if (sync_of(s) != kSyncMidiClock) return;
        SetSongByte(s, songhdr::kPlaying, 0);
        Sync().mtc.lock_state = 0;
        if (Sync().hooks.post_stop_jobs) Sync().hooks.post_stop_jobs();
        KickEngine();
        return;
    default:
        return;
    }
}

void SongPositionPointerIn(uint16_t value) {
    song::SongArena* s = detail::InputSong();
    if (!s || !AutoSyncSource(kSyncMidiClock)) return;
    // The pointer counts sixteenths from an origin of 160: pointer 0 gives sixteenth 160, pointer
    // 16 gives 176.
    int32_t position = (int32_t(value) + 160) * kUnitsPerSixteenth;
    Engine().clock.next_midi_clock.store(position);
    engine_locate(s, position);
    clock_sync_to_next_clock(s);
}

namespace {

// Indexed by jam_sync: at setting 6, nine jumps in a row are ignored and the tenth is acted on.
// Setting 9 has no entry, as it ignores every jump.
constexpr int kJamThresholds[9] = {0, 1, 2, 3, 4, 5, 10, 15, 25};
constexpr int32_t kFollowWindow = 480;
constexpr int32_t kFrameUnits = 160; // two frames
// Multitask passes without a quarter frame before the sync ends: after a relocate the source
// gets longer, since locating may hold it up.
constexpr int32_t kDropoutPasses = 160, kDropoutPassesAfterLocate = 480;

void mtc_relocate(song::SongArena* s, int32_t t) {
    if (!AutoSyncSource(kSyncTimecode)) return;
    Sync().mtc.dropout = kDropoutPassesAfterLocate;
    Engine().clock.reference_smpte.store(t);
    locate_to_smpte(s, t);
}

// A completed time while locked: follow it, ignore a jump within the jam-sync allowance, or
// relocate to it.
void mtc_locked_time(song::SongArena* s, MtcInputState& m, int32_t t) {
    EngineClock& c = Engine().clock;
    if (t == m.last_time + kFrameUnits) {
        m.jumps = 0;
        m.last_time = m.expected = t;
        return;
    }
    ++m.jumps;
    g_mtc_reception.fetch_or(kMtcJumped, std::memory_order_relaxed);
    int jam = Sync().hooks.jam_sync;
    if (jam == 9) return;
    // An ignored jump leaves last_time as it was, so times that carry on from the new place keep
    // counting as jumps.
    if (jam < 9 && c.timecode_interval.load() == kFrameUnits && m.jumps < kJamThresholds[std::max(jam, 0)])
        return;
    int32_t old_expected = m.expected + m.quarter_step;
    // The mean of the new step and the running interval: after 160, a step of 480 gives 320 and a
    // repeated time gives 80. Below 160 the quarter step becomes 0, and the expected time waits
    // for complete sets instead of running ahead.
    int32_t interval = (t - m.last_time + c.timecode_interval.load()) / 2;
    c.timecode_interval.store(interval);
    m.quarter_step = interval < kFrameUnits ? 0 : 20;
    m.last_time = m.expected = t;
    int32_t ahead = t - old_expected;
    // Up to 480 units ahead, six frames, is followed without a relocate; a step back or a larger
    // one forward goes on to the resync.
    if (ahead >= 0 && ahead <= kFollowWindow) return;
    m.resync = true;
    if (int8_t(SongByte(s, songhdr::kEngineState)) > 0) {
        mtc_relocate(s, t);
        SetSongByte(s, songhdr::kPlayState, uint8_t(SongByte(s, songhdr::kPlayState) | 8));
    }
    KickEngine();
}

} // namespace

uint8_t TakeMtcReceptionFlags() {
    // Reading and clearing in one exchange keeps a flag raised between the two from being lost.
    return g_mtc_reception.exchange(0, std::memory_order_relaxed);
}

void MtcQuarterFrameIn(uint8_t d) {
    // Time code at the input shows whether or not a song follows it.
    g_mtc_reception.fetch_or(kMtcArrived, std::memory_order_relaxed);
    song::SongArena* s = detail::InputSong();
    if (!s) return;
    MtcInputState& m = Sync().mtc;
    EngineClock& c = Engine().clock;
    int piece = (d >> 4) & 7;
    // Piece 4 after piece 3 runs forward (piece 7 completes); otherwise backward (piece 0).
    if (piece == 4) m.completing = m.last_piece == 3 ? 7 : 0;
    m.pieces[piece] = d & 15;
    m.last_piece = uint8_t(piece);
    bool locked_mtc = m.lock_state == 3 && sync_of(s) == kSyncTimecode;
    if (piece == m.completing) {
        // A piece has four bits, so 0xff can mark one that has not arrived.
        bool complete = true;
        for (uint8_t p : m.pieces)
            if (p == 0xff) complete = false; // a missing piece: wait for the next complete set
        if (complete) {
            // Low digits come first: pieces 5 and 1 are 5 + 16 = 21 frames. Piece 7 holds the top
            // hour bit in bit 0 and the rate in the two bits above.
            int frames = m.pieces[0] | (m.pieces[1] << 4);
            int seconds = m.pieces[2] | (m.pieces[3] << 4);
            int minutes = m.pieces[4] | (m.pieces[5] << 4);
            int hours = m.pieces[6] | ((m.pieces[7] & 1) << 4);
            int rate = (m.pieces[7] >> 1) & 3;
            std::fill(std::begin(m.pieces), std::end(m.pieces), uint8_t(0xff));
            // A complete time describes the frame two frames back.
            int32_t t = SmpteToUnits(hours, minutes, seconds, frames + 2, rate);
            if (m.lock_state == 0) {
                m.lock_state = 1;
                // A complete set spans two frames, hence the halving: a setting of 10 skips five
                // sets and locks on the sixth.
                m.skip = Sync().hooks.timecode_lock_in_frames / 2;
            }
            if (m.lock_state == 1 && m.skip-- > 0) return;
            if (m.lock_state != 3) {
                m.lock_state = 3;
                m.jumps = 0;
                m.last_time = m.expected = t;
                m.quarter_step = 20;
                mtc_relocate(s, t);
                // Another source can refuse the relocate above, so the song starts only if time
                // code is now the source.
                if (sync_of(s) == kSyncTimecode) {
                    SetSongByte(s, songhdr::kPlaying, 1);
                    KickEngine();
                }
                return;
            }
            if (locked_mtc) mtc_locked_time(s, m, t);
        } else if (locked_mtc) {
            // An incomplete set still moves the expected time on by one step, as the pieces in
            // between do. Eight steps of 20 make the 160 units between two complete times.
            m.expected += m.quarter_step;
        }
    } else if (locked_mtc) {
        m.expected += m.quarter_step;
    }
    if (m.lock_state != 3 || sync_of(s) != kSyncTimecode) return;
    m.dropout = kDropoutPasses;
    if (c.clock_mode && SongByte(s, songhdr::kPlaying)) {
        // Chase: SMPTE now and the position follow the expected time.
        c.smpte_now.store(m.expected);
        SetSongWord(s, songhdr::kSongPosition, smpte_position(s, m.expected));
        SongClockRebase(s, kSyncTimecode);
        KickEngine();
    }
}

// The multitask runner's pass runs in the tick, outside the input side's scope: the engine song.
void MtcDropoutStep() {
    song::SongArena* s = detail::EngineSong();
    MtcInputState& m = Sync().mtc;
    // A negative count is the idle state TimecodeStop leaves, so later passes do not repeat the
    // stop.
    if (!s || Engine().clock.clock_mode || sync_of(s) != kSyncTimecode || m.dropout < 0) return;
    // A refill of 160 is counted down by 160 passes, and the next one stops.
    if (m.dropout-- == 0) TimecodeStop();
}

void TimecodeStop() {
    song::SongArena* s = detail::EngineSong();
    MtcInputState& m = Sync().mtc;
    EngineNotices().external_stop.store(1);
    // Without a song, the stop flag, the hooks and the reader are still dealt with.
    if (s) {
        // As AutoSyncSource(0) on the input side: back to internal unless the source is fixed.
        if (!(SongByte(s, songhdr::kSyncOptions) & 2)) SetSongByte(s, songhdr::kSyncSource, 0);
        SetSongByte(s, songhdr::kPlaying, 0);
    }
    m.lock_state = 0;
    if (Sync().hooks.post_stop_jobs) Sync().hooks.post_stop_jobs();
    if (TickSteps().audio_stop_notice) TickSteps().audio_stop_notice();
    m.dropout = -1;
    m.quarter_step = 20;
    Engine().clock.timecode_interval.store(kFrameUnits);
    // Emptied so that pieces from before the stop cannot complete a set with later ones.
    std::fill(std::begin(m.pieces), std::end(m.pieces), uint8_t(0xff));
}

void UniversalRealtimeSysEx(InputParserState& S, song::SongArena* s, int data_bytes) {
    if (!(SongByte(s, songhdr::kSyncOptions) & 0x80)) return; // MMC reception off
    // Only the bytes that arrived: message[1..data_bytes].
    const uint8_t* m = S.message + 1;
    // n bounds the reads from m below, so a new field needs its own test against it.
    int n = std::min(data_bytes, 20);
    if (n < 3) return;
    uint8_t device = m[1];
    // Comes ahead of the device test, so this notice goes out whatever device the message names.
    if (n >= 4 && m[2] == 0x07 && m[3] == 0x40) notice(7, m, n);
    uint8_t mine = Sync().hooks.mmc_device;
    if (!(device == 0x7F || mine == 0x7F || device == mine)) return;
    Sync().last_realtime_type = 0xF1;
    bool mtc = sync_of(s) == kSyncTimecode;
    if (m[2] == 0x06) {
        int at = 3;
        for (int k = 0; k < 4 && at < n; ++k) {
            uint8_t cmd = m[at];
            int length = 1;
            switch (cmd) {
            case 0x01:
            case 0x02:
            case 0x03:
            case 0x04:
            case 0x05:
                // Transport commands are ignored while time code is the source; commands 0x06 and
                // 0x07 below are reported regardless.
                if (!mtc) notice(cmd == 0x01 ? 1 : cmd <= 0x03 ? 2 : cmd == 0x04 ? 3 : 4);
                break;
            case 0x06:
                notice(5);
                break;
            case 0x07:
                notice(6);
                break;
            case 0x40:
                if (at + 1 >= n) return;
                notice(7, m + at, std::min(n - at, 28));
                // The command and count bytes come on top of the count: a count of 6 makes 8 bytes
                // to step over.
                length = m[at + 1] + 2;
                break;
            case 0x44:
                // Locate: count 6, sub-command 1, then hh mm ss ff sf, all inside what arrived.
                if (at + 7 >= n) return;
                length = m[at + 1] + 2;
                if (m[at + 1] == 6 && m[at + 2] == 1 && !mtc) {
                    // The frame rate is the song's own; the mask takes the upper bits off the
                    // hours byte.
                    int type = int8_t(SongByte(s, songhdr::kFrameRate));
                    locate_to_smpte(s, SmpteToUnits(m[at + 3] & 31, m[at + 4], m[at + 5], m[at + 6], type));
                }
                break;
            default:
                break;
            }
            at += std::max(length, 1);
        }
        return;
    }
    if (m[2] == 0x01 && n >= 8 && m[3] == 0x01) {
        // A full time message does not move a song that is playing under an external source.
        if (SongByte(s, songhdr::kPlaying) && sync_of(s) != 0) return;
        // Here the rate comes from the hours byte: 61 hex is rate 3, hour 1.
        int type = (m[4] >> 5) & 3;
        locate_to_smpte(s, SmpteToUnits(m[4] & 31, m[5], m[6], m[7], type));
    }
}

} // namespace mizar::midi
