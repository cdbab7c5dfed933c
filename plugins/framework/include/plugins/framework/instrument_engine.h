#pragma once
// The base of the built-in instruments' sound engines: an event queue filled by the front-end with
// the block's MIDI events, block processing in chunks of at most maxFrames split into pieces at the
// control-block boundary of each event, and note handling with five voice allocation modes, voice
// stealing with a delayed start, the sustain pedal, all-notes-off and pitch bend.
//
// Threads: the front-end queues events, sets parameters and processes on the audio thread, one
// after the other; nothing here locks or allocates after construction.
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/instrument_voice.h"

#include <array>
#include <cstdint>

namespace mizar::plugins {

constexpr int kEngineQueueCapacity = 128;
constexpr int kEngineMaxVoices = 96;
constexpr int kEngineKeys = 128;
constexpr int kEngineMaxOutputs = 8;
constexpr int32_t kEngineQueueEmptyTime = 0x7fffffff;
constexpr int kQueueFull = 2;

// A fixed ring of 128 events; an entry is queued while its filled flag is set.
class EngineEventQueue {
public:
    EngineEventQueue() { EventQueueClear(); }
    // 0, or 2 without storing when the ring is full.
    int EventQueuePush(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3, uint32_t time) noexcept;
    // 1 when empty; else copies the next entry out (and removes it when `remove`) and answers 0.
    int EventQueueTake(EngineEventEntry& out, bool remove) noexcept;
    int EventQueuePeekStatus(uint8_t& status) const noexcept;
    int32_t EventQueueNextTime() const noexcept;
    int EventQueueDrop() noexcept;
    void EventQueueClear() noexcept;
    bool Empty() const noexcept { return !entries_[read_].filled; }
    int Size() const noexcept;

private:
    EngineEventEntry entries_[kEngineQueueCapacity];
    int write_ = 0;
    int read_ = 0;
};

struct EngineVoiceSlot {
    int32_t key = -1;
    int32_t age = 0; // the largest age is the oldest voice
    bool active = false;
};

struct EngineKeyRecord {
    int32_t voiceMark = -1;
    int32_t held = 0;
    int32_t noteOnCount = 0;
    uint8_t velocity = 0;
};

enum AllocationMode : int32_t {
    kKeyMapped = 0,
    kPolyFree = 1,
    kPolyRetrigger = 2,
    kMonoRetrigger = 3,
    kMonoLegato = 4,
};

// The shared detune factors (16 values repeated six times) and the stretch offsets in cents by key.
extern const std::array<float, kEngineMaxVoices> kEngineDetuneFactors;
extern const std::array<float, kEngineKeys> kEngineStretchCents;

class InstrumentEngine : public DspAlgorithm, public AudioProcessor {
public:
    explicit InstrumentEngine(int32_t max_frames);
    ~InstrumentEngine() override;

    // Queues one event of the block; 0, or 2 when the queue is full and the event was lost. Releases
    // (note-offs, pedal up, all-notes-off) are never lost: they wait beside a full queue and follow
    // everything queued before them.
    int InstrumentEngineQueueEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune, int32_t time,
                                   int32_t unused = 0) noexcept;
    int InstrumentEngineReset() noexcept;
    int InstrumentEngineClear() noexcept;
    // slot: -1 for a note from the queue, else the status byte of a delayed start.
    void InstrumentEngineNoteOn(int32_t key, int32_t velocity, int32_t detune, int32_t time,
                                int32_t slot) noexcept;
    void InstrumentEngineNoteOff(int32_t key, int32_t velocity, int32_t detune, int32_t time,
                                 bool release_all) noexcept;

