// The multiband compressor: its set rules and gain tables, the band split (nothing below 20 Hz
// leaves), the look-ahead, the meters and their read-out in dB, the two forms each on its own
// rules and alike elsewhere, and blocks longer than the configured maximum.
#include "kernel_harness.h"
#include "plugins/effectdsp/multiband_compressor.h"
#include "plugins/framework/dsp_path.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// Band settings that leave the level alone unless a test changes them: crossovers fall from band 0
// downwards and the reduction is 0 dB. The table of frequencies has four entries, so the loop
// relies on kMultibandBands being no more than that.
struct Bands {
    MultibandBandParams b[kMultibandBands];
    Bands() {
        const float hz[4] = {4000, 1000, 250, 60};
        for (int32_t i = 0; i < kMultibandBands; ++i) {
            b[i].crossover = hz[i];
            b[i].reduction = 0;
        }
    }
};

// Forces a processing path for the length of a scope. The destructor also runs when an ASSERT
// leaves the test early, so the choice cannot leak into the next test. Declare it before the
// kernel it is meant for.
class Path {
public:
    explicit Path(int32_t p) { DspPathForceForTesting(p); }
    ~Path() { DspPathRestoreForTesting(); }
};

// Configures first and then sets the parameters. The code from the set call is not checked, so
// tests about clamping call the kernel themselves.
std::unique_ptr<MultibandCompressorKernel> Ready(int32_t channels, float count, const Bands& bands,
                                                 float look_ahead = 0, int32_t max_frames = 512) {
    auto k = std::make_unique<MultibandCompressorKernel>();
    EXPECT_EQ(k->MultibandCompressorKernelConfigure(channels, channels, max_frames, kRate), 0);
    k->MultibandCompressorKernelSetParams(count, look_ahead, 0, bands.b, kRate);
    return k;
}

TEST(Multiband, SetRulesForCountsCrossoversAndSwitches) {
    MultibandCompressorKernel k;
    Bands bands;
    struct {
        // A fraction is cut off without being reported, so 3.7 gives 3 bands. Counts outside 2 to
        // 4 are limited and reported, and NaN ends at the lower limit.
        float count;
        int32_t bands, code;
    } counts[] = {{3.7f, 3, 0}, {5, 4, kKernelClamped}, {1.5f, 2, kKernelClamped}, {NAN, 2, kKernelClamped}};
    for (auto c : counts) {
        EXPECT_EQ(k.MultibandCompressorKernelSetParams(c.count, 0, 0, bands.b, kRate), c.code) << c.count;
        EXPECT_EQ(k.bandCount, c.bands) << c.count;
    }
    float g20, a20;
    {
        bands.b[2].crossover = 5; // the last of three bands: never read, never reported
        EXPECT_EQ(k.MultibandCompressorKernelSetParams(3, 0, 0, bands.b, kRate), 0);
        // The last band takes a fixed 20 Hz edge in place of its own crossover. These coefficients
        // then serve as the reference for band 0, whose crossover of 10 must be raised to the same
        // 20 Hz.
        g20 = k.crossoverGain[2];
        a20 = k.crossoverFeedback[2];
        bands.b[0].crossover = 10;
        EXPECT_EQ(k.MultibandCompressorKernelSetParams(2, 0, 0, bands.b, kRate), kKernelClamped);
        EXPECT_EQ(k.crossoverGain[0], g20);
        EXPECT_EQ(k.crossoverFeedback[0], a20);
    }
    bands = Bands{};
    // A switch value of 0.5 counts as off.
    bands.b[1].band = 0.5f;
    k.MultibandCompressorKernelSetParams(4, 0, 0, bands.b, kRate);
    EXPECT_EQ(k.bandOn[0], 1);
    EXPECT_EQ(k.bandOn[1], 0);
    // A crossover at the top of the range stays a stable section at a low rate.
    bands.b[0].crossover = 20000;
    // 20000 Hz is above half of 22050. A one-pole section is stable only while its feedback lies
    // strictly between -1 and 1.
    k.MultibandCompressorKernelSetParams(4, 0, 0, bands.b, 22050);
    EXPECT_GT(k.crossoverFeedback[0], -1.0f);
    EXPECT_LT(k.crossoverFeedback[0], 1.0f);
}

