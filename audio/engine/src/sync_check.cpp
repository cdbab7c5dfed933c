/*
 * Compares where the song clock stands with where the audio engine stands and corrects the drift
 * between them. AudioSyncCheck is called repeatedly; once next_check is due it makes one pass,
 * which reads both positions, measures them against a common reference and then either nudges the
 * song clock towards the audio or steers the drivers towards the song. Drift that persists becomes
 * a measured sample rate, which goes into the shared rates, in some cases after asking the user.
 * AudioRatesFollow hands the wanted rates kept in the slots to the drivers. The passes, the clock
 * and the window values share one state object.
 */
#include "audio/engine/sync_check.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/platform/alert.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/sample_rate_follower.h"
#include "audio/engine/tempo_map.h"
#include "platform/core/clock.h"

namespace mizar::audio {

namespace {

SyncCheckHooks g_hooks;
SyncCheckState g_state;
bool g_following = false;

constexpr const char* kAlertSame = "[1][Error while trying to|synchronize Audio and MIDI.|][Continue]";
// The rate goes in for % and two texts go in for the & marks; an empty second text leaves the
// alert with a single button.
constexpr const char* kAlertRate =
    "[1][Error while trying to|synchronize Audio and MIDI.|Sample Rate % recognized.|&][Continue&]";
constexpr const char* kConflictLine = "Check conflict between ^P and external device.";

// A hook that isn't installed answers no, so a question whose absence should count as yes has to
// test for null itself, as CheckPass does for device_clock.
bool Ask(bool (*f)()) {
    return f != nullptr && f();
}
// The result is above zero whatever the hook returns, because CheckPass multiplies its limits by
// it: with a step of 0 even a perfect match would count as drift.
int32_t Step() {
    const int32_t s = g_hooks.time_base_step != nullptr ? g_hooks.time_base_step() : 256;
    return s > 0 ? s : 256;
}
int32_t SongRate() {
    return g_hooks.song_rate != nullptr ? g_hooks.song_rate() : AudioDrivers().sample_rate;
}
uint8_t Preferences() {
    return g_hooks.sync_preferences != nullptr ? g_hooks.sync_preferences() : 0;
}
int32_t Advance() {
    return g_hooks.advance_song_clock != nullptr ? g_hooks.advance_song_clock() : 0;
}

// The first family of the chain that streams, and the mask of the other streaming families.
int LeadingFamily(uint32_t* others) {
    int leading = -1;
    *others = 0;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr || s->driver->IsStreaming() == 0) continue;
        if (leading < 0)
            leading = s->family;
        else
            *others |= s->family_bit;
    }
    return leading;
}

void Refresh();

// Abandons the current measurement and puts the next pass off by 500 ms. The alert budget, current
// rate, time unit, varispeed mask and last clock reading outlive it; without the saved budget the
// alerts already spent would be forgotten.
void Reset(int64_t now) {
    SyncCheckState& c = g_state;
    if (c.measuring) {
        const int32_t budget = c.alert_budget, rate = c.current_rate, unit = c.time_unit;
        const uint32_t varispeed = c.varispeed_mask;
        const int64_t clock = c.last_clock;
        c = SyncCheckState{};
        c.alert_budget = budget;
        c.current_rate = rate;
        c.time_unit = unit;
        c.varispeed_mask = varispeed;
        c.last_clock = clock;
        Refresh();
    }
    c.next_check = now + 500;
    c.status = -1;
}

// Sets the point from which later passes count their differences. The song and engine positions
// must describe the same moment, so a known transport start replaces both together. The engine
// position e still goes into last_engine, which CheckPass compares with its next reading to see
// whether the engine moved on.
void NewReference(int32_t p, int32_t e, int64_t t) {
    SyncCheckState& c = g_state;
    c.reference_song = c.last_song = p;
    c.reference_engine = c.last_engine = e;
    const AudioTransportState& ts = AudioTransportStateOf();
    if (ts.start_position != 0) {
        c.reference_song = ts.start_position;
        c.reference_engine = ts.engine_position_at_start;
    }
    c.reference_time = t;
    c.song_delta = c.engine_delta = c.last_difference = c.sign_run = c.corrections = 0;
    c.minimum_time = 30;
    c.measuring = true;
}

