// Neighbouring launches and notes. An event's successor is the next launch on its track, or for
// a note the next note of any pitch; distances are kept from the list's start wherever the list
// may move underneath.
#include "song/neighbours.h"

#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/repair.h"
#include "song/sequence.h"

#include <algorithm>

namespace mizar::song {

using namespace detail;

namespace {

bool is_launch(uint8_t status) {
    return (status & 0xF0) == 0x20;
}
bool is_note_kind(uint8_t status) {
    return (status & 0xF0) == 0x90;
}
bool takes_part(uint8_t status) {
    return is_launch(status) || is_note_kind(status);
}
int32_t position_of(Addr e) {
    // Drops the status byte and the top bit, which marks an event's follow-on units, so positions
    // come in steps of 256: the word 0x00960120 gives 0x960100.
    return int32_t(W(e) & 0x7fffff00u);
}
int32_t end_of(Addr e) {
    return position_of(e) + GetEventLength(e);
}
// The track word a successor must share: a launch's own, 0 (any note) for a note.
int32_t successor_key(Addr e) {
    // The track word lies in the third unit, hence the unit count test. Capping at -1 keeps 0 free
    // to mean any note: a word of -3 stays -3, while 0 or 5 becomes -1.
    return is_launch(UnitStatus(e)) && EventUnitCount(e) >= 3 ? std::min<int32_t>(I16(e + 14), -1) : 0;
}
// NextLaunchOnTrack leaves the address it matched in the shared state, so found must be read
// before another search replaces it. Without a successor the result is 0 and start is
// kNoSuccessor.
Addr successor_of(Addr e, int32_t* start) {
    *start = NextLaunchOnTrack(NextEvent(e), successor_key(e));
    return Neighbours().found;
}
void select(Addr e, bool on) {
    PutB(e + 5, on ? uint8_t(B(e + 5) | ev::kSelected) : uint8_t(B(e + 5) & ~ev::kSelected));
}

constexpr int32_t kContentStart = 0x960000;
constexpr uint16_t kVisitMark = 0x0001;

int32_t launched_of(Addr e) {
    return platform::le16(P(e + 12));
}
int32_t offset_of(int32_t n) {
    return I32(SequenceByNumber(n) + seq::kOffset) & ~255;
}
bool mark_cleared(int32_t n) {
    return !(platform::le16(P(SequenceByNumber(n) + seq::kFlags)) & kVisitMark);
}

// Joins overlapping launches on a folder's tracks and leaves just the joined ones selected. The
// visit mark is set on the sequences first; MergeSequenceInto clears it on the one it keeps, and
// the last loop selects launches whose sequence has lost the mark.
void merge_overlapping_launches(int32_t n) {
    MarkAllObjectsOfTable(kTableSequences);
    const int32_t tolerance = Neighbours().overlap_tolerance;
    Addr list = EventsOfObject(kTableSequences, n);
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e);) {
        if (!is_launch(UnitStatus(e))) {
            e = NextEvent(e);
            continue;
        }
        int32_t start = 0;
        const Addr next = successor_of(e, &start);
        if (next && end_of(e) > start + tolerance && IsMergeableLaunch(e) == 1 &&
            IsMergeableLaunch(next) == 1) {
            const int32_t a = launched_of(e), b = launched_of(next);
            // Two launches that are both selected or both unselected come back unmerged. Both are
            // then still found below and the walk moves on, which keeps it from looping on the
            // same pair.
            const Addr kept = MergeTwoLaunches(kTableSequences, n, e, next, true);
            list = EventsOfObject(kTableSequences, n);
            // A merge leaves the joined launch at this place: it may overlap the next one too.
            if (!FindSequenceLaunch(list, a) || !FindSequenceLaunch(list, b)) {
                e = kept;
                continue;
            }
        }
        e = NextEvent(e);
    }
    DeselectAllEvents(list);
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (UnitStatus(e) == ev::kStatusLaunch && EventUnitCount(e) >= 3 && mark_cleared(launched_of(e)))
            select(e, true);
}

} // namespace

// Tells three cases apart: 1 for a launch of a plain sequence, 0 for one of a folder, -1 for
// anything else, including a null address or a launch too short to hold its number. Callers
// compare with 1, since -1 would count as true.
int IsMergeableLaunch(Addr e) {
    if (!e || UnitStatus(e) != ev::kStatusLaunch || EventUnitCount(e) < 3) return -1;
    return IsSequenceFolder(launched_of(e)) ? 0 : 1;
}

