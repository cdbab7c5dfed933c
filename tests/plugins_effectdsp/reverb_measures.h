#pragma once
// Decay time of an impulse response by backward integration: the energy still to come at each
// sample, in dB, fitted between -5 and -25 dB and extended to 60 dB.
#include <cmath>
#include <vector>

namespace mizar::plugins::fxtest {

inline double Rt60Seconds(const std::vector<float>& ir, float rate) {
    std::vector<double> rest(ir.size() + 1, 0.0);
    for (size_t i = ir.size(); i-- > 0;)
        rest[i] = rest[i + 1] + double(ir[i]) * ir[i];
    if (!(rest[0] > 0.0)) return 0.0;
    double t5 = -1, t25 = -1;
    for (size_t i = 0; i < ir.size(); ++i) {
        const double db = 10.0 * std::log10(rest[i] / rest[0] + 1e-300);
        if (t5 < 0 && db <= -5.0) t5 = double(i);
        if (t25 < 0 && db <= -25.0) {
            t25 = double(i);
            break;
        }
    }
    if (t5 < 0 || t25 < 0) return 0.0;
    return (t25 - t5) * 3.0 / rate;
}

} // namespace mizar::plugins::fxtest
