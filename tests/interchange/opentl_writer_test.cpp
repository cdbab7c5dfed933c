// The OpenTL writer's pieces and its checked writes; unique names of its files.
#include <gtest/gtest.h>

#include <set>

#include "interchange/interchange.h"

namespace mizar::interchange {
namespace {

struct Pieces {
    std::string file;
    std::vector<size_t> sizes;
    int fail_at = -1;
    OpenTlWriter::WriteFn fn() {
        return [this](int64_t position, const char* bytes, size_t count) {
            if (int(sizes.size()) == fail_at) return false;
            EXPECT_EQ(position, int64_t(file.size()));
            file.append(bytes, count);
            sizes.push_back(count);
            return true;
        };
    }
};

TEST(OpenTlWriter, LongFilesGoOutInPiecesOfTheBufferAndEndInHash) {
    Pieces out;
    OpenTlWriter w(out.fn());
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        w.Append("EDPT(");
        w.AppendNumber(int64_t(i) * 44100);
        w.Append(")");
        expected += "EDPT(" + std::to_string(int64_t(i) * 44100) + ")";
    }
    const std::string big(5000, 'x'); // a single piece longer than the buffer
    w.Append(big);
    expected += big;
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(out.file, expected + "#");
    ASSERT_GT(out.sizes.size(), 3u);
    for (size_t n : out.sizes)
        EXPECT_LE(n, OpenTlWriter::kBufferSize);
}

TEST(OpenTlWriter, AFailedWriteStopsTheFileAndCloseSaysSo) {
    Pieces out;
    out.fail_at = 1;
    OpenTlWriter w(out.fn());
    w.Append(std::string(3000, 'a'));
    w.Append(std::string(3000, 'b'));
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.Close());
    EXPECT_EQ(out.sizes.size(), 1u); // nothing after the failure
    Pieces small;
    small.fail_at = 0;
    OpenTlWriter only_close(small.fn());
    only_close.Append("TKLS{}");
    EXPECT_FALSE(only_close.Close()); // the final flush is checked too
}

TEST(OpenTlWriter, UniqueNames) {
    struct Case {
        const char* name;
        std::set<std::string> taken;
        const char* unique;
    };
    const Case cases[] = {
        {"MyTrack1", {}, "MyTrack1"},
        {"MyTrack1", {"MyTrack1"}, "MyTrack1#1"},
        {"MyTrack1", {"MyTrack1", "MyTrack1#1", "MyTrack1#2"}, "MyTrack1#3"},
        {"Song.tl", {"Song.tl"}, "Song#1.tl"},
        {"Take#3.wav", {"Take#3.wav"}, "Take#4.wav"},
        {"Take#9.wav", {"Take#9.wav"}, "Take#10.wav"},
        {"A Very Long Audio File Name Indeed.wav",
         {"A Very Long Audio File Name Indeed.wav"},
         "A Very Long Audio File N#1.wav"},
        {"Gtr.2.wav", {"Gtr.2.wav"}, "Gtr.2#1.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeFileNameUnique(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }),
                  c.unique)
            << c.name;
    // A folder where every name is taken still ends.
    EXPECT_FALSE(MakeFileNameUnique("X", [](const std::string&) { return true; }).empty());
}

} // namespace
} // namespace mizar::interchange
