/*
 * Turns incoming MIDI events into recorded units in the song arena, plays them through to
 * instruments, and closes the record buffer into a take. SequencerInputProcess rechannels and
 * filters an event, then hands it to RecordAppendEvent and ThruEvent; RecordTakeEnd and
 * RecordCloseTake finish the buffer. The settings returned by Recording() tie these steps
 * together, while a write address in the song header says where the next unit goes. Code that
 * moves this address also publishes it through an atomic, after the units below it are in place.
 */
#include "midiengine/sequencer_input.h"

#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "midiengine/engine_notices.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::midi {

namespace {

// A unit is a little-endian word followed by two data bytes. The word's upper three bytes hold the
// position and its low byte the status; for notes, byte 4 is the velocity and byte 5 the key.
constexpr size_t kUnit = 6;
constexpr uint32_t kSongRecording = 234, kPunchIn = 114, kPunchOut = 118, kThruInstrument = 122;
constexpr uint32_t kSongOptions = 307, kInputFilter = 302;
constexpr uint8_t kThruByChannel = 0x20;
constexpr uint32_t kObjType = 81, kObjChannel = 142;
constexpr uint8_t kTypeInstrument = 0, kTypeMappedInstrument = 5;
// Byte 3 is 0x7f here, so the continuation bit is clear and units_of stops at an end unit.
constexpr uint32_t kEndUnitWord = 0x7fffffffu;
constexpr int kRoutingSourceInput = 4;
constexpr int kMaxEventUnits = 4096;
constexpr int kCloseSearchUnits = 16000;
constexpr uint32_t kCurrentTrack = 292, kTrackObjectFlags = 139;
constexpr uint32_t kOpenLength = 0x70000000;

bool continuation(const uint8_t* u) {
    return (u[3] & 0x80) != 0;
}

bool recording(song::SongArena* s) {
    return SongByte(s, kSongRecording) != 0;
}

// The song's input filter, bytes 302 and 303 read high byte first: bit k (k = status >> 4,
// 8..14) keeps that kind from recording and thru, bit 15 SysEx continuation units; bit 0 switches
// thru off, bit 1 lets SysEx thru.
uint16_t record_filter(song::SongArena* s) {
    return uint16_t(SongByte(s, kInputFilter) << 8 | SongByte(s, kInputFilter + 1));
}

// The range is half open: an event exactly at the punch-in is inside, one exactly at the punch-out
// is not.
bool in_punch_range(song::SongArena* s, SongPosition p) {
    return p >= SongWord(s, kPunchIn) && p < SongWord(s, kPunchOut);
}

// The bounds check reaches past the channel byte, so callers can read type, flags and channel from
// the result without checking again. Null means there is no usable object.
uint8_t* selected_track_object(song::SongArena* s) {
    song::Addr a = song::HeaderU32(s, kThruInstrument);
    if (!a || a == song::NullObject(s) || !s->contains(a + kObjChannel + 8)) return nullptr;
    return s->ptr(a);
}

std::atomic<uint32_t>& published() {
    return Recording().published_vector;
}

// Looks at the unit behind the last one it counts, so an event must be followed by a readable unit
// without the continuation bit. The short copies made further down end with such a unit.
int units_of(const uint8_t* event) {
    int n = 1;
    while (n < kMaxEventUnits && continuation(event + n * kUnit))
        ++n;
    return n;
}

bool sounding_note_on(const uint8_t* u) {
    return !continuation(u) && (u[0] & 0xF0) == 0x90 && (u[4] & 0x7f) != 0;
}

// Writes `count` units (and the placeholder for a sounding note-on) or nothing at all.
uint32_t append(const uint8_t* event, int count, SongPosition position) {
    song::SongArena* s = detail::EngineSong();
    if (!s) return 0;
    RecordSettings& r = Recording();
    bool placeholder = sounding_note_on(event);
    // A one-unit note-on that sounds takes two units, 12 bytes; a three-unit event of another kind
    // takes 18.
    uint32_t bytes = uint32_t(count + (placeholder ? 1 : 0)) * kUnit;
    song::Addr at = song::Recvec(s);
    song::Addr end = song::HeaderU32(s, song::hdr::kEndOfBlock);
    // The unit, its end unit behind it and the arena's tail must all fit: a half event (a SysEx
    // without its end, a note-on without its placeholder) would damage the take. The room for
    // closing the take stays free as well, or what was recorded could not become a take.
    constexpr uint32_t kKeepFree = std::max<uint32_t>(kUnit + song::kTailBytes, kTakeRoomBytes);
    // The sum is made in 64 bits so that it cannot wrap. A refused event leaves the buffer
    // untouched and is only counted.
    if (at < s->base || end > s->end() || uint64_t(at) + bytes + kKeepFree > end) {
        r.lost_events.fetch_add(1);
        return 0;
    }
    uint8_t* p = s->ptr(at);
    for (int i = 0; i < count; ++i) {
        const uint8_t* u = event + size_t(i) * kUnit;
        // The end word goes behind the slot before the unit replaces the old end word, so the
        // written units are followed by an end at each step.
        platform::put_le32(p + kUnit, kEndUnitWord);
        std::memcpy(p, u, kUnit);
        // Only the first unit is restamped: position 0x9605 with status 0x90 becomes 0x9690. A
        // negative position keeps the event's own.
        if (i == 0 && position >= 0 && !continuation(u))
            platform::put_le32(p, (uint32_t(position) & 0x7fffff00u) | u[0]);
        p += kUnit;
    }
    if (placeholder) {
        platform::put_le32(p + kUnit, kEndUnitWord);
        platform::put_le32(p, kPlaceholderLength);
        p[4] = p[5] = 0;
        p += kUnit;
    }
    song::Addr last = at + bytes - kUnit;
    // The release store of the vector below puts the units and their end unit before it.
    song::SetHeaderU32(s, song::hdr::kRecvec, at + bytes);
    published().store(at + bytes, std::memory_order_release);
    r.appended_units.fetch_add(bytes / kUnit);
    return last;
}

// Types other than the two instrument kinds answer 0, so ThruRoute matches them with events whose
// channel nibble is 0.
int channel_of_object(const uint8_t* o) {
    uint8_t type = o[kObjType] & 31;
    return (type == kTypeInstrument || type == kTypeMappedInstrument) ? o[kObjChannel] : 0;
}

uint8_t* thru_object(song::SongArena* s, int32_t n) {
    song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, n & 0x7ffc);
    if (!a || a == song::NullObject(s) || !s->contains(a + kObjChannel + 8)) return nullptr;
    return s->ptr(a);
}

} // namespace

