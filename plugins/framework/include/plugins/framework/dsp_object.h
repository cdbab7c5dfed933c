#pragma once
// The base of the DSP building blocks (filters, ramps, mixers, oscillators...). A block does not own
// its buffers: its owner connects inputs and outputs, calls Prepare once and Process per piece.
// Unconnected inputs read DspZeroBuffer and unconnected outputs write DspScratchBuffer, so inner
// loops never test for null.
//
// Construction, connection and Prepare run where the plug-in is built (they may allocate);
// Reset, Restart, Process and ProcessLanes run on the audio thread and never allocate.
#include "plugins/framework/dsp_algorithm.h"

#include <cstdint>

namespace mizar::plugins {

// Each shared buffer holds 8192 frames of four interleaved lanes, 16-byte aligned.
constexpr int32_t kDspMaxFrames = 8192;
constexpr int32_t kDspSharedFloats = 32768;

// All zero, always; no block writes it.
const float* DspZeroBuffer();
// Written by every unconnected output; nobody reads it.
float* DspScratchBuffer();

class DspObject {
public:
    // Throws std::bad_alloc (the out-of-memory failure) when the engine's maxFrames exceeds 8192.
    explicit DspObject(const DspAlgorithm* engine);
    virtual ~DspObject();
    DspObject(const DspObject&) = delete;
    DspObject& operator=(const DspObject&) = delete;

    virtual const float* SetInput(int32_t, const float* buffer) { return buffer; }
    virtual float* SetOutput(int32_t, float* buffer) { return buffer; }
    virtual const float* SetControlInput(int32_t, const float* buffer) { return buffer; }
    virtual void Prepare() {}
    virtual void Reset() noexcept {}
    virtual void Restart() noexcept {}
    virtual void Spare() noexcept {}
    // With `lanes`, lane_or_count is the lane count: lanes 1.. are run on lanes[j], then lane 0 here.
    // Without, it is the lane this block processes; buffers are read at j, j + stride, ...
    virtual void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept;
    // One lane, contiguous buffers, the engine's current piece length.
    virtual void Process() noexcept {}

    int32_t active = 1; // zero: switched off; process routines that honour it return at once
    const DspAlgorithm* engine;
};

// 1 switches the block on (all bits set); any other value, 2 included, switches it off.
void DspObjectSetActive(DspObject& block, uint8_t flag);
// Blocks alive in the process.
int32_t DspObjectInstanceCount();

// The shared body of a main-input connection: index 0 connects `field` (the zero buffer for null),
// other indexes are ignored; answers what was connected.
const float* DspObjectSetInputFirst(const float*& field, int32_t index, const float* buffer);
// The same for a main output, with the scratch buffer for null.
float* DspObjectSetOutputFirst(float*& field, int32_t index, float* buffer);

} // namespace mizar::plugins
