#pragma once
// The drives the file selector offers: the mounted file systems (pseudo file systems left out),
// those of network types counting as network drives. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

struct DriveEntry {
    std::string mount_point; // ends in '/'
    std::string type;
    bool network = false;
};

// The drives of a mount table in the form of /proc/self/mounts.
std::vector<DriveEntry> ParseMountTable(const std::string& text);
// Iterates over the drives: flags 0 skip network drives, 1 lists only them, any other value all.
// Empty after the last one.
std::string DriveListFirst(int flags);
std::string DriveListNext();
// The volume holding a path, as a file's locator names it: the mounted file system with the
// longest mount point the path lies in (pseudo file systems count), its type, and its serial, the
// file system's id folded to 32 bits. `path` is the part below the mount point with '\'
// separators and a leading one. Empty mount point when the path is not absolute or not reachable.
struct VolumeInfo {
    std::string mount_point; // ends in '/'
    std::string type;
    uint32_t serial = 0;
    std::string path;
};
VolumeInfo VolumeOfPath(const std::string& path);
// The first mounted file system (in table order) whose serial is `serial`, or empty.
std::string MountPointOfSerial(uint32_t serial);

// Tests give their own table; an empty one goes back to the system's.
void SetMountTableForTest(const std::string& text);

} // namespace mizar::app
