/*
 * Turns taps into tempo changes and playback starts. The first tap opens a count-in, or starts
 * following at once when none is set; when the count is complete, the average spacing gives the
 * tempo and playback starts. Later taps are compared with a step grid, and their distance from it
 * shifts the tempo within a limit. Progress sits in one shared state, the settings are read again
 * from the header at each tap, and clock, position and tempo are reached through host callbacks.
 */
#include "midifunctions/tempo_interpreter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "midifunctions/reclock.h"

namespace mizar::midifunctions {

namespace {

constexpr uint32_t kCountInGapMs = 3000;
constexpr int32_t kLowestCountInTempo = 50000; // 5 bpm: a slower count-in is no tempo
// Tempos are in ten-thousandths of a bpm, so this is 999.9999 bpm.
constexpr int32_t kHighestTempo = 9999999;

constexpr uint8_t kStoredMark = 0xA5;
constexpr uint8_t kMostMaxChange = 250;

TempoInterpreterState g_state;
TempoInterpreterHost g_host;

int32_t step_position(const TempoInterpreterSettings& s) {
    return kReclockStepTicks[s.tap_step < 15 ? s.tap_step : 3] * kReclockTick;
}

// Single relaxed atomic bytes let threads share the header without a data race, but set no order
// between bytes.
uint8_t load(const uint8_t* header, uint32_t at) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(header[kInterpreterHeader + at]))
        .load(std::memory_order_relaxed);
}
void store(uint8_t* header, uint32_t at, uint8_t value) {
    std::atomic_ref<uint8_t>(header[kInterpreterHeader + at]).store(value, std::memory_order_relaxed);
}

// The opening tap is not subtracted from the count: a count-in of 4 takes five taps, which span
// four steps.
void start_count_in(uint32_t now, const TempoInterpreterSettings& s) {
    g_state.first_tap_ms = now;
    g_state.deadline_ms = now + kCountInGapMs;
    g_state.count_left = s.count_in;
}

void start_running(int32_t position) {
    g_state.running = true;
    g_state.count_left = 0;
    g_state.reference = position;
    // -1 means that no step is expected, so the next tap is matched by its own position.
    g_state.expected = -1;
    g_state.offset = 0;
}

} // namespace

TempoInterpreterSettings LoadInterpreterSettings(const uint8_t* header) {
    TempoInterpreterSettings s;
    if (!header) return s;
    // The indicators are the last tap's, whether or not the settings were ever stored.
    s.pre = load(header, 7), s.post = load(header, 8);
    // Without the mark the bytes were never written as settings, and the defaults stand.
    if (load(header, 9) != kStoredMark) return s;
    s.tap_step = load(header, 0) < 15 ? load(header, 0) : s.tap_step;
    s.window_ticks = load(header, 1) | load(header, 2) << 8;
    s.response = load(header, 3);
    s.max_change = std::min(load(header, 4), kMostMaxChange);
    s.count_in = load(header, 5);
    s.options = load(header, 6) & (kInterpreterSmoothing | kInterpreterRecording);
    return s;
}

void StoreInterpreterSettings(uint8_t* header, const TempoInterpreterSettings& s) {
    if (!header) return;
    store(header, 0, s.tap_step < 15 ? s.tap_step : TempoInterpreterSettings{}.tap_step);
    const int32_t window = std::clamp<int32_t>(s.window_ticks, 0, 0xFFFF);
    store(header, 1, uint8_t(window)), store(header, 2, uint8_t(window >> 8));
    store(header, 3, s.response);
    store(header, 4, std::min(s.max_change, kMostMaxChange));
    store(header, 5, s.count_in);
    store(header, 6, s.options);
    // Written last, after the settings it vouches for.
    store(header, 9, kStoredMark);
}

TempoInterpreterState& InterpreterState() {
    return g_state;
}
TempoInterpreterHost& InterpreterHost() {
    return g_host;
}

void ResetTempoInterpreter() {
    g_state = {};
}

