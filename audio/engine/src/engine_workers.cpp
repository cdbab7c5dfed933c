/*
 * Moves disk requests and deferred tasks from producing threads to two worker threads, and carries
 * out the disk transfers. A producer queues items into its own thread's batch and then publishes
 * it; the signalled worker moves published batches to its active list and serves one item per
 * call. Synchronous requests bypass the ring through one shared slot, and run on the caller's
 * thread when the disk thread is not running. The state is the static object behind workers(),
 * including one transfer buffer. EngineWorkersStart sets up threaded service, and
 * EngineWorkersStop waits a limited time for the queues to drain before it stops the threads.
 */
#include "audio/engine/engine_workers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

constexpr uint32_t kThreadWaitMs = 5000;
constexpr uint32_t kSyncPollMs = 10000;

// A ring of batch heads with several producers and one consumer. Each producing thread
// gathers its own pending batch; publishing claims a slot by moving the write counter, fills
// it, then marks it filled through the slot's sequence word, so the consumer takes only whole
// batches and no producer waits for another. The counters run freely, so all 32 slots can
// hold a batch.
template <typename T> struct BatchRing {
    struct Slot {
        std::atomic<uint32_t> sequence{0}; // position + 1 when filled, position + 32 when free
        T* head = nullptr;
    };
    struct Pending {
        T* head = nullptr;
        T* tail = nullptr;
    };
    Slot slots[kEngineRingSlots];
    std::atomic<uint32_t> written{0}; // slots claimed by producers
    std::atomic<uint32_t> read{0};    // consumer side
    // There is one batch per thread for each T, not per ring object: two rings of the same item
    // type would share it.
    static thread_local Pending pending; // the calling thread's batch not yet published
    T* active_head = nullptr; // consumer side
    T* active_tail = nullptr;
    // Atomic because the drain waits read it from other threads, while the list pointers belong to
    // the consumer alone.
    std::atomic<int> active_count{0};

    BatchRing() {
        // Slot i starts free for position i, so the first 32 publishes find a sequence equal to
        // their position.
        for (uint32_t i = 0; i < uint32_t(kEngineRingSlots); ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    void append_pending(T* item) {
        Pending& p = pending;
        item->link = nullptr;
        if (p.tail)
            p.tail->link = item;
        else
            p.head = item;
        p.tail = item;
    }
    // Returns -1 when the ring is full and leaves the batch pending, so a later publish from the
    // same thread sends it together with whatever was appended since.
    int32_t publish() {
        Pending& p = pending;
        if (!p.head) return 0;
        uint32_t w = written.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[w % kEngineRingSlots];
            // The signed difference stays right when the counters wrap. With w = 32, slot 0 holds
            // 1 while batch 0 is still in it (1 - 32 = -31, full) and 32 once it has been taken
            // (0, free).
            const int32_t diff = int32_t(slot.sequence.load(std::memory_order_acquire) - w);
            if (diff < 0) return -1; // the slot still holds a batch of 32 publishes ago: full
            if (diff > 0) {
                w = written.load(std::memory_order_relaxed); // another producer took it
                continue;
            }
            // A failed exchange reloads w, so the loop has to look up the slot again before it
            // tries the new position.
            if (written.compare_exchange_weak(w, w + 1, std::memory_order_relaxed)) {
                slot.head = p.head;
                // The release store pairs with the acquire load in take_published: it makes head
                // and the item links visible, so it must come after head is written.
                slot.sequence.store(w + 1, std::memory_order_release);
                p.head = p.tail = nullptr;
                return 0;
            }
        }
    }
    // Consumer thread only. It stops at the first slot not yet filled even if later ones are,
    // which keeps batches in the order their slots were claimed.
    void take_published() {
        uint32_t r = read.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[r % kEngineRingSlots];
            if (slot.sequence.load(std::memory_order_acquire) != r + 1) break; // empty, or still being filled
            // The batch is counted as active before the slot is given back, so a drain wait
            // never sees the ring empty while it moves.
            for (T* item = slot.head; item;) {
                T* next = item->link;
                item->link = nullptr;
                if (active_tail)
                    active_tail->link = item;
                else
                    active_head = item;
                active_tail = item;
                active_count.fetch_add(1, std::memory_order_relaxed);
                item = next;
            }
            slot.sequence.store(r + uint32_t(kEngineRingSlots), std::memory_order_release);
            read.store(++r, std::memory_order_release);
        }
    }
    T* pop_active() {
        T* item = active_head;
        if (!item) return nullptr;
        active_head = item->link;
        if (!active_head) active_tail = nullptr;
        item->link = nullptr;
        active_count.fetch_sub(1, std::memory_order_relaxed);
        return item;
    }
    // Puts an item ahead of the whole active list; this is how a synchronous request overtakes
    // queued ones.
    void push_front(T* item) {
        item->link = active_head;
        active_head = item;
        if (!active_tail) active_tail = item;
        active_count.fetch_add(1, std::memory_order_relaxed);
    }
    // The read counter is loaded before active_count: seeing a batch as read also makes its
    // earlier additions to active_count visible. Batches still pending in a producer thread are
    // not seen.
    bool empty() const {
        return read.load(std::memory_order_acquire) == written.load(std::memory_order_acquire) &&
               active_count.load(std::memory_order_acquire) == 0;
    }
};

