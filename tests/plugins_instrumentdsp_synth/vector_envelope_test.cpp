// The vector envelope at 16 kHz with a control period of 16 frames, so that a time of t ms lasts t
// control periods. One table drives the chains: points, loop, stop mode, events before given
// periods, and the values expected per period.
#include "plugins/instrumentdsp/polysynth/vector_envelope.h"
#include "synth_render.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// Renders an envelope through a public-call sequence and compares each control-period output with
// a literal value, or reads its state fields directly. A rig owns the engine, the envelope and two
// output rows; a case is loaded into it, Restart begins the chain, and each Process call advances
// it by as many periods as the engine's piece holds. Events and edits are made between calls, so
// they show up in the next value written. The later tests cover what the table can't express:
// pieces of several periods, loop synchronisation, loop rate, index limits, lanes and time scales.
enum class Ev { NoteOff, SustainValue, Solo, EndSegment };

// The event is applied just before the given period is rendered, so expected[period] is the first
// value that can show it. The value is a level for SustainValue, a point index carried as a float
// for Solo and EndSegment, and unused for NoteOff.
struct Event {
    int32_t period;
    Ev kind;
    float value;
};

// Cases are filled by position, so the field order is part of the table's format. points and times
// must have equal length, because Set indexes both with one counter.
struct EnvCase {
    const char* name;
    std::vector<float> points; // output 0; output 1 carries the negated values
    std::vector<float> times;  // times[0] is the loop smoothing
    // sustain and loopPoint are point indexes. Loop mode 0 holds at the sustain, 1 loops forward,
    // 2 backward and 3 alternates; a loop point above the sustain makes a release loop instead.
    // Stop mode 0 releases on note-off, 1 ignores it and 2 jumps to the last point.
    int32_t sustain, loopPoint, loopMode, loopCount, stopMode;
    std::vector<Event> events;
    std::vector<float> expected; // output 0, one value per control period
    // Runs after the case is loaded and before Reset and Restart, so the chain is played in its
    // edited form from the first period.
    std::function<void(VectorEnvelope&)> edit = nullptr;
};

// The envelope keeps a pointer to the engine, which is therefore declared before it and outlives
// it. The rows are declared after the envelope, but the constructor body runs once all members
// exist, so their addresses are valid there. A copied rig would still point into the first one.
struct EnvRig {
    DspAlgorithm e = MakeEngine(16000.0f, 16, 16, 512);
    VectorEnvelope env;
    std::vector<float> out0 = std::vector<float>(64), out1 = std::vector<float>(64);
    explicit EnvRig(int32_t points) : env(&e, points, 2) {
        env.SetOutput(0, out0.data());
        env.SetOutput(1, out1.data());
    }
    // Entry 0 of times goes to the loop smoothing, since point 0 has no segment leading to it;
    // each other entry is the time taken to reach the point of the same index.
    void Set(const EnvCase& c) {
        for (size_t i = 0; i < c.points.size(); ++i) {
            // The negated copy on output 1 shows that both outputs follow one chain position while
            // keeping values of their own.
            const float v[2] = {c.points[i], -c.points[i]};
            env.SetPointValues(int32_t(i), v);
            if (i == 0)
                env.SetLoopSmooth(c.times[0]);
            else
                env.SetPointTime(int32_t(i), c.times[i]);
        }
        env.SetSustainSegment(c.sustain);
        env.SetLoopSegment(c.loopPoint);
        env.SetLoopMode(c.loopMode);
        env.SetLoopCount(c.loopCount);
        env.SetStopMode(c.stopMode);
    }
};

const std::vector<float> kFour = {0, 10, 20, 30}, kFive = {0, 10, 20, 30, 40};
// At 2 ms a segment lasts two periods, so a rise from 0 to 10 is written as 5, 10: the value at
// the end of each period, never the starting 0.
const std::vector<float> kTimes4 = {0, 2, 2, 2}, kTimes5 = {0, 2, 2, 2, 2};

} // namespace

