/*
 * Turns an edit to a range of the song's tempo map into a list of tempo points and writes that
 * list into the song. After one field of a TempoOperation changes, RecomputeTempoOperation brings
 * the others into line, RunTempoOperation computes the points without touching the song, and
 * ApplyTempoOperation puts them in place of the old events. Song lookups made by the calculations
 * go through a TempoMapAccess. Record, seed and preview live in one shared state, and the preview
 * must be built before it can be applied. Positions count 256 units to the tick.
 */
#include "score/window/tempo_operations.h"

#include <algorithm>

#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

using namespace tempoop;

constexpr int kUndoTempoList = 8;
constexpr const char* kUndoTempoOperations = "Tempo Operations";
// Floor for tempos written to the song. The calculations may produce lower values, down to zero or
// below, and these are raised only on insertion.
constexpr int32_t kSmallestTempo = 500;
constexpr int kFinestDensity = 7; // 1/128 notes
// Far enough below INT32_MAX that adding kMinimumSpan to a position still fits in 32 bits. The low
// byte is zero, so rounding down to whole ticks leaves it unchanged.
constexpr int32_t kLastPosition = 0x7EF10000;

// Saturates instead of wrapping, so an oversized result keeps its sign and stays at the end of the
// range.
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Each density level halves the step: 0 gives 983040 units (3840 ticks), 7 gives 7680 (30 ticks).
// The cap keeps a larger density from shifting the step down to zero, which run_curve divides by
// and loops on.
int32_t step_of(const TempoOperation& r) {
    return 0xF0000 >> std::min<int>(r.density, kFinestDensity);
}

// ---- The curve's polyline -----------------------------------------------------------------------

struct P {
    int64_t x = 0, y = 0;
};
P add(P a, P b) {
    return {a.x + b.x, a.y + b.y};
}
P half(P a) {
    return {a.x / 2, a.y / 2};
}
P quarter(P a) {
    return {a.x / 4, a.y / 4};
}

