#pragma once
// The small synthesizer: up to 16 voices (or one legato voice) of a band-limited saw, triangle and
// pulse oscillator with a sub-oscillator, noise or the audio input as second source, a soft drive,
// a four-stage resonant low-pass with three output taps, an ADSR and an attack/release amplifier
// envelope. One LFO (seven shapes, free or tempo-synchronised), a per-voice modulation envelope
// with a routed destination, the wheel, pitch bend and the sustain pedal are shared. MIDI events
// are queued with their time and applied at their own sample.
//
// Configure allocates (between blocks); SetParams, SetLevels, HandleEvent and Reset run between
// blocks on the thread that pushes; Process and the block operations run on the audio thread, are
// noexcept and never allocate.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/tempo_sync.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kSmallSynthVoices = 16;
constexpr int32_t kSmallSynthRing = 256;
constexpr int32_t kSmallSynthCutoffSteps = 1024;
constexpr int32_t kSmallSynthParams = 41;
constexpr int32_t kSmallSynthLegatoVoices = 17;
// The LFO wave that means "off".
constexpr int32_t kSmallSynthLfoOff = 7;

// The modulation slots: the LFO's and the mod envelope's destinations (the envelope's amplitude
// slot holds 1 unless the envelope is routed there).
enum SmallSynthSlot : int32_t {
    kSlotLfoPitch = 0,
    kSlotLfoPulseWidth,
    kSlotLfoMix,
    kSlotLfoCutoff,
    kSlotLfoResonance,
    kSlotLfoAmplitude,
    kSlotLfoNone,
    kSlotEnvPitch,
    kSlotEnvPulseWidth,
    kSlotEnvMix,
    kSlotEnvCutoff,
    kSlotEnvResonance,
    kSlotEnvAmplitude,
    kSlotEnvFilterFm,
    kSlotEnvNone,
    kSmallSynthSlots = 16,
};

struct SmallSynthVoiceEvent {
    int32_t time = 0; // song position, samples
    float velocity = 0.0f;
    int32_t note = 0;
    int32_t fineIndex = 0; // cents + 128
    uint8_t type = 0;      // 1 note-on, 0 note-off
    uint8_t legato = 0;    // 1: the envelopes run on
};

struct SmallSynthControlEvent {
    int32_t time = 0;
    float value = 0.0f; // the sustain ring: 1 pedal down, 2 up
};

// A fixed ring of 255 usable events in time order (as queued).
template <class E> struct SmallSynthRing {
    E events[kSmallSynthRing];
    int32_t write = 0;
    int32_t read = 0;
    bool Empty() const noexcept { return read == write; }
    bool Full() const noexcept { return ((write + 1) & (kSmallSynthRing - 1)) == read; }
    const E& Next() const noexcept { return events[read]; }
    const E& Newest() const noexcept { return events[(write - 1) & (kSmallSynthRing - 1)]; }
    void Push(const E& e) noexcept {
        events[write] = e;
        write = (write + 1) & (kSmallSynthRing - 1);
    }
    void Pop() noexcept { read = (read + 1) & (kSmallSynthRing - 1); }
    void DropNewest() noexcept { write = (write - 1) & (kSmallSynthRing - 1); }
    void Clear() noexcept {
        for (E& e : events)
            e = E{};
        write = read = 0;
    }
};

