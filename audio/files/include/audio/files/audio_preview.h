#pragma once
// The pre-listen of an audio file outside the song (the sampler CD-ROM conversion, the file
// selector): its start decoded and played through the platform's notification-sound player.
// GUI thread.
#include "app/platform/file_layer.h"
#include "platform/audio/audio_device.h"

namespace mizar::audio::files {

// The samples of a WAVE, AIFF or AIFC file (PCM of 8 to 32 bits, or float), at most `max_frames`
// frames from its start. False for a file that does not read or holds another encoding.
bool AudioFileDecode(const app::FileSpec& file, int64_t max_frames, platform::WaveData* out);
// Plays the start of an audio file of any of those formats (the file selector's Play).
bool AudioFilePrelisten(const app::FileSpec& file);

// Readies (true) or closes (false) the preview player; a close stops what plays.
void AudioPreviewSetActive(bool active);
// Plays the file from its start; false when it does not read or the player is not active.
bool AudioPreviewPlayFile(const app::FileSpec& file);
void AudioPreviewStop();
bool AudioPreviewPlaying();

} // namespace mizar::audio::files
