// One scrub update (the speed step from the mouse's distance, the hold rule, the tempo shown and
// the song position), as the arrange runs it once per coarse tick while the song position is
// dragged: the cost against the tick's 16 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/platform/preferences_block.h"
#include "audio/engine/playback/scrub.h"
#include "audio/engine/tempo_map.h"

namespace {

using namespace mizar;

uint32_t g_tick = 0;
int32_t g_position = 0;

void BM_ScrubMove(benchmark::State& state) {
    std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
    app::Preferences().bytes[audio::kPrefScrubResponse] = 2;
    audio::ScrubReset();
    audio::ScrubHooks& h = audio::ScrubHooksOf();
    h = audio::ScrubHooks{};
    h.coarse_tick = [] { return ++g_tick; };
    h.set_speed = [](int, int32_t) { return int32_t(0); };
    h.set_song_position = [](int32_t p) { g_position = p; };
    audio::Scrub().mode = audio::kScrubOn;
    audio::Scrub().family = 0;
    audio::Scrub().origin = audio::kBar1Position;
    int32_t target = audio::kBar1Position;
    for (auto _ : state) {
        // The mouse sweeps a bar ahead and back.
        target = audio::kBar1Position + int32_t((g_tick * 7919u) % (4u * 245760u));
        benchmark::DoNotOptimize(audio::ScrubMove(target));
    }
    benchmark::DoNotOptimize(g_position);
    audio::ScrubReset();
    h = audio::ScrubHooks{};
}
BENCHMARK(BM_ScrubMove);

} // namespace
