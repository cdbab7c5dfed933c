#pragma once
// The transport on the GUI side: Play, Stop, Pause, Record and the goto commands, the count-in,
// the takes, the locators with cycle, drop and the punch window, Rewind and Forward, shuttle,
// scrub, the jog wheel, the short pause every locate takes and the tempo. The engine reads the
// song header bytes written here at its next tick. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midiengine/engine_clock.h"

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi {

// Transport fields of the song header (stored with the song).
namespace transporthdr {
constexpr uint32_t kRecordTop = 30;
constexpr uint32_t kSongPosition = 38;
constexpr uint32_t kEngineState = 46;
constexpr uint32_t kChangeFlags = 48;
constexpr uint32_t kAutomationFolder = 62;
constexpr uint32_t kPunchIn = 114;
constexpr uint32_t kPunchOut = 118;
constexpr uint32_t kPreRoll = 158;
constexpr uint32_t kExternalStartWait = 213;
constexpr uint32_t kAutomationMode = 208;
constexpr uint32_t kPlaying = 230;
constexpr uint32_t kWasPlaying = 231;
constexpr uint32_t kPaused = 232;
constexpr uint32_t kAudioRecording = 233;
constexpr uint32_t kRecordMode = 234;
constexpr uint32_t kReplaceInForce = 235;
constexpr uint32_t kSignatureNumerator = 238;
constexpr uint32_t kSignatureDenominator = 239;
constexpr uint32_t kDisplayFormat = 240;
constexpr uint32_t kCycleOn = 242;
constexpr uint32_t kDropOn = 243;
constexpr uint32_t kSyncSource = 244;
constexpr uint32_t kLastExternalSync = 245;
constexpr uint32_t kSongEnd = 250;
constexpr uint32_t kCycleLeft = 258;
constexpr uint32_t kCycleRight = 262;
constexpr uint32_t kDropLeft = 266;
constexpr uint32_t kDropRight = 270;
constexpr uint32_t kSongStart = 274;
constexpr uint32_t kTempo = 282;
constexpr uint32_t kCurrentFolder = 290;
constexpr uint32_t kCurrentTrack = 292;
constexpr uint32_t kSyncFlags = 308;
constexpr uint32_t kRecordOptions = 309;
constexpr uint32_t kKeptFolder = 310;
constexpr uint32_t kKeptSequence = 314;
constexpr uint32_t kCountIn = 322;
constexpr uint32_t kShuttleWord = 342;
constexpr uint32_t kScrubByte = 343;
constexpr uint32_t kPreRollOptions = 366;
constexpr uint32_t kTakeTop = 412;
// The position the transport shows and its SMPTE time, kept by the notice pass; clearing the
// position makes the next pass show both afresh (a new tempo moves the time).
constexpr uint32_t kDisplayPosition = 420;
constexpr uint32_t kDisplaySmpte = 512;
constexpr uint32_t kAnnouncedPlaying = 612;
constexpr uint32_t kAnnouncedWasPlaying = 613;
constexpr uint32_t kAnnouncedPaused = 614;
constexpr uint32_t kAnnouncedRecord = 616;
constexpr uint32_t kReplaceSet = 617;
constexpr uint32_t kPendingNumerator = 620;
constexpr uint32_t kPendingDenominator = 621;
constexpr uint32_t kPendingFormat = 622;
constexpr uint32_t kCycleSet = 624;
constexpr uint32_t kDropSet = 625;
constexpr uint32_t kLeftSet = 640;
constexpr uint32_t kRightSet = 644;
constexpr uint32_t kDropLeftSet = 648;
constexpr uint32_t kDropRightSet = 652;
} // namespace transporthdr

// Recording options (+309).
constexpr uint8_t kRecMergeOnlyNewInCycle = 0x01, kRecAutoMuteInCycle = 0x02, kRecNoAutoCreateTracks = 0x04,
                  kRecMergeWithSelected = 0x10, kRecAllowTempoChange = 0x20, kNoMidiDataReduction = 0x40;

constexpr SongPosition kNoPunchIn = 0x7f000000;
constexpr SongPosition kOpenPunchOut = 0x7dd40000;
constexpr SongPosition kLocatorLimit = 0x7ef10000;
constexpr int kLocatePauseMs = 200;

// One command of the command list: the number key assignments are stored under, the default
// key, the title, the argument and the handler (bit 0x200 or 0x100 of its parameter asks the state).
struct TransportCommandEntry {
    uint16_t number;
    const char* key; // null: none
    const char* title;
    uint16_t argument;
    int (*handler)(int parameter);
};
// The start, stop and record commands, then the locator and moving commands.
const TransportCommandEntry* TransportCommandTable(size_t* count);
const TransportCommandEntry* LocatorCommandTable(size_t* count);
const TransportCommandEntry* FindTransportCommand(int number);
// Runs a command as the command list would. The same command again within 500 ms counts as a
// further click (Play's click count, Stop's repeat). With `ask_state` it answers the state only.
// Answers the handler's answer; -1 for an unknown number.
int RunTransportCommand(int number, bool ask_state = false);

// What the transport asks of the GUI side and of later subsystems; a null entry does nothing (a
// null undo step goes ahead, a null arrange selection does not locate).
struct TransportHookSet {
    int (*undo_step)(int type, const char* text) = nullptr; // 0 go ahead, 1 refused
    void (*update_cycle)() = nullptr;
    int (*arrange_selection)(int parameter) = nullptr; // 1 when it located
    void (*post_message)(int message, int32_t subject, int32_t value) = nullptr;
    // The arrange window's folder when it is the top window, else -1.
    int32_t (*top_arrange_folder)() = nullptr;
    // Pause and resume for editing (nesting); the least form pauses the song's playback.
    void (*pause_for_edit)(int option) = nullptr;
    void (*resume_after_edit)() = nullptr;
    int (*modifiers)() = nullptr; // Shift 4, Ctrl 8, Alt 16, right button 32
    // The marker command to the previous (-1) or next (1) marker; true when it moved the song.
    bool (*marker_step)(int direction) = nullptr;
    // A held transport button: whether the button stays down past the hold wait, whether it is
    // still down (polling the queue), the mouse's x in the button's coordinates, the capture, and
    // letting the update cycles run for some milliseconds.
    bool (*hold_wait)() = nullptr;
    bool (*button_held)() = nullptr;
    int (*mouse_x)() = nullptr;
    void (*capture_mouse)(bool on) = nullptr;
    void (*run_updates)(int ms) = nullptr;
    // Runs a command in the active editor (the jog wheel in scrub-hold); 0 when none took it.
    int (*editor_command)(int command) = nullptr;
    // Observers of the song starting (once the engine's clock runs, or its wait ended) and of
    // each Stop, after its work.
    void (*play_started)() = nullptr;
    void (*stopped)() = nullptr;
};
TransportHookSet& TransportHooks();

// Program preferences the transport reads.
struct TransportPrefs {
    // MMC options: 0x01 "Transmit MMC Locate commands when pressing Stop twice".
    uint8_t mmc_options = 0x01;
};
TransportPrefs& TransportPreferences();

// Program-wide transport state (not stored with the song).
struct TransportStateRecord {
    SongPosition last_play_start = kBar1;
    SongPosition record_start = 0;
    SongPosition requested_record = 0;
    SongPosition farthest = 0;
    int32_t replace_folder = -1;
    SongPosition replace_erase_start = 0;
    // The sequences whose launches a Replace take records over, by number (the launch list moves
    // under every edit, and the selection is the user's).
    std::vector<int32_t> replace_marked;
    bool count_in_pending = false;
    bool record_start_announced = false;
    bool tempo_undo_pending = false;
    bool armed_by_external_start = false;
    SongPosition capture_position = 0;
    int cycle_pass = 0;
    uint32_t takes_seen = 0; // takes the engine had closed when they were last kept
    bool tempo_recorded = false;
    bool keeping_takes = false;
    int click_count = 0;
    bool repeated = false; // the command ran again within 500 ms
    int last_command = -1;
    uint64_t last_command_time = 0;
    int32_t audio_channel = -1; // the current track's audio channel when it has one
    // Locators, shuttle, scrub and pauses.
    int shuttle_speed = 0;
    uint64_t shuttle_next_step = 0;
    uint8_t shuttle_seen_playing = 0;
    bool shuttle_ended_cycle = false;
    bool shuttle_stepping = false;
    bool scrubbing = false;
    bool scrub_hold = false;
    bool scrub_hold_flag = false;
    uint64_t scrub_last_event = 0;
    SongPosition scrub_position = 0;
    int scrub_remote_value = 0;
    uint64_t jog_last = 0;
    int32_t jog_rate = 0;
    uint64_t restart_deadline = 0; // 0 none
    bool temporary_tempo = false;
    uint64_t temporary_tempo_deadline = 0;
    SongPosition wait_note_start = 0;
    bool waiting_for_note = false;
    int beat_ticks = 240 * 4; // of the last signature lookup
    int32_t bar_length = 983040;
    SongPosition cycle_left_seen = 0, cycle_right_seen = 0;
};
TransportStateRecord& Transport();
// Tests and song close: fresh state and hooks left as they are.
void ResetTransport();

// Header bytes and words the engine reads, written so that it sees them whole.
void PublishSongByte(song::SongArena* song, uint32_t offset, uint8_t value);
void PublishSongWord(song::SongArena* song, uint32_t offset, int32_t value);

// ---- Start, stop, record ------------------------------------------------------------------------
int TransportStart();
void TransportStop(int update);
void TransportRecord(int repeat);
void TransportStopAndLocate();
// A double click in the marker list: stops, or starts where the song stands, and nothing more.
void TransportQuickPlayToggle();
// The transport's return button: to the start of the bar, or from a bar line as a second Stop.
void TransportReturnButton();
bool TransportPlaying();
int PlayCommand(int parameter);
int StopCommand(int parameter);
int PauseCommand(int parameter);
int RecordCommand(int parameter);
int RecordToggle(int parameter);
void RecordOff(bool keep_going);
int GotoLastPlayPosition(int mode);
void LocateForRecord(SongPosition position);
int RecordArmChecks();
void RecordPrepare(bool undo);
void EndTake();
// Keeps the sequences the take left (`mute`: mute their launches); answers how many were kept.
int RecordStartChecks(bool mute);
int CaptureLastTake(int parameter);
int ReplaceCommand(int parameter);
int AutomationRecordMode(int parameter);
int TrackMidiChannel(int32_t folder, int track);
int CurrentTrackMidiChannel();
// A take's name: the marker blank, then `base` cut so that "*recorded" and "#pass" (pass above 1)
// still fit the 32-byte name field with its terminator.
void FitTakeName(const char* base, int pass, char out[32]);

// ---- Song position ------------------------------------------------------------------------------
// Grid flags: 1 bar, 2 beat, 3 format, 4 one MIDI clock, 20 frame; 0x200 down, 0x800 up, else
// nearest; 0x1000 keeps the result within the song.
SongPosition SnapTransportPosition(SongPosition position, int grid);
void SetSongPosition(SongPosition position, int grid);
void LocateSongPosition(SongPosition position, int grid);
void LocateWithPause(SongPosition position, int grid);

// ---- Locators -----------------------------------------------------------------------------------
SongPosition LeftLocator();
SongPosition RightLocator();
void RecalcLocatorsAndPunch();
void ApplyCycleSettings(bool from_marker);
int CycleToggle(int parameter);
int DropToggle(int parameter);
int SetLocatorFromSongPosition(int parameter);
int LocatorMove(int parameter);
// The transport's cycle and drop switches: with `first` set, `second` clear and drop on, the drop
// locators first take the cycle locators.
void ApplyCycleSwitches(bool first, bool second);
int RewindForward(int parameter);
int StepCommand(int parameter); // Rewind/Forward with the command source 0 (a key)
// The same commands (by number) from a transport button: a click goes to the previous or next
// marker when there is one; a held button runs rounds, each locating by the step times the
// mouse's distance in pixels from the button and answering the milliseconds to let updates run.
int RewindForwardButtonClick(int command);
int RewindForwardHoldRound(int command, int distance);
// A press on a Rewind or Forward button spanning [left, right]: held past the hold wait, the
// mouse is captured and rounds run until the button is released, else it is a click. Answers the
// rounds run (0 for a click).
int RewindForwardButtonPress(int command, int left, int right);
// The transport's locator buttons: 0 left, 1 right, 2 left drop, 3 right drop.
void LocatorButtonClick(int which);

// ---- Shuttle, scrub, jog, pauses ----------------------------------------------------------------
int ShuttleCommand(int parameter);
void ShuttleStep();
void ShuttleStop();
int ScrubCommand(int parameter);
int ScrubByMidiValue(int parameter);
void ScrubStep(int steps);
void ScrubEndStep();
void ScrubFullEnd();
void ScrubKeyEvent();
int ScrubHoldMode(int mode);
void JogWheelStep(int count);
void PausePlaybackFor(int milliseconds);
void RestartCheck();
// The least engine-notice pass: the shuttle step, the restart check, the scrub's hold expiry,
// the "Wait for note" start and the temporary tempo's end.
void TransportNoticePass();

// ---- Tempo, signature, display format -----------------------------------------------------------
void SetTransportTempo(TempoValue tempo, SongPosition position);
void StoreTempoRecording(TempoValue tempo, SongPosition position);
void ApplyPendingDisplayFormat();
bool ApplyPendingSignature();

} // namespace mizar::midi
