#pragma once
// The eight sub-samples of the 8x oversampled two-pole low-pass that the clip distortion and the
// exciter share, in polyphase form: every phase's output, and the states after the eighth, as fixed
// linear combinations of the states before the frame and of the frame's input terms. The frame's
// recursion then runs once per frame on two states instead of eight times, and the phases of
// eight frames run side by side in vector lanes.
//
// The recursion: z_k = b0 x_k + guard - k1 z_(k-1) - k2 z_(k-2), o_k = z_k + 2 z_(k-1) + z_(k-2),
// x_k = h + offset_k d, z_(-1) and z_(-2) the states. Coefficients are over the terms
// [z_(-1), z_(-2), h, d, 1].
#include <cstdint>
#include <cstring>

namespace mizar::plugins {

struct OversamplePhases {
    static constexpr int32_t kTerms = 5;
    double out[8][kTerms];   // o_k
    double state[2][kTerms]; // z_7, z_6: the states after the frame

    void Design(double b0, double k1, double k2, const float* offsets, double guard) noexcept {
        double z1[kTerms] = {1, 0, 0, 0, 0}, z2[kTerms] = {0, 1, 0, 0, 0};
        for (int32_t k = 0; k < 8; ++k) {
            double z[kTerms];
            const double x[kTerms] = {0, 0, 1, double(offsets[k]), 0};
            for (int32_t t = 0; t < kTerms; ++t) {
                z[t] = b0 * x[t] - k1 * z1[t] - k2 * z2[t] + (t == 4 ? guard : 0.0);
                out[k][t] = z[t] + 2.0 * z1[t] + z2[t];
            }
            for (int32_t t = 0; t < kTerms; ++t) {
                z2[t] = z1[t];
                z1[t] = z[t];
            }
        }
        for (int32_t t = 0; t < kTerms; ++t) {
            state[0][t] = z1[t];
            state[1][t] = z2[t];
        }
    }
};

// A second two-pole recursion driven by eight sub-sample inputs s_0..s_7 (times `gain`, plus the
// guard), of which only the last output counts: e_7 and the states after the frame, over the terms
// [g_(-1), g_(-2), s_0 .. s_7, 1].
struct OversampleTail {
    static constexpr int32_t kTerms = 11;
    double last[kTerms];
    double state[2][kTerms];

    void Design(double gain, double k1, double k2, double guard) noexcept {
        double z1[kTerms] = {1}, z2[kTerms] = {0, 1};
        double e[kTerms] = {};
        for (int32_t k = 0; k < 8; ++k) {
            double z[kTerms];
            for (int32_t t = 0; t < kTerms; ++t) {
                const double input = (t == 2 + k ? gain : 0.0) + (t == 10 ? guard : 0.0);
                z[t] = input - k2 * z2[t] - k1 * z1[t];
                e[t] = z[t] + 2.0 * z1[t] + z2[t];
            }
            for (int32_t t = 0; t < kTerms; ++t) {
                z2[t] = z1[t];
                z1[t] = z[t];
            }
        }
        for (int32_t t = 0; t < kTerms; ++t) {
            last[t] = e[t];
            state[0][t] = z1[t];
            state[1][t] = z2[t];
        }
    }
};

// The polyphase forms keep their filter states in double between blocks, beside the float state the
// other forms use, so that how a signal is cut into blocks does not change their output. The double
// counts only while it still rounds to the float (another form may have run since).
inline double OversampleLoadState(const float* st, int32_t float_index, int32_t double_at) noexcept {
    double v;
    std::memcpy(&v, st + double_at, sizeof v);
    return float(v) == st[float_index] ? v : double(st[float_index]);
}
inline void OversampleStoreState(float* st, int32_t float_index, int32_t double_at, double v) noexcept {
    st[float_index] = float(v);
    std::memcpy(st + double_at, &v, sizeof v);
}

// True where the processor runs the eight-lane polyphase forms.
bool OversampleHasEightLanes() noexcept;

} // namespace mizar::plugins
