/*
 * Maps the discrete steps of plugin parameters to values and text, and values back to steps, for a
 * list of entries and for several curves: straight, bent, logarithmic, power, and note values
 * followed by a free range. The range kinds derive everything from the step: StepToValue computes
 * the value, ValueToStep picks a step for a value, and ValueText runs StepToValue before
 * formatting. Curved results are rounded first and clamped second, so rounding can't push them
 * past a bound. The switch keeps editable entries instead, whose enabled flags steer its SetStep.
 */
#include "plugins/framework/parameter_kinds.h"

#include "c_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

// Zeroes the whole buffer and copies at most size - 1 characters, so a text that gets cut is still
// terminated. Null text gives an empty string.
void CopyText(char* buffer, int size, const char* text) {
    if (!buffer || size <= 0) return;
    std::memset(buffer, 0, size_t(size));
    if (text) std::strncpy(buffer, text, size_t(size - 1));
}

// Orders the bounds first because std::clamp requires lo <= hi, while a range may run downwards,
// for instance from 10 to 0.
float ClampToRange(float v, float a, float b) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    return std::clamp(v, lo, hi);
}

// The shared value text of the range kinds: rounded and clamped value, formatted, trimmed.
bool RangeText(PluginParameter& p, char* buffer, int size, float value) {
    char text[64];
    p.FormatValue(text, sizeof text, value);
    p.TrimValueText(text, buffer, size);
    return true;
}

bool WholeNumber(float v) {
    return std::floor(v) == v;
}

} // namespace

// ---- switch ----

SwitchParameter::SwitchParameter(const char* long_name, const char* short_name, const char* unit,
                                 int32_t entries, BuiltinPlugin* owner, uint32_t extra_flags)
    : PluginParameter(long_name, short_name, unit, entries > 0 ? entries - 1 : 0, owner, false, "%f", 0),
      entries_(size_t(entries > 0 ? entries : 0)) {
    // The base received entries - 1 as its step count: four entries give steps 0 to 3.
    kind_ = kKindSwitch;
    flags_ = kParamFlagSwitch | extra_flags;
    default_value_ = 0.0f;
}

// Moves to the requested entry or, if that is disabled, on to the next enabled one. A negative
// source bypasses the enabled check and reaches the base setter with its sign removed. After a
// skip the recursive calls carry kSourceNormal, not the caller's source.
void SwitchParameter::SetStep(int32_t step, int source) {
    const int32_t n = EntryCount();
    if (n == 0) return;
    step = std::clamp(step, 0, n - 1);
    const int32_t current = GetStep();
    if (step == current && RawStep() >= 0 && source != kSourceForced && source != -kSourceForced) return;
    ParameterCountChange(*this, true);
    if (source < 0) {
        PluginParameter::SetStep(step, -source);
        return;
    }
    // With all entries disabled the request is accepted as it stands; otherwise the recursion
    // below would never find a place to stop.
    const bool any_enabled = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return e.enabled.load(std::memory_order_acquire);
    });
    if (entries_[size_t(step)].enabled.load(std::memory_order_acquire) || !any_enabled) {
        PluginParameter::SetStep(step, source);
        return;
    }
    // Skip the disabled entry in the direction of the move; at an end, turn round from there.
    if (step > current) {
        if (step < n - 1) {
            SetStep(step + 1, kSourceNormal);
        } else {
            // Storing the end position makes the next call count as a downward move. With four
            // entries, current step 1 and entries 2 and 3 disabled, a request for 2 goes to 3,
            // stores 3, passes 2 going down and lands on 1. Without the store, 2 would count as
            // upward again and bounce back to 3.
            step_.store(step, std::memory_order_release);
            SetStep(step - 1, kSourceNormal);
        }
    } else if (step > 0) {
        SetStep(step - 1, kSourceNormal);
    } else {
        step_.store(step, std::memory_order_release);
        SetStep(step + 1, kSourceNormal);
    }
}

