#pragma once
// Event lists: runs of 6-byte EventUnits sorted by position and closed by an end unit. An event
// is one first unit (position << 8 | status, data 2, data 1 with the selected bit) and the
// continuation units behind it (negative first words). Addresses are arena addresses of the
// current song; any insertion or removal may move them, so callers find events again afterwards.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "song/arena.h"

namespace mizar::song {

// Units.
uint32_t UnitWord(Addr unit);
uint8_t UnitData1(Addr unit); // without the selected bit
uint8_t UnitData2(Addr unit);
uint8_t UnitStatus(Addr unit);
bool UnitSelected(Addr unit);
void WriteUnit(Addr unit, uint32_t word, uint8_t data2, uint8_t data1);
inline bool IsEndWord(uint32_t w) {
    return w >= 0x7f000000u && w < 0x80000000u;
}
inline bool IsContinuationWord(uint32_t w) {
    return (w & 0x80000000u) != 0;
}
inline int32_t WordPosition(uint32_t w) {
    return int32_t(w & 0x7fffff00u);
}

// Access.
Addr EventsOfObject(uint32_t table, int32_t n);
Addr EventsOfObjectInSong(SongArena* song, uint32_t table, int32_t n);
Addr MakeSequenceCurrent(int32_t n);
Addr FirstEventOfSequence(int32_t n);
Addr StaticEmptyList();
Addr FirstEventAt(Addr list); // skips leading continuation units
// True at an end unit, and anywhere a whole unit would not fit in the used data: every walk of a
// list stops here, so a damaged list cannot lead it outside the song.
bool EventListEndsAt(Addr unit);
Addr NextEvent(Addr event); // the next first unit or the end unit
// Where every walk of a list stops at the latest (the used data's end); a long walk reads it once.
Addr EventWalkLimit();
Addr SkipEventBytes(Addr list, int32_t bytes);

// Search: the first unit found, or 0.
Addr FindEventByStatus(Addr list, int status);
Addr FindEventByKind(Addr list, int kind);
Addr FindSelectedEventByStatus(Addr list, int status);
Addr FindSelectedEventByKind(Addr list, int kind);
Addr FindLastSelectedEvent(Addr list);
Addr FindFirstLaunch(Addr list);
Addr FindFirstSelectedLaunch(Addr list);
Addr FindSequenceLaunch(Addr list, int32_t n);
Addr FindLaunchWithTrackObject(Addr list, int32_t object);
Addr FindLaunchOnTrack(Addr list, int32_t t);
Addr FindSelectedLaunchOnTrack(Addr list, int32_t t);
Addr FindFirstSelectedLaunchKind(Addr list);
// Launch-kind events whose launched object exists (a sequence launch's sequence is in use).
Addr FindLaunchWithObject(Addr list);
Addr FindSelectedLaunchWithObject(Addr list);
Addr FindLaunchOfObject(Addr list, int32_t n);
Addr FindEventLaunchingObject(Addr list, int32_t n);
Addr FindLaunchOfSequenceInParent(int32_t n);
Addr FindEventMatching(Addr list, uint32_t limit, uint32_t status, uint32_t mask, int data1, int data2);
Addr FindEqualEvent(Addr list, Addr unit);
Addr FindEventAtOrAfter(Addr list, int32_t position);
Addr LastEventAtOrBefore(Addr list, int32_t position);

// Counting.
int EventUnitCount(Addr event);
int EventUnitsCapped(Addr event);
int32_t EventListBytes(Addr list);
int CountEvents(Addr list);
int32_t SelectedEventBytes(Addr list);
int CountSelectedEvents(uint32_t table, int32_t n);
int32_t FirstSelectedPosition(Addr list);

// Selection (bit 7 of byte +5).
int DeselectAllEvents(Addr list);
int SelectAllEvents(Addr list);
void ToggleAllSelections(Addr list);
void ToggleEventSelection(Addr event);
int SelectEvent(uint32_t table, int32_t n, Addr event, int mode, bool force);
int DeselectFrom(uint32_t table, int32_t n, Addr from, int32_t limit, int32_t track);

// Insertion.
// Where an event of word `position` goes in the list of `object`: behind every event whose word is
// not above it.
Addr InsertionPoint(Addr object, Addr list, int32_t position);
Addr InsertEventUnitsAt(Addr object, int count, int32_t position, uint32_t flags);
Addr InsertEventIfMissing(Addr object, int32_t position, int status, uint32_t mask, int data1, int data2,
                          int extra);
// Inserts a copy of the event at `model` (a unit image of its units: 6 x n bytes).
Addr InsertEventSorted(uint32_t table, int32_t n, int32_t position, const uint8_t* model, int model_units,
                       uint32_t flags);

// Deletion and compaction.
void MarkEventDeleted(Addr event);
int DeleteEventAndObject(Addr event, int32_t sequence);
int DeleteSelectedEvents(uint32_t table, int32_t n, uint32_t flags);
int DeleteAllEvents(uint32_t table, int32_t n, uint32_t flags);
int CompactEventList(uint32_t table, int32_t n, bool notify);
// Puts `units` (first unit through end unit) in place of the whole list; false, with the list as
// it was, when the song has no room for the difference.
bool ReplaceEventUnits(uint32_t table, int32_t n, const std::vector<uint8_t>& units);

// Position and length.
int32_t MoveEventPosition(Addr event, int32_t delta);
int32_t GetEventLength(Addr event);
int SetEventLength(Addr event, int32_t length);
bool HasEventLength(Addr event);
int32_t EventLengthIfAny(Addr event);

// Value change of the selected events (field codes of the event editors).
int ChangeEventValues(uint32_t table, int32_t n, int32_t amount, int field);
int ChangeSequenceEventValues(int32_t n, int32_t amount, int field);
// One event: 1 changed (or clipped), 0 refused in strict mode (overshoot kept in the state).
int ChangeOneEventValue(Addr event, int32_t amount, int field);

// Copying.
int32_t CopySongObjects(SongArena* source, uint32_t source_table, int32_t source_n, uint32_t dest_table,
                        int32_t dest_n, int32_t delta, uint32_t flags);

// Order and recorded notes.
Addr ValidateEventList(Addr list, Addr keep);
void ValidateSequence(int32_t n);
// True when `a` sorts after `b` (both first units).
bool EventSortsAfter(Addr a, Addr b);
void AddLengthPlaceholders(int32_t n);
void CloseRecordedNotes(int32_t n, int32_t end);
// The same on a list image that ends with its end unit (before it goes into the song): the
// closed list, with its end unit.
std::vector<uint8_t> CloseNotesOfList(std::vector<uint8_t> units, int32_t end);
// Where the last of a list image's events ends (its position plus its length), as a walk with
// EventLengthIfAny finds it; for the events of one sequence (launches count without a length).
int64_t ListImageEnd(const uint8_t* units, size_t bytes);

} // namespace mizar::song

