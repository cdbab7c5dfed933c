// The VS recorder's mixer part of one 30 ms service cycle: 16 track channels and 4 output pairs
// compared with what was last sent, with every value changed (each one queues a data set) and
// with none changed.
#include <benchmark/benchmark.h>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "hardware/vs/vs_mixer.h"

using namespace mizar;
using namespace mizar::hardware::vs;

namespace {

// A recorder with its mixer at a known starting point. The constructor ends with one full send and
// an emptied queue, so a later pass finds a difference only where a benchmark has set something
// since.
struct Mixer {
    VsRecorderDevice* d = nullptr;
    std::vector<VsChannelObject*> channels;
    Mixer() {
        app::HandleManagerInit();
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        d = CreateVsDevice(VsModel::Vs1680);
        // Accepts each message and drops it, so the benchmark needs no MIDI port and its times
        // hold no transfer.
        d->sender = [](const uint8_t*, int) { return int32_t(0); };
        d->recognised = true;
        d->queue.clear();
        d->transfer_state = 1;
        for (int t = 0; t < 16; ++t)
            channels.push_back(static_cast<VsChannelObject*>(d->CreateTrackChannel(int16_t(t))));
        for (VsChannelObject* c : channels)
            for (int s = 0; s < 4; ++s)
                c->SetSendRoute(int16_t(s), int16_t(s), 0);
        // This pass makes the routes and starting values count as already sent. Without it the
        // nothing-changed benchmark would begin with a first send.
        VsSendMixerChanges(*d, kVsMixerChanges);
        d->queue.clear();
    }
    ~Mixer() { ReleaseVsDevice(VsModel::Vs1680); }
    void change_all(int v) {
        for (VsChannelObject* c : channels) {
            c->SetLevel(int16_t(v), 0);
            c->SetPan(int16_t(v + 1));
            for (int s = 0; s < 4; ++s)
                c->SetSendLevel(int16_t(s), v);
            for (int b = 0; b < 3; ++b) {
                c->Op10(b, 0, v);
                c->Op10(b, 1, v);
                c->Op10(b, 2, v);
            }
        }
        for (int p = 0; p < 4; ++p)
            d->SetBusLevel(int16_t(p), v, 127 - v);
        d->SetOutputLevel(0, v);
        d->SetOutputLevel(1, 127 - v);
    }
};

void BM_VsMixerPassAllChanged(benchmark::State& state) {
    Mixer m;
    int v = 0;
    size_t sent = 0;
    for (auto _ : state) {
        // v runs 1 to 99, then 0, so it differs from the previous pass even at the wrap, and 127 -
        // v stays within 28 to 127.
        m.change_all(v = (v + 1) % 100);
        VsSendMixerChanges(*m.d, m.d->pending_changes);
        m.d->pending_changes = 0;
        // Read before the queue is emptied; the counter therefore reports the last pass, not a
        // sum.
        sent = m.d->queue.size();
        state.PauseTiming();
        m.d->queue.clear();
        state.ResumeTiming();
    }
    state.counters["data_sets"] = double(sent);
}
BENCHMARK(BM_VsMixerPassAllChanged)->Unit(benchmark::kMicrosecond);

void BM_VsMixerPassNothingChanged(benchmark::State& state) {
    Mixer m;
    for (auto _ : state) {
        // The full mask asks for the whole comparison although no setter has run.
        VsSendMixerChanges(*m.d, kVsMixerChanges);
        benchmark::DoNotOptimize(m.d->queue.size());
    }
}
BENCHMARK(BM_VsMixerPassNothingChanged)->Unit(benchmark::kMicrosecond);

} // namespace
