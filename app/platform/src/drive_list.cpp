/*
 * Reads the Linux mount table and presents it as a list of drives, each local or network, and as
 * volumes with a serial number and backslash paths. Each query parses the table afresh, except
 * that DriveListFirst stores a snapshot which DriveListNext walks with one shared cursor. Mount
 * points are kept with a closing slash, and the path matching depends on that.
 */
#include "app/platform/drive_list.h"

#include <sys/statfs.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mizar::app {
namespace {

// Types are compared as whole strings, so each variant needs its own entry; a type not listed here
// counts as local.
constexpr const char* kNetworkTypes[] = {"nfs",        "nfs4",        "cifs",  "smb3",       "smbfs",
                                         "ncpfs",      "afs",         "9p",    "ceph",       "glusterfs",
                                         "fuse.sshfs", "fuse.rclone", "davfs", "fuse.davfs2"};
constexpr const char* kPseudoTypes[] = {
    "proc",    "sysfs",       "devpts",     "devtmpfs", "tmpfs",    "cgroup",    "cgroup2",   "securityfs",
    "debugfs", "tracefs",     "pstore",     "bpf",      "mqueue",   "hugetlbfs", "configfs",  "fusectl",
    "autofs",  "binfmt_misc", "rpc_pipefs", "nsfs",     "efivarfs", "ramfs",     "selinuxfs", "fuse.portal"};

bool listed(const std::string& type, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (type == list[i]) return true;
    return false;
}

// The table writes blanks and backslashes in paths as three octal digits ("\040").
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: "\134" gives 64 + 24 + 4 = 92,
        // a backslash. An incomplete or invalid sequence is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct DriveListState {
    std::string test_table;
    std::vector<DriveEntry> drives;
    size_t next = 0;
    int flags = 0;
};

DriveListState& drive_list() {
    static DriveListState s;
    return s;
}

// Flags 0 keeps local drives, 1 keeps network drives and other values keep both. An empty string
// marks the end of the list.
std::string next_matching() {
    DriveListState& s = drive_list();
    while (s.next < s.drives.size()) {
        const DriveEntry& d = s.drives[s.next++];
        if ((s.flags == 0 && d.network) || (s.flags == 1 && !d.network)) continue;
        return d.mount_point;
    }
    return {};
}

} // namespace

static std::vector<DriveEntry> parse_table(const std::string& text, bool keep_pseudo) {
    std::vector<DriveEntry> drives;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string device, mount_point, type;
        if (!(fields >> device >> mount_point >> type)) continue;
        if (!keep_pseudo && listed(type, kPseudoTypes, std::size(kPseudoTypes))) continue;
        DriveEntry d;
        d.mount_point = unescape(mount_point);
        if (d.mount_point.empty() || d.mount_point[0] != '/') continue;
        // The closing slash makes prefix tests respect folder names: "/mnt/data/" is no prefix of
        // "/mnt/database".
        if (d.mount_point.back() != '/') d.mount_point += '/';
        d.type = type;
        d.network = listed(type, kNetworkTypes, std::size(kNetworkTypes));
        bool seen = false;
        // A repeated mount point is overwritten in place, so it keeps its earlier position in the
        // list.
        for (DriveEntry& e : drives)
            if (e.mount_point == d.mount_point) e = d, seen = true; // the later mount hides the earlier
        if (!seen) drives.push_back(d);
    }
    return drives;
}

static std::string mount_table() {
    std::string table = drive_list().test_table;
    if (table.empty()) {
        std::ifstream in("/proc/self/mounts");
        table.assign(std::istreambuf_iterator<char>(in), {});
    }
    return table;
}

// Folds the two halves of the file system id into one 32-bit number. Different ids can fold to the
// same serial.
static bool serial_of(const std::string& path, uint32_t& serial) {
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0) return false;
    int32_t id[2];
    static_assert(sizeof(fs.f_fsid) == sizeof(id));
    std::memcpy(id, &fs.f_fsid, sizeof(id));
    serial = uint32_t(id[0]) ^ uint32_t(id[1]);
    return true;
}

std::vector<DriveEntry> ParseMountTable(const std::string& text) {
    return parse_table(text, false);
}

// On failure the returned mount_point is left as VolumeInfo initialises it. Pseudo file systems
// are included here, so that a path on tmpfs is not credited to the drive beneath it.
VolumeInfo VolumeOfPath(const std::string& path) {
    VolumeInfo v;
    if (path.empty() || path[0] != '/') return v;
    const DriveEntry* best = nullptr;
    const std::vector<DriveEntry> drives = parse_table(mount_table(), true);
    for (const DriveEntry& d : drives) {
        const bool holds =
            path.compare(0, d.mount_point.size(), d.mount_point) == 0 || path + '/' == d.mount_point;
        // The longest match is the innermost mount: for "/mnt/data/a", "/mnt/data/" beats "/".
        if (holds && (!best || d.mount_point.size() > best->mount_point.size())) best = &d;
    }
    if (!best || !serial_of(best->mount_point, v.serial)) return v;
    v.mount_point = best->mount_point;
    v.type = best->type;
    v.path = "\\";
    // For "/mnt/data/a/b" on "/mnt/data/", the part from index 10 gives "\a\b". The path
    // "/mnt/data" is shorter than its mount point and stays "\".
    if (path.size() > v.mount_point.size()) v.path += path.substr(v.mount_point.size());
    for (char& c : v.path)
        if (c == '/') c = '\\';
    return v;
}

// Serials are computed anew for each mount, and the first match in table order is returned.
std::string MountPointOfSerial(uint32_t serial) {
    for (const DriveEntry& d : parse_table(mount_table(), true)) {
        uint32_t s = 0;
        if (serial_of(d.mount_point, s) && s == serial) return d.mount_point;
    }
    return {};
}

// Starts a new listing and discards one in progress; mounts that change later do not show until
// the next call.
std::string DriveListFirst(int flags) {
    DriveListState& s = drive_list();
    s.drives = ParseMountTable(mount_table());
    s.next = 0;
    s.flags = flags;
    return next_matching();
}

std::string DriveListNext() {
    return next_matching();
}

// An empty text brings back the real table.
void SetMountTableForTest(const std::string& text) {
    drive_list().test_table = text;
}

} // namespace mizar::app
