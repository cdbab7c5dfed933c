/*
 * Prepares the state record of a stereo reverb and defines the entry points that run it at three
 * quality levels. Everything lives in the flat word array of the record: the set-up derives ring
 * length and tap positions from the room size already stored there, then silences filters and
 * rings. The entry points hold no logic; they pass their arguments to shared templates, with the
 * quality fixed at compile time.
 */
#include "plugins/effectdsp/rfx/reverb.h"
#include "rfx/reverb_network.h"

#include <cstring>

namespace mizar::plugins {

using namespace rfx_detail;
using namespace rfx_detail::reverb;

// Reads kRoom before writing anything derived from it, so the room size must be in the record
// beforehand. The pointer is used unchecked and must not be null.
void RFXinitReverb(RFXreverbStruct* r) noexcept {
    uint32_t* w = r->words;
    std::memcpy(&w[kTag], "bver", 4);
    // The flag stays 0 until every other word is set, and becomes 1 as the last step.
    StoreI(w, kFlag, 0);
    const float room = Clamp(LoadF(w, kRoom), 0.0f, 1.0f);
    // The clamp bounds this to 421..22421; a room of 0.5 gives 11421.
    const int32_t last = int32_t(22000.0 * room + 421.0);
    StoreI(w, kRingLast, last);
    StoreF(w, kFilterL, 0.0f);
    StoreF(w, kFilterR, 0.0f);
    StoreI(w, kOutIndex, -1);
    StoreI(w, kWriteIndex, -1);
    // Taps scale with the ring, so their spacing keeps its proportions at any room size: with last
    // = 6700, a constant of 1000 lands at 500 - 1 = 499.
    constexpr double kPerTapUnit = 7.4626865671641792e-05; // 1 / 13400
    for (int32_t k = 0; k < kTapCount; ++k)
        StoreI(w, kTaps + k, int32_t(last * kPerTapUnit * kTapConstant[k] - 1.0));
    // Both rings with the scratch positions just before them (the word before A, and the last of A
    // for B), and the right pre-delay line's scratch, the last word of the left one. The pre-delay
    // lines keep their content.
    for (int32_t i = kRingA - 1; i < kRingA + 2 * kLineSize; ++i)
        StoreF(w, i, 0.0f);
    StoreF(w, kDelayR - 1, 0.0f);
    StoreI(w, kFlag, 1);
}

// In the suffixes the first letter is the input sample type and the second the output's, f for
// float and s for int16_t; a final n means separate buffers, r in place.
#define MIZAR_RFX_REVERB_FORMS(name, member)                                                                 \
    void name##_ffn(float mix, float room, float decay, float density, float damping, float pre,             \
                    const float* inL, const float* inR, float* outL, float* outR, int32_t n,                 \
                    RFXreverbStruct* r) noexcept {                                                           \
        Block<member>(mix, room, decay, density, damping, pre, inL, inR, outL, outR, n, r);                  \
    }                                                                                                        \
    void name##_sfn(float mix, float room, float decay, float density, float damping, float pre,             \
                    const int16_t* inL, const int16_t* inR, float* outL, float* outR, int32_t n,             \
                    RFXreverbStruct* r) noexcept {                                                           \
        Block<member>(mix, room, decay, density, damping, pre, inL, inR, outL, outR, n, r);                  \
    }                                                                                                        \
    void name##_fsn(float mix, float room, float decay, float density, float damping, float pre,             \
                    const float* inL, const float* inR, int16_t* outL, int16_t* outR, int32_t n,             \
                    RFXreverbStruct* r) noexcept {                                                           \
        Block<member>(mix, room, decay, density, damping, pre, inL, inR, outL, outR, n, r);                  \
    }                                                                                                        \
    void name##_ffr(float mix, float room, float decay, float density, float damping, float pre,             \
                    float* bufL, float* bufR, int32_t n, RFXreverbStruct* r) noexcept {                      \
        InPlace<member>(mix, room, decay, density, damping, pre, bufL, bufR, n, r);                          \
    }

MIZAR_RFX_REVERB_FORMS(RFXstereoHallReverbHq, HighMember)
MIZAR_RFX_REVERB_FORMS(RFXstereoHallReverbMq, MediumMember)
MIZAR_RFX_REVERB_FORMS(RFXstereoHallReverbLq, LowMember)
#undef MIZAR_RFX_REVERB_FORMS

} // namespace mizar::plugins
