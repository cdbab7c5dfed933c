/*
 * Reads and edits the event lists inside the current song. A list is a row of fixed-size units,
 * and an event is a first unit, whose word joins position and status, plus the continuation units
 * behind it. Bounded walkers carry the searching, counting and selection. Edits that resize a list
 * go through ArenaShiftData under a SongChange, and addresses taken before such a shift have to be
 * followed or looked up again. Deletion marks events first and compacts afterwards, while copying
 * inserts at the front and then sorts. Recorded notes are closed on a byte copy that replaces the
 * list in one step.
 */
#include "song/events.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "detail.h"
#include "song/lock.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;
using platform::le32;
using platform::put_le32;

namespace {

constexpr const char* kAlertSelectSysex = "[1][Please select any|SysEx-Event][Exit]";
constexpr const char* kAlertOneSysex = "[1][Please select just|ONE SysEx-Event][Exit]";
constexpr const char* kAlertCopyNoMemory = "[1][Not enough Memory!|Couldn't copy these Events!][ABORT]";
constexpr const char* kAlertSomeClipped = "[1][Some Events have been|set to minimal or|maximal value][OK]";
constexpr const char* kAlertIllegalLaunch = "[1][Illegal LAUNCH found][EXIT]";
constexpr const char* kAlertGetLength = "[1][GetEventLength|Illegal Launch]";

// Bounds the retries in ChangeEventValues, so a change that keeps being refused ends with an alert
// instead of looping on.
constexpr int kMaxValueRounds = 1000;
// Upper bound that field 6 of ChangeOneEventValue applies to events which store their length in
// their own second unit.
constexpr int32_t kMaxNoteLength = 0x3a890000;

bool is_launch_kind(uint8_t status) {
    return (status & 0xF0) == ev::kStatusLaunch;
}
bool is_note(uint8_t status) {
    return (status & 0xF0) == 0x90;
}
// A second unit is where notes and some own events keep their length, so this is asked before
// bytes 6 to 11 are read as one.
bool has_length_unit(Addr e) {
    return EventUnitCount(e) >= 2;
}

// An event as the walkers see it: its first unit, units and bytes.
struct Span {
    uint32_t offset; // from the list start
    uint32_t bytes;
};

// The address no unit may reach past. The walkers compare the end of a unit with it before
// reading, so a list without an end unit still stops at the end of the used data. It depends on
// the current song, which is why code that walks another song has to switch the current one first.
Addr list_limit() {
    return std::min<Addr>(Recvec(S()) + kTailBytes, S()->end());
}

// The first units of a list, in order, up to (not including) the end unit.
template <typename F> void for_each_event(Addr list, F&& f) {
    // The limit is read once, so the callback may change bytes of events but must not shift arena
    // data during the walk.
    Addr limit = list_limit();
    Addr a = FirstEventAt(list);
    while (a + ev::kUnit <= limit && !IsEndWord(W(a))) {
        // The next event is found before the callback runs, so the callback may rewrite the unit
        // it is given, as MarkEventDeleted does, without disturbing the walk.
        Addr next = NextEvent(a);
        if (!f(a)) return;
        a = next;
    }
}

// The end unit of an object's list. In a sound song the object ends where the next one begins,
// which finds the end without walking; any doubt falls back to the walk.
Addr list_end(Addr object, Addr list) {
    Addr next = ObjectEndIn(S(), object);
    // The shortcut is taken when the gap to the next object is a whole number of units and the
    // last of them is an end unit.
    if (next >= list + ev::kUnit && (next - list) % ev::kUnit == 0 && IsEndWord(W(next - ev::kUnit))) {
        Addr end = next - ev::kUnit;
        // If the unit before it is an end unit too, the list really ends earlier, so the walk
        // below has to find the first one.
        if (end == list || !IsEndWord(W(end - ev::kUnit))) return end;
    }
    return list + uint32_t(EventListBytes(list));
}

} // namespace

// The first event whose word is above `position` (or the end unit): a binary search over the
// units, backing up from continuation units to the first unit of their event.
Addr InsertionPoint(Addr object, Addr list, int32_t position) {
    // The list must be in ascending word order. Example: A is units 0-1 at 0x10000, B is unit 2 at
    // 0x20000, C is units 3-4 at 0x30000, the end is unit 5, and the position is 0x20000. Mid 2
    // hits B, so lo becomes 3. Mid 4 is a continuation unit and backs up to unit 3, which lies
    // above, so hi becomes 3. The result is unit 3, behind B.
    Addr first = FirstEventAt(list);
    Addr end = list_end(object, list);
    if (end < first) return first;
    uint32_t lo = 0, hi = (end - first) / ev::kUnit; // answer in [lo, hi]
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        Addr u = first + mid * ev::kUnit;
        // A continuation word is no position, so comparing it would send the search the wrong way.
        while (u > first && IsContinuationWord(W(u)))
            u -= ev::kUnit;
        if (int32_t(W(u)) <= position) {
            // Everything up to this event's end is at or below the position.
            Addr next = NextEvent(u);
            // Moving lo past the whole event, not just past mid, keeps the answer from falling
            // between an event and its continuation units.
            lo = std::max(lo, uint32_t((next - first) / ev::kUnit));
            if (lo > hi) lo = hi;
        } else {
            hi = uint32_t((u - first) / ev::kUnit);
        }
    }
    return first + lo * ev::kUnit;
}

// ---- Units ----------------------------------------------------------------------------------

uint32_t UnitWord(Addr u) {
    return W(u);
}
// Bit 7 of this byte is the selection flag and shares the byte with the value, so it is masked off
// here and has to be preserved by code that writes the value.
uint8_t UnitData1(Addr u) {
    return B(u + 5) & 0x7F;
}
uint8_t UnitData2(Addr u) {
    return B(u + 4);
}
uint8_t UnitStatus(Addr u) {
    return uint8_t(W(u));
}
bool UnitSelected(Addr u) {
    return (B(u + 5) & ev::kSelected) != 0;
}
void WriteUnit(Addr u, uint32_t word, uint8_t data2, uint8_t data1) {
    PutW(u, word);
    PutB(u + 4, data2);
    PutB(u + 5, data1);
}

// ---- Access ---------------------------------------------------------------------------------

Addr StaticEmptyList() {
    return S() ? NullObject(S()) + seq::kSize : 0;
}

// The object's first 16-bit word is the distance from the object to its list. A negative number or
// an empty slot yields the list behind the null object, so callers can walk the result without
// testing it; only a missing song gives 0. Code that writes must check for that shared list, as
// ReplaceEventList does.
Addr EventsOfObjectInSong(SongArena* song, uint32_t table, int32_t n) {
    SongModelState& m = SongModel();
    if (!song) return 0;
    if (n < 0 || ObjectSlotState(song, table, n) > 1) return NullObject(song) + seq::kSize;
    Addr obj = SongTableLookupInSong(song, table, n);
    // Looking up an object of the current song also makes it the current object, but a lookup in
    // another song leaves that state alone.
    if (song == m.current) m.current_object = obj;
    int16_t fw = int16_t(platform::le16(song->ptr(obj)));
    // A first word below 4 is a two-byte object with no list of its own: walking from it would
    // read, and compacting would remove, the objects behind it.
    if (fw < 4 || obj + uint32_t(fw) + ev::kUnit > song->end()) return NullObject(song) + seq::kSize;
    return obj + uint32_t(fw);
}

Addr EventsOfObject(uint32_t table, int32_t n) {
    return EventsOfObjectInSong(S(), table, n);
}

// Records the sequence, its object and its list start in the model. EventsOfObject fills in
// current_object on the way, so the three fields describe the same sequence afterwards.
Addr MakeSequenceCurrent(int32_t n) {
    SongModelState& m = SongModel();
    if (!S()) return 0;
    // Numbers are byte offsets into a table of four-byte entries, so a number that is not a
    // multiple of 4 cannot name a sequence.
    if (n < 0 || (n & 3) || SequenceSlotState(n) > 1) {
        m.current_sequence = -1;
        m.current_object = 0;
        m.current_header_end = 0;
        return StaticEmptyList();
    }
    m.current_sequence = n;
    Addr list = EventsOfObject(kTableSequences, n);
    m.current_header_end = list;
    return list;
}

Addr FirstEventOfSequence(int32_t n) {
    return FirstEventAt(MakeSequenceCurrent(n));
}

// Skips continuation units at the head of a list that have no first unit in front of them. The
// walks start here, so such units are not taken for an event.
Addr FirstEventAt(Addr list) {
    Addr limit = list_limit();
    while (list + ev::kUnit <= limit && IsContinuationWord(W(list)))
        list += ev::kUnit;
    return list;
}

// An address outside the event data counts as an end, so a caller that steps with NextEvent stops
// there instead of reading beyond the data.
bool EventListEndsAt(Addr unit) {
    return unit < S()->base + hdr::kSize || unit + ev::kUnit > list_limit() || IsEndWord(W(unit));
}

Addr EventWalkLimit() {
    return list_limit();
}

// Steps over at least one unit and then over the continuation units behind it. The result may be
// the end unit or the limit itself, so the caller has to test it before treating it as an event.
Addr NextEvent(Addr event) {
    Addr limit = list_limit();
    Addr a = event + ev::kUnit;
    while (a + ev::kUnit <= limit && IsContinuationWord(W(a)))
        a += ev::kUnit;
    return a;
}

// Moves by whole events and takes in the one that the byte count ends inside. With 18 bytes and
// two events of 12, the first leaves 6, which is still a unit, so the second is skipped as well.
Addr SkipEventBytes(Addr list, int32_t bytes) {
    Addr a = FirstEventAt(list);
    while (bytes >= int32_t(ev::kUnit) && !EventListEndsAt(a)) {
        Addr next = NextEvent(a);
        bytes -= int32_t(next - a);
        a = next;
    }
    return a;
}

// ---- Search ---------------------------------------------------------------------------------

