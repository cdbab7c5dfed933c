#pragma once
// The sample process runner: every destructive edit, analysis pass and overview build reads a
// range of an audio file block by block into a work buffer, converts it to the depth the block
// function accepts, calls it and, when asked, converts the block back and writes it in place,
// refreshing the overview. Both channels of a stereo file (split pair or interleaved) get a pass
// each; an undo copy can be kept of the range. File offsets are 64-bit. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/handles.h"

namespace mizar::audio::files {

// The options word of a run.
namespace sp {
constexpr uint32_t kUndo = 0x1, kRead = 0x2, kWrite = 0x4, kRedraw = 0x8, kNoBracket = 0x10, kPartial = 0x20,
                   kQuarterMemory = 0x40, kBackground = 0x80, kQueueFirst = 0x100, kForgetCache = 0x200,
                   kWholeFile = 0x400, kNoEscape = 0x800, kQueueReplace = 0x1000, kNoPartner = 0x2000,
                   kFrames = 0x4000, kDepth8 = 0x10000, kDepth16 = 0x20000, kDepth24 = 0x40000,
                   kDepth32 = 0x80000, kDepthFloat = 0x100000, kSignificant24 = 0x200000,
                   kSignificant16 = 0x400000;
constexpr uint32_t kDepthMask = 0x1F0000;
} // namespace sp
constexpr int16_t kSampleProcessAborted = -12345;

// (samples, count of samples, state, depth) -> 1 or more to go on, 0 or less to stop with it.
// With sp::kPartial the state begins with a SamplePartialFields the runner fills before the call;
// the function overwrites `given` with the samples it used.
using SampleBlockFn = int16_t (*)(void* samples, int32_t count, void* state, int32_t depth);
struct SamplePartialFields {
    int32_t given;
    int32_t last;
    int16_t channel;
};
// (state, entry, aborted: -1 when the result is below 1, else 0, the last block's result).
using SampleCompletionFn = void (*)(void* state, uint8_t* entry, int32_t aborted, int32_t result);

// 1 done, kSampleProcessAborted when the user aborted, other values <= 0 failure.
int16_t SampleProcessRun(uint8_t* entry, SampleBlockFn block, void* state, void* partner_state,
                         const std::string& title, uint32_t options, int32_t undo_kind, int32_t state_size,
                         SampleCompletionFn completion, const std::string& process_name,
                         int32_t minimum_chunk);
int16_t SampleProcessRunNow(uint8_t* entry, SampleBlockFn block, void* state, void* partner_state,
                            const std::string& title, uint32_t options, int32_t undo_kind);

// The depth handed to the block function for a file depth.
int32_t SampleProcessDepth(uint32_t options, int32_t file_bits);
// The largest positive sample of the depth handed over, and the current block's first sample.
int32_t SampleMaxValue();
int32_t SampleBlockStart();
// The nesting level: -1 when no run is active, 0 inside the outermost run.
int16_t SampleProcessNesting();

// The two work buffers, one per channel pass.
struct SampleWorkBuffer {
    app::Handle buffer = nullptr;
    int32_t size = 0;
    int64_t cached_offset = 0;
    int32_t cached_count = 0;
    uint16_t cached_ref = 0;
};
SampleWorkBuffer& SampleWorkBufferRecord(int n);
app::Handle SampleWorkBufferGet(bool small);
int32_t SampleWorkBufferSize();
void SampleWorkBuffersAlloc();
void SampleWorkBuffersFree();
int32_t SampleWorkBufferCount();
void SampleWorkBufferForget(uint16_t ref);

// The busy bracket; while open, the help-tag line shows the title and the samples left.
void SampleOpBegin();
void SampleOpEnd();
int32_t SampleOpDepth();
const std::string& SampleOpLine();

// 1, or 0 after the alert when the file (or its stereo partner) may not be changed.
constexpr const char* kAlertNotWritable =
    "[1][This audio file|can not be changed!|Volume or file is locked.][Cancel]";
int32_t SampleFileWritable(uint8_t* entry);

// What the runner knows of the sample editor: its selection and per-channel display fields.
struct SampleEditorState {
    int32_t selection_start = 0;
    int32_t selection_end = 0;
    int32_t channel_cache[2] = {0, 0}; // the two channels' display caches
    uint8_t second_channel_shown = 0;
    bool redo_running = false;
    bool restore_running = false;
    bool undo_pending = false;
};
SampleEditorState& SampleEditor();

// The undo copy of a run's range (the scratch undo files), and its record.
struct SampleUndoRecord {
    int32_t kind = 0;
    bool undone = false;
    int32_t file_id = -1;
    int32_t start = 0;
    int32_t length = 0;
    int64_t byte_offset = 0; // of the copied bytes in the file
    uint32_t bytes = 0;
    bool taken = false;
    int32_t other_length = 0; // paste-replace: the replaced length
    int16_t gain = 0;         // Change Gain's change, for its redo
    // The regions of the file (and of a split partner) before an edit that changed its length:
    // Undo puts them back, which the walk after the reverse edit cannot (it cannot tell a region
    // the edit cut from one it left whole).
    struct RegionPlaces {
        int32_t file_id = -1;
        std::vector<uint8_t> bytes; // per region its use count, then start to state
    };
    std::vector<RegionPlaces> regions;
};
using SampleUndoState = SampleUndoRecord;
SampleUndoRecord& SampleUndo();
void SampleUndoReset();
// Copies bytes [offset, offset + bytes) of the entry's file into the current undo file: 1, 0 when
// there is no room (run on without undo), below 0 on a failure that ends the run.
int32_t SampleUndoSave(uint8_t* entry, int64_t offset, uint32_t bytes);
// Writes the undo copy back over the range it came from. 0 or the error.
int32_t SampleUndoRestore(uint8_t* entry);
// 1 when undo files of `bytes` each fit (twice for a stereo run), 0 to run without undo.
int32_t SampleUndoSpaceCheck(int64_t bytes, int copies);

// What the runner asks of the layers above; each has a harmless default.
struct SampleProcessHooks {
    std::function<bool()> escape_down;
    std::function<uint32_t()> free_memory; // bytes; 64 MiB when not installed
    std::function<bool()> engine_busy;     // the song plays or a driver runs
    std::function<void()> stop_drivers;    // before a writing run
    std::function<void(int32_t message, int32_t file_id)> post_message;
    std::function<void()> redraw_editor;
    std::function<void(const std::string& line)> help_tag;
};
SampleProcessHooks& SampleProcessHooksOf();
void SampleProcessReset();

// Whether passes that may run in the background are left to the idle task.
struct SampleProcessSettings {
    bool background = false;
};
SampleProcessSettings& SampleProcessSettingsOf();

constexpr int32_t kSampleFileChangedMessage = 515;

} // namespace mizar::audio::files
