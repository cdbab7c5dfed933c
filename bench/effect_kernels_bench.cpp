// The effect kernels on 20 s of 44.1 kHz stereo noise, in ns per sample (both channels counted),
// each beside sox's nearest effect on the same noise in the same run (CPU time of the child, also
// net of sox's own cost of reading the file). A second set runs each kernel over silence that
// follows a loud burst: the tails must cost no more than the signal (no denormal slowdown).
// The ensemble runs at 1, 4 and 8 voices on its scalar and its SSE2 path, the pass filters at 1, 4
// and 12 sections; the breakpoint table is counted in lookups per second.
#include "platform/core/byteorder.h"
#include "platform/core/random.h"
#include "plugins/effectdsp/bitcrusher.h"
#include "plugins/effectdsp/clip_distortion.h"
#include "plugins/effectdsp/compressor_stage.h"
#include "plugins/effectdsp/de_esser.h"
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/distortion_two.h"
#include "plugins/effectdsp/ensemble.h"
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effectdsp/exciter.h"
#include "plugins/effectdsp/float_array.h"
#include "plugins/effectdsp/gate.h"
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/effectdsp/limiters.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/multiband_compressor.h"
#include "plugins/effectdsp/pass_filters.h"
#include "plugins/effectdsp/phase_distortion.h"
#include "plugins/effectdsp/small_reverb.h"
#include "plugins/effectdsp/stereo_delay.h"
#include "plugins/effectdsp/tape_delay.h"
#include "plugins/effectdsp/test_oscillator.h"
#include "plugins/effectdsp/tremolo.h"
// Reverb, pitch and spectral kernels.
#include "plugins/effectdsp/envelope_reverb.h"
#include "plugins/effectdsp/large_reverb.h"
#include "plugins/effectdsp/pitch_shifter.h"
#include "plugins/effectdsp/spectral.h"
// Modulated filters and rotors.
#include "plugins/effectdsp/auto_filter.h"
#include "plugins/effectdsp/fuzz_wah.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/effectdsp/rotor_cabinet.h"
#include "plugins/effectdsp/scanner_vibrato.h"
#include "plugins/effectdsp/sub_bass.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_path.h"

#include <benchmark/benchmark.h>

#include "child_cpu.h"
#include "wave_file.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace mizar::plugins;

