// The audio configuration's rebuild and one channel put on a block of 64 channels with 8 inserts
// each, in microseconds; the 10 ms idle tick is the budget they are measured against.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::config;

namespace {

// Builds a song whose configuration block holds 64 track records with 8 insert records under each,
// and times two operations on that block. make_song does the preparation before either timing loop
// starts, and it resets the shared song and configuration state first, so a run does not inherit
// records from the one before. Both loops look the block up by family number rather than keep a
// pointer from the setup.
constexpr int kFamily = 1;

void make_song() {
    // The services and alert answers are installed once per process, while the resets below run on
    // every call: the library may call a benchmark several times to settle its iteration count.
    static bool ready = [] {
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestAnswers({});
        return true;
    }();
    (void)ready;
    mizar::song::ResetSongModel();
    ResetAudioConfig();
    AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
        info->present = true;
        return true;
    };
    mizar::song::CreateNewSong(4 << 20);
    AudioConfigBlockGetOrCreate(kFamily);
    for (int c = 0; c < 64; ++c) {
        uint8_t r[132];
        AudioConfigRecordInit(AudioConfigBlockOfFamily(kFamily), r, kTypeTrack, c);
        AudioConfigPutRecord(AudioConfigBlockOfFamily(kFamily), AudioConfigBlockOfFamily(kFamily), r);
    }
    for (int c = 0; c < 64; ++c)
        for (int i = 0; i < 8; ++i) {
            // Fetched again for each insert, so nothing here depends on the block staying at one
            // address across a put.
            uint8_t* h = AudioConfigBlockOfFamily(kFamily);
            std::vector<uint8_t> slot(ins::kFixedSize);
            AudioConfigRecordInit(h, slot.data(), kTypeInsert, i);
            AudioConfigPutRecord(h, AudioConfigFind(h, nullptr, kTypeTrack, c), slot.data());
        }
}

void Rebuild64Channels8Inserts(benchmark::State& state) {
    make_song();
    for (auto _ : state)
        AudioConfigRebuild(AudioConfigBlockOfFamily(kFamily));
}

void PutOneChannel(benchmark::State& state) {
    make_song();
    int index = 0;
    for (auto _ : state) {
        uint8_t* h = AudioConfigBlockOfFamily(kFamily);
        uint8_t r[132];
        AudioConfigRecordInit(h, r, kTypeBus, index % 4);
        AudioConfigPutRecord(h, h, r); // the same record again: deleted and put back
        ++index;
    }
}

} // namespace

BENCHMARK(Rebuild64Channels8Inserts)->Unit(benchmark::kMicrosecond);
BENCHMARK(PutOneChannel)->Unit(benchmark::kMicrosecond);
