#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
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
        // A process group of its own, so that what it leaves running ends with it.
        setpgid(0, 0);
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
    setpgid(pid, pid);
    close(fds[1]);
    // Read to the end of its output; once it has exited, a program it started and left behind
    // (a test child that crashed) would hold the pipe open until that program quits by itself.
    int status = 0;
    bool reaped = false;
    char buf[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) {
                r.out.append(buf, size_t(n));
                continue;
            }
            if (n == 0 || errno != EINTR) break;
        }
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            kill(-pid, SIGKILL);
        }
    }
    close(fds[0]);
    if (!reaped) waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool HaveXvfbRun() {
    return std::filesystem::exists("/usr/bin/xvfb-run") && std::filesystem::exists("/usr/bin/Xvfb");
}

// The server picks its own display (-displayfd): xvfb-run -a looks for a free lock file first, which
// two runs started at once can both find free, and one of them then finds no server.
int RunSelfUnderXvfb(const std::string& gtest_filter) {
    const ChildResult run = RunSelfOnVirtualScreen(gtest_filter, "640x480x24", {"MIZAR_SCREEN_CHECK=1"});
    // A failed child's report is the only account of what it saw.
    if (run.status != 0) std::fputs(run.out.c_str(), stdout);
    return run.status;
}

ChildResult RunSelfOnVirtualScreen(const std::string& gtest_filter, const std::string& screen,
                                   const std::vector<std::string>& env) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t server = fork();
    if (server < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (server == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it takes connections. On a crowded machine its
    // start (the keymap compiled by a child process) can take long; the bound only ends a failure.
    std::string number;
    for (int waited = 0; waited < 120000 && number.find('\n') == std::string::npos;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready < 0) break;
        if (ready == 0) {
            waited += 200;
            continue;
        }
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    ChildResult result;
    if (!number.empty()) {
        std::vector<std::string> argv = {"env", "DISPLAY=:" + number, "QT_QPA_PLATFORM=xcb"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), {self, "--gtest_filter=" + gtest_filter});
        result = RunChild(argv);
    } else {
        result.out = "the virtual X server gave no display number\n";
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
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