TEST(VectorEnvelope, ChainsFromTheTable) {
    // In the forward loop the chain reaches 20, returns to 10 in one period because the smoothing
    // is 0, then needs two periods to climb again: 10, 15, 20 per pass. An early note-off doesn't
    // visit the points in between: from 5 it heads straight for 30 over the last segment's two
    // periods, giving 17.5 and 30.
    const EnvCase cases[] = {
        {"hold, then release",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         0,
         {{8, Ev::NoteOff, 0}},
         {5, 10, 15, 20, 20, 20, 20, 20, 25, 30, 30, 30}},
        {"note-off before the sustain",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         0,
         {{1, Ev::NoteOff, 0}},
         {5, 17.5f, 30, 30}},
        {"forward sustain loop, count 2",
         kFour,
         kTimes4,
         2,
         1,
         1,
         2,
         0,
         {},
         {5, 10, 15, 20, 10, 15, 20, 10, 15, 20, 20, 20}},
        {"a count below 1 loops endlessly",
         kFour,
         kTimes4,
         2,
         1,
         1,
         0,
         0,
         {},
         {5, 10, 15, 20, 10, 15, 20, 10, 15, 20, 10, 15, 20, 10, 15, 20}},
        {"loop point at the sustain point: no loop",
         kFour,
         kTimes4,
         2,
         2,
         1,
         3,
         0,
         {},
         {5, 10, 15, 20, 20, 20, 20}},
        {"backward loop counts at both ends",
         kFive,
         kTimes5,
         3,
         1,
         2,
         2,
         0,
         {},
         {5, 10, 15, 20, 25, 30, 25, 20, 15, 10, 30, 30, 30}},
        {"alternating loop counts once per round trip", kFive, kTimes5, 3, 1, 3, 2, 0, {}, {5,  10, 15, 20,
                                                                                            25, 30, 25, 20,
                                                                                            15, 10, 15, 20,
                                                                                            25, 30, 25, 20,
                                                                                            15, 10, 15, 20,
                                                                                            25, 30, 30, 30}},
        {"stop mode 0 release loop",
         kFive,
         kTimes5,
         1,
         3,
         1,
         1,
         0,
         {{4, Ev::NoteOff, 0}},
         {5, 10, 10, 10, 15, 20, 25, 30, 10, 15, 20, 25, 30, 35, 40, 40}},
        {"stop mode 1 ignores note-off, its release loop starts at the sustain",
         kFive,
         kTimes5,
         1,
         3,
         1,
         1,
         1,
         {{1, Ev::NoteOff, 0}},
         {5, 10, 15, 20, 25, 30, 10, 15, 20, 25, 30, 35, 40, 40}},
        {"stop mode 1 runs to the end",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         1,
         {{2, Ev::NoteOff, 0}},
         {5, 10, 15, 20, 25, 30, 30, 30}},
        {"stop mode 2 jumps to the last point",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         2,
         {{2, Ev::NoteOff, 0}},
         {5, 10, 20, 30, 30, 30}},
        {"an edited sustain value moves the held note",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         0,
         {{6, Ev::SustainValue, 26}},
         {5, 10, 15, 20, 20, 20, 26, 26}},
        {"solo beyond the last point silences, -1 resumes",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         0,
         {{5, Ev::Solo, 7}, {8, Ev::Solo, -1}},
         {5, 10, 15, 20, 20, 0, 0, 0, 5, 10, 15, 20, 20}},
        {"an end segment below the current point ends the chain",
         kFive,
         kTimes5,
         3,
         0,
         0,
         0,
         0,
         {{3, Ev::EndSegment, 1}},
         {5, 10, 15, 10, 10, 10}},
        {"zero-length segments last one period", kFour, {0, 0, 0, 0}, 2, 0, 0, 0, 0, {}, {10, 20, 20, 20}},
        {"insert splits a time and moves the sustain",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         0,
         {},
         {5, 10, 15, 20, 20, 20},
         [](VectorEnvelope& env) {
             // A failed ASSERT in here leaves only the lambda, and the case goes on to play. The
             // new point 2 lies halfway along the segment from 10 to 20 and halves its 2 ms, so
             // the curve stays 5, 10, 15, 20 while the old sustain point moves up to index 3.
             ASSERT_NE(env.InsertPoint(1, 0.5f), nullptr);
             EXPECT_EQ(env.GetSustainPoint(), 3);
             EXPECT_EQ(env.GetPointTime(2), 1.0f);
             EXPECT_EQ(env.GetPointTime(3), 1.0f);
         }},
        {"delete joins the times and moves the sustain",
         kFour,
         kTimes4,
         2,
         0,
         0,
         0,
         0,
         {},
         {5, 10, 15, 20, 20, 20},
         [](VectorEnvelope& env) {
             // Without the point at 10 the chain runs from 0 to 20 in the joined 2 + 2 = 4 ms.
             // That is again 5 per period, so the expected values equal those of the uncut chain.
             ASSERT_NE(env.DeletePoint(1), nullptr);
             EXPECT_EQ(env.GetSustainPoint(), 1);
             EXPECT_EQ(env.GetPointTime(1), 4.0f);
             EXPECT_EQ(env.GetLastPoint(), 2);
         }},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps loop counts, solo and edits of one case out of the next.
        EnvRig rig(int32_t(c.points.size()));
        rig.Set(c);
        if (c.edit) c.edit(rig.env);
        rig.env.Reset();
        rig.env.Restart();
        for (int32_t k = 0; k < int32_t(c.expected.size()); ++k) {
            // Events sharing a period are applied in the order in which the case lists them.
            for (const Event& ev : c.events) {
                if (ev.period != k) continue;
                if (ev.kind == Ev::NoteOff) rig.env.Spare();
                if (ev.kind == Ev::Solo) rig.env.SetSoloPoint(int32_t(ev.value));
                if (ev.kind == Ev::EndSegment) rig.env.SetEndSegment(int32_t(ev.value));
                if (ev.kind == Ev::SustainValue) {
                    const float v[2] = {ev.value, -ev.value};
                    // The sustain index is read at the time of the event, so the edit follows a
                    // sustain point that has been moved.
                    rig.env.SetPointValues(rig.env.GetSustainPoint(), v);
                }
            }
            rig.env.Process();
            // A mismatch ends the whole test, so later cases don't run; the scoped trace gives the
            // name of the failing one.
            ASSERT_NEAR(rig.out0[0], c.expected[size_t(k)], 1e-4) << "period " << k;
            ASSERT_NEAR(rig.out1[0], -c.expected[size_t(k)], 1e-4) << "period " << k;
        }
    }
}

