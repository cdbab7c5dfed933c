#pragma once
// Reading the recorder tracks' playlists: the event list and event record commands and their
// answer packets in the three models' layouts.
#include <cstdint>

#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

// The track byte of the VS-880 (and the VS-880EX's track field value): track x 8 + V-track AND 7;
// the VS-1680's track x 16 + V-track AND 15.
uint32_t VsTrackCode(const VsRecorderDevice& d, int track, int vtrack);

int32_t VsRequestEventList(VsRecorderDevice& d, int track, int vtrack);
int32_t VsRequestEventRecords(VsRecorderDevice& d, int track, int vtrack);

// The edit commands in the model's form (tag 40h: answered by completion only). Positions are
// samples; they travel divided by 16.
int32_t VsSendCopy(VsRecorderDevice& d, int source, int source_vtrack, int destination,
                   int destination_vtrack, uint32_t start, uint32_t end, uint32_t reference,
                   uint32_t position);
int32_t VsSendMove(VsRecorderDevice& d, int source, int source_vtrack, int destination,
                   int destination_vtrack, uint32_t start, uint32_t end, uint32_t reference,
                   uint32_t position);
int32_t VsSendErase(VsRecorderDevice& d, int track, int vtrack, uint32_t start, uint32_t end);

// A packet or the completion of an event list or event record command; false when the request is
// none of them.
bool VsHandlePlaylistReply(VsRecorderDevice& d, VsRequest& request);

// The service's pass on the playlist-complete flag: once the queue is idle and every track holds
// what was announced, the transfer state becomes 1 and the completion callback runs once.
void VsPlaylistComplete(VsRecorderDevice& d);

// The lowest event start and the highest event end over all tracks, or over `track`; true when
// low < high.
bool VsSongRange(const VsRecorderDevice& d, uint32_t* low, uint32_t* high, int track);

} // namespace mizar::hardware::vs