bool SwitchParameter::StepToValue(int32_t step, float& value) const {
    if (entries_.empty()) {
        value = 0.0f;
        return false;
    }
    value = entries_[size_t(std::clamp(step, 0, EntryCount() - 1))].value;
    return true;
}

// Needs an exact match. If several entries share a value the lowest index wins, and on failure
// step is left untouched.
bool SwitchParameter::ValueToStep(float value, int32_t& step) const {
    for (int32_t i = 0; i < EntryCount(); ++i) {
        if (entries_[size_t(i)].value == value) {
            step = i;
            return true;
        }
    }
    return false;
}

bool SwitchParameter::ValueText(char* buffer, int size, int32_t step) {
    if (!Valid(step)) {
        CopyText(buffer, size, "");
        return true;
    }
    const Entry& e = entries_[size_t(step)];
    if (e.has_text) {
        CopyText(buffer, size, e.text.c_str());
    } else if (buffer && size > 0) {
        detail::FormatC(buffer, size_t(size), "(noname %i)", int(step));
    }
    return true;
}

const char* SwitchParameter::SecondText(int32_t index) const {
    if (!Valid(index) || !entries_[size_t(index)].has_second) return nullptr;
    return entries_[size_t(index)].second.c_str();
}

// has_text keeps null apart from an empty text, because ValueText shows its placeholder only for
// null. The second text and the enabled flag stay as they were.
void SwitchParameter::SetEntryWithValue(int32_t index, const char* text, float value) {
    if (!Valid(index)) return;
    Entry& e = entries_[size_t(index)];
    e.has_text = text != nullptr;
    e.text = text ? text : "";
    e.value = value;
}

void SwitchParameter::SetEntry(int32_t index, const char* text, const char* second, float value) {
    if (!Valid(index)) return;
    SetEntryWithValue(index, text, value);
    Entry& e = entries_[size_t(index)];
    e.has_second = second != nullptr;
    e.second = second ? second : "";
}

// The index doubles as the value, so entry 2 gets 2.0; an entry with null text gets -1 instead.
void SwitchParameter::SetEntry(int32_t index, const char* text, const char* second) {
    SetEntry(index, text, second, text ? float(index) : -1.0f);
}

// Looks up by value and changes the first match only. The current step doesn't move, even if its
// own entry has just been disabled.
bool SwitchParameter::EnableEntry(float value, bool enabled) {
    for (Entry& e : entries_) {
        if (e.value == value) {
            ParameterCountChange(*this, true);
            e.enabled.store(enabled, std::memory_order_release);
            return true;
        }
    }
    return false;
}

bool SwitchParameter::IsEntryEnabled(int32_t index) const {
    return Valid(index) && entries_[size_t(index)].enabled.load(std::memory_order_acquire);
}

// ---- linear ----

LinearParameter::LinearParameter(const char* long_name, const char* short_name, const char* unit,
                                 float minimum, float maximum, int32_t step_count, BuiltinPlugin* owner,
                                 bool plus_sign, const char* format, int precision)
    : PluginParameter(long_name, short_name, unit, step_count, owner, plus_sign, format, precision),
      minimum_(minimum), maximum_(maximum), minimum_int_(std::lround(minimum)),
      maximum_int_(std::lround(maximum)) {
    kind_ = kKindLinear;
    default_value_ = minimum;
    // Integer stepping needs whole bounds and a whole step width. From 0 to 10, five steps give a
    // width of 2 and qualify; with four the integer division yields 2 but the true width is 2.5,
    // so the comparison fails.
    if (step_count >= 1 && WholeNumber(minimum) && WholeNumber(maximum)) {
        const long per_step = (maximum_int_ - minimum_int_) / step_count;
        integer_stepping_ = double(per_step) == (double(maximum) - double(minimum)) / step_count;
    }
    if (minimum == 0.0f && maximum == 0.0f && step_count == 0) flags_ |= kParamFlagEmptyLinear;
}

