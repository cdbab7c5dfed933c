/*
 * Chooses the folders for settings, cache and data, and offers helpers that split and join paths.
 * MIZAR_HOME comes first, then the matching XDG variable, then a folder under the home directory.
 * The chosen folder is created if needed and returned with a trailing slash, so a file name can be
 * appended directly; a failed creation is not reported.
 */
#include "platform/core/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mizar::platform {
namespace {

std::string with_slash(std::string s) {
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

// A variable that is set but empty counts as unset.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Without HOME, the password database is asked, and /tmp is the last resort.
std::string home() {
    std::string h = env("HOME");
    if (!h.empty()) return h;
    if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

} // namespace

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips the slash found before. "/a/b" gives "/a" first and then
        // "/a/b", where next is npos and the loop ends.
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        if (!partial.empty() && partial != "/") {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        pos = next;
    }
    struct stat st {};
    // EEXIST is also what mkdir gives for a plain file, so the end result must be checked.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
}

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    // readlink adds no closing zero, so the string is built from the length.
    return DirectoryOf(std::string(buf, size_t(n)));
}

std::string WindowsDirectory() {
    std::string dir = env("MIZAR_HOME");
    if (dir.empty()) {
        std::string xdg = env("XDG_CONFIG_HOME");
        // The subfolder is added only below the XDG or home folder; MIZAR_HOME is used as it is.
        dir = (xdg.empty() ? home() + "/.config" : xdg) + "/mizar-obsidian";
    }
    MakeDirectories(dir);
    return with_slash(dir);
}

std::string CacheDirectory() {
    std::string dir;
    if (std::string h = env("MIZAR_HOME"); !h.empty()) {
        dir = h + "/cache";
    } else {
        std::string xdg = env("XDG_CACHE_HOME");
        dir = (xdg.empty() ? home() + "/.cache" : xdg) + "/mizar-obsidian";
    }
    MakeDirectories(dir);
    return with_slash(dir);
}

std::string DataDirectory() {
    auto below = [](std::string base, const char* leaf) {
        // Trailing slashes go before the leaf is added: "/srv/m/" gives "/srv/m/data". A lone "/"
        // is kept.
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        return base + leaf;
    };
    std::string dir;
    if (std::string h = env("MIZAR_HOME"); !h.empty()) {
        dir = below(h, "/data");
    } else {
        std::string xdg = env("XDG_DATA_HOME");
        dir = below(xdg.empty() ? home() + "/.local/share" : xdg, "/mizar-obsidian");
    }
    MakeDirectories(dir);
    return with_slash(dir);
}

std::string WritableProgramDirectory() {
    // Never the program's own folder: an install shared by several users, or one that cannot be
    // written, must stay as it was installed.
    return WindowsDirectory();
}

// Keeps the slash, so this and FileNameOf together give back the path: "a/b.txt" splits into "a/"
// and "b.txt". Without a slash the folder is empty.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    std::string n = name;
    // Leading slashes are dropped so that "/a" and "/b" join as "/a/b". With an empty folder the
    // name is returned unchanged.
    while (!n.empty() && n.front() == '/')
        n.erase(n.begin());
    return with_slash(folder) + n;
}

} // namespace mizar::platform
