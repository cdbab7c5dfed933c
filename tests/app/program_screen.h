#pragma once
// The fixture of the tests that drive the staged program on the virtual X server.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace mizar::test {

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The ids of the visible windows found by an xdotool search with these arguments, oldest first.
// xdotool ends at an X error when a window goes away during its search, with the error on its
// standard error and no ids: such a search is asked again (a test that read its empty answer as
// "no window" failed under load).
inline std::vector<std::string> SearchWindows(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"sh", "-c", "exec xdotool search \"$@\" 2>&1", "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> ids;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::istringstream lines(RunChild(argv).out);
        ids.clear();
        bool failed = false;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                ids.push_back(line);
            else if (line.find("X Error") != std::string::npos)
                failed = true;
        }
        if (!failed) break;
    }
    return ids;
}

// The ids of the visible windows whose names match `pattern`, oldest first.
inline std::vector<std::string> VisibleWindows(const std::string& pattern) {
    return SearchWindows({"--onlyvisible", "--name", pattern});
}

// The geometry of the window with this id.
inline WindowRect WindowGeometry(const std::string& id) {
    WindowRect r;
    std::istringstream fields(RunChild({"xdotool", "getwindowgeometry", "--shell", id}).out);
    for (std::string field; std::getline(fields, field);) {
        const auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = field.substr(0, eq);
        const int value = std::atoi(field.c_str() + eq + 1);
        if (key == "X") r.x = value;
        if (key == "Y") r.y = value;
        if (key == "WIDTH") r.w = value;
        if (key == "HEIGHT") r.h = value;
    }
    return r;
}

inline void Click(int x, int y) {
    RunChild({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// Keys typed one after the other, 60 ms apart, so a busy program reads each.
inline void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    RunChild(argv);
}

// Skipped off the virtual X server; the program's home, runtime, picture and file folders are
// private to the test, and a program the test lost is killed at its end.
class ProgramScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    TempDir home_, runtime_, dir_, shots_;
    pid_t pid_ = -1;
};

// xdotool with these arguments: what it printed, without the trailing newline.
inline std::string Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = RunChild(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The window's picture as xwd dumps it; empty when it could not be taken.
inline std::string WindowPicture(const std::string& window) {
    const ChildResult dump = RunChild({"xwd", "-silent", "-id", window});
    return dump.status == 0 ? dump.out : std::string();
}

// The staged program started on a file with the "Null" audio device, its MIDI output captured
// in `dir_`'s "capture.mid", alerts answered with their first button, and driven in its frame:
// keys, clicks and drags at points of the frame, each followed until the frame's picture is still.
class StagedProgramScreen : public ProgramScreen {
protected:
    static constexpr int kPatience = 60000;

    void Start(const std::string& file) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            setenv("MIZAR_HOME", home_.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("MIZAR_MIDI_CAPTURE", dir_.file("capture.mid").c_str(), 1);
            setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
            setenv("MIZAR_ALERT_ANSWERS", "1,1,1,1", 1);
            setenv("MIZAR_QUIT_AFTER_MS", "300000", 1);
            setenv("MIZAR_SCREENSHOT_DIR", shots_.path().c_str(), 1);
            if (FILE* err = std::fopen(dir_.file("err.txt").c_str(), "w")) dup2(fileno(err), 2);
            const std::string program = TestBinaryDir() + "/stage/mizar-obsidian";
            execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string Log() {
        std::ifstream in(dir_.file("err.txt"));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The frame, the one visible window of the program's name, the same on two looks.
    bool WaitFrame() {
        std::string seen;
        return WaitUntil(kPatience, 100, [&] {
            if (!std::filesystem::exists(shots_.file("frame.png"))) return false;
            std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", "^Mizar Obsidian"}));
            std::vector<std::string> found;
            for (std::string id; std::getline(ids, id);)
                found.push_back(id);
            const std::string now = found.size() == 1 ? found[0] : std::string();
            const bool same = !now.empty() && now == seen;
            seen = now;
            frame_ = now;
            return same;
        });
    }
    void Settle() {
        std::string last;
        WaitUntil(kPatience, 250, [&] {
            const std::string now = WindowPicture(frame_);
            const bool same = !now.empty() && now == last;
            last = now;
            return same;
        });
    }
    // Keys to the frame (or, with `focus_frame_` off, to the focused window); a modifier stays
    // held until the program has taken the key.
    void Keys(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            if (focus_frame_) Xdo({"windowfocus", "--sync", frame_});
            const size_t plus = k.rfind('+');
            const std::string held = plus == std::string::npos ? std::string() : k.substr(0, plus);
            if (!held.empty()) Xdo({"keydown", held});
            Xdo({"key", k.substr(plus == std::string::npos ? 0 : plus + 1)});
            platform::SleepMilliseconds(300);
            Settle();
            if (!held.empty()) Xdo({"keyup", held});
        }
    }
    // A key to the frame without waiting for a still picture: Play, after which the song position
    // line moves until Stop.
    void Tap(const std::string& key) {
        Xdo({"windowfocus", "--sync", frame_});
        Xdo({"key", key});
    }
    void Origin(int* x, int* y) {
        std::istringstream lines(Xdo({"getwindowgeometry", "--shell", frame_}));
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("X=", 0) == 0) *x = std::atoi(l.c_str() + 2);
            if (l.rfind("Y=", 0) == 0) *y = std::atoi(l.c_str() + 2);
        }
    }
    void Click(int x, int y, int clicks = 1) {
        int fx = 0, fy = 0;
        Origin(&fx, &fy);
        Xdo({"mousemove", std::to_string(fx + x), std::to_string(fy + y), "click", "--repeat",
             std::to_string(clicks), "--delay", "80", "1"});
        platform::SleepMilliseconds(300);
        Settle();
    }
    void Drag(int x0, int y0, int x1, int y1) {
        int fx = 0, fy = 0;
        Origin(&fx, &fy);
        Xdo({"mousemove", std::to_string(fx + x0), std::to_string(fy + y0), "mousedown", "1"});
        platform::SleepMilliseconds(200);
        Xdo({"mousemove", std::to_string(fx + (x0 + x1) / 2), std::to_string(fy + (y0 + y1) / 2)});
        platform::SleepMilliseconds(200);
        Xdo({"mousemove", std::to_string(fx + x1), std::to_string(fy + y1), "mouseup", "1"});
        platform::SleepMilliseconds(300);
        Settle();
    }
    void Shoot(const std::string& name) {
        const std::string folder = TestBinaryDir() + "/test-output";
        std::filesystem::create_directories(folder);
        RunChild({"sh", "-c",
                  "xwd -silent -id " + frame_ + " | xwdtopnm > '" + folder + "/" + name + "' 2>/dev/null"});
    }
    // SIGTERM, and the program's exit status once it ended (-2 when it was killed).
    int End() {
        kill(pid_, SIGTERM);
        int status = 0;
        if (!WaitUntil(kPatience, 50, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::string frame_;
    bool focus_frame_ = true;
};

// Runs the tests of this executable that match `filter` (the StagedProgramScreen tests of one
// file) on a virtual X server of `screen` ("1280x900x24"); skipped where Xvfb, the X tools or
// python3-mido are missing.
inline void RunStagedScreenTests(const std::string& filter, const std::string& screen) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm"})
        if (RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (RunChild({"/usr/bin/python3", "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const ChildResult run = RunSelfOnVirtualScreen(filter, screen, {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}

} // namespace mizar::test
