// The instrument engine's event path: 128 queued events per 512-frame block, and voice stealing
// among 96 voices that are all busy.
#include "plugins/framework/instrument_engine.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace mizar::plugins;

namespace {

// Measures the cost of queueing events and giving them to voices, with voices that do no signal
// work. BenchEngine is prepared once and makes its own BusyVoices; RunBlocks then alternates
// between queueing 128 events and processing the block they belong to. A voice's busy flag is set
// at its start and cleared only by a reset, because release does nothing. The three benchmarks
// differ in voice count, in whether note-offs are mixed in, and in a controller event queued ahead
// of the notes.
class BusyVoices : public InstrumentVoice {
public:
    using InstrumentVoice::InstrumentVoice;
    void ResetVoices() noexcept override {
        for (auto& b : voiceBusy)
            b = 0;
    }
    void PrepareVoices() override {}
    // Voices stay busy after their release, so every later note must steal.
    void StartVoice(int32_t v, float, float, int32_t) noexcept override { voiceBusy[v] = 1; }
    void ReleaseVoice(int32_t, float) noexcept override {}
    void RenderVoices(int32_t, float* const* out) noexcept override { benchmark::DoNotOptimize(out[0]); }
};

class BenchEngine : public InstrumentEngine {
public:
    BenchEngine(int32_t voices, int32_t mode) : InstrumentEngine(512) {
        voiceCount = voices;
        allocationMode = mode;
        polyphony = voices;
    }
    ~BenchEngine() override { delete voiceSet; }
    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float rate) override {
        DspAlgorithmSetSampleRate(*this, rate);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        inputChannels = inputs;
        outputChannels = outputs;
        voiceSet = new BusyVoices(this);
        InstrumentEngineReset();
        return 0;
    }
    void EngineSetParameter(int32_t, float) noexcept override {}
};

void RunBlocks(benchmark::State& state, BenchEngine& engine, bool with_offs) {
    std::vector<float> out(512);
    ChannelBufferRecord rec{out.data(), 0, 1, 512, 5, 0};
    int32_t position = 0;
    for (auto _ : state) {
        for (int e = 0; e < 128; ++e) {
            // Keys step by 5 and wrap at 80, so a block uses 16 different keys between 24 and 103:
            // event 0 gives 24, event 1 gives 29 and event 16 gives 24 again. Each block moves the
            // pattern up by one.
            const uint8_t key = uint8_t(24 + (e * 5 + position / 512) % 80);
            // Odd events become note-offs, whose keys are not those struck in the same block:
            // block 5 releases 34, which block 0 started.
            const bool off = with_offs && e % 2 == 1;
            engine.InstrumentEngineQueueEvent(off ? 0x80 : 0x90, key, 100, 0, position + e * 4);
        }
        ChannelBufferRecord o = rec;
        KernelProcessBlockAt(engine, &rec, &o, position);
        position += 512;
    }
    state.SetItemsProcessed(state.iterations() * 128);
}

void BM_128EventsPerBlock(benchmark::State& state) {
    BenchEngine engine(32, kPolyFree);
    engine.EnginePrepare(0, 1, 44100.0f);
    RunBlocks(state, engine, true);
}
BENCHMARK(BM_128EventsPerBlock);

void BM_StealAmong96Voices(benchmark::State& state) {
    BenchEngine engine(96, kPolyFree);
    engine.EnginePrepare(0, 1, 44100.0f);
    RunBlocks(state, engine, false);
}
BENCHMARK(BM_StealAmong96Voices);

void BM_StealAmong96VoicesWithPedal(benchmark::State& state) {
    BenchEngine engine(96, kPolyFree);
    engine.EnginePrepare(0, 1, 44100.0f);
    // Controller 64 is the sustain pedal in MIDI; it is queued at position 0, ahead of the first
    // note.
    engine.InstrumentEngineQueueEvent(0xB0, 64, 127, 0, 0);
    RunBlocks(state, engine, true);
}
BENCHMARK(BM_StealAmong96VoicesWithPedal);

} // namespace
