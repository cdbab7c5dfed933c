// Engine time for plug-ins: EngineTimeInfoFill with every flag asked for (ns per call; a block
// of 64 plug-ins each asking once, against a 256-frame block's 5.3 ms at 48 kHz).
#include <benchmark/benchmark.h>

#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/play_segments.h"

namespace {

using namespace mizar::audio;

void SongSetUp() {
    EngineSongHooksOf().fields = [](EngineSongFields* f) {
        f->position = kBar1Position + 7 * kQuarterUnits;
        f->cycle = true;
        f->left = kBar1Position;
        f->right = kBar1Position + 16 * kQuarterUnits;
        f->numerator = 3;
        return true;
    };
    PlaySegmentHooksOf().engine_tempo_map = [](SingleTempoMap* scratch) {
        SingleTempoMapSet(scratch, kBar1Position, 1400000);
        return scratch->map();
    };
    AudioTransportStateOf().prepared_mask = 1;
    AudioTransportStateOf().start_position = kBar1Position;
}

void BM_EngineTimeInfoFill(benchmark::State& state) {
    SongSetUp();
    VstTimeInfo r{};
    int32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EngineTimeInfoFill(&r, t, 0xff00));
        t = (t + 256) & 0xfffff;
    }
}
BENCHMARK(BM_EngineTimeInfoFill);

void BM_SixtyFourPluginsPerBlock(benchmark::State& state) {
    SongSetUp();
    VstTimeInfo r[64] = {};
    int32_t t = 0;
    for (auto _ : state) {
        for (VstTimeInfo& x : r)
            benchmark::DoNotOptimize(EngineTimeInfoFill(&x, t, 0xff00));
        t = (t + 256) & 0xfffff;
    }
}
BENCHMARK(BM_SixtyFourPluginsPerBlock);

} // namespace
