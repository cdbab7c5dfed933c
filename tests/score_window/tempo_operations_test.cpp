// Tempo operations over a map of one tempo (one time unit a tick) and over a song's tempo list:
// the record kept consistent after edits, the events each operation writes, and "Do It".
#include "score/window/tempo_operations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/window/tempo_operations_window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/undo.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;
using namespace mizar::score::tempoop;

namespace {

// The position of bar 1, which lies ten 4/4 bars above 0, so positions before bar 1 can still be
// positive.
constexpr int32_t kBar1 = 0x960000;
// A position counts 256 steps to a tick. A quarter has 960 ticks and a 4/4 bar 3840, and 3840 is
// therefore also the time of a bar at 120 bpm in these tests.
constexpr int32_t kTick = 256;
constexpr int32_t kQuarter = 960 * kTick;
constexpr int32_t kBar = 4 * kQuarter;
constexpr int64_t kRate = 1200000; // 24 frames: 120 bpm plays one time unit a tick
// Tempos are stored as bpm times 10000, so 1000000 is 100 bpm. That this equals kRate is what
// makes time units and ticks the same at 120 bpm.
constexpr int32_t k120 = 1200000;

// A map whose tempo changes at the given positions (120 bpm before the first); times are
// integrated exactly enough for whole ticks at tempos the tests use.
struct TestMap {
    std::map<int32_t, int32_t> tempos; // position -> tempo
    // upper_bound finds the first change after p, so the entry before it is in force, and a change
    // exactly at p already counts.
    int32_t tempo_at(int32_t p) const {
        auto it = tempos.upper_bound(p);
        return it == tempos.begin() ? k120 : std::prev(it)->second;
    }
    // Time units: ticks x 120 bpm / tempo.
    int32_t time_at(int32_t p) const {
        // Adds up the time from bar 1 to p, one stretch of constant tempo after another. One bar
        // at 60 bpm, for example, takes 3840 x 1200000 / 600000 = 7680 units.
        double t = 0;
        int32_t at = kBar1;
        int32_t tempo = tempo_at(kBar1);
        for (auto [q, v] : tempos) {
            // Changes up to bar 1 are already covered by the tempo the sum starts with. Those at p
            // or later have no effect before p, and as the map is sorted the loop can stop there.
            if (q <= kBar1) continue;
            if (q >= p) break;
            t += double(q - at) / kTick * k120 / tempo;
            at = q;
            tempo = v;
        }
        t += double(p - at) / kTick * k120 / tempo;
        return int32_t(t + 0.5);
    }
    int32_t position_at(int32_t time) const {
        // The inverse of time_at, found by halving a range of 1000 bars. It gives the first whole
        // tick whose time is not before the one asked for, and bar 1 for times of 0 or less.
        int32_t lo = kBar1, hi = kBar1 + 1000 * kBar;
        while (hi - lo > kTick) {
            // The middle is rounded down to a whole tick. While the ends are more than a tick
            // apart it lies strictly between them, so the range shrinks each time and the loop
            // ends.
            const int32_t mid = lo + (hi - lo) / 2 / kTick * kTick;
            (time_at(mid) < time ? lo : hi) = mid;
        }
        return time_at(lo) >= time ? lo : hi;
    }
    // Presents the map through the callbacks the operations work with. The lambdas hold a pointer
    // to this map, so it has to outlive the access object.
    TempoMapAccess access() const {
        TempoMapAccess m;
        m.scale = kRate;
        m.time_at = [this](int32_t p) { return time_at(p); };
        m.position_at = [this](int32_t t) { return position_at(t); };
        m.tempo_at = [this](int32_t p) { return tempo_at(p); };
        // The range includes its start but not its end, so a change exactly at the end of an
        // operation is not among its events.
        m.events = [this](int32_t from, int32_t to) {
            std::vector<TempoPoint> out;
            for (auto [p, v] : tempos)
                if (p >= from && p < to) out.push_back({p, v});
            return out;
        };
        // The locators mark the second bar, so a test can tell a range taken from them from one
        // that starts at bar 1.
        m.left_locator = kBar1 + kBar;
        m.right_locator = kBar1 + 2 * kBar;
        return m;
    }
};

// Takes the times from the map, so the record starts out with positions and times that agree. The
// fields not set here keep their defaults for the test to fill in.
TempoOperation Range(uint8_t op, int32_t from, int32_t to, const TestMap& map) {
    TempoOperation r;
    r.operation = op;
    r.start_position = from;
    r.end_position = to;
    r.start_time = map.time_at(from);
    r.end_time = map.time_at(to);
    return r;
}

TEST(TempoConversions, SpansAndTempos) {
    // The tempo is ticks x rate / time: 960 x 1200000 / 960 = 1200000. Time and tempo can trade
    // places in this, which is why the next check gets the time from the same function.
    EXPECT_EQ(TempoFromSpan(kRate, kQuarter, 960), k120);
    EXPECT_EQ(TempoFromSpan(kRate, kQuarter, k120), 960) << "the time of a span at a tempo";
    // A time of 0 would be a division by zero and gives kEndless instead, as does a rate of 0
    // further down.
    EXPECT_EQ(TempoFromSpan(kRate, kQuarter, 0), kEndless);
    EXPECT_EQ(SpanFromTempo(kRate, 960, k120), kQuarter);
    // 961 units at 100 bpm come to 800.8 ticks, so the result has to be rounded to a full tick.
    EXPECT_EQ(SpanFromTempo(kRate, 961, 1000000) % kTick, 0) << "whole ticks";
    EXPECT_EQ(SpanFromTempo(0, 960, k120), kEndless);
    TempoOperation r;
    r.start_tempo = 1000000, r.end_tempo = 2000000, r.curvature = 0;
    // The average is start + (end - start) x (10000 + curvature) / 20000. Curvature 0 gives the
    // mean, -10000 the start tempo and 10000 the end tempo.
    EXPECT_EQ(AverageTempo(r), 1500000);
    r.curvature = -10000;
    EXPECT_EQ(AverageTempo(r), 1000000);
}

TEST(TempoOperations, AStraightCurveGivesTheLineAtEveryStep) {
    TestMap map;
    TempoOperation r = Range(kCurve, kBar1, kBar1 + kBar, map);
    // Density 4 makes four steps a quarter, so a bar gives 16 events plus one that closes the
    // range.
    r.start_tempo = 1000000, r.end_tempo = 2000000, r.density = 4; // sixteenths
    const std::vector<TempoPoint> out = RunTempoOperation(r, map.access());
    ASSERT_EQ(out.size(), 17u);
    const int32_t step = kQuarter / 4;
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(out[k].position, kBar1 + int32_t(k) * step);
        // A step gets the tempo the line has at its middle, not at its start: the first is 1000000
        // + 1000000 / 32 = 1031250. This way the steps are neither early nor late on the whole.
        const double middle = (double(k) + 0.5) / 16;
        EXPECT_NEAR(out[k].tempo, 1000000 + 1000000 * middle, 2) << k;
    }
    EXPECT_EQ(out[16].position, kBar1 + kBar);
    EXPECT_EQ(out[16].tempo, k120) << "the tempo in force before comes back";
    // With this flag the closing event keeps the curve's last tempo and does not return to the one
    // in force before.
    r.flags = kContinueFlag;
    EXPECT_EQ(RunTempoOperation(r, map.access()).back().tempo, 2000000) << "continues with the new tempo";
    r.curve_type = kFourSegments;
    EXPECT_EQ(RunTempoOperation(r, map.access()).back().tempo, 1000000)
        << "the four segments end where they began";
}

