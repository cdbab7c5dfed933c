#pragma once
// One synth voice's path from its three sources to its stereo output: the source mix (with ring
// modulation of source 2 by source 1 and an optional overall level), a drive curve and two filters
// (a multimode filter and a four-pole ladder) in series or in parallel, weighted by a blend from
// -1 (filter 1 only) through 0 (both) to +1 (filter 2 only), then a direct input past the filters,
// amplitude and pan, added into the two outputs. Levels, gains and the blend ramp per sample from
// one control value per control block.
//
// Construction and the setters run at set-up or between blocks; StartNote and the process forms
// run on the audio thread and never allocate. The section owns neither buffers nor filters.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

// Audio inputs, outputs and control inputs by index.
enum FilterSectionInput : int32_t {
    kSectionDirect = 0,
    kSectionSource1 = 1,
    kSectionSource2 = 2,
    kSectionSource3 = 3
};
enum FilterSectionOutput : int32_t {
    kSectionOut0 = 0,
    kSectionOut1 = 1,
    kSectionMix = 2,
    kSectionFilterOut = 3
};
enum FilterSectionControl : int32_t {
    kSectionAmplitude = 0,
    kSectionLevel1 = 1,
    kSectionLevel2 = 2,
    kSectionLevel3 = 3,
    kSectionAmplitudeMod = 4,
    kSectionPan = 5,
    kSectionDirectLevel = 6,
    kSectionOverallLevel = 7,
    kSectionBlendMod = 8,
};

class PolySynthFilterSection : public DspObject {
public:
    explicit PolySynthFilterSection(const DspAlgorithm* engine);

    // Null connects the zero buffer.
    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // Stored as given (null: unconnected), but 8 (blend modulation) takes the zero buffer for null
    // and reselects the routing.
    const float* SetControlInput(int32_t index, const float* buffer) override;
    // With `lanes` on a vector path: four sections on four-lane interleaved buffers, lane_or_count of
    // them sounding; the filter settings of lane 0 serve all four.
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;
    // Note start; attack_blocks is the amplitude attack in control blocks (below 2: a one-pole onset).
    virtual void StartNote(float attack_blocks) noexcept;

    void SetFilters(DspObject* filter1, DspObject* filter2) noexcept;
    void SetRingModulation(bool on) noexcept;
    // 0 serial, any other value parallel.
    void SetFilterStructure(int32_t value) noexcept;
    // Limited to -1 .. +1 (outside it the static weights would leave 0 .. 1).
    void SetFilterBlend(float blend) noexcept;
    void SetDrive(float amount) noexcept;
    void SetFilterBypass(bool on) noexcept { bypass = on; }
    void SetDirectLevelBase(float v) noexcept { directLevelBase = v; }
    void SetPanCentre(float v) noexcept { panCentre = v; }
    // Binds the filters to the mix and filter buffers and picks the routing case (0 .. 9).
    void UpdateRouting(bool force) noexcept;

    float level[3] = {};
    float overallLevel = 0.0f;
    bool firstBlock = true;
    float driveGain = 0.5f;
    float directLevelBase = 0.0f;
    float directGain = 0.0f;
    float panCentre = 0.5f;
    float blendTarget = 0.0f;
    float blendCurrent = 0.0f;
    float weight1 = 1.0f, weight2 = 0.0f;
    float outputGain[2] = {};
    float onsetCoefficient = 0.0f;
    float ringFactor = 0.0f, plainFactor = 1.0f;
    int32_t filterStructure = 0;
    int32_t routingCase = 0;
    bool bypass = false;
    bool blendChanged = false;
    bool driveOn = false;
    const float* source[4]; // [0] the direct input, [1..3] the sources
    float* mix;             // S
    float* filtered;        // T
    float* output[2] = {};
    const float* control[9] = {};
    DspObject* filter1 = nullptr;
    DspObject* filter2 = nullptr;

private:
    bool Connected() const noexcept;
    void RenderLane(int32_t stride, int32_t lane) noexcept;
    void RenderFourLanes(int32_t count, PolySynthFilterSection* const* group) noexcept;
};

} // namespace mizar::plugins
