#pragma once
// The base of every built-in effect and instrument: identity, numbered parameters, the block entry
// with deferred parameter changes, de-click fades and the output gain ramp, and the settings chunk.
//
// Threads. PluginProcessBlock, the flush of parameter changes and the gain stage run on the audio
// thread. Parameter changes may come from the GUI thread (panel, settings) or from the host: they
// only store steps and raise atomic counters; the kernel sees them when the next block flushes them
// on the audio thread, so push operations always run there.
#include "plugins/framework/channel_buffer.h"
#include "plugins/framework/host.h"
#include "plugins/framework/parameter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mizar::widgets {
struct PanelInputEvent;
}

namespace mizar::plugins {

// One MIDI event of a block, as the host hands it to an instrument; a list runs through `next`.
struct PluginMidiEvent {
    const PluginMidiEvent* next = nullptr;
    int32_t time = 0;   // sample position on the song's sample clock
    int32_t length = 0; // note length in samples for a note-on that carries one, else 0
    uint32_t reserved = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int8_t detune = 0; // cents
};

// Identity flag bits.
constexpr uint32_t kFlagTakesMidi = 0x100;
constexpr uint32_t kFlagPathDot = 0x20000;

// State word bits.
constexpr uint32_t kStateFrontEndRedraw = 1u << 0;
constexpr uint32_t kStateHostSetting = 1u << 24;
constexpr uint32_t kStateNoHostNotice = 1u << 25;

// Gain states of the output stage.
enum GainState : int32_t {
    kGainSteady = 0,
    kGainFadeOut = 1,
    kGainSilent = 2,
    kGainFadeIn = 3,
    kGainJump = 4
};

// Answers of PluginInitialize besides the build operation's own.
constexpr int kInitBuildThrew = 1;
constexpr int kInitAlreadyDone = -1003;
// Unsupported channel layouts.
constexpr int kErrLayoutInputs = -1001;
constexpr int kErrLayoutOutputs = -1002;

class BuiltinPluginRoot {
public:
    BuiltinPluginRoot();
    virtual ~BuiltinPluginRoot();
    BuiltinPluginRoot(const BuiltinPluginRoot&) = delete;
    BuiltinPluginRoot& operator=(const BuiltinPluginRoot&) = delete;

    float sample_rate = 44100.0f;
    float tempo = 120.0f;
    int32_t process_result = 0;
    int32_t block_position = 0;
    int32_t block_size = 4096;
    int32_t open_value = 0;
    char long_name[32] = "Not initialized";
    char short_name[16] = "no init!";
    int32_t id = 0;
    int32_t version = 0;
    uint32_t identity_flags = 0;
    int32_t spare_word_1 = 0;
    int32_t spare_word_2 = 0;
    const char* category = nullptr;
    PluginHostCallback* host = nullptr;
    std::vector<std::unique_ptr<PluginParameter>> parameters; // entry 0 is always null

    // Raised by parameter changes on any thread, consumed by the panel, the host and the audio thread.
    std::atomic<bool> panel_refresh{false};
    std::atomic<int32_t> unflushed_changes{1}; // 1 so that the first block pushes every parameter
    std::unique_ptr<class ValueList> factory_defaults;
    std::atomic<bool> declick_request{false};
    std::atomic<bool> host_poll{true};
    std::atomic<int32_t> last_changed{-1};
    std::atomic<uint32_t> state_word{0};
};

class BuiltinPlugin : public BuiltinPluginRoot {
public:
    BuiltinPlugin();
    ~BuiltinPlugin() override;

    // Front-ends hand every current parameter value (0) or one (index) to their kernel. Audio thread.
    virtual void PushParameters(int32_t which);
    virtual void PushParameter(int32_t index);
    virtual int32_t SetLastChangedParameter(int32_t index);
    virtual int32_t ProcessResult() const { return process_result; }
    virtual void SetBlockPosition(int32_t samples);
    virtual int32_t SideChainChannelCount() const { return 0; }
    virtual void SetSampleRate(float rate);
    virtual void SetTempo(float bpm) { tempo = bpm; }
    // Instruments override it; called on the audio thread before the block that holds the event.
    virtual void MidiEvent(const PluginMidiEvent& event);
    virtual int32_t OpenPanel(void* host_window, int32_t word);
    virtual bool ClosePanel() { return false; }
    virtual bool PanelRect(int32_t rect[4]);
    virtual bool PanelQuery(int32_t) { return false; }
    virtual bool DeliverPanelMessage(const widgets::PanelInputEvent*) { return false; }
    virtual void SetBlockSize(int32_t frames);
    virtual void SetOpenValue(int32_t value) { open_value = value; }
    // The parameter for 1 <= index < count, else null.
    virtual PluginParameter* GetParameter(int32_t index) const;
    // Array entries, entry 0 included; 0 before the array exists.
    virtual int32_t ParameterCount() const { return int32_t(parameters.size()); }
    virtual void AddParameter(PluginParameter* parameter);
    virtual PluginParameter* LastParameter() const;
    virtual void RequestDeclick() { declick_request.store(true, std::memory_order_release); }
    virtual void CancelDeclick() { declick_request.store(false, std::memory_order_release); }
    virtual void CountChange() { unflushed_changes.fetch_add(1, std::memory_order_acq_rel); }
    // A numbered parameter took a change that the next flush pushes (any thread, before the change
    // is counted); front-ends that push only what changed remember the number here.
    virtual void NoteParameterChange(int32_t) {}
    virtual int32_t Latency() const { return 0; }
    // The front-end runs its kernel over the current block; fade_out is 1 for a block that fades out.
    virtual void Process(int fade_out) = 0;
    // Creates the kernel and the parameters; 0 on success.
    virtual int BuildParametersAndKernel() = 0;
    virtual bool Reset(int32_t ignored);
    virtual bool SupportsChannelLayout(int32_t, int32_t) const { return false; }
    virtual void ResetParameters(int32_t index);
    virtual const char* EntryName(int32_t) const { return ""; }
    // Writes the settings chunk into `buffer` (null: only the size); answers its size, 0 when
    // chunks are off.
    virtual uint32_t GetSettingsChunk(uint8_t* buffer);
    // Applies a chunk of `held` bytes; false (nothing changed) for a damaged or foreign chunk.
    virtual bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2);
    virtual void ApplyOutputGain(int32_t channels, ChannelBufferRecord* outputs);
    virtual void SetChannelCounts(int32_t inputs, int32_t outputs);
    virtual void GetChannelCounts(int32_t& inputs, int32_t& outputs) const;
    virtual bool SetFactoryDefaults(ValueList* list);

