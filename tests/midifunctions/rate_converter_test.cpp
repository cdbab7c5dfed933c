// The quadratic sample-rate converter: stream lengths whatever the block split, samples against a
// reference computed in double, the three versions against each other, statuses, shared tables,
// and a sine converted beside sox's own rate conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midifunctions/rate_converter.h"
#include "testsupport/testsupport.h"

namespace mizar::midifunctions {
namespace {

// Ends a converter through RateConverterDelete, which also gives up its share of the kind's
// tables. The tests that count table users depend on handles releasing them this way when they go
// out of scope or are reset.
struct RcDeleter {
    void operator()(RateConverter* c) const { RateConverterDelete(c); }
};
using RcConverter = std::unique_ptr<RateConverter, RcDeleter>;

// A kind's row stores indices into the table of fixed rates, not rates in Hz, so two lookups are
// needed. There is no range check: callers pass kinds below kRateFreeKind, and the free-pair test
// gives its ratio directly instead.
int32_t RcKindRate(int kind, bool target) {
    const RateKind& k = kRateKinds[kind];
    return kRateTableFixed[target ? k.target_index : k.source_index];
}

// The two sines peak at 12000 + 6000 = 18000 together, well inside 16 bits, so the signal itself
// does not reach the clipping limits. The result depends on n alone, which makes runs comparable.
std::vector<int16_t> RcSignal(int n) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = int16_t(12000 * std::sin(i * 0.0137) + 6000 * std::sin(i * 0.311 + 1.0));
    return s;
}

// Converts `in` block by block and ends the stream with its silent sample, each output sized
// exactly as the converter says one call may write, so a call writing past it shows under
// AddressSanitizer.
template <class S>
std::vector<S> RcConvertBlocks(RateConverter* c, const std::vector<S>& in, int block, int format) {
    std::vector<S> all;
    const S silence[1] = {S(0)};
    // The loop ends from inside: once the input is used up, one more pass sends the silent sample
    // and breaks. With 3 inputs and a block of 2 the passes take 2, 1 and then the silent one; an
    // empty input goes straight to the silent pass.
    for (size_t at = 0;;) {
        const bool end = at == in.size();
        const int32_t n = end ? 1 : int32_t(std::min(in.size() - at, size_t(block)));
        // The length comes back in the low 32 bits and the converter's status in the high ones.
        // The next check therefore insists on zero there, as a nonzero status would turn into an
        // enormous buffer size.
        const int64_t room = RateConverterOutputLength(c, n);
        EXPECT_EQ(room >> 32, 0);
        std::vector<S> out(static_cast<size_t>(room));
        RateInputBlock ib{end ? silence : in.data() + at, 1, n, format};
        RateOutputBlock ob{out.data(), 1, 0};
        EXPECT_EQ(RateConverterConvert(c, &ib, &ob), 0);
        EXPECT_LE(ob.count, room);
        // The room is an upper bound, so just the ob.count samples the call reported are kept; the
        // rest of the buffer is unused slack.
        all.insert(all.end(), out.begin(), out.begin() + ob.count);
        if (end) break;
        at += size_t(n);
    }
    return all;
}

// Output i lies at input position i x F / T, between the inputs around it (silence outside).
double RcReference(const std::vector<int16_t>& in, int64_t i, int32_t F, int32_t T) {
    // The whole part picks the centre input and the remainder gives the fraction t. From 44100 to
    // 48000, output 2 lies at 88200 / 48000, so centre is 1 and t is 0.8375. The 64-bit i matters:
    // at a rate of 48000 a 32-bit product would overflow from i = 44740.
    const int64_t centre = i * F / T;
    const double t = double((i * F) % T) / double(T);
    auto at = [&](int64_t k) { return k < 0 || k >= int64_t(in.size()) ? 0.0 : double(in[size_t(k)]); };
    const double a = at(centre - 1), b = at(centre), c = at(centre + 1);
    // The parabola through the three inputs at -1, 0 and 1, read at t. At t = 0 the weights are 0,
    // 1, 0, so the centre input comes through unchanged; at t = 0.5 they are -0.125, 0.75 and
    // 0.375. They add up to 1, which is why a constant signal keeps its level.
    const double v = a * (t - 1) * t / 2 + b * (1 - t * t) + c * (t + 1) * t / 2;
    // The limits are symmetric: the lowest value is -32767, not -32768, as
    // ConstantStaysAndExtremesClip expects of the converter too.
    return std::clamp(v, -32767.0, 32767.0);
}

TEST(RateConverter, StreamLengthDoesNotDependOnTheBlockSplit) {
    const int n = 48000;
    const std::vector<int16_t> in = RcSignal(n);
    // The kinds cover both directions and exact factors of two: 48000 to 44100, 44100 to 88200,
    // 96000 to 48000 and 44100 to 48000.
    for (int kind : {1, 13, 6, 9}) {
        const int32_t F = RcKindRate(kind, false), T = RcKindRate(kind, true);
        std::vector<int16_t> first;
        std::vector<float> first_float;
        const std::vector<float> fin(in.begin(), in.end());
        for (int block : {1, 7, 64, 4800}) {
            // New converters for each block size, because a converter carries its place in the
            // stream from call to call and the previous stream has been ended. The integer and
            // float streams need one each for the same reason.
            RcConverter c(RateConverterCreate(kind)), cf(RateConverterCreate(kind));
            ASSERT_EQ(c->status, kRateReady);
            const std::vector<int16_t> out = RcConvertBlocks(c.get(), in, block, kRateFormat16);
            const std::vector<float> fout = RcConvertBlocks(cf.get(), fin, block, kRateFormatFloat);
            const double expected = double(n) * T / F;
            // One sample of tolerance covers ratios that don't divide evenly. Here kind 1 should
            // give about 44100 samples and kind 13 about 96000.
            EXPECT_LE(std::abs(double(out.size()) - expected), 1.0) << kind << " " << block;
            EXPECT_EQ(fout.size(), out.size()) << kind << " " << block;
            // The run with blocks of 1 becomes the baseline. Later splits must equal it sample for
            // sample, in float as well, so a rounding difference at a block boundary fails even
            // when the lengths agree.
            if (first.empty()) {
                first = out;
                first_float = fout;
            } else {
                EXPECT_EQ(out, first) << "kind " << kind << " block " << block;
                EXPECT_EQ(fout, first_float) << "kind " << kind << " block " << block;
            }
        }
    }
    // 441 samples at 44.1 kHz are 480 at 48 kHz.
    RcConverter c(RateConverterCreate(9));
    std::vector<int16_t> short_in(441, 100);
    EXPECT_EQ(RcConvertBlocks(c.get(), short_in, 100, kRateFormat16).size(), 480u);
}

TEST(RateConverter, EveryKindFollowsTheQuadraticReference) {
    const std::vector<int16_t> in = RcSignal(5000);
    std::vector<int> kinds;
    // Stops before kRateFreeKind, which has no fixed pair of rates and so can't be made by number
    // alone.
    for (int kind = 0; kind < kRateFreeKind; ++kind)
        kinds.push_back(kind);
    for (int kind : kinds) {
        const int32_t F = RcKindRate(kind, false), T = RcKindRate(kind, true);
        RcConverter c(RateConverterCreate(kind));
        const std::vector<int16_t> out = RcConvertBlocks(c.get(), in, 333, kRateFormat16);
        // Keeps the largest error and checks it once per kind, so a bad kind gives one message
        // with its worst deviation instead of thousands.
        int worst = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const int ref = int(RcReference(in, int64_t(i), F, T)); // truncated toward zero
            worst = std::max(worst, std::abs(ref - out[i]));
        }
        EXPECT_LE(worst, 1) << "kind " << kind;
    }
    // A free pair follows the same rule with its own rates.
    RcConverter c(RateConverterCreateFree(22050, 44100));
    ASSERT_EQ(c->status, kRateReady);
    const std::vector<int16_t> out = RcConvertBlocks(c.get(), in, 1000, kRateFormat16);
    ASSERT_EQ(out.size(), 10000u);
    // The ratio 1 to 2 stands for 22050 to 44100, since the reference depends on the quotient
    // alone: output 3 lies at input 1.5, centre 1 and t = 0.5.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_LE(std::abs(int(RcReference(in, int64_t(i), 1, 2)) - out[i]), 1) << i;
}

