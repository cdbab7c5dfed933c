// The clavinet-type instrument's strings per 128-frame block at 44.1 kHz as a share of the
// block's deadline (2.90 ms): 24 strings with 20 dispersion sections each, held steady or under a
// wide vibrato that moves the loop and glides the pickup taps every block; the colour cascade's
// five sections on the summed pair; beside FluidSynth (General MIDI font, program 8, the clavinet)
// holding the same 24 notes. The worst tuning error across notes 24 to 88 (autocorrelation of
// the rendered string, in cents) is reported with the steady run.
#include "fluid_peer.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/instrumentdsp/clavinet/biquad_cascade.h"
#include "plugins/instrumentdsp/clavinet/plucked_string.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <fluidsynth.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;

namespace {

// Times a bank of plucked strings, a filter cascade and a FluidSynth voice bank on blocks of the
// same length, so that their deadline shares compare directly. Strings owns the buffers its
// strings are wired to; Block clears the output pair and runs each string once. The tuning check
// builds its own Strings with a single string and measures the pitch of what it renders, outside
// the timed loop.
constexpr int32_t kBlock = 128;
constexpr int32_t kStrings = 24;
const float kKeys[10] = {24, 37, 38, 42, 43, 51, 52, 64, 76, 88};

// Every second key from 28 to 74 for the 24 strings, inside the 24 to 88 that kKeys spans.
float NoteOf(int32_t i) {
    return float(28 + i * 2);
}

struct Strings {
    // Strings are given the address of this object, so a Strings must stay where it was built.
    // Being declared first, it is destroyed after them.
    DspAlgorithm e{kBlock};
    std::vector<std::unique_ptr<PluckedString>> strings;
    // One buffer per string, whose data pointer the string is given. Growing the outer vector
    // moves the inner ones without moving their data, so the pointers stay good; resizing an inner
    // vector could break them.
    std::vector<std::vector<float>> pitch;
    std::vector<float> control = std::vector<float>(64, 0.0f), excitation = std::vector<float>(kBlock, 0.0f);
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    explicit Strings(int32_t count) {
        DspAlgorithmSetSampleRate(e, 44100.0f);
        DspAlgorithmSetControlBlock(e, 16);
        e.pieceFrames = kBlock;
        for (int32_t i = 0; i < count; ++i) {
            pitch.emplace_back(64, NoteOf(i));
            auto s = std::make_unique<PluckedString>(&e, kKeys, 10);
            s->SetControlInput(0, pitch.back().data());
            s->SetControlInput(1, control.data());
            s->SetInput(0, excitation.data());
            s->SetOutput(0, left.data());
            s->SetOutput(1, right.data());
            s->Prepare();
            s->SetPickupMode(2);
            for (int k = 0; k < 10; ++k) {
                s->SetCurvePoint(PluckedString::kTension, k, 0.5f);
                s->SetCurvePoint(PluckedString::kFilterDamping, k, 0.1f);
                s->SetCurvePoint(PluckedString::kGainDamping, k, 0.0005f);
                s->SetCurvePoint(PluckedString::kReleaseDamping, k, 0.5f);
            }
            s->SetDispersionSpread(0.5f);
            s->Reset();
            s->SetNote(1.0f, NoteOf(i), -1.0f, -1.0f);
            s->Restart();
            strings.push_back(std::move(s));
        }
        // A burst of 24 samples: 24 * 0.26 = 6.24 radians, just under one full sine period, at
        // half amplitude.
        for (int j = 0; j < 24; ++j)
            excitation[size_t(j)] = std::sin(float(j) * 0.26f) * 0.5f;
        // The burst lasts for this one block. The excitation is then cleared in place, so the
        // timed blocks measure strings ringing on their own.
        Block();
        std::fill(excitation.begin(), excitation.end(), 0.0f);
    }
    void Block() {
        // All strings share this output pair, so it is cleared once per block, before the first
        // string and not between them.
        std::fill(left.begin(), left.end(), 0.0f), std::fill(right.begin(), right.end(), 0.0f);
        for (auto& s : strings)
            s->Process();
    }
};

// Finds the lag at which the signal best matches itself, within 15 % of the expected period, which
// keeps the peak at twice the period out of reach. For 440 Hz at 44100 the lags run from 85 to
// 117. The signal must be longer than the largest lag plus 2, or the unsigned length n wraps.
double AutocorrelationFrequency(const std::vector<float>& x, double rate, double expected) {
    const int lo = int(rate / expected * 0.85), hi = int(rate / expected * 1.15) + 2;
    std::vector<double> r(size_t(hi + 2), 0.0);
    const size_t n = x.size() - size_t(hi) - 2;
    // One lag more at either end than the search below covers, so that the best lag has both
    // neighbours.
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t j = 0; j < n; ++j)
            s += double(x[j]) * x[j + size_t(lag)], e0 += double(x[j]) * x[j],
                e1 += double(x[j + size_t(lag)]) * x[j + size_t(lag)];
        // Dividing by the energy of both stretches keeps a decaying string from favouring short
        // lags; the tiny term avoids a division by zero on silence.
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    // A parabola through the peak and its neighbours gives a fraction of a lag. With 0.8, 1.0 and
    // 0.9 around lag 100 the peak lies at 100.17, so 440.3 Hz instead of 441, a step of about 3
    // cents.
    const double a = r[size_t(best - 1)], b = r[size_t(best)], c = r[size_t(best + 1)];
    return rate / (best + 0.5 * (a - c) / (a - 2 * b + c));
}