// The move to an edited sustain value is spread over the periods of the next call. In the table a
// call is one period, so the value arrives at once; here four periods cover 20 to 40 in steps of
// 5.
TEST(VectorEnvelope, ASustainEditReachesItsTargetAtTheEndOfTheCall) {
    EnvRig rig(4);
    rig.Set({"", kFour, kTimes4, 2, 0, 0, 0, 0, {}, {}});
    rig.env.Restart();
    for (int k = 0; k < 6; ++k)
        rig.env.Process();
    const float v[2] = {40, -40};
    rig.env.SetPointValues(2, v);
    // 56 frames are three and a half periods, and the started one still gets a value, at index 3.
    rig.e.pieceFrames = 56; // four periods, the last one short
    rig.env.Process();
    EXPECT_NEAR(rig.out0[0], 25.0f, 1e-4);
    EXPECT_NEAR(rig.out0[3], 40.0f, 1e-4);
}

// A round is four calls but the free loop repeats after three periods (15, 20, 10). From the
// second round on, a loop left to itself would be elsewhere in its cycle, so the equal positions
// come from the sync, and repeating it shows that the record isn't overwritten.
TEST(VectorEnvelope, EachLaterSyncCountdownReturnsToTheRecordedPosition) {
    EnvRig rig(4);
    rig.Set({"", kFour, kTimes4, 2, 1, 1, 0, 0, {}, {}});
    rig.env.Restart();
    for (int k = 0; k < 5; ++k)
        rig.env.Process();
    ASSERT_TRUE(rig.env.inSustainLoop);
    rig.env.SyncLoop(0); // records: heading for point 2, two periods left
    const int32_t point = rig.env.currentPoint, left = rig.env.remaining;
    EXPECT_EQ(point, 2);
    for (int round = 0; round < 3; ++round) {
        rig.env.Process();
        // 32 frames are two periods: the next two calls count down to 0 and the third resumes at
        // the recorded place, then uses up one period itself, hence left - 1.
        rig.env.SyncLoop(32); // fires in the third period from now
        rig.env.Process();
        rig.env.Process();
        EXPECT_EQ(rig.env.syncCountdown, 0) << round;
        rig.env.Process();
        EXPECT_EQ(rig.env.currentPoint, point) << round;
        EXPECT_EQ(rig.env.remaining, left - 1) << round;
    }
}

