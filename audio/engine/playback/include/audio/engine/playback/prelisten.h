#pragma once
// Pre-listen of a pool file on the chosen output channel of a driver family: the checks and
// alerts before anything sounds, then the engine's preview queues play it (preview_link.h).
// GUI thread.
#include <cstdint>

namespace mizar::audio {

// The chosen family (-1: the first that has the channel) and channel (the first of two for a pair).
struct PrelistenSelection {
    int16_t family = -1;
    int16_t channel = 0;
};
PrelistenSelection& Prelisten();

// Whether an environment audio object plays the pre-listen channel: its family is the chosen one
// and its channel is the chosen channel, or the one below it on a stereo track.
bool PrelistenObjectMatches(const uint8_t* object);

// Kinds of request: a split stereo pair (a right half plays the pair from its left half), a file.
constexpr int kPrelistenPair = 4182, kPrelistenFile = 4117;

// Plays frames [start, end) of the file; 1 when it sounds. Refused silently without a driver for
// the channel, at another preference word, for an empty range or while recording; when the family
// cannot play the file, with the alert that says why (its drive is not the family's, a stereo
// file on a family without interleaved stereo, a depth the family does not play); with an alert
// when no audio object plays the channel. The range sounds `output_offset` frames into the output;
// the PC AV family in position mode 0 places it a further kPrelistenPcAvLead frames later. The
// drivers keep the position mode until the pre-listen stops.
int AudioPrelistenPlay(int32_t file_id, int32_t start, int32_t end, bool loop, int kind,
                       int32_t position_mode = 0, int32_t output_offset = 0);
void AudioPrelistenStop();
constexpr int32_t kPrelistenPcAvLead = 22050;

} // namespace mizar::audio