template <typename T> thread_local typename BatchRing<T>::Pending BatchRing<T>::pending;

struct WorkerState {
    EngineThread disk, deferred, rewire;
    BatchRing<DiskRequest> disk_ring;
    BatchRing<DeferredTask> deferred_ring;
    // While this is null, transfers go straight between the file and the caller's buffer, without
    // sector rounding.
    uint8_t* transfer = nullptr;
    std::unique_ptr<platform::Event> sync_event;
    std::mutex sync_mutex; // one synchronous request at a time
    // Static storage keeps the pointer given to the disk thread valid, and sync_mutex guards its
    // reuse.
    DiskRequest sync_copy; // the one synchronous request
    std::atomic<DiskRequest*> sync_pending{nullptr};
    std::atomic<int32_t> sector_size{512};
    uint32_t sync_wait_ms = kThreadWaitMs;
    uint32_t sync_poll_ms = kSyncPollMs;
    DiskTransferStats stats;
    std::vector<std::unique_ptr<platform::Thread>> abandoned; // threads that did not stop in time
};

WorkerState& workers() {
    static WorkerState s;
    return s;
}

// Call it straight after the failing call, before anything else can change errno. EIO stands in
// when errno holds no error, so a failure is not reported as 0.
int32_t errno_status() {
    return errno > 0 ? int32_t(errno) : int32_t(EIO);
}

// A file opened for unbuffered transfers that refuses one falls back to buffered transfers.
bool drop_direct_io(int file) {
    // Answers true only if the flag was set and is now cleared. The callers retry on EINVAL only
    // then, so a refusal with another cause cannot loop forever. The change sticks to the open
    // file, so later transfers are buffered too.
    int flags = fcntl(file, F_GETFL);
    if (flags < 0 || !(flags & O_DIRECT)) return false;
    return fcntl(file, F_SETFL, flags & ~O_DIRECT) == 0;
}

// May return fewer bytes than asked; callers take 0 as the end of the file. The statistics count
// one read per call, however many retries it needs.
ssize_t sys_pread(int file, void* buf, size_t len, int64_t pos) {
    DiskTransferStats& st = workers().stats;
    st.reads.fetch_add(1);
    st.last_read_position.store(pos);
    st.last_read_length.store(int64_t(len));
    for (;;) {
        ssize_t n = pread(file, buf, len, off_t(pos));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EINVAL && drop_direct_io(file)) continue;
        return -1;
    }
}

// Unlike sys_pread, it repeats after a partial write until all bytes are out. On -1 some of them
// may already be in the file.
ssize_t sys_pwrite(int file, const void* buf, size_t len, int64_t pos) {
    DiskTransferStats& st = workers().stats;
    st.writes.fetch_add(1);
    st.last_write_position.store(pos);
    st.last_write_length.store(int64_t(len));
    size_t total = 0;
    while (total < len) {
        ssize_t n =
            pwrite(file, static_cast<const uint8_t*>(buf) + total, len - total, off_t(pos) + off_t(total));
        if (n > 0) {
            total += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && drop_direct_io(file)) continue;
        return -1;
    }
    return ssize_t(total);
}

