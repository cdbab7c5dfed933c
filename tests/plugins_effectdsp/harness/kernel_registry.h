#pragma once
// Kernels by name, configured for a channel count and set from a list of values (missing values take
// the defaults shown by the message), for the command line and table-driven tests.
#include "kernel_harness.h"

#include <memory>
#include <string>
#include <vector>

namespace mizar::plugins::fxtest {

// The effect kernels, and the instrument-side kernels (vocoder, filterbank, smallsynth).
std::string KernelNames();
std::string InstrumentKernelNames();
struct MadeKernel {
    std::unique_ptr<AudioProcessor> kernel; // null only for an unknown name
    int32_t configure = 0;                  // Configure's answer; the set operation runs only after 0
    int32_t set = 0;
    std::string message; // the kernel, the values used and the codes, or why there is no kernel
};
// One MIDI event of a list: time in samples from the start, status, data, fine tune (cents) and
// the scheduled flag of a note with a length.
struct SynthEvent {
    int32_t time = 0;
    int32_t status = 0x90, data1 = 60, data2 = 100, fine = 0;
    int32_t scheduled = 0;
};
// Lines "time status data1 data2 [fine [scheduled]]" (status in decimal or 0x hex; '#' starts a
// comment). False, with the line in `error`, for a line that is not such an event.
bool ParseSynthEvents(const std::string& text, std::vector<SynthEvent>& events, std::string& error);
// Runs the small synth over `input` in blocks of `block`, each event handed to it before the block
// that holds its time (at the block position `start` + time).
Signal RunSmallSynth(AudioProcessor& synth, const Signal& input, const std::vector<SynthEvent>& events,
                     int32_t block = 512, int32_t start = 0);

MadeKernel MakeKernel(const std::string& name, BuiltinPlugin& owner, int32_t inputs, int32_t outputs,
                      float rate, const std::vector<float>& values);

} // namespace mizar::plugins::fxtest
