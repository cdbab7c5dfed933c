#include "app/platform/drive_list.h"

#include <gtest/gtest.h>

using namespace mizar::app;

namespace {

constexpr const char* kTable =
    "/dev/vda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "server:/export /mnt/share nfs4 rw 0 0\n"
    "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
    "//nas/audio /mnt/audio cifs rw 0 0\n"
    "garbage\n";

std::vector<std::string> List(int flags) {
    std::vector<std::string> out;
    for (std::string d = DriveListFirst(flags); !d.empty(); d = DriveListNext()) out.push_back(d);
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

} // namespace
