#pragma once
// The waveform area of an audio region where the arrange and the hyper draw show it, drawn from
// the file's overview: following the song's tempo map (a region spans equal frames but unequal
// pixels when the tempo changes), with its fade shapes hatched over it. GUI thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/platform/gdi_device.h"
#include "audio/engine/tempo_map.h"

namespace mizar::audio::files {

struct FadeRanges;

// Draws the region's waveform into the box with one overview call over the whole region: the
// zero line across the middle and the file's overview (when it has one) from the region's start
// to its end.
void WaveformDrawRegion(const uint8_t* region, int32_t x, int32_t y, int32_t width, int32_t height);

// The x of a song position in the caller's port (the editor's clock mapping).
using SongPositionToX = std::function<int32_t(int32_t position)>;

// Where a region event lies in its window: the region's box (left edge where its first frame
// plays), the visible columns [clip_left, clip_right) and the mapping of song positions.
struct RegionWaveView {
    int32_t left = 0, width = 0;
    int32_t clip_left = INT32_MIN, clip_right = INT32_MAX;
    int32_t first_tick = 0; // the song position of the region's first frame
    int32_t file_rate = 0;  // the file's rate when it is not the engine's (it plays converted)
    SongPositionToX to_x;
};

// One overview call: `width` columns drawn at `x` of a segment of `columns` columns, `skip` of
// them left out, over frames [frame, frame + frames) of the file.
struct RegionWaveSegment {
    int32_t x = 0, width = 0, columns = 0, skip = 0, frame = 0, frames = 0;
    bool operator==(const RegionWaveSegment&) const = default;
};
// The segments of frames [start, start + length) cut at the map's tempo changes.
std::vector<RegionWaveSegment> WaveformRegionSegments(int32_t start, int32_t length,
                                                      const RegionWaveView& view, const TempoMap& map);

// A fade shape's box: kind 1 fade-in, 2 fade-out, 4 to 6 crossfades.
struct FadeShapeBox {
    int32_t x = 0, width = 0, kind = 0, curve = 0;
};
// The fade shapes of an event over its region (`in_curve`, `out_curve` and the crossfade type
// from the event): a fade at least 7 pixels wide inside the region, a crossfade at least 14,
// widened equally on both sides. Only shapes that reach into the clip.
std::vector<FadeShapeBox> WaveformFadeBoxes(const FadeRanges& fades, int32_t region_start,
                                            int32_t region_length, int32_t in_curve, int32_t out_curve,
                                            int32_t cross_type, const RegionWaveView& view,
                                            const TempoMap& map);

// An arrange region event's waveform (its region and file from the event) with its fades, drawn
// into (view.left, y, view.width, height) in the port's colours; without `keep_colours` on the
// light background.
void WaveformDrawRegionEvent(const uint8_t* event, const FadeRanges* fades, const RegionWaveView& view,
                             int32_t y, int32_t height, bool keep_colours);

// The outline of a fade shape as (x, y) pairs: the bottom corner where the curve starts, a point a
// pixel column (repeated heights left out, the last column kept; at most capacity - 3 columns),
// and the top and bottom corners back on the starting side. The number of points.
int32_t FadeCurvePolygon(int32_t* points, int32_t capacity, int32_t left, int32_t top, int32_t width,
                         int32_t height, int32_t curve, bool falling, int32_t s_flag);
// One fade or crossfade shape, hatched and outlined in the fade colour.
void FadeShapeDraw(int32_t x, int32_t y, int32_t width, int32_t height, int32_t curve, int32_t kind,
                   uint16_t colour_word);
// The polygon's inside with a transparent dot hatch in the text colour (alternate rule).
void FillPolygonHatched(int32_t count, const app::GdiPoint* points);
void PointsReverseCopy(app::GdiPoint* dest, const app::GdiPoint* source, int32_t count);

} // namespace mizar::audio::files
