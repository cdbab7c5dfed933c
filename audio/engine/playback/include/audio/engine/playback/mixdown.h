#pragma once
// The digital mixdown's renderer: play segments of up to 128 track channels mixed off line with
// each channel's volume and pan (or, for a merge, copied with crossfades between consecutive
// pieces) into a mono file, a split pair or one interleaved file, after a clip scan that lowers
// a mix passing 24-bit full scale as a whole. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "app/platform/progress_scope.h"

namespace mizar::audio {

constexpr int kMixdownChannels = 128;
constexpr int32_t kMixdownFullScale = 0x7fffff;
constexpr int32_t kMixdownUnityGain = 518400; // volume 90 at centre pan: 90 x 90 x 64
constexpr int32_t kMixdownMaxBlockFrames = 100000;

// One piece a channel plays: samples from the render's time origin, a pool file and its frames.
struct MixdownSegment {
    int32_t start = 0, length = 0, file_id = -1, offset = 0;
    int32_t phase = 0; // a file of another rate: the first sample lies phase / engine rate past offset
};

struct MixdownContext {
    int32_t block_frames = 0;
    // 64-bit mix words of 24-bit samples: 128 channels at twice unity cannot overflow them.
    std::vector<int64_t> left, right;
    std::vector<int32_t> read;
    std::vector<uint8_t> bytes; // one block in the output's format
    int64_t left_peak = 0, right_peak = 0;
    int32_t full_scale = kMixdownFullScale;
    int32_t start = 0, end = 0, length = 0;
    int32_t data_offset = 0;
    int32_t done = 0;
    app::FileRef left_file = 0, right_file = 0;
    int32_t crossfade_frames = 0;
    std::vector<MixdownSegment> segments[kMixdownChannels];
    int16_t volume[kMixdownChannels];
    int16_t pan[kMixdownChannels];
    int32_t unity[kMixdownChannels];
    int8_t stereo_kind[kMixdownChannels];
    int32_t launch_position[kMixdownChannels];
    uint8_t merge_mode = 0; // 0 mix, 1 merge of one channel, 2 merge of a stereo pair
    int16_t with_segments = 0, selected = 0;
    int16_t first = -1, second = -1;
    int32_t bits = 16;
    bool interleaved = false, interleaved_source = false, stereo_source = false;
    bool has_right = false; // a split pair: the right file
};

// What the renderer asks of the windows; null entries answer none.
struct MixdownHooks {
    bool (*escape_down)() = nullptr;
    int (*ask)(const char* alert) = nullptr; // the button chosen
    void (*progress)(const char* title, int64_t done, int64_t total) = nullptr;
    bool (*is_fade_file)(int32_t file_id) = nullptr;
};
MixdownHooks& MixdownHooksOf();
// The progress window a run reports to (none: only the hook hears), and its line (the name).
app::ProgressScope*& MixdownProgressScope();
std::string& MixdownProgressLine();

// Zeroed, full scale 0x7fffff, bits 16, every volume 90 and pan 64, no stereo input.
void MixdownContextInit(MixdownContext& c);
// The render range over the channels; answers the channels with volume below 1.
int MixdownRange(MixdownContext& c);
void MixdownMergeDetect(MixdownContext& c);
// The reuse test: channels whose pieces are consecutive parts of one file (gaps in time and in
// the file within 100 samples) each give a span of that file. Answers the spans, 0 for none.
struct MixdownSpan {
    int32_t file_id = -1, offset = 0, length = 0;
};
int MixdownReuseSpans(const MixdownContext& c, const int32_t* launch_files, MixdownSpan* spans);
bool MixdownPairPanned(const MixdownContext& c, int first, int second);

// The name of the result: " mixed" or " merged" after the base, a counter digit from 2 to 9.
std::string MixdownName(const std::string& base, const std::string& suffix);

void MixdownAddChannel(MixdownContext& c, int32_t offset, int32_t count, int channel, const int32_t* source);
void MixdownLevelFit(MixdownContext& c, int32_t frames);
void MixdownPeakScan(MixdownContext& c, int32_t frames);
// -128 when the user aborts; the mix buffers are cleared either way.
int32_t MixdownAbortCheck(MixdownContext& c);
// 32-bit full-scale samples of one side of a pool file; zeros outside the file. 0 or the error.
int32_t MixdownReadFrames(int32_t file_id, int32_t* buffer, int64_t offset, int32_t count, int side,
                          bool use_partner);
// The same for `count` engine samples from `skip` samples into a play segment whose first frame
// is `offset` (and `phase` / engine rate past it): a file of another rate than the engine's comes
// converted through the engine's rate filter, as the engine plays it.
int32_t MixdownReadSegment(int32_t file_id, int32_t* buffer, int64_t offset, int64_t skip, int32_t count,
                           int side, bool use_partner, int32_t phase = 0);
// Scan (peaks only) or write; 0, -128 for an abort, else the first write or read error.
int32_t MixdownRender(MixdownContext& c, bool scan);

// Creates the result file(s) in `folder` under `name` (".wav", or ".wal"/".war" for a split
// pair), renders them (a clip scan first for a mix of several channels or a pair) and closes
// them. A file of that name is replaced only after the render succeeded; on an error or an
// abort nothing is left. 0, -128, or the error; `paths` takes the files written.
int32_t MixdownWriteFiles(MixdownContext& c, const std::string& folder, const std::string& name, bool stereo,
                          std::vector<std::string>* paths);

// What the command asks of the windows and the undo; null entries do nothing.
struct DigitalMixdownHooks {
    void (*undo_step)(int32_t folder) = nullptr; // an undo step of the folder with its audio files
    void (*post_message)(int code, int32_t value) = nullptr;
    void (*check_launches)(int32_t folder) = nullptr;
    // The save dialog of "New Name" when the result's name exists: the folder and file name,
    // proposed in place; false declines. Without it the program's audio save dialog asks.
    bool (*file_dialog)(std::string* folder, std::string* name) = nullptr;
};
DigitalMixdownHooks& DigitalMixdownHooksOf();

// Mixes (or merges) the selected audio region launches of `folder` into a new file added to the
// pool and replaces them by its launch (two for a split pair); consecutive pieces of one file
// become one region of it instead. 1 when replaced, 0 when nothing was done (nothing to mix, a
// question declined, an abort), -1 after a reported file error. GUI thread.
int16_t DigitalMixdown(int32_t folder, int selected, bool make_undo);

} // namespace mizar::audio
