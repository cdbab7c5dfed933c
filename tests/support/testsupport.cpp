#include "testsupport/testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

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
    if (had_old_)
        setenv("MIZAR_HOME", old_.c_str(), 1);
    else
        unsetenv("MIZAR_HOME");
}

ChildResult RunChild(const std::vector<std::string>& argv) {
    ChildResult r;
    if (argv.empty()) return r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return r;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool HaveXvfbRun() {
    return std::filesystem::exists("/usr/bin/xvfb-run");
}

int RunSelfUnderXvfb(const std::string& gtest_filter) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return RunChild({"xvfb-run", "-a", "-s", "-screen 0 640x480x24", "env", "QT_QPA_PLATFORM=xcb",
                     "MIZAR_SCREEN_CHECK=1", self, "--gtest_filter=" + gtest_filter})
        .status;
}

std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts)
        out += p;
    return out;
}

std::string TestBinaryDir() {
    // The build folder the tests were built in, unless the environment names another.
    const char* v = std::getenv("MIZAR_TEST_BINARY_DIR");
    return v ? std::string(v) : std::string(MIZAR_BUILD_DIR);
}

} // namespace mizar::test

namespace mizar::test {

double StressSeconds(double brief) {
    if (const char* v = std::getenv("MIZAR_STRESS_SECONDS")) {
        char* end = nullptr;
        const double s = std::strtod(v, &end);
        if (end != v && s > 0) return s;
    }
    return brief;
}

} // namespace mizar::test
