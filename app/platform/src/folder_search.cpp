#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "app/platform/file_layer.h"

namespace mizar::app {
namespace {

struct FolderSearchState {
    std::string root; // ends in '/'
    bool root_set = false;
    std::vector<FolderSearchRecord> records;
    std::string last_read_name;
};

FolderSearchState& search() {
    static FolderSearchState s;
    return s;
}

std::vector<std::string> sorted_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void walk(const std::string& folder, std::vector<FolderSearchRecord>& out) {
    for (const std::string& name : sorted_entries(folder)) {
        const std::string path = folder + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(path + "/", out);
            continue;
        }
        // A link counts as the file it names; links to folders are not walked.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        FolderSearchRecord r;
        r.spec.folder = folder;
        r.spec.name = name;
        r.size = uint32_t(st.st_size);
        out.push_back(std::move(r));
    }
}

} // namespace

bool FindFolderOnDisk(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    FolderSearchState& s = search();
    s.root = path;
    if (s.root.back() != '/') s.root.push_back('/');
    s.root_set = true;
    return true;
}

int32_t FolderSearchCollect() {
    FolderSearchState& s = search();
    s.records.clear();
    if (!s.root_set) return 0;
    walk(s.root, s.records);
    s.records.shrink_to_fit();
    return int32_t(s.records.size());
}

const std::vector<FolderSearchRecord>& FolderSearchRecords() { return search().records; }

int32_t FolderSearchReadFile(int32_t index, void* buffer, int32_t max_bytes) {
    FolderSearchState& s = search();
    if (index < 0 || size_t(index) >= s.records.size() || !buffer) return -1;
    const FolderSearchRecord& r = s.records[size_t(index)];
    const int64_t want = std::min<int64_t>(max_bytes, r.size);
    if (want <= 0) return -1;
    FileRef ref = 0;
    if (FileOpenRead(r.spec, ref) != 0) return -1;
    s.last_read_name = r.spec.name;
    // The file may have shrunk since it was listed: count only what is there now.
    uint32_t size = 0;
    FileGetSize(ref, &size);
    const uint32_t count = uint32_t(std::min<int64_t>(want, size));
    const int32_t err = count ? FileReadAt(ref, buffer, 0, count) : 0;
    FileClose(ref);
    if (err != 0 && err != kEofErr) return -1;
    return int32_t(count);
}

const std::string& FolderSearchLastReadName() { return search().last_read_name; }

void FolderSearchFree() {
    search().records.clear();
    search().records.shrink_to_fit();
}

} // namespace mizar::app
