/*
 * Runs events through environment objects: a processor gets the event's six-byte units and the
 * object's bytes in the song arena, changes or notes the event, and passes it on to a port or
 * cables. A guard bit in the object stops an event that comes back through a cable loop. The
 * instrument also keeps bank, program and mixer values in its own bytes and raises flag bits for
 * them. Object lookup, random numbers and ramp interpolation are shared with other parts of the
 * engine, and objects are found again by number whenever work is put off to a later position.
 */
#include "midiengine/object_processors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine_state.h"
#include "environment/automation.h"
#include "midiengine/automation_capture.h"
#include "midiengine/engine_clock.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/model_state.h"

namespace mizar::midi {

using detail::Engine;

namespace {

// Byte 0 is the status, bytes 1 to 3 the position, byte 4 the value and byte 5 the key or
// controller number. The top bit of byte 3 marks a unit that continues the event before it.
constexpr size_t kUnit = 6;
constexpr uint32_t kObjSize = 0, kObjType = 81, kObjCables = 98;

// Instrument fields.
constexpr uint32_t kInstVelocityOffset = 144, kInstTranspose = 145, kInstKeyLow = 150, kInstKeyHigh = 151,
                   kInstProgram = 154, kInstVelLow = 156, kInstVelHigh = 157;
constexpr uint32_t kTailBankMsb = 172, kTailBankLsb = 173, kTailLastStatus = 174, kTailValues = 176,
                   kTailFlags = 206;
// The flags word takes bytes 206 to 209, so an object must measure at least 210 bytes before any
// tail field may be touched.
constexpr int32_t kInstrumentWithTail = 210;
// One controller number for each of seven mixer slots. The slot also indexes the tail's values and
// gives the bit set in its flags.
constexpr uint32_t kSongMixerControllers = 352;

uint32_t g_seed = 1;
RampCurve g_curve = nullptr;

// The event as a processor forwards it: its first unit, its length unit when it has one, an end.
struct EventCopy {
    uint8_t units[3 * kUnit];
    bool has_length = false;
    // Always reads the word behind the first unit, so even a lone event must be followed by an end
    // unit.
    explicit EventCopy(const uint8_t* event) {
        std::memcpy(units, event, kUnit);
        uint32_t next = platform::le32(event + kUnit);
        has_length = song::IsContinuationWord(next) && !(event[3] & 0x80);
        size_t used = kUnit;
        if (has_length) {
            std::memcpy(units + kUnit, event + kUnit, kUnit);
            used = 2 * kUnit;
        }
        static constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
        std::memcpy(units + used, kEnd, kUnit);
    }
    uint8_t& status() { return units[0]; }
    uint8_t& value() { return units[4]; }
    uint8_t& key() { return units[5]; }
    // The length is stored negated above the low byte: 0xffffc480 masks to 0xffffc400, which is
    // -15360, and gives 15360.
    int32_t length() const { return has_length ? -int32_t(platform::le32(units + kUnit) & 0xffffff00u) : 0; }
};

bool continuation(const uint8_t* event) {
    return (event[3] & 0x80) != 0;
}

// During playback the feed stamps this with the position of the event being played, which may lie
// ahead of the song clock.
int32_t now() {
    return OutputSettings().current_play_position.load();
}

void set_channel(EventCopy& e, int8_t channel) {
    // A negative channel keeps the event's own, and system statuses from 0xF0 up carry none to
    // replace. Channel 3 turns 0x95 into 0x93.
    if (channel >= 0 && e.status() >= 0x80 && e.status() < 0xF0)
        e.status() = uint8_t((e.status() & 0xF0) | (channel & 15));
}

void set_flags32(uint8_t* p, uint32_t bits) {
    platform::put_le32(p, platform::le32(p) | bits);
}

song::SongArena* song_() {
    return detail::EngineSong();
}

void store_mixer_value(uint8_t* object, int slot, int16_t value) {
    uint8_t* p = object + kTailValues + 2 * slot;
    // An unchanged value leaves the flag alone, so the bit is raised only by a real change.
    if (platform::le16s(p) == value) return;
    platform::put_le16(p, uint16_t(value));
    set_flags32(object + kTailFlags, 1u << slot);
}

// Job of the position-stamped queue: the instrument's mixer slot (unit byte 1) takes the value.
int mixer_value_job(const uint8_t* unit, int32_t number, int32_t) {
    // The job runs later than it was queued, so the object is looked up again and its type and
    // size are checked before the tail is written.
    uint8_t* object = EngineObjectNumber(number);
    if (!object || (object[kObjType] & 31) != 0 || platform::le16s(object + kObjSize) < kInstrumentWithTail)
        return 0;
    int slot = unit[1];
    if (slot < 7) store_mixer_value(object, slot, int16_t((unit[4] & 0x7f) << 8));
    return 0;
}

} // namespace

// ---- Shared routines ---------------------------------------------------------------------------

uint8_t* EngineObjectNumber(int32_t number) {
    song::SongArena* s = song_();
    if (!s || number <= 0) return nullptr;
    // The mask drops the two low bits, as object numbers go in steps of four: 18 finds object 16.
    song::Addr a = song::SongTableLookupInSong(s, song::kTableEnvironment, number & 0x7ffc);
    if (!a || !s->contains(a + kObjPortField + 1)) return nullptr;
    return s->ptr(a);
}

int32_t CurrentDestination() {
    return Engine().routing.current_object;
}
void SetCurrentDestination(int32_t number) {
    Engine().routing.current_object = number;
}

int ObjectCableCount(const uint8_t* object) {
    int32_t size = platform::le16s(object + kObjSize);
    int32_t offset = platform::le16s(object + kObjCables);
    // Cables fill the object from this offset to its end, four bytes each: size 226 with offset
    // 210 gives 4.
    if (offset < 143 || size < offset) return 0;
    return (size - offset) / 4;
}

int32_t ObjectCableDestination(const uint8_t* object, int cable) {
    // -1 means there is no such cable, as distinct from a stored destination of 0, which the
    // channel splitter treats as unconnected.
    if (cable < 0 || cable >= ObjectCableCount(object)) return -1;
    return platform::le16s(object + platform::le16s(object + kObjCables) + 4 * cable);
}

bool ForwardGuarded(const uint8_t* event, uint8_t* object, int cable) {
    if (object[kObjFlags] & kObjGuard) return false;
    // The bit lives in the object and is held for the length of the send. An event that loops back
    // here meanwhile is refused with false, which ends the recursion.
    object[kObjFlags] |= kObjGuard;
    SendFromObject(event, object, cable, 0);
    object[kObjFlags] &= uint8_t(~kObjGuard);
    return true;
}

void SendToObjectPort(const uint8_t* event, uint8_t* object) {
    int port = object[kObjPortField] & 0x7f;
    if (port == 0) return;
    // The relay's port field is only set for the length of the send.
    uint8_t* relay = Engine().routing.default_port_object.data();
    relay[kObjType] = 1;
    relay[kObjPortField] = uint8_t(port);
    InterfaceProcess(event, relay);
    relay[kObjPortField] = 0;
}

void SendToPortAndCables(const uint8_t* event, uint8_t* object) {
    // Tested before the port send as well, otherwise an event coming back through a loop would
    // leave the port a second time.
    if (object[kObjFlags] & kObjGuard) return;
    SendToObjectPort(event, object);
    ForwardGuarded(event, object, -1);
}

uint32_t EngineRandomNext() {
    g_seed = (g_seed * 16807u) & 0x7fffffffu;
    return (g_seed & 0xffff) == 0x8000 ? 0 : g_seed;
}
int EngineRandomUpTo(int n) {
    // The result runs from 0 to n inclusive, but only the top draw, 32767, reaches n. The product
    // fits 32 bits for n up to 131076.
    return int((EngineRandomNext() & 0x7fff) * uint32_t(std::max(n, 0)) / 32767u);
}
void SetEngineRandomSeed(uint32_t seed) {
    // A seed of 0 stays 0 through every step, so a varying sequence needs another value.
    g_seed = seed;
}

void SetRampCurve(RampCurve curve) {
    g_curve = curve;
}

int32_t InterpolateAtPosition(SongPosition position, int32_t start, int32_t length, int32_t start_value,
                              int32_t delta, int32_t minimum, int32_t maximum, int curve) {
    // A flat or empty ramp returns its start value as it is, without applying the limits.
    if (length <= 0 || delta == 0) return start_value;
    int64_t x = int64_t(position & 0x7fffff00) - start;
    int64_t v;
    if (curve == 0) {
        // With length 1024 and delta 100, a position 256 past the start adds 25. Positions outside
        // the ramp extrapolate, so only the limits below hold them.
        v = start_value + x * delta / length;
    } else if (RampCurve g = g_curve) {
        // The audio files' pencil curve, in ticks; bit 0 picks the shape, the rest is the bend.
        v = start_value + int64_t(g(double(delta), double(x) / 256.0, double(length) / 256.0,
                                    double(curve >> 1), curve & 1));
    } else {
        // Without it, the same family of bends: towards the start or the end.
        double t = std::clamp(double(x) / double(length), 0.0, 1.0);
        // Curve 128 gives exponent 2, so halfway through the ramp 0.25 of the delta is reached.
        // Curve 129 has the same bend with bit 0 set and reaches 0.75.
        double bend = double(curve >> 1) / 64.0 + 1.0;
        double shaped = (curve & 1) ? 1.0 - std::pow(1.0 - t, bend) : std::pow(t, bend);
        v = start_value + int64_t(double(delta) * shaped);
    }
    v = std::min<int64_t>(v, maximum);
    // Applied last, so the minimum wins if the two limits cross.
    v = std::max<int64_t>(v, minimum);
    return int32_t(v);
}

namespace {
// True when the instrument carries a non-empty list of custom bank messages.
bool custom_banks(const uint8_t* object) {
    if (!(object[kObjFlags] & kObjStoredList)) return false;
    // The list lies between the tail and the cables, so it needs room for at least one unit there:
    // an end of 216 or more.
    int32_t end = std::min<int32_t>(platform::le16s(object + kObjCables), platform::le16s(object + kObjSize));
    return end >= int32_t(kInstrumentWithTail + kUnit) &&
           !song::IsEndWord(platform::le32(object + kInstrumentWithTail));
}
} // namespace

// ---- Instrument --------------------------------------------------------------------------------

void InstrumentObjectProcess(const uint8_t* event, uint8_t* object) {
    // Continuation units and system messages have no channel, key or controller to adapt, so they
    // pass through unchanged.
    if (continuation(event) || event[0] >= 0xF0) {
        SendToPortAndCables(event, object);
        return;
    }
    EventCopy e(event);
    int32_t size = platform::le16s(object + kObjSize);
    bool tail = size >= kInstrumentWithTail;
    uint8_t st = e.status() & 0xF0;
    // Moves played in (not played back) are track automation's while the object writes it.
    if (st == 0xB0 && !PlaybackNodeActive() && !AutomationCapturedByFeed()) {
        const int mode = object[environment::kAutomationModeByte];
        if (mode >= environment::kAutomationTouch && mode <= environment::kAutomationWrite) {
            song::SongArena* s = song_();
            const int32_t at = s ? SongWord(s, songhdr::kSongPosition) : 0;
            if (AutomationCaptureEvent(e.units, false, EngineObjectNumberOf(object), mode, at)) return;
        }
    }
    if (tail) {
        // Stored with the incoming channel and ahead of the range checks, so a note rejected below
        // still leaves its status here.
        object[kTailLastStatus] = e.status();
        set_flags32(object + kTailFlags, 0x800);
    }
    if (st >= 0x80 && st <= 0xA0) {
        int key = e.key() & 0x7f;
        // The range applies to the key as played, before transposition.
        if (key < int8_t(object[kInstKeyLow]) || key > int8_t(object[kInstKeyHigh])) return;
        int v = e.value() & 0x7f;
        // Only real note-ons meet the velocity limits. Releases, including note-ons with velocity
        // 0, pass so that sounding notes can end.
        if (st == 0x90 && v != 0) {
            if (v < int8_t(object[kInstVelLow]) || v > int8_t(object[kInstVelHigh])) return;
            // The floor of 1 matters because velocity 0 would turn the note into a release: 10
            // with an offset of -20 becomes 1.
            v = std::clamp(v + int8_t(object[kInstVelocityOffset]), 1, 127);
            e.value() = uint8_t((e.value() & 0x80) | v);
        }
        // Keys past either end fold back by octaves: 120 raised by 12 gives 132 and comes out as
        // 120.
        e.key() = uint8_t(TransposeKey(key, int8_t(object[kInstTranspose])));
    } else if (st == 0xB0) {
        int number = e.key() & 0x7f;
        // Custom bank messages take the place of both bank controllers.
        if ((number == 0 || number == 32) && custom_banks(object)) {
            // Controller 0 is swallowed without effect. Controller 32 sends the messages, and as
            // this path returns early it has to set the channel itself.
            if (number == 32) {
                set_channel(e, int8_t(object[kObjChannelField]));
                SendCustomBankMessages(e.units, object, e.value() & 0x7f);
            }
            return;
        }
        if (tail && (number == 0 || number == 32)) {
            object[number == 0 ? kTailBankMsb : kTailBankLsb] = e.value() & 0x7f;
            set_flags32(object + kTailFlags, 0x200);
        } else if (tail) {
            song::SongArena* s = song_();
            for (int i = 0; s && i < 7; ++i) {
                if (s->data()[kSongMixerControllers + i] != number) continue;
                // Leaving the loop skips only the stored mixer value. The controller is still sent
                // on at the end.
                if (IsAutomationCapture(object, e.units)) break;
                int16_t value = int16_t((e.value() & 0x7f) << 8);
                if (platform::le16s(object + kTailValues + 2 * i) == value) break;
                // The track mixer sees the value when playback reaches the event, not at look-ahead:
                // it goes through the object queue, or is stored at once when that cannot take it.
                uint8_t job[2 * kUnit] = {0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0};
                std::memcpy(job, e.units, kUnit);
                // Byte 1 held the low part of the position. In the job's copy it carries the slot,
                // which mixer_value_job reads back.
                job[1] = uint8_t(i);
                if (!ScheduleObjectEvent(mixer_value_job, job, EngineObjectNumberOf(object), 0))
                    store_mixer_value(object, i, value);
                break;
            }
        }
    } else if (st == 0xC0) {
        object[kInstProgram] = uint8_t((object[kInstProgram] & 0x80) | (e.value() & 0x7f));
        if (tail) set_flags32(object + kTailFlags, 0x100);
    }
    set_channel(e, int8_t(object[kObjChannelField]));
    SendToPortAndCables(e.units, object);
}

// ---- Routing objects ---------------------------------------------------------------------------

void ChannelSplitterProcess(const uint8_t* event, uint8_t* object) {
    int cables = ObjectCableCount(object);
    if (cables == 0) return;
    // Channel nibble 2 goes to cable 3. Cable 0 takes the channels whose own cable is absent or
    // unconnected.
    int cable = (event[0] & 15) + 1;
    if (cable >= cables || ObjectCableDestination(object, cable) == 0) cable = 0;
    SendFromObject(event, object, cable, 0);
}

void KeyboardProcess(const uint8_t* event, uint8_t* object);

namespace {
constexpr uint32_t kKeyboardIndex = 180, kKeyboardRing = 184;
constexpr int kKeyboardRingSize = 100;
constexpr uint32_t kMonitorIndex = 160, kMonitorRedraw = 161, kMonitorRing = 162;
constexpr int kMonitorRingSize = 32;

// A damaged index restarts the ring rather than writing past it.
int next_index(int index, int size) {
    return (index < 0 || index >= size - 1) ? 0 : index + 1;
}

// The GUI reads the ring while the engine writes it: the entry goes first, then the index with
// release order, so that a reader who sees the index sees the entry.
void keyboard_note(uint8_t* object, uint8_t key) {
    std::atomic_ref<uint16_t> index(*reinterpret_cast<uint16_t*>(object + kKeyboardIndex));
    // The stored index names the newest entry, not the next free one, so it advances before the
    // write.
    const int i = next_index(int16_t(index.load(std::memory_order_relaxed)), kKeyboardRingSize);
    std::atomic_ref<uint8_t>(object[kKeyboardRing + uint32_t(i)]).store(key, std::memory_order_relaxed);
    index.store(uint16_t(i), std::memory_order_release);
}

void keyboard_release(uint8_t* event, intptr_t number) {
    // By the time the release is due the number may belong to another object, so the type is
    // checked before the ring is written.
    uint8_t* object = EngineObjectNumber(int32_t(number));
    if (object && (object[kObjType] & 31) == 7) keyboard_note(object, event[5] & 0x7f);
}
} // namespace

void KeyboardProcess(const uint8_t* event, uint8_t* object) {
    uint8_t st = event[0] & 0xF0;
    if (!continuation(event) && (st == 0x80 || st == 0x90)) {
        bool on = st == 0x90 && (event[4] & 0x7f) != 0;
        // The top bit tells pressed from released: key 60 is entered as 188 when it goes down and
        // as 60 when it comes up.
        keyboard_note(object, uint8_t((event[5] & 0x7f) | (on ? 0x80 : 0)));
        EventCopy e(event);
        // A note that carries its length gets its release entry from a node at its end. The node
        // finds this object through the current destination, so that must be set before the call.
        if (on && e.length() > 0)
            ScheduleEventNode(keyboard_release, now() + e.length(), event, CurrentDestination(),
                              kNodeRoutine);
    }
    SendFromObject(event, object, -1, 0);
}

void MonitorProcess(const uint8_t* event, uint8_t* object) {
    // An event returning through a loop is neither listed again nor forwarded.
    if (object[kObjFlags] & kObjGuard) return;
    int i = next_index(int8_t(object[kMonitorIndex]), kMonitorRingSize);
    object[kMonitorIndex] = uint8_t(i);
    // Only the first unit is kept, so a note's length does not reach the ring.
    std::memcpy(object + kMonitorRing + kUnit * uint32_t(i), event, kUnit);
    object[kMonitorRedraw] |= 0x04;
    ForwardGuarded(event, object, -1);
}

} // namespace mizar::midi
