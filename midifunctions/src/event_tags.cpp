/*
 * Walks a sequence's or global track's events and keeps extra tagged units behind them: a note's
 * original velocity and length word, or the clock times an event is locked to. EventTagPass checks
 * for a song and calls pass, which sends the events through handle_originals or handle_lock and
 * then enters launched sequences when asked. A PassContext carries the mode, flags and results for
 * one object. Units come and go during the walk, so addresses are worked out anew from the list
 * start. RemoveRedundantEvents stands apart and thins out repeated events without tags.
 */
#include "midifunctions/event_tags.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "midifunctions/event_extensions.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

namespace {

using song::Addr;
namespace ev = song::ev;
namespace seq = song::seq;

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}

// In MIDI a note-on with velocity 0 means note-off, so it does not count as a note here.
bool is_note_on(Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitData2(e) > 0;
}
bool is_marker(Addr e) {
    return song::UnitStatus(e) == ev::kStatusText;
}

// Walks an object's events by their byte offset from the list start, so a callback may add or
// remove units of the event it is given.
template <class F> void walk_by_offset(uint32_t table, int32_t object, F&& f) {
    uint32_t offset = 0;
    for (;;) {
        Addr first = song::FirstEventAt(song::EventsOfObject(table, object));
        Addr e = first + offset;
        if (song::EventListEndsAt(e)) return;
        if (!f(e)) return;
        // The callback may have moved the list, so its start is looked up again. NextEvent also
        // runs after the callback, so units just added to this event are stepped over with it.
        first = song::FirstEventAt(song::EventsOfObject(table, object));
        offset = song::NextEvent(first + offset) - first;
    }
}

// The second tag-190 unit, right behind the first.
Addr end_unit_of(Addr start) {
    const Addr next = start + ev::kUnit;
    const uint32_t w = song::UnitWord(next);
    return song::IsContinuationWord(w) && P(next)[3] == kTagSmpteLock ? next : 0;
}

// A zeroed unit with tag 190 right behind `start` (the end time's unit).
Addr add_end_unit(Addr start) {
    if (!song::HasFreeSongSpace(int32_t(ev::kUnit))) return 0;
    // An insertion can shift the arena's addresses, and window_delta_total records the shift. Its
    // growth since this reading corrects the address of the new unit.
    const uint32_t before = song::SongModel().window_delta_total;
    const Addr at = start + ev::kUnit;
    if (song::Failed(song::ArenaInsertZeroed(at, int32_t(ev::kUnit)))) return 0;
    const Addr u = at + (song::SongModel().window_delta_total - before);
    P(u)[3] = kTagSmpteLock;
    return u;
}

int32_t event_end_length(Addr e) {
    if (song::UnitStatus(e) == ev::kStatusLaunch) return song::GetEventLength(e);
    return song::HasEventLength(e) ? song::GetEventLength(e) : -1;
}

// A negative mode removes tags, 0 restores the values and then removes them, and 1 restores where
// a tag exists and creates one where none does. Other modes restore and keep. For locks, mode 3
// first rewrites the stored times from the present position. `failed` remembers an insertion that
// found no room.
struct PassContext {
    uint32_t table = song::kTableSequences;
    int32_t object = 0;
    int mode = 0;
    uint32_t flags = 0;
    int32_t offset = 0; // song position of the object's position 0
    int met = 0;
    bool moved = false;
    bool failed = false;
};

// The tag unit keeps the velocity in byte 2 and the word of the note's second unit, its length, as
// its value. A failure returns true, so the remaining notes are still handled.
bool handle_originals(PassContext& c, Addr e) {
    if (!is_note_on(e) || song::EventUnitCount(e) < 2) return true;
    if ((c.flags & kTagPassSelected) && !song::UnitSelected(e)) return true;
    Addr unit = FindEventExtension(e, kTagNoteOriginals);
    if (unit) ++c.met;
    if (c.mode < 0) {
        if (unit) DeleteEventExtension(e, kTagNoteOriginals);
        return true;
    }
    if (unit) {
        P(e)[4] = P(unit)[2];
        const uint32_t stored = ExtensionValue(unit);
        const Addr length = e + ev::kUnit;
        // Both words must be continuation words, otherwise a stored value could turn the length
        // unit into the start of another event.
        if (song::IsContinuationWord(stored) && song::IsContinuationWord(song::UnitWord(length)))
            platform::put_le32(P(length), stored);
        if (c.mode == 0) DeleteEventExtension(e, kTagNoteOriginals);
        return true;
    }
    if (c.mode == 1) {
        // Both values are read before the insertion, which may shift addresses and leave `e` out
        // of date.
        const uint8_t velocity = P(e)[4];
        const uint32_t word = song::UnitWord(e + ev::kUnit);
        unit = AddEventExtension(e, kTagNoteOriginals);
        // Without room the note keeps no originals; quantize then leaves its values alone.
        if (!unit) {
            c.failed = true;
            return true;
        }
        P(unit)[2] = velocity;
        SetExtensionValue(unit, word);
        P(unit)[3] = kTagNoteOriginals;
    }
    return true;
}

