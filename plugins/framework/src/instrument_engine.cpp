/*
 * Turns queued MIDI-style events into voice starts, releases and controller calls, and renders
 * audio between them. ProcessorProcess splits a long buffer into chunks; ProcessorRender takes the
 * earlier head of two queues, renders up to that event's control-block boundary and applies it.
 * The event queue holds incoming messages, the schedule queue note starts that wait for a stolen
 * voice to fade. The note handlers share the key records, voice slots and pendingStart marks and
 * must keep them in step. Events should be queued in time order, because rendering looks at the
 * head of a queue and not past it.
 */
#include "plugins/framework/instrument_engine.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_object.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr float kDetune16[16] = {1.00028f, 0.99913f, 1.00115f, 0.99942f, 1.00086f, 0.99884f,
                                 1.00057f, 0.99971f, 1.00231f, 0.99798f, 1.00144f, 0.99826f,
                                 1.00202f, 0.99855f, 1.00173f, 0.99769f};

constexpr std::array<float, kEngineMaxVoices> MakeDetune() {
    std::array<float, kEngineMaxVoices> t{};
    for (int i = 0; i < kEngineMaxVoices; ++i)
        t[size_t(i)] = kDetune16[i % 16];
    return t;
}

// A stretched-tuning curve through fixed points, linear between them, in whole cents.
constexpr std::array<float, kEngineKeys> MakeStretch() {
    struct Point {
        int key;
        int cents;
    };
    constexpr Point points[] = {{21, -20}, {34, -7}, {44, -3}, {53, -3},  {64, -1},
                                {68, -1},  {69, 0},  {74, 0},  {100, 13}, {108, 30}};
    // Keys below 21 and above 108 lie outside the points and stay at 0 cents.
    std::array<float, kEngineKeys> t{};
    for (size_t p = 0; p + 1 < std::size(points); ++p) {
        const Point a = points[p], b = points[p + 1];
        for (int k = a.key; k <= b.key; ++k) {
            // Key 87 between (74, 0) and (100, 13) has num = 169 and den = 26, which is 6.5 cents;
            // the rounding below makes it (338 + 26) / 52 = 7.
            const int num = (b.cents - a.cents) * (k - a.key);
            const int den = b.key - a.key;
            // Round half away from zero in integer arithmetic.
            const int step = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
            t[size_t(k)] = float(a.cents + step);
        }
    }
    return t;
}

bool ValidKey(int32_t key) {
    return key >= 0 && key < kEngineKeys;
}

} // namespace

const std::array<float, kEngineMaxVoices> kEngineDetuneFactors = MakeDetune();
const std::array<float, kEngineKeys> kEngineStretchCents = MakeStretch();

// ---- event queue ----

int EngineEventQueue::EventQueuePush(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3,
                                     uint32_t time) noexcept {
    // A filled entry at the write index means the ring is full. Fullness is read from the flag and
    // not from the indices, so all kEngineQueueCapacity entries can be used.
    EngineEventEntry& e = entries_[write_];
    if (e.filled) return kQueueFull;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.data3 = data3;
    e.time = time;
    e.filled = 1;
    write_ = (write_ + 1) % kEngineQueueCapacity;
    return 0;
}

// With remove false this is a peek that leaves the entry in place. On an empty queue it returns 1
// and does not touch out.
int EngineEventQueue::EventQueueTake(EngineEventEntry& out, bool remove) noexcept {
    EngineEventEntry& e = entries_[read_];
    if (!e.filled) return 1;
    out = e;
    if (remove) {
        e.filled = 0;
        read_ = (read_ + 1) % kEngineQueueCapacity;
    }
    return 0;
}

int EngineEventQueue::EventQueuePeekStatus(uint8_t& status) const noexcept {
    const EngineEventEntry& e = entries_[read_];
    if (!e.filled) return 1;
    status = e.status;
    return 0;
}

// The time is stored unsigned and cast back here, so a negative time survives the round trip. An
// empty queue reports kEngineQueueEmptyTime, which ProcessorRender compares like an ordinary time.
int32_t EngineEventQueue::EventQueueNextTime() const noexcept {
    const EngineEventEntry& e = entries_[read_];
    return e.filled ? int32_t(e.time) : kEngineQueueEmptyTime;
}

int EngineEventQueue::EventQueueDrop() noexcept {
    EngineEventEntry& e = entries_[read_];
    if (!e.filled) return 1;
    e.filled = 0;
    read_ = (read_ + 1) % kEngineQueueCapacity;
    return 0;
}

void EngineEventQueue::EventQueueClear() noexcept {
    for (EngineEventEntry& e : entries_)
        EngineEventEntryClear(e);
    write_ = read_ = 0;
}

