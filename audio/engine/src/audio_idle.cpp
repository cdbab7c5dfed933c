/*
 * Does the audio engine's periodic work on each idle pass, and parks and wakes the drivers around
 * application switches and drags. Requests wait in one shared state record (a stop countdown, a
 * single remote command, configuration push flags) until an idle pass takes them up. The way out
 * keeps what the pause returned, and the way back hands that value on to decide how playback
 * resumes. Links to the song and the interface are optional hooks.
 */
#include "audio/engine/audio_idle.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_service.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/sync_check.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "platform/core/clock.h"

namespace mizar::audio {

namespace {

constexpr const char* kAlertFilesMissing = "[1][% audio file(s) could not|be opened again:|@][Ok]";
constexpr uint32_t kArmedFlag = 8, kOverloadFlag = 0x1000;
constexpr uint32_t kMeterRefreshMs = 30;

AudioIdleHooks g_hooks;
AudioIdleState g_state;

// An unset hook answers with a value-initialised result, zero or false, so callers can ask without
// testing the pointer.
template <class F, class... A> auto Ask(F f, A... a) -> decltype(f(a...)) {
    return f ? f(a...) : decltype(f(a...))();
}

uint32_t Now() {
    // Without a hook, a tick is 16 ms of the microsecond clock.
    return g_hooks.tick_count ? g_hooks.tick_count() : uint32_t(platform::MicrosecondsNow() / 16000);
}

void Cursor(bool on) {
    if (g_hooks.wait_cursor) g_hooks.wait_cursor(on);
}

bool ReleaseInBackground() {
    if (g_hooks.release_in_background) return g_hooks.release_in_background();
    return (app::Preferences().bytes[prefs::kAudioFlags384] & 0x20) != 0;
}

void Blink() {
    uint32_t flags = 0;
    const bool recording = Ask(g_hooks.record_state) != 0;
    if (Ask(g_hooks.armed_count) > 0 && (!recording || g_state.blink_phase == 0)) flags = kArmedFlag;
    if (Ask(g_hooks.overloaded)) flags |= kOverloadFlag;
    const bool object = Ask(g_hooks.highlighted_object);
    // The signed difference keeps the wait right when the counter wraps: with the next blink at 5
    // and now at 0xFFFFFFFE it is -7, so the blink still waits.
    if ((flags == 0 && !object) || int32_t(Now() - g_state.next_blink) < 0) return;
    g_state.next_blink = Now() + kBlinkTicks;
    if (flags != 0) {
        ++g_state.blinks;
        if (g_hooks.blink) g_hooks.blink(flags);
    }
    // A highlighted object alone also turns the phase, though no blink is counted and the blink
    // hook is not called.
    g_state.blink_phase ^= 1;
}

} // namespace

AudioIdleHooks& AudioIdleHooksOf() {
    return g_hooks;
}
AudioIdleState& AudioIdleStateOf() {
    return g_state;
}
void AudioIdleReset() {
    g_state.switched_away = 0;
    g_state.suspended = 0;
    g_state.kept = 0;
    // -1 stands for no file, as 0 is a valid id here.
    g_state.external_edit_file = -1;
    g_state.remote_kind = g_state.remote_a = g_state.remote_b = 0;
    g_state.stop_countdown = 0;
    g_state.blink_phase = 0;
    g_state.next_blink = 0;
    g_state.idle_result = 0;
    g_state.config_push_flags = 0;
    g_state.delayed_stops = g_state.files_closed = g_state.files_reopened = g_state.blinks = 0;
}

// A v of 192 gives 960 ticks, which is 245760 units past bar 1; a negative v lands on bar 1
// itself.
int32_t RemotePositionToSong(int32_t v) {
    // 1/192 quarters to ticks; shifted into song units in 64 bits, so a large value clamps
    // instead of wrapping negative.
    const int64_t ticks = int64_t(v) * 960 / 192;
    int64_t position = std::max<int64_t>(ticks * 256, 0) + kBar1Position;
    const int32_t last = g_hooks.song_last_position ? g_hooks.song_last_position() : INT32_MAX;
    return int32_t(std::min<int64_t>(position, last));
}

void AudioDriversStopLater() {
    if (TransportLinkHooksOf().scrubbing && TransportLinkHooksOf().scrubbing()) return;
    // Idle passes outside recording count this down from 2 to 1 to 0, and the one that reaches 0
    // pauses streaming. A further request before then starts the count again.
    g_state.stop_countdown.store(2, std::memory_order_release);
}

// There is one slot, so a command queued before the previous one has run replaces it.
void AudioRemoteCommandQueue(int32_t kind, int32_t a, int32_t b) {
    g_state.remote_kind = kind;
    g_state.remote_a = a;
    g_state.remote_b = b;
}

void AudioRemoteCommandRun() {
    const int32_t kind = g_state.remote_kind;
    // Cleared before the checks, so a command runs at most once, and one that finds no song is
    // dropped and not retried.
    g_state.remote_kind = 0;
    if (!Ask(g_hooks.has_song) || kind < 1 || kind > 5) return;
    auto stop = [] {
        if (Ask(g_hooks.song_playing) && g_hooks.transport_stop) g_hooks.transport_stop();
    };
    switch (kind) {
    case 1:
        stop();
        break;
    case 2:
        if (g_hooks.transport_start) g_hooks.transport_start();
        break;
    case 3: {
        if (Ask(g_hooks.slaved)) break;
        // Must be read before the stop, which would otherwise hide that the song has to be started
        // again after the locate.
        const bool was = Ask(g_hooks.song_playing);
        stop();
        if (g_hooks.locate) g_hooks.locate(RemotePositionToSong(g_state.remote_a));
        if (was && g_hooks.transport_start) g_hooks.transport_start();
        break;
    }
    case 4:
        if (g_hooks.set_tempo) g_hooks.set_tempo(g_state.remote_a * 10);
        break;
    case 5:
        if (g_hooks.set_cycle)
            g_hooks.set_cycle(RemotePositionToSong(g_state.remote_a), RemotePositionToSong(g_state.remote_b));
        break;
    }
}

int32_t AudioIdle(bool full) {
    if (g_hooks.file_service) g_hooks.file_service();
    g_state.idle_result = 0;
    if (Ask(g_hooks.record_state) != 0) {
        if (full && g_hooks.record_pass_check) g_state.idle_result = g_hooks.record_pass_check();
    } else {
        // Recording holds the countdown where it is, so a delayed stop cannot pause the drivers in
        // the middle of a take.
        uint8_t n = g_state.stop_countdown.load(std::memory_order_acquire);
        if (n != 0) {
            g_state.stop_countdown.store(--n, std::memory_order_release);
            if (n == 0) {
                ++g_state.delayed_stops;
                AudioDriversPauseStreaming();
            }
        }
    }
    AudioRemoteCommandRun();
    AudioPendingLocateRun(60);
    if (g_hooks.sync_check)
        g_hooks.sync_check();
    else
        AudioSyncCheck();
    const uint32_t flags = g_state.config_push_flags | Ask(g_hooks.config_push_flags);
    if (full && flags != 0 && g_hooks.config_push) {
        // Cleared before the hook runs, so a push requested from inside it survives for the next
        // full pass. Passes that are not full leave the flags standing.
        g_state.config_push_flags = 0;
        g_hooks.config_push(flags);
    }
    if (g_hooks.played_levels) g_hooks.played_levels();
    Blink();
    // The strips' meters read what the last refresh took, once per update cycle while playing.
    const uint32_t now = platform::TickCount();
    if (Ask(g_hooks.engine_playing) && now - g_state.meters_refreshed >= kMeterRefreshMs) {
        g_state.meters_refreshed = now;
        AudioDriversRefreshMeters();
    }
    AudioDriversService(now);
    if (g_hooks.graphics_tick) g_hooks.graphics_tick();
    return g_state.idle_result;
}

// This flips the state and does not set it, so callers test bit 0 of suspended first. Both
// directions return the kept pause state, which matters only on the way back.
uint32_t AudioSuspendToggle(int) {
    // Parked while suspended: no driver is active, queries still reach the parked ones.
    g_state.suspended ^= 1;
    AudioDriversPark((g_state.suspended & 1) ? 0 : 1);
    return g_state.kept;
}

int32_t AudioEngineSwitch(bool away) {
    int32_t errors = 0;
    uint16_t state = g_state.switched_away;
    if (away) {
        // Stays 0 when the engine plays on or release is not wanted; the return then skips the
        // reopening below.
        state = 0;
        if (ReleaseInBackground() && !Ask(g_hooks.engine_playing)) {
            Cursor(true);
            const uint32_t paused = AudioEnginePause();
            // If the drivers are parked already, kept holds the state from that earlier pause and
            // must not be overwritten by this one.
            if (!(g_state.suspended & 1)) {
                errors |= AudioDriversSetEngineActive(0);
                g_state.kept = paused;
                AudioSuspendToggle(1);
            }
            g_state.files_closed += uint32_t(Ask(g_hooks.files_close));
            Cursor(false);
            state = 1;
        }
    } else {
        if (g_state.switched_away == 1) {
            Cursor(true);
            uint32_t kept = g_state.kept;
            if (g_state.suspended & 1) {
                // The reverse of leaving: the drivers are unparked first and made active after.
                // The push flag then has the next full idle pass send the configuration again.
                kept = AudioSuspendToggle(1);
                errors |= AudioDriversSetEngineActive(1);
                g_state.config_push_flags |= 1;
            }
            if (g_hooks.files_reopen) {
                const std::vector<std::string> missing = g_hooks.files_reopen();
                ++g_state.files_reopened;
                if (!missing.empty()) {
                    std::string names;
                    for (const std::string& n : missing)
                        names += (names.empty() ? "" : ", ") + n;
                    app::ShowAlertFormatted(1, kAlertFilesMissing, {int32_t(missing.size()), names.c_str()});
                }
            }
            // Resumes only after the files have been reopened, and after any alert about missing
            // ones.
            AudioEngineResume(kept);
            if (g_hooks.redraw_all) g_hooks.redraw_all(kMessageAudioBack);
            Cursor(false);
            state = 0;
        }
        // Runs on every return, even when nothing was released on leaving.
        if (g_state.external_edit_file >= 0 && g_hooks.external_edit_reopen)
            g_hooks.external_edit_reopen(g_state.external_edit_file);
        g_state.external_edit_file = -1;
        if (g_hooks.standby_files_check) g_hooks.standby_files_check();
    }
    g_state.switched_away = state;
    if (AudioDriverSlot* first = AudioDrivers().chain) AudioDriverReportError(first->family, errors);
    return errors;
}

void AudioSuspendForDrag() {
    if (g_state.suspended & 1) return;
    const uint32_t paused = AudioDriversPauseStreaming();
    // The streaming state goes in the high 16 bits and the side's in the low 16: 1 and 2 make
    // 0x00010002. The whole is nonzero if either half is.
    g_state.kept = paused << 16 | (AudioSideStop() & 0xFFFF);
    AudioSuspendToggle(0);
}

void AudioResumeAfterDrag() {
    if (!(g_state.suspended & 1)) return;
    const uint32_t state = AudioSuspendToggle(0);
    const TransportLinkHooks& link = TransportLinkHooksOf();
    // Playback restarts only if the song still plays and the pause kept something; otherwise the
    // engine is located, stopped, at the song's present position. The drivers are unparked before
    // either.
    if (link.song_playing && link.song_playing() && state != 0) {
        AudioWaitTickThenPosition();
        if (g_hooks.transport_start) g_hooks.transport_start();
    } else {
        AudioLocate(SongPositionNow(), kLocateStop);
    }
}

} // namespace mizar::audio