// Collects the points of one or more joined segments in a single vector. A segment adds its own
// start only when the vector is empty, so successive segments must begin where the previous one
// ended.
struct Polyline {
    std::vector<P> points;
    int64_t step = 1;
    size_t limit = 0, appended = 0; // of the segment being made
    void append(P p) {
        // Points beyond the segment's limit are dropped silently, its end point included.
        if (appended >= limit) return;
        points.push_back(p);
        ++appended;
    }
    // The quadratic arc from the last point through Q to E, halved until its pieces are shorter
    // than one step.
    void arc(P p0, P q, P e, int depth = 0) {
        // Splits the quadratic curve at its halfway parameter. Only end points are appended, in
        // left-to-right order, so p0 must already be in the list. The depth cap bounds the
        // recursion.
        if (e.x - p0.x >= step && depth < 40) {
            const P mid = add(add(quarter(p0), half(q)), quarter(e));
            arc(p0, half(add(p0, q)), mid, depth + 1);
            arc(mid, half(add(q, e)), e, depth + 1);
        } else {
            append(e);
        }
    }
    // Curvature c runs from -10000 to 10000 and moves the middle point m. At 0, m is the midpoint
    // of the straight line; at 10000 it is (p1.x, p2.y), an immediate jump to the end tempo; at
    // -10000 it is (p2.x, p1.y), which holds the start tempo until the end.
    void segment(P p1, P p2, int64_t c, size_t point_limit) {
        limit = point_limit;
        appended = 0;
        const int64_t k = 10000 - c;
        P m;
        m.x = p1.x + (p2.x - p1.x) * k / 20000;
        const int64_t d = (p1.y - p2.y) * k / 20000;
        m.y = p2.y + d;
        if (points.empty()) append(p1);
        if (c < 0) {
            // The two control points lie opposite each other around m, in this branch and the
            // next, so the arcs meet at m without a kink.
            const int64_t a = (m.y - p1.y) * k / 20000, b = (m.x - p2.x) * k / 20000;
            arc(p1, {m.x + b, m.y - a}, m);
            arc(m, {m.x - b, m.y + a}, p2);
        } else {
            const int64_t j = c + 10000;
            const int64_t a = d * j / 20000, b = (m.x - p1.x) * j / 20000;
            arc(p1, {m.x - b, m.y + a}, m);
            arc(m, {m.x + b, m.y - a}, p2);
        }
        append(p2);
    }
    // The tempo at x, linear between the points around it.
    int64_t at(int64_t x, size_t* cursor) const {
        // The cursor only moves forward, so callers must ask for ascending x with the same cursor.
        // Where several points share an x, the last of them counts.
        if (points.empty()) return 0;
        size_t i = *cursor;
        while (i + 1 < points.size() && points[i + 1].x <= x)
            ++i;
        *cursor = i;
        // Outside the polyline the nearest end point's tempo holds.
        if (i + 1 >= points.size() || x <= points[i].x) return points[i].y;
        const P a = points[i], b = points[i + 1];
        if (b.x == a.x) return b.y;
        return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
};

// Samples the polyline once per step over the range and closes with a point at the end position.
// An empty or backward range gives no points.
std::vector<TempoPoint> run_curve(const TempoOperation& r, const TempoMapAccess& map) {
    std::vector<TempoPoint> out;
    const int64_t step = step_of(r);
    const int64_t span = int64_t(r.end_position) - r.start_position;
    if (span <= 0) return out;
    Polyline line;
    line.step = step;
    const size_t limit = size_t(2 * span / step + 8);
    line.points.reserve(size_t(4 * span / step + 20));
    const P start{r.start_position, r.start_tempo}, end{r.end_position, r.end_tempo};
    if (r.curve_type == kSCurve) {
        // The second half takes the negated curvature, so the bend mirrors around the middle.
        const P middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
        line.segment(start, middle, r.curvature, limit / 2 + 2);
        line.segment(middle, end, -int64_t(r.curvature), limit / 2 + 2);
    } else if (r.curve_type == kFourSegments) {
        const int64_t middle = (start.x + end.x) / 2;
        // The curvature sets how far the half-height points lie from the middle: at 6000, w is
        // half of the half range. A negative value would put the first of them past the middle, so
        // RecomputeTempoOperation raises it to 0.
        const int64_t w = int64_t(r.curvature) * (middle - start.x) / 12000;
        const int64_t m = (start.y + end.y) / 2;
        line.segment(start, {middle - w, m}, -5000, limit / 2);
        line.segment({middle - w, m}, {middle, end.y}, 5000, limit / 2);
        line.segment({middle, end.y}, {middle + w, m}, -5000, limit / 2);
        line.segment({middle + w, m}, {end.x, start.y}, 5000, limit / 2);
    } else {
        line.segment(start, end, r.curvature, limit);
    }
    size_t cursor = 0;
    // Each event holds its tempo for a whole step, so the value is read at the step's centre,
    // where it represents the step better than at either edge.
    for (int64_t p = r.start_position; p < r.end_position; p += step)
        out.push_back({int32_t(p), clamp32(line.at(p + step / 2, &cursor))});
    // The closing point normally restores the song's own tempo after the range. With kContinueFlag
    // the curve's final tempo carries on instead, and the four-segment shape ends back at its
    // start tempo.
    int32_t last = map.tempo_at(r.end_position);
    if (r.flags & kContinueFlag) last = r.curve_type == kFourSegments ? r.start_tempo : r.end_tempo;
    out.push_back({r.end_position, last});
    return out;
}

// The factor is a relative change in parts of kMillion: 0 leaves v as it is, kMillion doubles it
// and -kMillion gives 0.
int64_t scaled(int64_t v, int32_t factor) {
    return v * (int64_t(factor) + kMillion) / kMillion;
}

// The program's 15-bit generator.
struct Random {
    // Unsigned, so the multiplication wraps by definition. The same seed repeats the same
    // sequence.
    uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

} // namespace

// ---- Conversions --------------------------------------------------------------------------------

int32_t TempoFromSpan(int64_t scale, int64_t position_span, int64_t time_span) {
    // Tempo and time are interchangeable here: passing a tempo as time_span returns the time. With
    // scale 1000 and span 2560, time 5 gives 2560 * 1000 / 5 / 256 = 2000, and passing 2000 gives
    // back 5. RecomputeTempoOperation uses it both ways.
    if (time_span == 0) return kEndless;
    // Typed values can take the product past 64 bits.
    const __int128 v = __int128(position_span) * scale / time_span / 256;
    return clamp32(int64_t(std::clamp<__int128>(v, INT32_MIN, INT32_MAX)));
}

int32_t SpanFromTempo(int64_t scale, int64_t time_span, int64_t tempo) {
    if (scale == 0) return kEndless;
    const __int128 span = __int128(tempo) * 256 * time_span / scale;
    // Inverse of TempoFromSpan for the position, rounded down to whole ticks by clearing the low
    // eight bits. With scale 1000, time 5 and tempo 2000 it gives 2560.
    return clamp32(int64_t(std::clamp<__int128>(span, INT32_MIN, INT32_MAX)) & ~int64_t(255));
}

// Weights the end tempo by (curvature + 10000) / 20000. From 1000 to 2000, curvature 0 averages
// 1500, 5000 averages 1750, and -10000 stays at 1000.
int32_t AverageTempo(const TempoOperation& r) {
    return clamp32(r.start_tempo +
                   (int64_t(r.end_tempo) - r.start_tempo) * (int64_t(r.curvature) + 10000) / 20000);
}

int32_t CurvatureFromAverage(int64_t scale, const TempoOperation& r) {
    // With equal tempos the curvature has no effect on the average, and the division below would
    // be by zero.
    if (r.end_tempo == r.start_tempo) return 0;
    const int64_t a =
        TempoFromSpan(scale, int64_t(r.end_position) - r.start_position, int64_t(r.end_time) - r.start_time);
    // AverageTempo solved for the curvature: average 1750 between 1000 and 2000 gives (3500 -
    // 3000) * 10000 / 1000 = 5000. An average outside the two tempos can't be reached, so the
    // result is clamped to the extreme.
    const int64_t c = (2 * a - r.start_tempo - r.end_tempo) * 10000 / (int64_t(r.end_tempo) - r.start_tempo);
    return int32_t(std::clamp<int64_t>(c, -10000, 10000));
}

int32_t EndTempoFromAverage(int64_t scale, const TempoOperation& r) {
    const int64_t a =
        TempoFromSpan(scale, int64_t(r.end_position) - r.start_position, int64_t(r.end_time) - r.start_time);
    // At this curvature the end tempo has no weight and the general formula would divide by zero.
    // The value returned is the end tempo a straight line would need.
    if (r.curvature == -10000) return clamp32(2 * a - r.start_tempo);
    return clamp32(r.start_tempo + (a - r.start_tempo) * 20000 / (int64_t(r.curvature) + 10000));
}

// ---- Keeping the record consistent --------------------------------------------------------------

int RecomputeTempoOperation(uint32_t change, TempoOperation* r, int field, const TempoMapAccess& map) {
    // The edited field is taken as given and the fields that depend on it are derived from it,
    // with the locks choosing which ones give way. The order of the steps matters, because later
    // ones read what earlier ones stored. Returns 1 if the range had to be widened.
    auto edited = [&](int f) { return field == f; };
    const int64_t S = map.scale;
    // Choosing another operation starts over from the locators and the song.
    if (edited(kOperationField)) change |= kFromLocatorsAndSong;
    int widened = 0;
    // Typed values and the map's answers stay inside the song's positions and the list's times.
    const auto keep_inside = [r] {
        for (int32_t* p : {&r->start_position, &r->end_position, &r->new_end_position})
            *p = std::clamp(*p, 0, kLastPosition);
        for (int32_t* t : {&r->start_time, &r->end_time, &r->new_end_time})
            *t = std::clamp(*t, 0, INT32_MAX - 1);
    };
    keep_inside();
    // 1. The range from the locators.
    if (change & (kFromLocators | kFromLocatorsAndSong)) {
        const int32_t lo = std::min(map.left_locator, map.right_locator);
        const int32_t hi = std::max(map.left_locator, map.right_locator);
        // Only a real difference sets the moved flags, which make the later steps derive times and
        // tempos again.
        if (lo != r->start_position) change |= kStartMoved;
        if (hi != r->end_position) change |= kEndMoved;
        r->start_position = lo;
        r->end_position = hi;
    }
    // 2. The start as a position and as a time.
    if (edited(kStartTimeField))
        r->start_position = map.position_at(r->start_time);
    else if (edited(kStartPositionField) || (change & kStartMoved))
        r->start_time = map.time_at(r->start_position);
    // Repeated because the locators and the map's answers have come in since the first call.
    keep_inside();
    // 3. At least 60 ticks.
    if (int64_t(r->end_position) - r->start_position < kMinimumSpan) {
        // With a typed end time the end stays put and the start moves back; otherwise the start is
        // the anchor.
        if (edited(kEndTimeField))
            r->start_position = r->end_position - kMinimumSpan;
        else
            r->end_position = r->start_position + kMinimumSpan;
        widened = 1;
    }
    // 4. A new range reads its end time afresh.
    if (change & kFromLocatorsAndSong) {
        r->end_time = map.time_at(r->end_position);
        r->factor = 0;
    }
    // 5. At least one time unit.
    if (int64_t(r->end_time) - r->start_time < 2) {
        // As in step 3, the edited end is kept. A zero span would make TempoFromSpan answer
        // kEndless instead of a tempo.
        if (edited(kEndTimeField))
            r->start_time = clamp32(int64_t(r->end_time) - 1);
        else
            r->end_time = clamp32(int64_t(r->start_time) + 1);
    }
    // Both lambdas read the record at the moment of the call, so a span taken after an assignment
    // includes the new value.
    const auto pspan = [&] { return int64_t(r->end_position) - r->start_position; };
    const auto tspan = [&] { return int64_t(r->end_time) - r->start_time; };
    switch (r->operation) {
    case kCurve: {
        if (r->curve_type == kFourSegments && r->curvature < 0) r->curvature = 0;
        if (edited(kCurvatureField) || edited(kStartTempoField) || edited(kEndTempoField) ||
            edited(kEndPositionField) || edited(kEndTimeField)) {
            // The first quantity that is free absorbs the edit: the end time, then the end
            // position. With both locked, a curvature edit changes the end tempo, and another edit
            // changes the curvature, so that the average still fits the fixed spans.
            if (!r->time_lock)
                r->end_time = clamp32(r->start_time + int64_t(TempoFromSpan(S, pspan(), AverageTempo(*r))));
            else if (!r->position_lock)
                r->end_position =
                    clamp32(r->start_position + int64_t(SpanFromTempo(S, tspan(), AverageTempo(*r))));
            else if (edited(kCurvatureField))
                r->end_tempo = EndTempoFromAverage(S, *r);
            else
                r->curvature = CurvatureFromAverage(S, *r);
        }
        if (change & kFromLocatorsAndSong) {
            r->start_tempo = map.tempo_at(r->start_position);
            r->end_tempo = map.tempo_at(r->end_position);
        }
        break;
    }
    case kConstant: {
        // Tempo, length and time are tied together, so each condition picks the one to derive.
        // Here the tempo is given and the time follows.
        if (((edited(kStartTempoField) || edited(kEndPositionField)) && !r->time_lock) ||
            (change & kEndMoved))
            r->end_time = clamp32(r->start_time + int64_t(TempoFromSpan(S, pspan(), r->start_tempo)));
        // With the time free, a typed end time decides the tempo; with the time locked, a new end
        // position does.
        if ((edited(kEndTimeField) && !r->time_lock) || (change & kFromLocatorsAndSong) ||
            (edited(kEndPositionField) && r->time_lock))
            r->start_tempo = TempoFromSpan(S, pspan(), tspan());
        // Time and tempo are both given, so the end position gives way.
        if (r->time_lock && (edited(kStartTempoField) || edited(kEndTimeField)))
            r->end_position = clamp32(r->start_position + int64_t(SpanFromTempo(S, tspan(), r->start_tempo)));
        break;
    }
    case kScale: {
        // The song's own time for the range divided by the tempo ratio: with factor kMillion, 1000
        // time units become 500. At -kMillion the ratio is zero, hence the separate answer.
        const auto scaled_end_time = [&] {
            if (r->factor == -kMillion) return kEndless;
            const int64_t t = int64_t(map.time_at(r->end_position)) - r->start_time;
            return clamp32(r->start_time + t * kMillion / (int64_t(r->factor) + kMillion));
        };
        if (edited(kStartTempoField)) {
            if (r->time_lock)
                r->end_position =
                    clamp32(r->start_position + int64_t(SpanFromTempo(S, tspan(), r->start_tempo)));
            else
                r->end_time = clamp32(r->start_time + int64_t(TempoFromSpan(S, pspan(), r->start_tempo)));
        }
        if ((edited(kEndPositionField) && !r->time_lock) || (change & kEndMoved))
            r->end_time = scaled_end_time();
        if (edited(kFactorField) || (edited(kEndTimeField) && r->time_lock)) {
            // With the time locked, this looks for the piece of the song that fills the locked
            // time once scaled. At factor kMillion and a locked span of 500, the end goes where
            // the song is 1000 time units past the start.
            if (r->time_lock)
                r->end_position = map.position_at(clamp32(r->start_time + scaled(tspan(), r->factor)));
            else
                r->end_time = scaled_end_time();
        }
        if (edited(kEndTimeField) || edited(kStartTempoField) ||
            (edited(kEndPositionField) && r->time_lock)) {
            // Recovers the factor from the spans, reversing scaled_end_time: 1000 units of song
            // time played in 500 give (1000 - 500) * kMillion / 500 = kMillion.
            const int64_t t = tspan();
            r->factor =
                t == 0
                    ? 99999999
                    : clamp32(((int64_t(map.time_at(r->end_position)) - r->start_time) - t) * kMillion / t);
        }
        // For this operation start_tempo is the average over the scaled range, so it is refreshed
        // after the times and positions have settled.
        if ((change & (kEndMoved | kFromLocatorsAndSong)) || edited(kFactorField) || edited(kEndTimeField) ||
            edited(kStartTimeField) || edited(kStartPositionField) ||
            (edited(kEndPositionField) && r->time_lock))
            r->start_tempo = TempoFromSpan(S, pspan(), tspan());
        break;
    }
    case kStretch: {
        if (edited(kNewEndTimeField)) {
            // A new end can't lie before the start, which keeps the factor from falling below
            // -kMillion.
            r->new_end_time = std::max(r->new_end_time, r->start_time);
            r->factor = tspan() == 0 ? kEndless
                                     : clamp32((int64_t(r->new_end_time) - r->end_time) * kMillion / tspan());
        }
        // Positions give the factor the same way as times: a range of 0 to 1000 with a new end of
        // 1500 yields half of kMillion.
        if (edited(kNewEndPositionField)) {
            r->new_end_position = std::max(r->new_end_position, r->start_position);
            r->factor = pspan() == 0
                            ? kEndless
                            : clamp32((int64_t(r->new_end_position) - r->end_position) * kMillion / pspan());
        }
        if (edited(kEndPositionField) || (change & kEndMoved))
            r->end_time = map.time_at(r->end_position);
        else if (edited(kEndTimeField))
            r->end_position = map.position_at(r->end_time);
        if ((change & (kEndMoved | kFromLocatorsAndSong)) || edited(kFactorField) ||
            edited(kStartPositionField) || edited(kEndPositionField) || edited(kStartTimeField) ||
            edited(kEndTimeField) || edited(kNewEndTimeField) || edited(kNewEndPositionField)) {
            // The typed new end is left alone, since recomputing it from the truncated factor
            // could change what was entered. The other new end follows from the factor.
            if (!edited(kNewEndTimeField))
                r->new_end_time = clamp32(r->end_time + tspan() * r->factor / kMillion);
            if (!edited(kNewEndPositionField))
                r->new_end_position = clamp32(r->end_position + pspan() * r->factor / kMillion);
        }
        // The graph reaches to the farther end: the new one when the range grows, the old one when
        // it shrinks or stays.
        if (r->factor >= 1) {
            r->graph_end_position = r->new_end_position;
            r->graph_end_time = r->new_end_time;
        } else {
            r->graph_end_position = r->end_position;
            r->graph_end_time = r->end_time;
        }
        break;
    }
    default:
        // The remaining operations have no tempo relation to keep, so end time and end position
        // just follow each other through the map.
        if (edited(kEndTimeField))
            r->end_position = map.position_at(r->end_time);
        else if (edited(kEndPositionField))
            r->end_time = map.time_at(r->end_position);
        break;
    }
    // An end the operation's own step put before the start (a typed time before the range's
    // start) is widened again, so that the range never runs backwards.
    if (int64_t(r->end_position) - r->start_position < kMinimumSpan) {
        // Near the last position the end is capped first and the start derived from it, so the
        // minimum width holds there too.
        r->end_position = std::min(r->start_position + kMinimumSpan, kLastPosition);
        r->start_position = r->end_position - kMinimumSpan;
        r->end_time = std::max(r->end_time, clamp32(int64_t(r->start_time) + 1));
        widened = 1;
    }
    // 7. Whole ticks, never before the song.
    r->start_position = std::max(r->start_position, 0) & ~0xFF;
    // Clearing the low byte drops fractions of a tick: 2600 becomes 2560.
    r->end_position = std::max(r->end_position, 0) & ~0xFF;
    if (r->operation != kStretch) {
        r->graph_end_position = r->end_position;
        r->graph_end_time = r->end_time;
    }
    // The preview is computed from the shared record and the current song, not from r and map. It
    // shows these changes only if r is that shared record.
    if (change & kRebuildPreview) BuildTempoPreview();
    return widened;
}

// ---- Running an operation -----------------------------------------------------------------------

std::vector<TempoPoint> RunTempoOperation(const TempoOperation& r, const TempoMapAccess& map, uint32_t seed) {
    // Works only from its arguments and leaves the song alone, so it serves both the preview and
    // the thinning. An operation without a case yields an empty list.
    std::vector<TempoPoint> out;
    const int64_t S = map.scale;
    const int32_t step = step_of(r);
    switch (r.operation) {
    case kCurve:
        return run_curve(r, map);
    case kConstant:
        out.push_back({r.start_position, r.start_tempo});
        // Without kContinueFlag, the song's own tempo resumes at the end of the range.
        if (!(r.flags & kContinueFlag)) out.push_back({r.end_position, map.tempo_at(r.end_position)});
        break;
    case kScale:
        // The tempo in force at the start is written explicitly, since there may be no event
        // exactly there. The loop then skips an event at that position to avoid a duplicate.
        out.push_back({r.start_position, clamp32(scaled(map.tempo_at(r.start_position), r.factor))});
        for (const TempoPoint& e : map.events(r.start_position, r.end_position))
            if (e.position > r.start_position)
                out.push_back({e.position, clamp32(scaled(e.tempo, r.factor))});
        out.push_back({r.end_position, map.tempo_at(r.end_position)});
        break;
    case kStretch: {
        // Distances from the start are scaled while tempos stay the same. With start 1000 and a
        // factor of half kMillion, position 1400 moves to 1600.
        const auto moved = [&](int32_t p) {
            return clamp32(r.start_position + scaled(int64_t(p) - r.start_position, r.factor));
        };
        for (const TempoPoint& e : map.events(r.start_position, r.end_position)) {
            const int32_t p = moved(e.position);
            // Stretched events that land past the song's end are dropped.
            if (p <= map.song_end) out.push_back({p, e.tempo});
        }
        out.push_back({moved(r.end_position), map.tempo_at(r.end_position)});
        break;
    }
    case kDensity: {
        // The upper bound is exclusive, so one is added to include an event exactly at the end.
        const std::vector<TempoPoint> events = map.events(r.start_position, r.end_position + 1);
        int32_t last = r.start_position;
        for (const TempoPoint& e : events) {
            // Events closer than a step to the last kept position are merged into the gap that the
            // next far enough event closes.
            if (int64_t(e.position) - last < step) continue;
            const int64_t t = int64_t(map.time_at(e.position)) - map.time_at(last);
            // The merged gap gets its average tempo, taken from the song's real times, so its
            // duration is kept up to rounding.
            out.push_back({last, TempoFromSpan(S, int64_t(e.position) - last, t)});
            last = e.position;
        }
        // The last event is carried over as it is, so the tempo that holds from there on is
        // unchanged.
        if (!events.empty()) out.push_back(events.back());
        break;
    }
    case kRandomize: {
        Random random{seed};
        // The randomize range as a deviation of one step's time at the start tempo.
        const int64_t t0 = TempoFromSpan(S, step, std::max(r.start_tempo, 1));
        const int64_t t1 = TempoFromSpan(S, step, std::max<int64_t>(int64_t(r.start_tempo) + r.randomize, 1));
        const int64_t deviation = std::llabs(t0 - t1);
        int64_t p = r.start_position, t = r.start_time;
        while (p < r.end_position) {
            const int64_t next = std::min<int64_t>(p + step, r.end_position);
            // The final step ends at the record's end time, without a random offset.
            int64_t next_time = r.end_time;
            if (next < r.end_position)
                next_time = map.time_at(int32_t(next)) + (int64_t(random.next()) - 16383) * deviation / 32768;
            // Each offset is applied to the song's own time for that position, so offsets don't
            // add up from step to step. With a deviation of 100 they range from -49 to 50. Time
            // must still advance by at least one unit, or the tempo below would be endless or
            // negative.
            next_time = std::max(next_time, t + 1);
            out.push_back({int32_t(p), TempoFromSpan(S, next - p, next_time - t)});
            p = next;
            t = next_time;
        }
        out.push_back({r.end_position, map.tempo_at(r.end_position)});
        break;
    }
    default:
        break;
    }
    return out;
}

// ---- The song's map and the preview ---------------------------------------------------------------

namespace {

song::Addr tempo_list() {
    return song::EventsOfObject(song::kTableTempo, 0);
}

// Reads the events with from <= position < to, in list order. The top bit of the tempo word is
// masked off so that it can't turn the value negative.
std::vector<TempoPoint> song_events(int32_t from, int32_t to) {
    std::vector<TempoPoint> out;
    const song::Addr list = tempo_list();
    if (!list) return out;
    for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!song::IsTempoEvent(e)) continue;
        const song::TempoEvent t = song::ReadTempoEvent(e);
        if (t.position >= from && t.position < to) out.push_back({t.position, t.tempo & 0x7FFFFFFF});
    }
    return out;
}

} // namespace

