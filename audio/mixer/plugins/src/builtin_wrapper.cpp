#include "audio/mixer/plugins/builtin_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/engine_song_time.h"
#include "audio/engine/plugin_host_services.h"
#include "plugins/framework/library.h"
#include "plugins/framework/parameter.h"

namespace mizar::audio::hosting {
namespace {

// Notice kinds of the library as host automation kinds; -1 drops the notice.
int32_t AutomationKind(int32_t kind) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
        return kind;
    case 6:
        return 3;
    case 7:
        return 4;
    default:
        return -1;
    }
}

} // namespace

BuiltinPluginWrapper::BuiltinPluginWrapper(int32_t library_index, plugins::BuiltinPlugin* plugin)
    : plugin_(plugin) {
    libraryIndex = library_index;
    id = uint32_t(plugins::PluginLibraryIdAt(library_index));
    creator = kCreatorBuiltin;
    parameterCount = 1;
    for (auto& r : inputRecords)
        r = {&spare_, 0, 1, 0, 5, 0};
    for (auto& r : outputRecords)
        r = {&spare_, 0, 1, 0, 5, 0};
    if (plugin_) {
        plugins::PluginSetHost(*plugin_, &hostCallback);
        if (CanDoValue(kCanDoInstrument) != 0) {
            takesMidi = 1;
            queue_memory_.reset(new (std::nothrow) unsigned char[sizeof(PluginMidiQueue)]);
            if (queue_memory_) midiQueue = PluginMidiQueueInit(queue_memory_.get());
        }
    }
    processed = true; // the first un-bypass resets the plug-in
}

BuiltinPluginWrapper::~BuiltinPluginWrapper() {
    if (midiQueue != nullptr) midiQueue->~PluginMidiQueue();
}

int32_t BuiltinPluginWrapper::PluginName(int16_t length, char* buffer) {
    if (!plugin_ || buffer == nullptr || length <= 0) return 0;
    const char* name = plugins::PluginGetLongName(*plugin_);
    // The long name where it fits whole, else the short one; a name as long as the buffer fills
    // it (the callers keep room for the terminator), so "PochKobold" keeps its tenth letter.
    if (size_t(length) < std::strlen(name)) name = plugins::PluginGetShortName(*plugin_);
    std::memset(buffer, 0, size_t(length));
    std::memcpy(buffer, name, std::min(std::strlen(name), size_t(length)));
    return 0;
}

intptr_t BuiltinPluginWrapper::CanDoValue(int32_t selector) {
    if (plugin_) {
        const intptr_t v = plugins::PluginHostSelector(*plugin_, selector);
        if (v >= 0) return v;
    }
    return PlugBase::CanDoValue(selector);
}

int32_t BuiltinPluginWrapper::AcceptsChannels(int16_t inputs, int16_t outputs) {
    if (!plugin_) return 0;
    if (takesMidi) {
        // An instrument takes no audio: (0, n) is put to it as one input, or as two inputs when one
        // input with two outputs is refused.
        if (inputs != 0) return 0;
        if (plugin_->SupportsChannelLayout(1, outputs)) return 1;
        return outputs == 2 && plugin_->SupportsChannelLayout(2, 2) ? 1 : 0;
    }
    if (plugin_->SupportsChannelLayout(inputs, outputs)) return 1;
    return inputs == 1 && outputs == 2 && plugin_->SupportsChannelLayout(2, 2) ? 1 : 0;
}

int32_t BuiltinPluginWrapper::ParameterName(int16_t index, int16_t length, char* buffer) {
    if (plugin_ && buffer != nullptr && length > 0)
        plugins::PluginParameterName(*plugin_, index, buffer, length);
    return 0;
}

int32_t BuiltinPluginWrapper::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    if (index <= 0) {
        PlugCopyText(buffer, length, value != 0 ? "bypassed" : "enabled");
        return 0;
    }
    if (!plugin_ || buffer == nullptr || length <= 0) return -1;
    return plugins::PluginParameterValueText(*plugin_, index, buffer, length, value);
}

