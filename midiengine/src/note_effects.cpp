// Delay Line, Voice Limiter and Chord Memorizer: processors that change notes in time or number.
#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/events.h"

namespace mizar::midi {

namespace {

constexpr size_t kUnit = 6;
constexpr uint32_t kObjType = 81;

bool continuation(const uint8_t* event) {
    return (event[3] & 0x80) != 0;
}
// Reads the unit behind the event, so an event handed in here must be followed by a length unit or
// an end unit.
bool has_length(const uint8_t* event) {
    return song::IsContinuationWord(platform::le32(event + kUnit));
}
// The length is stored negated in the upper 24 bits: 0xfffffe00 gives 512. The low byte is masked
// off, and an event without a length unit gives 0.
int32_t length_of(const uint8_t* event) {
    return has_length(event) ? -int32_t(platform::le32(event + kUnit) & 0xffffff00u) : 0;
}
int32_t now() {
    return OutputSettings().current_play_position.load();
}
// The event with its length unit and an end unit, as the processors forward it.
size_t copy_event(const uint8_t* event, uint8_t (&out)[3 * kUnit]) {
    // The end unit starts at n, which is 6 without a length and 12 with one; hence the room for
    // three units.
    size_t n = has_length(event) ? 2 * kUnit : kUnit;
    std::memcpy(out, event, n);
    static constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    std::memcpy(out + n, kEnd, kUnit);
    return n;
}

// ---- Delay Line --------------------------------------------------------------------------------
constexpr uint32_t kDelayThru = 142, kDelayBusy = 143, kDelayRepeats = 145, kDelayTime = 148, kDelayTrp = 152,
                   kDelayVel = 153;

// Runs when a scheduled repeat falls due. The target is looked up by number, so a repeat whose
// object is gone is dropped. Routing starts afresh with the full budget, and the current
// destination is put back afterwards.
void delayed_repeat(uint8_t* event, intptr_t number) {
    uint8_t* target = EngineObjectNumber(int32_t(number));
    if (!target) return;
    SetRoutingBudget(kRoutingBudget);
    int32_t saved = CurrentDestination();
    SetCurrentDestination(int32_t(number));
    DispatchToObjectProcessor(event, target);
    SetCurrentDestination(saved);
}

// ---- Voice Limiter -----------------------------------------------------------------------------
constexpr uint32_t kVlPriority = 143, kVlVoices = 144, kVlMinVelocity = 145, kVlSounding = 147, kVlRing = 150,
                   kVlWrite = 182, kVlRead = 184, kVlHeld = 186, kVlResetMarker = 146;
// The 32 key bytes fill offsets 150 to 181, right up to the write index at 182, so this size is
// tied to the object's layout.
constexpr int kVlRingSize = 32;
// The name tells which notes are kept: kTop gives up the lowest key first, kBottom the highest,
// and kLast the oldest in the ring.
enum { kLast = 0, kTop = 1, kBottom = 2 };

int ring_index(const uint8_t* object, uint32_t field) {
    int i = platform::le16s(object + field);
    return (i < 0 || i >= kVlRingSize) ? 0 : i; // a damaged index restarts the ring
}

// Keeps the ring's held keys in their order, from the read index on.
void compact_ring(uint8_t* object) {
    // Works in place, as out does not run ahead of i. With 60, 64, 67 from index 0 and 64 no
    // longer held, the ring becomes 60, 67 and write drops from 3 to 2.
    int read = ring_index(object, kVlRead), write = ring_index(object, kVlWrite);
    int out = read;
    for (int i = read; i != write; i = (i + 1) % kVlRingSize) {
        uint8_t key = object[kVlRing + uint32_t(i)] & 0x7f;
        if (object[kVlHeld + key] == 0) continue;
        object[kVlRing + uint32_t(out)] = key;
        out = (out + 1) % kVlRingSize;
    }
    platform::put_le16(object + kVlWrite, uint16_t(out));
}

// Sends a note-on with velocity 0 for the key, with the position and channel of the event that
// needs the voice. It clears the held entry but leaves the voice count and the ring to the caller.
void release_key(uint8_t* object, const uint8_t* event, int key) {
    uint8_t off[3 * kUnit];
    copy_event(event, off);
    std::memcpy(off + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
    off[0] = uint8_t(0x90 | (event[0] & 15));
    off[4] = 0;
    off[5] = uint8_t(key);
    object[kVlHeld + uint32_t(key)] = 0;
    SendFromObject(off, object, -1, 0);
}

// The key whose voice goes next, or -1.
int victim(uint8_t* object, int priority) {
    if (priority == kTop) {
        // Keys are tested in groups of four, and the first group with a held key is then searched
        // one by one.
        for (int k = 0; k < 128; k += 4) {
            if (!(object[kVlHeld + k] | object[kVlHeld + k + 1] | object[kVlHeld + k + 2] | object[kVlHeld + k + 3]))
                continue;
            for (int j = k; j < k + 4; ++j)
                if (object[kVlHeld + uint32_t(j)]) return j;
        }
        return -1;
    }
    if (priority == kBottom) {
        for (int k = 127; k >= 0; --k)
            if (object[kVlHeld + uint32_t(k)]) return k;
        return -1;
    }
    int read = ring_index(object, kVlRead), write = ring_index(object, kVlWrite);
    for (int i = read; i != write; i = (i + 1) % kVlRingSize) {
        int key = object[kVlRing + uint32_t(i)] & 0x7f;
        // Keys released since the last compaction are still in the ring and have to be passed
        // over.
        if (object[kVlHeld + uint32_t(key)]) return key;
    }
    return -1;
}

void voice_end(uint8_t* object, int key) {
    // A key that is already released must not lower the count again.
    if (object[kVlHeld + uint32_t(key)] == 0) return;
    object[kVlHeld + uint32_t(key)] = 0;
    int8_t sounding = int8_t(object[kVlSounding]);
    if (sounding > 0) {
        object[kVlSounding] = uint8_t(sounding - 1);
    } else {
        platform::put_le16(object + kVlRead, 0);
        platform::put_le16(object + kVlWrite, 0);
    }
    if (object[kVlPriority] == kLast) compact_ring(object);
}

void limiter_note_end(uint8_t* event, intptr_t number) {
    uint8_t* object = EngineObjectNumber(int32_t(number));
    // By the time the note ends, the number may belong to another kind of object, so the type is
    // checked before voice data is written. 11 is the type VoiceLimiterProcess is installed for.
    if (!object || (object[kObjType] & 31) != 11) return;
    voice_end(object, event[5] & 0x7f);
    SendFromObject(event, object, -1, 0);
}

// Note-ons with a velocity after this one in its buffer up to its own position: the rest of its chord.
int rest_of_chord(const uint8_t* event) {
    constexpr int kChordScan = 64;
    // Relies on events lying in order of position: the scan stops at the first later one, at an
    // end unit or after 64 units.
    int32_t own = song::WordPosition(platform::le32(event));
    int count = 0;
    const uint8_t* u = event + kUnit;
    for (int i = 0; i < kChordScan; ++i, u += kUnit) {
        uint32_t w = platform::le32(u);
        if (song::IsContinuationWord(w)) continue;
        if (song::IsEndWord(w) || song::WordPosition(w) > own) break;
        if ((u[0] & 0xF0) == 0x90 && (u[4] & 0x7f)) ++count;
    }
    return count;
}

// ---- Chord Memorizer ---------------------------------------------------------------------------
constexpr uint32_t kCmLow = 142, kCmHigh = 143, kCmKey = 144, kCmTrp = 145, kCmSplit = 146, kCmChannel = 147,
                   kCmSlots = 148;
constexpr uint8_t kSlotOfKeySignature[15] = {1, 6, 11, 4, 9, 2, 7, 0, 5, 10, 3, 8, 1, 6, 11};

} // namespace

void DelayLineProcess(const uint8_t* event, uint8_t* object) {
    // The flag breaks a cable loop that leads back here during a send: the returning event is
    // dropped. It is cleared at the end, so the code between must not return early.
    if (object[kDelayBusy]) return;
    object[kDelayBusy] = 1;
    int cables = ObjectCableCount(object);
    if (!continuation(event) && event[0] < 0xF0 && cables > 0) {
        int cable = 0;
        // The original takes the first cable and the repeats go round from the next: with 3 cables
        // and 4 repeats, 0 and then 1, 2, 0, 1.
        if (object[kDelayThru] == 0) SendFromObject(event, object, cable++, 0);
        int repeats = object[kDelayRepeats];
        int32_t delay = platform::le32s(object + kDelayTime);
        if (delay != 0 && repeats != 0) {
            uint8_t copy[3 * kUnit];
            copy_event(event, copy);
            uint8_t st = copy[0] & 0xF0;
            for (int k = 1; k <= repeats; ++k, ++cable) {
                if (cable >= cables) cable = 0;
                if (st >= 0x80 && st <= 0xA0) {
                    // The copy is changed in place, so the transposition is applied again with
                    // each repeat.
                    copy[5] = uint8_t(TransposeKey(copy[5] & 0x7f, int8_t(object[kDelayTrp])));
                    int v = copy[4] & 0x7f;
                    // Velocity steps add up too: 100 with a step of -30 gives 70, 40, 10 and then
                    // 1. The floor of 1 keeps a note-on from turning into a note-off.
                    if (st == 0x90 && v) copy[4] = uint8_t(std::clamp(v + int8_t(object[kDelayVel]), 1, 127));
                }
                int32_t dest = ObjectCableDestination(object, cable);
                // A destination of 0 or less drops this repeat, yet the cable still uses up its
                // turn.
                if (dest > 0)
                    ScheduleEventNode(delayed_repeat, now() + int32_t(k) * delay, copy, dest, kNodeRoutine);
            }
        }
    }
    object[kDelayBusy] = 0;
}

void VoiceLimiterProcess(const uint8_t* event, uint8_t* object) {
    if (TakeProcessorReset(object[kVlResetMarker])) {
        // After a playback reset no note is held any more.
        std::memset(object + kVlHeld, 0, 128);
        object[kVlSounding] = 0;
        platform::put_le16(object + kVlWrite, 0);
        platform::put_le16(object + kVlRead, 0);
    }
    uint8_t st = event[0] & 0xF0;
    if (continuation(event) || (st != 0x80 && st != 0x90)) {
        SendFromObject(event, object, -1, 0);
        return;
    }
    int key = event[5] & 0x7f;
    int v = event[4] & 0x7f;
    if (st == 0x80 || v == 0) {
        if (object[kVlHeld + uint32_t(key)] == 0) return; // its note-on was dropped
        voice_end(object, key);
        SendFromObject(event, object, -1, 0);
        return;
    }
    // A note dropped here leaves no held entry, and that is how its note-off is recognised above.
    if (v < int8_t(object[kVlMinVelocity])) return;
    int voices = object[kVlVoices];
    int priority = object[kVlPriority];
    if (has_length(event)) {
        int rest = rest_of_chord(event);
        // Saves free voices for the later notes of a chord. With 4 voices and 2 sounding, the
        // first of three notes finds 2 <= 2 and is dropped, the second finds 2 <= 1 false and
        // plays, and the third has none behind it and plays.
        if (rest != 0 && voices - int8_t(object[kVlSounding]) <= rest) return;
    }
    while (voices <= int8_t(object[kVlSounding])) {
        int k = victim(object, priority);
        // With no held key left nothing more can be released, so the loop has to end here.
        if (k < 0) {
            if (priority != kLast) object[kVlSounding] = 0;
            break;
        }
        release_key(object, event, k);
        object[kVlSounding] = uint8_t(int8_t(object[kVlSounding]) - 1);
    }
    // Takes out the keys released above before the new one is appended.
    if (priority == kLast) compact_ring(object);
    int32_t length = length_of(event);
    if (length > 0) {
        uint8_t off[3 * kUnit];
        copy_event(event, off);
        std::memcpy(off + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
        off[4] = 0;
        // A note with a length gets its end from a scheduled node. The current destination goes
        // along as the number under which limiter_note_end finds the object again.
        ScheduleEventNode(limiter_note_end, now() + length, off, CurrentDestination(), kNodeRoutine);
    }
    object[kVlSounding] = uint8_t(int8_t(object[kVlSounding]) + 1);
    if (priority == kLast) {
        int write = ring_index(object, kVlWrite);
        object[kVlRing + uint32_t(write)] = uint8_t(key);
        platform::put_le16(object + kVlWrite, uint16_t((write + 1) % kVlRingSize));
    }
    // The velocity is above zero here, so it can double as the held mark.
    object[kVlHeld + uint32_t(key)] = uint8_t(v);
    SendFromObject(event, object, -1, 0);
}

void ChordMemorizerProcess(const uint8_t* event, uint8_t* object) {
    if (continuation(event)) {
        SendFromObject(event, object, -1, 0);
        return;
    }
    uint8_t copy[3 * kUnit];
    copy_event(event, copy);
    int8_t channel = int8_t(object[kCmChannel]);
    // A negative channel setting leaves the event on its own channel.
    if (copy[0] >= 0x80 && copy[0] < 0xF0 && channel >= 0) copy[0] = uint8_t((copy[0] & 0xF0) | (channel & 15));
    uint8_t st = copy[0] & 0xF0;
    int key = copy[5] & 0x7f;
    if ((st != 0x80 && st != 0x90) || key < int8_t(object[kCmLow]) || key > int8_t(object[kCmHigh])) {
        SendFromObject(copy, object, -1, 0);
        return;
    }
    int cables = ObjectCableCount(object);
    if (cables == 0) return;
    // Values from 15 up fall back to entry 7, which shifts by 0.
    int signature = object[kCmKey] < 15 ? object[kCmKey] : 7;
    // For signature 8 the shift is 5, so key 60 gives 65 % 12 = 5. That chord starts at 148 + 14 *
    // 5 = 218, with two bytes of count and twelve offsets.
    int slot = (key + kSlotOfKeySignature[signature]) % 12;
    const uint8_t* chord = object + kCmSlots + 14 * uint32_t(slot);
    int notes = std::min<int>(platform::le16(chord), 12);
    bool split = object[kCmSplit] != 0;
    int cable = 0;
    // Note-offs take the same path as note-ons, so they reach the same notes as long as the chord
    // and its settings have not changed in between.
    for (int i = 0; i < notes; ++i) {
        int note = key + int8_t(chord[2 + i]) + int8_t(object[kCmTrp]);
        // A note outside 0 to 127 is left out and uses no cable.
        if (note < 0 || note > 127) continue;
        copy[5] = uint8_t((copy[5] & 0x80) | note);
        SendFromObject(copy, object, split ? cable : -1, 0);
        // Split mode stays on the last cable once it gets there: five notes on three cables go to
        // 0, 1, 2, 2, 2.
        if (split && cable + 1 < cables) ++cable;
    }
}

// The numbers are object types. Number 11 must agree with the type test in limiter_note_end, or
// scheduled note ends are dropped.
void InstallObjectProcessors() {
    SetObjectProcessor(0, InstrumentObjectProcess);
    SetObjectProcessor(4, ChannelSplitterProcess);
    SetObjectProcessor(7, KeyboardProcess);
    SetObjectProcessor(9, SendToPortAndCables);
    SetObjectProcessor(8, ArpeggioProcess);
    SetObjectProcessor(10, DelayLineProcess);
    SetObjectProcessor(11, VoiceLimiterProcess);
    SetObjectProcessor(12, ChordMemorizerProcess);
    SetObjectProcessor(15, TransformerProcess);
    SetObjectProcessor(6, FaderProcess);
    SetObjectProcessor(18, MultiInstrumentProcess);
    SetObjectProcessor(22, GmMixerProcess);
    SetObjectProcessor(5, MappedInstrumentProcess);
    SetObjectProcessor(20, MappedInstrumentProcess);
    SetObjectProcessor(19, MonitorProcess);
    SetObjectProcessor(24, SendToPortAndCables);
    SetObjectProcessor(13, PhysicalInputProcess);
    SetObjectProcessor(16, InternalProcess);
    SetObjectProcessor(17, AudioObjectProcess);
    SetObjectProcessor(21, WaveplayerProcess);
    SetObjectProcessor(23, AliasProcess);
}

} // namespace mizar::midi
