/*
 * Draws audio regions from their stored overviews, either squeezed whole into a box or laid out
 * along a time axis that follows the tempo map. For an event, the region and its pool entry are
 * looked up, the region's frames are split into stretches of constant tempo, each stretch is
 * rendered from the overview, and fade or crossfade shapes go on top. Waveform segments and fade
 * boxes get their columns from the same tick-to-column function of the view, so they stay aligned
 * across tempo changes. Fade shapes are built as point lists, filled pixel by pixel with a hatch
 * and then outlined.
 */
#include "audio/files/region_drawing.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "app/platform/gdi.h"
#include "app/platform/handles.h"
#include "audio/engine/audio_rates.h"
#include "audio/files/fades.h"
#include "audio/files/overview.h"
#include "audio/files/overview_render.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "audio/files/sample_functions.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {
namespace {

using platform::le16;
using platform::le32;

// Box style drawn in place of a waveform when the pool entry is absent or not online.
constexpr uint16_t kMissingPattern = 8;
// Short fades and crossfades are widened to these widths so they stay visible. The last value is
// the capacity of one fade polygon in points, each of which takes two integers.
constexpr int32_t kMinFadePixels = 7, kMinCrossPixels = 14, kMaxFadePoints = 512;
constexpr uint32_t kFadeColourIndex = 2560;
constexpr uint32_t kLightBackground = 0x02E8E8E8;
// Step in bytes of the walk through a tempo map.
constexpr int kUnit = 6;

int32_t I32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The pool entry whose region records hold the region.
const uint8_t* entry_of_region(const uint8_t* region) {
    // Ids advance in steps of 4 and must leave four within the table size: a size of 10 gives ids
    // 0 and 4.
    const uint32_t table = AudioFileTableSize();
    for (uint32_t id = 0; id + 4 <= table; id += 4) {
        const uint8_t* e = AudioFileById(int32_t(id));
        if (!e) continue;
        const uint8_t* first = e + afe::kHeadSize;
        // The region records follow the entry's head directly, so ownership is a plain address
        // range. A negative count is taken as no regions.
        const uint8_t* end = first + size_t(std::max(AudioEntryRegionCount(e), 0)) * arg::kSize;
        if (region >= first && region < end) return e;
    }
    return nullptr;
}

// The tempo events of a map from the one in force at `from` on, as (position, tempo); reads
// stop at the map's end pointer.
struct TempoChange {
    int32_t position, tempo;
};
std::vector<TempoChange> tempo_changes_from(int32_t from, const TempoMap& map) {
    std::vector<TempoChange> out;
    if (!map.first || map.end < map.first) return out;
    for (const uint8_t* u = map.first; u + 4 <= map.end; u += kUnit) {
        const int32_t head = I32(u);
        // A unit that begins with a negative word starts no event here and is stepped over.
        if (head < 0) continue;
        if (head >= kTempoMapEnd) break;
        // The tempo is read from bytes 12 to 15, so an event cut off by the end pointer is not
        // read.
        if (u + 16 > map.end) break;
        const int32_t tempo = int32_t(le32(u + 12) & 0x7FFFFFFFu);
        // Every event at or before the start discards what was collected, which leaves the one in
        // force as the first element. With a start of 1000 and events at 0, 480 and 1920, the list
        // holds 480 and 1920.
        if (head <= from && !out.empty()) out.clear();
        out.push_back({head, tempo});
    }
    // The list is thus never empty, and the caller may use its front without a check.
    if (out.empty()) out.push_back({from, kTempo120});
    return out;
}

// Adds a segment of frames drawn over columns [x0, x1) of the view, clipped to the visible part.
void add_segment(std::vector<RegionWaveSegment>& out, const RegionWaveView& v, int32_t x0, int32_t x1,
                 int32_t frame, int32_t frames) {
    const int32_t columns = x1 - x0;
    if (columns < 1 || frames < 1) return;
    const int32_t lo = std::max({x0, v.clip_left, v.left}),
                  hi = std::min({x1, v.clip_right, int32_t(int64_t(v.left) + v.width)});
    if (hi <= lo) return;
    // The unclipped column count and the skipped columns go along with the visible part, so
    // clipping does not change the scale. Columns 10 to 110 clipped at 40 give x 40, width 70, 100
    // columns and a skip of 30, still for the full number of frames.
    out.push_back({lo, hi - lo, columns, lo - x0, frame, frames});
}

// Frames are counted from the view's first tick at the engine's rate. Negative counts land on the
// first tick, and the tick sum is made unsigned so that an overflow wraps.
int32_t x_of_frames(const RegionWaveView& v, const TempoMap& map, int64_t frames) {
    const int32_t ticks =
        TempoMapTicksForSamples(v.first_tick, int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX)), map);
    return v.to_x(int32_t(uint32_t(v.first_tick) + uint32_t(ticks)));
}