TEST(TempoOperations, ABentCurveStaysBetweenItsTemposAndBendsToOneSide) {
    TestMap map;
    TempoOperation r = Range(kCurve, kBar1, kBar1 + kBar, map);
    r.start_tempo = 1000000, r.end_tempo = 2000000, r.density = 4, r.curvature = 8000;
    const std::vector<TempoPoint> up = RunTempoOperation(r, map.access());
    r.curvature = -8000;
    const std::vector<TempoPoint> down = RunTempoOperation(r, map.access());
    ASSERT_EQ(up.size(), down.size());
    // The last event is left out because it returns to 120 bpm, which would break the rise.
    for (size_t k = 0; k + 1 < up.size(); ++k) {
        EXPECT_GE(up[k].tempo, 1000000);
        EXPECT_LE(up[k].tempo, 2000000);
        if (k > 0) {
            EXPECT_GE(up[k].tempo, up[k - 1].tempo) << "rising throughout";
        }
    }
    EXPECT_GT(up[4].tempo, down[4].tempo) << "the two curvatures bend to either side";
}

TEST(TempoOperations, ScaleByNothingWritesTheSameTempos) {
    TestMap map;
    map.tempos = {{kBar1, k120}, {kBar1 + kQuarter, 900000}, {kBar1 + 3 * kQuarter, 1500000}};
    // The factor is still 0, which means no change. It counts in millionths to add, so -500000
    // below halves 900000 to 450000.
    const TempoOperation r = Range(kScale, kBar1, kBar1 + kBar, map);
    const std::vector<TempoPoint> out = RunTempoOperation(r, map.access());
    const std::vector<TempoPoint> want = {
        {kBar1, k120}, {kBar1 + kQuarter, 900000}, {kBar1 + 3 * kQuarter, 1500000}, {kBar1 + kBar, 1500000}};
    EXPECT_EQ(out, want);
    TempoOperation half = r;
    half.factor = -500000;
    EXPECT_EQ(RunTempoOperation(half, map.access())[1].tempo, 450000);
}

