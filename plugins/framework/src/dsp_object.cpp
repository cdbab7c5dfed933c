#include "plugins/framework/dsp_object.h"

#include <atomic>
#include <new>

namespace mizar::plugins {
namespace {

// The shared buffers live for the whole process: the zero buffer can never be freed under a block
// still reading it, and construction cannot fail on them.
alignas(16) const float kZero[kDspSharedFloats] = {};
// Shared by all unconnected outputs, so its contents mean nothing to a reader.
alignas(16) float g_scratch[kDspSharedFloats];
std::atomic<int32_t> g_instances{0};

} // namespace

const float* DspZeroBuffer() {
    return kZero;
}
float* DspScratchBuffer() {
    return g_scratch;
}

DspObject::DspObject(const DspAlgorithm* engine_context) : engine(engine_context) {
    // Thrown before the count is raised, because the destructor does not run for an object whose
    // constructor threw.
    if (engine && engine->maxFrames > kDspMaxFrames) throw std::bad_alloc();
    g_instances.fetch_add(1, std::memory_order_relaxed);
}

DspObject::~DspObject() {
    g_instances.fetch_sub(1, std::memory_order_relaxed);
}

// With a list, the second argument is a count and this object must be lanes[0], which is run last
// as lane 0. Without one it is a lane number, and this base version does nothing.
void DspObject::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!lanes) return;
    for (int32_t j = 1; j < lane_or_count; ++j) {
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    }
    ProcessLanes(stride, 0, nullptr);
}

void DspObjectSetActive(DspObject& block, uint8_t flag) {
    // Only exactly 1 activates the block; 2, for example, switches it off.
    block.active = flag == 1 ? -1 : 0;
}

int32_t DspObjectInstanceCount() {
    return g_instances.load(std::memory_order_relaxed);
}

const float* DspObjectSetInputFirst(const float*& field, int32_t index, const float* buffer) {
    // Any index but 0 leaves the field untouched and hands the buffer back.
    if (index != 0) return buffer;
    field = buffer ? buffer : DspZeroBuffer();
    return field;
}

float* DspObjectSetOutputFirst(float*& field, int32_t index, float* buffer) {
    if (index != 0) return buffer;
    field = buffer ? buffer : DspScratchBuffer();
    return field;
}

} // namespace mizar::plugins
