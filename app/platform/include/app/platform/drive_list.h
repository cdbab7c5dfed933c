#pragma once
// The drives the file selector offers: the mounted file systems (pseudo file systems left out),
// those of network types counting as network drives. GUI thread only.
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
// Tests give their own table; an empty one goes back to the system's.
void SetMountTableForTest(const std::string& text);

} // namespace mizar::app
