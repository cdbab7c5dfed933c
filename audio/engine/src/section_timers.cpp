/*
 * Measures what share of elapsed time three timers spend inside up to four nestable sections each.
 * The outermost start and end stamp the time and book the span as both busy and total, while the
 * gap between spans goes to total alone. EngineCpuLoad turns the sums into a percentage and swaps
 * banks, so a reading covers the time since the one before.
 */
#include "audio/engine/section_timers.h"

#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

struct TimerState {
    EngineSectionTimer engine, disk, third;
    // Null stands for the default clock, so installing null goes back to it.
    std::atomic<EngineTimeStampFn> stamp{nullptr};
};

TimerState& timers() {
    static TimerState s;
    return s;
}

// Reading a meter ends its timer's measuring period, so a second reader of the same timer would
// shorten the periods the first one sees.
int32_t read_engine() {
    return EngineCpuLoad(EngineTimer());
}
int32_t read_disk() {
    return EngineCpuLoad(DiskTimer());
}
int32_t read_third() {
    return EngineCpuLoad(ThirdTimer());
}

constexpr EngineMeterRecord kMeters[kEngineMeterRecords] = {
    {"Audio", read_engine},
    {"Disk", read_disk},
    {"Other", read_third},
};

} // namespace

EngineSectionTimer& EngineTimer() {
    return timers().engine;
}
EngineSectionTimer& DiskTimer() {
    return timers().disk;
}
EngineSectionTimer& ThirdTimer() {
    return timers().third;
}

uint64_t EngineTimeStampDefault() {
    return uint64_t(platform::TickCount());
}

void EngineTimeStampInstall(EngineTimeStampFn fn) {
    timers().stamp.store(fn, std::memory_order_release);
}

uint64_t EngineTimeStamp() {
    const EngineTimeStampFn fn = timers().stamp.load(std::memory_order_acquire);
    return fn != nullptr ? fn() : EngineTimeStampDefault();
}

void EngineSectionTimerStart(EngineSectionTimer& t, int section) {
    if (section < 0 || section > 3) return;
    // Each section owns one byte of the nesting word: section 2 adds 0x10000.
    const uint32_t one = 1u << (8 * section);
    uint32_t word = t.nesting.load(std::memory_order_relaxed);
    // A counter at 255 stays there rather than carry into the next section's byte.
    do {
        if (((word >> (8 * section)) & 0xff) == 0xff) return;
    } while (!t.nesting.compare_exchange_weak(word, word + one, std::memory_order_acq_rel));
    // After the exchange word still holds the value before the add, so only an entry that finds
    // all four sections empty starts a span. Overlapping disk reads therefore count as one busy
    // span.
    if (word != 0) return;
    const uint64_t now = EngineTimeStamp();
    const uint64_t last = t.end.load(std::memory_order_relaxed);
    EngineSectionTimer::Bank& b = t.banks[t.bank.load(std::memory_order_relaxed) & 1];
    // The idle gap since the last end belongs to total only. An end of 0 means no span has
    // finished yet, so the time before the first one is not counted.
    if (last != 0 && now > last) b.total.fetch_add(now - last, std::memory_order_relaxed);
    t.start.store(now, std::memory_order_relaxed);
}

void EngineSectionTimerEnd(EngineSectionTimer& t, int section) {
    if (section < 0 || section > 3) return;
    const uint32_t one = 1u << (8 * section);
    uint32_t word = t.nesting.load(std::memory_order_relaxed);
    // Leaving a section that was not entered would borrow from the next section's byte.
    do {
        if (((word >> (8 * section)) & 0xff) == 0) return;
    } while (!t.nesting.compare_exchange_weak(word, word - one, std::memory_order_acq_rel));
    // Other sections or outer levels are still open, so the span goes on.
    if (word - one != 0) return;
    const uint64_t now = EngineTimeStamp();
    const uint64_t began = t.start.load(std::memory_order_relaxed);
    EngineSectionTimer::Bank& b = t.banks[t.bank.load(std::memory_order_relaxed) & 1];
    if (now > began) {
        b.busy.fetch_add(now - began, std::memory_order_relaxed);
        b.total.fetch_add(now - began, std::memory_order_relaxed);
    }
    t.end.store(now, std::memory_order_relaxed);
}

void EngineSectionTimerClearSums(EngineSectionTimer& t) {
    for (EngineSectionTimer::Bank& b : t.banks) {
        b.total.store(0, std::memory_order_relaxed);
        b.busy.store(0, std::memory_order_relaxed);
    }
}

// An end whose start came before the reset finds a count of 0 and books nothing, unless its
// section has been entered again.
void EngineSectionTimerReset(EngineSectionTimer& t) {
    t.nesting.store(0, std::memory_order_relaxed);
    t.bank.store(0, std::memory_order_relaxed);
    t.start.store(0, std::memory_order_relaxed);
    t.end.store(0, std::memory_order_relaxed);
    EngineSectionTimerClearSums(t);
}

int32_t EngineCpuLoad(EngineSectionTimer& t) {
    const int32_t current = t.bank.load(std::memory_order_relaxed) & 1;
    EngineSectionTimer::Bank& left = t.banks[current];
    EngineSectionTimer::Bank& next = t.banks[current ^ 1];
    // The spare bank is zeroed before it becomes current, so new spans add to empty sums. A span
    // open across the swap goes whole to the bank that is current when it ends.
    next.total.store(0, std::memory_order_relaxed);
    next.busy.store(0, std::memory_order_relaxed);
    t.bank.store(current ^ 1, std::memory_order_release);
    const uint64_t busy = left.busy.load(std::memory_order_relaxed);
    const uint64_t total = left.total.load(std::memory_order_relaxed);
    // Keeps the division from meeting a total of 0. Otherwise busy 30 of total 120 gives 25.
    if (busy == 0 || total == 0) return 0;
    return int32_t(busy * 100 / total);
}

const EngineMeterRecord* EngineMeterTable() {
    return kMeters;
}

} // namespace mizar::audio
