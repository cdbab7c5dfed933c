/*
 * Passes MIDI events, held in six-byte units, from object to object along cables until they reach
 * an output port. EnvSendToCables walks an object's cable list and hands the event to the
 * processor registered for each target's type, which can send onward through PassToNextCable or
 * SendFromObject. InterfaceProcess turns the event into a scheduled job that ends in MidiPortSend,
 * where it becomes short or long port messages. These steps share the engine's routing state: the
 * budget that bounds loops, the current object, and the sender that macro frames replace. Frames
 * must be left in the reverse order of entry.
 */
#include "midiengine/routing.h"
#include "midiengine/engine_notices.h"

#include <cstring>

#include "midiengine/deferred_sends.h"

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

// Byte offsets into an object. Size and cable offset are read as signed 16-bit little-endian
// values, type and port as single bytes.
constexpr uint32_t kObjSize = 0, kObjType = 81, kObjCableOffset = 98, kObjPort = 143;
constexpr uint8_t kCableInsideMacro = 0x02;
constexpr uint8_t kTypeInterface = 1;
// Bytes per unit. Byte 0 holds the status, bit 7 of byte 3 marks a continuation, and most two-byte
// messages keep their first data byte in byte 5 and the second in byte 4.
constexpr size_t kUnit = 6;

bool is_continuation(const uint8_t* u) {
    return (u[3] & 0x80) != 0;
}
uint8_t status_of(const uint8_t* u) {
    return u[0];
}

// Returns null without a song, for an unknown number, or when the object's fixed part, up to just
// past the port byte, would leave the arena. The mask drops the two low bits, so 5 finds the same
// object as 4.
uint8_t* engine_object(int32_t n) {
    song::SongArena* s = detail::EngineSong();
    if (!s) return nullptr;
    song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, n & 0x7ffc);
    if (!a || !s->contains(a + kObjPort + 1)) return nullptr;
    return s->ptr(a);
}

// The mask keeps the type within 32 slots, the same way SetObjectProcessor stores it. A type with
// no processor swallows the event, though the handover is still counted.
void call_processor(const uint8_t* event, uint8_t* object) {
    detail::RoutingState& r = Engine().routing;
    ++r.counters.handovers;
    if (ObjectProcessor p = r.table[object[kObjType] & 31]) p(event, object);
}

int current_sender(const uint8_t* event, uint8_t* object, int cable, int mode) {
    detail::RoutingState& r = Engine().routing;
    return r.sender ? r.sender(event, object, cable, mode) : EnvSendToCables(event, object, cable, mode);
}

// Sends to the destination of one cable record; false when the record ends the list.
bool send_cable(const uint8_t* event, uint8_t* object, const uint8_t* cable) {
    detail::RoutingState& r = Engine().routing;
    int16_t dest = platform::le16s(cable);
    // This test must come before the sign test: inside a macro a negative value is a valid
    // distance, so -50 means 100 bytes back, while elsewhere it ends the list.
    if (cable[2] & kCableInsideMacro) {
        // The field is the signed half distance: a cable may lead back to an earlier object.
        uint8_t* inner = object + 2 * int32_t(dest);
        call_processor(event, inner);
        return true;
    }
    if (dest < 0) return false;
    uint8_t* target = engine_object(dest);
    // A missing target skips just this cable; the rest of the list still runs.
    if (!target) return true;
    // The processor sees its own number here. EnvSendToCables puts the previous one back
    // afterwards.
    r.current_object = dest;
    call_processor(event, target);
    return true;
}