// Reads the sector at `start` into `dst` (zero-filled beyond the end of the file).
int32_t read_sector(int file, uint8_t* dst, int64_t start, int32_t sector) {
    // Cleared first because a short read near the end of the file leaves the rest of the sector
    // untouched, and callers write these bytes back.
    std::memset(dst, 0, size_t(sector));
    return sys_pread(file, dst, size_t(sector), start) < 0 ? errno_status() : 0;
}

// Answers queued reads whose range lies wholly inside the bytes just read, saving a transfer. If
// 8192 bytes arrived from position 4096, a queued read of 4096 at 8192 ends at 12288 and is copied
// from offset 4096; one byte longer and it stays queued. Runs on the consumer side, as it edits
// the active list.
void serve_from_read(DiskRequest* finished) {
    BatchRing<DiskRequest>& ring = workers().disk_ring;
    int64_t begin = finished->position;
    int64_t end = begin + finished->done.load(std::memory_order_relaxed);
    DiskRequest* prev = nullptr;
    for (DiskRequest* r = ring.active_head; r;) {
        DiskRequest* next = r->link;
        bool fits = r->operation == 0 && r->file == finished->file && r->position >= begin &&
                    r->position + r->length <= end && r->length >= 0;
        if (!fits) {
            prev = r;
            r = next;
            continue;
        }
        std::memcpy(r->buffer, static_cast<uint8_t*>(finished->buffer) + (r->position - begin),
                    size_t(r->length));
        // The request is unlinked and the tail corrected before its completion runs, because a
        // completion that calls DiskRequestQueueReadHere appends to this same list.
        if (prev)
            prev->link = next;
        else
            ring.active_head = next;
        if (ring.active_tail == r) ring.active_tail = prev;
        r->link = nullptr;
        ring.active_count.fetch_sub(1, std::memory_order_relaxed);
        r->done.store(r->length, std::memory_order_relaxed);
        r->status.store(kRequestDone, std::memory_order_release);
        if (r->completion) r->completion(r);
        r = next;
    }
}

// Serves one request; answers its final status (also stored in the request).
int32_t serve_request(DiskRequest* r, bool serve_others) {
    int32_t done = 0;
    int32_t status;
    if (r->operation == 1) {
        status = DiskWriteAligned(r->file, r->buffer, r->position, r->length, &done, r->cache);
        r->done.store(done, std::memory_order_relaxed);
    } else {
        status = DiskReadAligned(r->file, r->buffer, r->position, r->length, &done);
        // A short read is not an error below this level; here it becomes kRequestEndOfFile, with
        // done telling how many bytes are valid.
        if (status == 0 && done < r->length) status = kRequestEndOfFile;
        r->done.store(done, std::memory_order_relaxed);
        // Must run before the status is stored: after that the owner may reuse the buffer the
        // other reads are copied from.
        if (serve_others) serve_from_read(r);
    }
    // Read before the status is stored, because a waiting owner may change the request as soon as
    // it sees the status; DiskRequestSync clears this very field.
    DiskCompletion completion = r->completion;
    r->status.store(status, std::memory_order_release);
    if (completion) completion(r);
    return status;
}

// Copies field by field because the atomic members rule out plain assignment. Link, done and
// status start afresh instead of being copied.
void copy_request_fields(DiskRequest& dst, const DiskRequest& src) {
    dst.link = nullptr;
    dst.completion = src.completion;
    dst.buffer = src.buffer;
    dst.length = src.length;
    dst.done.store(0);
    dst.status.store(kRequestPending);
    dst.operation = src.operation;
    dst.file = src.file;
    dst.tag = src.tag;
    dst.position = src.position;
    dst.cache = src.cache;
}

void signal_sync(DiskRequest*) {
    if (workers().sync_event) workers().sync_event->set();
}

// The run state is 1 while running, -1 when a stop is asked for and 0 once stopped. The stop is
// checked only when serve() finds nothing, so work already published is finished first.
void worker_loop(EngineThread& record, int (*serve)()) {
    record.run_state.store(1, std::memory_order_release);
    for (;;) {
        if (serve()) continue;
        if (record.run_state.load(std::memory_order_acquire) < 1) break;
        record.event->wait();
    }
    record.run_state.store(0, std::memory_order_release);
}

} // namespace

