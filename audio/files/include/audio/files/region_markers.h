#pragma once
// The sample editor's region markers (anchor, start and end of the shown region; loop start and
// end of region 0), the steps of its time ruler, and the arrange event remembered for the region.
// The markers are laid out and dragged here; the window draws their icons and tracks the mouse.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::audio::files {

enum RegionMarkerWhich : int8_t {
    kMarkerAnchor = 0,
    kMarkerStart = 1,
    kMarkerEnd = 2,
    kMarkerLoopStart = 3,
    kMarkerLoopEnd = 4,
};
constexpr int32_t kMarkerIconWidth = 15, kMarkerIconHeight = 8;
// Markers closer than this share no row: the later one moves down.
constexpr int32_t kMarkerOverlap = 15;
// Region edges keep this many pixels between the start and the end marker's bound.
constexpr int32_t kMarkerEdgeRoom = 50;

struct RegionMarker;
// Redraw and drag callbacks: the drag gets the change in frames since the press and answers
// whether the region's values changed.
using MarkerDrag = bool (*)(RegionMarker& marker, int64_t delta);

// One marker, built afresh for every drawing or click pass.
struct RegionMarker {
    int32_t x = 0, y = 0; // pixels
    int32_t width = kMarkerIconWidth, height = kMarkerIconHeight;
    const uint16_t* icon = nullptr; // rows of 16 bits, most significant bit leftmost
    int32_t pen_mode = 0;
    uint8_t* region = nullptr;
    uint8_t* partner_region = nullptr; // the other half of a split pair, or none
    uint8_t* entry = nullptr;
    int32_t left = 0, right = 0; // pixel bounds of the marker
    bool anchor_follows = false;
    bool draw_only = false;
    int8_t kind = 0; // 0 region markers, 1 loop markers
    RegionMarkerWhich which = kMarkerAnchor;
    MarkerDrag drag = nullptr;
    int32_t file_id = -1, region_index = -1;
    int32_t min_length = 1; // the editor's minimum region length (below 1 counts as 1)
    // The region's values when the press began; drags work from them so that a limit passed and
    // left again gives the old value back.
    int32_t old_start = 0, old_length = 0, old_anchor = 0, old_loop_start = 0, old_loop_length = 0;
};

// The icon of a marker (drawn for this program: 1-bit rows of 16 bits, 8 rows).
const uint16_t* RegionMarkerIcon(RegionMarkerWhich which);

// The markers of region `index` of the entry: anchor, start and end; for region 0 with a loop
// also the loop's two. `column_x` turns a frame into a window x; y is the top of the marker strip.
std::vector<RegionMarker> RegionMarkersLayout(uint8_t* entry, uint8_t* partner, int32_t file_id,
                                              int32_t index, const std::function<int32_t(int64_t)>& column_x,
                                              int32_t y, int32_t min_length, bool anchor_follows);
// Takes the region's current values as the drag's starting point.
void RegionMarkerBeginDrag(RegionMarker& m);

bool DragRegionAnchor(RegionMarker& m, int64_t delta);
bool DragRegionStart(RegionMarker& m, int64_t delta);
bool DragRegionEnd(RegionMarker& m, int64_t delta);
bool DragLoopStart(RegionMarker& m, int64_t delta);
bool DragLoopEnd(RegionMarker& m, int64_t delta);

// A region that may not move: its lock byte is set (regions of files on an external recorder).
bool RegionMarkerLocked(const RegionMarker& m);
// After a drag changed the region: with zero-crossing search on, the edges snap (the loop for the
// loop markers, kept inside the region), and the partner takes the same values. The snap's answer.
int32_t RegionMarkerSnap(RegionMarker& m);

// The selection snaps to zero crossings through region 0 of the file, whose values come back
// afterwards. Does nothing for an empty selection.
void SnapSelectionToZeroCrossings(uint8_t* entry, int32_t* selection_start, int32_t* selection_end);
// The audition's reached position moves a selection edge: the nearer edge with `move_nearer`,
// else an empty selection only. Answers whether the selection changed.
bool AuditionSetSelectionEdge(int32_t reached, bool move_nearer, int32_t* selection_start,
                              int32_t* selection_end);

// The ruler's step table: negative n a step of rate / -n samples, positive n seconds; 0 ends it.
constexpr int16_t kRulerSteps[] = {-100, -50, -25, -5, 1, 2, 5, 10, 15, 20, 30, 60, 0};
constexpr int kRulerSongTimeFirst = 2; // the song-time scale starts at -25
// The samples scale: the smallest 1, 2, 5 x 10^k samples whose width reaches `min_pixels`.
int64_t RulerSampleStep(double pixels_per_frame, int32_t min_pixels);
// The time scales: the first step from `first` whose width reaches the label's (60 s when none).
int64_t RulerTimeStep(double pixels_per_frame, int32_t label_width, int32_t rate, int first);
// "ARRANGE:" (when an arrange event plays it), "Region ", the number + 1, ": " and the name.
std::string RegionRulerLabel(int32_t index, const std::string& name, bool in_arrange);

// The first selected audio region event of the sequence's list that plays the file, else the
// first selected audio region event; 0 when none.
song::Addr FirstAudioEventOfFile(int32_t sequence, int32_t file_id);
// Remembers the song position of the first selected event of the sequence that plays the file's
// region (0 when none): 0 when the remembered position already named one of them, else 1.
int32_t RememberRegionEvent(int32_t sequence, int32_t file_id, int32_t region, int32_t* remembered);

} // namespace mizar::audio::files