TEST(Multiband, GainTables) {
    MultibandCompressorKernel k;
    Bands bands;
    // The make-up gain also lifts the floor: entry 0 is (6 - 10) / 20 = -0.2 as a power of ten,
    // the other entries 6 / 20 = 0.3.
    bands.b[0].makeUp = 6;
    bands.b[0].reduction = -10;
    bands.b[1].compressorThreshold = -20;
    bands.b[1].compressorRatio = 4;
    k.MultibandCompressorKernelSetParams(2, 0, 0, bands.b, kRate);
    // Ratios 1: the make-up gain from entry 1 up, the floor at entry 0.
    EXPECT_NEAR(k.tables[0][0], std::pow(10.0f, -0.2f), 1e-6f);
    for (int32_t i = 1; i < kMultibandTableSize; ++i)
        ASSERT_NEAR(k.tables[0][i], std::pow(10.0f, 0.3f), 1e-6f) << i;
    // Threshold -20 dB at ratio 4: about +15 dB below the threshold, unity at full scale.
    EXPECT_NEAR(k.tables[1][50], std::pow(10.0f, 0.75f), 1e-4f);
    // The index is the level with 1023 as full scale, so -20 dB lies at 102.3. Above it the gain
    // falls with the power 1/4 - 1 = -0.75; entry 400 gets 5.623 x 3.91^-0.75 = 2.02, and entry
    // 1023 comes back to 1.
    EXPECT_NEAR(k.tables[1][1023], 1.0f, 1e-5f);
    EXPECT_NEAR(k.tables[1][400], std::pow(10.0f, 0.75f) * std::pow(400.0f / 102.3f, -0.75f), 1e-3f);
}

TEST(Multiband, NothingBelowTwentyHertzLeavesInEitherForm) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        for (float count : {2.0f, 4.0f}) {
            auto dc = Ready(1, count, Bands{});
            const Signal out = RunMono(*dc, Constant(44100, 0.5f));
            // The first 30000 samples are left out because the step at the start passes the
            // high-pass and has to die away.
            EXPECT_LT(Peak(out, 30000), 1e-3f) << path << " " << count;
            auto slow = Ready(2, count, Bands{});
            const auto sines = RunKernel(*slow, {Sine(88200, 4, kRate, 0.5f), Sine(88200, 1000, kRate, 0.5f)});
            // A first-order edge at 20 Hz passes 0.2 / sqrt(1.04) = 0.196 of a 4 Hz sine, about
            // -14 dB, so a limit of -12 leaves some margin. The measured second half holds four
            // whole periods.
            EXPECT_LT(Db(Rms(sines[0], 44100) / (0.5f * 0.707f)), -12.0f) << path; // a first-order edge
            EXPECT_NEAR(Rms(sines[1], 44100), 0.5f * 0.707f, 0.01f) << path; // unity above
        }
    }
}

TEST(Multiband, LookAheadDelaysTheAudioOnly) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        auto k = Ready(1, 4, Bands{}, 20);
        EXPECT_EQ(k->delay, 882);
        // 20 ms are 882 samples, so the impulse at 100 must peak at 982. The bands also have to
        // add up again without moving the peak, which the run without look-ahead shows by itself.
        EXPECT_EQ(PeakIndex(RunMono(*k, Impulse(2000, 0.5f, 100))), 982) << path;
        auto none = Ready(1, 4, Bands{}, 0);
        EXPECT_EQ(PeakIndex(RunMono(*none, Impulse(2000, 0.5f, 100))), 100) << path;
    }
}