// Scale, locators and song end are copied at the time of the call, while the lambdas look up the
// current song on each use. Take a new map after the song changes instead of keeping one.
TempoMapAccess SongTempoMap() {
    TempoMapAccess m;
    song::SongArena* s = song::CurrentSong();
    if (!s) return m;
    m.scale = song::FrameRateFactor(s);
    m.time_at = [](int32_t p) { return int32_t(song::TimeFromPosition(p, song::CurrentSong())); };
    // Negative times are raised to 0, since the unsigned conversion would turn them into huge
    // ones.
    m.position_at = [](int32_t t) {
        return song::PositionFromTime(uint32_t(std::max(t, 0)), song::CurrentSong());
    };
    m.tempo_at = [](int32_t p) { return song::TempoEventAtPosition(tempo_list(), p).tempo & 0x7FFFFFFF; };
    m.events = song_events;
    m.left_locator = int32_t(song::HeaderU32(s, song::hdr::kLeftLocator));
    m.right_locator = int32_t(song::HeaderU32(s, song::hdr::kRightLocator));
    m.song_end = int32_t(song::HeaderU32(s, song::hdr::kSongEnd));
    return m;
}

// The one shared state, created on the first call and kept until the program ends.
TempoOperationsState& TempoOperations() {
    static TempoOperationsState s;
    return s;
}