    virtual void SetPluginParameterNormalized(int32_t index, float value) noexcept;
    // Sets sample rate, control period, channel counts and the voice set; then resets.
    virtual int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) = 0;
    virtual void EngineSetParameter(int32_t id, float value) noexcept = 0;
    virtual int32_t EngineResetState() noexcept { return 0; }
    virtual void EngineEndBlock(ChannelBufferRecord*) noexcept {}
    virtual void EngineBeginBlock(int32_t, int32_t) noexcept {}
    virtual void InstrumentEngineTakeEvent() noexcept;
    virtual void KeyOutOfRangeOn(int32_t, int32_t) noexcept {}
    virtual void KeyOutOfRangeOff(int32_t, int32_t) noexcept {}

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    void ProcessorRender(int32_t channels, ChannelBufferRecord* outputs) noexcept override;

    EngineEventQueue eventQueue;
    int32_t voiceCount = 0; // at most 96
    int32_t lowKey = 21;
    const float* detuneTable = kEngineDetuneFactors.data(); // 96 entries
    const float* stretchTable = kEngineStretchCents.data(); // 128 entries
    int32_t polyphony = 1;
    int32_t allocationMode = kPolyFree;
    int32_t voicesPerNote = 0;
    float bendRangeUp = 2.0f;
    float bendRangeDown = 2.0f;
    float pitchOffsetA = 0.0f;
    float pitchOffsetB = 0.0f;
    float detuneAmount = 0.0f;
    float stretchLow = 0.0f;
    float stretchHigh = 0.0f;
    int32_t splitKey = 69;
    int32_t fadeBlocks = 8;
    int32_t lastScheduledTime = 0;
    InstrumentVoice* voiceSet = nullptr; // created, owned and deleted by the derived engine
    float* outputPointers[kEngineMaxOutputs] = {};
    bool sustainDown = false;
    bool passSustain = false;
    bool velocityAsController = false;
    bool releaseFromNoteOnVelocity = false;
    int32_t activeCount = 0;
    EngineVoiceSlot voiceSlots[kEngineMaxVoices];
    bool pendingStart[kEngineMaxVoices] = {};
    EngineKeyRecord keyRecords[kEngineKeys];
    EngineEventQueue scheduleQueue;

    // Events lost to a full queue or refused (key bytes above 127), counted, never silently.
    uint32_t droppedEvents = 0;

private:
    int32_t Voices() const noexcept {
        return voiceCount < 0 ? 0 : voiceCount > kEngineMaxVoices ? kEngineMaxVoices : voiceCount;
    }
    int32_t PlayablePolyphony() const noexcept;
    float PitchOffset(int32_t key, int32_t detune) const noexcept;
    float PitchFor(int32_t key, int32_t table_index, float offset) const noexcept;
    bool AnySlotActive(int32_t below) const noexcept;
    void AgeSlots(int32_t below) noexcept;
    // The oldest slot below `below` that `pick(slot)` accepts (largest age, lowest index), or -1.
    template <class Pick> int32_t OldestOf(int32_t below, Pick pick) const noexcept;
    void NoteOnKeyMapped(int32_t key, int32_t detune, float nv) noexcept;
    void NoteOnPoly(int32_t key, int32_t velocity, int32_t detune, int32_t time, int32_t slot, float nv,
                    int32_t legato, int32_t p) noexcept;
    void NoteOnMono(int32_t key, int32_t velocity, int32_t detune, int32_t time, int32_t slot, float nv,
                    int32_t legato) noexcept;
    void ReleaseSlot(int32_t i, float r) noexcept;
    void SustainPedal(int32_t value, int32_t detune, int32_t time) noexcept;
    void AllNotesOff(int32_t detune, int32_t time) noexcept;
    void RenderPiece(int32_t channels, int32_t cursor, int32_t stop) noexcept;

    // Releases that found the queue full: note-off counts per key, pedal up, all-notes-off.
    bool KeepRelease(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune, int32_t time) noexcept;
    void MoveOverflowIntoQueue() noexcept;
    void ApplyOverflowReleases() noexcept;
    uint8_t overflowNoteOffs_[kEngineKeys] = {};
    bool overflowPedalUp_ = false;
    bool overflowAllOff_ = false;
    bool overflowPending_ = false;
    int32_t overflowTime_ = 0;
};

} // namespace mizar::plugins
