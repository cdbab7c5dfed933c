#pragma once
// Work that reads a whole audio file in the background: the idle task reads the file piece by
// piece and hands each piece to the job's callback, so the user keeps working. Jobs form one
// queue of which only the head runs. GUI thread only (every step runs from the idle task).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::audio::files {

constexpr uint32_t kJobValid = 0x80;          // the low byte must carry it
constexpr uint32_t kJobAskBeforeAbort = 0x04; // closing the file asks Abort or Finish
constexpr uint32_t kJobReportConsumed = 0x20; // the callback says how much of a piece it took
constexpr uint32_t kJobFirst = 0x100;         // goes before the head
constexpr uint32_t kJobReplaceEqual = 0x1000; // replaces an equal job at the head
constexpr uint32_t kJobInterleaved = 0x4000;  // a stereo file is read as interleaved pairs
constexpr uint32_t kJobDepthMask = 0x1F0000;  // depth capabilities for AudioChooseDepth

constexpr int32_t kJobMinPiece = 10000, kJobMaxMinimumPiece = 100000;

// What the callback is told about its piece; with kJobReportConsumed it may lower `frames` to
// what it consumed (the rest is read again).
struct BackgroundJobResult {
    int32_t frames = 0;
    int32_t last = 0; // 1 for the last piece
    uint16_t channel = 0;
};

// (samples, frames, result, bits, the job's data) -> 1 or more to go on, below 1 to end.
using BackgroundJobCallback = int32_t (*)(void* samples, int32_t frames, BackgroundJobResult* result,
                                          int32_t bits, void* data);
// Called once when the job ends: (data, entry or null, error, result).
using BackgroundJobFinishFn = void (*)(void* data, uint8_t* entry, int32_t error, int32_t result);

struct BackgroundJob {
    uint32_t flags = 0;
    uint16_t channel = 0;
    BackgroundJobCallback callback = nullptr;
    BackgroundJobFinishFn finish = nullptr;
    std::vector<uint8_t> buffer; // a piece read ahead and not yet processed
    int32_t buffered_frames = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t current = 0;
    int32_t painted = -1; // the done count the status window drew last
    int32_t minimum_piece = kJobMinPiece;
    uint32_t started = 0;
    bool has_started = false;
    uint32_t next_run = 0;
    int32_t last_duration = 0; // ms
    uint8_t* entry = nullptr;  // a template entry not yet in the pool
    int32_t file_id = -1;
    song::SongArena* document = nullptr;
    std::string title;
    std::string name = "Background Process";
    BackgroundJobResult result;
    std::vector<uint8_t> data;
};

// The scheduler's tuning.
struct BackgroundTuning {
    int32_t piece_frames = 20000;
    int32_t largest_piece = 30000;
    int32_t step_limit_ms = 15;
    int32_t rate_factor = 10;
    int32_t delay_ms = 2;
};

// What the jobs ask of the layers above; each has a harmless default.
struct BackgroundJobHooks {
    std::function<int()> recording;                  // >0 recording, <0 recording that opens nothing
    std::function<bool()> recorder_transfer_running; // the external recorder's transfer
    std::function<bool()> mouse_down;
    std::function<bool()> drivers_running;
    std::function<void()> open_status_window;
    std::function<void()> status_changed;                 // the status window should redraw
    std::function<void()> update_windows;                 // one update cycle (running to the end)
    std::function<bool(uint32_t bytes)> allocation_fails; // tests stand for a short memory
};
void SetBackgroundJobHooks(BackgroundJobHooks hooks);
const BackgroundJobHooks& BackgroundJobHooksOf();

// 1 when queued, 0 when refused (start not before end, the flags' low byte without 0x80, no
// callback, no data, no entry or no current document). The entry's busy flag is set.
int32_t BackgroundJobQueue(uint8_t* entry, int32_t start, int32_t end, BackgroundJobCallback callback,
                           const void* data, int32_t data_size, const std::string& title,
                           BackgroundJobFinishFn finish, uint32_t flags, uint16_t channel,
                           const std::string& name, int32_t minimum_piece);
// One step of the head job (the idle task calls it).
void BackgroundJobsRun();
// Runs the head job until it is gone (at most 10,000 steps).
void BackgroundJobRunToEnd(BackgroundJob* job);
void BackgroundJobsRebind(const uint8_t* template_entry, int32_t id);
void BackgroundJobsDetach(int32_t id);
// Removes the job, after running it to its end when asked.
void BackgroundJobEnd(uint8_t* entry, BackgroundJob* job, bool finish_first);
// Removes the job: its completion runs with the error and result, its buffer goes, the entry's
// busy flag is cleared.
void BackgroundJobFinish(uint8_t* entry, BackgroundJob* job, int32_t error, int32_t result);
// Closing a file: each of its jobs with kJobAskBeforeAbort asks Abort or Finish, the others end.
void BackgroundJobsAskForEntry(uint8_t* entry, int32_t id);
// The status window's double click: asks Abort, Continue or Finish for the head job while jobs
// are left (Finish once chosen finishes the rest without asking).
void BackgroundJobsAskAll(int32_t click_count);
// Makes the document current; the one that was, or null when the document is not open.
song::SongArena* SwitchToDocument(song::SongArena* document);

BackgroundJob* BackgroundJobHead();
size_t BackgroundJobCount();
BackgroundTuning& BackgroundJobTuning();
// Drops every job without running completions, and puts the tuning back (tests).
void BackgroundJobsReset();

// --- The status window's contents ---

// The job's name, a space and the file name in double quotes; without a job, the recording note.
std::string BackgroundStatusText(const BackgroundJob* job);
struct BackgroundStatusBar {
    int32_t fill = 0;              // 0 .. 220 pixels
    int32_t remaining_seconds = 0; // 0 when unknown
    bool redraw = false;           // the done count moved since the last paint
};
constexpr int32_t kStatusBarWidth = 220;
// The bar of the head job at `now` (tick count in ms); marks the job painted.
BackgroundStatusBar BackgroundStatusBarOf(BackgroundJob* job, uint32_t now);
// "Remaining Time m:ss".
std::string BackgroundRemainingText(int32_t seconds);

} // namespace mizar::audio::files
