/*
 * Implements a small synthesizer kernel: Configure allocates the voices and buffers and fills the
 * filter table, SetParams turns the knob values into the coefficients used while rendering, and
 * HandleEvent puts MIDI messages into time-stamped queues. Configure must have allocated the
 * voices and SetParams must have run before events are accepted or ProcessorProcess renders.
 * Rendering goes block by block: RenderBlock fills per-sample LFO, bend and pedal buffers,
 * RenderVoice adds each sounding voice into a mix buffer, and the mix goes to the output last.
 * Queue times are compared with blockPosition plus the sample index, so a block that is split has
 * to advance blockPosition with each chunk.
 */
#include "plugins/effectdsp/small_synth.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace mizar::plugins {

// Indexed by voice. SetParams scales the distance from 1 by analog * 0.02, so analog 50 applies
// the table as it stands and analog 100 doubles it: voice 2 goes from 0.991 to 0.982. Voice 0
// holds exactly 1, so it stays in tune at any analog setting.
const float kSmallSynthDetune[16] = {1.0f,   1.0001f, 0.991f,  1.002f,  0.999f,  1.005f,  0.995f,  1.0041f,
                                     0.998f, 1.0009f, 0.9975f, 1.0023f, 0.9923f, 1.0017f, 0.9981f, 1.0029f};
// Scaled by analog * 0.01, so here analog 100 applies the table values unchanged.
const float kSmallSynthCutoffSpread[16] = {1.0f,   1.05f, 0.95f,  0.922f, 1.035f, 0.99f,  1.01f,   0.98f,
                                           0.963f, 1.09f, 1.021f, 0.97f,  1.015f, 0.991f, 0.9925f, 1.028f};

namespace {

// Added to targets that smoothers approach, so they settle at a small normal float instead of
// decaying towards zero into subnormal numbers.
constexpr float kSynthGuard = 1.0e-10f;
// This is 2^-31: it maps a random 32-bit integer, reinterpreted as signed, to the range -1 to 1.
constexpr float kSynthNoiseScale = 4.656613e-10f;
// Wrapping an index with this mask works only while kSmallSynthRing is a power of two.
constexpr int32_t kRingMask = kSmallSynthRing - 1;

struct SmallSynthTables {
    // Equals 1 at note 93 and halves every 12 notes below, so note 69 holds 0.25. With octave 0
    // and no detune the reference is 440 Hz, which makes note 93 sound at 440 Hz and note 69 at
    // 110 Hz; octave 2 brings note 69 to 440 Hz.
    float noteRatio[128];
    // One cent per entry with 1.0 at index 128, covering -128 to +127 cents.
    float fineRatio[256];
    // Six patterns of four steps, read as sub * 4 + step. The last one is all zeros and so
    // silences the sub source.
    float sub[24];
};

SmallSynthTables g_smallSynthTables;
std::once_flag g_smallSynthTablesOnce;

// Prepared by the first Configure; kernels that already render only read them, and call_once keeps
// a second Configure on another thread from writing while they do.
void PrepareSmallSynthTables() {
    std::call_once(g_smallSynthTablesOnce, [] {
        SmallSynthTables& t = g_smallSynthTables;
        for (int n = 0; n < 128; ++n)
            t.noteRatio[n] = float(std::pow(2.0, (n - 93) / 12.0));
        for (int i = 0; i < 256; ++i)
            t.fineRatio[i] = float(std::pow(2.0, (i - 128) / 1200.0));
        static const float patterns[24] = {-1, 1,      -1,    1, -1, -1,   -1,    1, -1, -1, 1, 1,
                                           -1, -0.33f, 0.33f, 1, -1, 0.5f, -0.5f, 1, 0,  0,  0, 0};
        std::copy(patterns, patterns + 24, t.sub);
    });
}

// 1 for 0 ms, else the step that covers 90 % of the way in t ms.
float SynthCoef(float t_ms, float rate) noexcept {
    // Handled apart because a zero time would divide by zero below; a coefficient of 1 makes the
    // smoother reach its target in one sample.
    if (t_ms == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(t_ms) * double(rate))));
}

// Soft saturation for inputs within -1 to 1: it maps ±1 to ±1 with zero slope there, so it joins
// the hard limit without a corner. Beyond that range the cubic folds back, which is why callers
// apply SynthLimit1 first.
inline float SynthShape(float x) noexcept {
    return (1.5f - 0.5f * x * x) * x;
}
inline float SynthLimit1(float x) noexcept {
    return x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
}

} // namespace

// The three getters prepare the tables themselves, so they may be called before any kernel has
// been configured.
const float* SmallSynthNoteRatios() {
    PrepareSmallSynthTables();
    return g_smallSynthTables.noteRatio;
}
const float* SmallSynthFineRatios() {
    PrepareSmallSynthTables();
    return g_smallSynthTables.fineRatio;
}
const float* SmallSynthSubPatterns() {
    PrepareSmallSynthTables();
    return g_smallSynthTables.sub;
}

SmallSynthKernel::SmallSynthKernel(int32_t max_frames) : DspAlgorithm(max_frames) {}

SmallSynthKernel::~SmallSynthKernel() = default;

// Accepts one input and one output only and returns a refusal code before touching any state.
// Everything is allocated into locals first, and the members are replaced only once all six
// allocations have succeeded.
int32_t SmallSynthKernel::SmallSynthKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    if (inputs != 1) return kKernelInputsRefused;
    if (outputs != 1) return kKernelOutputsRefused;
    // Keeps one element even when maxFrames is zero or negative, so the buffers are never empty;
    // Reset and SetParams clear them with the same size.
    const size_t n = size_t(std::max(maxFrames, 1));
    std::unique_ptr<SmallSynthVoice[]> v(new (std::nothrow) SmallSynthVoice[kSmallSynthVoices]());
    std::unique_ptr<float[]> mix(new (std::nothrow) float[n]());
    std::unique_ptr<float[]> lfo(new (std::nothrow) float[n]());
    std::unique_ptr<float[]> bend(new (std::nothrow) float[n]());
    std::unique_ptr<int32_t[]> sustain(new (std::nothrow) int32_t[n]());
    std::unique_ptr<TempoSync> sync(new (std::nothrow) TempoSync(owner));
    if (!v || !mix || !lfo || !bend || !sustain || !sync) graphics::GfxThrowAllocationError();
    voices = std::move(v);
    mixBuffer = std::move(mix);
    lfoBuffer = std::move(lfo);
    bendBuffer = std::move(bend);
    sustainBuffer = std::move(sustain);
    tempoSync = std::move(sync);
    shared = SmallSynthShared{};
    EmptyQueues();
    nextVoice = 0;
    for (SmallSynthNoteEntry& e : noteTable)
        e = SmallSynthNoteEntry{};
    inputChannels = outputChannels = 1;

    const double rate = double(KernelConfigureRate(sample_rate));
    for (int32_t i = 0; i < kSmallSynthCutoffSteps; ++i) {
        // The exponent step is 3/1024, so 1024 steps span three decades from 20 Hz. Step 512,
        // which is cutoff 50 on the knob, lies at 20 * 10^1.5, about 632 Hz.
        double f = 20.0 * std::pow(10.0, i * 0.0029296875);
        // Above about half the rate the bilinear pole leaves the unit circle: at low rates the top
        // of the three decades is held just below Nyquist (44.1 kHz and above are untouched).
        f = std::min(f, 0.49 * rate);
        const double c = 1.0 / std::tan(3.14159265359 * f / rate);
        double a = (1.0 - c) / (1.0 + c);
        // The coefficient is zero at a quarter of the sample rate and positive above it, so this
        // reduction affects only the upper part of the table.
        if (a > 0.0) a = a / (1.0 + 0.0002 * f);
        cutoffPole[i] = float(a);
        // Each filter stage has a gain of 1.3 * g / (1 + a) at zero frequency. The factor 0.77
        // makes that about 1.001, so moving the cutoff hardly changes the level of low
        // frequencies.
        cutoffGain[i] = float(0.77 * (a + 1.0) / (1.0 + 3.3333333e-6 * f));
    }
    PrepareSmallSynthTables();
    lastModEnvDestination = 0.0f;
    return 0;
}

