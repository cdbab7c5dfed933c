#pragma once
// The playback feed: one PlayTrackNode per playing sequence and per pending single event (a
// note-off, a clock pulse, a ramp step) in one list sorted by the position of each node's next
// event. Every tick plays the nodes due before the song position plus the look-ahead through the
// track's playback parameters into the environment. Real-time thread (inside a tick) unless a
// function says otherwise; nodes come from a fixed pool.
#include <array>
#include <atomic>
#include <cstdint>

#include "midiengine/engine_clock.h"
#include "song/engine_link.h"

namespace mizar::midi {

constexpr int kPlayNodePool = 8192;
constexpr SongPosition kNodeFinished = 0x7fffffff;
constexpr SongPosition kNodeInactive = 0x7f000000;
constexpr int kUnitsPerEventNode = 3; // up to two units of the event and an end unit

// An event node's routine: (the event with the play position in its word, the argument).
using EventNodeRoutine = void (*)(uint8_t* event, intptr_t argument);

// Kinds: sequence nodes bit 0 clips note lengths at the end, bit 1 an automation track; event
// nodes bit 0 runs at a reset, bit 1 finishes at a reset (a note-off is 3), 12 a routine.
constexpr uint8_t kNodeRunsAtReset = 0x01, kNodeFinishesAtReset = 0x02, kNodeNoteOff = 0x03;
constexpr uint8_t kNodeRoutine = 12;

struct PlayTrackNode : song::PlayTrackNode {
    int32_t next_position = kNodeFinished;
    int32_t offset = 0; // the song position of the sequence's position 0
    bool event_node = false;
    uint8_t kind = 0;
    uint8_t options = 0;
    int16_t object_number = 0;
    int8_t velocity = 0;
    int8_t transpose = 0;
    uint8_t gate_mode = 6;     // 6: the length as it is
    uint8_t dynamics_mode = 6; // 6: the velocity as it is
    int32_t end_position = kNodeFinished;
    int32_t loop_end = 0;    // looping nodes: where the last round ends; 0 no loop
    int32_t sequence = 0;    // the sequence played (the original of an alias)
    int32_t sequence_length = 0;
    int32_t launch_track = 0; // the 1-based track of the launch, 0 for top-level nodes
    int32_t launched = 0;     // the launched sequence number for the launch log, 0 none
    bool logged = false;
    bool chased = false; // the chase at a start has dealt with its object
    uint32_t owner = 0;  // the Touch Tracks key that started it, 0 none
    EventNodeRoutine routine = nullptr;
    intptr_t argument = 0;
    std::array<uint8_t, kUnitsPerEventNode * 6> copy{};
};

// ---- Touch Tracks: sequences played from keys, tied to the key's owner id ---------------------
// Starts a sequence at `start` through an object; `end` 0 plays it to its own end; a looping track
// restarts at the sequence's end until stopped. False without a free node or an empty sequence.
bool StartTouchTrack(uint32_t owner, int32_t sequence, int32_t object, SongPosition start, int transpose,
                     int velocity, SongPosition end, bool loop);
// Ends what the owner plays at `at`: its sequence nodes end there, its pending event nodes move there.
void EndTouchTrack(uint32_t owner, SongPosition at);
bool TouchTrackPlaying(uint32_t owner);

// ---- Pure helpers of the playback parameters ---------------------------------------------------
int ApplyDynamics(int mode, int velocity);
// Lengths in SongPosition units; mode 15 (legato) needs the list and answers `length` here.
int32_t ApplyGateTime(int mode, int32_t length);
// A key moved by a transpose, folded back into 0..127 by octaves.
int TransposeKey(int key, int transpose);

// ---- The feed ----------------------------------------------------------------------------------
void PlayToLookahead();
void PlayEventsUpTo(SongPosition limit);
void PlayTrackDueEvents(PlayTrackNode* node, SongPosition limit);
void PlayEventThroughObject(const uint8_t* event, uint8_t* object, PlayTrackNode* node);
void PreparePlayback();
// At a start after a locate: the programs, controllers, pressure and pitch bend in force at the
// start go out first, then the notes still sounding there with what is left of their length.
void ChaseEvents(SongPosition start);
void BuildPlayTracks(SongPosition position);
PlayTrackNode* AddPlayTrack(int32_t sequence, int32_t object, int32_t offset, int32_t end);
void PlayTrackResort(PlayTrackNode* first);
void FreePlayTracks(bool all);
// Queues an event node; false when it was dropped (a note-off then ran at once).
bool ScheduleEventNode(EventNodeRoutine routine, SongPosition position, const uint8_t* event,
                       intptr_t argument, uint8_t kind);
// For a note-on with a length unit: its note-off through `processor` at the play position plus the length.
void ScheduleNoteOff(const uint8_t* event, int port, void (*processor)(const uint8_t*, int));
void ResetPlayback(int mode);
void RestartPlayback();
void EngineLocate(song::SongArena* song, SongPosition position);
// Stopped song: runs the song's objects through [start, start + span) with no MIDI leaving the
// ports, then locates to `new_position`.
void ChasePlay(SongPosition start, int32_t span, SongPosition new_position);
void SetSongTempo(TempoValue tempo);
// Sends the clock pulses due before `position` and schedules the clock node.
void SetupClickAndClock(SongPosition position);
// The current song clicks while it plays and its click sounds on the audio side.
bool SongAudioClickOn();
// The length an event covers (its length unit, or the distance to the next event).
int32_t EventSpanOf(song::SongArena* song, song::Addr event);
// A marker event (status 0x12): the cycle becomes its position and span. Flag 4 works on the
// engine song (the marker notice); otherwise on the current song, which also locates there unless
// flag 2 and asks the transport for a 200 ms pause; flag 1 sets the cycle-marker request. False
// when nothing was done.
constexpr int kMarkerSetsCycleFlag = 1, kMarkerNoLocate = 2, kMarkerOnEngineSong = 4;
constexpr int kMarkerPauseMs = 200;
bool GotoMarkerEvent(song::Addr marker, int flags);
// The engine song to marker `index` (from 0) of its marker list, with its cycle; false past the list.
bool EngineGotoMarker(int index);
// A fader's glide (job 20 with a pointer to this record): from the value it has now towards the
// next event of its list with the same status and number, within the glide time.
struct FaderGlideRecord {
    uint8_t status = 0xB0; // the controller event: status and number
    uint8_t number = 7;
    int16_t repeat = 0;  // how many close events may be taken over
    song::Addr list = 0; // the engine song's event to search from (0: no list)
    int32_t object = 0;  // the fader the ramp's values go through
    int32_t value = 0;   // the value now
};
// The song's glide time in milliseconds (0: no glide).
void SetFaderGlideMilliseconds(int32_t ms);
// Job 20's work; false when nothing was scheduled.
bool FaderGlide(FaderGlideRecord* record);
// A ramp of controller values through an object: one node that sends each new value and
// reschedules itself, up to `to_value` at `end`. False when no ramp or node was free.
bool ScheduleRamp(int32_t object, uint8_t status, uint8_t number, SongPosition start, int32_t from_value,
                  SongPosition end, int32_t to_value);
constexpr int kRampPool = 32;

// What the engine asks of the GUI side's transport; the GUI takes and clears them.
struct TransportRequestState {
    std::atomic<int> pause_ms{0};
    std::atomic<bool> cycle_marker{false};
    std::atomic<bool> update_transport{false};
};
TransportRequestState& TransportRequests();
// Sends what the tracks changed back: pitch bend centre, pressure 0, modulation 0, sustain off.
void ResetTrackControllers();

// The launch log: the first event each launched sequence played, for the arrange's activity
// display. The engine writes it through the object queue; the GUI takes it.
struct LaunchLogEntry {
    int32_t sequence = 0;
    int32_t track = 0; // 1-based
    uint8_t spare = 0, status = 0, data1 = 0, data2 = 0;
};
constexpr int kLaunchLogEntries = 256;
// GUI thread: copies up to `max` entries logged since the last take and answers how many.
int TakeLaunchLog(LaunchLogEntry* out, int max);

struct FeedCounters {
    uint32_t node_refusals = 0;  // launches, clock and delayed events refused for want of a node
    uint32_t log_refusals = 0;   // launch log entries that found the log full
    uint32_t marker_notices = 0; // markers the engine song jumped to
    uint32_t clicks_sent = 0;    // clicks of the MIDI Click object
    uint32_t audio_clicks = 0;   // click sounds asked of the audio side
    uint32_t ramp_steps = 0;     // values a fader glide sent
    uint32_t played = 0;         // events handed to objects
    uint32_t clocks_sent = 0;    // 0xF8 pulses
    uint32_t prepared = 0;       // PreparePlayback runs
    uint32_t free_nodes = 0;     // after the last resort
    SongPosition furthest = 0;   // the furthest position played
};
FeedCounters& Feed();
// The list from its head, for tests: the nodes in order up to the sentinel.
PlayTrackNode* PlayListHead();
PlayTrackNode* PlayListEnd();
// Installs the feed into the tick and the multitask jobs (the port opening does it).
void InstallPlaybackFeed();
// Track automation's part of the feed: its folder (played as an automation track) and its chase
// at a start; null until track automation is built.
struct AutomationHooks {
    int32_t (*folder)() = nullptr;
    void (*chase)(SongPosition start) = nullptr;
};
// Whether the feed is playing a node's events now (what passes an object then is played back, not
// played in). Engine thread.
bool PlaybackNodeActive();
AutomationHooks& AutomationFeedHooks();
// Five seconds of look-ahead instead of 1.2 audio blocks (an event 0x00 on channel 1 clears it).
void SetExtendedLookahead(bool on);
SongPosition LookaheadDistance();
// The automation player's routine, which job 24 schedules as an event node (the port opening
// installs AutomationPlayerRoutine): event with its object's number as the argument.
void SetAutomationPlayerRoutine(EventNodeRoutine routine);
void AutomationPlayerRoutine(uint8_t* event, intptr_t object);
// Track automation's chase at a start: every automated object's parameters take the value of
// their last automation event before `start` (through the player, so the modes hold them back).
void ChaseAutomation(SongPosition start);
// While a move that track automation captured already is routed (the instruments' own capture
// leaves it alone then).
bool AutomationCapturedByFeed();
// The wave player's block in ticks at the tempo of the last region launch (S, from 100): the
// Waveplayer processor stamps its events with it and the feed starts its sequences that early.
int32_t WaveplayerDelayTicks();
// The wave player of the audio files, installed by it when it exists: its block in milliseconds
// and the hand-over of one event with its timing (nothing while no player is open).
struct WavePlayerHooks {
    int32_t (*block_ms)() = nullptr; // 5 without one
    void (*set_timing)(uint8_t status, uint8_t key, uint8_t velocity, int32_t timing) = nullptr;
    void (*all_notes_off)() = nullptr; // at the transport's stop
};
WavePlayerHooks& WavePlayerServices();
void SetWaveplayerDelayTicks(int32_t ticks);
// What the event being routed comes from: 0 idle, 1 chase, 2 instant play, 3 event chase,
// 4 input, 5 jobs.
int RoutingSource();
void SetRoutingSource(int source);
// Test support: every node back to the free list.
void ResetPlaybackFeed();

} // namespace mizar::midi
