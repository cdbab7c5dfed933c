/*
 * Runs a processing callback over a whole audio file or the editor's selection, block by block,
 * and can write the result back, keep an undo copy and update the overview. SampleProcessRun
 * checks and opens the file, then hands a Pass to process_loop, which reads into a work buffer,
 * converts to the callback's depth, calls it and stores the answer. Stereo material, interleaved
 * or split over two files, gets a second pass for the other channel unless both channels are
 * processed together. A pass that neither writes nor keeps undo may go to the background queue
 * instead. These steps share one static RunnerState holding the buffers, undo record, hooks and
 * nesting count.
 */
#include "audio/files/sample_process.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/error_reports.h"
#include "app/platform/scratch_files.h"
#include "audio/engine/file_drivers.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_view.h"
#include "audio/files/sample_format.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;

namespace {

constexpr int32_t kLargestBuffer = 1048576;
constexpr int32_t kBusyBlockLimit = 100000;
constexpr const char* kAlertAbort = "[2][Abort sample process?][Abort|Continue]";
constexpr const char* kDefaultTitle = "Samples to process:";

// nesting is -1 when idle and 0 inside the outermost run. current_buffer is 1 only while the
// partner pass runs. op_depth can exceed the number of runs, because SampleProcessRun and
// process_loop both open a bracket.
struct RunnerState {
    SampleWorkBuffer buffers[2];
    int current_buffer = 0;
    int16_t nesting = -1;
    int32_t op_depth = 0;
    std::string op_title;
    std::string op_line;
    int32_t max_value = 32767;
    int32_t block_start = 0;
    SampleEditorState editor;
    SampleUndoRecord undo;
    SampleProcessHooks hooks;
    SampleProcessSettings settings;
};

RunnerState& R() {
    static RunnerState state;
    return state;
}

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int32_t frames_of(const uint8_t* e) {
    return int32_t(le32(e + afe::kFrames));
}

// The other half of a stereo file: an interleaved file is its own partner.
uint8_t* partner_of(uint8_t* e) {
    if (i16(e + afe::kChannels) == 2) return e;
    const int32_t p = int32_t(le32(e + afe::kPartner));
    // The partner word holds the id plus 4, so 4 means id 0 and a smaller value means there is no
    // partner. An entry that names itself, or a partner whose selection byte is negative, also
    // counts as none.
    if (p < 4) return nullptr;
    uint8_t* pe = AudioFileById(p - 4);
    return pe && pe != e && int8_t(pe[afe::kSelection]) >= 0 ? pe : nullptr;
}

// Without a hook the answer is 64 MiB, which is enough for buffer_size to reach its cap under each
// of its rules.
uint32_t free_memory() {
    const auto& h = R().hooks.free_memory;
    return h ? h() : 64u << 20;
}

void low_memory_warning(intptr_t amount, intptr_t, intptr_t) {
    if (amount >= 70000) return;
    if (amount < 5001)
        app::ShowAlertFormatted(1, "[1][Critical memory situation!|& needs more|memory to work!][Ok]",
                                {app::kProductName});
    else
        app::ShowAlert(1, "[1][Low memory situation!|^P needs more|memory to work faster!][Ok]");
}

// The size rule shared by the work buffers: 0 when memory is too short (the warning scheduled).
int32_t buffer_size(uint32_t m, bool quarter, bool alloc_rule) {
    int64_t mem = m;
    // Below 60000 bytes, 30000 are held back. With 50000 free, 20000 remain and the half rule
    // gives a 10000-byte buffer; with 31000 free, the remaining 1000 is too little and the answer
    // is 0.
    if (mem < 60000) {
        mem -= 30000;
        if (mem < 1001) {
            app::PostDeferredCall(low_memory_warning, intptr_t(std::max<int64_t>(mem, 0)));
            return 0;
        }
    }
    int64_t size;
    if (alloc_rule) {
        size = mem / 4;
    } else if (quarter) {
        // With 240000 free, the quarter rule works on 190000 and gives 47500 bytes.
        if (mem > 200000) mem -= 50000;
        size = mem / 4;
    } else {
        size = mem / 2;
    }
    size = std::min<int64_t>(size, kLargestBuffer);
    // Rounding down to a multiple of 4 lets the buffer hold whole 32-bit samples.
    return int32_t(size & ~int64_t(3));
}

void free_record(SampleWorkBuffer& b) {
    if (b.buffer) app::HandleFree(b.buffer);
    // Resetting the whole record drops the size and the cached window together with the handle, so
    // nothing goes on describing freed memory.
    b = SampleWorkBuffer{};
}

void help_line(int64_t remaining) {
    RunnerState& r = R();
    // A pass run with kNoBracket and no outer bracket shows no progress line, since nothing would
    // clear it afterwards.
    if (r.op_depth < 1) return;
    std::string line = r.op_title + " " + std::to_string(remaining);
    line.resize(std::max<size_t>(line.size(), 80), ' ');
    r.op_line = line;
    if (r.hooks.help_tag) r.hooks.help_tag(line);
}

// Stores a sample of `width` bytes from a 32-bit value and back, for channel moves of any width.
void extract_channel(uint8_t* buf, int32_t frames, int32_t width, int32_t channel) {
    const int32_t side = channel == 2 ? 1 : 0;
    // Packs one channel to the front of the same buffer. Going forward is required: the target
    // never lies beyond the source, so no unread sample is overwritten. With 2-byte samples and
    // channel 2, frame 3 moves from byte 14 to byte 6. For frame 0 of channel 1 source and target
    // coincide, which memmove allows.
    for (int32_t i = 0; i < frames; ++i)
        std::memmove(buf + int64_t(i) * width, buf + (int64_t(i) * 2 + side) * width, size_t(width));
}
void insert_channel(uint8_t* frames_buf, const uint8_t* mono, int32_t frames, int32_t width,
                    int32_t channel) {
    const int32_t side = channel == 2 ? 1 : 0;
    // Only the chosen side of each frame is replaced, so frames_buf must already hold the file's
    // current frames or the other channel would be lost.
    for (int32_t i = 0; i < frames; ++i)
        std::memcpy(frames_buf + (int64_t(i) * 2 + side) * width, mono + int64_t(i) * width, size_t(width));
}

// The callback's 32-bit words holding right-justified samples of `significant` bits, and back.
void to_significant(uint8_t* buf, int32_t count, int32_t significant) {
    for (int32_t i = 0; i < count; ++i) {
        int32_t v;
        std::memcpy(&v, buf + 4 * int64_t(i), 4);
        // The samples arrive left-justified in 32 bits. For 24 significant bits the shift is 8, so
        // 0x12345600 becomes 0x123456.
        v >>= (32 - significant);
        std::memcpy(buf + 4 * int64_t(i), &v, 4);
    }
}

int32_t significant_bits(uint32_t options, int32_t depth) {
    // Zero means that samples are passed on unshifted, as they are for a depth other than 32. If
    // both flags are set, 24 wins.
    if (depth != 32) return 0;
    if (options & sp::kSignificant24) return 24;
    if (options & sp::kSignificant16) return 16;
    return 0;
}

// Folds samples of the file's depth (processing form) into the entry's overview.
void fold_overview(OverviewUpdateState& st, const uint8_t* samples, int32_t count, int32_t bits) {
    // An entry without an overview has nothing to update. In that case st.position stays where it
    // is too, since only OverviewUpdateStep advances it.
    if (!OverviewOfEntry(st.entry)) return;
    if (bits == 16 || bits == 24) {
        st.bits = bits;
        OverviewUpdateStep(samples, count, &st);
        return;
    }
    // The overview code takes 16-bit or 24-bit samples, so other depths are folded through a
    // 16-bit copy. The conversion reads from a copy of its own and leaves the caller's buffer as
    // it was.
    std::vector<uint8_t> wide(size_t(count) * 2);
    std::vector<uint8_t> src(samples, samples + AudioFrameBytes(count, bits));
    SampleBufferConvertBits(wide.data(), src.data(), count, 16, bits, 0);
    st.bits = 16;
    OverviewUpdateStep(wide.data(), count, &st);
}

// What one call of process_loop needs. The pointers are borrowed from the caller of
// SampleProcessRun, so the strings and the state must live until the run returns.
struct Pass {
    uint8_t* entry;
    SampleBlockFn block;
    void* state;
    uint32_t options;
    int32_t undo_kind;
    int32_t channel; // 0 the whole file, 1 left, 2 right
    int32_t state_size;
    SampleCompletionFn completion;
    const std::string* title;
    const std::string* process_name;
    int32_t minimum_chunk;
};

// --- The background hand-off ---

struct QueuedHeader {
    // A queued job's data is one byte block with this header first and a copy of the callback's
    // state right behind it, which is why h + 1 is the state's address. The callback therefore
    // changes the copy and not the state of the code that started the run.
    SampleBlockFn block;
    SampleCompletionFn completion;
    int32_t channels;
    uint32_t options;
};

int32_t queued_piece(void* samples, int32_t frames, BackgroundJobResult* result, int32_t bits, void* data) {
    auto* h = static_cast<QueuedHeader*>(data);
    void* state = h + 1;
    // The queue counts frames while the callback counts samples, so 1000 frames of a stereo job
    // are 2000 samples.
    const int32_t count = frames * h->channels;
    if (h->options & sp::kPartial) {
        SamplePartialFields f{count, result ? result->last : 0, int16_t(result ? result->channel : 0)};
        std::memcpy(state, &f, sizeof f);
    }
    const int32_t r = h->block(samples, count, state, bits);
    // The callback leaves the number of samples it used in the first four bytes of its state. If
    // it doesn't touch them, the full count written above stands and the piece counts as consumed.
    // With two channels, 600 used samples are reported as 300 frames.
    if ((h->options & sp::kPartial) && result) {
        int32_t used = 0;
        std::memcpy(&used, state, 4);
        result->frames = std::clamp(used, 1, count) / std::max(h->channels, 1);
    }
    return r;
}

void queued_finish(void* data, uint8_t* entry, int32_t error, int32_t result) {
    auto* h = static_cast<QueuedHeader*>(data);
    // A queue error overrides the callback's own result, so the completion sees -1 and the aborted
    // mark even if the last block succeeded.
    const int32_t r = error != 0 ? -1 : result;
    if (h->completion) h->completion(h + 1, entry, r < 1 ? -1 : 0, r);
}

int32_t queue_pass(const Pass& p, int32_t start, int32_t length) {
    // The job needs its own copy of the state, so a pass without a state or a state size can't be
    // queued. Returning 0 makes process_loop run it in the foreground.
    if (!p.state || p.state_size <= 0) return 0;
    const bool frames = (p.options & sp::kFrames) != 0;
    QueuedHeader h{p.block, p.completion, frames ? 2 : 1, p.options};
    std::vector<uint8_t> data(sizeof h + size_t(p.state_size));
    std::memcpy(data.data(), &h, sizeof h);
    std::memcpy(data.data() + sizeof h, p.state, size_t(p.state_size));
    uint32_t flags = kJobValid | kJobAskBeforeAbort | (p.options & (sp::kQueueFirst | sp::kQueueReplace)) |
                     (p.options & sp::kDepthMask);
    if (frames) flags |= kJobInterleaved;
    if (p.options & sp::kPartial) flags |= kJobReportConsumed;
    // process_loop has already doubled the range of a frame pass into samples, and the queue wants
    // frames. A start of 2000 and a length of 600 become frames 1000 to 1300.
    const int32_t first = frames ? start / 2 : start, last = frames ? (start + length) / 2 : start + length;
    return BackgroundJobQueue(p.entry, first, last, queued_piece, data.data(), int32_t(data.size()),
                              p.title->empty() ? kDefaultTitle : *p.title, queued_finish, flags,
                              uint16_t(p.channel), *p.process_name, p.minimum_chunk);
}

// --- One pass ---

int16_t process_loop(Pass p) {
    // The Pass is taken by value because kUndo may be cleared on the way, and that must not reach
    // the caller's copy, which is used again for the partner. A positive result means done or
    // queued; below 1 is a failure, an abort or the callback's own refusal.
    RunnerState& r = R();
    uint8_t* e = p.entry;
    const int32_t frames = frames_of(e);
    const int32_t file_bits = i16(e + afe::kBits);
    const bool interleaved = i16(e + afe::kChannels) == 2;
    const bool frame_pass = interleaved && (p.options & sp::kFrames);
    const bool channel_pass = interleaved && !frame_pass;
    // On an interleaved file a channel pass handles a single side, and a channel other than 2
    // means the left one. 0 stands for a pass that takes the samples as they lie in the file.
    const int32_t pass_channel = channel_pass ? (p.channel == 2 ? 2 : 1) : 0;
    int32_t start = 0, length = frames;
    if (!(p.options & sp::kWholeFile)) {
        start = r.editor.selection_start;
        // The selection is cut at the end of the file. With 1000 frames and a selection from 900
        // to 1200, the length is 100.
        length = std::min(r.editor.selection_end, frames) - start;
    }
    // An empty file or an empty range is a failure and not an empty success, and it returns before
    // the completion is called.
    if (start < 0 || start >= frames || length <= 0) return -1;
    // From here a frame pass counts samples, not frames. Start 450 and length 100 become 900 and
    // 200, and the positions below stay in that unit until they are halved after the loop.
    if (frame_pass) start *= 2, length *= 2;

    // Passes that write or keep undo stay in the foreground, even if the caller asked for the
    // background. When the pass is queued, its completion is called later through queued_finish.
    if ((p.options & sp::kBackground) && !(p.options & (sp::kUndo | sp::kWrite)) && r.settings.background) {
        if (queue_pass(p, start, length)) return 1;
    }
    const int32_t depth = SampleProcessDepth(p.options, file_bits);
    const int32_t significant = significant_bits(p.options, depth);
    const int32_t cb_width = AudioSampleBytes(depth), file_width = AudioSampleBytes(file_bits);
    if (cb_width == 0 || file_width == 0) return -1;
    if (!(p.options & sp::kNoBracket)) SampleOpBegin();
    // Closes the busy bracket on each return path below, including the early failures.
    struct Bracket {
        bool on;
        ~Bracket() {
            if (on) SampleOpEnd();
        }
    } bracket{!(p.options & sp::kNoBracket)};
    r.op_title = p.title->empty() ? kDefaultTitle : *p.title;

    // The byte range of the pass in the file: whole frames for a channel pass.
    const int64_t data_offset = le32(e + afe::kDataOffset);
    // Bytes per position. In a 24-bit stereo file a channel pass steps 6 bytes per frame, and a
    // frame pass steps 3 bytes over twice as many positions, so both cover the same bytes.
    const int32_t step_bytes = channel_pass ? 2 * file_width : file_width;
    // The copy must be complete before the first block is written. A negative answer means the
    // file could not be read and ends the pass; 0 means the copy could not be stored, and the pass
    // goes on without undo. A redo keeps the copy it already has.
    if ((p.options & sp::kUndo) && !r.editor.redo_running) {
        const int32_t saved = SampleUndoSave(e, data_offset + int64_t(start) * step_bytes,
                                             uint32_t(int64_t(length) * step_bytes));
        if (saved < 0) return int16_t(saved);
        if (saved == 0) p.options &= ~sp::kUndo;
    }
    app::Handle buffer = SampleWorkBufferGet(p.options & sp::kQuarterMemory);
    if (!buffer) return -1;
    SampleWorkBuffer& record = r.buffers[r.current_buffer];
    r.max_value = depth == kFloatBits ? 2147483647
                  : significant == 24 ? 8388607
                  : significant == 16 ? 32767
                  : depth == 8        ? 127
                  : depth == 16       ? 32767
                  : depth == 24       ? 8388607
                                      : 2147483647;
    // Samples are converted in place, so the wider of the two forms sets the limit. A 1048576-byte
    // buffer holds 262144 samples for a 16-bit file processed at 32 bits, and half as many in a
    // channel pass, which first reads both channels.
    int32_t block_size = record.size / std::max(cb_width, file_width);
    if (channel_pass) block_size /= 2;
    // An even count keeps the left and right samples of a frame in the same block. The even
    // kBusyBlockLimit preserves this.
    if (frame_pass) block_size &= ~1;
    // While the engine is busy the drivers are left running and the blocks are kept shorter. They
    // are stopped only for a writing pass with the engine idle.
    const bool busy = r.hooks.engine_busy && r.hooks.engine_busy();
    if (busy)
        block_size = std::min(block_size, kBusyBlockLimit);
    else if ((p.options & sp::kWrite) && r.hooks.stop_drivers)
        r.hooks.stop_drivers();
    if (block_size < 1) return -1;
    if (depth != file_bits) record.cached_ref = 0;
    const bool convert = AudioFileNeedsConversion(e);

    // buf is a raw pointer into the handle's data, so the handle stays locked for the whole loop.
    // Leave the loop with break and not with return, or the unlock and the closing steps would be
    // skipped.
    app::HandleLock(buffer);
    uint8_t* buf = app::HandleData(buffer);
    std::vector<uint8_t> interleaved_frames;
    OverviewUpdateState ov;
    ov.entry = e;
    ov.file_id = AudioFileIdOfEntry(e);
    // The overview state uses the same unit as the loop, so for a frame pass this is a sample
    // position that OverviewUpdateBlock halves.
    ov.position = start;
    ov.channel = pass_channel;
    int16_t result = 1;
    int32_t position = start, remaining = length;
    while (remaining > 0) {
        const int32_t block = std::min(block_size, remaining);
        help_line(remaining);
        const int64_t offset = data_offset + int64_t(position) * step_bytes;
        const uint32_t bytes = uint32_t(int64_t(block) * step_bytes);
        // Without kRead the buffer isn't filled from the file, and the callback gets whatever is
        // in it, as suits a callback that generates samples.
        if (p.options & sp::kRead) {
            if (AudioFileRawRead(e, buf, offset, bytes) != 0) {
                result = -1;
                break;
            }
            // The buffer is the read cache's window only while it holds the file's own bytes.
            record.cached_offset = offset;
            record.cached_count = int32_t(bytes);
            record.cached_ref = channel_pass || convert ? 0 : le16(e + afe::kFileRef);
            // Extraction moves whole samples and doesn't care about their byte order. Doing it
            // first leaves half as many samples to swap.
            if (channel_pass) extract_channel(buf, block, file_width, pass_channel);
            if (convert) SampleBufferSwapBytes(buf, block, file_bits);
        }
        r.block_start = position;
        SampleBufferConvertBits(buf, buf, block, depth, file_bits, 0);
        if (significant) to_significant(buf, block, significant);
        // A partial callback needs a state that begins with SamplePartialFields, because the
        // fields are copied over its start before each call. They carry the sample count, whether
        // this is the last block, and the channel.
        if (p.options & sp::kPartial) {
            SamplePartialFields f{block, remaining == block ? 1 : 0, int16_t(p.channel)};
            std::memcpy(p.state, &f, sizeof f);
        }
        const int16_t answer = p.block(buf, block, p.state, depth);
        // The refused block isn't written, while the blocks before it have already been stored.
        if (answer < 1) {
            result = answer;
            break;
        }
        int32_t used = block;
        if (p.options & sp::kPartial) {
            std::memcpy(&used, p.state, 4);
            // At least one sample counts as used, so the loop moves on even if the callback
            // reports 0. If it uses 600 of 1000, the next block is read from 600 positions further
            // on and starts with the 400 left over.
            used = std::clamp(used, 1, block);
        }
        if (p.options & sp::kWrite) {
            SampleBufferConvertBits(buf, buf, used, file_bits, depth, significant);
            const uint32_t out_bytes = uint32_t(int64_t(used) * step_bytes);
            int32_t err = 0;
            // A single channel can't be written on its own into interleaved data. The whole frames
            // are read again, the processed side is inserted and the frames go back, so the other
            // channel keeps its bytes.
            if (channel_pass) {
                interleaved_frames.resize(out_bytes);
                err = AudioFileRawRead(e, interleaved_frames.data(), offset, out_bytes);
                if (err == 0) {
                    if (convert) SampleBufferSwapBytes(buf, used, file_bits);
                    insert_channel(interleaved_frames.data(), buf, used, file_width, pass_channel);
                    // Swapped back, because fold_overview expects the processing form and not the
                    // file's byte order.
                    if (convert) SampleBufferSwapBytes(buf, used, file_bits);
                    err = AudioFileRawWrite(e, interleaved_frames.data(), offset, out_bytes);
                }
            } else {
                if (convert) SampleBufferSwapBytes(buf, used, file_bits);
                err = AudioFileRawWrite(e, buf, offset, out_bytes);
                if (convert) SampleBufferSwapBytes(buf, used, file_bits);
            }
            if (err != 0) {
                app::ReportFileError(err);
                // The range goes back to what it was: a half-processed range is worse than none.
                if ((p.options & sp::kUndo) && r.undo.taken) {
                    SampleUndoRestore(e);
                    SampleUndoReset();
                    p.options &= ~sp::kUndo;
                }
                // The result must be negative and fit 16 bits: an error of -50 stays -50, while a
                // positive code becomes -1.
                result = int16_t(std::clamp(err, -32767, -1));
                break;
            }
            fold_overview(ov, buf, used, file_bits);
        }
        // Processed samples in place are not the file's bytes unless they were written back.
        if ((p.options & sp::kForgetCache) || significant || !(p.options & sp::kWrite)) record.cached_ref = 0;
        position += used;
        remaining -= used;
        // The question comes between blocks, and no longer once the last block is done. The alert
        // appears only if the hook reports the key, and button 1 is Abort.
        if (remaining > 0 && !(p.options & sp::kNoEscape) && r.hooks.escape_down && r.hooks.escape_down() &&
            app::ShowAlert(1, kAlertAbort) == 1) {
            if ((p.options & sp::kUndo) && r.undo.taken) {
                SampleUndoRestore(e);
                SampleUndoReset();
                p.options &= ~sp::kUndo;
            }
            result = kSampleProcessAborted;
            break;
        }
    }
    app::HandleUnlock(buffer);
    const int32_t first_frame = frame_pass ? start / 2 : start,
                  frame_count = frame_pass ? length / 2 : length;
    // SampleUndoSave records the bytes; the kind and the frame range are added here, once the loop
    // is over. A restore above has cleared kUndo, so a withdrawn copy isn't labelled.
    if ((p.options & sp::kUndo) && p.undo_kind != 0 && r.undo.taken) {
        r.undo.kind = p.undo_kind;
        r.undo.undone = false;
        r.undo.file_id = AudioFileIdOfEntry(e);
        r.undo.start = first_frame;
        r.undo.length = frame_count;
    }
    // This also runs after a failed or aborted pass, since earlier blocks may have changed the
    // file and cached views of it.
    if (p.options & sp::kWrite) {
        AudioFileRangeChanged(e, first_frame, frame_count);
        SampleEditorInvalidateCaches();
        r.editor.undo_pending = false;
        if (r.hooks.post_message) r.hooks.post_message(kSampleFileChangedMessage, AudioFileIdOfEntry(e));
    }
    if ((p.options & sp::kRedraw) && r.hooks.redraw_editor) r.hooks.redraw_editor();
    // Reached by passes that got as far as the loop. The returns above it skip the completion, so
    // a caller must not rely on it for cleanup after a failure.
    if (p.completion) p.completion(p.state, e, result < 1 ? -1 : 0, result);
    return result;
}

} // namespace

