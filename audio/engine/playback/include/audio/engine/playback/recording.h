#pragma once
// Recording on the track channels of the active drivers: arming with the record path each armed
// channel needs, record files made before the first sample (pre-allocated on arming when the
// preference asks), the record streams of a range, and the takes a recording ends with: each
// take's file cut to what was kept. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/record_files.h"

namespace mizar::audio {

namespace prefs {
constexpr uint32_t kRecordOptions = 8784, kRecordPathMode = 8785, kArmedFamilies = 8704, kRecordMinutes = 386,
                   kAutoMonitoring = 8820;
constexpr uint8_t kUseObjectName = 0x01, kPreAllocate = 0x02, kMaxRecordTime = 0x04, kPunchOnTheFly = 0x40;
} // namespace prefs

// A take: the record file of one channel (or of one side of a split pair) and the region of it
// the recording kept.
struct RecordTake {
    int32_t file_id = -1; // the audio file entry once placed; -1 before
    int channel = 0, family = 0, split = 0, region = 0;
    RecordFile file;
    int32_t start = 0, length = 0;
    int track = -1; // the track (from 1) of the launch that placed the last pass; -1 before
};

// A track channel's record file while it is armed.
struct ChannelRecordFile {
    int family = 0, channel = 0;
    RecordFile file;
    StreamFile* stream = nullptr;
    bool recording = false; // its record stream runs
};

struct RecordingState {
    int32_t record_state = 0; // 1 recording, -1 standby kept for the next punch, 0 none
    uint32_t record_families = 0;
    int record_family = 65535;
    int32_t record_end_sample = 0;
    int32_t length_limit = 0;
    int32_t first_sample = 0;
    std::vector<RecordTake> takes;
    std::vector<ChannelRecordFile> files;
    bool hint_shown = false;
    uint32_t takes_changed = 0;
};
RecordingState& Recording();
void RecordingReset();

// What recording asks of other subsystems; null entries answer none.
struct RecordingHooks {
    // The program's file selector in save mode (prompt "Recording. Save as:"): the chosen
    // folder and name; false when cancelled.
    bool (*choose_file)(const std::string& prompt, const std::string& default_name, std::string* folder,
                        std::string* name) = nullptr;
    // The track's record path record (166 bytes) in the song's configuration, made when `create`.
    uint8_t* (*track_record_path)(int family, int channel, bool create) = nullptr;
    // The audio object's name and its name counter, when file names come from it.
    bool (*object_name)(int family, int channel, std::string* name, int* counter) = nullptr;
    void (*wait_cursor)(bool on) = nullptr;
    bool (*family_records_24bit)(int family) = nullptr;
    // The takes of a recording that ended (the song side places them).
    void (*takes_done)(const std::vector<RecordTake>& takes) = nullptr;
    void (*post_message)(int message) = nullptr;
    void (*open_record_path_dialog)() = nullptr;
    // The undo step for the takes placed in `folder`; false lets nothing be placed.
    bool (*undo_step)(int32_t folder) = nullptr;
    // The windows learn that the folder's events changed.
    void (*events_changed)(int32_t folder) = nullptr;
    // A new track record in `folder` at `index` (from 1), a copy of the one there; its index, or
    // a negative number when it did not fit. Cycle passes after the first get their own track.
    int (*insert_track)(int32_t folder, int index) = nullptr;
};
RecordingHooks& RecordingHooksOf();

// Arming.
uint32_t AudioArmedFamilies();
int AudioArmedCount();
int AudioTrackArm(int family, int channel, int partner, bool arm, bool exclusive);
int AudioDisarmAll(uint32_t* pause_state);
int AudioDisarmSameInput(int family, int channel);
// A track's record button: the armed state of the channel (0 off, positive armed) and its toggle.
int AudioTrackArmState(int family, int channel);
int AudioTrackArmToggle(int family, int channel);

// Record paths: the global record in the preferences and the track's own.
RecordPath RecordPathGlobal();
void RecordPathGlobalStore(const RecordPath& path);
bool RecordPathOfTrack(int family, int channel, RecordPath* out);
// The complete record (flags 15) the path mode names for the channel.
bool RecordPathFor(int family, int channel, RecordPath* out);
// The record file of the channel's path: a usable path as it stands (unless `ask`), else the
// file selector's choice, stored.
int RecordFileChoose(int family, int channel, bool first, bool report, bool ask = false);
int RecordDriveCheck(const std::string& folder, int family, int channel);

// Record files.
int AudioRecordFilesCreate(bool pre);
int RecordFilesClose(bool armed_only, const std::string& volume);
const ChannelRecordFile* RecordFileOf(int family, int channel);
bool IsRecordFileSpec(const app::FileSpec& spec);
int AudioRecordPrepare(int32_t first, int32_t end);
int AudioRecordFinish(bool discard, int32_t total, int32_t offset, int32_t length, bool keep);
void AudioStandbyFilesCheck();
int RecordFilesRecreate();
void RecordFilesCloseAll();
uint32_t AudioRecordEndAndPause();
constexpr uint32_t RecordFileType() {
    return uint32_t('W') << 24 | uint32_t('A') << 16 | uint32_t('V') << 8 | 'E';
}

// The record passes: the record button's start (the alert when nothing is armed; the range
// from the song position and the autopunch range, the drivers started late with a pre-roll while
// the song plays), the cycle passes (one region of the same files each, cut at the cycle end)
// and the stop that ends it with its takes. Positions are song positions; samples count from the
// drivers' located start.
struct RecordPasses {
    int32_t start_position = 0, stop_position = 0x7f000000, base_position = 0;
    int32_t start_offset = 0;             // the pass's first frame inside the record files
    int32_t stop_sample = 0;              // the drivers' position at the stop; 0: read them
    int32_t record_tail = 0;              // samples past the range end that the drivers still run
    int32_t pass_end_sample = 0x7fffffff; // where the running cycle pass ends
    int passes = 0;                       // cycle passes placed in this recording
    bool pass_dropped = false;            // the stop left a last pass too short to keep
    // The autopunch range inside the cycle while cycle passes record: each pass keeps only what
    // lies between them (0 and kNoRecordStop when the whole pass is kept).
    int32_t pass_punch_in = 0, pass_punch_out = 0x7f000000;
    int32_t place_position = 0; // where the takes of the pass that ended are placed
};
RecordPasses& RecordPassesOf();
int AudioRecordStart(int32_t position, bool punch);
int AudioRecordRange(int32_t base, int32_t position, int32_t base_sample, bool rearm);
// Mode 0 the recording ends, 2 it ends at the cycle end, below 0 a cycle pass ends (the
// recording goes on). Answers the takes.
int AudioRecordStop(int mode);
// The idle's look at the running recording: closes a cycle pass whose end the drivers passed,
// and stops the recording through the transport once they passed the range end and its tail.
// Answers the samples left in the range.
int32_t AudioRecordPassCheck();
// Ends a pass (mode below 0) or the recording and places its takes at the pass's start.
void RecordTakesPlaceMode(int mode);
// Places the takes as region launches at the song position `position` on their tracks of the
// current folder (the track whose audio object has the take's family and channel, the search
// starting at the selected track), under the song lock and one undo step. Each take's file joins
// the pool with a region of the kept frames. A further cycle pass (`cycle_pass`) gives a take
// whose file is placed already a new region of that file on a new track below the last pass's
// track, and mutes the last pass's launch, so that the newest pass sounds. Returns the launches
// placed.
int RecordTakesPlace(std::vector<RecordTake>& takes, int32_t position, bool cycle_pass = false);
// Installs the passes where the transport and the idle ask for them.
void AudioRecordingInstall();

// Punch on the fly: every armed track records from the standby's start; a track that still
// plays regions inside the range records on a free shadow channel of its family instead.
struct PunchLinks {
    AudioChannelState* recording_shadow = nullptr; // records for this channel, taking its input
    AudioChannelState* silent_shadow = nullptr;    // reserved without taking the input
    AudioChannelState* shadowed = nullptr;         // on a shadow: the armed channel it serves
};
struct PunchState {
    uint32_t state = 0; // 0 off, 1 standby, +1 per completed pass
    int32_t punch_in_sample = 0x7fffffff;
    int32_t range_start = 0, range_end = 0;
    uint8_t do_not_finish = 0;
};
PunchState& Punch();
PunchLinks* PunchLinksOf(const AudioChannelState* channel);
bool PunchOnTheFlyEnabled();
bool PunchChannelFree(const AudioChannelState* channel);
int PunchShadowsAssign();
int PunchShadowsSwap(bool attach);
void PunchShadowsClear();
int PunchStandbyStart(int32_t first, int32_t position);
int PunchStandbyEnd();

// The Audio menu's two items: bit 0x200 asks for the check mark, bit 0x100 for the enabled state.
int ToggleAutoInputMonitoring(int param);
int TogglePunchOnTheFly(int param);

} // namespace mizar::audio
