// The clavinet-type string on an engine context of its own: preparation at several rates, the
// note set's coefficients, pickup gains, tuning across the keyboard by autocorrelation, held and
// released decay, the silence gate, fades, interleaved lanes and allocation.
#include "plugins/instrumentdsp/clavinet/plucked_string.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// Ten ascending notes, matching the ten points that each curve is given below. The steps are
// uneven, with neighbours such as 37 and 38 side by side.
const float kKeys[10] = {24, 37, 38, 42, 43, 51, 52, 64, 76, 88};

// `e` is declared before `string` because the string is built from its address. The vectors are
// built after the string, so they can be wired only in the constructor's body.
struct StringRig {
    DspAlgorithm e;
    PluckedString string;
    std::vector<float> pitch, control, excitation, left, right;

    explicit StringRig(float rate = 44100.0f, int32_t frames = 256)
        : e(MakeEngine(rate, frames, 16, 512)), string(&e, kKeys, 10), pitch(64, 60.0f), control(64, 0.0f),
          excitation(512, 0.0f), left(512), right(512) {
        // Inputs and outputs are all connected before Prepare, and the vectors keep their size
        // afterwards because the string is given bare pointers into them.
        string.SetControlInput(0, pitch.data());
        string.SetControlInput(1, control.data());
        string.SetInput(0, excitation.data());
        string.SetOutput(0, left.data());
        string.SetOutput(1, right.data());
        string.Prepare();
    }
    // One value at all ten points gives a flat curve, so the result doesn't depend on which key is
    // played.
    void Curve(PluckedString::Curve c, float v) {
        for (int i = 0; i < 10; ++i)
            string.SetCurvePoint(c, i, v);
    }
    // A playable patch: light losses, no tension, the given dispersion.
    void Patch(float dispersion = 0.5f) {
        // The dispersion frequency curve isn't touched here and keeps the values the string was
        // built with.
        Curve(PluckedString::kTension, 0.0f);
        Curve(PluckedString::kFilterDamping, 0.2f);
        Curve(PluckedString::kGainDamping, 0.001f);
        Curve(PluckedString::kDispersionCount, dispersion);
        Curve(PluckedString::kReleaseDamping, 0.5f);
        string.SetDispersionSpread(0.5f);
    }
    void Play(float note) {
        // The whole pitch buffer is filled, so every control step of a block reads the same note.
        // Reset comes first to drop what the last note left in the loop, then the note's
        // coefficients are set, and Restart sets the string going.
        std::fill(pitch.begin(), pitch.end(), note);
        string.Reset();
        string.SetNote(1.0f, note, -1.0f, -1.0f);
        string.Restart();
    }
    // frames of the left output; the first block carries a short pluck when `pluck` is set.
    std::vector<float> Render(int32_t frames, bool pluck = false) {
        std::vector<float> y;
        const int32_t n = e.pieceFrames;
        while (int32_t(y.size()) < frames) {
            std::fill(left.begin(), left.end(), 0.0f), std::fill(right.begin(), right.end(), 0.0f);
            // Clearing the excitation in each block is what keeps the pluck single; otherwise its
            // 24 samples would strike again in every later block.
            std::fill(excitation.begin(), excitation.end(), 0.0f);
            // The pluck is close to one full sine cycle, as 24 * 0.26 is 6.24 against 6.28, so it
            // ends near zero. At 44100 Hz that is a burst around 1825 Hz with a peak of 0.5.
            if (pluck && y.empty())
                for (int j = 0; j < 24; ++j)
                    excitation[size_t(j)] = std::sin(float(j) * 0.26f) * 0.5f;
            string.Process();
            y.insert(y.end(), left.begin(), left.begin() + n);
        }
        y.resize(size_t(frames));
        return y;
    }
};

// The period by normalised autocorrelation near the expected one, refined by a parabola.
double AutocorrelationFrequency(const std::vector<float>& x, double rate, double expected) {
    // Only lags within about 15 percent of the expected period are searched, which keeps half and
    // double periods from winning. For 440 Hz at 44100 the period is 100.2 samples and the search
    // runs from 85 to 117.
    const int lo = int(rate / expected * 0.85), hi = int(rate / expected * 1.15) + 2;
    std::vector<double> r(size_t(hi + 2), 0.0);
    // The same number of products is used for every lag, and the largest index read, n - 1 + hi +
    // 1, stays inside x. The signal has to be longer than hi + 2 samples, or this unsigned
    // subtraction wraps.
    const size_t n = x.size() - size_t(hi) - 2;
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t j = 0; j < n; ++j)
            s += double(x[j]) * x[j + size_t(lag)], e0 += double(x[j]) * x[j],
                e1 += double(x[j + size_t(lag)]) * x[j + size_t(lag)];
        // Dividing by the energy of both windows keeps a decaying tone from favouring short lags;
        // the tiny constant avoids a division by zero on silence.
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    const double a = r[size_t(best - 1)], b = r[size_t(best)], c = r[size_t(best + 1)];
    // The vertex of the parabola through the three values around the peak gives the fraction of a
    // sample. With 0.9, 1.0 and 0.94 the shift is 0.5 * -0.04 / -0.16 = 0.125, toward the larger
    // neighbour.
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return rate / (best + shift);
}

} // namespace

