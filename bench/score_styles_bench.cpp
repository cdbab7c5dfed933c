// Score styles: one style applied to the score areas of 2,000 sequences, and the sorted style
// order of 5,000 styles (the linked insertion order of the song table) beside std::stable_sort of
// copies of the same records with the same comparison, in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "score/settings/score_styles.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::score;

namespace {

void fresh_song(uint32_t size) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    ResetScoreStyleState();
    app::AlertTestReset();
    song::CreateNewSong(size);
}

void BM_ApplyStyleTo2000Sequences(benchmark::State& state) {
    fresh_song(8 * 1024 * 1024);
    NewScoreStyle(" Auto", 1);
    const int32_t style = NewScoreStyle("Piano", 2);
    song::ReserveTableSlots(song::kTableSequences, 2000);
    for (int i = 0; i < 2000; ++i) {
        const int32_t n = song::CreateNamedSequence("s");
        song::CurrentSong()->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &=
            uint8_t(~song::seq::kFolderBit);
        StyleToSeq(style, n);
    }
    int k = 0;
    for (auto _ : state) {
        // A style edit as the styles window makes it: a value changes, the style goes to its users.
        ScoreStylePtr(style)[sty::kHeader + stv::kClef] = uint8_t(1 + (k++ & 1));
        benchmark::DoNotOptimize(ApplyScoreStyleToSequences(style));
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ApplyStyleTo2000Sequences)->Unit(benchmark::kMillisecond);

// 5,000 styles whose names share a few kinds and prefixes.
std::string name_of(int i) {
    static const char* kBases[] = {"Piano", "piano", "Organ", "Horn in F", " Treble", "Drums"};
    return std::string(kBases[(i * 7919) % 6]) + " " + std::to_string((i * 104729) % 9973);
}

void make_styles() {
    fresh_song(4 * 1024 * 1024);
    song::ReserveTableSlots(song::kTableScoreStyles, 5000);
    for (int i = 0; i < 5000; ++i)
        NewScoreStyle(name_of(i).c_str(), 1);
}

void BM_SortScoreStyles5000(benchmark::State& state) {
    make_styles();
    for (auto _ : state)
        benchmark::DoNotOptimize(SortScoreStyles());
    // The order's 200,000-step budget ends the sort early (with its alert) on a table this large.
    state.counters["listed"] = double(ScoreStyles().sort.count);
}
BENCHMARK(BM_SortScoreStyles5000)->Unit(benchmark::kMillisecond);

void BM_StableSortOfTheSameRecords(benchmark::State& state) {
    make_styles();
    std::vector<std::vector<uint8_t>> records;
    for (int32_t n = 0; n < 5000 * 4; n += 4) {
        const uint8_t* p = GetScoreStyle(n);
        records.emplace_back(p, p + 92);
    }
    for (auto _ : state) {
        std::vector<const uint8_t*> order;
        for (const auto& r : records)
            order.push_back(r.data());
        std::stable_sort(order.begin(), order.end(),
                         [](const uint8_t* a, const uint8_t* b) { return CompareScoreStyles(a, b) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StableSortOfTheSameRecords)->Unit(benchmark::kMillisecond);

} // namespace