int32_t BuiltinPluginWrapper::ParameterFlags(int16_t index) {
    return plugin_ ? int32_t(plugins::PluginParameterFlagsOf(*plugin_, index)) : 0;
}

int32_t BuiltinPluginWrapper::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    if (!plugin_ || buffer == nullptr || length <= 0) return 0;
    return plugins::PluginParameterUnit(*plugin_, index, buffer, length);
}

int32_t BuiltinPluginWrapper::ParameterSteps(int16_t index) {
    if (index <= 0) return 1;
    return plugin_ ? plugins::PluginParameterStepCount(*plugin_, index) : 0;
}

int32_t BuiltinPluginWrapper::GetParameter(int16_t index) {
    if (index <= 0) return PlugBase::GetParameter(0);
    return plugin_ ? plugins::PluginGetParameterStep(*plugin_, index) : 0;
}

int32_t BuiltinPluginWrapper::SetParameter(int16_t index, int32_t value) {
    if (index <= 0) return PlugBaseSetValue(value);
    if (!plugin_) return 0;
    // The plug-in's notice of this very change must not come back as automation.
    hostSetIndex.store(index, std::memory_order_relaxed);
    plugins::PluginSetParameterStep(*plugin_, index, value, 1);
    hostSetIndex.store(0, std::memory_order_relaxed);
    return 0;
}

int32_t BuiltinPluginWrapper::GetChunk(void** data) {
    if (!plugin_) return 0;
    const uint32_t size = plugin_->GetSettingsChunk(nullptr);
    if (data == nullptr || size == 0) return int32_t(size);
    chunk_.assign(size, 0);
    const uint32_t written = plugin_->GetSettingsChunk(chunk_.data());
    *data = chunk_.data();
    return int32_t(written);
}

int32_t BuiltinPluginWrapper::SetChunk(const void* data, int32_t size) {
    if (!plugin_ || data == nullptr || size <= 0) return -1;
    return plugins::PluginApplySettingsChunk(*plugin_, static_cast<const uint8_t*>(data), size_t(size), 0, 0)
               ? 0
               : -1;
}

int32_t BuiltinPluginWrapper::OpenEditor(void* window, int32_t argument) {
    if (!plugin_) return kErrEditorOpen;
    editorWindow = window;
    const int32_t r = plugin_->OpenPanel(window, argument);
    if (r == 1) return 0;
    plugin_->ClosePanel();
    editorWindow = nullptr;
    return r == 3 ? kErrEditorOpenKind3 : kErrEditorOpen;
}

int32_t BuiltinPluginWrapper::CloseEditor() {
    const bool closed = plugin_ && plugin_->ClosePanel();
    editorWindow = nullptr;
    return closed ? 0 : -1;
}

int32_t BuiltinPluginWrapper::EditorMessage(void* event) {
    if (plugin_) plugin_->DeliverPanelMessage(static_cast<const widgets::PanelInputEvent*>(event));
    return 0;
}

void BuiltinPluginWrapper::EditorRect(void* rect) {
    if (plugin_ && rect != nullptr) plugin_->PanelRect(static_cast<int32_t*>(rect));
}

void BuiltinPluginWrapper::EditorResize(void* message) {
    if (plugin_ && message != nullptr) plugin_->PanelQuery(*static_cast<const int32_t*>(message));
}

PluginInterface* BuiltinPluginWrapper::SetOwner(void* routine, void* user) {
    automationRoutine = reinterpret_cast<PlugAutomationRoutine>(routine);
    automationUser = user;
    hostSetIndex.store(0, std::memory_order_relaxed);
    return this;
}

void BuiltinPluginWrapper::Callback::ParameterNotice(int32_t index, int32_t kind) {
    if (w_.automationRoutine == nullptr || kind < 0 || kind > 7) return;
    const int32_t mapped = AutomationKind(kind);
    if (mapped < 0 || index == w_.hostSetIndex.load(std::memory_order_relaxed)) return;
    w_.automationRoutine(w_.automationUser, index, mapped);
}

