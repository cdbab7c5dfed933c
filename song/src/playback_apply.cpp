// Normalizing launches: what a launch adds to the events it plays goes into those events.
#include "song/playback_apply.h"

#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"
#include "app/platform/alert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::song {

using namespace detail;

// Step 6 returns v as it is and 64 comes out as 64 at every step; lower steps pull the velocity
// toward 64, higher ones push it away. For v = 100, step 2 gives 100 - 18 = 82, step 10 gives 100
// + 18 = 118 and step 12 gives 136. The result can leave the MIDI range, so the caller adds its
// offset first and clamps afterwards.
int DynamicsVelocity(int v, int step) {
    step &= 0x0F;
    if (step == 0) return 64;
    if (step == 1) return v / 4 + 48;
    if (step <= 5) return v - ((v - 64) >> (step - 1));
    if (step == 6) return v;
    if (step <= 10) return v + ((v - 64) >> (11 - step));
    if (step == 11) return 2 * v - 48 - v / 4;
    if (step == 12) return 2 * v - 64;
    if (step == 13) return 3 * v - 128;
    return 4 * v - 192;
}

// For a length of 960, step 2 halves it to 480, step 5 gives 900, step 7 gives 1020 and step 11
// gives 1680. Step 0 ignores the input and returns a fixed length.
int32_t GateLength(int32_t length, int step) {
    switch (step & 0x0F) {
    case 0: return 15360;
    case 1: return length / 4;
    case 2: case 3: case 4: case 5: return length - (length >> ((step & 0x0F) - 1));
    case 11: return 2 * length - length / 4;
    case 12: return 2 * length;
    case 13: return 3 * length;
    case 14: return 4 * length;
    case 7: case 8: case 9: case 10: return length + (length >> (11 - (step & 0x0F)));
    default: return length; // 6 neutral; 15 (legato) is the player's
    }
}