namespace {

// One pass is 20 s, or 882000 frames, and kSamples counts both channels, 1764000. In blocks of 512
// frames that makes 1722 full blocks and a last one of 336. kBlock is also the block size given to
// the kernels that ask for one when they are built or prepared, so Pass and WorstBlock must not
// hand over longer blocks than this.
constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 20;
constexpr int32_t kBlock = 512;
constexpr double kSamples = 2.0 * kFrames;

// Both channels hold exactly kFrames samples wherever one is made here. Pass walks kFrames without
// looking at the vector sizes, so a shorter buffer would be read or written past its end.
struct Stereo {
    std::vector<float> l, r;
};

// Left and right draw in turn from one generator, so the channels differ from each other while a
// fixed seed keeps the signal the same from run to run. A draw of 0 maps to -amplitude and a draw
// of 32767 to +amplitude, since 32767 / 16383.5 - 1 = 1.
Stereo MakeNoise(float amplitude, uint32_t seed) {
    Stereo s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    mizar::platform::Random15 rng(seed);
    for (int32_t i = 0; i < kFrames; ++i) {
        s.l[size_t(i)] = amplitude * (float(rng.next()) / 16383.5f - 1.0f);
        s.r[size_t(i)] = amplitude * (float(rng.next()) / 16383.5f - 1.0f);
    }
    return s;
}

// Built on first use and then shared by the kernels and by the file sox reads. Filling the kernel
// table already asks for it, through NoiseProfile and File, so its generation does not fall into a
// timed pass.
const Stereo& Noise() {
    static const Stereo noise = MakeNoise(0.5f, 17);
    return noise;
}
// Peaks at 1.0, twice the level of Noise, and from another seed. Its first use is inside the
// paused part of OnSilenceAfterBurst, so building it is not timed.
const Stereo& Burst() {
    static const Stereo burst = MakeNoise(1.0f, 23);
    return burst;
}
// The vectors are value-initialised, so every sample is exactly 0. Whatever a kernel still
// computes over this input comes from its own filters, delay lines and envelopes.
const Stereo& Silence() {
    static const Stereo silence{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    return silence;
}

// The samples of Noise scaled by 32767 to 16 bits, so the 0.5 peak lands near 16383 and cannot
// clip. Being static, the file is written once and stays available to each later sox run. Its path
// can be empty, which NoiseProfile checks for.
const benchsupport::TempWaveFile& File() {
    static const benchsupport::TempWaveFile file(
        "kernelbench", 1, 2, kRate, 16,
        benchsupport::Pcm16Stereo(Noise().l.data(), Noise().r.data(), size_t(kFrames), 32767.0f));
    return file;
}

// CPU seconds of one sox run on the noise file (argument vector, no shell), negative on failure.
double SoxCpuSeconds(const std::vector<std::string>& effect) {
    return benchsupport::SoxCpuSecondsOn(File().path(), effect);
}

// Runs sox with no effect at all, which leaves starting up and reading the file. The result is
// kept, so the three extra runs happen once for the whole program, when VersusSox first asks.
double SoxBaselineSeconds() {
    static const double baseline = [] {
        double best = 1e9;
        // The smallest of three runs is taken because disturbance from the rest of the machine can
        // only add time. VersusSox takes minima too, so the two figures can be subtracted.
        for (int i = 0; i < 3; ++i)
            best = std::min(best, SoxCpuSeconds({}));
        return best;
    }();
    return baseline;
}

using benchsupport::ThreadCpuSeconds;

// One row of the table. `make` is a factory and not a kernel, so each benchmark gets a fresh
// processor, built while its code path is already in force. `sox` holds the effect name and its
// arguments as separate strings, since no shell splits them. `name` is appended to the prefix of
// each of the three benchmark sets.
struct Kernel {
    const char* name;
    std::function<std::unique_ptr<AudioProcessor>()> make; // configured and set, stereo
    std::vector<std::string> sox;
    int32_t path = -1; // a forced DSP code path, or -1 for the machine's own
};

// Puts a kernel's code path in force for one benchmark.
class PathScope {
public:
    // Declare the scope before the kernel is made: the path then holds during construction and
    // set-up as well as processing, and since locals are destroyed in reverse order the kernel is
    // gone before the path is restored.
    explicit PathScope(int32_t path) : forced_(path >= 0) {
        if (forced_) DspPathForceForTesting(path);
    }
    // A scope made with -1 forced nothing, so it must restore nothing either.
    ~PathScope() {
        if (forced_) DspPathRestoreForTesting();
    }

private:
    bool forced_;
};

std::unique_ptr<AudioProcessor> ModDelay(float base, float width, float speed, float feedback, float anti) {
    auto k = std::make_unique<ModDelayKernel>();
    k->ModDelayKernelConfigure(2, 2, kRate);
    // The settings go by position. `speed` fills both index 3 and index 14, so the two always move
    // together; `feedback` is index 6 and `anti` index 8. The Chorus, Flanger and
    // ModDelayAntiPitch rows differ only in the five arguments of this function.
    const float p[17] = {50, base, width, speed, 1, 0, feedback, 0, anti, 0, 180, 0, 100, 100, speed, 1, 0};
    k->ModDelayKernelSetParams(p, kRate);
    k->ModDelayKernelClear();
    return k;
}

// Only the voice count varies, so the difference between the 1, 4 and 8 voice rows is the cost of
// the voices. The row with three voices uses other settings and builds its kernel itself.
std::unique_ptr<AudioProcessor> Ensemble(float voices) {
    auto k = std::make_unique<EnsembleKernel>();
    k->EnsembleKernelConfigure(2, 2, kRate);
    k->EnsembleKernelSetParams(50, 0, voices, 0.5f, 50, 2, 30, 3, 20, 50, 100, kRate);
    return k;
}

// The crossovers fall by two octaves a band: b = 0 gives 4000, 1 gives 1000, 2 gives 250 and 3
// gives 62.5. They sit beside the 4000, 1000, 250 and 60 of the longer sox command. The other
// settings are the same for each band.
MultibandBandParams MultibandBand(int32_t b) {
    MultibandBandParams p;
    p.crossover = 4000.0f / float(1 << (2 * b));
    p.compressorThreshold = -24;
    p.compressorRatio = 3;
    p.expanderThreshold = -50;
    p.expanderRatio = 2;
    p.reduction = -12;
    p.attack = 5;
    p.release = 120;
    return p;
}

// Fills the whole parameter array even when `bands` is 2, because the set call receives the array
// at its full size. The number of bands to run is passed apart from it.
std::unique_ptr<AudioProcessor> Multiband(float bands) {
    auto k = std::make_unique<MultibandCompressorKernel>();
    k->MultibandCompressorKernelConfigure(2, 2, kBlock, kRate);
    MultibandBandParams p[kMultibandBands];
    for (int32_t b = 0; b < kMultibandBands; ++b)
        p[b] = MultibandBand(b);
    k->MultibandCompressorKernelSetParams(bands, 2, 0, p, kRate);
    return k;
}

// The compressor-like sox effect the dynamics kernels are set beside.
const std::vector<std::string> kSoxCompand = {"compand", "0.005,0.1", "6:-60,-60,-24,-24,0,-16"};
// The curve is the multiband's own: from -24 dB up, 24 dB of input becomes 8 dB of output, a ratio
// of 3, so 0 dB comes out at -24 + 24 / 3 = -16. One crossover at 1000 makes two bands in sox.
const std::vector<std::string> kSoxMultiband = {"mcompand", "0.005,0.1 6:-60,-60,-24,-24,0,-16", "1000",
                                                "0.005,0.1 6:-60,-60,-24,-24,0,-16"};
// Bands and crossovers alternate and the list starts and ends with a band, so the four crossovers
// split the signal into five bands, each with the same curve.
const std::vector<std::string> kSoxMultiband4 = {
    "mcompand", "0.005,0.1 6:-60,-60,-24,-24,0,-16", "60",   "0.005,0.1 6:-60,-60,-24,-24,0,-16",
    "250",      "0.005,0.1 6:-60,-60,-24,-24,0,-16", "1000", "0.005,0.1 6:-60,-60,-24,-24,0,-16",
    "4000",     "0.005,0.1 6:-60,-60,-24,-24,0,-16"};
// sox's chorus takes at most seven voices: the eight-voice ensemble is set beside seven.
const std::vector<std::string> kSoxChorusSeven = {
    "chorus", "0.6", "0.9", "50",   "0.4", "0.25", "2",   "-t",  "60",  "0.32", "0.4", "2.3", "-t",
    "45",     "0.3", "0.4", "1.3",  "-t",  "55",   "0.3", "0.4", "1.7", "-t",   "40",  "0.3", "0.35",
    "1.5",    "-t",  "65",  "0.28", "0.3", "2.1",  "-t",  "48",  "0.3", "0.45", "1.9", "-t"};

// One factory serves the scalar and the SSE2 row, so both run equal settings. The difference comes
// from the PathScope the benchmark opens before calling it. Exciter, Multiband and Ensemble are
// shared between paths in the same way.
std::unique_ptr<AudioProcessor> ClipDistortion() {
    auto k = std::make_unique<ClipDistortionKernel>();
    k->ClipDistortionKernelConfigure(2, 2);
    k->ClipDistortionKernelSetParams(20, 200, 20, 80, 8000, 12000, 3, 2000, 0, 0, kRate);
    return k;
}

std::unique_ptr<AudioProcessor> Exciter() {
    auto k = std::make_unique<ExciterKernel>();
    k->ExciterKernelConfigure(2, 2);
    k->ExciterKernelSetParams(3000, 0, 150, 1, kRate);
    return k;
}

// Takes the block size at construction, where the kernels above get it in their configure call or
// not at all.
std::unique_ptr<AudioProcessor> PhaseDistortion() {
    auto k = std::make_unique<PhaseDistortionKernel>(kBlock);
    k->PhaseDistortionKernelConfigure(2, 2, kRate);
    k->PhaseDistortionKernelSetParams(60, 10, 50, 400, 60, 0, 1, kRate);
    return k;
}

// Works for any kernel with this Configure and SetParams shape that derives from AudioProcessor.
// The frequency comes before the gain here, while sox's bass and treble want the gain first, which
// is why the table rows show the two numbers swapped.
template <class K> std::unique_ptr<AudioProcessor> Shelf2(float f, float db) {
    auto k = std::make_unique<K>();
    k->Configure(2, 2);
    k->SetParams(f, db, 1, 0, kRate);
    return k;
}

// `order` is the setting that changes between the rows with 1, 4 and 12; the 10 that follows it
// stays fixed, so the rows show what the added sections cost.
template <class K> std::unique_ptr<AudioProcessor> PassFilter(float f, float order) {
    auto k = std::make_unique<K>();
    k->Configure(2, 2);
    k->SetParams(f, order, 10, kRate);
    return k;
}

// sox's two-pole pass filters chained to about the same slope.
std::vector<std::string> SoxPass(const char* kind, const char* f, int32_t poles) {
    // sox's pass filters have two poles unless told otherwise, so the single-pole row needs the -1
    // option.
    if (poles == 1) return {kind, "-1", f};
    std::vector<std::string> effect;
    // Each step adds one two-pole filter: 4 poles give two filters in the chain and 12 give six.
    // An odd count above 1 rounds up, so 3 would also give two filters.
    for (int32_t i = 0; i < poles; i += 2) {
        effect.push_back(kind);
        effect.push_back(f);
    }
    return effect;
}

// Mode 0 is set beside sox's sawtooth and mode 1 beside its sine. The reset comes before the
// settings here, whereas the other makers that reset do so after them.
std::unique_ptr<AudioProcessor> TestOscillator(float mode) {
    auto k = std::make_unique<TestOscillatorKernel>();
    k->TestOscillatorKernelConfigure(2, 2);
    k->TestOscillatorKernelReset();
    k->TestOscillatorKernelSetParams(1000, 40, 20, 20, 50, 10, 0, 0, 100, mode, 0, kRate);
    return k;
}

// The front-end it belongs to answers its channel counts.
BuiltinPlugin& StereoOwner() {
    struct Owner : BuiltinPlugin {
        Owner() { SetChannelCounts(2, 2); }
        void Process(int) override {}
        int BuildParametersAndKernel() override { return 0; }
    };
    static Owner owner;
    return owner;
}

// Output drive and clipping, resonance, fatness, the fourth tap, a triangle LFO with a stereo
// offset and the envelope fired by the input.
std::unique_ptr<AudioProcessor> AutoFilter() {
    auto k = std::make_unique<AutoFilterKernel>();
    // The owner is set before the configure or prepare call in each maker that needs one, so the
    // channel counts can be asked for from then on. Keep this order.
    k->ProcessorSetOwner(&StereoOwner());
    k->AutoFilterKernelConfigure(2, 2, kRate);
    // All 28 settings go by position, so a value added or dropped shifts the meaning of those
    // behind it. The AutoFilter and AutoFilterFourPoles rows both use this kernel and differ only
    // in the sox chain beside it.
    const float v[28] = {0, 20, 50,  40, 20,  3,  0,   2,  100, 10, 90, 2, 50, 40,
                         0, 10, -40, 10, 200, 50, 300, 30, 20,  0,  0,  0, 0,  20};
    k->AutoFilterKernelSetParams(v, kRate);
    k->AutoFilterKernelReset();
    return k;
}

std::unique_ptr<AudioProcessor> DistortionTwo() {
    auto k = std::make_unique<DistortionTwoKernel>(kBlock);
    k->ProcessorSetOwner(&StereoOwner());
    k->DistortionTwoKernelPrepare(kBlock, kRate);
    // The settings belong to the units and not to the kernel, so each unit has to be given them.
    // One left out would keep what Prepare gave it, and the timing would then cover a mix of
    // settings.
    for (auto& u : k->units) {
        u->DistortionTwoSetInputGain(6);
        u->DistortionTwoSetDrive(0.6f);
        u->DistortionTwoSetTone(3);
        u->DistortionTwoSelectModel(0);
    }
    return k;
}

// Reverb, pitch and spectral kernels.
std::unique_ptr<AudioProcessor> LargeReverb() {
    auto k = std::make_unique<LargeReverbKernel>(kBlock);
    k->LargeReverbKernelConfigure(2, 2, kRate);
    k->LargeReverbKernelSetParams(30, 10, 20, 20, 2, 100, 150, 400, 0, 70, 5000, 100, 3, 1, 70, kRate);
    // The reset follows the settings, so the pass starts from cleared state with the final
    // parameters in place. WorstBlock uses this same maker, which keeps its block figure
    // comparable with the average of the LargeReverb row.
    k->LargeReverbKernelReset();
    return k;
}

// `attack` is the fifth setting and the only one left open. WorstBlock repeats the other values in
// its own set call, so a change here must be made there as well, or the pass would change more
// than the envelope.
std::unique_ptr<EnvelopeReverbKernel> MakeEnvelopeReverb(float attack) {
    auto k = std::make_unique<EnvelopeReverbKernel>();
    k->EnvelopeReverbKernelConfigure(2, 2, kRate);
    k->EnvelopeReverbKernelSetParams(70, 0, 30, 10, attack, 200, 40, 100, 200, 100, 300, 0, 5000, 100, kRate);
    k->EnvelopeReverbKernelReset();
    return k;
}
// Gives the maker the plain signature that WorstBlock takes. The 50 is also the value WorstBlock
// starts counting its attack from.
std::unique_ptr<AudioProcessor> EnvelopeReverb() {
    return MakeEnvelopeReverb(50);
}

std::unique_ptr<AudioProcessor> PitchShifter() {
    auto k = std::make_unique<PitchShifterKernel>();
    k->PitchShifterKernelConfigure(2, 2, kRate);
    k->PitchShifterKernelSetParams(100, 5, 0, 30, 50, 0, 0, kRate);
    return k;
}

std::unique_ptr<AudioProcessor> SpectralGate() {
    auto k = std::make_unique<SpectralGateKernel>();
    k->SpectralGateKernelConfigure(2, 2);
    k->SpectralGateKernelSetParams(-30, 0, -40, 0, 0.5f, 5, 20, 3, 10, -10, -10, 0, kRate);
    return k;
}

std::unique_ptr<AudioProcessor> Denoiser() {
    auto k = std::make_unique<DenoiserKernel>();
    k->DenoiserKernelConfigure(2, 2);
    k->DenoiserKernelSetParams(-40, -20, 0, 100, 100, 1, kRate);
    return k;
}

// sox's noise profile of the first second of the noise file, made once beside it.
std::string NoiseProfile() {
    // Runs once although two table rows ask for it. The call sits in the table itself, so sox is
    // started while the table is being filled, before any benchmark runs and whichever ones are
    // selected.
    static const std::string path = [] {
        // Without a noise file there is nothing to profile: the path returned is empty and no
        // child is started.
        if (File().path().empty()) return std::string();
        std::string prof = File().path() + ".prof";
        benchsupport::ChildCpuSeconds(
            {"sox", "-q", File().path(), "-n", "trim", "0", "1", "noiseprof", prof});
        return prof;
    }();
    return path;
}

// The wah swept by its auto-wah follower, with auto-gain, over a resonant band-pass.
std::unique_ptr<AudioProcessor> FuzzWah() {
    auto k = std::make_unique<FuzzWahKernel>(kBlock);
    k->FuzzWahKernelPrepare(kRate, 2);
    // The unit is reached only after the kernel has been prepared. Most settings go to the unit
    // directly, the pedal goes through the kernel, and the unit's reset comes last so that it
    // starts from the settings made above.
    FuzzWahUnit& u = *k->unit;
    u.FuzzWahSetLevel(0);
    u.FuzzWahSetAutoWahDepth(0.5f);
    u.FuzzWahSetAutoWahAttack(10);
    u.FuzzWahSetAutoWahRelease(100);
    u.FuzzWahSetAutoGain(0.4f);
    u.FuzzWahSelectMode(0);
    k->FuzzWahKernelSetPedal(0.5f);
    u.FuzzWahUnitReset();
    return std::unique_ptr<AudioProcessor>(std::move(k));
}

// Building the table stores the factories without calling them, so no kernel exists until its
// benchmark runs. A row that leaves out the fourth field keeps -1 and runs on the machine's own
// path. The sox effect is there as a yardstick of cost; several rows share one that sounds nothing
// like the kernel.
std::vector<Kernel> Kernels() {
    return {
        {"Tremolo",
         [] {
             auto k = std::make_unique<TremoloKernel>();
             k->TremoloKernelConfigure(2, 2);
             // The 100 and 5 reappear in the sox command in the opposite order, since sox's
             // tremolo takes its speed before its depth.
             k->TremoloKernelSetParams(100, 5, 50, 20, 90, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"tremolo", "5", "100"}},
        {"LowShelf",
         [] {
             auto k = std::make_unique<ShelvingEqKernel>();
             k->Configure(2, 2);
             k->SetParams(300, 9, 1, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"bass", "9", "300"}},
        {"HighShelf",
         [] {
             auto k = std::make_unique<EqSectionKernel>();
             k->Configure(2, 2);
             k->SetParams(3000, 9, 1, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"treble", "9", "3000"}},
        {"Peak",
         [] {
             auto k = std::make_unique<EqKernel>();
             k->Configure(2, 2);
             // Frequency, gain and Q, here 1000, 9 and 2. sox's equalizer wants the Q, marked by
             // its suffix, before the gain.
             k->SetBand(1000, 9, 2, kRate, 1);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"equalizer", "1000", "2q", "9"}},
        {"HighShelf2", [] { return Shelf2<HighShelf2Kernel>(3000, 9); }, {"treble", "9", "3000"}},
        {"LowShelf2", [] { return Shelf2<LowShelf2Kernel>(300, 9); }, {"bass", "9", "300"}},
        {"HighPass1", [] { return PassFilter<HighPassKernel>(500, 1); }, SoxPass("highpass", "500", 1)},
        {"HighPass4", [] { return PassFilter<HighPassKernel>(500, 4); }, SoxPass("highpass", "500", 4)},
        {"HighPass12", [] { return PassFilter<HighPassKernel>(500, 12); }, SoxPass("highpass", "500", 12)},
        {"LowPass1", [] { return PassFilter<LowPassKernel>(2000, 1); }, SoxPass("lowpass", "2000", 1)},
        {"LowPass4", [] { return PassFilter<LowPassKernel>(2000, 4); }, SoxPass("lowpass", "2000", 4)},
        {"LowPass12", [] { return PassFilter<LowPassKernel>(2000, 12); }, SoxPass("lowpass", "2000", 12)},
        {"Volume",
         [] {
             auto k = std::make_unique<VolumeKernel>();
             k->VolumeKernelConfigure(2, 2);
             k->VolumeKernelSetParams(-6, 0);
             k->VolumeKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"gain", "-6"}},
        {"DirectionMixer",
         [] {
             auto k = std::make_unique<DirectionMixerKernel>();
             k->DirectionMixerKernelConfigure(2, 2);
             // The remix beside it builds each output from both inputs, 0.6 of its own side and
             // 0.3 of the other, so sox does a fixed two-by-two mix. StereoSpread is set beside
             // the same mix.
             k->DirectionMixerKernelSetParams(0, 30, 1.5f, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"remix", "1v0.6,2v0.3", "1v0.3,2v0.6"}},
        {"StereoSpread",
         [] {
             auto k = std::make_unique<StereoSpreadKernel>();
             k->StereoSpreadKernelConfigure(2, 2);
             k->StereoSpreadKernelSetParams(200, 2000, 8, 100, 100, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"remix", "1v0.6,2v0.3", "1v0.3,2v0.6"}},
        {"TestOscillator", [] { return TestOscillator(0); }, {"synth", "sawtooth", "1000"}},
        {"TestOscillatorSine", [] { return TestOscillator(1); }, {"synth", "sine", "1000"}},
        {"Compressor",
         [] {
             auto k = std::make_unique<CompressorStage>();
             k->CompressorStageConfigure(2, 2);
             // Threshold -20 and ratio 4 give the sox curve's last point: 20 dB over the threshold
             // becomes 5 dB, so 0 dB comes out at -15. The times 10 and 100 match the 0.01 and 0.1
             // seconds given to sox.
             k->CompressorStageSetParams(-20, 4, 10, 100, 0, 0, 0, 0, 0, 0, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"compand", "0.01,0.1", "-60,-60,-20,-20,0,-15"}},
        {"CompressorRms",
         [] {
             auto k = std::make_unique<CompressorStage>();
             k->CompressorStageConfigure(2, 2);
             // Threshold, ratio and times equal those of the row above. The sixth, seventh, eighth
             // and tenth settings differ, and sox gets a 6 dB soft knee, so the two rows show the
             // cost of those options.
             k->CompressorStageSetParams(-20, 4, 10, 100, 0, 0.5f, 1, 1, 0, 1, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"compand", "0.01,0.1", "6:-60,-60,-20,-20,0,-15"}},
        {"Distortion",
         [] {
             auto k = std::make_unique<DistortionStage>();
             k->DistortionStageConfigure(2, 2);
             k->DistortionStageSetParams(20, 4000, -6, kRate);
             k->DistortionStageReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"overdrive", "20"}},
        {"Overdrive",
         [] {
             auto k = std::make_unique<OverdriveStage>();
             k->DistortionStageConfigure(2, 2);
             // The configure, set and reset calls and their values are those of the Distortion
             // row, so the two rows differ by the stage's class alone.
             k->DistortionStageSetParams(20, 4000, -6, kRate);
             k->DistortionStageReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"overdrive", "20"}},
        {"Bitcrusher",
         [] {
             auto k = std::make_unique<BitcrusherKernel>();
             k->BitcrusherKernelConfigure(2, 2);
             k->BitcrusherKernelSetParams(12, -6, 3, 8, 4);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"overdrive", "20"}},
        {"SmallReverb",
         [] {
             auto k = std::make_unique<SmallReverbKernel>();
             k->SmallReverbKernelConfigure(2, 2, kRate);
             k->SmallReverbKernelSetParams(30, 20, 70, 100, 2500, 300, 80, kRate);
             k->SmallReverbKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"reverb"}},
        {"Chorus",
         [] { return ModDelay(10, 30, 0.7f, 0, 0); },
         {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
        {"Flanger", [] { return ModDelay(2, 50, 0.5f, 50, 0); }, {"flanger"}},
        {"ModDelayAntiPitch",
         [] { return ModDelay(30, 50, 1, 30, 1); },
         {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
        {"StereoDelay",
         [] {
             auto k = std::make_unique<StereoDelayKernel>();
             k->StereoDelayKernelConfigure(2, 2, kRate);
             // The 300 and 450 are also the two delay times in the sox echo command; change them
             // together.
             k->StereoDelayKernelSetParams(40, 40, 300, 450, 40, 30, 10, 10, 8000, 100, 0, 1, 2, kRate);
             k->StereoDelayKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"echo", "0.8", "0.9", "300", "0.4", "450", "0.3"}},
        {"TapeDelay",
         [] {
             auto k = std::make_unique<TapeDelayKernel>();
             k->TapeDelayKernelConfigure(2, 2, kRate);
             const float p[13] = {40, 300, 0, 50, 5000, 200, 0, 50, 5, 30, 0.5f, 20, 0};
             k->TapeDelayKernelSetParams(p, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"echo", "0.8", "0.9", "300", "0.5"}},
        {"ClipDistortionScalar", ClipDistortion, {"overdrive", "20"}, kDspPathGeneric},
        {"ClipDistortionSse2", ClipDistortion, {"overdrive", "20"}, kDspPathPentium4},
        {"ExciterScalar", Exciter, {"overdrive", "20"}, kDspPathGeneric},
        {"ExciterSse2", Exciter, {"overdrive", "20"}, kDspPathPentium4},
        {"PhaseDistortion", PhaseDistortion, {"flanger"}},
        {"DistortionTwo", DistortionTwo, {"overdrive", "20"}},
        {"Limiter",
         [] {
             auto k = std::make_unique<LimiterKernel>();
             k->LimiterKernelConfigure(2, 2, kRate);
             k->LimiterKernelSetParams(6, 5, 0, 100, -1, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         kSoxCompand},
        {"AdaptiveLimiter",
         [] {
             auto k = std::make_unique<AdaptiveLimiterKernel>();
             k->AdaptiveLimiterKernelConfigure(2, 2, kRate);
             k->AdaptiveLimiterKernelSetParams(0, 6, -0.5f, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         kSoxCompand},
        {"Gate",
         [] {
             auto k = std::make_unique<GateKernel>();
             k->GateKernelConfigure(2, 2, kRate);
             k->GateKernelSetParams(-30, -6, -60, 1, 50, 50, 8000, 80, 2, 0, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         kSoxCompand},
        {"Enveloper",
         [] {
             auto k = std::make_unique<EnveloperKernel>();
             k->EnveloperKernelConfigure(2, 2, kRate);
             k->EnveloperKernelSetParams(10, 200, 50, -30, -40, 5, 0, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         kSoxCompand},
        {"DeEsser",
         [] {
             auto k = std::make_unique<DeEsserKernel>();
             k->DeEsserKernelConfigure(2, 2);
             k->DeEsserKernelSetParams(-12, 50, 6000, 6000, 5, 0, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         kSoxCompand},
        {"Multiband2Scalar", [] { return Multiband(2); }, kSoxMultiband, kDspPathGeneric},
        {"Multiband4Scalar", [] { return Multiband(4); }, kSoxMultiband4, kDspPathGeneric},
        {"Multiband2Sse2", [] { return Multiband(2); }, kSoxMultiband, kDspPathPentium4},
        {"Multiband4Sse2", [] { return Multiband(4); }, kSoxMultiband4, kDspPathPentium4},
        {"Ensemble1Scalar",
         [] { return Ensemble(1); },
         {"chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t"},
         kDspPathGeneric},
        {"Ensemble4Scalar",
         [] { return Ensemble(4); },
         {"chorus", "0.6", "0.9", "50",  "0.4", "0.25", "2",  "-t",  "60",  "0.32", "0.4", "2.3",
          "-t",     "45",  "0.3", "0.4", "1.3", "-t",   "55", "0.3", "0.4", "1.7",  "-t"},
         kDspPathGeneric},
        {"Ensemble8Scalar", [] { return Ensemble(8); }, kSoxChorusSeven, kDspPathGeneric},
        // The front-end's own settings: three voices without the random modulation.
        {"Ensemble3PlainSse2",
         [] {
             auto k = std::make_unique<EnsembleKernel>();
             k->EnsembleKernelConfigure(2, 2, kRate);
             // Three voices, as in the sox command, whose third voice ends in -s for a sine where
             // the first two use a triangle.
             k->EnsembleKernelSetParams(50, 0, 3, 0.7f, 20, 5.5f, 5, 2, 0, 100, 100, kRate);
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t", "60", "0.32", "0.4", "2.3", "-t", "40",
          "0.3", "0.3", "1.3", "-s"},
         kDspPathPentium4},
        {"Ensemble1Sse2",
         [] { return Ensemble(1); },
         {"chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t"},
         kDspPathPentium4},
        {"Ensemble4Sse2",
         [] { return Ensemble(4); },
         {"chorus", "0.6", "0.9", "50",  "0.4", "0.25", "2",  "-t",  "60",  "0.32", "0.4", "2.3",
          "-t",     "45",  "0.3", "0.4", "1.3", "-t",   "55", "0.3", "0.4", "1.7",  "-t"},
         kDspPathPentium4},
        {"Ensemble8Sse2", [] { return Ensemble(8); }, kSoxChorusSeven, kDspPathPentium4},
        // Reverb, pitch and spectral kernels.
        {"LargeReverb", [] { return LargeReverb(); }, {"reverb", "50", "50", "100"}},
        {"EnvelopeReverb", [] { return EnvelopeReverb(); }, {"reverb", "50", "50", "100"}},
        {"PitchShifter", [] { return PitchShifter(); }, {"pitch", "500"}},
        {"SpectralGate", [] { return SpectralGate(); }, {"noisered", NoiseProfile(), "0.3"}},
        {"Denoiser", [] { return Denoiser(); }, {"noisered", NoiseProfile(), "0.3"}},
        // Modulated filters and rotors.
        {"Phaser",
         [] {
             auto k = std::make_unique<PhaserKernel>();
             k->PhaserKernelConfigure(2, 2);
             k->PhaserKernelSetParams(0.5f, 0.2f, 30, 60, 200, 4000, 6, 20, 90, 70, 10, 1, 1, 8000, 100,
                                      kRate);
             k->PhaserKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t"}},
        {"AutoFilter", [] { return AutoFilter(); }, {"lowpass", "2000"}},
        // Its four one-pole stages tapped after the fourth beside sox's two two-pole sections.
        {"AutoFilterFourPoles", [] { return AutoFilter(); }, {"lowpass", "2000", "lowpass", "2000"}},
        {"SubBass",
         [] {
             auto k = std::make_unique<SubBassKernel>();
             k->SubBassKernelConfigure(2, 2);
             k->SubBassKernelSetParams(70, 50, 2, 2, 200, 0.5f, 60, 0.5f, 100, kRate);
             k->SubBassKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"lowpass", "200"}},
        {"ScannerVibrato",
         [] {
             auto k = std::make_unique<ScannerVibratoKernel>(kBlock);
             k->ProcessorSetOwner(&StereoOwner());
             k->Prepare(kRate);
             // The mode, chorus level and rate are set on each channel in turn, while the stereo
             // phase relates the channels to each other and is therefore set once on the kernel.
             // The reset comes after both.
             for (auto& c : k->channels) {
                 c->SetMode(4);
                 c->SetChorusLevel(0.5f);
                 c->SetRate(6.8f);
             }
             k->SetStereoPhase(90);
             k->Reset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t"}},
        // The rotor reads its first input only: a mono source into a stereo pair.
        {"RotorCabinet",
         [] {
             auto k = std::make_unique<RotorCabinetKernel>(kBlock);
             k->ProcessorSetOwner(&StereoOwner());
             k->RotorCabinetKernelSetup(kRate);
             // Eight settings by position, applied to the cabinet inside the kernel after the
             // set-up call. The 6.2 is also the speed in the sox tremolo command.
             const float v[8] = {2, 0, 0, 0, 6.2f, 1, 0.6f, 120};
             RotorCabinetApply(*k->cabinet, v);
             k->RotorCabinetKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"tremolo", "6.2", "60"}},
        // The same cabinet beside a chain of sox effects with its stages (tremolo alone is only the
        // amplitude modulation): the crossover's high-pass and low-pass, the horn band and presence
        // band-passes, a modulated delay with feedback, the amplitude modulation. Sox runs each stage
        // on both channels; the cabinet runs its band filters on one and six moving lines besides.
        {"RotorCabinetChain",
         [] {
             auto k = std::make_unique<RotorCabinetKernel>(kBlock);
             k->ProcessorSetOwner(&StereoOwner());
             k->RotorCabinetKernelSetup(kRate);
             // The same eight values as in the RotorCabinet row, so both rows time an identical
             // kernel and differ in the sox side only. Keep the two arrays equal.
             const float v[8] = {2, 0, 0, 0, 6.2f, 1, 0.6f, 120};
             RotorCabinetApply(*k->cabinet, v);
             k->RotorCabinetKernelReset();
             return std::unique_ptr<AudioProcessor>(std::move(k));
         },
         {"highpass", "800", "bandpass", "2500", "0.9q", "bandpass", "4500", "0.78q", "lowpass", "800",
          "flanger", "tremolo", "6.2", "60"}},
        {"FuzzWah", FuzzWah, {"lowpass", "1000"}},
        // The same stages in sox: a band-pass and a compander (envelope and gain from it); the
        // kernel's band-pass also sweeps, and it follows three envelopes.
        {"FuzzWahBandCompand",
         FuzzWah,
         {"bandpass", "1000", "2q", "compand", "0.01,0.1", "6:-70,-60,-20", "-5"}},
    };
}

// One buffer for all benchmarks, overwritten by each pass and never compared with anything.
// Sharing it keeps allocation out of nearly all passes, but benchmarks running at the same time
// would write over each other.
Stereo& Output() {
    static Stereo out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    return out;
}

// Sends a whole signal through the kernel block by block, without resetting it before or after.
// State therefore carries over between passes, which OnSilenceAfterBurst depends on to hear the
// tail of its burst.
void Pass(AudioProcessor& k, const Stereo& in, Stereo& out) {
    for (int32_t at = 0; at < kFrames; at += kBlock) {
        ChannelBufferRecord r[5], o[2];
        // The last block is cut to what is left: at = 881664 leaves 336 frames.
        const int32_t n = std::min(kBlock, kFrames - at);
        // The record wants a non-const pointer, hence the cast. The signal behind it is a shared
        // const buffer, so a kernel must leave its input alone, or each later benchmark would run
        // on changed samples.
        r[0].samples = const_cast<float*>(in.l.data()) + at;
        r[1].samples = const_cast<float*>(in.r.data()) + at;
        r[0].frames = r[1].frames = n;
        o[0].samples = out.l.data() + at;
        o[1].samples = out.r.data() + at;
        o[0].frames = o[1].frames = n;
        // The position handed over counts from 1: the blocks start at 1, 513, 1025 and so on, up
        // to 881665. It starts again at 1 with each pass while the kernel keeps its state.
        KernelProcessBlockAt(k, r, o, at + 1);
    }
}

void OnNoise(benchmark::State& state, const Kernel& kernel) {
    // The path is forced first, and the kernel is then made once, outside the timed loop.
    // Iterations after the first continue from the state the last pass left.
    PathScope path(kernel.path);
    auto k = kernel.make();
    for (auto _ : state) {
        Pass(*k, Noise(), Output());
        // Nothing reads the output, so these two lines keep the compiler from treating the written
        // samples as unneeded.
        benchmark::DoNotOptimize(Output().l.data());
        benchmark::ClobberMemory();
    }
    // The rate counter multiplies kSamples by the iterations and divides by the time; inverted,
    // that is seconds per sample. A pass of 17.64 ms gives 0.0176 / 1764000 = 1e-8, which the
    // console prints with its prefix as 10n.
    state.counters["ns_per_sample"] = benchmark::Counter(
        kSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each iteration: a loud burst (not timed), then the silence after it (timed).
void OnSilenceAfterBurst(benchmark::State& state, const Kernel& kernel) {
    PathScope path(kernel.path);
    // The one kernel serves burst and silence alike and is not reset between them, as a reset
    // would throw away the tail being measured.
    auto k = kernel.make();
    for (auto _ : state) {
        state.PauseTiming();
        Pass(*k, Burst(), Output());
        state.ResumeTiming();
        Pass(*k, Silence(), Output());
        benchmark::DoNotOptimize(Output().l.data());
        benchmark::ClobberMemory();
    }
    // kSamples stands for the silent pass alone, since the burst runs while the timer is paused.
    state.counters["ns_per_sample"] = benchmark::Counter(
        kSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void VersusSox(benchmark::State& state, const Kernel& kernel) {
    PathScope path(kernel.path);
    // Start values in seconds, far above any real run, so the first measurement replaces them.
    double ours = 1e9, sox = 1e9;
    for (auto _ : state) {
        // A new kernel for each iteration, made before the clock is read, so every measured pass
        // starts from the same fresh state and the set-up is not counted.
        auto k = kernel.make();
        const double t0 = ThreadCpuSeconds();
        Pass(*k, Noise(), Output());
        benchmark::DoNotOptimize(Output().l.data());
        const double mine = ThreadCpuSeconds() - t0;
        // The benchmark is registered with manual time, so each completed iteration has to report
        // its own. Only the kernel's pass is reported; the sox run goes into the counters instead.
        state.SetIterationTime(mine);
        ours = std::min(ours, mine);
        const double theirs = SoxCpuSeconds(kernel.sox);
        // A negative time means sox is absent or failed. The benchmark is marked as skipped and
        // left at once, before any counter is worked out from a missing figure.
        if (theirs < 0) {
            state.SkipWithError("sox did not run");
            return;
        }
        sox = std::min(sox, theirs);
    }
    // With a cheap effect the noise of measurement can put the baseline above the full run, so the
    // difference stops at 0. For example, 0.30 s for sox, 0.25 s of baseline and 0.02 s for the
    // kernel leave 0.05 s net and an effect_ratio of 2.5; above 1 the kernel is the cheaper one.
    const double net = std::max(sox - SoxBaselineSeconds(), 0.0);
    state.counters["ours_ns"] = ours / kSamples * 1e9;
    state.counters["sox_ns"] = sox / kSamples * 1e9;
    state.counters["sox_effect_ns"] = net / kSamples * 1e9;
    state.counters["effect_ratio"] = net / ours;
}

// The multiband's set operation alone: four gain tables of 1023 entries with two powers each.
void MultibandSet(benchmark::State& state) {
    MultibandCompressorKernel k;
    k.MultibandCompressorKernelConfigure(2, 2, kBlock, kRate);
    MultibandBandParams p[kMultibandBands];
    for (int32_t b = 0; b < kMultibandBands; ++b)
        p[b] = MultibandBand(b);
    float makeUp = 0;
    for (auto _ : state) {
        // Steps by 0.5 up to 5.5 and then returns to 0, so no two calls in a row receive the same
        // parameters and a set call cannot find its input unchanged.
        p[0].makeUp = makeUp = makeUp > 5 ? 0 : makeUp + 0.5f;
        benchmark::DoNotOptimize(k.MultibandCompressorKernelSetParams(4, 2, 0, p, kRate));
    }
}
BENCHMARK(MultibandSet)->Unit(benchmark::kMicrosecond);

// Breakpoint lookups over a 20-point table at positions spread across it.
void FloatArrayLookups(benchmark::State& state) {
    FloatArray table(20);
    float y[20];
    // The table's points run from 0 to 19 and the values are their squares, so the slope differs
    // from one segment to the next.
    for (int32_t i = 0; i < 20; ++i) {
        table.FloatArrayFillFrom(i, float(i));
        y[i] = float(i * i);
    }
    table.FloatArraySetY(y);
    float x = 0, sum = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1024; ++i) {
            sum += table.FloatArrayLookup(x);
            // The position sweeps from -1 to just above 21 in steps of 0.37, which takes in places
            // before the first point and beyond the last as well as those between. It carries on
            // across iterations, so each batch of 1024 starts somewhere else in the sweep.
            x = x > 21.0f ? -1.0f : x + 0.37f;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(FloatArrayLookups);

// Runs during static initialisation, so the benchmarks are registered before main. It must stay
// below the shared sox argument lists: objects in one source file are initialised from top to
// bottom, and the table copies those lists. Three separate loops keep the three sets together in
// the report.
const int kRegistered = [] {
    static const std::vector<Kernel> kernels = Kernels();
    for (const auto& k : kernels)
        benchmark::RegisterBenchmark((std::string("Kernel/") + k.name).c_str(), OnNoise, k)
            ->Unit(benchmark::kMillisecond);
    for (const auto& k : kernels)
        benchmark::RegisterBenchmark((std::string("KernelTail/") + k.name).c_str(), OnSilenceAfterBurst, k)
            ->Unit(benchmark::kMillisecond);
    // Manual time goes with the SetIterationTime call in VersusSox. The count is fixed at three
    // because each iteration starts a sox process, and three are enough for taking a minimum.
    for (const auto& k : kernels)
        benchmark::RegisterBenchmark((std::string("KernelVsSox/") + k.name).c_str(), VersusSox, k)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    return 0;
}();

// Reverb, pitch and spectral kernels: the longest single block of a pass over the noise, in
// microseconds. The envelope reverb's set operation changes its envelope first, so the pass starts
// with the blocks that clear its lines.
void WorstBlock(benchmark::State& state, std::function<std::unique_ptr<AudioProcessor>()> make,
                bool reenvelope) {
    // The kernel is made once and no path is forced, so it runs on the machine's own. `worst` is
    // kept across all iterations, so a single slow block anywhere in the run sets the result.
    auto k = make();
    double worst = 0;
    float attack = 50;
    for (auto _ : state) {
        if (reenvelope) {
            // Climbs from 50 in steps of 10 to 510 and then falls back to 50, so the envelope
            // differs from the previous iteration's each time and the set call has a change to act
            // on.
            attack = attack > 500 ? 50 : attack + 10;
            // The cast is unchecked: `reenvelope` may be true only with a maker that returns an
            // EnvelopeReverbKernel. The set call lies outside the measured interval; what is timed
            // is the blocks that follow it.
            static_cast<EnvelopeReverbKernel&>(*k).EnvelopeReverbKernelSetParams(
                70, 0, 30, 10, attack, 200, 40, 100, 200, 100, 300, 0, 5000, 100, kRate);
        }
        // Covers the first two seconds and whole blocks only: 172 blocks, with the last 136 frames
        // left out, so each measured block has the same length.
        for (int32_t at = 0; at + kBlock <= kRate * 2; at += kBlock) {
            ChannelBufferRecord r[5], o[2];
            r[0].samples = const_cast<float*>(Noise().l.data()) + at;
            r[1].samples = const_cast<float*>(Noise().r.data()) + at;
            r[0].frames = r[1].frames = kBlock;
            o[0].samples = Output().l.data() + at;
            o[1].samples = Output().r.data() + at;
            o[0].frames = o[1].frames = kBlock;
            // The clock is read around each block by itself, since an average over the pass would
            // hide a single expensive one.
            const double t0 = ThreadCpuSeconds();
            KernelProcessBlockAt(*k, r, o, at + 1);
            worst = std::max(worst, ThreadCpuSeconds() - t0);
        }
        benchmark::DoNotOptimize(Output().l.data());
    }
    // For scale, 512 frames at 44100 Hz last about 11610 microseconds, the time a block has in
    // real-time playback.
    state.counters["worst_block_us"] = worst * 1e6;
}

// Only the envelope reverb is registered with `true`, as the cast in WorstBlock requires. The
// makers are the ones the table uses, so the worst block and the average belong to the same
// settings.
const int kRegisteredWorstBlocks = [] {
    benchmark::RegisterBenchmark("KernelWorstBlock/LargeReverb", WorstBlock, LargeReverb, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KernelWorstBlock/EnvelopeReverbClear", WorstBlock, EnvelopeReverb, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KernelWorstBlock/PitchShifter", WorstBlock, PitchShifter, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KernelWorstBlock/SpectralGate", WorstBlock, SpectralGate, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KernelWorstBlock/Denoiser", WorstBlock, Denoiser, false)
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace
