#pragma once
// The interface of every plug-in object the engine runs: 37 operations whose declaration order is
// the slot order shared by the engine, the mixer, the plug-in windows and every wrapper; keep it
// (the host's own rate operation comes after them).
// The bodies here are the interface base's defaults (0 to 24) and the host base's defaults
// (25 to 36). Process, QueueEvents, Flush and ScheduleParameter run on the block thread; text,
// editor and Idle operations on the GUI thread.
#include <cstdint>

namespace mizar::audio {

struct AutomationNode;
struct SampleBuffer;
struct EngineChannel;

// What a plug-in that reads and writes engine objects by itself (the I/O helper) answers from
// SideInputChannels: entry 0 points at this record. The routing mixes the inputs before the
// plug-in's channel, on the block thread, and the outputs after it.
struct PluginEngineObjects {
    EngineChannel* input[2] = {};
    EngineChannel* output[2] = {};
};

// One MIDI event handed to QueueEvents (operation 34): the list pointer, the event count and a
// zero word. `position` is the sample offset within the coming Process call; `value` carries the
// 32-bit value queued with the event (0 for the engine's own events).
struct PluginMidiEvent {
    int32_t position = 0;
    int32_t zero[2] = {};
    int32_t value = 0;
    uint8_t status = 0, data1 = 0, data2 = 0, data3 = 0;
};

class PluginInterface {
public:
    PluginInterface() = default;
    PluginInterface(const PluginInterface&) = delete;
    PluginInterface& operator=(const PluginInterface&) = delete;

    /*  0 */ virtual int32_t PluginName(int16_t, char*) { return 0; }
    /*  1 */ virtual int32_t CanDo(int32_t) { return 0; }
    /*  2 */ virtual int32_t ClassId(uint8_t*, int32_t) { return 0; }
    /*  3 */ virtual int32_t AcceptsChannels(int16_t, int16_t) { return 0; }
    /*  4 */ virtual int32_t ParameterName(int16_t index, int16_t max_length, char* text);
    /*  5 */ virtual int32_t ParameterText(int16_t index, int32_t value, int16_t max_length, char* text);
    /*  6 */ virtual int32_t ParameterFlags(int16_t) { return 0; }
    /*  7 */ virtual int32_t ParameterUnit(int16_t index, int16_t max_length, char* text);
    /*  8 */ virtual int32_t ParameterSteps(int16_t) { return 0; }
    /*  9 */ virtual int32_t GetParameter(int16_t) { return 0; }
    /* 10 */ virtual int32_t SetParameter(int16_t, int32_t) { return 0; }
    /* 11 */ virtual int32_t ScheduleParameter(int16_t, int32_t, int32_t) { return -1; }
    /* 12 */ virtual int32_t CurrentProgram() { return 0; }
    /* 13 */ virtual int32_t SetProgram(int32_t) { return 0; }
    /* 14 */ virtual int32_t GetChunk(void**) { return 0; }
    /* 15 */ virtual int32_t SetChunk(const void*, int32_t) { return 0; }
    /* 16 */ virtual int32_t OpenEditor(void*, int32_t) { return 0; }
    /* 17 */ virtual int32_t EditorText(int16_t, char*, int16_t) { return 0; }
    /* 18 */ virtual int32_t CloseEditor() { return 0; }
    /* 19 */ virtual int32_t EditorMessage(void*) { return 0; }
    /* 20 */ virtual void EditorRect(void*) {}
    /* 21 */ virtual void EditorResize(void*) {}
    /* 22 */ virtual int32_t SetHostChannel(int16_t, int16_t) { return 0; }
    /* 23 */ virtual PluginInterface* SetOwner(void*, void*) { return this; }
    /* 24 */ virtual ~PluginInterface() = default; // DestroyPlugin: through the driver's DeletePlugin
    /* 25 */ virtual int32_t Spare25() { return 1; }
    // Called per piece of a block (split at parameter events): buffer pointer arrays of floats.
    // inputs holds the main pair and then the side-chain pair (null when none); outputs holds
    // the main pair and then the extra outputs (channels 2 and up, null where none is usable).
    /* 26 */ virtual void Process(float* const* inputs, float* const* outputs, int32_t position,
                                  int32_t frames, void* event_context, int32_t lane) noexcept = 0;
    /* 27 */ virtual int32_t Flush() { return 0; }
    /* 28 */ virtual int32_t OpenPlugin(int32_t, int32_t, int32_t) { return 0; }
    /* 29 */ virtual int32_t ClosePlugin() { return 0; }
    /* 30 */ virtual float InputGain() { return 0.0f; }
    /* 31 */ virtual int32_t SetChannelCounts(int16_t inputs, int16_t outputs) {
        input_count = inputs;
        output_count = outputs;
        return inputs;
    }
    /* 32 */ virtual void RoutingChanged(int32_t) {}
    /* 33 */ virtual int32_t StatusWord() { return 0; }
    /* 34 */ virtual void QueueEvents(const void*, int32_t, int32_t) {}
    /* 35 */ virtual void Idle() {}
    /* 36 */ virtual const void* const* SideInputChannels() { return nullptr; }
    // The engine now runs at `rate` Hz: an open plug-in takes it as a host's suspend, new rate and
    // resume, so its filters and times keep their frequencies and lengths. GUI thread, while no
    // block runs the plug-in (the mix graph is held). Answers 0.
    virtual int32_t SetSampleRate(int32_t) { return 0; }

    // Engine-side state of an inserted plug-in (not part of the operation table).
    int16_t input_count = 1, output_count = 1;
    PluginInterface* chain_next = nullptr; // next plug-in of the channel's chain
    AutomationNode* events_head = nullptr; // queued parameter events, ascending positions
    AutomationNode* events_tail = nullptr;
    SampleBuffer* extra_buffers = nullptr; // channels 2 and up (linked), made by the driver
    bool bypassed = false;
    bool busy = false;
    bool processed = false; // has run Process since the channel was last primed or flushed
    // Processes from its inputs into separate output buffers (the engine swaps the pairs after it).
    bool out_of_place = false;
    // Channels the routing uses as they stand: the main pair (bits 0 and 1) and each extra output
    // an auxiliary channel takes. Extra outputs outside it are folded into the main pair.
    uint32_t output_mask = 3;
    // Extra outputs folded into one side only (an even channel to the left, an odd one to the right).
    uint32_t side_mask = 0;
    // The side-chain source (an engine channel, for the routing) and its signal pair, which the
    // mixing passes to Process behind the main inputs; both set from the GUI thread.
    const void* side_chain_source = nullptr;
    const float* side_chain[2] = {};
    bool extra_written = false; // the extra output buffers hold data from the last Process
};

// Selectors of CanDo the engine asks.
constexpr int32_t kCanDoLatency = 534;

} // namespace mizar::audio