int EngineEventQueue::Size() const noexcept {
    if (Empty()) return 0;
    const int n = (write_ - read_ + kEngineQueueCapacity) % kEngineQueueCapacity;
    // Equal indices mean empty or full, and empty has already been ruled out.
    return n == 0 ? kEngineQueueCapacity : n;
}

// ---- engine ----

InstrumentEngine::InstrumentEngine(int32_t max_frames) : DspAlgorithm(max_frames) {}
InstrumentEngine::~InstrumentEngine() = default;

// Returns 0 when the event was queued or, if it is a release that found no room, remembered by
// KeepRelease. Other events are then dropped, counted and reported as kQueueFull.
int InstrumentEngine::InstrumentEngineQueueEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune,
                                                 int32_t time, int32_t) noexcept {
    // Releases kept beside a full queue go first, so that nothing queued later overtakes them.
    if (overflowPending_) MoveOverflowIntoQueue();
    if (!overflowPending_ &&
        eventQueue.EventQueuePush(status, data1, data2, uint8_t(detune), uint32_t(time)) == 0)
        return 0;
    if (KeepRelease(status, data1, data2, detune, time)) return 0;
    ++droppedEvents;
    return kQueueFull;
}

// Remembers the events whose loss would leave notes sounding: note-offs, pedal up and all notes
// off. They are kept as counts and flags, so no queue space is needed, but their velocity, detune
// and order among each other are not kept.
bool InstrumentEngine::KeepRelease(uint8_t status, uint8_t data1, uint8_t data2, int8_t,
                                   int32_t time) noexcept {
    const uint8_t kind = status & 0xF0;
    const bool note_off = kind == 0x80 || (kind == 0x90 && data2 == 0);
    if (note_off && ValidKey(data1)) {
        if (overflowNoteOffs_[data1] < 255) ++overflowNoteOffs_[data1];
    } else if (kind == 0xB0 && data1 == 64 && data2 == 0) {
        overflowPedalUp_ = true;
    } else if (kind == 0xB0 && data1 == 123) {
        overflowAllOff_ = true;
    } else {
        return false;
    }
    // All remembered releases share one time, the latest seen, so none of them is applied before
    // its own time.
    if (!overflowPending_ || time > overflowTime_) overflowTime_ = time;
    overflowPending_ = true;
    return true;
}

void InstrumentEngine::MoveOverflowIntoQueue() noexcept {
    const uint32_t t = uint32_t(overflowTime_);
    for (int k = 0; k < kEngineKeys; ++k) {
        while (overflowNoteOffs_[k] > 0) {
            // When the queue refuses an entry, the counts and flags not yet moved stay set and
            // overflowPending_ stays true, so the next call carries on from there. Velocity 64
            // stands in for the lost one and maps to a release value of 0 in
            // InstrumentEngineNoteOff.
            if (eventQueue.EventQueuePush(0x80, uint8_t(k), 64, 0, t) != 0) return;
            --overflowNoteOffs_[k];
        }
    }
    if (overflowPedalUp_) {
        if (eventQueue.EventQueuePush(0xB0, 64, 0, 0, t) != 0) return;
        overflowPedalUp_ = false;
    }
    if (overflowAllOff_) {
        if (eventQueue.EventQueuePush(0xB0, 123, 0, 0, t) != 0) return;
        overflowAllOff_ = false;
    }
    overflowPending_ = false;
}

void InstrumentEngine::ApplyOverflowReleases() noexcept {
    const int32_t t = overflowTime_;
    overflowPending_ = false;
    for (int k = 0; k < kEngineKeys; ++k) {
        for (; overflowNoteOffs_[k] > 0; --overflowNoteOffs_[k])
            InstrumentEngineNoteOff(k, 64, 0, t, false);
    }
    // The pedal comes after the note-offs: keys let go under a held pedal were merely marked
    // above, and SustainPedal now releases them.
    if (overflowPedalUp_) SustainPedal(0, 0, t);
    if (overflowAllOff_) AllNotesOff(0, t);
    overflowPedalUp_ = overflowAllOff_ = false;
}

int InstrumentEngine::InstrumentEngineReset() noexcept {
    InstrumentEngineClear();
    // Runs after the clear, so it starts from empty queues and idle slots.
    EngineResetState();
    return 0;
}

