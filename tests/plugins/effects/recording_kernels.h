/*
 * Each recorder overrides its kernel's set call, stores the arguments as one flat list of floats
 * in a Log, and passes the call on to the real kernel, whose answer it returns. The front-end
 * templates override the factory methods so that the plugin runs on recorders, and keep a typed
 * pointer to each one made. A test drives the plugin and then reads the log through that pointer,
 * which is null until the factory method has run.
 */
#pragma once
// Kernels of the filter, equaliser and helper front-ends that log every set call and count their
// blocks, and front-ends that make them. The host runs blocks on the test's thread, so no locks.
#include "plugins/effects/compact_dynamics.h"
#include "plugins/effects/de_esser.h"
#include "plugins/effects/equalisers.h"
#include "plugins/effects/filters.h"
#include "plugins/effects/gate_enveloper.h"
#include "plugins/effects/limiters.h"
#include "plugins/effects/multiband.h"
#include "plugins/effects/utilities.h"

#include <array>
#include <memory>
#include <vector>

namespace mizar::plugins::effects::test {

using Call = std::vector<float>;

// What every recorder keeps: the set calls' arguments, the blocks processed and a result word to
// answer instead of the kernel's own.
struct Log {
    // One entry for each set call, oldest first. The recorders derived straight from a kernel fill
    // this alone: blocks and forceResult are served by the Recorder template.
    std::vector<Call> calls;
    int32_t blocks = 0;
    bool forceResult = false;
    int32_t forcedResult = 0;
};

template <class Base> class Recorder : public Base {
public:
    Log log;
    int32_t ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept override {
        // Counted before the kernel runs, so a block it answers with an error counts too.
        ++log.blocks;
        return Base::ProcessorProcess(in, out);
    }

protected:
    // Callers pass the base set call as the second argument, so the real kernel has already run
    // when this body starts, and its answer is handed back untouched.
    int32_t Keep(Call c, int32_t answer) {
        log.calls.push_back(std::move(c));
        // Because the base call is done, the forced word replaces whatever it left in result. The
        // this-> is needed since result lives in a base that depends on the template parameter.
        if (log.forceResult) this->result = log.forcedResult;
        return answer;
    }
};

template <class K> class PassRecorder : public Recorder<K> {
public:
    int32_t SetParams(float f, float order, float ms, float rate) override {
        return this->Keep({f, order, ms, rate}, K::SetParams(f, order, ms, rate));
    }
};

template <class K> class SectionRecorder : public Recorder<K> {
public:
    int32_t SetParams(float f, float db, int32_t glide, float rate) override {
        // The cast is needed because a braced list of floats refuses an int32_t variable. The
        // entry reads f, db, glide, rate.
        return this->Keep({f, db, float(glide), rate}, K::SetParams(f, db, glide, rate));
    }
};

class BandRecorder : public Recorder<EqKernel> {
public:
    int32_t SetBand(float f, float db, float q, float rate, int32_t glide) override {
        // The entry keeps the parameter order, so here rate is at index 3 and glide comes last at
        // index 4, while the section and shelf recorders end with rate.
        return Keep({f, db, q, rate, float(glide)}, EqKernel::SetBand(f, db, q, rate, glide));
    }
};

template <class K> class ShelfRecorder : public Recorder<K> {
public:
    int32_t SetParams(float f, float db, float slope, int32_t glide, float rate) override {
        // With the slope added, glide is at index 3 and rate at index 4, the reverse of the band
        // recorder.
        return this->Keep({f, db, slope, float(glide), rate}, K::SetParams(f, db, slope, glide, rate));
    }
};

class VolumeRecorder : public VolumeKernel {
public:
    Log log;
    int32_t VolumeKernelSetParams(float db, int32_t mode) noexcept override {
        // Logged before the base call, so the entry holds the values as the front-end sent them,
        // with the mode as a float.
        log.calls.push_back({db, float(mode)});
        return VolumeKernel::VolumeKernelSetParams(db, mode);
    }
};

class DirectionRecorder : public DirectionMixerKernel {
public:
    Log log;
    int32_t DirectionMixerKernelSetParams(float mode, float direction, float basis,
                                          float rate) noexcept override {
        log.calls.push_back({mode, direction, basis, rate});
        return DirectionMixerKernel::DirectionMixerKernelSetParams(mode, direction, basis, rate);
    }
};

class OscillatorRecorder : public TestOscillatorKernel {
public:
    Log log;
    int32_t TestOscillatorKernelSetParams(float f, float saw, float sine, float pulse, float pw, float noise,
                                          float input, float ring, float osc, float mode, float dc,
                                          float rate) noexcept override {
        // Twelve values, with f at index 0 and the sample rate at index 11.
        log.calls.push_back({f, saw, sine, pulse, pw, noise, input, ring, osc, mode, dc, rate});
        return TestOscillatorKernel::TestOscillatorKernelSetParams(f, saw, sine, pulse, pw, noise, input,
                                                                   ring, osc, mode, dc, rate);
    }
};

class GateRecorder : public GateKernel {
public:
    Log log;
    int32_t GateKernelSetParams(float threshold, float hysteresis, float reduction, float attack, float hold,
                                float release, float high_cut, float low_cut, float look_ahead, float monitor,
                                float rate) override {
        // Eleven values in parameter order; look_ahead is at index 8 and the rate at index 10.
        log.calls.push_back({threshold, hysteresis, reduction, attack, hold, release, high_cut, low_cut,
                             look_ahead, monitor, rate});
        return GateKernel::GateKernelSetParams(threshold, hysteresis, reduction, attack, hold, release,
                                               high_cut, low_cut, look_ahead, monitor, rate);
    }
};

class CompressorRecorder : public CompressorStage {
public:
    Log log;
    int32_t CompressorStageSetParams(float threshold, float ratio, float attack, float release, float gain,
                                     float knee, float detector, float auto_gain, float spare, float clip,
                                     float rate) override {
        // The spare argument is logged like the others, so clip is at index 9 and the rate at
        // index 10.
        log.calls.push_back(
            {threshold, ratio, attack, release, gain, knee, detector, auto_gain, spare, clip, rate});
        return CompressorStage::CompressorStageSetParams(threshold, ratio, attack, release, gain, knee,
                                                         detector, auto_gain, spare, clip, rate);
    }
};

class EnveloperRecorder : public EnveloperKernel {
public:
    Log log;
    int32_t EnveloperKernelSetParams(float attack, float release, float attack_gain, float release_gain,
                                     float threshold, float look_ahead, float out, float rate) override {
        log.calls.push_back({attack, release, attack_gain, release_gain, threshold, look_ahead, out, rate});
        return EnveloperKernel::EnveloperKernelSetParams(attack, release, attack_gain, release_gain,
                                                         threshold, look_ahead, out, rate);
    }
};

class LimiterRecorder : public LimiterKernel {
public:
    Log log;
    int32_t LimiterKernelSetParams(float gain, float look_ahead, float knee, float release, float level,
                                   float rate) override {
        log.calls.push_back({gain, look_ahead, knee, release, level, rate});
        return LimiterKernel::LimiterKernelSetParams(gain, look_ahead, knee, release, level, rate);
    }
};

class AdaptiveLimiterRecorder : public AdaptiveLimiterKernel {
public:
    Log log;
    int32_t AdaptiveLimiterKernelSetParams(float input, float gain_up, float ceiling, float rate) override {
        log.calls.push_back({input, gain_up, ceiling, rate});
        return AdaptiveLimiterKernel::AdaptiveLimiterKernelSetParams(input, gain_up, ceiling, rate);
    }
};

class DeEsserRecorder : public DeEsserKernel {
public:
    Log log;
    int32_t DeEsserKernelSetParams(float suppression, float sensitivity, float suppression_hz,
                                   float detector_hz, float smoothing, float monitor, float rate) override {
        log.calls.push_back(
            {suppression, sensitivity, suppression_hz, detector_hz, smoothing, monitor, rate});
        return DeEsserKernel::DeEsserKernelSetParams(suppression, sensitivity, suppression_hz, detector_hz,
                                                     smoothing, monitor, rate);
    }
};

class MultibandRecorder : public MultibandCompressorKernel {
public:
    Log log;
    // Holds the band records of the latest set call only, unlike log.calls, which keeps the other
    // arguments of every call. Read it once log.calls has an entry.
    MultibandBandParams last[kMultibandBands];
    int32_t MultibandCompressorKernelSetParams(float bands, float look_ahead, float gain,
                                               const MultibandBandParams records[kMultibandBands],
                                               float rate) override {
        log.calls.push_back({bands, look_ahead, gain, rate});
        // An array parameter is really a pointer, so the records are copied one by one; keeping
        // the pointer would tie the log to the caller's storage.
        for (int32_t b = 0; b < kMultibandBands; ++b)
            last[b] = records[b];
        return MultibandCompressorKernel::MultibandCompressorKernelSetParams(bands, look_ahead, gain, records,
                                                                             rate);
    }
};

// A pass-filter or shelf front-end of class P whose kernel is the recorder R.
template <class P, class R, class KernelBase> class WithRecorder : public P {
public:
    // Not an owner: the unique_ptr that MakeKernel returns owns the recorder, so this pointer is
    // good only while that kernel lives.
    R* recorder = nullptr;

protected:
    std::unique_ptr<KernelBase> MakeKernel() override {
        // Made as R so that its address can be kept with the full type; the return then converts
        // it to the KernelBase pointer the front-end expects, which needs R to derive from
        // KernelBase.
        auto k = std::make_unique<R>();
        recorder = k.get();
        return k;
    }
};

// Does for a front-end with three factory methods what WithRecorder does for one. The high and low
// sections are both returned as FirstOrderEqSection, yet wrap different kernels, so the typed
// pointers are what lets a test reach each log.
template <class P> class ThreeSectionRecorder : public P {
public:
    SectionRecorder<EqSectionKernel>* high = nullptr;
    BandRecorder* band = nullptr;
    SectionRecorder<ShelvingEqKernel>* low = nullptr;

protected:
    std::unique_ptr<FirstOrderEqSection> MakeHigh() override {
        auto k = std::make_unique<SectionRecorder<EqSectionKernel>>();
        high = k.get();
        return k;
    }
    std::unique_ptr<EqKernel> MakeBand() override {
        auto k = std::make_unique<BandRecorder>();
        band = k.get();
        return k;
    }
    std::unique_ptr<FirstOrderEqSection> MakeLow() override {
        // The low section records a ShelvingEqKernel, where the high one records an
        // EqSectionKernel.
        auto k = std::make_unique<SectionRecorder<ShelvingEqKernel>>();
        low = k.get();
        return k;
    }
};

} // namespace mizar::plugins::effects::test
