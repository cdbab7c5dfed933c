/*
 * Maps the steps of two kinds of plugin parameter to values and back: a rate that runs through
 * tempo note values, DC and then logarithmic Hz, and a curve mirrored around a zero step.
 * StepToValue defines the mapping, ValueToStep goes the other way, and the text methods work from
 * the value that a step gives. Rate note values travel as the negative numbers -35 to -1 and DC as
 * 0, so the sign of a rate tells which kind it is.
 */
#include "plugins/instruments/frontends/rate_curve_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins::instruments {

namespace {

// The single-precision value of 1/35 that the note-value groups are measured with.
constexpr float kOneThirtyFifth = 0.028571429f;

constexpr const char* kNoteTexts[kNoteValues] = {
    "1/64t",  "1/64",   "1/64p",  "1/32t",  "1/32",   "1/32p",  "1/16t",  "1/16",   "1/16p",
    "1/8t",   "1/8",    "1/8p",   "1/4t",   "1/4",    "1/4p",   "1/2t",   "1/2",    "1/2p",
    "1/1t",   "1/1",    "1/1p",   "1 bar",  "2 bars", "3 bars", "4 bars", "5 bars", "6 bars",
    "8 bars", "10bars", "12bars", "16bars", "20bars", "24bars", "28bars", "32bars"};

void Copy(char* buffer, int size, const char* text) {
    if (buffer == nullptr || size <= 0) return;
    std::strncpy(buffer, text, size_t(size - 1));
    // strncpy writes no terminator when the text fills the space it is given, so the last byte is
    // set by hand.
    buffer[size - 1] = 0;
}

// Saturating float to int toward zero.
int32_t Trunc(double x) {
    // NaN and out-of-range numbers are sorted out before the cast, whose result C++ leaves
    // undefined for them.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(x);
}

int32_t SyncSteps(int32_t hz_steps, bool sync) {
    return sync ? hz_steps + std::max(hz_steps, 34) : hz_steps + 34;
}

} // namespace

const char* NoteValueText(int32_t value) {
    // Value -1 gives index 0, "1/64t", and -35 gives index 34, "32bars"; the clamp pins other
    // values to the nearer end.
    const int32_t index = std::clamp(-1 - value, 0, kNoteValues - 1);
    return kNoteTexts[index];
}

// ---- SyncRateParameter ----

SyncRateParameter::SyncRateParameter(const char* long_name, const char* short_name, const char* unit,
                                     float min_hz, float max_hz, int32_t hz_steps, BuiltinPlugin* owner,
                                     const char* format, int precision, bool sync)
    : PluginParameter(long_name, short_name, unit, SyncSteps(hz_steps, sync), owner, false, format,
                      precision),
      min_hz_(1.0f), max_hz_(1.0f), log_span_(1.0f) {
    // Without steps the range stays 1 to 1, so the logarithm is never taken of limits that are not
    // in use.
    if (hz_steps >= 1) {
        min_hz_ = min_hz;
        max_hz_ = max_hz;
        log_span_ = float(std::log10(double(max_hz) / double(min_hz)));
    }
    // The groups widen from 35 Hz steps up, so each note value keeps at least one step: 70 Hz
    // steps give a scale of 2, two steps per note value and 140 steps in all.
    if (sync && hz_steps >= kNoteValues) {
        // The scale is kept in single precision; its reciprocal from the unrounded product.
        const double product = double(hz_steps) * double(kOneThirtyFifth);
        sync_scale_ = float(product);
        sync_scale_inv_ = float(1.0 / product);
    }
    ParameterSetDisplayText(*this, "  DC  ", 0.0f);
    kind_ = kKindSyncRateSteps;
    default_value_ = min_hz_;
}

int32_t SyncRateParameter::GroupOf(int32_t step) const {
    // In double, as the scale was meant: the last step of a group must not round up into the next.
    return Trunc(double(step) * double(sync_scale_inv_));
}

bool SyncRateParameter::StepToValue(int32_t step, float& value) const {
    if (step_count_ < 1) {
        value = min_hz_;
        return true;
    }
    // With a scale of 2, steps 0 and 1 form group 0 and give -35, steps 68 and 69 give -1, and
    // steps 70 and 71 give DC.
    const int32_t k = GroupOf(step);
    if (k < kNoteValues) {
        value = float(k - kNoteValues);
        return true;
    }
    if (k == kNoteValues) {
        value = 0.0f;
        return true;
    }
    const float t_scaled = float(double(kNoteValues) * sync_scale_);
    const int32_t t = Trunc(t_scaled);
    // The exponent reaches log_span_ at the last step: with 140 steps and a scale of 2 the factor
    // is (140 - 70 - 1) / (140 - 70 - 1) = 1, which gives max_hz_.
    const double exponent = double(step - t - 1) * log_span_ / (double(step_count_) - t_scaled - 1.0);
    value = RoundToPrecision(float(double(min_hz_) * std::pow(10.0, exponent)));
    return true;
}

bool SyncRateParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    if (value <= 0.0f) {
        // Adding 35.5 aims inside the group and not at its edge: at a scale of 2, value -35 gives
        // step 1 and value 0 gives step 71.
        step = Trunc((double(value) + 35.5) * sync_scale_);
        step = std::clamp(step, 0, step_count_);
        return true;
    }
    // A positive rate below the range is accepted but leaves step as the caller had it, so step
    // needs a value beforehand.
    if (value < min_hz_) return true;
    if (value > max_hz_) {
        step = step_count_;
        return true;
    }
    const double t = double(kNoteValues) * sync_scale_;
    step = Trunc(std::log10(double(value) / min_hz_) * (step_count_ - t - 1.0) / log_span_ + t + 1.0 + 0.5);
    step = std::clamp(step, 0, step_count_);
    return true;
}

