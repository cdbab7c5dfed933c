/*
 * Keeps the audio drivers in step with the song position when it starts, jumps or is moved.
 * Requests are parked in g_link.pending_position, and AudioPendingLocateRun carries them out once
 * they have rested for a given delay. AudioLocate does the actual stop, reorganisation and start,
 * while AudioPrerollStart uses it to prepare a point ahead of a running song and join there. The
 * surroundings are reached through g_hooks, whose entries may be unset.
 */
#include "audio/engine/transport_link.h"

#include <algorithm>

#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/tempo_map.h"
#include "platform/core/clock.h"

namespace mizar::audio {

namespace {

TransportLinkHooks g_hooks;
TransportLinkState g_link;

// An unset hook answers with the zero value of its return type, so without hooks the song counts
// as not playing, not synchronised and not recording.
template <class F, class... A> auto Ask(F f, A... a) -> decltype(f(a...)) {
    return f ? f(a...) : decltype(f(a...))();
}

uint32_t Now() {
    // Without a hook one tick is 16 ms, so the 60 ticks used further down are about 960 ms.
    return g_hooks.tick_count ? g_hooks.tick_count() : uint32_t(platform::MicrosecondsNow() / 16000);
}

void Nap() {
    if (g_hooks.sleep)
        g_hooks.sleep();
    else
        platform::SleepMilliseconds(1);
}

bool Playing() {
    return Ask(g_hooks.song_playing);
}
bool Synchronised() {
    return Ask(g_hooks.synchronised);
}
bool Scrubbing() {
    return Ask(g_hooks.scrubbing);
}
int32_t RecordState() {
    return Ask(g_hooks.record_state);
}

// Waits while `keep` holds, at most the bound, sleeping inside.
template <class F> bool BoundedWait(F keep) {
    const uint32_t start = Now();
    while (keep()) {
        // Unsigned subtraction stays correct when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ticks.
        if (Now() - start >= kWaitLimitTicks) return false;
        Nap();
    }
    return true;
}

int32_t ResumeRoutine() {
    return AudioDriversResumeStreaming();
}

// Leaves the resuming to the tick, which gets the position and the routine to call. Without that
// hook streaming resumes immediately.
void HandToTick(int32_t position) {
    if (g_hooks.tick_pending)
        g_hooks.tick_pending(position, ResumeRoutine);
    else
        AudioDriversResumeStreaming();
}

int32_t EngineSamplesBetween(int32_t a, int32_t b) {
    SingleTempoMap scratch;
    const PlaySegmentHooks& h = PlaySegmentHooksOf();
    const TempoMap map = h.engine_tempo_map ? h.engine_tempo_map(&scratch) : CurrentTempoMap(&scratch);
    return TempoMapSamplesBetween(a, b, map);
}

} // namespace

TransportLinkHooks& TransportLinkHooksOf() {
    return g_hooks;
}
TransportLinkState& TransportLink() {
    return g_link;
}
void TransportLinkReset() {
    g_link.pending_position = 0;
    g_link.pending_time = 0;
    // No position from 0 up equals -1, so the first locate after a reset is not taken for a
    // repeat.
    g_link.last_located = -1;
    g_link.nesting = 0;
    g_link.preroll = kPrerollFirst;
    g_link.pass_count = 0;
    g_link.update_word = 0;
    g_link.sample_counter_growth = 0;
    g_link.marker_jump = 0;
    g_link.cycle_record = 0;
    g_link.preview_restart = false;
    g_link.preview_restart_time = 0;
    g_link.forced_locate = false;
    g_link.do_not_finish = 0;
    g_link.stops = g_link.starts = g_link.preroll_giveups = 0;
}

int32_t SongPositionNow() {
    if (g_hooks.song_position) return g_hooks.song_position();
    const AudioTransportHooks& t = AudioTransport();
    if (!(t.has_song && t.has_song()) || !t.song_position) return kBar1Position;
    return t.song_position();
}

bool AudioWaitTickRuns() {
    return BoundedWait([] { return !Ask(g_hooks.tick_running); });
}

// The position is returned even if the tick was still running when the wait reached its limit.
int32_t AudioWaitTickThenPosition() {
    BoundedWait([] { return Ask(g_hooks.tick_running); });
    return SongPositionNow();
}

void AudioWaitCycleStart() {
    BoundedWait(
        [] { return Ask(g_hooks.tick_running) && SongPositionNow() <= Ask(g_hooks.left_locator) + 3840; });
}

// Collects the family bits of drivers with at least one changed playlist. The first changed
// channel settles it for a driver, so its remaining channels are skipped.
uint32_t AudioFamiliesChanged() {
    uint32_t mask = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next)
        for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next)
            if (AudioChannelPlayback(c) != nullptr && ChannelPlaylistChanged(c) != 0) {
                mask |= s->family_bit;
                break;
            }
    return mask;
}

