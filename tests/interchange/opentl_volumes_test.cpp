// OpenTL volume texts: the types written, the paths doubled on writing and resolved on a mount.
#include <gtest/gtest.h>

#include "interchange/interchange.h"

namespace mizar::interchange {
namespace {

TEST(OpenTlVolumes, TypesAsWrittenFitTheReader) {
    struct Case {
        const char *fs, *written;
        bool known;
    };
    for (const Case& c :
         {Case{"vfat", "FAT-32", true}, Case{"FAT32", "FAT-32", true}, Case{"FAT", "FAT-16", true},
          Case{"FAT16", "FAT-16", true}, Case{"ext4", "ext4", false}, Case{"overlay", "overla", false},
          Case{"fuse.sshfs", "fuse.s", false}}) {
        bool known = !c.known;
        const std::string written = OpenTlVolumeType(c.fs, &known);
        EXPECT_EQ(written, c.written) << c.fs;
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
    EXPECT_EQ(OpenTlPathOnMount("/", "\\\\"), "/");
    EXPECT_EQ(OpenTlFileNameOfPath(written, "FAT-32"), "Gtr.wav");
    EXPECT_EQ(OpenTlFileNameOfPath("Disk:Audio:Gtr.wav", "HFS"), "Gtr.wav");
    EXPECT_EQ(OpenTlFileNameOfPath("Gtr.wav", "ext4"), "Gtr.wav");
    EXPECT_EQ(OpenTlFileNameOfPath("a\\b", ""), "a\\b");
}

} // namespace
} // namespace mizar::interchange
