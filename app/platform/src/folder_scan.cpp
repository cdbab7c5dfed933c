#include "app/platform/folder_scan.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace mizar::app {

struct FolderScan {
    struct Open {
        DIR* dir;
        std::string folder;
    };
    std::vector<Open> stack;
    int mode = 0;
    std::string pattern;
    dev_t device = 0;
    FolderScanEntry entry;
    bool have_entry = false;
};

namespace {

void close_all(FolderScan* scan) {
    for (auto& open : scan->stack)
        ::closedir(open.dir);
    scan->stack.clear();
    scan->have_entry = false;
}

bool push_folder(FolderScan* scan, const std::string& folder) {
    if (int(scan->stack.size()) >= kFolderScanMaxDepth) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    scan->stack.push_back({dir, folder});
    return true;
}

std::string extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool matches(const FolderScan* scan, const std::string& name, bool is_folder) {
    switch (scan->mode & 0xFF) {
    case kFolderScanExactName:
        return !is_folder && name == scan->pattern;
    case kFolderScanFolderName:
        return is_folder && name == scan->pattern;
    case kFolderScanExtension: {
        const std::string ext = extension_of(name);
        const std::string want =
            scan->pattern.empty() || scan->pattern[0] == '.' ? scan->pattern : "." + scan->pattern;
        return !is_folder && !ext.empty() && strcasecmp(ext.c_str(), want.c_str()) == 0;
    }
    default:
        return !is_folder;
    }
}

} // namespace

FolderScan* FolderScanNew() {
    return new FolderScan;
}

void FolderScanDelete(FolderScan* scan) {
    if (!scan) return;
    close_all(scan);
    delete scan;
}

void FolderScanReset(FolderScan* scan) {
    if (scan) close_all(scan);
}

const FolderScanEntry* FolderScanFirst(FolderScan* scan, const std::string& folder, int mode,
                                       const std::string& pattern) {
    if (!scan) return nullptr;
    close_all(scan);
    scan->mode = mode;
    scan->pattern = pattern;
    std::string root = folder.empty() ? std::string("/") : folder;
    if (root.back() != '/') root += '/';
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) return nullptr;
    scan->device = st.st_dev;
    if (!push_folder(scan, root)) return nullptr;
    return FolderScanNext(scan);
}

const FolderScanEntry* FolderScanNext(FolderScan* scan) {
    if (!scan) return nullptr;
    scan->have_entry = false;
    while (!scan->stack.empty()) {
        FolderScan::Open& top = scan->stack.back();
        const dirent* d = ::readdir(top.dir);
        if (!d) {
            ::closedir(top.dir);
            scan->stack.pop_back();
            continue;
        }
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::string folder = top.folder;
        struct stat st;
        if (::lstat((folder + name).c_str(), &st) != 0) continue;
        const bool is_folder = S_ISDIR(st.st_mode);
        const bool other_fs = (scan->mode & kFolderScanOneFileSystem) && st.st_dev != scan->device;
        if (is_folder && !other_fs)
            push_folder(scan, folder + name + "/"); // beyond the depth limit it is skipped
        else if (!S_ISREG(st.st_mode))
            continue;
        if (!matches(scan, name, is_folder)) continue;
        scan->entry = {folder, name, is_folder,
                       is_folder ? 0u : uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF))};
        scan->have_entry = true;
        return &scan->entry;
    }
    return nullptr;
}

uint32_t FolderScanFileSize(FolderScan* scan) {
    return scan && scan->have_entry ? scan->entry.size : 0;
}

uint32_t FolderScanHasKnownExtension(FolderScan* scan) {
    if (!scan || !scan->have_entry) return 0;
    const std::string ext = extension_of(scan->entry.name);
    for (const char* e : {".wav", ".wal", ".war"})
        if (strcasecmp(ext.c_str(), e) == 0) return 0x57415645; // 'WAVE'
    for (const char* e : {".aif", ".ail", ".air"})
        if (strcasecmp(ext.c_str(), e) == 0) return 0x41494646; // 'AIFF'
    return 0;
}

} // namespace mizar::app
