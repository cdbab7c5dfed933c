/*
 * Maps file-system names to OpenTL volume types and reshapes paths for them. The volume type
 * decides the path separator: names beginning with HFS use colons, other non-empty types
 * backslashes, and an empty type has none. Doubling backslashes serves text on its way out, while
 * joining a path to a mount point folds such runs into one slash.
 */
#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {
constexpr size_t kVolumeTypeSize = 6; // the reader's fixed VLTY buffer

bool begins(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}
} // namespace

// Matching is case-sensitive. An unlisted name sets known to false and is cut: "reiserfs" gives
// "reiser".
std::string OpenTlVolumeType(const std::string& fs_type, bool* known) {
    *known = true;
    if (fs_type == "FAT" || fs_type == "FAT16") return "FAT-16";
    if (fs_type == "FAT32" || fs_type == "vfat") return "FAT-32";
    *known = false;
    // A longer type would make the reader's fixed string fail on the whole timeline.
    return fs_type.substr(0, kVolumeTypeSize);
}

bool OpenTlVolumeTypeHasPaths(const std::string& volume_type) {
    return !volume_type.empty() && !begins(volume_type, "HFS");
}

std::string OpenTlDoubleBackslashes(const std::string& path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (char c : path) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

std::string OpenTlFileNameOfPath(const std::string& path, const std::string& volume_type) {
    const char separator = OpenTlVolumeTypeHasPaths(volume_type) ? '\\'
                           : begins(volume_type, "HFS")          ? ':'
                                                                 : 0;
    if (!separator) return path;
    const size_t at = path.rfind(separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Inserts no separator at the join, so "/mnt" needs a dsnm that begins with one.
std::string OpenTlPathOnMount(const std::string& mount_point, const std::string& dsnm) {
    std::string out = mount_point;
    for (char c : dsnm) {
        if (c == '\\' || c == '/') {
            // Skipping here makes "/mnt/" and "\\Audio\\a.wav" give "/mnt/Audio/a.wav".
            if (!out.empty() && out.back() == '/') continue;
            c = '/';
        }
        out += c;
    }
    return out;
}

} // namespace mizar::interchange