TEST(RateConverter, FloatAndIntegerVersionsAgree) {
    const std::vector<int16_t> in = RcSignal(20000);
    const std::vector<float> fin(in.begin(), in.end());
    for (int kind : {1, 8, 13, 6, 10, 5}) {
        RcConverter ci(RateConverterCreate(kind)), cf(RateConverterCreate(kind));
        const std::vector<int16_t> a = RcConvertBlocks(ci.get(), in, 4800, kRateFormat16);
        // The float stream is cut into blocks of 777 and the integer one into 4800, so this
        // comparison also leans on the output not depending on the split. The float input keeps
        // 16-bit units, which makes the tolerance of 1.0 one integer step.
        const std::vector<float> b = RcConvertBlocks(cf.get(), fin, 777, kRateFormatFloat);
        ASSERT_EQ(a.size(), b.size()) << kind;
        // Compares the middle half, away from the silence that surrounds the stream at both ends.
        for (size_t i = a.size() / 4; i < a.size() * 3 / 4; ++i)
            ASSERT_LE(std::abs(float(a[i]) - b[i]), 1.0f) << "kind " << kind << " at " << i;
    }
}

TEST(RateConverter, ConstantStaysAndExtremesClip) {
    for (int kind = 0; kind < kRateFreeKind; ++kind) {
        RcConverter c(RateConverterCreate(kind));
        // The literal 2 is the code SrcFormatCode gives for 16-bit samples. Exact equality is
        // asked for below, so the converter's integer weights must not lose even one unit of a
        // constant 20000.
        const std::vector<int16_t> out = RcConvertBlocks(c.get(), std::vector<int16_t>(3000, 20000), 500, 2);
        // (The last outputs lie past the last input, towards the stream's silent end.)
        for (size_t i = out.size() / 10; i < out.size() * 9 / 10; ++i)
            ASSERT_EQ(out[i], 20000) << "kind " << kind << " at " << i;
    }
    // Runs of three samples alternate between the two extremes, which makes the parabola overshoot
    // after a step. With -32768, 32767, 32767 and t = 0.5 it reaches 4096 + 24575.25 + 12287.625,
    // about 40959, and has to be clipped rather than wrapped.
    std::vector<int16_t> edge(2000);
    for (size_t i = 0; i < edge.size(); ++i)
        edge[i] = (i / 3) % 2 ? int16_t(-32768) : int16_t(32767);
    for (int kind : {7, 13, 1}) {
        RcConverter c(RateConverterCreate(kind));
        const std::vector<int16_t> out = RcConvertBlocks(c.get(), edge, 64, kRateFormat16);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767) << kind;
        // The minimum is -32767 although the input holds -32768, so the lower limit also applies
        // to samples that fall exactly on an input.
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767) << kind;
    }
}