template <typename Pred> static Addr find_first(Addr list, Pred&& pred) {
    // The searches below return 0 when nothing matches, so their results have to be tested before
    // they are used as addresses.
    Addr found = 0;
    for_each_event(list, [&](Addr e) {
        if (pred(e)) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

// Compares the full status byte, so for channel messages the channel must match too.
// FindEventByKind ignores the low four bits.
Addr FindEventByStatus(Addr list, int status) {
    return find_first(list, [&](Addr e) { return UnitStatus(e) == status; });
}
Addr FindEventByKind(Addr list, int kind) {
    return find_first(list, [&](Addr e) { return (UnitStatus(e) & 0xF0) == (kind & 0xF0); });
}
// A negative status accepts any selected event, which FirstSelectedPosition uses.
Addr FindSelectedEventByStatus(Addr list, int status) {
    return find_first(list,
                      [&](Addr e) { return UnitSelected(e) && (status < 0 || UnitStatus(e) == status); });
}
Addr FindSelectedEventByKind(Addr list, int kind) {
    return find_first(list,
                      [&](Addr e) { return UnitSelected(e) && (UnitStatus(e) & 0xF0) == (kind & 0xF0); });
}
Addr FindLastSelectedEvent(Addr list) {
    Addr found = 0;
    for_each_event(list, [&](Addr e) {
        if (UnitSelected(e)) found = e;
        return true;
    });
    return found;
}
Addr FindFirstLaunch(Addr list) {
    return FindEventByStatus(list, ev::kStatusLaunch);
}
Addr FindFirstSelectedLaunch(Addr list) {
    return FindSelectedEventByStatus(list, ev::kStatusLaunch);
}
// Of a launch, bytes 12-13 hold the launched number, 14-15 the track and 16-17 the track object.
// The test for three units makes sure these 18 bytes belong to this event and not to the one
// behind it.
Addr FindSequenceLaunch(Addr list, int32_t n) {
    return find_first(list, [&](Addr e) {
        return UnitStatus(e) == ev::kStatusLaunch && EventUnitCount(e) >= 3 &&
               platform::le16(P(e + 12)) == uint16_t(n);
    });
}
Addr FindLaunchWithTrackObject(Addr list, int32_t object) {
    return find_first(list, [&](Addr e) {
        return UnitStatus(e) == ev::kStatusLaunch && EventUnitCount(e) >= 3 &&
               platform::le16(P(e + 16)) == uint16_t(object);
    });
}
// The track is compared in its stored form. Field 26 shows that launches store it negated, so
// track 3 is looked up as -3.
Addr FindLaunchOnTrack(Addr list, int32_t t) {
    return find_first(list, [&](Addr e) {
        return is_launch_kind(UnitStatus(e)) && EventUnitCount(e) >= 3 && I16(e + 14) == t;
    });
}

Addr FindSelectedLaunchOnTrack(Addr list, int32_t t) {
    return find_first(list, [&](Addr e) {
        return UnitSelected(e) && is_launch_kind(UnitStatus(e)) && EventUnitCount(e) >= 3 && I16(e + 14) == t;
    });
}
Addr FindFirstSelectedLaunchKind(Addr list) {
    return find_first(list, [&](Addr e) { return UnitSelected(e) && is_launch_kind(UnitStatus(e)); });
}
// Decides whether a launch still has something to launch. A launch with fewer than three units
// carries no number and does not count.
static bool launches_existing(Addr e) {
    if (!is_launch_kind(UnitStatus(e)) || EventUnitCount(e) < 3) return false;
    if (UnitStatus(e) != ev::kStatusLaunch) return true; // regions belong to the audio file pool
    return SequenceSlotState(platform::le16(P(e + 12))) < 2;
}
Addr FindLaunchWithObject(Addr list) {
    return find_first(list, launches_existing);
}
Addr FindSelectedLaunchWithObject(Addr list) {
    return find_first(list, [](Addr e) { return UnitSelected(e) && launches_existing(e); });
}
// Unlike FindSequenceLaunch, this accepts the whole launch kind, so a region launch whose bytes
// 12-13 equal n matches as well.
Addr FindLaunchOfObject(Addr list, int32_t n) {
    return find_first(list, [&](Addr e) {
        return is_launch_kind(UnitStatus(e)) && EventUnitCount(e) >= 3 &&
               platform::le16(P(e + 12)) == uint16_t(n);
    });
}
Addr FindEventLaunchingObject(Addr list, int32_t n) {
    return FindLaunchOfObject(list, n);
}

// Finds the parent folder first and then the launch inside it. found_parent is set even when there
// is no parent, so for a valid n it tells the caller which of the two steps failed.
Addr FindLaunchOfSequenceInParent(int32_t n) {
    if (CheckSequenceNumber(n)) return 0;
    int32_t parent = ParentFolderOf(n);
    SongModel().found_parent = parent;
    if (parent < 0) return 0;
    return FindSequenceLaunch(EventsOfObject(kTableSequences, parent), n);
}

Addr FindEventMatching(Addr list, uint32_t limit, uint32_t status, uint32_t mask, int data1, int data2) {
    // The limit is exclusive, and capping it keeps the end word out of the comparison.
    limit = std::min<uint32_t>(limit, ev::kEndThreshold);
    Addr found = 0;
    for_each_event(list, [&](Addr e) {
        if (W(e) >= limit) return false;
        // The status is compared after masking, so it must not have bits outside the mask. With
        // mask 0xF0 and status 0x90, a word ending in 0x93 matches, which finds notes of all
        // channels. A negative data1 or data2 accepts any value.
        if ((W(e) & mask) == status && (data1 < 0 || UnitData1(e) == data1) &&
            (data2 < 0 || UnitData2(e) == data2)) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

// Equality covers the first unit without its selection bit. Continuation units are not compared,
// so two notes that differ in length alone are equal here.
Addr FindEqualEvent(Addr list, Addr unit) {
    uint32_t w = W(unit);
    uint8_t d2 = B(unit + 4), d1 = B(unit + 5) & 0x7F;
    Addr found = 0;
    for_each_event(list, [&](Addr e) {
        // The list is sorted by word, so nothing behind this event can match.
        if (W(e) > w) return false;
        if (W(e) == w && B(e + 4) == d2 && (B(e + 5) & 0x7F) == d1) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

// Compares whole words, status included. With a position whose low byte is 0, such as 0x12000, a
// note word 0x12090 is not below it, so the first event at that position is found whatever its
// status.
Addr FindEventAtOrAfter(Addr list, int32_t position) {
    position = std::min<int32_t>(position, 0x7effffff);
    Addr a = FirstEventAt(list);
    Addr limit = list_limit();
    while (a + ev::kUnit <= limit && !IsEndWord(W(a)) && int32_t(W(a)) < position)
        a = NextEvent(a);
    return a;
}

// Returns the list start, not 0, when no event qualifies.
Addr LastEventAtOrBefore(Addr list, int32_t position) {
    if (position < 0xFF00) return list;
    // Filling the low byte takes in the statuses at the same position: 0x12000 becomes 0x120FF, so
    // an event with word 0x12090 still counts.
    uint32_t limit = std::min<uint32_t>(uint32_t(position) | 255u, 0x7effff00u);
    Addr found = list;
    for_each_event(list, [&](Addr e) {
        if (W(e) > limit) return false;
        found = e;
        return true;
    });
    return found;
}

// ---- Counting -------------------------------------------------------------------------------

int EventUnitCount(Addr event) {
    // At least 1, because NextEvent steps over one unit before it looks for continuation units.
    return int((NextEvent(event) - event) / ev::kUnit);
}
int EventUnitsCapped(Addr event) {
    return std::min(5, EventUnitCount(event));
}

// Counts from the list address itself, including leading continuation units, and leaves out the
// end unit. Code that needs the list's full size adds one unit.
int32_t EventListBytes(Addr list) {
    Addr a = list;
    Addr limit = list_limit();
    while (a + ev::kUnit <= limit && !IsEndWord(W(a)))
        a += ev::kUnit;
    return int32_t(a - list);
}

int CountEvents(Addr list) {
    int count = 0;
    for_each_event(list, [&](Addr) {
        ++count;
        return true;
    });
    return count;
}

int32_t SelectedEventBytes(Addr list) {
    int32_t bytes = 0;
    for_each_event(list, [&](Addr e) {
        if (UnitSelected(e)) bytes += int32_t(NextEvent(e) - e);
        return true;
    });
    return bytes;
}

int CountSelectedEvents(uint32_t table, int32_t n) {
    int count = 0;
    for_each_event(EventsOfObject(table, n), [&](Addr e) {
        count += UnitSelected(e);
        return true;
    });
    return count;
}

// Without a selection the answer is the position of bar 1, so callers get a usable position in
// either case.
int32_t FirstSelectedPosition(Addr list) {
    Addr e = FindSelectedEventByStatus(list, -1);
    return e ? int32_t(W(e)) : ev::kBar1;
}

// ---- Selection ------------------------------------------------------------------------------

static int set_all(Addr list, bool select) {
    // Changes the events that differ from the wanted state and remembers the first two of them.
    // The returned count stops at 6: with ten events changed the result is 6 and remembered_count
    // is 2, so use it as few or many, not as a total.
    EventEditState& st = SongModel().edit;
    int changed = 0;
    for_each_event(list, [&](Addr e) {
        if (UnitSelected(e) == select) return true;
        PutB(e + 5, uint8_t(select ? B(e + 5) | ev::kSelected : B(e + 5) & 0x7F));
        if (changed < 2) st.remembered[size_t(changed)] = e;
        if (changed < 6) ++changed;
        return true;
    });
    st.remembered_count = std::min(changed, 2);
    return changed;
}

int DeselectAllEvents(Addr list) {
    return set_all(list, false);
}
int SelectAllEvents(Addr list) {
    return set_all(list, true);
}

void ToggleAllSelections(Addr list) {
    for_each_event(list, [&](Addr e) {
        ToggleEventSelection(e);
        return true;
    });
}

void ToggleEventSelection(Addr event) {
    PutB(event + 5, B(event + 5) ^ ev::kSelected);
}

// Returns 0 when nothing was done. Bit 4 of the mode without bit 8 toggles this one event;
// otherwise the event becomes the single selected one of its list.
int SelectEvent(uint32_t table, int32_t n, Addr event, int mode, bool force) {
    // In a continuation unit byte 5 is not a selection flag, so setting a bit there would damage
    // the event's data.
    if (!event || IsContinuationWord(W(event))) return 0;
    if ((mode & 4) && !(mode & 8)) {
        ToggleEventSelection(event);
        return 1;
    }
    // An event that is already selected keeps the whole selection as it is, unless the caller
    // forces a single selection.
    if (UnitSelected(event) && !force) return 0;
    // The others are deselected first, because the list walk would otherwise clear the new
    // selection again.
    int changed = DeselectAllEvents(EventsOfObject(table, n));
    PutB(event + 5, B(event + 5) | ev::kSelected);
    return changed + 1;
}

// Covers events from the address `from` up to, but not including, the position limit. A non-zero
// track restricts it to launches whose stored, negated track number is equal.
int DeselectFrom(uint32_t table, int32_t n, Addr from, int32_t limit, int32_t track) {
    int count = 0;
    Addr list = EventsOfObject(table, n);
    for_each_event(list, [&](Addr e) {
        // The comparison is by address, so events at the same position but in front of `from` stay
        // selected.
        if (e < from) return true;
        if (int32_t(W(e)) >= limit) return false;
        if (track && !(is_launch_kind(UnitStatus(e)) && I16(e + 14) == track)) return true;
        if (UnitSelected(e)) {
            PutB(e + 5, B(e + 5) & 0x7F);
            ++count;
        }
        return true;
    });
    return count;
}

// ---- Insertion ------------------------------------------------------------------------------

Addr InsertEventUnitsAt(Addr object, int count, int32_t position, uint32_t flags) {
    SongArena* s = S();
    // The null object's list is shared by all missing objects, so an insertion there would make
    // the event appear in each of them. Positions from the end threshold on would read as the end
    // of the list.
    if (!s || !object || object == NullObject(s) || count < 1 || uint32_t(position) >= ev::kEndThreshold ||
        position < 0)
        return 0;
    int16_t fw = I16(object);
    if (fw < 8) return 0; // no list behind a large or damaged head
    // The position includes a status in its low byte. The new event goes behind events with the
    // same or a lower word, which keeps the list sorted.
    Addr at = InsertionPoint(object, object + uint32_t(fw), position);
    SongChange lock;
    Tracker follow;
    if (Failed(ArenaShiftData(at, count * int32_t(ev::kUnit)))) return 0;
    // The shift may have moved the song's data. The tracker, made before the shift, turns the old
    // address into the new one.
    at = follow(at);
    WriteUnit(at, uint32_t(position), 0, 0);
    // With flag 2 the further units are left unwritten. The caller then has to fill them with
    // continuation words before the list is walked.
    if (!(flags & 2) && count > 1)
        for (int i = 1; i < count; ++i)
            WriteUnit(at + ev::kUnit * uint32_t(i), ev::kContinuation, 0, 0);
    // Flag 1 announces the new event by its address, flag 8 the sequence without naming an event.
    if (flags & 1)
        Post(72, SongModel().current_sequence, at);
    else if (flags & 8)
        Post(72, SongModel().current_sequence, 0);
    return at;
}

// Looks for a match anywhere in the list, not just at the position, and returns it unchanged. A
// mask of 0 skips the search and inserts in any case. `extra` is the number of continuation units
// added behind the first.
Addr InsertEventIfMissing(Addr object, int32_t position, int status, uint32_t mask, int data1, int data2,
                          int extra) {
    Addr list = object + uint32_t(I16(object));
    if (mask) {
        Addr found = FindEventMatching(list, ev::kEndThreshold, uint32_t(status), mask, data1, data2);
        if (found) return found;
    }
    // This places the new event in front of events whose word equals the position, while
    // InsertEventUnitsAt places it behind them.
    Addr at = FindEventAtOrAfter(list, position);
    int units = 1 + extra;
    SongChange lock;
    Tracker follow;
    if (Failed(ArenaShiftData(at, units * int32_t(ev::kUnit)))) return 0;
    at = follow(at);
    WriteUnit(at, (uint32_t(position) & 0x7fffff00u) | uint8_t(status), uint8_t(data2 < 0 ? 0 : data2),
              uint8_t(data1 < 0 ? 0 : data1));
    for (int i = 1; i < units; ++i)
        WriteUnit(at + ev::kUnit * uint32_t(i), ev::kContinuation, 0, 0);
    return at;
}

// Builds an event from a model in unit layout, or appends a bare continuation unit to the selected
// SysEx event. Returns the address of the new event, left selected, or of the appended unit, or 0
// on failure. The object is created if it does not exist yet.
Addr InsertEventSorted(uint32_t table, int32_t n, int32_t position, const uint8_t* model, int model_units,
                       uint32_t flags) {
    SongModelState& m = SongModel();
    if (!S() || !model || model_units < 1) return 0;
    uint32_t mword = le32(model);
    uint8_t status = uint8_t(mword), d2 = model[4], d1 = model[5] & 0x7F;
    // The size follows from the kind of event. A one-unit note model with velocity 100 becomes 2
    // units, because a note needs room for its length, while one with velocity 0 stays at 1. Flag
    // 2 makes the model's own size decide, apart from the kinds tested before it.
    int units = 1;
    if (IsContinuationWord(mword))
        units = model_units;
    else if (status >= 0xF0)
        units = std::max(2, model_units);
    else if ((status & 0xF0) == 0x60 && d1 == 127)
        units = 3;
    else if (flags & 2)
        units = model_units;
    else if (is_note(status) && d2 > 0)
        units = 2;

    SongChange lock;
    m.current_sequence = n;
    Addr obj = SongObjectGetOrCreate(table, n, 0);
    if (!obj) return 0;
    if (IsContinuationWord(mword)) {
        // A SysEx data unit: appended behind the one selected SysEx event.
        Addr list = EventsOfObject(table, n);
        Addr sysex = 0;
        int selected = 0;
        for_each_event(list, [&](Addr e) {
            if (UnitSelected(e) && UnitStatus(e) >= 0xF0) {
                // Keeps the first match and goes on counting, because the two alerts below tell no
                // selection from several.
                if (!selected++) sysex = e;
            }
            return true;
        });
        if (selected == 0) {
            app::ShowAlert(1, kAlertSelectSysex);
            return 0;
        }
        if (selected > 1) {
            app::ShowAlert(1, kAlertOneSysex);
            return 0;
        }
        // Goes behind the event's last unit, so data units keep the order in which they are added.
        Addr at = NextEvent(sysex);
        Tracker follow;
        if (Failed(ArenaShiftData(at, units * int32_t(ev::kUnit)))) return 0;
        at = follow(at);
        std::memcpy(P(at), model, ev::kUnit * uint32_t(units));
        if (flags & 1) Post(73, n, sysex);
        return at;
    }
    Tracker follow;
    // The low byte of the position is replaced by the model's status, and the top bit is cleared
    // so that the word cannot pass for a continuation unit.
    uint32_t word = (uint32_t(position) & 0x7fffff00u) | status;
    Addr e = InsertEventUnitsAt(obj, units, int32_t(word), flags & 1);
    if (!e) return 0;
    WriteUnit(e, word, d2, d1);
    if ((status & 0xF0) == 0x60 && d1 == 127) {
        auto f = m.services.position_to_time;
        uint32_t time = f ? f(position) : 0;
        // The value is read from the model's third unit when there is one. Missing or zero, it is
        // replaced by 1200000, so a zero is not stored.
        uint32_t tempo = model_units >= 3 ? (le32(model + 12) & 0x7fffffffu) : 0;
        if (tempo == 0) tempo = 1200000;
        // The top bit marks both further units as continuation units. Without it the time or tempo
        // value would be read as an event of its own.
        WriteUnit(e + 6, time | 0x80000000u, 0, 0);
        WriteUnit(e + 12, tempo | 0x80000000u, 0, 0);
    } else if (units > 1) {
        for (int i = 1; i < units; ++i) {
            Addr u = e + ev::kUnit * uint32_t(i);
            // Units present in the model are copied as they are. A note without a length unit gets
            // the default length, and remaining units become empty continuation units.
            if (i < model_units)
                std::memcpy(P(u), model + ev::kUnit * size_t(i), ev::kUnit);
            else if (is_note(status) && i == 1) {
                // A length is stored negated, which keeps the top bit set, with the release value
                // in the low byte. Length 3840 gives 0xFFFFF100, then 0xFFFFF180 with 128 added.
                // The fallback -61312 is 0xFFFF1080, a length of 61440 with the same low byte.
                int32_t len = m.edit.default_note_length;
                uint32_t w = len > 0 ? (uint32_t(-(len & ~255)) | 0x80u) : uint32_t(-61312);
                WriteUnit(u, w, 0, 0);
            } else {
                WriteUnit(u, ev::kContinuation, 0, 0);
            }
        }
    }
    PutB(e + 5, B(e + 5) | ev::kSelected);
    return e;
}

// ---- Deletion and compaction ----------------------------------------------------------------

void MarkEventDeleted(Addr event) {
    // The position and the continuation units stay, so the list can still be walked and remains in
    // order until CompactEventList removes the event. Writing 0x7F to byte 5 also clears the
    // selection bit.
    PutW(event, W(event) & 0xffffff00u);
    PutB(event + 4, 0x7F);
    PutB(event + 5, 0x7F);
}

// Removes one event and, if it launches a sequence, that sequence too. Returns 1 when the event
// was removed. The launched number is read first, because the event may have moved once the
// sequence is gone.
int DeleteEventAndObject(Addr event, int32_t sequence) {
    if (!event) return 0;
    SongChange lock;
    int32_t word = int32_t(W(event));
    uint8_t status = uint8_t(word);
    int32_t launched = -1;
    if (status == ev::kStatusLaunch && EventUnitCount(event) >= 3) launched = platform::le16(P(event + 12));
    Addr list = EventsOfObject(kTableSequences, sequence);
    // Kept as an offset, because deleting the launched sequence can move this list. The event's
    // address is rebuilt from it afterwards.
    uint32_t offset = event - list;
    // Number 0 and the sequence that holds the launch are not deleted along with the event.
    if (launched > 0 && launched != sequence) {
        seqdelete(kTableSequences, launched);
        list = EventsOfObject(kTableSequences, sequence);
        event = list + offset;
    }
    uint32_t bytes = NextEvent(event) - event;
    return Failed(ArenaShiftData(event, -int32_t(bytes))) ? 0 : 1;
}

// Works in three steps: mark, delete the text blocks, compact. Launched sequences are not deleted
// here, unlike in DeleteEventAndObject. Returns the number of events marked.
static int delete_events(uint32_t table, int32_t n, uint32_t flags, bool all) {
    Addr list = EventsOfObject(table, n);
    int marked = 0;
    // Collected during the walk and deleted after it, because deleting a block shifts data under
    // the walker.
    std::vector<int32_t> texts;
    for_each_event(list, [&](Addr e) {
        if (!all && !UnitSelected(e)) return true;
        // A text event stores its block number negated in its third unit. It has to be read before
        // the marking clears the status that identifies it.
        if (UnitStatus(e) == ev::kStatusText && EventUnitCount(e) >= 3) texts.push_back(-I32(e + 12));
        MarkEventDeleted(e);
        ++marked;
        return true;
    });
    // A text event takes its text block with it.
    for (int32_t t : texts)
        if (t > 0) seqdelete(kTableTextBlocks, t);
    if (marked) CompactEventList(table, n, flags & 1);
    return marked;
}

// Flag 4 widens the deletion to the whole list, and flag 1 asks for a notification after
// compacting.
int DeleteSelectedEvents(uint32_t table, int32_t n, uint32_t flags) {
    return delete_events(table, n, flags, flags & 4);
}
int DeleteAllEvents(uint32_t table, int32_t n, uint32_t flags) {
    return delete_events(table, n, flags, true);
}

// Closes the gaps in place: `read` visits the events and `write` takes the ones that stay. Returns
// 1 if the list became shorter.
int CompactEventList(uint32_t table, int32_t n, bool notify) {
    Addr list = EventsOfObject(table, n);
    Addr first_deleted = find_first(list, [](Addr e) { return UnitStatus(e) == ev::kStatusDeleted; });
    if (!first_deleted) return 0;
    SongChange lock;
    if (!lock.ok()) return 0;
    list = EventsOfObject(table, n);
    Addr write = FirstEventAt(list);
    Addr read = write;
    Addr limit = list_limit();
    while (read + ev::kUnit <= limit && !IsEndWord(W(read))) {
        Addr next = NextEvent(read);
        uint32_t bytes = next - read;
        if (UnitStatus(read) != ev::kStatusDeleted) {
            // Source and target overlap when a small gap is closed, hence memmove.
            if (write != read) std::memmove(P(write), P(read), bytes);
            write += bytes;
        }
        read = next;
    }
    std::memmove(P(write), P(read), ev::kUnit); // the end unit
    uint32_t freed = read - write;
    // The freed bytes lie behind the moved end unit. With a deleted event of 12 bytes and kept
    // ones of 6 and 18, write stops at 24 and read at 36, so 12 bytes are cut out behind the end
    // unit at 24.
    if (freed) ArenaShiftData(write + ev::kUnit, -int32_t(freed));
    if (freed && notify) Post(72, n, 0);
    return freed ? 1 : 0;
}

// ---- Position and length --------------------------------------------------------------------

int32_t MoveEventPosition(Addr event, int32_t delta) {
    // Moves in steps of 256 and keeps the status in the low byte. The delta is rounded downwards,
    // so -100 moves by -256. The list is not sorted again here.
    uint32_t w = W(event);
    int64_t pos = int64_t(w & 0x7fffff00u) + int64_t(delta & ~255);
    // The sum is held in 64 bits, so it cannot overflow before this test. An event that would
    // leave the range lands on the bound in the direction of the move.
    if (pos < ev::kMinPosition || pos > ev::kMaxPosition)
        pos = delta > 0 ? ev::kMaxPosition : ev::kMinPosition;
    PutW(event, uint32_t(pos) | (w & 0xFF));
    return int32_t(pos);
}

// A sequence launch has no length of its own; it is read from the header of the launched sequence.
// A region's length comes from a service, and other events store theirs in the second unit.
int32_t GetEventLength(Addr event) {
    uint8_t status = UnitStatus(event);
    if (status == ev::kStatusLaunch && EventUnitCount(event) >= 3) {
        Addr sq = SequenceByNumber(platform::le16(P(event + 12)));
        return HeaderSequenceLength(sq);
    }
    if (status == ev::kStatusRegionLaunch) {
        auto f = SongModel().services.region_length;
        int32_t length = f ? f(S(), event) : -1;
        // Stands in when the service is missing or reports a negative length.
        return length < 0 ? 0xf0000 : length;
    }
    if (is_launch_kind(status)) AlertUnlessQuiet(1, kAlertGetLength);
    if (EventUnitCount(event) < 2) return 0;
    // Negated as unsigned: the largest stored length word wraps instead of overflowing.
    return int32_t(0u - (W(event + 6) & ~255u));
}

// Returns 1 when a length was set. For a sequence launch this changes the launched sequence
// itself, so other launches of it are affected too.
int SetEventLength(Addr event, int32_t length) {
    uint8_t status = UnitStatus(event);
    if (status == ev::kStatusLaunch && EventUnitCount(event) >= 3) {
        SetSequenceLengthDefault(platform::le16(P(event + 12)), length);
        return 1;
    }
    if (status == ev::kStatusRegionLaunch) {
        auto f = SongModel().services.set_region_length;
        return f ? f(S(), event, std::clamp<int32_t>(length & ~255, 256, 0x7d3e0000)) : 0;
    }
    if (!HasEventLength(event) || is_launch_kind(status)) return 0;
    length &= ~255;
    // The minimum of 256 keeps the negated word from becoming 0.
    length = std::clamp<int32_t>(length, 256, ev::kMaxPosition);
    Addr u = event + ev::kUnit;
    // Keeps the low byte, which holds a note's release value. A length of 1000 is first cut to 768
    // and then stored as 0xFFFFFD00 plus that byte.
    PutW(u, uint32_t(-length) | (W(u) & 0xFFu) | 0x80000000u);
    return 1;
}

// ListImageEnd repeats these statuses and data1 values for lists outside the song, so both places
// have to change together.
bool HasEventLength(Addr event) {
    uint8_t status = UnitStatus(event);
    if (is_launch_kind(status)) return true;
    if (is_note(status)) return has_length_unit(event);
    if (status == ev::kStatusOwn && has_length_unit(event)) {
        uint8_t sub = UnitData1(event);
        return sub == 64 || sub == 65 || sub == 66 || sub == 76 || sub == 81;
    }
    return false;
}

int32_t EventLengthIfAny(Addr event) {
    return HasEventLength(event) ? GetEventLength(event) : 0;
}

// ---- Value change ---------------------------------------------------------------------------

namespace {

// Applies relative or absolute `amount` to `old` within [lo, hi]; strict refusals record the
// overshoot (bound minus the new value).
bool fit_value(int32_t old, int32_t amount, int32_t lo, int32_t hi, int32_t* out) {
    EventEditState& st = SongModel().edit;
    // Computed in 64 bits so that a large amount cannot wrap into the allowed range.
    int64_t v = st.absolute ? amount : int64_t(old) + amount;
    if (v < lo || v > hi) {
        if (!st.clip) {
            // Example: 120 plus 20 against an upper bound of 127 gives 140 and an overshoot of
            // -13. ChangeEventValues adds that to the amount and tries again with 7. Nothing is
            // written to `out` on a refusal.
            st.overshoot = int32_t((v < lo ? lo : hi) - v);
            return false;
        }
        v = std::clamp<int64_t>(v, lo, hi);
    }
    *out = int32_t(v);
    return true;
}

bool is_sequence_launch(Addr e) {
    return UnitStatus(e) == ev::kStatusLaunch;
}

} // namespace

// Returns 0 when the change was refused with an overshoot recorded, and 1 otherwise. An event to
// which the field does not apply also gives 1, because a 0 would make ChangeEventValues undo the
// round.
int ChangeOneEventValue(Addr e, int32_t amount, int field) {
    SongModelState& m = SongModel();
    EventEditState& st = m.edit;
    st.overshoot_event = e;
    // How many value units one step of the amount stands for. It must agree with the factors used
    // in the cases below, since the caller divides the overshoot by it.
    st.overshoot_scale = (field == 1 || field == 6 || field == 93) ? 256
                         : field == 44                             ? 4
                         : field == 49                             ? 10
                                                                   : 1;
    uint8_t status = UnitStatus(e);
    int32_t v = 0;
    auto seq_header = [&]() { return SequenceByNumber(platform::le16(P(e + 12))); };
    // The launch fields below reach up to byte 21, which lies in the fourth unit.
    bool launch_ok = !is_launch_kind(status) || EventUnitCount(e) >= 4;
    if (!launch_ok) {
        st.illegal_launch = true;
        // Reported as done so that the remaining events are still changed; the flag brings up the
        // alert at the end.
        return 1;
    }
    switch (field) {
    case 0: // the MIDI channel of channel messages only; other kinds keep their status
        if (status < 0x80 || status >= 0xF0) return 1;
        if (!fit_value(status & 0x0F, amount, 0, 15, &v)) return 0;
        PutB(e, uint8_t((status & 0xF0) | v));
        return 1;
    case 1: {
        // Launches may go down to the song's start, while other events have a fixed lower bound.
        int32_t lo = is_launch_kind(status) ? int32_t(HeaderU32(S(), hdr::kSongStart)) : 0x924000;
        int32_t pos = int32_t(W(e) & 0x7fffff00u);
        if (!fit_value(pos, amount * 256, lo, ev::kMaxPosition, &v)) return 0;
        PutW(e, (uint32_t(v) & 0x7fffff00u) | status);
        // The event stays at its place in the list, so these flags are what tells the caller that
        // the order or the arrangement may need attention.
        if (is_launch_kind(status))
            st.launch_change_flags |= 1;
        else
            st.events_moved = true;
        return 1;
    }
    case 4:
        if (!(is_note(status) || (status >= 0xA0 && status < 0xF0))) return 1;
        // The lower bound is 1 for notes, because a note-on with velocity 0 means note-off in
        // MIDI.
        if (!fit_value(B(e + 4) & 0x7F, amount, is_note(status) ? 1 : 0, 127, &v)) return 0;
        // Below 0xB0 bit 7 is carried over, since field 41 uses it as a flag on notes.
        PutB(e + 4, uint8_t(status >= 0xB0 ? v : (B(e + 4) & 0x80) | v));
        return 1;
    case 5:
        // In launches this byte holds the flag bits that fields 38, 47 and 53 set, so it is not a
        // value to count up or down.
        if (is_launch_kind(status)) return 1;
        if (!fit_value(UnitData1(e), amount, 0, 127, &v)) return 0;
        PutB(e + 5, uint8_t((B(e + 5) & 0x80) | v));
        return 1;
    case 6: {
        if (is_sequence_launch(e)) {
            // The amount counts steps of 256, the smallest unit in which lengths and positions are
            // stored.
            if (!fit_value(GetEventLength(e), amount * 256, seq::kDefaultLength, seq::kMaxLength, &v))
                return 0;
            SetSequenceLength(platform::le16(P(e + 12)), v, seq::kDefaultLength);
            return 1;
        }
        if (status == ev::kStatusRegionLaunch) {
            if (!fit_value(GetEventLength(e), amount * 256, 256, 0x7d3e0000, &v)) return 0;
            SetEventLength(e, v);
            return 1;
        }
        if (!HasEventLength(e) || is_launch_kind(status)) return 1;
        if (!fit_value(GetEventLength(e), amount * 256, 256, kMaxNoteLength, &v)) return 0;
        Addr u = e + ev::kUnit;
        PutW(u, uint32_t(-(v & ~255)) | (W(u) & 0xFFu) | 0x80000000u);
        return 1;
    }
    case 26:
        if (!is_launch_kind(status)) return 1;
        // The track is negated for the calculation and negated again when stored. The upper bound
        // comes from a cached count that ChangeSequenceEventValues refreshes beforehand.
        if (!fit_value(-I16(e + 14), amount, 1, std::max(1, st.cached_track_count), &v)) return 0;
        PutI16(e + 14, -v);
        st.launch_change_flags |= 1;
        return 1;
    case 32:
        if (!is_sequence_launch(e)) return 1;
        if (!fit_value(B(e + 21) & 0x0F, amount, 0, 15, &v)) return 0;
        PutB(e + 21, uint8_t(v | 0x80));
        return 1;
    case 33:
        if (!is_sequence_launch(e)) return 1;
        if (!fit_value(B(e + 20), amount, 0, 15, &v)) return 0;
        PutB(e + 20, uint8_t(v));
        return 1;
    case 34:
    case 35: {
        if (!is_sequence_launch(e)) return 1;
        Addr at = e + (field == 34 ? 19 : 18);
        if (!fit_value(int8_t(B(at)), amount, -96, 96, &v)) return 0;
        PutB(at, uint8_t(int8_t(v)));
        return 1;
    }
    case 38: {
        bool on = amount != 0;
        if (status == ev::kStatusRegionLaunch) {
            PutB(e + 5, uint8_t(on ? B(e + 5) | 2 : B(e + 5) & ~2));
        } else if (is_sequence_launch(e)) {
            Addr h = seq_header();
            // The null object stands for missing sequences. Writing to it would change what they
            // all read, so just the launch is updated then.
            if (h != NullObject(S()))
                PutB(h + seq::kLoopByte,
                     uint8_t(on ? B(h + seq::kLoopByte) | 2 : B(h + seq::kLoopByte) & ~2));
            // The launch carries its own copy of the bit, so both have to be written to agree.
            PutB(e + 5, uint8_t(on ? B(e + 5) | 2 : B(e + 5) & ~2));
        } else {
            return 1;
        }
        st.launch_change_flags |= 1;
        return 1;
    }
    case 40: {
        if (status == ev::kStatusRegionLaunch) {
            // A region keeps this value in its launch, whereas for a sequence it lies in the
            // header and applies to all launches of that sequence.
            if (!fit_value(I16(e + 18), amount, -999, 9999, &v)) return 0;
            PutI16(e + 18, v);
            st.launch_change_flags |= 1;
            return 1;
        }
        if (!is_sequence_launch(e)) return 1;
        Addr h = seq_header();
        if (h == NullObject(S())) return 1;
        if (!fit_value(I16(h + seq::kDelay), amount, -999, 9999, &v)) return 0;
        PutI16(h + seq::kDelay, v);
        return 1;
    }
    case 41: {
        bool on = amount != 0;
        if (is_note(status)) {
            PutB(e + 4, uint8_t(on ? B(e + 4) | 0x80 : B(e + 4) & 0x7F));
        } else if (status == ev::kStatusRegionLaunch) {
            PutB(e + 4, uint8_t(on ? B(e + 4) | 1 : B(e + 4) & ~1));
            st.launch_change_flags |= 1;
        } else if (is_sequence_launch(e)) {
            Addr h = seq_header();
            if (h != NullObject(S()))
                PutB(h + seq::kLaunchMirror96,
                     uint8_t(on ? B(h + seq::kLaunchMirror96) | 1 : B(h + seq::kLaunchMirror96) & ~1));
            PutB(e + 4, uint8_t(on ? B(e + 4) | 1 : B(e + 4) & ~1));
        }
        return 1;
    }
    case 42: {
        if (!is_sequence_launch(e)) return 1;
        Addr h = seq_header();
        if (h == NullObject(S())) return 1;
        if (!fit_value(B(h + seq::kParam103), amount, 0, 9, &v)) return 0;
        PutB(h + seq::kParam103, uint8_t(v));
        return 1;
    }
    case 39:
    case 44:
    case 49:
    case 50:
    case 51:
    case 52:
    case 54:
    case 55: {
        if (!is_sequence_launch(e)) return 1;
        Addr h = seq_header();
        if (h == NullObject(S())) return 1;
        // One entry per field: where the value lies in the sequence header, whether it takes 16 or
        // 8 signed bits, the size of a step and the range.
        struct HeaderField {
            uint32_t offset;
            bool wide;
            int32_t step, lo, hi;
        };
        HeaderField f{};
        switch (field) {
        case 39:
            f = {seq::kParam90, true, 1, st.param39_min, st.param39_max};
            break;
        case 44:
            f = {seq::kParam94, true, 4, st.param44_min, st.param44_max};
            break;
        case 49:
            f = {124, true, 10, -490, 490};
            break;
        case 50:
            f = {132, false, 1, -100, 0};
            break;
        case 51:
            f = {120, true, 1, -3840, 3840};
            break;
        case 52:
            f = {146, true, 1, -3840, 3840};
            break;
        case 54:
            f = {136, false, 1, -99, 127};
            break;
        default:
            f = {137, false, 1, -99, 127};
            break;
        }
        int32_t old = f.wide ? I16(h + f.offset) : int8_t(B(h + f.offset));
        // The steps 4 and 10 match overshoot_scale for fields 44 and 49, so a refusal is converted
        // back to the right number of steps.
        if (!fit_value(old, amount * f.step, f.lo, f.hi, &v)) return 0;
        if (f.wide)
            PutI16(h + f.offset, v);
        else
            PutB(h + f.offset, uint8_t(int8_t(v)));
        if (v != old) {
            int32_t n = platform::le16(P(e + 12));
            // Tells whether one header or several changed: -1 is none, a number is that single
            // sequence, -2 is more than one. Changes to 8, 8 and 12 give 8, 8 and then -2, which
            // stays.
            st.changed_header_sequence =
                st.changed_header_sequence == -1 || st.changed_header_sequence == n ? n : -2;
        }
        return 1;
    }
    case 43:
    case 61: {
        // Field 61 gives a target position, so it is turned into a distance. Field 43 gives the
        // distance directly.
        int32_t delta = field == 61 ? (amount & ~255) - int32_t(W(e) & 0x7fffff00u) : amount;
        if (MoveLaunchKeepContent(e, delta, false)) {
            // For field 43 the retry then runs with an amount of 0, which moves nothing.
            st.overshoot = -amount; // a refusal ends the change at this event
            st.overshoot_scale = 1;
            return 0;
        }
        return 1;
    }
    case 47:
        PutB(e + 5, uint8_t(amount ? B(e + 5) | 0x40 : B(e + 5) & ~0x40));
        return 1;
    case 48: {
        if (status == ev::kStatusRegionLaunch) return 1; // the region's word belongs to the audio code
        if (!is_sequence_launch(e)) return 1;
        Addr h = seq_header();
        if (h == NullObject(S())) return 1;
        // Replaces bits 8 to 14 and leaves the other flags as they are.
        uint16_t w = platform::le16(P(h + seq::kFlags));
        platform::put_le16(P(h + seq::kFlags), uint16_t((w & ~0x7F00u) | (uint32_t(amount) & 0x7F00u)));
        return 1;
    }
    case 53:
    case 58: {
        if (!is_sequence_launch(e)) return 1;
        Addr h = seq_header();
        if (h == NullObject(S())) return 1;
        uint8_t bit = field == 53 ? 4 : 8;
        bool on = amount != 0;
        PutB(h + seq::kLoopByte, uint8_t(on ? B(h + seq::kLoopByte) | bit : B(h + seq::kLoopByte) & ~bit));
        // Field 53 is mirrored in the launch, but field 58 exists in the header alone.
        if (field == 53) PutB(e + 5, uint8_t(on ? B(e + 5) | 4 : B(e + 5) & ~4));
        return 1;
    }
    case 104:
        if (status != ev::kStatusCycle) return 1;
        if (!fit_value(UnitData1(e), amount, 1, 32, &v)) return 0;
        PutB(e + 5, uint8_t((B(e + 5) & 0x80) | v));
        return 1;
    case 105:
        if (status != ev::kStatusCycle) return 1;
        if (!fit_value(B(e + 4) & 0x7F, amount, 0, 5, &v)) return 0;
        PutB(e + 4, uint8_t((B(e + 4) & 0x80) | v));
        return 1;
    case 106: {
        if (!is_note(status) || !has_length_unit(e)) return 1;
        Addr u = e + ev::kUnit;
        // A stored 128 means that no release value was recorded, and it counts as 64. Adding 5 to
        // it therefore gives 69.
        int32_t old = B(u) == 128 ? 64 : B(u) & 0x7F;
        if (!fit_value(old, amount, 0, 127, &v)) return 0;
        PutB(u, uint8_t(v));
        return 1;
    }
    default:
        if (field >= 64 && field <= 96 && m.services.score_parameter)
            return m.services.score_parameter(e, amount, field) == 0 ? 1 : 0;
        return 1; // fields of the hyper editor, the score and the audio code are theirs
    }
}

// Changes the selected events together, so that a relative change keeps the differences between
// them. With velocities 120 and 100 and an amount of 20, the first refuses with -13, the amount
// drops to 7, and the second round gives 127 and 107. Returns 1 if something was changed or an
// alert about clipping was shown.
int ChangeEventValues(uint32_t table, int32_t n, int32_t amount, int field) {
    SongModelState& m = SongModel();
    EventEditState& st = m.edit;
    st.illegal_launch = false;
    bool changed_any = false;
    for (int round = 0; round < kMaxValueRounds; ++round) {
        Addr list = EventsOfObject(table, n);
        // What this round changed, to put back exactly when an event refuses.
        std::vector<std::pair<Addr, std::vector<uint8_t>>> done;
        bool stopped = false;
        for_each_event(list, [&](Addr e) {
            if (!UnitSelected(e)) return true;
            uint32_t bytes = NextEvent(e) - e;
            // Taken before the change, because the event's own bytes are overwritten in place.
            std::vector<uint8_t> before(P(e), P(e) + bytes);
            Addr header = 0;
            std::vector<uint8_t> header_before;
            // 18 bytes are three units, enough to hold the launched number. The header is saved
            // because many fields of a launch are stored there.
            if (UnitStatus(e) == ev::kStatusLaunch && bytes >= 18) {
                header = SequenceByNumber(platform::le16(P(e + 12)));
                header_before.assign(P(header), P(header) + seq::kSize);
            }
            if (!ChangeOneEventValue(e, amount, field)) {
                stopped = true;
                return false;
            }
            done.emplace_back(e, std::move(before));
            if (header) done.emplace_back(header, std::move(header_before));
            return true;
        });
        if (!stopped) {
            changed_any = changed_any || !done.empty();
            break;
        }
        // Runs backwards because two launches can share one header. The copy taken first holds the
        // original state and so has to be written last.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            std::memcpy(P(it->first), it->second.data(), it->second.size());
        // The overshoot is in value units; the amount counts in ticks or steps for some fields.
        int32_t scale = std::max(1, st.overshoot_scale);
        // Rounds away from zero so that the corrected amount really fits. An overshoot of -300 at
        // scale 256 gives -2 steps, where plain division would give -1 and be refused again.
        int32_t over =
            st.overshoot >= 0 ? (st.overshoot + scale - 1) / scale : -((-st.overshoot + scale - 1) / scale);
        // Without a correction, the next round would fail in the same way.
        if (over == 0 || round == kMaxValueRounds - 1) {
            app::ShowAlert(1, kAlertSomeClipped);
            return 1;
        }
        if (st.absolute) {
            // An absolute value that does not fit any event is given up, not approached.
            app::ShowAlert(1, kAlertSomeClipped);
            return 1;
        }
        amount += over;
    }
    if (st.illegal_launch) app::ShowAlert(1, kAlertIllegalLaunch);
    if (field == 38) st.launch_change_flags |= 1;
    return changed_any ? 1 : 0;
}

int ChangeSequenceEventValues(int32_t n, int32_t amount, int field) {
    // The range of field 26 depends on the cached track count, so it is refreshed before the
    // change.
    if (field == 26) CacheFolderTrackCount(kTableSequences, n);
    return ChangeEventValues(kTableSequences, n, amount, field);
}

// Moves a start while the end stays where it was. Returns 0 when done and 1 when refused. It
// serves notes and other events too, and those without a length are simply moved.
int MoveLaunchKeepContent(Addr launch, int32_t delta, bool) {
    delta &= ~255;
    if (delta == 0) return 0;
    uint8_t status = UnitStatus(launch);
    int64_t pos = int64_t(W(launch) & 0x7fffff00u) + delta;
    if (pos < 0xFF00 || pos >= 0x7f000000) return 1;
    if (status == ev::kStatusRegionLaunch) return 1; // a region's start is the audio code's to move
    if (status == ev::kStatusLaunch && EventUnitCount(launch) >= 3) {
        int32_t n = platform::le16(P(launch + 12));
        Addr h = SequenceByNumber(n);
        if (h == NullObject(S())) return 1;
        // The start moves and the end stays: the length shrinks by what the start moved.
        int32_t length = HeaderSequenceLength(h) - delta;
        // Tested before the first write, so a refusal leaves launch and header unchanged.
        if (length < 256) return 1;
        PutW(launch, uint32_t(pos) | status);
        PutW(h + seq::kLength, uint32_t(std::min(length, seq::kMaxLength)));
        // The offset moves with the length and keeps its low byte.
        PutW(h + seq::kOffset,
             uint32_t((I32(h + seq::kOffset) & ~255) - delta) | (W(h + seq::kOffset) & 0xFF));
        // The contents move the opposite way. When the launch starts 1024 later, each inner event
        // lies 1024 earlier inside it, so its place in the song is the same.
        for_each_event(EventsOfObject(kTableSequences, n), [&](Addr x) {
            MoveEventPosition(x, -delta);
            return true;
        });
        return 0;
    }
    if (is_note(status) && has_length_unit(launch)) {
        // A note of length 3840 moved later by 1024 keeps 2816, and its end does not move.
        int32_t length = GetEventLength(launch) - delta;
        if (length < 256) return 1;
        SetEventLength(launch, length);
    }
    PutW(launch, uint32_t(pos) | status);
    return 0;
}

// Returns the number of the new block in the current song, or -1. out_of_memory is set when an
// allocation failed, which tells that case from a source block that is missing or too small.
int32_t CopyTextBlockFromSong(SongArena* song, int32_t n) {
    SongModelState& m = SongModel();
    SongArena* s = S();
    if (!song || !s) return -1;
    if (ObjectSlotState(song, kTableTextBlocks, n) > 1) return -1;
    int32_t size = ObjectSizeInSong(song, kTableTextBlocks, n);
    if (size < 18) return -1;
    // Text block 0 is never used for text: it is made to exist first, so it is not handed out.
    if (ObjectSlotState(s, kTableTextBlocks, 0) > 1 && !SongObjectGetOrCreate(kTableTextBlocks, 0, 18)) {
        m.out_of_memory = true;
        return -1;
    }
    Addr slot = AllocMasterPointer(kTableTextBlocks, size);
    if (!slot) {
        m.out_of_memory = true;
        return -1;
    }
    Addr dst = ReadU32(s, slot);
    // Looked up after the allocation, because the growth of the current song can move the source.
    Addr src = SongTableLookupInSong(song, kTableTextBlocks, n);
    std::memcpy(P(dst), song->ptr(src), uint32_t(size));
    // The number of a block is the byte offset of its slot in the table.
    return int32_t(slot - TableStart(s, kTableTextBlocks));
}

// ---- Order ----------------------------------------------------------------------------------

bool EventSortsAfter(Addr a, Addr b) {
    // Returns true when `a` belongs in front of `b`, as std::stable_sort expects. The criteria are
    // position, then status, then track or data1.
    uint32_t wa = W(a), wb = W(b);
    uint32_t pa = wa & 0x7fffff00u, pb = wb & 0x7fffff00u;
    if (pa != pb) return pa < pb;
    uint8_t sa = uint8_t(wa), sb = uint8_t(wb);
    // Program changes go ahead of other events at the same position, so they precede the notes
    // there.
    bool pca = (sa & 0xF0) == 0xC0, pcb = (sb & 0xF0) == 0xC0;
    if (pca != pcb) return pca;
    if (sa != sb) return sa < sb;
    if (is_launch_kind(sa) && EventUnitCount(a) >= 3 && EventUnitCount(b) >= 3) {
        int16_t ta = I16(a + 14), tb = I16(b + 14);
        // Tracks are stored negated, so this puts the lower track number first.
        if (ta < 0 && tb < 0) return -ta < -tb;
        return false;
    }
    uint8_t da = UnitData1(a), db = UnitData1(b);
    if ((sa & 0xF0) == 0xB0) {
        // Controllers from 64 up come first in descending order, then those below 64 ascending:
        // 121, 64, 0, 7.
        if (da < 64 && db < 64) return da < db;
        return da > db;
    }
    return SongModel().edit.pitch_descending ? da > db : da < db;
}

// Sorts a list in place and returns where the event at `keep` lies afterwards. Pass 0 if no event
// has to be followed. The sorted list takes the same room, so nothing else in the song moves.
Addr ValidateEventList(Addr list, Addr keep) {
    SongModelState& m = SongModel();
    m.edit.sort_moved = false;
    std::vector<Span> events;
    Addr first = FirstEventAt(list);
    for_each_event(list, [&](Addr e) {
        // Offsets from the first event, so the events themselves need not be copied for sorting.
        events.push_back({e - first, NextEvent(e) - e});
        return true;
    });
    // A stable insertion order: later events move in front of earlier ones only when they sort
    // before them, so equal events keep their order.
    std::vector<Span> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Span& x, const Span& y) {
        return EventSortsAfter(first + x.offset, first + y.offset);
    });
    bool moved = false;
    for (size_t i = 0; i < events.size(); ++i)
        if (sorted[i].offset != events[i].offset) moved = true;
    // An ordered list is left untouched, without opening a song change.
    if (!moved) return keep;
    SongChange lock;
    uint32_t total = events.empty() ? 0 : events.back().offset + events.back().bytes;
    // The new order is put together outside the song first, because writing in place would
    // overwrite events that are still to be read.
    std::vector<uint8_t> image;
    image.reserve(total);
    Addr kept = keep;
    for (const Span& sp : sorted) {
        // The size of the image so far is the offset at which this event will lie.
        if (keep == first + sp.offset) kept = first + uint32_t(image.size());
        image.insert(image.end(), P(first + sp.offset), P(first + sp.offset) + sp.bytes);
    }
    std::memcpy(P(first), image.data(), image.size());
    m.edit.sort_moved = true;
    return kept;
}

void ValidateSequence(int32_t n) {
    ValidateEventList(EventsOfObject(kTableSequences, n), 0);
}

// ---- Copying --------------------------------------------------------------------------------

int32_t CopySongObjects(SongArena* source, uint32_t source_table, int32_t source_n, uint32_t dest_table,
                        int32_t dest_n, int32_t delta, uint32_t flags) {
    // Returns the destination's number, -1 on failure, or -2 when there is nothing to copy or the
    // copy is refused.
    SongModelState& m = SongModel();
    SongArena* s = S();
    if (!s) return -1;
    if (!source) source = s;
    delta &= ~255;
    // The source events, taken out first: the destination's growth moves the source too.
    std::vector<uint8_t> bytes;
    {
        // The walkers take their limit from the current song, so the source has to be current
        // while it is read.
        SongArena* saved = m.current;
        m.current = source;
        Addr list = EventsOfObjectInSong(source, source_table, source_n);
        for_each_event(list, [&](Addr e) {
            // Flag 0x400 takes the whole list instead of the selection.
            if ((flags & 0x400) || UnitSelected(e)) bytes.insert(bytes.end(), P(e), P(NextEvent(e)));
            return true;
        });
        m.current = saved;
    }
    // Flag 0x200 lets an empty source through, so that the object itself can still be copied.
    if (bytes.empty() && !(flags & 0x200)) return -2;
    if (source == s && source_table == kTableSequences && dest_table == kTableSequences && dest_n >= 0 &&
        checkseqmember(kTableSequences, source_n, dest_n))
        return -2;
    bool created = false;
    if (dest_n < 0 || ObjectSlotState(s, dest_table, dest_n) >= 2) {
        dest_n = CopyObjectBetweenSongs(source, source_table, source_n, dest_table, dest_n, 0);
        if (dest_n < 0) return -1;
        created = true;
    }
    if (bytes.empty()) return dest_n;
    for (size_t off = 0; off < bytes.size(); off += ev::kUnit) {
        uint32_t w = le32(&bytes[off]);
        // These words hold lengths and other data, and shifting them would corrupt the event.
        if (IsContinuationWord(w)) continue;
        int64_t pos = int64_t(w & 0x7fffff00u) + delta;
        // The same limits as in MoveEventPosition, applied to the copied bytes before they enter
        // the song.
        if (pos < ev::kMinPosition || pos > ev::kMaxPosition)
            pos = delta > 0 ? ev::kMaxPosition : ev::kMinPosition;
        put_le32(&bytes[off], uint32_t(pos) | (w & 0xFF));
    }
    SongChange lock;
    m.current_sequence = dest_n;
    Addr list = EventsOfObject(dest_table, dest_n);
    // The block goes in at the front so that the steps below can address its events by offset.
    // Sorting comes last.
    Addr at = FirstEventAt(list);
    Tracker follow;
    if (Failed(ArenaShiftData(at, int32_t(bytes.size())))) {
        // An object made for this copy is removed again, so a failure leaves no empty one behind.
        if (created) seqdelete(dest_table, dest_n);
        m.out_of_memory = true;
        AlertUnlessQuiet(1, kAlertCopyNoMemory);
        return -1;
    }
    at = follow(at);
    std::memcpy(P(at), bytes.data(), bytes.size());
    // Text events of global track lists bring their text blocks from another song.
    if (dest_table == kTableGlobalTracks && source != s) {
        uint32_t count = uint32_t(bytes.size());
        std::vector<uint32_t> marked;
        for (uint32_t off = 0; off < count; off += ev::kUnit) {
            // The address is worked out anew in each pass, because copying a text block can move
            // the list.
            Addr e = FirstEventAt(EventsOfObject(dest_table, dest_n)) + off;
            if (IsContinuationWord(W(e)) || UnitStatus(e) != ev::kStatusText || EventUnitCount(e) < 3 ||
                B(e + 17))
                continue;
            int32_t copy = CopyTextBlockFromSong(source, -I32(e + 12));
            e = FirstEventAt(EventsOfObject(dest_table, dest_n)) + off;
            // Stored negated, as delete_events expects. When the block could not be copied, the
            // event keeps its old number.
            if (copy > 0) PutW(e + 12, uint32_t(-copy));
            // Byte 17 marks an event as handled during this loop and is cleared again below.
            PutB(e + 17, 1);
            marked.push_back(off);
        }
        for (uint32_t off : marked)
            PutB(FirstEventAt(EventsOfObject(dest_table, dest_n)) + off + 17, 0);
    }
    // Deep copy: each copied launch gets its own copy of the sequence it launches (the copied
    // events still lie at the start of the destination list; they are sorted in afterwards).
    if ((flags & (0x40 | 0x800)) && dest_table == kTableSequences) {
        // Flag 0x400 by itself handles the launches of the whole copied block, while adding 0x800
        // goes back to the selected ones.
        bool every = (flags & 0x400) && !(flags & 0x800);
        size_t count = bytes.size();
        auto event_at = [&](size_t off) {
            return FirstEventAt(EventsOfObject(kTableSequences, dest_n)) + uint32_t(off);
        };
        auto copy_sequence = [&](int32_t launched) {
            // Flag 0x2000 asks for the copy to have the same number as its source. Otherwise -1
            // leaves the choice open.
            int32_t want = (flags & 0x2000) ? launched : -1;
            int32_t copy = CopyObjectBetweenSongs(source, kTableSequences, launched, kTableSequences, want,
                                                  (flags & 0x2030) | 1);
            // The copy now belongs to the destination folder, whatever parent the source had.
            if (copy >= 0) PutW(SequenceByNumber(copy) + seq::kParent, uint32_t(dest_n));
            return copy;
        };
        for (size_t off = 0; off < count; off += ev::kUnit) {
            Addr e = event_at(off);
            uint8_t status = UnitStatus(e);
            if (IsContinuationWord(W(e)) || (status & 0xF0) != ev::kStatusLaunch || EventUnitCount(e) < 3)
                continue;
            if (!every && !UnitSelected(e)) continue;
            PutB(e + 4, B(e + 4) & 0x01);
            if ((flags & 0x30) == 0x30 && source != s) {
                // The object is brought along when its number is at least 64, it is missing in the
                // current song and it exists in the source.
                int32_t object = platform::le16(P(e + 16)) & 0x7ffc;
                if (object >= 64 && ObjectSlotState(s, kTableEnvironment, object) >= 2 &&
                    ObjectSlotState(source, kTableEnvironment, object) < 2)
                    CopyObjectBetweenSongs(source, kTableEnvironment, object, kTableEnvironment, object, 0);
                e = event_at(off);
            }
            bool failed = false;
            if (status == ev::kStatusLaunch) {
                int32_t launched = platform::le16(P(e + 12));
                int32_t copy = copy_sequence(launched);
                // Copying the sequence may have moved the destination list, so the launch is
                // located again before its number is written.
                e = event_at(off);
                if (copy < 0)
                    failed = true;
                else {
                    platform::put_le16(P(e + 12), uint16_t(copy));
                    // Keeps the source's number when numbers are to be preserved, and 0 otherwise.
                    platform::put_le16(P(e + 10), uint16_t((flags & 0x2000) ? launched : 0));
                }
            } else if (status == ev::kStatusRegionLaunch) {
                // A region launch may carry a sequence in a unit whose byte 3 is 189.
                int units = EventUnitCount(e);
                for (int u = 4; u < units && !failed; ++u) {
                    Addr unit = e + ev::kUnit * uint32_t(u);
                    if (B(unit + 3) != 189) continue;
                    int32_t carried = platform::le16(P(unit + 4));
                    int32_t copy = copy_sequence(carried);
                    e = event_at(off);
                    unit = e + ev::kUnit * uint32_t(u);
                    if (copy < 0)
                        failed = true;
                    else
                        platform::put_le16(P(unit + 4), uint16_t(copy));
                }
            }
            if (failed) {
                // A launch whose sequence could not be copied does not stay a launch. The function
                // still returns the destination, so out_of_memory is how the caller learns of it.
                MarkEventDeleted(event_at(off));
                m.out_of_memory = true;
                break;
            }
        }
    }
    // Done after the loops, since their offsets hold only while the copied block lies at the
    // front.
    ValidateEventList(EventsOfObject(dest_table, dest_n), 0);
    m.edit.structure_changed = true;
    return dest_n;
}

// ---- Recorded notes -------------------------------------------------------------------------

namespace {

// A list's events as spans of one copy of its units: imports close every note of every track
// here, so no event gets a block of its own.
struct Ev {
    // An offset into Parsed::units, not a pointer, so it stays valid when that vector is moved.
    uint32_t offset, bytes;
    bool dead;
};

// The units are one block and the events describe it. Removing an event sets `dead`, and join
// leaves it out when it writes the result.
struct Parsed {
    std::vector<uint8_t> units;
    std::vector<Ev> events;
    uint8_t* at(const Ev& e) { return units.data() + e.offset; }
};

uint32_t word_of(const uint8_t* u) {
    return le32(u);
}
uint8_t d1_of(const uint8_t* u) {
    return u[5] & 0x7F;
}

// The events from the list's first event up to its end unit (or the end of the used data).
// Continuation units never hold an end word, so only their top bytes need reading.
Parsed parse_list(Addr list) {
    Parsed p;
    const Addr first = FirstEventAt(list);
    const Addr limit = list_limit();
    if (first + ev::kUnit > limit) return p;
    const uint8_t* d = P(first);
    const uint32_t units = (limit - first) / ev::kUnit;
    uint32_t k = 0;
    while (k < units && d[6 * k + 3] != 0x7f) {
        uint32_t next = k + 1;
        while (next < units && d[6 * next + 3] >= 0x80)
            ++next;
        p.events.push_back({6 * k, 6 * (next - k), false});
        k = next;
    }
    // The copy starts at the first event, so the offsets recorded above fit it directly. The end
    // unit is not included, and join adds a new one.
    p.units.assign(d, d + 6 * k);
    return p;
}

void append_end(std::vector<uint8_t>& out) {
    uint8_t end[6];
    put_le32(end, ev::kEndWritten);
    end[4] = end[5] = 0;
    out.insert(out.end(), end, end + 6);
}

std::vector<uint8_t> join(Parsed& p) {
    std::vector<uint8_t> out;
    // The result cannot be larger than the parsed units and one end unit, so this avoids growing
    // the vector.
    out.reserve(p.units.size() + ev::kUnit);
    for (const Ev& e : p.events)
        if (!e.dead) out.insert(out.end(), p.at(e), p.at(e) + e.bytes);
    append_end(out);
    return out;
}

bool is_note_on(const uint8_t* u) {
    return (u[0] & 0xF0) == 0x90 && u[4] > 0;
}
// Besides the note-off status, a note-on with velocity 0 ends a note in MIDI.
bool is_note_off(const uint8_t* u) {
    return (u[0] & 0xF0) == 0x80 || ((u[0] & 0xF0) == 0x90 && u[4] == 0);
}

} // namespace

// Gives single-unit notes a second unit that CloseRecordedNotes later fills, so this has to run
// first. Notes that already have a second unit are left alone, and a second run changes nothing.
void AddLengthPlaceholders(int32_t n) {
    Parsed p = parse_list(EventsOfObject(kTableSequences, n));
    bool any = false;
    for (const Ev& e : p.events)
        any = any || (is_note_on(p.at(e)) && e.bytes == ev::kUnit);
    if (!any) return;
    uint8_t placeholder[6] = {};
    put_le32(placeholder, ev::kNotePlaceholder);
    std::vector<uint8_t> out;
    out.reserve(p.units.size() * 2 + ev::kUnit);
    for (const Ev& e : p.events) {
        out.insert(out.end(), p.at(e), p.at(e) + e.bytes);
        if (is_note_on(p.at(e)) && e.bytes == ev::kUnit) out.insert(out.end(), placeholder, placeholder + 6);
    }
    append_end(out);
    ReplaceEventList(kTableSequences, n, out);
}

namespace {

// Sorts keys whose high word is a channel and key (below 2,048) and whose low word, a list
// position, already ascends: one stable counting pass by the high word orders them completely,
// where a comparison sort of a long list took a sixth of a MIDI file's import.
void sort_channel_keys(std::vector<uint64_t>& keys) {
    if (keys.size() < 512) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<uint32_t> start(2048 + 1, 0);
    // Counts are kept one place higher, so that the running sum turns them into start places. For
    // high words 5, 3, 5 the sums are 0 for 3 and 1 for 5, so the 3 goes to place 0 and the fives
    // to 1 and 2 in their old order.
    for (const uint64_t k : keys)
        ++start[(k >> 32) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<uint64_t> out(keys.size());
    for (const uint64_t k : keys)
        out[start[k >> 32]++] = k;
    keys.swap(out);
}

// The notes of a parsed list closed as CloseRecordedNotes describes; the ends are marked dead.
void close_notes(Parsed& p, int32_t end) {
    std::vector<Ev>& events = p.events;
    // Each note takes the first later end of its channel and key that no earlier note took. The
    // notes and the ends are sorted by channel and key, then list position: within one key a
    // single cursor over its ends moves forward only. Linear but for the sort, however many
    // notes stay open.
    auto key_of = [](const uint8_t* u, uint32_t i) {
        // Channel and key make a number up to 2047: channel 2 and key 60 give 316. The list index
        // in the low half keeps the order in time within one key.
        return uint64_t((u[0] & 0x0F) * 128 + d1_of(u)) << 32 | i;
    };
    std::vector<uint64_t> notes, ends;
    for (uint32_t i = 0; i < events.size(); ++i) {
        const Ev& e = events[i];
        const uint8_t* u = p.at(e);
        // A note counts as open when its second unit still holds the placeholder, so notes with a
        // known length are not touched.
        if (is_note_off(u))
            ends.push_back(key_of(u, i));
        else if (!e.dead && is_note_on(u) && e.bytes >= 12 && le32(u + 6) == ev::kNotePlaceholder)
            notes.push_back(key_of(u, i));
    }
    sort_channel_keys(notes);
    sort_channel_keys(ends);
    size_t j = 0;
    for (const uint64_t note : notes) {
        uint8_t* nu = p.at(events[uint32_t(note)]);
        const int32_t start = int32_t(word_of(nu) & 0x7fffff00u);
        int32_t length = -1;
        uint8_t release = 128;
        // Skips ends of lower keys and ends of this key that lie before the note. Both lists are
        // sorted, so a skipped end cannot fit a later note either.
        while (j < ends.size() && ends[j] < note)
            ++j;
        if (j < ends.size() && ends[j] >> 32 == note >> 32) {
            // Advancing the cursor uses up the end. Two overlapping notes of one key therefore
            // take the first and the second end in turn.
            const uint8_t* ou = p.at(events[uint32_t(ends[j++])]);
            length = int32_t(word_of(ou) & 0x7fffff00u) - start;
            // A note-on with velocity 0 carries no release value, so 128 is stored for it.
            release = (ou[0] & 0xF0) == 0x90 ? 128 : ou[4] & 0x7F;
        }
        // A note without an end lasts until `end`, but at least 15360, which also covers an `end`
        // that lies before the note.
        if (length < 0) length = std::max<int32_t>(end - start, 15360);
        length = std::max<int32_t>(length & ~255, 256);
        // A note at 0x10000 with a note-off of value 40 at 0x10F00 has length 3840, stored as
        // 0xFFFFF128.
        put_le32(nu + 6, uint32_t(-length) | release);
    }
    // Ends without a note go as well, since the lengths now carry what the note-offs said.
    for (const uint64_t e : ends)
        events[uint32_t(e)].dead = true;
}

// The events of a list image that ends with its end unit.
Parsed parse_units(std::vector<uint8_t>&& units) {
    Parsed p;
    const uint32_t count = uint32_t(units.size() / ev::kUnit);
    uint32_t k = 0;
    while (k < count && units[6 * k + 3] != 0x7f) {
        uint32_t next = k + 1;
        while (next < count && units[6 * next + 3] >= 0x80)
            ++next;
        p.events.push_back({6 * k, 6 * (next - k), false});
        k = next;
    }
    // Drops the end unit and what follows it, so the block matches what parse_list produces and
    // join can close it again.
    units.resize(6 * size_t(k));
    p.units = std::move(units);
    return p;
}

} // namespace

// Turns recorded note-ons and note-offs into notes with lengths. `end` is the position up to which
// notes that were not released are held.
void CloseRecordedNotes(int32_t n, int32_t end) {
    Parsed p = parse_list(EventsOfObject(kTableSequences, n));
    close_notes(p, end);
    ReplaceEventList(kTableSequences, n, join(p));
}

// Returns the latest position at which an event of the list ends, or 0 for an empty list. It works
// on bytes outside the song, so launches count with their position alone; their length would need
// a sequence header.
int64_t ListImageEnd(const uint8_t* units, size_t bytes) {
    int64_t end = 0;
    const size_t count = bytes / ev::kUnit;
    size_t k = 0;
    while (k < count && !IsEndWord(le32(units + 6 * k))) {
        const uint8_t* u = units + 6 * k;
        size_t next = k + 1;
        while (next < count && IsContinuationWord(le32(units + 6 * next)))
            ++next;
        // As EventLengthIfAny reads a sequence's own events: notes and the own events that keep
        // a length in their second unit.
        const uint8_t status = u[0], sub = u[5] & 0x7F;
        const bool length =
            next - k >= 2 &&
            (is_note(status) ||
             (status == ev::kStatusOwn && (sub == 64 || sub == 65 || sub == 66 || sub == 76 || sub == 81)));
        // Stored lengths are negated, so this turns 0xFFFFF128 back into 3840. The low byte has to
        // be masked off first.
        const int32_t l = length ? -int32_t(le32(u + 6) & ~255u) : 0;
        // Added in 64 bits, because a late position plus a long length can exceed 32.
        end = std::max(end, int64_t(WordPosition(le32(u))) + std::max(0, l));
        k = next;
    }
    return end;
}

// The same closing as CloseRecordedNotes for a list that is not in a song yet. It takes over the
// vector and returns a new image with its end unit.
std::vector<uint8_t> CloseNotesOfList(std::vector<uint8_t> units, int32_t end) {
    Parsed p = parse_units(std::move(units));
    close_notes(p, end);
    return join(p);
}

namespace detail {

std::vector<uint8_t> CopyListUnits(SongArena* song, Addr list) {
    // EventListBytes measures against the current song, so the given one is made current for the
    // reading and the old one put back.
    SongArena* saved = SongModel().current;
    SongModel().current = song;
    int32_t bytes = EventListBytes(list) + int32_t(ev::kUnit);
    std::vector<uint8_t> out(P(list), P(list) + bytes);
    SongModel().current = saved;
    return out;
}

// Overwrites a list with an image that must close with its own end unit, since the old end unit is
// replaced too. Returns false when the object has no list of its own or the song cannot grow.
bool ReplaceEventList(uint32_t table, int32_t n, const std::vector<uint8_t>& units) {
    SongChange lock;
    Addr list = EventsOfObject(table, n);
    if (list == StaticEmptyList()) return false;
    int32_t old = EventListBytes(list) + int32_t(ev::kUnit);
    int32_t diff = int32_t(units.size()) - old;
    if (diff > 0) {
        Tracker follow;
        // The room is added behind the old list, so its start stays in front of the gap. An old
        // size of 30 and a new one of 42 open 12 bytes at offset 30.
        if (Failed(ArenaShiftData(list + uint32_t(old), diff))) return false;
        list = follow(list);
    } else if (diff < 0) {
        // Cuts the surplus at the point where the new list will end, so the object behind it
        // follows directly.
        ArenaShiftData(list + uint32_t(units.size()), diff);
    }
    std::memcpy(P(list), units.data(), units.size());
    return true;
}

} // namespace detail

bool ReplaceEventUnits(uint32_t table, int32_t n, const std::vector<uint8_t>& units) {
    // At least the end unit has to be there, and a partial unit would put the units of the objects
    // behind it out of step.
    if (units.size() < ev::kUnit || units.size() % ev::kUnit) return false;
    return detail::ReplaceEventList(table, n, units);
}

} // namespace mizar::song