// --- Globals ---

int32_t SampleMaxValue() {
    return R().max_value;
}
int32_t SampleBlockStart() {
    return R().block_start;
}
int16_t SampleProcessNesting() {
    return R().nesting;
}
SampleEditorState& SampleEditor() {
    return R().editor;
}
SampleProcessHooks& SampleProcessHooksOf() {
    return R().hooks;
}
SampleProcessSettings& SampleProcessSettingsOf() {
    return R().settings;
}

// Not for use inside a run: process_loop would hold a pointer into a freed buffer, and the run's
// Exit would still lower nesting. The hooks are dropped as well and have to be installed again.
void SampleProcessReset() {
    SampleWorkBuffersFree();
    RunnerState& r = R();
    r.nesting = -1;
    r.op_depth = 0;
    r.op_line.clear();
    r.editor = SampleEditorState{};
    r.undo = SampleUndoRecord{};
    r.hooks = SampleProcessHooks{};
    r.settings = SampleProcessSettings{};
    r.current_buffer = 0;
}

int32_t SampleProcessDepth(uint32_t options, int32_t file_bits) {
    return AudioChooseDepth(options & sp::kDepthMask, file_bits);
}

// --- Work buffers ---

SampleWorkBuffer& SampleWorkBufferRecord(int n) {
    return R().buffers[n == 1 ? 1 : 0];
}