TEST(TempoOperations, DensityThinsABarToItsQuarters) {
    TestMap map;
    // Sixteenths alternate between 150 and 100 bpm. The loop also sets one at the end of the bar,
    // and its 150 bpm is the tempo the closing event is expected to have.
    for (int k = 0; k <= 16; ++k)
        map.tempos[kBar1 + k * kQuarter / 4] = k % 2 ? 1000000 : 1500000;
    TempoOperation r = Range(kDensity, kBar1, kBar1 + kBar, map);
    r.density = 2;
    const std::vector<TempoPoint> out = RunTempoOperation(r, map.access());
    ASSERT_EQ(out.size(), 5u) << "four quarters and the closing event";
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k].position, kBar1 + k * kQuarter);
        // Each quarter plays as long as its four sixteenths did.
        const int32_t t = map.time_at(kBar1 + (k + 1) * kQuarter) - map.time_at(kBar1 + k * kQuarter);
        // Two sixteenths at 150 bpm take 192 units each and two at 100 take 288, together 960.
        // That makes the quarter 120 bpm, not the plain mean of 125, because the time is what has
        // to be kept.
        EXPECT_EQ(out[k].tempo, TempoFromSpan(kRate, kQuarter, t));
        EXPECT_GT(out[k].tempo, 1000000);
        EXPECT_LT(out[k].tempo, 1500000);
    }
    EXPECT_EQ(out[4].position, kBar1 + kBar);
    EXPECT_EQ(out[4].tempo, 1500000);
}

