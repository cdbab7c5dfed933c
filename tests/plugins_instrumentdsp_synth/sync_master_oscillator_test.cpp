// The sync master: its sine, its sync marks, its phase set-up, the shared table's life and its
// four-lane form against the one-voice form.
#include "plugins/instrumentdsp/polysynth/sync_master_oscillator.h"
#include "synth_render.h"
#include "testsupport/testsupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

constexpr int32_t kNearest = int32_t(SyncWaveMode::SineNearest);
constexpr int32_t kInterpolated = int32_t(SyncWaveMode::SineInterpolated);
constexpr int32_t kPolynomial = int32_t(SyncWaveMode::SinePolynomial);

// A master reading increments written by the test (own pitch off).
struct MasterRig {
    // Declared ahead of osc, which is built from its address: members are constructed in
    // declaration order and destroyed in reverse, so the engine outlives the oscillator.
    DspAlgorithm e;
    SyncMasterOscillator osc;
    // out and sync start at 7, a value neither a sine nor a mark reaches, so a sample that was
    // left alone can be told from one that was written.
    std::vector<float> incs, out, sync;
    MasterRig(float inc, int32_t mode, int32_t frames = 64)
        : e(MakeEngine(44100.0f, frames)), osc(&e), incs(1025, inc), out(1024, 7.0f), sync(1024, 7.0f) {
        osc.SetOwnIncrements(0);
        osc.SetIncrementBuffer(incs.data());
        osc.SetOutput(0, out.data());
        osc.SetSyncOutput(sync.data());
        osc.Prepare();
        osc.SetWaveMode(mode);
    }
};

} // namespace