TEST(Multiband, FormsAgreeWhereTheirRulesDoNotBite) {
    Bands bands;
    // All four bands are on and no key records are given, which avoids the cases where the two
    // forms follow different rules. Compressor and expander are both active, so the gain really
    // moves.
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        bands.b[b].compressorThreshold = -30;
        bands.b[b].compressorRatio = 3;
        bands.b[b].expanderThreshold = -50;
        bands.b[b].expanderRatio = 2;
        bands.b[b].reduction = -12;
        bands.b[b].attack = 2;
        bands.b[b].release = 80;
    }
    const Signal l = Noise(30000, 4, 0.6f), r = Sweep(30000, 40, 12000, kRate, 0.4f);
    std::vector<Signal> outs[2];
    int32_t at = 0;
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        auto k = Ready(2, 4, bands, 3);
        outs[at++] = RunKernel(*k, {l, r});
    }
    for (size_t c = 0; c < 2; ++c) {
        float worst = 0;
        for (size_t i = 0; i < l.size(); ++i)
            worst = std::fmax(worst, std::fabs(outs[0][c][i] - outs[1][c][i]));
        EXPECT_LT(worst, 2e-3f) << c;
        // Two silent outputs would agree as well, so the level is checked too.
        EXPECT_GT(Rms(outs[0][c]), 0.05f);
    }
}

TEST(Multiband, EachFormOnItsOwnRulesForBandsOffAndBeyondTheCount) {
    Bands bands;
    // Band 0 is switched off, and with a count of 2 the states of band 3 lie beyond the bands in
    // use. The two forms treat both cases differently.
    bands.b[0].band = 0;
    const Signal in = Noise(4096, 2, 0.5f);
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        auto k = Ready(1, 2, bands);
        RunMono(*k, in);
        k->MultibandCompressorKernelBandGainDb(0); // restarts the running minimum
        // The second run is the one being measured; the first only gets the kernel going before
        // the read above restarts the minimum.
        RunMono(*k, in);
        const float shown = k->MultibandCompressorKernelBandGainDb(0);
        if (path == kDspPathGeneric) {
            // 80 dB is what the restarted minimum reads as long as no gain has been entered.
            EXPECT_NEAR(shown, 80.0f, 0.01f); // frozen: nothing updates the minimum
            EXPECT_EQ(k->states[0].gain, 0.0f);
            EXPECT_EQ(k->states[3].gain, 0.0f); // not computed
        } else {
            EXPECT_LT(shown, 1.0f); // the gain ran and the meter followed it
            EXPECT_GT(k->states[0].gain, 0.5f);
            EXPECT_GT(k->states[3].gain, 0.5f); // computed, output discarded
        }
        EXPECT_EQ(k->MultibandCompressorKernelBandPeakDb(0), -100.0f); // silent band either way
    }
}

TEST(Multiband, EachFormTakesItsKeysByItsOwnRule) {
    // A deep expander: a silent key holds the band at its floor, a loud one lets it through.
    Bands bands;
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        bands.b[b].expanderThreshold = -30;
        bands.b[b].expanderRatio = 10;
        bands.b[b].reduction = -20;
        // No attack or release, so the gain has settled long before the measurement starts at
        // sample 4000.
        bands.b[b].attack = bands.b[b].release = 0;
    }
    const Signal l = Sine(8000, 1000, kRate, 0.5f), r = Sine(8000, 1000, kRate, 0.5f);
    // Only the left key record: the reference form keys both channels on it, the vector form keys
    // the right channel on its own input.
    const Signal silentKey(8000, 0.0f);
    float right[2];
    int32_t at = 0;
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        auto k = Ready(2, 2, bands);
        // Set on the kernel after Ready, since its parameter call would come too late to leave
        // this value to the test.
        k->sideChain = 2;
        const auto out = RunKernel(*k, {l, r}, {}, {silentKey});
        right[at++] = Rms(out[1], 4000) / Rms(r, 4000);
    }
    // Keyed on silence the right channel sits at its reduction of -20 dB. Keyed on its own sine,
    // whose 0.5 is about -6 dB and far above the threshold of -30, it passes unchanged.
    EXPECT_NEAR(Db(right[0]), -20.0f, 1.0f);
    EXPECT_NEAR(Db(right[1]), 0.0f, 1.0f);
}