TEST(TempoOperations, StretchMovesTheEventsAndRandomizeKeepsTheEndTime) {
    TestMap map;
    map.tempos = {{kBar1, k120}, {kBar1 + kQuarter, 900000}};
    TempoOperation r = Range(kStretch, kBar1, kBar1 + kBar, map);
    // Half as much again: the change one quarter in moves to one and a half quarters, and the end
    // of the range to one and a half bars.
    r.factor = 500000;
    const std::vector<TempoPoint> out = RunTempoOperation(r, map.access());
    const std::vector<TempoPoint> want = {
        {kBar1, k120}, {kBar1 + kQuarter * 3 / 2, 900000}, {kBar1 + kBar * 3 / 2, 900000}};
    EXPECT_EQ(out, want);

    TempoOperation z = Range(kRandomize, kBar1, kBar1 + kBar, map);
    z.start_tempo = k120, z.randomize = 200000, z.density = 4;
    // The third argument is the seed. The same seed has to give the same events, so that a result
    // can be reproduced.
    const std::vector<TempoPoint> a = RunTempoOperation(z, map.access(), 7);
    EXPECT_EQ(RunTempoOperation(z, map.access(), 7), a) << "the generator repeats its seed";
    EXPECT_NE(RunTempoOperation(z, map.access(), 8), a);
    ASSERT_EQ(a.size(), 17u);
    // The steps' times add up to the range's time, whatever the random moves.
    int64_t total = 0;
    for (size_t k = 0; k + 1 < a.size(); ++k)
        total += TempoFromSpan(kRate, a[k + 1].position - a[k].position, a[k].tempo);
    // The first quarter takes 960 units and the other three 1280 each at 90 bpm, 4800 in all. The
    // tolerance of 16 allows one unit of rounding for each of the 16 steps.
    EXPECT_NEAR(total, z.end_time - z.start_time, 16);
}

TEST(TempoRecompute, AShortRangeIsWidenedToSixtyTicks) {
    TestMap map;
    TempoOperation r = Range(kConstant, kBar1, kBar1 + 10 * kTick, map);
    r.start_tempo = k120;
    // The field argument says which field was just edited, and the others are brought into line
    // with it. The result is 1 when the range had to be corrected; the same call afterwards finds
    // nothing to correct and returns 0.
    EXPECT_EQ(RecomputeTempoOperation(0, &r, kEndPositionField, map.access()), 1);
    EXPECT_EQ(r.end_position - r.start_position, kMinimumSpan);
    EXPECT_EQ(r.end_time - r.start_time, 60) << "the end time follows at the tempo";
    EXPECT_EQ(RecomputeTempoOperation(0, &r, kEndPositionField, map.access()), 0);
    // A new operation takes the locators' range and the song's times.
    EXPECT_EQ(RecomputeTempoOperation(0, &r, kOperationField, map.access()), 0);
    EXPECT_EQ(r.start_position, kBar1 + kBar);
    EXPECT_EQ(r.end_position, kBar1 + 2 * kBar);
    EXPECT_EQ(r.end_time - r.start_time, 3840);
    EXPECT_EQ(r.start_tempo, k120);
}

TEST(TempoRecompute, ACurveWithBothLocksKeepsItsAverage) {
    TestMap map;
    TempoOperation r = Range(kCurve, kBar1, kBar1 + kBar, map);
    // With both locks on, positions and times are fixed and so is the average, 120 bpm. An edited
    // tempo can then only be balanced by the curvature, and an edited curvature only by the end
    // tempo.
    r.time_lock = r.position_lock = 1;
    r.start_tempo = 1000000, r.end_tempo = 1400000;
    RecomputeTempoOperation(0, &r, kStartTempoField, map.access());
    // The range plays at 120 on average: a curvature that makes 100 to 140 average 120.
    EXPECT_EQ(r.curvature, 0);
    r.end_tempo = 1600000;
    RecomputeTempoOperation(0, &r, kEndTempoField, map.access());
    // 120 lies a third of the way from 100 to 160 bpm, and 20000 / 3 - 10000 is -3333. One step of
    // curvature moves the average by 600000 / 20000 = 30, so it can't be met exactly.
    EXPECT_EQ(r.curvature, -3333);
    EXPECT_NEAR(AverageTempo(r), k120, 15) << "to the curvature's resolution of 30";
    r.curvature = 5000;
    RecomputeTempoOperation(0, &r, kCurvatureField, map.access());
    EXPECT_NEAR(AverageTempo(r), k120, 2) << "the end tempo moved instead";
    // Curvature 5000 puts the average at three quarters of the way, 15000 of 20000. The 20 bpm
    // above the start are therefore stretched to about 26.7.
    EXPECT_EQ(r.end_tempo, 1000000 + int64_t(200000) * 20000 / 15000);
    r.end_tempo = 1000001;
    RecomputeTempoOperation(0, &r, kEndTempoField, map.access());
    // With an end tempo barely above 100 bpm no curvature can bring the average to 120, so it
    // stops at its upper limit.
    EXPECT_EQ(r.curvature, 10000) << "limited";
    EXPECT_EQ(r.end_position, kBar1 + kBar);
    EXPECT_EQ(r.end_time, 3840);
}