// A lock is one unit with the start time, followed by a second with the end time if the event has
// a length. Restoring converts the times back to positions under the present tempo, so the event
// may move.
bool handle_lock(PassContext& c, Addr e) {
    if (FixedEventUnits(e) == 0 || song::EventUnitCount(e) < FixedEventUnits(e)) return true;
    if ((c.flags & kTagPassSelected) && !song::UnitSelected(e)) return true;
    song::SongArena* s = S();
    Addr start = FindExtension190(e);
    if (start) ++c.met;
    if (c.mode < 0) {
        // Start and end are separate units under the same tag, so deletion repeats until none is
        // found.
        while (FindExtension190(e))
            DeleteEventExtension(e, kTagSmpteLock);
        return true;
    }
    const int32_t position = song::WordPosition(song::UnitWord(e));
    if (start) {
        Addr end = end_unit_of(start);
        if (c.mode == 3) {
            SetExtensionValue(start, song::TimeFromPosition(position + c.offset, s));
            if (end) {
                const int32_t length = event_end_length(e);
                if (length > 0)
                    SetExtensionValue(end, song::TimeFromPosition(position + c.offset + length, s));
            }
        }
        // Stored times refer to the song, so the object's offset is taken off again. The mask
        // clears the low byte, because the event word keeps the status there.
        int64_t at = int64_t(song::PositionFromTime(ExtensionValue(start), s)) - c.offset;
        at = std::clamp<int64_t>(at, 0, ev::kMaxPosition) & 0x7fffff00;
        if (at != position) {
            platform::put_le32(P(e), uint32_t(at) | song::UnitStatus(e));
            c.moved = true;
        }
        if (end) {
            const int64_t end_at = int64_t(song::PositionFromTime(ExtensionValue(end), s)) - c.offset;
            const int64_t length = end_at - at;
            // A length of zero or less is ignored and the old one stays. A launch has its length
            // in the sequence it starts, so the change is made there.
            if (length > 0) {
                if (song::UnitStatus(e) == ev::kStatusLaunch) {
                    song::SetSequenceLengthDefault(int16_t(platform::le16(P(e + 12))), int32_t(length));
                } else if (song::HasEventLength(e) || is_marker(e)) {
                    // A marker one tick long marks a point, not a span.
                    const bool point = is_marker(e) && song::GetEventLength(e) <= 256;
                    if (!point) song::SetEventLength(e, int32_t(length));
                }
            }
        }
        if (c.mode == 0)
            while (FindExtension190(e))
                DeleteEventExtension(e, kTagSmpteLock);
        return true;
    }
    if (c.mode != 1) return true;
    // The length is measured before any unit is inserted. With -1 the lock gets a start time but
    // no end unit.
    const int32_t length = (is_note_on(e) || is_marker(e) || song::UnitStatus(e) == ev::kStatusLaunch)
                               ? event_end_length(e)
                               : -1;
    start = AddEventExtension(e, kTagSmpteLock);
    if (!start) {
        c.failed = true;
        return false;
    }
    SetExtensionValue(start, song::TimeFromPosition(position + c.offset, s));
    P(start)[2] = 0;
    P(start)[3] = kTagSmpteLock;
    if (length > 0) {
        const Addr end = add_end_unit(start);
        if (!end) {
            c.failed = true;
            return false;
        }
        SetExtensionValue(end, song::TimeFromPosition(position + c.offset + length, s));
        P(end)[3] = kTagSmpteLock;
    }
    ++c.met;
    return true;
}

void set_flag(uint32_t table, int32_t object, uint8_t bit, bool on) {
    if (table != song::kTableSequences || song::SequenceSlotState(object) > 1) return;
    const Addr h = song::SequenceByNumber(object);
    uint8_t& f = P(h + seq::kFlags)[0];
    f = uint8_t(on ? f | bit : f & ~bit);
}

