#pragma once
// What the engine leaves for the GUI thread and the pass that picks it up: the remote-command
// ring, the engine's alerts, the frame rate found in the time code, the discrete note-off panic,
// the MIDI activity slots and the track and instrument queries.
#include <atomic>
#include <cstdint>

#include "midiengine/engine_clock.h"

namespace mizar::midi {

// The notice pass: its stages by the phase counter, then the transport's own steps. GUI thread.
void HandleEngineNotices();
// Fresh pass state, ring, panic and activity slots (tests and song close).
void ResetEngineNotices();

// ---- Remote-command ring: written by the MIDI input side, read by the pass ------------------
constexpr int kRemoteSlots = 10;
enum RemoteCommand : int { kRemoteStop = 1, kRemotePlay, kRemoteForward, kRemoteRewind, kRemoteRecord,
                           kRemoteRecordOff, kRemoteSysEx };
// Any thread; false when the ring is full: the command is dropped and counted.
bool RemoteCommandPost(int command, const uint8_t* data, int length);
uint32_t RemoteCommandsDropped();
int RemoteCommandsWaiting();

// ---- Flags and counters the engine and the drivers raise; the pass takes each by exchange ---
struct EngineNoticeFlags {
    std::atomic<uint8_t> drivers_released{0};
    std::atomic<uint8_t> nesting_too_deep{0};
    std::atomic<uint8_t> data_not_sent{0};
    std::atomic<int32_t> record_overflow{0};
    std::atomic<uint8_t> illegal_instrument{0};
    std::atomic<uint8_t> port_error{0}; // 1 in, 2 out
    std::atomic<uint8_t> transmit_overflow{0};
    std::atomic<int> frame_rate_found{255}; // 0..5, 255 none
    std::atomic<uint8_t> solo_changed{0};
    std::atomic<uint8_t> external_stop{0}; // an external source stopped the song
};
EngineNoticeFlags& EngineNotices();
void ReorganizeRecordBuffer();

// ---- Drags and held messages ----------------------------------------------------------------
// A position being dragged in the arrange window (0: none) with the status of the dragged event:
// while it is set the pass shows it as the display position and does nothing else.
void SetDragPosition(SongPosition position, uint8_t status);
// A message the next pass posts once no mouse button is down.
void HoldNoticeMessage(int code, int32_t value);

// ---- Panic ----------------------------------------------------------------------------------
void PanicStart();
bool PanicRunning();

// ---- MIDI activity: the last input and output event, shown for a second (held notes longer) --
void NoteMidiActivity(bool output, uint32_t word, uint8_t data1, uint8_t data2);
struct ActivityShown {
    uint32_t word = 0;
    uint8_t data1 = 0, data2 = 0;
};
ActivityShown ShownMidiActivity(bool output);

// ---- Incoming MIDI as a byte stream, from the input monitor ---------------------------------
// Mode 0 peeks at the next byte, any other mode takes it; 4711 empties the monitor and the
// reader. -1 when nothing is there. SysEx comes whole, F0 to F7.
int InputByteRead(int mode);

// ---- Tracks ---------------------------------------------------------------------------------
constexpr int32_t kNoTrackObject = 65532;
int32_t TrackObjectOf(int track, int32_t folder);
// The channel of an Instrument or Mapped Instrument; -2 for other objects, -3 without the track.
int TrackObjectChannel(int32_t folder, int track);
int32_t SetTrackObject(int track, int32_t folder, int32_t object, int flag);
// Makes track t of folder f the current and the thru track: a running take ends on the old
// track (a replace take is armed again on the new one) and record enabling follows. Answers
// false when a take is armed and the track is protected.
bool SelectTrack(int track, int32_t folder);
// A click into an arrange window that selects a track: with Shift, a track of an audio object
// leaves the thru track where it is unless that is an audio track too, and Shift alone with
// the right button shows the audio object's channel in the mixer.
struct TrackClick {
    bool shift = false, shift_only = false, right_button = false;
};
bool SelectTrack(int track, int32_t folder, const TrackClick& click);
// Bit 0 of a track's flag byte: the track is record-enabled.
bool TrackRecordEnabled(int32_t folder, int track);
// The thru destinations: the object, or with -1 the objects of the current folder's
// record-enabled tracks (18 at most); the song's thru instrument becomes the object (-1: the
// current track's).
void SelectTrackInstrument(int32_t object);
// The destinations in force, ended by -1.
const int32_t* ThruDestinations();
// Releases the notes sounding through thru before its destination changes; refused (1, with
// its alert) while the song is being reorganised.
int SendThruOff();

// The deferred check of the last changed object's event list: kind 0 sequence, 2 global track
// list, 3 environment object, 4 signature list.
void MarkPendingEventCheck(int32_t object, int kind);
void FlushPendingEventChecks(bool post);

// Where the pass reaches what is built elsewhere; null entries do nothing.
struct EngineNoticeHooks {
    void (*remote_sysex)(const uint8_t* data, int length) = nullptr;
    void (*automation_write)() = nullptr;
    void (*surface_feed)() = nullptr;
    void (*set_frame_rate)(int rate) = nullptr;
    // "External Stop ends Record Mode" (a program preference).
    bool (*external_stop_ends_record)() = nullptr; // null: the preference decides
    // Whether a mouse button is down (null: none).
    bool (*mouse_down)() = nullptr;
    // Shows an audio object's channel in the mixer.
    void (*show_audio_channel)(int32_t object) = nullptr;
};
EngineNoticeHooks& EngineNoticeHookSet();

} // namespace mizar::midi