int InstrumentEngine::InstrumentEngineClear() noexcept {
    for (EngineKeyRecord& k : keyRecords)
        k = EngineKeyRecord{};
    // Idle slots carry no key (-1), so a key-0 event never finds them.
    for (EngineVoiceSlot& s : voiceSlots)
        s = EngineVoiceSlot{};
    eventQueue.EventQueueClear();
    scheduleQueue.EventQueueClear();
    std::memset(overflowNoteOffs_, 0, sizeof overflowNoteOffs_);
    overflowPedalUp_ = overflowAllOff_ = overflowPending_ = false;
    if (voiceSet) voiceSet->ResetVoices();
    activeCount = 0;
    std::fill(std::begin(pendingStart), std::end(pendingStart), false);
    sustainDown = false;
    lastScheduledTime = -1;
    if (owner) {
        owner->outputGainB.store(1.0f, std::memory_order_relaxed);
        owner->gainStageActive.store(true, std::memory_order_relaxed);
    }
    return 0;
}

// Rounds to the nearest step: 0.6 with a step count of 4 gives int(2.4 + 0.5) = 2. The
// kStateNoHostNotice bit is set just for the duration of SetStep.
void InstrumentEngine::SetPluginParameterNormalized(int32_t index, float value) noexcept {
    if (!owner) return;
    value = std::clamp(value, 0.0f, 1.0f);
    owner->state_word.fetch_or(kStateNoHostNotice, std::memory_order_acq_rel);
    if (PluginParameter* p = owner->GetParameter(index))
        p->SetStep(int32_t(float(p->StepCount()) * value + 0.5f), 1);
    owner->state_word.fetch_and(~kStateNoHostNotice, std::memory_order_acq_rel);
}

// ---- note handling ----

int32_t InstrumentEngine::PlayablePolyphony() const noexcept {
    int32_t p;
    if (allocationMode == kMonoRetrigger || allocationMode == kMonoLegato) {
        p = 1;
    } else {
        p = polyphony;
        // With 32 voices and 2 per note at most 16 notes fit. That keeps notes in the lower half
        // of the slots and leaves the upper half to their partner voices.
        if (voicesPerNote > 0) p = std::min(p, Voices() / voicesPerNote);
    }
    return std::clamp(p, 1, std::max(Voices(), 1));
}

float InstrumentEngine::PitchOffset(int32_t key, int32_t detune) const noexcept {
    float s = 0.0f;
    if (stretchTable) s = stretchTable[key] * (key < splitKey ? stretchLow : stretchHigh);
    return (float(detune) + s) / 100.0f + pitchOffsetB + pitchOffsetA;
}

float InstrumentEngine::PitchFor(int32_t key, int32_t table_index, float offset) const noexcept {
    const float factor = detuneTable ? detuneTable[std::clamp(table_index, 0, kEngineMaxVoices - 1)] : 1.0f;
    // The factor scales the key number itself, so the spread widens towards high keys: key 60 with
    // factor 1.00115 and amount 1 becomes 60.069. An amount of 0 switches the detuning off.
    return float(key) * (1.0f + (factor - 1.0f) * detuneAmount) + offset;
}

bool InstrumentEngine::AnySlotActive(int32_t below) const noexcept {
    for (int32_t i = 0; i < below; ++i) {
        if (voiceSlots[i].active) return true;
    }
    return false;
}

// A start sets a slot's age to 1 and later starts raise it, so a larger age means an older note.
// Slots at age 0 are left out of the count.
void InstrumentEngine::AgeSlots(int32_t below) noexcept {
    for (int32_t i = 0; i < below; ++i) {
        if (voiceSlots[i].age > 0) ++voiceSlots[i].age;
    }
}

// Returns -1 when pick accepts no slot. On equal ages the lower index wins, because the comparison
// is strict.
template <class Pick> int32_t InstrumentEngine::OldestOf(int32_t below, Pick pick) const noexcept {
    int32_t best = -1;
    for (int32_t i = 0; i < below; ++i) {
        if (!pick(i)) continue;
        if (best < 0 || voiceSlots[i].age > voiceSlots[best].age) best = i;
    }
    return best;
}

