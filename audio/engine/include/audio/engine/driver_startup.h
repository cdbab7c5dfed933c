#pragma once
// Start-up, end and restart of one audio driver family: the factory makes the driver object, the
// start-up opens it, learns its counts and capabilities through Query, builds the channel state
// records, installs the host callbacks and sets up one track channel per audio track.
// GUI thread only, with playback stopped.
#include <cstdint>
#include <string>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

// A family's factory. The families with a driver (1, 3, 5, 7, 8, 9) install theirs; the factory
// of a family without one answers null.
using AudioDriverFactoryFn = AudioDriver* (*)();
void AudioDriverFactoryInstall(int family, AudioDriverFactoryFn factory);
AudioDriver* AudioDriverFactory(int family);
bool AudioDriverFactoryPresent(int family);

// Settings the start-up reads from the audio preferences (one per family).
struct AudioStartupSettings {
    bool universal_trackmode[kFamilyCount] = {};
    int8_t dsp_preference[kFamilyCount] = {};    // positive: up to 4 track DSP slots, else 2
    bool software_monitoring[kFamilyCount] = {}; // the "Software Monitoring" option
    bool start_check_bit0 = false;               // the start check's preference bit
    std::string last_status;                     // the last start-up status line shown
};
AudioStartupSettings& AudioStartup();

// Starts one family: 0, the driver's error, -1 for a family out of range, -108 without factory
// or object.
int32_t AudioFamilyStart(int family);
void AudioFamilyEnd(int family);
void AudioFamilyCloseDriver(int family);
int AudioDriverSlotSetDriver(int family, AudioDriver* driver);
int32_t AudioFamilyRestart(int family);
// Ends every family (program exit) and stops the engine worker threads.
void AudioFamiliesEndAll();
int32_t AudioWavePlayerStartHook();

int32_t AudioFamilyTrackChannelsSetUp(int family, int keep_lists);
bool AudioTrackChannelSetUp(int family, int n);
void AudioTrackChannelAssignInput(AudioDriverSlot* slot, AudioChannelState* record);

// Stops every playing driver (Stop on each that answers IsPlaying), errors reported per family.
void AudioDriversStopAll();

} // namespace mizar::audio