EngineThread& DiskIoThread() {
    return workers().disk;
}
EngineThread& DeferredTaskThread() {
    return workers().deferred;
}
EngineThread& ReWireTimerThread() {
    return workers().rewire;
}

bool EngineThreadWaitState(EngineThread& record, int state) {
    uint32_t start = platform::TickCount();
    while (record.run_state.load(std::memory_order_acquire) != state) {
        if (platform::TicksElapsed(start, platform::TickCount(), kThreadWaitMs)) return false;
        platform::SleepMilliseconds(1);
    }
    return true;
}

bool EngineThreadStart(EngineThread& record, std::function<void(EngineThread&)> routine,
                       const char* event_name) {
    // Already started counts as success; a record still at -1 is refused.
    if (record.run_state.load() != 0) return record.run_state.load() > 0;
    // Created before the thread, since the routine waits on record.event without checking it.
    if (!record.event) record.event = std::make_unique<platform::Event>(false, false, event_name);
    if (!record.thread) {
        auto thread = std::make_unique<platform::Thread>();
        platform::ThreadOptions options;
        options.name = event_name;
        options.priority = record.priority;
        options.stack_size = kEngineThreadStack;
        // The thread keeps this pointer, so the record must outlive it. The routine is copied into
        // the lambda instead.
        EngineThread* rec = &record;
        if (thread->start([rec, routine] { routine(*rec); }, options)) record.thread = std::move(thread);
    }
    if (!record.thread) return false;
    // The routine itself must set the state to 1, or this waits the full 5000 ms and the start is
    // reported as failed.
    EngineThreadWaitState(record, 1);
    return record.run_state.load() > 0;
}

void EngineThreadStop(EngineThread& record) {
    if (record.run_state.load() != 0) {
        record.run_state.store(-1, std::memory_order_release);
        // Wakes a thread that sleeps in its event wait, which would otherwise not see the new
        // state.
        EngineThreadSignal(record);
        EngineThreadWaitState(record, 0);
    }
    if (record.thread) {
        if (record.run_state.load() == 0)
            record.thread->join();
        else
            workers().abandoned.push_back(std::move(record.thread)); // never joined: it may still run
        record.thread.reset();
    }
    // A thread that did not stop in time may still wait on the event, so the event is kept for it.
    if (record.run_state.load() == 0) record.event.reset();
    record.run_state.store(0);
}

void EngineThreadSignal(EngineThread& record) {
    if (record.event) record.event->set();
}

// The request joins the calling thread's batch and stays unseen until that same thread calls
// DiskRequestsPublish. The caller must keep it and its buffer alive until the status leaves
// kRequestPending.
int32_t DiskRequestQueueRead(DiskRequest* r) {
    r->operation = 0;
    r->status.store(kRequestPending);
    r->done.store(0);
    r->cache = nullptr;
    workers().disk_ring.append_pending(r);
    return 0;
}

// Unlike the read variants it leaves cache as the caller set it, since a write may go through a
// sector cache.
int32_t DiskRequestQueueWrite(DiskRequest* r) {
    r->operation = 1;
    r->status.store(kRequestPending);
    r->done.store(0);
    workers().disk_ring.append_pending(r);
    return 0;
}

