/*
 * Clears the selected launches of a folder and keeps a copy of them in the trash, which is
 * sequence 0. Before that it looks for launches whose sequence is still in use elsewhere, judged
 * by use counters that are filled afresh for each search, and asks the user if it finds one. The
 * copy is made before the events are deleted, and afterwards the launches in the trash are fitted
 * to its tracks.
 */
#include "song/trash_ops.h"

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/structure.h"
#include "song/track_fit.h"

namespace mizar::song {

using namespace detail;

UseCounterHooks& UseCounters() {
    static UseCounterHooks hooks;
    return hooks;
}

namespace {

constexpr uint8_t kCarriedSequenceMarker = 189;

int32_t launched(Addr e) {
    return platform::le16(P(e + 12));
}
bool is_sequence_launch(Addr e) {
    return UnitStatus(e) == ev::kStatusLaunch && EventUnitCount(e) >= 3;
}
// Looks at the fourth byte of each unit from the fifth unit on; a shorter event carries nothing.
bool region_carries_sequence(Addr e) {
    const int units = EventUnitCount(e);
    for (int u = 4; u < units; ++u)
        if (B(e + ev::kUnit * uint32_t(u) + 3) == kCarriedSequenceMarker) return true;
    return false;
}

// Leaves in each original's use counter the number of its aliases: two aliases of one sequence
// give 2. The counters are cleared first, or earlier searches would add up.
void count_aliases() {
    SongArena* s = S();
    const int slots = MarkAllObjectsClearing(kTableSequences);
    for (int32_t n = 4; n < slots * 4; n += 4) {
        if (SequenceSlotState(n) >= 2) continue;
        const int32_t original = GetAliasOriginal(n);
        if (original <= 0 || SequenceSlotState(original) >= 2) continue;
        Addr h = SequenceByNumber(original);
        if (h && h != NullObject(s)) PutI16(h + seq::kUseCounter, I16(h + seq::kUseCounter) + 1);
    }
}

// Tells whether a launch leads to a sequence with a use counter above or below zero. Flag 1 also
// searches the folders launched, and flag 2 excuses a sequence whose alias goes along. The depth
// check ends the search in folders that contain one another.
bool counted(int32_t folder, int flags, int depth) {
    if (CheckStructureDepth(depth)) return false;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(W(e)); e = NextEvent(e)) {
        // Selection matters in the outermost folder alone; what lies inside a selected folder goes
        // with it.
        if (!is_sequence_launch(e) || (depth == 0 && !UnitSelected(e))) continue;
        const int32_t x = launched(e);
        if (x <= 0 || x == folder || SequenceSlotState(x) >= 2) continue;
        if (I16(SequenceByNumber(x) + seq::kUseCounter) != 0) {
            // The first alias launched in the same folder is looked up, and if it is selected too,
            // the original does not count as in use.
            Addr alias = (flags & 2) ? FindAliasLaunch(folder, x) : 0;
            if (!(alias && UnitSelected(alias))) return true;
        }
        if ((flags & 1) && IsSequenceFolder(x) && counted(x, flags, depth + 1)) return true;
    }
    return false;
}

} // namespace

Addr FindAliasLaunch(int32_t folder, int32_t original) {
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(W(e)); e = NextEvent(e))
        if (is_sequence_launch(e) && launched(e) > 0 && GetAliasOriginal(launched(e)) == original) return e;
    return 0;
}

int FindCountedLaunch(int32_t folder, int flags) {
    if (!S()) return 0;
    if (auto fill = UseCounters().fill_use_counters) {
        MarkAllObjectsClearing(kTableSequences);
        fill();
    } else {
        count_aliases();
    }
    return counted(folder, flags, 0) ? 1 : 0;
}

int DeleteSelectedToTrash(int32_t folder, bool notify) {
    if (!S() || !FindSelectedEventByStatus(EventsOfObject(kTableSequences, folder), -1)) return 0;
    // Flags 3 search nested folders and excuse selected aliases. Any button but 2 leaves the song
    // unchanged.
    if (FindCountedLaunch(folder, 3) && app::ShowAlert(1, kAlertAliasesOfCleared) != 2) return 0;
    SongChange lock;
    int cleared = 0;
    // A region launch without a sequence keeps nothing worth a place in the trash.
    bool any_launch = false;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(W(e)); e = NextEvent(e)) {
        if (!UnitSelected(e)) continue;
        if (UnitStatus(e) == ev::kStatusRegionLaunch && !region_carries_sequence(e)) {
            MarkEventDeleted(e);
            ++cleared;
        } else if ((UnitStatus(e) & 0xF0) == ev::kStatusLaunch) {
            any_launch = true;
        }
    }
    // Marked events are removed now, so the copy to the trash below does not meet them.
    if (cleared) CompactEventList(kTableSequences, folder, notify);
    // In the trash itself, folder 0, launches are deleted without another copy.
    if (any_launch && folder != 0) {
        if (SequenceSlotState(0) >= 2) CreateTrash();
        // If the copy fails, the launches stay in the folder, and just the regions already cleared
        // are reported.
        if (CopySongObjects(nullptr, kTableSequences, folder, kTableSequences, 0, 0, 0) < 0) return cleared;
        ValidateSequence(0);
    }
    cleared += DeleteSelectedEvents(kTableSequences, folder, notify ? 1 : 0);
    if (any_launch && folder != 0) {
        // What goes to the trash keeps its instrument, to come back with it: no question.
        TrackFitState& fit = TrackFit();
        const int answer = fit.answer;
        fit.answer = kFitKeepInstrument;
        // Mode 1 checks each launch in the trash, and the folder serves as source for the tracks
        // that have to be added.
        CheckFolderTrackCount(0, 1, folder);
        fit.answer = answer;
    }
    return cleared;
}

} // namespace mizar::song
