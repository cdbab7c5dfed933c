/*
 * Keeps a plugin parameter as one integer step and works out its value and text from that step on
 * demand. Setting by value or text first finds a step; SetStep limits it and moves a linked
 * parameter along, and StoreStep publishes it atomically. Unless the source is silent, StoreStep
 * then leaves flags and notices with the owner, so that the audio thread picks the change up
 * later. For display, UnitText has to be called after FormatValue, because a flag set by the one
 * blanks the unit in the other.
 */
#include "plugins/framework/parameter.h"

#include "c_format.h"
#include "platform/core/random.h"
#include "plugins/framework/builtin_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mizar::plugins {
namespace {

void CopyText(char* buffer, int size, const char* text) {
    if (!buffer || size <= 0) return;
    // Clearing the whole buffer and copying at most size - 1 characters leaves a terminator even
    // when the text is too long. Null text gives an empty string.
    std::memset(buffer, 0, size_t(size));
    if (text) std::strncpy(buffer, text, size_t(size - 1));
}

// Decimals of a "%f" text up to its last non-zero digit, looking at 20 characters and 3 decimals.
int DecimalsOf(const char* text) {
    const char* point = static_cast<const char*>(std::memchr(text, '.', std::strlen(text)));
    if (!point || point - text >= 20) return 0;
    int needed = 0;
    // For 0.050000 the last non-zero digit is the second, giving 2; for 2.000000 the result is 0.
    for (int i = 1; i <= 3 && point + i < text + 20 && point[i] >= '0' && point[i] <= '9'; ++i) {
        if (point[i] != '0') needed = i;
    }
    return needed;
}

} // namespace

PluginParameter::PluginParameter(const char* long_name, const char* short_name, const char* unit,
                                 int32_t step_count, BuiltinPlugin* owner, bool plus_sign, const char* format,
                                 int precision)
    : long_name_(long_name), step_count_(step_count), owner_(owner), plus_sign_(plus_sign),
      format_(format ? format : "%f"), short_name_(short_name ? short_name : ""), unit_(unit ? unit : "") {
    significant_digits_ = std::abs(precision);
    // A negative precision keeps the same number of digits but limits how coarsely
    // RoundToPrecision may round.
    rounding_limit_ = precision < 0 ? -precision : 0;
    // A format such as #4.2 asks for 4 digits in total with at most 2 decimals. A total of 0, also
    // the result of a character that is no digit, makes FormatValue use the plain format path.
    if (format_.size() >= 4 && format_[0] == '#') {
        fixed_digits_ = format_[1] - '0';
        fixed_decimals_ = format_[3] - '0';
        if (fixed_digits_ < 0 || fixed_digits_ > 9) fixed_digits_ = 0;
        if (fixed_decimals_ < 0 || fixed_decimals_ > 9) fixed_decimals_ = 0;
    }
}

PluginParameter::~PluginParameter() = default;

int32_t PluginParameter::GetIntegerValue() const {
    return int32_t(GetValue() + 0.5f);
}

float PluginParameter::GetValue() const {
    float v = 0.0f;
    StepToValue(GetStep(), v);
    return v;
}

bool PluginParameter::SetIntegerValue(int32_t value, int source) {
    return SetValue(float(value), source);
}

bool PluginParameter::SetValue(float value, int source) {
    // A value that is no number (a damaged chunk) has no step: nothing changes.
    if (std::isnan(value)) return false;
    int32_t step = 0;
    if (!ValueToStep(value, step)) return false;
    SetStep(step, source);
    return true;
}

bool PluginParameter::SetDefaultValue(float value, int source) {
    default_value_ = value;
    // A silent source records the default and leaves the current step alone.
    if (source != kSourceSilent) SetValue(value, source);
    return true;
}

bool PluginParameter::ResetToDefault(int source) {
    SetValue(default_value_, source);
    return true;
}

int32_t PluginParameter::GetStep() const {
    int32_t s = RawStep();
    return s < 0 ? 0 : s;
}

void PluginParameter::SetStep(int32_t step, int source) {
    int32_t clamped = step <= 0 ? 0 : step;
    if (step_count_ > 0 && clamped > step_count_) clamped = step_count_;
    // The linked parameter gives way before this one is stored: in direction 0 it may not stay
    // below the new step, in direction 1 not above it. Setting 40 in direction 0 while it stands
    // at 30 lifts it to 40.
    if (linked_) {
        if (link_direction_ == 0 && linked_->GetStep() < step)
            linked_->SetStep(step, source);
        else if (link_direction_ == 1 && linked_->GetStep() > step)
            linked_->SetStep(step, source);
    }
    StoreStep(clamped, step, source);
}

