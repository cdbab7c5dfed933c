#include "audio/engine/stream_requests.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/engine/native_driver.h"
#include "audio/engine/rate_filter.h"
#include "audio/engine/section_timers.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

// The pool is taken from on the deferred-task thread and, while no play runs, on the GUI
// thread; a final flush may overlap a late task. The guard is held for a few pointer moves and
// never on the block thread.
std::atomic_flag& pool_guard() {
    static std::atomic_flag flag = ATOMIC_FLAG_INIT;
    return flag;
}
struct PoolLock {
    PoolLock() {
        while (pool_guard().test_and_set(std::memory_order_acquire)) {
        }
    }
    ~PoolLock() { pool_guard().clear(std::memory_order_release); }
};

bool finished(const StreamRequest* r) {
    const int32_t s = r->state.load(std::memory_order_acquire);
    return s == kStreamRead || s == kStreamFailed || s == kStreamConverted;
}

void give_back(NativeAudioDriver& d, StreamRequest* r) {
    const int32_t status = r->disk.status.load(std::memory_order_acquire);
    // A rate-converted read takes its filter's taps past a region ending at the file's end: that
    // short read is expected (the missing frames count as silence).
    const bool converted_edge = status == kRequestEndOfFile && r->rate_from > 0;
    if (status != kRequestDone && !converted_edge) d.DriverPostError(status);
    r->next = d.request_pool;
    d.request_pool = r;
}

void route(StreamRequest* r, const float* src, int32_t n) {
    float* a = r->dest[0];
    float* b = r->dest[1];
    switch (r->routing) {
    case StreamRouting::Mono:
        std::copy_n(src, n, a);
        break;
    case StreamRouting::Duplicate:
        std::copy_n(src, n, a);
        if (b != nullptr) std::copy_n(src, n, b);
        break;
    case StreamRouting::Split:
        for (int32_t i = 0; i < n; ++i) {
            a[i] = src[2 * i];
            if (b != nullptr) b[i] = src[2 * i + 1];
        }
        break;
    case StreamRouting::MonoMix:
        for (int32_t i = 0; i < n; ++i)
            a[i] = (src[2 * i] + src[2 * i + 1]) * 0.5f;
        break;
    case StreamRouting::SecondOnly:
        for (int32_t i = 0; i < n; ++i)
            a[i] = src[2 * i + 1];
        break;
    case StreamRouting::FirstOnly:
        for (int32_t i = 0; i < n; ++i)
            a[i] = src[2 * i];
        break;
    }
}

bool writes_second(const StreamRequest* r) {
    return r->dest[1] != nullptr &&
           (r->routing == StreamRouting::Duplicate || r->routing == StreamRouting::Split);
}

// Four-point cubic (Catmull-Rom) interpolation at t in [0, 1) between b and c: the fallback when
// no filter could be made for the pair of rates.
inline float rate_cubic(float a, float b, float c, float d, float t) {
    return b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
}