bool LinearParameter::StepToValue(int32_t step, float& value) const {
    if (step_count_ < 1) {
        value = minimum_;
        return true;
    }
    if (integer_stepping_) {
        // A descending range works through a negative width: from 10 to 0 in five steps, step 1
        // gives 10 + 1 * -2 = 8.
        const long v = minimum_int_ + long(step) * ((maximum_int_ - minimum_int_) / step_count_);
        value = ClampToRange(float(v), minimum_, maximum_);
        return true;
    }
    const float raw = minimum_ + (maximum_ - minimum_) / float(step_count_) * float(step);
    value = ClampToRange(RoundToPrecision(raw), minimum_, maximum_);
    return true;
}

// Fails only for NaN. A value outside the range goes to the end it lies beyond: with 10 down to 0,
// a value of 12 maps to step 0.
bool LinearParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    const float lo = std::min(minimum_, maximum_), hi = std::max(minimum_, maximum_);
    const bool ascending = maximum_ >= minimum_;
    // Equal bounds must be caught before the last branch divides by their difference. There,
    // adding 0.5 before truncation rounds to the nearest step: 6 in 0 to 10 with four steps gives
    // 2.4 + 0.5, so step 2. In a descending range both differences are negative, so the share
    // stays positive.
    if (step_count_ < 1 || maximum_ == minimum_)
        step = 0;
    else if (value < lo)
        step = ascending ? 0 : step_count_;
    else if (value > hi)
        step = ascending ? step_count_ : 0;
    else
        step = int32_t((value - minimum_) / (maximum_ - minimum_) * float(step_count_) + 0.5f);
    return true;
}

bool LinearParameter::ValueText(char* buffer, int size, int32_t step) {
    if (step > step_count_) {
        CopyText(buffer, size, "");
        return true;
    }
    float value = 0.0f;
    StepToValue(step, value);
    if (!integer_stepping_) return RangeText(*this, buffer, size, value);
    char text[64];
    // Whole-number steps print as plain integers without the format string, but an active override
    // with this same value still goes through FormatValue.
    if (override_active_ && value == override_value_)
        FormatValue(text, sizeof text, value);
    else
        detail::FormatC(text, sizeof text, "%i", int(value));
    TrimValueText(text, buffer, size);
    return true;
}

// ---- split range ----

SplitRangeParameter::SplitRangeParameter(const char* long_name, const char* short_name, const char* unit,
                                         float minimum, float centre, float maximum, int32_t split_step,
                                         int32_t step_count, BuiltinPlugin* owner, bool plus_sign,
                                         const char* format, int precision)
    : PluginParameter(long_name, short_name, unit, step_count, owner, plus_sign, format, precision),
      minimum_(minimum), centre_(centre), maximum_(maximum), split_step_(split_step) {
    kind_ = kKindSplitRange;
    default_value_ = minimum;
}

// Two straight lines meet at split_step_. With minimum 0, centre 10, maximum 100, a split at step
// 5 and ten steps in all, step 7 gives 10 + 90 / 5 * 2 = 46.
bool SplitRangeParameter::StepToValue(int32_t step, float& value) const {
    if (step_count_ < 1 || split_step_ < 1) {
        value = minimum_;
        return true;
    }
    float raw;
    if (step <= split_step_)
        raw = minimum_ + (centre_ - minimum_) / float(split_step_) * float(step);
    else if (step_count_ > split_step_)
        raw = centre_ + (maximum_ - centre_) / float(step_count_ - split_step_) * float(step - split_step_);
    else
        raw = maximum_;
    value = ClampToRange(RoundToPrecision(raw), minimum_, maximum_);
    return true;
}

