#pragma once
// Three small blocks of the tonewheel organ: LeakageLoop (one looped region of a table of hum and
// mechanical noise, played at the tuning's rate), ExpressionFilter (the swell's volume and its
// mid-range thinning, crossfading between two filtered signals with smoothed gains) and
// KeyClickEnvelope (a short envelope over filtered noise, added to a bus at key-down and key-up).
//
// Construction and Prepare may allocate; setters, Reset and Process run on the audio thread and
// never allocate.
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/filter_blocks.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kLeakageTableLength = 327469;
constexpr int32_t kLeakageLoops = 6;

struct LeakageRegion {
    int32_t start, end; // end is one past the last sample
};
// The six loops' regions of the table.
extern const LeakageRegion kLeakageRegions[kLeakageLoops];

// Seeded synthetic hum and noise, each region normalised to a peak of 1.0; built once, on first
// use (which belongs at construction, not on the audio thread).
const float* LeakageSampleTable();

class LeakageLoop : public DspObject {
public:
    explicit LeakageLoop(const DspAlgorithm* engine);

    // Any port: the buffer becomes the table, of `kLeakageTableLength` floats.
    const float* SetInput(int32_t, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    // Back to the start of the region (not table index 0, which lies in no region).
    void Reset() noexcept override;
    void Process() noexcept override;

    // Held inside the table; an empty region plays its start sample.
    void SetRegion(int32_t start, int32_t end) noexcept;
    void SetRate(float r) noexcept { rate = r < 0.0f ? 0.0f : r; }
    void SetGain(float g) noexcept { gain = g; }

    float rate = 1.0f;
    float gain = 1.0f;
    float fraction = 0.0f;
    int32_t position = 0;
    int32_t regionStart = 0;
    int32_t regionEnd = 1;
    const float* table;
    float* output;
};

class ExpressionFilter : public DspObject {
public:
    explicit ExpressionFilter(const DspAlgorithm* engine);
    ~ExpressionFilter() override;

    // The bus: section A filters it in place, section B reads it after that.
    const float* SetInput(int32_t, const float* buffer) override;
    float* SetOutput(int32_t, float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Process() noexcept override;

    // x = expression 0..1.
    void SetExpression(float x) noexcept;

    float* input;
    float* output;
    std::unique_ptr<float[]> cut;
    std::unique_ptr<BiquadSection> sectionA, sectionB;
    float gainB = 0.0f, gainA = 1.0f;
    float targetB = 0.0f, targetA = 1.0f;
    float smoothing = 0.0f;
    float scale = 1.0f;
};

class KeyClickEnvelope : public DspObject {
public:
    explicit KeyClickEnvelope(const DspAlgorithm* engine);

    // Port 0 the bus, port 1 the filtered noise.
    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override;
    void Reset() noexcept override;
    void Process() noexcept override;

    // form 1 the attack form (key down), 0 the release form (key up); v 0..1.
    void TriggerClick(uint8_t form, float v) noexcept;
    void SetAttackLevel(float l) noexcept { attackLevel = l; }
    void SetReleaseLevel(float l) noexcept { releaseLevel = l; }
    void SetLengths(float at_velocity0, float at_velocity1) noexcept {
        lengthAtVelocity0 = at_velocity0;
        lengthAtVelocity1 = at_velocity1;
    }
    void SetVelocitySensitivity(float s) noexcept { velocitySensitivity = s; }

    float gain = 1.0f;
    float smoothing = 0.0f;
    float attackLevel = 0.0f;
    float releaseLevel = 0.0f;
    float envelope = 0.0f;
    float decayStep = 0.0f;
    int32_t attackPhase = 0;
    int32_t length = 0;
    float lengthAtVelocity1 = 0.0f;
    float lengthAtVelocity0 = 0.0f;
    float velocitySensitivity = 1.0f;
    const float* bus;
    const float* noise;
    float* output;
    uint8_t form = 1;
};

} // namespace mizar::plugins
