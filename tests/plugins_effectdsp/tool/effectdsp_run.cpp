// Runs one effect kernel over a WAVE file:
//   effectdsp_run <kernel> <in.wav> <out.wav> [--side side.wav] [--events list.txt] [values...]
// The values are the kernel's set operation's arguments without the sample rate, which comes from
// the file. --side gives the side-chain records (the vocoder's analysis or carrier from "SideCh");
// --events a list of MIDI events for the small synth, one "time status data1 data2 [fine
// [scheduled]]" a line, which renders mono from the file's first channel as its audio input.
#include "kernel_harness.h"
#include "kernel_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <kernel> <in.wav> <out.wav> [--side side.wav] [--events list.txt] "
                     "[values...]\nkernels:%s\n",
                     argv[0], (KernelNames() + InstrumentKernelNames()).c_str());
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
    Wave side;
    std::vector<SynthEvent> events;
    bool haveEvents = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc) {
            if (!ReadWave(argv[++i], side, error)) {
                std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
                return 1;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc) {
            std::ifstream file(argv[++i]);
            std::stringstream text;
            text << file.rdbuf();
            if (!file || !ParseSynthEvents(text.str(), events, error)) {
                std::fprintf(stderr, "%s: %s\n", argv[i], file ? error.c_str() : "cannot be read");
                return 1;
            }
            haveEvents = true;
            continue;
        }
        values.push_back(std::strtof(argv[i], nullptr));
    }
    FakeOwner owner(float(wave.rate));
    const bool synth = std::string(argv[1]) == "smallsynth";
    const int32_t channels = synth ? 1 : int32_t(wave.channels.size());
    MadeKernel made = MakeKernel(argv[1], owner, channels, channels, float(wave.rate), values);
    if (!made.kernel || made.configure != 0) {
        std::fprintf(stderr, "%s\n", made.message.c_str());
        return 1;
    }
    std::printf("%s\n", made.message.c_str());
    if (synth) {
        if (!haveEvents) std::fprintf(stderr, "no --events list: the synth stays silent\n");
        wave.channels = {RunSmallSynth(*made.kernel, wave.channels[0], events)};
    } else {
        wave.channels = RunKernel(*made.kernel, wave.channels, {}, side.channels);
    }
    if (!WriteWave(argv[3], wave)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
