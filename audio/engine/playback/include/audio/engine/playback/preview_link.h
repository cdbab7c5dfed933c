#pragma once
// The pre-listen of a pool file outside the song: frames of one file (both halves of a split
// pair) played on a track channel of a family while the song stands still, through the engine's
// preview queues. GUI thread.
#include <cstdint>

namespace mizar::audio {

// Plays frames [start, end) of the file on track channel `channel` (the partner half of a split
// pair on the next channel), with `loop` again and again until stopped. False when the song is playing, no
// family has that track channel, or the file could not be opened for the driver. `family` (>= 0) plays it on
// that family only. The range sounds `output_offset` frames later in the output (after the lead-in).
bool AudioPreviewPlay(int32_t file_id, int32_t start, int32_t end, int channel = 0, bool loop = false,
                      int family = -1, int32_t output_offset = 0);
// Ends the pre-listen, stops the drivers it started and sets the position mode back to 0.
void AudioPreviewStop();
bool AudioPreviewPlaying();
// From the idle: ends a pre-listen whose range has been heard. True when it ended it.
bool AudioPreviewIdle();
// The transport asks which family the preview runs on.
void AudioPreviewLinkInstall();

} // namespace mizar::audio