void draw_pattern_box(int32_t x, int32_t y, int32_t width, int32_t height) {
    app::DrawStyledBox(x, y, width, height, kMissingPattern);
}

} // namespace

// The region's whole length is spread over the box width without regard to tempo. The box is
// erased first, so the zero line replaces an earlier picture when nothing can be rendered.
void WaveformDrawRegion(const uint8_t* region, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!region || width <= 0 || height <= 0) return;
    app::EraseBox(x, y, width, height);
    const uint8_t* e = entry_of_region(region);
    app::Handle h = e ? OverviewOfEntry(e) : nullptr;
    const int32_t start = I32(region + arg::kStart), length = I32(region + arg::kLength);
    if (h && length > 0 && start >= 0 &&
        OverviewRender(x, y, width, height, width, 0, true, h, int32_t(app::HandleGetSize(h)), start, length,
                       false) > 0)
        return;
    // No overview yet: the zero line alone.
    app::PenFollowsTextColor();
    app::DrawHLine(x, y + (height >> 1), width);
}

// Walks the tempo changes after the view's first tick and turns each stretch between two of them
// into file frames and columns. If the first change falls 48000 frames into a region of 100000,
// the result is one segment of 48000 frames and one of 52000 that runs to the right edge.
std::vector<RegionWaveSegment> WaveformRegionSegments(int32_t start, int32_t length, const RegionWaveView& v,
                                                      const TempoMap& map) {
    std::vector<RegionWaveSegment> out;
    if (length <= 0 || v.width <= 0 || !v.to_x) return out;
    const int32_t right = int32_t(std::min<int64_t>(int64_t(v.left) + v.width, INT32_MAX));
    const std::vector<TempoChange> changes = tempo_changes_from(v.first_tick, map);
    int32_t walk = v.first_tick, tempo = changes.front().tempo, seg_x = v.left;
    int32_t frame = start, remaining = length;
    for (size_t i = 1; i < changes.size() && remaining > 0 && seg_x < right; ++i) {
        // A change at or before the current point would make an empty or backward stretch.
        if (changes[i].position <= walk) continue;
        const int32_t n = int32_t(FileFramesOfEngineSamples(
            TicksToSamples(int32_t(uint32_t(changes[i].position) - uint32_t(walk)), tempo), v.file_rate,
            AudioEngineRate()));
        // The change lies at or behind the region's end, so the frames left belong to the final
        // segment below.
        if (n < 0 || n >= remaining) break;
        const int32_t x = std::min(v.to_x(changes[i].position), right);
        add_segment(out, v, seg_x, x, frame, n);
        // The frames are used up even when the segment had no visible column and was not added;
        // otherwise all later segments would show the wrong part of the file.
        frame += n, remaining -= n;
        seg_x = std::max(seg_x, x);
        walk = changes[i].position;
        tempo = changes[i].tempo;
    }
    if (remaining > 0) add_segment(out, v, seg_x, right, frame, remaining);
    return out;
}

