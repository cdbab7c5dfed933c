#pragma once
// The track DSP slot: a plug-in of the family's instrument table that the driver slot runs on a
// Track channel for the channel's audio object, driven by four 7-bit object parameters (0 and 1
// its plug-in parameters 2 and 3, 2 its parameter 1, 3 its on/off). Also where plug-ins are
// attached in a channel's chain: the DSP instance first, then the inserts by number. GUI thread.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

// The track DSP bytes of an audio object's configuration.
namespace dspcfg {
constexpr uint32_t kType = 0, kSlot = 1, kValues = 2, kInitialised = 6, kConversion = 7, kSize = 8;
constexpr uint8_t kInitialisedMark = 2, kConvertedMark = 4;
} // namespace dspcfg
constexpr uint8_t kDspObjectStereo = 0x08; // the object record's stereo request
constexpr int kDspOldSongTypeOffset = 4;   // an old song's DSP types count from 4 lower

struct TrackDspHooks {
    // The song's format flags (its flag byte): bits 2-3 clear mark an old song.
    uint8_t (*song_format_flags)() = nullptr;
};
TrackDspHooks& TrackDspHooksOf();

// Applies a Track channel's DSP configuration (null removes the instance); answers 1 when the
// instance runs and took its values. `object_flags` is the object record's flag byte.
int32_t TrackDspUpdate(AudioChannelState* channel, uint8_t object_flags, uint8_t* config);
// Object parameter 0..3 with a 7-bit value; a value equal to the last one sent is not sent again.
int32_t TrackDspSetParameter(AudioChannelState* channel, int parameter, int32_t value);
// The chain position of the channel's DSP instance (0) and of an insert (after the DSP instance
// and the inserts of its list with a lower number).
int32_t TrackDspAttachPosition(const AudioChannelState* channel);
int32_t TrackDspAttachPosition(const InsertRecord* insert);
// At driver start: a native family without Instrument channels gets no DSP slots.
void TrackDspSlotsCheck(AudioDriverSlot* slot);
// The instance goes (the channel's driver stops or the configuration names no valid type).
void TrackDspRemove(AudioChannelState* channel);
// A plug-in value as 7 bits: (value x 254 / steps + 1) / 2.
uint8_t TrackDspValue7(int32_t value, int32_t steps);

} // namespace mizar::audio
