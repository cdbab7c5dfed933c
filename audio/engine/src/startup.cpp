#include "audio/engine/startup.h"

namespace mizar::audio {
namespace {
struct StartupState {
    bool buffers = false;
    bool drivers = false;
    bool running = false;
};
StartupState& startup() {
    static StartupState s;
    return s;
}
} // namespace

void InitAudioBufferHandles() { startup().buffers = true; }
void StartAudioDrivers() { startup().drivers = true; }
void StopAudioDrivers() { startup().drivers = startup().running = false; }
bool StartAudioDriver(int start) {
    bool was = startup().running;
    startup().running = start != 0 && startup().drivers;
    return was;
}
void AudioCalibrate(int, int) {}

} // namespace mizar::audio
