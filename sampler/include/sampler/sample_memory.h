#pragma once
// Sample memory: opening an instrument loads every sample a zone uses, either whole (as floats
// or in the file's own format) or, while disk streaming is on, as a preloaded head of each zone
// with the rest read block by block from the program-wide StreamCache. GUI thread, except
// SamplerSampleFrames and StreamCacheLookup (audio threads, caller slots 0-3), SamplerStreamStep
// (the engine's block) and the publishing of prepared reads (the deferred-task thread).
#include <atomic>
#include <cstdint>

#include "audio/engine/engine_workers.h"

namespace mizar::sampler {

class SamplerInstrument;
class SamplerSample;

constexpr int32_t kStreamRequestSlots = 256;
constexpr uint16_t kStreamIdle = 0, kStreamQueued = 1, kStreamPrepared = 0xFFFF;

struct StreamBuffer {
    StreamBuffer* recency_next = nullptr;
    StreamBuffer* fixed_next = nullptr;
    int32_t number = 0;
    uint8_t* memory = nullptr;
    std::atomic<SamplerSample*> sample{nullptr}; // null = free
    std::atomic<int64_t> position{0};            // file position of the first byte
    std::atomic<int32_t> length{0};              // bytes
    audio::DiskRequest request;
    std::atomic<uint16_t> state{kStreamIdle};
    bool prepared = false;
    // 0 while a published read is in flight, else 1. The cache's destruction and the read's
    // completion both exchange it for 1: whichever comes second frees the buffer.
    std::atomic<int32_t> handoff{1};

    bool Holds(const SamplerSample* s, int64_t pos) const {
        int64_t p = position.load(std::memory_order_acquire);
        return sample.load(std::memory_order_acquire) == s && pos >= p && pos < p + length.load();
    }
};

struct StreamCache {
    StreamBuffer* recency = nullptr; // most recently used first
    StreamBuffer* fixed = nullptr;   // creation order
    int32_t block_size = 0;
    int32_t buffer_count = 0;
    std::atomic<int32_t> misses{0}, pending_hits{0}, requests{0}, refused{0};
    std::atomic<uint32_t> busy{0}; // one byte per caller slot
    StreamBuffer* request_slots[kStreamRequestSlots] = {};
    std::atomic<uint8_t> prepared_count{0}, published_count{0};
    audio::DeferredTask publish_task;
    std::atomic<bool> publish_queued{false};
};

constexpr uint32_t StreamSlotMask(int32_t slot) {
    return 1u << (8 * (slot & 3));
}

// The streaming settings' tables (settings outside 2..4 are used as 3).
int32_t StreamBlockSize(int32_t setting);
int32_t StreamBufferCount(int32_t setting);
int32_t ValidStreamSetting(int32_t setting);
int32_t SamplerPreloadSize(int32_t bytes_per_second);
bool SamplerBlockAlignPossible(int64_t data_offset, int32_t bytes_per_frame);

int32_t SamplerInstrumentOpen(SamplerInstrument* in);
void SamplerInstrumentClose(SamplerInstrument* in);
int32_t SamplerLoadSamples(SamplerSample* s, SamplerInstrument* in, bool retry);
void SamplerFreeSamples(SamplerSample* s);
int32_t SamplerReadSampleData(SamplerSample* s, SamplerInstrument* in);
int32_t SamplerOpenSampleFile(SamplerSample* s);
int32_t SamplerCloseSampleFiles(SamplerSample* s);

// The voice's own conversion cache.
struct SamplerVoiceCache {
    int32_t capacity = 0; // frames
    int32_t first_frame = 0;
    int32_t frame_count = 0;
    const SamplerSample* sample = nullptr;
    float* data = nullptr; // capacity x used channels floats
};
// Audio threads. Floats of one channel from `first` on (stride = used channels), or null when
// the frames are not available yet.
const float* SamplerSampleFrames(SamplerSample* s, int32_t channel, int32_t first, int32_t count,
                                 SamplerVoiceCache* cache, int32_t loop_start, int32_t loop_end, int32_t slot,
                                 int32_t direction);
StreamBuffer* StreamCacheLookup(StreamCache* cache, SamplerSample* s, int64_t position, int32_t length,
                                int32_t slot, bool request);
// The engine's block (mode 3 queues the publishing; 1 publishes at once).
void SamplerStreamStep(int32_t mode);
// The engine's block hook: SamplerStreamStep(3).
void SamplerStreamBlock() noexcept;
void StreamCachePublish(StreamCache* cache);

StreamCache* StreamCacheConstruct(int32_t count, int32_t block_size);
// Waits for reads in flight; a buffer whose read does not finish in time is left to its completion.
void StreamCacheDestroy(StreamCache* cache);

} // namespace mizar::sampler
