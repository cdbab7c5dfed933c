#pragma once
// The sampler's settings in the preferences block: where each field is kept, the start-up
// repair of older blocks, and the rule by which an incoming MIDI event steps the instrument.
// The block is the saved copy; SamplerState::prefs is the working copy the sampler reads.
#include <cstddef>
#include <cstdint>

namespace mizar::sampler {

// Offsets in the preferences block (little-endian words).
constexpr size_t kPrefSamplerOptions = 12700;         // u16: the editor options and the storage bit
constexpr size_t kPrefSamplerReserved3 = 12702;       // u8: always 3
constexpr size_t kPrefSamplerSrConversion = 12703;    // u8: 0 "Normal", 1 "Best"
constexpr size_t kPrefSamplerReserved128 = 12704;     // u16: always 128
constexpr size_t kPrefSamplerReserved25 = 12706;      // u16: always 25
constexpr size_t kPrefSamplerViewMask = 12868;        // u32: the instrument editor's rows
constexpr size_t kPrefSamplerVelocityCurve = 12872;   // i8: -20..20
constexpr size_t kPrefSamplerSearchVolumes = 12875;   // u8: "Search samples on:"
constexpr size_t kPrefSamplerReadKeyMode = 13160;     // u8: "Read key note from"
constexpr size_t kPrefSamplerKeyNamePosition = 13161; // u8: 0 automatic, 1..30
constexpr size_t kPrefSamplerPreviousType = 13162;    // u8: status byte with channel 0
constexpr size_t kPrefSamplerPreviousValue = 13163;
constexpr size_t kPrefSamplerNextType = 13164;
constexpr size_t kPrefSamplerNextValue = 13165;

// Bits of the options word.
constexpr uint16_t kSamplerOptionMoveSelectedToTop = 0x0001;
constexpr uint16_t kSamplerOptionEndAsLength = 0x0002;
constexpr uint16_t kSamplerOptionFloatStorage = 0x0008;
constexpr uint16_t kSamplerOptionFilterUsed = 0x0010;
constexpr uint16_t kSamplerOptionSelectLastPlayed = 0x0020;
constexpr uint16_t kSamplerOptionAutoExchange = 0x0100;
constexpr uint16_t kSamplerOptionInitialised = 0x8000;
constexpr uint16_t kSamplerOptionsDefault = 0x8014;

constexpr uint32_t kSamplerViewMaskDefault = 0xFF1FDEF1u;  // the built-in preferences
constexpr uint32_t kSamplerViewMaskRepaired = 0xFC1FDEF1u; // a mask of 0 at start-up

// The start-up repair, in the block: a view mask of 0 and a block from before these settings
// (options bit 15 clear) get their values; then the working copy is read from the block.
void SamplerPrefsDefaults();
// The working copy from the block, and back into it (marking the preferences changed).
void SamplerPrefsRead();
void SamplerPrefsWrite();

// The change rule of "Sample storage": the working copy takes the block's storage bit and the
// preferences are marked changed; "32 Bit Float" shows what it costs; with samples in memory
// every open instrument's samples are reloaded in the new form (voices stopped first) and the
// memory used before and now is shown.
void SamplerStorageChanged();

// Publishes the working copy's instrument triggers to the event delivery (SamplerPrefsRead
// does it too).
void SamplerTriggersPublish();

// Whether an event (status with its channel cleared, two data bytes) matches a trigger of event
// type `type` and value `value`: status and first data byte equal, never a note-off, and a
// second data byte not 0 unless the event is a program change.
bool SamplerTriggerMatches(uint8_t type, uint8_t value, uint8_t status, uint8_t data1, uint8_t data2);
// -1 when the event steps to the previous instrument, 1 to the next, else 0 (the published
// triggers; callable from the event delivery).
int32_t SamplerTriggerStep(uint8_t status, uint8_t data1, uint8_t data2);

} // namespace mizar::sampler
