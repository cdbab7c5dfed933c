// Single events through environment objects by way of the multitask queue.
#include "editors/send_events.h"

#include "app/mouse_input.h"
#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"

#include <algorithm>
#include <cstring>

namespace mizar::editors {
namespace {

// A unit whose word reaches this value ends a list. Event words stay below it, since their bit 31
// is clear.
constexpr uint32_t kEndWord = 0x7fffffffu;
constexpr int32_t kTick = 256;
// One tick, negated, because a length unit stores its length negated.
constexpr int32_t kPreviewLength = -256;
constexpr uint32_t kDrainMs = 200, kThrottleLimitMs = 500;
constexpr int kBytesPerShortMessage = 3, kMsPerByte = 5;
// Output definition fields of an environment object.
constexpr uint32_t kDefStatus = 142, kDefData = 147, kDef2Status = 148, kDef2Data = 153, kDefStyle = 154,
                   kDefMode = 155, kLastValue = 166, kLastSecond = 174;
constexpr int32_t kSecondDefinitionLimit = 181;
// An object whose flag byte has this bit carries a stored message list (a fader's SysEx string)
// between its fixed part and its cable list.
constexpr uint32_t kObjectFlags = 138, kFixedPart = 170, kVectorFixedPart = 182;
constexpr uint8_t kStoredList = 0x40;
constexpr int kBytesPerUnit = 6;

song::SongArena* S() {
    return song::CurrentSong();
}

// The bounds check reaches through the last byte used of a second definition, so callers can read
// the definition fields without checks of their own. The result points into the arena.
uint8_t* env_object(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + kLastSecond + 1)) return nullptr;
    return s->ptr(a);
}

// Jobs receive the address of the shared buffer, not a copy, so the buffer may be rewritten only
// after waiting here. An installed hook replaces the engine wait and its 200 ms limit.
void drain() {
    SendEventState& g = SendEvents();
    if (g.drain)
        g.drain();
    else
        midi::WaitEngineJobsDone(kDrainMs);
}

// A unit is six bytes: the little-endian word, then data2, then data1. The word's low byte holds
// the status, so position 0x1200 with status 0x90 starts with the bytes 90 12 00 00.
void put_unit(uint8_t* at, uint32_t word, uint8_t data2, uint8_t data1) {
    platform::put_le32(at, word);
    at[4] = data2;
    at[5] = data1;
}

void post(int32_t object, intptr_t source, int32_t inner) {
    SendEventState& g = SendEvents();
    const int job = g.alternate_thru ? kJobThruEventAlternate : kJobThruEvent;
    midi::PostMultitaskJob(job, reinterpret_cast<intptr_t>(g.thru_buffer.data()), object, source, inner, 0);
}

// Sends one definition of an object with a value.
void send_definition(int32_t through, uint8_t status, uint8_t data, int value, int mode) {
    SendEventState& g = SendEvents();
    // The sign decides what happens to a note: a negative length gets an automatic ending in
    // SendEventThroughObject, a positive one does not.
    const int32_t length = mode == kOutputModePositiveLength ? kTick : -kTick;
    if ((status & 0xF0) != 0x70) g.byte_counter += kBytesPerShortMessage;
    // A program change has one data byte, so the value travels alone and the definition's own data
    // byte is not used.
    if ((status & 0xF0) == 0xC0) {
        SendEventThroughObject(through, 0, 0, nullptr, status, 0, value, length);
        return;
    }
    // Pitch bend carries the low seven bits first: 8192 gives 0 and 64.
    if (mode == kOutputMode14Bit && (status & 0xF0) == 0xE0) {
        SendEventThroughObject(through, 0, 0, nullptr, status, value & 127, (value >> 7) & 127, length);
        return;
    }
    if (mode == kOutputMode14Bit && (status & 0xF0) == 0xB0) {
        // The most significant seven bits on the number, the least on number + 32.
        SendEventThroughObject(through, 0, 0, nullptr, status, data, (value >> 7) & 127, length);
        // Controller 7 with value 1000 sends 7 on number 7 and 104 on number 39. Numbers above 95
        // have no partner within the MIDI range, so they send the high part alone.
        if (data + 32 <= 127)
            SendEventThroughObject(through, 0, 0, nullptr, status, data + 32, value & 127, length);
        return;
    }
    SendEventThroughObject(through, 0, 0, nullptr, status, data, value, length);
}

// The stored message list of object n as song addresses [begin, end), or false without one.
bool stored_list(int32_t n, song::Addr* begin, song::Addr* end) {
    const uint8_t* o = env_object(n);
    if (!o || !(o[kObjectFlags] & kStoredList)) return false;
    return EnvObjectEventRange(n, begin, end);
}

