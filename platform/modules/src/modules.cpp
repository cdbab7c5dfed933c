#include "platform/modules/modules.h"

#include "platform/core/paths.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <mutex>
#include <sys/stat.h>

namespace mizar::platform {
namespace {

std::mutex error_lock;

// Made on first use: modules may be loaded from other files' static initialisation, before a
// plain global here would be constructed.
std::string& last_error() {
    static std::string e;
    return e;
}

void set_error(std::string e) {
    std::lock_guard guard(error_lock);
    last_error() = std::move(e);
}

bool ends_with_dll(const std::string& s) {
    if (s.size() < 4) return false;
    std::string tail = s.substr(s.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".dll";
}

bool is_file(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string MapModuleName(const std::string& name) {
    if (!ends_with_dll(name)) return name;
    return name.substr(0, name.size() - 4) + ".so";
}

ModuleHandle LoadModule(const std::string& name) {
    std::string mapped = MapModuleName(name);
    std::string path = mapped;
    if (mapped.find('/') == std::string::npos) {
        std::string beside = ProgramDirectory() + mapped;
        // dlopen searches the library path for bare names: "./" makes it take the program's copy.
        if (is_file(beside)) path = beside;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        set_error(e ? e : "module could not be loaded");
    }
    return handle;
}

ModuleHandle ProgramModule() { return dlopen(nullptr, RTLD_NOW); }

void* FindSymbol(ModuleHandle module, const char* symbol) {
    if (!module || !symbol) return nullptr;
    dlerror();
    void* p = dlsym(module, symbol);
    if (!p) {
        const char* e = dlerror();
        set_error(e ? e : "symbol not found");
    }
    return p;
}

bool FreeModule(ModuleHandle module) { return module && dlclose(module) == 0; }

std::string LastModuleError() {
    std::lock_guard guard(error_lock);
    return last_error();
}

std::vector<std::string> FindModules(const std::string& folder, const std::string& pattern) {
    std::string mapped = MapModuleName(pattern);
    std::vector<std::string> out;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(mapped.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        std::string full = JoinPath(folder, name);
        if (is_file(full)) out.push_back(full);
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace mizar::platform