struct SmallSynthVoice {
    float phase = 0.0f; // -1 <= phase < 1, two units a cycle
    float noiseSample = 0.0f;
    float heldSample = 0.0f;
    float pulseValue = 0.0f;
    float subValue = 0.0f;
    float targetIncrement = 0.0f;
    float inverseIncrement = 0.0f;
    float glidedIncrement = 0.0f;
    uint32_t noiseState = 0;
    int32_t subIndex = 0;
    float pulseThreshold = 0.0f;
    float env1Coef = 0.0f, env2Coef = 0.0f;
    float env1Target = 0.0f, env2Target = 0.0f;
    int32_t stage = 0; // 0 release or idle, 1 attack, 2 decay/sustain
    float filterStage[4] = {};
    float filterOutput = 0.0f;
    float modEnvValue = 0.0f;
    float modEnvStart = 0.0f, modEnvEnd = 0.0f;
    float env1 = 0.0f, env2 = 0.0f;
    float filterEnvAmount = 0.0f;
    float keyFollowTarget = 0.0f;
    float ampGain = 0.0f;
    float smoothedCutoff = 0.0f;
    float glidedKeyFollow = 0.0f;
    int32_t note = 0;
    int32_t age = 0;
    int32_t lastSustain = 0;
    uint8_t gate = 0;
    uint8_t active = 0;
    uint8_t sustained = 0;
    uint8_t held = 0;
};

// What the voices share: zeroed with them.
struct SmallSynthShared {
    float lfoPhase = 0.0f;
    float lfoSmoothed = 0.0f;
    uint32_t lfoRandom = 0;
    float lfoTarget = 0.0f;
    float wheelTarget = 0.0f, wheel = 0.0f;
    float bendTarget = 0.0f, bend = 0.0f;
    int32_t sustain = 0;
};

struct SmallSynthNoteEntry {
    int32_t velocity = 0; // 0: not held
    int32_t onTime = 0;
    int32_t offTime = 0;
    int32_t releaseVelocity = 0;
};

// The shared tables, prepared once in the process.
const float* SmallSynthNoteRatios();      // 128: 2^((n - 93) / 12)
const float* SmallSynthFineRatios();      // 256: 2^((i - 128) / 1200)
const float* SmallSynthSubPatterns();     // 6 groups of 4 steps
extern const float kSmallSynthDetune[16]; // the analog detune table
extern const float kSmallSynthCutoffSpread[16];

class SmallSynthKernel : public DspAlgorithm, public AudioProcessor {
public:
    explicit SmallSynthKernel(int32_t max_frames);
    ~SmallSynthKernel() override;