// Inverts each line separately: in the same example 46 gives 36 / 90 * 5 + 5 + 0.5 = 7.5,
// truncated to step 7. The tests expect an ascending range. Equal minimum and centre yield 0 to
// avoid dividing by zero; equal centre and maximum can't reach the last division, because a value
// above both was already caught as too large.
bool SplitRangeParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    if (step_count_ < 1 || split_step_ < 1)
        step = 0;
    else if (value < minimum_)
        step = 0;
    else if (value > maximum_)
        step = step_count_;
    else if (value <= centre_)
        step = centre_ == minimum_
                   ? 0
                   : int32_t((value - minimum_) / (centre_ - minimum_) * float(split_step_) + 0.5f);
    else
        step = int32_t((value - centre_) / (maximum_ - centre_) * float(step_count_ - split_step_) +
                       float(split_step_) + 0.5f);
    return true;
}

bool SplitRangeParameter::ValueText(char* buffer, int size, int32_t step) {
    float value = 0.0f;
    StepToValue(step, value);
    return RangeText(*this, buffer, size, value);
}

// ---- frequency ----

FrequencyParameter::FrequencyParameter(const char* long_name, const char* short_name, const char* unit,
                                       float minimum, float maximum, int32_t step_count, BuiltinPlugin* owner,
                                       bool plus_sign, const char* format, int precision)
    : PluginParameter(long_name, short_name, unit, step_count, owner, plus_sign, format, precision),
      minimum_(minimum), maximum_(maximum),
      span_(minimum > 0.0f && maximum > 0.0f ? float(std::log10(maximum / minimum)) : 0.0f) {
    // span_ is the range in decades: 20 to 20000 gives 3. If a bound is zero or below, span_ is 0
    // and the exponent in StepToValue is 0 for every step.
    kind_ = kKindFrequency;
    default_value_ = minimum;
}

// Equal steps multiply by an equal factor: with 20 to 20000 and 30 steps, step 10 gives 20 *
// 10^(10 * 3 / 30) = 200.
bool FrequencyParameter::StepToValue(int32_t step, float& value) const {
    if (step_count_ < 1) {
        value = minimum_;
        return true;
    }
    const double raw = double(minimum_) * std::pow(10.0, double(step) * span_ / step_count_);
    value = ClampToRange(RoundToPrecision(float(raw)), minimum_, maximum_);
    return true;
}

bool FrequencyParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    // The share of the span on the log scale: below the range 0, above it the step count.
    if (step_count_ < 1 || span_ == 0.0f || value <= 0.0f || minimum_ <= 0.0f) {
        step = 0;
        return true;
    }
    const double share = std::log10(double(value) / minimum_) / span_;
    if (share <= 0.0)
        step = 0;
    else if (share >= 1.0)
        step = step_count_;
    else
        step = int32_t(share * step_count_ + 0.5);
    return true;
}

bool FrequencyParameter::ValueText(char* buffer, int size, int32_t step) {
    // A parameter without steps shows an empty text here, where the linear kind shows its minimum.
    if (step > step_count_ || step_count_ <= 0) {
        CopyText(buffer, size, "");
        return true;
    }
    float value = 0.0f;
    StepToValue(step, value);
    return RangeText(*this, buffer, size, value);
}

// ---- power curve ----

PowerCurveParameter::PowerCurveParameter(const char* long_name, const char* short_name, const char* unit,
                                         float minimum, float maximum, int32_t exponent, int32_t step_count,
                                         BuiltinPlugin* owner, bool plus_sign, const char* format,
                                         int precision, float linear_share)
    : PluginParameter(long_name, short_name, unit, step_count, owner, plus_sign, format, precision),
      minimum_(minimum), maximum_(maximum), linear_share_(linear_share), exponent_(exponent) {
    kind_ = kKindPowerCurve;
    default_value_ = minimum;
}

