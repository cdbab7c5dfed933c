/*
 * Works through a queue of audio file jobs in small slices on the caller's time, so that long
 * reads and calculations do not hold up the program. BackgroundJobsRun is meant to be called again
 * and again; it serves only the head of the queue, reading a piece in one call and handing it to
 * the job's callback in a later one. Piece sizes adapt to measured read speed through the shared
 * tuning, which BackgroundJobRunToEnd swaps for a while to push one job through. Apart from a
 * reset, jobs leave the queue through BackgroundJobFinish, which destroys them, so a job pointer
 * must be looked up again after any call that could end it.
 */
#include "audio/files/background_jobs.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "app/platform/alert.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_format.h"
#include "audio/mixer/wait_cursor.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/model_state.h"

namespace mizar::audio::files {
namespace {

using platform::le16;
using platform::le32;

constexpr int32_t kQueueDelayMs = 5;
// A read and its callback take one step each, so this bounds a forced run to about 5000 pieces.
constexpr int32_t kRunToEndSteps = 10000;
constexpr int32_t kAskRounds = 100;
// Buttons count from 1 in the answer: here 2 is Finish, while in the text below 2 is Continue and
// 3 is Finish.
constexpr const char* kAskFinish = "[2][\"@\"|is still in process.][Abort|Finish]";
constexpr const char* kAskAll = "[2][\"@\"|is still in process.][Abort|Continue|Finish]";

struct JobsState {
    std::deque<std::unique_ptr<BackgroundJob>> queue;
    BackgroundTuning tuning;
    BackgroundJobHooks hooks;
    bool slow_mode = false; // the engine plays or the mouse is held: smaller pieces
    bool slow_mode_known = false;
};

JobsState& State() {
    static JobsState state;
    return state;
}

// Any nonzero value counts as recording, negative ones included; a hook that is not set counts as
// no.
bool recording_now() {
    return State().hooks.recording && State().hooks.recording() != 0;
}
bool transfer_running() {
    return State().hooks.recorder_transfer_running && State().hooks.recorder_transfer_running();
}
bool mouse_down() {
    return State().hooks.mouse_down && State().hooks.mouse_down();
}
bool drivers_running() {
    return State().hooks.drivers_running && State().hooks.drivers_running();
}
void open_status() {
    if (State().hooks.open_status_window) State().hooks.open_status_window();
}
void status_changed() {
    if (State().hooks.status_changed) State().hooks.status_changed();
}

// Compares addresses without reading through the pointer, so it can be asked about a job that has
// already been destroyed.
std::deque<std::unique_ptr<BackgroundJob>>::iterator find(BackgroundJob* job) {
    auto& q = State().queue;
    return std::find_if(q.begin(), q.end(), [job](const auto& j) { return j.get() == job; });
}

// The start, the data block and the texts are left out, so two requests that differ only in those
// count as equal.
bool same_job(const BackgroundJob& a, const BackgroundJob& b) {
    return a.file_id == b.file_id && a.entry == b.entry && a.document == b.document &&
           a.callback == b.callback && a.finish == b.finish && a.flags == b.flags && a.channel == b.channel &&
           a.end == b.end;
}

// Jobs on pool entries keep the id and look the entry up each time; only a template outside the
// pool is held by pointer. The result can be null, which callers must check.
uint8_t* entry_of(const BackgroundJob& job) {
    return job.entry ? job.entry : AudioFileById(job.file_id);
}

void set_busy(uint8_t* e, bool on) {
    if (!e) return;
    if (on)
        e[afe::kFlags] |= afe::kFlagBackground;
    else
        e[afe::kFlags] &= uint8_t(~afe::kFlagBackground);
}

// Reads frames of both channels interleaved at a depth.
int32_t read_interleaved(uint8_t* e, void* dest, int32_t start, int32_t frames, int32_t bits) {
    const int32_t file_bits = int16_t(le16(e + afe::kBits)), width = AudioSampleBytes(file_bits);
    if (width == 0 || AudioSampleBytes(bits) == 0) return -50;
    std::vector<uint8_t> raw(size_t(frames) * 2 * size_t(width));
    // Each frame holds two samples: with 16-bit data, frame 100 lies 100 * 2 * 2 = 400 bytes into
    // the sound data.
    const int64_t offset = int64_t(le32(e + afe::kDataOffset)) + int64_t(start) * 2 * width;
    if (int32_t err = AudioFileRawRead(e, raw.data(), offset, uint32_t(raw.size())); err != 0) return err;
    // Swapping works on the file's own sample width, so it has to come before the depth
    // conversion.
    if (AudioFileNeedsConversion(e)) SampleBufferSwapBytes(raw.data(), frames * 2, file_bits);
    SampleBufferConvertBits(dest, raw.data(), frames * 2, bits, file_bits, 0);
    return 0;
}

// The factor and largest piece follow whether the user or the engine needs the machine now.
void follow_load(const uint8_t* e) {
    BackgroundTuning& t = State().tuning;
    const bool slow = drivers_running() || mouse_down() || le32(e + afe::kType) == kTypeDrfi;
    // The tuning is scaled only when the mode changes. Doing it on every call would shrink or grow
    // largest_piece by four each time.
    if (State().slow_mode_known && slow == State().slow_mode) return;
    if (State().slow_mode_known) {
        t.rate_factor = slow ? 10 : 40;
        t.largest_piece = slow ? t.largest_piece / 4 : t.largest_piece * 4;
    }
    State().slow_mode = slow;
    State().slow_mode_known = true;
}

// Hands the waiting piece to the callback: false when the job ended.
bool process_piece(BackgroundJob* job, uint8_t* e, int32_t bits) {
    job->result.frames = job->buffered_frames;
    job->result.last = job->buffered_frames >= job->end - job->current ? 1 : 0;
    job->result.channel = job->channel;
    // The previous callback's duration serves as the forecast for this one.
    const bool wait = job->last_duration > 4 * State().tuning.step_limit_ms;
    if (wait) audio::WaitCursorBegin();
    const uint64_t t0 = platform::MicrosecondsNow();
    const int32_t r =
        job->callback(job->buffer.data(), job->buffered_frames, &job->result, bits, job->data.data());
    job->last_duration = int32_t((platform::MicrosecondsNow() - t0) / 1000);
    if (wait) audio::WaitCursorEnd();
    if (r < 1) {
        BackgroundJobFinish(e, job, 0, r);
        return false;
    }
    int32_t consumed = job->buffered_frames;
    // With this flag the callback may take less than it was given. If it takes 3000 of 4096
    // frames, current moves on by 3000 and the next read begins with the frames left over.
    if (job->flags & kJobReportConsumed) consumed = std::clamp(job->result.frames, 0, job->buffered_frames);
    job->buffer.clear();
    job->buffer.shrink_to_fit();
    // A count of zero is what makes the next run read instead of calling back.
    job->buffered_frames = 0;
    if (consumed == 0) {
        // A callback that takes nothing of its piece would be handed the same piece forever.
        BackgroundJobFinish(e, job, 0, -1);
        return false;
    }
    job->current += consumed;
    return true;
}

// Reads the next piece: 0, 1 when the job reached its end, or the file layer's error.
int32_t read_piece(BackgroundJob* job, uint8_t* e, int32_t bits) {
    BackgroundTuning& t = State().tuning;
    follow_load(e);
    const int32_t left = job->end - job->current;
    if (left <= 0) return 1;
    // The piece is even unless the job's minimum or the rest of the range decides otherwise: a
    // tuned 5001 becomes 5000, and with 301 frames left it becomes 301.
    int32_t piece = std::max(t.piece_frames & ~1, job->minimum_piece);
    piece = std::min(piece, left);
    const bool interleaved = (job->flags & kJobInterleaved) && int16_t(le16(e + afe::kChannels)) == 2;
    const uint32_t bytes = uint32_t(piece) * uint32_t(AudioSampleBytes(bits)) * (interleaved ? 2u : 1u);
    if (State().hooks.allocation_fails && State().hooks.allocation_fails(bytes)) {
        // Nothing was read and buffered_frames stays 0, so the next run tries again with half the
        // tuned size.
        t.piece_frames = std::max(t.piece_frames / 2, kJobMinPiece);
        return 0;
    }
    job->buffer.assign(bytes, 0);
    const uint64_t t0 = platform::MicrosecondsNow();
    const int32_t err =
        interleaved ? read_interleaved(e, job->buffer.data(), job->current, piece, bits)
                    : AudioFileReadFrames(e, job->buffer.data(), job->current, piece, bits, job->channel);
    if (err != 0) {
        job->buffer.clear();
        return err;
    }
    // A read faster than the clock's resolution still took some time.
    const int64_t ms = std::max<int64_t>(int64_t((platform::MicrosecondsNow() - t0) / 1000), 1);
    // Aims the next read at about rate_factor milliseconds: 8000 frames read in 20 ms at factor 40
    // suggest 16000, at factor 10 only 4000. The inner max keeps the upper bound from falling
    // below the lower one, which clamp requires.
    t.piece_frames = int32_t(std::clamp<int64_t>(int64_t(piece) * t.rate_factor / ms, kJobMinPiece,
                                                 std::max(t.largest_piece, kJobMinPiece)));
    job->buffered_frames = piece;
    return 0;
}

} // namespace

void SetBackgroundJobHooks(BackgroundJobHooks hooks) {
    State().hooks = std::move(hooks);
}
const BackgroundJobHooks& BackgroundJobHooksOf() {
    return State().hooks;
}
BackgroundJob* BackgroundJobHead() {
    return State().queue.empty() ? nullptr : State().queue.front().get();
}
size_t BackgroundJobCount() {
    return State().queue.size();
}
BackgroundTuning& BackgroundJobTuning() {
    return State().tuning;
}

// Jobs are dropped without their finish functions being called and without touching the busy bits
// of their entries. The hooks stay set.
void BackgroundJobsReset() {
    State().queue.clear();
    State().tuning = BackgroundTuning{};
    State().slow_mode_known = false;
}

// Returns the song to restore afterwards, or null with nothing changed if the document is no
// longer open. When no song was current it returns the document itself, so that null still means
// failure only.
song::SongArena* SwitchToDocument(song::SongArena* document) {
    song::SongArena* was = song::CurrentSong();
    if (!document) return nullptr;
    std::vector<song::SongArena*> open;
    if (AudioPool().open_songs)
        open = AudioPool().open_songs();
    else if (was)
        open.push_back(was);
    if (std::find(open.begin(), open.end(), document) == open.end()) return nullptr;
    song::SetCurrentSong(document);
    return was ? was : document;
}

// Returns 1 when the job was queued and 0 when it was refused, as for an empty range or missing
// data. The data block is copied into the job, so the caller's may go away at once.
int32_t BackgroundJobQueue(uint8_t* entry, int32_t start, int32_t end, BackgroundJobCallback callback,
                           const void* data, int32_t data_size, const std::string& title,
                           BackgroundJobFinishFn finish, uint32_t flags, uint16_t channel,
                           const std::string& name, int32_t minimum_piece) {
    song::SongArena* document = song::CurrentSong();
    if (start >= end || !(flags & kJobValid) || !callback || !data || data_size <= 0 || !entry || !document)
        return 0;
    auto job = std::make_unique<BackgroundJob>();
    job->flags = flags;
    job->channel = channel;
    job->callback = callback;
    job->finish = finish;
    job->start = job->current = start;
    job->end = end;
    job->minimum_piece = std::clamp(minimum_piece, kJobMinPiece, kJobMaxMinimumPiece);
    job->next_run = platform::TickCount() + kQueueDelayMs;
    job->file_id = AudioFileIdOfEntry(entry);
    if (job->file_id < 0) job->entry = entry; // a template not yet in the pool
    job->document = document;
    job->title = title.substr(0, 63);
    if (!name.empty()) job->name = name.substr(0, 63);
    job->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + data_size);