// The phase steps before the sample is read: from phase 0 the first output is sin(90°) = 1, then
// 0, -1 and 0. The fourth step completes the cycle, so marks fall at samples 3 and 7.
TEST(SyncMasterOscillator, AQuarterCycleStepWrapsOnTheFourthSample) {
    MasterRig rig(0.25f, kInterpolated, 8);
    rig.osc.SetPhase(0.0f);
    rig.osc.Process();
    const float want[8] = {1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    for (int j = 0; j < 8; ++j) {
        EXPECT_NEAR(rig.out[size_t(j)], want[j], 1e-6) << j;
        EXPECT_NEAR(rig.sync[size_t(j)], j % 4 == 3 ? 1.0f : 0.0f, 1e-6) << j;
    }
}

TEST(SyncMasterOscillator, ZeroFrequencyHoldsItsValueAndMarksNothing) {
    for (int32_t mode : {kNearest, kInterpolated, kPolynomial}) {
        MasterRig rig(0.0f, mode);
        rig.osc.SetPhase(0.3f);
        rig.osc.Process();
        for (int j = 0; j < 64; ++j) {
            // Exact on purpose: with no step the same phase must give the same bits for the whole
            // block.
            EXPECT_EQ(rig.out[size_t(j)], rig.out[0]) << mode;
            EXPECT_EQ(rig.sync[size_t(j)], 0.0f) << mode;
        }
        EXPECT_NEAR(rig.out[0], std::sin(2 * M_PI * 0.3), 0.01) << mode;
    }
}

TEST(SyncMasterOscillator, SetPhaseAndRestartPlaceTheCycle) {
    MasterRig rig(0.01f, kPolynomial, 4);
    rig.osc.SetPhase(0.25f);
    // A cycle fraction f is stored as INT32_MIN + f x 2^32, so 0.25 becomes -2^31 + 2^30 = -2^30.
    EXPECT_EQ(rig.osc.triangle, 0.5f);
    EXPECT_EQ(rig.osc.direction, -1.0f);
    EXPECT_EQ(rig.osc.phase, -(1 << 30));
    rig.osc.Process();
    // One step past the crest the phase is 0.26, where the sine is cos(3.6°) = 0.998; the next
    // sample, at 0.27, is 0.992.
    EXPECT_LT(rig.out[0], 1.0f);
    EXPECT_GT(rig.out[0], 0.99f);
    EXPECT_LT(rig.out[1], rig.out[0]);
    struct Case {
        float start;
        bool moves;
        int32_t phase;
    } cases[] = {{-1.0f, false, 0}, {-0.5f, false, 0},       {-2.0f, true, -(1 << 30)},
                 {0.5f, true, 0},   {0.0f, true, INT32_MIN}, {std::nanf(""), false, 0}};
    for (const Case& c : cases) {
        // A marker none of the start values produces, so an untouched phase shows. Rows that do
        // not move ignore their phase column.
        rig.osc.phase = 12345;
        rig.osc.startPhase = c.start;
        rig.osc.Restart();
        EXPECT_EQ(rig.osc.phase, c.moves ? c.phase : 12345) << c.start;
    }
}

TEST(SyncMasterOscillator, ModesOutsideTheThreeAreIgnoredAndTheDefaultInterpolates) {
    DspAlgorithm e = MakeEngine();
    SyncMasterOscillator osc(&e);
    EXPECT_EQ(osc.waveMode, kInterpolated);
    // Set to something other than the default first, so that a refused value falling back to the
    // default would be noticed.
    osc.SetWaveMode(kPolynomial);
    osc.SetWaveMode(3);
    osc.SetWaveMode(-1);
    EXPECT_EQ(osc.waveMode, kPolynomial);
}

TEST(SyncMasterOscillator, HalfTheRateConvertsToTheLargestStep) {
    MasterRig rig(0.5f, kNearest, 1);
    rig.osc.SetPhase(0.0f);
    rig.osc.Process();
    // Half a cycle is 2^31, one more than int32_t holds, so the step is INT32_MAX and a single
    // sample ends at -1.
    EXPECT_EQ(rig.osc.phase, INT32_MIN + INT32_MAX);
}

TEST(SyncMasterOscillator, EachControlPeriodUsesItsOwnIncrementAndTheLastIsShort) {
    MasterRig rig(0.0f, kNearest, 100);
    for (int k = 0; k < 8; ++k)
        rig.incs[size_t(k)] = float(k + 1) / 1024.0f; // exact steps of (k + 1) x 2^22
    rig.osc.SetPhase(0.0f);
    rig.osc.Process();
    int64_t advance = 0;
    // 100 frames in periods of 16 make six full periods and one of 4: 16 x (1 + ... + 6) + 4 x 7 =
    // 364 steps of 2^22. The eighth increment must stay unread.
    for (int k = 0; k < 7; ++k)
        advance += int64_t(k < 6 ? 16 : 4) * (int64_t(k + 1) << 22);
    EXPECT_EQ(uint32_t(rig.osc.phase), uint32_t(int64_t(INT32_MIN) + advance));
    EXPECT_EQ(rig.sync[100], 7.0f); // nothing past the block
}

TEST(SyncMasterOscillator, TheSecondDestroyedFreesTheSharedTable) {
    DspAlgorithm e = MakeEngine();
    // Held by pointer so that each life ends at a chosen line. The table has to outlast a, go with
    // b, and be there again once c is prepared.
    auto a = std::make_unique<SyncMasterOscillator>(&e);
    auto b = std::make_unique<SyncMasterOscillator>(&e);
    a->Prepare();
    b->Prepare();
    EXPECT_TRUE(SyncSineTableIsPresent());
    a.reset();
    EXPECT_TRUE(SyncSineTableIsPresent());
    b.reset();
    EXPECT_FALSE(SyncSineTableIsPresent());
    SyncMasterOscillator c(&e);
    c.Prepare();
    EXPECT_TRUE(SyncSineTableIsPresent());
}

TEST(SyncMasterOscillator, ItsSineIsCleanAtThePitchItConverts) {
    mizar::test::TempDir dir;
    DspAlgorithm e = MakeEngine(44100.0f, 256, 16, 512);
    SyncMasterOscillator osc(&e);
    std::vector<float> plane(512, 0.0f), out(512);
    // The same buffer serves as pitch input and increment output, so every block must refill it
    // with zeros; otherwise the last block's increments would be read as pitch.
    osc.SetIncrementBuffer(plane.data());
    osc.SetControlInput(0, plane.data());
    osc.SetOutput(0, out.data());
    osc.Prepare();
    osc.SetNote(69.0f);
    std::vector<float> y;
    for (int b = 0; b < 64; ++b) {
        std::fill(plane.begin(), plane.end(), 0.0f);
        osc.Process();
        y.insert(y.end(), out.begin(), out.begin() + 256);
    }
    EXPECT_NEAR(plane[0], 440.0f / 44100.0f, 1e-6); // converted in place
    const auto p = PowerSpectrum(y);
    // 64 blocks of 256 give 16384 samples and bins 2.69 Hz wide, so 3 Hz allows an error of about
    // one bin.
    EXPECT_NEAR(PeakFrequency(p, 44100.0), 440.0, 3.0);
    EXPECT_LT(BandEnergy(p, 44100.0, 600.0, 22050.0), 1e-6 * BandEnergy(p, 44100.0, 400.0, 480.0));
    EXPECT_NEAR(Rms(y), std::sqrt(0.5), 1e-3);
    EXPECT_TRUE(WriteFloatWave(dir.file("sync_master_440.wav"), y, 44100));
}

TEST(SyncMasterOscillator, FourLanesEqualFourOneVoiceRenders) {
    for (int32_t mode : {kNearest, kInterpolated, kPolynomial}) {
        std::vector<float> results[2];
        for (int32_t pass = 0; pass < 2; ++pass) {
            // Forced before the engine and oscillators exist and held until the pass ends, so
            // set-up and rendering use the same path.
            ScopedPath scoped(pass == 0 ? kDspPathPentium4 : kDspPathGeneric);
            DspAlgorithm e = MakeEngine(44100.0f, 100);
            std::vector<std::unique_ptr<SyncMasterOscillator>> osc;
            std::vector<float> plane(4 * 20), out(4 * 100), sync(4 * 100);
            for (int l = 0; l < 4; ++l) {
                osc.push_back(std::make_unique<SyncMasterOscillator>(&e));
                // Increments written here: the base's two lane conversions round apart.
                osc[size_t(l)]->SetOwnIncrements(0);
                osc[size_t(l)]->SetIncrementBuffer(plane.data());
                osc[size_t(l)]->SetOutput(0, out.data());
                osc[size_t(l)]->SetSyncOutput(sync.data());
                osc[size_t(l)]->Prepare();
                osc[size_t(l)]->SetWaveMode(mode);
                osc[size_t(l)]->SetPhase(0.2f * float(l));
            }
            DspObject* group[4] = {osc[0].get(), osc[1].get(), osc[2].get(), osc[3].get()};
            for (int b = 0; b < 20; ++b) {
                // k % 4 is the lane, giving base increments of 0.003, 0.006, 0.009 and 0.012; with
                // the different start phases, mixed-up lanes cannot go unnoticed. The k % 7 term
                // varies the increment between control periods.
                for (size_t k = 0; k < plane.size(); ++k)
                    plane[k] = 0.003f * float(1 + k % 4) + 0.0001f * float(k % 7);
                osc[0]->ProcessLanes(4, 4, group);
                results[pass].insert(results[pass].end(), out.begin(), out.end());
                results[pass].insert(results[pass].end(), sync.begin(), sync.end());
            }
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        // Each block adds 400 output samples and then 400 marks, so a reported index of 1205 is
        // block 1, marks, frame 1, lane 1.
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_NEAR(results[0][i], results[1][i], 1e-6) << mode << " at " << i;
    }
}
