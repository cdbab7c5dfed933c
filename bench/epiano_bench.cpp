// The electric piano per 128-frame block at 44.1 kHz (and per 64-frame block) with 1, 16 and 88
// sounding keys, as a share of the block's deadline (2.90 ms, 1.45 ms), beside FluidSynth (General MIDI font,
// program 5) rendering the same notes in the same run; the same voice after a loud chord has fallen silent
// (it should cost almost nothing); and the tone section in ns per sample beside sox's bass, equalizer and
// treble chain on the same noise (CPU time of the child, net of sox reading the file).
#include "fluid_peer.h"
#include "plugins/instrumentdsp/common/tone_section.h"
#include "plugins/instrumentdsp/epiano/electric_piano_engine.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include "child_cpu.h"
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr int32_t kBlock = 128;
constexpr float kRate = 44100.0f;
// Twenty seconds, 882,000 mono samples.
constexpr int32_t kNoiseFrames = 44100 * 20;

// A playable set of tables: a short hammer, a slowly decaying tine, two quiet partials.
PianoNoteTables Tables() {
    PianoNoteTables t;
    for (int n = 0; n < kPianoTableNotes; ++n) {
        // Equal temperament around note 69 at 440 Hz: note 81 gives 880 Hz and, with the factor
        // 5.3 below, a first partial at 4,664 Hz. The other values are the same for every note.
        const float hz = float(440.0 * std::pow(2.0, (n - 69) / 12.0));
        auto set = [&](int table, float v) { t.values[table][n] = v; };
        set(kPianoExciterShape, 2.0f);
        set(kPianoExciterValue1 + 0, 0.9f);
        set(kPianoExciterValue1 + 1, 0.8f);
        set(kPianoExciterValue1 + 2, 0.005f);
        set(kPianoExciterValue1 + 3, 1.0f);
        set(kPianoTineFrequency, hz);
        set(kPianoTineStrikeDamping, 0.99995f);
        set(kPianoTineReleaseDamping, 0.999f);
        set(kPianoTineRingTime, 3.0f);
        set(kPianoPartialRingTime, 1.0f);
        set(kPianoPartial1Frequency, hz * 5.3f);
        set(kPianoPartial2Frequency, hz * 9.1f);
        set(kPianoPartialStrikeDamping, 0.9995f);
        set(kPianoPartialReleaseDamping, 0.99f);
        set(kPianoPartialGain, 0.05f);
        set(kPianoToneFilterFrequency, 2000.0f);
        set(kPianoToneFilterResonance, 0.7f);
        set(kPianoToneGain, 0.2f);
        set(kPianoPickupOffset, 0.3f);
        set(kPianoOutputFilterFrequency, 10.0f);
        set(kPianoOutputFilterResonance, 0.7f);
        set(kPianoOutputFilterGain, 1.0f);
    }
    return t;
}

// The keys a chord of `notes` sounds: spread over the keyboard, every key for 88.
int32_t KeyOf(int32_t i, int32_t notes) {
    // Integer division spreads the keys evenly: for 16 notes, i = 1 gives key 5 and i = 15 gives
    // key 82. A single note gives key 0. notes must be above zero and i below notes.
    return notes >= kPianoKeys ? i : (i * kPianoKeys) / notes;
}

// Bundles the engine with the buffers it renders into. outs holds raw pointers into left and
// right, so those vectors must not be resized while the piano is in use.
struct Piano {
    explicit Piano(int32_t frames = kBlock) : engine(frames), left(size_t(frames)), right(size_t(frames)) {
        engine.EnginePrepare(0, 2, kRate);
        engine.SetNoteTables(Tables());
        engine.SetStereoWidth(0.7f);
        ToneParameters p;
        p.enable[2] = 1.0f;
        p.gain[2] = 3.0f;
        p.frequency[2] = 1500.0f;
        engine.SetToneParameters(p);
        outs[0].samples = left.data();
        outs[1].samples = right.data();
        outs[0].frames = outs[1].frames = frames;
    }
    void Block() {
        engine.ProcessorProcess(nullptr, outs);
        // The position moves on by the frames just rendered, after the call, so that the next
        // block continues where this one ended.
        engine.blockPosition += outs[0].frames;
    }
    int32_t Sounding() const {
        int32_t n = 0;
        // Walks all keys and adds their flags, so a key that sounds counts as one.
        for (const auto& k : engine.voice->keys)
            n += k->sounding;
        return n;
    }
    ElectricPianoEngine engine;
    std::vector<float> left, right;
    ChannelBufferRecord outs[2];
};

