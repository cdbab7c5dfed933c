#pragma once
// Shared helpers of the realtime effects library tests: fresh records, word access by the records'
// documented layout, and seeded test signals.
#include "platform/core/random.h"
#include "plugins/effectdsp/rfx.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace mizar::plugins::rfxtest {

// A record cleared to zero, as a caller makes it.
template <class Record> std::unique_ptr<Record> Fresh() {
    return std::make_unique<Record>();
}

template <class Record> float WordF(const Record& r, int32_t i) {
    return std::bit_cast<float>(r.words[i]);
}
template <class Record> int32_t WordI(const Record& r, int32_t i) {
    return int32_t(r.words[i]);
}

// Seeded white noise on the 16-bit scale.
inline std::vector<float> Noise(int32_t n, uint32_t seed, float amplitude = 8000.0f) {
    platform::Random15 rng(seed);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& s : v)
        s = amplitude * (float(rng.next()) / 16383.5f - 1.0f);
    return v;
}

// Integer-valued noise, so the 16-bit input forms read exactly the same samples.
inline std::vector<float> IntegerNoise(int32_t n, uint32_t seed) {
    auto v = Noise(n, seed);
    for (auto& s : v)
        s = float(int32_t(s));
    return v;
}

inline std::vector<int16_t> ToShorts(const std::vector<float>& v) {
    std::vector<int16_t> s(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        s[i] = int16_t(v[i]);
    return s;
}

inline std::vector<float> Impulse(int32_t n, int32_t at, float value) {
    std::vector<float> v(size_t(n), 0.0f);
    v[size_t(at)] = value;
    return v;
}

// Word offsets of the records' fields, from their documented layouts.
namespace filt {
constexpr int32_t kFlag = 0, kPresets = 2, kPeakB0 = 42, kShelfG = 4854, kShelfD = 4956, kB0 = 5057,
                  kY1 = 5060, kY2 = 5061, kSmoothFreq = 5062, kSmoothGain = 5063, kGain = 5064, kS1 = 5066;
}
namespace mod {
constexpr int32_t kFlag = 0, kCounter = 1, kRate = 2, kPhase = 3, kLfo = 4, kHalfLfo = 4100, kLine1 = 8196,
                  kLine2 = 13206, kLine3 = 18216;
}
namespace del {
constexpr int32_t kFlag = 0, kWrite = 1, kLine = 2;
}
namespace rev {
constexpr int32_t kTag = 0, kFlag = 1, kRoom = 2, kRingA = 25, kRingB = 24025, kDelayL = 48025,
                  kDelayR = 72025, kRingLast = 96025, kOut = 96026, kWrite = 96028, kTaps = 96033;
}

} // namespace mizar::plugins::rfxtest