void PluginParameter::StoreStep(int32_t step, int32_t, int source) {
    const bool changed = step != RawStep();
    // A forced source goes on to repeat the notices for an unchanged step, without counting a
    // change.
    if (!changed && source != kSourceForced) return;
    const bool told = source != kSourceSilent && owner_;
    // A deferred change asks for its fade before the new step can be seen, so that the audio
    // thread does not push it into a block that does not fade.
    if (told && deferred_) owner_->RequestDeclick();
    if (changed) {
        // Counted before the release store, so a thread that acquires the new step also finds the
        // change counted.
        ParameterCountChange(*this, true);
        step_.store(step, std::memory_order_release);
    }
    if (!told) return;
    // Immediate parameters are not pushed on the calling thread either: the next block's flush
    // pushes them on the audio thread.
    if (!deferred_) owner_->immediate_pending.store(true, std::memory_order_release);
    if (number_ != -1) owner_->NoteParameterChange(number_);
    owner_->CountChange();
    if (number_ != -1) {
        PluginNotifyHost(*owner_, number_, kNoticeValueChanged);
        if (deferred_) owner_->SetLastChangedParameter(number_);
    }
}

bool PluginParameter::StepToValue(int32_t step, float& value) const {
    value = float(step);
    return true;
}

bool PluginParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    // The upper limit is the largest float below 2 to the 31st, since converting a larger one to
    // int32_t is undefined. Fractions are cut: 2.9 becomes step 2.
    step = int32_t(std::clamp(value, -2147483648.0f, 2147483520.0f));
    return true;
}

bool PluginParameter::TextToStep(const char* text, int32_t& step) const {
    if (!text) return false;
    return ValueToStep(float(detail::ParseC(text, nullptr)), step);
}

bool PluginParameter::ShortName(char* buffer, int size) const {
    if (!buffer || size <= 0) return false;
    CopyText(buffer, size, short_name_.c_str());
    return true;
}

bool PluginParameter::SetFromText(const char* text, int source) {
    int32_t step = 0;
    if (!TextToStep(text, step)) return false;
    SetStep(step, source);
    return true;
}

bool PluginParameter::ValueText(char* buffer, int size, int32_t) {
    CopyText(buffer, size, "");
    return false;
}

float PluginParameter::RoundToPrecision(float value) const {
    // Zero has no leading digit to scale up to, so it returns before the loops.
    if (significant_digits_ == 0 || value == 0.0f) return value;
    const double upper = std::pow(10.0, significant_digits_);
    const double lower = std::pow(10.0, significant_digits_ - 1);
    const double limit = rounding_limit_ ? std::pow(10.0, rounding_limit_) : 0.0;
    double v = value;
    double m = 1.0;
    // Scales by tens until the wanted digits stand before the point, then rounds and scales back:
    // with 3 digits, 1234.5 becomes 123.45, then 123, then 1230. A precision of -2 stops m at 100,
    // so 123456 becomes 123500 instead of 120000.
    while (std::fabs(v / m) >= upper && (rounding_limit_ == 0 || m < limit))
        m *= 10.0;
    while (std::fabs(v / m) < lower)
        m *= 0.1;
    return float(std::floor(v / m + 0.5) * m);
}

void PluginParameter::FormatValue(char* buffer, int size, float value) {
    if (!buffer || size <= 0) return;
    // Needs an exact match with the override value. The flag then makes the next UnitText call
    // return an empty unit, so the override text stands alone.
    if (override_active_ && value == override_value_) {
        CopyText(buffer, size, override_text_);
        suppress_unit_once_ = true;
        return;
    }
    if (fixed_digits_ == 0) {
        detail::FormatNumber(buffer, size_t(size), format_.c_str(), detail::FloatAsDecimal(value));
        return;
    }
    const double a = std::fabs(detail::FloatAsDecimal(value));
    int n = 1;
    if (a > 1.0) {
        n = 1;
        while (a >= std::pow(10.0, n))
            ++n;
    }
    const double v = detail::FloatAsDecimal(value);
    // n is the number of digits before the point, and what is left of the total goes to decimals.
    // With #4.2, 123.4 keeps one decimal, 1.5 prints as 1.50 and 12345 gets none.
    if (n >= fixed_digits_)
        detail::FormatC(buffer, size_t(size), "%.0f", v);
    else
        detail::FormatC(buffer, size_t(size), "%.*f", std::min(fixed_digits_ - n, fixed_decimals_), v);
}