// Returns 0 for no usable tempo. Without tempo_for, 4 taps of 960 ticks in 2000 ms give 1200000,
// which is 120 bpm.
int32_t CountInTempo(int taps, int32_t step_ticks, int64_t ms, int32_t (*tempo_for)(int64_t, int64_t)) {
    // Two taps in one millisecond give no tempo (it would divide by zero).
    if (taps <= 0 || ms <= 0) return 0;
    const int64_t ticks = int64_t(taps) * step_ticks;
    const int64_t tempo = tempo_for ? tempo_for(ticks, ms) : ticks * 60000LL * 10000 / (960LL * ms);
    return tempo > kLowestCountInTempo && tempo <= kHighestTempo ? int32_t(tempo) : 0;
}

void TempoInterpreterTap(int velocity) {
    if (velocity == 0) return;
    const TempoInterpreterHost& h = g_host;
    uint8_t* header = h.header ? h.header() : nullptr;
    if (!h.now_ms || !h.position || !header) return;
    const uint32_t now = h.now_ms();
    const int32_t position = h.position();
    const TempoInterpreterSettings s = LoadInterpreterSettings(header);
    const bool record = s.options & kInterpreterRecording;

    if (g_state.count_left > 0) {
        if (s.count_in == 0) {
            // The count-in was switched off midway, so this tap falls through to the normal
            // handling below.
            g_state.count_left = 0;
        } else if (now - g_state.deadline_ms > 0x7fffffffu) { // within the gap after the last tap
            g_state.deadline_ms = now + kCountInGapMs;
            if (--g_state.count_left == 0) {
                const int32_t tempo =
                    CountInTempo(s.count_in, kReclockStepTicks[s.tap_step < 15 ? s.tap_step : 3],
                                 int64_t(now - g_state.first_tap_ms), h.tempo_for);
                // A tempo of 0 leaves the old one, but playback starts anyway.
                if (tempo && h.set_tempo) h.set_tempo(tempo, record);
                if (h.start_playback) h.start_playback();
                start_running(position);
            }
            return;
        } else {
            start_count_in(now, s);
            return;
        }
    }
    if (g_state.running) {
        const int32_t step = step_position(s);
        const bool windowed = s.window_ticks > 0;
        // Without a window each tap stands for the next step, however far off it falls.
        const int32_t reference = (!windowed && g_state.expected >= 0) ? g_state.expected : position;
        // Rounds to the nearest multiple of the step.
        const int64_t grid = (int64_t(reference) + step / 2) / step * step;
        const int64_t d = grid - g_state.offset - position;
        // Stored before the window test, so ignored taps also update the indicators.
        store(header, 7, d < 0 ? 0 : kTapBeforeGrid);
        store(header, 8, d < 0 ? kTapAfterGrid : 0);
        if (windowed) {
            if (std::llabs(grid - position) >= int64_t(s.window_ticks) * kReclockTick) return;
            if (!(s.options & kInterpreterSmoothing)) g_state.reference = int32_t(grid);
            g_state.expected = -1;
        } else {
            g_state.reference = int32_t(grid);
            // One tick short of the next step, which rounding then takes up to that step.
            g_state.expected = int32_t(grid + step - kReclockTick);
        }
        // In 64 bits: a large response shifts past 32.
        const int64_t limit = int64_t(s.max_change) * 1000;
        // A tap ahead of the grid raises the tempo and a late one lowers it. With response 3, ten
        // ticks give 10 * 128 = 1280, or 0.128 bpm; a max_change of 25 limits the shift to 2.5
        // bpm.
        const int64_t correction = std::clamp<int64_t>(
            (d / kReclockTick) * (int64_t(1) << std::min(s.response + 4, 40)), -limit, limit);
        const int64_t tempo = (h.tempo ? h.tempo() : 1200000) + correction;
        if (h.set_tempo) h.set_tempo(int32_t(std::clamp<int64_t>(tempo, 1, kHighestTempo)), record);
        return;
    }
    if (s.count_in > 0) {
        start_count_in(now, s);
        return;
    }
    if (h.rebase_clock) h.rebase_clock();
    start_running(position);
}

// The value is in tenths: 25 gives "2.5", and anything above 250 gives "25.0".
const char* MaxTempoChangeText(uint8_t value, char out[8]) {
    value = std::min<uint8_t>(value, 250);
    std::snprintf(out, 8, "%d.%d", value / 10, value % 10);
    return out;
}

} // namespace mizar::midifunctions