// A SysEx in units to the bytes of long messages, each at most 4095 bytes.
void send_sysex(const uint8_t* units, MidiOutPortRecord& port) {
    PortLayerState& p = Ports();
    // The index comes from pointer distance, so the port must be an element of the outputs array
    // itself, not a copy.
    int index = int(&port - p.outputs.data());
    if (!(std::atomic_ref<uint32_t>(port.guard).load(std::memory_order_acquire) & kGuardProven))
        MidiPortSetGuard(false, index, kGuardInProgress);
    SysExBuffer* b = MidiOutGetBuffer(port.handle);
    if (!b) return;
    uint32_t filled = 0;
    auto put = [&](uint8_t byte) { b->data[filled++] = byte; };
    const uint8_t* u = units;
    bool ended = false;
    // Units that begin with a continuation skip this opening, so a later call can carry on a
    // message begun earlier.
    if (status_of(u) == 0xF0 && !is_continuation(u)) {
        put(0xF0);
        put(u[5] & 0x7f);
        put(u[4] & 0x7f);
        ended = (u[4] & 0x80) != 0;
        u += kUnit;
    }
    while (!ended && is_continuation(u)) {
        // With bit 7 set, byte 5 is a count instead of data: 0x83 means that bytes 0 to 2 are
        // sent. The low bits can say 7, but a unit has six bytes.
        int count = (u[5] & 0x80) ? (u[5] & 7) : 6;
        if (count > 6) count = 6;
        // Keep one byte free for the closing F7.
        if (filled + uint32_t(count) + 1 > kSysExBufferBytes - 1) {
            // A full buffer goes out without F7, and the same message continues in the next one.
            // If none is available, the remainder is dropped.
            b->hdr.bytes_recorded = filled;
            MidiOutSendBuffer(b);
            b = MidiOutGetBuffer(port.handle);
            if (!b) return;
            filled = 0;
        }
        for (int i = 0; i < count; ++i) {
            uint8_t byte = u[i];
            if (i == 3) byte &= 0x7f; // the continuation mark
            if (i == 4) byte &= 0x7f; // the end mark
            put(byte & 0x7f);
        }
        ended = (u[4] & 0x80) != 0;
        u += kUnit;
    }
    // Without an end mark the message stays open: no F7 is added and the guard is not set to
    // proven.
    if (ended) put(0xF7);
    b->hdr.bytes_recorded = filled;
    MidiOutSendBuffer(b);
    if (ended) MidiPortSetGuard(false, index, kGuardProven);
}

void send_short(MidiOutPortRecord& port, uint32_t message) {
    platform::MidiOutShortMsg(port.handle, message);
    // Channel messages only: the clock's real-time bytes would hide every note.
    const uint8_t status = uint8_t(message);
    if (status >= 0x80 && status < 0xF0)
        NoteMidiActivity(true, status, uint8_t(message >> 8) & 0x7F, uint8_t(message >> 16) & 0x7F);
    CountSend(Engine().routing.counters.short_sent);
}

void send_raw_byte(MidiOutPortRecord& port, uint8_t byte) {
    SysExBuffer* b = MidiOutGetBuffer(port.handle);
    if (!b) return;
    b->data[0] = byte;
    b->hdr.bytes_recorded = 1;
    MidiOutSendBuffer(b);
}

// Continuation is tested first because byte 0 of such a unit is data, not a status. Note 90 with
// 3C in byte 5 and 64 in byte 4 becomes the word 0x643C90.
void send_to_record(const uint8_t* event, MidiOutPortRecord& port) {
    uint8_t st = status_of(event);
    if (is_continuation(event)) {
        send_sysex(event, port);
    } else if (st < 0x70) {
        return;
    } else if (st < 0x80) {
        if (event[5] == 0x2f) send_raw_byte(port, event[4]);
    } else if (st < 0xC0 || (st >= 0xE0 && st < 0xF0)) {
        send_short(port, st | uint32_t(event[5] & 0x7f) << 8 | uint32_t(event[4] & 0x7f) << 16);
    } else if (st < 0xE0) {
        // Program change and channel pressure keep their single data byte in byte 4, unlike F1 and
        // F3 below, which use byte 5.
        send_short(port, st | uint32_t(event[4] & 0x7f) << 8);
    } else if (st == 0xF1 || st == 0xF3) {
        send_short(port, st | uint32_t(event[5] & 0x7f) << 8);
    } else if (st == 0xF2) {
        send_short(port, st | uint32_t(event[5] & 0x7f) << 8 | uint32_t(event[4] & 0x7f) << 16);
    } else if (st == 0xF0) {
        send_sysex(event, port);
    } else {
        send_short(port, st);
    }
    Engine().routing.last_sent_word = platform::le32(event);
}

int port_send_job(const uint8_t* event, int32_t port, int32_t) {
    MidiPortSendJob(event, port);
    return 0;
}

bool reserved(int index) {
    auto f = Ports().surface_port_reserved;
    return f && f(index);
}

} // namespace

RoutingCounters& Routing() {
    return Engine().routing.counters;
}

void SetObjectProcessor(int type, ObjectProcessor processor) {
    Engine().routing.table[size_t(type & 31)] = processor;
}
ObjectProcessor ObjectProcessorOf(int type) {
    return Engine().routing.table[size_t(type & 31)];
}