// The outputs of a rate-converted read from its `frames` source frames (interleaved floats):
// each output's position is computed from the segment, so the split into windows and parts
// leaves no seam. Source frames outside what was read count as silence (checked only when the
// read does not cover every output's neighbours). `value(c, index, rem)` is one channel's output
// at local frame `index` plus rem / to.
template <typename Value> void route_converted_each(StreamRequest* r, Value&& value) {
    const int64_t from = r->rate_from, to = r->rate_to;
    const int64_t num = r->rate_phase + r->rate_offset * from;
    int64_t index = r->rate_base + num / to - r->rate_first; // local frame at or before the output
    int64_t rem = num % to;
    const int64_t step = from / to, step_rem = from % to;
    auto each = [&](auto&& put) {
        for (int32_t k = 0; k < r->out_frames; ++k) {
            put(k, index, rem);
            index += step;
            rem += step_rem;
            if (rem >= to) {
                rem -= to;
                ++index;
            }
        }
    };
    float* a = r->dest[0];
    float* b = r->dest[1];
    switch (r->routing) {
    case StreamRouting::Duplicate:
        if (b != nullptr) {
            each([&](int32_t k, int64_t i, int64_t t) { a[k] = b[k] = value(0, i, t); });
            break;
        }
        [[fallthrough]];
    case StreamRouting::Mono:
    case StreamRouting::FirstOnly:
        each([&](int32_t k, int64_t i, int64_t t) { a[k] = value(0, i, t); });
        break;
    case StreamRouting::Split:
        if (b != nullptr)
            each([&](int32_t k, int64_t i, int64_t t) {
                a[k] = value(0, i, t);
                b[k] = value(1, i, t);
            });
        else
            each([&](int32_t k, int64_t i, int64_t t) { a[k] = value(0, i, t); });
        break;
    case StreamRouting::MonoMix:
        each([&](int32_t k, int64_t i, int64_t t) { a[k] = (value(0, i, t) + value(1, i, t)) * 0.5f; });
        break;
    case StreamRouting::SecondOnly:
        each([&](int32_t k, int64_t i, int64_t t) { a[k] = value(1, i, t); });
        break;
    }
}

template <bool kChecked> void route_converted_cubic(StreamRequest* r, const float* src) {
    const int32_t channels = r->file_channels, frames = r->frames;
    const float inv = 1.0f / float(r->rate_to);
    auto at = [&](int64_t i, int c) {
        if constexpr (kChecked) {
            if (i < 0 || i >= frames) return 0.0f;
        }
        return src[size_t(i) * size_t(channels) + size_t(c)];
    };
    route_converted_each(r, [&](int c, int64_t i, int64_t rem) {
        return rate_cubic(at(i - 1, c), at(i, c), at(i + 1, c), at(i + 2, c), float(rem) * inv);
    });
}

template <bool kChecked> void route_converted_filter(StreamRequest* r, const float* src) {
    const RateFilter& f = *r->rate_filter;
    const int32_t channels = r->file_channels, frames = r->frames, taps = f.taps, back = f.half - 1;
    const bool stereo = channels == 2;
    float scratch[2 * kRateFilterMaxTaps];
    // An output's channels are filtered together (a stereo file's in one pass over its frames);
    // the routing then asks for them one by one.
    int64_t at_index = INT64_MIN, at_rem = -1;
    float out[2] = {0.0f, 0.0f};
    route_converted_each(r, [&](int c, int64_t i, int64_t rem) {
        if (i != at_index || rem != at_rem) {
            at_index = i;
            at_rem = rem;
            if constexpr (kChecked) {
                const float* w = RateFilterWeights(f, rem, scratch);
                for (int k = 0; k < channels; ++k)
                    out[k] = RateFilterDotChecked(w, taps, src, i - back, frames, channels, k);
            } else if (stereo) {
                RateFilterDotStereo(RateFilterWeights(f, rem, scratch, true), taps,
                                    src + size_t(i - back) * 2, &out[0], &out[1]);
            } else {
                out[0] = RateFilterDotMono(RateFilterWeights(f, rem, scratch), taps, src + size_t(i - back));
            }
        }
        return out[c < channels ? c : 0];
    });
}

// The source frames (local) the outputs reach: before the first tap of the first output and
// behind the last tap of the last.
void converted_reach(const StreamRequest* r, int32_t before, int32_t after, int64_t* first, int64_t* last) {
    const int64_t from = r->rate_from, to = r->rate_to;
    const int64_t base = r->rate_base - r->rate_first;
    *first = base + (r->rate_phase + r->rate_offset * from) / to - before;
    *last = base + (r->rate_phase + (r->rate_offset + r->out_frames - 1) * from) / to + after;
}