    auto& q = State().queue;
    // Only the head is compared, and only while it has not gone past the new start. It then ends
    // with result 1, as if complete, since the new job covers what it had left.
    if ((flags & kJobReplaceEqual) && !q.empty() && same_job(*q.front(), *job) && q.front()->current <= start)
        BackgroundJobFinish(entry_of(*q.front()), q.front().get(), 0, 1);
    // Must follow the replacement above, because finishing the old job clears the same bit on the
    // same entry.
    set_busy(entry, true);
    if (!q.empty() && (flags & kJobFirst)) {
        // The old head reads its piece again when its turn comes back.
        q.front()->buffer.clear();
        q.front()->buffered_frames = 0;
        q.push_front(std::move(job));
    } else {
        q.push_back(std::move(job));
    }
    return 1;
}

// The job leaves the queue before its finish function runs, so a nested call for the same job
// finds nothing and returns. It stays alive in owned until the end, which keeps its data valid for
// that function. Results below 1 mean it did not complete: 0 for an abort, -1 for an error, or
// whatever the callback returned.
void BackgroundJobFinish(uint8_t* entry, BackgroundJob* job, int32_t error, int32_t result) {
    auto it = find(job);
    if (it == State().queue.end()) return;
    std::unique_ptr<BackgroundJob> owned = std::move(*it);
    State().queue.erase(it);
    if (!entry) entry = entry_of(*owned);
    if (owned->finish) owned->finish(owned->data.data(), entry, error, result);
    set_busy(entry, false);
    status_changed();
}

