#pragma once
// Section timers of the engine's threads for the performance display. A timer counts how long at
// least one of its four sections is entered (busy) against the time that passed (total), into
// one of two banks; reading the load switches banks, so each reading covers the time since the
// previous one. Sections nest: four 8-bit counters read together as one word. Any thread.
#include <atomic>
#include <cstdint>

namespace mizar::audio {

struct EngineSectionTimer {
    std::atomic<uint64_t> start{0}, end{0}; // time stamps of the last entry and exit
    struct Bank {
        std::atomic<uint64_t> total{0}, busy{0};
    };
    Bank banks[2];
    std::atomic<uint32_t> nesting{0}; // counter of section s in byte s
    std::atomic<int32_t> bank{0};
};

// The engine timer (sections 0-2 the lane tasks, 3 the block), the disk timer (section 1 the
// queued disk requests) and a third timer that only its reset and its reader use.
EngineSectionTimer& EngineTimer();
EngineSectionTimer& DiskTimer();
EngineSectionTimer& ThirdTimer();

// Time stamps of the timers: the default is the coarse millisecond tick in the low word.
using EngineTimeStampFn = uint64_t (*)();
uint64_t EngineTimeStampDefault();
// Installs another routine (null: the default again).
void EngineTimeStampInstall(EngineTimeStampFn fn);
uint64_t EngineTimeStamp();

// Enters section 0-3; the first entry into an idle timer takes the start stamp.
void EngineSectionTimerStart(EngineSectionTimer& timer, int section);
// Leaves it; when the whole nesting word reaches 0 the end stamp is taken and the busy time
// booked. Leaving a section that was not entered changes nothing.
void EngineSectionTimerEnd(EngineSectionTimer& timer, int section);
// Clears the nesting word, the bank and both banks' sums.
void EngineSectionTimerReset(EngineSectionTimer& timer);
// Clears both banks' sums only.
void EngineSectionTimerClearSums(EngineSectionTimer& timer);
// Load in percent of the current bank (0 when nothing was busy); switches to the other bank
// after clearing it.
int32_t EngineCpuLoad(EngineSectionTimer& timer);

// The performance display's meter records: a name and the reader of each timer.
struct EngineMeterRecord {
    const char* name;
    int32_t (*read)();
};
constexpr int kEngineMeterRecords = 3;
const EngineMeterRecord* EngineMeterTable();

} // namespace mizar::audio
