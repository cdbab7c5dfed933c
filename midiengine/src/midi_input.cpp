/*
 * Turns raw MIDI input bytes into time-stamped units and hands them to the engine. Each port's
 * bytes run through a parser that keeps its own state, and finished messages go into the input
 * ring. DrainMidiInput() takes them out, copies them to the monitor ring, offers them to the
 * surface matcher and routes what that does not take. Other readers follow the same rings through
 * read indexes of their own. A unit is six bytes: either a message with its stamp, or up to six
 * SysEx data bytes, told apart by bit 7 of byte 3.
 */
#include "midiengine/midi_input.h"
#include "midiengine/tempo_taps.h"

#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "input_sync.h"
#include "midiengine/engine_clock.h"
#include "midiengine/port_layer.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

constexpr uint32_t kTerminator = 0x7fffffffu;
constexpr int kSysExPiece = 20;
constexpr int32_t kPhysicalInputNumber = 24;
constexpr uint8_t kTypePhysicalInput = 13;

// Does not wrap: an index of kRingUnits gives the place just behind the last slot, where RingPut()
// may write a terminator.
uint8_t* unit_at(EventRing& r, uint32_t i) {
    return r.units.data() + size_t(i) * kUnitBytes;
}

// The song position for an event arriving now. Callers replace the low byte with the status, so a
// stamp of 0x12345 and status 90 give the word 0x12390, and the time is kept in steps of 256.
int32_t stamp(song::SongArena* s) {
    EngineClock& c = Engine().clock;
    if (!s) {
        // The song is out of reach (the GUI restructures it): the clock alone gives the stamp.
        if (!detail::EngineSong()) return 0;
        // The last reference position, carried on by the time elapsed since at the current tempo.
        int32_t at = c.reference_position.load();
        if (c.running.load()) {
            uint64_t elapsed = MicrosecondClock() - c.reference_time.load();
            at += EngineMicrosecondsToPosition(int64_t(elapsed), c.tempo.load());
        }
        return at + c.input_time_offset.load();
    }
    // Without clock_mode the song position is used as it stands; otherwise it is brought up to
    // date first and the engine's lookahead is taken off.
    if (!c.clock_mode) return SongWord(s, songhdr::kSongPosition) + c.input_time_offset.load();
    SongClockAdvance(s);
    return SongWord(s, songhdr::kSongPosition) + c.input_time_offset.load() - EngineLookaheadTicks(s);
}

// Little-endian order puts the status in byte 0 and the top of the stamp in byte 3, whose bit 7
// must be clear here because it marks SysEx data. The second data byte comes before the first.
void put_unit(uint32_t word, uint8_t d2, uint8_t d1, uint16_t port) {
    uint8_t u[kUnitBytes];
    platform::put_le32(u, word);
    u[4] = d2;
    u[5] = d1;
    RingPut(Engine().input.ring, u, port);
}

uint16_t port_word(const InputParserState& s) {
    return uint16_t(s.port_base + s.port_number);
}

// Ports count from 1. Port 0 and numbers beyond the open inputs use the shared parser.
InputParserState* parser_of_port(int port) {
    PortLayerState& p = Ports();
    if (port >= 1 && size_t(port) <= p.inputs.size()) return &p.inputs[size_t(port) - 1].parser;
    return &Engine().input.shared;
}

} // namespace

// ---- Rings ----------------------------------------------------------------------------------

