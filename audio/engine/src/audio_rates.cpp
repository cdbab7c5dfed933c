/*
 * Encodes sample rates as 16-bit words, measures the rate the audio driver really runs at, and
 * publishes the measured rate and its ratio to the engine rate in g_rates. CalibrationSetUp
 * selects a preference word by rate and frame rate code, then either applies the measurement
 * stored there or puts CalibrationTick at the head of the timer hook. The tick counts down
 * periods, averages the driver position over them, stores an accepted result and later unhooks
 * itself. Setup has to run before the tick, because it fills the countdown, the reload value and
 * the word offset in g_calibration that the tick works from.
 */
#include "audio/engine/audio_rates.h"

#include <cstdlib>

#include "app/platform/preferences_block.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/tempo_map.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

AudioRateState g_rates;
AudioRateHooks g_hooks;
CalibrationState g_calibration;
std::atomic<MidiTimerHookFn> g_timer_hook{nullptr};

// Base rates of 1 to 48,000 Hz encode to 15,661 to 63,660, so these codes never wrap and 0 stays
// free to mean that nothing is stored.
constexpr int32_t kCodeBias = 15660;
constexpr int32_t kTolerancePercent = 4;

uint8_t* Prefs() {
    return app::Preferences().bytes;
}
uint16_t Word(uint32_t offset) {
    return platform::le16(Prefs() + offset);
}
void SetWord(uint32_t offset, uint16_t value) {
    platform::put_le16(Prefs() + offset, value);
}

// The limit is cut to whole Hz: at 44,100 and 4 percent it is 1,764, so 42,336 to 45,864 pass.
bool Within(int32_t reference, int32_t value, int32_t percent) {
    return std::llabs(int64_t(value) - reference) <= int64_t(reference) * percent / 100;
}

// A calibration word keeps no rate flags: it is read with the factor (1, 2 or 4) that puts it
// near the engine rate, or not at all (0) when none does, so a word measured above 48,000 Hz or
// one of a 96 kHz engine is not taken for a quarter or half of the rate.
int32_t WordRate(uint16_t word, int32_t engine) {
    if (word == 0 || engine <= 0) return 0;
    const int32_t base = AudioRateFromCode(word, nullptr);
    // A measured 48,010 Hz was halved and stored as 24,005 + 15,660 = 39,665. Factor 1 gives
    // 24,005, which is out of range for a 48,000 engine; factor 2 gives 48,010 and matches.
    for (int32_t factor : {1, 2, 4})
        if (base > 0 && Within(engine, base * factor, kTolerancePercent)) return base * factor;
    return 0;
}

// Answers 1 when a driver is streaming, -1 when drivers exist but none streams, and 0 when there
// is no driver.
int DriversState() {
    if (g_hooks.drivers != nullptr) return g_hooks.drivers();
    bool any = false;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr) continue;
        any = true;
        if (s->driver->IsStreaming() != 0) return 1;
    }
    return any ? -1 : 0;
}

// Only the first slot with a driver is asked. A negative position counts as a failed read, even if
// a later slot could answer.
bool FirstPosition(int32_t* samples) {
    if (g_hooks.position != nullptr) return g_hooks.position(samples);
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr) {
            *samples = s->driver->Position();
            return *samples >= 0;
        }
    return false;
}

// The ratio is taken against AudioEngineRate(), so a new engine rate has to be in place before
// this call.
void ApplyMeasured(int32_t measured) {
    g_rates.measured.store(measured);
    g_rates.ratio.store(AudioRateRatioOf(measured, AudioEngineRate()));
}

} // namespace