// Strict accepts exactly 160; otherwise 81 to 319 will do.
bool AudioSyncLocked(bool strict) {
    const int32_t v = Ask(g_hooks.sync_lock_value);
    return v == 160 || (!strict && v > 80 && v < 320);
}

uint32_t AudioSideStop() {
    // A standby waiting for its punch-in stays: the stop must not finish its files.
    if (Ask(g_hooks.punch_state) != 0 && RecordState() < 0) {
        g_link.do_not_finish = 1;
        if (g_hooks.standby_stop_keep) g_hooks.standby_stop_keep();
    }
    ++g_link.stops;
    const uint32_t mask = AudioDriversStop();
    g_link.do_not_finish = 0;
    return mask;
}

// Moves the drivers to a position and then, depending on the mode, stops, prepares or resumes
// them. Streaming is paused first in every mode. A result of 0 means that the recording side
// refused; the drivers have been started by then but are not resumed.
int32_t AudioLocate(int32_t position, uint16_t mode) {
    ++g_link.nesting;
    const bool positive = mode != kLocateStop && mode < 0x8000;
    const bool punch_pending = Ask(g_hooks.punch_in_pending);
    // With a punch-in pending, playback is prepared at the punch-in start instead of the requested
    // position.
    const int32_t target = punch_pending && positive ? Ask(g_hooks.punch_in_start) : position;
    g_link.preview_restart = false;
    if (g_hooks.audio_window_refresh) g_hooks.audio_window_refresh();
    AudioDriversPauseStreaming();
    int need = 0;
    if (mode != kLocateStop) {
        g_link.pending_position = 0;
        // Bit 0 asks for a real relocation. If the drivers already stand at the target and no
        // fades are missing, the stop and start are spared and streaming merely resumes.
        if (target != g_link.last_located || Ask(g_hooks.missing_fades) != 0) need = 1;
    }
    if (mode != kLocateStop && Ask(g_hooks.punch_on_the_fly) && RecordState() == 0 &&
        Ask(g_hooks.punch_state) == 0 && Ask(g_hooks.any_armed) && Ask(g_hooks.current_track_channel) >= 0 &&
        !Ask(g_hooks.replace_cycle))
        need |= 2;
    int32_t result = 1;
    // kLocateStop sets neither bit, so it always takes this branch.
    if (need == 0) {
        if (mode == kLocateStop) {
            ++g_link.stops;
            AudioDriversStop();
            if (auto follow = AudioTransport().rate_follow_source) follow();
        }
    } else {
        AudioSideStop();
        AudioOrganizeBeforePlay();
        if (Ask(g_hooks.missing_fades) != 0 && g_hooks.update_fades) g_hooks.update_fades();
        AudioDriversSetPositionBase(0);
        g_link.pass_count = 0;
        if (need & 2) {
            result = Ask(g_hooks.punch_standby_start, target);
            g_link.cycle_record = 0;
        } else if (RecordState() > 0 && g_hooks.record_rearm) {
            result = g_hooks.record_rearm(target);
        }
        AudioTransportState& t = AudioTransportStateOf();
        t.start_position = target;
        // True only while AudioDriversStart runs, and start_position is set beforehand so that it
        // is in place during the start.
        t.locate_running = true;
        ++g_link.starts;
        AudioDriversStart();
        t.locate_running = false;
        g_link.last_located = target;
        // Cleared a second time, which drops a request parked while the drivers were stopped and
        // started.
        g_link.pending_position = 0;
    }
    AudioTransportStateOf().pending_locate = -1;
    --g_link.nesting;
    if (mode == kLocateStop) return result;
    if (result == 0) return 0;
    if (mode == kLocatePlay) {
        if (punch_pending) {
            AudioDriversPrepare(0);
            HandToTick(target);
        } else {
            AudioDriversResumeStreaming();
        }
    } else if (mode == kLocatePrepare) {
        AudioDriversPrepare(0);
    }
    return result;
}