RecordSettings& Recording() {
    return detail::Engine().recording;
}

// The acquire load pairs with the release stores of the address, so a reader sees complete units
// below it.
uint32_t PublishedRecordVector() {
    return published().load(std::memory_order_acquire);
}

namespace {

// A note-off ends the latest held note of its key and channel: the note-on's placeholder becomes
// its length, so the take holds whole notes. Answers false when no held note was found (the
// note-off is then recorded as it is). The search is bounded by the record buffer's start.
bool close_held_note(song::SongArena* s, const uint8_t* off, SongPosition position) {
    song::Addr pseq = song::RecordSequence(s);
    if (!pseq || !s->contains(pseq + song::seq::kEmptySize)) return false;
    // The header's first word gives the header size. Raising it to at least kSize keeps a small or
    // negative value from placing the first event inside the header.
    song::Addr first = pseq + uint32_t(std::max<int16_t>(song::ReadI16(s, pseq), int16_t(song::seq::kSize)));
    song::Addr rv = song::Recvec(s);
    if (rv < first + 2 * kUnit || rv > s->end()) return false;
    uint8_t channel = off[0] & 15, key = off[5] & 0x7f;
    // A real note-off keeps its velocity, 0 to 127, in the low byte; a note-on with velocity 0 has
    // none and is marked 0x80.
    uint32_t release = (off[0] & 0xF0) == 0x80 ? (off[4] & 0x7f) : 0x80;
    int steps = kCloseSearchUnits;
    // Walks back from the newest unit so that the latest match wins, and stops one unit above the
    // first because a length needs its note-on in front of it.
    for (song::Addr a = rv - kUnit; a >= first + kUnit && steps-- > 0; a -= kUnit) {
        uint8_t* length = s->ptr(a);
        if (platform::le32(length) != kPlaceholderLength) continue;
        uint8_t* on = length - kUnit;
        if ((on[0] & 0xF0) != 0x90 || (on[0] & 15) != channel || (on[5] & 0x7f) != key) continue;
        // At least 256, the smallest step above the low byte, so a note released at once still has
        // a length.
        int32_t span = std::max<int32_t>((position & 0x7fffff00) - (platform::le32s(on) & 0x7fffff00), 256);
        // The length is stored negated, which also sets the continuation bit. A span of 0x3C00
        // with release velocity 64 gives 0xFFFFC400 | 0x40 = 0xFFFFC440.
        platform::put_le32(length, (uint32_t(-(span & ~0xff)) & 0xffffff00u) | release);
        return true;
    }
    return false;
}

bool is_note_off(const uint8_t* u) {
    return !continuation(u) && ((u[0] & 0xF0) == 0x80 || ((u[0] & 0xF0) == 0x90 && (u[4] & 0x7f) == 0));
}

// A note-off past the autopunch range is not recorded, but a note it releases that was recorded
// inside the range ends at the punch-out rather than lasting to the take's end.
void close_at_punch_out(song::SongArena* s, const uint8_t* event, SongPosition position) {
    const SongPosition out = SongWord(s, kPunchOut);
    if (position >= out && is_note_off(event)) close_held_note(s, event, out);
}

} // namespace