void SmallSynthKernel::EmptyQueues() noexcept {
    for (auto& r : voiceEvents)
        r.Clear();
    bendEvents.Clear();
    wheelEvents.Clear();
    sustainEvents.Clear();
}

// Silences all voices at once and forgets queued events, held notes and controller positions,
// without a release phase. Does nothing until Configure has allocated the voices. It also serves
// as the way out when a queue that must not lose an event is full.
int32_t SmallSynthKernel::SmallSynthKernelReset() noexcept {
    if (!voices) return 0;
    for (int32_t v = 0; v < kSmallSynthVoices; ++v)
        voices[v] = SmallSynthVoice{};
    shared = SmallSynthShared{};
    const size_t n = size_t(std::max(maxFrames, 1));
    std::fill(mixBuffer.get(), mixBuffer.get() + n, 0.0f);
    std::fill(lfoBuffer.get(), lfoBuffer.get() + n, 0.0f);
    std::fill(bendBuffer.get(), bendBuffer.get() + n, 0.0f);
    std::fill(sustainBuffer.get(), sustainBuffer.get() + n, 0);
    EmptyQueues();
    // The start phase is derived in SetParams, so it is used only after that has completed once.
    if (ready) shared.lfoPhase = lfoStartPhase;
    nextVoice = 0;
    for (SmallSynthNoteEntry& e : noteTable)
        e = SmallSynthNoteEntry{};
    // Starts the cutoff smoother at its goal; from zero it would take thousands of samples to
    // climb there and the first notes would sound muffled.
    for (int32_t v = 0; v < kSmallSynthVoices; ++v)
        voices[v].smoothedCutoff = cutoffBase[v];
    return 0;
}