bool SyncRateParameter::ValueText(char* buffer, int size, int32_t step) {
    float value = 0.0f;
    StepToValue(step, value);
    if (value >= 0.0f)
        FormatValue(buffer, size, value);
    else
        Copy(buffer, size, NoteValueText(Trunc(value)));
    return true;
}

bool SyncRateParameter::UnitText(char* buffer, int size) {
    // The base call also takes back the unit that a DC text suppressed for once.
    const bool written = PluginParameter::UnitText(buffer, size);
    // Note values and DC carry no unit, yet the result still reports what the base call wrote.
    if (GroupOf(GetStep()) <= kNoteValues) Copy(buffer, size, "");
    return written;
}

// ---- BipolarCurveParameter ----

BipolarCurveParameter::BipolarCurveParameter(const char* long_name, const char* short_name, const char* unit,
                                             float minimum, float maximum, float exponent, int32_t steps,
                                             bool reverse_upper, bool reverse_lower, BuiltinPlugin* owner,
                                             const char* format, int precision)
    : PluginParameter(long_name, short_name, unit, steps, owner, false, format, 0), minimum_(minimum),
      maximum_(maximum), exponent_(exponent), odd_power_sign_(Trunc(exponent) % 2 == 0 ? 1.0f : -1.0f),
      min_rounded_(Trunc(minimum + 0.5f)), max_rounded_(Trunc(maximum + 0.5f)),
      centre_(Trunc((double(steps) + 1.0) * 0.5)), decimals_(std::clamp(precision, 0, 6)),
      reverse_upper_(reverse_upper), reverse_lower_(reverse_lower) {
    default_value_ = minimum;
}

// Both halves share the magnitudes minimum_ and maximum_. With 200 steps the centre is step 100
// and m is 198: step 101 gives minimum_, step 200 gives maximum_, and steps 99 and 0 give the same
// two negated. A reversed half swaps its two ends.
bool BipolarCurveParameter::StepToValue(int32_t step, float& value) const {
    const int32_t n = step_count_;
    if (n < 1) {
        value = minimum_;
        return true;
    }
    if (step == centre_) {
        value = 0.0f;
        return true;
    }
    const double m = double(n) - 2.0, span = double(maximum_) - minimum_;
    double v;
    if (step > centre_) {
        int32_t d = step - centre_;
        if (reverse_upper_) d = n - step + 1;
        v = std::pow(2.0 * (d - 1) / m, double(exponent_)) * span + minimum_;
    } else {
        int32_t d = step - centre_;
        if (reverse_lower_) d = (centre_ - 1) - n - d;
        // The base of the power is zero or negative here, so the exponent must be whole or pow
        // returns NaN. odd_power_sign_ cancels the minus that an odd power leaves, so exponents 2
        // and 3 both end at -maximum_.
        v = -double(minimum_) - std::pow(2.0 * (d + 1) / m, double(exponent_)) * span * odd_power_sign_;
    }
    // Rounding comes before the clamp, so a value rounded past an end of the range is pulled back
    // to it.
    const double scale = std::pow(10.0, decimals_);
    v = std::floor(v * scale + 0.5) / scale;
    if (v < 0.0)
        v = std::clamp(v, -double(maximum_), -double(minimum_));
    else
        v = std::clamp(v, double(minimum_), double(maximum_));
    value = float(v);
    return true;
}

bool BipolarCurveParameter::ValueToStep(float value, int32_t& step) const {
    if (std::isnan(value)) return false;
    const int32_t n = step_count_;
    if (n < 1) {
        step = 0;
        return true;
    }
    const double magnitude = std::fabs(double(value));
    // A magnitude outside the range leaves step untouched, except that 0 selects the centre.
    if (magnitude < minimum_ || magnitude > maximum_) {
        if (value == 0.0f) step = centre_;
        return true;
    }
    const double m = double(n) - 2.0;
    const double p = std::pow((magnitude - minimum_) / (double(maximum_) - minimum_), 1.0 / exponent_);
    const double distance = 1.0 + p * m / 2.0;
    if (value > 0.0f)
        step = reverse_upper_ ? Trunc(std::floor(double(n) + 1.0 - distance + 0.5))
                              : centre_ + Trunc(distance + 0.5);
    else
        step = reverse_lower_ ? Trunc(p * m / 2.0 + 0.5) : centre_ - 1 + Trunc(std::floor(0.5 - distance));
    step = std::clamp(step, 0, n);
    return true;
}

bool BipolarCurveParameter::ValueText(char* buffer, int size, int32_t step) {
    if (step > step_count_) {
        Copy(buffer, size, "");
        return true;
    }
    float value = 0.0f;
    StepToValue(step, value);
    if (value == 0.0f) {
        Copy(buffer, size, reverse_upper_ || reverse_lower_ ? "OFF" : "0.0");
        return true;
    }
    char formatted[32];
    FormatValue(formatted, sizeof formatted, value);
    TrimValueText(formatted, buffer, size);
    return true;
}

bool BipolarCurveParameter::UnitText(char* buffer, int size) {
    const bool written = PluginParameter::UnitText(buffer, size);
    if (GetValue() == 0.0f) Copy(buffer, size, "");
    return written;
}

} // namespace mizar::plugins::instruments