TEST(VectorEnvelope, ALoopRateSetWhileALoopRunsStretchesTheCycle) {
    EnvRig rig(4);
    rig.Set({"", kFour, {0, 2, 2, 2}, 2, 1, 1, 0, 0, {}, {}});
    rig.env.Restart();
    // Five periods give 5, 10, 15, 20, 10, which leaves the chain just past its first jump back
    // and inside the loop.
    for (int k = 0; k < 5; ++k)
        rig.env.Process();
    ASSERT_TRUE(rig.env.inSustainLoop);
    // From a free loop (cycle time 0) to 100 ms: the running segment is measured afresh.
    rig.env.SetLoopRate(100.0f);
    EXPECT_GE(rig.env.remaining, 1);
    EXPECT_LT(rig.env.remaining, 200);
    // A cycle (the jump back of one period and the 2 ms segment, normalised) lasts 100 periods.
    std::vector<int> wraps;
    for (int k = 0; k < 400; ++k) {
        const int32_t before = rig.env.currentPoint;
        rig.env.Process();
        // Heading for point 1 is the jump back and heading for point 2 the climb, so this change
        // of target happens once per cycle.
        if (before == 1 && rig.env.currentPoint == 2) wraps.push_back(k);
    }
    ASSERT_GE(wraps.size(), 3u);
    // The first interval is left out because the first wrap depends on where the running segment
    // stood when the rate was set. The tolerance admits 100 to 102 periods.
    EXPECT_NEAR(wraps[2] - wraps[1], 101, 1);
    rig.env.SetLoopRate(50.0f); // halves the running segment
    EXPECT_LE(rig.env.remaining, 51);
}

TEST(VectorEnvelope, IndexesOutsideTheChainAreRefused) {
    DspAlgorithm e = MakeEngine(16000.0f, 16, 16, 512);
    VectorEnvelope one(&e, 1, 3);
    // One requested point still gives a chain of two, with last index 1, so there is at least one
    // segment.
    EXPECT_EQ(one.GetLastPoint(), 1);
    EXPECT_EQ(one.GetSustainPoint(), 0);
    VectorEnvelope env(&e, 5, 2);
    env.SetSustainSegment(2);
    env.SetLoopSegment(1);
    env.SetSustainSegment(-1);
    env.SetLoopSegment(-3);
    // Sustain and loop indexes outside the chain are dropped, not clamped: the earlier 2 and 1
    // must survive.
    env.SetSustainSegment(9);
    EXPECT_EQ(env.GetSustainPoint(), 2);
    EXPECT_EQ(env.GetLoopPoint(), 1);
    EXPECT_EQ(env.InsertPoint(4, 0.5f), nullptr); // at the last point
    EXPECT_EQ(env.InsertPoint(-1, 0.5f), nullptr);
    EXPECT_EQ(env.GetLastPoint(), 4);
    // -1 is the answer for a point that doesn't exist; a real time of 0 stays distinguishable from
    // it.
    EXPECT_EQ(env.GetPointTime(5), -1.0f);
    // 20 points are the most a chain can hold, so an insert at a valid index is refused as well.
    VectorEnvelope full(&e, 20, 1);
    EXPECT_EQ(full.InsertPoint(3, 0.5f), nullptr);
    VectorEnvelope three(&e, 3, 1);
    EXPECT_EQ(three.DeletePoint(0), nullptr); // keeps points 0 .. 2
    // Unlike the sustain and loop indexes, the end segment is clamped, to 1 .. 19, and it may
    // lengthen the chain beyond the five points it was built with.
    env.SetEndSegment(40);
    EXPECT_EQ(env.GetLastPoint(), 19);
    env.SetEndSegment(-2);
    EXPECT_EQ(env.GetLastPoint(), 1);
}

