#pragma once
// The voice set of an instrument engine: one object stands for all of an engine's voices; every
// voice operation takes a voice index. The base keeps the latest controller values (14-bit pairs
// combined), dispatches the common controllers and holds the busy flags the engine reads.
// Everything except construction and PrepareVoices runs on the audio thread and must not allocate.
#include <cstdint>

namespace mizar::plugins {

class InstrumentEngine;

constexpr int kVoiceBusyFlags = 100;
constexpr int kControllerSlots = 130;
constexpr int kControllerChannelPressure = 128;
constexpr int kControllerVelocity = 129;

// One entry of an engine event queue.
struct EngineEventEntry {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t data3 = 0; // detune in cents, a signed byte
    uint32_t time = 0; // sample position
    uint8_t spare = 0;
    uint8_t filled = 0;
};
void EngineEventEntryClear(EngineEventEntry& e);

class InstrumentVoice {
public:
    explicit InstrumentVoice(InstrumentEngine* owner_engine);
    virtual ~InstrumentVoice() = default;
    InstrumentVoice(const InstrumentVoice&) = delete;
    InstrumentVoice& operator=(const InstrumentVoice&) = delete;

    virtual void ResetVoices() noexcept = 0;
    virtual void PrepareVoices() = 0;
    // pitch: note number in semitones with the tuning in the fraction (key-per-voice mode: the
    // event's detune in cents); velocity 0..1; legato 0, or 1/2 in the legato mode.
    virtual void StartVoice(int32_t voice, float pitch, float velocity, int32_t legato) noexcept = 0;
    // release velocity (MIDI value - 64) / 63.5; 0 when the engine steals the voice.
    virtual void ReleaseVoice(int32_t voice, float release_velocity) noexcept = 0;
    // > 0: the voice fades for that many control blocks and the new note waits.
    virtual int32_t FadeVoice(int32_t, int32_t) noexcept { return 0; }
    virtual void FirstKeyDown(float) noexcept {}
    virtual void AllKeysUp() noexcept {}
    virtual void NoteOnSeen(float) noexcept { NoteOnSeenPlain(); }
    virtual void NoteOnSeenPlain() noexcept {}
    virtual void NoteOffSeen(float) noexcept { NoteOffSeenPlain(); }
    virtual void NoteOffSeenPlain() noexcept {}
    // Renders the engine's current piece (pieceFrames) into the channel pointers.
    virtual void RenderVoices(int32_t channels, float* const* outputs) noexcept = 0;
    virtual void SetBendSemitones(float) noexcept {}
    virtual void SetPitchBend(float) noexcept {}
    // Stores and dispatches controller 0..129 (128 channel pressure, 129 note-on velocity);
    // other numbers are ignored.
    virtual void ControlChange(int32_t number, int32_t value) noexcept;
    virtual float ControllerValue(int32_t number) const noexcept;
    virtual bool TakeChangedController(int32_t number, float& value) const noexcept;
    virtual int32_t LastController() const noexcept { return lastController; }
    virtual void SetModulation(float) noexcept {}
    virtual void SetVolume(float) noexcept {}
    virtual void SetPan(float) noexcept {}
    virtual void SetChannelPressure(float) noexcept {}
    virtual void SetPolyPressure(int32_t, float) noexcept {}
    virtual void SetExpression(float) noexcept {}
    // Expands `count` values in place: value k goes to k*stride .. k*stride + copies - 1.
    virtual void SpreadToLanes(float* buffer, int32_t stride, int32_t copies, int32_t count) noexcept;
    // Folds frames in place: output f = sum of the first `lanes` values at f*stride; answers the
    // position after the last output.
    virtual float* SumLanes(float* buffer, int32_t stride, int32_t lanes, int32_t frames) noexcept;
    // Copies source frames 0, K, 2K... (K the control block) of `width` floats densely.
    virtual void PickControlFrames(const float* source, float* destination, int32_t width,
                                   int32_t frames) noexcept;

    InstrumentEngine* engine;
    uint8_t voiceBusy[kVoiceBusyFlags] = {};
    int32_t lastController = 0;
    int32_t controllerRaw[kControllerSlots] = {};
    float controllerValue[kControllerSlots] = {};
};

} // namespace mizar::plugins
