#include "testsupport/checkout_paths.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace mizar::test {

namespace {

// One text per distinct path, never freed: callers keep the pointer (as they kept the literal
// the definition used to be), and tests ask from several threads.
const char* Joined(const char* root, const char* below) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> texts;
    std::string path = *below ? std::string(root) + "/" + below : std::string(root);
    std::lock_guard<std::mutex> hold(lock);
    auto [it, fresh] = texts.try_emplace(path, path);
    return it->second.c_str();
}

} // namespace

const char* SourcePath(const char* below) {
    return Joined(MIZAR_CHECKOUT_SOURCE_DIR, below);
}

const char* BuildPath(const char* below) {
    return Joined(MIZAR_CHECKOUT_BUILD_DIR, below);
}

} // namespace mizar::test
