// The audio output latency in microseconds.
#include "midiengine/audio_latency.h"

#if __has_include("audio/engine/driver_transport.h")
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#define MIZAR_HAVE_AUDIO_ENGINE 1
#endif

namespace mizar::midi {

// Converts the audio drivers' latency from samples to microseconds, limited to plus or minus
// kNoSampleRate, which is also the answer for a rate of 0 or below, as when the audio engine is
// not built in.
int32_t LatencyMicroseconds(int32_t samples, int32_t sample_rate) {
    if (sample_rate <= 0) return kNoSampleRate;
    // Widened before multiplying: 4096 samples times 1000000 already exceeds 32 bits.
    int64_t us = int64_t(samples) * 1000000 / sample_rate;
    return int32_t(us > kNoSampleRate ? kNoSampleRate : us < -kNoSampleRate ? -kNoSampleRate : us);
}

int32_t AudioLatencyMicroseconds(int32_t* samples) {
#ifdef MIZAR_HAVE_AUDIO_ENGINE
    int32_t n = audio::AudioDriversLatency();
    int32_t rate = audio::AudioDrivers().sample_rate;
#else
    int32_t n = 0, rate = 0;
#endif
    if (samples) *samples = n;
    return LatencyMicroseconds(n, rate);
}

} // namespace mizar::midi
