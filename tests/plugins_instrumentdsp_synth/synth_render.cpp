/*
 * Sets up an engine for a test to render with, then measures the result or saves it as a wave
 * file. Samples go through PowerSpectrum once, and the band, alias, peak and centroid measures
 * work on the bins it returns. Those measures recover the bin width from the number of bins, which
 * holds for an even number of samples. The power is not normalised, so energies are meaningful
 * only as ratios between spectra of equal length.
 */
#include "synth_render.h"

#include "platform/core/byteorder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fftw3.h>

namespace mizar::plugins::synthtest {

DspAlgorithm MakeEngine(float rate, int32_t frames, int32_t control_block, int32_t max_frames) {
    DspAlgorithm e(max_frames);
    DspAlgorithmSetSampleRate(e, rate);
    DspAlgorithmSetControlBlock(e, control_block);
    // Process takes no length; this field decides how many frames a block renders.
    e.pieceFrames = frames;
    return e;
}

std::vector<double> PowerSpectrum(const std::vector<float>& x) {
    const int n = int(x.size());
    float* in = fftwf_alloc_real(size_t(n));
    fftwf_complex* out = fftwf_alloc_complex(size_t(n / 2 + 1));
    // FFTW_ESTIMATE plans without running trial transforms; a measuring flag would overwrite the
    // arrays, so filling the input after planning keeps either choice correct.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        // 4-term Blackman-Harris: side lobes 92 dB down, so leakage does not pass for aliasing.
        const double a = 2.0 * M_PI * i / n;
        const double w =
            0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        in[i] = float(x[size_t(i)] * w);
    }
    fftwf_execute(plan);
    std::vector<double> p(size_t(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
        p[size_t(k)] = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    return p;
}

double BandEnergy(const std::vector<double>& power, double rate, double low, double high) {
    const double binHz = rate / (2.0 * double(power.size() - 1));
    double e = 0.0;
    for (size_t k = 1; k < power.size(); ++k) {
        const double f = double(k) * binHz;
        // The upper edge is excluded so that adjoining bands never count a bin twice.
        if (f >= low && f < high) e += power[k];
    }
    return e;
}

double AliasFraction(const std::vector<double>& power, double rate, double f0, double top, int width) {
    const double binHz = rate / (2.0 * double(power.size() - 1));
    double all = 0.0, alias = 0.0;
    // Starts at bin 2 because the window spreads DC into its neighbours.
    for (size_t k = 2; k < power.size(); ++k) {
        const double f = double(k) * binHz;
        if (f >= top) break;
        all += power[k];
        // Each bin is held against its nearest harmonic. With f0 = 1000 Hz, 2.69 Hz bins and width
        // 5 the margin is 13.5 Hz: 2010 Hz belongs to the second harmonic, 2050 Hz counts as
        // alias. Below f0 / 2 the nearest is harmonic 0, which counts as alias too.
        const double h = std::round(f / f0);
        if (h < 1.0 || std::fabs(f - h * f0) > width * binHz) alias += power[k];
    }
    return all > 0.0 ? alias / all : 0.0;
}

double PeakFrequency(const std::vector<double>& power, double rate, double low) {
    const double binHz = rate / (2.0 * double(power.size() - 1));
    size_t best = 1;
    for (size_t k = 1; k < power.size(); ++k)
        if (double(k) * binHz >= low && power[k] > power[best]) best = k;
    return double(best) * binHz;
}

double RefinedPeakFrequency(const std::vector<float>& x, double rate, double low, double high) {
    const std::vector<double> p = PowerSpectrum(x);
    const double binHz = rate / double(x.size());
    size_t best = 0;
    // Stops one bin short of the end so that the peak has a neighbour on both sides; best == 0
    // means nothing found yet.
    for (size_t k = 1; k + 1 < p.size(); ++k) {
        const double f = double(k) * binHz;
        if (f >= low && f < high && (best == 0 || p[k] > p[best])) best = k;
    }
    if (best == 0) return 0.0;
    // The tiny addend keeps the logarithm finite for an empty bin.
    const double a = std::log(p[best - 1] + 1e-300), b = std::log(p[best] + 1e-300),
                 c = std::log(p[best + 1] + 1e-300);
    const double den = a - 2.0 * b + c;
    // The parabola's vertex leans towards the stronger neighbour: logs of -2, 0 and -1 give 0.5 x
    // (-1) / (-3) = 0.17 bin upwards.
    const double shift = den != 0.0 ? 0.5 * (a - c) / den : 0.0;
    return (double(best) + shift) * binHz;
}

double Cents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

double Rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x)
        s += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / double(x.size()));
}

double Centroid(const std::vector<double>& power, double rate) {
    const double binHz = rate / (2.0 * double(power.size() - 1));
    double num = 0.0, den = 0.0;
    for (size_t k = 1; k < power.size(); ++k) {
        num += double(k) * binHz * power[k];
        den += power[k];
    }
    return den > 0.0 ? num / den : 0.0;
}

bool WriteFloatWave(const std::string& path, const std::vector<float>& x, int32_t rate) {
    const uint32_t dataBytes = uint32_t(x.size()) * 4;
    std::vector<uint8_t> b(44 + dataBytes);
    uint8_t* p = b.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 16384 samples are 65536 data bytes, 65572
    // here and 65580 in the file.
    platform::put_le32(p + 4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    platform::put_le32(p + 16, 16);
    platform::put_le16(p + 20, 3); // IEEE float
    platform::put_le16(p + 22, 1);
    platform::put_le32(p + 24, uint32_t(rate));
    platform::put_le32(p + 28, uint32_t(rate) * 4);
    platform::put_le16(p + 32, 4);
    platform::put_le16(p + 34, 32);
    std::memcpy(p + 36, "data", 4);
    platform::put_le32(p + 40, dataBytes);
    for (size_t i = 0; i < x.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &x[i], 4);
        platform::put_le32(p + 44 + 4 * i, bits);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first in the test so the file is closed even after a short write, and a failed
    // final flush also answers false.
    return std::fclose(f) == 0 && ok;
}

} // namespace mizar::plugins::synthtest
