#pragma once
// What the sample editor window shows, without the window: the sliding read cache in the work
// buffer, the view's zoom and geometry, the per-channel display caches of column extremes (with
// neighbouring columns joined), their conversion on zoom, the info field's times and the
// selection rules of the mouse. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::audio::files {

// --- Read cache ---

// The requested bytes inside the current work buffer, or null (a read failed, no buffer, or a
// request larger than the buffer: those are refused rather than read past its end). Bytes come in
// the processing form (little-endian, signed).
const uint8_t* SampleReadCached(uint8_t* entry, int64_t offset, int32_t count);
// Counts of file reads the cache made (tests and benchmarks).
struct SampleReadCacheStats {
    int64_t reads = 0;
    int64_t bytes = 0;
};
SampleReadCacheStats& SampleReadCacheCounters();

// --- View state ---

// One channel's cache of column extremes: per column a low and a high sample (16-bit).
struct DisplayCache {
    int32_t first_column = 0;
    int32_t filled = 0;
    int32_t capacity = 0;
    std::vector<int16_t> data; // 2 per column
    bool valid = false;
    uint8_t flag = 0;
    int32_t zoom_steps = 0; // zoom-in steps since the cache was exact
};

struct SampleEditorView {
    int16_t amplitude_scale = 32;
    uint8_t time_format = 0; // 0 samples, 1 min:sec:ms, 2 SMPTE, 3 bars/beats
    uint8_t view_flags = 0;  // bit 0 sample-and-hold, bit 1 amplitude as sample values
    int16_t h_zoom = 6;
    int16_t v_zoom = 0;
    int16_t channel_height = 66;
    int32_t samples_per_column = 1;
    int32_t remembered_region = -1;
    int32_t remembered_event = 0;
    DisplayCache cache[2];
    // The window record's part.
    int32_t current_region = -1;
    int32_t h_scroll = 0; // columns
    int32_t v_scroll = 0;
    int32_t content_width = 20;
    int32_t content_height = 0;
    uint8_t link_flags = 0;
    bool exact_redraw_pending = false;
    int32_t display_mode = 0; // the DSP dispatcher's info field mode
};

constexpr int32_t kSampleEditorMargin = 20;

// The shown samples changed: both display caches are read again.
void SampleEditorInvalidateCaches();
constexpr int32_t kMaxHZoom = 36;

void SampleEditorSetZoom(SampleEditorView& v, int32_t z);
void SampleEditorSetVZoom(SampleEditorView& v, int32_t vz);
int32_t SampleEditorLaneHeight(const SampleEditorView& v);
int32_t SampleEditorExtraRows(const SampleEditorView& v, bool quantize_rows);
int32_t SampleEditorContentHeight(const SampleEditorView& v, bool stereo, bool quantize_rows = false);
int32_t SampleEditorContentWidth(const SampleEditorView& v, int32_t frames);
int64_t FramesToColumns(const SampleEditorView& v, int64_t frames);
int64_t ColumnsToFrames(const SampleEditorView& v, int64_t columns);
// Fits `frames` (the file's when 0) into the view width and the channel rows into its height.
void SampleEditorZoomToFit(SampleEditorView& v, int32_t frames, int32_t file_frames, int32_t view_width,
                           int32_t view_height, bool stereo, bool horizontal, bool vertical);
// A new horizontal zoom keeping the anchor column (selection start, end, or the left edge) in place.
void SampleEditorChangeZoom(SampleEditorView& v, int32_t z, int32_t frames, int32_t view_width,
                            int32_t selection_start, int32_t selection_end);
// Converts a cache from old to new samples per column; answers whether an exact redraw is due
// (500 ms later) because the cache now holds approximate columns.
bool DisplayCacheRezoom(DisplayCache& cache, int32_t old_s, int32_t new_s);

// Makes the cache hold columns [first, first + count) of a channel (0 left or mono, 1 right) at s
// samples per column (s >= 1), reading what it lacks; grows the cache when the window widened.
// Columns past the file's end are empty (low > high). 0, or the read failure (the cache invalid).
int32_t DisplayCacheFill(DisplayCache& cache, uint8_t* entry, int32_t channel, int32_t s, int32_t first,
                         int32_t count);
// The low and high of a cached column (false when not cached or empty).
bool DisplayCacheColumn(const DisplayCache& cache, int32_t column, int16_t* low, int16_t* high);
// 16-bit samples of one channel (for zoomed-in drawing, one sample per several columns).
int32_t SampleEditorReadSamples16(uint8_t* entry, int32_t channel, int32_t start, int32_t count,
                                  std::vector<int16_t>* out);

// --- Texts ---

// A frame position in a time format: 0 the plain number, 1 min:sec:ms, 2 SMPTE (h:m:s:f at
// 25 fps), 3 through `bars` (the song position's text); "-" before negative positions.
std::string SampleEditorTimeText(int32_t frames, int format, uint32_t rate,
                                 const std::function<std::string(int32_t)>& bars = {});
// The help-tag line while the mouse selects.
std::string SampleSelectionHelpText(int32_t start, int32_t end);
// The help-tag line's text: padded with 0xA0 to 80 characters.
std::string HelpTagLinePad(const std::string& text);

// --- Mouse rules ---

// Shift-click: the edge nearer to the click (by the selection's midpoint) moves to it; with
// `farther` the other edge. With an insertion point the selection runs from it to the click.
void SampleSelectionShiftClick(int32_t* start, int32_t* end, int32_t at, bool farther);
// Ctrl-drag of the whole selection by `delta`, its length kept and its end inside the file.
void SampleSelectionMove(int32_t* start, int32_t* end, int32_t delta, int32_t frames);
// The amplitude ruler's mark step in percent for a scale in pixels.
int32_t AmplitudeRulerStep(int32_t scale);

// --- Pencil ---

// Whether the pencil may draw at s samples per column (at most 4).
bool PencilAllowed(int32_t samples_per_column);
// The crossfade lengths of a stroke over [start, start + length) of a file: rate / 1000 at each
// end, none at the file's start or end, both a quarter of the range when together they exceed
// half of it.
void PencilCrossfades(int32_t start, int32_t length, int32_t frames, uint32_t rate, int32_t* fade_in,
                      int32_t* fade_out);
// Writes a stroke: `values` holds one amplitude per sample of the range (as a fraction of full
// scale, -1..1), blended with the old samples over the crossfades; undo kind 30. `both` writes
// the stroke into both channels. 1 done.
int32_t SamplePencilWrite(uint8_t* entry, int32_t channel, int32_t start, const std::vector<float>& values,
                          bool both);

} // namespace mizar::audio::files
