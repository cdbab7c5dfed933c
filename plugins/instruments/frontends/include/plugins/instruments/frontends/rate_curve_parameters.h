#pragma once
// Two parameter kinds of the synthesizers and the modulation effects.
//
// SyncRateParameter: one step range in three regions, 35 tempo-synchronised note values (value
// -35 = "32bars" .. -1 = "1/64t"), a DC region (value 0) and a logarithmic range in Hz. With the
// sync flag and at least 35 Hz steps each note value spans hzSteps / 35 steps.
//
// BipolarCurveParameter: steps symmetric around a centre step of value 0 ("OFF"); above and below
// it magnitudes on a power curve between a smallest and a largest one, each half optionally
// reversed (largest magnitude next to the centre).
#include "plugins/framework/parameter.h"

#include <cstdint>

namespace mizar::plugins::instruments {

constexpr int32_t kKindSyncRateSteps = 7;
constexpr int32_t kNoteValues = 35;

// The note value's text for a value -1 .. -35 ("1/64t" .. "32bars"); below -35 "32bars".
const char* NoteValueText(int32_t value);

class SyncRateParameter : public PluginParameter {
public:
    SyncRateParameter(const char* long_name, const char* short_name, const char* unit, float min_hz,
                      float max_hz, int32_t hz_steps, BuiltinPlugin* owner, const char* format, int precision,
                      bool sync);

    bool StepToValue(int32_t step, float& value) const override;
    // A value between 0 and the lowest rate writes no step (the caller's preset stays).
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;
    // Empty while the current step is a note value or DC.
    bool UnitText(char* buffer, int size) override;

    // The note-value group of a step: below 35 a note value, 35 DC, above it Hz.
    int32_t GroupOf(int32_t step) const;
    float SyncScale() const { return sync_scale_; }

private:
    float min_hz_, max_hz_, log_span_;
    float sync_scale_ = 1.0f, sync_scale_inv_ = 1.0f;
};

class BipolarCurveParameter : public PluginParameter {
public:
    // `precision` counts decimals.
    BipolarCurveParameter(const char* long_name, const char* short_name, const char* unit, float minimum,
                          float maximum, float exponent, int32_t steps, bool reverse_upper,
                          bool reverse_lower, BuiltinPlugin* owner, const char* format, int precision);

    bool StepToValue(int32_t step, float& value) const override;
    // 0 gives the centre step; any other magnitude outside minimum..maximum writes no step.
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;
    // Empty while the current value is 0.
    bool UnitText(char* buffer, int size) override;

    int32_t CentreStep() const { return centre_; }

private:
    float minimum_, maximum_, exponent_;
    float odd_power_sign_;
    int32_t min_rounded_, max_rounded_;
    int32_t centre_;
    int decimals_;
    bool reverse_upper_, reverse_lower_;
};

} // namespace mizar::plugins::instruments
