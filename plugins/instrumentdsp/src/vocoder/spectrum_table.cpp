// The carrier synth's 50 waves as harmonic spectra: organ-like mixtures, the square and pulses of
// narrowing width, the sawtooth and darker saws, and smooth odd-harmonic shapes. Entries 50..139
// stay silent.
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/vocoder/synth_voice.h"

#include <array>
#include <cmath>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSawLevel = 0.5447f;
constexpr float kSquareLevel = 1.0828f;
constexpr int32_t kSquareWave = 12;
constexpr int32_t kSawWave = 24;

using Spectra = std::array<float, size_t(kVocoderSpectra) * kWavetableHarmonics>;

// Drawbar-like weights of harmonics 1, 2, 3, 4, 6, 8 for waves 1..11.
constexpr float kMixtures[11][6] = {
    {0.45f, 0.30f, 0.00f, 0.00f, 0.00f, 0.00f}, {0.40f, 0.00f, 0.25f, 0.00f, 0.00f, 0.00f},
    {0.35f, 0.25f, 0.20f, 0.00f, 0.00f, 0.00f}, {0.35f, 0.20f, 0.15f, 0.12f, 0.00f, 0.00f},
    {0.30f, 0.20f, 0.15f, 0.12f, 0.10f, 0.00f}, {0.30f, 0.18f, 0.14f, 0.12f, 0.10f, 0.08f},
    {0.40f, 0.00f, 0.20f, 0.00f, 0.15f, 0.00f}, {0.30f, 0.30f, 0.00f, 0.20f, 0.00f, 0.15f},
    {0.25f, 0.10f, 0.25f, 0.10f, 0.20f, 0.10f}, {0.50f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f},
    {0.20f, 0.20f, 0.20f, 0.20f, 0.20f, 0.20f},
};
constexpr int kMixtureHarmonics[6] = {1, 2, 3, 4, 6, 8};

void Fill(Spectra& s) {
    const auto at = [&s](int32_t wave, int32_t harmonic) -> float& {
        return s[size_t(wave) * kWavetableHarmonics + size_t(harmonic - 1)];
    };
    // Wave 0: two strong partials and a faint trace above them.
    at(0, 1) = 0.5209f;
    at(0, 2) = 0.2403f;
    at(0, 3) = 0.0009f;
    at(0, 4) = 0.0006f;
    at(0, 5) = 0.0003f;
    for (int32_t w = 1; w <= 11; ++w)
        for (int k = 0; k < 6; ++k)
            at(w, kMixtureHarmonics[k]) = kMixtures[w - 1][k];
    for (int32_t n = 1; n <= kWavetableHarmonics; ++n) {
        const float inv = 1.0f / float(n);
        at(kSquareWave, n) = n % 2 ? kSquareLevel * inv : 0.0f;
        at(kSawWave, n) = kSawLevel * inv;
        // Pulses from width 0.46 down to 0.06 (the square is width 0.5).
        for (int32_t w = 13; w <= 23; ++w) {
            const double width = 0.5 - 0.04 * double(w - 12);
            at(w, n) = float(kSquareLevel * std::fabs(std::sin(kPi * n * width)) / n);
        }
        // Saws through a gentle low-pass, each an octave darker.
        for (int32_t w = 25; w <= 36; ++w) {
            const double corner = std::pow(2.0, double(37 - w) / 2.0);
            const double r = n / corner;
            at(w, n) = float(kSawLevel / (n * std::sqrt(1.0 + r * r * r * r)));
        }
        // Odd harmonics falling ever faster: from near-square to near-sine.
        for (int32_t w = 37; w < kVocoderWaves; ++w) {
            const double p = 1.2 + 0.1 * double(w - 37);
            at(w, n) = n % 2 ? float(kSquareLevel / std::pow(double(n), p)) : 0.0f;
        }
    }
}

} // namespace

const float* VocoderSpectrumTable() {
    static const Spectra table = [] {
        Spectra s{};
        Fill(s);
        return s;
    }();
    return table.data();
}

} // namespace mizar::plugins
