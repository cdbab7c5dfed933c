#include "audio/files/audio_preview.h"

#include "platform/audio/notification_sound.h"

namespace mizar::audio::files {

namespace {
bool& Active() {
    static bool active = false;
    return active;
}
} // namespace

void AudioPreviewSetActive(bool active) {
    if (!active) AudioPreviewStop();
    Active() = active;
}

bool AudioPreviewPlayFile(const app::FileSpec& file) {
    return Active() && platform::PlaySoundFile(file.path());
}

void AudioPreviewStop() {
    platform::StopNotificationSound();
}

bool AudioPreviewPlaying() {
    return platform::SoundPlaying();
}

} // namespace mizar::audio::files
