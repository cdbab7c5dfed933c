#pragma once
// The plug-in object that presents one plug-in of the built-in library to the engine: identity,
// parameters and their texts, settings chunks, the editor, processing through the library's
// channel buffer records (a stereo-only effect on a mono channel runs as two in, two out),
// instruments' MIDI through the plug-in MIDI queue, and the plug-in's own parameter changes
// passed on to host automation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer/plugins/midi_queue.h"
#include "audio/mixer/plugins/plug_base.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/host.h"

namespace mizar::audio::hosting {

constexpr int32_t kErrEditorOpen = -10108;
constexpr int32_t kErrEditorOpenKind3 = -10109;
constexpr int32_t kInitCancelled = -9999;

// Host automation of a plug-in's own changes: (user word, parameter index, kind 0..4).
using PlugAutomationRoutine = void (*)(void* user, int32_t index, int32_t kind);

class BuiltinPluginWrapper : public PlugBase {
public:
    // Takes ownership of `plugin` (may be null: the wrapper then opens with -108).
    BuiltinPluginWrapper(int32_t library_index, plugins::BuiltinPlugin* plugin);
    ~BuiltinPluginWrapper() override;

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
    // *data gets the wrapper's copy of the chunk (valid until the next call); null data: size only.
    int32_t GetChunk(void** data) override;
    int32_t SetChunk(const void* data, int32_t size) override;
    int32_t OpenEditor(void* window, int32_t argument) override;
    int32_t CloseEditor() override;
    int32_t EditorMessage(void* event) override; // the editor's input event
    void EditorRect(void* rect) override;        // four int32 words: left, top, right, bottom
    void EditorResize(void* message) override;   // an int32 message word
    PluginInterface* SetOwner(void* routine, void* user) override; // the automation callback

    // Block thread.
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames,
                 void* event_context, int32_t lane) noexcept override;
    int32_t Flush() override; // hands queued MIDI over at time 0, then resets the plug-in
    int32_t OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) override;
    float InputGain() override { return 1.0f; }
    int32_t SetChannelCounts(int16_t inputs, int16_t outputs) override;
    void RoutingChanged(int32_t tempo) override; // the tempo word, beats per minute x 1000
    int32_t StatusWord() override;
    // The engine's per-call list: offsets into the coming Process call.
    void QueueEvents(const void* list, int32_t count, int32_t) override;
    // GUI thread, the graph held: the plug-in takes the rate and is reset and pushed whole at
    // its next block.
    int32_t SetSampleRate(int32_t rate) override;
    void SendMidiEvents(const HostMidiEvent* first);

    plugins::BuiltinPlugin* Plugin() const { return plugin_.get(); }
    int32_t libraryIndex = 0;
    int32_t monoAsStereo = 0;
    void* editorWindow = nullptr;
    plugins::ChannelBufferRecord inputRecords[5];
    plugins::ChannelBufferRecord outputRecords[2];

private:
    class Callback : public plugins::PluginHostCallback {
    public:
        explicit Callback(BuiltinPluginWrapper& w) : w_(w) {}
        void ParameterNotice(int32_t index, int32_t kind) override;
        plugins::HostTimeInfo HostGetTimeInfo(int32_t block_start, int32_t block_length) override;

    private:
        BuiltinPluginWrapper& w_;
    };
    void Deliver(MidiEventBlock* block, int32_t base) noexcept;

    Callback hostCallback{*this};
    std::unique_ptr<plugins::BuiltinPlugin> plugin_;
    std::unique_ptr<unsigned char[]> queue_memory_;
    PluginMidiQueue* midiQueue = nullptr;
    PlugAutomationRoutine automationRoutine = nullptr;
    void* automationUser = nullptr;
    std::atomic<int32_t> hostSetIndex{0};
    float spare_ = 0.0f;
    std::vector<float> silence_, scratch_; // stand-ins for missing buffers, sized by OpenPlugin
    std::vector<uint8_t> chunk_;
    int32_t sample_rate_ = 44100;
    int32_t next_position_ = 0;
    bool relative_pending_ = false; // QueueEvents timed events against next_position_
};

// The built-in group of the engine's registry: a wrapper for library index n.
PluginInterface* BuiltinPluginCreate(int32_t index);

} // namespace mizar::audio::hosting
