#pragma once
// The band layout both vocoder filter banks share: geometric band centres between two edges and the
// Q of the two staggered band-pass sections that together span one band.
#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kVocoderMaxBands = 20;
// Centre-to-centre ratio never below this, so an empty or inverted range still gives finite Qs.
constexpr double kVocoderLeastBandRatio = 1.01;
// The stagger factor 1 - 0.5/Qs must stay positive: very wide bands are held at this Q.
constexpr double kVocoderLeastSectionQ = 0.51;

struct VocoderBandLayout {
    int32_t count = 1;
    double ratio = 2.0;    // from one band centre to the next
    double bandQ = 0.0;    // one band-pass whose -3 dB points are the band edges
    double sectionQ = 0.0; // each of the two staggered sections
    double stagger = 0.0;  // section A sits at centre x stagger, section B at centre / stagger
    double centre[kVocoderMaxBands] = {};
};

// A band count as the parameters deliver it: truncated and held to 1..20 (NaN gives 1).
int32_t VocoderBandCount(float band_count) noexcept;

// Bands over low/range .. high x range. The range is kept ordered: a ratio below the least one (low
// at or above high) is raised to it.
VocoderBandLayout VocoderBandLayoutCompute(int32_t count, double low_hz, double high_hz,
                                           double range_factor = 1.0) noexcept;

} // namespace mizar::plugins