// Blends a power of x with x itself, weighted by linear_share_. With share 0.25, exponent 2 and x
// = 0.5 the result is 0.75 * 0.25 + 0.25 * 0.5 = 0.3125. For exponents of 1 or more, 0 maps to 0
// and 1 to 1, so both ends of the range are reached.
double PowerCurveParameter::Curve(double x) const {
    double power;
    if (linear_share_ == 0.0f) {
        power = std::pow(x, double(exponent_));
    } else {
        power = x;
        for (int32_t i = 1; i < exponent_; ++i)
            power *= x;
    }
    return (1.0 - linear_share_) * power + linear_share_ * x;
}

bool PowerCurveParameter::StepToValue(int32_t step, float& value) const {
    if (step_count_ < 1) {
        value = minimum_;
        return true;
    }
    const double x = double(step) / step_count_;
    const double raw = minimum_ + (double(maximum_) - minimum_) * Curve(x);
    value = ClampToRange(RoundToPrecision(float(raw)), minimum_, maximum_);
    return true;
}

bool PowerCurveParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    if (step_count_ < 1 || maximum_ == minimum_) {
        step = 0;
        return true;
    }
    // Work in the share of the range, which keeps the search right for descending ranges too.
    const double t = (double(value) - minimum_) / (double(maximum_) - minimum_);
    if (t <= 0.0) {
        step = 0;
        return true;
    }
    if (t >= 1.0) {
        step = step_count_;
        return true;
    }
    // A pure power has a direct inverse: with 0 to 100, exponent 2 and ten steps, 25 gives
    // sqrt(0.25) * 10 + 0.5 = 5.5, hence step 5.
    if (linear_share_ == 0.0f && exponent_ >= 1) {
        step = int32_t(std::pow(t, 1.0 / exponent_) * step_count_ + 0.5);
        return true;
    }
    // The blend is inverted by bisection over the steps, which relies on Curve rising with x;
    // lower stays below t and upper above it.
    int32_t lower = 0, upper = step_count_;
    while (upper - lower > 1) {
        const int32_t middle = (lower + upper) / 2;
        const double c = Curve(double(middle) / step_count_);
        if (c == t) {
            step = middle;
            return true;
        }
        if (c < t)
            lower = middle;
        else
            upper = middle;
    }
    // The two candidates are now neighbours; the closer one wins and a tie goes up. With share
    // 0.25, exponent 2, four steps and t = 0.4, they are 0.3125 at step 2 and 0.609375 at step 3,
    // so step 2 is chosen.
    const double below = t - Curve(double(lower) / step_count_);
    const double above = Curve(double(upper) / step_count_) - t;
    step = below < above ? lower : upper;
    return true;
}

bool PowerCurveParameter::ValueText(char* buffer, int size, int32_t step) {
    if (step > step_count_) {
        CopyText(buffer, size, "");
        return true;
    }
    float value = 0.0f;
    StepToValue(step, value);
    // Rounds here too, because StepToValue returns the minimum unrounded when there are no steps,
    // and otherwise clamps after its own rounding.
    return RangeText(*this, buffer, size, RoundToPrecision(value));
}

// ---- sync rate ----

namespace {

// Indexed by value + kSyncNoteValues, so -35 picks "32bars" and -1 picks "1/64t"; the order must
// follow the values from StepToValue.
const char* const kNoteValueTexts[kSyncNoteValues] = {
    "32bars", "28bars", "24bars", "20bars", "16bars", "12bars", "10bars", "8 bars", "6 bars",
    "5 bars", "4 bars", "3 bars", "2 bars", "1 bar",  "1/1p",   "1/1",    "1/1t",   "1/2p",
    "1/2",    "1/2t",   "1/4p",   "1/4",    "1/4t",   "1/8p",   "1/8",    "1/8t",   "1/16p",
    "1/16",   "1/16t",  "1/32p",  "1/32",   "1/32t",  "1/64p",  "1/64",   "1/64t"};

// With sync on and at least 35 free steps, the note values get as many positions as the free part;
// otherwise they get one each. 100 free steps give 200 with sync and 134 without.
int32_t SyncSteps(int32_t free_steps, bool sync) {
    return sync && free_steps >= kSyncNoteValues ? 2 * free_steps : free_steps + kSyncNoteValues - 1;
}

} // namespace

