/*
 * Checks the dither from the bare noise generator up to whole audio files converted on disk. The
 * generator tests feed 32-bit left-aligned samples through it and look at settings, repeatability,
 * saturation and stride. The file tests make their material with sox, convert it in memory or in
 * place, and read the result back through libsndfile and soxi, so that other programs judge the
 * output. The conversion keeps its two channel generators between calls, which is why the fixture
 * resets that state and fixes the seed around each test.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "audio/files/dither_noise.h"
#include "audio/files/file_formats.h"
#include "audio/files/sample_format.h"
#include "audio/mixer/dither.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using mizar::audio::files::DitherNoise;
using namespace mizar::audio::mixer;
using Bytes = std::vector<uint8_t>;

// Reads a whole file as bytes for before-and-after comparisons. A file that cannot be opened gives
// an empty vector.
Bytes Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The quantisation error of each output sample as a double, in target steps.
std::vector<double> Errors(const std::vector<int32_t>& in, const std::vector<int32_t>& out, int bits) {
    std::vector<double> e(in.size());
    // One target step in 32-bit units: 2^16 = 65536 for 16 bits, 2^24 for 8 bits. The differences
    // are taken as doubles, since two int32 values far apart would overflow.
    const double step = std::ldexp(1.0, 32 - bits);
    for (size_t i = 0; i < in.size(); ++i)
        e[i] = (double(out[i]) - double(in[i])) / step;
    return e;
}
// Mean square error in steps squared. Plain triangular dither comes to 1/4: 1/12 from the rounding
// and 1/12 from each of the two uniform noises it is the sum of.
double Power(const std::vector<double>& e) {
    double p = 0;
    for (double v : e)
        p += v * v;
    return p / double(e.size());
}
// Energy above a quarter of the rate against energy below it, through the first difference and
// the first sum: 1 for white noise, more when the noise is pushed up.
double HighToLow(const std::vector<double>& e) {
    // An error that alternates in sign adds only to hi, a constant one only to lo, so the ratio
    // shows where the energy lies without a Fourier transform.
    double hi = 0, lo = 0;
    for (size_t i = 1; i < e.size(); ++i) {
        hi += (e[i] - e[i - 1]) * (e[i] - e[i - 1]);
        lo += (e[i] + e[i - 1]) * (e[i] + e[i - 1]);
    }
    return hi / lo;
}
// A low-level ramp with a slow sine, so every mode has something to quantise.
std::vector<int32_t> Signal(size_t n, double level = 1 << 20) {
    // The default level of 2^20 is 16 steps at 16 bits but only a sixteenth of a step at 8 bits,
    // where the signal is far below what plain rounding would keep.
    std::vector<int32_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int32_t(level * std::sin(double(i) * 0.01));
    return s;
}

// Set answers 0 when it accepts, 1 for the bits, 2 for the mode and 3 for the rate. The cases
// stand at the edges: 7 and 25 bits are refused while 8 and 24 pass, modes 0 and 7 are refused,
// and 98000 passes where 98001 does not.
TEST(DitherNoise, SetAnswersAndLimits) {
    struct Case {
        int32_t bits, mode, rate;
        int answer;
    } cases[] = {{7, 1, 44100, 1},  {25, 1, 44100, 1}, {16, 0, 48000, 2},
                 {16, 7, 44100, 2}, {24, 3, 98001, 3}, {16, 1, 32000, 3},
                 {16, 1, 44000, 0}, {16, 1, 98000, 0}, {8, 6, 44100, 0}};
    for (const Case& c : cases) {
        DitherNoise g(1);
        EXPECT_EQ(g.Set(c.bits, c.mode, c.rate), c.answer) << c.bits << " " << c.mode << " " << c.rate;
    }
    DitherNoise g(1);
    ASSERT_EQ(g.Set(24, 1, 44100), 0);
    // 24 of 32 bits leave 8 low bits to clear, and half a step is 2^7 = 0x80. The same sum for 16
    // bits gives 0xFFFF0000 and 2^15 = 0x8000.
    EXPECT_EQ(g.mask(), 0xFFFFFF00u);
    EXPECT_EQ(g.half_step(), 0x80);
    ASSERT_EQ(g.Set(16, 2, 48000), 0);
    EXPECT_EQ(g.mask(), 0xFFFF0000u);
    EXPECT_EQ(g.half_step(), 0x8000);
    EXPECT_EQ(g.order(), 4u);
    // Coefficients are fixed-point integers, cut and not rounded: 1.45 * 268435455 is stored as
    // 389231409.
    EXPECT_EQ(g.coefficients()[0], int32_t(1.45 * ((1 << 28) - 1)));
    // Refused bits leave the settings as they were.
    EXPECT_EQ(g.Set(30, 3, 44100), 1);
    EXPECT_EQ(g.mode(), 2);
    EXPECT_EQ(g.bits(), 16);
    // A refused rate still loads the nearest table.
    EXPECT_EQ(g.Set(24, 3, 98001), 3);
    EXPECT_EQ(g.order(), 4u) << "the 60 kHz-and-above table";
    EXPECT_EQ(g.coefficients()[0], int32_t(2.84847 * ((1 << 28) - 1)));
    EXPECT_EQ(g.Set(16, 3, 32000), 3);
    EXPECT_EQ(g.order(), 8u) << "the table below 60 kHz";
    EXPECT_EQ(g.Set(16, 1, 96000), 0);
    // This table is scaled by 2^29 - 1 instead of 2^28 - 1, so the scale belongs to the table and
    // cannot be assumed by code that reads the coefficients.
    EXPECT_EQ(g.coefficients()[0], int32_t(2.234 * ((1 << 29) - 1)));
}

// Generators a and b share a seed and c has its own. A run must repeat after Reset and in a second
// object with the same seed, and must differ for another seed.
TEST(DitherNoise, EveryModeRepeatsAfterResetAndDependsOnTheSeed) {
    const auto in = Signal(4096);
    for (int mode = 1; mode <= 6; ++mode) {
        const int bits = mode >= 4 ? 8 : 16;
        DitherNoise a(1234), b(1234), c(99);
        for (DitherNoise* g : {&a, &b, &c}) {
            ASSERT_EQ(g->Set(bits, mode, 44100), 0);
            // Reset follows Set, so that the three start from their seeds with the new settings in
            // place.
            g->Reset();
        }
        std::vector<int32_t> first(in.size()), again(in.size()), other(in.size()), fresh(in.size());
        a.Process(in.data(), first.data(), int32_t(in.size()), 1);
        a.Reset();
        a.Process(in.data(), again.data(), int32_t(in.size()), 1);
        b.Process(in.data(), fresh.data(), int32_t(in.size()), 1);
        c.Process(in.data(), other.data(), int32_t(in.size()), 1);
        EXPECT_EQ(first, again) << "mode " << mode;
        EXPECT_EQ(first, fresh) << "mode " << mode;
        EXPECT_NE(first, other) << "mode " << mode;
        // For 16 bits this is 0xFFFF0000. An output bit below it would mean a sample that is not a
        // whole number of target steps and would be cut again when stored.
        const uint32_t mask = ~0u << (32 - bits);
        for (int32_t v : first)
            ASSERT_EQ(uint32_t(v) & ~mask, 0u) << "mode " << mode;
        // The error stays within a few target steps (it is noise, not a new signal).
        for (double e : Errors(in, first, bits))
            ASSERT_LT(std::fabs(e), 40.0) << "mode " << mode;
    }
}

// Noise and rounding added to a full-scale sample can pass the int32 range, and a wrapped sum
// would turn the loudest sample into one of opposite sign. The bounds leave room for the noise: at
// 8 bits, 0x7f000000 down to 0x70000000 is 15 steps.
TEST(DitherNoise, FullScaleInputSaturatesInsteadOfWrapping) {
    for (int mode = 1; mode <= 6; ++mode) {
        const int bits = mode >= 4 ? 8 : 24;
        DitherNoise g(7);
        ASSERT_EQ(g.Set(bits, mode, 44100), 0);
        g.Reset();
        std::vector<int32_t> s(2000, 0x7fffffff), n(2000, INT32_MIN);
        // Input and output are the same buffer, so this also covers conversion in place. There is
        // no reset before the second call, which goes straight from the positive to the negative
        // limit.
        g.Process(s.data(), s.data(), int32_t(s.size()), 1);
        g.Process(n.data(), n.data(), int32_t(n.size()), 1);
        for (int32_t v : s)
            ASSERT_GT(v, 0x70000000) << "mode " << mode;
        for (int32_t v : n)
            ASSERT_LT(v, -0x70000000) << "mode " << mode;
    }
    DitherNoise g(7);
    ASSERT_EQ(g.Set(16, 2, 44100), 0);
    g.Reset();
    // 0x7fffffff plus the half step 0x8000 would wrap to a negative number. Held at the maximum
    // and then masked, it gives 0x7fff0000.
    int32_t top = 0x7fffffff, out = 0;
    g.Process(&top, &out, 1, 1);
    EXPECT_EQ(uint32_t(out), 0x7fff0000u) << "0x7fffffff masked";
}

TEST(DitherNoise, StrideServesOneChannelOfStereo) {
    const auto mono = Signal(1000);
    // The filler 12345 is no multiple of 65536, so a stray write to the other channel would show
    // even if it only masked the value.
    std::vector<int32_t> stereo(2000, 12345);
    for (size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = mono[i];
    DitherNoise a(5), b(5);
    a.Set(16, 3, 44100);
    b.Set(16, 3, 44100);
    a.Reset();
    b.Reset();
    std::vector<int32_t> direct(mono.size());
    a.Process(mono.data(), direct.data(), int32_t(mono.size()), 1);
    // The count is the samples of one channel, not the buffer length: 1000 samples at stride 2
    // touch indices 0 to 1998.
    b.Process(stereo.data(), stereo.data(), int32_t(mono.size()), 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], direct[i]);
        ASSERT_EQ(stereo[2 * i + 1], 12345) << "the other channel is left alone";
    }
}

// Writes a sox-made file of low-level noise and a sine, the peer's own dither beside ours.
class DitherFiles : public ::testing::Test {
protected:
    // Generators left over from an earlier test would carry on with their old seed and state, so
    // they are dropped before the fixed seed source goes in. The sox call comes last, because a
    // failed assertion ends SetUp there and the test body is not run.
    void SetUp() override {
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        DitherStateReset();
        SetDitherSeedSource([]() -> uint32_t { return 0x12345678; });
        ASSERT_EQ(Run({"sox", "--version"}), 0) << "sox is missing (scripts/setup installs it)";
    }
    void TearDown() override {
        SetDitherSeedSource(nullptr);
        DitherStateReset();
        mizar::app::AlertTestReset();
    }
    static int Run(const std::vector<std::string>& args) { return mizar::test::RunChild(args).status; }
    // With -R sox uses the same random numbers on each run, so the material repeats. The gain of
    // -6 dB keeps the peaks near half of full scale, clear of clipping. The check is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    std::string Make(const std::string& name, int bits, int channels, double seconds) {
        std::string path = dir.file(name);
        EXPECT_EQ(
            Run({"sox", "-R", "-n", "-b", std::to_string(bits), "-c", std::to_string(channels), "-r", "44100",
                 path, "synth", std::to_string(seconds), "sine", "440", "sine", "660", "gain", "-6"}),
            0);
        return path;
    }
    mizar::app::FileSpec Spec(const std::string& path) {
        mizar::app::FileSpec spec;
        mizar::app::PathToFileSpec(path, spec);
        return spec;
    }
    // Every sample as a 32-bit left-aligned integer, with its depth and frame count.
    static std::vector<int32_t> ReadInts(const std::string& path, int* bits, sf_count_t* frames) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!f) return {};
        // Depths other than 16, 24 and 32 bit PCM are reported as 0, which then fails a caller's
        // check of the depth.
        int sub = info.format & SF_FORMAT_SUBMASK;
        *bits = sub == SF_FORMAT_PCM_16   ? 16
                : sub == SF_FORMAT_PCM_24 ? 24
                : sub == SF_FORMAT_PCM_32 ? 32
                                          : 0;
        *frames = info.frames;
        std::vector<int32_t> v(size_t(info.frames * info.channels));
        // sf_read_int counts single samples and not frames, hence the size of frames times
        // channels.
        sf_read_int(f, v.data(), sf_count_t(v.size()));
        sf_close(f);
        return v;
    }
    // gtest builds a new fixture for each test, and the tests that count files rely on this
    // directory holding only their own.
    mizar::test::TempDir dir;
};

TEST_F(DitherFiles, ModeZeroConvertsWithoutTheGenerators) {
    std::vector<int32_t> in = Signal(600);
    std::vector<int16_t> out(600), expect(600);
    // 300 frames of 2 channels are the 600 samples handed to the plain converter below. The null
    // generators show that mode 0 does not create them, which holds only because SetUp dropped
    // earlier ones.
    ASSERT_EQ(DitherConvert(out.data(), 16, in.data(), 32, 300, 44100, 2, 0, true), 0);
    EXPECT_EQ(DitherGenerator(0), nullptr);
    EXPECT_EQ(DitherGenerator(1), nullptr);
    mizar::audio::files::SampleBufferConvertBits(expect.data(), in.data(), 600, 16, 32, 0);
    EXPECT_EQ(out, expect);
}

TEST_F(DitherFiles, StereoChannelsGetIndependentNoise) {
    // The same silence on both channels: only the noise tells them apart.
    std::vector<int32_t> in(2 * 4096, 0);
    std::vector<int16_t> out(in.size());
    ASSERT_EQ(DitherConvert(out.data(), 16, in.data(), 32, 4096, 44100, 2, 2, true), 0);
    ASSERT_NE(DitherGenerator(0), nullptr);
    EXPECT_EQ(DitherGenerator(0)->seed(), 0x12345678u);
    // The second channel's seed is the bitwise complement of the first, so one draw from the seed
    // source serves both and the two can never be equal.
    EXPECT_EQ(DitherGenerator(1)->seed(), ~0x12345678u);
    double lr = 0, ll = 0, rr = 0;
    int differ = 0;
    for (size_t i = 0; i < 4096; ++i) {
        double l = out[2 * i], r = out[2 * i + 1];
        lr += l * r;
        ll += l * l;
        rr += r * r;
        differ += l != r;
    }
    EXPECT_GT(ll, 0);
    EXPECT_GT(differ, 1000);
    // The correlation of the two channels. For independent white noise over 4096 samples it strays
    // from 0 by about 1/sqrt(4096) = 0.016, so 0.1 leaves ample room while shared noise would give
    // 1.
    EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.1);
}

TEST_F(DitherFiles, NoiseLevelAndShapeStandBesidePeerDither) {
    // sox's triangular dither with and without its shaping filter on the same 24-bit material.
    const std::string src = Make("noise.wav", 24, 1, 2.0);
    ASSERT_EQ(Run({"sox", "-R", src, "-b", "16", dir.file("flat.wav"), "dither"}), 0);
    ASSERT_EQ(Run({"sox", "-R", src, "-b", "16", dir.file("shaped.wav"), "dither", "-s"}), 0);
    int bits = 0;
    sf_count_t frames = 0;
    const auto in = ReadInts(src, &bits, &frames);
    const auto flat = ReadInts(dir.file("flat.wav"), &bits, &frames);
    const auto shaped = ReadInts(dir.file("shaped.wav"), &bits, &frames);
    ASSERT_EQ(flat.size(), in.size());
    const auto peer_flat = Errors(in, flat, 16), peer_shaped = Errors(in, shaped, 16);

    // Converts in memory and widens the 16-bit result back to the left-aligned form that Errors
    // expects. The casts go through unsigned types so the sign bit is shifted as a plain bit: -1
    // becomes 0xFFFF0000, which is -65536 or one step down.
    auto ours = [&](int mode) {
        std::vector<int32_t> out(in.size());
        std::vector<int16_t> narrow(in.size());
        DitherConvert(narrow.data(), 16, in.data(), 32, int32_t(in.size()), 44100, 1, mode, true);
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = int32_t(uint32_t(uint16_t(narrow[i])) << 16);
        return Errors(in, out, 16);
    };
    const auto triangular = ours(2), shaped_ours = ours(3);
    // Both of ours shape the noise upwards as the peer's shaped dither does, at a total level
    // between the peer's plain and shaped dither: more than plain triangular noise (0.25 steps²),
    // less than its strong shaping.
    EXPECT_NEAR(Power(peer_flat), 0.25, 0.05);
    EXPECT_NEAR(HighToLow(peer_flat), 1.0, 0.2);
    EXPECT_GT(HighToLow(peer_shaped), 5.0);
    for (const auto* e : {&triangular, &shaped_ours}) {
        EXPECT_GT(HighToLow(*e), 5.0);
        EXPECT_GT(Power(*e), Power(peer_flat));
        EXPECT_LT(Power(*e), Power(peer_shaped));
    }
    EXPECT_GT(HighToLow(shaped_ours), HighToLow(triangular)) << "the higher order shapes harder";
}

TEST_F(DitherFiles, FileIsDitheredInPlaceAndPeersReadIt) {
    // WAVE stores its samples low byte first and AIFF high byte first, so the two names cover both
    // byte orders.
    for (const char* name : {"take.wav", "take.aif"}) {
        SCOPED_TRACE(name);
        const std::string path = Make(name, 24, 2, 0.5);
        int bits = 0;
        sf_count_t frames = 0, frames_after = 0;
        const auto before = ReadInts(path, &bits, &frames);
        ASSERT_EQ(bits, 24);
        std::string companion = name;
        mizar::app::OverviewFileName(companion);
        // The stream is a temporary and closes at the end of the statement, so the companion is on
        // disk before the conversion starts.
        std::ofstream(dir.file(companion)) << "stale";

        ASSERT_EQ(DitherAudioFile(Spec(path), 16, 2), 0);
        const auto after = ReadInts(path, &bits, &frames_after);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(frames_after, frames);
        ASSERT_EQ(after.size(), before.size());
        auto sox = mizar::test::RunChild({"soxi", "-b", path});
        EXPECT_EQ(sox.out, "16\n");
        EXPECT_EQ(mizar::test::RunChild({"soxi", "-s", path}).out, std::to_string(frames) + "\n");
        // Within noise of the plain conversion, but not equal to it.
        double sum = 0;
        int equal = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            // Cutting a 24-bit sample to 16 bits rounds down by about half a step on average, so
            // the mean difference is only held below one step and not near 0.
            int32_t plain = int32_t(uint32_t(before[i]) & 0xFFFF0000u);
            sum += (double(after[i]) - double(plain)) / 65536.0;
            equal += after[i] == plain;
        }
        EXPECT_LT(std::fabs(sum / double(before.size())), 1.0);
        EXPECT_LT(equal, int(before.size()));
        EXPECT_FALSE(fs::exists(dir.file(companion))) << "the stale overview goes";
    }
    // Nothing but the two files is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file();
    // Both passes work in the same directory, so two files means the companions and any temporary
    // files are gone.
    EXPECT_EQ(files, 2);
}

TEST_F(DitherFiles, ShortFileRestartsOnceAsOneBlockWould) {
    // 0.01 seconds at 44100 is 441 frames, few enough to compare with a single call over the whole
    // content.
    const std::string path = Make("short.wav", 24, 2, 0.01);
    int bits = 0;
    sf_count_t frames = 0;
    const auto in = ReadInts(path, &bits, &frames);
    ASSERT_EQ(DitherAudioFile(Spec(path), 16, 3), 0);
    const auto after = ReadInts(path, &bits, &frames);
    // The file run has moved the generators on. Without this reset the in-memory run would not
    // start from the same fresh state, and the sample-by-sample comparison would fail.
    DitherStateReset();
    std::vector<int16_t> expect(in.size());
    DitherConvert(expect.data(), 16, in.data(), 32, int32_t(frames), 44100, 2, 3, true);
    ASSERT_EQ(after.size(), expect.size());
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], int32_t(uint32_t(uint16_t(expect[i])) << 16)) << i;
}

TEST_F(DitherFiles, FullFileSystemLeavesTheSourceWhole) {
    const std::string path = Make("full.wav", 24, 2, 0.5);
    const Bytes before = Slurp(path);
    // Writes beyond 4 KB fail while the limit holds, as on a full disk.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the code
    // can handle. 0.5 seconds of 16-bit stereo are 88200 bytes, far beyond the limit.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
    // limit again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result = DitherAudioFile(Spec(path), 16, 2);
    // The limit is lifted before the first check, because a failure message written to a log file
    // could run into it as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(result, 0);
    EXPECT_EQ(Slurp(path), before);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file is left";
}

TEST_F(DitherFiles, LoopsAndKeysStayWithTheSamples) {
    namespace files = mizar::audio::files;
    for (uint32_t type : {files::kTypeWave, files::kTypeAiff}) {
        SCOPED_TRACE(type == files::kTypeWave ? "WAVE" : "AIFF");
        const std::string path = dir.file(type == files::kTypeWave ? "loop.wav" : "loop.aif");
        constexpr int32_t kFrames = 5000;
        std::vector<uint8_t> file(2048);
        // The buffer first holds just the header, whose length is returned. It then grows to the
        // full file size, and the bytes from that length on get a simple pattern.
        const int32_t header = files::AudioFileWriteHeader(file.data(), type, kFrames, 44100, 2, 24);
        if (type == files::kTypeAiff)
            files::AiffLoopHeaderWrite(file.data(), 0, kFrames, 1000, 2500, 62, -5, true);
        file.resize(size_t(files::AudioFileTotalSize(type, kFrames, 44100, 2, 24)));
        for (size_t i = size_t(header); i < file.size(); ++i)
            file[i] = uint8_t(i * 7);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        // AIFF has its loop data in the header built above, while the WAVE chunk is written
        // through an open file and so has to wait until the file is on disk.
        if (type == files::kTypeWave) {
            mizar::app::FileRef ref = 0;
            ASSERT_EQ(mizar::app::FileOpenReadWrite(Spec(path), ref), 0);
            files::WaveSmplChunkWrite(nullptr, 0, kFrames, 1000, 2500, 62, -5, 44100, ref);
            mizar::app::FileClose(ref);
        }
        files::AudioFileInfo before, after;
        ASSERT_EQ(files::AudioFileGetInfo(Spec(path), &before), 0);
        // Checked against the number itself, since two files without a loop would also agree with
        // each other below.
        ASSERT_EQ(before.loop_length, 2500u);
        ASSERT_EQ(DitherAudioFile(Spec(path), 16, 2), 0);
        ASSERT_EQ(files::AudioFileGetInfo(Spec(path), &after), 0);
        EXPECT_EQ(after.bits, 16);
        EXPECT_EQ(after.frames, before.frames);
        // Loop positions count frames and not bytes, so they must stay the same although each
        // sample shrinks from 3 bytes to 2.
        EXPECT_EQ(after.loop_start, before.loop_start);
        EXPECT_EQ(after.loop_length, before.loop_length);
        EXPECT_EQ(after.root_key, before.root_key);
        EXPECT_EQ(after.fine_tune, before.fine_tune);
    }
}

TEST_F(DitherFiles, NothingToDoLeavesTheFile) {
    std::ofstream(dir.file("junk.wav")) << "not audio";
    // Both a file that is not audio and one that does not exist answer 1, and the first must keep
    // its exact bytes.
    EXPECT_EQ(DitherAudioFile(Spec(dir.file("junk.wav")), 16, 2), 1);
    EXPECT_EQ(DitherAudioFile(Spec(dir.file("missing.wav")), 16, 2), 1);
    EXPECT_EQ(Slurp(dir.file("junk.wav")), Bytes({'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}));
}

} // namespace