namespace {

constexpr uint32_t kLengthUnitUnscaled = 0x800000FEu;
// Limits for a delayed position. The low byte of both is zero because that byte of an event's
// first word holds the status.
constexpr int32_t kLowestDelayed = 256, kHighestDelayed = 0x7effff00;
constexpr int32_t kContentStart = 0x960000;
constexpr uint32_t kObjectType = 81, kObjectChannel = 142;
constexpr uint8_t kTypeInstrument = 0, kTypeMappedInstrument = 5;
constexpr uint8_t kKeepNoteEndsBit = 0x04;
constexpr const char* kChannelQuestion =
    "[1][Convert multiple|event MIDI channels to|instrument MIDI channel?][No|Convert]";

// 0 not asked yet, 1 convert, 2 leave the channels.
int g_channel_answer = 0;

// What a pass carries down besides the unit: the delay, the channel (1-16, 0 none) and the end
// that notes keep inside (0 none).
struct Context {
    // In position units, 256 to a tick, summed over the sequences passed on the way down.
    int32_t delay = 0;
    int channel = 0;
    // An absolute position, comparable with an event's own, not a length.
    int32_t note_end = 0;
};

// The MIDI channel of an instrument object, 0 for other objects and for "All".
int object_channel(int32_t object) {
    Addr o = object > 0 ? EnvObjectByNumber(object) : 0;
    if (!o || o == NullObject(S())) return 0;
    const uint8_t type = B(o + kObjectType);
    if (type != kTypeInstrument && type != kTypeMappedInstrument) return 0;
    const int c = B(o + kObjectChannel);
    return c >= 1 && c <= 16 ? c : 0;
}

bool is_channel_message(uint8_t status) {
    return status >= 0x80 && status < 0xF0;
}

// Whether the sequence holds channel messages of other channels than `channel`.
bool holds_other_channels(int32_t n, int channel) {
    Addr list = FirstEventAt(EventsOfObject(kTableSequences, n));
    for (Addr e = list; !IsEndWord(W(e)); e = NextEvent(e))
        if (is_channel_message(UnitStatus(e)) && (UnitStatus(e) & 0x0F) != channel - 1) return true;
    return false;
}

// Resolves the channel to write for sequence n under flags 8 and 32 (0: none).
int channel_to_write(int32_t n, uint32_t flags, int channel) {
    if (!channel || !(flags & (kApplyChannel | kApplyChannelAsked))) return 0;
    // The unconditional flag wins over the asking one, so no question appears when both are set.
    if (flags & kApplyChannel) return channel;
    if (!holds_other_channels(n, channel)) return 0;
    // The answer is kept across sequences and later passes until RearmChannelQuestion clears it.
    // Button 2, Convert, is stored as 1.
    if (!g_channel_answer) g_channel_answer = app::ShowAlert(1, kChannelQuestion) == 2 ? 1 : 2;
    return g_channel_answer == 1 ? channel : 0;
}

// Velocity offset +18, transposition +19, gate step +20, dynamics step +21 (with bit 7 set).
struct Unit {
    int8_t velocity;
    int8_t transpose;
    uint8_t dynamics;
    uint8_t gate;
};
// The gate byte comes before the dynamics byte in the data, while the struct holds them the other
// way round, hence u[3] before u[2].
Unit unit_of(const uint8_t* u) {
    return {int8_t(u[0]), int8_t(u[1]), u[3], u[2]};
}

// Moves by whole octaves, so the note name survives: 130 becomes 118 and -3 becomes 9.
int fold_key(int key) {
    while (key > 127)
        key -= 12;
    while (key < 0)
        key += 12;
    return key;
}

bool apply_to_event(Addr e, uint32_t flags, const Unit& u, const Context& cx) {
    const int32_t delay = cx.delay;
    bool changed = false;
    const uint8_t status = UnitStatus(e);
    const int kind = status & 0xF0;
    const bool note = kind == 0x90 && EventUnitCount(e) >= 2;
    if ((flags & kApplyClearOwn) && note && B(e + 10)) {
        PutB(e + 10, 0);
        changed = true;
    }
    if (flags & kApplyVelocityPitchLength) {
        if (note && !(flags & kApplyKeepVelocity) && W(e + 6) != kLengthUnitUnscaled) {
            // The floor is 1 because a MIDI note-on with velocity 0 means note-off. Velocity 100
            // at dynamics step 12 with offset -20 gives 136 - 20 = 116; with offset 0 it is cut to
            // 127.
            int v = std::clamp(DynamicsVelocity(UnitData2(e), u.dynamics) + u.velocity, 1, 127);
            if (v != UnitData2(e)) {
                PutB(e + 4, uint8_t(v));
                changed = true;
            }
        }
        // The keep-velocity flag holds back the gate as well as the velocity.
        if (note && !(flags & kApplyKeepVelocity)) {
            int32_t length = GetEventLength(e), scaled = GateLength(length, u.gate);
            if (cx.note_end) {
                // The cap applies after scaling, so it also shortens a note whose gate is neutral.
                // A note that starts at or behind the end has no room and keeps its scaled length.
                const int32_t room = cx.note_end - WordPosition(W(e));
                if (room > 0 && scaled > room) scaled = room;
            }
            if (scaled != length) changed |= SetEventLength(e, scaled) != 0;
        }
        // Note-off, note-on and poly pressure are the channel messages that carry a key number, so
        // they move together.
        if ((kind == 0x80 || kind == 0x90 || kind == 0xA0) && !(flags & kApplyKeepTranspose) && u.transpose) {
            // The selection bit shares the byte with the key and has to be carried over.
            PutB(e + 5, uint8_t((B(e + 5) & ev::kSelected) | fold_key(UnitData1(e) + u.transpose)));
            changed = true;
        }
    }
    if (cx.channel && is_channel_message(status) && (status & 0x0F) != cx.channel - 1) {
        // Channels count from 1 in the context but from 0 in the status byte: channel 3 turns 0x90
        // into 0x92. The position in the upper bits stays.
        PutW(e, (W(e) & ~0xFFu) | uint32_t((status & 0xF0) | (cx.channel - 1)));
        changed = true;
    }
    int32_t own = 0;
    if ((flags & kApplyDelay) && status == ev::kStatusRegionLaunch && EventUnitCount(e) >= 4) {
        // A region launch's own delay (ticks) goes into its position with the inherited one.
        own = int32_t(I16(e + 18)) * 256;
        // Zeroed once it is read, otherwise a second pass would add the same delay again.
        PutI16(e + 18, 0);
    }
    if ((flags & kApplyDelay) && (delay || own)) {
        // Summed in 64 bits so that a large delay cannot overflow before the clamp.
        int64_t pos = int64_t(WordPosition(W(e))) + delay + own;
        pos = std::clamp<int64_t>(pos, kLowestDelayed, kHighestDelayed) & ~int64_t(255);
        // The status is read again rather than taken from the local copy, because the channel step
        // above may have rewritten it.
        PutW(e, uint32_t(pos) | UnitStatus(e));
        changed = true;
    }
    return changed;
}

// Makes a launch neutral once its values have been handed down, so they don't count twice. 0x86 is
// dynamics step 6 with bit 7 set; 6 is the neutral gate.
void reset_unit(Addr launch, uint32_t flags) {
    if (!(flags & kApplyKeepTranspose)) PutB(launch + 19, 0);
    if (!(flags & kApplyKeepVelocity)) {
        PutB(launch + 18, 0);
        PutB(launch + 21, 0x86);
    }
    PutB(launch + 20, 6);
}

constexpr uint8_t kLoopFlag = 0x02;

// Looped launches of a folder become copies before their parameters are applied; by position
// and track, since every copy moves the list.
void unroll_loops(int32_t n, uint32_t flags, bool top) {
    struct Loop {
        int32_t position;
        int16_t track;
    };
    // Collected first, since making copies inserts launches into the list being walked.
    std::vector<Loop> loops;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !IsEndWord(W(e)); e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusLaunch || EventUnitCount(e) < 4 || !(B(e + 5) & kLoopFlag)) continue;
        if (top && !UnitSelected(e)) continue;
        if ((flags & kApplyBoundedLoopsOnly) && W(e + 6) == ev::kLoopUnlimited) continue;
        loops.push_back({WordPosition(W(e)), I16(e + 14)});
    }
    for (const Loop& l : loops) {
        // The search starts from the head for each entry because earlier copies may have moved the
        // list. LoopsToCopies clears the loop flag when it goes ahead, so a second loop at the
        // same position and track is then found by its own entry.
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !IsEndWord(W(e)); e = NextEvent(e)) {
            if (UnitStatus(e) == ev::kStatusLaunch && WordPosition(W(e)) == l.position && I16(e + 14) == l.track &&
                (B(e + 5) & kLoopFlag)) {
                LoopsToCopies(n, e, flags & kApplyLoopsAsAliases);
                break;
            }
        }
    }
}

