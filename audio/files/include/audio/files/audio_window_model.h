#pragma once
// What the audio window shows and does, apart from its window: display names, rows and their
// heights, list sizes, the size and time texts, selection, type-ahead, the adjacent-row keys,
// region commands and border drags with their undo. All of it lives in the current song (its
// entries, regions and the header's window bytes). GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio::files {

// Song header bytes of the window.
namespace awin {
constexpr uint32_t kFirstFile = 372, kFineStrip = 374, kSortMode = 375, kShading = 376, kLengthLine = 377,
                   kLengthFormat = 378, kPrelisten = 379;
constexpr uint8_t kShowInfos = 0x80, kCycle = 0x02, kPlay = 0x04;
} // namespace awin
uint8_t AudioWindowSongByte(uint32_t offset);
void AudioWindowSetSongByte(uint32_t offset, uint8_t value);

struct AudioLayoutMetrics {
    int32_t font0 = 12; // line height of font 0 (regions)
    int32_t font2 = 13; // of font 2 (files)
    int32_t vzoom = 0;
};
int32_t AudioLengthLineHeight();
int32_t AudioFileRowHeight(const AudioLayoutMetrics& m);
int32_t AudioRegionRowHeight(const AudioLayoutMetrics& m);
int32_t AudioListWidth(int32_t hzoom);

// The rows in display order: a file row has region -1.
struct AudioWindowRow {
    int32_t id = -1;
    int32_t region = -1;
    int32_t y = 0;
    int32_t height = 0;
};
std::vector<AudioWindowRow> AudioWindowRows(const AudioLayoutMetrics& m);
// Region rows × their height + file rows × theirs + 2 per unfolded file + 4, at least 20.
int32_t AudioListHeight(const AudioLayoutMetrics& m);
int32_t AudioRowY(const AudioLayoutMetrics& m, int32_t id);
// The list's scroll position that shows the row (region -1: the file's row) in a view of
// `view_height` pixels: the row's y when it lies above the view or below the view's height less
// a region row, else `scroll` unchanged (also for a row that is not shown).
int32_t AudioScrollPositionForRow(const AudioLayoutMetrics& m, int32_t id, int32_t region, int32_t scroll,
                                  int32_t view_height);

// The name with its extension replaced by "(L)", "(R)" or nothing; " name " with spaces.
std::string AudioFileDisplayName(const uint8_t* entry, bool with_spaces);
// Frames per pixel of the region strip: the file's frames over (list width - 16), at least 256
// unless the fine strip byte is set; 1 without a file.
int32_t StripSamplesPerPixel(int32_t list_width, const uint8_t* entry);

std::string FormatMemorySize(int64_t bytes, int32_t width);
std::string FormatHmsMs(int64_t frames, int32_t rate);
int AudioNameCompare(const std::string& a, const std::string& b);

// Region corrections.
int32_t AudioRegionClampToFile(uint8_t* region, int32_t frames);

// Selection (the counts of rows that changed).
int32_t AudioDeselectAll();
int32_t AudioRegionSelectAlone(uint8_t* entry, int32_t region);
int32_t AudioFirstSelectedFile();
int32_t AudioFirstSelectedRegion(int32_t* id_out);
int32_t AudioRegionsShowAll(bool show);
// Key input without modifiers: Tab and letters select a file by its initial. 1 when taken.
int32_t AudioTypeAhead(int key, int modifiers);
// Key commands 400 (previous, direction 0) and 401 (next, 1): the selected row's neighbour.
int32_t AudioSelectAdjacentRow(int direction, const AudioLayoutMetrics& m);
// Names the region (at most 30 characters) and the partner's region of that index, which is
// selected. 1 when a name changed.
int32_t AudioRegionRename(int32_t id, int32_t region, const std::string& name);
// The longest name the in-place edit of a file's display name takes: 27, 25 for a half of a
// split pair, 12 for a recorder's file.
size_t AudioFileRenameLimit(const uint8_t* entry);
// Flips the region's lock (a recorder file's region stays locked) and the partner's.
void AudioRegionToggleLock(int32_t id, int32_t region);

// The region strip's shading (song +376 bits 0-1: 0 Middle, 1 Dark, 2 None, 3 Bright), the
// items of its popup in that order. With 0x200 in `argument`: 1 when that shading is the
// current one; otherwise it becomes the current one, the byte's other bits kept. 1 when the
// shading changed.
constexpr const char* kAudioShadingItems[4] = {"  Middle ", "  Dark", "  None", "  Bright "};
int32_t AudioShadingMenu(int32_t argument);

// The rubber band over the list (list coordinates, both corners inside it). Every row whose box
// (its list rectangle from `left` to `right`) meets one of `before` and `now` but not the other
// flips its selection (a file's selection, a region's state; hidden files and deleted regions
// stay); `before` empty at the press. The number of rows flipped.
struct AudioBand {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive; x1 < x0 is empty
    bool Empty() const { return x1 < x0 || y1 < y0; }
    bool operator==(const AudioBand&) const = default;
    static AudioBand Between(int32_t ax, int32_t ay, int32_t bx, int32_t by);
};
int32_t AudioBandFlip(const std::vector<AudioWindowRow>& rows, int32_t left, int32_t right,
                      const AudioBand& before, const AudioBand& now);

// Region commands: the new region's index (of the first selected region, or region 0 of the
// first selected file, duplicated with its partner), -1 when nothing is selected.
int32_t AudioAddRegionCommand();
// Sorts the entry's regions in place: 0 start, 1 length (greatest first), 2 name, 4 start, 5 the
// saved numbers (the order before the last sort).
void AudioRegionsSort(uint8_t* entry, int mode);

// A border drag of the region strip: left border, right border, move, anchor.
enum class StripDrag { kLeft, kRight, kMove, kAnchor };
struct RegionSpan {
    int64_t start = 0, length = 0, anchor = 0;
    bool operator==(const RegionSpan&) const = default;
};
// The span after a drag of d pixels at p frames per pixel from the span at the press (`origin`)
// and the current one; `ctrl` keeps the anchor's absolute place.
RegionSpan RegionDragStep(StripDrag kind, const RegionSpan& origin, const RegionSpan& current, int64_t d,
                          int64_t p, bool ctrl, int64_t frames);
// Writes a span into a region and the partner's region of the same index.
void AudioRegionSetSpan(int32_t id, int32_t region, const RegionSpan& span);
RegionSpan AudioRegionSpan(int32_t id, int32_t region);

// The frames a press `dx` pixels into a region's strip span of `span` pixels pre-listens: from
// that offset to the region's end, cut at the file's end. Empty (from == to) when nothing plays.
struct FrameRange {
    int64_t from = 0, to = 0;
    bool operator==(const FrameRange&) const = default;
};
FrameRange RegionStripPrelistenRange(int32_t span, int32_t dx, int64_t start, int64_t length, int64_t frames);

// The audio window's undo record: kind 1 after a border edit.
struct AudioWindowUndoRecord {
    uint16_t kind = 0;
    int32_t id = -1;
    int32_t region = -1;
    RegionSpan old;
};
AudioWindowUndoRecord& AudioWindowUndoState();
// Exchanges the region's span with the record's (a second undo redoes the edit). 1 when done.
int32_t AudioWindowUndo();

} // namespace mizar::audio::files