// Makes a measured rate current. Its ratio to the song's rate is a fraction in which 0xffffff
// means equal: 48,000 against 44,100 gives 48,000 * 16,777,215 / 44,100 = 18,260,914. A song rate
// of 0 has no ratio and gets kRateRatioNone. The time_base_set hook runs after both shared values
// are stored, so it can read the new ones. Preference bit 0x80 blocks all of this.
void Apply(int32_t measured) {
    SyncCheckState& c = g_state;
    if (Preferences() & 0x80) return;
    const int32_t song = SongRate();
    c.speed_factor = song == 0 ? int32_t(kRateRatioNone) : int32_t(int64_t(measured) * 0xffffff / song);
    AudioRates().measured.store(measured);
    AudioRates().ratio.store(uint32_t(c.speed_factor));
    if (g_hooks.time_base_set != nullptr) g_hooks.time_base_set();
    c.current_rate = measured;
    CalibrationStore();
}

// A persistent drift: the rate measured since the reference, snapped to 44,100 or 48,000 when
// within 1 % (measurement noise; 2 % would take 44,900 Hz for 44,100), offered to the user while
// the alert budget lasts.
void Measured(int64_t now, int32_t e, int64_t t) {
    SyncCheckState& c = g_state;
    const int64_t dt = t - c.reference_time;
    // A clock that went back gives no rate: start over.
    if (dt <= 0) {
        Reset(now);
        return;
    }
    // Time is in milliseconds, hence the 1000: 96,000 samples in 2,000 ms give 48,000 Hz.
    const int64_t measured = int64_t(e - c.reference_engine) * 1000 / dt;
    // Positions that wrapped or jumped give no rate a device could run at.
    if (!AudioRateValid(int32_t(std::clamp<int64_t>(measured, 0, INT32_MAX)))) {
        Reset(now);
        return;
    }
    int32_t rate = int32_t(measured);
    // One per cent of 44,100 is 441, so 43,659 to 44,541 becomes 44,100; for 48,000 the band is
    // 47,520 to 48,480. The bands don't meet, so the order of these two lines doesn't matter.
    if (AudioRateWithin(44100, rate, 1)) rate = 44100;
    if (AudioRateWithin(48000, rate, 1)) rate = 48000;
    c.measured_rate = rate;
    c.status = -1;
    const int32_t song = SongRate();
    // The device agrees with the song, so there is nothing to choose: the user is told while the
    // budget lasts, and the rate is applied only if it differs from the current one.
    if (rate == song) {
        if (c.alert_budget > 0) {
            app::ShowAlert(1, kAlertSame);
            --c.alert_budget;
        }
        if (rate == c.current_rate)
            Reset(now);
        else
            Apply(rate);
        return;
    }
    if (c.alert_budget <= 0) {
        Apply(rate);
        return;
    }
    // Six per cent of 44,100 is 2,646, so 44,900 is near and can be accepted, while 48,000 is not:
    // its alert names a conflict and offers no second button.
    const bool near = AudioRateWithin(song, rate, 6);
    const int answer =
        app::ShowAlertFormatted(1, kAlertRate, {rate, near ? "" : kConflictLine, near ? "|Accept" : ""});
    // Only answer 2 to a near rate goes on. Anything else drops the measurement and leaves the
    // budget as it was, so the same drift can ask again.
    if (!near || answer != 2) {
        Reset(now);
        return;
    }
    --c.alert_budget;
    if (g_hooks.transport_stop != nullptr) g_hooks.transport_stop();
    Apply(rate);
}

