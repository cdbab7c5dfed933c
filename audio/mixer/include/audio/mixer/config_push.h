#pragma once
// The values one channel state receives from its configuration record: pan, volume (with the
// stereo split of a pair, mute and the send-only mark), secondary level, send levels and EQ band
// values, each handed to the state's parameter callback as (parameter, value, value << 24).
#include <cstdint>

namespace mizar::audio::config {

// A driver state's parameter callback; a sink without routine receives nothing.
struct AudioParamSink {
    void (*send)(intptr_t state, int parameter, int32_t value, int32_t shifted) = nullptr;
    intptr_t state = 0;
};
// Raised around every parameter call, so a driver can tell calls made from within a push.
int& AudioParamNesting();
void AudioObjectSendParam(const AudioParamSink& sink, int parameter, int32_t value);

enum AudioPushSide { kPushMono = -1, kPushLeft = 0, kPushRight = 1 };
// The sub-states of a channel state: one sink per send and per EQ band (null for none).
struct AudioPushTargets {
    const AudioParamSink* sends = nullptr;
    int send_count = 0;
    const AudioParamSink* eq = nullptr;
    int eq_count = 0;
};
// A record's volume, pan, mute and solo bytes as read elsewhere (atomically, while the engine
// thread may write them).
struct AudioLevelBytes {
    uint8_t volume = 0, pan = 64, mute = 0, solo = 0;
    int16_t secondary = -1; // the record's when negative
};
// Pushes a channel state's values. `record` null pushes the no-record form: outputs and buses get
// 0 dB and a pan from `mode` (2 left, 3 right) or their side, other states are silenced.
// `volume_override` >= 0 replaces the stored volume; `levels` replaces the record's level bytes.
void AudioChannelPushValues(const AudioParamSink& sink, const uint8_t* header, const uint8_t* record,
                            int type, int side, bool with_sends, int volume_override,
                            const AudioPushTargets& targets, int mode = -1,
                            const AudioLevelBytes* levels = nullptr);

} // namespace mizar::audio::config

namespace mizar::audio::config {
// Switches a Track channel between its level and its alternate level when its driver state starts
// (used) or stops being used; whether it switched.
bool AudioAlternateLevelToggle(uint8_t* header, uint8_t* channel, bool used);
// Sets the volume of every channel matching family, one-based channel number and channel type
// (each -1 for any; the type matches its mono and stereo form) to `value`, or with -2 swaps the
// volume with the stored one; the channels changed.
int AudioVolumeCommand(int family, int number, int type, int value);
} // namespace mizar::audio::config