plugins::HostTimeInfo BuiltinPluginWrapper::Callback::HostGetTimeInfo(int32_t block_start,
                                                                      int32_t block_length) {
    plugins::HostTimeInfo t;
    t.ticks_per_quarter = 192;
    if (!EngineSongPresent()) {
        // No song: 120 beats per minute in 4/4 from the block's own sample position.
        const double per_step =
            double(w_.sample_rate_ > 0 ? w_.sample_rate_ : kDefaultSampleRate) * 60.0 / 120.0 / 192.0;
        const double steps = double(block_start) / per_step;
        const double next = std::ceil(steps);
        t.tick_position = int32_t(next);
        t.tick_sample_offset = int32_t(std::lround((next - steps) * per_step));
        return t;
    }
    EngineTransport song;
    EngineTransportQuery(block_start, EngineTransportRunning() ? std::max(block_length, 1) : 0, &song);
    t.tempo_milli_bpm = song.tempo;
    t.numerator = song.numerator;
    t.denominator = song.denominator;
    // The next grid step and the samples to it.
    t.tick_position = song.song_position + (song.samples_to_next > 0 ? 1 : 0);
    t.tick_sample_offset = song.samples_to_next;
    return t;
}

int32_t BuiltinPluginWrapper::OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) {
    if (!plugin_) return kErrNoMemory;
    sample_rate_ = sample_rate;
    plugin_->SetSampleRate(float(sample_rate));
    plugin_->SetBlockSize(max_frames);
    plugin_->SetOpenValue(driver_block);
    const int r = plugins::PluginInitialize(*plugin_);
    if (r == kInitCancelled) return kErrCancelled;
    if (r != 0) return kErrNoMemory;
    try {
        silence_.assign(size_t(std::max(max_frames, driver_block)), 0.0f);
        scratch_.assign(silence_.size(), 0.0f);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    parameterCount = plugin_->ParameterCount();
    return 0;
}

int32_t BuiltinPluginWrapper::SetSampleRate(int32_t rate) {
    if (!plugin_ || rate <= 0 || rate == sample_rate_) return 0;
    sample_rate_ = rate;
    plugin_->SetSampleRate(float(rate));
    // What the lines and filters hold was made at the old rate; the next block pushes every value
    // again, so the kernels are designed anew (also those whose front-end only keeps the rate).
    plugin_->Reset(0);
    plugin_->immediate_pending.store(true, std::memory_order_release);
    plugin_->CountChange();
    return 0;
}

int32_t BuiltinPluginWrapper::SetChannelCounts(int16_t inputs, int16_t outputs) {
    if (inputs <= 0) inputs = 1;
    monoAsStereo = 0;
    if (plugin_ && takesMidi) {
        // An instrument's engine reads no audio: the engine's side keeps one input, the plug-in is
        // set up with one, or with two when one input with two outputs is refused.
        const bool two = outputs == 2 && !plugin_->SupportsChannelLayout(1, 2);
        PlugBase::SetChannelCounts(inputs, outputs);
        out_of_place = inputs != outputs;
        plugin_->SetChannelCounts(two ? 2 : 1, outputs);
        return inputs;
    }
    if (plugin_ && inputs == 1 && outputs == 2 && !plugin_->SupportsChannelLayout(1, 2)) {
        inputs = 2;
        monoAsStereo = 1;
    }
    PlugBase::SetChannelCounts(inputs, outputs);
    // Unequal counts need separate output buffers: the engine swaps them in after the call.
    out_of_place = inputs != outputs;
    if (plugin_) plugin_->SetChannelCounts(inputs, outputs);
    return inputs;
}

void BuiltinPluginWrapper::RoutingChanged(int32_t tempo) {
    if (plugin_) plugin_->SetTempo(float(tempo) / 1000.0f);
}

int32_t BuiltinPluginWrapper::StatusWord() {
    return plugin_ ? plugin_->ProcessResult() : 0;
}

void BuiltinPluginWrapper::SendMidiEvents(const HostMidiEvent* first) {
    if (midiQueue != nullptr) MidiEventQueueAdd(midiQueue, first);
}

void BuiltinPluginWrapper::QueueEvents(const void* list, int32_t count, int32_t) {
    if (midiQueue == nullptr || list == nullptr) return;
    relative_pending_ =
        MidiEventQueueAddList(midiQueue, static_cast<const PluginMidiEvent*>(list), count, next_position_);
}

void BuiltinPluginWrapper::Deliver(MidiEventBlock* block, int32_t base) noexcept {
    for (int32_t i = 0; i < block->numEvents; ++i) {
        const MidiEventRecord* r = block->events[i];
        plugins::PluginMidiEvent e;
        e.status = r->midiData[0];
        e.data1 = r->midiData[1];
        e.data2 = r->midiData[2];
        e.detune = r->detune;
        e.time = base + r->deltaFrames;
        plugin_->MidiEvent(e);
    }
}

void BuiltinPluginWrapper::Process(float* const* inputs, float* const* outputs, int32_t position,
                                   int32_t frames, void*, int32_t) noexcept {
    if (!plugin_ || frames <= 0) return;
    const int32_t limit = int32_t(silence_.size());
    if (frames > limit) frames = limit; // never past the stand-in buffers
    // The side chain follows the plug-in's own inputs: an instrument set up with two reads it
    // from records 2 and 3, never from its second main input.
    const int32_t n = monoAsStereo ? 2
                      : takesMidi  ? std::clamp<int32_t>(plugin_->input_channels, 1, 2)
                                   : std::clamp<int32_t>(input_count, 1, 2);
    float* in[2] = {inputs[0], inputs[1] != nullptr ? inputs[1] : inputs[0]};
    float* out[2] = {outputs[0], outputs[1] != nullptr ? outputs[1] : scratch_.data()};
    if (inputs[0] != inputs[1] && input_count == output_count) {
        // Processed in place: the outputs are the input buffers.
        out[0] = in[0];
        out[1] = in[1];
        processedInPlace = 1;
    } else {
        processedInPlace = 0;
    }
    for (int k = 0; k < 2; ++k) {
        inputRecords[k].samples = in[k];
        outputRecords[k].samples = out[k];
        outputRecords[k].frames = frames;
    }
    float* silence = silence_.data();
    for (int k = 0; k < 2 && n + k < 5; ++k)
        inputRecords[n + k].samples = inputs[2 + k] != nullptr ? inputs[2 + k] : silence;
    for (int k = 0; k < 4; ++k)
        inputRecords[k].frames = frames;
    plugin_->SetBlockPosition(position);
    if (midiQueue != nullptr) {
        // Events the engine timed against the foreseen start follow the block where it really starts.
        if (relative_pending_ && position != next_position_)
            PluginMidiQueueShift(midiQueue, position - next_position_);
        relative_pending_ = false;
        Deliver(MidiEventQueueTake(midiQueue, position, position + frames), position);
    }
    plugins::PluginProcessBlock(*plugin_, inputRecords, outputRecords);
    next_position_ = position + frames;
}

int32_t BuiltinPluginWrapper::Flush() {
    if (!plugin_) return 0;
    if (midiQueue != nullptr) {
        MidiEventBlock* b = MidiEventQueueTake(midiQueue, 0, kMidiTimeMax);
        for (int32_t i = 0; i < b->numEvents; ++i)
            b->events[i]->deltaFrames = 0;
        Deliver(b, 0);
    }
    relative_pending_ = false;
    // Values set since the last block (a loaded song's settings) reach the kernels before the
    // reset, so the next block starts at them instead of gliding there.
    plugins::PluginFlushParameterChanges(*plugin_);
    plugin_->Reset(0);
    return 0;
}

PluginInterface* BuiltinPluginCreate(int32_t index) {
    const int32_t id = plugins::PluginLibraryIdAt(index);
    plugins::BuiltinPlugin* plugin = plugins::CreateBuiltinPlugin(id);
    auto* w = new (std::nothrow) BuiltinPluginWrapper(index, plugin);
    if (w == nullptr) delete plugin;
    return w;
}

} // namespace mizar::audio::hosting