bool RingPut(EventRing& r, const uint8_t* unit, uint16_t port) {
    // Expects one writer at a time, since the write index is read and stored without a compare.
    // Only r.read holds the writer back; the other read indexes do not.
    uint32_t w = r.write.load(std::memory_order_relaxed);
    uint32_t next = w + 1 == kRingUnits ? 0 : w + 1;
    // One slot stays free, so that a full ring never looks empty to its reader.
    if (next == r.read.load(std::memory_order_acquire)) {
        r.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // DrainMidiInput() leaves the ring alone while this count is not zero.
    r.writing.fetch_add(1, std::memory_order_relaxed);
    r.ports[w] = port;
    std::memcpy(unit_at(r, w), unit, kUnitBytes);
    // The slot after w is the free one, so the terminator overwrites nothing the main reader still
    // has to take. After the last slot it lands behind the ring, so units needs room there.
    platform::put_le32(unit_at(r, w + 1), kTerminator);
    // The release order makes the unit's bytes and port visible before the index that announces
    // them.
    r.write.store(next, std::memory_order_release);
    r.writing.fetch_sub(1, std::memory_order_release);
    return true;
}

bool RingEmpty(const EventRing& r) {
    return r.read.load(std::memory_order_acquire) == r.write.load(std::memory_order_acquire);
}

void InitMidiRings() {
    detail::InputState& in = Engine().input;
    // The indexes are set back without regard to a put or take under way, so neither may be
    // running.
    for (EventRing* r : {&in.ring, &in.monitor}) {
        r->write.store(0);
        r->read.store(0);
        r->read_b.store(0);
        r->read_c.store(0);
        r->refused.store(0);
        platform::put_le32(r->units.data(), kTerminator);
    }
    // The second parser's ports are thereby reported as 32 plus its port number.
    in.second.port_base = 32;
    // Notes held before belong to ports that closed since: their note-offs will not come.
    in.held_notes.store(0);
}

void InputMonitorPut(const uint8_t* unit, uint16_t port) {
    RingPut(Engine().input.monitor, unit, port);
}

// Mode kTakeEmpty throws away all that waits, mode 0 looks at the next unit without taking it, and
// other modes take it. The unit's port is kept for InputMonitorPort().
bool InputMonitorTake(int mode, uint8_t* out) {
    detail::InputState& in = Engine().input;
    EventRing& r = in.monitor;
    if (mode == kTakeEmpty) {
        r.read.store(r.write.load(std::memory_order_acquire), std::memory_order_release);
        return false;
    }
    uint32_t rd = r.read.load(std::memory_order_relaxed);
    if (rd == r.write.load(std::memory_order_acquire)) return false;
    if (out) std::memcpy(out, unit_at(r, rd), kUnitBytes);
    in.monitor_port = r.ports[rd];
    if (mode != 0) r.read.store(rd + 1 == kRingUnits ? 0 : rd + 1, std::memory_order_release);
    return true;
}

// Has its own index, so it sees the units whether or not DrainMidiInput() has taken them. The
// modes are those of InputMonitorTake().
bool InputRingTakeB(int mode, uint8_t* out, uint16_t* port) {
    EventRing& r = Engine().input.ring;
    if (mode == kTakeEmpty) {
        r.read_b.store(r.write.load(std::memory_order_acquire));
        return false;
    }
    uint32_t rd = r.read_b.load();
    if (rd == r.write.load(std::memory_order_acquire)) return false;
    if (out) std::memcpy(out, unit_at(r, rd), kUnitBytes);
    if (port) *port = r.ports[rd];
    if (mode != 0) r.read_b.store(rd + 1 == kRingUnits ? 0 : rd + 1);
    return true;
}

namespace {

// The caller's index decides which reader this is: moving it leaves the other readers where they
// are.
bool take_from(EventRing& r, std::atomic<uint32_t>& reader, int mode, uint8_t* out, uint16_t* port) {
    if (mode == kTakeEmpty) {
        reader.store(r.write.load(std::memory_order_acquire));
        return false;
    }
    uint32_t rd = reader.load();
    if (rd == r.write.load(std::memory_order_acquire)) return false;
    if (out) std::memcpy(out, unit_at(r, rd), kUnitBytes);
    if (port) *port = r.ports[rd];
    if (mode != 0) reader.store(rd + 1 == kRingUnits ? 0 : rd + 1);
    return true;
}

// Shared by SysExMonitorTake() and SysExMonitorTakeFor(), which also advance the same read index:
// a unit taken through one is not seen by the other.
struct SysExCollectorState {
    SysExCollector collector = nullptr;
    int filter = -1;
    uint8_t header[3] = {};
    bool in_sysex = false;
    int pieces = 0;
    uint16_t port = 0; // of the SysEx being collected
};

SysExCollectorState& collector_state() {
    static SysExCollectorState c;
    return c;
}

} // namespace

bool InputRingTakeC(int mode, uint8_t* out, uint16_t* port) {
    EventRing& r = Engine().input.ring;
    return take_from(r, r.read_c, mode, out, port);
}

bool MonitorRingTakeD(int mode, uint8_t* out) {
    EventRing& r = Engine().input.monitor;
    return take_from(r, r.read_b, mode, out, nullptr);
}

void SetSysExCollector(SysExCollector collector, int port_filter) {
    // Forgets a SysEx in progress, so a new collector begins with the next header. A negative
    // filter lets all ports pass.
    collector_state() = {};
    collector_state().collector = collector;
    collector_state().filter = port_filter;
}

namespace {

// One unit of the monitor ring for a SysEx reader: pieces of SysEx from ports that pass the
// filter go to the collector, the header's three bytes before the first piece.
bool take_sysex_unit(SysExCollector collector, int filter) {
    EventRing& r = Engine().input.monitor;
    uint8_t u[kUnitBytes];
    uint16_t port = 0;
    // False means an empty ring. A unit that is filtered out or ignored still counts as taken and
    // gives true, so callers can loop until false.
    if (!take_from(r, r.read_c, 1, u, &port)) return false;
    SysExCollectorState& c = collector_state();
    if (filter >= 0 && port != filter) return true;
    // A unit with a stamp starts a new message. If it is not a SysEx, in_sysex goes false and
    // stray pieces after it are ignored.
    if (!(u[3] & 0x80)) {
        c.in_sysex = u[0] == 0xF0;
        c.header[0] = 0xF0;
        c.header[1] = u[5] & 0x7f;
        c.header[2] = u[4] & 0x7f;
        c.pieces = 0;
        c.port = port;
        return true;
    }
    if (!c.in_sysex || !collector) return true;
    // Room for the three header bytes and one full piece of six.
    uint8_t bytes[9];
    int n = 0;
    if (c.pieces++ == 0) {
        std::memcpy(bytes, c.header, 3);
        n = 3;
    }
    // A short piece has bit 7 set in byte 5 and its count in the low bits: 82 there means two
    // bytes. The mask in the loop strips the marks from bytes 3 and 4. An empty closing piece
    // calls the collector with a count of 0.
    int valid = (u[5] & 0x80) ? (u[5] & 7) : 6;
    for (int i = 0; i < std::min(valid, 6); ++i)
        bytes[n++] = u[i] & 0x7f;
    collector(bytes, n);
    return true;
}

} // namespace

bool SysExMonitorTake() {
    return take_sysex_unit(collector_state().collector, collector_state().filter);
}

bool SysExMonitorTakeFor(SysExCollector collector, int port_filter) {
    return take_sysex_unit(collector, port_filter);
}

uint16_t SysExMonitorPort() {
    return collector_state().port;
}

namespace {
ThruRoutine g_thru = nullptr;
}

void SetThruRoutine(ThruRoutine routine) {
    g_thru = routine;
}

// Sends a note-off through the thru routine for each key and channel still marked in this parser,
// then clears the marks.
void ReleaseHeldInputNotes(InputParserState& S) {
    for (int key = 0; key < 128; ++key) {
        uint16_t mask = S.held[size_t(key)];
        for (int c = 0; mask && c < 16; ++c) {
            if (!(mask & (1u << c))) continue;
            // Laid out like a ring unit: status, an empty stamp, velocity 64 and the key, followed
            // by the terminator 0x7fffffff in little-endian order.
            uint8_t event[12] = {uint8_t(0x80 | c), 0, 0, 0, 64, uint8_t(key), 0xff, 0xff, 0xff, 0x7f, 0, 0};
            if (g_thru) g_thru(event);
            int32_t h = Engine().input.held_notes.load();
            // InitMidiRings() zeroes the count but not the marks, so it must not be taken below
            // zero here.
            if (h > 0) Engine().input.held_notes.store(h - 1);
        }
        S.held[size_t(key)] = 0;
    }
}

uint32_t InputRingRefused() {
    return Engine().input.ring.refused.load();
}

uint32_t InputRingWaiting() {
    EventRing& r = Engine().input.ring;
    uint32_t w = r.write.load(), rd = r.read.load();
    // The write index may have wrapped: with w at 2 and rd three slots before the end, 2 + 3 = 5
    // units wait.
    return w >= rd ? w - rd : w + kRingUnits - rd;
}

uint16_t InputMonitorPort() {
    return Engine().input.monitor_port;
}
int HeldInputNotes() {
    return Engine().input.held_notes.load();
}

// ---- Parser ---------------------------------------------------------------------------------

void MidiInByteFromPort(int port, uint8_t byte) {
    InputParserState* s = parser_of_port(port);
    // A parser without a number learns it from the port its byte came from. A later F5 message can
    // change it.
    if (s->port_number == 0 && port > 0) s->port_number = uint16_t(port);
    ParseMidiInByte(byte, *s);
}

void MidiInByte(uint8_t byte) {
    ParseMidiInByte(byte, Engine().input.shared);
}

// Queues a complete channel message and keeps the record of held notes.
void QueueMidiInEvent(InputParserState& S) {
    uint8_t status = S.message[0];
    uint8_t d1 = S.message[1], d2 = S.message[2];
    bool one_byte = (status & 0xE0) == 0xC0; // program change, channel pressure
    // A single data byte travels in the second byte's place: C3 05 is stored with 05 in byte 4 and
    // 0 in byte 5.
    put_unit((uint32_t(stamp(detail::InputSong())) & 0xffffff00u) | status, one_byte ? d1 : d2,
             one_byte ? 0 : d1, port_word(S));
    uint8_t kind = status & 0xF0;
    // A note-on with velocity 0 is a note-off and falls to the branch below.
    if (kind == 0x90 && d2 > 0) {
        Engine().input.held_notes.fetch_add(1);
        S.held[d1 & 0x7f] |= uint16_t(1u << (status & 15));
    } else if (kind == 0x80 || kind == 0x90) {
        int32_t h = Engine().input.held_notes.load();
        if (h > 0) Engine().input.held_notes.store(h - 1);
        S.held[d1 & 0x7f] &= uint16_t(~(1u << (status & 15)));
    }
    if (status != 0xF0) KickEngine();
}

// Queues the SysEx bytes collected so far. The header unit carries the first two data bytes, the
// units after it six each. A full buffer has 20 data bytes: two for the header and 18 for three
// full units.
void QueueSysExPiece(InputParserState& S, bool last) {
    int data = S.collected - 1; // data bytes held
    int first = 0;
    if (!S.sysex_header_queued) {
        if (data < 3) return; // fewer than three data bytes never reach the ring
        song::SongArena* song = detail::InputSong();
        // Universal real-time messages are handled at once and do not reach the ring. Clearing the
        // message makes the parser ignore the rest of its bytes up to the next status.
        if (song && S.message[1] == 0x7F && Engine().input.universal_realtime) {
            UniversalRealtimeSysEx(S, song, data);
            S.message[0] = 0;
            S.collected = 0;
            return;
        }
        put_unit((uint32_t(stamp(song)) & 0xffffff00u) | 0xF0, S.message[2], S.message[1], port_word(S));
        S.sysex_header_queued = true;
    }
    first = 3; // the first two data bytes stay in the header (and in the message for later pieces)
    int n = S.collected - first;
    const uint8_t* bytes = S.message + first;
    // Units of six bytes; on the last piece a count that is a multiple of six gets an empty unit.
    int units = (n + 5) / 6 + ((last && n % 6 == 0) ? 1 : 0);
    bool wrote = false;
    for (int k = 0; k < units; ++k) {
        int count = std::min(n, 6);
        uint8_t u[kUnitBytes] = {};
        std::memcpy(u, bytes, size_t(count));
        u[3] |= 0x80;
        if (count < 6) u[5] = uint8_t(0x80 | count);
        if (last && k == units - 1) u[4] |= 0x80; // the end mark, set before the unit is published
        wrote = RingPut(Engine().input.ring, u, port_word(S));
        bytes += count;
        n -= count;
    }
    // The engine is woken once per SysEx, and only if the unit with the end mark got into the
    // ring.
    if (last && wrote) KickEngine();
}

// Without an open SysEx this only clears the state, so data bytes after a stray F7 are ignored
// until a new status comes.
void EndSysEx(InputParserState& S) {
    if (S.message[0] == 0xF0) QueueSysExPiece(S, true);
    S.sysex_header_queued = false;
    S.collected = 0;
    S.message[0] = 0;
}

void ParseMidiInByte(uint8_t b, InputParserState& S) {
    detail::InputSongScope song_side;
    if (b >= 0x80) {
        // Real-time bytes may stand inside any other message, so they are handled without touching
        // the parser's state.
        if (b >= 0xF8) {
            RealtimeByte(b, S);
            return;
        }
        S.port_switch_pending = false;
        // Any status byte but the real-time ones ends an open SysEx, so that the next one starts
        // with its own header.
        if (S.message[0] == 0xF0 && b != 0xF7) EndSysEx(S);
        if (b == 0xF0) S.sysex_header_queued = false;
        if (b == 0xF0 || b < 0xF0) {
            S.message[0] = b;
            S.collected = 1;
            // The number of data bytes to wait for. For a SysEx it is the size of a piece, not of
            // the message.
            S.expected = (b & 0xE0) == 0xC0 ? 1 : b == 0xF0 ? kSysExPiece : 2;
            return;
        }
        switch (b) {
        case 0xF1:
            S.message[0] = b, S.collected = 1, S.expected = 1;
            break;
        case 0xF2:
            S.message[0] = b, S.collected = 1, S.expected = 2;
            break;
        case 0xF3:
            // The song number that follows is ignored, because no message is being collected.
            S.collected = 0;
            break;
        case 0xF5:
            // The next data byte is the port number. It is taken before running status could claim
            // it, and a status byte in between cancels the switch.
            S.port_switch_pending = true;
            break;
        case 0xF7:
            EndSysEx(S);
            break;
        default: // F4, F6: ignored
            break;
        }
        return;
    }
    if (S.port_switch_pending) {
        S.port_switch_pending = false;
        S.port_number = b;
        return;
    }
    if (S.collected == 0) return;
    // The index reaches 20 when a SysEx piece is full, so message has to hold at least 21 bytes.
    S.message[S.collected++] = b;
    if (S.collected - 1 < S.expected) return;
    uint8_t status = S.message[0];
    if (status < 0xF0) {
        QueueMidiInEvent(S);
        // Keeps the status for running status: 90 3C 40 3E 40 gives two note-ons.
        S.collected = 1;
    } else if (status == 0xF0) {
        QueueSysExPiece(S, false);
        // Leaves F0 and the two header bytes in place, so the next 18 data bytes fill three units
        // again. A count of 0 means the message was handled and must stay closed.
        if (S.collected != 0) S.collected = 3;
    } else if (status == 0xF1) {
        MtcQuarterFrameIn(S.message[1]);
        S.collected = 0;
    } else if (status == 0xF2) {
        // Fourteen bits, low seven first: F2 10 02 gives 16 + 256 = 272.
        SongPositionPointerIn(uint16_t(S.message[1] | (S.message[2] << 7)));
        S.collected = 0;
    }
}

// ---- Drain ----------------------------------------------------------------------------------

namespace {

uint8_t* physical_input_of(song::SongArena* s) {
    // Gives null unless the environment exists, lies within the arena and has the physical input's
    // type. The drain then still feeds the monitor but routes nothing.
    song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, kPhysicalInputNumber);
    if (a && a != song::NullObject(s) && s->contains(a + 142) && s->ptr(a)[81] == kTypePhysicalInput)
        return s->ptr(a);
    return nullptr;
}

// The units of a SysEx that starts at `i` up to its end mark, when it ends in the header or in
// one of the next two units: 0 otherwise.
uint32_t short_sysex_units(EventRing& r, uint32_t i, uint32_t end) {
    uint8_t* h = unit_at(r, i);
    if (h[0] != 0xF0 || (h[3] & 0x80)) return 0;
    if (h[4] & 0x80) return 1;
    for (uint32_t k = 1; k <= 2; ++k) {
        uint32_t j = (i + k) % kRingUnits;
        // The rest has not arrived yet, so the SysEx is handled unit by unit instead of waiting
        // for it.
        if (j == end) return 0;
        uint8_t* u = unit_at(r, j);
        if (!(u[3] & 0x80)) return 0;
        if (u[4] & 0x80) return k + 1;
    }
    return 0;
}

} // namespace

