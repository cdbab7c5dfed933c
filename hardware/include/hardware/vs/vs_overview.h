#pragma once
// Waveform overviews of the recorder tracks' placeholder files, fetched from the recorder chunk by
// chunk as peak levels, one per 256 samples, behind every other request.
#include <cstdint>
#include <string>

#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

constexpr const char* kVsSaveOverviewsAlert =
    "[1][Save changes to the overview files?|Only do so, if you have "
    "saved the last changes to your VS song, too.][Don't Save|Save]";
constexpr int32_t kVsOverviewStep = 256;
constexpr uint16_t kVsOverviewSavedMessage = 515;

// The standard overview's size for a frame count: 8 header bytes and a pair per 256 frames.
int32_t VsOverviewByteSize(int32_t frames);
// The track and V-track (0-based) a placeholder file name stands for; false when the name is too
// short or holds no digits at the model's places.
bool VsOverviewTrackOf(VsModel model, const std::string& name, int* track, int* vtrack);

// The make-overview hook: a zero-filled overview of the record's frames, which becomes the
// record's; with `fetch` its fetch starts. Null without a device, a record or frames.
intptr_t VsMakeOverview(VsRecorderDevice* d, VsPlaceholderFile* record, int32_t fetch);
// Queues the fetch of the record's overview over its track's events: 1, or 0 when there is
// nothing to fetch (a name without a track, no length left).
int32_t VsFetchOverview(VsRecorderDevice& d, VsPlaceholderFile& record);
// An overview packet or the completion of an overview request; false for other requests.
bool VsHandleOverviewReply(VsRecorderDevice& d, VsRequest& request);
// Before the song is read again after a transmission: asks whether to save the complete overviews.
void VsAskSaveOverviews(VsRecorderDevice& d);
// Writes the record's overview as its file's overview file; 0 or an error.
int32_t VsSaveOverview(const VsPlaceholderFile& record);

} // namespace mizar::hardware::vs