app::Handle SampleWorkBufferGet(bool small) {
    SampleWorkBuffer& b = R().buffers[R().current_buffer];
    // The buffer is kept for later passes, so small has an effect only on the call that allocates
    // it.
    if (b.buffer) return b.buffer;
    const int32_t size = buffer_size(free_memory(), small, false);
    if (size <= 0) return nullptr;
    b.buffer = app::HandleAlloc(uint32_t(size));
    if (!b.buffer) return nullptr;
    b.size = size;
    b.cached_ref = 0;
    b.cached_count = 0;
    return b.buffer;
}

int32_t SampleWorkBufferSize() {
    const SampleWorkBuffer& b = R().buffers[R().current_buffer];
    return b.buffer ? b.size : 0;
}

void SampleWorkBuffersFree() {
    for (SampleWorkBuffer& b : R().buffers)
        free_record(b);
}

void SampleWorkBuffersAlloc() {
    SampleWorkBuffersFree();
    // Measured once, after the old buffers are freed, and used for both. With 200000 bytes free,
    // each buffer gets 50000.
    const int32_t size = buffer_size(free_memory(), false, true);
    if (size <= 0) return;
    for (SampleWorkBuffer& b : R().buffers) {
        b.buffer = app::HandleAlloc(uint32_t(size));
        b.size = b.buffer ? size : 0;
    }
}

