/*
 * Set calls are stored as flat lists of floats with the sample rate last, before the base kernel
 * gets the same arguments and gives the answer. One front-end template overrides MakeKernel to
 * build a recorder and remember its address, and the aliases at the end pair it with each plugin.
 * The chorus, flanger and modulation delay share a recorder because they run on the same kernel
 * class.
 */
#pragma once
// Kernels of the delay and modulation front-ends that log every set call with its arguments (and
// the tempo each block ran at), and front-ends that make them. Blocks run on the test's thread.
#include "plugins/effects/auto_filter.h"
#include "plugins/effects/delays.h"
#include "plugins/effects/modulation.h"
#include "plugins/effects/small_reverb.h"

#include <memory>
#include <vector>

namespace mizar::plugins::effects::test {

using Values = std::vector<float>;

struct SetLog {
    std::vector<Values> calls;
    // Filled by the two recorders that watch the tempo, the stereo delay and the tape delay; it
    // stays empty in the others.
    std::vector<float> blockTempos;
};

class StereoDelayRecorder : public StereoDelayKernel {
public:
    SetLog log;
    int32_t StereoDelayKernelSetParams(float a, float b, float c, float d, float e, float f, float g, float h,
                                       float i, float j, float k, float l, float m, float rate) override {
        log.calls.push_back({a, b, c, d, e, f, g, h, i, j, k, l, m, rate});
        return StereoDelayKernel::StereoDelayKernelSetParams(a, b, c, d, e, f, g, h, i, j, k, l, m, rate);
    }
    int32_t ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept override {
        // Read before the block is processed, so each block adds one entry with the tempo the
        // kernel held as it began.
        log.blockTempos.push_back(tempo);
        return StereoDelayKernel::ProcessorProcess(in, out);
    }
};

class TapeDelayRecorder : public TapeDelayKernel {
public:
    SetLog log;
    int32_t TapeDelayKernelSetParams(const float (&p)[13], float rate) override {
        // The range copies the 13 parameters and the rate is appended after them, so an entry has
        // 14 values with the rate at index 13.
        log.calls.push_back(Values(p, p + 13));
        log.calls.back().push_back(rate);
        return TapeDelayKernel::TapeDelayKernelSetParams(p, rate);
    }
    float ProcessorSetTempo(float bpm) override {
        // Here an entry stands for a tempo call and holds the bpm passed in, not the value the
        // kernel returns.
        log.blockTempos.push_back(bpm);
        return TapeDelayKernel::ProcessorSetTempo(bpm);
    }
};

class ModDelayRecorder : public ModDelayKernel {
public:
    SetLog log;
    int32_t ModDelayKernelSetParams(const float (&p)[17], float rate) override {
        // Seventeen parameters plus the rate give 18 values, with the rate at index 17.
        log.calls.push_back(Values(p, p + 17));
        log.calls.back().push_back(rate);
        return ModDelayKernel::ModDelayKernelSetParams(p, rate);
    }
};

class SmallReverbRecorder : public SmallReverbKernel {
public:
    SetLog log;
    int32_t SmallReverbKernelSetParams(float mix, float pre, float refl, float size, float high, float low,
                                       float density, float rate) override {
        log.calls.push_back({mix, pre, refl, size, high, low, density, rate});
        return SmallReverbKernel::SmallReverbKernelSetParams(mix, pre, refl, size, high, low, density, rate);
    }
};

class PhaserRecorder : public PhaserKernel {
public:
    SetLog log;
    int32_t PhaserKernelSetParams(float a, float b, float c, float d, float e, float f, float g, float h,
                                  float i, float j, float k, float l, float m, float n, float o,
                                  float rate) override {
        // Sixteen values, with the rate at index 15.
        log.calls.push_back({a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, rate});
        return PhaserKernel::PhaserKernelSetParams(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, rate);
    }
};

class EnsembleRecorder : public EnsembleKernel {
public:
    SetLog log;
    int32_t EnsembleKernelSetParams(float a, float b, float c, float d, float e, float f, float g, float h,
                                    float i, float j, float k, float rate) override {
        // Twelve values, with the rate at index 11.
        log.calls.push_back({a, b, c, d, e, f, g, h, i, j, k, rate});
        return EnsembleKernel::EnsembleKernelSetParams(a, b, c, d, e, f, g, h, i, j, k, rate);
    }
};

class AutoFilterRecorder : public AutoFilterKernel {
public:
    SetLog log;
    int32_t AutoFilterKernelSetParams(const float* values, float rate) override {
        // A bare pointer carries no length, so the caller must supply at least 28 floats. With the
        // rate appended, an entry has 29 values.
        log.calls.push_back(Values(values, values + 28));
        log.calls.back().push_back(rate);
        return AutoFilterKernel::AutoFilterKernelSetParams(values, rate);
    }
};

// Front-end P whose kernel is the recorder R (a kernel of class K).
template <class P, class R, class K> class Recording : public P {
public:
    // Null until MakeKernel has run, and not an owner: the kernel belongs to the unique_ptr
    // returned there.
    R* recorder = nullptr;

protected:
    std::unique_ptr<K> MakeKernel() override {
        auto k = std::make_unique<R>();
        recorder = k.get();
        return k;
    }
};

using RecordingStereoDelay = Recording<StereoDelayPlugin, StereoDelayRecorder, StereoDelayKernel>;
using RecordingTapeDelay = Recording<TapeDelayPlugin, TapeDelayRecorder, TapeDelayKernel>;
using RecordingChorus = Recording<ChorusPlugin, ModDelayRecorder, ModDelayKernel>;
using RecordingFlanger = Recording<FlangerPlugin, ModDelayRecorder, ModDelayKernel>;
using RecordingModulationDelay = Recording<ModulationDelayPlugin, ModDelayRecorder, ModDelayKernel>;
using RecordingSmallReverb = Recording<SmallReverbPlugin, SmallReverbRecorder, SmallReverbKernel>;
using RecordingPhaser = Recording<PhaserPlugin, PhaserRecorder, PhaserKernel>;
using RecordingEnsemble = Recording<EnsemblePlugin, EnsembleRecorder, EnsembleKernel>;
using RecordingAutoFilter = Recording<AutoFilterPlugin, AutoFilterRecorder, AutoFilterKernel>;

} // namespace mizar::plugins::effects::test
