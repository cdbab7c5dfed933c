#include "testsupport/testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace mizar::test {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/mizar-test-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    path_ = base + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedHome::ScopedHome() {
    if (const char* v = std::getenv("MIZAR_HOME")) {
        old_ = v;
        had_old_ = true;
    }
    setenv("MIZAR_HOME", dir_.path().c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (had_old_) setenv("MIZAR_HOME", old_.c_str(), 1);
    else unsetenv("MIZAR_HOME");
}

std::string TestBinaryDir() {
    // The build folder the tests were built in, unless the environment names another.
    const char* v = std::getenv("MIZAR_TEST_BINARY_DIR");
    return v ? std::string(v) : std::string(MIZAR_BUILD_DIR);
}

} // namespace mizar::test