TEST(TempoRecompute, ACurveWithoutTheTimeLockPlaysFasterAtAHigherEndTempo) {
    TestMap map;
    TempoOperation r = Range(kCurve, kBar1, kBar1 + kBar, map);
    r.start_tempo = r.end_tempo = k120;
    RecomputeTempoOperation(0, &r, kEndTempoField, map.access());
    EXPECT_EQ(r.end_time, 3840);
    r.end_tempo = 2400000;
    RecomputeTempoOperation(0, &r, kEndTempoField, map.access());
    // The average of 120 and 240 is 180 bpm, so the bar takes 3840 x 120 / 180 = 2560 units. The
    // end position stays and the time gives way.
    EXPECT_EQ(r.end_time, 3840 * 2 / 3) << "an average of 180 bpm";
    EXPECT_EQ(r.end_position, kBar1 + kBar);
}

TEST(TempoRecompute, ScaleWithTheTimeLockMovesTheEnd) {
    TestMap map;
    map.tempos = {{kBar1, k120}, {kBar1 + kBar, 600000}};
    TempoOperation r = Range(kScale, kBar1, kBar1 + kBar, map);
    r.time_lock = 1;
    r.factor = 1000000; // 200 %
    RecomputeTempoOperation(0, &r, kFactorField, map.access());
    // At double speed, the locked 3840 units take in music that used to last 7680. The first bar
    // accounts for half of that, and the rest covers only half a bar at 60 bpm.
    EXPECT_EQ(r.end_position, map.position_at(r.start_time + 2 * 3840));
    EXPECT_EQ(r.end_position, kBar1 + kBar + kBar / 2) << "the second bar plays at half the speed";
    // Without the lock the end time follows the factor instead.
    TempoOperation f = Range(kScale, kBar1, kBar1 + kBar, map);
    f.factor = 1000000;
    RecomputeTempoOperation(0, &f, kFactorField, map.access());
    EXPECT_EQ(f.end_position, kBar1 + kBar);
    EXPECT_EQ(f.end_time, 1920);
    EXPECT_EQ(f.start_tempo, 2 * k120) << "the average tempo shown";
}

TEST(TempoRecompute, AnEndTimeTypedBeforeTheStartLeavesTheRangeForwards) {
    TestMap map;
    TempoOperation r = Range(kScale, kBar1 + kBar, kBar1 + 2 * kBar, map);
    r.time_lock = 1;
    r.end_time = r.start_time - 100;
    // An end time before the start can't be kept, so the range is set to its minimum span and the
    // result is 1 for a corrected record. The operation is then run to show that its events come
    // in forward order.
    EXPECT_EQ(RecomputeTempoOperation(0, &r, kEndTimeField, map.access()), 1);
    EXPECT_EQ(r.end_position - r.start_position, kMinimumSpan);
    EXPECT_GT(r.end_time, r.start_time);
    const std::vector<TempoPoint> out = RunTempoOperation(r, map.access());
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.front().position, out.back().position);
}

TEST(TempoRecompute, StretchByTheNewEnd) {
    TestMap map;
    TempoOperation r = Range(kStretch, kBar1, kBar1 + kBar, map);
    r.new_end_position = kBar1 + 2 * kBar;
    RecomputeTempoOperation(0, &r, kNewEndPositionField, map.access());
    // One bar becomes two, which is 100 % more and so a factor of one million.
    EXPECT_EQ(r.factor, kMillion);
    EXPECT_EQ(r.new_end_time, 2 * 3840);
    EXPECT_EQ(r.graph_end_position, kBar1 + 2 * kBar);
    r.new_end_time = 0;
    RecomputeTempoOperation(0, &r, kNewEndTimeField, map.access());
    EXPECT_EQ(r.new_end_time, 0) << "raised to the start time";
    // A new end at the start leaves nothing of the range, a factor of -100 %. The graph still
    // reaches to the old end, as it shows the later of the two.
    EXPECT_EQ(r.factor, -kMillion);
    EXPECT_EQ(r.graph_end_position, kBar1 + kBar);
}