TEST(PluckedString, PreparationFollowsTheRate) {
    StringRig rig(48000.0f);
    EXPECT_NEAR(rig.string.heldGainCoefficient, 0.3807f, 1e-4);
    EXPECT_NEAR(rig.string.releasedGainCoefficient, 0.01585f, 1e-5);
    // 240 samples at 48000 Hz are 5 ms, and the silence limit below is one second at the same
    // rate.
    EXPECT_EQ(rig.string.tapGlideLength, 240);
    EXPECT_EQ(rig.string.silenceLimit, 48000);
    EXPECT_EQ(rig.string.loop->size, 2048);
    // A later preparation at a higher rate remakes the ring, or low notes would clamp and go sharp.
    StringRig again(44100.0f);
    DspAlgorithmSetSampleRate(again.e, 96000.0f);
    again.string.Prepare();
    // Note 24 has a period of about 1468 samples at 48000 Hz, which fits 2048, but about 2936 at
    // 96000 Hz, which doesn't.
    EXPECT_EQ(again.string.loop->size, 4096);
    EXPECT_EQ(again.string.silenceLimit, 96000);
}

TEST(PluckedString, NoteSetCoefficientsAtFortyFourPointOne) {
    StringRig rig;
    rig.Patch();
    rig.string.SetToneLow(0.8f), rig.string.SetToneHigh(0.8f);
    rig.Curve(PluckedString::kFilterDamping, 0.5f);
    // Tone and damping are set before the note, since the level and decay checked next are worked
    // out when the note is set, before any audio runs.
    rig.Play(57.0f);
    EXPECT_NEAR(rig.string.peakDecay, 0.99200f, 1e-5);
    EXPECT_NEAR(rig.string.amplitudeCoefficient, 0.10840f, 1e-5);
    EXPECT_NEAR(rig.string.level, 0.16425f, 1e-5);
    // The loss values are read only after a block has run; the coefficient then equals the flat
    // damping curve of 0.5.
    rig.Render(256);
    EXPECT_NEAR(rig.string.lastLossCoefficient, 0.5f, 1e-6);
    EXPECT_NEAR(rig.string.lossDelay, 0.99706f, 1e-4);
    // Note 69 with half the sections and a spread of 1: ten sections, about 2.06 samples.
    StringRig ten;
    ten.string.SetDispersionCountScale(0.5f);
    ten.string.SetDispersionSpread(1.0f);
    // No patch is applied to the second rig, so the section count comes from the string's own
    // starting curves, scaled by one half.
    ten.Play(69.0f);
    EXPECT_EQ(ten.string.dispersionCount, 10);
    EXPECT_NEAR(ten.string.dispersionCoefficients[0], 0.960f, 2e-3);
    EXPECT_NEAR(ten.string.dispersionCoefficients[9], 0.417f, 2e-3);
    EXPECT_NEAR(ten.string.dispersionDelay, 2.06f, 0.01f);
}

TEST(PluckedString, PickupGainsFollowKeySpreadAndMode) {
    StringRig rig;
    rig.Play(60.0f);
    const float level = rig.string.level;
    // The expected numbers fit 1 - d * d. With d at 0.5 for both pickups each gives 0.75; at note
    // 84 with full key spread, distances of 0.9 and 0.1 give 0.19 and 0.99.
    EXPECT_NEAR(rig.string.targetGains[0], 0.75f * level, 1e-6);
    EXPECT_NEAR(rig.string.targetGains[1], 0.75f * level, 1e-6);
    EXPECT_EQ(rig.string.targetGains[2], 0.0f);
    rig.string.SetPickupKeySpread(1.0f);
    rig.Play(84.0f);
    EXPECT_NEAR(rig.string.targetGains[0], 0.19f * rig.string.level, 1e-5);
    EXPECT_NEAR(rig.string.targetGains[1], 0.99f * rig.string.level, 1e-5);
    // A change of mode updates the target gains at once, without a new note or block. Mode 2 gives
    // the second pair of gains the opposite sign to the first.
    rig.string.SetPickupMode(2);
    EXPECT_LT(rig.string.targetGains[2], 0.0f);
    EXPECT_LT(rig.string.targetGains[3], 0.0f);
    EXPECT_GT(rig.string.targetGains[0], 0.0f);
    // Mode 5 isn't stored, so the mode still reads 2, yet all target gains go to zero.
    rig.string.SetPickupMode(5);
    EXPECT_EQ(rig.string.pickupMode, 2);
    for (float g : rig.string.targetGains)
        EXPECT_EQ(g, 0.0f);
}