TEST(RateConverter, StatusesAndLengths) {
    RcConverter k3(RateConverterCreate(3));
    // The length is the converted count plus 16 spare samples. Kind 13 doubles the rate, so 100
    // inputs give 200 + 16 = 216; here 882 inputs give 480 + 16.
    EXPECT_EQ(RateConverterOutputLength(k3.get(), 882), 496);
    EXPECT_EQ(RateConverterOutputLength(RcConverter(RateConverterCreate(13)).get(), 100), 216);

    // One table drives both ways of making a converter. A negative source encodes a kind, so -15
    // becomes kind 14; otherwise source and target are passed as a free pair.
    struct Case {
        const char* what;
        int32_t source, target; // source < 0: RateConverterCreate(-source - 1)
        int16_t status;
    } cases[] = {
        {"equal free rates", 44100, 44100, kRateEqualRates},
        {"kind 14 without a free pair", -15, 0, kRateUnknownKind},
        {"kind 15", -16, 0, kRateUnknownKind},
        {"a negative kind", -1000, 0, kRateUnknownKind},
        {"free source rate 0", 0, 48000, kRateUnknownKind},
        {"free target rate 0", 44100, 0, kRateUnknownKind},
        {"a huge free rate", 44100, 2000000000, kRateUnknownKind},
    };
    for (const Case& k : cases) {
        RcConverter c(k.source < 0 ? RateConverterCreate(-k.source - 1)
                                   : RateConverterCreateFree(k.source, k.target));
        // A refused request still yields an object, with the reason in its status, so the handle
        // must be freed like a working one.
        ASSERT_TRUE(c) << k.what;
        EXPECT_EQ(c->status, k.status) << k.what;
        EXPECT_EQ(RateConverterOutputLength(c.get(), 100) >> 32, k.status) << k.what;
        int16_t in[4] = {}, out[32] = {};
        RateInputBlock ib{in, 1, 4, kRateFormat16};
        // The count starts at 7 so that the zero expected below proves the refused call wrote it.
        RateOutputBlock ob{out, 1, 7};
        EXPECT_EQ(RateConverterConvert(c.get(), &ib, &ob), kRateBadCall) << k.what;
        EXPECT_EQ(ob.count, 0) << k.what;
    }

    // Format 3, a missing block or a missing buffer: status 5, nothing written.
    int16_t in[16] = {1, 2, 3}, out[64] = {};
    RateInputBlock ib{in, 1, 16, 3};
    RateOutputBlock ob{out, 1, 0};
    EXPECT_EQ(RateConverterConvert(k3.get(), &ib, &ob), kRateBadCall);
    // Restores the valid format, so that each of the following calls has one fault of its own and
    // can't be refused for the earlier one.
    ib.format = kRateFormat16;
    EXPECT_EQ(RateConverterConvert(k3.get(), nullptr, &ob), kRateBadCall);
    RateOutputBlock no_buffer{nullptr, 1, 0};
    EXPECT_EQ(RateConverterConvert(k3.get(), &ib, &no_buffer), kRateBadCall);
    EXPECT_EQ(RateConverterConvert(nullptr, &ib, &ob), kRateBadCall);
    // The same converter and blocks now succeed, which shows that the refused calls left the
    // converter usable.
    EXPECT_EQ(RateConverterConvert(k3.get(), &ib, &ob), 0);
}

