/*
 * Feeds made-up mount tables to the drive enumeration and the path-to-volume lookup and compares
 * the answers with what those tables say. The table is state shared by the calls, so a lookup
 * answers for the table set last. The volume test also needs a real folder, because the serial it
 * expects comes from the file system and not from the table.
 */
#include "app/platform/drive_list.h"

#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace mizar::app;

namespace {

// \040 is the octal escape for a space in mount tables. The proc, tmpfs and garbage lines appear
// in no list, which leaves two local and two network mounts.
constexpr const char* kTable = "/dev/vda1 / ext4 rw,relatime 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "tmpfs /run tmpfs rw 0 0\n"
                               "server:/export /mnt/share nfs4 rw 0 0\n"
                               "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
                               "//nas/audio /mnt/audio cifs rw 0 0\n"
                               "garbage\n";

// Next takes no flags: it carries on from where First began, so two listings can't be interleaved.
// An empty string ends the walk.
std::vector<std::string> List(int flags) {
    std::vector<std::string> out;
    for (std::string d = DriveListFirst(flags); !d.empty(); d = DriveListNext())
        out.push_back(d);
    return out;
}

TEST(DriveList, NetworkFlagsChooseTheDrives) {
    SetMountTableForTest(kTable);
    EXPECT_EQ(List(0), (std::vector<std::string>{"/", "/media/My Disk/"}));
    EXPECT_EQ(List(1), (std::vector<std::string>{"/mnt/share/", "/mnt/audio/"}));
    EXPECT_EQ(List(2).size(), 4u);
    SetMountTableForTest("");
    EXPECT_FALSE(List(2).empty()); // the system's own table has a root at least
}

// mkdtemp writes the final name over the X's, hence the mutable string; a failure gives an empty
// path.
std::filesystem::path TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "volumesXXXXXX").string();
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

TEST(DriveList, AVolumeIsTheInnermostMountHoldingThePathWithItsFileSystemId) {
    const std::filesystem::path root = TempFolder();
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(root / "Audio" / "Deep");
    std::ofstream(root / "Audio" / "Gtr.wav") << "x";
    std::ofstream(root / "Audio" / "Deep" / "Bass.wav") << "x";
    const std::string top = root.string();
    // The test's folder is mounted first, so that a search by serial finds it before "/" of the
    // same file system; a pseudo file system counts for volumes.
    SetMountTableForTest("/dev/sdb1 " + top + " vfat rw 0 0\n/dev/vda1 / ext4 rw 0 0\ntmpfs " + top +
                         "/Audio/Deep tmpfs rw 0 0\n");
    struct statfs fs;
    ASSERT_EQ(statfs(top.c_str(), &fs), 0);
    // The serial is the two 32-bit halves of the file system id combined with XOR.
    int32_t id[2];
    std::memcpy(id, &fs.f_fsid, sizeof(id));
    const uint32_t serial = uint32_t(id[0]) ^ uint32_t(id[1]);

    // The path below the mount starts with a backslash. Bass.wav lies under "/", the top folder
    // and Deep, and the longest mount wins; a relative path matches none.
    const struct {
        std::string path, mount, type, below;
    } cases[] = {
        {top + "/Audio/Gtr.wav", top + "/", "vfat", "\\Audio\\Gtr.wav"},
        {top + "/Audio/Deep/Bass.wav", top + "/Audio/Deep/", "tmpfs", "\\Bass.wav"},
        {top, top + "/", "vfat", "\\"},
        {"/etc/hostname", "/", "ext4", "\\etc\\hostname"},
        {"relative/Gtr.wav", "", "", ""},
    };
    for (const auto& c : cases) {
        const VolumeInfo v = VolumeOfPath(c.path);
        EXPECT_EQ(v.mount_point, c.mount) << c.path;
        EXPECT_EQ(v.type, c.type) << c.path;
        EXPECT_EQ(v.path, c.below) << c.path;
    }
    EXPECT_EQ(VolumeOfPath(top + "/Audio/Gtr.wav").serial, serial);
    EXPECT_EQ(MountPointOfSerial(serial), top + "/");
    SetMountTableForTest("/dev/sdb1 " + top + "/gone vfat rw 0 0\n");
    EXPECT_EQ(VolumeOfPath(top + "/gone/a.wav").mount_point, ""); // not reachable
    SetMountTableForTest("");
    EXPECT_EQ(VolumeOfPath("/").mount_point, "/");
    std::filesystem::remove_all(root);
}

} // namespace
