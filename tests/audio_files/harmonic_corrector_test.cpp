// The harmonic corrector: its checks and codes, pass-through with exactly its latency, the length
// kept through the DSP dispatcher, and the envelope of a resonance kept where it was when the time
// machine transposes with correction on (measured on the file written back).
#include <cmath>
#include <random>

#include "audio/engine/driver_slots.h"
#include "audio/files/factory_process.h"
#include "audio/files/harmonic_corrector.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace af = mizar::audio::files;

// Each row is one direct call of the corrector. The rows share one work buffer and one block, so
// whatever an earlier row leaves there is what the next row meets.
TEST(HarmonicCorrector, ChecksItsArgumentsAndOperations) {
    std::vector<uint8_t> work(af::kHarmonicWorkBytes);
    std::vector<int16_t> block(8192);
    af::HarmonicParams ok;
    struct Case {
        int32_t op, rate, length;
        af::HarmonicParams params;
        int32_t expected;
    };
    // Most failing rows spoil one thing, so the code tells which check answered. Lengths 4095 and
    // 6000 give -10001 and -10003, two separate checks, and rates 7999 and 50001 share -10004.
    // Operation -1 answers the size of the work buffer instead of processing.
    const Case cases[] = {
        {-1, 44100, 8192, ok, af::kHarmonicWorkBytes},
        {0, 44100, 8192, ok, af::kHarmonicLatency},
        {0, 44100, 8192, {1.0f, 4, 0}, -10010},
        {0, 44100, 8192, {1.0f, 3, 2}, -10012},
        {0, 44100, 8192, {2.2f, 3, 0}, -10011},
        {0, 44100, 8192, {0.4f, 3, 0}, -10011},
        {7, 44100, 8192, ok, -10002},
        {3, 44100, 8192, ok, -10100},
        {4, 44100, 8192, ok, -10100},
        {2, 44100, 4095, ok, -10001},
        {2, 44100, 6000, ok, -10003},
        {2, 7999, 8192, ok, -10004},
        {2, 50001, 8192, ok, -10004},
        {1, 44100, 8192, {0.8f, 0, 1}, af::kHarmonicLatency},
    };
    for (const Case& c : cases)
        EXPECT_EQ(af::HarmonicCorrector(c.op, 0, c.rate, block.data(), c.length, &c.params, work.data()),
                  c.expected)
            << c.op << " " << c.length << " " << c.rate;
    // The factor is 2^(-cents/1200), held between 0.5 and 2. For -1500 cents the power is 2^1.25 =
    // 2.38, cut to 2.0; for 1500 it is 0.42, raised to 0.5; for 300 it is 2^-0.25 = 0.8409,
    // untouched.
    EXPECT_DOUBLE_EQ(af::HarmonicShiftFactor(-1500), 2.0);
    EXPECT_DOUBLE_EQ(af::HarmonicShiftFactor(1500), 0.5);
    EXPECT_NEAR(af::HarmonicShiftFactor(300), 0.8409, 1e-4);
}

TEST(HarmonicCorrector, WithinNinetyCentsItPassesAudioThroughDelayedByItsLatency) {
    for (int32_t cents : {0, 85, -85}) {
        SCOPED_TRACE(cents);
        std::vector<uint8_t> work(af::kHarmonicWorkBytes);
        // 85 cents give a factor of about 0.952 and -85 about 1.050, so the correction asked for
        // is not nil, yet samples must come out bit for bit.
        const af::HarmonicParams p{float(af::HarmonicShiftFactor(cents)), 3, 0};
        std::vector<int16_t> block(8192);
        ASSERT_EQ(af::HarmonicCorrector(0, 0, 44100, block.data(), 8192, &p, work.data()), 2048);
        // The fixed seed repeats the same noise in each run. Noise also makes a delay wrong by a
        // single sample show up as a mismatch, which a slow tone might hide less clearly.
        std::mt19937 rng(7);
        std::vector<int16_t> in(8192 * 4), out;
        for (int16_t& x : in)
            x = int16_t(int(rng() % 60000) - 30000);
        for (size_t b = 0; b < in.size(); b += 8192) {
            std::copy(in.begin() + long(b), in.begin() + long(b) + 8192, block.begin());
            // Operation 2 works in place: the block carries input in and delayed output back, so
            // it is refilled from the input before each call.
            ASSERT_EQ(af::HarmonicCorrector(2, 0, 44100, block.data(), 8192, &p, work.data()), 0);
            out.insert(out.end(), block.begin(), block.end());
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 2048, [](int16_t x) { return x == 0; }));
        // Of 32768 samples in, 30720 come back after the 2048 zeros. The last 2048 are still
        // inside the corrector, because nothing flushes it here.
        EXPECT_TRUE(std::equal(in.begin(), in.end() - 2048, out.begin() + 2048));
    }
}

class HarmonicFactoryTest : public SampleEditorTest {
protected:
    // The base fixture is set up first, so the parameters and the driver rate set after it are the
    // ones the tests see.
    void SetUp() override {
        SampleEditorTest::SetUp();
        af::FactoryParamsReset();
        mizar::audio::AudioDrivers().sample_rate = 44100;
    }
};