void SetRoutingBudget(int16_t budget) {
    Engine().routing.budget = budget;
}
int16_t RoutingBudget() {
    return Engine().routing.budget;
}

// Spends one budget step before the handover. The event is dropped when the count reaches zero, so
// a budget of 10 allows nine steps; EnvSendToCables draws on the same count.
void DispatchToObjectProcessor(const uint8_t* event, uint8_t* object) {
    detail::RoutingState& r = Engine().routing;
    if (--r.budget <= 0) {
        ++r.counters.budget_drops;
        return;
    }
    call_processor(event, object);
}

void PassToNextCable(const uint8_t* event, uint8_t* object) {
    current_sender(event, object, -1, 0);
}

int SendFromObject(const uint8_t* event, uint8_t* object, int cable, int mode) {
    return current_sender(event, object, cable, mode);
}

// A negative cable sends to the whole list; otherwise one cable is used. Returns 0 when an end
// record stops the list or the index is out of range, and 1 in the other cases, including a spent
// budget.
int EnvSendToCables(const uint8_t* event, uint8_t* object, int cable, int mode) {
    detail::RoutingState& r = Engine().routing;
    if (--r.budget <= 0) {
        ++r.counters.budget_drops;
        return 1;
    }
    int32_t size = platform::le16s(object + kObjSize);
    int32_t offset = platform::le16s(object + kObjCableOffset);
    if (offset < 143 || size < offset) return 1; // a damaged object sends nothing
    // Each cable record takes four bytes: size 159 with offset 143 gives four cables.
    int cables = (size - offset) / 4;
    const uint8_t* list = object + offset;
    if (cable < 0) {
        if (cables == 0) return 1;
        int32_t saved = r.current_object;
        for (int i = 0; i < cables; ++i)
            if (!send_cable(event, object, list + 4 * i)) {
                r.current_object = saved;
                return 0;
            }
        r.current_object = saved;
        return 1;
    }
    if (cable < cables) {
        int32_t saved = r.current_object;
        send_cable(event, object, list + 4 * cable);
        r.current_object = saved;
        return 1;
    }
    // Mode 1 falls back to the first cable for an index past the end, yet the result is still 0.
    if (mode == 1 && cables > 0) {
        int32_t saved = r.current_object;
        send_cable(event, object, list);
        r.current_object = saved;
    }
    return 0;
}

// Only the frame's inner output leaves the macro; other objects use their own cables. The restored
// sender may be this function again, so nested macros are left one level at a time. Frame and
// sender are put back afterwards because the macro may have more cables to serve.
int EnvSendFromMacro(const uint8_t* event, uint8_t* object, int cable, int mode) {
    detail::RoutingState& r = Engine().routing;
    MacroFrame* f = r.frame;
    if (!f || object != f->inner_output) return EnvSendToCables(event, object, cable, mode);
    // Leave the frame for this send: the outer object forwards in the enclosing environment.
    r.frame = f->enclosing;
    r.sender = f->sender;
    int result = current_sender(event, f->outer_object, cable, mode);
    r.frame = f;
    r.sender = EnvSendFromMacro;
    return result;
}

// The caller owns the frame, which must stay alive until LeaveMacroFrame since the routing state
// keeps a pointer to it.
void EnterMacroFrame(MacroFrame& frame, uint8_t* inner_output, uint8_t* outer_object) {
    detail::RoutingState& r = Engine().routing;
    frame.inner_output = inner_output;
    frame.outer_object = outer_object;
    frame.sender = r.sender;
    frame.enclosing = r.frame;
    r.frame = &frame;
    r.sender = EnvSendFromMacro;
}

void LeaveMacroFrame(MacroFrame& frame) {
    detail::RoutingState& r = Engine().routing;
    r.frame = frame.enclosing;
    r.sender = frame.sender;
}

void InterfaceProcess(const uint8_t* event, uint8_t* object) {
    InterfaceProcessPort(event, object[kObjPort]);
}

// Port 0 sends nothing here, whereas in MidiPortSend it means all ports. The note-off gets this
// same function, so it can take the same route.
void InterfaceProcessPort(const uint8_t* event, int port) {
    if (port == 0) return;
    EngineOutputSettings& o = OutputSettings();
    ScheduleJobAtPosition(port_send_job, o.current_play_position.load() + o.output_delay_offset.load(), event,
                          -1, port, kJobMidiEvent);
    ScheduleNoteOff(event, port, InterfaceProcessPort);
}

