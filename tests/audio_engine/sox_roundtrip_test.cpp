// Converters against files written and read by sox: the same samples must come out.
#include "audio/engine/sample_converters.h"
#include "audio/files/file_info.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>


using namespace mizar::audio;

namespace {

// Sends the same exactly representable samples through sox and through the engine's converters, in
// both directions. For reading, sox turns raw floats into WAVE or AIFF files, whose header is
// parsed to choose the converter and find the data. For writing, the engine's bytes go to sox as
// headerless data and come back as floats. Both directions walk one table of formats, so a new
// entry is tested as reader and as writer. A last test feeds the header parser damaged input
// without using sox.
int run(const std::vector<std::string>& args) { return mizar::test::RunChild(args).status; }

// A file that cannot be opened gives an empty vector, so the failure shows up in the caller's
// header or size assertion.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The stream is closed, and so flushed, when the function returns, before sox is started on the
// file.
void spit(const std::string& path, const void* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

// Values every width represents exactly: k / 128 for k in -128..127, left and right apart.
std::vector<float> exact_values(int channels) {
    std::vector<float> v;
    for (int k = -128; k < 128; ++k)
        for (int c = 0; c < channels; ++c)
            v.push_back(float(c == 0 ? k : -k - 1) / 128.0f);
    return v;
}

// The code is the sample width in bytes, negative for floating point. The big flag means byte
// order for the wider formats, but for one byte it tells signed (1) from unsigned (0).
struct Format {
    const char* name;
    int32_t code;
    int32_t big;
    std::vector<std::string> sox; // encoding options of the file side
};

const std::vector<Format>& formats() {
    static const std::vector<Format> f = {
        {"u8", 1, 0, {"-e", "unsigned-integer", "-b", "8"}},
        {"s8", 1, 1, {"-e", "signed-integer", "-b", "8"}},
        {"s16le", 2, 0, {"-e", "signed-integer", "-b", "16", "-L"}},
        {"s16be", 2, 1, {"-e", "signed-integer", "-b", "16", "-B"}},
        {"s24le", 3, 0, {"-e", "signed-integer", "-b", "24", "-L"}},
        {"s24be", 3, 1, {"-e", "signed-integer", "-b", "24", "-B"}},
        {"s32le", 4, 0, {"-e", "signed-integer", "-b", "32", "-L"}},
        {"s32be", 4, 1, {"-e", "signed-integer", "-b", "32", "-B"}},
        {"f32", -4, 0, {"-e", "floating-point", "-b", "32", "-L"}},
        {"f64", -8, 0, {"-e", "floating-point", "-b", "64", "-L"}},
    };
    return f;
}

// Describes the headerless float side. sox applies options to the file name that follows them, so
// callers append these directly before that name. The samples are copied straight from and to
// memory, which makes "-L" match a little-endian host.
std::vector<std::string> raw_float_args(int channels) {
    return {"-t", "raw", "-r", "44100", "-c", std::to_string(channels), "-e", "floating-point",
            "-b", "32",  "-L"};
}

} // namespace

class SoxRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing sox is reported
        // once instead of as wrong samples.
        ASSERT_EQ(run({"sox", "--version"}), 0) << "sox is missing (scripts/setup installs it)";
    }
    mizar::test::TempDir dir;
};