// Scans the steps once and caches the answer, so a later change of the step mapping would not be
// noticed. Values of 0, 0.25 and 0.5 give 2. It also drops the plus sign when no step has a
// negative value.
int PluginParameter::NeededDecimals() {
    if (decimals_computed_) return needed_decimals_;
    decimals_computed_ = true;
    int needed = 0;
    bool negative = false;
    char text[64];
    for (int32_t s = 0; s <= step_count_; ++s) {
        float v = 0.0f;
        StepToValue(s, v);
        detail::FormatC(text, sizeof text, "%f", detail::FloatAsDecimal(v));
        needed = std::max(needed, DecimalsOf(text));
        negative |= std::strchr(text, '-') != nullptr;
    }
    if (!negative) plus_sign_ = false;
    needed_decimals_ = std::min(needed, 3);
    return needed_decimals_;
}

void PluginParameter::TrimValueText(const char* text, char* buffer, int size) {
    // Comes first because it fills needed_decimals_ and may clear plus_sign_, both used below.
    NeededDecimals();
    if (!buffer || size <= 0) return;
    if (size == 1 || !text) {
        buffer[0] = 0;
        return;
    }
    int out = 0;
    // Only numbers get a sign: a text from the display override ("off") stays as it is.
    if (plus_sign_ && text[0] != '-' && text[0] != '0' &&
        ((text[0] >= '1' && text[0] <= '9') || text[0] == '.'))
        buffer[out++] = '+';
    bool after_point = false;
    int decimals = 0;
    for (const char* p = text; *p && out < size - 1; ++p) {
        const bool digit = *p >= '0' && *p <= '9';
        if (!after_point && *p == '.') {
            after_point = true;
            if (needed_decimals_ > 0) buffer[out++] = '.';
            continue;
        }
        if (after_point && digit) {
            // Surplus decimals are cut, not rounded, and text after the number is copied: with one
            // needed decimal, 12.500 Hz becomes 12.5 Hz.
            if (decimals++ < needed_decimals_) buffer[out++] = *p;
            continue;
        }
        if (after_point && !digit) after_point = false, decimals = needed_decimals_;
        buffer[out++] = *p;
    }
    buffer[out] = 0;
}

bool PluginParameter::UnitText(char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    if (suppress_unit_once_) {
        suppress_unit_once_ = false;
        CopyText(buffer, size, "");
        return true;
    }
    CopyText(buffer, size, unit_.c_str());
    return true;
}

// From here on StoreStep asks the owner for a fade before storing a new step, in place of flagging
// it for the next flush.
void ParameterSetDeferred(PluginParameter& p) {
    p.deferred_ = true;
}
bool ParameterIsDeferred(const PluginParameter& p) {
    return p.deferred_;
}
int32_t ParameterKind(const PluginParameter& p) {
    return p.Kind();
}

void ParameterSetDisplayText(PluginParameter& p, const char* text, float value) {
    CopyText(p.override_text_, sizeof p.override_text_, text);
    p.override_value_ = value;
    p.override_active_ = true;
}

void ParameterCountChange(PluginParameter& p, bool up) {
    int n = p.pending_changes_.load(std::memory_order_relaxed);
    int next;
    // Retries when another thread changed the count in between, and keeps it between 0 and
    // kMaxPendingChanges, which a plain atomic add could not do. A count still above 0 after going
    // down raises the flags again.
    do {
        next = up ? std::min(n + 1, kMaxPendingChanges) : std::max(n - 1, 0);
    } while (!p.pending_changes_.compare_exchange_weak(n, next, std::memory_order_acq_rel));
    if (next > 0 && p.owner_) {
        p.owner_->panel_refresh.store(true, std::memory_order_release);
        p.owner_->host_poll.store(true, std::memory_order_release);
    }
}

void ParameterRandomize(PluginParameter& p, float amount, int source) {
    const int r = platform::Rand15() - 16383;
    const int32_t steps = p.StepCount();
    // amount is a percentage: r = 16384 with amount 100 and 100 steps moves the parameter by 50
    // steps.
    double delta = double(r) * amount * 0.01 * steps / 32767.0;
    const int32_t current = p.GetStep();
    // At either end of the range the move is turned inward, as an outward one would be lost to the
    // limits.
    if (current == 0)
        delta = std::fabs(delta);
    else if (current == steps)
        delta = -std::fabs(delta);
    int32_t next = current + int32_t(std::round(delta));
    p.SetStep(next < 0 ? 0 : next, source);
}

ValueList::ValueList(const char*, const char*, std::initializer_list<double> values) {
    values_.reserve(values.size());
    for (double v : values)
        values_.push_back(float(v));
}

ValueList::ValueList(const char*, const char*, int32_t count, const double* values) {
    for (int32_t i = 0; i < count && values; ++i)
        values_.push_back(float(values[i]));
}

float ValueList::Value(int32_t index) const {
    // An index outside the list reads as 0, and so does any index when the list was built from a
    // null array.
    return index >= 0 && size_t(index) < values_.size() ? values_[size_t(index)] : 0.0f;
}

} // namespace mizar::plugins