// Estimates how far the other streaming families run ahead of the leading one, at most once every
// 500 ms. Each reading is averaged with the old offset to damp jitter: from 0, a steady lead of
// 100 samples gives 50 after the first round and 75 after the second.
void Offsets(int leading, uint32_t others, int64_t now) {
    SyncCheckState& c = g_state;
    if (others == 0 || now < c.next_offsets) return;
    c.next_offsets = now + 500;
    for (int round = 0; round < 2; ++round) {
        // The leading position is read once per round, so a slow walk would compare positions from
        // different moments. Past 10 ms the rest of the round is left out, and the next round
        // reads the leading position again.
        const int64_t deadline = AudioSyncClockMs() + 10;
        const int32_t lead = AudioFamilyPosition(leading);
        for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
            if (s->driver == nullptr || !(others & s->family_bit)) continue;
            if (AudioSlotSyncMode(s) >= 4) {
                s->sync_offset = 0;
                continue;
            }
            s->sync_offset = (s->sync_offset - lead + s->driver->Position()) / 2;
            if (AudioSyncClockMs() > deadline) break;
        }
    }
}

void (*g_window_refresh)() = nullptr;

void Refresh() {
    if (g_window_refresh != nullptr) g_window_refresh();
}

} // namespace

// Returns the pointer itself by reference, so a callback is installed by assigning to the result
// and removed by assigning null.
void (*&AudioSyncWindowRefreshHook())() {
    return g_window_refresh;
}

// The first number is the code that AudioSyncWindowValue takes, the second the height that
// AudioSyncWindowHeight sums. A new field needs a case in AudioSyncWindowValue too, or it shows 0.
const std::vector<SyncWindowField>& AudioSyncFieldsInit() {
    static const std::vector<SyncWindowField> fields = {
        {0, 26, "APS:"},  {1, 16, "MPS:"},   {2, 16, "M-A:"},   {3, 16, "L.D:"},
        {4, 16, "H.D:"},  {5, 26, "APT:"},   {6, 16, "MPT:"},   {7, 16, "M-A:"},
        {8, 26, "CC1:"},  {9, 16, "cad:"},   {10, 26, "CC2:"},  {11, 16, "WC2:"},
        {12, 26, "CSR:"}, {13, 16, "nCSR:"}, {14, 16, "Time:"}, {19, 16, "Rep:"},
    };
    return fields;
}

// The fields add up to 306 and the fixed part is 32, so two drivers in the chain give 338 + 2 * 16
// = 370. The height has to be asked for again when the chain changes.
int AudioSyncWindowHeight() {
    int h = 16 + 16;
    for (const SyncWindowField& f : AudioSyncFieldsInit())
        h += f.height;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr) h += 16;
    return h;
}

// Code 2 is the only one that changes state: it widens lowest and highest, so codes 3 and 4 don't
// follow the difference unless 2 is asked for as well.
int64_t AudioSyncWindowValue(int code) {
    SyncCheckState& c = g_state;
    const int64_t audio = c.last_engine - c.reference_engine;
    const int64_t midi = SongSamplesBetween(c.reference_song, c.last_song);
    // Converting from the reference position lets tempo changes on the way count; the division by
    // 256 leaves whole ticks.
    const int64_t audio_ticks = SongTicksForSamples(c.reference_song, int32_t(audio)) / 256;
    const int64_t midi_ticks = int64_t(c.last_song - c.reference_song) / 256;
    switch (code) {
    case 0:
        return audio;
    case 1:
        return midi;
    case 2: {
        const int64_t d = midi - audio;
        // A reset or an inconsistent reading leaves status at -1, and a difference taken then
        // would widen the range with a value no pass has confirmed.
        if (c.status == 0 && c.reference_song > 0 && c.last_song > 0 && c.last_engine > 0) {
            if (d < c.lowest) c.lowest = int32_t(d);
            if (d > c.highest) c.highest = int32_t(d);
        }
        return d;
    }
    case 3:
        return c.lowest;
    case 4:
        return c.highest;
    case 5:
        return audio_ticks;
    case 6:
        return midi_ticks;
    case 7:
        return midi_ticks - audio_ticks;
    case 8:
        return c.corrections;
    case 9:
        return Step() / 256;
    case 10:
        return c.sign_run;
    case 11:
        return c.waits;
    case 12:
        return c.current_rate;
    case 13:
        return c.measured_rate;
    case 14:
        return c.last_clock - c.reference_time;
    case 19:
        return c.repeats;
    default:
        return 0;
    }
}