TEST(Multiband, MetersReadInDbAndTwoReadsAgree) {
    // Zero, negative and NaN levels share the reading of -100, and infinity still gives a finite
    // number. 0.05 reads exactly 20 dB below 0.5, one decade down.
    struct {
        float level, db;
    } cases[] = {{0, -100},         {-1, -100},     {NAN, -100},           {1, 0},
                 {0.5f, -6.108f}, {0.05f, -26.108f},   {2, 6.0206f},   {0.001f, -60.0f},      {INFINITY, 19.956f},
                 {1e-30f, -600.0f}, {1e30f, 600.0f}};
    for (auto c : cases)
        EXPECT_NEAR(MeterLevelToDb(c.level), c.db, 0.1f) << c.level;
    // The exact logarithm of 0.5 gives -6.021, which the tolerance of 0.1 above would accept; this
    // one holds the table's own value.
    EXPECT_NEAR(MeterLevelToDb(0.5f), -6.108f, 0.002f); // index 99: 5 x 19.9 + 0.5 falls short of 100
    EXPECT_NEAR(MeterLevelToDb(2.0f), 6.0206f, 0.002f);
    auto k = Ready(2, 3, Bands{});
    RunKernel(*k, {Noise(4000, 1, 0.5f), Noise(4000, 2, 0.5f)});
    const float a = k->MultibandCompressorKernelOutputPeakDb(), b = k->MultibandCompressorKernelOutputPeakDb();
    EXPECT_EQ(a, b);
    EXPECT_GT(a, -10.0f);
    EXPECT_EQ(k->MultibandCompressorKernelBandPeakDb(1), k->MultibandCompressorKernelBandPeakDb(1));
    // Reading restarts the running minimum, yet a second read with no processing in between must
    // repeat the first.
    EXPECT_EQ(k->MultibandCompressorKernelBandGainDb(1), k->MultibandCompressorKernelBandGainDb(1));
}

TEST(Multiband, BlocksLongerThanTheMaximumAreProcessedInPieces) {
    const Signal l = Noise(6000, 5, 0.5f), r = Noise(6000, 6, 0.5f);
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        Path p(path);
        // A block of 3000 makes 46 pieces of 64 and one of 56 in the small kernel but a single
        // piece in the large one. The look-ahead of 2 ms, about 88 samples, is longer than a
        // piece, so delayed audio has to carry over between pieces.
        auto small = Ready(2, 4, Bands{}, 2, 64), large = Ready(2, 4, Bands{}, 2, 8192);
        const auto a = RunKernel(*small, {l, r}, Blocks{{3000}});
        const auto b = RunKernel(*large, {l, r}, Blocks{{3000}});
        EXPECT_TRUE(SameSamples(a[0], b[0]) && SameSamples(a[1], b[1])) << path;
        EXPECT_GT(Rms(a[0]), 0.1f);
    }
}

TEST(Multiband, ProcessBeforeConfigureDoesNothing) {
    MultibandCompressorKernel k;
    float in[4] = {1, 2, 3, 4}, out[4] = {};
    ChannelBufferRecord r[5], o[2];
    // Only the first input and output records are filled. The output starts at zero, so the check
    // shows that no input came through.
    r[0].samples = in;
    r[0].frames = 4;
    o[0].samples = out;
    EXPECT_EQ(KernelProcessBlockAt(k, r, o, 1), 0);
    EXPECT_EQ(out[0], 0.0f);
}

} // namespace