// slot is -1 for a fresh note. A start that comes back from the schedule queue passes that entry's
// status byte instead: the voice index in the poly modes, the legato value in the mono modes.
void InstrumentEngine::InstrumentEngineNoteOn(int32_t key, int32_t velocity, int32_t detune, int32_t time,
                                              int32_t slot) noexcept {
    if (!ValidKey(key) || !voiceSet) return;
    const float nv = float(velocity) / 127.0f;
    EngineKeyRecord& rec = keyRecords[key];
    if (slot >= 0 && rec.noteOnCount == 0) {
        // The key went up while its start waited.
        if (slot < kEngineMaxVoices) pendingStart[slot] = false;
        return;
    }
    const int32_t p = PlayablePolyphony();
    int32_t legato = 0;
    // Legato is 2 when some key is already held and 1 when none is. The scan must come before
    // rec.held is set below, or the new key would find itself.
    if (allocationMode == kMonoLegato) {
        legato = 1;
        for (const EngineKeyRecord& k : keyRecords) {
            if (k.held != 0) {
                legato = 2;
                break;
            }
        }
    }
    // A delayed start passes here twice and counts twice. That does no harm, since note-off in the
    // modes that delay sets the count to 0 and does not count down.
    ++rec.noteOnCount;
    rec.velocity = uint8_t(std::clamp(velocity, 0, 255));
    rec.held = 1;
    // Read before the slots change, so FirstKeyDown is called only when no slot was active before
    // this note.
    const bool was_sounding = AnySlotActive(p);
    switch (allocationMode) {
    case kKeyMapped:
        // The key is already counted at this point, and InstrumentEngineNoteOff passes the
        // matching release to KeyOutOfRangeOff.
        if (key < lowKey || key >= lowKey + Voices()) {
            KeyOutOfRangeOn(key, velocity);
            return;
        }
        NoteOnKeyMapped(key, detune, nv);
        break;
    case kMonoRetrigger:
    case kMonoLegato:
        NoteOnMono(key, velocity, detune, time, slot, nv, legato);
        break;
    default:
        NoteOnPoly(key, velocity, detune, time, slot, nv, legato, p);
        break;
    }
    if (!was_sounding) voiceSet->FirstKeyDown(nv);
    voiceSet->NoteOnSeen(nv);
}

// Each key owns the voice at key - lowKey, so there is no voice to search for; the polyphony limit
// is kept by silencing another voice.
void InstrumentEngine::NoteOnKeyMapped(int32_t key, int32_t detune, float nv) noexcept {
    const int32_t v = key - lowKey;
    // Restriking an active voice leaves activeCount alone. At the limit one voice is released and
    // the new one takes over its place in the count, so the count stays the same there too.
    if (!voiceSlots[v].active) {
        if (activeCount < polyphony) {
            ++activeCount;
        } else {
            auto active_up = [this](int32_t i) {
                const EngineVoiceSlot& s = voiceSlots[i];
                return s.active && (s.key < 0 || s.key >= kEngineKeys || keyRecords[s.key].noteOnCount == 0);
            };
            auto active_any = [this](int32_t i) { return voiceSlots[i].active; };
            // With the pedal down, a voice whose key is already up goes first; failing that, the
            // oldest active voice.
            int32_t s = sustainDown ? OldestOf(Voices(), active_up) : -1;
            if (s < 0) s = OldestOf(Voices(), active_any);
            if (s >= 0) {
                voiceSet->ReleaseVoice(s, 0.0f);
                voiceSlots[s].active = false;
            }
        }
    }
    keyRecords[key].voiceMark = v;
    voiceSet->StartVoice(v, float(detune), nv, 0);
    voiceSlots[v] = {key, 1, true};
    AgeSlots(Voices());
}

void InstrumentEngine::NoteOnPoly(int32_t key, int32_t velocity, int32_t detune, int32_t time, int32_t slot,
                                  float nv, int32_t legato, int32_t p) noexcept {
    int32_t v = -1;
    bool stolen = false;
    // A returning delayed start already has its voice, so it skips the search. stolen stays false
    // for it, which means it cannot be delayed a second time.
    if (slot >= 0) {
        v = std::min(slot, kEngineMaxVoices - 1);
        pendingStart[v] = false;
    } else {
        // A slot keeps its key after release in this mode, so a repeated key gets its old voice
        // back, whether it is still held or not.
        if (allocationMode == kPolyRetrigger) {
            for (int32_t i = 0; i < p; ++i) {
                if (voiceSlots[i].key == key) {
                    v = i;
                    legato = 1;
                    break;
                }
            }
        }
        for (int32_t i = 0; v < 0 && i < p; ++i) {
            // A voice with a pending start is promised to another note, even if its fade has
            // finished and it no longer reports busy.
            if (voiceSet->voiceBusy[i] == 0 && !pendingStart[i]) v = i;
        }
        if (v < 0) {
            auto released = [this](int32_t i) { return !voiceSlots[i].active && !pendingStart[i]; };
            auto key_up = [this, key](int32_t i) {
                const int32_t sk = voiceSlots[i].key;
                const bool up = sk == key || (sk >= 0 && sk < kEngineKeys && keyRecords[sk].noteOnCount == 0);
                return up && !pendingStart[i];
            };
            auto not_pending = [this](int32_t i) { return !pendingStart[i]; };
            auto any = [](int32_t) { return true; };
            // Stealing prefers released voices, then keys held by the pedal alone, then the oldest
            // voice without a pending start. The last pick accepts any slot, and p is at least 1,
            // so v is valid afterwards.
            v = OldestOf(p, released);
            if (v < 0 && sustainDown) v = OldestOf(p, key_up);
            if (v < 0) v = OldestOf(p, not_pending);
            if (v < 0) v = OldestOf(p, any);
            stolen = true;
        }
    }
    keyRecords[key].voiceMark = v;
    const float offset = PitchOffset(key, detune);
    bool delayed = false;
    if (voicesPerNote == 0) {
        // A positive result from FadeVoice means the old note needs time to fade, so the new one
        // is scheduled. Otherwise it starts at once.
        if (stolen && voiceSet->FadeVoice(v, fadeBlocks) > 0) {
            delayed = true;
        } else {
            voiceSet->StartVoice(v, PitchFor(key, v, offset), nv, legato);
            voiceSlots[v] = {key, 1, true};
        }
    } else {
        // The second voice of a note is mirrored from the top of the range: with 32 voices, voice
        // 3 is paired with voice 28. ReleaseSlot uses the same formula, so the two must change
        // together.
        const int32_t m = Voices() - 1 - v;
        if (stolen && voiceSet->FadeVoice(v, fadeBlocks) > 0) {
            voiceSet->FadeVoice(m, fadeBlocks);
            delayed = true;
        } else {
            voiceSet->StartVoice(v, PitchFor(key, v, offset), nv, legato);
            voiceSet->StartVoice(m, PitchFor(key, 95 - v, offset), nv, legato);
            voiceSlots[v] = {key, 1, true};
            voiceSlots[m].key = key;
        }
    }
    if (delayed) {
        // With time 100, 4 fade blocks and a control block of 16 the note starts at 164. If the
        // key goes up before that, its count drops to 0 and InstrumentEngineNoteOn discards the
        // start.
        const int32_t start = time + fadeBlocks * controlBlock;
        // The entry's fields are reused: status carries the voice, data1 the key, data2 the
        // velocity and data3 the signed detune. ProcessorRender unpacks them in this order.
        if (scheduleQueue.EventQueuePush(uint8_t(v), uint8_t(key), uint8_t(std::clamp(velocity, 0, 255)),
                                         uint8_t(int8_t(detune)), uint32_t(start)) == 0)
            pendingStart[v] = true;
        else
            ++droppedEvents;
    }
    AgeSlots(p);
}