// sox writes WAVE files (and AIFF for the big-endian forms); the engine's readers give the samples.
TEST_F(SoxRoundTrip, ReadersMatchFilesWrittenBySox) {
    for (int channels : {1, 2}) {
        std::vector<float> values = exact_values(channels);
        std::string src = dir.file("src.raw");
        spit(src, values.data(), values.size() * 4);
        for (const Format& f : formats()) {
            // Wide big-endian formats go into AIFF. Signed 8-bit has the flag set too but keeps
            // the .wav name, so its type is forced further down.
            bool big = f.big && f.code > 1;
            std::string out = dir.file(std::string(f.name) + (big ? ".aiff" : ".wav"));
            // "-D" turns dither off. Dither noise added while reducing the floats to fewer bits
            // would break the exact comparison.
            std::vector<std::string> args = {"sox", "-D"};
            for (auto& a : raw_float_args(channels))
                args.push_back(a);
            args.push_back(src);
            for (auto& a : f.sox)
                if (a != "-L" && a != "-B") args.push_back(a);
            args.push_back(out);
            // Inserted before the last argument, since the type has to precede the output name it
            // applies to.
            if (f.code == 1 && f.big) args.insert(args.end() - 1, {"-t", "aiff"}); // AIFF bytes are signed
            ASSERT_EQ(run(args), 0) << f.name;
            std::vector<uint8_t> bytes = slurp(out);
            AudioFileHeaderInfo info;
            ASSERT_TRUE(AudioFileParseHeader(bytes.data(), bytes.size(), &info)) << f.name;
            EXPECT_EQ(info.channels, channels);
            EXPECT_EQ(info.rate, 44100);
            // Float widths arrive negative: -32 gives -4. Integer widths are rounded up to whole
            // bytes: 24 gives 31 / 8 = 3.
            int32_t code = info.bits < 0 ? info.bits / 8 : (info.bits + 7) / 8;
            ASSERT_EQ(code, f.code) << f.name;
            EXPECT_EQ(info.big_endian, f.big) << f.name;
            int32_t frames = int32_t(values.size()) / channels;
            int width = code < 0 ? -code : code;
            // The converters below read through a bare pointer, so the sample data must be known
            // to lie inside the file first.
            ASSERT_LE(size_t(info.data_offset) + size_t(frames * channels * width), bytes.size());
            std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
            SampleReader reader = SampleInputConverter(code, info.big_endian);
            const uint8_t* data = bytes.data() + info.data_offset;
            // Only the 1, 2 and 3 byte integer readers are given interleaved stereo here.
            bool two_channel = channels == 2 && code > 0 && code != 4;
            if (channels == 1 || two_channel) {
                reader(left.data(), data, frames, channels == 2 ? right.data() : nullptr);
            } else {
                // Formats without a two-channel reader: deinterleave the bytes first.
                std::vector<uint8_t> l(size_t(frames * width)), r(size_t(frames * width));
                for (int i = 0; i < frames; ++i) {
                    // With a width of 3, frame 2 takes its left bytes from offset 12 and its right
                    // bytes from offset 15.
                    std::memcpy(&l[size_t(i * width)], data + 2 * i * width, size_t(width));
                    std::memcpy(&r[size_t(i * width)], data + (2 * i + 1) * width, size_t(width));
                }
                reader(left.data(), l.data(), frames, nullptr);
                reader(right.data(), r.data(), frames, nullptr);
            }
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(left[size_t(i)], values[size_t(i * channels)]) << f.name << " frame " << i;
                if (channels == 2) {
                    ASSERT_EQ(right[size_t(i)], values[size_t(i * 2 + 1)]) << f.name;
                }
            }
        }
    }
}