void BackgroundJobEnd(uint8_t* entry, BackgroundJob* job, bool finish_first) {
    auto it = find(job);
    if (it == State().queue.end()) return;
    if (finish_first) {
        // Only the head runs: the job goes first for its run.
        if (it != State().queue.begin()) {
            std::unique_ptr<BackgroundJob> owned = std::move(*it);
            State().queue.erase(it);
            State().queue.push_front(std::move(owned));
        }
        BackgroundJobRunToEnd(job);
        // A run that completed has already finished and destroyed the job. One that is still
        // queued, because recording began or the steps ran out, is aborted below.
        if (find(job) == State().queue.end()) return;
    }
    BackgroundJobFinish(entry, job, 0, 0);
}

// One call does at most one half of a piece, either the read or the callback.
void BackgroundJobsRun() {
    BackgroundJob* job = BackgroundJobHead();
    const int recording = State().hooks.recording ? State().hooks.recording() : 0;
    // Jobs rest during recording and transfers; a negative recording value also keeps the status
    // window from being opened.
    if (transfer_running() || recording != 0) {
        if (recording >= 0) open_status();
        return;
    }
    if (!job) return;
    const uint32_t now = platform::TickCount();
    if (job->last_duration > State().tuning.step_limit_ms && mouse_down()) return;
    // The signed difference survives the tick counter wrapping: at tick 5, a job due at 0xFFFFFFFB
    // gives 10 and runs.
    if (int32_t(now - job->next_run) < 0) return;
    if (!job->has_started) {
        job->has_started = true;
        job->started = now;
    } else {
        // Moves the start along by the time the job waited past its due tick. Due at 1000 and run
        // at 1300, it shifts by 300, so the remaining time estimate is not inflated by pauses.
        job->started += now - job->next_run;
    }
    // The job's song has to be current before its entry is looked up and read; it is switched back
    // on each path out.
    song::SongArena* was = SwitchToDocument(job->document);
    uint8_t* e = was ? entry_of(*job) : nullptr;
    if (!e) {
        if (was) song::SetCurrentSong(was);
        BackgroundJobFinish(nullptr, job, -1, -1);
        return;
    }
    open_status();
    // Worked out afresh on each call, so the read and the later callback agree on the depth only
    // as long as the flags and the entry's depth stay the same.
    const int32_t bits = AudioChooseDepth(job->flags & kJobDepthMask, int16_t(le16(e + afe::kBits)));
    bool alive = true;
    if (job->buffered_frames > 0) {
        alive = process_piece(job, e, bits);
    } else {
        const bool was_open = int16_t(le16(e + afe::kFileRef)) > 0;
        int32_t err = was_open ? 0 : AudioFileOpen(e);
        if (err == 0) err = read_piece(job, e, bits);
        // A file that was already open stays open for whoever opened it.
        if (!was_open) AudioFileClose(e);
        // The end shows up as a read with no frames left, so a job normally completes one run
        // after its last piece was processed.
        if (err == 1) {
            BackgroundJobFinish(e, job, 0, 1);
            alive = false;
        } else if (err != 0) {
            BackgroundJobFinish(e, job, err, -1);
            alive = false;
        }
    }
    song::SetCurrentSong(was);
    // A finished job no longer exists, so its fields may be written only while alive is true.
    if (alive) {
        job->next_run = platform::TickCount() + uint32_t(State().tuning.delay_ms);
        status_changed();
    }
}

