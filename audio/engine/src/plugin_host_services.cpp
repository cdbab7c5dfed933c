#include "audio/engine/plugin_host_services.h"

#include <cmath>

namespace mizar::audio {

void SongTimeQuery(int32_t position, int32_t, int32_t rate, SongTimeRecord* out) {
    if (out == nullptr) return;
    *out = SongTimeRecord{};
    if (rate <= 0) rate = kDefaultSampleRate;
    const double samples_per_step =
        double(rate) * 60.0 / (double(out->tempo_milli_bpm) / 1000.0) / double(kGridPerQuarter);
    const double steps = double(position) / samples_per_step;
    const double next = std::ceil(steps);
    out->grid_position = int32_t(next);
    out->samples_to_grid = int32_t(std::lround((next - steps) * samples_per_step));
}

void EngineRequestRoutingRebuild(NativeAudioDriver* driver, int32_t) {
    if (driver != nullptr) driver->rebuild_request.store(1, std::memory_order_release);
}

float* EngineObjectSlotBuffer(EngineChannel* o, int32_t slot, int32_t offset, int32_t frames) noexcept {
    if (o == nullptr) return nullptr;
    SampleBuffer* b = o->cursors[slot & 7];
    if (b == nullptr || b->data == nullptr || offset < 0 || frames < 0 || offset + frames > b->frames)
        return nullptr;
    return b->data + offset;
}

void EngineMixToOutputs(const EngineSendObject& send, EngineChannel* left_out, EngineChannel* right_out,
                        const float* left, const float* right, int32_t offset, int32_t frames,
                        int32_t slot) noexcept {
    if (left == nullptr) return;
    const float* sources[2] = {left, right != nullptr ? right : left};
    EngineChannel* outs[2] = {left_out, right_out};
    for (int k = 0; k < 2; ++k) {
        float* dst = EngineObjectSlotBuffer(outs[k], slot, offset, frames);
        if (dst == nullptr) continue;
        const float g = send.gain[k];
        for (int32_t i = 0; i < frames; ++i)
            dst[i] += sources[k][i] * g;
    }
}

} // namespace mizar::audio
