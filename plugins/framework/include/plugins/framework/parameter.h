#pragma once
// The parameter base of the built-in plug-ins and the value lists that hold factory defaults.
// A parameter moves in integer steps 0..step count; each step maps to a real value and a text.
//
// Threads: the current step and the pending-change count are atomics, so the audio thread may read
// values (pushes to the kernel) while the GUI thread or the host sets steps. Texts, formats and the
// display override belong to the thread that builds and shows the plug-in.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mizar::plugins {

class BuiltinPlugin;

// Sources of a step change.
constexpr int kSourceSilent = 0;
constexpr int kSourceNormal = 1;
constexpr int kSourceForced = 2;
constexpr int kSourcePanel = 0x4000;

// Kind codes.
constexpr int32_t kKindBase = 0;
constexpr int32_t kKindLinear = 1;
constexpr int32_t kKindSplitRange = 2;
constexpr int32_t kKindPowerCurve = 3;
constexpr int32_t kKindFrequency = 5;
constexpr int32_t kKindSwitch = 6;

// Flags word bits the framework reads.
constexpr uint32_t kParamFlagSwitch = 0x1;
constexpr uint32_t kParamFlagEmptyLinear = 0x8;
constexpr uint32_t kParamFlagNoHostNotice = 0x10;

constexpr int kMaxPendingChanges = 5;

class PluginParameter {
public:
    // precision p > 0: p significant digits; p < 0: |p| digits and a rounding limit of |p|; 0: none.
    // A format beginning with '#' is fixed: "#a.bf" (digit a at position 1, b at position 3).
    // `long_name` must outlive the parameter; the other texts are copied.
    PluginParameter(const char* long_name, const char* short_name, const char* unit, int32_t step_count,
                    BuiltinPlugin* owner, bool plus_sign, const char* format, int precision);
    virtual ~PluginParameter();
    PluginParameter(const PluginParameter&) = delete;
    PluginParameter& operator=(const PluginParameter&) = delete;

    virtual int32_t GetIntegerValue() const;
    virtual float GetValue() const;
    virtual bool SetIntegerValue(int32_t value, int source);
    virtual bool SetValue(float value, int source);
    virtual bool SetDefaultValue(float value, int source);
    virtual float GetDefaultValue() const { return default_value_; }
    virtual bool ResetToDefault(int source);
    virtual int32_t GetStep() const;
    virtual void SetStep(int32_t step, int source);
    virtual int32_t StepCount() const { return step_count_; }
    virtual bool StepToValue(int32_t step, float& value) const;
    virtual bool ValueToStep(float value, int32_t& step) const;
    virtual bool TextToStep(const char* text, int32_t& step) const;
    virtual bool ShortName(char* buffer, int size) const;
    virtual bool SetFromText(const char* text, int source);
    // Writes the display text of `step`; the base writes an empty text and answers false.
    virtual bool ValueText(char* buffer, int size, int32_t step);
    virtual float RoundToPrecision(float value) const;
    // Prints a value by the parameter's format into `buffer` (at most size - 1 characters).
    virtual void FormatValue(char* buffer, int size, float value);
    virtual void TrimValueText(const char* text, char* buffer, int size);
    virtual bool UnitText(char* buffer, int size);
    virtual uint32_t Flags() const { return flags_; }
    virtual int32_t GetUserWord() const { return user_word_; }
    virtual void SetUserWord(int32_t word) { user_word_ = word; }

    const char* LongName() const { return long_name_ ? long_name_ : ""; }
    int32_t Number() const { return number_; }
    void SetNumber(int32_t n) { number_ = n; }
    int32_t Kind() const { return kind_; }
    BuiltinPlugin* Owner() const { return owner_; }
    int PendingChanges() const { return pending_changes_.load(std::memory_order_acquire); }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    // Links two parameters: the lower one (direction 0) never rises above the upper one (1).
    void SetLink(PluginParameter* other, uint8_t direction) {
        linked_ = other;
        link_direction_ = direction;
    }
    bool PlusSign() const { return plus_sign_; }
    int NeededDecimals();

protected:
    // The step as stored, -1 until first set.
    int32_t RawStep() const { return step_.load(std::memory_order_acquire); }
    // Base set-step after clamping and linking: stores, counts and reports (sources as above).
    void StoreStep(int32_t step, int32_t requested, int source);

    const char* long_name_;
    int32_t step_count_;
    std::atomic<int32_t> step_{-1};
    float default_value_ = 0.0f;
    int significant_digits_ = 0;
    int rounding_limit_ = 0;
    int fixed_digits_ = 0;
    int fixed_decimals_ = 0;
    int32_t kind_ = kKindBase;
    BuiltinPlugin* owner_;
    int needed_decimals_ = 0;
    float override_value_ = 0.0f;
    char override_text_[20] = {};
    bool override_active_ = false;
    bool suppress_unit_once_ = false;
    bool plus_sign_;
    std::string format_;
    std::string short_name_;
    std::string unit_;
    int32_t user_word_ = 0;
    uint32_t flags_ = 0;
    int32_t number_ = -1;
    std::atomic<int> pending_changes_{0};
    bool decimals_computed_ = false;
    bool deferred_ = false;
    PluginParameter* linked_ = nullptr;
    uint8_t link_direction_ = 0;

    friend void ParameterSetDeferred(PluginParameter& p);
    friend bool ParameterIsDeferred(const PluginParameter& p);
    friend void ParameterSetDisplayText(PluginParameter& p, const char* text, float value);
    friend void ParameterCountChange(PluginParameter& p, bool up);
};

// A deferred parameter's changes wait for the next audio block, which fades out and in around them.
void ParameterSetDeferred(PluginParameter& p);
bool ParameterIsDeferred(const PluginParameter& p);
int32_t ParameterKind(const PluginParameter& p);
// From now on exactly `value` shows as `text`, without its unit.
void ParameterSetDisplayText(PluginParameter& p, const char* text, float value);
// Pending-change count up (at most 5) or down (at least 0); above 0 it flags the owner's panel.
void ParameterCountChange(PluginParameter& p, bool up);
// Moves the step by a random amount of up to `amount` percent of the range (the 15-bit generator).
void ParameterRandomize(PluginParameter& p, float amount, int source);

// A named list of values: a plug-in's factory defaults, indexed by parameter number.
class ValueList {
public:
    ValueList(const char* name, const char* second_name, std::initializer_list<double> values);
    ValueList(const char* name, const char* second_name, int32_t count, const double* values);
    virtual ~ValueList() = default;
    virtual const char* Name() const { return ""; }
    virtual int32_t Count() const { return int32_t(values_.size()); }
    // The caller keeps to 0..count-1; outside that range the answer is 0.0.
    virtual float Value(int32_t index) const;

private:
    std::vector<float> values_;
};

} // namespace mizar::plugins
