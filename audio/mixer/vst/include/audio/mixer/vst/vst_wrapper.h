#pragma once
// The plug-in object that runs one VST 2 plug-in in a channel's insert chain: integer parameter
// steps over the plug-in's 0..1 floats, the host's blocks cut to the plug-in's block size, an
// instrument's MIDI as event lists, the host's own state chunk ('NvEf'), and program and bank
// files ('CcnK') in either byte order handed to it as settings.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer/plugins/builtin_wrapper.h"
#include "audio/mixer/plugins/midi_queue.h"
#include "audio/mixer/plugins/plug_base.h"
#include "audio/mixer/vst/vst_plugins.h"

namespace mizar::audio::hosting {

constexpr int32_t kVstMaxOutputs = 32;
constexpr int16_t kChunkKindProgram = 3;
constexpr int16_t kChunkKindValues = 4;
constexpr int16_t kChunkKindBank = 5;

// The alerts of Open, shown through the program's alert box; tests install their own.
using VstAlertFn = void (*)(const char* text);
void VstSetAlertHandler(VstAlertFn fn);

class VstPluginWrapper : public PlugBase {
public:
    explicit VstPluginWrapper(std::unique_ptr<VstPluginRecord> record);
    ~VstPluginWrapper() override;

    int32_t PluginName(int16_t length, char* buffer) override;
    intptr_t CanDoValue(int32_t selector) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t CurrentProgram() override;
    int32_t SetProgram(int32_t n) override;
    // *data gets the wrapper's copy (valid until the next call); null data: the size only.
    int32_t GetChunk(void** data) override;
    int32_t SetChunk(const void* data, int32_t size) override;
    int32_t OpenEditor(void* window, int32_t argument) override; // window: the X11 window id
    int32_t CloseEditor() override;
    int32_t EditorMessage(void* event) override; // int32 words: kind, ..., index, value
    void EditorRect(void* rect) override;
    PluginInterface* SetOwner(void* routine, void* user) override; // the automation callback

    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames,
                 void* event_context, int32_t lane) noexcept override;
    int32_t Flush() override;
    int32_t OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) override;
    int32_t ClosePlugin() override;
    // An open plug-in is switched off, given the rate and switched on again, as hosts do.
    int32_t SetSampleRate(int32_t rate) override;
    float InputGain() override { return 1.0f; }
    void Idle() override;
    void QueueEvents(const void* list, int32_t count, int32_t) override;
    void SendMidiEvents(const HostMidiEvent* first);

    // Reads a program or bank file image; 1 when it was taken.
    int32_t ImportPresetFile(uint8_t* buffer, int32_t size, int32_t depth);
    int32_t ParameterCountUsed() const;
    VstPluginRecord* Record() const { return record_.get(); }

    int32_t isOpen = 0;
    int32_t editorOpen = 0;
    int32_t pluginInputs = 0, pluginOutputs = 0;
    int32_t useReplacing = 0;
    int32_t blockSize = 0;
    int32_t hostSetIndex = -1;
    void* editorWindow = nullptr;
    uint32_t stereoOutputMask = 3;

private:
    static void AutomationRelay(VstPluginRecord* record, int32_t index, float value, void* user);
    static void IdleRelay(void* user);
    bool ProgramChunks() const;
    int32_t Programs() const;

    std::unique_ptr<VstPluginRecord> record_;
    PlugAutomationRoutine automationRoutine = nullptr;
    void* automationUser = nullptr;
    std::unique_ptr<unsigned char[]> queue_memory_;
    PluginMidiQueue* midiQueue = nullptr;
    std::vector<float> scratch_;
    std::vector<uint8_t> chunk_;
    int32_t next_position_ = 0;
    bool relative_pending_ = false;
};

// The VST group of the engine's registry: entry n of the scanned list, opened, or null.
PluginInterface* VstPluginCreate(int32_t n);
// Installs the VST and DirectX groups in the engine's registry.
void VstRegistryInstall();
// The number of open instances of the single-instance plug-in (tests).
int32_t VstSingleInstanceCount();

} // namespace mizar::audio::hosting