void MergeSequenceInto(uint32_t table, int32_t keep, int32_t other, bool copy) {
    // An alias holds no events of its own: merged from, it would give nothing (over its own
    // original it would take away what it played); merged into, its new events would never play.
    // Both become real copies first, the one merged from only of what it played.
    if (copy && GetAliasOriginal(other) && ResolveAlias(other) == 0)
        DeleteEventsInRange(table, other, kContentStart + GetSequenceLength(other), kNoSuccessor, 1);
    if (GetAliasOriginal(keep)) ResolveAlias(keep);
    // The length grows at the end, the start stays: with keep at offset 0 and length 1024, and
    // other at offset 512 and length 1024, other ends at 1536 and keep's length becomes 1536.
    const int32_t keep_end = offset_of(keep) + GetSequenceLength(keep);
    const int32_t other_end = offset_of(other) + GetSequenceLength(other);
    if (other_end > keep_end) SetSequenceLength(keep, other_end - offset_of(keep), 0);
    Addr h = SequenceByNumber(keep);
    PutI16(h + seq::kFlags, I16(h + seq::kFlags) & ~int32_t(kVisitMark));
    // Event positions count from 0x960000 in each sequence, so the distance between the offsets
    // places other's content in keep: with the numbers above, from is 0x960200. That stretch is
    // cleared before the copy so that old and new events do not mix.
    const int32_t from = offset_of(other) - offset_of(keep) + kContentStart;
    DeleteEventsInRange(table, keep, from, from + GetSequenceLength(other), 1);
    if (copy) CopySongObjects(nullptr, table, other, table, keep, offset_of(other) - offset_of(keep), 0x400);
}

// The unselected launch survives and the selected one is merged into it, so exactly one of the two
// must be selected; otherwise first comes back untouched. The place is kept as a distance from the
// list start because the merge can move the list, and the returned address is rebuilt from it.
Addr MergeTwoLaunches(uint32_t table, int32_t folder, Addr first, Addr second, bool copy) {
    if (IsMergeableLaunch(first) != 1 || IsMergeableLaunch(second) != 1) return first;
    const bool first_selected = UnitSelected(first);
    if (first_selected == UnitSelected(second)) return first;
    const Addr at = first - EventsOfObject(table, folder);
    const int32_t a = launched_of(first), b = launched_of(second);
    int32_t gone = a;
    if (first_selected) {
        // The unselected launch starts where the selected one did, its content where it was.
        MoveLaunchKeepContent(second, position_of(first) - position_of(second), false);
        MergeSequenceInto(kTableSequences, b, a, copy);
    } else {
        MergeSequenceInto(kTableSequences, a, b, copy);
        gone = b;
    }
    if (copy) {
        const Addr launch = FindSequenceLaunch(EventsOfObject(table, folder), gone);
        if (launch) DeleteEventAndObject(launch, folder);
    }
    Addr list = EventsOfObject(table, folder);
    ValidateEventList(list, 0);
    return list + at;
}

NeighbourState& Neighbours() {
    static NeighbourState s;
    return s;
}

// The search includes the event at from, so a caller wanting a successor passes the event after
// its own.
int32_t NextLaunchOnTrack(Addr from, int32_t track_word) {
    NeighbourState& s = Neighbours();
    s.found = 0;
    if (!from) return kNoSuccessor;
    for (Addr e = FirstEventAt(from); e && !EventListEndsAt(e); e = NextEvent(e)) {
        const uint8_t status = UnitStatus(e);
        const bool match = track_word == 0
                               ? is_note_kind(status)
                               : is_launch(status) && EventUnitCount(e) >= 3 && I16(e + 14) == track_word;
        if (match) {
            s.found = e;
            return position_of(e);
        }
    }
    return kNoSuccessor;
}

Addr FindSelectedSequenceLaunchOnTrack(Addr list, int32_t minus_track) {
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (UnitStatus(e) == ev::kStatusLaunch && UnitSelected(e) && EventUnitCount(e) >= 3 &&
            I16(e + 14) == minus_track)
            return e;
    return 0;
}

Addr FindPreviousLaunchOnTrack(Addr first, Addr from, int32_t minus_track) {
    if (!first || !from) return 0;
    // Walks back unit by unit, since events vary in length. The mask keeps the top bit in the
    // test: a follow-on unit has it set, so one whose low byte happens to equal the launch status
    // is passed over.
    for (Addr u = from; u >= first; u -= ev::kUnit) {
        if ((W(u) & 0x800000FFu) == ev::kStatusLaunch && EventUnitCount(u) >= 3 && I16(u + 14) == minus_track)
            return u;
        if (u < first + ev::kUnit) break;
    }
    return 0;
}

// With nothing selected it returns false and leaves first and end untouched, so the result must be
// tested before they are used.
bool ContentEnd(Addr list, int32_t* first, int32_t* end) {
    bool any = false;
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e)) {
        if (!UnitSelected(e)) continue;
        const int32_t p = position_of(e),
                      q = std::max(p, HasEventLength(e) || is_launch(UnitStatus(e)) ? end_of(e) : p);
        if (!any) *first = p, *end = q;
        *first = std::min(*first, p), *end = std::max(*end, q);
        any = true;
    }
    return any;
}