    // Block state.
    std::atomic<bool> processing{false};
    int32_t input_channels = 1;
    int32_t output_channels = 1;
    ChannelBufferRecord* block_inputs = nullptr;
    ChannelBufferRecord* block_outputs = nullptr;
    bool initialised = false;
    int32_t gain_state = kGainJump;
    // Instrument front-ends keep their volume in A as 10^(dB/20); engines a level factor in B.
    // Whoever writes one sets gainStageActive; nothing clears it.
    std::atomic<float> outputGainA{1.0f};
    std::atomic<float> outputGainB{1.0f};
    float applied_gain = 1.0f;
    std::atomic<bool> gainStageActive{false};

    // An immediate (not deferred) parameter changed since the last flush: the next flush pushes
    // every parameter, also when it is a de-click flush that would otherwise push only deferred ones.
    std::atomic<bool> immediate_pending{false};
};

// Identity. Names are cut to 31 and 15 characters.
void PluginSetIdentity(BuiltinPlugin& p, const char* long_name, const char* short_name, int32_t id,
                       int32_t version, uint32_t flags, int32_t spare1, int32_t spare2, const char* category);
const char* PluginGetLongName(const BuiltinPlugin& p);
const char* PluginGetShortName(const BuiltinPlugin& p);
int32_t PluginGetId(const BuiltinPlugin& p);
int32_t PluginGetVersion(const BuiltinPlugin& p);
const char* PluginGetCategory(const BuiltinPlugin& p);
int32_t PluginGetSpareWord(const BuiltinPlugin& p);
int PluginFlagBit1(const BuiltinPlugin& p);
int PluginFlagBit2(const BuiltinPlugin& p);
int PluginFlagBit3(const BuiltinPlugin& p);
int PluginFlagBit4(const BuiltinPlugin& p);
int PluginFlagBit5(const BuiltinPlugin& p);
int PluginFlagBit6(const BuiltinPlugin& p);
int PluginFlagBit7(const BuiltinPlugin& p);
int PluginIsInstrument(const BuiltinPlugin& p);
int PluginFlagBit17(const BuiltinPlugin& p);
int32_t PluginChannelModeCode(const BuiltinPlugin& p);
// 0x7fffffff once after a change (or creation), else 0; clears the flag.
int32_t PluginTakeHostPoll(BuiltinPlugin& p);
// The host wrapper's answer to selectors 516..534 from the identity; -1 for every other selector
// (the wrapper's default handler takes those). Selector 533 answers the category text's address.
intptr_t PluginHostSelector(BuiltinPlugin& p, int32_t selector);

// Host binding.
void PluginSetHost(BuiltinPlugin& p, PluginHostCallback* host);
void PluginNotifyHost(BuiltinPlugin& p, int32_t index, int32_t kind);

// Parameters by index; indexes without parameter read as 0 or an empty text and write nothing.
void PluginNumberParameters(BuiltinPlugin& p);
uint32_t PluginParameterFlagsOf(const BuiltinPlugin& p, int32_t index);
void PluginParameterName(const BuiltinPlugin& p, int32_t index, char* buffer, int size);
int PluginParameterValueText(const BuiltinPlugin& p, int32_t index, char* buffer, int size, int32_t step);
int PluginParameterUnit(const BuiltinPlugin& p, int32_t index, char* buffer, int size);
int32_t PluginParameterStepCount(const BuiltinPlugin& p, int32_t index);
void PluginSetParameterStep(BuiltinPlugin& p, int32_t index, int32_t step, int source);
int32_t PluginGetParameterStep(const BuiltinPlugin& p, int32_t index);
int32_t PluginParameterDefaultStep(const BuiltinPlugin& p, int32_t index);
bool PluginApplySettingsChunk(BuiltinPlugin& p, const uint8_t* chunk, size_t held, int32_t word1,
                              int32_t word2);

// Lifecycle and processing.
// Sets the floating-point environment the kernels were tuned on: exceptions masked, round to
// nearest, flush-to-zero off.
void PluginSetFloatingPointControl();
int PluginInitialize(BuiltinPlugin& p);
// The audio thread's block entry. Never allocates.
void PluginProcessBlock(BuiltinPlugin& p, ChannelBufferRecord* inputs, ChannelBufferRecord* outputs);
void PluginFlushParameterChanges(BuiltinPlugin& p);

} // namespace mizar::plugins
