// The converter services: kinds picked for rates in Hz, equal rates copied, interleaved channels,
// and a 16-bit file written at its own rate from blocks at the engine's (read back by sox).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "midifunctions/rate_services.h"
#include "testsupport/testsupport.h"

namespace mizar::midifunctions {
namespace {

TEST(RateServices, FormatCodesAndKinds) {
    // Pairs of sample width in bits and expected format code. Widths without a format, zero and
    // negative ones included, give 0.
    const int32_t codes[][2] = {{8, 1}, {16, 2}, {24, 3}, {32, 4}, {64, 5}, {12, 0}, {0, 0}, {-32, 0}};
    for (const auto& c : codes)
        EXPECT_EQ(SrcFormatCode(c[0]), c[1]) << c[0];

    struct Case {
        int32_t source, dest;
        int16_t kind; // -1: no converter
    } cases[] = {
        {44100, 32000, 0}, {48000, 44100, 1},  {32000, 48000, 8}, {44100, 48000, 9},
        {96000, 88200, 4}, {44100, 88200, 13}, {96000, 48000, 6}, {22050, 32000, kRateFreeKind},
        {0, 44100, -1},    {44100, -5, -1},
    };
    for (const Case& c : cases) {
        // Unlike RateConverterCreateFree, which returns an object with a status, this gives null
        // for rates it can't use. Callers have to test the pointer before reading kind.
        RateConverter* s = SrcCreate(c.source, c.dest);
        if (c.kind < 0) {
            EXPECT_EQ(s, nullptr) << c.source << " " << c.dest;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.source << " " << c.dest;
        EXPECT_EQ(s->kind, c.kind) << c.source << " " << c.dest;
        // The converted count is cut to an integer before the 16 spare samples are added: 1000
        // samples from 44100 to 32000 give 725 + 16 = 741.
        EXPECT_EQ(SrcOutputSize(s, 1000), int32_t(1000.0 * c.dest / c.source) + 16) << c.source;
        SrcFree(s);
    }
    // A second free pair while one is held: no converter.
    RateConverter* held = SrcCreate(22050, 32000);
    // The refusal for a free pair already in use reaches the caller as null, so there is nothing
    // to free here.
    EXPECT_EQ(SrcCreate(11025, 32000), nullptr);
    SrcFree(held);
}

TEST(RateServices, EqualRatesCopyAndChannelsInterleave) {
    RateConverter* same = SrcCreate(48000, 48000);
    ASSERT_NE(same, nullptr);
    // Equal rates are the one status that still yields an object: it has no conversion to do,
    // copies its input, and asks for exactly as much room as the input, without the 16 spare
    // samples.
    EXPECT_EQ(same->status, kRateEqualRates);
    EXPECT_EQ(SrcOutputSize(same, 500), 500);
    const int16_t in[6] = {1, -2, 3, -4, 5, -6};
    int16_t out[6] = {};
    // The pointers start at the second channel and the 2 steps over the other one, so the call
    // reads -2, -4, -6 and writes slots 1, 3 and 5. The count is per channel, hence 3 and not 6.
    EXPECT_EQ(SrcConvert(same, in + 1, 3, out + 1, 2, 16), 3);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[3], -4);
    EXPECT_EQ(out[0], 0);                              // the other channel is left alone
    EXPECT_EQ(SrcConvert(same, in, 3, out, 2, 12), 0); // no such width: nothing copied
    SrcFree(same);

    // Two channels converted one after the other within the interleaved data match each converted alone.
    std::vector<int16_t> left(2000), right(2000), both(4000);
    // The channels differ in pitch, level and sign, so a sample taken from the wrong one can't
    // pass for the right one.
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = int16_t(9000 * std::sin(double(i) * 0.05));
        right[i] = int16_t(-7000 * std::sin(double(i) * 0.013));
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    // One converter per channel: a converter remembers the end of its previous block, and sharing
    // one would join the left channel's end to the right channel's start.
    RateConverter *l = SrcCreate(44100, 48000), *r = SrcCreate(44100, 48000),
                  *alone = SrcCreate(44100, 48000);
    std::vector<int16_t> out2(size_t(SrcOutputSize(l, 2000)) * 2), ref(size_t(SrcOutputSize(l, 2000)));
    const int32_t nl = SrcConvert(l, both.data(), 2000, out2.data(), 2, 16);
    const int32_t nr = SrcConvert(r, both.data() + 1, 2000, out2.data() + 1, 2, 16);
    const int32_t na = SrcConvert(alone, right.data(), 2000, ref.data(), 1, 16);
    EXPECT_EQ(nl, nr);
    ASSERT_EQ(nr, na);
    for (int32_t i = 0; i < na; ++i)
        ASSERT_EQ(out2[size_t(2 * i + 1)], ref[size_t(i)]) << i;
    // Format 3 (24-bit) converts nothing.
    EXPECT_EQ(SrcConvert(l, both.data(), 10, out2.data(), 2, 24), 0);
    SrcFree(l);
    SrcFree(r);
    SrcFree(alone);
}

// Builds the 44-byte header of a 16-bit mono file, with numbers stored lowest byte first. For
// 48000 frames the data size is 96000 and the RIFF size 96036.
std::vector<uint8_t> RsWaveHeader(int64_t frames, int32_t rate) {
    std::vector<uint8_t> h(44);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    const uint32_t data = uint32_t(frames * 2);
    std::copy_n("RIFF", 4, h.begin());
    put(4, 36 + data, 4);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, uint32_t(rate), 4);
    put(28, uint32_t(rate) * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::copy_n("data", 4, h.begin() + 36);
    put(40, data, 4);
    return h;
}

TEST(RateServices, ConvertedBlocksMakeAFileAtItsOwnRate) {
    if (test::RunChild({"sh", "-c", "command -v sox soxi"}).status != 0) GTEST_SKIP() << "no sox";
    test::TempDir dir;
    app::FileSpec spec{0, dir.path(), "converted.wav"};
    ASSERT_EQ(app::FileCreate(spec), 0);
    ConvertedFileWriter f;
    ASSERT_EQ(app::FileOpenReadWrite(spec, f.ref), 0);
    // Leaves the first 44 bytes free for the header, which can be written only at the end, when
    // the converted length is known.
    f.data_offset = 44;
    f.engine_rate = 44100;
    f.file_rate = 48000;
    const int32_t frames = 44100 * 2 + 123;
    std::vector<int16_t> in(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        in[size_t(i)] = int16_t(10000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    int64_t total = 0;
    for (int32_t at = 0; at < frames;) {
        // Block lengths vary so that boundaries fall at uneven places: the first are 1000, 2000,
        // 4000 and 1998 frames. The last is cut to what remains, and that makes the final flag
        // true exactly once.
        const int32_t n = std::min(frames - at, 1000 + at % 3001);
        const int32_t w = WriteConvertedBlock(f, in.data() + at, n, at + n == frames);
        ASSERT_GE(w, 0);
        total += w;
        at += n;
        EXPECT_EQ(f.converters[0] == nullptr, at == frames); // made on first use, freed after the last
    }
    EXPECT_EQ(f.written, total);
    const std::vector<uint8_t> header = RsWaveHeader(f.written, 48000);
    ASSERT_EQ(app::FileWriteAt(f.ref, header.data(), 0, 44), 0);
    // Closed before sox and soxi open the file by its path.
    app::FileClose(f.ref);
    const std::string path = spec.path();
    EXPECT_EQ(std::atoi(test::RunChild({"soxi", "-r", path}).out.c_str()), 48000);
    const double samples = std::atof(test::RunChild({"soxi", "-s", path}).out.c_str());
    // 88323 frames at 44100 Hz come to about 96133.9 at 48000 Hz. Losing the tail held back by the
    // converter, or writing the end twice, would show in this count.
    EXPECT_LE(std::abs(samples - double(frames) * 48000 / 44100), 1.0) << samples;
    const std::string stat = test::RunChild({"sh", "-c", test::Cat({"sox '", path, "' -n stat 2>&1"})}).out;
    EXPECT_NE(stat.find("Rough   frequency:"), std::string::npos) << stat;
    EXPECT_NEAR(std::atof(stat.c_str() + stat.find(':', stat.find("Rough   frequency")) + 1), 440, 5) << stat;
}

TEST(RateServices, AWriteErrorStopsTheFileAndFreesTheConverter) {
    test::TempDir dir;
    app::FileSpec spec{0, dir.path(), "readonly.wav"};
    ASSERT_EQ(app::FileCreate(spec), 0);
    std::vector<std::string> shown;
    // Stands in for the alert on screen and records its first line. It holds a reference to the
    // local vector, so it is removed again before the test ends.
    app::SetAlertPresenter([&](const app::ParsedAlert& a) {
        shown.push_back(a.lines.empty() ? "" : a.lines[0]);
        return 1;
    });
    const std::vector<int16_t> block(4410, 1000);
    // The first rate goes through a converter and the second is a plain copy, so both routes must
    // report a failed write.
    for (int32_t file_rate : {48000, 44100}) {
        ConvertedFileWriter f;
        // The file is opened for reading, which is what makes the write fail.
        ASSERT_EQ(app::FileOpenRead(spec, f.ref), 0);
        f.engine_rate = 44100;
        f.file_rate = file_rate;
        f.written = 77;
        EXPECT_EQ(WriteConvertedBlock(f, block.data(), 4410, false), -1);
        // The preset 77 must survive: a failed block may not count towards the written length.
        EXPECT_EQ(f.written, 77);
        // Freed although this was not announced as the last block, because a failed file gets no
        // closing call that would do it.
        EXPECT_EQ(f.converters[0], nullptr);
        app::FileClose(f.ref);
    }
    app::SetAlertPresenter(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Couldn't write new data");
}

} // namespace
} // namespace mizar::midifunctions
