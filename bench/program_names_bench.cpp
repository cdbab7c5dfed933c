// Program names for 1,000 track-list rows, as the track list asks them in one redraw of the
// 30 ms update cycle: rows on Multi Instr. name banks (some on channel 10's drum kits), and rows
// on Instruments whose names the name provider answers (in this process, so only our side of
// the query is measured).
#include "midifunctions/program_names.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "environment/env_objects.h"
#include "midifunctions/librarian_link.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;

namespace {

constexpr int kRows = 1000;
constexpr double kUpdateCycleMs = 30.0;

int Provider(uint32_t, uint32_t size, const void* data) {
    uint8_t answer[mf::names::kQueryRecordSize];
    std::memcpy(answer, data, size);
    static const char kName[] = "Grand Piano";
    answer[2] = uint8_t(sizeof kName - 1);
    std::memcpy(answer + 3, kName, sizeof kName - 1);
    mf::LinkAnswerInProgress(answer, size);
    return 1;
}

struct Row {
    int32_t object;
    uint16_t word;
    int channel;
};

std::vector<Row> MakeSong(bool provider_rows) {
    song::ResetSongModel();
    env::InstallEnvironmentSongServices();
    mf::InstallProgramNames();
    song::CreateNewSong(8 * 1024 * 1024);
    std::vector<int32_t> objects;
    for (int k = 0; k < 16; ++k) {
        const song::Addr slot = env::EnvCreateObject(
            provider_rows ? env::kEnvTypeInstrument : env::kEnvTypeMultiInstrument, -1, -1, 0);
        const int32_t n = int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
        uint8_t* o = song::CurrentSong()->ptr(env::EnvObjectOfSong(song::CurrentSong(), n));
        o[env::envobj::kChannel] = uint8_t(k);
        o[env::envobj::kPort] = 1;
        if (!provider_rows) mf::InitBankNames(n, 3, 0);
        objects.push_back(n);
    }
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, provider_rows ? Provider : nullptr);
    std::vector<Row> rows;
    for (int r = 0; r < kRows; ++r)
        rows.push_back({objects[size_t(r % 16)], uint16_t(((r / 16) % 5) << 8 | (r * 7) % 128), r % 16});
    return rows;
}

void Run(benchmark::State& state, bool provider_rows) {
    const std::vector<Row> rows = MakeSong(provider_rows);
    size_t chars = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const Row& r : rows)
            chars += std::strlen(mf::GetProgramName(r.object, r.word, r.channel));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kRows);
    // The share of one update cycle that naming every row takes, in per cent.
    state.counters["cycle_pct"] = 100.0 * ms / double(state.iterations()) / kUpdateCycleMs;
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, nullptr);
    song::ResetSongModel();
}

void BM_GetProgramNameMultiInstrumentRows(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_GetProgramNameMultiInstrumentRows)->Unit(benchmark::kMicrosecond);

void BM_GetProgramNameProviderRows(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_GetProgramNameProviderRows)->Unit(benchmark::kMicrosecond);

} // namespace
