/*
 * Follows symbolic links that stand in for shortcuts: a spec whose name ends in .lnk is turned
 * into a path, resolved to its final target and written back only when every check passes.
 */
#include "app/platform/shortcuts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>

#include "app/platform/alert.h"

namespace mizar::app {
namespace {

bool has_link_extension(const std::string& name) {
    // The size test keeps a bare ".lnk" out, while "a.lnk" and "A.LNK" both pass.
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lnk") == 0;
}

} // namespace

int32_t ResolveShortcut(std::string& path, ShortcutTarget* target) {
    struct stat st;
    int32_t err = 0;
    // lstat looks at the link itself; the later stat refills st from the resolved target, which
    // the folder flag and size are read from.
    if (::lstat(path.c_str(), &st) != 0) err = FileErrorFromErrno(errno);
    else if (!S_ISLNK(st.st_mode)) err = kBadNameErr; // not a shortcut of this system
    char resolved[PATH_MAX];
    if (err == 0 && !::realpath(path.c_str(), resolved)) err = FileErrorFromErrno(errno);
    if (err == 0 && ::stat(resolved, &st) != 0) err = FileErrorFromErrno(errno);
    if (err != 0) {
        ShowAlertFormatted(1, "[1][Error % when trying to resolve shortcut @][OK]", {err, path.c_str()});
        return err;
    }
    path = resolved;
    if (target) {
        target->path = path;
        target->is_folder = S_ISDIR(st.st_mode);
        target->size = uint64_t(st.st_size);
    }
    return 0;
}

bool ResolveShortcutSpec(FileSpec& spec, ShortcutTarget* target, bool folders_only) {
    if (!has_link_extension(spec.name)) return false;
    std::string path = spec.path();
    ShortcutTarget t;
    if (ResolveShortcut(path, &t) != 0) return false;
    if (folders_only && !t.is_folder) return false;
    PathToFileSpec(path, spec);
    if (target) *target = t;
    return true;
}

} // namespace mizar::app