// Recomputes every derived value from the whole parameter array. Changing the voice count or the
// mod envelope's destination also resets the kernel, which cuts sounding notes; other changes take
// effect on the running voices.
int32_t SmallSynthKernel::SmallSynthKernelSetParams(const float* in) noexcept {
    static const float kLo[kSmallSynthParams] = {
        0,    -100, -6, 0, 0,     0,    0,    0, 0, 0, 0, -100, -100, -100, 0, 0,    0, 20, 0, 0,    0,
        -100, 0,    0,  0, -5000, -100, -100, 0, 0, 0, 0, 0,    0,    0,    0, -100, 0, 0,  1, 11000};
    // Glide reaches 5000 ms, the longest the instruments' knobs offer (the coefficient holds for any time).
    static const float kHi[kSmallSynthParams] = {
        5000, 100, 10,     102,    7,   100,    400,    100,    100, 100, 100, 100,  100,   10000,
        100,  100, 2,      20000,  6,   1,      360,    100,    100, 100, 1,   5000, 100,   100,
        6,    8,   100000, 100000, 100, 100000, 100000, 100000, 20,  12,  100, 17,   200000};
    KernelClamp clamp;
    // The array counts from 0 while the numbers in the comment inside the loop count from 1: value
    // 20 is p[19].
    float p[kSmallSynthParams];
    for (int32_t i = 0; i < kSmallSynthParams; ++i) {
        // Values 20, 25, 35 and 36 are only checked.
        const bool checkOnly = i == 19 || i == 24 || i == 34 || i == 35;
        p[i] = checkOnly ? clamp.Check(in[i], kLo[i], kHi[i]) : clamp(in[i], kLo[i], kHi[i]);
    }
    const float glide = p[0], tune = p[1], octave = p[2], wave = p[3], subSource = p[4], mix = p[5];
    const float drive = p[6], cutoff = p[7], resonanceValue = p[8], filterMode = p[9], follow = p[10];
    const float e0 = p[11], e127 = p[12], vca0 = p[14], vca127 = p[15], vcaMode = p[16];
    const float lfoWaveValue = p[18], startPhase = p[20], lfoRate = p[21], lfoInt0 = p[22], lfoInt127 = p[23];
    float form = p[25], amount0 = p[26], amount127 = p[27];
    const int32_t lfoDest = int32_t(p[28]), envDest = int32_t(p[29]);
    const float attack = p[30], decay = p[31], sustain = p[32], release = p[33];
    const float outLevel = p[36], bendRange = p[37], analog = p[38], voicesValue = p[39], rate = p[40];

    // 2. Voices.
    int32_t n = int32_t(voicesValue);
    // From kSmallSynthLegatoVoices up the value is a mode rather than a count: a single voice
    // plays and notes go through MonoEvent.
    legatoMode = n >= kSmallSynthLegatoVoices ? 1 : 0;
    if (legatoMode) n = 1;
    if (n != voiceCount) {
        voiceCount = n;
        SmallSynthKernelReset();
    }
    voiceCount = n;
    // 3 .. 5.
    analogZero = analog == 0.0f ? 1 : 0;
    // 98304 is 8192 * 12, so bend steps times this scale give octaves. A range of 2 semitones and
    // a bend of 8191 steps give about 0.1666 octave, a frequency ratio of about 1.1225.
    bendScale = bendRange / 98304.0f;
    bendOn = bendRange != 0.0f ? 1 : 0;
    synthRate = rate;
    glideCoef = SynthCoef(glide, rate);
    const double reference = std::pow(2.0, double(octave)) * 440.0 * std::pow(2.0, double(tune) / 1200.0);
    for (int32_t v = 0; v < kSmallSynthVoices; ++v)
        voiceTune[v] = float(((double(kSmallSynthDetune[v]) - 1.0) * analog * 0.02 + 1.0) * reference);
    // 6 .. 8: the sources.
    oscMix = 1.0f - mix * 0.01f;
    const int32_t waveform = int32_t(wave);
    triangleLevel = waveform == 0 ? 1.0f : 0.0f;
    sawLevel = waveform == 1 ? 1.0f : 0.0f;
    pulseLevel = waveform >= 2 ? 1.0f : 0.0f;
    // Waveforms 2 to 102 are all pulses, and the number above 2 is the width in percent: 52 gives
    // 0.5, while 2 gives 0, a square.
    pulseWidth = waveform >= 2 ? float(waveform - 2) * 0.01f : 0.0f;
    // Drive raises the level in front of the limiter in RenderVoice: drive 0 gives 0.5, and drive
    // 100 gives 4.5, which saturates heavily. driveCompensation then lowers the shaped signal, to
    // 0.7 at drive 100.
    const float g = 0.5f + 0.04f * drive;
    const int32_t sub = int32_t(subSource);
    const float* patterns = SmallSynthSubPatterns();
    noiseLevel = inputLevel = 0.0f;
    // Sources 0 to 5 are step patterns, 6 is noise and 7 is the audio input; the steps are zeroed
    // for the last two so that just one source is heard.
    for (int32_t k = 0; k < 4; ++k)
        subSteps[k] = sub <= 5 ? g * patterns[sub * 4 + k] : 0.0f;
    if (sub == 6) noiseLevel = g * kSynthNoiseScale;
    if (sub == 7) inputLevel = g;
    sawLevel *= g;
    triangleLevel *= g;
    pulseLevel *= g;
    // 9 .. 12: the filter.
    for (int32_t v = 0; v < kSmallSynthVoices; ++v)
        cutoffBase[v] = ((kSmallSynthCutoffSpread[v] - 1.0f) * analog * 0.01f + 1.0f) * cutoff * 10.24f;
    resonance = 0.04f * resonanceValue;
    // Table steps per semitone relative to note 64. With follow 100, note 76 adds 100 steps; an
    // octave of cutoff is about 102.75 steps, so the filter nearly tracks the pitch.
    keyFollow = follow / 12.0f;
    filterEnvAtZero = 1024.0f * e0 / 100.0f;
    filterEnvSlope = (e127 - e0) / 100.0f * 1024.0f / 127.0f;
    // A tap is the zero-based stage whose output is heard: 1 is the output after two stages, 3
    // after all four. Feedback comes from the fourth stage in every mode.
    static const int32_t kTaps[6] = {1, 2, 3, 3, 2, 1};
    // Share of the input fed into the resonance loop. With 1, a signal that passes the filter
    // unchanged nearly cancels the feedback, so resonance does not thin out the low end.
    static const float kCompensation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f};
    const int32_t mode = int32_t(filterMode);
    filterTap = mode >= 0 && mode <= 5 ? kTaps[mode] : 1;
    compensation = mode >= 0 && mode <= 5 ? kCompensation[mode] : 0.0f;
    driveCompensation = 1.0f - 0.003f * drive;
    // 13, 14: the amplifier.
    const float a = vca0 / 100.0f, b = vca127 / 100.0f;
    const float level = float(std::pow(10.0, double(outLevel) * 0.05));
    ampAtZero = a * a * level;
    // 16129 is 127 squared: gain follows the square of velocity and reaches b * b * level at 127.
    // With a = 0 and b = 1, velocity 64 gives 4096 / 16129, about 0.25 of the level.
    ampSlope = (b * b - a * a) * level / 16129.0f;
    const int32_t vca = int32_t(vcaMode);
    ampUsesEnvelope2 = vca == 0 || vca == 2 ? 1 : 0;
    // 15 .. 18: the LFO.
    lfoDepth = lfoInt0 / 100.0f;
    // RenderBlock uses lfoDepth + wheel / 127 * wheelRange, so the wheel moves the depth from the
    // first intensity to the second, which may also be the smaller one.
    wheelRange = (lfoInt127 - lfoInt0) / 100.0f;
    if (lfoInt0 == 0.0f && lfoInt127 == 0.0f) {
        // With the LFO off RenderLfo leaves its buffer alone, and RenderBlock merely scales what
        // is there. The buffer must therefore be zeroed when the LFO is switched off, or the last
        // wave would keep modulating.
        if (lfoWave != kSmallSynthLfoOff && lfoBuffer)
            std::fill(lfoBuffer.get(), lfoBuffer.get() + std::max(maxFrames, 1), 0.0f);
        lfoWave = kSmallSynthLfoOff;
    } else {
        lfoWave = int32_t(lfoWaveValue);
        if (tempoSync) tempoSync->TempoSyncSetSampleRate(rate);
        if (lfoRate >= 0.0f) {
            // The phase runs from -1 to 1, a span of 2 per cycle, hence the factor 2.
            lfoStep = 2.0f * lfoRate / rate;
            lfoSynced = 0;
        } else {
            // A negative rate selects tempo sync, and RenderLfo replaces this step with the one
            // from tempoSync. It is non-zero so that RenderLfo does not take the LFO for a stopped
            // one.
            lfoStep = 1.0f;
            if (tempoSync) tempoSync->TempoSyncSetRate(int32_t(-lfoRate), 1.0f);
            lfoSynced = 1;
        }
    }
    // Maps degrees to the phase range: 0 becomes -1, 180 becomes 0 and 360 becomes 1.
    lfoStartPhase = startPhase / 180.0f - 1.0f;
    lfoSmoothing = 0.2f;
    // Wave 5 is the random wave with a slow glide: its smoothing covers 90 % of each jump in one
    // LFO period, for example 500 ms at 2 Hz. The other waves use 0.2, which just rounds their
    // edges.
    if (int32_t(lfoWaveValue) == 5 && lfoWave != kSmallSynthLfoOff)
        lfoSmoothing =
            lfoRate != 0.0f ? SynthCoef(1000.0f / std::fabs(lfoRate), rate) : SynthCoef(50.0f, rate);
    // 19 .. 21: the mod envelope.
    modEnvToLfo = envDest == 7 ? 1 : 0;
    // For pitch a rising envelope would end away from the played note. Starting at the negated
    // amount and ending at zero keeps the direction and size of the sweep but lands on the note:
    // amount 100 runs from -1 to 0 instead of 0 to 1.
    if (envDest == 0 && form > 0.0f) {
        form = -form;
        amount0 = -amount0;
        amount127 = -amount127;
    }
    const float m0 = amount0 / 100.0f;
    const float mSlope = (amount127 - amount0) / 100.0f / 127.0f;
    // A time of zero or more runs from nothing to the amount, a negative one from the amount back
    // to nothing. Both ends are linear in velocity, and the time is made positive before its
    // coefficient is computed.
    if (form >= 0.0f) {
        modEnvStartAtZero = modEnvStartSlope = kSynthGuard;
        modEnvEndAtZero = m0 + kSynthGuard;
        modEnvEndSlope = mSlope;
    } else {
        modEnvStartAtZero = m0;
        modEnvStartSlope = mSlope;
        modEnvEndAtZero = modEnvEndSlope = kSynthGuard;
        form = -form;
    }
    if (form != lastModEnvTime || rate != lastModEnvRate) {
        lastModEnvTime = form;
        lastModEnvRate = rate;
        modEnvCoef = SynthCoef(form, rate);
    }
    // 22: LFO depth per destination.
    const float d0 = lfoInt0 / 100.0f, d127 = lfoInt127 / 100.0f;
    // Depth is squared for these destinations, giving finer control at small settings. The wheel
    // range is the difference of the squares, so the full wheel still reaches d127 squared. For
    // destination 3, intensity 50 gives 0.25 * 512 = 128.
    if (lfoDest == 0 || lfoDest == 3) {
        lfoDepth = d0 * d0;
        wheelRange = d127 * d127 - d0 * d0;
        const float k = lfoDest == 3 ? 512.0f : (int32_t(lfoWaveValue) == 3 ? 1.0f : 0.8f);
        lfoDepth *= k;
        wheelRange *= k;
    } else if (lfoDest == 2) {
        lfoDepth *= 0.5f;
        wheelRange *= 0.5f;
    } else if (lfoDest == 4) {
        lfoDepth *= 4.0f;
        wheelRange *= 4.0f;
    }
    // 23: the envelope's scale per destination.
    float envScale = 1.0f;
    if (envDest == 2) envScale = 0.5f;
    if (envDest == 3) envScale = 1024.0f;
    if (envDest == 4) envScale = 4.0f;
    if (envDest == 6) envScale = 634.88f;
    modEnvStartAtZero *= envScale;
    modEnvStartSlope *= envScale;
    modEnvEndAtZero *= envScale;
    modEnvEndSlope *= envScale;
    // 24, 25: the slots.
    std::fill(modSlots, modSlots + kSmallSynthSlots, 0.0f);
    // The amplitude slots are summed as a factor, so this one must rest at 1 for voices to be
    // heard. The others add to their parameter and rest at 0; clearing them removes the last value
    // left by a former destination.
    modSlots[kSlotEnvAmplitude] = 1.0f;
    // Destinations without a slot go to a None slot, which lets RenderVoice write its modulation
    // without testing for a target.
    lfoTarget = lfoDest >= 0 && lfoDest <= 5 ? kSlotLfoPitch + lfoDest : kSlotLfoNone;
    modEnvTarget = envDest >= 0 && envDest <= 6 ? kSlotEnvPitch + envDest : kSlotEnvNone;
    if (p[29] != lastModEnvDestination) {
        lastModEnvDestination = p[29];
        SmallSynthKernelReset();
    }
    // 26, 27: the envelopes.
    attackCoef = SynthCoef(attack, rate);
    decayCoef = SynthCoef(decay, rate);
    releaseCoef = SynthCoef(release, rate);
    sustainLevel = sustain * 0.01f + kSynthGuard;
    // In mode 2 the amplifier opens in 0.8 ms whatever the attack knob says, so the attack shapes
    // only the filter envelope.
    ampAttackCoef = vca == 2 ? SynthCoef(0.8f, rate) : SynthCoef(attack, rate);
    ampReleaseCoef = SynthCoef(release, rate);
    result = kKernelEndlessTail;
    // From here on HandleEvent and ProcessorProcess stop ignoring their calls.
    ready = 1;
    return clamp.code();
}