TEST_F(HarmonicFactoryTest, TheDispatcherDropsTheLatencyAndFlushesTheTail) {
    ASSERT_EQ(mizar::app::ClipFilesCreate(0, false), 0);
    const af::HarmonicParams p{0.8409f, 3, 0};
    ASSERT_EQ(af::DspFunctionBegin(1, &p), 0);
    EXPECT_EQ(af::DspFunctionLatency(), 2048);
    std::vector<int16_t> in(30001);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = int16_t(8000 * std::sin(i * 0.05));
    int32_t at = 0;
    // The pieces add up to 30001 and do not line up with the corrector's 8192-sample blocks: one
    // sample, exactly a block, and 12000, which is more than one. The dispatcher has to gather and
    // split them itself.
    for (int32_t n : {1, 999, 8192, 5000, 12000, 3809}) {
        ASSERT_EQ(af::DspFunctionWrite(in.data() + at, at, n, 0), 0);
        at += n;
    }
    ASSERT_EQ(at, 30001);
    // The flush has to come before the length is read, since samples are still held back until
    // then. 30001 samples of two bytes make 60002 bytes, with the 2048 of latency neither added
    // nor missing.
    ASSERT_EQ(af::DspFunctionFlush(0), 0);
    EXPECT_EQ(mizar::app::ClipFileLength(), 30001u * 2);
    af::DspFunctionEnd();
    EXPECT_EQ(af::DspFunctionCode(), 0);
}

// A pulse train of period 200 through a resonance at 1 kHz, 2 s at 44.1 kHz.
std::vector<int32_t> ResonantPulses() {
    std::vector<int32_t> s(88200);
    const double r = 0.985, theta = 2 * M_PI * 1000 / 44100;
    double y1 = 0, y2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double x = i % 200 == 0 ? 1500.0 : 0.0;
        // A two-pole resonator: the angle theta sets the 1 kHz centre and the radius r the width.
        // The pulses repeat at 44100 / 200 = 220.5 Hz, so several harmonics trace the resonance.
        const double y = x + 2 * r * std::cos(theta) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        s[i] = int32_t(std::lround(std::clamp(y, -32000.0, 32000.0)));
    }
    return s;
}

// The power-weighted mean frequency between 400 Hz and 2.5 kHz over a Hann-windowed second.
double EnvelopeCentre(const std::vector<int32_t>& v, size_t from) {
    // The caller must supply at least `from` + 44100 samples, as nothing here checks the size.
    // With 20000 that is 64100.
    const size_t n = 44100;
    double sum = 0, weighted = 0;
    for (double f = 400; f <= 2500; f += 5) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            // Samples are expected in the upper 16 bits of the integer, as ReadInts is used here,
            // and the shift brings them to 16-bit scale.
            const double x = (v[from + i] >> 16) * w;
            re += x * std::cos(2 * M_PI * f * double(i) / 44100);
            im += x * std::sin(2 * M_PI * f * double(i) / 44100);
        }
        const double p = re * re + im * im;
        sum += p;
        weighted += p * f;
    }
    return weighted / sum;
}

TEST_F(HarmonicFactoryTest, TransposedWithCorrectionTheResonanceStaysWhereItWas) {
    af::InstallFactoryProcessing();
    const int32_t factor = int32_t(std::lround(44100 * std::pow(2.0, 300 / 1200.0)));
    double centre[2] = {0, 0};
    for (int correction = 0; correction < 2; ++correction) {
        const std::string path = dir.file("res" + std::to_string(correction) + ".wav");
        WriteWave(path, ResonantPulses(), 16, 1, 44100);
        Show(path);
        af::FactoryParams& p = af::FactoryParamsOf();
        p.function = af::kFactoryTimeMachine;
        p.transposeCents = 300;
        p.harmonicCorrection = uint8_t(correction);
        p.harmonicShiftCents = correction ? 0 : 300;
        // The factor rounds to 52444, so the change is -(8344 * 1000000 / 44100) = -189206 ppm.
        // The product, 8.3 billion, does not fit 32 bits, hence the int64_t.
        p.lengthChangePpm = -int32_t((int64_t(factor) - 44100) * 1000000 / 44100);
        p.sourceRate = factor;
        af::FactoryProcess();
        const std::vector<int32_t> v = ReadInts(path);
        // This must stop the test before the envelope is measured, because a much shorter file
        // would be read past its end.
        ASSERT_NEAR(double(v.size()), 88200, 1500);
        centre[correction] = EnvelopeCentre(v, 20000);
    }
    std::vector<int32_t> original = ResonantPulses();
    // ResonantPulses returns plain 16-bit values, so they are moved up to where EnvelopeCentre
    // looks for them.
    for (int32_t& x : original)
        x <<= 16;
    const double original_centre = EnvelopeCentre(original, 20000);
    // The mean over the band moves less than the resonance itself (+19 %): the band's edges stay.
    EXPECT_GT(centre[0], original_centre * 1.06) << "without correction the resonance moves up";
    // A third of an octave around 1 kHz is about 794 to 1260 Hz. Logarithms make a move up and a
    // move down by the same interval count alike.
    EXPECT_LT(std::fabs(std::log2(centre[1] / 1000)), 1.0 / 3) << centre[1];
    EXPECT_LT(std::fabs(std::log2(centre[1] / original_centre)),
              std::fabs(std::log2(centre[0] / original_centre)))
        << "original " << original_centre << " corrected " << centre[1] << " uncorrected " << centre[0];
}

} // namespace
} // namespace pooltest
