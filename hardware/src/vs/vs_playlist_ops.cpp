/*
 * Lets the audio side read and replace the region list of a recorder track through one installed
 * VsPlaylistOps object. Reads turn the device's events into regions and hand them out as records;
 * a write stores records as the track's arrange_regions. Both need transfer_state to be at least
 * 1, which VsQueueFlush takes back to 0. The object is owned here, while
 * AudioRecorderPlaylistOps() holds only a raw pointer to it.
 */
#include "hardware/vs/vs_playlist_ops.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "hardware/vs/vs_placeholders.h"

namespace mizar::hardware::vs {
namespace {

std::unique_ptr<VsPlaylistOps>& installed_ops() {
    static std::unique_ptr<VsPlaylistOps> ops;
    return ops;
}

// A track_count of 0 falls back on the model: 16 for the VS-1680, 8 otherwise. kVsMaxTracks is the
// ceiling either way.
int ops_track_limit(const VsRecorderDevice& d) {
    return std::min<int>(d.track_count ? d.track_count : d.model == VsModel::Vs1680 ? 16 : 8, kVsMaxTracks);
}

} // namespace

bool VsPlaylistOps::ready(int32_t channel) const {
    return device_ && device_->transfer_state >= 1 && channel >= 0 && channel < ops_track_limit(*device_);
}

int32_t VsPlaylistOps::PlaylistCount(int32_t channel) {
    if (!ready(channel)) return kVsPlaylistNotReady;
    return VsEventsAsRegions(*device_, channel, nullptr);
}

int32_t VsPlaylistOps::PlaylistFill(int32_t channel, audio::PlaylistRecord* records, int32_t capacity) {
    if (!ready(channel)) return kVsPlaylistNotReady;
    if (!records || capacity <= 0) return 0;
    // Two passes over the same events: the call without a buffer gives the count, which sizes the
    // vector the second call fills.
    std::vector<VsRegion> regions(size_t(VsEventsAsRegions(*device_, channel, nullptr)));
    VsEventsAsRegions(*device_, channel, regions.data());
    const int32_t n = std::min<int32_t>(capacity, int32_t(regions.size()));
    for (int32_t i = 0; i < n; ++i) {
        const VsRegion& r = regions[size_t(i)];
        // The handle is the track number counted from 1, so channel 0 gives handle 1; PlaylistSet
        // and PlaylistFileName subtract 1 to find the track's file.
        records[i] = {r.position, r.length, r.offset, uint32_t(channel + 1)};
    }
    return n;
}

int32_t VsPlaylistOps::PlaylistSet(int32_t channel, const audio::PlaylistRecord* records, int32_t count) {
    if (!ready(channel)) return kVsPlaylistNotReady;
    std::vector<VsRegion>& out = device_->arrange_regions[size_t(channel)];
    out.clear();
    for (int32_t i = 0; records && i < count; ++i) {
        const audio::PlaylistRecord& r = records[i];
        // A handle that names no track's placeholder stands for a file the recorder does not
        // hold: its region matches no event.
        VsPlaceholderFile* file =
            r.file >= 1 && r.file <= uint32_t(kVsMaxTracks) ? device_->track_files[r.file - 1] : nullptr;
        out.push_back(VsRegion{r.start, r.length, r.offset, file});
    }
    // The list is the caller's copy: nothing is written back after the transmission.
    device_->handed_regions[size_t(channel)] = nullptr;
    return 0;
}

std::string VsPlaylistOps::PlaylistFileName(uint32_t handle) {
    if (!device_ || handle < 1 || handle > uint32_t(kVsMaxTracks)) return {};
    const VsPlaceholderFile* f = device_->track_files[handle - 1];
    return f ? f->file.path() : std::string();
}

void VsInstallPlaylistOps(VsRecorderDevice* device) {
    std::unique_ptr<VsPlaylistOps>& ops = installed_ops();
    if (ops && audio::AudioRecorderPlaylistOps() == ops.get()) audio::AudioRecorderPlaylistOps() = nullptr;
    ops = device ? std::make_unique<VsPlaylistOps>(device) : nullptr;
    if (ops) audio::AudioRecorderPlaylistOps() = ops.get();
}

void VsRemovePlaylistOps(VsRecorderDevice* device) {
    std::unique_ptr<VsPlaylistOps>& ops = installed_ops();
    if (!ops || ops->device() != device) return;
    // Only our own pointer is taken out of the hook, before the object dies; a hook set by someone
    // else stays.
    if (audio::AudioRecorderPlaylistOps() == ops.get()) audio::AudioRecorderPlaylistOps() = nullptr;
    ops.reset();
}

} // namespace mizar::hardware::vs
