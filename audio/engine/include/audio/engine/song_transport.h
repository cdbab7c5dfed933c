#pragma once
// What the MIDI transport asks of the audio side when it starts, stops, records, pauses or
// scrubs: the least form keeps the requests and accepts them, so the MIDI engine plays on its own
// clock while no audio driver streams. GUI thread.
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace mizar::audio {

// Audio object channel numbers (configuration slot + 1) the armed set holds: the tracks come first.
constexpr size_t kArmedChannelBits = 256;

// How AudioPrepareStart starts: at once, at the first incoming note, or only prepared.
enum AudioStartMode : int { kAudioStartNow = 0, kAudioStartAtNote = 1, kAudioPrepareOnly = 2 };

struct SongTransportState {
    int32_t start_position = 0;
    int start_mode = -1;
    int preload = 0;
    uint32_t starts = 0;        // accepted prepare-and-start requests
    bool refuse_start = false;  // a driver that cannot start (tests and failing drivers)
    int recording_channel = -1; // the channel recording now, -1 none
    int32_t record_position = 0;
    int32_t record_end = 0;                        // the song position the last recording ended at
    std::bitset<kArmedChannelBits> armed_channels; // bit per audio object channel number
    bool refuse_record = false;
    uint32_t cycle_refreshes = 0;
    uint32_t pauses = 0;
    uint32_t sync_updates = 0;
    uint64_t last_move_time = 0; // microseconds of the last Rewind, Forward or shuttle move
    int32_t scrub_position = 0;
    uint32_t scrub_steps = 0;
    bool scrubbing = false;
    std::atomic<int> pause_nesting{0};
    // The song's click sounds on the audio side: a start then starts the first driver even
    // when no audio channel of the song plays (null: never).
    bool (*click_sound)() = nullptr;
    // The recording's start and end on the armed tracks, once the record side is installed.
    int (*record_start)(int channel, int32_t position) = nullptr;
    void (*record_stop)(int32_t end) = nullptr;
    // A play's start and stop for the record side: a punch-on-the-fly standby begins before the
    // drivers start and ends once they stopped.
    void (*standby_start)(int32_t position) = nullptr;
    void (*standby_end)() = nullptr;
    // The audio scrub, once the playback side is installed: each requested position, the end.
    void (*scrub_move)(int32_t position) = nullptr;
    void (*scrub_end)() = nullptr;
};
SongTransportState& SongTransport();
void ResetSongTransport();

// Prepares playback at `position` and starts it as `mode` says; false when refused.
bool AudioPrepareStart(int32_t position, int preload, int mode);
// Recording on an audio object's channel: answers 1 started, below 1 refused.
int AudioRecordStart(int channel, int32_t position);
// Ends the recording at `end` (the files' regions are made by the audio files side).
void AudioRecordEnd(int32_t end);
bool AudioRecordRunning();
bool AudioChannelArmed(int channel);
void AudioCycleRefresh();
void AudioPausePlayback();
void AudioSyncUpdate();
void AudioNoteMoveTime(uint64_t microseconds);
void AudioScrubTo(int32_t position);
void AudioScrubEnd(int32_t song_position);
void AudioEnginePauseNested();
void AudioEngineResumeNested();

} // namespace mizar::audio