// Walks one sequence and descends through its launches. Plain events and region launches take the
// inherited unit, delay and channel directly; an ordinary launch merges its own unit into the
// inherited one, is reset, and passes the result to its target. Returns the number of events
// changed, nested sequences included.
int apply(int32_t n, uint32_t flags, bool top, const uint8_t* unit6, int32_t delay, int32_t object, int depth) {
    if (CheckStructureDepth(depth)) return 0;
    Addr h = SequenceByNumber(n);
    if (!h || h == NullObject(S())) return 0;
    if ((flags & kApplyLoopsToCopies) && IsSequenceFolder(n)) {
        unroll_loops(n, flags, top);
        // Unrolling may have moved the header, so its address is looked up again.
        h = SequenceByNumber(n);
    }
    if (flags & kApplyDelay) {
        // The sequence's own delay joins the inherited one and is then cleared: 10 ticks from
        // above and 5 here make 15 * 256 = 3840 for its events and everything below.
        delay += int32_t(I16(h + seq::kDelay)) * 256;
        PutI16(h + seq::kDelay, 0);
    }
    Context cx;
    cx.delay = delay;
    if (!IsSequenceFolder(n)) {
        cx.channel = channel_to_write(n, flags, object_channel(object));
        if ((flags & kApplyKeepNoteEnds) && (B(h + seq::kLoopByte) & kKeepNoteEndsBit))
            cx.note_end = kContentStart + GetSequenceLength(n);
        h = SequenceByNumber(n);
    }
    const Unit u = unit_of(unit6);
    int changed = 0;
    // By offset: nothing here inserts, but a nested call may move this list.
    int32_t offset = 0;
    for (;;) {
        Addr list = FirstEventAt(EventsOfObject(kTableSequences, n));
        Addr e = list + Addr(offset);
        if (IsEndWord(W(e))) break;
        // The next offset is fixed before the event is handled, so every continue below still
        // advances.
        offset = int32_t(NextEvent(e) - list);
        // Selection counts only in the outermost sequence; nested ones are processed whole.
        if (top && !UnitSelected(e)) continue;
        const uint8_t status = UnitStatus(e);
        if ((status & 0xF0) != ev::kStatusLaunch || status == ev::kStatusRegionLaunch) {
            changed += apply_to_event(e, flags, u, cx);
            continue;
        }
        if (status != ev::kStatusLaunch || EventUnitCount(e) < 4) continue;
        const int32_t x = platform::le16(P(e + 12));
        // Aliases are left out along with empty slots and a launch of the sequence itself, so
        // their launches keep their parameters.
        if (x <= 0 || x == n || SequenceSlotState(x) >= 2 || GetAliasOriginal(x)) continue;
        // A sequence launched twice takes the parameters of the first launch reached. The second
        // launch is skipped before its reset and keeps its own values.
        if (TakeSequenceMark(x)) continue; // already done through another launch
        uint8_t combined[6];
        std::memcpy(combined, unit6, 6);
        // Works on a copy, because the inherited unit is still needed for the remaining events. It
        // has to run before reset_unit wipes the launch's bytes.
        CombineLaunchParameters(platform::le16(P(e + 16)) & 0x7ffc, combined, P(e + 18),
                                flags & (kApplyKeepTranspose | kApplyKeepVelocity));
        reset_unit(e, flags);
        if ((flags & kApplyClearOwn) && !IsSequenceFolder(x)) {
            Addr xh = SequenceByNumber(x);
            for (uint32_t at : {132u, 136u, 137u})
                PutB(xh + at, 0);
            for (uint32_t at : {120u, 124u, 146u})
                PutI16(xh + at, 0);
        }
        const int32_t launch_object = platform::le16(P(e + 16)) & 0x7ffc;
        // The launch itself is not moved; the delay travels down to the events. An object set on
        // the launch replaces the inherited one, and 0 lets the outer object through.
        changed += apply(x, flags, false, combined, delay, launch_object ? launch_object : object, depth + 1);
    }
    ValidateSequence(n);
    return changed;
}

} // namespace

