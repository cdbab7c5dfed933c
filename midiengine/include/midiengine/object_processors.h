#pragma once
// Per-type processors of the environment objects and the small routines they share. Real-time
// thread. A processor never changes the event it is given: it forwards a local copy, so the
// caller (a play track, the input drain, a loop over several cables) sees the event unchanged.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midiengine/engine_clock.h"

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi {

// Object fields every processor reads.
constexpr uint32_t kObjFlags = 138, kObjChannelField = 142, kObjPortField = 143;
constexpr uint8_t kObjGuard = 0x20;      // set while the object forwards to its own cables
constexpr uint8_t kObjStoredList = 0x40; // a stored message list follows the fixed part

// Installs every processor of this file in the ObjectProcessTable.
void InstallObjectProcessors();

// The port half of SendToPortAndCables: through the engine's default port object.
void SendToObjectPort(const uint8_t* event, uint8_t* object);
// Cables by index: how many the object has, and where cable n leads (0 unconnected, -1 none).
int ObjectCableCount(const uint8_t* object);
int32_t ObjectCableDestination(const uint8_t* object, int cable);
// Cable n of the object (-1 all), under the object's guard; false when the guard was set.
bool ForwardGuarded(const uint8_t* event, uint8_t* object, int cable);
// The environment object of the engine song with this number, or null.
uint8_t* EngineObjectNumber(int32_t number);
// The number of the object being handed an event through a cable (0 none).
int32_t CurrentDestination();
void SetCurrentDestination(int32_t number);

// seed × 16807 in 31 bits, from 1 at start; a low half of 0x8000 answers 0.
uint32_t EngineRandomNext();
// 0 to n with n only for the top value of 15 bits.
int EngineRandomUpTo(int n);
void SetEngineRandomSeed(uint32_t seed); // test support

// The curve routine behind bent ramps (delta, x and length in ticks, bend, shape); the audio
// files install theirs.
using RampCurve = double (*)(double delta, double x, double length, double bend, int shape);
void SetRampCurve(RampCurve curve);
// A ramp's value at a position (curve 0: straight), clamped to maximum and then minimum.
int32_t InterpolateAtPosition(SongPosition position, int32_t start, int32_t length, int32_t start_value,
                              int32_t delta, int32_t minimum, int32_t maximum, int curve);

// The number of an engine-song object from its record (0 when it is not in the table).
int32_t EngineObjectNumberOf(const uint8_t* object);

// Automation capture: while the automation writer's learn target is an object, that object's
// processor asks before it stores a value; a captured event is noted for the writer instead.
struct AutomationCaptureState {
    std::atomic<const uint8_t*> learn_target{nullptr};
    std::atomic<int32_t> learn_parameter{-1}; // the strip parameter the mixer marked (-1 none)
    int16_t filter_status = -1;               // -1: any
    int16_t filter_number = -1;               // -1: any controller
    bool recorder_mark = false; // the record being played carries the automation recorder's mark
    // The last event noted for the writer, published by the engine under the sequence count `noted`
    // (odd while the fields change): the object's record and status | number << 8 | value << 16.
    std::atomic<const uint8_t*> noted_object{nullptr};
    std::atomic<uint32_t> noted_unit{0};
    std::atomic<uint32_t> noted{0};
};
AutomationCaptureState& AutomationCapture();
bool IsAutomationCapture(const uint8_t* object, const uint8_t* event);
// The last event the capture noted for the writer (GUI): false while none was noted or while the
// engine notes the next one. `count` grows by one with every event noted.
struct NotedCapture {
    const uint8_t* object = nullptr;
    uint8_t status = 0, number = 0, value = 0;
    uint32_t count = 0;
};
bool ReadNotedCapture(NotedCapture* out);
// The mixer marks the control a hand holds on an object that writes automation: the object's
// record becomes the learn target and `parameter` (the event's first data byte) the parameter.
void SetAutomationLearnTarget(const uint8_t* object, int32_t parameter);
// Lets go of the learn target when it is `object` (null: whichever it is).
void ClearAutomationLearnTarget(const uint8_t* object);

// What the Audio Object asks of the audio mixer and engine; the mixer installs these. Without
// them every channel lookup fails and the object drops its events.
struct PluginMidiRecord {
    uint32_t zero = 0;
    int32_t sample_time = int32_t(0x80000000); // 0x80000000 as soon as possible, 0x80000001 no clock
    int32_t end_time = 0;                      // the note's end, 0 none
    uint8_t status = 0, data1 = 0, data2 = 0;
    int32_t tuning_cents = 0;
    bool late = false;
};
struct AudioStripValues {
    int volume = 0, pan = 64;
    bool mute = false, solo = false;
};
struct AudioObjectHooks {
    uint8_t* (*channel_record)(const uint8_t* object) = nullptr; // null: no such channel
    bool (*is_instrument)(const uint8_t* object) = nullptr;
    int32_t (*channel_index)(const uint8_t* object) = nullptr;
    // Applies a controller or mixer automation event to the channel's strip; the change bits.
    uint32_t (*strip_input)(uint8_t* object, const uint8_t* event, uint8_t* record) = nullptr;
    bool (*strip_values)(const uint8_t* record, AudioStripValues* out) = nullptr;
    // Hands the record to the instrument plug-in of the object's channel.
    void (*plugin_event)(const uint8_t* object, int32_t channel_index,
                         const PluginMidiRecord& record) = nullptr;
    int32_t (*current_channel)() = nullptr; // -1 outside the engine's plug-in processing
    // Whether the audio engine works on that channel now, seen from the caller's thread; when
    // set, it answers in place of current_channel.
    bool (*processing_channel)(int32_t channel) = nullptr;
    int32_t (*strip_change_depth)() = nullptr; // raised while the mixer sends a strip change
    int32_t (*learn_parameter)() = nullptr;    // the strip parameter marked for learning
    // Sample times count from the audio start; the clock's own position in the same count.
    int32_t (*sample_time)(SongPosition position) = nullptr; // 0x80000001 without a clock
    int32_t (*sample_now)() = nullptr;                       // null: 0
    int32_t (*latency_samples)() = nullptr;
    bool (*bounce_running)() = nullptr;
    int32_t tuning_cents = 0;
};
AudioObjectHooks& AudioObjectServices();

// Where the Physical Input sends what comes from an input while remote assignment is on.
struct RemoteAssignmentHooks {
    std::atomic<bool> on{true};
    void (*check)(const uint8_t* event, int mode) = nullptr;
};
RemoteAssignmentHooks& RemoteAssignment();

// The processor reset: ResetPlayback raises it; the Voice Limiter and the Arpeggio clear their
// held notes once after each raise, told by their reset marker byte (a generation, never 0).
void RaiseProcessorReset();
uint8_t ProcessorResetGeneration();
// True (and the marker brought up to date) when the object has not yet seen the last reset.
bool TakeProcessorReset(uint8_t& marker);

// Processors of the table (InstrumentObjectProcess and SendToPortAndCables: routing.h).
void ChannelSplitterProcess(const uint8_t* event, uint8_t* object);
void KeyboardProcess(const uint8_t* event, uint8_t* object);
void MonitorProcess(const uint8_t* event, uint8_t* object);
void DelayLineProcess(const uint8_t* event, uint8_t* object);
void VoiceLimiterProcess(const uint8_t* event, uint8_t* object);
void ChordMemorizerProcess(const uint8_t* event, uint8_t* object);
void ArpeggioProcess(const uint8_t* event, uint8_t* object);
void TransformerProcess(const uint8_t* event, uint8_t* object);
void FaderProcess(const uint8_t* event, uint8_t* object);
void MultiInstrumentProcess(const uint8_t* event, uint8_t* object);
void GmMixerProcess(const uint8_t* event, uint8_t* object);
void MappedInstrumentProcess(const uint8_t* event, uint8_t* object);
void AliasProcess(const uint8_t* event, uint8_t* object);
// A macro hands events to its first inner object; its hidden router hands them back out.
void MacroProcess(const uint8_t* event, uint8_t* object);
void RouterProcess(const uint8_t* event, uint8_t* object);
void InternalProcess(const uint8_t* event, uint8_t* object);
void WaveplayerProcess(const uint8_t* event, uint8_t* object);
void AudioObjectProcess(const uint8_t* event, uint8_t* object);

// Touch Tracks start positions: 1 the nearest sixteenth, 2 the next quarter and 3 the next bar
// strictly after P minus a sixteenth; other values keep P.
SongPosition QuantizeTouchStart(SongPosition p, int quantization);

// Stores a tempo as the song's, sets the engine's time base from it and holds the tempo for 2 s.
void StoreSongTempo(TempoValue tempo, song::SongArena* song);
std::atomic<uint32_t>& TempoDisplayRedraw();

// Sends the stored messages of this bank (units positioned from (150 + bank) << 16 on, up to that
// | 0xFFFF); false when the object carries no list or an empty one.
bool SendCustomBankMessages(const uint8_t* event, uint8_t* object, int bank);

// One message a Multi Instr. bank format sends for a bank select: the status (without channel),
// the first data byte (unit byte 5) and the second (unit byte 4; a program change's value).
struct BankMessage {
    uint8_t status = 0, first = 0, second = 0;
};
// The messages of bank `bank` (0-127) in format 1-15; 0 for format 0, -1 (the object's own list)
// and formats outside the table.
int BankSelectMessages(int format, int bank, BankMessage out[3]);
// For two controller units (the second with status 0xB0): the bank 0-62 whose messages in this
// format are a first message with the first unit's data bytes and then the second unit, or the
// first message alone; -1 when none is. The units' selection bits are not compared.
int BankFromSelectPair(int format, const uint8_t* pair);
// The messages a bank select to `bank` makes, handed to `sink` instead of a port: a channel
// message as status (with `channel`) and its two data bytes, a SysEx as its bytes from 0xF0 to
// 0xF7. Format -1 takes the object's stored list (false when it has none, or an empty one), 1-15
// the fixed formats; others make nothing.
using BankMessageSink = void (*)(void* context, const uint8_t* bytes, size_t count);
bool CollectBankMessages(int format, const uint8_t* object, int channel, int bank, BankMessageSink sink,
                         void* context);

// Sends the fader's stored message list with the value written in (its bytes come back after).
void SendFaderSysex(uint8_t* fader, int value);
// An incoming SysEx equal to the stored message but for its value bytes: takes the value.
bool MatchFaderSysex(const uint8_t* event, uint8_t* fader);
// Recomputes the checksum byte (the message's last data byte) in place; true when it changed.
bool SysexChecksum(uint8_t* message, uint8_t* end, int type);

// What faders ask of the GUI side; the main thread takes and clears them after its message pass.
struct FaderGuiRequests {
    std::atomic<int> screenset{0}; // 1-99, 0 none
    std::atomic<bool> stop_playback{false};
};
FaderGuiRequests& FaderRequests();

// One condition and one operation of a transformer block (18 bytes: condition, operation, then
// condition A and B and operation A and B as i32); the transformer may be null.
bool TransformCondition(int32_t value, const uint8_t* block, const uint8_t* transformer);
int32_t TransformOperation(const uint8_t* event, const uint8_t* transformer, int32_t value,
                           const uint8_t* block, int32_t lo, int32_t hi);
// The value a source selector feeds an operation: 2 the channel, 3 the first data byte, any
// other the second.
inline int TransformSourceValue(uint8_t selector, int channel, int d1, int d2) {
    return selector == 2 ? channel : selector == 3 ? d1 : d2;
}
// The position block's operation (at +142 of a transformer or transform set) applied to an
// event's position; Quantize and Qua&Min answer the event's word as it is.
SongPosition TransformPosition(const uint8_t* event, const uint8_t* set);

} // namespace mizar::midi