int32_t SampleWorkBufferCount() {
    int32_t n = 0;
    for (const SampleWorkBuffer& b : R().buffers)
        n += b.buffer ? 1 : 0;
    return n;
}

void SampleWorkBufferForget(uint16_t ref) {
    // The memory stays allocated; the record merely stops claiming that it holds this file's
    // bytes.
    for (SampleWorkBuffer& b : R().buffers)
        if (b.cached_ref == ref) b.cached_ref = 0, b.cached_count = 0;
}

// --- The busy bracket ---

void SampleOpBegin() {
    ++R().op_depth;
}

void SampleOpEnd() {
    RunnerState& r = R();
    // Brackets nest, and the help line is cleared only by the outermost end. A surplus end is
    // ignored, so the depth can't go below 0.
    if (r.op_depth > 0 && --r.op_depth == 0) {
        r.op_line.clear();
        if (r.hooks.help_tag) r.hooks.help_tag({});
    }
}

int32_t SampleOpDepth() {
    return R().op_depth;
}
const std::string& SampleOpLine() {
    return R().op_line;
}

// --- Writable files ---

int32_t SampleFileWritable(uint8_t* e) {
    auto writable = [](uint8_t* x) {
        // A mono file without a partner passes null here, and that must not block the run.
        if (!x) return true;
        if (le32(x + afe::kType) == kTypeDrfi) return false;
        // An open file answers by how it was opened: a second writer would be locked out.
        if (const int16_t open = int16_t(le16(x + afe::kFileRef)); open > 0)
            return app::FileRefWritable(open);
        app::FileSpec spec;
        AudioFileGetSpec(spec, x);
        app::FileRef ref = 0;
        // Writability is tested by opening the file for writing and closing it at once.
        if (app::FileOpenReadWrite(spec, ref) == 0) {
            app::FileClose(ref);
            return true;
        }
        return false;
    };
    uint8_t* partner = e ? partner_of(e) : nullptr;
    // Both halves of a stereo pair must be writable before the first is changed. An interleaved
    // file is its own partner and is tested once.
    if (e && writable(e) && (partner == e || writable(partner))) return 1;
    app::ShowAlert(1, kAlertNotWritable);
    return 0;
}