// Returns the number of tagged events met in the object and its children, or -1 on failure. A
// failure in a child returns at once; one in the object itself is reported after its children are
// done.
int pass(int32_t object, int mode, uint32_t flags, int depth) {
    PassContext c;
    c.table = (flags & kTagPassGlobal) ? song::kTableGlobalTracks : song::kTableSequences;
    c.object = object;
    c.mode = mode;
    c.flags = flags;
    if (!(flags & kTagPassGlobal) && song::SequenceSlotState(object) <= 1) {
        c.offset = song::TakeSequenceOffset(object);
        if (song::IsSequenceFolder(object))
            c.offset += ev::kBar1 - int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    }
    // Children are noted by number and visited after the walk, since inserting units in them could
    // move the list being walked.
    std::vector<int32_t> children;
    walk_by_offset(c.table, object, [&](Addr e) {
        if ((flags & kTagPassDescend) && song::UnitStatus(e) == ev::kStatusLaunch &&
            song::EventUnitCount(e) >= 3 && (!(flags & kTagPassSelected) || song::UnitSelected(e)))
            children.push_back(int16_t(platform::le16(P(e + 12))));
        return (flags & kTagPassSmpte) ? handle_lock(c, e) : handle_originals(c, e);
    });
    if (c.moved) {
        song::ValidateEventList(song::EventsOfObject(c.table, object), 0);
        set_flag(c.table, object, 0x02, false);
    }
    if (flags & kTagPassSmpte) {
        if (c.met > 0 && mode >= 0) {
            set_flag(c.table, object, kHasSmpteLocks, true);
            set_flag(song::kTableSequences, 4, kHasSmpteLocks, true);
        } else if (!(flags & kTagPassSelected) && (c.met == 0 || mode < 0)) {
            // A pass limited to the selection cannot clear the flag, because unselected events may
            // still be locked.
            set_flag(c.table, object, kHasSmpteLocks, false);
        }
    }
    int met = c.met;
    // The depth limit ends chains of sequences that launch each other.
    if (depth < 32)
        for (int32_t child : children)
            if (child != object && song::SequenceSlotState(child) <= 1) {
                // The selection flag is dropped here, so everything inside a selected launch is
                // handled.
                const int r = pass(child, mode, flags & ~kTagPassSelected, depth + 1);
                if (r < 0) return -1;
                met += r;
            }
    return c.failed ? -1 : met;
}

} // namespace

EventTagState& EventTags() {
    static EventTagState state;
    return state;
}

int EventTagPass(int32_t object, int mode, uint32_t flags) {
    if (!S()) return 0;
    if (!(flags & kTagPassSmpte)) {
        EventTagState& st = EventTags();
        if (mode == 0) {
            // A repeated mode 0 call for the same object returns 0 without a walk. Any other mode
            // for note originals stores -1 and so allows the next restore.
            if (st.last_restored == object) return 0;
            st.last_restored = object;
        } else {
            st.last_restored = -1;
        }
    }
    return pass(object, mode, flags, 0);
}

int RestoreNoteOriginals(int32_t sequence, int keep) {
    return EventTagPass(sequence, keep, 0);
}

int SmpteLockSelection(int32_t sequence, int mode) {
    return EventTagPass(sequence, mode, kTagPassSelected | kTagPassSmpte | kTagPassDescend);
}

// The scan runs from the last event backwards, so of several matching events close together the
// latest survives. Second data bytes are not compared: a changed controller value does not protect
// the earlier event.
bool RemoveRedundantEvents(int32_t sequence) {
    if (!S() || song::SequenceSlotState(sequence) > 1) return false;
    std::vector<Addr> events;
    for (Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, sequence));
         !song::EventListEndsAt(e); e = song::NextEvent(e))
        events.push_back(e);
    // The window in ticks an equal event must keep from a later one, and whether the first data
    // byte must match too; 0 for kinds that are never thinned.
    auto window = [](Addr e, bool* match_data) -> int32_t {
        const uint8_t status = song::UnitStatus(e), d1 = song::UnitData1(e);
        *match_data = true;
        switch (status >> 4) {
        case 0x7:
            return d1 == 100 ? 240 : 0;
        case 0x9:
            return 1;
        case 0xA:
            return 80;
        case 0xB:
            // Bank select (0 and 32) and the sustain pedal (64) are never thinned.
            if (d1 == 0 || d1 == 32 || d1 == 64) return 0;
            return d1 == 2 ? 30 : 60;
        // Channel pressure and pitch bend carry no note or controller number, so an equal status
        // byte is enough for a match.
        case 0xD:
            *match_data = false;
            return 80;
        case 0xE:
            *match_data = false;
            return 20;
        default:
            return 0;
        }
    };
    bool deleted = false;
    for (size_t i = events.size(); i-- > 0;) {
        const Addr e = events[i];
        const uint8_t status = song::UnitStatus(e);
        if (status == ev::kStatusDeleted) continue;
        bool match = false;
        const int32_t w = window(e, &match);
        if (w <= 0) continue;
        const int64_t limit = int64_t(song::WordPosition(song::UnitWord(e))) - int64_t(w) * 256;
        for (size_t j = i; j-- > 0;) {
            const Addr o = events[j];
            // Stopping here relies on the list being in time order. With a window of 80, an event
            // at tick 1000 removes matches later than tick 920; one at exactly 920 stays.
            if (int64_t(song::WordPosition(song::UnitWord(o))) <= limit) break;
            if (song::UnitStatus(o) != status) continue;
            if (match && song::UnitData1(o) != song::UnitData1(e)) continue;
            song::MarkEventDeleted(o);
            deleted = true;
        }
    }
    // Events are only marked until now, because compacting earlier would invalidate the addresses
    // collected in `events`.
    if (deleted) song::CompactEventList(song::kTableSequences, sequence, true);
    return deleted;
}

} // namespace mizar::midifunctions