// Runs the job only while it is at the head; for any other job it does nothing but set the delay
// at the end.
void BackgroundJobRunToEnd(BackgroundJob* job) {
    BackgroundTuning saved = State().tuning;
    BackgroundTuning& t = State().tuning;
    t.rate_factor = 2000;
    // process_piece multiplies this limit by 4, so INT32_MAX itself would overflow.
    t.step_limit_ms = INT32_MAX / 8;
    t.largest_piece = recording_now() ? 100000 : 262144;
    t.delay_ms = 0;
    for (int step = 0; step < kRunToEndSteps && BackgroundJobHead() == job && job; ++step) {
        // Makes the job due at once on every step, whatever delay it had.
        job->next_run = platform::TickCount();
        BackgroundJobsRun();
        if (State().hooks.update_windows) State().hooks.update_windows();
        if (recording_now() || transfer_running()) break; // no job runs meanwhile
    }
    saved.delay_ms = 2;
    State().tuning = saved;
}

// Once a template has become a pool entry, its waiting jobs go over to the id, and the busy bit is
// set on the new entry as well.
void BackgroundJobsRebind(const uint8_t* template_entry, int32_t id) {
    for (auto& j : State().queue)
        if (j->entry == template_entry && j->file_id < 0 && j->document == song::CurrentSong()) {
            j->file_id = id;
            j->entry = nullptr;
            set_busy(AudioFileById(id), true);
        }
}

