// OpenTL volume texts: the types written, the paths doubled on writing and resolved on a mount.
#include <gtest/gtest.h>

#include <cstring>

#include "interchange/interchange.h"
#include "interchange/opentl_lexer.h"

namespace mizar::interchange {
namespace {

// Checks the texts that describe where a file lies, first one function at a time and then as a
// whole block. The last test sends a FILE block through the writer into a string and reads that
// string with the lexer, so both sides have to agree on item order, quoting and the doubled
// backslashes.
TEST(OpenTlVolumes, TypesAsWrittenFitTheReader) {
    struct Case {
        const char *fs, *written;
        bool known;
    };
    for (const Case& c :
         {Case{"vfat", "FAT-32", true}, Case{"FAT32", "FAT-32", true}, Case{"FAT", "FAT-16", true},
          Case{"FAT16", "FAT-16", true}, Case{"ext4", "ext4", false}, Case{"overlay", "overla", false},
          Case{"fuse.sshfs", "fuse.s", false}}) {
        // Starts as the opposite of the expected value, so a call that leaves it unset fails the
        // check below.
        bool known = !c.known;
        const std::string written = OpenTlVolumeType(c.fs, &known);
        EXPECT_EQ(written, c.written) << c.fs;
        // Six is the length ReadFixedString is given for VLTY; "overlay" has seven characters and
        // is cut to "overla".
        EXPECT_LE(written.size(), 6u) << c.fs;
        EXPECT_EQ(known, c.known) << c.fs;
    }
    EXPECT_TRUE(OpenTlVolumeTypeHasPaths("FAT-32"));
    EXPECT_TRUE(OpenTlVolumeTypeHasPaths("ext4"));
    EXPECT_FALSE(OpenTlVolumeTypeHasPaths("HFS+"));
    EXPECT_FALSE(OpenTlVolumeTypeHasPaths(""));
}

TEST(OpenTlVolumes, PathsAreDoubledOnWritingAndFoundOnTheMount) {
    const std::string below = "\\Audio\\Gtr.wav";
    const std::string written = OpenTlDoubleBackslashes(below);
    EXPECT_EQ(written, "\\\\Audio\\\\Gtr.wav");
    // The reader keeps the doubled text; the mount's path comes out the same either way.
    EXPECT_EQ(OpenTlPathOnMount("/media/disk/", written), "/media/disk/Audio/Gtr.wav");
    EXPECT_EQ(OpenTlPathOnMount("/media/disk/", below), "/media/disk/Audio/Gtr.wav");
    // The literal is two backslashes with no name after them, which leaves just the mount folder.
    EXPECT_EQ(OpenTlPathOnMount("/", "\\\\"), "/");
    EXPECT_EQ(OpenTlFileNameOfPath(written, "FAT-32"), "Gtr.wav");
    // The volume type picks the separator: a backslash for "FAT-32" above, a colon for "HFS".
    EXPECT_EQ(OpenTlFileNameOfPath("Disk:Audio:Gtr.wav", "HFS"), "Gtr.wav");
    EXPECT_EQ(OpenTlFileNameOfPath("Gtr.wav", "ext4"), "Gtr.wav");
    EXPECT_EQ(OpenTlFileNameOfPath("a\\b", ""), "a\\b");
}

TEST(OpenTlVolumes, AFileBlockReadsBackThroughTheTokenizer) {
    std::string file;
    OpenTlWriter w([&](int64_t, const char* bytes, size_t count) {
        file.append(bytes, count);
        return true;
    });
    OpenTlAppendFileBlock(w, "FAT-32", 0x0a1b2c3du, "\\Audio\\Gtr.wav");
    // Close has to come before the text is compared, because it flushes what is still buffered and
    // adds the final "#".
    ASSERT_TRUE(w.Close());
    // The serial is written in lower-case hex without leading zeros, so 0x0a1b2c3d gives the seven
    // digits a1b2c3d.
    EXPECT_EQ(file, "FILE{VLTY(\"FAT-32\")VLNM(\"a1b2c3d\")DSNM(\"\\\\Audio\\\\Gtr.wav\")}#");

    OpenTlLexer lexer(
        [&](char* buffer, int64_t position, int32_t count) {
            if (position < 0 || position + count > int64_t(file.size())) return -39;
            std::memcpy(buffer, file.data() + position, size_t(count));
            return 0;
        },
        [](const std::string&) { return 1; });
    EXPECT_STREQ(kOpenTlTokenTable[lexer.NextToken()], "FILE");
    EXPECT_STREQ(kOpenTlTokenTable[lexer.NextToken()], "{");
    EXPECT_STREQ(kOpenTlTokenTable[lexer.NextToken()], "VLTY");
    char type[7] = {};
    // An argument is read straight after its item's token, while the lexer stands before the
    // opening bracket.
    ASSERT_TRUE(lexer.ReadFixedString(type, 6));
    EXPECT_STREQ(type, "FAT-32");
    EXPECT_STREQ(kOpenTlTokenTable[lexer.NextToken()], "VLNM");
    std::string serial, path;
    ASSERT_TRUE(lexer.ReadString(&serial));
    EXPECT_EQ(serial, "a1b2c3d");
    EXPECT_STREQ(kOpenTlTokenTable[lexer.NextToken()], "DSNM");
    ASSERT_TRUE(lexer.ReadString(&path));
    EXPECT_EQ(OpenTlPathOnMount("/media/disk/", path), "/media/disk/Audio/Gtr.wav");
    EXPECT_STREQ(kOpenTlTokenTable[lexer.NextToken()], "}");
    EXPECT_EQ(lexer.NextToken(), kOpenTlHash);
}

} // namespace
} // namespace mizar::interchange
