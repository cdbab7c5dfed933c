#include "platform/core/sync.h"

#include "platform/core/clock.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace mizar::platform {

Waitable::~Waitable() {
    if (fd_ >= 0) close(fd_);
}

Event::Event(bool manual_reset, bool initially_set, std::string name)
    : Waitable(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), std::move(name)), manual_(manual_reset) {
    if (initially_set) set();
}

void Event::set() {
    // A read empties the whole counter, so sets that pile up still release a single waiter.
    uint64_t one = 1;
    ssize_t r = write(fd_, &one, sizeof one);
    (void)r;
}

void Event::reset() {
    uint64_t value;
    ssize_t r = read(fd_, &value, sizeof value);
    (void)r;
}

bool Event::is_set() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool Event::try_acquire() {
    if (manual_) return is_set();
    uint64_t value;
    return read(fd_, &value, sizeof value) == ssize_t(sizeof value);
}

int Event::wait(uint32_t timeout_ms) { return WaitForAny({this}, timeout_ms); }

WaitableTimer::WaitableTimer(std::string name)
    : Waitable(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), std::move(name)) {}

bool WaitableTimer::set(uint64_t due_us, uint64_t period_us) {
    // A due time of 0 would disarm a timerfd: one nanosecond means "at once".
    itimerspec spec{};
    uint64_t due_ns = due_us == 0 ? 1 : due_us * 1000u;
    spec.it_value.tv_sec = time_t(due_ns / 1000000000u);
    spec.it_value.tv_nsec = long(due_ns % 1000000000u);
    spec.it_interval.tv_sec = time_t(period_us / 1000000u);
    spec.it_interval.tv_nsec = long(period_us % 1000000u) * 1000;
    // Re-arming clears an expiry that nobody consumed yet, as re-setting a waitable timer does.
    uint64_t stale;
    ssize_t r = read(fd_, &stale, sizeof stale);
    (void)r;
    return timerfd_settime(fd_, 0, &spec, nullptr) == 0;
}

void WaitableTimer::cancel() {
    itimerspec spec{};
    timerfd_settime(fd_, 0, &spec, nullptr);
    uint64_t stale;
    ssize_t r = read(fd_, &stale, sizeof stale);
    (void)r;
}

bool WaitableTimer::try_acquire() {
    uint64_t expirations;
    return read(fd_, &expirations, sizeof expirations) == ssize_t(sizeof expirations);
}

int WaitableTimer::wait(uint32_t timeout_ms) { return WaitForAny({this}, timeout_ms); }

int WaitForAny(std::span<Waitable* const> objects, uint32_t timeout_ms) {
    if (objects.empty() || objects.size() > 64) return kWaitFailed;
    pollfd fds[64];
    for (size_t i = 0; i < objects.size(); ++i) fds[i] = pollfd{objects[i]->fd(), POLLIN, 0};
    const uint64_t start = MicrosecondsNow();
    const uint64_t limit_us = uint64_t(timeout_ms) * 1000u;
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms != kInfinite) {
            uint64_t spent = MicrosecondsNow() - start;
            if (spent >= limit_us) {
                wait_ms = 0;
            } else {
                // Round up so that a wait never ends before its time-out.
                wait_ms = int((limit_us - spent + 999) / 1000);
            }
        }
        int n = poll(fds, nfds_t(objects.size()), wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kWaitFailed;
        }
        for (size_t i = 0; n > 0 && i < objects.size(); ++i) {
            if ((fds[i].revents & POLLIN) && objects[i]->try_acquire()) return int(i);
        }
        // Another waiter took the signal, or nothing came: wait again until the time is up.
        if (n == 0 && wait_ms == 0) return kWaitTimeout;
        if (timeout_ms != kInfinite && MicrosecondsNow() - start >= limit_us) return kWaitTimeout;
    }
}

int WaitForAny(std::initializer_list<Waitable*> objects, uint32_t timeout_ms) {
    return WaitForAny(std::span<Waitable* const>(objects.begin(), objects.size()), timeout_ms);
}

} // namespace mizar::platform
