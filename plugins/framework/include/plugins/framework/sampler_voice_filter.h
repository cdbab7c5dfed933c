#pragma once
// The sampler voice's filter stage: six modes over a pair of ladder filters and a pair of multimode
// filters, a per-control-block cutoff ramp across the piece and an optional soft-clipping drive.
// It is the timing context of its own filters.
//
// Construction allocates; SetMode, Reset and Process run on the audio thread without allocation.
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/multimode_filter.h"

#include <memory>

namespace mizar::plugins {

class SamplerVoiceFilter : public DspAlgorithm {
public:
    SamplerVoiceFilter(int32_t max_frames, float sample_rate);

    // Modes 0..3 ladder (poles 2, 3, 4, 2), 4 band-pass, 5 high-pass; others run no filter.
    void SamplerVoiceFilterSetMode(int32_t mode, bool feedback) noexcept;
    void SamplerVoiceFilterReset() noexcept;
    // In place; right may be null. At most the construction's largest frame count per call.
    void SamplerVoiceFilterProcess(float* left, int32_t frames, float* right, double ramp_start,
                                   double ramp_increment, double resonance, double drive) noexcept;

    int32_t mode = 0;
    DspAlgorithm* engine = this;
    std::unique_ptr<LadderFilter> ladderLeft, ladderRight;
    std::unique_ptr<MultimodeFilter> multimodeLeft, multimodeRight;
    std::unique_ptr<float[]> rampTable;
};

} // namespace mizar::plugins
