/*
 * The set call copies its arguments into the log under the mutex, then runs the real kernel's set
 * call outside it, so the effect still behaves as usual. The front-end makes this kernel, reserves
 * the log's room first and keeps a plain pointer through which a test reads the pushes and sets
 * the overrides.
 */
#pragma once
// A tremolo whose kernel logs every set call at the kernel boundary, where the real kernel would
// take the push without a trace.
#include "plugins/effects/tremolo.h"

#include <mutex>
#include <vector>

namespace mizar::plugins::effects::test {

struct TremoloPush {
    float depth, rate, symmetry, smoothing, phase, sample_rate;
};

class RecordingKernel : public TremoloKernel {
public:
    int32_t TremoloKernelSetParams(float depth, float rate, float symmetry, float smoothing, float phase,
                                   float sample_rate) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Once the reserved room is full, further pushes are dropped, so logging never
            // reallocates inside the set call.
            if (pushes.size() < pushes.capacity())
                pushes.push_back({depth, rate, symmetry, smoothing, phase, sample_rate});
        }
        const int32_t answer =
            TremoloKernel::TremoloKernelSetParams(depth, rate, symmetry, smoothing, phase, sample_rate);
        // This comes after the base call, so it replaces whatever that left in result; the answer
        // is overridden separately.
        if (force_result) result = forced_result;
        return force_clamp ? kKernelClamped : answer;
    }
    std::vector<TremoloPush> Pushes() {
        std::lock_guard<std::mutex> lock(mutex);
        return pushes;
    }
    size_t PushCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return pushes.size();
    }
    std::mutex mutex;
    std::vector<TremoloPush> pushes;
    bool force_clamp = false;
    bool force_result = false;
    int32_t forced_result = 0;
};

class RecordingTremolo : public TremoloPlugin {
public:
    RecordingKernel* recorder = nullptr;

protected:
    std::unique_ptr<TremoloKernel> MakeKernel() override {
        auto k = std::make_unique<RecordingKernel>();
        k->pushes.reserve(1 << 16);
        recorder = k.get();
        return k;
    }
};

} // namespace mizar::plugins::effects::test
