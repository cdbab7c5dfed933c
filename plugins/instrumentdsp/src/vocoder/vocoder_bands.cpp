/*
 * Splits a frequency range into bands of equal ratio and derives the Q and stagger values they
 * share. Nothing is kept between calls, and both functions hold the count within
 * 1..kVocoderMaxBands.
 */
#include "plugins/instrumentdsp/vocoder/vocoder_bands.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins {
namespace {

constexpr double kLeastEdgeHz = 1.0;
constexpr double kLeastRangeFactor = 1.0e-3;

} // namespace

int32_t VocoderBandCount(float band_count) noexcept {
    // Written negated so that NaN also gives 1 and never reaches the integer cast.
    if (!(band_count >= 1.0f)) return 1;
    if (band_count >= float(kVocoderMaxBands)) return kVocoderMaxBands;
    return int32_t(band_count);
}

VocoderBandLayout VocoderBandLayoutCompute(int32_t count, double low_hz, double high_hz,
                                           double range_factor) noexcept {
    VocoderBandLayout b;
    b.count = std::clamp(count, 1, kVocoderMaxBands);
    const double s = range_factor > kLeastRangeFactor ? range_factor : kLeastRangeFactor;
    const double lo = (low_hz > kLeastEdgeHz ? low_hz : kLeastEdgeHz) / s;
    const double hi = (high_hz > kLeastEdgeHz ? high_hz : kLeastEdgeHz) * s;
    double r = std::pow(hi / lo, 1.0 / b.count);
    // Equal or reversed edges end up here; the raised ratio then carries the top band past hi.
    if (!(r >= kVocoderLeastBandRatio)) r = kVocoderLeastBandRatio;
    b.ratio = r;
    b.bandQ = std::sqrt(r) / (r - 1.0);
    const double q0 = b.bandQ;
    // Negative for q0 below about 0.8, where the square root would give NaN.
    const double d = std::max(0.0, 10000.0 * q0 * q0 - 6600.0 * q0 - 1089.0);
    b.sectionQ = std::max(kVocoderLeastSectionQ, 0.25 + 0.7575 * q0 + 0.00757 * std::sqrt(d));
    b.stagger = 1.0 - 0.5 / b.sectionQ;
    // Geometric middle of the lowest band: 100 to 1600 Hz in 4 bands at factor 1 gives r = 2 and
    // centres near 141, 283, 566 and 1131 Hz.
    const double first = lo * std::sqrt(r);
    for (int32_t i = 0; i < b.count; ++i)
        b.centre[i] = first * std::pow(r, double(i));
    return b;
}

} // namespace mizar::plugins
