// The meter update of the native base: the peaks a family's block leaves in each engine object,
// scaled by the object's level words.
#include "audio/engine/lane_mixing.h"
#include "audio/engine/native_driver.h"

namespace mizar::audio {

int32_t NativeAudioDriver::UpdateMeters(int32_t) {
    if (!IsStreaming()) return 0;
    for (EngineChannel* list : lists)
        for (EngineChannel* o = list; o; o = o->next)
            for (int side = 0; side < 2; ++side) {
                // Taking the peak restarts it, so each update shows the loudest since the last.
                const float peak = o->peak[side].exchange(0.0f, std::memory_order_acq_rel);
                o->meter[side].store(float(peak * GainFromRaw(o->gains[side])), std::memory_order_relaxed);
            }
    return 0;
}

} // namespace mizar::audio