uint16_t AudioRateCode(int32_t rate, SongRateRecord* song) {
    // Old flags are cleared first, so a record last used at 96,000 (half flag, code 63,660) does
    // not double a later 44,100.
    if (song != nullptr) song->flags &= uint8_t(~(kRateHalf | kRateQuarter));
    int32_t r = rate;
    if (rate > 96000) {
        r = rate / 4;
        if (song != nullptr) song->flags |= kRateQuarter;
    } else if (rate > 48000) {
        r = rate / 2;
        if (song != nullptr) song->flags |= kRateHalf;
    }
    return uint16_t(uint32_t(r + kCodeBias) & 0xffff);
}

int32_t AudioRateFromCode(uint16_t code, const SongRateRecord* song) {
    // Every code the encoder makes is the rate plus the bias modulo 65,536; read as a signed
    // number plus 49,876 it would put rates below 17,108 Hz 65,536 too high.
    int32_t rate = int32_t(code) - kCodeBias;
    // The flags undo the encoder's division: 63,660 decodes to 48,000, and to 96,000 with the half
    // flag. Without a record the caller gets the base rate and has to find the factor itself.
    if (song != nullptr) {
        if (song->flags & kRateQuarter) rate *= 4;
        if (song->flags & kRateHalf) rate *= 2;
    }
    return rate;
}

bool AudioRateValid(int32_t rate) {
    return rate >= 1 && rate <= 192000;
}

uint32_t AudioRateRatioOf(int32_t measured, int32_t engine) {
    // A zero engine rate gets the marker value instead of a division by zero. Equal rates give
    // exactly kRateRatioUnit.
    if (engine == 0) return kRateRatioNone;
    return uint32_t(uint64_t(int64_t(measured) * kRateRatioUnit) / uint64_t(int64_t(engine)));
}

AudioRateState& AudioRates() {
    return g_rates;
}
int32_t AudioEngineRate() {
    return AudioDrivers().sample_rate;
}

EngineSongSwitch& AudioEngineSongSwitch() {
    static EngineSongSwitch s;
    return s;
}
uint32_t AudioRateRatio() {
    return g_rates.ratio.load(std::memory_order_relaxed);
}
AudioRateHooks& AudioRateHooksOf() {
    return g_hooks;
}
std::atomic<MidiTimerHookFn>& MidiTimerHook() {
    return g_timer_hook;
}
CalibrationState& Calibration() {
    return g_calibration;
}

int32_t SongAudioRate() {
    SongRateRecord* song = g_hooks.current_song != nullptr ? g_hooks.current_song() : nullptr;
    // Code 0 means the song has no stored rate.
    if (song == nullptr || song->engine_code == 0) return AudioLowestSupportedRate();
    return AudioRateFromCode(song->engine_code, song);
}

void SongAudioRateStore() {
    SongRateRecord* song = g_hooks.current_song != nullptr ? g_hooks.current_song() : nullptr;
    if (song == nullptr) return;
    song->engine_code = AudioRateCode(AudioEngineRate(), song);
    // The record is left out here because its flags belong to engine_code. With a 48,000 engine
    // measured at 48,010, passing it would set the half flag and make the engine code read as
    // 96,000.
    song->measured_code = AudioRateCode(g_rates.measured.load(), nullptr);
}

// The state goes to 0 first, so a tick that starts during the reset takes its exit branch and
// leaves the counters alone. The -1 values mean no start position and no finished period.
void CalibrationReset() {
    CalibrationState& c = g_calibration;
    c.state.store(0);
    c.start_sample = -1;
    c.steps = -1;
    c.countdown = 500;
}