void InstrumentEngine::NoteOnMono(int32_t key, int32_t velocity, int32_t detune, int32_t time, int32_t slot,
                                  float nv, int32_t legato) noexcept {
    // The schedule entry brought back the legato value decided when the note arrived; the one
    // computed on this second pass is replaced.
    if (slot >= 0) legato = slot;
    const int32_t n = std::min(voicesPerNote == 0 ? 1 : std::max(polyphony, 2), std::max(Voices(), 1));
    // The fade applies to a fresh note that interrupts a sounding voice while no other key is
    // held. A legato value of 2 or a returning start goes straight to StartVoice.
    if (voiceSet->voiceBusy[0] && legato != 2 && slot < 0 && voiceSet->FadeVoice(0, fadeBlocks) > 0) {
        for (int32_t i = 1; i < n; ++i)
            voiceSet->FadeVoice(i, fadeBlocks);
        // Of several notes at one time only the last waits.
        if (lastScheduledTime == time) scheduleQueue.EventQueueClear();
        if (scheduleQueue.EventQueuePush(uint8_t(legato), uint8_t(key), uint8_t(std::clamp(velocity, 0, 255)),
                                         uint8_t(int8_t(detune)),
                                         uint32_t(time + fadeBlocks * controlBlock)) != 0)
            ++droppedEvents;
        lastScheduledTime = time;
    } else {
        const float offset = PitchOffset(key, detune);
        for (int32_t i = 0; i < n; ++i) {
            voiceSet->StartVoice(i, PitchFor(key, i, offset), nv, legato);
            voiceSlots[i] = {key, 1, true};
        }
    }
    // held works as a rank: each note raises it for the keys that are down, so the smallest value
    // belongs to the newest key. Only the newest key carries mark 1, so letting go of an older key
    // leaves the sound alone.
    for (EngineKeyRecord& k : keyRecords) {
        k.voiceMark = -1;
        if (k.noteOnCount > 0) ++k.held;
    }
    keyRecords[key].voiceMark = 1;
}

void InstrumentEngine::ReleaseSlot(int32_t i, float r) noexcept {
    voiceSet->ReleaseVoice(i, r);
    if (voicesPerNote != 0) voiceSet->ReleaseVoice(Voices() - 1 - i, r);
}

