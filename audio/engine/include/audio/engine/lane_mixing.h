#pragma once
// Gains, ramps, automation and plug-in chains of one mixing call. Levels arrive as raw 32-bit
// values (below 128 a 7-bit fader value, taken times 2^24); gain = (value / (90 x 2^24))^2, so
// fader 90 is unity. Everything here is real-time safe: no allocation, no locks.
#include <cstdint>

#include "audio/engine/native_driver.h"
#include "audio/engine/plugin_interface.h"

namespace mizar::audio {

constexpr int32_t kUnityFader = 90;
// Events closer than this to the end of a call wait for the next call.
constexpr int32_t kEventLookahead = 20;

double GainFromRaw(int32_t raw);
// The gain ramp of `ms` milliseconds at `rate`, rounded down to a multiple of 4 samples.
int32_t GainRampLength(int32_t ms, int32_t rate);

// One gain slot: a channel's own level or one of its sends.
struct GainSlot {
    int32_t raw[2] = {};
    double gain[2] = {};
    double last[2] = {-1.0, -1.0};  // -1: nothing applied yet, the next sound starts without a ramp
    AutomationNode* head = nullptr; // queued level events, ascending positions
    AutomationNode* tail = nullptr;
};

// Sets the pair at once (GUI thread while no block runs, or the block itself).
void GainSlotSet(GainSlot& slot, int32_t left, int32_t right);
// Appends an event node (position's low two bits cleared); the block applies it at its position.
void GainSlotQueue(GainSlot& slot, AutomationNode* node);
// Appends a plug-in parameter event (index in values[0], value in values[1]).
void PluginQueueParameter(PluginInterface* plugin, AutomationNode* node);

struct PeakPair {
    float left = 0.0f, right = 0.0f;
};

// A lane's own free list: consumed event nodes go back here.
struct NodeList {
    AutomationNode* head = nullptr;
    void push(AutomationNode* node) {
        node->link = head;
        head = node;
    }
};

// Adds src (mono when src_r is null) into the destination pair through the slot, segmenting at
// its due events, ramping from the last applied gains over ramp_length samples; peaks measured.
// dst_r may be null (mono destination: the left side only).
void GainMixAdd(float* dst_l, float* dst_r, const float* src_l, const float* src_r, int32_t frames,
                int32_t position, GainSlot& slot, int32_t ramp_length, NodeList& consumed,
                PeakPair* peak) noexcept;

// Runs a chain in place over (left, right); right may be null for a mono signal. Each plug-in's
// processing is split at its parameter events, which are delivered (SetParameter) at their
// positions. A bypassed chain member, or every member while overloaded, only gets its events.
void PluginChainRun(PluginInterface* chain, float* left, float* right, int32_t position, int32_t frames,
                    void* event_context, int32_t lane, bool overloaded, NodeList& consumed) noexcept;

} // namespace mizar::audio
