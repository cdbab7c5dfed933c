#pragma once
// The audio output latency as the MIDI side needs it, to send MIDI in step with audio.
#include <cstdint>

namespace mizar::midi {

constexpr int32_t kNoSampleRate = 0x7fff0000;

// The output latency in samples (also written to *samples, when given) in microseconds at the
// audio sample rate; 0x7fff0000 when no rate is set.
int32_t AudioLatencyMicroseconds(int32_t* samples = nullptr);
// The same from given values.
int32_t LatencyMicroseconds(int32_t samples, int32_t sample_rate);

} // namespace mizar::midi