// Returns the boxes in drawing order: fade-in, fade-out, crossfade. Each is kept inside the
// region's columns and left out when it lies wholly outside the clip range.
std::vector<FadeShapeBox> WaveformFadeBoxes(const FadeRanges& f, int32_t region_start, int32_t region_length,
                                            int32_t in_curve, int32_t out_curve, int32_t cross_type,
                                            const RegionWaveView& v, const TempoMap& map) {
    std::vector<FadeShapeBox> out;
    if (v.width < 1 || !v.to_x || region_length <= 0) return out;
    // The fades count at the song's rate; a file of another rate's frames are converted to it.
    auto song_frames = [&](int64_t frames) {
        return EngineSamplesOfFileFrames(frames, v.file_rate, AudioEngineRate());
    };
    const int32_t left = v.left, right = int32_t(std::min<int64_t>(int64_t(v.left) + v.width, INT32_MAX));
    auto visible = [&](int32_t x0, int32_t w) { return x0 < v.clip_right && x0 + w > v.clip_left; };
    if (f.fade_in > 0) {
        // The minimum width is applied before the region's edge, so the edge wins. A fade-in of 3
        // pixels starting at column 100 ends at 107 if the region reaches that far.
        const int32_t end = std::min(std::max(x_of_frames(v, map, f.fade_in), left + kMinFadePixels), right);
        if (visible(left, end - left)) out.push_back({left, end - left, fade::kIn, in_curve});
    }
    if (f.fade_out > 0) {
        // Mirrors the fade-in: the box ends at the right edge and is widened to the left, but not
        // past the region's start.
        const int32_t begin = std::max(
            std::min(x_of_frames(v, map, song_frames(region_length) - f.fade_out), right - kMinFadePixels),
            left);
        if (visible(begin, right - begin)) out.push_back({begin, right - begin, fade::kOut, out_curve});
    }
    if (f.cross > 0) {
        // The crossfade's position is a file frame and needs conversion after the region's start
        // is taken off; its length already counts at the song's rate and is added unconverted.
        const int64_t at = song_frames(int64_t(f.cross_first) - region_start);
        int32_t x0 = x_of_frames(v, map, at), x1 = x_of_frames(v, map, at + f.cross);
        if (x1 - x0 < kMinCrossPixels) {
            // A narrow crossfade grows around its middle: columns 100 to 104 become 95 to 109. The
            // clipping that follows can make it narrower again at a region's edge.
            const int32_t grow = kMinCrossPixels - (x1 - x0);
            x0 -= grow / 2;
            x1 = x0 + kMinCrossPixels;
        }
        x0 = std::max(x0, left), x1 = std::min(x1, right);
        if (x1 > x0 && visible(x0, x1 - x0)) out.push_back({x0, x1 - x0, cross_type, out_curve});
    }
    return out;
}

void WaveformDrawRegionEvent(const uint8_t* event, const FadeRanges* fades, const RegionWaveView& v,
                             int32_t y, int32_t height, bool keep_colours) {
    if (!event || v.width <= 0 || height <= 0) return;
    const uint8_t* region = AudioRegionOfEvent(event);
    const uint8_t* e = region ? AudioLastRegionFile() : nullptr;
    // When the lookup gave a region but no file, the pool is searched for the entry that holds the
    // record.
    if (region && !e) e = entry_of_region(region);
    const int32_t lo = std::max(v.left, v.clip_left),
                  hi = int32_t(std::min<int64_t>({int64_t(v.left) + v.width, int64_t(v.clip_right)}));
    if (hi <= lo) return;
    // This return comes before the background colour is pushed, so there is nothing to pop here.
    if (!e || !e[afe::kOnline]) {
        draw_pattern_box(lo, y, hi - lo, height);
        return;
    }
    // The push is matched by the pop at the end under the same condition; a return added in
    // between would leave the colour stack unbalanced.
    if (!keep_colours) {
        app::PushBackColor();
        app::SetBackColorRef(kLightBackground);
    }
    app::EraseBox(lo, y, hi - lo, height);
    SingleTempoMap scratch;
    const TempoMap map = CurrentTempoMap(&scratch);
    const int32_t start = I32(region + arg::kStart), length = I32(region + arg::kLength);
    app::Handle h = OverviewOfEntry(e);
    bool drawn = false;
    RegionWaveView view = v;
    // The rate comes from the pool entry and replaces whatever the caller's view holds, since both
    // segments and fades convert file frames with it.
    view.file_rate = I32(e + afe::kRate);
    if (h && start >= 0)
        for (const RegionWaveSegment& s : WaveformRegionSegments(start, length, view, map))
            drawn |= OverviewRender(s.x, y, s.width, height, s.columns, s.skip, true, h,
                                    int32_t(app::HandleGetSize(h)), s.frame, s.frames, false) > 0;
    // One rendered segment is enough to leave out the zero line.
    if (!drawn) {
        app::PenFollowsTextColor();
        app::DrawHLine(lo, y + (height >> 1), hi - lo);
    }
    if (fades) {
        const uint16_t colour = uint16_t(le16(region + arg::kColour));
        const int32_t type = event[rev::kFadeOutFlags] & fade::kTypeMask;
        for (const FadeShapeBox& b :
             WaveformFadeBoxes(*fades, start, length, int8_t(event[rev::kFadeInCurve]),
                               int8_t(event[rev::kFadeOutCurve]), type, view, map))
            FadeShapeDraw(b.x, y, b.width, height, b.curve, b.kind, colour);
    }
    if (!keep_colours) app::PopBackColor();
}