// Parks a position instead of acting on it. Each call replaces the position and restarts the
// delay, so of several quick requests only the last is carried out.
void AudioPlayFrom(int32_t position) {
    if (Scrubbing()) return;
    if (Playing()) {
        // With a request already waiting and the drivers not busy, the pausing below is skipped
        // and just the target changes.
        if (g_link.pending_position.load() != 0 && AudioDrivers().busy == 0) {
            g_link.pending_position = position;
            g_link.pending_time = Now();
            return;
        }
        if (RecordState() != 0 && Ask(g_hooks.punch_state) == 0) {
            if (Ask(g_hooks.song_recording) && g_hooks.stop_recording) g_hooks.stop_recording();
            AudioEnginePause();
        } else {
            AudioDriversPauseStreaming();
        }
    }
    g_link.pending_position = position;
    g_link.pending_time = Now();
}

void AudioRelocate() {
    if (Ask(g_hooks.rate_changing)) return;
    AudioPlayFrom(SongPositionNow());
}

void AudioPendingLocateRun(uint32_t delay) {
    if (Ask(g_hooks.preview_set_up)) return;
    // Zero means that no request is waiting, so position 0 itself cannot be requested this way.
    const int32_t requested = g_link.pending_position.load();
    if (requested != 0 && Now() - g_link.pending_time >= delay) {
        if (Synchronised() && !AudioSyncLocked(true)) {
            g_link.pending_time = Now() + 60;
            return;
        }
        g_link.pending_position = 0;
        if (!Scrubbing()) {
            // If no playlist changed and no recording is involved, the mask stays 0 and the
            // request ends here without a locate.
            uint32_t families = AudioFamiliesChanged();
            if (RecordState() != 0) {
                if (Ask(g_hooks.punch_state) == 0 && !Synchronised()) return;
                if (AudioDriversRunningMask() != 0 && g_hooks.stop_recording) g_hooks.stop_recording();
                families |= Ask(g_hooks.record_families);
            }
            if (families != 0) {
                // A running song is joined ahead of its position if possible; when that fails, the
                // direct locate below takes over.
                if (Playing() && AudioPrerollStart() == 1) return;
                g_link.forced_locate = true;
                AudioLocate(requested, Playing() ? kLocatePlay : kLocateStop);
                g_link.forced_locate = false;
            }
        }
    }
    if (g_link.preview_restart && Now() - g_link.preview_restart_time >= 60) {
        AudioEngineResume(AudioEnginePause());
        g_link.preview_restart = false;
    }
}

