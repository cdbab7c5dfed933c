// The shared DSP blocks in ns per sample (the "per_sample" counter; for the four-lane forms per
// sample of one lane) at 44.1 and 96 kHz, with pieces of 64 and 1024 frames, on the scalar path
// (generic) and the SSE2 path. "Tail" runs process silence after a loud signal: they must cost what
// the loud runs cost (no denormal slowdown). The 1024-point FFT runs beside FFTW in the same run.
#include "plugins/framework/complex_fft.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/drum_voice.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/gain_blocks.h"
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/framework/phase_mod_oscillator.h"
#include "plugins/framework/rotary_blocks.h"
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/string_exciter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#ifdef MIZAR_BENCH_FFTW
#include <fftw3.h>
#endif

using namespace mizar::plugins;

namespace {

// Both the engine's size and the buffers come from this, so no frame count given to Register may
// exceed it.
constexpr int kMaxFrames = 1024;

// Everything one run needs: a timing context and four-lane buffers of signal and of silence.
struct Bench {
    // The blocks in RunBlock keep a pointer to this engine, so the Bench has to be declared before
    // them and destroyed after them.
    DspAlgorithm engine{kMaxFrames};
    // Each buffer holds 1024 * 4 = 4096 floats, enough for four interleaved lanes of the longest
    // piece. `control` is a steady 0.1 and `pitch` a steady zero, so inputs fed from them do not
    // vary during a run.
    std::vector<float> signal, silence, out, control, pitch;
    Bench(float rate, int32_t frames)
        : signal(size_t(kMaxFrames) * 4), silence(size_t(kMaxFrames) * 4, 0.0f), out(size_t(kMaxFrames) * 4),
          control(size_t(kMaxFrames) * 4, 0.1f), pitch(size_t(kMaxFrames) * 4, 0.0f) {
        DspAlgorithmSetSampleRate(engine, rate);
        DspAlgorithmSetControlPeriod(engine, kEngineControlPeriod);
        // Sets how many frames one process call renders; the blocks read it through the engine
        // rather than as an argument.
        engine.pieceFrames = frames;
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = float(std::sin(0.031 * double(i)) + 0.5 * std::sin(0.77 * double(i)));
    }
};

// The rate form multiplies by the iteration count and divides by the time, and the inversion turns
// samples per second into seconds per sample. With 64 frames and 4 lanes an iteration is 256
// samples, so 512 ns per iteration prints as 2n.
void Finish(benchmark::State& state, int32_t frames, int lanes) {
    // Seconds per sample, printed with its prefix ("1.5n" is 1.5 ns).
    state.counters["per_sample"] = benchmark::Counter(
        double(frames) * lanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: rate, frames, path (0 scalar, 1 SSE2), tail (0 loud, 1 silence after loud).
struct Args {
    // The range indices follow the order of the list that Register passes to Args; changing one
    // without the other would swap the meaning of the arguments.
    float rate;
    int32_t frames;
    bool vector;
    bool tail;
    explicit Args(const benchmark::State& s)
        : rate(float(s.range(0))), frames(int32_t(s.range(1))), vector(s.range(2) != 0),
          tail(s.range(3) != 0) {}
};

// Ties the forced DSP path to a scope, so the path is restored however the benchmark function is
// left and does not carry over into the next one.
class PathScope {
public:
    explicit PathScope(bool vector) { DspPathForceForTesting(vector ? kDspPathPentium4 : kDspPathGeneric); }
    ~PathScope() { DspPathRestoreForTesting(); }
};

// Runs `make` four lane objects, connects them to interleaved (vector) or plain buffers and times
// ProcessLanes (four lanes) or Process (one lane).
template <class Block, class Setup> void RunBlock(benchmark::State& state, Setup setup, bool has_lanes) {
    // `path` comes before the Bench and the blocks, so the forced path covers their construction
    // and setup as well as the processing, and is restored only after they are destroyed.
    const Args a(state);
    PathScope path(a.vector);
    Bench b(a.rate, a.frames);
    // Four lanes need both a block with a lane form and the SSE2 path. Every other combination
    // times one object through Process, and Finish then counts one lane.
    const int lanes = has_lanes && a.vector ? 4 : 1;
    std::unique_ptr<Block> blocks[4];
    DspObject* list[4];
    // All four objects are built and set up even when only the first will run. The unique_ptr
    // array owns them; `list` only lends raw pointers to ProcessLanes.
    for (int j = 0; j < 4; ++j) {
        blocks[size_t(j)] = std::make_unique<Block>(&b.engine);
        setup(*blocks[size_t(j)], b);
        list[j] = blocks[size_t(j)].get();
    }
    // The lane form is called on the first object but works on the whole list, which includes that
    // object itself. The warm-up and the timed loop share this call, so both take the same form.
    const auto process = [&] {
        if (lanes == 4)
            blocks[0]->ProcessLanes(4, 4, list);
        else
            blocks[0]->Process();
    };
    // The division rounds down to whole pieces: at 44100 and 64 frames it makes 689 calls, or
    // 44096 frames, just short of a second.
    if (a.tail) {
        // A second of loud signal, then the input goes silent for the timed part.
        for (int i = 0; i < int(a.rate) / a.frames; ++i)
            process();
        // Only audio input 0 is switched, and the blocks are not reset, so the timed part starts
        // from the state the loud signal left. Control inputs stay connected as setup left them.
        for (auto& blk : blocks)
            blk->SetInput(0, b.silence.data());
    }
    // DoNotOptimize makes the output pointer escape, so the compiler cannot drop the rendering as
    // unused work.
    for (auto _ : state) {
        process();
        benchmark::DoNotOptimize(b.out.data());
    }
    Finish(state, a.frames, lanes);
}

// Registers the cross product of the arguments. Two rates and two lengths give 4 runs; a block
// with both a vector form and a tail gets 4 * 2 * 2 = 16.
void Register(const char* name, void (*fn)(benchmark::State&), bool vector_form, bool tail) {
    auto* bm = benchmark::RegisterBenchmark(name, fn);
    for (int rate : {44100, 96000})
        for (int frames : {64, 1024})
            for (int vec = 0; vec <= (vector_form ? 1 : 0); ++vec)
                for (int t = 0; t <= (tail ? 1 : 0); ++t)
                    bm->Args({rate, frames, vec, t});
    bm->ArgNames({"rate", "frames", "sse2", "tail"});
}

// The control input reads the silent buffer, so the cutoff gets no modulation in either the loud
// or the tail run. The final `true` tells RunBlock that ProcessLanes may be used.
void BM_MultimodeFilter(benchmark::State& state) {
    RunBlock<MultimodeFilter>(
        state,
        [](MultimodeFilter& f, Bench& b) {
            f.Prepare();
            f.MultimodeFilterSetMode(0);
            f.MultimodeFilterSetResonance(0.6f);
            f.MultimodeFilterSetCutoff(0.5f);
            f.MultimodeFilterSetLaneSharing(3);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
            f.SetControlInput(0, b.silence.data());
        },
        true);
}

// Mode, cutoff and resonance are set once and no control input is connected, so the loop times the
// filter with fixed settings.
void BM_LadderFilter(benchmark::State& state) {
    RunBlock<LadderFilter>(
        state,
        [](LadderFilter& f, Bench& b) {
            f.Prepare();
            f.LadderFilterSetMode(3);
            f.LadderFilterSetCutoff(0.5f);
            f.LadderFilterSetResonance(0.5f);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
        },
        true);
}

// The final `false` keeps this block on Process with one lane, which matches the missing vector
// form in its Register call.
void BM_StateVariableFilter(benchmark::State& state) {
    RunBlock<StateVariableFilter>(
        state,
        [](StateVariableFilter& f, Bench& b) {
            f.StateVariableFilterSet(1000.0f, 1.0f, 2.0f, 3);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
        },
        false);
}

void BM_BiquadSection(benchmark::State& state) {
    RunBlock<BiquadSection>(
        state,
        [](BiquadSection& f, Bench& b) {
            f.BiquadSectionSetType(4);
            f.BiquadSectionSetGainDb(6.0f);
            f.BiquadSectionSetFrequency(1000.0f);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
        },
        false);
}

// In the loud run the follower keeps tracking the two-sine signal. In the tail run its input has
// just dropped to silence, so the timing covers the fall under the release setting.
void BM_EnvelopeFollower(benchmark::State& state) {
    RunBlock<EnvelopeFollower>(
        state,
        [](EnvelopeFollower& f, Bench& b) {
            f.Prepare();
            f.EnvelopeFollowerSetAttack(5.0f);
            f.EnvelopeFollowerSetRelease(200.0f);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
        },
        false);
}

// The amplifier gets its audio from input 0 and a steady 0.1 from its control input, so both reads
// are part of the measured cost.
void BM_ControlledAmplifier(benchmark::State& state) {
    RunBlock<ControlledAmplifier>(
        state,
        [](ControlledAmplifier& f, Bench& b) {
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
            f.SetControlInput(0, b.control.data());
        },
        false);
}

// The mapper is fed through control input 0. The tail step replaces only audio input 0 and would
// change nothing here, so this block is registered without a tail.
void BM_CurveMapper(benchmark::State& state) {
    RunBlock<CurveMapper>(
        state,
        [](CurveMapper& f, Bench& b) {
            f.CurveMapperSetStart(-0.5f);
            f.CurveMapperSetEnd(0.5f);
            f.SetControlInput(0, b.control.data());
            f.SetOutput(0, b.out.data());
        },
        false);
}

// The target is set once, before timing starts. Any glide it begins is not renewed in the loop, so
// a long run also times the smoother after it has settled.
void BM_Smoother(benchmark::State& state) {
    RunBlock<Smoother>(
        state,
        [](Smoother& f, Bench& b) {
            f.SetOutput(0, b.out.data());
            f.SmootherSetTime(50.0f);
            f.SmootherSetTarget(1.0f, false);
        },
        false);
}

// This block has two outputs and reads no control, so the control buffer serves as the second
// destination. Overwriting its 0.1 values harms no other run, because each run builds its own
// Bench.
void BM_RotorMotor(benchmark::State& state) {
    RunBlock<RotorMotor>(
        state,
        [](RotorMotor& f, Bench& b) {
            f.SetOutput(0, b.out.data());
            f.SetOutput(1, b.control.data());
            f.RotorMotorSetMode(2);
        },
        false);
}

// The control input gets the audio signal, so the delay keeps moving within each piece. That also
// holds in the tail run, where only the audio input becomes silent.
void BM_MovingSourceDelay(benchmark::State& state) {
    RunBlock<MovingSourceDelay>(
        state,
        [](MovingSourceDelay& f, Bench& b) {
            f.Prepare();
            f.MovingSourceDelaySetCenter(200.0f);
            f.MovingSourceDelaySetDepth(20.0f);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
            f.SetControlInput(0, b.signal.data());
        },
        false);
}

// Both outputs point at the same buffer, which is enough here because the samples are never
// checked, only timed. The level and the two filter settings all address tap 2.
void BM_MovingSourceWaveguide(benchmark::State& state) {
    RunBlock<MovingSourceWaveguide>(
        state,
        [](MovingSourceWaveguide& f, Bench& b) {
            f.Prepare();
            f.MovingSourceWaveguideSetLength(400);
            f.MovingSourceWaveguideSetCenter(0.5f);
            f.MovingSourceWaveguideSetTap(2, 1.0f);
            f.MovingSourceWaveguideSetFilterFrequency(2, 3000.0f);
            f.MovingSourceWaveguideSetFilterGain(2, 0.45f);
            f.SetInput(0, b.signal.data());
            f.SetOutput(0, b.out.data());
            f.SetOutput(1, b.out.data());
        },
        false);
}

// The pitch control is all zeros, so the note stays at 60 throughout. With no audio input there is
// nothing to silence, hence no tail run.
void BM_WavetableOscillator(benchmark::State& state) {
    RunBlock<WavetableOscillator>(
        state,
        [](WavetableOscillator& f, Bench& b) {
            f.Prepare();
            f.WavetableOscillatorSetWaveform(1);
            f.SetNote(60.0f);
            f.SetControlInput(0, b.pitch.data());
            f.SetOutput(0, b.out.data());
        },
        true);
}

// The three control inputs differ on purpose of cost: zeros on input 0, a steady 0.1 on input 1
// and the changing two-sine signal on input 2.
void BM_PhaseModOscillator(benchmark::State& state) {
    RunBlock<PhaseModOscillator>(
        state,
        [](PhaseModOscillator& f, Bench& b) {
            f.Prepare();
            f.SetNote(60.0f);
            f.SetControlInput(0, b.pitch.data());
            f.SetControlInput(1, b.control.data());
            f.SetControlInput(2, b.signal.data());
            f.SetOutput(0, b.out.data());
        },
        true);
}

// At 3 Hz and 44100 samples a second one cycle lasts 14700 samples, so a 64-frame piece covers a
// small part of it and successive iterations move through the waveform.
void BM_Lfo(benchmark::State& state) {
    RunBlock<Lfo>(
        state,
        [](Lfo& f, Bench& b) {
            f.Prepare();
            f.Reset();
            f.LfoSetRateHz(3.0f);
            f.LfoSetWaveform(7);
            f.SetOutput(0, b.out.data());
        },
        false);
}

// The very large decay setting gives the envelope a long fall toward 0.5 instead of an early flat
// sustain. No note-off is sent, so the release stage is not part of this figure.
void BM_AdsrEnvelope(benchmark::State& state) {
    RunBlock<AdsrEnvelope>(
        state,
        [](AdsrEnvelope& f, Bench& b) {
            f.AdsrEnvelopeSetSustainLevel(0.5f);
            f.AdsrEnvelopeSetDecayTime(1e6f);
            f.AdsrEnvelopeNoteOn();
            f.AdsrEnvelopeStartNote(0.8f);
            f.SetOutput(0, b.out.data());
        },
        false);
}

// The pulse is started once, after its shape is set, and is never restarted in the loop. Later
// iterations therefore time whatever remains of it.
void BM_GammaPulse(benchmark::State& state) {
    RunBlock<GammaPulse>(
        state,
        [](GammaPulse& f, Bench& b) {
            f.GammaPulseSetShape(2, 0.9999f, 0.9999f, 1.0f, 0.5f, 0.0f, 0.0f);
            f.Restart();
            f.SetOutput(0, b.out.data());
        },
        false);
}

// RunBlock builds each block from the engine pointer alone, while StringExciter's constructor
// takes three arguments; this wrapper fills in the other two.
struct Exciter : StringExciter {
    explicit Exciter(const DspAlgorithm* e) : StringExciter(e, nullptr, 0) {}
};

// The strike and the note-on happen once per object in setup, so the loop times the exciter
// running on from a single strike.
void BM_StringExciter(benchmark::State& state) {
    RunBlock<Exciter>(
        state,
        [](Exciter& f, Bench& b) {
            f.Prepare();
            f.SetNoiseMode(1);
            f.SetNoiseAmount(0.5f);
            f.StringExciterStrike(0.7f, 0.0f);
            f.StringExciterNoteOn();
            f.SetOutput(0, b.out.data());
        },
        false);
}

// The drum voice set with all four voices ringing: one lane each, summed (four-lane form on SSE2).
void BM_DrumVoices(benchmark::State& state) {
    // RunBlock does not fit here because the drum engine is itself the engine and owns its voices.
    // The tail argument is parsed but has no effect, and Register is told not to offer it.
    const Args a(state);
    PathScope path(a.vector);
    DrumVoiceEngine e(kMaxFrames, 4);
    e.EnginePrepare(0, 1, a.rate);
    e.EngineSetParameter(5, 1.0f);
    // Set after EnginePrepare, in the same order as Bench sets it after the sample rate and
    // control period.
    e.pieceFrames = a.frames;
    std::vector<float> out(kMaxFrames);
    float* ch[1] = {out.data()};
    for (auto _ : state) {
        // A voice that has rung out is started again, at 40, 49, 58 or 67 by its index, so each
        // render begins with all four busy. The check and the restarts are inside the timed
        // region.
        for (int v = 0; v < 4; ++v)
            if (!e.voiceSet->voiceBusy[v]) e.voiceSet->StartVoice(v, 40.0f + 9.0f * v, 1.0f, 0);
        e.voiceSet->RenderVoices(1, ch);
        benchmark::DoNotOptimize(out.data());
    }
    // The four voices are summed into one channel, so this counts one lane on both paths: the
    // figure is the cost of an output sample with four voices, not of one voice's sample.
    Finish(state, a.frames, 1);
}

// The two fixed-size transforms work on exactly this many points, so the constant cannot be
// changed for them alone.
constexpr int kFftPoints = 1024;

// One body for the four forms, so they get the same input and the same reporting. Any `form` other
// than 0, 1 or 2 selects the fixed SSE2 transform.
void FftRun(benchmark::State& state, int form) {
    ComplexFft f;
    f.ComplexFftInit(kFftPoints);
    // Holds 1024 complex values as 2048 floats, after 4 floats of padding. With the array aligned
    // to 16 bytes, element 4 lies 16 bytes in and is aligned too.
    alignas(16) static float data[2 * kFftPoints + 4];
    for (int i = 0; i < 2 * kFftPoints; ++i)
        data[i + 4] = float(std::sin(0.01 * i));
    // The transforms index from 1: d[1] is data[4], the first aligned value, and d[2048] is
    // data[2051], the last element. Moving this offset would break both the layout and the
    // alignment.
    float* d = data + 3;
    for (auto _ : state) {
        if (form == 0)
            f.TransformPositive(d);
        else if (form == 1)
            f.TransformVector(d, false);
        else if (form == 2)
            f.Transform1024Vector(d, false);
        else
            f.Transform1024Sse2(d, false);
        benchmark::DoNotOptimize(data);
    }
    // One complex point counts as one sample here, so the figure is the transform time divided by
    // 1024.
    Finish(state, kFftPoints, 1);
}

// The benchmark macro takes a function of the state alone, so each form number gets its own small
// wrapper.
void BM_Fft1024Scalar(benchmark::State& state) {
    FftRun(state, 0);
}
void BM_Fft1024Vector(benchmark::State& state) {
    FftRun(state, 1);
}
void BM_Fft1024VectorFixed(benchmark::State& state) {
    FftRun(state, 2);
}
void BM_Fft1024Sse2Fixed(benchmark::State& state) {
    FftRun(state, 3);
}

#ifdef MIZAR_BENCH_FFTW
void BM_Fft1024Fftw(benchmark::State& state) {
    fftwf_complex* buf = fftwf_alloc_complex(kFftPoints);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite the buffer, so the input is
    // filled in only after the plan exists. FFTW_BACKWARD uses the positive exponent sign, the
    // direction of TransformPositive.
    fftwf_plan plan = fftwf_plan_dft_1d(kFftPoints, buf, buf, FFTW_BACKWARD, FFTW_MEASURE);
    for (int i = 0; i < kFftPoints; ++i)
        buf[i][0] = float(std::sin(0.01 * i)), buf[i][1] = 0.0f;
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(buf);
    }
    // Memory from fftwf_alloc_complex has to go back through fftwf_free, not free or delete.
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    Finish(state, kFftPoints, 1);
}
BENCHMARK(BM_Fft1024Fftw);

// The fixed 1024-point form and FFTW's measured plan of the same size and direction, alternating in
// rounds of 256 transforms: the median of the rounds' time ratios (FFTW over ours; 0.5 is "within 2x").
void BM_Fft1024VersusFftw(benchmark::State& state) {
    ComplexFft f;
    f.ComplexFftInit(kFftPoints);
    alignas(16) static float data[2 * kFftPoints + 4];
    for (int i = 0; i < 2 * kFftPoints; ++i)
        data[i + 4] = float(std::sin(0.01 * i));
    // Same one-based offset as in FftRun, so d[1] falls on an aligned element.
    float* d = data + 3;
    fftwf_complex* buf = fftwf_alloc_complex(kFftPoints);
    fftwf_plan plan = fftwf_plan_dft_1d(kFftPoints, buf, buf, FFTW_BACKWARD, FFTW_MEASURE);
    for (int i = 0; i < kFftPoints; ++i)
        buf[i][0] = float(std::sin(0.01 * i)), buf[i][1] = 0.0f;
    // Timing 256 transforms at once makes the cost of reading the clock small beside the measured
    // span.
    constexpr int kRound = 256;
    std::vector<double> ratios, ours, theirs;
    using Clock = std::chrono::steady_clock;
    // One iteration covers 512 transforms, 256 of each kind, so the benchmark's own time column
    // mixes both; the counters below separate them.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRound; ++i) {
            f.Transform1024Vector(d, false);
            benchmark::DoNotOptimize(data);
        }
        // This one reading ends our round and starts FFTW's, so the two run back to back and a
        // slow change in machine speed affects both about equally.
        const auto t1 = Clock::now();
        for (int i = 0; i < kRound; ++i) {
            fftwf_execute(plan);
            benchmark::DoNotOptimize(buf);
        }
        const auto t2 = Clock::now();
        const double mine = std::chrono::duration<double>(t1 - t0).count();
        const double peer = std::chrono::duration<double>(t2 - t1).count();
        // Above 1 means ours is faster. If ours takes 0.8 ms and FFTW 0.4 ms, the ratio is 0.5.
        ours.push_back(mine), theirs.push_back(peer), ratios.push_back(peer / mine);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    // Takes its vector by value, so sorting leaves the caller's order alone. An even count yields
    // the upper of the two middle values, and an empty vector yields 0.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // A round's median seconds become microseconds per transform: 0.000512 s / 256 * 1e6 = 2.
    state.counters["ours_us"] = median(ours) / kRound * 1e6;
    state.counters["fftw_us"] = median(theirs) / kRound * 1e6;
    // The median of the per-round ratios, which need not equal the ratio of the two medians above.
    state.counters["ratio_vs_fftw"] = median(ratios);
}
BENCHMARK(BM_Fft1024VersusFftw);
#endif

BENCHMARK(BM_Fft1024Scalar);
BENCHMARK(BM_Fft1024Vector);
BENCHMARK(BM_Fft1024VectorFixed);
BENCHMARK(BM_Fft1024Sse2Fixed);

// The initializer runs during static initialization, so these are registered before main starts.
// The first flag must agree with the `has_lanes` given to RunBlock, or the SSE2 run would time a
// single lane; the second belongs to blocks that read audio input 0.
const bool kRegistered = [] {
    Register("MultimodeFilter", BM_MultimodeFilter, true, true);
    Register("LadderFilter", BM_LadderFilter, true, true);
    Register("StateVariableFilter", BM_StateVariableFilter, false, true);
    Register("BiquadSection", BM_BiquadSection, false, true);
    Register("EnvelopeFollower", BM_EnvelopeFollower, false, true);
    Register("ControlledAmplifier", BM_ControlledAmplifier, false, false);
    Register("CurveMapper", BM_CurveMapper, false, false);
    Register("Smoother", BM_Smoother, false, false);
    Register("RotorMotor", BM_RotorMotor, false, false);
    Register("MovingSourceDelay", BM_MovingSourceDelay, false, true);
    Register("MovingSourceWaveguide", BM_MovingSourceWaveguide, false, true);
    Register("WavetableOscillator", BM_WavetableOscillator, true, false);
    Register("PhaseModOscillator", BM_PhaseModOscillator, true, false);
    Register("Lfo", BM_Lfo, false, false);
    Register("AdsrEnvelope", BM_AdsrEnvelope, false, false);
    Register("GammaPulse", BM_GammaPulse, false, false);
    Register("StringExciter", BM_StringExciter, false, false);
    Register("DrumVoices", BM_DrumVoices, true, false);
    return true;
}();

} // namespace