// 3,725,000 ms reads 1:02:05. Without a measurement, or with a clock behind the reference, the
// text is 0:00:00.
std::string AudioSyncTimeText() {
    const int64_t ms =
        std::max<int64_t>(0, g_state.measuring ? g_state.last_clock - g_state.reference_time : 0);
    const int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return text;
}

SyncCheckHooks& SyncCheckHooksOf() {
    return g_hooks;
}
SyncCheckState& SyncCheck() {
    return g_state;
}

// The percentage is taken of the reference, so swapping the two rates can change the answer. A
// value exactly on the bound counts as within, and the 64-bit arithmetic keeps extreme rates from
// overflowing.
bool AudioRateWithin(int32_t reference, int32_t value, int32_t percent) {
    return std::llabs(int64_t(value) - reference) <= std::llabs(int64_t(reference)) * percent / 100;
}

// Each call also stores its reading in last_clock, which the window values use as the present
// time. On the microsecond clock, chosen by preference bit 0x80, a reading below the last one
// makes a check due at once, because times measured across such a jump mean nothing.
int64_t AudioSyncClockMs() {
    SyncCheckState& c = g_state;
    if (Preferences() & 0x80) {
        const uint64_t us = g_hooks.us_clock != nullptr ? g_hooks.us_clock() : platform::MicrosecondsNow();
        const int64_t ms = int64_t(us / 1000);
        if (ms < c.last_clock) AudioSyncCheckReset();
        c.last_clock = ms;
        return ms;
    }
    const int64_t ms =
        g_hooks.ms_clock != nullptr ? int64_t(g_hooks.ms_clock()) : int64_t(platform::TickCount());
    c.last_clock = ms;
    return ms;
}

// Makes the next AudioSyncCheck run a pass without waiting. The reference stays, and CheckPass
// decides whether it still holds.
void AudioSyncCheckReset() {
    g_state.next_check = 0;
    g_state.status = -1;
}

namespace {
void CheckPass(int64_t now);
}

// Until next_check it does little more than read the clock, so it can be called often. A restart
// request skips the wait, so that the new reference is taken at once.
void AudioSyncCheck() {
    SyncCheckState& c = g_state;
    const int64_t now = AudioSyncClockMs();
    if (c.current_rate == 0) c.current_rate = SongRate();
    if (now < c.next_check && !c.restart) return;
    CheckPass(now);
    Refresh(); // after every pass
}