// Sets the mixer directly with levels in percent. The next SetParams overwrites all of these
// fields, so this has to be called after it.
void SmallSynthKernel::SmallSynthKernelSetLevels(float triangle, float saw, float noise, float pulse,
                                                 float sub1, float sub2) noexcept {
    oscMix = 0.5f;
    inputLevel = 0.0f;
    pulseWidth = 0.0f;
    triangleLevel = triangle / 100.0f;
    sawLevel = saw / 100.0f;
    pulseLevel = pulse / 100.0f;
    noiseLevel = noise * 4.656613e-12f;
    // The steps are the sum of two square waves. The first flips at every step, one octave below
    // the oscillator, and the second at every other step, two octaves below. Levels 50 and 30 give
    // 0.8, -0.2, 0.2 and -0.8.
    const float x = sub1 / 100.0f, y = sub2 / 100.0f;
    subSteps[0] = x + y;
    subSteps[1] = y - x;
    subSteps[2] = x - y;
    subSteps[3] = -x - y;
}

// Looking at the newest event alone is enough because the queue is kept in time order.
bool SmallSynthKernel::SmallSynthKernelHasEventsFrom(int32_t v, int32_t time) const noexcept {
    const auto& r = voiceEvents[v];
    return !r.Empty() && r.Newest().time >= time;
}

// A lost note-off would leave the note sounding, so a full queue resets the whole kernel, after
// which the push finds room. A note-on that meets a full queue is dropped instead.
void SmallSynthKernel::AppendNoteOff(int32_t v, int32_t time) noexcept {
    if (voiceEvents[v].Full()) SmallSynthKernelReset();
    SmallSynthVoiceEvent e;
    e.time = time;
    e.type = 0;
    voiceEvents[v].Push(e);
}

void SmallSynthKernel::AppendControl(SmallSynthRing<SmallSynthControlEvent>& ring, int32_t time,
                                     float value) noexcept {
    if (ring.Full()) SmallSynthKernelReset();
    ring.Push({time, value});
}

// The low four bits of the status are discarded, so messages on all channels are treated alike. A
// note-on with velocity 0 counts as a note-off.
void SmallSynthKernel::SmallSynthKernelHandleEvent(int32_t status, int32_t data1, int32_t data2, int32_t fine,
                                                   int32_t time, uint8_t scheduled) noexcept {
    if (!ready || !voices) return;
    int32_t kind = status & 0xF0;
    const int32_t d1 = data1 & 0x7F, d2 = data2 & 0xFF;
    if (kind == 0x90 && (data2 & 0xFF) == 0) kind = 0x80;
    // Moves the signed cents to the table's centre: 0 becomes 128, 1 becomes 129 and -1 becomes
    // 127.
    const int32_t fineIndex = (int32_t(int8_t(fine & 0xFF)) - 128) & 0xFF;
    switch (kind) {
    case 0x90:
    case 0x80:
        if (legatoMode)
            MonoEvent(kind == 0x90, d1, d2, fineIndex, time, scheduled != 0);
        else if (kind == 0x90)
            PolyNoteOn(d1, d2, fineIndex, time, scheduled != 0);
        else
            PolyNoteOff(d1, time);
        break;
    case 0xB0:
        if (d1 == 1) {
            if (lfoWave != kSmallSynthLfoOff) AppendControl(wheelEvents, time, float(d2));
        } else if (d1 == 64) {
            // Any non-zero value counts as pedal down. Pedal up is sent as 2, the value
            // RenderVoice needs to see before it clears a voice's sustained flag.
            AppendControl(sustainEvents, time, d2 != 0 ? 1.0f : 2.0f);
        } else if (d1 == 123) {
            SmallSynthKernelReset();
        }
        break;
    case 0xE0:
        if (bendOn) {
            // The 14-bit bend position relative to its centre 8192. The ratio is stored minus 1
            // because RenderVoice adds it to the other pitch modulation and then adds 1.
            const int32_t steps = (data2 & 0x7F) * 128 + (data1 & 0x7F) - 8192;
            AppendControl(bendEvents, time, float(std::exp2(double(steps) * double(bendScale)) - 1.0));
        }
        break;
    default: // 0xA0, 0xC0, 0xD0, 0xF0
        break;
    }
}

