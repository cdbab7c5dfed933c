#pragma once
// Waiting on a started copy of the staged program, shared by the tests that run it whole.

#include "app/startup.h"
#include "platform/core/clock.h"
#include "platform/core/instance_lock.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace mizar::test {

// Waits until the program listens beside its instance lock in `runtime_dir`: its main loop runs.
inline bool WaitProgramRunning(const std::string& runtime_dir) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string old_runtime = old ? old : "";
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    bool running = false;
    for (int i = 0; i < 600 && !running; ++i) {
        running = platform::InstanceLock::SendToRunning(app::kInstanceLockName, "");
        if (!running) platform::SleepMilliseconds(50);
    }
    if (old_runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
    return running;
}

// The child's exit code (-2 when a signal ended it), or -1 when it did not end within the time;
// `pid` becomes -1 once the child is reaped.
inline int WaitProgramExit(pid_t& pid, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        platform::SleepMilliseconds(20);
    }
    return -1;
}

} // namespace mizar::test
