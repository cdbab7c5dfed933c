// The stored rich text: our RTF, its trailer, and what another RTF reader makes of it.
#include "viewengine/rtf_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace mizar::view;

namespace {

TEST(RtfCodec, WriteThenReadKeepsTextAndFormat) {
    RichCharFormat f;
    f.face = "Liberation Serif";
    // Twips are twentieths of a point: 280 is 14 points, written in RTF as 28 half-points.
    f.twips = 280;
    f.colour = 0x0000FF;
    // Italic stays off, so a reader that turned on every style would be caught.
    f.bold = f.underline = true;
    f.align = kRichAlignCentre;
    const std::string text = "Verse {one}\\\nCaf\xC3\xA9 \xE2\x82\xAC\tend \xF0\x9F\x8E\xB5";
    const std::string rtf = RtfWrite(text, f);
    std::string back;
    RichCharFormat g;
    ASSERT_TRUE(RtfRead(rtf.data(), rtf.size(), &back, &g));
    EXPECT_EQ(back, text);
    EXPECT_EQ(g.face, f.face);
    EXPECT_EQ(g.twips, 280);
    EXPECT_EQ(g.colour, 0x0000FFu);
    EXPECT_TRUE(g.bold);
    EXPECT_FALSE(g.italic);
    EXPECT_TRUE(g.underline);
    EXPECT_EQ(g.align, kRichAlignCentre);
}

TEST(RtfCodec, ReadsForeignRtfAndRefusesBrokenGroups) {
    const std::string foreign =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Helvetica;}}{\\*\\generator x;}"
        "{\\info{\\title Hidden}}\\f1\\fs30\\i Stra\\'dfe{\\b  bold}\\uc1\\u8364?\\par two\\line three}";
    std::string text;
    RichCharFormat f;
    ASSERT_TRUE(RtfRead(foreign.data(), foreign.size(), &text, &f));
    // The literal is split before "e", as a hex escape would otherwise swallow that letter. Both
    // \par and \line become a newline.
    EXPECT_EQ(text, "Stra\xC3\x9F" "e bold\xE2\x82\xAC\ntwo\nthree");
    EXPECT_EQ(f.face, "Helvetica");
    // \fs30 is 30 half-points, or 15 points, which is 300 twips.
    EXPECT_EQ(f.twips, 300);
    EXPECT_TRUE(f.italic);

    // Neither group is closed, so the read fails instead of returning the part it found.
    const std::string open = "{\\rtf1 text{\\b more";
    EXPECT_FALSE(RtfRead(open.data(), open.size(), &text, &f));
    std::string deep = "{\\rtf1 ";
    // Thousands of nested groups must be refused without exhausting the stack.
    deep.append(5000, '{');
    EXPECT_FALSE(RtfRead(deep.data(), deep.size(), &text, &f));
    // Data without an RTF header is not an error; it is taken as the text itself.
    const std::string plain = "just words";
    EXPECT_TRUE(RtfRead(plain.data(), plain.size(), &text, &f));
    EXPECT_EQ(text, plain);
}

TEST(RtfCodec, TrailerOnlyCountsFromTwentyNineBytes) {
    const auto packed = RichDataPack("{\\rtf1 x}", 0x00336699);
    // The RTF is 9 bytes, padded to 10; with the 28 of the trailer that makes 38.
    EXPECT_EQ(packed.size(), 10u + 28u); // padded to even
    size_t rtf_size = 0;
    uint32_t background = 0;
    ASSERT_TRUE(RichDataSplit(packed.data(), packed.size(), &rtf_size, &background));
    // The size reported is that of the padded part, so it counts the filler byte as well.
    EXPECT_EQ(rtf_size, 10u);
    EXPECT_EQ(background, 0x00336699u);

    // A bare trailer of 28 bytes is no trailer: all of it is the text.
    const std::vector<uint8_t> bare(packed.end() - 28, packed.end());
    EXPECT_FALSE(RichDataSplit(bare.data(), bare.size(), &rtf_size, &background));
    // After a refusal the size still gets set, to the whole length.
    EXPECT_EQ(rtf_size, 28u);
    // Nor is a wrong mark.
    auto wrong = packed;
    // The trailer starts at byte 10 of 38, so this flips one bit at byte 14, four bytes into it.
    wrong[wrong.size() - 24] ^= 1;
    EXPECT_FALSE(RichDataSplit(wrong.data(), wrong.size(), &rtf_size, &background));
}

// Another program's reader must find the same text in what we write.
TEST(RtfCodec, UnrtfReadsTheSameText) {
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed";
    char path[] = "/tmp/rtf_codec_XXXXXX";
    // Creates the file and writes its real name into path; the descriptor is closed because the
    // stream below opens the file by name.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string text = "First line of the lyric\nSecond {braced} line";
    {
        // The inner block ends the stream's life, so the text is flushed to disk before the other
        // program reads it.
        std::ofstream out(path, std::ios::binary);
        RichCharFormat f;
        f.bold = true;
        out << RtfWrite(text, f);
    }
    const std::string command = std::string("unrtf --text --quiet ") + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    std::remove(path);
    // Its text output opens with a comment block of its own, which ends at a line of dashes.
    const size_t rule = output.find("-----------------\n");
    // The 18 is the length of the string searched for, newline included. Without that line nothing
    // is cut.
    if (rule != std::string::npos) output.erase(0, rule + 18);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    while (!output.empty() && output.front() == '\n') output.erase(output.begin());
    EXPECT_EQ(output, text);
}

} // namespace