uint32_t RecordAppendUnits(const uint8_t* event, SongPosition position) {
    song::SongArena* s = detail::EngineSong();
    if (s && is_note_off(event)) {
        SongPosition at = position >= 0 ? position : (platform::le32s(event) & 0x7fffff00);
        // The note-off itself is not appended. The result is the buffer's last unit, which need
        // not be the length that was just filled in.
        if (close_held_note(s, event, at)) return song::Recvec(s) - kUnit;
    }
    return append(event, units_of(event), position);
}

uint32_t RecordAppendEvent(const uint8_t* event) {
    // While ThruEvent is routing, a call appends just the first unit (and a note-on's
    // placeholder), and a note-off does not look for a held note.
    if (Recording().thru_in_progress == 0) return RecordAppendUnits(event, -1);
    return append(event, 1, -1);
}

void ThruRoute(const uint8_t* event, SongPosition position) {
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    OutputSettings().current_play_position = position;
    bool channel_message = !continuation(event) && event[0] >= 0x80 && event[0] < 0xF0;
    uint8_t* selected = selected_track_object(s);
    bool listed = ThruListEntry(0) >= 0;
    if (!listed) {
        if (selected) PlayEventThroughObject(event, selected, nullptr);
        return;
    }
    // The first listed object on the event's channel takes it and the search ends. Without a
    // match, or for a message that has no channel, the selected object plays it.
    if (SongByte(s, kSongOptions) & kThruByChannel) {
        if (channel_message)
            for (int i = 0; i < kThruListSize && ThruListEntry(i) >= 0; ++i) {
                uint8_t* o = thru_object(s, ThruListEntry(i));
                if (o && channel_of_object(o) == (event[0] & 15)) {
                    PlayEventThroughObject(event, o, nullptr);
                    return;
                }
            }
        if (selected) PlayEventThroughObject(event, selected, nullptr);
        return;
    }
    for (int i = 0; i < kThruListSize && ThruListEntry(i) >= 0; ++i)
        if (uint8_t* o = thru_object(s, ThruListEntry(i))) PlayEventThroughObject(event, o, nullptr);
}

int32_t ThruListEntry(int i) {
    // An index outside the list reads as the end mark, so loops over the entries stop there.
    if (i < 0 || i >= kThruListSize) return -1;
    return std::atomic_ref<int32_t>(Recording().thru_list[size_t(i)]).load(std::memory_order_acquire);
}

void PublishThruList(const int32_t* list) {
    auto& l = Recording().thru_list;
    auto entry = [&](int i) { return std::atomic_ref<int32_t>(l[size_t(i)]); };
    // The head goes last: until then the engine sees an empty list, never a half-written one.
    entry(0).store(-1, std::memory_order_release);
    int n = 0;
    // Stops one short of the list size to leave room for the end mark. For {12, 16, -1}, n is 2:
    // entry 1 becomes 16, entry 2 becomes -1, and entry 0 gets 12 last.
    while (n < kThruListSize - 1 && list[n] >= 0)
        ++n;
    for (int i = 1; i < n; ++i)
        entry(i).store(list[i], std::memory_order_relaxed);
    if (n < kThruListSize) entry(std::max(n, 1)).store(-1, std::memory_order_relaxed);
    if (n > 0) entry(0).store(list[0], std::memory_order_release);
}

void ThruEvent(const uint8_t* event) {
    RecordSettings& r = Recording();
    SongPosition at = platform::le32s(event) & 0x7fffff00;
    // A SysEx header goes whole; anything else as its first three units.
    if (event[0] == 0xF0 && !continuation(event)) {
        ThruRoute(event, at);
        return;
    }
    uint8_t buffer[4 * kUnit];
    int n = std::min(units_of(event), 3);
    std::memcpy(buffer, event, size_t(n) * kUnit);
    // Byte 3 is 0x7f, so this closing unit has no continuation bit and bounds the copy for
    // units_of.
    platform::put_le32(buffer + size_t(n) * kUnit, 0x7f000000u);
    std::memset(buffer + size_t(n) * kUnit + 4, 0, 2);
    ++r.thru_in_progress;
    ThruRoute(buffer, at);
    --r.thru_in_progress;
}