TEST(RateConverter, OneFreePairAtATime) {
    RcConverter a(RateConverterCreateFree(32000, 44100));
    ASSERT_EQ(a->status, kRateReady);
    // The free pair's rates sit in one shared slot of the rate table. A second, different pair
    // would change the rates under the first converter, so it is refused while the slot has users.
    EXPECT_EQ(RateTableValue(kRateFreeSourceIndex), 32000);
    RcConverter other(RateConverterCreateFree(22050, 44100));
    EXPECT_EQ(other->status, kRateFreePairInUse);
    EXPECT_EQ(other->tables, nullptr);
    RcConverter same(RateConverterCreateFree(32000, 44100));
    EXPECT_EQ(same->status, kRateReady);
    EXPECT_EQ(same->tables, a->tables);
    // Two users, not three: the refused converter is still alive but has no tables and isn't
    // counted.
    EXPECT_EQ(RateTablesUsers(kRateFreeKind), 2);
    a.reset();
    same.reset();
    EXPECT_EQ(RateTablesUsers(kRateFreeKind), 0);
    // The slot is cleared when the last user goes, and that is what lets a different pair be set
    // up next.
    EXPECT_EQ(RateTableValue(kRateFreeSourceIndex), 0);
    RcConverter now(RateConverterCreateFree(22050, 44100));
    EXPECT_EQ(now->status, kRateReady);
    EXPECT_TRUE(now->up);
    // 22050 to 44100 is exactly a factor of 2, and that boundary does not count as below2.
    EXPECT_FALSE(now->below2);
}