// A SysEx definition of an object with a stored string sends the string's events one by one.
bool send_stored_sysex(int32_t object, int32_t through) {
    song::Addr begin = 0, end = 0;
    if (!stored_list(object, &begin, &end)) return false;
    SendEventState& g = SendEvents();
    song::SongArena* s = S();
    for (song::Addr u = begin; u + kBytesPerUnit <= end;) {
        const uint32_t w = platform::le32(s->ptr(u));
        if (w >= kEndWord) break;
        // The event with its continuation units, each counted for the throttle.
        song::Addr next = u + kBytesPerUnit;
        g.byte_counter += kBytesPerUnit;
        // Continuation units have bit 31 set. An event with two of them adds 18 to the counter and
        // is still sent once, by the address of its first unit.
        while (next + kBytesPerUnit <= end && (platform::le32(s->ptr(next)) & 0x80000000u)) {
            g.byte_counter += kBytesPerUnit;
            next += kBytesPerUnit;
        }
        if (!(w & 0x80000000u)) SendEventThroughObject(through, 0, 0, s->ptr(u), 0, 0, 0, 0);
        u = next;
    }
    // True even when the list ended at once, so the caller does not send the plain definition as
    // well.
    return true;
}

} // namespace

// The list lies between the fixed part and the cable list. A plain object with its cables at 182
// yields offsets 170 to 182, two units. A vector object with the same cable offset has no room and
// yields false, leaving both outputs untouched.
bool EnvObjectEventRange(int32_t n, song::Addr* begin, song::Addr* end) {
    song::SongArena* s = S();
    const uint8_t* o = env_object(n);
    if (!o || !begin || !end) return false;
    const int32_t cables = int16_t(platform::le16(o + environment::envobj::kCableOffset));
    const int32_t size = int16_t(platform::le16(o));
    const uint32_t from =
        (o[kDefStyle] == kStyleVector && cables >= int32_t(kVectorFixedPart)) ? kVectorFixedPart : kFixedPart;
    const int32_t to = std::clamp<int32_t>(cables, 0, size);
    const song::Addr a = song::EnvObjectByNumber(n);
    if (to < int32_t(from + kBytesPerUnit) || !s->contains(a + uint32_t(to) - 1)) return false;
    *begin = a + from;
    *end = a + uint32_t(to);
    return true;
}

SendEventState& SendEvents() {
    static SendEventState s;
    return s;
}

// Puts counters, step and buffer back to their defaults but carries the two installed hooks over,
// as they belong to the surroundings and not to the sending state.
void ResetSendEvents() {
    SendEventState& s = SendEvents();
    auto d = s.drain;
    auto w = s.wait_two_ticks;
    s = SendEventState{};
    s.drain = d;
    s.wait_two_ticks = w;
}

void SendEventThroughObject(int32_t object, int32_t inner, intptr_t source, const uint8_t* event, int status,
                            int data1, int value, int32_t length) {
    SendEventState& g = SendEvents();
    song::SongArena* s = S();
    if (!s) return;
    // A negative object means the last one used. Its inner number then replaces the argument too,
    // so the two stay a pair.
    if (object < 0) {
        if (g.last_object < 0) return;
        object = g.last_object;
        inner = g.last_inner;
    }
    // A given event overrides the separate arguments. Its length starts at 0 and is taken from a
    // continuation unit further down.
    if (event) {
        status = event[0];
        data1 = event[5] & 0x7F;
        value = event[4];
        length = 0;
    }
    if (status >= 0xF0 && event) {
        // SysEx and meta events go as they are: the list is the job's.
        drain();
        // The job gets the caller's own address here, hence the wait after posting as well as
        // before: the list has to stay in place while the job reads it.
        midi::PostMultitaskJob(g.alternate_thru ? kJobThruEventAlternate : kJobThruEvent,
                               reinterpret_cast<intptr_t>(event), object, source, inner, 0);
        drain();
        return;
    }
    const int kind = status & 0xF0;
    if (kind < 0x50) return;
    value = std::max(0, value);
    // From 0x80 up a value wraps to seven bits, so 130 becomes 2. The kinds 0x50 to 0x70 keep a
    // full byte and stop at 255.
    if (kind >= 0x80)
        value &= 127;
    else
        value = std::min(value, 255);
    drain();
    const bool playing = midi::SongByte(s, midi::songhdr::kPlaying) != 0;
    int32_t position = int32_t(song::HeaderU32(s, song::hdr::kSongPosition) +
                               midi::OutputSettings().output_delay_offset.load());
    // Clears the low eight bits, which the status byte will occupy: 0x1234 becomes 0x1200.
    position &= ~(kTick - 1);
    // While stopped the song position stands still, so successive events are placed 0, 256, 512
    // and so on after it to keep them in order.
    if (!playing && g.one_tick_apart) {
        position += g.step;
        g.step += kTick;
    }
    // Bit 31 must be clear as well, or the unit would read as a continuation.
    position &= 0x7fffff00;
    uint8_t* b = g.thru_buffer.data();
    std::memset(b, 0, g.thru_buffer.size());
    put_unit(b, uint32_t(position) | uint8_t(status), uint8_t(value), uint8_t(data1));
    size_t at = 6;
    if (event) {
        // Its first and second continuation units come along.
        for (int i = 1; i <= 2 && at + 6 <= 18; ++i) {
            const uint32_t w = platform::le32(event + 6 * i);
            if (!(w & 0x80000000u)) break; // every continuation word has bit 31
            std::memcpy(b + at, event + 6 * i, 6);
            at += 6;
            // A word of 0xFFFFFF81 holds -256 and gives a length of 256.
            if (i == 1) length = -int32_t(w & 0xffffff00u); // a length unit holds the length negated
        }
    }
    // A note-on with velocity 0 is a note-off in MIDI and needs no ending of its own.
    const bool note_on = kind == 0x90 && value > 0;
    // During playback the note gets a length unit instead of a later note-off. A length of 0
    // becomes -256, while -512 stays. An event that brought continuation units along keeps those.
    if (note_on && playing && length <= 0) {
        if (at == 6) {
            const int32_t l = length < kPreviewLength ? length : kPreviewLength;
            put_unit(b + at, uint32_t(l) | 0x80000000u | 0x81u, 0, 0);
            at += 6;
        }
        platform::put_le32(b + at, kEndWord);
        post(object, source, inner);
        return;
    }
    platform::put_le32(b + at, kEndWord);
    post(object, source, inner);
    // From here on the song is stopped and the note has no positive length, so nothing else would
    // end it.
    if (!note_on || length > 0) return;
    // A preview while stopped: its note-off two ticks later.
    if (g.wait_two_ticks)
        g.wait_two_ticks();
    else
        app::DelayTicks(2);
    drain();
    // The note-off reuses the buffer, which is why the wait comes first. Status and position stay
    // the same and the velocity is 0.
    std::memset(b, 0, g.thru_buffer.size());
    put_unit(b, uint32_t(position) | uint8_t(status), 0, uint8_t(data1));
    platform::put_le32(b + 6, kEndWord);
    post(object, source, inner);
}

