// The surround gain law per call for each of the twelve formats, over a sweep of angles and
// diversities as a drag would give them.
#include <benchmark/benchmark.h>

#include "audio/mixer/surround.h"

namespace {

void BM_SurroundGainLaw(benchmark::State& state) {
    const int format = int(state.range(0));
    float gains[mizar::audio::config::kSpeakerSlots];
    int step = 0;
    for (auto _ : state) {
        const int angle = step & 127, diversity = (step * 7) & 127;
        mizar::audio::config::SurroundGainLaw(gains, format, float(diversity) / 127, float(angle * 360 / 128),
                                              0.5f);
        benchmark::DoNotOptimize(gains);
        ++step;
    }
    state.SetLabel(mizar::audio::config::SurroundFormatName(format));
}
BENCHMARK(BM_SurroundGainLaw)->DenseRange(0, 11);

} // namespace