// With force set, a usable stored word is measured again, provided the option bits allow measuring
// at all.
void CalibrationSetUp(int32_t rate, bool force) {
    using namespace calibration;
    CalibrationState& c = g_calibration;
    // Has to be read before sample_rate is overwritten below, or the sync offsets would never be
    // cleared.
    const bool changed = rate != AudioEngineRate();
    CalibrationReset();
    // Without the mark the table contents cannot be taken for measurements. Zeroed words read as
    // not yet measured.
    if (Word(kValidMark) != kValidValue) {
        // Bytes 374 to 377 once belonged to the tables too; they now hold the MIDI output and MTC
        // delays, so only the words themselves are cleared.
        for (int i = 0; i < 6; ++i) {
            SetWord(kWords44100 + 2 * i, 0);
            SetWord(kWords48000 + 2 * i, 0);
            SetWord(kWordsOther + 2 * i, 0);
        }
        SetWord(kValidMark, kValidValue);
    }
    const int song_code = g_hooks.midi_song_frame_rate != nullptr ? g_hooks.midi_song_frame_rate() : -1;
    // A missing hook or a code outside 0 to 5 falls back to 1, which keeps the offsets below
    // inside the six-word tables.
    const int code = song_code >= 0 && song_code <= 5 ? song_code : 1;
    g_rates.frame_rate_code = int16_t(code);

    AudioDrivers().sample_rate = rate;
    SampleTickScaleSetRate(rate);
    // Starts from the nominal rate, so the early returns below leave a ratio of exactly one unit.
    ApplyMeasured(rate);

    uint32_t word;
    if (rate == 44100) {
        word = kWords44100 + 2 * code;
    } else if (rate == 48000) {
        word = kWords48000 + 2 * code;
    } else {
        word = kWordsOther + 2 * code;
        // The other rates share one table, and a second table remembers the rate each word was
        // taken at. A word from 88,200 (code 59,760) is dropped when the engine moves to 96,000
        // (code 63,660).
        const uint16_t own = AudioRateCode(rate, nullptr);
        if (Word(kOtherRateCodes + 2 * code) != own) {
            SetWord(word, 0);
            SetWord(kOtherRateCodes + 2 * code, own);
        }
    }
    if (changed)
        for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
            if (s->driver != nullptr) s->sync_offset = 0;
    c.word_offset = word;

    const uint8_t options = Prefs()[kOptions];
    const int32_t stored = WordRate(Word(word), rate);
    // With bit 0x80 set a stored word is used but nothing is measured. With it clear, bit 0x40
    // keeps the nominal rate and skips both.
    if (!(options & 0x80)) {
        if (options & 0x40) return;
        if (stored == 0 || force) {
            g_rates.ratio.store(kRateRatioUnit);
            c.reload = 1000;
            const int drivers = DriversState();
            // Without a driver there is no position to measure, so the state stays 0 and no hook
            // is installed.
            if (drivers == 0) return;
            c.countdown = 1000;
            app::MarkPreferencesChanged();
            c.saved_hook = g_timer_hook.load();
            // A tick left from an earlier run must not be saved as its own successor, or it would
            // call itself without end.
            if (c.saved_hook == &CalibrationTick) c.saved_hook = nullptr;
            // The state is set before the hook goes in, since a tick that finds 0 removes itself.
            // Both 1 and -1 count as running.
            c.state.store(drivers > 0 ? 1 : -1);
            g_timer_hook.store(&CalibrationTick);
            return;
        }
    } else {
        c.state.store(0);
        if (stored == 0) return;
    }
    ApplyMeasured(stored);
}

void AudioRecalibrate(int32_t rate) {
    if (rate <= 0) rate = AudioEngineRate();
    // Rejected before the engine is paused, so the pause below is matched by its resume.
    if (!AudioRateValid(rate)) return;
    const uint32_t paused = AudioEnginePause();
    CalibrationSetUp(rate, false);
    AudioEngineResume(paused);
}

void CalibrationStore() {
    using namespace calibration;
    const int code = g_hooks.midi_song_frame_rate != nullptr ? g_hooks.midi_song_frame_rate() : -1;
    // Unlike the setup there is no fallback code here: without a valid song frame rate nothing is
    // stored.
    if (code < 0 || code > 5) return;
    const int32_t engine = AudioEngineRate();
    const uint32_t table = engine == 44100 ? kWords44100 : engine == 48000 ? kWords48000 : 0;
    if (table == 0) return;
    SetWord(table + 2 * code, AudioRateCode(g_rates.measured.load(), nullptr));
    app::MarkPreferencesChanged();
}