// Restarts the byte count, so that ThrottleSysExOutput afterwards reckons with this call alone. A
// negative target sends through the object itself. The second value has an effect only for a
// vector object.
void SendSequenceEventThroughObject(int32_t object, int32_t target, int value, int second) {
    SendEventState& g = SendEvents();
    g.byte_counter = 0;
    uint8_t* o = env_object(object);
    if (!o) return;
    const int32_t through = target >= 0 ? target : object;
    int mode = o[kDefMode];
    // Modes 2 and 3 send as mode 0 here.
    if (mode == 2 || mode == 3) mode = 0;
    const int32_t cables = int16_t(platform::le16(o + environment::envobj::kCableOffset));
    const bool vector = o[kDefStyle] == kStyleVector && cables > 0 && cables <= kSecondDefinitionLimit;
    if (!vector) {
        // A SysEx definition without a stored list falls through to the ordinary send.
        if (o[kDefStatus] == 0xF0 && send_stored_sysex(object, through)) return;
        send_definition(through, o[kDefStatus], o[kDefData], value, mode);
        return;
    }
    const uint8_t s1 = o[kDefStatus], d1 = o[kDefData], s2 = o[kDef2Status], d2 = o[kDef2Data];
    if (s1 != s2 || d1 != d2) {
        send_definition(through, s1, d1, value, mode);
        send_definition(through, s2, d2, second, mode);
        return;
    }
    // One definition for both axes: the four corners on four consecutive statuses.
    const int v = std::clamp(value, 0, 127), w = std::clamp(second, 0, 127);
    // The value splits between two pairs and the second divides each pair: 127 and 0 give 127, 0,
    // 0, 0. Division truncates, so 64 and 64 give 31, 32, 31, 31, which add up to 125 and not 127.
    const int corners[4] = {v * (127 - w) / 127, v * w / 127, (127 - v) * (127 - w) / 127,
                            (127 - v) * w / 127};
    for (int i = 0; i < 4; ++i)
        send_definition(through, uint8_t(s1 + i), d1, corners[i], mode);
    // Looked up anew, because the pointer from before the sends need not hold after them.
    if (uint8_t* again = env_object(object)) {
        again[kLastValue] = uint8_t(v);
        again[kLastSecond] = uint8_t(w);
    }
}

// Call it after a send. It first waits out the deadline set by the previous call, for about 500 ms
// at most, then sets the next one from the bytes counted: 60 bytes reserve 300 ms. The signed
// difference keeps the comparison right when the tick count wraps.
void ThrottleSysExOutput() {
    SendEventState& g = SendEvents();
    const uint32_t start = platform::TickCount();
    while (S() && int32_t(platform::TickCount() - g.deadline_ms) < 0 &&
           platform::TicksSince(start, platform::TickCount()) < kThrottleLimitMs)
        app::DelayTicks(1);
    g.deadline_ms = platform::TickCount() + uint32_t(kMsPerByte * g.byte_counter);
    g.byte_counter = 0;
}

} // namespace mizar::editors