// Prepares the drivers at a point ahead of the running song and lets the tick start them when the
// song gets there. Returns 1 if that was arranged and 0 if the caller must locate directly. The
// lead is kept in g_link.preroll, so later starts build on what this one needed.
int AudioPrerollStart() {
    const int32_t initial = g_link.preroll;
    const int32_t minimum = 44 * Ask(g_hooks.look_ahead);
    int32_t start = 0, elapsed = 0;
    for (int restarts = 0;;) {
        const int32_t p = SongPositionNow();
        g_link.preroll = std::max(g_link.preroll, minimum);
        const int32_t target = p + SongTicksForSamples(p, g_link.preroll);
        const int32_t right = Ask(g_hooks.right_locator);
        // In a cycle the song would jump back before it reached a target at or beyond the right
        // locator.
        if (Ask(g_hooks.cycle_on) && !Synchronised() && target >= right - kJumpSnap && p <= right) return 0;
        if (AudioLocate(target, kLocatePrepare) == 0) return 0;
        const int32_t driver_start = AudioTransportStateOf().start_position;
        start = driver_start != 0 ? driver_start : target;
        const int32_t q = SongPositionNow();
        // The song jumped back during the locate, so the prepared target no longer lies the wanted
        // lead ahead and is worked out again.
        if (q < p) {
            // A cycle that keeps jumping back would loop here for ever.
            if (++restarts > kPrerollRestartLimit) {
                ++g_link.preroll_giveups;
                return 0;
            }
            continue;
        }
        elapsed = SongSamplesBetween(p, q);
        // Enough time is left only if the song is still more than two snap widths before the
        // start.
        if (q < start - 2 * kJumpSnap) break;
        // Too slow, so the lead grows by half. From 8000, with a lower minimum, it goes to 12000,
        // 18000, 27000 and 40500; the last exceeds 4 * 8000 and ends the attempt.
        g_link.preroll += g_link.preroll / 2;
        if (g_link.preroll > 4 * initial) {
            ++g_link.preroll_giveups;
            return 0;
        }
    }
    HandToTick(start);
    // If preparing took less than half the lead, the next start tries a shorter one: 8000 becomes
    // 7000.
    if (elapsed < g_link.preroll / 2) g_link.preroll -= g_link.preroll / 8;
    return 1;
}

void AudioPreviewRestartRequest() {
    g_link.preview_restart = true;
    g_link.preview_restart_time = Now();
}

void AudioPositionJumpNotice(int32_t, int32_t, int32_t new_position) {
    if (Scrubbing()) {
        g_link.marker_jump = 0;
        return;
    }
    const int32_t s = AudioTransportStateOf().start_position;
    // Reading and clearing in one step makes the mark count for one jump only. A landing less than
    // kJumpSnap away from the drivers' start is then moved exactly onto it.
    if (g_link.marker_jump.exchange(0) != 0) {
        if (s >= kJumpSnap && new_position != s && std::abs(new_position - s) < kJumpSnap) {
            if (g_hooks.set_song_position) g_hooks.set_song_position(s);
            new_position = s;
        }
    }
    if (g_hooks.is_played_song && !g_hooks.is_played_song()) return;
    const int flags = Ask(g_hooks.jump_flags);
    if (!(flags & 2)) {
        if (!(flags & 5)) return;
        // A jump to where the drivers already start needs no new locate, so no request is parked.
        if (new_position != s) g_link.pending_position = new_position;
        g_link.update_word.fetch_or(1);
        return;
    }
    if (Ask(g_hooks.punch_in_pending)) return;
    const int32_t left = Ask(g_hooks.left_locator), right = Ask(g_hooks.right_locator);
    // Adds the length of one pass between the locators in samples. Both ends are shifted by the
    // same amount, so the tempo is taken from the shifted range.
    g_link.sample_counter_growth.fetch_add(EngineSamplesBetween(left - kJumpSnap, right - kJumpSnap));
    g_link.pass_count = g_link.cycle_record + 1;
}

void AudioPlaybackStartNotice() {
    if (Scrubbing()) return;
    const int32_t p = SongPositionNow();
    // The drivers already stand at this position, so resuming is enough and no locate is
    // requested.
    if (p == g_link.last_located && !Synchronised())
        AudioDriversResumeStreaming();
    else if (Ask(g_hooks.sync_bit0))
        g_link.pending_position = p;
}

} // namespace mizar::audio
