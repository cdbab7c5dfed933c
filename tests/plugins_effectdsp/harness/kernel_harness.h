#pragma once
// Drives an effect kernel through its own interface on generated signals or WAVE files and measures
// what comes out: levels, impulse delay, response at a frequency and slope per octave.
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_algorithm.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::plugins::fxtest {

using Signal = std::vector<float>;

// Test signals, `n` samples at `rate` Hz.
Signal Impulse(int32_t n, float amplitude = 1.0f, int32_t at = 0);
Signal Sine(int32_t n, float hz, float rate, float amplitude = 1.0f, float phase = 0.0f);
// Exponential sweep from f0 to f1 over the length.
Signal Sweep(int32_t n, float f0, float f1, float rate, float amplitude = 1.0f);
// Seeded white noise in -amplitude..amplitude, from a generator of its own.
Signal Noise(int32_t n, uint32_t seed, float amplitude = 1.0f);
// Noise for `burst` samples, then silence.
Signal BurstThenSilence(int32_t n, int32_t burst, uint32_t seed, float amplitude = 1.0f);
Signal Constant(int32_t n, float value);

// Measures over samples [from, to) (to < 0: the end).
float Peak(const Signal& s, int32_t from = 0, int32_t to = -1);
float Rms(const Signal& s, int32_t from = 0, int32_t to = -1);
// Index of the largest magnitude (the impulse's arrival); -1 for an all-zero signal.
int32_t PeakIndex(const Signal& s);
// Index of the first sample whose magnitude exceeds `threshold`; -1 when none does.
int32_t FirstAbove(const Signal& s, float threshold);
// The gain, as a ratio, that a sine of `hz` receives, measured on the settled second half.
float Db(float ratio);
bool AllFinite(const Signal& s);
bool SameSamples(const Signal& a, const Signal& b);

// The kernel's own process call for one block of frames on records that it is handed; the harness
// builds the records (with strides) and splits the signal into blocks.
struct Blocks {
    std::vector<int32_t> sizes = {512}; // cycled; 0 sizes are passed as empty blocks
    int32_t stride = 1;                 // the stride of every record
    int32_t position = 1;               // block position of the first block (0 drops EQ glides)
};

// Runs `kernel` over one (mono) or two channels, in place when `in_place`; answers the output.
// Records beyond the channels (side chain) come from `keys` when given.
std::vector<Signal> RunKernel(AudioProcessor& kernel, const std::vector<Signal>& inputs,
                              const Blocks& blocks = {}, const std::vector<Signal>& keys = {},
                              bool in_place = false);
Signal RunMono(AudioProcessor& kernel, const Signal& input, const Blocks& blocks = {});

// The gain in dB at `hz`: a sine through a fresh run, settled part only. `make` configures and
// sets a fresh kernel each time.
template <class Make> float ResponseDb(Make make, float hz, float rate) {
    const int32_t n = int32_t(rate);
    const Signal in = Sine(n, hz, rate, 0.25f);
    auto kernel = make();
    const Signal out = RunMono(*kernel, in);
    return Db(Rms(out, n / 2) / Rms(in, n / 2));
}
// dB per octave between hz and 2 hz.
template <class Make> float SlopeDbPerOctave(Make make, float hz, float rate) {
    return ResponseDb(make, 2 * hz, rate) - ResponseDb(make, hz, rate);
}

// WAVE files: 16-bit PCM or 32-bit float, any channel count. Samples are -1..1.
struct Wave {
    int32_t rate = 44100;
    std::vector<Signal> channels;
};
bool WriteWave(const std::string& path, const Wave& wave, bool float32 = true);
// False, with the reason in `error`, for anything that is not a readable PCM or float WAVE file.
bool ReadWave(const std::string& path, Wave& wave, std::string& error);

// A host whose tempo, signature and musical position tests set; the kernel's owner asks it.
class FakeHost : public PluginHostCallback {
public:
    void ParameterNotice(int32_t, int32_t) override {}
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return time; }
    HostTimeInfo time;
};

// The front-end a kernel belongs to, with a fake host behind it.
class FakeOwner : public BuiltinPlugin {
public:
    explicit FakeOwner(float rate = 44100.0f) {
        sample_rate = rate;
        host = &fakeHost;
    }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }
    FakeHost fakeHost;
};

} // namespace mizar::plugins::fxtest
