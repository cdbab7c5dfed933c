/*
 * Picks the audio files an undo step must keep, those selected themselves or holding a selected
 * region, writes the choice into the entries' work counters, and then makes the step from those
 * marks.
 */
#include "audio/files/windows/region_undo.h"

#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/undo.h"

namespace mizar::audio::files {

int32_t AudioRegionUndoStep(const char* undo_text) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    AudioPoolPurgeMarked();
    int32_t files = 0;
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        uint8_t* e = AudioFileById(int32_t(id));
        if (!e) continue;
        bool wanted = int8_t(e[afe::kSelection]) > 0;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n && !wanted; ++i)
            wanted = int8_t(RegionAt(e, i)[arg::kState]) >= 1;
        // The work counter names the entry the step's copy goes back over (its id + 1).
        platform::put_le32(e + afe::kWorkCounter, wanted ? id + 1 : 0);
        files += wanted;
    }
    if (files == 0) return 0;
    if (undo_text) view::SetPendingUndoText(undo_text);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // 0 means there was no song or nothing selected, and -1 that the step failed; otherwise the
    // number of files marked is returned.
    return view::MakeUndoStep(view::kUndoAudioPool, root) == 1 ? -1 : files;
}

} // namespace mizar::audio::files