// For the disk thread only, for instance from a completion: it appends to the active list without
// any lock. It needs no publish or signal, because the worker loop goes on until that list is
// empty.
int32_t DiskRequestQueueReadHere(DiskRequest* r) {
    r->operation = 0;
    r->status.store(kRequestPending);
    r->done.store(0);
    r->cache = nullptr;
    BatchRing<DiskRequest>& ring = workers().disk_ring;
    r->link = nullptr;
    if (ring.active_tail)
        ring.active_tail->link = r;
    else
        ring.active_head = r;
    ring.active_tail = r;
    ring.active_count.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t DiskRequestsPublish() {
    int32_t result = workers().disk_ring.publish();
    // Signalled even when the ring was full, so that the disk thread gets to freeing slots.
    EngineThreadSignal(workers().disk);
    return result;
}

int32_t DeferredTaskQueue(DeferredTask* task) {
    workers().deferred_ring.append_pending(task);
    return 0;
}

int32_t DeferredTasksPublish() {
    int32_t result = workers().deferred_ring.publish();
    EngineThreadSignal(workers().deferred);
    return result;
}

int DiskServeOne() {
    WorkerState& w = workers();
    w.disk_ring.take_published();
    // The exchange decides who owns the request: either it is taken here, or DiskRequestSync
    // withdraws it after its timeout, never both.
    if (DiskRequest* sync = w.sync_pending.exchange(nullptr, std::memory_order_acq_rel))
        w.disk_ring.push_front(sync);
    // Counted as active until served, so a drain wait sees it.
    w.disk_ring.active_count.fetch_add(1);
    DiskRequest* r = w.disk_ring.pop_active();
    if (r) serve_request(r, true);
    w.disk_ring.active_count.fetch_sub(1);
    return r ? 1 : 0;
}

int DeferredTaskRunOne() {
    BatchRing<DeferredTask>& ring = workers().deferred_ring;
    ring.take_published();
    ring.active_count.fetch_add(1);
    DeferredTask* t = ring.pop_active();
    // A task without a routine is dropped but still counts as work done, so the loop goes on to
    // the next one.
    if (t && t->routine) t->routine(t->argument);
    ring.active_count.fetch_sub(1);
    return t ? 1 : 0;
}

int32_t DiskReadSync(DiskRequest* r) {
    r->operation = 0;
    r->cache = nullptr;
    return DiskRequestSync(r);
}

int32_t DiskWriteSync(DiskRequest* r) {
    r->operation = 1;
    return DiskRequestSync(r);
}

// Do not call it on the running disk thread: that thread would wait for itself until the timeout
// withdraws the request. A withdrawn request comes back as kRequestPending with done 0.
int32_t DiskRequestSync(DiskRequest* request) {
    WorkerState& w = workers();
    std::lock_guard<std::mutex> lock(w.sync_mutex);
    request->status.store(kRequestPending);
    request->done.store(0);
    request->link = nullptr;
    DiskRequest& copy = w.sync_copy;
    copy_request_fields(copy, *request);
    copy.completion = nullptr;
    // Without a running disk thread the request is served right here, still under the mutex, and
    // no completion is called.
    if (w.disk.run_state.load(std::memory_order_acquire) < 1 || !w.sync_event) {
        serve_request(&copy, false);
    } else {
        copy.completion = signal_sync;
        uint32_t start = platform::TickCount();
        w.sync_pending.store(&copy, std::memory_order_release);
        EngineThreadSignal(w.disk);
        w.sync_event->wait(w.sync_wait_ms);
        // The time runs from before the event wait, so with the default values at most about 5000
        // ms of polling follow the 5000 ms wait.
        while (copy.status.load(std::memory_order_acquire) == kRequestPending &&
               !platform::TicksElapsed(start, platform::TickCount(), w.sync_poll_ms))
            platform::SleepMilliseconds(1);
        if (copy.status.load(std::memory_order_acquire) == kRequestPending) {
            // Withdraw it if the disk thread never took it; otherwise it is being served into the
            // caller's buffer right now, and returning would let that write land later.
            DiskRequest* expected = &copy;
            if (!w.sync_pending.compare_exchange_strong(expected, nullptr))
                while (copy.status.load(std::memory_order_acquire) == kRequestPending)
                    platform::SleepMilliseconds(1);
        }
        w.sync_event->try_acquire(); // a late signal must not satisfy the next wait
    }
    copy.file = kNoFile;
    copy.completion = nullptr;
    request->done.store(copy.done.load());
    request->status.store(copy.status.load());
    return request->status.load();
}

// Gives up after 5000 ms without telling the caller, so returning does not prove that the queue is
// empty.
void DiskQueueDrainWait() {
    uint32_t start = platform::TickCount();
    while (!workers().disk_ring.empty() &&
           !platform::TicksElapsed(start, platform::TickCount(), kThreadWaitMs))
        platform::SleepMilliseconds(1);
}

void DeferredTasksDrainWait() {
    uint32_t start = platform::TickCount();
    while (!workers().deferred_ring.empty() &&
           !platform::TicksElapsed(start, platform::TickCount(), kThreadWaitMs))
        platform::SleepMilliseconds(1);
}

// Returns 0 at the end of the file too; done below length is the only sign of it.
int32_t DiskReadAligned(int file, void* buffer, int64_t position, int32_t length, int32_t* done) {
    *done = 0;
    if (file < 0) return kRequestNoFile;
    if (length <= 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint8_t* tb = workers().transfer;
    if (!tb) {
        while (*done < length) {
            ssize_t n = sys_pread(file, dst + *done, size_t(length - *done), position + *done);
            if (n < 0) return errno_status();
            if (n == 0) break;
            *done += int32_t(n);
        }
        return 0;
    }
    int64_t sector = EngineSectorSize();
    // With 512-byte sectors, position 1000 and length 100 give start 512, lead 488 and total 1024.
    // Two sectors are read and 100 bytes are copied from offset 488 of the transfer buffer.
    int64_t start = position / sector * sector;
    int64_t lead = position - start;
    int64_t total = (lead + length + sector - 1) / sector * sector;
    while (total > 0 && *done < length) {
        int64_t chunk = total < kTransferBufferBytes ? total : kTransferBufferBytes;
        ssize_t n = sys_pread(file, tb, size_t(chunk), start);
        if (n < 0) return *done >= length ? 0 : errno_status();
        // Negative when the file ends before the wanted position, in which case nothing is copied.
        int64_t usable = int64_t(n) - lead;
        if (usable > length - *done) usable = length - *done;
        if (usable > 0) {
            std::memcpy(dst + *done, tb + lead, size_t(usable));
            *done += int32_t(usable);
        }
        if (n < chunk) break; // end of file
        lead = 0;
        start += chunk;
        total -= chunk;
    }
    return 0;
}

// With a cache buffer, an incomplete last sector stays in memory yet counts in done. It reaches
// the file when a later write through the same cache completes the sector or starts in another
// one.
int32_t DiskWriteAligned(int file, const void* buffer, int64_t position, int32_t length, int32_t* done,
                         SectorCache* cache) {
    *done = 0;
    if (file < 0) return kRequestNoFile;
    if (length < 0) return EINVAL;
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    uint8_t* tb = workers().transfer;
    if (!tb) {
        if (length > 0 && sys_pwrite(file, src, size_t(length), position) < 0) return errno_status();
        *done = length;
        if (cache && position + length > cache->true_length) cache->true_length = position + length;
        return 0;
    }
    SectorCache temp;
    temp.sector_size = EngineSectorSize();
    SectorCache* c = cache ? cache : &temp;
    const int64_t sector = c->sector_size > 0 ? c->sector_size : EngineSectorSize();
    // With 512-byte sectors, position 1000 and length 1000 give start 512, head 488 and whole
    // 1024. The loop uses 536 caller bytes up to position 1536, and the tail of 464 remains.
    const int64_t start = position / sector * sector;
    const int64_t head = position - start;
    const int64_t whole = (head + length) / sector * sector;

    // A partial sector of another place waits in the cache: write it out first.
    if (c->buffer && c->count > 0 && c->position != start) {
        int32_t flushed = 0;
        // The null cache keeps this call from recursing further and merges the bytes into the
        // sector on disk. It uses the same transfer buffer, so it must run before that buffer is
        // filled below.
        int32_t err = DiskWriteAligned(file, c->buffer, c->position, c->count, &flushed, nullptr);
        c->count = 0;
        if (err) return err;
    }
    // The cache can supply the bytes before the write only if it holds all of them. After the
    // example above it holds 464 bytes at 1536, so a write at 2000 (head 464) needs no read.
    bool cache_has_head = c->buffer && c->position == start && c->count >= head;

    int64_t consumed = 0; // caller bytes used
    int64_t offset = 0;   // within the whole-sector part
    while (offset < whole) {
        int64_t chunk = whole - offset < kTransferBufferBytes ? whole - offset : kTransferBufferBytes;
        int64_t lead = offset == 0 ? head : 0;
        if (lead > 0) {
            if (cache_has_head) {
                std::memcpy(tb, c->buffer, size_t(lead));
            } else if (int32_t err = read_sector(file, tb, start, int32_t(sector))) {
                return err;
            }
        }
        std::memcpy(tb + lead, src + consumed, size_t(chunk - lead));
        if (sys_pwrite(file, tb, size_t(chunk), start + offset) < 0) return errno_status();
        consumed += chunk - lead;
        *done += int32_t(chunk - lead);
        offset += chunk;
    }

    int64_t tail = length - consumed;
    if (tail > 0) {
        int64_t tail_start = start + whole;
        // Nonzero only if the write ends inside its first sector: position 600 with length 50
        // gives whole 0, tail_start 512 and tail_head 88.
        int64_t tail_head = whole > 0 ? 0 : head;
        if (c->buffer) {
            bool holds = c->position == tail_start && c->count >= tail_head;
            if (!holds) {
                if (tail_head > 0) {
                    if (int32_t err = read_sector(file, c->buffer, tail_start, int32_t(sector))) return err;
                } else {
                    std::memset(c->buffer, 0, size_t(sector));
                }
                c->count = 0;
            }
            std::memcpy(c->buffer + tail_head, src + consumed, size_t(tail));
            c->position = tail_start;
            // The count only grows here, so rewriting bytes in the middle of the cached part does
            // not cut off those after them.
            if (c->count < tail_head + tail) c->count = int32_t(tail_head + tail);
        } else {
            // Without a cache buffer the sector is read, changed and written back whole, which
            // keeps the neighbouring bytes.
            if (int32_t err = read_sector(file, tb, tail_start, int32_t(sector))) return err;
            std::memcpy(tb + tail_head, src + consumed, size_t(tail));
            if (sys_pwrite(file, tb, size_t(sector), tail_start) < 0) return errno_status();
        }
        *done += int32_t(tail);
    } else if (c->buffer) {
        c->position = start + whole;
        c->count = 0;
    }
    // Whole-sector writes can make the file longer than its data: ending at 2000 may leave 2048
    // bytes. This field keeps the real end.
    if (cache && position + length > cache->true_length) cache->true_length = position + length;
    return 0;
}

uint32_t EngineTickCount() {
    // A tick is 16 counts of the platform clock, rounded down: 1000 counts give 62 ticks.
    return platform::TickCount() / 16;
}

// As the start is rounded down, the wait can end almost one tick early: n = 2 lasts more than 16
// counts, not always 32.
void EngineSleepTicks(uint32_t n, uint32_t* deadline) {
    uint32_t start = EngineTickCount();
    if (deadline) *deadline = start + n;
    while (EngineTickCount() - start < n)
        platform::SleepMilliseconds(1);
}

// Can be called again without effect once both exist. The result covers the buffer alone, and
// EngineWorkersStart goes on without it.
bool SyncIoPrepare() {
    WorkerState& w = workers();
    // Unbuffered transfers need aligned memory. Keep the size a multiple of 4096 as well:
    // aligned_alloc expects it, and a full chunk has to end on a sector boundary.
    if (!w.transfer) w.transfer = static_cast<uint8_t*>(std::aligned_alloc(4096, kTransferBufferBytes));
    if (!w.sync_event) w.sync_event = std::make_unique<platform::Event>(false, false, "SyncIO");
    return w.transfer != nullptr;
}

// The buffer and event are made before the disk thread starts to use them. If only one thread
// starts, the result is false but that thread keeps running.
bool EngineWorkersStart() {
    SyncIoPrepare();
    WorkerState& w = workers();
    w.deferred.priority = platform::ThreadPriority::AboveNormal;
    w.disk.priority = platform::ThreadPriority::AboveNormal;
    bool deferred = EngineThreadStart(
        w.deferred, [](EngineThread& r) { worker_loop(r, DeferredTaskRunOne); }, "DTEvent");
    bool disk = EngineThreadStart(
        w.disk, [](EngineThread& r) { worker_loop(r, DiskServeOne); }, "RWEvent");
    return deferred && disk;
}

void EngineWorkersStop() {
    WorkerState& w = workers();
    // The disk thread goes first, so deferred tasks published by its last completions still find a
    // running thread.
    DiskQueueDrainWait();
    EngineThreadStop(w.disk);
    DeferredTasksDrainWait();
    EngineThreadStop(w.deferred);
    std::free(w.transfer);
    w.transfer = nullptr;
    w.sync_event.reset();
}

// If the timer is already running, the new poll is ignored and the old one stays in use.
void ReWireTimerStart(int flag, std::function<bool()> poll) {
    if (!flag) return;
    WorkerState& w = workers();
    w.rewire.priority = platform::ThreadPriority::BelowNormal;
    EngineThreadStart(
        w.rewire,
        [poll](EngineThread& r) {
            r.run_state.store(1, std::memory_order_release);
            while (r.run_state.load(std::memory_order_acquire) > 0) {
                bool busy = poll && poll();
                // While poll reports work it is called again after at most 50 ms; otherwise the
                // thread sleeps until ReWireTimerKick or a stop signals it.
                r.event->wait(busy ? 50 : platform::kInfinite);
            }
            r.run_state.store(0, std::memory_order_release);
        },
        "ReWire Timer");
    ReWireTimerKick();
}

void ReWireTimerKick() {
    EngineThreadSignal(workers().rewire);
}
void ReWireTimerStop() {
    EngineThreadStop(workers().rewire);
}

void EngineSyncTimeouts(uint32_t wait_ms, uint32_t poll_ms) {
    workers().sync_wait_ms = wait_ms;
    workers().sync_poll_ms = poll_ms;
}

uint8_t* EngineTransferBuffer() {
    return workers().transfer;
}
int32_t EngineSectorSize() {
    return workers().sector_size.load(std::memory_order_relaxed);
}
void EngineRaiseSectorSize(int32_t bytes) {
    auto& s = workers().sector_size;
    int32_t cur = s.load();
    // A failed exchange reloads cur, so a larger value set meanwhile by another thread is kept:
    // raising to 4096 and 2048 at once ends at 4096.
    while (bytes > cur && !s.compare_exchange_weak(cur, bytes)) {
    }
}
void EngineResetSectorSize() {
    workers().sector_size.store(512);
}

DiskTransferStats& EngineDiskStats() {
    return workers().stats;
}

void EngineBufferSizes(int32_t block, int32_t sizes[4], int32_t* total, bool larger_buffer,
                       int transfer_setting) {
    int32_t minimum = transfer_setting == 1   ? 1024
                      : transfer_setting == 2 ? 2048
                      : transfer_setting == 3 ? 4096
                                              : 512;
    if (block <= 0) block = 1024;
    sizes[1] = sizes[2] = sizes[3] = block;
    // Rounds up to a multiple of the block that reaches the minimum, at least twice the block: 300
    // against 512 gives 600, while sizes[2] and sizes[3] stay 300.
    if (block < minimum) {
        int32_t s = 2 * block;
        while (s < minimum)
            s += block;
        sizes[1] = s;
    }
    sizes[0] = sizes[1];
    int32_t limit = larger_buffer ? 49152 : 32768;
    int32_t t = 0;
    int additions = 0;
    // The total must reach the limit, hold at least three buffers and be even. With 1023, 33
    // buffers reach 33759, which is odd, so a 34th makes it 34782.
    while (t < limit || additions < 3 || (t & 1)) {
        t += sizes[0];
        ++additions;
    }
    *total = t;
}

// Settings may be null, but otherwise needs at least four bytes, as settings[3] is read.
int64_t EngineMemoryEstimate(int32_t a, int32_t b, const uint8_t* settings, int transfer_setting) {
    int32_t sizes[4];
    int32_t total = 0;
    // With a block of 1024 the total is 32768, or 49152 with the larger buffer, whatever
    // transfer_setting is, since each resulting size divides both limits.
    EngineBufferSizes(1024, sizes, &total, settings && (settings[0] & 0x2), transfer_setting);
    int64_t bytes = int64_t(a + b) * total * 8 + int64_t(settings ? settings[3] : 0) * total * 16;
    bytes += (settings && (settings[0] & 0x80)) ? int64_t(total) * 1024 : int64_t(total) * 512;
    return bytes;
}

} // namespace mizar::audio
