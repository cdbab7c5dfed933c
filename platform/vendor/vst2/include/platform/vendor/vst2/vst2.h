/*
 * Fixes the memory layout and the numbers that a host and a plug-in library must share. The host
 * passes its callback to the library's entry and receives an effect record; from then on it sends
 * opcodes through the record's dispatcher and calls the audio and parameter functions directly.
 * The plug-in talks back through the callback with the separate set of host opcodes. Both sides
 * are compiled apart, so the checks at the end stop the build when a record changes its size or a
 * tested field moves.
 */
#pragma once
// The VST 2 plug-in interface, our own rendering of its binary layout for 64-bit Linux: the effect
// record a plug-in library returns from its entry, the dispatcher and host callback opcodes the
// host uses, and the records passed through them (events, time information, pin and parameter
// properties). Pointer-sized values are intptr_t; field order and widths are the ABI.
#include <cstddef>
#include <cstdint>

extern "C" {

struct VstEffect;

// One signature carries every request: the opcode decides which of index, value, ptr and opt have
// a meaning and what the result stands for.
typedef intptr_t (*VstHostCallbackFn)(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                      void* ptr, float opt);
typedef intptr_t (*VstDispatcherFn)(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
// The inputs and outputs are arrays of channel pointers, as many as numInputs and numOutputs say,
// each to a run of `frames` samples.
typedef void (*VstProcessFn)(VstEffect* effect, float** inputs, float** outputs, int32_t frames);
typedef void (*VstProcessDoubleFn)(VstEffect* effect, double** inputs, double** outputs, int32_t frames);
typedef void (*VstSetParameterFn)(VstEffect* effect, int32_t index, float value);
typedef float (*VstGetParameterFn)(VstEffect* effect, int32_t index);
// The library's entry ("VSTPluginMain", older libraries "main").
typedef VstEffect* (*VstEntryFn)(VstHostCallbackFn host);

// The layout relies on natural alignment: 4 bytes of padding follow magic and another 4 follow
// flags, so packing this record would move the fields behind them.
struct VstEffect {
    int32_t magic; // 'VstP'
    VstDispatcherFn dispatcher;
    VstProcessFn process; // accumulating into the outputs
    VstSetParameterFn setParameter;
    VstGetParameterFn getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1; // the host's: our record
    intptr_t resvd2;
    // The plug-in's latency in frames, for the host to compensate.
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // To be called only when flags has effFlagsCanReplacing; it overwrites the outputs instead of
    // adding to them.
    VstProcessFn processReplacing;
    // To be called only when flags has effFlagsCanDoubleReplacing.
    VstProcessDoubleFn processDoubleReplacing;
    // Brings the record from 136 to its full 192 bytes.
    char future[56];
};

// The editor's size, answered to effEditGetRect through a pointer to a pointer. The order is top,
// left, bottom, right: 0, 0, 300, 400 is an editor 400 wide and 300 high.
struct VstRect {
    int16_t top, left, bottom, right;
};

// The common form of all events. The type tells which record the pointer really leads to, so read
// it before casting to VstMidiEvent.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    // The event's place in frames from the start of the block it belongs to.
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// Shares its first four fields with VstEvent and has the same 32 bytes, which lets it travel
// through the VstEvent pointers of VstEvents.
struct VstMidiEvent {
    int32_t type; // 1
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1, reserved2;
};

struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    // For more than two events the record is allocated larger: the pointers start at byte 16, so
    // ten events need 16 + 10 x 8 = 96 bytes.
    VstEvent* events[2]; // numEvents pointers in fact
};

// The host's answer to audioMasterGetTime, returned as a pointer in the intptr_t result. Apart
// from the sample position and rate, a field counts only when its bit in flags is set.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

// The flags say which of the step and range fields are filled in; the others are not to be read.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

} // extern "C"

namespace vst2 {

// The parameter type accepts only four characters and their terminator, so a code of another
// length does not compile. The first character becomes the highest byte: "VstP" gives 0x56737450.
// The cast to uint8_t keeps a negative char from spreading its sign over the other bytes.
constexpr int32_t Code(const char (&c)[5]) {
    return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                   uint32_t(uint8_t(c[3])));
}
// Compare a returned record's magic with this before using its other fields.
constexpr int32_t kEffectMagic = Code("VstP");
// What a plug-in answers to effIdentify.
constexpr int32_t kIdentifyAnswer = Code("NvEf");

// Bits to be combined: a synth that can replace its outputs has at least 16 + 256 = 272.
enum EffectFlags : int32_t {
    effFlagsHasEditor = 1,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// Sent from host to plug-in. The numbers are part of the binary interface and have gaps, so new
// entries need their explicit value.
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effShellGetNextPlugin = 70,
};

// Sent from plug-in to host and numbered independently of EffectOpcode: 1 asks for the version
// here but closes the effect there.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum PinFlags : int32_t { kPinIsActive = 1, kPinIsStereo = 2, kPinUseSpeaker = 4 };
enum ParameterFlags : int32_t {
    kParameterIsSwitch = 1,
    kParameterUsesIntegerMinMax = 2,
    kParameterUsesFloatStep = 4,
    kParameterUsesIntStep = 8,
};
enum EventType : int32_t { kMidiType = 1, kSysExType = 6 };
enum PlugCategory : int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2, kPlugCategShell = 10 };
// The low three bits describe the transport; those from bit 8 up mark fields of VstTimeInfo as
// valid. Playing with a valid position and tempo is 2 + 512 + 1024 = 1538.
enum TimeInfoFlags : int32_t {
    kTransportChanged = 1,
    kTransportPlaying = 2,
    kTransportCycleActive = 4,
    kNanosValid = 1 << 8,
    kPpqPosValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarsValid = 1 << 11,
    kCyclePosValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
};

} // namespace vst2

static_assert(sizeof(VstEffect) == 192, "the 64-bit effect record");
// 60 bytes of fields and padding up to flags, then 4 more so that the pointer-sized field is
// aligned.
static_assert(offsetof(VstEffect, resvd1) == 64);
static_assert(offsetof(VstEffect, uniqueID) == 112);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(sizeof(VstTimeInfo) == 88);
// The count takes 4 bytes, its padding 4 and the reserved field 8.
static_assert(offsetof(VstEvents, events) == 16);
