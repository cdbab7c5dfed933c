#pragma once
// The least form of the sample process runner: the whole file read as 16-bit frames (both channels
// interleaved) through a background job, with progress, abort and completion. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::audio::files {

// (samples, count of samples of all channels, the caller's state) -> 1 or more to go on.
using SampleProcessBlockFn = int32_t (*)(const int16_t* samples, int32_t count, void* state);
// (the caller's state, entry, aborted, result) once the pass ends.
using SampleProcessDoneFn = void (*)(void* state, uint8_t* entry, bool aborted, int32_t result);

struct SampleProcessSettings {
    bool background = false; // passes that may run in the background are left to the idle task
};
SampleProcessSettings& SampleProcessSettingsOf();

// Runs the pass over the entry's whole file. The state is copied for the pass; the completion
// gets the copy. 1 when it ran to its end (or was queued in the background), 0 or less when it
// failed or was aborted.
int32_t SampleProcessRun(uint8_t* entry, SampleProcessBlockFn block, const void* state, int32_t state_size,
                         const std::string& title, SampleProcessDoneFn done, bool may_run_in_background);

} // namespace mizar::audio::files