TEST(VectorEnvelope, LanesAndBlockSplitsGiveTheSameValues) {
    const EnvCase c = {"", kFive, {3, 5, 7, 3, 9}, 3, 1, 3, 0, 0, {}, {}};
    // Renders at least total periods, cycling through the piece sizes given in periods, and cuts
    // off any surplus. A piece may hold up to 64 periods, the length of the rig's rows.
    auto periodValues = [&](const std::vector<int32_t>& pieces, int32_t total) {
        EnvRig rig(5);
        rig.Set(c);
        rig.env.Restart();
        std::vector<float> y;
        for (size_t p = 0; int32_t(y.size()) < total; ++p) {
            rig.e.pieceFrames = 16 * pieces[p % pieces.size()];
            rig.env.Process();
            y.insert(y.end(), rig.out0.begin(), rig.out0.begin() + pieces[p % pieces.size()]);
        }
        y.resize(size_t(total));
        return y;
    };
    const std::vector<float> whole = periodValues({1}, 120);
    // Exact equality is intended: the split into calls must not alter even the rounding of a
    // value.
    EXPECT_EQ(periodValues({3, 1, 4, 2}, 120), whole);
    // Two envelopes on one interleaved plane: lane l at 2k + l.
    DspAlgorithm e = MakeEngine(16000.0f, 64, 16, 512);
    VectorEnvelope a(&e, 5, 1), b(&e, 5, 1);
    std::vector<float> plane(2 * 4);
    for (VectorEnvelope* env : {&a, &b}) {
        for (int i = 0; i < 5; ++i) {
            env->SetPointValues(i, &c.points[size_t(i)]);
            if (i > 0) env->SetPointTime(i, c.times[size_t(i)]);
        }
        env->SetLoopSmooth(c.times[0]);
        env->SetSustainSegment(3);
        env->SetLoopSegment(1);
        env->SetLoopMode(3);
        env->SetLoopCount(0);
        // Both envelopes get the same start address; the offset of each lane is applied by
        // ProcessLanes.
        env->SetOutput(0, plane.data());
        env->Restart();
    }
    DspObject* lanes[2] = {&a, &b};
    for (int call = 0; call < 30; ++call) {
        // The one call on a advances b too. Each call yields 64 / 16 = 4 periods per lane, so 30
        // calls use up the 120 reference values; in call 2, k = 3 compares plane[6] and plane[7]
        // with whole[11].
        a.ProcessLanes(2, 2, lanes);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(plane[size_t(2 * k)], whole[size_t(4 * call + k)]) << call;
            ASSERT_EQ(plane[size_t(2 * k + 1)], whole[size_t(4 * call + k)]) << call;
        }
    }
}

TEST(VectorEnvelope, TimeScalesStretchTheirPartsAndRescaleTheRunningSegment) {
    // Attack part (points up to 1) at scale 2, the rest at 1: the first segment takes 4 periods.
    EnvRig rig(5);
    rig.Set({"", kFive, {0, 2, 4, 2, 2}, 3, 0, 0, 0, 0, {}, {}});
    rig.env.SetAttackTimeScale(2.0f);
    rig.env.Restart();
    EXPECT_EQ(rig.env.remaining, 4);
    rig.env.Process();
    EXPECT_NEAR(rig.out0[0], 2.5f, 1e-5);
    // Three of these calls finish the first segment at 10 and the fourth is the first period of
    // the next one, leaving the value at 12.5.
    for (int k = 0; k < 4; ++k)
        rig.env.Process();
    ASSERT_EQ(rig.env.phase, 2); // now in the decay part, towards point 2 over 4 periods, 3 left
    EXPECT_EQ(rig.env.remaining, 3);
    rig.env.SetDecayTimeScale(2.0f); // the running segment doubles what it has left
    EXPECT_EQ(rig.env.remaining, 6);
    rig.env.SetReleaseTimeScale(3.0f); // not the running part: no change
    EXPECT_EQ(rig.env.remaining, 6);
    const float before = rig.env.current[0];
    // The rescaled segment must still end on its target: six steps of 1.25 lead from 12.5 to
    // exactly 20.
    for (int k = 0; k < 6; ++k)
        rig.env.Process();
    EXPECT_NEAR(rig.out0[0], 20.0f, 1e-4);
    EXPECT_GT(rig.out0[0], before);
}
