#pragma once
// Threads with the priority levels of the original platform. Raised levels use SCHED_FIFO where
// the system permits it and a lower nice value otherwise; a priority that cannot be had is never
// an error, the thread runs at normal priority.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace mizar::platform {

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

struct ThreadOptions {
    std::string name;                              // shown by the system (first 15 characters)
    ThreadPriority priority = ThreadPriority::Normal;
    size_t stack_size = 0;                         // 0: the system's default
    bool suspended = false;                        // created waiting for resume()
};

class Thread {
public:
    Thread() = default;
    ~Thread(); // joins a thread still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread. False when the system refuses the thread.
    bool start(std::function<void()> body, ThreadOptions options = {});
    // Lets a thread created suspended run. Harmless on a running thread.
    void resume();
    void join();
    bool joinable() const { return state_ != nullptr; }
    // The priority the thread actually got (Normal when the raised one was refused).
    ThreadPriority effective_priority() const;

    struct State; // shared with the running thread

private:
    std::shared_ptr<State> state_;
};

// Applies a priority to the calling thread; answers the priority it got.
ThreadPriority SetCurrentThreadPriority(ThreadPriority priority);
// One step up or down from a level (clamped to the ends).
ThreadPriority StepPriority(ThreadPriority priority, int steps);

// Stacks of fewer bytes than this are raised to it: small stacks of the original platform are too
// small for 64-bit frames and the C library.
constexpr size_t kMinThreadStack = 256 * 1024;

} // namespace mizar::platform
