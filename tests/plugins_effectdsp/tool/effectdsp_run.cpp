// Runs one effect kernel over a WAVE file:
//   effectdsp_run <kernel> <in.wav> <out.wav> [parameter values...]
// Kernels: tremolo, lowshelf, highshelf, peak, compressor, smallreverb. The values are the kernel's
// set operation's arguments without the sample rate, which comes from the file.
#include "kernel_harness.h"
#include "kernel_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <kernel> <in.wav> <out.wav> [values...]\nkernels:%s\n", argv[0],
                     KernelNames().c_str());
        return 2;
    }
    Wave wave;
    std::string error;
    if (!ReadWave(argv[2], wave, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (wave.channels.size() > 2) {
        std::fprintf(stderr, "%s: only mono and stereo files are processed\n", argv[2]);
        return 1;
    }
    std::vector<float> values;
    for (int i = 4; i < argc; ++i)
        values.push_back(std::strtof(argv[i], nullptr));
    FakeOwner owner(float(wave.rate));
    const int32_t channels = int32_t(wave.channels.size());
    MadeKernel made = MakeKernel(argv[1], owner, channels, channels, float(wave.rate), values);
    if (!made.kernel || made.configure != 0) {
        std::fprintf(stderr, "%s\n", made.message.c_str());
        return 1;
    }
    std::printf("%s\n", made.message.c_str());
    wave.channels = RunKernel(*made.kernel, wave.channels);
    if (!WriteWave(argv[3], wave)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