// --- Undo copies ---

SampleUndoRecord& SampleUndo() {
    return R().undo;
}

void SampleUndoReset() {
    R().undo = SampleUndoRecord{};
}

int32_t SampleUndoSave(uint8_t* e, int64_t offset, uint32_t bytes) {
    SampleUndoRecord& u = R().undo;
    // 0 and -1 mean different things to process_loop: 0 says the undo file failed and processing
    // may go on without it, -1 says the audio file itself could not be read.
    if (app::UndoFileCreate(bytes) != 0) return 0;
    // Copies at most 1 MiB at a time: 2500000 bytes go in pieces of 1048576, 1048576 and 402848.
    std::vector<uint8_t> piece(std::min<uint32_t>(bytes, 1u << 20));
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min<uint32_t>(uint32_t(piece.size()), bytes - done);
        if (AudioFileRawRead(e, piece.data(), offset + done, n) != 0) return -1;
        if (app::UndoFileWriteAt(piece.data(), done, n) != 0) return 0;
        done += n;
    }
    // Set after the last piece, so a copy that broke off isn't marked as restorable. This relies
    // on the record having been blank at the start.
    u.taken = true;
    u.file_id = AudioFileIdOfEntry(e);
    u.byte_offset = offset;
    u.bytes = bytes;
    return 1;
}

