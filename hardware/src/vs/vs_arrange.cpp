/*
 * Runs the playlist import for the tracks of one song folder and counts those that succeed,
 * answering -1 when no recorder device is there or its transfer_state is below 1.
 */
#include "hardware/vs/vs_arrange.h"

#include "audio/engine/driver_slots.h"
#include "audio/files/playlists.h"
#include "hardware/vs/vs_device.h"
#include "song/sequence.h"

namespace mizar::hardware::vs {

int32_t VsImportPlaylist(int32_t folder) {
    auto* d = dynamic_cast<VsRecorderDevice*>(audio::AudioDriverOfFamily(audio::kFamilyVs));
    if (!d || d->transfer_state < 1) return -1;
    // Through the family's playlist operations, which the device installed.
    int32_t filled = 0;
    // Tracks count from 1, and one that fails is passed over, so the result can be 0.
    for (int track = 1, tracks = song::GetFolderTrackCount(folder); track <= tracks; ++track)
        if (audio::files::RecorderTrackImport(folder, track) >= 0) ++filled;
    return filled;
}

} // namespace mizar::hardware::vs