// Picks a voice in rotation and queues the note on it, stealing one if none is free. The search
// starts after the voice used last, so release tails survive as long as possible.
void SmallSynthKernel::PolyNoteOn(int32_t note, int32_t velocity, int32_t fine_index, int32_t time,
                                  bool scheduled) noexcept {
    const int32_t n = voiceCount;
    if (nextVoice >= n) nextVoice = 0;
    const int32_t start = nextVoice;
    int32_t chosen = -1;
    for (int32_t tries = 0; tries < n && chosen < 0; ++tries) {
        const int32_t v = nextVoice;
        nextVoice = nextVoice + 1 >= n ? 0 : nextVoice + 1;
        // Live notes go by the voice's state now. Scheduled notes lie in the future, where the
        // present state says nothing, so a voice is free when nothing is queued for it at or after
        // the note's time.
        const bool free = scheduled ? !SmallSynthKernelHasEventsFrom(v, time) : voices[v].held == 0;
        if (free) chosen = v;
    }
    if (chosen < 0 && !scheduled) {
        nextVoice = nextVoice + 1 >= n ? 0 : nextVoice + 1;
        // The oldest voice is stolen, first among those with the pedal flag set and then among
        // all. Age counts the note-ons since the voice started: after four notes on voices 0 to 3
        // the ages are 4, 3, 2 and 1, so voice 0 goes. Age 0 marks a voice whose note-off was
        // already queued.
        int32_t best = -1;
        for (int32_t v = 0; v < n; ++v)
            if (voices[v].sustained && voices[v].age > 0 && (best < 0 || voices[v].age > voices[best].age))
                best = v;
        if (best < 0)
            for (int32_t v = 0; v < n; ++v)
                if (voices[v].age > 0 && (best < 0 || voices[v].age > voices[best].age)) best = v;
        chosen = best >= 0 ? best : start;
    } else if (chosen < 0) {
        // Every queue holds an event here, since each voice was refused for having one, so Newest
        // can be read. Events from the new note's time on are dropped to keep the queue in order.
        int32_t best = 0;
        for (int32_t v = 1; v < n; ++v)
            if (voiceEvents[v].Newest().time < voiceEvents[best].Newest().time) best = v;
        auto& ring = voiceEvents[best];
        while (!ring.Empty() && ring.Newest().time >= time)
            ring.DropNewest();
        chosen = best;
    }
    SmallSynthVoice& voice = voices[chosen];
    voice.age = 0;
    voice.note = note;
    // Set when queuing rather than when rendering, so a second live note before the next block
    // does not pick the same voice.
    voice.held = 1;
    auto& ring = voiceEvents[chosen];
    if (ring.Full()) return;
    SmallSynthVoiceEvent e;
    e.time = time;
    e.velocity = float(velocity);
    e.note = note;
    e.fineIndex = fine_index;
    e.type = 1;
    e.legato = 0;
    ring.Push(e);
    for (int32_t v = 0; v < n; ++v)
        if (voices[v].held) voices[v].age += 1;
}

void SmallSynthKernel::PolyNoteOff(int32_t note, int32_t time) noexcept {
    // All voices that last played this note get the event, so a note doubled on two voices ends on
    // both. held is cleared later, when ApplyVoiceEvent reaches the event.
    for (int32_t v = 0; v < voiceCount; ++v) {
        if (voices[v].note != note) continue;
        AppendNoteOff(v, time);
        voices[v].age = 0;
    }
}

// The note still down with the latest on time (ties: the lowest note), or -1. With by_off_time,
// instead the notes whose off time is at or after `time` count, except those starting at
// except_on_time.
int32_t SmallSynthKernel::LatestHeldNote(int32_t except_on_time, bool by_off_time,
                                         int32_t time) const noexcept {
    int32_t best = -1;
    for (int32_t k = 0; k < 128; ++k) {
        const SmallSynthNoteEntry& e = noteTable[k];
        // Velocity becomes 0 at note-off and moves to releaseVelocity. Scheduled notes may have
        // received their note-off already, so they are judged by off time, and a non-zero velocity
        // of either kind shows that the key was played at all.
        const bool counts = by_off_time ? (e.offTime >= time && e.onTime != except_on_time &&
                                           (e.velocity > 0 || e.releaseVelocity > 0))
                                        : e.velocity > 0;
        if (counts && (best < 0 || e.onTime > noteTable[best].onTime)) best = k;
    }
    return best;
}

void SmallSynthKernel::MonoLiveNoteOn(int32_t note, int32_t velocity, int32_t fine_index,
                                      int32_t time) noexcept {
    // Has to be determined before this note enters the table, or every note would count as legato.
    bool anyDown = false;
    for (const SmallSynthNoteEntry& e : noteTable)
        anyDown = anyDown || e.velocity > 0;
    noteTable[note].velocity = velocity;
    noteTable[note].onTime = time;
    noteTable[note].offTime = 0;
    SmallSynthVoice& voice = voices[0];
    voice.age = 0;
    voice.note = note;
    voice.held = 1;
    if (voiceEvents[0].Full()) return;
    SmallSynthVoiceEvent e;
    e.time = time;
    e.velocity = float(velocity);
    e.note = note;
    e.fineIndex = fine_index;
    e.type = 1;
    e.legato = anyDown ? 1 : 0;
    voiceEvents[0].Push(e);
}

void SmallSynthKernel::MonoScheduledNoteOn(int32_t note, int32_t velocity, int32_t fine_index,
                                           int32_t time) noexcept {
    noteTable[note].velocity = velocity;
    noteTable[note].onTime = time;
    auto& ring = voiceEvents[0];
    if (!ring.Empty() && time < ring.Newest().time) {
        if (ring.Full()) return;
        // After every event at or before `time`, the later ones moved up by one.
        int32_t at = ring.write;
        // Walks back from the end, shifting later events up. With events at 100 and 300, a note at
        // 200 moves the one at 300 and takes its place. Events with an equal time stay in front of
        // the new one.
        while (at != ring.read && ring.events[(at - 1) & kRingMask].time > time) {
            ring.events[at] = ring.events[(at - 1) & kRingMask];
            at = (at - 1) & kRingMask;
        }
        SmallSynthVoiceEvent e;
        e.time = time;
        e.velocity = float(velocity);
        e.note = note;
        e.fineIndex = fine_index;
        e.type = 1;
        e.legato = 1;
        ring.events[at] = e;
        ring.write = (ring.write + 1) & kRingMask;
        return;
    }
    SmallSynthVoice& voice = voices[0];
    voice.age = 0;
    voice.note = note;
    voice.held = 1;
    if (ring.Full()) return;
    SmallSynthVoiceEvent e;
    e.time = time;
    e.velocity = float(velocity);
    e.note = note;
    e.fineIndex = fine_index;
    e.type = 1;
    e.legato = 0;
    ring.Push(e);
}