// Runs the operations on a real song with its frame window, where they write to the song's tempo
// list and can be undone.
class TempoApplyTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        song::InstallTempoServices();
    }
    // Reads the tempo events in list order, passing over events of other kinds. No list gives an
    // empty result. The top bit of the stored tempo is masked off, so only the tempo itself is
    // compared.
    std::vector<TempoPoint> List() {
        std::vector<TempoPoint> out;
        const song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
        for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::IsTempoEvent(e))
                out.push_back({song::ReadTempoEvent(e).position, song::ReadTempoEvent(e).tempo & 0x7FFFFFFF});
        return out;
    }
};

TEST_F(TempoApplyTest, DoItReplacesTheRangeInOneUndoStep) {
    song::EnsureFirstTempoEvent();
    const std::vector<TempoPoint> before = List();
    ASSERT_FALSE(before.empty());
    const int32_t old = before[0].tempo;
    // The record belongs to the whole program and is put back to its defaults, so nothing from an
    // earlier test shows up in this one.
    TempoOperations().record = TempoOperation{};
    TempoOperation& r = TempoOperations().record;
    r.operation = kConstant;
    r.start_position = kBar1 + kBar;
    r.end_position = kBar1 + 2 * kBar;
    r.start_tempo = 1000000;
    EXPECT_EQ(ApplyTempoOperation(), 0) << "no preview yet";
    // Applying writes the events of the preview, so the preview has to be built first. A constant
    // tempo gives two: the new tempo at the start and the old one again at the end.
    ASSERT_TRUE(BuildTempoPreview());
    ASSERT_EQ(TempoOperations().preview.size(), 2u);
    ASSERT_EQ(ApplyTempoOperation(), 1);
    EXPECT_EQ(view::Undo().pending_text, "Tempo Operations");
    const std::vector<TempoPoint> want = {before[0], {kBar1 + kBar, 1000000}, {kBar1 + 2 * kBar, old}};
    EXPECT_EQ(List(), want);
    // The times follow the new tempo: the second bar lasts 120/100 as long.
    const int32_t t0 = int32_t(song::TimeFromPosition(kBar1, song::CurrentSong()));
    const int32_t t1 = int32_t(song::TimeFromPosition(kBar1 + kBar, song::CurrentSong()));
    const int32_t t2 = int32_t(song::TimeFromPosition(kBar1 + 2 * kBar, song::CurrentSong()));
    // Compares the lengths of bar 2 and bar 1, which makes the check independent of the song's
    // time unit: the ratio is the old tempo over the new one.
    EXPECT_NEAR(double(t2 - t1) / (t1 - t0), double(old) / 1000000, 0.001);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(List(), before);
}

TEST(TempoGraph, TheScaleWidensToTheTemposAndItsLabelsKeepApart) {
    const TempoGraphScale plain = ComputeTempoGraphScale(k120, k120, 160, 14);
    EXPECT_EQ(plain.low, 800000);
    EXPECT_EQ(plain.high, 1600000);
    // 80 bpm over 160 pixels makes 10 bpm 20 pixels, enough for the 14 asked for. The wide scale
    // spans 260 bpm, where 20 bpm gives only 12 pixels and 40 bpm gives 24.
    EXPECT_EQ(plain.label_step, 100000) << "10 bpm: 20 pixels apart";
    const TempoGraphScale wide = ComputeTempoGraphScale(400000, 2500000, 160, 14);
    EXPECT_EQ(wide.low, 200000);
    EXPECT_EQ(wide.high, 2800000);
    EXPECT_EQ(wide.label_step, 400000) << "20 bpm would be 12 pixels apart";
    EXPECT_EQ(ComputeTempoGraphScale(0, 20000000, 160, 14).high, 10000000) << "at most 1000 bpm";
    // Text and back keeps all four decimals of 123.4567 bpm. Text that is no number gives 0.
    EXPECT_EQ(ParseTempoText(TempoText(1234567)), 1234567);
    EXPECT_EQ(ParseTempoText("abc"), 0);
}

