#pragma once
// The five parameter kinds of the built-in plug-ins: a switch with named entries, a linear range,
// a range split in two linear segments, a logarithmic frequency range and a power curve.
#include "plugins/framework/parameter.h"

#include <atomic>
#include <string>
#include <vector>

namespace mizar::plugins {

class SwitchParameter : public PluginParameter {
public:
    SwitchParameter(const char* long_name, const char* short_name, const char* unit, int32_t entries,
                    BuiltinPlugin* owner, uint32_t extra_flags);

    void SetStep(int32_t step, int source) override;
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;

    const char* SecondText(int32_t index) const;
    void SetEntry(int32_t index, const char* text, const char* second, float value);
    void SetEntryWithValue(int32_t index, const char* text, float value);
    // The value becomes the index, or -1.0 when the text is null.
    void SetEntry(int32_t index, const char* text, const char* second);
    // True when an entry has exactly this value: stores its enabled byte. Any thread: pushes on the
    // audio or automation thread switch entries while the GUI steps the switch and draws its menu.
    bool EnableEntry(float value, bool enabled);
    bool IsEntryEnabled(int32_t index) const;
    int32_t EntryCount() const { return int32_t(entries_.size()); }

private:
    struct Entry {
        bool has_text = false;
        std::string text;
        bool has_second = false;
        std::string second;
        float value = -1.0f;
        std::atomic<bool> enabled{true}; // the only field that changes after the build
    };
    bool Valid(int32_t index) const { return index >= 0 && index < EntryCount(); }
    std::vector<Entry> entries_;
};

class LinearParameter : public PluginParameter {
public:
    LinearParameter(const char* long_name, const char* short_name, const char* unit, float minimum,
                    float maximum, int32_t step_count, BuiltinPlugin* owner, bool plus_sign,
                    const char* format, int precision);
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;
    bool IntegerStepping() const { return integer_stepping_; }

private:
    float minimum_, maximum_;
    long minimum_int_, maximum_int_;
    bool integer_stepping_ = false;
};

class SplitRangeParameter : public PluginParameter {
public:
    SplitRangeParameter(const char* long_name, const char* short_name, const char* unit, float minimum,
                        float centre, float maximum, int32_t split_step, int32_t step_count,
                        BuiltinPlugin* owner, bool plus_sign, const char* format, int precision);
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;

private:
    float minimum_, centre_, maximum_;
    int32_t split_step_;
};

class FrequencyParameter : public PluginParameter {
public:
    FrequencyParameter(const char* long_name, const char* short_name, const char* unit, float minimum,
                       float maximum, int32_t step_count, BuiltinPlugin* owner, bool plus_sign,
                       const char* format, int precision);
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;

private:
    float minimum_, maximum_;
    float span_; // log10(maximum / minimum)
};

class PowerCurveParameter : public PluginParameter {
public:
    PowerCurveParameter(const char* long_name, const char* short_name, const char* unit, float minimum,
                        float maximum, int32_t exponent, int32_t step_count, BuiltinPlugin* owner,
                        bool plus_sign, const char* format, int precision, float linear_share);
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;

private:
    // The curve's share of the range at x = step / step count, before rounding.
    double Curve(double x) const;
    float minimum_, maximum_;
    float linear_share_;
    int32_t exponent_;
};

// A modulation rate in Hz that can also follow the song tempo: the first positions are the 35 note
// values (-35 = 32 bars .. -1 = 1/64 triplet, the kernels' tempo-sync index), the next position is
// 0 (off), the rest run logarithmically from minimum to maximum. With the sync flag and at least
// 35 free steps each note value spans free steps / 35 positions and there are twice the free steps.
constexpr int32_t kKindSyncRate = 4;
constexpr int32_t kSyncNoteValues = 35;

class SyncRateParameter : public PluginParameter {
public:
    SyncRateParameter(const char* long_name, const char* short_name, const char* unit, float minimum,
                      float maximum, int32_t free_steps, BuiltinPlugin* owner, const char* format,
                      int precision, bool sync);
    bool StepToValue(int32_t step, float& value) const override;
    bool ValueToStep(float value, int32_t& step) const override;
    bool ValueText(char* buffer, int size, int32_t step) override;
    // The position that gives 0; the note values lie below it, the rates above.
    int32_t ZeroStep() const { return zero_step_; }

private:
    float minimum_, maximum_;
    int32_t zero_step_;
};

} // namespace mizar::plugins