// Plays one voice from a table of keys: releasing the sounding key returns to the latest key still
// held. The table must be updated before LatestHeldNote is asked, so that the released key is not
// found again.
void SmallSynthKernel::MonoEvent(bool on, int32_t note, int32_t velocity, int32_t fine_index, int32_t time,
                                 bool scheduled) noexcept {
    if (on) {
        if (scheduled)
            MonoScheduledNoteOn(note, velocity, fine_index, time);
        else
            MonoLiveNoteOn(note, velocity, fine_index, time);
        return;
    }
    SmallSynthNoteEntry& entry = noteTable[note];
    if (entry.velocity > 0) entry.releaseVelocity = entry.velocity;
    entry.velocity = 0;
    entry.offTime = time;
    auto& ring = voiceEvents[0];
    if (!scheduled) {
        // Another note is sounding, so updating the table is all this release needs.
        if (note != voices[0].note) return;
        const int32_t back = LatestHeldNote(0, false, 0);
        if (back < 0)
            AppendNoteOff(0, time);
        else
            MonoLiveNoteOn(back, noteTable[back].velocity, 128, time);
        return;
    }
    if (!SmallSynthKernelHasEventsFrom(0, time)) {
        // A note-off of an earlier note that would cut this one short goes with the events after
        // this note's start.
        while (!ring.Empty() && ring.Newest().time > entry.onTime)
            ring.DropNewest();
        AppendNoteOff(0, time);
        return;
    }
    // Later events are already queued, so the release may uncover an earlier note. With A from 0
    // to 1000 and B from 200 to 500, the end of B finds A with an off time past 500 and inserts A
    // as a legato note at 500, ahead of its note-off at 1000. If the note found started after the
    // released one, it is already queued and nothing is added.
    const int32_t back = LatestHeldNote(entry.onTime, true, time);
    if (back < 0 || noteTable[back].onTime > entry.onTime) return;
    const SmallSynthNoteEntry& b = noteTable[back];
    const int32_t v = b.velocity > 0 ? b.velocity : b.releaseVelocity;
    MonoScheduledNoteOn(back, v, 128, time);
}

int32_t SmallSynthKernel::ProcessorProcess(const ChannelBufferRecord* inputs,
                                           ChannelBufferRecord* outputs) noexcept {
    if (!voices || !ready) return 0;
    // The key input is never read, so no side-chain record is looked up either.
    const ChannelBufferRecord in = inputs[0], out = outputs[0];
    if (sideChain != 0)
        ProcessChannelWithSideChain(in.samples, in.stride, out.samples, out.stride, nullptr, 0, in.frames, 0,
                                    0);
    else
        ProcessChannel(in.samples, in.stride, out.samples, out.stride, in.frames, 0, 0);
    return in.frames;
}

void SmallSynthKernel::ProcessChannelWithSideChain(const float* in, int32_t in_stride, float* out,
                                                   int32_t out_stride, const float*, int32_t, int32_t frames,
                                                   int32_t, int32_t) noexcept {
    // Blocks of two chunks and more go in chunks of 256 (never more than the buffers hold); the
    // block position advances with each chunk and is restored afterwards.
    const int32_t chunk = std::max(1, std::min(chunkLength, maxFrames));
    // The integer division lets a block of just under two chunks through whole: with chunks of 256
    // and room for it in the buffers, 511 frames are rendered at once and 512 in two chunks.
    if (frames / chunk <= 1 && frames <= maxFrames) {
        RenderBlock(in, in_stride, out, out_stride, frames);
        return;
    }
    const int32_t start = blockPosition;
    int32_t done = 0;
    while (done < frames) {
        const int32_t n = std::min(chunk, frames - done);
        RenderBlock(in + ptrdiff_t(done) * in_stride, in_stride, out + ptrdiff_t(done) * out_stride,
                    out_stride, n);
        done += n;
        blockPosition += n;
    }
    blockPosition = start;
}

void SmallSynthKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                      int32_t frames, int32_t, int32_t) noexcept {
    // The buffers hold the constructor's block length: longer blocks go in chunks of it.
    const int32_t chunk = std::max(1, maxFrames);
    const int32_t start = blockPosition;
    int32_t done = 0;
    while (done < frames) {
        const int32_t n = std::min(chunk, frames - done);
        RenderBlock(in + ptrdiff_t(done) * in_stride, in_stride, out + ptrdiff_t(done) * out_stride,
                    out_stride, n);
        done += n;
        blockPosition += n;
    }
    blockPosition = start;
}

// Writes the raw wave, smoothed but without depth, into lfoBuffer; RenderBlock applies the depth.
// In wave 6 the audio input itself is the modulator, and without an input it is silence.
void SmallSynthKernel::RenderLfo(const float* in, int32_t in_stride, int32_t frames) noexcept {
    SmallSynthShared& s = shared;
    float* lfo = lfoBuffer.get();
    if (lfoWave == 6) {
        for (int32_t i = 0; i < frames; ++i)
            lfo[i] = in ? in[ptrdiff_t(i) * in_stride] : 0.0f;
        return;
    }
    if (lfoWave < 0 || lfoWave > 5) return;
    float step = lfoStep, coefficient = lfoSmoothing;
    if (step == 0.0f) s.lfoPhase = s.lfoSmoothed = 1.0f;
    int32_t restartAt = -1;
    if (lfoSynced && tempoSync) {
        const int32_t k = tempoSync->TempoSyncUpdate(blockPosition, frames);
        step = tempoSync->TempoSyncPhaseStep();
        if (tempoSync->TempoSyncState()) restartAt = k;
        // The same one-period smoothing as in SetParams: a period lasts 2 / step samples, which
        // turns the exponent of SynthCoef into 2300 * step / 2000.
        if (lfoWave == 5) coefficient = float(1.0 - std::exp(-2300.0 * double(step) / 2000.0));
    }
    for (int32_t i = 0; i < frames; ++i) {
        if (i == restartAt) s.lfoPhase = lfoStartPhase;
        s.lfoPhase += step;
        if (s.lfoPhase > 1.0f) {
            s.lfoPhase -= 2.0f;
            // Waves 4 and 5 draw a new random value once per cycle, when the phase wraps, and hold
            // it in between.
            if (lfoWave >= 4) {
                s.lfoRandom = s.lfoRandom * 1664525u + 1013904223u;
                s.lfoTarget = float(int32_t(s.lfoRandom)) * kSynthNoiseScale;
            }
        }
        float value;
        switch (lfoWave) {
        case 0:
            value = 2.0f * std::fabs(s.lfoPhase) - 1.0f;
            break;
        case 1:
            value = -s.lfoPhase;
            break;
        case 2:
            value = s.lfoPhase;
            break;
        case 3:
            value = s.lfoPhase >= 0.0f ? 0.0f : 1.0f;
            break;
        default:
            value = s.lfoTarget;
            break;
        }
        s.lfoSmoothed += (value - s.lfoSmoothed) * coefficient;
        lfo[i] = s.lfoSmoothed;
    }
}