namespace mizar::song {

// Range selections. A launch is in range when its span [position, position + length] starts
// before `to` and ends after `from` (on `track` when non-zero); another event when its position
// lies in [from, to). Answers the number of selected in-range events.
int SelectLaunchesInRange(uint32_t table, int32_t n, int32_t from, int32_t to, int32_t track, int mode,
                          bool notify);
void SetLaunchFlagInRange(uint32_t table, int32_t n, uint8_t bit, bool set, int32_t from, int32_t to);
int SelectLaunchesWithFlag(uint32_t table, int32_t n, uint8_t bit, int mode);
int SelectEventsByChannelOrPitch(int32_t n, int mode, int value);
inline int SelectEventsOfChannel(int32_t n, int channel) {
    return SelectEventsByChannelOrPitch(n, 0, channel);
}
int DeselectSequenceEvents(int32_t n, bool notify);
int SelectSequenceEvents(int32_t n);
// The launch on track t (negated track number) whose span covers `position` + song start - bar 1.
Addr FindLaunchCovering(Addr list, int32_t t, int32_t position);

} // namespace mizar::song

namespace mizar::song {

// Moves a launch by `delta` while the launched sequence's events keep their places in the song:
// the events move by -delta, the length grows by delta and the offset shrinks by delta. Other
// events move with their ends kept. Answers 0 done, 1 refused (the launch would leave its range).
int MoveLaunchKeepContent(Addr launch, int32_t delta, bool notify);
// Text block n of another song copied into the current song's text blocks: the new number, -1.
int32_t CopyTextBlockFromSong(SongArena* song, int32_t n);

} // namespace mizar::song