bool BuildTempoPreview() {
    TempoOperationsState& st = TempoOperations();
    // The old preview goes first, so that without a song none is left to apply.
    DeleteTempoPreview();
    if (!song::CurrentSong()) return false;
    // The stored seed makes a rebuilt randomize preview repeat the same offsets as long as record
    // and song are unchanged.
    st.preview = RunTempoOperation(st.record, SongTempoMap(), st.seed);
    st.have_preview = true;
    return true;
}

void DeleteTempoPreview() {
    TempoOperations().preview.clear();
    TempoOperations().have_preview = false;
}

namespace {

// The song's tempo events from `from` up to `to` go, the preview's come in.
void replace_tempo_events(int32_t from, int32_t to, const std::vector<TempoPoint>& events) {
    // Needs a current song; both callers check for one first.
    song::SongArena* s = song::CurrentSong();
    const song::Addr list = tempo_list();
    bool any = false;
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (!song::IsTempoEvent(e)) continue;
        const int32_t p = song::ReadTempoEvent(e).position;
        if (p >= from && p < to) {
            // Events are only marked during the walk and the list is compacted once afterwards, so
            // the walk doesn't step through a list that shifts under it.
            uint8_t* u = s->ptr(e);
            u[0] = 0, u[4] = 0x7F, u[5] = 0x7F;
            any = true;
        }
    }
    if (any) song::CompactEventList(song::kTableTempo, 0, false);
    for (const TempoPoint& t : events)
        song::InsertTempoEvent(0, t.position, 0, std::max(t.tempo, kSmallestTempo), 2, 0);
    song::CheckSyncReferenceList(tempo_list(), 0);
}

} // namespace