// The largest tuning error in cents over notes 24, 28, ... 88.
double WorstTuningCents() {
    // Holds the largest error by size, so the result doesn't tell sharp from flat.
    double worst = 0.0;
    for (int note = 24; note <= 88; note += 4) {
        // A count of 0 sets up the buffers and the algorithm but no strings; the one string is
        // wired by hand below.
        Strings one(0);
        one.pitch.emplace_back(64, float(note));
        auto s = std::make_unique<PluckedString>(&one.e, kKeys, 10);
        s->SetControlInput(0, one.pitch.back().data());
        s->SetControlInput(1, one.control.data());
        s->SetInput(0, one.excitation.data());
        s->SetOutput(0, one.left.data());
        s->Prepare();
        // These curves differ from those of the timed strings, with zero tension, and no pickup
        // mode or dispersion spread is set. The reported cents belong to this setup.
        for (int k = 0; k < 10; ++k) {
            s->SetCurvePoint(PluckedString::kTension, k, 0.0f);
            s->SetCurvePoint(PluckedString::kFilterDamping, k, 0.2f);
            s->SetCurvePoint(PluckedString::kGainDamping, k, 0.001f);
        }
        s->Reset(), s->SetNote(1.0f, float(note), -1.0f, -1.0f), s->Restart();
        one.strings.push_back(std::move(s));
        for (int j = 0; j < 24; ++j)
            one.excitation[size_t(j)] = std::sin(float(j) * 0.26f) * 0.5f;
        std::vector<float> y;
        for (int b = 0; b < 96; ++b) {
            one.Block();
            std::fill(one.excitation.begin(), one.excitation.end(), 0.0f);
            // Skips the first 32 blocks (93 ms) with the attack. The 64 kept are 8192 samples,
            // about six periods of note 24, the lowest.
            if (b >= 32) y.insert(y.end(), one.left.begin(), one.left.end());
        }
        const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        // 1200 cents to the octave: 441 Hz where 440 is expected counts as 3.9.
        worst = std::max(
            worst, std::fabs(1200.0 * std::log2(AutocorrelationFrequency(y, 44100.0, expected) / expected)));
    }
    return worst;
}

