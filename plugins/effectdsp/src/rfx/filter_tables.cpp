#include "plugins/effectdsp/rfx/filters.h"
#include "rfx/filter_record.h"

#include <cmath>

namespace mizar::plugins {

using namespace rfx_detail;
using namespace rfx_detail::filt;

namespace {

// The resonator presets (b0, a1, a2), poles near 57 Hz, 143 Hz, 382 Hz, 955 Hz, 2.3 kHz, 5.8 kHz and
// 16.2 kHz at 44.1 kHz; the eighth is unused.
constexpr float kPresetCoefficients[kPresetCount][3] = {
    {0.00255797408f, -1.99481118f, 0.994884074f}, {0.00637008715f, -1.98680604f, 0.987259805f},
    {0.0168007612f, -1.96320605f, 0.966398478f},  {0.0408578217f, -1.89884734f, 0.918284357f},
    {0.0914007276f, -1.71199226f, 0.817198515f},  {0.184567288f, -1.07038236f, 0.630865455f},
    {0.376077801f, 0.669528842f, 0.247844368f},   {0.0f, 0.0f, 0.0f},
};

// The floor of the sweep and shelf curves, as the single-precision constant.
constexpr double kCurveFloor = double(0.00001f);

void WritePresets(uint32_t* w) {
    for (int32_t k = 0; k < kPresetCount; ++k) {
        const int32_t base = kPresets + k * kPresetWords;
        for (int32_t j = 0; j < 3; ++j)
            StoreF(w, base + j, kPresetCoefficients[k][j]);
        StoreF(w, base + 3, 0.0f);
        StoreF(w, base + 4, -1.0f);
    }
}

// 100 entries per preset step, each a straight blend of two neighbouring presets.
void BuildPeakTables(uint32_t* w) {
    const int32_t tables[3] = {kPeakB0, kPeakA1, kPeakA2};
    for (int32_t i = 0; i < kPeakUsed; ++i) {
        const double x = 0.01 * i;
        const int32_t k = int32_t(x);
        const double f = float(x - k);
        for (int32_t j = 0; j < 3; ++j) {
            const double lo = kPresetCoefficients[k][j], hi = kPresetCoefficients[k + 1][j];
            StoreF(w, tables[j] + i, float(lo * (1.0 - f) + hi * f));
        }
    }
}

// A quadratic sweep from the lowest to the highest preset.
void BuildSweepTables(uint32_t* w) {
    const int32_t tables[3] = {kSweepB0, kSweepA1, kSweepA2};
    for (int32_t i = 0; i < kSweepUsed; ++i) {
        double s = std::pow(0.001 * i, 2.0);
        if (s < kCurveFloor) s = kCurveFloor;
        for (int32_t j = 0; j < 3; ++j) {
            const double lo = kPresetCoefficients[0][j], hi = kPresetCoefficients[6][j];
            StoreF(w, tables[j] + i, float(lo * (1.0 - s) + hi * s));
        }
    }
}

// One-pole stage coefficients G and 1/(G + 1): corner from about 28 Hz (index 0) upward.
void BuildShelfTables(uint32_t* w) {
    for (int32_t i = 0; i < kShelfUsed; ++i) {
        double v = (100 - i) * 0.01;
        if (v < kCurveFloor) v = kCurveFloor;
        const double g = 250.0 * std::pow(v, 6.0);
        StoreF(w, kShelfG + i, float(g));
        StoreF(w, kShelfD + i, float(1.0 / (g + 1.0)));
    }
}

} // namespace

void RFXinitFilter(RFXfiltStruct* r) noexcept {
    uint32_t* w = r->words;
    WritePresets(w);
    BuildPeakTables(w);
    BuildSweepTables(w);
    BuildShelfTables(w);
    for (int32_t i : {kA1, kA2, kY1, kY2, kSmoothFreq, kGain, kGainSpare})
        StoreF(w, i, 0.0f);
    StoreF(w, kSmoothGain, 0.0001f);
    StoreF(w, kS1, 1.0f);
    for (int32_t i = 1; i < 4; ++i)
        StoreF(w, kS1 + i, 0.0f);
    for (int32_t i = 0; i < kTrailingSpareCount; ++i)
        StoreF(w, kTrailingSpare + i, 0.0f);
    StoreI(w, kFlag, 1);
}

} // namespace mizar::plugins