TEST(RateConverter, TablesAreSharedPerKindAndFreedByTheLastUser) {
    // Starts from zero, which holds only if earlier tests in the same process released their
    // converters of this kind.
    EXPECT_EQ(RateTablesUsers(8), 0);
    {
        RcConverter a(RateConverterCreate(8)), b(RateConverterCreate(8));
        EXPECT_EQ(a->tables, b->tables);
        EXPECT_EQ(RateTablesUsers(8), 2);
    }
    EXPECT_EQ(RateTablesUsers(8), 0);
    // Converters made and dropped on several threads at once keep the count whole.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 300; ++i) {
                RcConverter c(RateConverterCreate(4));
                // ASSERT returns from the lambda, not from the test, so a failure ends this
                // thread's loop while the others run on and are still joined.
                ASSERT_EQ(c->status, kRateReady);
                ASSERT_NE(c->tables, nullptr);
            }
        });
    // Joining comes before the count is read, and before the vector is destroyed: destroying a
    // thread that is still joinable ends the program.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(RateTablesUsers(4), 0);
}

// ---- Beside sox: a 1 kHz sine at 32 kHz to 48 kHz ----

bool RcHaveSox() {
    return test::RunChild({"sh", "-c", "command -v sox"}).status == 0;
}

// Walks the RIFF chunks and returns the samples of the first data chunk, taken as 16-bit mono
// without checking. The rate is set only if a format chunk comes before it. A file that is too
// short or isn't RIFF gives an empty vector and leaves the rate alone.
std::vector<int16_t> RcReadWave(const std::string& path, int32_t* rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return s;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size =
            uint32_t(b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 16 <= b.size())
            *rate = int32_t(b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | uint32_t(b[at + 15]) << 24);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            // The stated size is limited to the bytes present, so a header that claims more than
            // the file holds doesn't read past the buffer. An odd last byte is dropped by the
            // division.
            const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            s.resize(n);
            std::memcpy(s.data(), &b[at + 8], n * 2);
            return s;
        }
        // Chunks are padded to an even length and the size field leaves the padding out: a chunk
        // of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return s;
}

void RcWriteWave(const std::string& path, const std::vector<int16_t>& s, int32_t rate) {
    auto le = [](std::string& o, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            o.push_back(char((v >> (8 * i)) & 0xff));
    };
    std::string h = "RIFF";
    // The RIFF size leaves out its own 8 bytes, hence 36 and not the full 44 of header. For 96000
    // samples that is 36 + 192000 = 192036.
    le(h, uint32_t(36 + s.size() * 2), 4);
    h += "WAVEfmt ";
    le(h, 16, 4);
    le(h, 1, 2);
    le(h, 1, 2);
    le(h, uint32_t(rate), 4);
    le(h, uint32_t(rate) * 2, 4);
    le(h, 2, 2);
    le(h, 16, 2);
    h += "data";
    le(h, uint32_t(s.size() * 2), 4);
    std::ofstream f(path, std::ios::binary);
    f.write(h.data(), std::streamsize(h.size()));
    f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
}

// Reads the number after the first colon that follows the label, and gives -1 when the label is
// missing. The label has to match the spacing sox prints, including the runs of blanks.
double RcStat(const std::string& stat, const std::string& label) {
    const size_t at = stat.find(label);
    return at == std::string::npos ? -1 : std::atof(stat.c_str() + stat.find(':', at) + 1);
}