// Inverting the rate gives time spent over time available: 1000 blocks stand for 2.9 s of sound,
// so 0.29 s of work reads as 0.1.
void SetDeadlineCounters(benchmark::State& state) {
    state.counters["deadline_share"] =
        benchmark::Counter(double(state.iterations()) * (kBlock / 44100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClavinetStrings(benchmark::State& state) {
    const bool glides = state.range(0) != 0;
    Strings strings(kStrings);
    int32_t block = 0;
    for (auto _ : state) {
        if (glides) {
            // A wide vibrato: 1.5 semitones up every other block, beyond the 6 % that moves the taps.
            const float offset = (block++ & 1) ? 1.5f : 0.0f;
            // Filled in place, because the strings keep reading these same buffers. 1.5 semitones
            // are a ratio of 1.09, so the pitch moves 9 % each block.
            for (int32_t i = 0; i < kStrings; ++i)
                std::fill(strings.pitch[size_t(i)].begin(), strings.pitch[size_t(i)].end(),
                          NoteOf(i) + offset);
        }
        strings.Block();
        benchmark::DoNotOptimize(strings.left.data());
    }
    // Taken after the timed loop: a count below 24 means that some strings had died away and the
    // later blocks did less work.
    int32_t sounding = 0, sections = 0;
    for (auto& s : strings.strings)
        sounding += s->IsSounding(), sections = std::max(sections, s->dispersionCount);
    state.counters["sounding"] = sounding;
    state.counters["sections"] = sections;
    if (!glides) state.counters["worst_tuning_cents"] = WorstTuningCents();
    SetDeadlineCounters(state);
}
BENCHMARK(BM_ClavinetStrings)->Arg(0)->Arg(1)->ArgName("tap_glides");

void BM_ColorCascade(benchmark::State& state) {
    // Forced before the cascade is built and prepared, and restored at the end so that the choice
    // doesn't carry over to benchmarks run later.
    DspPathForceForTesting(int32_t(state.range(0)));
    DspAlgorithm e(kBlock);
    DspAlgorithmSetSampleRate(e, 44100.0f);
    e.pieceFrames = kBlock;
    BiquadCascade cascade(5, 2, &e);
    cascade.Prepare();
    ApplyColorSwitchPreset(cascade, 15);
    std::vector<float> l(kBlock, 0.1f), r(kBlock, -0.1f);
    // Input and output are the same buffer, so each pass filters the result of the pass before;
    // only the first sees the constant 0.1 and -0.1.
    cascade.SetInput(0, l.data()), cascade.SetOutput(0, l.data());
    cascade.SetInput(1, r.data()), cascade.SetOutput(1, r.data());
    for (auto _ : state) {
        cascade.Process();
        benchmark::DoNotOptimize(l.data());
    }
    SetDeadlineCounters(state);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_ColorCascade)->Arg(kDspPathGeneric)->Arg(kDspPathPentium4)->ArgName("path");

void BM_FluidSynthClavinet(benchmark::State& state) {
    const mizar::benchsupport::FluidPeer peer{44100.0};
    fluid_synth_t* synth = peer.synth();
    // Without a synth the calls below have nothing to play on, so the run is marked as skipped and
    // left here.
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    fluid_synth_program_change(synth, 0, 7); // GM program 8 (numbered from 1): the clavinet
    std::vector<float> l(kBlock), r(kBlock);
    int32_t block = 0, voices = 0;
    for (auto _ : state) {
        // Struck again every 256 blocks (0.74 s), so its notes keep sounding like the held strings.
        if ((block++ & 255) == 0) {
            for (int32_t i = 0; i < kStrings; ++i)
                fluid_synth_noteon(synth, 0, int(NoteOf(i)), 100);
            // Read right after a strike, when the count is highest. It can differ from 24, as a
            // note may take several voices and old ones may still be fading.
            voices = std::max(voices, fluid_synth_get_active_voice_count(synth));
        }
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["fluid_voices"] = voices;
    SetDeadlineCounters(state);
}
BENCHMARK(BM_FluidSynthClavinet);

} // namespace
