#pragma once
// Kernel-style synchronisation objects: auto- and manual-reset events, waitable timers and
// waiting on several of them with a time-out, plus recursive critical sections. Events and timers
// are file descriptors (eventfd, timerfd) so that one poll waits for any of them.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>

namespace mizar::platform {

// Answers of the wait functions: the index of the signalled object, or one of these.
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    // Takes the signal when the object is signalled: consumes it for auto-reset objects. Answers
    // false when another waiter took it first. Does not block.
    virtual bool try_acquire() = 0;

protected:
    Waitable(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

class Event final : public Waitable {
public:
    // A manual-reset event stays signalled until reset; an auto-reset event releases one waiter.
    Event(bool manual_reset, bool initially_set, std::string name = {});
    void set();
    void reset();
    bool is_set() const;
    bool manual_reset() const { return manual_; }
    bool try_acquire() override;
    // Waits up to `timeout_ms` (kInfinite for ever): 0 when signalled, kWaitTimeout otherwise.
    int wait(uint32_t timeout_ms = kInfinite);

private:
    bool manual_;
};

// An auto-reset waitable timer: it becomes signalled when its due time passes and is re-armed by
// set() (one-shot) or by itself every `period` (periodic). A wait on it consumes the signal.
class WaitableTimer final : public Waitable {
public:
    explicit WaitableTimer(std::string name = {});
    // Due `due_us` microseconds from now (0: at once); period_us 0 for a one-shot timer.
    bool set(uint64_t due_us, uint64_t period_us = 0);
    void cancel();
    bool try_acquire() override;
    int wait(uint32_t timeout_ms = kInfinite);
};

// Waits until one of the objects is signalled and takes its signal (the lowest index first when
// several are). Answers its index, kWaitTimeout after `timeout_ms`, or kWaitFailed.
int WaitForAny(std::span<Waitable* const> objects, uint32_t timeout_ms);
int WaitForAny(std::initializer_list<Waitable*> objects, uint32_t timeout_ms);

// A recursive lock, as a Windows critical section: the owning thread may enter again.
class CriticalSection {
public:
    void enter() { mutex_.lock(); }
    bool try_enter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }
    void lock() { enter(); }
    void unlock() { leave(); }
    bool try_lock() { return try_enter(); }

private:
    std::recursive_mutex mutex_;
};

class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~CriticalSectionGuard() { cs_.leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& cs_;
};

} // namespace mizar::platform
