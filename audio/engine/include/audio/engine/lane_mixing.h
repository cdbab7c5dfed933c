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
// A meter's peak (a fraction of full scale) as the drivers' 32-bit meter word: full scale is
// 0x7fffffff, and a peak above full scale gives a word above 0x80000000 (the clip).
int32_t MeterWordOfPeak(float peak);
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

// Spreads a channel over the nine main outputs: output k gets the source (a stereo source as
// the average of its sides) times panner.gain[k] times the louder of the level's two gains,
// ramped from last[k] (-1: no ramp), segmenting at the level's due events like GainMixAdd.
// Null outputs are skipped; both sides of the peak rise to the loudest sample written.
constexpr int kSurroundOutputs = 9;
struct SurroundPanner {
    float gain[kSurroundOutputs] = {};
};
void GainApply(float* const outputs[kSurroundOutputs], const float* src_l, const float* src_r, int32_t frames,
               int32_t position, GainSlot& level, const SurroundPanner& panner, double last[kSurroundOutputs],
               int32_t ramp_length, NodeList& consumed, PeakPair* peak) noexcept;

// Applies an output's level in place, side by side, times the master's level unless `master`
// is null (the output ignores the master or there is none); ramps from the level's last gains
// (which hold the combined gains) and segments at the level's events. Peaks are measured after.
// right may be null.
void GainMeterApply(float* left, float* right, int32_t frames, int32_t position, GainSlot& level,
                    const GainSlot* master, int32_t ramp_length, NodeList& consumed, PeakPair* peak) noexcept;

// Measures a pair without changing it (right may be null: the left side counts for both).
void PeakMeter(const float* left, const float* right, int32_t frames, PeakPair& peak) noexcept;

// Buffer routines of the mixing.
void BufferScale(float* buffer, int32_t frames, float ratio) noexcept;                      // in place
void BufferScaleFrom(float* dst, const float* src, int32_t frames, float ratio) noexcept;   // dst = src x ratio
void BufferScaleGain(float* buffer, int32_t frames, int32_t raw) noexcept;                  // by a raw level
void BufferAdd(float* dst, const float* a, const float* b, int32_t frames) noexcept;        // a + b, or a copy
void BufferAverage(float* dst, const float* a, const float* b, int32_t frames) noexcept;    // (a + b) x 0.5

// Where a chain runs besides the channel's own pair. Work buffers hold at least `frames`
// samples each; they carry the signal of out-of-place plug-ins, and for a mono channel the
// second work buffer is the side a stereo plug-in reads and writes (its result stays mono).
// Without them out-of-place plug-ins run in place and a mono channel's second side is null.
struct ChainRunContext {
    float* work[2] = {};
    // Handed to each Process as is; when null, each piece gets its ChainBlockRecord instead.
    void* event_context = nullptr;
    int32_t lane = 3;
    bool overloaded = false;
    // Where the call's signal starts in the channel's ring: the engine objects of the graph's
    // outputs are addressed from it.
    int32_t block_offset = 0;
};
// What a plug-in's Process gets as its event context from a chain run without one: its
// side-chain pair and where this piece starts in the engine objects' buffers.
struct ChainBlockRecord {
    const float* side_chain[2] = {};
    int32_t offset = 0;
};
void PluginChainRun(PluginInterface* chain, float* left, float* right, int32_t position, int32_t frames,
                    const ChainRunContext& context, NodeList& consumed) noexcept;

// Runs a chain in place over (left, right); right may be null for a mono signal. Each plug-in's
// processing is split at its parameter events, which are delivered (SetParameter) at their
// positions. A bypassed chain member, or every member while overloaded, only gets its events.
void PluginChainRun(PluginInterface* chain, float* left, float* right, int32_t position, int32_t frames,
                    void* event_context, int32_t lane, bool overloaded, NodeList& consumed) noexcept;

} // namespace mizar::audio
