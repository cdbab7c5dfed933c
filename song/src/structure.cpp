// Notes across a cut and clearing marks.
#include "song/structure.h"

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::song {

using namespace detail;

OverlapState& Overlaps() {
    static OverlapState state;
    return state;
}

// Works in two passes: the notes that cross the cut are collected, then shortened, and for a split
// their rests are inserted at the cut. Returns the number of notes treated, 0 when there are none
// or the user keeps them.
int SplitOverlappingNotes(uint32_t table, int32_t n, int32_t position, uint32_t flags) {
    if (!S()) return 0;
    // The cut is rounded down to a multiple of 256, so all lengths below are measured from the
    // rounded place.
    position &= ~255;
    int32_t reach = position + ((flags & kSplitBeyondOneBar) ? kOverlapSlack : 0);
    // Collected first: inserting the rests moves the list.
    std::vector<int32_t> offsets;
    Addr list = EventsOfObject(table, n);
    for (Addr e = FirstEventAt(list); !IsEndWord(W(e)); e = NextEvent(e)) {
        if ((UnitStatus(e) & 0xF0) != 0x90 || EventUnitCount(e) < 2) continue;
        if (!(flags & kSplitAllNotes) && !UnitSelected(e)) continue;
        int32_t start = WordPosition(W(e));
        // Offsets from the list start are kept instead of addresses, so each event can be found
        // again from a fresh list address.
        if (start < position && start + GetEventLength(e) > reach) offsets.push_back(int32_t(e - list));
    }
    if (offsets.empty()) return 0;
    OverlapState& st = Overlaps();
    // With the reuse flag an earlier answer serves again, and the question comes up just once for
    // a series of cuts.
    if (!(flags & kSplitReuseAnswer) || st.answer == kOverlapNotAsked) {
        int button = app::ShowAlert(1, kAlertOverlappingNotes);
        st.answer = button == 2 ? kOverlapShorten : button == 3 ? kOverlapSplit : kOverlapKeep;
    }
    if (st.answer == kOverlapKeep) return 0;

    SongChange lock;
    struct Rest {
        std::vector<uint8_t> model;
        int32_t length;
    };
    std::vector<Rest> rests;
    for (int32_t off : offsets) {
        Addr e = EventsOfObject(table, n) + Addr(off);
        int32_t start = WordPosition(W(e)), length = GetEventLength(e);
        if (st.answer == kOverlapSplit) {
            // The units are copied before the note is shortened, and the rest gets what lies past
            // the cut: start 1024, length 2048 and cut 2048 leave 1024 on each side.
            Rest r{std::vector<uint8_t>(P(e), P(e) + ev::kUnit * size_t(EventUnitCount(e))), start + length - position};
            rests.push_back(std::move(r));
        }
        SetEventLength(e, position - start);
    }
    // Rests go in after the last offset has been used, since an insertion would make the remaining
    // offsets point at other events.
    for (Rest& r : rests) {
        Addr e = InsertEventSorted(table, n, position, r.model.data(), int(r.model.size() / ev::kUnit), 2);
        if (e) SetEventLength(e, r.length);
    }
    return int(offsets.size());
}

int MarkAllObjectsClearing(uint32_t table) {
    SongArena* s = S();
    int slots = MarkAllObjectsOfTable(table);
    if (!s) return slots;
    // A counter is written just when both its bytes lie below the arena's end and the tail limit.
    Addr limit = std::min<Addr>(s->end(), Recvec(s) + kTailBytes);
    // Object numbers go up in steps of four, so slot 3 is object 12.
    for (int32_t n = 0; n < slots * 4; n += 4) {
        Addr obj = SongTableLookupInSong(s, table, n);
        if (obj && obj != NullObject(s) && obj + seq::kUseCounter + 2 <= limit) PutI16(obj + seq::kUseCounter, 0);
    }
    return slots;
}

EnvironmentCleanupHooks& EnvironmentCleanup() {
    static EnvironmentCleanupHooks hooks;
    return hooks;
}

bool EnvironmentCleanupEnabled() {
    return S() != nullptr;
}

int EnvironmentCleanupCommand(int mode) {
    (void)mode; // both callers (menu and song start) clean up the same way
    if (!EnvironmentCleanupEnabled()) return 0;
    SongModelState& m = SongModel();
    const EnvironmentCleanupHooks& h = EnvironmentCleanup();
    // A counter, not a flag, so a quiet period already begun by a caller outlasts this one.
    ++m.alerts_quiet;
    if (h.mark_objects_in_use) h.mark_objects_in_use();
    if (h.run_job) h.run_job(kEnvironmentCleanupJob);
    --m.alerts_quiet;
    return 1;
}

} // namespace mizar::song
