/*
 * Allocates sample buffers in locked memory handles and charges each one, slack included, to a
 * shared budget. A buffer carries two independent pointers: link strings it into a null-terminated
 * pool, and ring joins it to the others of one taken set. SampleBufferPoolAlloc builds a pool,
 * BufferTake moves buffers from it into a closed ring, and chains and rings each have their own
 * free routine.
 */
#include "audio/engine/sample_buffer.h"

namespace mizar::audio {
namespace {
SampleBuffer* make_buffer(int32_t data_bytes, int32_t frames, int32_t channels) {
    if (data_bytes < 0) return nullptr;
    uint32_t bytes = uint32_t(data_bytes) + kSampleBufferSlack;
    EngineMemoryBudget& budget = EngineMemory();
    // A limit of 0 means no limit. The test comes before the allocation, so a refused request
    // leaves the budget untouched.
    if (budget.limit && budget.used + bytes > budget.limit) return nullptr;
    app::Handle h = app::HandleAllocClear(bytes);
    if (!h) return nullptr;
    app::HandleNoPurge(h);
    app::HandleLock(h);
    auto* b = new SampleBuffer;
    // A new buffer is a ring of one, so SampleBufferRingFree works on it even if it never went
    // through BufferTake.
    b->ring = b;
    b->handle = h;
    b->data = app::HandleData<float>(h);
    b->bytes = int32_t(bytes);
    b->frames = frames;
    b->samples = frames * channels;
    for (uint32_t& w : b->state)
        w = 0;
    budget.used += bytes;
    return b;
}
} // namespace

EngineMemoryBudget& EngineMemory() {
    static EngineMemoryBudget b;
    return b;
}

SampleBuffer* SampleBufferAlloc(int32_t frames, int32_t channels) {
    if (frames < 0 || channels <= 0) return nullptr;
    return make_buffer(frames * channels * 4, frames, channels);
}

SampleBuffer* SampleBufferAllocBytes(int32_t bytes) {
    // Counts whole floats only: 10 bytes give 2 frames of one channel.
    return make_buffer(bytes, bytes / 4, 1);
}

void SampleBufferFree(SampleBuffer* b) {
    if (!b) return;
    EngineMemoryBudget& budget = EngineMemory();
    // Stops at 0 instead of wrapping when less is booked than this buffer was charged.
    budget.used -= uint32_t(b->bytes) <= budget.used ? uint32_t(b->bytes) : budget.used;
    app::HandleUnlock(b->handle);
    app::HandleFree(b->handle);
    delete b;
}

SampleBuffer* SampleBufferPoolAlloc(int32_t count, int32_t frames, int32_t channels, int32_t per_object) {
    SampleBuffer* head = nullptr;
    int32_t total = count * per_object;
    for (int32_t i = 0; i < total; ++i) {
        SampleBuffer* b = SampleBufferAlloc(frames, channels);
        if (!b) {
            SampleBufferChainFree(head);
            return nullptr;
        }
        b->link = head;
        head = b;
    }
    return head;
}

void SampleBufferChainFree(SampleBuffer* chain) {
    while (chain) {
        SampleBuffer* next = chain->link;
        SampleBufferFree(chain);
        chain = next;
    }
}

SampleBuffer* BufferTake(SampleBuffer** pool, int32_t n) {
    if (!pool || n <= 0) return nullptr;
    SampleBuffer* first = nullptr;
    SampleBuffer* last = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        SampleBuffer* b = *pool;
        if (!b) {
            // Closes the partial ring so that the free below reaches each buffer already taken.
            // Those buffers are freed, not put back, so the pool is left empty.
            if (last) last->ring = first;
            SampleBufferRingFree(first);
            return nullptr;
        }
        *pool = b->link;
        b->link = nullptr;
        if (last)
            last->ring = b;
        else
            first = b;
        last = b;
    }
    last->ring = first;
    return first;
}

void SampleBufferRingFree(SampleBuffer* first) {
    if (!first) return;
    SampleBuffer* b = first;
    do {
        SampleBuffer* next = b->ring;
        SampleBufferFree(b);
        b = next;
    } while (b && b != first);
}

int32_t SampleBufferChainLength(const SampleBuffer* chain) {
    int32_t n = 0;
    for (; chain; chain = chain->link)
        ++n;
    return n;
}

} // namespace mizar::audio