// The jobs remain queued, with neither an id nor an entry pointer to lead them to the file.
void BackgroundJobsDetach(int32_t id) {
    bool any = false;
    for (auto& j : State().queue)
        if (j->file_id == id && j->document == song::CurrentSong()) {
            j->file_id = -1;
            j->entry = nullptr;
            any = true;
        }
    if (any) set_busy(AudioFileById(id), false);
}

void BackgroundJobsAskForEntry(uint8_t* entry, int32_t id) {
    for (int guard = 0; guard < kAskRounds; ++guard) {
        auto& q = State().queue;
        // Searched afresh each round, since ending a job changes the queue and its finish function
        // may queue more. The round limit stops that from going on forever.
        auto it = std::find_if(q.begin(), q.end(), [&](const auto& j) {
            return (id >= 0 && j->file_id == id && j->document == song::CurrentSong()) ||
                   (entry && j->entry == entry);
        });
        if (it == q.end()) return;
        BackgroundJob* job = it->get();
        bool finish = false;
        // Jobs without this flag are aborted without a question.
        if (job->flags & kJobAskBeforeAbort) {
            const std::string name = entry ? AudioEntryName(entry) : job->title;
            finish = app::ShowAlertFormatted(2, kAskFinish, {name.c_str()}) == 2;
        }
        BackgroundJobEnd(entry, job, finish);
    }
}

void BackgroundJobsAskAll(int32_t click_count) {
    if (click_count < 2 || recording_now() || transfer_running()) return;
    bool finishing = false;
    for (int round = 0; round < kAskRounds && BackgroundJobHead(); ++round) {
        BackgroundJob* job = BackgroundJobHead();
        uint8_t* e = entry_of(*job);
        // Once Finish has been chosen, the later rounds keep this 3 and complete the remaining
        // jobs without asking again. Abort ends only the head job, and Continue leaves the queue
        // as it is.
        int answer = 3;
        if (!finishing) {
            const std::string name = e ? AudioEntryName(e) : job->title;
            answer = app::ShowAlertFormatted(2, kAskAll, {name.c_str()});
        }
        if (answer == 2) return;
        if (answer == 1) {
            BackgroundJobEnd(e, job, false);
            return;
        }
        finishing = true;
        BackgroundJobEnd(e, job, true);
    }
}

// --- Status window contents ---

std::string BackgroundStatusText(const BackgroundJob* job) {
    if (job) {
        const uint8_t* e = entry_of(*job);
        return job->name + " \"" + (e ? AudioEntryName(e) : std::string()) + "\"";
    }
    return recording_now() ? "Recording Audio ..." : "";
}

BackgroundStatusBar BackgroundStatusBarOf(BackgroundJob* job, uint32_t now) {
    BackgroundStatusBar bar;
    if (!job) return bar;
    // Frames read but not yet processed count as done here.
    const int32_t done = job->current + job->buffered_frames;
    const int64_t span = int64_t(job->end) - job->start;
    bar.fill = span <= 0 ? kStatusBarWidth
                         : int32_t(std::clamp<int64_t>((int64_t(done) - job->start) * kStatusBarWidth / span,
                                                       0, kStatusBarWidth));
    // Calling this has an effect: it records the painted position, so a second call without
    // progress reports no redraw.
    bar.redraw = done != job->painted;
    job->painted = done;
    if (job->has_started && done > job->start && span > 0) {
        // Ticks of 1/60 s, as the window counts them.
        const int64_t elapsed = int64_t(now - job->started) * 60 / 1000;
        // Scales the time so far to the whole span: 5000 ms are 300 ticks, and with 250 of 1000
        // frames done, 300 * 1000 / 250 - 300 leaves 900 ticks, shown as 900 / 60 + 1 = 16
        // seconds.
        const int64_t remaining = elapsed * span / (int64_t(done) - job->start) - elapsed;
        bar.remaining_seconds = remaining > 0 ? int32_t(remaining / 60 + 1) : 0;
    }
    return bar;
}

// Minutes are not carried into hours: 3725 seconds read "62:05", and negative values read "0:00".
std::string BackgroundRemainingText(int32_t seconds) {
    const int32_t s = std::max(seconds, 0);
    const int32_t sec = s % 60;
    return "Remaining Time " + std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

} // namespace mizar::audio::files