// Writes x and y pairs and returns the number of points; the capacity counts points too. The list
// is the start corner, the curve and two closing corners, and FadeShapeDraw relies on being able
// to drop the last two to get the open curve. A straight rise over width 10 and height 20 from 0,0
// gives (0,20), (10,0), (0,0), (0,20).
int32_t FadeCurvePolygon(int32_t* points, int32_t capacity, int32_t left, int32_t top, int32_t width,
                         int32_t height, int32_t curve, bool falling, int32_t s_flag) {
    if (!points || capacity < 4) return 0;
    width = std::max(width, 0), height = std::max(height, 0);
    int32_t n = 0;
    auto push = [&](int32_t x, int32_t y) {
        points[2 * n] = x, points[2 * n + 1] = y;
        ++n;
    };
    const int32_t start_x = falling ? left + width : left, other_x = falling ? left : left + width;
    const int32_t bottom = top + height;
    push(start_x, bottom);
    if (curve == 0) {
        push(other_x, top);
    } else {
        // Leaves room for the start corner and the two closing ones: a capacity of 512 allows 509
        // curve points.
        const int32_t limit = capacity - 3;
        int32_t columns = 0, last_y = bottom;
        for (int32_t i = 1; i <= width && columns < limit; ++i) {
            // Mirrored for a fade-out: the same curve measured from the right end.
            const int32_t value =
                int32_t(FadeCurveValue(float(height), float(i), float(width), curve, s_flag));
            const int32_t y = bottom - std::clamp(value, 0, height);
            const int32_t x = falling ? left + width - i : left + i;
            // Columns at an unchanged height add nothing to the outline, except the last, which
            // carries the curve to its far end.
            if (y == last_y && i != width) continue;
            push(x, y);
            last_y = y;
            ++columns;
        }
    }
    push(start_x, top);
    push(start_x, bottom);
    return n;
}

// The two arrays must not overlap: reversing in place would read points that had already been
// overwritten.
void PointsReverseCopy(app::GdiPoint* dest, const app::GdiPoint* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        dest[i] = source[count - 1 - i];
}

