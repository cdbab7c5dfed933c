#pragma once
// Our drawing and Qt's alternating in rounds of `round` runs each, so both see the same load on a
// shared machine: the counters give the median round times and the median of the rounds' ratios
// (Qt's time over ours; above 1 is ours faster). `peer` names another peer in the counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace mizar::bench {

template <typename Ours, typename Theirs>
void Alternate(benchmark::State& state, Ours ours, Theirs theirs, int round = 8, const std::string& peer = "qt") {
    using Clock = std::chrono::steady_clock;
    std::vector<double> mine, theirTimes, ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < round; ++i)
            ours();
        const auto t1 = Clock::now();
        for (int i = 0; i < round; ++i)
            theirs();
        const auto t2 = Clock::now();
        mine.push_back(std::chrono::duration<double>(t1 - t0).count() / round);
        theirTimes.push_back(std::chrono::duration<double>(t2 - t1).count() / round);
        ratios.push_back(theirTimes.back() / mine.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ours_us"] = median(mine) * 1e6;
    state.counters[peer + "_us"] = median(theirTimes) * 1e6;
    state.counters["ratio_vs_" + peer] = median(ratios);
}

} // namespace mizar::bench
