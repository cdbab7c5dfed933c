#include "audio/engine/startup.h"

#include "audio/engine/audio_rates.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/play_segments.h"

namespace mizar::audio {
namespace {
struct StartupState {
    bool buffers = false;
    bool drivers = false;
};
StartupState& startup() {
    static StartupState s;
    return s;
}
// Program start tries the families in this order.
constexpr int kLaunchOrder[] = {5, 8, 7, 1, 3, 9};
} // namespace

void InitAudioBufferHandles() {
    startup().buffers = true;
}

void StartAudioDrivers() {
    if (startup().drivers) return; // a second start would lose the running drivers
    AudioDriverSlotsReset();
    AudioWavePlayerStartHook();
    // The track channels' play lists are served from fixed pools through per-family routines.
    SegmentPoolsInit(kSegmentsPerFamily);
    AudioSegmentRoutinesInstall();
    ++AudioDrivers().busy;
    for (int family : kLaunchOrder) {
        // Families without a driver on this platform have no factory and are not tried; of the
        // others only those the preferences enable start (the recorder's asks for its model).
        if (!AudioDriverFactoryPresent(family) || AudioFamilyEnabledBit(family, 0) == 0) continue;
        AudioDriverReportError(family, AudioFamilyStart(family));
    }
    --AudioDrivers().busy;
    startup().drivers = true;
}

void StopAudioDrivers() {
    AudioFamiliesEndAll();
    startup().drivers = false;
}

bool StartAudioDriver(int start) {
    AudioDriverSlot* slot = AudioDrivers().chain;
    if (!slot) return false;
    bool was = slot->driver->IsPlaying() != 0;
    if (start && !was)
        AudioDriverReportError(slot->family, slot->driver->Start());
    else if (!start && was)
        AudioDriverReportError(slot->family, slot->driver->Stop());
    return was;
}

AudioCalibrateRunner& AudioCalibrateRunnerOf() {
    static AudioCalibrateRunner runner = nullptr;
    return runner;
}

void AudioCalibrate(int, int) {
    if (AudioCalibrateRunner run = AudioCalibrateRunnerOf())
        run(0, false);
    else
        AudioRecalibrate(0);
}

} // namespace mizar::audio
