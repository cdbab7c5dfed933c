#pragma once
// The engine's sample buffers: locked, non-purgeable handles whose data address is taken once, so
// the real-time threads never lock or allocate. Every buffer carries 512 spare bytes so that
// converters and resamplers may run past the end of a block. Made and freed on the GUI thread.
#include <cstdint>

#include "app/platform/handles.h"

namespace mizar::audio {

constexpr int32_t kSampleBufferSlack = 512;
constexpr uint32_t kNoStreamPosition = 0xF0000000u;

struct SampleBuffer {
    SampleBuffer* link = nullptr; // next buffer of a pool or chain
    SampleBuffer* ring = nullptr; // next buffer of the owner's ring (itself when alone)
    int32_t zero = 0;
    app::Handle handle = nullptr;
    float* data = nullptr;
    int32_t bytes = 0;   // frames x channels x 4 + 512 (or a raw byte size + 512)
    int32_t samples = 0; // frames x channels
    int32_t frames = 0;
    uint32_t state[8] = {};
};

// The engine's memory budget for sample buffers: 0 is none. A buffer that would pass it is
// refused like a failed allocation.
struct EngineMemoryBudget {
    uint64_t limit = 0;
    uint64_t used = 0;
};
EngineMemoryBudget& EngineMemory();

// One buffer of frames x channels floats (locked), or null.
SampleBuffer* SampleBufferAlloc(int32_t frames, int32_t channels);
// One buffer of `bytes` raw bytes (plus the slack), or null.
SampleBuffer* SampleBufferAllocBytes(int32_t bytes);
void SampleBufferFree(SampleBuffer* buffer);
// A chain of count x per_object buffers, or null when any allocation fails (nothing is kept).
SampleBuffer* SampleBufferPoolAlloc(int32_t count, int32_t frames, int32_t channels, int32_t per_object);
void SampleBufferChainFree(SampleBuffer* chain);
// Unlinks the first n buffers of a pool and links them into a ring; null (and the taken ones
// freed) when the pool runs out.
SampleBuffer* BufferTake(SampleBuffer** pool, int32_t n);
// Frees a ring made by BufferTake.
void SampleBufferRingFree(SampleBuffer* first);
int32_t SampleBufferChainLength(const SampleBuffer* chain);

} // namespace mizar::audio