// Writes the stored preview without recomputing it, while the range to clear comes from the
// record. The preview must therefore have been rebuilt since the record last changed. Returns 1
// when the song was altered, otherwise 0.
int ApplyTempoOperation() {
    TempoOperationsState& st = TempoOperations();
    if (!song::CurrentSong() || !st.have_preview) return 0;
    view::SetPendingUndoText(kUndoTempoOperations);
    // The undo step has to come before the events change, so that it can capture the old list. A
    // result of 1 ends the operation with the song's events untouched.
    if (view::MakeUndoStep(kUndoTempoList, 0) == 1) return 0;
    // The range to clear excludes its upper bound, so the margin is what lets it take in an old
    // event at the end position, where the preview brings its own closing point.
    replace_tempo_events(st.record.start_position, st.record.end_position + kDeleteMargin, st.preview);
    song::SetHeaderU32(song::CurrentSong(), song::kTempoCacheWord, 0);
    view::PostMsg(564);
    view::PostSongMsg(1047);
    return 1;
}

// Thins the events from start to end inclusive, without the shared record or preview. It makes no
// undo step, so a caller that wants one must create it beforehand. Returns the number of points
// written.
int ThinTempoList(int density, int32_t start, int32_t end) {
    if (!song::CurrentSong()) return 0;
    TempoOperation r;
    r.operation = kDensity;
    r.density = uint8_t(density);
    r.start_position = start;
    r.end_position = end;
    const TempoMapAccess map = SongTempoMap();
    const std::vector<TempoPoint> thinned = RunTempoOperation(r, map);
    // No events in the range means nothing to replace, and the list stays as it is.
    if (thinned.empty()) return 0;
    // The added one matches the range the density operation reads, so an event at the end is
    // removed before its copy is inserted.
    replace_tempo_events(start, end + 1, thinned);
    return int(thinned.size());
}

} // namespace mizar::score
