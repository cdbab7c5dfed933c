// One 1024-sample engine block at 44.1 kHz for 8, 32 and 128 tracks, each with a send to a bus
// and one plug-in; "deadline" is the block's time as a fraction of its 23.2 ms. EngineBlock
// mixes all four lanes on the block thread (a graph whose play was not started);
// EngineBlockLanes lets lanes 0 to 2 run on the deferred-task thread and counts the block
// until the lanes are idle again.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/engine/engine_workers.h"
#include "audio/engine/mix_graph.h"

namespace {

using namespace mizar::audio;

constexpr int32_t kBlock = 1024;
constexpr int32_t kRate = 44100;

class Gain final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                out[c][i] = in[c][i] * 0.7f;
    }
};

void RunBlocks(benchmark::State& state, bool lanes) {
    const int tracks = int(state.range(0));
    const size_t frames = size_t(kRate) * 4;
    std::vector<float> source(frames);
    for (size_t i = 0; i < frames; ++i)
        source[i] = float(0.3 * std::sin(double(i) * 0.031));
    if (lanes) EngineWorkersStart();
    auto g = std::make_unique<MixGraph>();
    g->Prepare(kBlock, kRate, 10, 2, 8);
    std::vector<std::unique_ptr<Gain>> plugins;
    std::vector<MixChannel*> channels;
    for (int t = 0; t < tracks; ++t) {
        MixChannel* c = g->AddTrack(int16_t(t), source.data(), source.data(), int64_t(frames), kRate);
        plugins.push_back(std::make_unique<Gain>());
        plugins.back()->SetChannelCounts(2, 2);
        g->ChainInsert(c, plugins.back().get(), 0);
        channels.push_back(c);
        c->destination[0] = c->destination[1] = g->Bus(t % 4);
        c->send_destination[0] = g->Bus(4 + t % 4);
        GainSlotSet(c->sends[0], 70, 70);
        GainSlotSet(c->level, 85, 85);
    }
    g->RoutingRebuild();
    if (lanes) g->ResetPlay();
    std::vector<float> l(kBlock), r(kBlock);
    void* outs[2] = {l.data(), r.data()};
    EngineBufferSet set;
    set.frames = kBlock;
    set.output_count = 2;
    set.outputs = outs;
    int64_t played = 0;
    for (auto _ : state) {
        set.position = played;
        g->Process(set);
        if (lanes)
            while (!g->LanesIdle()) {
            }
        benchmark::DoNotOptimize(l.data());
        played += kBlock;
        if (channels[0]->read_position + 8 * kBlock >= int64_t(frames)) {
            state.PauseTiming();
            for (MixChannel* c : channels)
                c->read_position = 0; // rewind the sources (the lanes are idle)
            state.ResumeTiming();
        }
    }
    const double deadline_s = double(kBlock) / kRate;
    state.counters["deadline"] = benchmark::Counter(
        deadline_s, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    g.reset();
    if (lanes) EngineWorkersStop();
}

void BM_EngineBlock(benchmark::State& state) {
    RunBlocks(state, false);
}
void BM_EngineBlockLanes(benchmark::State& state) {
    RunBlocks(state, true);
}
BENCHMARK(BM_EngineBlock)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineBlockLanes)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
