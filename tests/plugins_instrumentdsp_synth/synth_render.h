#pragma once
// Rendering helpers for the synth source tests: an engine context per test, interleaving, spectra
// through FFTW and float WAVE files for listening to what a test rendered.
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/dsp_path.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::plugins::synthtest {

DspAlgorithm MakeEngine(float rate = 44100.0f, int32_t frames = 64, int32_t control_block = 16,
                        int32_t max_frames = 512);

class ScopedPath {
public:
    explicit ScopedPath(int32_t path) { DspPathForceForTesting(path); }
    ~ScopedPath() { DspPathRestoreForTesting(); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
};

// Power spectrum of x (Blackman-Harris window, one-sided), bin k at k x rate / x.size().
std::vector<double> PowerSpectrum(const std::vector<float>& x);
// Energy of the bins in [low, high) Hz.
double BandEnergy(const std::vector<double>& power, double rate, double low, double high);
// Energy not within `width` bins of a harmonic of f0 below `top` Hz, as a fraction of all energy
// below `top` (DC excluded): the partials folded back past half the rate.
double AliasFraction(const std::vector<double>& power, double rate, double f0, double top, int width = 5);
// The frequency of the strongest bin above `low` Hz.
double PeakFrequency(const std::vector<double>& power, double rate, double low = 10.0);
// The strongest partial in [low, high) Hz refined between bins (parabola through the log power
// of the peak bin and its neighbours): a few hundredths of a bin on a clean tone.
double RefinedPeakFrequency(const std::vector<float>& x, double rate, double low, double high);
// The interval from `reference` to `f` in cents.
double Cents(double f, double reference);
double Rms(const std::vector<float>& x);
double Centroid(const std::vector<double>& power, double rate);

// A 32-bit float WAVE file of one channel; answers false when it could not be written.
bool WriteFloatWave(const std::string& path, const std::vector<float>& x, int32_t rate);

} // namespace mizar::plugins::synthtest