TEST(PluckedString, NotesSoundAtTheirPitchAcrossTheKeyboard) {
    for (float rate : {44100.0f, 48000.0f})
        for (float note : {24.0f, 31.0f, 40.0f, 45.0f, 52.0f, 57.0f, 64.0f, 69.0f, 76.0f, 81.0f, 88.0f}) {
            StringRig rig(rate);
            rig.Patch();
            rig.Play(note);
            const auto y = rig.Render(12288, true);
            // The pluck and the first 4096 samples are dropped, leaving 8192 for the measurement,
            // well over the roughly 1690 lags that the lowest note needs at 48000 Hz.
            const std::vector<float> tail(y.begin() + 4096, y.end());
            const double expected = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
            // Three cents at note 88 are only about 0.06 of its 33.4-sample period, so
            // whole-sample lags would be too coarse without the parabola.
            EXPECT_NEAR(Cents(AutocorrelationFrequency(tail, rate, expected), expected), 0.0, 3.0)
                << "note " << note << " at " << rate;
        }
}

TEST(PluckedString, AReleaseDecaysFasterThanAHeldNote) {
    double rms[2];
    for (int released = 0; released < 2; ++released) {
        StringRig rig;
        rig.Patch();
        rig.Play(48.0f);
        rig.Render(2048, true);
        // Spare is what releases the note here; everything else is the same in both passes.
        if (released) rig.string.Spare();
        const auto y = rig.Render(8192);
        rms[released] = Rms(std::vector<float>(y.begin() + 4096, y.end()));
    }
    // The held note has to be still audible, or the ratio below would compare two near-silent
    // tails.
    EXPECT_GT(rms[0], 0.001);
    EXPECT_LT(rms[1], 0.1 * rms[0]);
}

TEST(PluckedString, SilenceForOneSecondStopsTheString) {
    StringRig rig;
    rig.Patch();
    rig.Play(60.0f);
    rig.Render(44032); // 172 blocks: still short of a second of silent samples
    EXPECT_TRUE(rig.string.IsSounding());
    // No pluck was given, so every sample so far counted as silent. One more block makes 44288,
    // past the limit of 44100.
    rig.Render(256);
    EXPECT_FALSE(rig.string.IsSounding());
    // Fades: 4 control blocks, then idle; a fade of nothing stops at once.
    rig.Play(60.0f);
    rig.Render(256, true);
    // Shrinking the block to 16 samples makes each following render one step of the fade; the
    // buffers keep their larger size.
    rig.e.pieceFrames = 16;
    rig.string.FadeOut(4);
    for (int b = 0; b < 3; ++b) {
        rig.Render(16);
        EXPECT_TRUE(rig.string.IsSounding()) << b;
    }
    rig.Render(16);
    EXPECT_FALSE(rig.string.IsSounding());
    rig.Play(60.0f);
    rig.string.FadeOut(0);
    EXPECT_FALSE(rig.string.IsSounding());
}