// Renders one block, which must fit the buffers. The LFO and controller buffers are filled before
// the voices because all voices read the same curves.
void SmallSynthKernel::RenderBlock(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                   int32_t frames) noexcept {
    if (!voices) {
        for (int32_t i = 0; i < frames; ++i)
            out[ptrdiff_t(i) * out_stride] = in ? in[ptrdiff_t(i) * in_stride] : 0.0f;
        return;
    }
    const int32_t P = blockPosition;
    SmallSynthShared& s = shared;
    RenderLfo(in, in_stride, frames);
    float* lfo = lfoBuffer.get();
    float* mix = mixBuffer.get();
    float* bend = bendBuffer.get();
    int32_t* sustain = sustainBuffer.get();
    const float wheelScale = wheelRange / 127.0f;
    for (int32_t i = 0; i < frames; ++i) {
        // At most one event per queue is taken each sample, so events with the same time take
        // effect on successive samples. The smoothing that follows turns controller jumps into
        // ramps of a few thousand samples.
        if (!wheelEvents.Empty() && wheelEvents.Next().time <= P + i) {
            s.wheelTarget = wheelEvents.Next().value;
            wheelEvents.Pop();
        }
        s.wheel += (s.wheelTarget - s.wheel) * 0.001f;
        lfo[i] = (s.wheel * wheelScale + lfoDepth + kSynthGuard) * lfo[i];
        mix[i] = 0.0f;
    }
    for (int32_t i = 0; i < frames; ++i) {
        if (bendOn) {
            if (!bendEvents.Empty() && bendEvents.Next().time <= P + i) {
                s.bendTarget = bendEvents.Next().value + kSynthGuard;
                bendEvents.Pop();
            }
            s.bend += (s.bendTarget - s.bend) * 0.001f;
            bend[i] = s.bend;
        } else {
            bend[i] = 0.0f;
        }
        if (!sustainEvents.Empty() && sustainEvents.Next().time <= P + i) {
            s.sustain = int32_t(sustainEvents.Next().value);
            sustainEvents.Pop();
        }
        sustain[i] = s.sustain;
    }
    for (int32_t v = 0; v < voiceCount; ++v) {
        const SmallSynthVoice& voice = voices[v];
        const auto& ring = voiceEvents[v];
        // An idle voice is skipped unless an event falls within this block. Its cutoff follows the
        // knob directly meanwhile, so its next note starts at the current setting.
        if (!voice.active && (ring.Empty() || ring.Next().time >= P + frames)) {
            voices[v].smoothedCutoff = cutoffBase[v];
            continue;
        }
        RenderVoice(v, in, in_stride, frames);
    }
    // Written after all reads of this block's input, so input and output may be the same buffer.
    for (int32_t i = 0; i < frames; ++i)
        out[ptrdiff_t(i) * out_stride] = mix[i] + kSynthGuard;
}

// Applies one event to the stored voice. The envelopes are not started here: RenderVoice does that
// when it sees gate 1 with stage 0.
void SmallSynthKernel::ApplyVoiceEvent(int32_t v, const SmallSynthVoiceEvent& e) noexcept {
    SmallSynthVoice& x = voices[v];
    x.gate = e.type;
    if (e.type != 1) {
        x.held = 0;
        return;
    }
    const int32_t note = std::clamp(e.note, 0, 127);
    x.active = 1;
    // Stays zero until the phase next wraps, so a pulse edge before then is treated as falling
    // exactly on its sample.
    x.inverseIncrement = 0.0f;
    // Phase advance per sample, with 2 for a full cycle: 440 Hz at 48 kHz gives 880 / 48000, about
    // 0.0183.
    x.targetIncrement = 2.0f * g_smallSynthTables.noteRatio[note] * voiceTune[v] *
                        g_smallSynthTables.fineRatio[e.fineIndex & 0xFF] / synthRate;
    x.keyFollowTarget = float(note - 64) * keyFollow;
    // A legato note changes just the pitch and key follow targets. The envelopes, the velocity
    // amounts and the oscillator run on, and the pitch glides.
    if (e.legato) return;
    const float w = e.velocity;
    x.filterEnvAmount = filterEnvAtZero + w * filterEnvSlope;
    x.ampGain = ampAtZero + w * w * ampSlope;
    x.modEnvStart = modEnvStartAtZero + w * modEnvStartSlope;
    x.modEnvEnd = modEnvEndAtZero + w * modEnvEndSlope;
    x.stage = 0;
    // With analog at 0 each retriggered note starts from the same oscillator and filter state, so
    // repeated notes sound alike; otherwise the oscillator runs on freely.
    if (analogZero) {
        x.phase = -1.0f;
        x.heldSample = 0.0f;
        x.pulseValue = 0.0f;
        x.subIndex = 3;
        for (float& m : x.filterStage)
            m = 0.7f;
        x.filterOutput = 0.7f;
    }
    // In legato mode the first note of a phrase starts at its own pitch without gliding.
    // Polyphonic voices keep the old value and glide from the note they played before.
    if (legatoMode) {
        x.glidedIncrement = x.targetIncrement;
        x.glidedKeyFollow = x.keyFollowTarget;
    }
}