void InstrumentEngine::InstrumentEngineNoteOff(int32_t key, int32_t velocity, int32_t detune, int32_t time,
                                               bool release_all) noexcept {
    if (!ValidKey(key) || !voiceSet) return;
    EngineKeyRecord& rec = keyRecords[key];
    const int32_t q = releaseFromNoteOnVelocity ? rec.velocity : velocity;
    // Centres the release speed on velocity 64: 64 gives 0, 127 about 0.99 and 0 about -1.01.
    const float r = (float(q) - 64.0f) / 63.5f;
    // Key-mapped mode counts strikes, so a key struck twice needs two note-offs. The other modes
    // treat the first note-off as the key going up.
    if (allocationMode == kKeyMapped) {
        --rec.noteOnCount;
        if (rec.noteOnCount > 0) return;
        if (rec.noteOnCount < 0) rec.noteOnCount = 0;
    } else {
        rec.noteOnCount = 0;
    }
    // Returning before held is cleared is what marks the key for SustainPedal to release later.
    if (sustainDown) return;
    rec.held = 0;
    const int32_t p = PlayablePolyphony();
    switch (allocationMode) {
    case kKeyMapped: {
        if (key < lowKey || key >= lowKey + Voices()) {
            KeyOutOfRangeOff(key, velocity);
            return;
        }
        const int32_t v = key - lowKey;
        if (voiceSlots[v].active) {
            voiceSet->ReleaseVoice(v, r);
            voiceSlots[v].active = false;
            --activeCount;
        }
        break;
    }
    case kPolyFree: {
        auto carries = [this, key](int32_t i) { return voiceSlots[i].key == key; };
        // A key may sound on several slots here. One note-off ends the oldest of them, while
        // release_all ends them all; clearing the slot's key is what lets the loop move on and
        // finish.
        do {
            const int32_t i = OldestOf(p, carries);
            if (i < 0) break;
            ReleaseSlot(i, r);
            voiceSlots[i].active = false;
            voiceSlots[i].key = -1;
        } while (release_all);
        for (int32_t i = 0; i < p; ++i) {
            if (voiceSlots[i].key == key) {
                rec.voiceMark = i;
                break;
            }
        }
        break;
    }
    case kPolyRetrigger:
        for (int32_t i = 0; i < p; ++i) {
            if (voiceSlots[i].key != key) continue;
            if (voiceSlots[i].active) {
                ReleaseSlot(i, r);
                voiceSlots[i].active = false;
            }
            break;
        }
        break;
    default: {
        // Mark 1 belongs to the key now sounding. Releasing any other key changes the records but
        // not the voices.
        if (rec.voiceMark != 1) break;
        // Finds the most recently struck key that is still down: the smallest held wins.
        int32_t back = -1;
        for (int32_t k = 0; k < kEngineKeys; ++k) {
            if (keyRecords[k].noteOnCount > 0 && (back < 0 || keyRecords[k].held < keyRecords[back].held))
                back = k;
        }
        const int32_t n = std::min(voicesPerNote == 0 ? 1 : std::max(polyphony, 2), std::max(Voices(), 1));
        // Legato goes back to that key without releasing the voices. Its held is still non-zero,
        // so InstrumentEngineNoteOn computes legato 2 and asks for no fade. It is started with the
        // velocity of the key just released.
        if (allocationMode == kMonoLegato && back >= 0) {
            InstrumentEngineNoteOn(back, rec.velocity, detune, time, -1);
            break;
        }
        for (int32_t i = 0; i < n; ++i) {
            voiceSet->ReleaseVoice(i, r);
            voiceSlots[i].active = false;
        }
        if (back >= 0) InstrumentEngineNoteOn(back, rec.velocity, detune, time, -1);
        break;
    }
    }
    if (!AnySlotActive(p)) voiceSet->AllKeysUp();
    voiceSet->NoteOffSeen(r);
}

// Uses voiceSet without a null test. Both callers run only after it has been checked.
void InstrumentEngine::SustainPedal(int32_t value, int32_t detune, int32_t time) noexcept {
    if (passSustain) {
        voiceSet->ControlChange(64, value);
        return;
    }
    if (value > 0) {
        sustainDown = true;
        return;
    }
    // Must be cleared before the loop, because InstrumentEngineNoteOff returns early while the
    // pedal is down and would release nothing.
    sustainDown = false;
    for (int32_t k = 0; k < kEngineKeys; ++k) {
        EngineKeyRecord& rec = keyRecords[k];
        if (rec.noteOnCount == 0) {
            // Mark -1 means the key has no voice of its own, so clearing held is enough; a
            // note-off is needed just for keys that were let go under the pedal.
            if (rec.voiceMark == -1)
                rec.held = 0;
            else if (rec.held != 0)
                InstrumentEngineNoteOff(k, 64, detune, time, true);
        } else if (allocationMode == kPolyFree) {
            int32_t carriers = 0;
            for (int32_t i = 0; i < polyphony && i < kEngineMaxVoices; ++i)
                carriers += voiceSlots[i].key == k;
            // The key is still down, but the pedal kept voices from earlier strikes. With three
            // carriers, two note-offs end the older two. InstrumentEngineNoteOff zeroes the count
            // and held, so both are put back to show the key as pressed.
            if (carriers > 1) {
                const int32_t held = rec.held;
                for (int32_t extra = 1; extra < carriers; ++extra)
                    InstrumentEngineNoteOff(k, 64, detune, time, false);
                rec.noteOnCount = 1;
                rec.held = held;
            }
        }
    }
}

