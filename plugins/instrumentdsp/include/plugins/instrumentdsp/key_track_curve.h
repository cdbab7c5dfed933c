#pragma once
// A per-key setting: values at fixed key points (note numbers, ascending), interpolated linearly
// between them, held beyond the ends (or, with extrapolate on, continued and clamped).
// Construction allocates; SetValue and Evaluate never do and may run on the audio thread.
#include <cstdint>
#include <memory>

namespace mizar::plugins {

class KeyTrackCurve {
public:
    // Copies the points (at least one is kept: a single 60 when none are given); every value 1.0.
    KeyTrackCurve(const float* key_points, int32_t count);
    virtual ~KeyTrackCurve() = default;
    KeyTrackCurve(const KeyTrackCurve&) = delete;
    KeyTrackCurve& operator=(const KeyTrackCurve&) = delete;

    // Indexes outside 0..count-1 are ignored.
    void SetValue(int32_t index, float value) noexcept;
    float Evaluate(float note) const noexcept;

    int32_t count;
    std::unique_ptr<float[]> keyPoints;
    std::unique_ptr<float[]> values;
    std::unique_ptr<float[]> inverseSpacing;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    uint8_t uniformIndex = 0;
    uint8_t extrapolate = 0;
};

// The name the DSP core's exciter uses for it.
using BreakpointCurve = KeyTrackCurve;

} // namespace mizar::plugins