namespace {
void CheckPass(int64_t now) {
    SyncCheckState& c = g_state;
    // The engine_song_current and playing hooks must be installed and say yes; a missing
    // device_clock counts as yes, a missing recording_prepared or preview_active as no. Preference
    // bit 0x40 switches the check off.
    const bool works = Ask(g_hooks.engine_song_current) && Ask(g_hooks.playing) && !(Preferences() & 0x40) &&
                       AudioDriversRunningMask() != 0 && !Ask(g_hooks.recording_prepared) &&
                       (g_hooks.device_clock == nullptr || g_hooks.device_clock()) &&
                       !(AudioTransport().preview_active != nullptr && AudioTransport().preview_active());
    if (!works) {
        Reset(now);
        return;
    }
    if (c.restart) {
        c.restart = false;
        const int32_t e = AudioFamilyPosition(-1);
        NewReference(Advance(), e, now);
        return;
    }
    // A change of this word drops the pass but leaves next_check alone, so the very next call
    // tries again against the stored word.
    const uint32_t word = g_hooks.sync_state_word != nullptr ? g_hooks.sync_state_word() : 0;
    if (word != c.last_state_word) {
        c.last_state_word = word;
        return;
    }
    c.next_check = now + 250;
    c.status = 0;
    uint32_t others = 0;
    const int leading = LeadingFamily(&others);

    const int32_t step = Step();
    int32_t p1 = 0, e = 0;
    int64_t t = now;
    bool consistent = false;
    // The engine position is read between two readings of the song clock. If the song moved more
    // than the tolerated steps meanwhile, the positions can't be paired and are read again: with a
    // step of 256 and a tolerance of 1, going from 1,000 to 1,300 is rejected.
    for (int attempt = 0; attempt < 5 && !consistent; ++attempt) {
        const int32_t p0 = Advance();
        e = AudioFamilyPosition(leading);
        t = AudioSyncClockMs();
        p1 = Advance();
        consistent = p1 - p0 <= c.tolerance * step;
    }
    // Failing five times widens the tolerance by one, up to 5, and leaves the check due at once,
    // so a slow system settles for a coarser reading instead of never comparing.
    if (!consistent) {
        ++c.repeats;
        c.status = -1;
        c.tolerance = std::min(c.tolerance + 1, 5);
        c.next_check = now;
        return;
    }
    const int32_t mode = g_hooks.mode_word != nullptr ? g_hooks.mode_word() : 0;
    // An engine that didn't advance has stopped or jumped back, and differences from the old
    // reference would be false. A nonzero mode also takes a new reference, so nothing is corrected
    // while it lasts.
    if (!c.measuring || mode != 0 || e <= c.last_engine) {
        NewReference(p1, e, t);
        return;
    }
    c.last_engine = e;
    c.last_song = p1;
    c.song_delta = p1 - c.reference_song;
    c.engine_delta = e - c.reference_engine;
    const uint8_t flags = g_hooks.sync_flags != nullptr ? g_hooks.sync_flags() : 0;
    // With none of these bits set the audio leads and the song clock is nudged. Otherwise the song
    // is left alone and the drivers are adapted to it.
    if ((flags & 0x19) == 0) {
        const int32_t expected = SongTicksForSamples(c.reference_song, c.engine_delta);
        const int32_t diff = c.song_delta - expected;
        // With a step of 256, differences below 512 are tolerated and those above 65,536, or 256
        // ticks, count as big.
        const int32_t tol = 2 * step, big = 256 * step;
        if (std::abs(diff) < tol) {
            c.last_difference = c.sign_run = 0;
        } else {
            c.next_check = now + 50;
            ++c.corrections;
            // A song 700 ahead moves back by one step, a song 700 behind moves forward by one. One
            // small step per pass lets the song glide into place instead of jumping.
            if (g_hooks.nudge != nullptr) g_hooks.nudge(diff >= tol ? -step : step);
            // The run counts corrections in one direction. A tolerated pass sets last_difference
            // to 0, so the next run starts again at 1.
            const bool same = (diff > 0) == (c.last_difference > 0) && c.last_difference != 0;
            c.sign_run = same ? c.sign_run + 1 : 1;
            c.last_difference = diff;
            if (std::abs(diff) > big) {
                // Twenty corrections in one direction that still leave a big gap show that nudging
                // can't close it, so the rate itself is measured. Below that count the pass ends
                // here, which keeps a big gap out of the offsets and the rate further down.
                if (c.sign_run >= 20) {
                    Measured(now, e, t);
                    return;
                }
                c.next_check = now + 50;
                ++c.waits;
                return;
            }
        }
        Offsets(leading, others, now);
    } else {
        if (!Ask(g_hooks.locked)) return;
        c.next_check = now + c.time_unit;
        for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
            if (s->driver == nullptr) continue;
            const int m = AudioSlotSyncMode(s);
            if (m == 1 && (flags & 0x18) != 0 && s->rate_follower != nullptr) {
                // The follower reads both times in milliseconds: the device's first, then the
                // song's, so a device ahead of the song is asked for a lower rate.
                const int64_t per_second =
                    std::max<int32_t>(s->rate_set > 0 ? s->rate_set : AudioDrivers().sample_rate, 1);
                const int64_t expected = SongSamplesBetween(c.reference_song, c.last_song);
                const int64_t device = int64_t(s->driver->Position()) - c.reference_engine;
                MtcRatePair pair;
                const bool with_pair = g_hooks.mtc_rate_pair != nullptr && g_hooks.mtc_rate_pair(&pair);
                const int32_t rate = SampleRateFollowerUpdate(
                    int32_t(device * 1000 / per_second), int32_t(expected * 1000 / per_second),
                    s->rate_follower.get(), with_pair ? &pair : nullptr);
                if (rate != s->wanted_rate && AudioSlotSetRate(s, rate) == 0) {
                    s->wanted_rate = rate;
                    c.measured_rate = rate;
                    c.next_check = now + 350;
                }
                s->sync_offset = 0;
            } else if ((m == 2 || m == 3) && (others & s->family_bit)) {
                const int32_t position = s->driver->Position();
                s->sync_offset = position - c.engine_delta;
                // This is the rate at which the device would have kept pace with the leading
                // engine: set to 44,100 and at position 44,200 where 44,100 was due, it wants
                // 44,100 * 44,100 / 44,200 = 44,000. Position 0 would divide by zero. For mode 2,
                // AudioRatesFollow passes the result on.
                s->wanted_rate = position == 0 ? int32_t(kNoFitTempo)
                                               : int32_t(int64_t(s->rate_set) * c.engine_delta / position);
            } else {
                s->sync_offset = 0;
            }
        }
    }
    // The rate measured over the steady passes, once long enough and near the song's.
    const int64_t dt = t - c.reference_time;
    if (dt >= 1) {
        const int32_t rate = int32_t(int64_t(c.last_engine - c.reference_engine) * 1000 / dt);
        const int32_t previous = c.measured_rate;
        c.measured_rate = rate;
        // The rate must be new, measured for minimum_time units (30 units are 30 s if time_unit is
        // 1,000) and within 6 % of the song's. If it moved since the last stored value it must
        // also be confirmed.
        if (rate != c.current_rate && dt >= int64_t(c.minimum_time) * c.time_unit &&
            !(rate != previous && !Ask(g_hooks.confirmed)) && AudioRateWithin(SongRate(), rate, 6))
            Apply(rate);
    }
}
} // namespace

