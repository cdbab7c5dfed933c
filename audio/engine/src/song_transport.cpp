#include "audio/engine/song_transport.h"

#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"

namespace mizar::audio {

SongTransportState& SongTransport() {
    static SongTransportState s;
    return s;
}

void ResetSongTransport() {
    SongTransportState& s = SongTransport();
    s.start_position = 0;
    s.start_mode = -1;
    s.preload = 0;
    s.starts = 0;
    s.refuse_start = false;
    s.recording_channel = -1;
    s.record_position = 0;
    s.record_end = 0;
    s.armed_channels.reset();
    s.refuse_record = false;
    s.cycle_refreshes = 0;
    s.pauses = 0;
    s.sync_updates = 0;
    s.last_move_time = 0;
    s.scrub_position = 0;
    s.scrub_steps = 0;
    s.scrubbing = false;
    s.pause_nesting = 0;
}

bool AudioPrepareStart(int32_t position, int preload, int mode) {
    SongTransportState& s = SongTransport();
    if (s.refuse_start && mode != kAudioPrepareOnly) return false;
    s.start_position = position;
    s.start_mode = mode;
    s.preload = preload;
    if (mode != kAudioPrepareOnly) ++s.starts;
    // The drivers play with the song: a start now starts those whose channels play (and the
    // first one for the click sound), prepares and resumes them; the preparation after a stop
    // stops them. Without a driver nothing happens.
    if (AudioDriverChainHead() != nullptr) {
        // A song start ends a pre-listen: its queues would stand in for the song's.
        if (mode != kAudioPrepareOnly && AudioPreviewActive()) {
            AudioDriversPauseStreaming();
            AudioDriversStop();
            AudioPreviewSet(nullptr);
        }
        if (mode == kAudioStartNow) {
            if (AudioDriversRunningMask() == 0) {
                // The queues count from where this play starts, on the song's tempo map and cycle
                // as they stand now: a tempo or cycle set since the last start plays as set.
                AudioPlayStateLocate(position, 0);
                if (s.click_sound && s.click_sound()) AudioTransportStateOf().one_shot_start = true;
                // The queues count from engine sample 0: so do the drivers, whatever a locate
                // while the song stood (a relocate after an edit) left them at.
                AudioDriversSetPositionBase(0);
                if (s.standby_start) s.standby_start(position);
                AudioDriversStart();
                if (AudioDriversPlayingMask() != 0) {
                    AudioTransportStateOf().resume_follows = true;
                    AudioDriversPrepare(0);
                    AudioTransportStateOf().resume_follows = false;
                    AudioDriversResumeStreaming();
                }
            }
        } else if (mode == kAudioPrepareOnly) {
            if (AudioDriversPlayingMask() != 0) AudioDriversStop();
            if (s.standby_end) s.standby_end();
        }
    }
    return true;
}

int AudioRecordStart(int channel, int32_t position) {
    SongTransportState& s = SongTransport();
    if (channel < 0 || s.refuse_record) return 0;
    if (s.record_start && s.record_start(channel, position) < 1) return 0;
    s.recording_channel = channel;
    s.record_position = position;
    return 1;
}

void AudioRecordEnd(int32_t end) {
    SongTransportState& s = SongTransport();
    if (s.recording_channel < 0) return;
    s.recording_channel = -1;
    if (s.record_stop) s.record_stop(end);
    s.record_end = end;
}

bool AudioRecordRunning() {
    return SongTransport().recording_channel >= 0;
}

bool AudioChannelArmed(int channel) {
    return channel >= 0 && size_t(channel) < kArmedChannelBits &&
           SongTransport().armed_channels.test(size_t(channel));
}

void AudioCycleRefresh() {
    ++SongTransport().cycle_refreshes;
}
void AudioPausePlayback() {
    ++SongTransport().pauses;
}
void AudioSyncUpdate() {
    ++SongTransport().sync_updates;
}
void AudioNoteMoveTime(uint64_t microseconds) {
    SongTransport().last_move_time = microseconds;
}

void AudioScrubTo(int32_t position) {
    SongTransportState& s = SongTransport();
    s.scrubbing = true;
    s.scrub_position = position;
    ++s.scrub_steps;
    if (s.scrub_move) s.scrub_move(position);
}

void AudioScrubEnd(int32_t song_position) {
    SongTransportState& s = SongTransport();
    s.scrubbing = false;
    s.scrub_position = song_position;
    if (s.scrub_end) s.scrub_end();
}

void AudioEnginePauseNested() {
    ++SongTransport().pause_nesting;
}
void AudioEngineResumeNested() {
    SongTransportState& s = SongTransport();
    if (s.pause_nesting > 0) --s.pause_nesting;
}

} // namespace mizar::audio
