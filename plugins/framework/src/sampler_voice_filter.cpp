/*
 * Filters a block of sampler voice audio in place, with a ladder pair for modes 0 to 3 and a
 * multimode pair for modes 4 and 5, one filter per channel. A process call writes a control ramp
 * into the table that all four filters read, sets the resonance, then runs the current mode's
 * filter on each channel present. Non-zero drive shapes the samples before the filter and scales
 * them after it.
 */
#include "plugins/framework/sampler_voice_filter.h"

#include <algorithm>

namespace mizar::plugins {

SamplerVoiceFilter::SamplerVoiceFilter(int32_t max_frames, float sample_rate) : DspAlgorithm(max_frames) {
    DspAlgorithmSetSampleRate(*this, sample_rate);
    ladderLeft = std::make_unique<LadderFilter>(this);
    ladderRight = std::make_unique<LadderFilter>(this);
    multimodeLeft = std::make_unique<MultimodeFilter>(this);
    multimodeRight = std::make_unique<MultimodeFilter>(this);
    // Room for one entry per frame, which a control block of 1 needs; the minimum of 1 keeps entry
    // 0 usable for a constant control value.
    rampTable = std::make_unique<float[]>(size_t(std::max(max_frames, 1)));
    DspObject* all[4] = {ladderLeft.get(), ladderRight.get(), multimodeLeft.get(), multimodeRight.get()};
    for (DspObject* f : all) {
        f->Prepare();
        f->SetControlInput(0, rampTable.get());
    }
    SamplerVoiceFilterReset();
}

// A mode outside 0 to 5 is stored but selects no filter, so processing then applies only the
// drive.
void SamplerVoiceFilter::SamplerVoiceFilterSetMode(int32_t m, bool feedback) noexcept {
    mode = m;
    const float fb = feedback ? 1.0f : 0.0f;
    ladderLeft->LadderFilterSetInputFeedback(fb);
    ladderRight->LadderFilterSetInputFeedback(fb);
    constexpr float kLadderModes[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    if (m >= 0 && m <= 3) {
        ladderLeft->LadderFilterSetMode(kLadderModes[m]);
        ladderRight->LadderFilterSetMode(kLadderModes[m]);
    } else if (m == 4 || m == 5) {
        const float mm = m == 4 ? 4.0f : 1.0f;
        multimodeLeft->MultimodeFilterSetMode(mm);
        multimodeRight->MultimodeFilterSetMode(mm);
    }
}

// Clears only the pair of the current mode; the other pair keeps its state across a mode change
// until this is called again.
void SamplerVoiceFilter::SamplerVoiceFilterReset() noexcept {
    if (mode >= 0 && mode <= 3) {
        ladderLeft->Reset();
        ladderRight->Reset();
    } else if (mode == 4 || mode == 5) {
        multimodeLeft->Reset();
        multimodeRight->Reset();
    }
}

void SamplerVoiceFilter::SamplerVoiceFilterProcess(float* left, int32_t n, float* right, double start,
                                                   double increment, double resonance,
                                                   double drive) noexcept {
    if (!left || n < 1) return;
    // Frames past maxFrames stay unprocessed, which also keeps the ramp inside its table.
    n = std::min(n, maxFrames);
    framesRendered += n;
    piecesRendered += 1;
    pieceFrames = n;
    piecePosition = 0;
    if (increment == 0.0) {
        DspAlgorithmSetControlBlock(*this, n);
        rampTable[0] = float(start);
    } else {
        // The block must divide n exactly so that n / k entries cover every frame: 64 frames give
        // 4 entries of 16, 20 frames give 5 of 4, and 30 frames give 30 of 1.
        const int32_t k = n % 16 == 0 ? 16 : (n % 4 == 0 ? 4 : 1);
        DspAlgorithmSetControlBlock(*this, k);
        double v = start;
        for (int32_t i = 0; i < n / k; ++i, v += k * increment)
            rampTable[size_t(i)] = float(v);
    }
    ladderLeft->LadderFilterSetResonance(float(resonance));
    ladderRight->LadderFilterSetResonance(float(resonance));
    multimodeLeft->MultimodeFilterSetResonance(float(resonance));
    multimodeRight->MultimodeFilterSetResonance(float(resonance));
    // Drive 0.5 gives a gain of 2.5 and no makeup; drive 0.1 gives 0.9, which the makeup of about
    // 1.11 undoes after the filter.
    const float g = float(drive * 4.0 + 0.5);
    const float makeup = g < 1.0f ? 1.0f / g : 1.0f;
    float* channels[2] = {left, right};
    LadderFilter* ladders[2] = {ladderLeft.get(), ladderRight.get()};
    MultimodeFilter* multis[2] = {multimodeLeft.get(), multimodeRight.get()};
    for (int c = 0; c < 2; ++c) {
        float* x = channels[c];
        if (!x) continue;
        ladders[c]->SetInput(0, x), ladders[c]->SetOutput(0, x);
        multis[c]->SetInput(0, x), multis[c]->SetOutput(0, x);
        if (drive != 0.0) {
            for (int32_t i = 0; i < n; ++i) {
                const float y = std::clamp(g * x[i], -1.0f, 1.0f);
                // The cubic reaches exactly 1 with zero slope at y = 1, so it joins the clamped
                // range without a corner.
                x[i] = (1.5f - 0.5f * y * y) * y;
            }
        }
        if (mode >= 0 && mode <= 3)
            ladders[c]->Process();
        else if (mode == 4 || mode == 5)
            multis[c]->Process();
        if (drive != 0.0)
            for (int32_t i = 0; i < n; ++i)
                x[i] *= makeup;
    }
}

} // namespace mizar::plugins
