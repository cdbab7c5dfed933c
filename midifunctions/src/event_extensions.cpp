/*
 * Finds, adds and removes tagged extension units that follow the fixed units of a song event, and
 * reads or writes the values in them. FixedEventUnits tells where extensions may begin,
 * FindEventExtension scans from there, and the other functions build on these two. An address of 0
 * means none. Adding a unit can move the whole song window, so addresses obtained before an
 * insertion must be shifted by the change in window_delta_total.
 */
#include "midifunctions/event_extensions.h"

#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

namespace {

using song::Addr;
namespace ev = song::ev;

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}

// Fixed units by the status's high nibble (0: no extensions for the kind).
constexpr int kFixedUnits[16] = {0, 3, 4, 0, 0, 1, 0, 1, 1, 2, 1, 1, 1, 1, 1, 0};

bool is_tag_unit(Addr u, uint8_t tag) {
    return song::IsContinuationWord(song::UnitWord(u)) && P(u)[3] == tag;
}

// An insertion may grow the block and move the whole window: addresses follow by the delta.
Addr follow(Addr a, uint32_t before) {
    return a + (song::SongModel().window_delta_total - before);
}

} // namespace

// A result of 0 means the event takes no extensions, and both finding and adding stop there. The
// region launch status is tested first because its count does not come from the table.
int FixedEventUnits(Addr event) {
    const uint8_t status = song::UnitStatus(event);
    if (status == ev::kStatusRegionLaunch) return 6;
    if ((status & 0xF0) == 0x70) {
        const uint8_t d1 = song::UnitData1(event);
        if (d1 == 59 || d1 == 60 || d1 == 61) return 0;
    }
    return kFixedUnits[status >> 4];
}

Addr FindEventExtension(Addr event, uint8_t tag) {
    const int fixed = FixedEventUnits(event);
    if (fixed == 0) return 0;
    const int units = song::EventUnitCount(event);
    for (int i = fixed; i < units; ++i) {
        const Addr u = event + Addr(i) * ev::kUnit;
        if (is_tag_unit(u, tag)) return u;
    }
    return 0;
}

// Returns the unit already carrying the tag, if there is one, so an event does not gain a second.
// A new unit goes directly behind the fixed ones, ahead of older extensions. The result is valid
// after a move, but the caller's own event address is not updated.
Addr AddEventExtension(Addr event, uint8_t tag) {
    if (Addr found = FindEventExtension(event, tag)) return found;
    const int fixed = FixedEventUnits(event);
    // An event with fewer units than its kind fixes has nowhere to put one.
    if (fixed == 0 || song::EventUnitCount(event) < fixed) return 0;
    if (!song::HasFreeSongSpace(int32_t(ev::kUnit))) return 0;
    const uint32_t before = song::SongModel().window_delta_total;
    const Addr at = event + Addr(fixed) * ev::kUnit;
    if (song::Failed(song::ArenaInsertZeroed(at, int32_t(ev::kUnit)))) return 0;
    const Addr unit = follow(at, before);
    P(unit)[3] = tag;
    return unit;
}

bool DeleteEventExtension(Addr event, uint8_t tag) {
    const Addr u = FindEventExtension(event, tag);
    if (!u) return false;
    return !song::Failed(song::SongDeleteSpace(u, int32_t(ev::kUnit)));
}

int RemoveExtensionFromEvents(uint32_t table, int32_t object, uint8_t tag, uint32_t flags) {
    int removed = 0;
    // Offsets from the list start survive the removals in front of the walk.
    uint32_t offset = 0;
    for (;;) {
        const Addr e = song::FirstEventAt(song::EventsOfObject(table, object)) + offset;
        if (song::EventListEndsAt(e)) break;
        if ((flags & kExtensionAllEvents) || song::UnitSelected(e))
            if (DeleteEventExtension(e, tag)) ++removed;
        // Taken after the deletion, so the step covers the shortened event. At most one unit with
        // the tag goes from each event, the first found.
        offset = song::NextEvent(e) - song::FirstEventAt(song::EventsOfObject(table, object));
    }
    return removed;
}

// The high half sits in bytes 0 and 1 and the low half in bytes 4 and 5, around the tag in byte 3:
// 0x12345678 is stored as 34 12, then 78 56.
uint32_t ExtensionValue(Addr unit) {
    const uint8_t* p = P(unit);
    return uint32_t(platform::le16(p)) << 16 | platform::le16(p + 4);
}