// With a reload of 1,000, steps at 2 and 400 left to count, the answer is 3 * 1,000 - 400 = 2,600.
// The first period, with steps still -1, is lead-in and counts as 0.
int32_t CalibrationProgress(int32_t* total) {
    const CalibrationState& c = g_calibration;
    if (total != nullptr) *total = c.reload * calibration::kSteps;
    if (c.steps < 0) return 0;
    return (c.steps + 1) * c.reload - c.countdown;
}

uint16_t CalibrationStoredWord() {
    return g_calibration.word_offset != 0 ? Word(g_calibration.word_offset) : 0;
}

void CalibrationAbort() {
    // The timer hook takes itself out at its next tick.
    g_calibration.state.store(0);
    g_rates.measured.store(AudioEngineRate());
}

void CalibrationTick() {
    CalibrationState& c = g_calibration;
    // The saved hook is called at the end on each path, so the hook that was there before keeps
    // running during calibration.
    const MidiTimerHookFn saved = c.saved_hook;
    if (c.state.load() == 0) {
        // Unhooks only while this function is still the head. If another hook was put in front,
        // the tick stays and just passes calls on.
        MidiTimerHookFn self = &CalibrationTick;
        g_timer_hook.compare_exchange_strong(self, saved);
    } else {
        // When double_rate answers true a tick counts for two, so a period of 1,000 takes 500
        // ticks.
        c.countdown -= int16_t(g_hooks.double_rate != nullptr && g_hooks.double_rate() ? 2 : 1);
        if (c.countdown <= 0) {
            c.countdown = c.reload;
            ++c.steps;
            int32_t position = 0;
            if (c.steps <= calibration::kSteps) {
                const bool read = FirstPosition(&position);
                // Until a position can be read the step is taken back, so steps counts the periods
                // since the start sample.
                if (c.start_sample < 0) {
                    if (read)
                        c.start_sample = position;
                    else
                        --c.steps;
                } else if (read && c.steps > 0) {
                    // Averages from the start, not from the last step: start 2,000 and position
                    // 134,300 after 3 steps give 44,100. A failed read keeps the previous
                    // estimate.
                    g_rates.measured.store((position - c.start_sample) / c.steps);
                }
            } else {
                // One period after the last measured step the run closes. The word and the ratio
                // change only if the result lies within 4 percent of the engine rate.
                c.state.store(0);
                const int32_t engine = AudioEngineRate();
                const int32_t measured = g_rates.measured.load();
                if (Within(engine, measured, kTolerancePercent)) {
                    if (c.word_offset != 0) SetWord(c.word_offset, AudioRateCode(measured, nullptr));
                    ApplyMeasured(measured);
                } else {
                    g_rates.measured.store(engine);
                }
            }
        }
    }
    if (saved != nullptr) saved();
}

// Rounds to the nearest sample, halves away from zero: 100 frames at 44,100 in a 48,000 engine are
// 108.84, so 109. Unusable rates return the count unchanged.
int64_t EngineSamplesOfFileFrames(int64_t frames, int32_t file_rate, int32_t engine_rate) {
    if (file_rate < 1 || engine_rate < 1 || file_rate == engine_rate) return frames;
    const int64_t n = frames * engine_rate;
    return (n >= 0 ? n + file_rate / 2 : n - file_rate / 2) / file_rate;
}

// Rounds down, also below zero: 109 samples give frame 100, and -1 sample gives frame -1 rather
// than 0.
int64_t FileFramesOfEngineSamples(int64_t samples, int32_t file_rate, int32_t engine_rate) {
    if (file_rate < 1 || engine_rate < 1 || file_rate == engine_rate) return samples;
    const int64_t n = samples * file_rate;
    return n >= 0 ? n / engine_rate : -((-n + engine_rate - 1) / engine_rate);
}

} // namespace mizar::audio