// The engine's writers produce raw bytes; sox reads them back as floats.
TEST_F(SoxRoundTrip, WritersProduceWhatSoxReads) {
    std::vector<float> values = exact_values(2);
    int32_t frames = int32_t(values.size()) / 2;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        left[size_t(i)] = values[size_t(2 * i)];
        right[size_t(i)] = values[size_t(2 * i + 1)];
    }
    for (const Format& f : formats()) {
        int width = f.code < 0 ? -f.code : f.code;
        // Float formats and big-endian 32-bit are written as one channel, so for them only the
        // left values are compared. The channel count, the buffer size and the null right pointer
        // all follow from this flag and must change together.
        bool stereo_writer = f.code > 0 && !(f.code == 4 && f.big);
        int channels = stereo_writer ? 2 : 1;
        std::vector<uint8_t> raw(size_t(frames * channels * width));
        SampleOutputConverter(f.code, f.big)(raw.data(), left.data(), frames,
                                             stereo_writer ? right.data() : nullptr);
        std::string in = dir.file(std::string("w_") + f.name + ".raw"), out = dir.file("w_out.raw");
        spit(in, raw.data(), raw.size());
        std::vector<std::string> args = {"sox", "-D",    "-t", "raw",
                                         "-r",  "44100", "-c", std::to_string(channels)};
        for (auto& a : f.sox)
            args.push_back(a);
        args.push_back(in);
        for (auto& a : raw_float_args(channels))
            args.push_back(a);
        args.push_back(out);
        ASSERT_EQ(run(args), 0) << f.name;
        std::vector<uint8_t> back = slurp(out);
        // Checked before the copy and the indexing below: 256 frames in stereo must come back as
        // 2048 bytes.
        ASSERT_EQ(back.size(), size_t(frames * channels * 4)) << f.name;
        std::vector<float> got(back.size() / 4);
        std::memcpy(got.data(), back.data(), back.size());
        // Full scale -1.0 is written one step inside at 24 and 32 bits (the clip is symmetric
        // there); every other value comes back exactly.
        auto expected = [&](float v) {
            // Only -1.0 is affected, which is the left value of frame 0 and the right value of
            // frame 255. Both quotients equal -(1 - 2^-23).
            if (v != -1.0f || (f.code != 3 && f.code != 4)) return v;
            return f.code == 3 ? -8388607.0f / 8388608.0f : float(-2147483392.0 / 2147483648.0);
        };
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(got[size_t(i * channels)], expected(left[size_t(i)])) << f.name << " frame " << i;
            if (channels == 2) {
                ASSERT_EQ(got[size_t(i * 2 + 1)], expected(right[size_t(i)])) << f.name;
            }
        }
    }
}

TEST(AudioFileHeader, DamagedAndForeignHeadersAreRefused) {
    // A complete 44-byte header: the fmt length is at byte 16, the codec at 20, the channels at
    // 22, the rate at 24 (0x44, 0xAC is 44,100) and the bits at 34. The data chunk announces 8
    // bytes that do not follow, and the header is accepted all the same.
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm', 't',
                                ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0,   0,
                                0,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  8,    0,   0,   0};
    AudioFileHeaderInfo info;
    ASSERT_TRUE(AudioFileParseHeader(wav.data(), wav.size(), &info));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.data_offset, 44);
    // Each shorter prefix must fail, down to the one that lacks just the last byte of the data
    // length.
    for (size_t cut = 0; cut < 44; ++cut)
        EXPECT_FALSE(AudioFileParseHeader(wav.data(), cut, &info)) << cut;
    auto huge = wav;
    // Added to an offset in 32 bits, this length would wrap round to a small number and seem to
    // fit.
    huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0xFF; // fmt chunk longer than the file
    EXPECT_FALSE(AudioFileParseHeader(huge.data(), huge.size(), &info));
    auto mp3 = wav;
    mp3[20] = 0x55; // another codec
    EXPECT_FALSE(AudioFileParseHeader(mp3.data(), mp3.size(), &info));
    EXPECT_EQ(info.rate, 44100); // defaults after a failure
    // The valid header had 2 channels, so reading 1 here shows that a failed parse does not leave
    // the earlier result standing.
    EXPECT_EQ(info.channels, 1);
    mizar::app::FileSpec missing;
    mizar::app::PathToFileSpec("/nonexistent/none.wav", missing);
    EXPECT_FALSE(AudioFileGetInfo(missing, &info));
    EXPECT_EQ(info.bits, 16);
    // Units are multiples of 1024: 1536 KB is 1.5 MB, and 640 KB stays below the step to MB.
    EXPECT_EQ(FormatMemorySize(1536 * 1024), "1.5 MB");
    EXPECT_EQ(FormatMemorySize(640 * 1024), "640 KB");
}