// The lowest sync mode wins, and the earlier driver keeps a tie. Modes from 7 up can't lead; if no
// driver qualifies the result is 0.
int AudioSyncMasterFamily() {
    int best = -1, family = 0;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr) continue;
        const int m = AudioSlotSyncMode(s);
        if (m >= 7) continue;
        if (best < 0 || m < best) {
            best = m;
            family = s->family;
        }
    }
    return family;
}

// The driver takes an offset from the song's rate, not a rate: 44,150 against 44,100 sends 50. A
// result of 0 also covers the cases where nothing is sent, such as a slot without rate offsets or
// the rate that was sent last.
int32_t AudioSlotSetRate(AudioDriverSlot* s, int32_t rate) {
    if (s == nullptr || s->driver == nullptr || !(s->slot_flags & kSlotRateOffsets) || rate < 1) return 0;
    if (rate == s->last_offset_rate) return 0;
    s->last_offset_rate = rate;
    return s->driver->SetRateOffset(rate - SongRate());
}

// Keeps rate_set in step with the driver, because CheckPass converts positions to time with it; a
// rate set on the driver alone would skew that.
int32_t AudioSlotSetSampleRate(AudioDriverSlot* s, int32_t rate) {
    if (s == nullptr || s->driver == nullptr || rate < 1) return 0;
    const int32_t r = s->driver->SetSampleRate(rate);
    s->rate_set = rate;
    return r;
}

