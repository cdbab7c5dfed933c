#pragma once
// Waveform overviews: one pair of signed bytes (low, high) for every 256 frames of an audio file,
// behind an 8-byte header (frame count, a reserved 0), little-endian. The same image lives in a
// handle owned by the pool entry and in a companion file beside the audio file (".ovm", or ".ovl"
// and ".ovr" for the halves of a split stereo pair). GUI thread only.
#include <array>
#include <cstdint>
#include <functional>

#include "app/platform/file_layer.h"
#include "app/platform/handles.h"

namespace mizar::audio::files {

constexpr int32_t kOverviewHeaderBytes = 8;
constexpr int32_t kOverviewFramesPerPair = 256;
constexpr int32_t kOverviewRedrawMessage = 557;

// 8 + 2 x ceil(frames / 256); one image per file whatever its channels.
int32_t OverviewByteSize(int32_t frames, int32_t channels = 1);
// A 16-bit value to a byte, truncated toward zero (v / 256).
int8_t OverviewRound(int32_t v);

// One creation pass over the samples of a file, fed in buffers of any length.
struct OverviewBuildState {
    int16_t block_low = 0;
    int16_t block_high = 0;
    uint16_t block_fresh = 1;
    int16_t file_low = 0;
    int16_t file_high = 0;
    uint16_t clip_check = 0;
    int32_t current_run = 0;
    int32_t runs_counted = 0;
    std::array<int32_t, 6> runs_by_length{}; // runs of 1 .. 5, and 6 or more
    int32_t block_size = 256;                // samples per pair: 512 for two channels
    int32_t samples_done = 0;
    int32_t samples_total = 0;
    int32_t block_left = 256;
    app::Handle target = nullptr;
    int32_t capacity = 0;
    int32_t write_offset = 0;
    int32_t file_id = -1;
    int16_t channels = 1;
};

void OverviewBuildInit(OverviewBuildState* state, app::Handle target, int32_t frames, int32_t channels);
// Folds count 16-bit samples (interleaved for two channels) into the image. Answers 1.
int32_t OverviewBuildBlock(const int16_t* samples, int32_t count, OverviewBuildState* state);
// Writes the pending pair and the header's frame count, sizes the handle; the byte count.
int32_t OverviewBuildFinish(OverviewBuildState* state, app::Handle target);
// The pass's completion: the image finished and marked unsaved (or the flag cleared when aborted
// or failed), the clip alert for a recording, the views told.
void OverviewBuildDone(OverviewBuildState* state, uint8_t* entry, bool aborted, int32_t result);
// The longest clipped run's class (1..6; 6 for 6 or more), 0 when no run is counted.
int32_t OverviewLongestClipClass(const OverviewBuildState& state);

// Makes a supplied image (a recorder's) the entry's form: two bytes short gains a zero pair, longer
// ones are cut, and its (high, low) pairs become (low, high). The byte count it ends with.
int32_t OverviewTakeSupplied(app::Handle image, int32_t frames);

// The companion file of an audio file, or false when the audio file's own name is the companion's
// (a file named "x.ovm" would otherwise be taken, and deleted, as its own overview).
bool OverviewCompanionSpec(const app::FileSpec& audio, app::FileSpec* companion);
// The companion's image when its frame count matches, its reserved word is 0 and its size is
// exactly OverviewByteSize(frames); a companion that fails is deleted. Null when none.
app::Handle OverviewReadCompanion(const app::FileSpec& audio, int32_t frames);
// Writes the companion anew: the frame count, 0, at most OverviewByteSize(frames) bytes.
int32_t OverviewWriteCompanion(app::Handle image, const app::FileSpec& audio, int32_t frames);

// --- Overviews of pool entries ---

// The entry's overview handle (its overview word holds an index into a side table), or null.
app::Handle OverviewOfEntry(const uint8_t* entry);
// Replaces the entry's overview, freeing the old one; the byte count word follows the handle.
void OverviewSetEntry(uint8_t* entry, app::Handle image);
// Takes the handle out of the entry without freeing it.
app::Handle OverviewTakeFromEntry(uint8_t* entry);
void OverviewDisposeEntry(uint8_t* entry);
// Frees every handle of the side table (a fresh state for tests; songs closing).
void OverviewTableClear();

// The state of an edit's update pass (copied into the background queue by size).
struct OverviewUpdateState {
    uint8_t* entry = nullptr; // or null: then the file id finds it
    int32_t file_id = -1;
    int32_t position = 0; // frames, or samples of both channels for an interleaved pass
    uint16_t continuation = 0;
    int16_t block_count = 0;
    int16_t low = 0;
    int16_t high = 0;
    int32_t bits = 16;   // 16, or 24 (the upper two bytes of each 3-byte sample are used)
    int32_t channel = 0; // 0 all channels, 1 left, 2 right
};
// Folds one buffer of the edited range into the entry's image (pairs from the state's position);
// the first call reads back the frames of its block before the position.
void OverviewUpdateBlock(OverviewUpdateState* state, const void* samples, int32_t count);
// One step of an update pass: folds the buffer and moves the position on. Answers 1.
int32_t OverviewUpdateStep(const void* samples, int32_t count, OverviewUpdateState* state);
// Refreshes the pairs over frames start .. start + length (whole pairs) of the entry and of its
// stereo partner from the file. 1 when the entry's pass ran, 0 when it has no overview.
int32_t OverviewUpdateRange(uint8_t* entry, int32_t start, int32_t length);
int32_t OverviewUpdateToEnd(uint8_t* entry, int32_t start);
// Builds anew the overview of the sample editor's file (given here) and of its stereo partner.
void SampleEditorRecreateOverviews(uint8_t* entry);

// Reads frames of an entry as 16-bit samples, both channels interleaved for a stereo file.
int32_t OverviewReadFrames16(uint8_t* entry, int16_t* destination, int32_t start, int32_t frames);

// Loads the entry's overview from its companion, takes a supplied image over, or builds it anew by
// reading the whole file. The byte count (0 when none).
int32_t OverviewLoadData(uint8_t* entry, const app::FileSpec& spec, app::Handle supplied, bool clip_check,
                         int32_t request);
// Resolves the entry's file and loads its overview (opening the file for the time it needs).
void OverviewLoad(uint8_t* entry, app::Handle supplied, bool load, bool clip_check);
// Builds the entry's overview by reading the whole file; null when that failed.
app::Handle OverviewCreate(uint8_t* entry, bool clip_check, int32_t request);
// Writes an image to the entry's companion file (or to the image's own frame count's).
int32_t OverviewSave(app::Handle image, const app::FileSpec& spec, const uint8_t* entry);
// Writes an unsaved overview of the whole file to its companion and marks it saved. A partial
// image (a pass still running or cut short) or a file without spec is left unsaved. 1 when written.
int32_t OverviewSaveIfChanged(uint8_t* entry);

// The hard-disk recorder's overview of a file on the recorder ('DRFI'): none until a recorder
// installs its own.
using RecorderOverviewFn = std::function<app::Handle(uint8_t* entry, int32_t request)>;
void SetRecorderOverviewHook(RecorderOverviewFn fn);

// Where views learn that a file's overview changed (message 557, the file id, -1).
using OverviewChangedFn = std::function<void(int32_t file_id)>;
void SetOverviewChangedHook(OverviewChangedFn fn);

} // namespace mizar::audio::files