int32_t SampleUndoRestore(uint8_t* e) {
    const SampleUndoRecord& u = R().undo;
    // The entry must be the file the copy came from, because the bytes go back to the stored
    // offset. The record is left as it is, and the callers reset it afterwards.
    if (!u.taken || !e) return -1;
    std::vector<uint8_t> piece(std::min<uint32_t>(u.bytes, 1u << 20));
    for (uint32_t done = 0; done < u.bytes;) {
        const uint32_t n = std::min<uint32_t>(uint32_t(piece.size()), u.bytes - done);
        if (int32_t err = app::UndoFileReadAt(piece.data(), done, n); err != 0) return err;
        if (int32_t err = AudioFileRawWrite(e, piece.data(), u.byte_offset + done, n); err != 0) return err;
        done += n;
    }
    OverviewUpdateRange(e, 0, frames_of(e));
    SampleEditorInvalidateCaches();
    return 0;
}

int32_t SampleUndoSpaceCheck(int64_t bytes, int copies) {
    const std::string folder = app::ScratchFolder();
    if (folder.empty()) return 0;
    uint32_t unit = 0, units = 0, total = 0, extra = 0;
    const uint32_t free_bytes = app::DiskFreeSpace(folder, &unit, &units, &total, &extra);
    // The product of units and unit size is preferred because it is computed in 64 bits: 2000000
    // units of 4096 bytes are 8192000000, more than the 32-bit byte count can express.
    const int64_t available = int64_t(units) * unit > 0 ? int64_t(units) * unit : int64_t(free_bytes);
    return available >= bytes * copies ? 1 : 0;
}