// Holds what a test does inside the dialog. The dialog hook has no captures, so it gets at the
// test's lambda, which does have them, through this function.
std::function<void(gui::HWND)>& tempo_action() {
    static std::function<void(gui::HWND)> a;
    return a;
}

TEST_F(TempoApplyTest, TheWindowShowsTheOperationsRowsAndDoItWritesTheTempo) {
    song::EnsureFirstTempoEvent();
    song::SongArena* s = song::CurrentSong();
    song::SetHeaderU32(s, song::hdr::kLeftLocator, uint32_t(kBar1 + kBar));
    song::SetHeaderU32(s, song::hdr::kRightLocator, uint32_t(kBar1 + 2 * kBar));
    // The whole state is cleared, so the window opens with the default operation, the curve, and
    // takes its range from the locators set above.
    TempoOperations() = TempoOperationsState{};
    gui::SetDialogOpenHookForTest([](gui::HWND d, void*) { tempo_action()(d); }, nullptr);
    // Both start with the value that fails, so the test can't pass if the hook is not run.
    bool curve_rows = false, constant_rows = true;
    tempo_action() = [&](gui::HWND d) {
        curve_rows = gui::IsWindowVisible(gui::GetDlgItem(d, tempowin::kEndTempo)) &&
                     gui::IsWindowVisible(gui::GetDlgItem(d, tempowin::kCurvature));
        gui::SendDlgItemMessage(d, tempowin::kOperation, gui::CB_SETCURSEL, 1, 0);
        // Selecting by message sends no notification of its own, so the one a user's choice would
        // cause is sent by hand: the control's id in the low word and the code in the high word.
        // The tempo field below likewise needs its loss of focus to be read.
        gui::SendMessage(d, gui::WM_COMMAND,
                         gui::WPARAM(uint32_t(tempowin::kOperation) | uint32_t(gui::CBN_SELCHANGE) << 16), 0);
        constant_rows = gui::IsWindowVisible(gui::GetDlgItem(d, tempowin::kEndTempo)) ||
                        gui::IsWindowVisible(gui::GetDlgItem(d, tempowin::kCurvature));
        gui::SetDlgItemText(d, tempowin::kStartTempo, "100");
        gui::SendMessage(d, gui::WM_COMMAND,
                         gui::WPARAM(uint32_t(tempowin::kStartTempo) | uint32_t(gui::EN_KILLFOCUS) << 16), 0);
        gui::SendMessage(gui::GetDlgItem(d, gui::IDOK), gui::BM_CLICK, 0, 0);
    };
    // The call returns after the hook has pressed OK, so what follows sees the finished operation.
    EXPECT_EQ(OpenTempoOperations(0), 1);
    // The action refers to local variables of this test, so the hook is removed before they go out
    // of scope.
    gui::SetDialogOpenHookForTest(nullptr, nullptr);
    EXPECT_TRUE(curve_rows) << "the curve shows its end tempo and curvature";
    EXPECT_FALSE(constant_rows) << "a constant tempo has neither";
    EXPECT_EQ(TempoOperations().record.start_position, kBar1 + kBar) << "the range came from the locators";
    EXPECT_FALSE(TempoOperations().have_preview) << "the preview goes with the window";
    const std::vector<TempoPoint> list = List();
    // The song's first tempo, the new one at the start of the range and the one that closes it.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].position, kBar1 + kBar);
    EXPECT_EQ(list[1].tempo, 1000000);
    EXPECT_EQ(list[2].position, kBar1 + 2 * kBar);
}

} // namespace
