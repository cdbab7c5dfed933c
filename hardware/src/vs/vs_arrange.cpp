#include "hardware/vs/vs_arrange.h"

#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/files/playlists.h"
#include "hardware/vs/vs_device.h"
#include "hardware/vs/vs_placeholders.h"
#include "song/sequence.h"

namespace mizar::hardware::vs {

int32_t VsImportPlaylist(int32_t folder) {
    auto* d = dynamic_cast<VsRecorderDevice*>(audio::AudioDriverOfFamily(audio::kFamilyVs));
    if (!d || d->transfer_state < 1) return -1;
    int32_t filled = 0;
    for (int track = 1, tracks = song::GetFolderTrackCount(folder); track <= tracks; ++track) {
        const int32_t channel = audio::files::RecorderTrackChannel(folder, track);
        if (channel < 0 || channel >= kVsMaxTracks || !d->track_files[size_t(channel)]) continue;
        std::vector<VsRegion> regions(size_t(VsEventsAsRegions(*d, channel, nullptr)));
        VsEventsAsRegions(*d, channel, regions.data());
        // The record's handle names the recorder track whose placeholder file it plays.
        std::vector<audio::PlaylistRecord> records;
        for (const VsRegion& r : regions)
            records.push_back({r.position, r.length, r.offset, uint32_t(channel + 1)});
        const int32_t made =
            audio::files::RecorderTrackImportRecords(folder, track, records, [d](uint32_t handle) {
                const VsPlaceholderFile* f =
                    handle >= 1 && handle <= uint32_t(kVsMaxTracks) ? d->track_files[handle - 1] : nullptr;
                return f ? f->file : app::FileSpec{};
            });
        if (made >= 0) ++filled;
    }
    return filled;
}

} // namespace mizar::hardware::vs