void route_converted(StreamRequest* r, const float* src) {
    if (r->out_frames <= 0) return;
    int64_t first = 0, last = 0;
    if (r->rate_filter != nullptr) {
        converted_reach(r, r->rate_filter->half - 1, r->rate_filter->half, &first, &last);
        if (first >= 0 && last < r->frames)
            route_converted_filter<false>(r, src);
        else
            route_converted_filter<true>(r, src);
        return;
    }
    converted_reach(r, 1, 2, &first, &last);
    if (first >= 0 && last < r->frames)
        route_converted_cubic<false>(r, src);
    else
        route_converted_cubic<true>(r, src);
}

} // namespace

StreamRequest* StreamRequestTake(NativeAudioDriver& d) {
    StreamRequest* r;
    {
        PoolLock lock;
        r = d.request_pool;
        if (r == nullptr) return nullptr;
        d.request_pool = r->next;
    }
    r->next = r->pass_next = r->owner_next = nullptr;
    r->disk.link = nullptr;
    r->disk.completion = nullptr;
    r->disk.buffer = nullptr;
    r->disk.length = 0;
    r->disk.done.store(0, std::memory_order_relaxed);
    r->disk.status.store(kRequestDone, std::memory_order_relaxed);
    r->disk.operation = 0;
    r->disk.file = kNoFile;
    r->disk.tag = kEngineTag;
    r->disk.position = 0;
    r->disk.cache = nullptr;
    r->disk.user = reinterpret_cast<intptr_t>(r);
    r->reader = nullptr;
    r->frames = 0;
    r->dest[0] = r->dest[1] = nullptr;
    r->clear_after = r->shift = 0;
    r->state.store(kStreamQueued, std::memory_order_relaxed);
    r->mode = kConvertLater;
    r->routing = StreamRouting::Mono;
    r->file_channels = 1;
    r->bytes_per_sample = 2;
    r->chained = 0;
    r->rate_from = r->rate_to = r->out_frames = 0;
    r->rate_base = r->rate_offset = r->rate_first = 0;
    r->rate_phase = 0;
    r->rate_filter = nullptr;
    r->generation = nullptr;
    r->taken_generation = 0;
    r->outstanding = nullptr;
    r->scheduler_outstanding = nullptr;
    r->owner_phase = nullptr;
    r->driver = &d;
    return r;
}

void StreamRequestsReclaim(NativeAudioDriver& d, StreamRequest** list) {
    StreamRequest* r = *list;
    *list = nullptr;
    PoolLock lock;
    while (r != nullptr) {
        StreamRequest* next = r->owner_next;
        r->owner_next = nullptr;
        if (finished(r)) {
            give_back(d, r);
        } else {
            r->owner_next = d.awaited_requests;
            d.awaited_requests = r;
        }
        r = next;
    }
    // The awaited ones that the disk thread has finished meanwhile go back too.
    for (StreamRequest** at = &d.awaited_requests; *at != nullptr;) {
        StreamRequest* a = *at;
        if (finished(a)) {
            *at = a->owner_next;
            a->owner_next = nullptr;
            give_back(d, a);
        } else {
            at = &a->owner_next;
        }
    }
}

int32_t StreamRequestsReclaimAwaited(NativeAudioDriver& d) {
    StreamRequest* none = nullptr;
    StreamRequestsReclaim(d, &none);
    PoolLock lock;
    int32_t n = 0;
    for (StreamRequest* a = d.awaited_requests; a != nullptr; a = a->owner_next)
        ++n;
    return n;
}

bool StreamRequestsWaitAwaited(NativeAudioDriver& d, uint32_t coarse_ticks) {
    const uint32_t start = EngineTickCount();
    while (StreamRequestsReclaimAwaited(d) > 0) {
        if (EngineTickCount() - start >= coarse_ticks) return false;
        platform::SleepMilliseconds(1);
    }
    return true;
}

int32_t StreamRequestPoolCount(const NativeAudioDriver& d) {
    PoolLock lock;
    int32_t n = 0;
    for (StreamRequest* r = d.request_pool; r != nullptr; r = r->next)
        ++n;
    return n;
}