// The polygon closes itself, as the last point is joined to the first. For each pixel row the
// crossings with the edges are sorted and the spans between pairs filled; the lowest row is
// excluded.
void FillPolygonHatched(int32_t count, const app::GdiPoint* p) {
    if (count < 3 || !p) return;
    int32_t y0 = p[0].y, y1 = p[0].y;
    for (int32_t i = 1; i < count; ++i)
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    std::vector<int32_t> crossings;
    for (int32_t y = y0; y < y1; ++y) {
        // Pixel centres; the alternate rule.
        const double cy = y + 0.5;
        crossings.clear();
        for (int32_t i = 0; i < count; ++i) {
            const app::GdiPoint a = p[i], b = p[(i + 1) % count];
            // An edge with both ends on the same side of the row's centre does not cross it. This
            // also drops horizontal edges, so the division below is never by zero.
            if ((a.y <= cy) == (b.y <= cy)) continue;
            const double x = a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y);
            // Gives the first pixel whose centre is not left of the crossing: 3.2 gives 3 and 3.7
            // gives 4.
            crossings.push_back(int32_t(std::ceil(x - 0.5)));
        }
        std::sort(crossings.begin(), crossings.end());
        // The hatch: rows alternate 0xEE and 0xBB; its clear bits are the dots drawn.
        const uint8_t row = (y & 1) ? 0xBB : 0xEE;
        // The dots hang on drawing coordinates, not on the polygon, so neighbouring shapes share
        // one grid. Even rows set pixels where x & 7 is 3 or 7, odd rows where it is 1 or 5.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            for (int32_t x = crossings[k]; x < crossings[k + 1]; ++x)
                if (!(row & (0x80 >> (x & 7)))) app::FillBox(x, y, 1, 1);
    }
}

void FadeShapeDraw(int32_t x, int32_t y, int32_t width, int32_t height, int32_t curve, int32_t kind,
                   uint16_t colour_word) {
    (void)colour_word;
    // The polygons are built with one row less than the height, so at least two rows are needed.
    if (width <= 0 || height <= 1) return;
    // Both halves of a crossfade mirror each other by a negated curve, except the balanced kind,
    // which gets its pair from CrossfadeCurvePair.
    int32_t first_curve = curve, second_curve = -curve;
    if (kind == fade::kCrossBalanced) {
        int16_t fading_out = 0;
        second_curve = CrossfadeCurvePair(curve, &fading_out);
        first_curve = fading_out;
    }
    const int32_t s_flag = kind == fade::kCrossS ? 1 : 0;
    std::array<int32_t, 2 * kMaxFadePoints> a{}, b{};
    const int32_t na = FadeCurvePolygon(a.data(), kMaxFadePoints, x, y, width, height - 1, first_curve,
                                        kind == fade::kOut, s_flag);
    int32_t nb = 0;
    // Relies on the order of the kinds: each one from kCross up is drawn with a second, falling
    // curve.
    if (kind >= fade::kCross)
        nb = FadeCurvePolygon(b.data(), kMaxFadePoints, x, y, width, height - 1, second_curve, true, s_flag);
    auto point = [](const std::array<int32_t, 2 * kMaxFadePoints>& v, int32_t i) {
        return app::GdiPoint{v[size_t(2 * i)], v[size_t(2 * i + 1)]};
    };
    std::vector<app::GdiPoint> first, second, combined;
    for (int32_t i = 0; i < na; ++i)
        first.push_back(point(a, i));
    for (int32_t i = 0; i < nb; ++i)
        second.push_back(point(b, i));
    if (nb > 0) {
        // The area between the two curves: the first without its closing corners, then the
        // second's the other way round.
        combined.assign(first.begin(), first.end() - std::min<ptrdiff_t>(2, ptrdiff_t(first.size())));
        // Leaves out the second polygon's closing corners. Taken backwards, its curve continues
        // from the first one's end, so the outline runs round the area without crossing over to
        // the start.
        const int32_t tail = std::max(nb - 2, 0);
        std::vector<app::GdiPoint> reversed(static_cast<size_t>(tail));
        PointsReverseCopy(reversed.data(), second.data(), tail);
        combined.insert(combined.end(), reversed.begin(), reversed.end());
    }
    app::PushTextColor();
    app::SetTextColorIndexed(kFadeColourIndex);
    if (combined.size() >= 1)
        FillPolygonHatched(int32_t(combined.size()), combined.data());
    else
        FillPolygonHatched(int32_t(first.size()), first.data());
    // The pen is set after the text colour, so the outline takes the fade colour as well.
    app::PenFollowsTextColor();
    // Without the two closing corners the line follows the curve and leaves the vertical side
    // undrawn.
    if (na > 2) app::DrawPolyline(na - 2, first.data());
    if (nb > 2) app::DrawPolyline(nb - 2, second.data());
    app::PopTextColor();
}

} // namespace mizar::audio::files