void SmallSynthKernel::RenderVoice(int32_t v, const float* in, int32_t in_stride, int32_t frames) noexcept {
    const int32_t P = blockPosition;
    // Works on a copy, so it must be stored before ApplyVoiceEvent changes the voice and loaded
    // again afterwards.
    SmallSynthVoice x = voices[v];
    auto& ring = voiceEvents[v];
    const float* lfo = lfoBuffer.get();
    const float* bend = bendBuffer.get();
    const int32_t* sustain = sustainBuffer.get();
    float* mix = mixBuffer.get();
    float* slots = modSlots;
    // The slots are shared by all voices. Both targets are written on every sample before they are
    // read, so no voice hears another's modulation.
    float& lfoSlot = slots[lfoTarget];
    float& envSlot = slots[modEnvTarget];
    const float base = cutoffBase[v];
    const int32_t tap = filterTap;
    for (int32_t i = 0; i < frames; ++i) {
        // 1. One due event a sample.
        if (!ring.Empty() && ring.Next().time <= P + i) {
            voices[v] = x;
            ApplyVoiceEvent(v, ring.Next());
            x = voices[v];
            ring.Pop();
        }
        // 2. The pedal.
        const int32_t sp = sustain[i];
        if (sp != x.lastSustain) {
            if (sp == 1) x.sustained = 1;
            if (sp == 2) x.sustained = 0;
            x.lastSustain = sp;
        }
        // 3 .. 6. The envelopes.
        if (x.gate == 1 && x.stage == 0) {
            x.stage = 1;
            // Aiming at 1.1 lets the envelope cross 1.0, which starts the decay; aimed at 1.0 it
            // would only creep closer. An attack of 100 ms crosses after about 104 ms.
            x.env1Target = 1.1f;
            x.env1Coef = attackCoef;
            x.env2Target = x.ampGain;
            x.env2Coef = ampAttackCoef;
            x.modEnvValue = x.modEnvStart;
        } else if (x.gate == 0 && !x.sustained && x.stage != 0) {
            // Tested on every sample, so a key released under the pedal goes into its release once
            // the pedal comes up.
            x.stage = 0;
            x.env1Target = kSynthGuard;
            x.env1Coef = releaseCoef;
            // Slightly below zero, so that the level really crosses zero; that crossing ends the
            // voice.
            x.env2Target = -0.0001f;
            x.env2Coef = ampReleaseCoef;
        }
        x.env1 += (x.env1Target - x.env1) * x.env1Coef;
        x.env2 += (x.env2Target - x.env2) * x.env2Coef;
        if (x.env2 < 0.0f && x.stage == 0) {
            x.active = 0;
            x.env1Target = 0.0f;
            // Rendering continues if another event for this voice is due within the block.
            if (ring.Empty() || ring.Next().time >= P + frames) break;
        }
        if (x.env1 > 1.0f) {
            x.stage = 2;
            x.env1 = 1.0f;
            x.env1Target = sustainLevel;
            x.env1Coef = decayCoef;
        }
        // 7. Modulation.
        x.modEnvValue += (x.modEnvEnd - x.modEnvValue) * modEnvCoef;
        float l = lfo[i];
        if (modEnvToLfo) l *= x.modEnvValue * x.modEnvValue;
        lfoSlot = l;
        envSlot = x.modEnvValue;
        // 8. Pitch.
        x.glidedIncrement += (x.targetIncrement - x.glidedIncrement) * glideCoef;
        const float inc = (slots[kSlotLfoPitch] + slots[kSlotEnvPitch] + bend[i] + 1.0f) * x.glidedIncrement;
        const float pwm = slots[kSlotLfoPulseWidth] + slots[kSlotEnvPulseWidth];
        // 9. The oscillator, with a correction due at each discontinuity.
        bool correct = false;
        float A = 0.0f, B = 0.0f;
        x.phase += inc;
        if (x.phase >= 1.0f) {
            // Avoids dividing by zero below.
            if (inc == 0.0f) break;
            x.phase -= 2.0f;
            x.inverseIncrement = 1.0f / inc;
            // The share of a sample that has passed since the jump, from 0 to 1: an increment of
            // 0.02 and a wrapped phase of -0.99 give 0.5. A and B are smooth weights that rise and
            // fall with it, both 0.6875 at 0.5.
            const float t = (x.phase + 1.0f) * x.inverseIncrement;
            A = (1.5f - 0.5f * t * t) * t;
            B = (0.5f * (t - 1.0f) * (t - 1.0f) - 1.5f) * (t - 1.0f);
            correct = true;
            // The sub source moves one step per oscillator cycle, backwards through its four
            // steps.
            x.subIndex = x.subIndex == 0 ? 3 : x.subIndex - 1;
            x.subValue = subSteps[x.subIndex & 3];
            // Fixed for a whole cycle so that width modulation cannot add edges within it. The
            // width shrinks as the pitch rises, by 0.95 at an increment of 0.02, and becomes a
            // square from 0.4 on.
            x.pulseThreshold = (pulseWidth + pwm) * std::max(0.0f, (2.0f - 5.0f * inc) * 0.5f);
        }
        const float triangle = std::fabs(2.0f * x.phase) - 1.0f;
        const float pulse = x.phase >= x.pulseThreshold ? pulseLevel : -pulseLevel;
        if ((pulse > 0.0f && x.pulseValue < 0.0f) || (pulse < 0.0f && x.pulseValue > 0.0f)) {
            // The falling edge comes with the wrap, whose weights are already set; the rising edge
            // at the threshold needs its own.
            if (pulse > 0.0f) {
                const float t = (x.phase - x.pulseThreshold) * x.inverseIncrement;
                A = (1.5f - 0.5f * t * t) * t;
                B = (0.5f * (t - 1.0f) * (t - 1.0f) - 1.5f) * (t - 1.0f);
            }
            correct = true;
        }
        x.pulseValue = pulse;
        // 10. Mix and drive.
        const float m = oscMix + slots[kSlotLfoMix] + slots[kSlotEnvMix];
        const float xs = SynthLimit1((triangle * triangleLevel + x.phase * sawLevel + x.pulseValue) * m +
                                     x.subValue * (1.0f - m));
        const float y = SynthShape(xs) * driveCompensation;
        // 11. The correction, one sample late.
        const float p = x.heldSample;
        float sent = p;
        x.heldSample = y;
        if (correct) {
            const float d = (p - y) * 0.5f, mid = (p + y) * 0.5f;
            sent = mid + d * B;
            x.heldSample = mid - d * A;
        }
        // 12. Noise and the input.
        float n = 0.0f;
        if (noiseLevel != 0.0f) {
            x.noiseState = x.noiseState * 1664525u + 1013904223u;
            x.noiseSample = float(int32_t(x.noiseState));
            n = x.noiseSample * noiseLevel;
        }
        if (noiseLevel != 0.0f || inputLevel != 0.0f) {
            const float input = in ? in[ptrdiff_t(i) * in_stride] : 0.0f;
            // Noise and input join after the correction, since they have no known edges, and are
            // scaled like the sub source by 1 - m.
            const float z = SynthLimit1((inputLevel * input + n + kSynthGuard) * (1.0f - m));
            sent += SynthShape(z) * driveCompensation;
        }
        // 13. The cutoff.
        x.smoothedCutoff += (base - x.smoothedCutoff) * 0.001f;
        x.glidedKeyFollow += (x.keyFollowTarget - x.glidedKeyFollow) * glideCoef;
        // Everything is summed in table steps, so equal amounts shift the cutoff by equal musical
        // intervals. The limit to 0 to 1023 keeps the lookup within the table, and j1 stays on the
        // last entry at the top.
        float c = x.smoothedCutoff + x.glidedKeyFollow + x.filterEnvAmount * x.env1 + slots[kSlotLfoCutoff] +
                  slots[kSlotEnvCutoff] + triangle * slots[kSlotEnvFilterFm];
        c = c < 0.0f ? 0.0f : c > 1023.0f ? 1023.0f : c;
        const int32_t j = int32_t(c);
        const float f = c - float(j);
        const int32_t j1 = j < kSmallSynthCutoffSteps - 1 ? j + 1 : j;
        const float a = cutoffPole[j] + (cutoffPole[j1] - cutoffPole[j]) * f;
        const float g = cutoffGain[j] + (cutoffGain[j1] - cutoffGain[j]) * f;
        // 14. The filter.
        const float r = std::max(0.0f, resonance + slots[kSlotLfoResonance] + slots[kSlotEnvResonance]);
        // Limiting and shaping the feedback bounds it to ±1, so high resonance saturates instead
        // of growing without end. filterOutput is the fourth stage's output from the previous
        // sample.
        const float fb = SynthLimit1(r * (compensation * sent - x.filterOutput));
        float stageIn = sent + SynthShape(fb);
        float tapped = 0.0f;
        for (int32_t k = 0; k < 4; ++k) {
            const float yk = g * stageIn - a * x.filterStage[k];
            const float ok = yk + 0.3f * x.filterStage[k];
            x.filterStage[k] = yk;
            stageIn = ok;
            if (k == tap) tapped = ok;
        }
        x.filterOutput = stageIn;
        // 15. The amplifier.
        float amp = ampUsesEnvelope2 ? x.env2 : x.ampGain * x.env1;
        // In release the second envelope ends just below zero, which would invert the signal for a
        // moment.
        if (amp < 0.0f) amp = 0.0f;
        mix[i] += (slots[kSlotLfoAmplitude] + slots[kSlotEnvAmplitude]) * amp * tapped;
    }
    voices[v] = x;
}

} // namespace mizar::plugins
