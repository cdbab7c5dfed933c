/*
 * Brings a playlist read through the VS hooks into an arrange folder. The two Get calls check the
 * folder and the transfer, then hand read_song a callback together with the folder number. The
 * callback checks the folder again and makes an undo step before it changes the song: read_done
 * goes through VsReadPlaylist, merge_done through MergeVsPlaylist, which fills the tracks and then
 * deletes the launches that the import sequence holds too. Both paths end by refreshing the
 * arrange window and posting message 73.
 */
#include "editors/arrange_vs.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "app/cursors.h"
#include "app/platform/vs_hooks.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "hardware/vs/vs_transmit.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::editors {
namespace {

constexpr uint16_t kMessageTracksFilled = 73;
namespace rev = audio::files::rev;
namespace arg = audio::files::arg;

// What makes two region launches twins: the first word (position and status) and the region.
using RegionLaunchKey = std::tuple<uint32_t, int16_t, int16_t>;
RegionLaunchKey key_of(song::Addr ev) {
    const uint8_t* p = song::CurrentSong()->ptr(ev);
    const uint32_t word = platform::le32(p);
    // The two masks together drop only bit 31, so first words 0x80001234 and 0x00001234 give the
    // same key.
    return {(word & 0x7fffff00u) | (word & 0xffu), int16_t(platform::le16(p + rev::kFileId)),
            int16_t(platform::le16(p + rev::kRegion))};
}

// The step to the next event comes after f has run, so f may mark an event deleted but must leave
// the list's layout alone.
template <typename F> void for_each_region_launch(int32_t sequence, F f) {
    const song::Addr list = song::EventsOfObject(song::kTableSequences, sequence);
    for (song::Addr ev = list ? song::FirstEventAt(list) : 0; ev && !song::EventListEndsAt(ev);
         ev = song::NextEvent(ev))
        if (song::UnitStatus(ev) == song::ev::kStatusRegionLaunch) f(ev);
}

bool usable_folder(int32_t folder) {
    return song::CurrentSong() && folder > 0 && song::SequencePointerOrNull(folder) &&
           song::IsSequenceFolder(folder);
}

void read_done(intptr_t argument) {
    const int32_t folder = int32_t(argument);
    if (!usable_folder(folder)) return;
    view::SetPendingUndoText("Get playlist");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return;
    if (audio::files::VsReadPlaylist(folder) < 0) return;
    audio::files::VsRefreshArrange();
    view::PostMsgToWindow(kMessageTracksFilled, nullptr, folder);
}

void merge_done(intptr_t argument) {
    const int32_t folder = int32_t(argument);
    if (!usable_folder(folder)) return;
    view::SetPendingUndoText("Get complete playlist");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return;
    MergeVsPlaylist(folder);
}

} // namespace

// Makes no undo step itself; merge_done does that first. Returns how many tracks VsTrackStep
// accepted, starting at track 2, or 0 for an unusable folder.
int MergeVsPlaylist(int32_t folder) {
    if (!usable_folder(folder)) return 0;
    int filled = 0;
    for (int t = 2, tracks = song::GetFolderTrackCount(folder); t <= tracks; ++t) {
        app::ShowWaitCursorIfSlow();
        if (audio::files::VsTrackStep(folder, t) >= 0) ++filled;
    }
    if (const int32_t import = audio::files::VsImportSequence(); import >= 0) {
        // The keys are copied out first, so one walk over the folder finds the twins and the
        // import sequence can be discarded afterwards.
        std::set<RegionLaunchKey> imported;
        for_each_region_launch(import, [&](song::Addr ev) { imported.insert(key_of(ev)); });
        bool any = false;
        for_each_region_launch(folder, [&](song::Addr ev) {
            if (!imported.count(key_of(ev))) return;
            const uint8_t* p = song::CurrentSong()->ptr(ev);
            // A deleted launch gives back one use of its region: a count of 3 becomes 2, and 0
            // stays 0 through the max.
            if (uint8_t* r = audio::files::AudioRegionById(int16_t(platform::le16(p + rev::kFileId)),
                                                           int16_t(platform::le16(p + rev::kRegion))))
                platform::put_le16(r + arg::kUseCount,
                                   uint16_t(std::max(0, int16_t(platform::le16(r + arg::kUseCount)) - 1)));
            song::MarkEventDeleted(ev);
            any = true;
        });
        // Marked events go in one pass after the walk, since compacting inside it would shift
        // events still to be visited.
        if (any) song::CompactEventList(song::kTableSequences, folder, false);
        audio::files::VsDiscardImportSequence();
    }
    audio::files::VsRefreshArrange();
    view::PostMsgToWindow(kMessageTracksFilled, nullptr, folder);
    return filled;
}

int GetVsPlaylist(int32_t folder) {
    if (!usable_folder(folder) || !hardware::vs::VsTransferReady()) return 0;
    return app::VsHooks().read_song(read_done, folder);
}

int GetCompleteVsPlaylist(int32_t folder) {
    if (!usable_folder(folder) || !hardware::vs::VsTransferReady()) return 0;
    return app::VsHooks().read_song(merge_done, folder);
}

} // namespace mizar::editors