void AudioRatesFollow() {
    // Keeps a driver call that leads back here from starting a second walk over the chain.
    if (g_following) return;
    g_following = true;
    const int32_t song = SongRate();
    const uint8_t flags = g_hooks.sync_flags != nullptr ? g_hooks.sync_flags() : 0;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr) continue;
        if ((flags & 0x18) == 0) {
            AudioSlotSetRate(s, song);
            continue;
        }
        const int m = AudioSlotSyncMode(s);
        // For a song at 44,100 the limits are 39,690 and 48,510; a wanted rate outside them, such
        // as 0, falls back to the song's.
        if (!AudioRateWithin(song, s->wanted_rate, 10)) s->wanted_rate = song;
        if (m == 1) {
            AudioSlotSetRate(s, s->wanted_rate);
        } else if (m == 2 && s->wanted_rate != song) {
            // A device that takes any rate is given a real sample rate. One that takes only
            // offsets gets the difference, and rate_set is updated here because AudioSlotSetRate
            // doesn't touch it.
            if (s->slot_flags & kSlotAnyRate) {
                AudioDriverReportError(s->family, AudioSlotSetSampleRate(s, s->wanted_rate));
            } else if (s->slot_flags & kSlotRateOffsets) {
                AudioSlotSetRate(s, s->wanted_rate);
                s->rate_set = s->wanted_rate;
            }
        }
    }
    g_following = false;
}

uint32_t AudioDriversVarispeedMask(int family) {
    uint32_t mask = 0;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr && (family < 0 || s->family == family) && s->driver->Query(21) != 0)
            mask |= s->family_bit;
    return mask;
}

uint32_t AudioDriversRateOffsetMask(int family) {
    uint32_t mask = 0;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr && (family < 0 || s->family == family) && (s->slot_flags & kSlotRateOffsets))
            mask |= s->family_bit;
    return mask;
}

int32_t AudioDriversPitchFactor() {
    return 0x40000000;
}

// The factor is fixed-point with 0x40000000 as 1: at 44,100 a factor of 0x44000000, or 17/16,
// gives 46,856 - 44,100 = 2,756. A failing driver doesn't stop the others, but the result is then
// -1 instead of the mask of families reached.
int32_t AudioDriversApplyPitch(int32_t factor) {
    const uint32_t mask = AudioDriversRateOffsetMask(-1) | AudioDriversVarispeedMask(-1);
    const int32_t song = SongRate();
    const int32_t offset = int32_t(int64_t(song) * factor / 0x40000000 - song);
    uint32_t done = 0;
    bool failed = false;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr || !(mask & s->family_bit)) continue;
        const int32_t r = s->driver->SetRateOffset(offset);
        if (r != 0) {
            AudioDriverReportError(s->family, r);
            failed = true;
        }
        done |= s->family_bit;
    }
    return failed ? -1 : int32_t(done);
}

int32_t AudioFamilySetVarispeed(int family, int which, int channel, bool on) {
    AudioDriverSlot* s = AudioDriverSlotByFamily(family);
    if (s == nullptr || s->driver == nullptr || which < 0 ||
        !(AudioDriversVarispeedMask(family) & s->family_bit))
        return -1;
    bool has_channel = false;
    for (AudioChannelState* c = s->lists[0]; c != nullptr; c = c->next)
        if (c->index == channel) has_channel = true;
    if (!has_channel) return -1;
    // An offset left over from following a rate is cleared before varispeed is switched. The
    // stored rate changes with it, or AudioSlotSetRate would take the old offset as still in
    // force.
    if (s->last_offset_rate != 0 && s->last_offset_rate != SongRate()) {
        s->last_offset_rate = SongRate();
        s->driver->SetRateOffset(0);
    }
    const int32_t r = s->driver->SetVarispeed(on ? 1 : 0);
    AudioDriverReportError(family, r);
    // Clearing the bit first means it ends up set only after a successful switch-on.
    g_state.varispeed_mask &= ~s->family_bit;
    if (r == 0 && on) g_state.varispeed_mask |= s->family_bit;
    return r == 0 ? 1 : -1;
}

} // namespace mizar::audio
