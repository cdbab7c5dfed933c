#pragma once
// The engine's worker threads: the disk thread (event "RWEvent") serves file reads and writes,
// the deferred-task thread ("DTEvent") runs queued work, the "ReWire Timer" thread polls the
// ReWire link. Work reaches them through rings of 32 batch slots without an operating-system
// lock: any thread (the block thread, the lanes on the deferred-task thread, the disk thread's
// completions) may queue and publish, each gathering its own batch until it publishes. The GUI
// thread reads and writes through the disk thread on the synchronous path ("SyncIO"). Engine files use a page-aligned 256 KB transfer buffer and
// sector-aligned transfers. All state here is process-wide.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/sync.h"
#include "platform/core/thread.h"

namespace mizar::audio {

constexpr int kEngineRingSlots = 32;
constexpr int32_t kTransferBufferBytes = 0x40000; // 262,144
constexpr int32_t kEngineThreadStack = 20480;
constexpr int32_t kEngineTag = 33;
constexpr int kNoFile = -1;

// Status of a request: pending, done, or an error (a positive system error number, -1 for a
// request without a file, -39 end of file).
constexpr int32_t kRequestPending = 1;
constexpr int32_t kRequestDone = 0;
constexpr int32_t kRequestNoFile = -1;
constexpr int32_t kRequestEndOfFile = -39;

// The one-sector write cache of a file opened for writing, and its true length (files of
// unbuffered writes grow in whole sectors and are cut back to this length at close).
struct SectorCache {
    int64_t position = 0; // the cached sector's file position
    int32_t count = 0;    // valid bytes from its start
    int32_t sector_size = 512;
    uint8_t* buffer = nullptr; // one sector; only for files opened for writing
    int64_t true_length = 0;
};

struct DiskRequest;
using DiskCompletion = void (*)(DiskRequest*);

// One read or write; the caller owns the record and its buffer and must not touch the buffer
// while the status is pending.
struct DiskRequest {
    DiskRequest* link = nullptr;
    DiskCompletion completion = nullptr;
    void* buffer = nullptr;
    int32_t length = 0;
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> status{0};
    int16_t operation = 0; // 1 write, 0 read
    int file = kNoFile;
    int32_t tag = kEngineTag;
    int64_t position = 0;
    SectorCache* cache = nullptr; // writes only
    intptr_t user = 0;            // the owner's word, untouched by the disk thread
};

struct DeferredTask {
    DeferredTask* link = nullptr;
    void (*routine)(intptr_t) = nullptr;
    intptr_t argument = 0;
};

// One worker: run state 1 running, 0 stopped, -1 stop requested.
struct EngineThread {
    std::unique_ptr<platform::Thread> thread;
    std::unique_ptr<platform::Event> event;
    platform::ThreadPriority priority = platform::ThreadPriority::Normal;
    std::atomic<int> run_state{0};
};

EngineThread& DiskIoThread();
EngineThread& DeferredTaskThread();
EngineThread& ReWireTimerThread();

bool EngineThreadStart(EngineThread& record, std::function<void(EngineThread&)> routine,
                       const char* event_name);
bool EngineThreadWaitState(EngineThread& record, int state);
void EngineThreadStop(EngineThread& record);
void EngineThreadSignal(EngineThread& record);

// Producer side, from any thread: a request or task joins the calling thread's pending batch
// and goes out with that thread's next publish. A record must not be queued again before it
// ran (its owner keeps a queued mark).
int32_t DiskRequestQueueRead(DiskRequest* request);
int32_t DiskRequestQueueWrite(DiskRequest* request);
// Moves the pending batch into the ring and wakes the disk thread: 0, or -1 when the ring is
// full. Requests that did not fit stay pending and go with the next publish.
int32_t DiskRequestsPublish();
// Disk thread only (a completion): queues a read behind the requests the disk thread holds,
// without the ring, so a completion never competes with the ring's one publisher.
int32_t DiskRequestQueueReadHere(DiskRequest* request);
int32_t DeferredTaskQueue(DeferredTask* task);
int32_t DeferredTasksPublish();

// The synchronous path: answers the final status. Never returns while the disk thread may still
// write into the caller's buffer; a request the disk thread never took is withdrawn after
// 10,000 ms and answers pending (1).
int32_t DiskReadSync(DiskRequest* request);
int32_t DiskWriteSync(DiskRequest* request);
int32_t DiskRequestSync(DiskRequest* request);
// The synchronous path's limits: the wait on "SyncIO" (5000 ms) and the whole request (10,000 ms).
void EngineSyncTimeouts(uint32_t wait_ms, uint32_t poll_ms);

// One step of each worker (exposed so tests can run them on a stopped worker).
int DiskServeOne();
int DeferredTaskRunOne();
void DiskQueueDrainWait();
void DeferredTasksDrainWait();

// Sector-aligned transfers through the transfer buffer (or plain ones without it).
int32_t DiskReadAligned(int file, void* buffer, int64_t position, int32_t length, int32_t* done);
int32_t DiskWriteAligned(int file, const void* buffer, int64_t position, int32_t length, int32_t* done,
                         SectorCache* cache);

// Coarse ticks of 16 ms; busy-waits (sleeping 1 ms steps) for n of them.
uint32_t EngineTickCount();
void EngineSleepTicks(uint32_t n, uint32_t* deadline);

bool SyncIoPrepare();
bool EngineWorkersStart();
void EngineWorkersStop();
// The poll answers whether the ReWire link has work: then it runs again after 50 ms, else only
// when kicked.
void ReWireTimerStart(int flag, std::function<bool()> poll);
void ReWireTimerKick();
void ReWireTimerStop();

// The transfer buffer (null while absent) and the program-wide sector size.
uint8_t* EngineTransferBuffer();
int32_t EngineSectorSize();
void EngineRaiseSectorSize(int32_t bytes);
void EngineResetSectorSize(); // back to 512 (tests)

// Counts of system transfers, for diagnostics and tests: calls and the last call's range.
struct DiskTransferStats {
    std::atomic<int64_t> reads{0}, writes{0};
    std::atomic<int64_t> last_read_position{0}, last_read_length{0};
    std::atomic<int64_t> last_write_position{0}, last_write_length{0};
};
DiskTransferStats& EngineDiskStats();

// Disk transfer sizes of an engine: four lane transfer sizes and the disk-buffer length.
// `larger_buffer`: bit 1 of settings byte 0; `transfer_setting` the preference (1..3).
void EngineBufferSizes(int32_t block, int32_t sizes[4], int32_t* total, bool larger_buffer,
                       int transfer_setting);
int64_t EngineMemoryEstimate(int32_t a, int32_t b, const uint8_t* settings, int transfer_setting);

} // namespace mizar::audio
