#pragma once
// The pre-listen of an audio file: the least the sampler CD-ROM conversion needs, playing the
// WAVE file through the platform's notification-sound player until the mixer's own preview
// player takes over. GUI thread.
#include "app/platform/file_layer.h"

namespace mizar::audio::files {

// Readies (true) or closes (false) the preview player; a close stops what plays.
void AudioPreviewSetActive(bool active);
// Plays the file from its start; false when it does not read or the player is not active.
bool AudioPreviewPlayFile(const app::FileSpec& file);
void AudioPreviewStop();
bool AudioPreviewPlaying();

} // namespace mizar::audio::files