void StreamRequestConvert(StreamRequest* r) {
    r->state.store(kStreamConverting, std::memory_order_relaxed);
    const int32_t channels = r->file_channels;
    const int32_t bpf = std::max(1, r->bytes_per_frame());
    const int32_t got = std::clamp(r->disk.done.load(std::memory_order_relaxed) / bpf, 0, r->frames);
    uint8_t* raw = static_cast<uint8_t*>(r->disk.buffer);
    // The raw area holds kRawBytesPerFrame per frame: room for the floats of every format.
    float* floats = reinterpret_cast<float*>(raw);
    if (got > 0 && r->reader != nullptr) r->reader(floats, raw, got * channels, nullptr);
    // Frames the read did not get are silence (cleared as floats: a cleared raw byte is not
    // silence in every format).
    std::fill(floats + size_t(got) * channels, floats + size_t(r->frames) * channels, 0.0f);
    if (r->rate_from > 0 && r->rate_to > 0) {
        route_converted(r, floats);
        if (r->clear_after > 0) {
            std::fill(r->dest[0] + r->out_frames, r->dest[0] + r->out_frames + r->clear_after, 0.0f);
            if (writes_second(r))
                std::fill(r->dest[1] + r->out_frames, r->dest[1] + r->out_frames + r->clear_after, 0.0f);
        }
        r->state.store(kStreamConverted, std::memory_order_release);
        return;
    }
    const int32_t shift = std::clamp(r->shift, 0, r->frames);
    const int32_t n = r->frames - shift;
    route(r, floats + size_t(shift) * channels, n);
    if (r->clear_after > 0) {
        std::fill(r->dest[0] + n, r->dest[0] + n + r->clear_after, 0.0f);
        if (writes_second(r)) std::fill(r->dest[1] + n, r->dest[1] + n + r->clear_after, 0.0f);
    }
    r->state.store(kStreamConverted, std::memory_order_release);
}

void StreamRequestQueueRead(StreamRequest* r, bool queue_now) {
    r->disk.completion = &StreamRequestDone;
    r->disk.user = reinterpret_cast<intptr_t>(r);
    r->state.store(kStreamQueued, std::memory_order_relaxed);
    if (r->outstanding != nullptr) r->outstanding->fetch_add(1, std::memory_order_relaxed);
    if (r->scheduler_outstanding != nullptr)
        r->scheduler_outstanding->fetch_add(1, std::memory_order_relaxed);
    EngineSectionTimerStart(DiskTimer(), 1);
    r->disk.operation = 0;
    r->disk.status.store(kRequestPending, std::memory_order_relaxed);
    if (queue_now) DiskRequestQueueRead(&r->disk);
}

void StreamRequestDone(DiskRequest* disk) {
    auto* r = reinterpret_cast<StreamRequest*>(disk->user);
    // Once its state says finished the record may go back to the pool and be taken again: what
    // is needed after that is read now.
    std::atomic<int32_t>* const outstanding = r->outstanding;
    std::atomic<int32_t>* const scheduler_outstanding = r->scheduler_outstanding;
    StreamRequest* const chained_next = r->chained ? r->pass_next : nullptr;
    const int32_t status = disk->status.load(std::memory_order_acquire);
    // A short read at the end of a file keeps what it got; the rest converts to silence.
    const bool read = status == kRequestDone || status == kRequestEndOfFile;
    const bool current =
        r->generation == nullptr || r->generation->load(std::memory_order_acquire) == r->taken_generation;
    if (read && current && r->mode != kConvertLater)
        StreamRequestConvert(r);
    else
        r->state.store(read ? kStreamRead : kStreamFailed, std::memory_order_release);
    // The counters go down after the state, so a reader that sees them at 0 sees every state.
    if (outstanding != nullptr) outstanding->fetch_sub(1, std::memory_order_acq_rel);
    if (scheduler_outstanding != nullptr) scheduler_outstanding->fetch_sub(1, std::memory_order_acq_rel);
    EngineSectionTimerEnd(DiskTimer(), 1);
    if (chained_next != nullptr) DiskRequestQueueReadHere(&chained_next->disk);
}

} // namespace mizar::audio