// Noise and distortion against the fitted 1 kHz sine, in dB, over the middle of the signal.
double RcThdN(const std::vector<int16_t>& s, double rate) {
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * 1000 * double(i) / rate, si = std::sin(w), co = std::cos(w);
        ss += si * si;
        cc += co * co;
        sc += si * co;
        xs += s[i] * si;
        xc += s[i] * co;
    }
    // Solves the two least-squares equations for the sine and cosine parts. Amplitude and phase
    // are both fitted, so a change of level or a delay does not count as distortion; the frequency
    // is held at 1 kHz.
    const double det = ss * cc - sc * sc;
    const double A = (xs * cc - xc * sc) / det, B = (xc * ss - xs * sc) / det;
    double signal = 0, residual = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * 1000 * double(i) / rate;
        const double fit = A * std::sin(w) + B * std::cos(w);
        signal += fit * fit;
        residual += (s[i] - fit) * (s[i] - fit);
    }
    // A ratio of powers, so lower is better: a residual of one ten-thousandth of the signal gives
    // -40 dB.
    return 10 * std::log10(residual / signal);
}

TEST(RateConverter, SineBesideSoxRate) {
    if (!RcHaveSox()) GTEST_SKIP() << "no sox";
    test::TempDir dir;
    const std::string source = dir.file("sine32k.wav");
    ASSERT_EQ(test::RunChild({"sox", "-n", "-r", "32000", "-b", "16", "-c", "1", source, "synth", "2", "sine",
                              "1000", "vol", "0.5"})
                  .status,
              0);
    int32_t rate = 0;
    const std::vector<int16_t> in = RcReadWave(source, &rate);
    ASSERT_EQ(rate, 32000);
    ASSERT_EQ(in.size(), 64000u);
    RcConverter c(RateConverterCreate(8));
    const std::vector<int16_t> ours = RcConvertBlocks(c.get(), in, 1024, kRateFormat16);
    EXPECT_EQ(ours.size(), 96000u);
    RcWriteWave(dir.file("ours.wav"), ours, 48000);
    ASSERT_EQ(test::RunChild({"sox", source, "-r", "48000", dir.file("sox.wav"), "rate"}).status, 0);
    int32_t sox_rate = 0;
    const std::vector<int16_t> theirs = RcReadWave(dir.file("sox.wav"), &sox_rate);
    ASSERT_EQ(sox_rate, 48000);

    auto stat = [&](const std::string& f) {
        // sox prints its statistics on the error stream, so they are redirected to be captured.
        return test::RunChild({"sh", "-c", test::Cat({"sox '", f, "' -n stat 2>&1"})}).out;
    };
    const std::string our_stat = stat(dir.file("ours.wav")), sox_stat = stat(dir.file("sox.wav"));
    EXPECT_NEAR(RcStat(our_stat, "Rough   frequency"), 1000, 10) << our_stat;
    const double our_rms = RcStat(our_stat, "RMS     amplitude"),
                 sox_rms = RcStat(sox_stat, "RMS     amplitude");
    EXPECT_NEAR(our_rms, sox_rms, sox_rms * 0.01) << our_stat << sox_stat;
    EXPECT_NEAR(our_rms, 0.5 / std::sqrt(2.0), 0.005);
    // Aligned with sox's output sample for sample (no input sample of lag), within the quadratic
    // interpolation's error of a 1 kHz tone at 32 kHz.
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    // Leaves out 100 samples at both ends, where the two converters meet the silence differently.
    // The sine peaks near 16384 and turns about 0.196 radians per input sample, so a lag of one
    // input sample would show as a difference of some 3200, far over the limit of 120.
    for (size_t i = 100; i + 100 < ours.size(); ++i)
        worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    EXPECT_LT(worst, 120);
    // Printed for comparison by eye; no check depends on these figures.
    std::printf("THD+N of 1 kHz, 32 to 48 kHz: ours %.1f dB, sox rate %.1f dB\n", RcThdN(ours, 48000),
                RcThdN(theirs, 48000));
}

} // namespace
} // namespace mizar::midifunctions