// With a null unit the song's default unit is used. Marks are set only when top is true; a caller
// passing false must have set them, since sequences without a mark are skipped.
int ApplyPlaybackParameters(int32_t n, uint32_t flags, bool top, const uint8_t* unit) {
    if (!S()) return 0;
    SongChange lock;
    uint8_t neutral[6];
    if (!unit) {
        platform::put_le32(neutral, SongModel().edit.default_unit3);
        platform::put_le16(neutral + 4, SongModel().edit.default_unit3_tail);
        unit = neutral;
    }
    if (top) MarkAllSequences();
    return apply(n, flags, top, unit, 0, 0, 0);
}

int LoopsToCopies(int32_t folder, Addr launch, bool as_aliases) {
    if (!S() || !launch || UnitStatus(launch) != ev::kStatusLaunch || EventUnitCount(launch) < 4) return 0;
    const int32_t position = WordPosition(W(launch));
    // The launch stores the track with its sign reversed compared with what CreateLaunch is given.
    const int track = -I16(launch + 14);
    const int32_t x = platform::le16(P(launch + 12));
    const uint32_t span = W(launch + 6);
    // Creating launches can move the event list, so the launch's bytes are saved before the first
    // insertion and its address is not used after that.
    uint8_t image[24];
    std::memcpy(image, P(launch), sizeof image);
    const int32_t length = GetSequenceLength(x);
    if (x <= 0 || length <= 0) return 0;
    // Unlimited loops run to the folder's end; the others to the next launch on their track.
    const int32_t end = span == ev::kLoopUnlimited ? kContentStart + GetSequenceLength(folder)
                                                   : position - int32_t(span);
    SongChange lock;
    // The flag goes from both the launch and its sequence, as the copies now stand for the
    // repeats.
    PutB(launch + 5, uint8_t(B(launch + 5) & ~kLoopFlag));
    if (Addr xh = SequenceByNumber(x)) PutB(xh + seq::kLoopByte, uint8_t(B(xh + seq::kLoopByte) & ~kLoopFlag));
    int copies = 0;
    // The original launch plays the first round, so copies begin one length later. With length 4
    // and an end 14 after the start, they fall at 4, 8 and 12, and the last is cut to 2.
    for (int32_t at = position + length; at < end; at += length) {
        Addr e = CreateLaunch(folder, at, -1, track, false);
        // A failed insertion ends the run; copies already made stay and are counted.
        if (!e) break;
        const int32_t y = platform::le16(P(e + 12));
        // The copy plays as the loop did.
        PutB(e + 4, image[4]);
        std::memcpy(P(e + 16), image + 16, 8);
        SetSequenceName(SequenceByNumber(y), SequenceNameOf(SequenceByNumber(x)));
        // An alias of an alias is avoided: when the looped sequence is one itself, the copy points
        // to its original.
        if (as_aliases)
            MakeSequenceAlias(y, GetAliasOriginal(x) > 0 ? GetAliasOriginal(x) : x, true);
        else
            CopySongObjects(nullptr, kTableSequences, x, kTableSequences, y, 0, 0x400);
        SetSequenceLength(y, std::min(length, end - at), 0);
        ++copies;
    }
    // Runs once after the loop, when all the new launches are in place.
    UpdateLaunchLengths(folder);
    return copies;
}

void RearmChannelQuestion() {
    g_channel_answer = 0;
}

} // namespace mizar::song
