#pragma once
// The pitch of a held note for the instrument tests: filtered waves cross zero more than once a
// period, so the period comes from the normalised autocorrelation.
#include <cmath>
#include <cstddef>
#include <vector>

namespace mizar::test {

// The frequency near `expected` of x[from, from + n) (within 10 %), refined by a parabola through
// the best lag and its neighbours; 0 when x is too short.
inline double InstrumentPeriodFrequency(const std::vector<float>& x, size_t from, size_t n, double expected,
                                        double rate = 44100.0) {
    const int lo = int(rate / expected * 0.9), hi = int(rate / expected * 1.1) + 2;
    if (from + n + size_t(hi) + 2 > x.size()) return 0.0;
    std::vector<double> r(size_t(hi + 2), 0.0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t j = from; j < from + n; ++j) {
            s += double(x[j]) * x[j + size_t(lag)];
            e0 += double(x[j]) * x[j];
            e1 += double(x[j + size_t(lag)]) * x[j + size_t(lag)];
        }
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    const double p = r[size_t(best - 1)], q = r[size_t(best)], u = r[size_t(best + 1)];
    return rate / (best + 0.5 * (p - u) / (p - 2 * q + u));
}

} // namespace mizar::test