void SequencerInputProcess(const uint8_t* event, uint8_t* object) {
    RecordSettings& r = Recording();
    song::SongArena* s = detail::EngineSong();
    // An event that arrives while another is being processed is dropped. Each return below has to
    // clear the flag, or input would stop for good.
    if (r.busy || !s) return;
    r.busy = true;
    const uint16_t filter = record_filter(s);
    int kind = 15;
    uint8_t copy[4 * kUnit];
    const uint8_t* ev = event;
    if (continuation(event)) {
        // Continuation units carry no position to test, so they follow the decision made for the
        // last event that passed the filter.
        if (!(filter & 0x8000) && r.record_sysex) RecordAppendEvent(event);
    } else {
        kind = event[0] >> 4;
        uint8_t* selected = selected_track_object(s);
        int channel = object ? object[kObjChannel] : 0;
        if (channel != 0 && kind >= 8 && kind < 15 && selected) {
            uint8_t type = selected[kObjType] & 31;
            int target = selected[kObjChannel];
            if ((type == kTypeInstrument || type == kTypeMappedInstrument) && target < 16) {
                int n = std::min(units_of(event), 3);
                std::memcpy(copy, event, size_t(n) * kUnit);
                platform::put_le32(copy + size_t(n) * kUnit, 0x7f000000u);
                std::memset(copy + size_t(n) * kUnit + 4, 0, 2);
                // Only the channel nibble changes: status 0x91 with target 4 becomes 0x94. The
                // caller's event stays as it was.
                copy[0] = uint8_t((event[0] & 0xF0) | target);
                ev = copy;
            }
        }
        NoteMidiActivity(false, ev[0], ev[5] & 0x7F, ev[4] & 0x7F); // the last input event shown
        SongPosition at = platform::le32s(ev) & 0x7fffff00;
        // With another routing source the event is stamped with the play position instead of its
        // own, and it goes out before the input filter is applied.
        if (RoutingSource() != kRoutingSourceInput) {
            SongPosition play = OutputSettings().current_play_position.load();
            if (!recording(s) || in_punch_range(s, play))
                RecordAppendUnits(ev, play);
            else
                close_at_punch_out(s, ev, play);
            if (!((ev[0] & 0xF0) == 0x60 && (ev[5] & 0x7f) == 0x7f)) ThruRoute(ev, at);
            r.busy = false;
            return;
        }
        // Controllers 120 to 127 are channel mode messages; they are neither recorded nor sent
        // thru.
        bool mode_message = kind == 0xB && (ev[5] & 0x7f) >= 120;
        bool filtered = kind >= 8 && kind <= 14 && (filter & (1u << kind));
        if (mode_message || filtered) {
            r.busy = false;
            return;
        }
        // RecordTakeEnd left this mark while the song was not recording. The next event empties
        // the buffer by moving the write address back to the first event, so a new capture starts
        // there.
        if (r.finish_take && !recording(s)) {
            song::Addr pseq = song::RecordSequence(s);
            if (pseq && s->contains(pseq + song::seq::kEmptySize)) {
                song::Addr first = pseq + uint32_t(song::ReadI16(s, pseq));
                platform::put_le32(s->ptr(first), kEndUnitWord);
                song::SetHeaderU32(s, song::hdr::kRecvec, first);
                published().store(first, std::memory_order_release);
            }
            r.finish_take = false;
        }
        if (!recording(s) || in_punch_range(s, at)) {
            RecordAppendEvent(ev);
            r.record_sysex = true;
        } else {
            close_at_punch_out(s, ev, at);
            r.record_sysex = false;
        }
    }
    bool sysex = kind == 15 && (continuation(ev) || ev[0] == 0xF0);
    // Channel messages need only bit 0 clear; SysEx needs bit 1 set as well. Other 0xF statuses do
    // not go thru.
    if (!(filter & 1) && (kind < 15 || (sysex && (filter & 2)))) ThruEvent(ev);
    // TransportNoticePass watches this flag and starts playback. A note-on that was filtered out
    // above does not end the wait.
    if (kind == 9 && (ev[4] & 0x7f)) r.wait_for_note = false;
    r.busy = false;
}