void InstrumentEngine::AllNotesOff(int32_t detune, int32_t time) noexcept {
    // The pedal is let go first: otherwise the note-offs below would only mark the keys held, and
    // with the key records cleared afterwards nothing could release those voices again.
    sustainDown = false;
    // Key-mapped mode visits just the keys that own a voice, so KeyOutOfRangeOff is not called
    // from here.
    int32_t first = 0, last = kEngineKeys - 1;
    if (allocationMode == kKeyMapped) {
        first = std::max(lowKey, 0);
        last = std::min(lowKey + Voices() - 1, kEngineKeys - 1);
    }
    for (int32_t k = first; k <= last; ++k) {
        // A key struck twice in key-mapped mode must be released too.
        if (keyRecords[k].noteOnCount > 1) keyRecords[k].noteOnCount = 1;
        InstrumentEngineNoteOff(k, 64, detune, time, true);
    }
    // Delayed starts are dropped with their marks; later events of the block stay queued.
    scheduleQueue.EventQueueClear();
    std::fill(std::begin(pendingStart), std::end(pendingStart), false);
    for (EngineKeyRecord& k : keyRecords)
        k = EngineKeyRecord{0, 0, 0, 0};
}

void InstrumentEngine::InstrumentEngineTakeEvent() noexcept {
    EngineEventEntry e;
    if (eventQueue.EventQueueTake(e, true) != 0) return;
    uint8_t kind = e.status & 0xF0;
    uint8_t data2 = e.data2;
    const int32_t detune = int8_t(e.data3);
    const int32_t time = int32_t(e.time);
    // A note-on with velocity 0 is a note-off in MIDI; velocity 64 gives it a neutral release
    // value of 0.
    if (kind == 0x90 && data2 == 0) {
        kind = 0x80;
        data2 = 64;
    }
    // Key and controller numbers above 127 have no table entry: such events are refused and counted.
    if ((kind == 0x80 || kind == 0x90 || kind == 0xA0 || kind == 0xB0) && e.data1 > 127) {
        ++droppedEvents;
        return;
    }
    switch (kind) {
    case 0x80:
        InstrumentEngineNoteOff(e.data1, data2, detune, time, false);
        break;
    case 0x90:
        // Sent before the note-on, so the controller value is in place when the voice starts.
        if (velocityAsController && voiceSet) voiceSet->ControlChange(kControllerVelocity, data2);
        InstrumentEngineNoteOn(e.data1, data2, detune, time, -1);
        break;
    case 0xA0:
        if (!voiceSet) break;
        for (int32_t v = 0; v < Voices(); ++v) {
            if (voiceSlots[v].key == e.data1) voiceSet->SetPolyPressure(v, float(data2) / 127.0f);
        }
        break;
    case 0xB0:
        if (!voiceSet) break;
        if (e.data1 == 64)
            SustainPedal(data2, detune, time);
        else if (e.data1 == 123)
            AllNotesOff(detune, time);
        else
            voiceSet->ControlChange(e.data1, data2);
        break;
    case 0xD0:
        if (voiceSet) voiceSet->ControlChange(kControllerChannelPressure, e.data1);
        break;
    case 0xE0: {
        if (!voiceSet) break;
        // Joins the two 7-bit halves into a 14-bit value centred on 8192: data2 = 64 with data1 =
        // 0 gives 0, and the range runs from -1 to just under 1. Down and up bends then use their
        // own semitone ranges.
        const float b = float(int32_t(data2) * 128 + int32_t(e.data1) - 8192) / 8192.0f;
        voiceSet->SetPitchBend(b);
        voiceSet->SetBendSemitones(b < 0.0f ? b * bendRangeDown : b * bendRangeUp);
        break;
    }
    default:
        break;
    }
}

// ---- processing ----