void MidiPortSendJob(const uint8_t* event, int port) {
    if (port == 0x7fffffff || Engine().routing.suppress_port_sends) return;
    MidiPortSend(event, port);
}

void MidiPortSend(const uint8_t* event, int port) {
    // A tick on the audio callback leaves the port layer's locks to the engine thread.
    if (SendsDeferred()) {
        DeferPortSend(event, port);
        return;
    }
    PortLayerState& p = Ports();
    int count = int(p.outputs.size());
    if (port < 0 || count == 0 || port > count) return;
    bool realtime = status_of(event) >= 0xF8 && !is_continuation(event);
    if (port == 0) {
        // Class words 2, 1, 1, 0 send to ports 1 and 4: bit 1 makes the members after it be
        // skipped, and a record without bit 0 starts afresh. With 1, 1 a note reaches both ports,
        // but a clock byte only the first.
        bool skip_members = false, skip_realtime = false;
        for (int i = 1; i <= count; ++i) {
            uint32_t cls = p.outputs[size_t(i - 1)].class_word;
            bool member = cls & 1;
            if (!member) skip_members = skip_realtime = false;
            if (member && (skip_members || (skip_realtime && realtime))) continue;
            MidiPortSend(event, i);
            if (cls & 2)
                skip_members = true;
            else if (member)
                skip_realtime = true;
        }
        return;
    }
    MidiOutPortRecord& rec = p.outputs[size_t(port - 1)];
    if (!rec.handle) return;
    // Real-time bytes pass even when a port is reserved.
    if (!realtime) {
        if (reserved(port - 1)) return;
        if ((rec.class_word & 2) && reserved(-1)) {
            // The event goes to the members directly after this port instead of the port itself,
            // up to the first record that is not a plain member.
            for (int i = port + 1; i <= count; ++i) {
                uint32_t cls = p.outputs[size_t(i - 1)].class_word;
                if (!(cls & 1) || (cls & 2)) break;
                if (p.outputs[size_t(i - 1)].handle) send_to_record(event, p.outputs[size_t(i - 1)]);
            }
            return;
        }
    }
    send_to_record(event, rec);
}

void SendToPortDirect(const uint8_t* event, int port) {
    detail::RoutingState& r = Engine().routing;
    uint8_t* obj = r.default_port_object.data();
    obj[kObjType] = kTypeInterface;
    obj[kObjPort] = uint8_t(port & 0x7f);
    InterfaceProcess(event, obj);
}

void SendNoteWithVelocity(const uint8_t* event, int port, int velocity) {
    constexpr int16_t kNoteBudget = 10;
    constexpr size_t kLongestNote = 4 * kUnit; // a note, its length unit and what may follow
    uint8_t copy[kLongestNote + kUnit];
    size_t n = kUnit;
    while (n < kLongestNote && is_continuation(event + n))
        n += kUnit;
    std::memcpy(copy, event, n);
    // Byte 3 of this closing unit has bit 7 clear, so a scan for continuations stops here instead
    // of running past the copy.
    std::memcpy(copy + n, "\xff\xff\xff\x7f\0\0", kUnit);
    // Velocity 0 keeps the event's own value.
    if (velocity != 0) copy[4] = uint8_t(velocity & 0x7f);
    detail::RoutingState& r = Engine().routing;
    if (r.budget < kNoteBudget) r.budget = kNoteBudget;
    SendToPortDirect(copy, port);
}

void RouteInputEvent(const uint8_t* unit, uint8_t* physical_input, int port) {
    int32_t size = platform::le16s(physical_input + kObjSize);
    int32_t offset = platform::le16s(physical_input + kObjCableOffset);
    if (offset < 143 || size < offset) return;
    int cables = (size - offset) / 4;
    if (cables <= 1) {
        EnvSendToCables(unit, physical_input, -1, 0);
        return;
    }
    // Each port picks its own cable, so port 66 uses cable 2. A cable that is absent or has no
    // positive destination falls back to the first.
    int cable = port % 64;
    if (cable >= cables || platform::le16s(physical_input + offset + 4 * cable) <= 0) cable = 0;
    EnvSendToCables(unit, physical_input, cable, 0);
}

} // namespace mizar::midi
