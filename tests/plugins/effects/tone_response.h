#pragma once
// Gains of an effect measured with steady tones: one signal of consecutive tone segments run through
// a front-end on the test host or through sox, the level of each segment's second half against the
// input's, in dB.
#include "plugins/effects/host/frontend_host.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace mizar::plugins::effects::test {

constexpr double kToneSeconds = 0.4;

inline host::Signal ToneSteps(const std::vector<double>& hz, double rate, int32_t channels) {
    const size_t each = size_t(rate * kToneSeconds);
    host::Signal s(size_t(channels), std::vector<float>(each * hz.size()));
    for (size_t k = 0; k < hz.size(); ++k)
        for (size_t i = 0; i < each; ++i) {
            const float v = 0.25f * float(std::sin(2.0 * M_PI * hz[k] * double(i) / rate));
            for (auto& c : s)
                c[k * each + i] = v;
        }
    return s;
}

inline std::vector<double> SegmentGainsDb(const host::Signal& in, const host::Signal& out, size_t segments) {
    std::vector<double> gains;
    const size_t each = in[0].size() / segments;
    for (size_t k = 0; k < segments; ++k) {
        double a = 0, b = 0;
        for (size_t i = k * each + each / 2; i < (k + 1) * each; ++i) {
            a += double(in[0][i]) * in[0][i];
            b += double(out[0][i]) * out[0][i];
        }
        gains.push_back(10.0 * std::log10(b / a));
    }
    return gains;
}

// The same tones through `sox in out <effect>`; empty when sox failed.
inline std::vector<double> SoxGainsDb(const std::string& dir, const host::Signal& in, double rate,
                                      const std::string& effect, size_t segments) {
    const std::string src = dir + "tones.wav", dst = dir + "sox.wav";
    if (!host::FrontEndHost::WriteWave(src, in, int32_t(rate))) return {};
    const std::string cmd = "sox '" + src + "' -e floating-point '" + dst + "' " + effect + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    host::Signal theirs;
    if (!host::FrontEndHost::ReadWave(dst, theirs) || theirs.empty() || theirs[0].size() < in[0].size())
        return {};
    return SegmentGainsDb(in, theirs, segments);
}

// sin w, cos w, sin 2w, cos 2w for each frequency: the table the kernels' magnitude responses take.
inline std::vector<float> FrequencyTable(const std::vector<double>& hz, double rate) {
    const size_t n = hz.size();
    std::vector<float> t(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * hz[i] / rate;
        t[i] = float(std::sin(w));
        t[n + i] = float(std::cos(w));
        t[2 * n + i] = float(std::sin(2 * w));
        t[3 * n + i] = float(std::cos(2 * w));
    }
    return t;
}

} // namespace mizar::plugins::effects::test
