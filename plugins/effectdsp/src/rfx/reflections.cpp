/*
 * Runs one block of the twelve-tap, six-pair lattice network for four buffer layouts; the state
 * carried between blocks lives in `r`, so a stream must keep passing the same record.
 */
#include "plugins/effectdsp/rfx/reverb.h"
#include "rfx/reverb_network.h"

namespace mizar::plugins {

using namespace rfx_detail::reverb;

// The reverb network with its first twelve taps only: t13 .. t28 keep their start positions.

void RFXreflections_ffn(float mix, float room, float decay, float density, float damping, float pre,
                        const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                        RFXreverbStruct* r) noexcept {
    // A null on either input silences both, so the tail rings out; a null output or n <= 0 returns
    // before `r` is touched.
    Block<ReflectionsMember>(mix, room, decay, density, damping, pre, inL, inR, outL, outR, n, r);
}

void RFXreflections_sfn(float mix, float room, float decay, float density, float damping, float pre,
                        const int16_t* inL, const int16_t* inR, float* outL, float* outR, int32_t n,
                        RFXreverbStruct* r) noexcept {
    // Rings and filters stay float, so blocks of either input type can follow one another on one
    // record.
    Block<ReflectionsMember>(mix, room, decay, density, damping, pre, inL, inR, outL, outR, n, r);
}

void RFXreflections_fsn(float mix, float room, float decay, float density, float damping, float pre,
                        const float* inL, const float* inR, int16_t* outL, int16_t* outR, int32_t n,
                        RFXreverbStruct* r) noexcept {
    Block<ReflectionsMember>(mix, room, decay, density, damping, pre, inL, inR, outL, outR, n, r);
}

void RFXreflections_ffr(float mix, float room, float decay, float density, float damping, float pre,
                        float* bufL, float* bufR, int32_t n, RFXreverbStruct* r) noexcept {
    // A null buffer renders no tail here. Overwriting works because each frame reads both inputs
    // before writing its outputs.
    InPlace<ReflectionsMember>(mix, room, decay, density, damping, pre, bufL, bufR, n, r);
}

} // namespace mizar::plugins
