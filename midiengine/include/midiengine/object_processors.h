#pragma once
// Per-type processors of the environment objects and the small routines they share. Real-time
// thread. A processor never changes the event it is given: it forwards a local copy, so the
// caller (a play track, the input drain, a loop over several cables) sees the event unchanged.
#include <atomic>
#include <cstdint>

#include "midiengine/engine_clock.h"

namespace mizar::midi {

// Object fields every processor reads.
constexpr uint32_t kObjFlags = 138, kObjChannelField = 142, kObjPortField = 143;
constexpr uint8_t kObjGuard = 0x20;       // set while the object forwards to its own cables
constexpr uint8_t kObjStoredList = 0x40;  // a stored message list follows the fixed part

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

// A ramp's value at a position (curve 0: straight), clamped to maximum and then minimum.
int32_t InterpolateAtPosition(SongPosition position, int32_t start, int32_t length, int32_t start_value,
                              int32_t delta, int32_t minimum, int32_t maximum, int curve);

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

// Sends the stored messages of this bank (units positioned from (150 + bank) << 16 on, up to that
// | 0xFFFF); false when the object carries no list or an empty one.
bool SendCustomBankMessages(const uint8_t* event, uint8_t* object, int bank);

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
int32_t TransformOperation(const uint8_t* event, const uint8_t* transformer, int32_t value, const uint8_t* block,
                           int32_t lo, int32_t hi);

} // namespace mizar::midi
