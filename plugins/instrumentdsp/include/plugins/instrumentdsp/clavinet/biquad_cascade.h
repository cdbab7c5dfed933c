#pragma once
// One or two channels through a chain of second-order sections (13 response modes), in index
// order, skipping the sections switched off; on the vector paths four sections of one channel (or
// two of two channels) run at once in a skewed pipeline with the same result. The clavinet-type
// instrument's four colour switches pick one of 16 presets of a five-section cascade.
//
// Prepare allocates; setters run between blocks; Process runs on the audio thread and never
// allocates.
#include "plugins/framework/dsp_object.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

struct CascadeSection {
    uint32_t enabledMask = 0xFFFFFFFFu;
    float direct = 0.0f;
    float frequency = 1000.0f;
    float q = 1.0f;
    float gain = 1.0f;
    float levelDb = 0.0f;
    float damping1 = 1.2872f, damping2 = 0.4142f;
    float a1 = 0.0f, a2 = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float w1[2] = {}, w2[2] = {};
    int32_t mode = 0;
};

// The damping pair (k1, k2) of a Q for the low- and high-pass modes.
void CascadeDampingPair(float q, float& k1, float& k2) noexcept;

class BiquadCascade : public DspObject {
public:
    BiquadCascade(int32_t capacity, int32_t channels, const DspAlgorithm* engine);

    const float* SetInput(int32_t channel, const float* buffer) override;
    float* SetOutput(int32_t channel, float* buffer) override;
    const float* SetControlInput(int32_t, const float* buffer) override { return buffer; }
    void Prepare() override;
    void Reset() noexcept override;
    void ProcessLanes(int32_t, int32_t, DspObject* const*) noexcept override {}
    void Process() noexcept override;

    // Index 0..capacity-1; others are ignored. Q must be positive (others are ignored).
    void SetSectionEnabled(int32_t i, int32_t on) noexcept;
    void SetSectionMode(int32_t i, int32_t mode) noexcept;
    void SetSectionFrequency(int32_t i, float hz) noexcept;
    void SetSectionQ(int32_t i, float q) noexcept;
    void SetSectionGain(int32_t i, float gain) noexcept;
    void SetSectionLevel(int32_t i, float db) noexcept;

    // Records made by Prepare: the next multiple of four above the capacity.
    int32_t RecordCount() const noexcept { return records_; }
    CascadeSection& Section(int32_t i) noexcept { return sections[size_t(i)]; }

    const float* inputs[2];
    float* outputs[2];
    std::unique_ptr<CascadeSection[]> sections;
    std::unique_ptr<CascadeSection*[]> order;
    int32_t capacity;
    int32_t sectionCount;
    int32_t channelCount;
    float slopeLimit = 2.5f;

private:
    void Recompute(CascadeSection& s) noexcept;
    void RunSection(CascadeSection& s, const float* in, float* out, int32_t channel, int32_t n) noexcept;
    bool RunVector(int32_t enabled, int32_t n) noexcept;
    int32_t records_ = 0;
};

struct ColorSectionPreset {
    uint8_t enabled;
    int32_t mode;
    float frequency, q, levelDb, gain;
};
constexpr int kColorPresetCount = 16;
constexpr int kColorSections = 5;
// The 16 colour presets, indexed 8 x Brilliant + 4 x Treble + 2 x Medium + Soft.
extern const ColorSectionPreset kColorSwitchPresets[kColorPresetCount][kColorSections];
// Applies preset k (0..15; others are ignored) to sections 0..4 and sets the cascade active
// exactly when some section is on.
void ApplyColorSwitchPreset(BiquadCascade& cascade, int32_t k) noexcept;
// The preset of the four switch values (each truncated: 0 or 1).
int32_t ColorSwitchPresetIndex(float brilliant, float treble, float medium, float soft) noexcept;

} // namespace mizar::plugins
