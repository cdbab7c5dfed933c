// The chord display's work per redraw: 100 pending input events taken, the held keys named;
// and one chord analysed and named from scratch. Both run on the GUI thread inside the 30 ms
// update cycle.
#include "midifunctions/chord_recognizer.h"
#include "midifunctions/chords.h"

#include <benchmark/benchmark.h>

namespace mf = mizar::midifunctions;

namespace {

int g_left = 0;
int g_index = 0;

// Keys of C minor seventh chords struck and released over and over, a pedal now and then.
bool take(uint8_t* unit) {
    if (g_left == 0) return false;
    --g_left;
    static const uint8_t keys[] = {60, 63, 67, 70};
    const int i = g_index++;
    const bool on = (i / 4) % 2 == 0;
    unit[0] = (i % 50 == 49) ? 0xB0 : (on ? 0x90 : 0x80);
    unit[5] = (i % 50 == 49) ? 64 : keys[i % 4];
    unit[4] = on ? 100 : 0;
    return true;
}

void BM_RecognisedChordTextOf100Events(benchmark::State& state) {
    mf::DestroyChordAnalyser();
    uint32_t ms = 0;
    for (auto _ : state) {
        g_left = 100;
        benchmark::DoNotOptimize(mf::RecognisedChordTextFrom(take, ms += 30));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RecognisedChordTextOf100Events);

void BM_NameOneChord(benchmark::State& state) {
    for (auto _ : state) {
        mf::Chord chord;
        chord.SetNotes({46, 57, 60, 64});
        chord.FindRoot();
        benchmark::DoNotOptimize(chord.ChordSymbol());
    }
}
BENCHMARK(BM_NameOneChord);

} // namespace

BENCHMARK_MAIN();
