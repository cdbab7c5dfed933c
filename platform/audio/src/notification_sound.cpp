/*
 * Plays one short sound at a time on an audio device and keeps the running one in a single shared
 * state. The entry points turn bytes, a file or ready samples into a Player and pass it to play,
 * which gives the wave to the sink when one is set, or else to the first device that opens and
 * starts. From then on the device calls fill on its own thread, and the atomic position is what
 * SoundPlaying compares with the length.
 */
#include "platform/audio/notification_sound.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace mizar::platform {
namespace {

constexpr int32_t kBlock = 512;

struct Player {
    std::unique_ptr<AudioDevice> device;
    WaveData wave;
    std::atomic<size_t> position{0};
    // The device's thread reads the wave: it stops before the wave goes (also at exit, when a
    // sound still plays).
    ~Player() {
        if (device) {
            device->Stop();
            device->Close();
        }
    }
};

struct SoundState {
    std::unique_ptr<Player> player;
    std::function<void(const WaveData&)> sink;
};

SoundState& sounds() {
    static SoundState s;
    return s;
}

// Device thread: the next frames of the sound, then silence.
void fill(void* context, int half) {
    auto* p = static_cast<Player*>(context);
    const size_t frames = p->wave.samples.empty() ? 0 : p->wave.samples[0].size();
    const size_t at = p->position.load(std::memory_order_relaxed);
    const size_t n = at < frames ? std::min<size_t>(frames - at, size_t(p->device->block())) : 0;
    for (int32_t c = 0; c < p->device->outputs(); ++c) {
        float* out = p->device->Buffer(false, c, half);
        if (!out) continue;
        // A mono wave on two outputs gives min(1, 0) = 0, so both play channel 0.
        const std::vector<float>& in = p->wave.samples[size_t(std::min(c, p->wave.channels - 1))];
        std::fill(out, out + p->device->block(), 0.0f);
        if (n) std::copy(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + n), out);
    }
    p->position.store(at + n, std::memory_order_relaxed);
}

} // namespace

void StopNotificationSound() {
    SoundState& s = sounds();
    if (!s.player) return;
    if (s.player->device) {
        s.player->device->Stop();
        s.player->device->Close();
    }
    s.player.reset();
}

namespace {

bool play(std::unique_ptr<Player> player) {
    SoundState& s = sounds();
    // The sink gets a reference that is valid only during the call, since the player is destroyed
    // on return.
    if (s.sink) {
        s.sink(player->wave);
        return true;
    }
    StopNotificationSound();
    // The file device would write the sound into the recording; only devices that play count.
    for (const std::string& name : AudioDeviceNames()) {
        if (name == "Wave File") continue;
        std::unique_ptr<AudioDevice> d = AudioDeviceCreate(name);
        if (!d || d->MaxOutputs() < 1) continue;
        const int32_t outputs = std::min<int32_t>(2, d->MaxOutputs());
        if (!d->Open(player->wave.rate, 0, outputs, kBlock, fill, player.get())) continue;
        // The player must own the device before Start, because fill reads p->device.
        player->device = std::move(d);
        if (!player->device->Start()) {
            player->device->Close();
            player->device.reset();
            continue;
        }
        s.player = std::move(player);
        return true;
    }
    return false;
}

} // namespace

bool PlayNotificationSound(const uint8_t* wave, size_t size) {
    auto player = std::make_unique<Player>();
    if (!wave || !WaveDataParse(wave, size, &player->wave) || player->wave.channels < 1) return false;
    return play(std::move(player));
}

bool PlaySoundFile(const std::string& path) {
    auto player = std::make_unique<Player>();
    if (!WaveFileRead(path, &player->wave) || player->wave.channels < 1) return false;
    return play(std::move(player));
}

bool PlaySoundData(WaveData data) {
    if (data.channels < 1 || data.rate <= 0 || data.samples.empty() || data.samples[0].empty()) return false;
    auto player = std::make_unique<Player>();
    player->wave = std::move(data);
    return play(std::move(player));
}

bool SoundPlaying() {
    const SoundState& s = sounds();
    if (!s.player) return false;
    const size_t frames = s.player->wave.samples.empty() ? 0 : s.player->wave.samples[0].size();
    // This turns false once the last frames are copied into a buffer, which can be before they are
    // heard.
    return s.player->position.load(std::memory_order_relaxed) < frames;
}

void SetNotificationSoundSink(std::function<void(const WaveData&)> sink) {
    sounds().sink = std::move(sink);
}

} // namespace mizar::platform