SyncRateParameter::SyncRateParameter(const char* long_name, const char* short_name, const char* unit,
                                     float minimum, float maximum, int32_t free_steps, BuiltinPlugin* owner,
                                     const char* format, int precision, bool sync)
    : PluginParameter(long_name, short_name, unit, SyncSteps(free_steps, sync), owner, false, format,
                      precision),
      minimum_(minimum), maximum_(maximum),
      zero_step_(sync && free_steps >= kSyncNoteValues ? free_steps : kSyncNoteValues) {
    // zero_step_ repeats the condition in SyncSteps, and the two have to agree. Steps below it are
    // note values, the step itself is 0, and those above form the free range.
    kind_ = kKindSyncRate;
    default_value_ = minimum;
}

bool SyncRateParameter::StepToValue(int32_t step, float& value) const {
    step = std::clamp(step, 0, step_count_);
    if (step < zero_step_) {
        // Note value k of 35 spans the positions whose share of the sync range falls on it.
        const int32_t k = int32_t(int64_t(step) * kSyncNoteValues / zero_step_);
        // With zero_step_ at 100, step 50 gives k = 50 * 35 / 100 = 17 and the value -18, shown as
        // "1/2p".
        value = float(k - kSyncNoteValues);
        return true;
    }
    if (step == zero_step_) {
        value = 0.0f;
        return true;
    }
    // The first free step is minimum_ and the last maximum_, so the span is one less than the
    // number of positions: steps 101 to 200 span 99.
    const int32_t span = step_count_ - zero_step_ - 1;
    if (span <= 0 || minimum_ <= 0.0f || maximum_ <= 0.0f) {
        value = minimum_;
        return true;
    }
    const double share = double(step - zero_step_ - 1) / span;
    const double raw = double(minimum_) * std::pow(double(maximum_) / minimum_, share);
    value = ClampToRange(RoundToPrecision(float(raw)), minimum_, maximum_);
    return true;
}

bool SyncRateParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    if (value < 0.0f) {
        // Rounds to a whole note value and holds it within 1 to 35, so -0.3 becomes the last note
        // value and -50 the first.
        const long index = std::clamp(std::lround(-value), 1L, long(kSyncNoteValues));
        // Adding kSyncNoteValues - 1 below rounds the division up. For -18 with zero_step_ at 100,
        // k is 17 and (1700 + 34) / 35 gives 49; StepToValue maps step 49 back to 17 but step 48
        // to 16.
        const int32_t k = int32_t(kSyncNoteValues - index);
        // The first position of note value k.
        step = int32_t((int64_t(k) * zero_step_ + kSyncNoteValues - 1) / kSyncNoteValues);
        return true;
    }
    if (value == 0.0f) {
        step = zero_step_;
        return true;
    }
    const int32_t span = step_count_ - zero_step_ - 1;
    if (span <= 0 || minimum_ <= 0.0f || maximum_ <= minimum_ || value <= minimum_) {
        // Takes the first free step; std::min keeps the result in range when there is no free
        // position at all.
        step = std::min(zero_step_ + 1, step_count_);
        return true;
    }
    const double share = std::log(double(value) / minimum_) / std::log(double(maximum_) / minimum_);
    step = share >= 1.0 ? step_count_ : zero_step_ + 1 + int32_t(share * span + 0.5);
    return true;
}

bool SyncRateParameter::ValueText(char* buffer, int size, int32_t step) {
    if (step < 0 || step > step_count_) {
        CopyText(buffer, size, "");
        return true;
    }
    float value = 0.0f;
    StepToValue(step, value);
    if (value < 0.0f) {
        CopyText(buffer, size, kNoteValueTexts[int32_t(value) + kSyncNoteValues]);
        return true;
    }
    return RangeText(*this, buffer, size, value);
}

} // namespace mizar::plugins