namespace {
// Atomic, as it can be changed while the drain runs. The drain loads it for each event.
std::atomic<SurfaceInputMatcher> g_surface_matcher{nullptr};
} // namespace

void SetSurfaceInputMatcher(SurfaceInputMatcher matcher) {
    g_surface_matcher.store(matcher);
}

void DrainMidiInput() {
    detail::MidiEngineState& e = Engine();
    EventRing& r = e.input.ring;
    song::SongArena* s = detail::EngineSong();
    // With the top bit of the engine state set, the units stay in the ring for a later call. The
    // same goes for a put still under way.
    if (s && int8_t(SongByte(s, songhdr::kEngineState)) < 0) return;
    if (r.writing.load(std::memory_order_acquire) != 0) return;
    uint8_t* input = s ? physical_input_of(s) : nullptr;
    uint32_t end = r.write.load(std::memory_order_acquire);
    uint32_t i = r.read.load(std::memory_order_relaxed);
    // Holds the three units of a short SysEx at most, plus the terminator.
    uint8_t event[4 * kUnitBytes];
    while (i != end) {
        uint32_t whole = short_sysex_units(r, i, end);
        uint32_t count = whole ? whole : 1;
        uint16_t port = r.ports[i];
        e.input.current_input_port = port;
        for (uint32_t k = 0; k < count; ++k) {
            // A short SysEx may run across the ring's end. Copying it piece by piece gives the
            // matcher and the router one connected event.
            uint32_t j = (i + k) % kRingUnits;
            std::memcpy(event + k * kUnitBytes, unit_at(r, j), kUnitBytes);
            InputMonitorPut(unit_at(r, j), r.ports[j]);
            TempoTapFromInput(unit_at(r, j));
        }
        platform::put_le32(event + count * kUnitBytes, kTerminator);
        // Each event starts with a full budget, so an earlier one cannot use up its share.
        e.routing.budget = kRoutingBudget;
        const SurfaceInputMatcher matcher = g_surface_matcher.load(std::memory_order_acquire);
        // A result of 3 or more means that the surface has consumed the event; with a lower one it
        // is still routed.
        const bool taken = matcher && matcher(event, port) >= 3;
        if (input && !taken) RouteInputEvent(event, input, port);
        e.input.current_input_port = 0;
        i = (i + count) % kRingUnits;
    }
    // Published once at the end, so the slots count as occupied until all events of this pass are
    // dealt with.
    r.read.store(i, std::memory_order_release);
}

} // namespace mizar::midi
