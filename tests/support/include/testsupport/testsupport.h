#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mizar::test {

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; } // ends in '/'
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Points MIZAR_HOME (the Windows directory: registry hives, win.ini, preferences) at a fresh
// temporary folder for the life of the object, and restores the old value afterwards.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string old_;
    bool had_old_ = false;
};

// Runs a program as a child process from an argument vector (never through a shell) and collects
// its standard output.
struct ChildResult {
    int status = -1; // exit status; -1 when it could not run or did not exit normally
    std::string out;
};
ChildResult RunChild(const std::vector<std::string>& argv);

// Runs this test executable again under a virtual X server of its own (Xvfb on a display the
// server picks, a 640x480x24 screen, QT_QPA_PLATFORM=xcb, MIZAR_SCREEN_CHECK=1), limited to the tests
// `gtest_filter` names, so a window reaches a real screen. Answers the child's exit status (-1 when
// it could not run). The child's output is printed when it fails; HaveXvfbRun says whether the
// server is installed.
int RunSelfUnderXvfb(const std::string& gtest_filter);
bool HaveXvfbRun();

// The texts joined, for tests to write in place of std::string(a) + b: the tests' precompiled
// <string> loses the pragmas that keep gcc 12 from a false -Warray-bounds on that sum.
std::string Cat(std::initializer_list<std::string_view> parts);

// The build folder of the tests (where test modules and fixtures are built).
std::string TestBinaryDir();

// How long a stress test runs: MIZAR_STRESS_SECONDS when set (the sanitizer run sets it),
// else `brief` (the release run keeps them short).
double StressSeconds(double brief = 0.25);

} // namespace mizar::test