int32_t ReserveTakeNumber(bool mark) {
    song::SongArena* s = detail::EngineSong();
    if (!s) return -1;
    int16_t track = int16_t(song::HeaderU16(s, kCurrentTrack));
    if (track <= 0) return -1;
    // With mark set the slot is taken; without it the call only looks for a free one and changes
    // nothing.
    if (mark) {
        song::Addr obj = song::HeaderU32(s, kThruInstrument);
        int32_t number = obj ? song::TableIndexOfObject(song::kTableEnvironment, obj) : 0;
        return song::EngineTakeReservedSlot(uint16_t(std::max(number, 0)), uint16_t(track));
    }
    const auto& entries = song::SongModel().reserve.entries;
    for (const auto& e : entries) {
        int32_t v = e.load();
        if (v == -1) break;
        // Free slots are stored negated, so -40 answers 40. The value -1 ends the list, and -2 is
        // passed over.
        if (v < -2) return -v;
    }
    return -1;
}

int RecordCloseTake(int32_t length) {
    RecordSettings& r = Recording();
    song::SongArena* s = detail::EngineSong();
    // A nested call gets the state of the last finished close and leaves the buffer alone.
    if (!s || r.closing) return r.take_state;
    r.closing = true;
    auto done = [&](int state) {
        r.take_state = state;
        r.closing = false;
        return state;
    };
    song::Addr pseq = song::RecordSequence(s);
    if (!pseq || !s->contains(pseq + song::seq::kEmptySize)) return done(kTakeInconsistent);
    song::Addr first = pseq + uint32_t(song::ReadI16(s, pseq));
    song::Addr rv = song::Recvec(s);
    song::Addr end = song::HeaderU32(s, song::hdr::kEndOfBlock);
    if (rv < first) return done(kTakeInconsistent);
    if (rv == first) return done(kTakeNothing);
    if (end < rv || end - rv < kTakeRoomBytes) return done(kTakeNoRoom);
    // Looks before reserving, so a full table is reported without taking a slot.
    if (ReserveTakeNumber(false) < 0) return done(kTakeNoNumber);
    int32_t number = ReserveTakeNumber(true);
    song::Addr slot = song::SlotAddressInSong(s, song::kTableSequences, number);
    if (number < 0 || !slot) return done(kTakeNoNumber);
    // The buffer becomes the take: its slot points at it and its header gets the length.
    song::WriteU32(s, slot, pseq);
    platform::put_le32(s->ptr(pseq + song::seq::kLength), uint32_t(length));
    if (uint8_t* obj = selected_track_object(s)) s->ptr(pseq + song::seq::kFlags)[1] = obj[kTrackObjectFlags];
    // A new record sequence starts behind the take's end unit, made from the take's header.
    song::Addr next = rv + kUnit;
    std::memmove(s->ptr(next), s->ptr(pseq), song::seq::kSize);
    song::WriteU16(s, next, uint16_t(song::seq::kSize));
    platform::put_le32(s->ptr(next + song::seq::kLength), kOpenLength);
    song::WriteU16(s, next + song::seq::kTrackNumber, uint16_t(-int16_t(song::HeaderU16(s, kCurrentTrack))));
    song::Addr events = next + song::seq::kSize;
    platform::put_le32(s->ptr(events), kEndUnitWord);
    std::memset(s->ptr(events + 4), 0, 2);
    song::SetHeaderU32(s, song::hdr::kPseqSlot, next);
    song::SetHeaderU32(s, song::hdr::kRecvec, events);
    // Published last, when the new header, its end unit and both song header addresses are in
    // place.
    published().store(events, std::memory_order_release);
    ++r.takes;
    r.last_take = number;
    return done(kTakeClosed);
}

void RecordTakeEnd() {
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    if (recording(s)) {
        song::Addr pseq = song::RecordSequence(s);
        // The take is measured from its first recorded event, or from bar 1 if the buffer is
        // empty. A first event at 0x9600 and a song position of 0x18600 give a length of 0xF000.
        SongPosition from = kBar1;
        if (pseq && s->contains(pseq + song::seq::kEmptySize)) {
            song::Addr first = pseq + uint32_t(song::ReadI16(s, pseq));
            if (first < song::Recvec(s)) from = platform::le32s(s->ptr(first)) & 0x7fffff00;
        }
        RecordCloseTake(std::max<int32_t>(SongWord(s, songhdr::kSongPosition) - from, 0));
    } else {
        Recording().finish_take = true;
    }
    Clock().input_time_offset = 0;
}

} // namespace mizar::midi
