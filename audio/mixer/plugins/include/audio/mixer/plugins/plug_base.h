#pragma once
// The base of every plug-in object the engine runs in a channel's insert chain: identity,
// the bypass switch, parameter changes scheduled from the driver's event records, chain insert
// and removal, the side-chain source and the defaults of the interface the wrappers override.
//
// Threads: Process, Flush (Reset) and the scheduled SetParameter calls run on the engine's block
// thread; ScheduleParameter on the thread that plays automation; everything else on the GUI thread.
#include <atomic>
#include <climits>
#include <cstdint>

#include "audio/engine/lane_mixing.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/engine/plugin_interface.h"

namespace mizar::audio {
class MixGraph;
struct MixChannel;
} // namespace mizar::audio

namespace mizar::audio::hosting {

// Four-character codes with the first character in the most significant byte.
constexpr uint32_t FourCc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}
constexpr uint32_t kCreatorBuiltin = FourCc("VLMR"); // built-in and table-driven effects
constexpr uint32_t kCreatorHelper = FourCc("NOVK");  // the host's own helper plug-ins
constexpr uint32_t kCreatorVst = 3;
constexpr uint32_t kCreatorDirectX = 2;

// CanDo selectors.
enum CanDoSelector : int32_t {
    kCanDoId = 513,
    kCanDoCreator = 514,
    kCanDoParameterCount = 515,
    kCanDoVersion = 516,
    kCanDoPrograms = 517,
    kCanDoOwnEditor = 518,
    kCanDoSpareWord = 527,
    kCanDoSideChain = 528,
    kCanDoInstrument = 529,
    kCanDoRedisplay = 531,
    kCanDoChannelMode = 532,
    kCanDoCategory = 533,
    kCanDoLatencySamples = 534,
};

constexpr int32_t kErrNoMemory = -108;
constexpr int32_t kErrCancelled = -128;
// Scheduled changes take effect on 32-sample boundaries.
constexpr int32_t kScheduleGrain = 32;
// The position of the record that ends every plug-in's queue of changes: never due.
constexpr int32_t kNeverDue = INT32_MAX;
// A plug-in removed while the engine may still reach it: not yet safe to delete.
constexpr int32_t kRemoveStillRunning = -2;

// What the engine hands Process besides the buffers: the side-chain pair and where the call's
// signal starts in the engine objects' buffers.
using PlugBlockRecord = ChainBlockRecord;

// A parameter change waiting for its block: the driver's event record, index in values[0] and
// value in values[1].
using ParameterChangeEvent = AutomationNode;

// One event of the host's per-block MIDI list: absolute sample position, note length (0 none).
struct HostMidiEvent {
    HostMidiEvent* next = nullptr;
    int32_t position = 0;
    int32_t length = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
    int8_t detune = 0;
};

// What the engine keeps for scheduling: the earliest position a change may still be scheduled
// at and the driver it belongs to (program-wide), and the driver being closed (no scheduling).
using PlugScheduleGate = EngineScheduleGate;
inline PlugScheduleGate& PlugSchedule() {
    return EngineSchedule();
}

class PlugBase : public PluginInterface {
public:
    PlugBase();

    // CanDo with full-width answers (selector 533 gives the category text's address).
    virtual intptr_t CanDoValue(int32_t selector);
    int32_t CanDo(int32_t selector) override;
    const char* Category() { return reinterpret_cast<const char*>(CanDoValue(kCanDoCategory)); }

    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t ScheduleParameter(int16_t index, int32_t value, int32_t position) override;
    int32_t SetHostChannel(int16_t kind, int16_t id) override; // the side-chain source

    // Fields the engine and the mixer read besides the interface's own chain state.
    uint32_t id = FourCc("Plug");
    uint32_t creator = FourCc("Base");
    int32_t parameterCount = 0;
    // Set by Process when the outputs were written into the input buffers.
    int32_t processedInPlace = 0;
    int32_t takesMidi = 0;
    NativeAudioDriver* engineContext = nullptr;
    EngineChannel* sideChainObject = nullptr;
    int32_t bypass = 0;
    int32_t flushed = 0;
    int32_t onKind5Channel = 0;
    uint32_t createdAt = 0;
    uint32_t outputMixMask = ~0u;

    // Called after insertion and removal changed engineContext (GUI thread).
    virtual void ContextChanged() {}

protected:
    // The bypass switch: un-bypassing a plug-in that has run resets it first.
    int32_t PlugBaseSetValue(int32_t value);
};

// Links the plug-in into the channel's chain at `position` (0 first; beyond the end last),
// resetting it first. GUI thread. 0, or -1 without a channel.
int32_t PlugBaseInsert(PlugBase* plugin, NativeAudioDriver* context, MixGraph& graph, MixChannel* channel,
                       int32_t position);
// Gives the plug-in's change queue its end record (taken from the context's free lists) unless it
// has one; scheduling needs it. GUI thread, while the engine cannot reach the plug-in. False
// without a context, with a queue the engine filled itself, or when no record is left.
bool PlugBaseReadyEvents(PlugBase* plugin);
// Unlinks the plug-in through the engine, which waits until no route set can still run it.
// 0: gone and safe to delete; -1: not in the chain (nothing changed); kRemoveStillRunning: a
// route set stayed busy, the plug-in must be kept until a later rebuild.
int32_t PlugBaseRemove(PlugBase* plugin, MixGraph& graph, MixChannel* channel);
inline int32_t PlugBaseIsProcessing(const PlugBase* plugin) {
    return plugin->busy ? 1 : 0;
}

// Copies text into a buffer of `length` bytes (terminator included); nothing for length <= 0.
void PlugCopyText(char* buffer, int32_t length, const char* text);

} // namespace mizar::audio::hosting