int DeleteUnselectedEvents(uint32_t table, int32_t n) {
    Addr list = EventsOfObject(table, n);
    int32_t first = 0, end = 0;
    if (!ContentEnd(list, &first, &end)) return 0;
    // The span reaches one past each side, so an event starting right at the selection's end goes
    // too: for a selection from 0x960000 to 0x960F00, one at 0x960F00 is deleted and one at
    // 0x961000 stays.
    const int32_t from = first - 1, to = std::min<int32_t>(end + 1, kNoSuccessor);
    int deleted = 0;
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e)) {
        const int32_t p = position_of(e);
        if (UnitSelected(e) || p < from || p > to) continue;
        MarkEventDeleted(e);
        ++deleted;
    }
    // The compaction moves bytes: its notices wait until the list is whole again.
    if (deleted) CompactEventList(table, n, false);
    return deleted;
}

// Mode 1 selects the events that run into their successor and returns their number; 2 makes
// selected events end where their successor starts; 3 moves a selected successor to its
// predecessor's end; 4 merges launches in a folder, or deletes unselected events in a plain
// sequence; other modes shorten selected events that overlap.
int AdjustAdjacentEvents(int32_t n, int mode) {
    SongArena* s = S();
    if (!s) return 0;
    Addr list = EventsOfObject(kTableSequences, n);
    int result = 0;
    if (mode == 4 && !IsSequenceFolder(n)) {
        DeleteUnselectedEvents(kTableSequences, n);
        ValidateSequence(n);
        Neighbours().launch_flags |= 1;
        return 1;
    }
    if (mode == 4) {
        merge_overlapping_launches(n);
        ValidateSequence(n);
        Neighbours().launch_flags |= 1;
        return 0;
    }
    if (mode == 1) DeselectAllEvents(list);
    const int32_t tolerance = Neighbours().overlap_tolerance;
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e)) {
        if (!takes_part(UnitStatus(e))) continue;
        int32_t start = 0;
        const Addr next = successor_of(e, &start);
        const int32_t end = end_of(e);
        // With a tolerance of 16 and an end of 1024, a successor at 1008 does not count as
        // overlapping (1024 > 1024 fails), while one at 992 does.
        const bool overlaps = end > start + tolerance;
        switch (mode) {
        case 1:
            if (overlaps) select(e, true), ++result;
            break;
        case 2:
            if (UnitSelected(e) && next) SetEventLength(e, start - position_of(e));
            break;
        case 3:
            if (UnitSelected(e) && next && UnitSelected(next) && end != start)
                MoveEventPosition(next, end - start);
            break;
        default:
            if (UnitSelected(e) && next && overlaps) SetEventLength(e, start - position_of(e));
            break;
        }
    }
    ValidateSequence(n);
    Neighbours().launch_flags |= 1;
    return result;
}

namespace {
constexpr int32_t kContentZero = 0x960000;
// A launch's place counted as the song's positions are.
int32_t song_position_of(int32_t word_position) {
    // With the song start at 0x870000, a word of 0x870000 becomes 0x960000, which is bar 1.
    return word_position + kContentZero - int32_t(HeaderU32(S(), hdr::kSongStart));
}
} // namespace

// On each folder track, the first selected launch is pulled back to the end of the launch before
// it or to the left locator, then selected launches are lengthened up to the next launch or the
// right locator. Nothing is shortened or moved later.
void FillGapsBetweenLaunches(int32_t folder) {
    if (!S()) return;
    // The locators are song positions (bar 1 at 0x960000): taken into the folder they compare with
    // the launches' words turned into song positions, whatever the song's start is.
    const int32_t offset = I32(SequenceByNumber(folder) + seq::kOffset) & ~255;
    const int32_t left = int32_t(HeaderU32(S(), hdr::kLeftLocator)) - offset;
    const int32_t right = int32_t(HeaderU32(S(), hdr::kRightLocator)) - offset;
    for (int t = 1; FolderTrackRecordOf(folder, t); ++t) {
        Addr list = EventsOfObject(kTableSequences, folder);
        Addr first = FindSelectedSequenceLaunchOnTrack(list, -t);
        if (!first) continue;
        const int32_t start = song_position_of(position_of(first));
        if (start < right) {
            // Starts one unit back so the search does not find the launch itself; a launch at the
            // very start of the list has nothing before it.
            const Addr prev = first > list ? FindPreviousLaunchOnTrack(list, first - ev::kUnit, -t) : 0;
            int32_t bound = prev ? song_position_of(position_of(prev)) + GetEventLength(prev) : left;
            bound = std::max(bound, left);
            if (start > bound) MoveLaunchKeepContent(first, bound - start, false);
        }
        for (Addr e = first; e && !EventListEndsAt(e); e = NextEvent(e)) {
            if (UnitStatus(e) != ev::kStatusLaunch || !UnitSelected(e) || EventUnitCount(e) < 3 ||
                I16(e + 14) != -t)
                continue;
            const int32_t at = song_position_of(position_of(e));
            // Unselected launches count as neighbours too, so a selected one stops at them.
            int32_t next = NextLaunchOnTrack(NextEvent(e), -t);
            next = next == kNoSuccessor ? right : std::min(song_position_of(next), right);
            if (next - at > GetEventLength(e)) SetEventLength(e, next - at);
        }
    }
    ValidateSequence(folder);
    Neighbours().launch_flags |= 1;
}

} // namespace mizar::song