// --- The run ---

int16_t SampleProcessRun(uint8_t* entry, SampleBlockFn block, void* state, void* partner_state,
                         const std::string& title, uint32_t options, int32_t undo_kind, int32_t state_size,
                         SampleCompletionFn completion, const std::string& process_name,
                         int32_t minimum_chunk) {
    RunnerState& r = R();
    // The outermost run goes from -1 to 0. A run started from inside a callback gets 1 or more and
    // therefore leaves the partner to the run around it. Exit undoes the count on each return.
    ++r.nesting;
    const bool bracket = !(options & sp::kNoBracket);
    if (bracket) SampleOpBegin();
    struct Exit {
        bool bracket;
        ~Exit() {
            if (bracket) SampleOpEnd();
            --R().nesting;
        }
    } exit{bracket};
    if (!entry || !block) return -1;
    if ((options & sp::kWrite) && !SampleFileWritable(entry)) return -1;
    const bool interleaved = i16(entry + afe::kChannels) == 2;
    // Frames carry both channels at once, so an interleaved file needs no partner pass. In other
    // files there are no pairs to keep together and the flag is dropped.
    if (options & sp::kFrames) {
        if (interleaved)
            options |= sp::kNoPartner;
        else
            options &= ~sp::kFrames;
    }
    uint8_t* partner = (options & sp::kNoPartner) ? nullptr : partner_of(entry);
    // A redo re-runs on the undo copy it keeps: the copy and its record stay.
    if ((options & sp::kUndo) && !r.editor.redo_running) SampleUndoReset();

    // The file stays open for the run.
    const bool was_open = i16(entry + afe::kFileRef) > 0;
    if (!was_open && AudioFileOpen(entry) != 0) return -1;
    bool partner_opened = false;
    const int16_t nesting = r.nesting;
    Pass p{entry,      block,      state,  options,       undo_kind,    0,
           state_size, completion, &title, &process_name, minimum_chunk};
    int16_t result;
    if (!partner) {
        result = process_loop(p);
        if (result > 0 && (options & sp::kUndo) && !r.editor.redo_running) app::UndoFileOtherDiscard();
    } else {
        // The second pass may start only when the first has succeeded, and a queued pass would
        // report success before doing any work.
        p.options &= ~sp::kBackground;
        const int32_t frames = frames_of(entry);
        if (nesting == 0 && (p.options & sp::kUndo) && !r.editor.redo_running) {
            const int32_t start = (options & sp::kWholeFile) ? 0 : r.editor.selection_start;
            const int32_t end =
                (options & sp::kWholeFile) ? frames : std::min(r.editor.selection_end, frames);
            const int64_t bytes = int64_t(std::max(end - start, 0)) *
                                  AudioSampleBytes(i16(entry + afe::kBits)) * (interleaved ? 2 : 1);
            // Each channel pass on an interleaved file saves whole frames, so 10000 frames of 16
            // bits need 40000 bytes per copy and 80000 for both. If they don't fit, neither pass
            // keeps undo.
            if (SampleUndoSpaceCheck(bytes, 2) == 0) p.options &= ~sp::kUndo;
        }
        const bool redraw = p.options & sp::kRedraw;
        // The redraw waits until both channels are done.
        p.options &= ~sp::kRedraw;
        p.channel = nesting >= 1 && r.editor.channel_cache[0] != r.editor.channel_cache[1] ? 2 : 1;
        result = process_loop(p);
        if (result > 0 && nesting == 0) {
            if (partner != entry && i16(partner + afe::kFileRef) <= 0) {
                if (AudioFileOpen(partner) == 0) partner_opened = true;
            }
            Pass q = p;
            q.entry = partner;
            q.state = partner_state ? partner_state : state;
            q.channel = 2;
            // Between here and the matching swap the editor's channel caches, the temp files, the
            // undo record and the work buffer belong to the partner. This stretch needs to run
            // through to the end, so don't add a return inside it.
            std::swap(r.editor.channel_cache[0], r.editor.channel_cache[1]);
            app::SwapSampleEditTempFiles();
            const SampleUndoRecord first_undo = r.undo;
            r.undo = SampleUndoRecord{};
            r.current_buffer = 1;
            result = process_loop(q);
            r.current_buffer = 0;
            const SampleUndoRecord second_undo = r.undo;
            app::SwapSampleEditTempFiles();
            std::swap(r.editor.channel_cache[0], r.editor.channel_cache[1]);
            r.undo = first_undo;
            (void)second_undo;
            if (partner_opened) AudioFileClose(partner);
        }
        // If the second pass was aborted, it has already restored its own copy. On an interleaved
        // file that copy includes the first channel as processed, so the first copy has to be put
        // back last to reach the original state. If the first pass was aborted, the record is
        // already blank.
        if (result == kSampleProcessAborted && r.undo.taken) {
            SampleUndoRestore(entry);
            SampleUndoReset();
        }
        if (redraw && r.hooks.redraw_editor && !r.editor.restore_running) r.hooks.redraw_editor();
    }
    if (!was_open) AudioFileClose(entry);
    return result;
}

int16_t SampleProcessRunNow(uint8_t* entry, SampleBlockFn block, void* state, void* partner_state,
                            const std::string& title, uint32_t options, int32_t undo_kind) {
    static const std::string none;
    // Without the background flag the work is finished when this returns, so the state may be a
    // local variable of the caller.
    return SampleProcessRun(entry, block, state, partner_state, title, options & ~sp::kBackground, undo_kind,
                            0, nullptr, none, 0);
}

} // namespace mizar::audio::files