void SetExtensionValue(Addr unit, uint32_t value) {
    uint8_t* p = P(unit);
    platform::put_le16(p, uint16_t(value >> 16));
    platform::put_le16(p + 4, uint16_t(value));
}

bool GetExtensionValue185(Addr event, uint32_t* value) {
    const Addr u = FindEventExtension(event, kTagValue);
    if (!u) return false;
    *value = ExtensionValue(u);
    return true;
}

bool SetExtensionValue185(Addr event, uint32_t value) {
    const Addr u = AddEventExtension(event, kTagValue);
    if (!u) return false;
    SetExtensionValue(u, value);
    return true;
}

Addr FindExtension190(Addr event) {
    return FindEventExtension(event, kTagSmpteLock);
}

// A launch event keeps the number in its third unit, a region launch in an extension. It is read
// as a signed 16-bit value, and -1 stands for no number.
int32_t GetLaunchedObjectNumber(Addr event) {
    const uint8_t status = song::UnitStatus(event);
    if (status == ev::kStatusLaunch && song::EventUnitCount(event) >= 3)
        return int16_t(platform::le16(P(event + 12)));
    if (status == ev::kStatusRegionLaunch)
        if (const Addr u = FindEventExtension(event, kTagRegionObject))
            return int16_t(platform::le16(P(u + 4)));
    return -1;
}

// Changes a number only where there is already room for it; the extension of a region launch is
// created by EnsureRegionLaunchObject.
bool SetLaunchedObjectNumber(Addr event, int32_t number) {
    const uint8_t status = song::UnitStatus(event);
    if (status == ev::kStatusLaunch && song::EventUnitCount(event) >= 3) {
        platform::put_le16(P(event + 12), uint16_t(number));
        return true;
    }
    if (status == ev::kStatusRegionLaunch)
        if (const Addr u = FindEventExtension(event, kTagRegionObject)) {
            platform::put_le16(P(u + 4), uint16_t(number));
            return true;
        }
    return false;
}

// An existing number wins and the argument is then ignored. Otherwise a negative argument
// allocates a new sequence, and the number is stored in a new extension.
int32_t EnsureRegionLaunchObject(Addr event, int32_t number) {
    if (song::UnitStatus(event) != ev::kStatusRegionLaunch) return -1;
    if (const Addr u = FindEventExtension(event, kTagRegionObject)) return int16_t(platform::le16(P(u + 4)));
    if (!song::HasFreeSongSpace(1000)) return -1;
    // New objects go behind the existing ones, so only a moved window moves the event.
    const uint32_t before = song::SongModel().window_delta_total;
    // Read before the allocation, which can move the window and leave the event address out of
    // date.
    const int32_t length = song::GetEventLength(event);
    if (number < 0) {
        number = song::AllocSequenceNumber();
        if (number < 0) return -1;
        event = follow(event, before);
        song::SetSequenceLengthDefault(number, length);
    }
    // This insertion may move the window again, so only the returned unit is used from here on.
    const Addr u = AddEventExtension(event, kTagRegionObject);
    if (!u) return -1;
    platform::put_le16(P(u + 4), uint16_t(number));
    song::SongModel().edit.launch_change_flags |= 1;
    return number;
}

// Returns the address just behind the three units written; space for them must already be there.
Addr InitTempoEvent(Addr event, int32_t position, uint32_t smpte_start, int32_t tempo, uint8_t mode) {
    InitTempoEventBytes(P(event), position, smpte_start, tempo, mode);
    return event + 3 * ev::kUnit;
}

void InitTempoEventBytes(uint8_t* p, int32_t position, uint32_t smpte_start, int32_t tempo, uint8_t mode) {
    // The low byte gives way to 0x60, so the position loses its lowest 8 bits: 0x12345 is stored
    // as 0x12360. The top bit is clear here and set in the words at bytes 6 and 12, which leaves
    // 31 bits for the start and the tempo. All 18 bytes are written, so nothing of the old content
    // remains.
    platform::put_le32(p, (uint32_t(position) & 0x7fffff00u) | 0x60);
    p[4] = 0x00;
    p[5] = 0x7F;
    platform::put_le32(p + 6, smpte_start | 0x80000000u);
    p[10] = mode;
    p[11] = 0;
    platform::put_le32(p + 12, uint32_t(tempo) | 0x80000000u);
    p[16] = 0;
    p[17] = 0;
}

} // namespace mizar::midifunctions