int32_t InstrumentEngine::ProcessorProcess(const ChannelBufferRecord* inputs,
                                           ChannelBufferRecord* outputs) noexcept {
    if (!outputs) return 0;
    const int32_t frames = inputs ? inputs[0].frames : outputs[0].frames;
    outputs[0].frames = frames;
    if (frames <= maxFrames) {
        ProcessorRender(outputChannels, outputs);
        return frames;
    }
    const int32_t n = (frames + maxFrames - 1) / maxFrames;
    int32_t chunk = frames / n;
    // Rounds the chunk up to a multiple of 16 without exceeding maxFrames. For 1000 frames with a
    // maximum of 480, n is 3 and 333 becomes 336, which gives two whole chunks and a rest of 328.
    chunk = std::min(((chunk - 1) & ~15) + 16, maxFrames);
    const int32_t whole = frames / chunk;
    const int32_t rest = frames % chunk;
    const int32_t channels = std::clamp(outputChannels, 1, kEngineMaxOutputs);
    const int32_t stride = outputs[0].stride;
    // Every channel's record moves with the chunk (not only the first two).
    ChannelBufferRecord local[kEngineMaxOutputs];
    for (int32_t c = 0; c < channels; ++c) {
        local[c] = outputs[c];
        local[c].frames = chunk;
    }
    for (int32_t k = 0; k < whole; ++k) {
        for (int32_t c = 0; c < channels; ++c)
            local[c].samples = outputs[c].samples + std::ptrdiff_t(k) * chunk * stride;
        ProcessorRender(outputChannels, local);
        // Event times are absolute, so the position must advance before the next chunk is
        // rendered, or its events would land in the wrong place.
        blockPosition += chunk;
    }
    if (rest > 0) {
        for (int32_t c = 0; c < channels; ++c) {
            local[c].samples = outputs[c].samples + std::ptrdiff_t(whole) * chunk * stride;
            local[c].frames = rest;
        }
        ProcessorRender(outputChannels, local);
    }
    return frames;
}

void InstrumentEngine::RenderPiece(int32_t channels, int32_t cursor, int32_t stop) noexcept {
    float* working[kEngineMaxOutputs] = {};
    for (int32_t c = 0; c < channels; ++c)
        working[c] = outputPointers[c] + cursor;
    // Must be set before RenderVoices, because DSP objects such as ControlledAmplifier take their
    // loop length from the engine's pieceFrames.
    pieceFrames = stop - cursor;
    piecePosition = blockPosition + cursor;
    framesRendered += pieceFrames;
    piecesRendered += 1;
    voiceSet->RenderVoices(channels, working);
}

void InstrumentEngine::ProcessorRender(int32_t channels, ChannelBufferRecord* outputs) noexcept {
    if (!outputs || !voiceSet) return;
    const int32_t frames = outputs[0].frames;
    if (frames > maxFrames || frames < 0) return;
    channels = std::clamp(channels, 0, kEngineMaxOutputs);
    for (int32_t c = 0; c < channels; ++c) {
        outputPointers[c] = outputs[c].samples;
        if (outputPointers[c])
            std::memset(outputPointers[c], 0, sizeof(float) * size_t(frames));
        else
            outputPointers[c] = DspScratchBuffer();
    }
    EngineBeginBlock(frames, blockPosition);
    const int64_t block = controlBlock > 0 ? controlBlock : 1;
    int32_t cursor = 0;
    for (;;) {
        // Remembered releases wait until the event queue has drained, since they arrived after
        // what was already in it.
        const bool overflow_next = eventQueue.Empty() && overflowPending_;
        const int32_t te = overflow_next ? overflowTime_ : eventQueue.EventQueueNextTime();
        const int32_t ts = scheduleQueue.EventQueueNextTime();
        // On equal times the event queue goes first, so a note-off at the very moment of a delayed
        // start still cancels it.
        const bool from_schedule = ts < te;
        const int32_t t = from_schedule ? ts : te;
        if (t == kEngineQueueEmptyTime && !overflow_next) break;
        // The event takes effect at the first control-block boundary at or after its time.
        const int64_t offset = int64_t(t) - blockPosition;
        // With a block of 16, an offset of 20 gives m = 16 and a stop at 32, while an offset of 32
        // stops at 32 exactly.
        const int64_t m = (offset / block) * block;
        int64_t stop = m >= offset ? m : m + block;
        // The event stays queued for a later call, and the rest of the block is rendered below.
        if (stop >= frames) break;
        // A late event has a stop before the cursor. It is applied at the cursor, since the frames
        // before it are already rendered.
        stop = std::max<int64_t>(stop, cursor);
        if (stop > cursor) RenderPiece(channels, cursor, int32_t(stop));
        cursor = int32_t(stop);
        if (from_schedule) {
            EngineEventEntry e;
            scheduleQueue.EventQueueTake(e, true);
            InstrumentEngineNoteOn(e.data1, e.data2, int8_t(e.data3), int32_t(e.time), e.status);
        } else if (!eventQueue.Empty()) {
            InstrumentEngineTakeEvent();
        } else {
            ApplyOverflowReleases();
        }
    }
    if (frames > cursor) RenderPiece(channels, cursor, frames);
    EngineEndBlock(outputs);
}

} // namespace mizar::plugins
