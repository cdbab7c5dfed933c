// The bounded text copies and the sample-rate pairs of the converter.
#include "song/small_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace mizar::song;

// Returns exactly the bytes between the buffer's start and the end pointer the copy hands back, so
// the returned pointer is tested along with the text and no terminator is needed. Bounds must keep
// the output within 64 bytes.
std::string Copied(char* (*copy)(size_t, char*, const char*), size_t max, const char* src) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    char* end = copy(max, buffer, src);
    return std::string(buffer, size_t(end - buffer));
}

TEST(TextCopies, StopAtTheBoundTrimBlanksAndQuote) {
    EXPECT_EQ(Copied(CopyTextBounded, 3, "abcdef"), "abc");
    EXPECT_EQ(Copied(CopyTextBounded, 10, "ab"), "ab");
    EXPECT_EQ(Copied(CopyTextTrimmed, 20, "  \xA0name \xA0 "), "name");
    EXPECT_EQ(Copied(CopyTextTrimmed, 5, "   abcdef"), "ab") << "leading blanks count against the bound";
    EXPECT_EQ(Copied(CopyTextTrimmed, 20, "   \xA0  "), "") << "blanks only copy nothing";
    // The two quotes use two of the six characters, leaving four for " Pia"; the blank is then
    // dropped.
    EXPECT_EQ(Copied(CopyTextQuoted, 6, " Piano "), "\"Pia\"") << "four characters, the blank among them";
    EXPECT_EQ(Copied(CopyTextQuoted, 10, ""), "\"\"");
}

TEST(SampleRatePairs, IndexesOfTheConverterTable) {
    struct Case {
        int first, second;
        bool supported;
        int kind;
    };
    // Order matters: 44100/88200 is 13 but 88200/44100 is 6. Equal rates count as unsupported.
    const Case cases[] = {{48000, 44100, true, 1},   {44100, 88200, true, 13}, {88200, 44100, true, 6},
                          {22050, 44100, true, 13},  {44100, 32000, true, 0},  {88200, 96000, true, 12},
                          {22050, 32000, false, -1}, {0, 0, false, -1},        {44100, 44100, false, -1}};
    for (const Case& c : cases) {
        // Unsupported rows expect this -1 to be there still after the call.
        int kind = -1;
        EXPECT_EQ(SampleRatePairKind(c.first, c.second, &kind), c.supported) << c.first << "/" << c.second;
        EXPECT_EQ(kind, c.kind) << c.first << "/" << c.second;
    }
}

} // namespace