TEST(PluckedString, InterleavedLanesEqualSingleRendersAndAllocateNothing) {
    const float notes[4] = {40.0f, 47.0f, 55.0f, 62.0f};
    std::vector<float> single[4];
    for (int i = 0; i < 4; ++i) {
        StringRig rig;
        rig.Patch();
        rig.Play(notes[i]);
        single[i] = rig.Render(2048, true);
    }
    DspAlgorithm e = MakeEngine(44100.0f, 256, 16, 512);
    // Four lanes share each buffer, with sample j of lane i at index 4 * j + i.
    std::vector<float> pitch(4 * 64), control(4 * 64, 0.0f), excitation(4 * 512), left(4 * 512),
        right(4 * 512);
    std::vector<std::unique_ptr<PluckedString>> strings;
    DspObject* group[4];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 64; ++b)
            pitch[size_t(4 * b + i)] = notes[i];
        auto s = std::make_unique<PluckedString>(&e, kKeys, 10);
        // Every string gets the same base pointers; its place in the group decides which lane it
        // reads and writes.
        s->SetControlInput(0, pitch.data()), s->SetControlInput(1, control.data());
        s->SetInput(0, excitation.data()), s->SetOutput(0, left.data()), s->SetOutput(1, right.data());
        s->SetInterleavedOutput(1);
        s->Prepare();
        s->SetOwnIncrements(1);
        // These values repeat those of StringRig::Patch and have to stay equal to them, since the
        // single renders above use that patch.
        for (int k = 0; k < 10; ++k) {
            s->SetCurvePoint(PluckedString::kTension, k, 0.0f);
            s->SetCurvePoint(PluckedString::kFilterDamping, k, 0.2f);
            s->SetCurvePoint(PluckedString::kGainDamping, k, 0.001f);
            s->SetCurvePoint(PluckedString::kDispersionCount, k, 0.5f);
            s->SetCurvePoint(PluckedString::kReleaseDamping, k, 0.5f);
        }
        s->SetDispersionSpread(0.5f);
        s->Reset(), s->SetNote(1.0f, notes[i], -1.0f, -1.0f), s->Restart();
        group[i] = s.get();
        strings.push_back(std::move(s));
    }
    std::vector<float> lanes[4];
    // Eight blocks of 256 samples fill each lane exactly to 2048, so the reserved vectors never
    // grow while allocations are counted.
    lanes[0].reserve(2048), lanes[1].reserve(2048), lanes[2].reserve(2048), lanes[3].reserve(2048);
    mizar::test::StartCountingAllocations();
    for (int b = 0; b < 8; ++b) {
        std::fill(left.begin(), left.end(), 0.0f), std::fill(right.begin(), right.end(), 0.0f);
        std::fill(excitation.begin(), excitation.end(), 0.0f);
        if (b == 0)
            for (int j = 0; j < 24; ++j)
                for (int i = 0; i < 4; ++i)
                    excitation[size_t(4 * j + i)] = std::sin(float(j) * 0.26f) * 0.5f;
        // The first string runs the whole group; calling it once per string would advance every
        // lane four times.
        strings[0]->ProcessLanes(4, 4, group);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 256; ++j)
                lanes[i].push_back(left[size_t(4 * j + i)]);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    for (int i = 0; i < 4; ++i)
        for (size_t j = 0; j < 2048; ++j)
            ASSERT_NEAR(lanes[i][j], single[i][j], 1e-6) << i << " " << j;
}

TEST(PluckedString, ADyingStringLeavesNoDenormalsBehind) {
    StringRig rig;
    rig.Patch();
    rig.Play(40.0f);
    rig.Render(1024, true);
    rig.string.Spare();
    // Three seconds leave time for the released note to die away and then for the full second of
    // silence that stops the string.
    rig.Render(44100 * 3);
    EXPECT_FALSE(rig.string.IsSounding());
    for (int32_t i = 0; i < rig.string.loop->size; ++i) {
        const float v = rig.string.loop->ring[size_t(i)];
        // The bound is the smallest normal float, so a sample must be either exactly zero or at
        // least that large.
        ASSERT_TRUE(v == 0.0f || std::fabs(v) >= 1.17549435e-38f) << i;
    }
    for (float s : rig.string.pickupStates)
        EXPECT_TRUE(s == 0.0f || std::fabs(s) >= 1.17549435e-38f);
    EXPECT_TRUE(std::fabs(rig.string.lossState) == 0.0f ||
                std::fabs(rig.string.lossState) >= 1.17549435e-38f);
}

TEST(PluckedString, AOneSampleBlockAfterFullBlocksMovesTheLoopSafely) {
    StringRig rig;
    rig.Patch();
    rig.Play(52.0f);
    rig.Render(512, true);
    // Blocks of one sample follow full ones while the pitch moves from 52 to 52.3 and back, so the
    // loop has to change length within a single sample.
    for (int32_t frames : {256, 256, 1, 1, 256}) {
        rig.e.pieceFrames = frames;
        std::fill(rig.pitch.begin(), rig.pitch.end(), frames == 1 ? 52.3f : 52.0f); // a new length each time
        std::fill(rig.left.begin(), rig.left.end(), 0.0f);
        rig.string.Process();
        for (int32_t j = 0; j < frames; ++j)
            ASSERT_TRUE(std::isfinite(rig.left[size_t(j)])) << frames;
        // The move to the new length has to be complete by the end of every block, however short,
        // so none is carried into a block of another size.
        EXPECT_FALSE(rig.string.loop->moving);
    }
}