    // 0, -1001 (inputs != 1) or -1002 (outputs != 1); reallocates and empties everything.
    int32_t SmallSynthKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate);
    // The 41 values in their order (v[40] the sample rate). 0, or 1005 when one was out of range.
    virtual int32_t SmallSynthKernelSetParams(const float* v) noexcept;
    // Percent each; overrides the source levels SetParams derived.
    void SmallSynthKernelSetLevels(float triangle, float saw, float noise, float pulse, float sub1,
                                   float sub2) noexcept;
    int32_t SmallSynthKernelResult() const noexcept { return result; }
    int32_t SmallSynthKernelReset() noexcept;
    // Only the low bytes of status and data count; fine is signed cents; time in song samples.
    void SmallSynthKernelHandleEvent(int32_t status, int32_t data1, int32_t data2, int32_t fine, int32_t time,
                                     uint8_t scheduled) noexcept;

    // Audio thread.
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessChannelWithSideChain(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                     const float* key, int32_t key_stride, int32_t frames, int32_t spare,
                                     int32_t channel) noexcept override;
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;

    // The newest event of voice v's ring lies at or after `time`.
    bool SmallSynthKernelHasEventsFrom(int32_t v, int32_t time) const noexcept;

    std::unique_ptr<SmallSynthVoice[]> voices;
    SmallSynthShared shared;
    std::unique_ptr<TempoSync> tempoSync;
    std::unique_ptr<float[]> mixBuffer;
    std::unique_ptr<float[]> lfoBuffer;
    std::unique_ptr<float[]> bendBuffer;
    std::unique_ptr<int32_t[]> sustainBuffer;
    int32_t voiceCount = 1;
    float cutoffPole[kSmallSynthCutoffSteps] = {};
    float cutoffGain[kSmallSynthCutoffSteps] = {};
    float lfoStep = 0.0f;
    float lfoSmoothing = 0.2f;
    int32_t lfoWave = 0;
    float lfoDepth = 0.0f;
    float wheelRange = 0.0f;
    float sawLevel = 0.0f, triangleLevel = 0.0f, pulseLevel = 0.0f;
    float noiseLevel = 0.0f;
    float inputLevel = 0.0f;
    float oscMix = 1.0f;
    float resonance = 0.0f;
    float compensation = 0.0f;
    float pulseWidth = 0.0f;
    float glideCoef = 1.0f;
    float attackCoef = 1.0f, ampAttackCoef = 1.0f;
    float releaseCoef = 1.0f, ampReleaseCoef = 1.0f;
    float sustainLevel = 0.0f;
    float decayCoef = 1.0f;
    int32_t filterTap = 1;
    float driveCompensation = 1.0f;
    float subSteps[4] = {};
    float cutoffBase[kSmallSynthVoices] = {};
    float keyFollow = 0.0f;
    float filterEnvAtZero = 0.0f, filterEnvSlope = 0.0f;
    float ampAtZero = 0.0f, ampSlope = 0.0f;
    float modSlots[kSmallSynthSlots] = {};
    int32_t lfoTarget = kSlotLfoNone;
    int32_t modEnvTarget = kSlotEnvNone;
    float modEnvCoef = 1.0f;
    float modEnvStartAtZero = 0.0f, modEnvStartSlope = 0.0f;
    float modEnvEndAtZero = 0.0f, modEnvEndSlope = 0.0f;
    float bendScale = 0.0f;
    uint8_t bendOn = 0;
    uint8_t ready = 0;
    uint8_t ampUsesEnvelope2 = 0;
    uint8_t lfoSynced = 0;
    uint8_t analogZero = 1;
    uint8_t legatoMode = 0;
    uint8_t modEnvToLfo = 0;
    float lastModEnvDestination = 0.0f;
    SmallSynthRing<SmallSynthVoiceEvent> voiceEvents[kSmallSynthVoices];
    SmallSynthRing<SmallSynthControlEvent> bendEvents, wheelEvents, sustainEvents;
    int32_t nextVoice = 0;
    float voiceTune[kSmallSynthVoices] = {};
    float synthRate = 44100.0f;
    float lfoStartPhase = -1.0f;
    int32_t result = 0;
    int32_t chunkLength = 256;
    float lastModEnvTime = -1.0e10f;
    float lastModEnvRate = 0.0f;
    SmallSynthNoteEntry noteTable[128];

private:
    void RenderBlock(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                     int32_t frames) noexcept;
    void RenderLfo(const float* in, int32_t in_stride, int32_t frames) noexcept;
    void RenderVoice(int32_t v, const float* in, int32_t in_stride, int32_t frames) noexcept;
    void ApplyVoiceEvent(int32_t v, const SmallSynthVoiceEvent& e) noexcept;
    void EmptyQueues() noexcept;
    void PolyNoteOn(int32_t note, int32_t velocity, int32_t fine_index, int32_t time,
                    bool scheduled) noexcept;
    void PolyNoteOff(int32_t note, int32_t time) noexcept;
    void MonoEvent(bool on, int32_t note, int32_t velocity, int32_t fine_index, int32_t time,
                   bool scheduled) noexcept;
    void MonoLiveNoteOn(int32_t note, int32_t velocity, int32_t fine_index, int32_t time) noexcept;
    void MonoScheduledNoteOn(int32_t note, int32_t velocity, int32_t fine_index, int32_t time) noexcept;
    void AppendNoteOff(int32_t v, int32_t time) noexcept;
    void AppendControl(SmallSynthRing<SmallSynthControlEvent>& ring, int32_t time, float value) noexcept;
    int32_t LatestHeldNote(int32_t except_on_time, bool by_off_time, int32_t time) const noexcept;
};

} // namespace mizar::plugins