void SetDeadlineCounters(benchmark::State& state, int32_t frames = kBlock) {
    // Seconds a block over the block's own duration.
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (frames / 44100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ElectricPianoKeys(benchmark::State& state) {
    const int32_t notes = int32_t(state.range(0));
    const int32_t frames = int32_t(state.range(1));
    Piano piano(frames);
    int32_t blocks = 0;
    // The division gives 344 blocks of 128 frames or 689 of 64, both just under a second. Block 0
    // strikes too, so the keys sound from the first block; the strikes are part of the measured
    // time.
    for (auto _ : state) {
        // Strikes again every second, so every key keeps sounding.
        if (blocks++ % (44100 / frames) == 0)
            for (int32_t i = 0; i < notes; ++i)
                piano.engine.voice->StartVoice(KeyOf(i, notes), 0.0f, 0.8f, 0);
        piano.Block();
        benchmark::DoNotOptimize(piano.left.data());
    }
    // Read after the loop, this shows whether the requested number of keys was still sounding at
    // the end.
    state.counters["sounding"] = piano.Sounding();
    SetDeadlineCounters(state, frames);
}
BENCHMARK(BM_ElectricPianoKeys)->ArgsProduct({{1, 16, 88}, {128, 64}})->ArgNames({"keys", "frames"});

void BM_ElectricPianoAfterLoudChord(benchmark::State& state) {
    Piano piano;
    for (int32_t k = 0; k < kPianoKeys; ++k)
        piano.engine.voice->StartVoice(k, 0.0f, 1.0f, 0);
    // Twenty blocks, about 58 ms, let the chord sound before its release.
    for (int b = 0; b < 20; ++b)
        piano.Block();
    for (int32_t k = 0; k < kPianoKeys; ++k)
        piano.engine.voice->ReleaseVoice(k, 0.0f);
    // Renders until no key sounds, with a limit of 20,000 blocks, about 58 s of audio, so that a
    // key that never stops cannot hang the run.
    for (int b = 0; b < 20000 && piano.Sounding() > 0; ++b)
        piano.Block();
    // Without this check the loop below could time a decaying chord and report it as the cost of
    // silence.
    if (piano.Sounding() > 0) {
        state.SkipWithError("the chord did not fall silent");
        return;
    }
    for (auto _ : state) {
        piano.Block();
        benchmark::DoNotOptimize(piano.left.data());
    }
    SetDeadlineCounters(state);
}
BENCHMARK(BM_ElectricPianoAfterLoudChord);

void BM_FluidSynthSameNotes(benchmark::State& state) {
    const int notes = int(state.range(0));
    const mizar::benchsupport::FluidPeer peer{kRate};
    fluid_synth_t* synth = peer.synth();
    // No synth means there is nothing to compare with, so the benchmark is skipped with a message
    // and no counters.
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 5);
    std::vector<float> l(kBlock), r(kBlock);
    int32_t blocks = 0;
    for (auto _ : state) {
        // 345 blocks of 128 frames last about 1.001 s, so the notes are struck again roughly once
        // a second, as in BM_ElectricPianoKeys.
        if (blocks++ % 345 == 0)
            for (int i = 0; i < notes; ++i)
                fluid_synth_noteon(synth, 0, kPianoLowestNote + KeyOf(i, notes), 100);
        // The offsets of 0 and steps of 1 write left and right into separate buffers instead of
        // interleaving them.
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    // FluidSynth may use several voices for one note, so this can exceed the number of notes.
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    SetDeadlineCounters(state);
}
BENCHMARK(BM_FluidSynthSameNotes)->ArgName("notes")->Arg(1)->Arg(16)->Arg(88);

const std::vector<float>& Noise() {
    static const std::vector<float> noise = [] {
        std::vector<float> x(static_cast<size_t>(kNoiseFrames));
        uint32_t seed = 1;
        for (float& v : x) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
            seed = seed * 1664525u + 1013904223u;
            // The signed value is scaled by about 1/2^31 and then by a quarter, to stay within
            // about ±0.25. The first seed, 1015568748, gives 0.118.
            v = float(int32_t(seed)) * 4.656613e-10f * 0.25f;
        }
        return x;
    }();
    return noise;
}

// Bass at 100 Hz, band 2 at 1 kHz and treble at 6 kHz, the chain sox runs below.
ToneParameters BassBandTreble() {
    ToneParameters p;
    p.enable[1] = p.enable[2] = p.enable[3] = 1.0f;
    p.form[1] = p.form[2] = 1.0f;
    p.frequency[1] = 100.0f;
    p.frequency[2] = 1000.0f;
    p.frequency[3] = 6000.0f;
    p.gain[1] = 6.0f;
    p.gain[2] = -4.0f;
    p.gain[3] = 3.0f;
    p.width[0] = p.width[2] = 0.5f;
    p.width[1] = 1.0f;
    return p;
}

void BM_ToneSection(benchmark::State& state) {
    ToneSection tone;
    tone.Configure(1, 1);
    tone.SetToneParameters(BassBandTreble());
    tone.Clear();
    // A copy, because the section writes its output over its input and Noise() is shared with the
    // sox benchmark.
    std::vector<float> x = Noise();
    for (auto _ : state) {
        // Only whole blocks are processed: 6,890 of them, leaving the last 80 frames untouched.
        for (int32_t at = 0; at + kBlock <= kNoiseFrames; at += kBlock) {
            ChannelBufferRecord rec;
            rec.samples = x.data() + at;
            rec.frames = kBlock;
            KernelProcessBlockAt(tone, &rec, &rec, at);
        }
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * kNoiseFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToneSection)->Unit(benchmark::kMillisecond);

void BM_SoxBassEqualizerTreble(benchmark::State& state) {
    // Written once, as mono 32-bit float. The sample bytes are copied unchanged, so sox reads the
    // values BM_ToneSection starts from without a conversion to integers.
    static const benchsupport::TempWaveFile file("epianobench", 3, 1, int(kRate), 32, [] {
        const std::vector<float>& n = Noise();
        std::vector<uint8_t> d(n.size() * 4);
        std::memcpy(d.data(), n.data(), d.size());
        return d;
    }());
    if (file.path().empty()) {
        state.SkipWithError("no noise file");
        return;
    }
    double net = 0.0;
    int runs = 0;
    for (auto _ : state) {
        // The reading cost is measured again beside each full run, so both see a similar load on
        // the machine.
        const double base = benchsupport::SoxCpuSecondsOn(file.path(), {});
        const double full =
            benchsupport::SoxCpuSecondsOn(file.path(), {"bass", "6", "100", "0.5s", "equalizer", "1000", "1q",
                                                        "-4", "treble", "3", "6000", "0.5s"});
        if (base < 0 || full < 0) {
            state.SkipWithError("sox did not run");
            return;
        }
        // The difference of two timings can come out at or below zero, so the reported time has a
        // tiny floor. net adds the raw difference, which lets such errors cancel in the mean.
        state.SetIterationTime(std::max(full - base, 1e-9));
        net += full - base;
        ++runs;
    }
    // With no completed run the result is 0 instead of a division by zero. A net of 0.02646 s over
    // 3 runs gives 10 ns per sample.
    state.counters["ns_per_sample"] = runs ? net / runs / double(kNoiseFrames) * 1e9 : 0.0;
}
BENCHMARK(BM_SoxBassEqualizerTreble)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
