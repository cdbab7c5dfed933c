/*
 * Runs a function on a POSIX thread with a chosen priority, stack size and optional suspended
 * start. The Thread object and the running thread share one State; the new thread sets its name
 * and priority first, then waits there until it is released. join releases it if necessary, waits
 * for its end and drops the State, after which start can be used again. The destructor joins too,
 * so it blocks until the body returns.
 */
#include "platform/core/thread.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mizar::platform {

struct Thread::State {
    std::function<void()> body;
    ThreadOptions options;
    // Guards released and cancelled, which both threads use.
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    bool cancelled = false; // joined before it was ever resumed: the body never runs
    // Atomic because the new thread writes it while others may read it; it stays Normal until the
    // priority has been applied.
    std::atomic<ThreadPriority> effective{ThreadPriority::Normal};
    pthread_t handle{};
    bool joined = false;
};

namespace {

// 0 means no real-time class, which sends SetCurrentThreadPriority to the nice value.
int fifo_priority(ThreadPriority p) {
    switch (p) {
    case ThreadPriority::TimeCritical: return 80;
    case ThreadPriority::Highest: return 60;
    default: return 0;
    }
}

int nice_value(ThreadPriority p) {
    switch (p) {
    case ThreadPriority::Idle: return 19;
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::BelowNormal: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::Highest: return -10;
    case ThreadPriority::TimeCritical: return -15;
    }
    return 0;
}

void* thread_main(void* arg) {
    // pthread_create passes a single pointer, so the shared pointer travels in a heap copy that
    // this thread takes over and deletes.
    auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
    std::shared_ptr<Thread::State> state = *holder;
    delete holder;
    // Linux allows 15 characters and a closing zero; a longer name would be refused.
    if (!state->options.name.empty()) pthread_setname_np(pthread_self(), state->options.name.substr(0, 15).c_str());
    state->effective = SetCurrentThreadPriority(state->options.priority);
    {
        std::unique_lock guard(state->lock);
        // The condition covers a resume that came before this wait, as well as wake-ups without
        // cause.
        state->cv.wait(guard, [&] { return state->released; });
        if (state->cancelled) return nullptr;
    }
    state->body();
    return nullptr;
}

} // namespace

ThreadPriority SetCurrentThreadPriority(ThreadPriority priority) {
    // Linux keeps nice values per thread, so setpriority with the thread id leaves the other
    // threads alone.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    if (int fifo = fifo_priority(priority)) {
        sched_param sp{};
        sp.sched_priority = fifo;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0) return priority;
    } else {
        // Leave a real-time class that an earlier call may have set.
        sched_param sp{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &sp);
    }
    if (setpriority(PRIO_PROCESS, id_t(tid), nice_value(priority)) == 0) return priority;
    // Raising needs a privilege we may lack: settle for normal.
    if (nice_value(priority) < 0) setpriority(PRIO_PROCESS, id_t(tid), 0);
    // Returns what was reached. TimeCritical without the privilege has FIFO 80 and then nice -15
    // refused, falls to nice 0 and reports Normal.
    return nice_value(priority) < 0 ? ThreadPriority::Normal : priority;
}

// Steps beyond either end stop there: TimeCritical plus 1 stays TimeCritical.
ThreadPriority StepPriority(ThreadPriority priority, int steps) {
    int v = int(priority) + steps;
    if (v < int(ThreadPriority::Idle)) v = int(ThreadPriority::Idle);
    if (v > int(ThreadPriority::TimeCritical)) v = int(ThreadPriority::TimeCritical);
    return ThreadPriority(v);
}

bool Thread::start(std::function<void()> body, ThreadOptions options) {
    if (state_) return false;
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    state->options = std::move(options);
    // Set before the thread exists, so no lock is needed.
    state->released = !state->options.suspended;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (state->options.stack_size != 0) {
        // Small requests are raised to the minimum; 0 keeps the system default.
        size_t stack = state->options.stack_size < kMinThreadStack ? kMinThreadStack : state->options.stack_size;
        pthread_attr_setstacksize(&attr, stack);
    }
    auto* holder = new std::shared_ptr<State>(state);
    int rc = pthread_create(&state->handle, &attr, thread_main, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was made to take over the holder, so it is freed here.
        delete holder;
        return false;
    }
    state_ = std::move(state);
    return true;
}

void Thread::resume() {
    if (!state_) return;
    {
        // Changing the flag under the lock keeps the wake-up from falling between the waiter's
        // test and its sleep.
        std::lock_guard guard(state_->lock);
        state_->released = true;
    }
    state_->cv.notify_all();
}

void Thread::join() {
    // A thread still suspended is ended without running its body.
    if (!state_) return;
    if (!state_->joined) {
        {
            std::lock_guard guard(state_->lock);
            // Only a thread not yet released is cancelled; a released one runs its body to the
            // end.
            if (!state_->released) state_->cancelled = true;
            state_->released = true;
        }
        state_->cv.notify_all();
        pthread_join(state_->handle, nullptr);
        state_->joined = true;
    }
    state_.reset();
}

ThreadPriority Thread::effective_priority() const {
    return state_ ? state_->effective.load() : ThreadPriority::Normal;
}

Thread::~Thread() { join(); }

} // namespace mizar::platform
