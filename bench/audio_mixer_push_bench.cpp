// A fader event applied to a channel record, and the value push of a family of 64 channels with
// 8 inserts, 2 sends and an EQ band each, in microseconds against the 10 ms idle tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_push.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "environment/env_objects.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::config;

namespace {

constexpr int kFamily = 1;

void Put(int type, int index, uint8_t* owner) {
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)));
    AudioConfigRecordInit(h, r.data(), type, index);
    AudioConfigPutRecord(h, owner ? owner : h, r.data());
}
uint8_t* Track(int c) { return AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, kTypeTrack, c); }

void make_song() {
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
    for (int c = 0; c < 64; ++c) Put(kTypeTrack, c, nullptr);
    for (int c = 0; c < 64; ++c) {
        for (int i = 0; i < 8; ++i) Put(kTypeInsert, i, Track(c));
        Put(kTypeSend, 0, Track(c));
        Put(kTypeSend, 1, Track(c));
        Put(kTypeEq, 0, Track(c));
    }
}

void Sink(intptr_t state, int, int32_t value, int32_t) { benchmark::DoNotOptimize(state + value); }

void FaderEventApplied(benchmark::State& state) {
    make_song();
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    uint8_t* c = Track(17);
    AudioParamSink main{Sink, 1};
    int v = 0;
    for (auto _ : state) {
        AudioFaderApplyToRecord(h, c, 7, v = (v + 1) & 127);
        AudioChannelPushValues(main, h, c, kTypeTrack, kPushMono, false, -1, {});
    }
}

void FamilyPush64Channels(benchmark::State& state) {
    make_song();
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    AudioParamSink main{Sink, 1}, sends[2] = {{Sink, 2}, {Sink, 3}}, eq[1] = {{Sink, 4}};
    AudioPushTargets t{sends, 2, eq, 1};
    std::vector<uint8_t*> channels;
    for (int c = 0; c < 64; ++c) channels.push_back(Track(c));
    for (auto _ : state) {
        AudioSoloRecompute(h, nullptr, false);
        for (uint8_t* c : channels) AudioChannelPushValues(main, h, c, kTypeTrack, kPushMono, true, -1, t);
    }
}

} // namespace

BENCHMARK(FaderEventApplied)->Unit(benchmark::kMicrosecond);
BENCHMARK(FamilyPush64Channels)->Unit(benchmark::kMicrosecond);
