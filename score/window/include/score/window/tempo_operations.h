#pragma once
// Tempo operations over a range of the song: a tempo curve between two tempos, a constant tempo,
// the existing tempo events scaled or stretched, thinned out to a density, or randomized. The
// parameter record keeps its fields consistent after each edit; a run writes the new tempo events
// (the preview) in position order, which "Do It" puts in place of the song's events in the range.
// Positions are SongPositions (ticks << 8), times the tempo list's units, tempos bpm x 10,000.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <vector>

namespace mizar::score {

namespace tempoop {
enum Operation : uint8_t { kCurve = 0, kConstant, kScale, kStretch, kDensity, kRandomize };
enum CurveType : uint8_t { kOneCurve = 0, kSCurve, kFourSegments };
// The record's fields, named where an edit says which one changed.
enum Field : int {
    kOperationField = 0,
    kDensityField,
    kFlagsField,
    kRandomizeField,
    kStartPositionField,
    kEndPositionField,
    kStartTimeField,
    kEndTimeField,
    kStartTempoField,
    kEndTempoField,
    kNewEndPositionField,
    kNewEndTimeField,
    kFactorField,
    kCurvatureField,
    kCurveTypeField,
    kTimeLockField,
    kPositionLockField,
    kNoField = -1,
};
// Change bits of a recompute.
constexpr uint32_t kStartMoved = 0x01, kEndMoved = 0x04, kRedraw = 0x80, kFromLocators = 0x100,
                   kFromLocatorsAndSong = 0x200, kRebuildPreview = 0x800;
constexpr uint8_t kContinueFlag = 0x02; // after the range the new tempo stays
constexpr int32_t kMinimumSpan = 15360; // 60 ticks
constexpr int32_t kMillion = 1000000;
constexpr int32_t kEndless = 0x7FFF0000;
constexpr int32_t kDeleteMargin = 7680; // the old events this far behind the range go too
} // namespace tempoop

struct TempoOperation {
    uint8_t operation = tempoop::kCurve;
    uint8_t density = 2; // step 0xF0000 >> density (0 a whole note, 2 a quarter)
    uint8_t flags = 0;
    int32_t randomize = 0;
    int32_t start_position = 0, end_position = 0;
    int32_t start_time = 0, end_time = 0;
    int32_t start_tempo = 0, end_tempo = 0;
    int32_t new_end_position = 0, new_end_time = 0;
    int32_t graph_end_position = 0, graph_end_time = 0;
    int32_t factor = 0; // millionths above 100 %
    int32_t curvature = 0;
    uint8_t curve_type = tempoop::kOneCurve;
    uint8_t time_lock = 0, position_lock = 0;
};

struct TempoPoint {
    int32_t position = 0;
    int32_t tempo = 0;
    bool operator==(const TempoPoint& o) const { return position == o.position && tempo == o.tempo; }
};

// What the operations read of the song: its tempo map, locators and end.
struct TempoMapAccess {
    int64_t scale = 0; // the time base's tempo scale
    std::function<int32_t(int32_t position)> time_at;
    std::function<int32_t(int32_t time)> position_at;
    std::function<int32_t(int32_t position)> tempo_at;
    // The tempo events with from <= position < to, in order.
    std::function<std::vector<TempoPoint>(int32_t from, int32_t to)> events;
    int32_t left_locator = 0, right_locator = 0;
    int32_t song_end = 0x7FFFFF00;
};
// The current song's map.
TempoMapAccess SongTempoMap();

// Conversions (64-bit products, truncating). TempoFromSpan also gives the time span of a
// position span at a tempo when handed the tempo in place of the time span.
int32_t TempoFromSpan(int64_t scale, int64_t position_span, int64_t time_span);
int32_t SpanFromTempo(int64_t scale, int64_t time_span, int64_t tempo);
int32_t AverageTempo(const TempoOperation& r);
int32_t CurvatureFromAverage(int64_t scale, const TempoOperation& r);
int32_t EndTempoFromAverage(int64_t scale, const TempoOperation& r);

// Keeps the record consistent after `field` changed; 1 when the range had to be widened to 60 ticks.
int RecomputeTempoOperation(uint32_t change, TempoOperation* r, int field, const TempoMapAccess& map);
// The events the operation writes, in position order; `seed` feeds the randomize's generator.
std::vector<TempoPoint> RunTempoOperation(const TempoOperation& r, const TempoMapAccess& map,
                                          uint32_t seed = 1);

// The window's program-wide state: the record, its saved copy and the preview.
struct TempoOperationsState {
    TempoOperation record, saved;
    std::vector<TempoPoint> preview;
    bool have_preview = false;
    uint32_t seed = 1;
};
TempoOperationsState& TempoOperations();
// Makes the preview anew from the record over the current song; false without a song.
bool BuildTempoPreview();
void DeleteTempoPreview();
// "Do It": one undo step "Tempo Operations", the song's tempo events from the start to the end
// plus 30 ticks replaced by the preview; messages 564 and 1047. 1 done, 0 refused or no preview.
int ApplyTempoOperation();
// Thins the song's tempo list to the density over the range (the sync check's use).
int ThinTempoList(int density, int32_t start, int32_t end);

} // namespace mizar::score
