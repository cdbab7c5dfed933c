// The audio file header reader against files sox writes and against bytes no converter could
// read: float AIFF-C files, sample rates out of any range, and paths that are no regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio/files/file_info.h"
#include "platform/core/byteorder.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio;

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class HeaderReaderTest : public ::testing::Test {
protected:
    // A short sine written by sox with the given encoding options into `name`.
    std::vector<uint8_t> Sox(const std::string& name, std::vector<std::string> encoding) {
        std::vector<std::string> args = {"sox", "-D", "-n", "-r", "44100", "-c", "1"};
        args.insert(args.end(), encoding.begin(), encoding.end());
        args.insert(args.end(), {dir.file(name), "synth", "0.01", "sine", "440"});
        EXPECT_EQ(mizar::test::RunChild(args).status, 0) << "sox is missing (scripts/setup installs it)";
        return slurp(dir.file(name));
    }
    static size_t Find(const std::vector<uint8_t>& b, const char* id) {
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            if (std::equal(id, id + 4, b.begin() + long(i))) return i;
        return std::string::npos;
    }
    mizar::test::TempDir dir;
};

// Big-endian floats have no converter: the reader refuses them as it refuses compressed data,
// while the integer forms sox writes beside them still read.
TEST_F(HeaderReaderTest, FloatAifcIsRefusedAndIntegerAiffReads) {
    AudioFileHeaderInfo info;
    for (const char* bits : {"32", "64"}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> f = Sox(std::string("f") + bits + ".aifc", {"-e", "floating-point", "-b", bits});
        ASSERT_NE(Find(f, bits[0] == '3' ? "fl32" : "fl64"), std::string::npos);
        EXPECT_FALSE(AudioFileParseHeader(f.data(), f.size(), &info));
    }
    std::vector<uint8_t> s = Sox("s16.aiff", {"-e", "signed-integer", "-b", "16"});
    ASSERT_TRUE(AudioFileParseHeader(s.data(), s.size(), &info));
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.big_endian, 1);
}

// The 80-bit rate of an AIFF header, set to values an int cannot hold or no file plays at.
TEST_F(HeaderReaderTest, OutOfRangeAiffRatesAreRefused) {
    std::vector<uint8_t> good = Sox("s16.aiff", {"-e", "signed-integer", "-b", "16"});
    size_t comm = Find(good, "COMM");
    ASSERT_NE(comm, std::string::npos);
    size_t rate = comm + 8 + 8;
    struct Case {
        uint16_t exponent;
        uint32_t mantissa_high;
    };
    const Case cases[] = {
        {0x401E, 0xFFFFFFFFu}, // just below 2^31: the rounded value overflows an int
        {0x4013, 0x80000000u}, // 2^20, above any playable rate
        {0xC00E, 0xAC440000u}, // -44,100
    };
    AudioFileHeaderInfo info;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        std::vector<uint8_t> f = good;
        mizar::platform::put_be16(f.data() + rate, c.exponent);
        mizar::platform::put_be32(f.data() + rate + 2, c.mantissa_high);
        mizar::platform::put_be32(f.data() + rate + 6, 0xFFFFFFFFu);
        EXPECT_FALSE(AudioFileParseHeader(f.data(), f.size(), &info));
    }
}

TEST_F(HeaderReaderTest, FifoAndFolderAreRefusedAtOnce) {
    std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path);
        mizar::app::FileSpec spec;
        mizar::app::PathToFileSpec(path, spec);
        AudioFileHeaderInfo info;
        EXPECT_FALSE(AudioFileGetInfo(spec, &info));
        EXPECT_EQ(info.rate, 44100);
    }
}

} // namespace
