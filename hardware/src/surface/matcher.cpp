// Matching surface MIDI against the input index and applying the value to each matching
// assignment. Runs on the real-time MIDI thread: it reads the published snapshot, writes only
// record bytes that are read atomically elsewhere, and hands every change the GUI must make to
// the surface call ring.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "assignment_state.h"
#include "hardware/surface/modal.h"
#include "midiengine/surface_input.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

// ---- The call ring.

namespace {
// The counters run freely and are reduced modulo this size, so position 300 uses slot 44. Keep it
// a power of two: 256 divides 2^32, so the slot sequence stays unbroken when a 32-bit counter
// wraps to 0.
constexpr int kCallEntries = 256;
// An entry goes from empty to pending when posted, may go to merging and back while its value is
// changed, then to taken while the reader copies it out, and back to empty.
enum CallState : uint8_t { kEmpty = 0, kPending = 1, kMerging = 2, kTaken = 3 };
// The routine, a and b are plain fields: they are written while the slot is outside the
// read-to-write window and stay fixed until it is released. Only c may change while the entry
// waits, so it is atomic.
struct CallEntry {
    std::atomic<uint8_t> state{kEmpty};
    SurfaceCall routine = nullptr;
    intptr_t a = 0, b = 0;
    std::atomic<intptr_t> c{0};
};
struct CallRing {
    CallEntry entries[kCallEntries];
    std::atomic<uint32_t> write{0}, read{0};
    std::atomic<uint32_t> refused{0};
};
CallRing& Calls() {
    static CallRing r;
    return r;
}
} // namespace

// Queues a routine, or folds c into a waiting entry with the same routine, a and b. The write
// counter is loaded and stored without a read-modify-write, so only one thread may post at a time.
// A merge changes the oldest match in place, so the new value runs at that entry's position, ahead
// of calls queued after it. Returns false when the ring is full.
bool PostSurfaceCall(SurfaceCall routine, intptr_t a, intptr_t b, intptr_t c, int merge) {
    CallRing& q = Calls();
    const uint32_t w = q.write.load(std::memory_order_relaxed);
    if (merge != kCallAppend) {
        // Only an entry the GUI has not taken may take the value; one being taken is left alone.
        for (uint32_t i = q.read.load(std::memory_order_acquire); i != w; ++i) {
            CallEntry& e = q.entries[i % kCallEntries];
            uint8_t expected = kPending;
            if (e.routine != routine || e.a != a || e.b != b) continue;
            if (!e.state.compare_exchange_strong(expected, kMerging, std::memory_order_acq_rel)) continue;
            if (merge == kCallAddC)
                e.c.fetch_add(c, std::memory_order_relaxed);
            else
                e.c.store(c, std::memory_order_relaxed);
            e.state.store(kPending, std::memory_order_release);
            return true;
        }
    }
    // The unsigned difference gives the fill level even after a wrap. A full ring drops the new
    // call rather than overwriting a waiting one; a merge above still succeeds when the ring is
    // full.
    if (w - q.read.load(std::memory_order_acquire) >= kCallEntries) {
        q.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    CallEntry& e = q.entries[w % kCallEntries];
    e.routine = routine;
    e.a = a;
    e.b = b;
    e.c.store(c, std::memory_order_relaxed);
    e.state.store(kPending, std::memory_order_release);
    // The counter advances last, with release: the reader loads it with acquire and so sees the
    // slot's fields complete.
    q.write.store(w + 1, std::memory_order_release);
    return true;
}

// Empties the ring in order and returns how many entries it took. It advances the read counter
// without a read-modify-write, so it must not run on two threads at once. The write counter is
// loaded again for each entry, so calls posted while a routine runs are taken in the same run.
int32_t RunSurfaceCalls() {
    CallRing& q = Calls();
    int32_t ran = 0;
    for (;;) {
        const uint32_t r = q.read.load(std::memory_order_relaxed);
        if (r == q.write.load(std::memory_order_acquire)) break;
        CallEntry& e = q.entries[r % kCallEntries];
        uint8_t expected = kPending;
        // A merge in progress is a few instructions on the real-time thread: wait it out.
        while (!e.state.compare_exchange_weak(expected, kTaken, std::memory_order_acq_rel))
            expected = kPending;
        const SurfaceCall f = e.routine;
        const intptr_t a = e.a, b = e.b, c = e.c.load(std::memory_order_relaxed);
        // The slot is marked empty before the read counter moves. In the other order the poster
        // could refill the slot as pending and this store would then erase that, leaving the loop
        // above waiting for a pending state that never comes. The fields are copied out first, so
        // the slot is free before the routine runs.
        e.state.store(kEmpty, std::memory_order_release);
        q.read.store(r + 1, std::memory_order_release);
        if (f) f(a, b, c);
        ++ran;
    }
    // Reached even when no call was waiting, so retired snapshots are released by idle runs as
    // well.
    FreeRetiredSnapshots();
    return ran;
}

int32_t PendingSurfaceCalls() {
    CallRing& q = Calls();
    return int32_t(q.write.load() - q.read.load());
}
// Number of posts dropped on a full ring since ResetMatchState last cleared it; merged posts are
// not counted.
uint32_t RefusedSurfaceCalls() {
    return Calls().refused.load();
}

// ---- Matching state.

namespace {
// Working state of the matcher, shared by the functions below without locks. The buffer may hold
// bytes from one event to the next while a longer message is still incomplete.
struct MatchState {
    uint8_t buffer[256] = {};
    uint32_t count = 0;
    // A message without a value position leaves value at 1, so a plain button press decodes as 1.
    // A high of 255 means that no high part was received; anything below 128 makes the decoder
    // build a 14-bit value.
    uint8_t value = 1, high = 255;
    int32_t max_input = 127;
    int pass = 0;
    bool mode_selected = false;
    bool refill = false;
    bool matching = false;
    bool second_sweep = false; // over the normal set while an alert has the surfaces
    uint16_t port = 0;
    const InputSnapshot* snap = nullptr;
    const IndexEntry* entry = nullptr; // the entry being applied
    // Learning.
    LearnEntry learn[kLearnEntries];
    uint8_t histogram[128] = {};
    // 255 means no value has been seen yet; a MIDI data byte cannot reach it.
    uint8_t last_value = 255;
    // The joystick.
    int32_t sur_object = -1, sur_track = -1;
    // The last joystick position in full precision, valid for the object and track above; -1 there
    // means nothing is held.
    double sur_x = 0, sur_y = 0;
};
MatchState& S() {
    static MatchState s;
    return s;
}

// MulDiv as the surfaces' arithmetic expects it: rounded to the nearest, halves away from zero.
int32_t mul_div(int64_t a, int64_t b, int64_t c) {
    // A zero divisor yields -1 instead of a fault. Otherwise the rounding works on magnitudes and
    // the sign is put back after: 7*1/2 gives (7+1)/2 = 4, and -7*1/2 gives -4.
    if (c == 0) return -1;
    const int64_t p = a * b;
    const int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    return int32_t((p < 0) != (c < 0) ? -q : q);
}

int32_t resolution() {
    const uint16_t r = SurfacePreferences().relative_resolution;
    return r == 0 ? 128 : r; // 0 would divide by zero
}

// Linear search of the live array. Null means there is no snapshot or the record is not indexed;
// ApplySurfaceInput then builds an entry of its own.
const IndexEntry* entry_of(const InputSnapshot* snap, Handle h) {
    if (!snap) return nullptr;
    const auto& a = snap->Live();
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.entries[i].record == h) return &a.entries[i];
    return nullptr;
}

// Finds the other half of a flip pair: the first indexed record with the same nonzero flip group
// on the same device but with another element. Group 0 means the record is not paired.
const IndexEntry* partner_of(const InputSnapshot* snap, const IndexEntry* e) {
    const uint8_t* r = R(e->record);
    if (!snap || r[asg::kFlipGroup] == 0) return nullptr;
    const auto& a = snap->Live();
    for (uint32_t i = 0; i < a.count; ++i) {
        const IndexEntry& x = a.entries[i];
        const uint8_t* y = R(x.record);
        if (x.record != e->record && y[asg::kFlipGroup] == r[asg::kFlipGroup] &&
            AsgDevice(y) == AsgDevice(r) && AsgElement(y) != AsgElement(r))
            return &x;
    }
    return nullptr;
}

// Current value, limits, the value a toggle falls back to, and the step that relative track input
// is multiplied by.
struct Range {
    int32_t c = 0, min = 0, max = 0, ref = 0, step = 1;
};

// The mode arithmetic shared by classes 1, 4, 5 and 10.
int32_t apply_mode(int mode, int32_t v, const Range& g, int m, uint32_t cls, const uint8_t* r) {
    const bool cls10 = cls == kClassGroupSetting;
    const int32_t lo = cls10 ? 0 : g.min, hi = g.max;
    const int32_t reference = cls == kClassMode ? g.min : cls10 ? 0 : g.ref;
    int32_t n = g.c;
    switch (mode) {
    case kModeToggle:
        n = g.c == v ? reference : v;
        break;
    case kModeDirect:
    case kModeScaled:
        // With factor 0 the decoded value carries no information, so the control acts as a reset
        // to the reference value.
        if (AsgFactor(r) == 0) {
            n = reference;
        } else {
            n = v;
            if (mode == kModeScaled) {
                // A negative factor on an unsigned value gives a negative v, so the scale counts
                // down from the top. On 0..127 with 7-bit input, v = -127 gives -127 + 127 = 0.
                // With a positive factor, v = 64 on 0..999 gives 64*1000/128 = 500.
                const int32_t base = (AsgFactor(r) < 0 && r[asg::kFormat] == 0) ? hi : lo;
                n = mul_div(v, int64_t(hi) - lo + 1, int64_t(S().max_input) + 1) + base;
            }
        }
        break;
    case kModeRelative: {
        if (cls != kClassMode && m == 1) {
            n = v > 0 ? hi : lo;
            break;
        }
        const int64_t span = int64_t(hi) - lo + 1;
        int64_t d = v;
        // A range wider than the resolution is covered in proportion: a span of 1024 with
        // resolution 128 moves 8 units per tick. Narrower ranges move by ticks, so small
        // parameters do not round down to no movement.
        if ((cls == kClassMode || m == 0) && span > resolution())
            d = mul_div(v, span, resolution());
        else if (cls == kClassTrack)
            d = int64_t(v) * g.step;
        const int64_t sum = int64_t(g.c) + d;
        // The 64-bit sum is brought back into 32 bits before the final clamp, so a large turn
        // saturates at an end instead of wrapping to the other.
        n = (d > 0 && g.c > 0 && sum > hi) ? hi : int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        break;
    }
    case kModeRotate: {
        const int64_t span = int64_t(hi) - lo + 1;
        int64_t sum = int64_t(g.c) + v;
        // Wraps once: on 0..3, 3 + 1 = 4 becomes 0. A jump longer than one span may still lie
        // outside and is caught by the clamp below, for example 3 + 6 = 9 becomes 5 and then 3.
        if (sum > hi) sum -= span;
        if (sum < lo) sum += span;
        n = int32_t(sum);
        break;
    }
    case kModeXor:
        n = g.c ^ v;
        break;
    default:
        break;
    }
    // std::clamp is undefined when the upper bound is below the lower, so an inverted range
    // collapses to lo.
    return std::clamp(n, lo, std::max(lo, hi));
}

// ---- GUI-side routines the matcher posts.
void call_set_parameter(intptr_t track, intptr_t code, intptr_t value) {
    // The services are optional function pointers and are tested before use. The groups are
    // notified after the value is set, so that they show the new one.
    if (auto f = SurfaceProgramServices().set_parameter) f(int32_t(track), int32_t(code), int32_t(value));
    NotifyTrackInGroups(int32_t(track), int32_t(code), int32_t(code), 0);
}
void call_select_folder_track(intptr_t track, intptr_t, intptr_t) {
    if (auto f = SurfaceProgramServices().select_folder_track) f(int32_t(track));
}
void call_set_global(intptr_t code, intptr_t, intptr_t value) {
    if (auto f = SurfaceProgramServices().set_global) f(int(code), int32_t(value));
    SurfaceNotifyParameter(kClassGlobal, int32_t(code), -1, 0);
}
void call_key_command(intptr_t command, intptr_t, intptr_t) {
    if (auto f = SurfaceProgramServices().run_key_command) f(int32_t(command));
}
void call_key(intptr_t key, intptr_t, intptr_t) {
    if (auto f = SurfaceProgramServices().post_key) f(int32_t(key));
}
void call_touch_display(intptr_t record, intptr_t, intptr_t value) {
    Handle h = reinterpret_cast<Handle>(record);
    // The record may have left the assignment list between the post and this run, so its position
    // is checked before it is shown.
    if (AssignmentPosition(h) >= 0) ShowTouchedAssignment(h, int32_t(value));
}
void call_setting(intptr_t record, intptr_t setting, intptr_t value) {
    ApplySurfaceSettingChange(reinterpret_cast<Handle>(record), int(setting), int32_t(value));
}
// Finishes a mode change on the GUI side: finds the zone that holds the numbered mode, stores the
// number as the zone's object, then rebuilds the indexes and queues the feedback entries. The
// store must come before the rebuild, or the indexes would be built for the old mode. A mode that
// no longer exists or has no zone changes nothing.
void call_activate_mode(intptr_t record, intptr_t mode, intptr_t) {
    Handle h = reinterpret_cast<Handle>(record);
    Handle header = NthModeRecord(int32_t(mode));
    ZoneInfo z;
    if (!header || !ZoneInfoOfAssignment(header, &z) || !z.zone) return;
    SetAsgObject(R(z.zone), int16_t(mode));
    (void)h;
    BeginSurfaceUpdate();
    RebuildAssignmentIndexes(0);
    for (int32_t k = 0; k < AssignmentIndexCount(kFeedbackIndex); ++k)
        QueueAssignmentValue(AssignmentIndexEntry(kFeedbackIndex, k));
    UpdateAllLabels(0, -1);
    EndSurfaceUpdate();
}

// The group setting of the entry being applied (its group was found on the GUI thread).
int32_t setting_value(const IndexEntry& e, int setting) {
    return GetSurfaceDeviceSetting(e.group, setting);
}

// Settings that move in banks. For these apply_setting steps by the bank's step or page and lets a
// direct value exceed the bank's usual maximum.
bool paging_setting(int s) {
    switch (s) {
    case 2:
    case 5:
    case 7:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 17:
    case 21:
    case 30:
    case 32:
    case 34:
    case 35:
        return true;
    default:
        return false;
    }
}

void apply_mode_select(const IndexEntry& e, int32_t v) {
    MatchState& s = S();
    // One message selects at most one mode, even when several records match it. A folder press in
    // apply_track sets the same flag and so also blocks later mode selects.
    if (s.mode_selected) return;
    const uint8_t* r = R(e.record);
    // The mode header numbered `object` and its zone, from the snapshot's list copy.
    const int32_t target = AsgObject(r);
    uint8_t* zone = nullptr;
    int32_t counter = 0, first = -1, last = -1;
    bool in_target_zone = false;
    // Mode titles are numbered through the whole list, while first and last are restarted at each
    // zone. With modes 0 and 1 in one zone and 2 to 4 in the next, target 3 gives the range 2..4;
    // the loop goes on past the target to find the last mode and ends at the following zone.
    for (const IndexEntry& x : s.snap->list) {
        uint8_t* y = R(x.record);
        const uint32_t c = AsgClass(y);
        if (c == kClassZone) {
            if (in_target_zone) break;
            zone = y;
            first = last = -1;
        } else if (c == kClassModeTitle) {
            if (zone) {
                if (first < 0) first = counter;
                last = counter;
            }
            if (counter == target) in_target_zone = zone != nullptr;
            ++counter;
        }
    }
    if (!in_target_zone || !zone) return;
    Range g;
    g.c = std::atomic_ref<int16_t>(*reinterpret_cast<int16_t*>(zone + asg::kObject))
              .load(std::memory_order_relaxed);
    g.min = first;
    g.max = last;
    g.ref = first;
    const int mode = AsgMode(r);
    // Modes up to scaled go to the record's own target; the others move by one, whatever value
    // arrived. On the range 2..4, rotate takes mode 4 to 5 and wraps it to 2.
    const int32_t value = mode <= kModeScaled ? target : 1;
    (void)v;
    const int32_t n = apply_mode(mode, value, g, 0, kClassMode, r);
    s.mode_selected = true;
    std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(zone + asg::kMemoryOffset))
        .store(n, std::memory_order_relaxed);
    if (s.second_sweep) {
        // The normal set is put aside: the mode shows when it comes back.
        std::atomic_ref<int16_t>(*reinterpret_cast<int16_t*>(zone + asg::kObject))
            .store(int16_t(n), std::memory_order_relaxed);
        return;
    }
    // Asks match_snapshot to refill the input array once its loops are done, so matching need not
    // wait for the GUI to run the posted call.
    s.refill = true;
    PostSurfaceCall(call_activate_mode, reinterpret_cast<intptr_t>(e.record), n, g.c, kCallAppend);
}

void apply_global(const IndexEntry& e, int32_t v) {
    const uint8_t* r = R(e.record);
    const int code = AsgObject(r);
    const int mode = AsgMode(r);
    const int32_t arg = AsgMemoryOffset(r);
    SurfaceProgram& p = SurfaceProgramServices();
    if (code == 18) {
        // A key of the alert's buttons: the alert closes with it on its next tick.
        PostModalButton(arg);
        return;
    }
    if (code == 17) {
        // The user moves the alert text; the automatic scrolling stops.
        Range g;
        // The minimum and reference stay 0, the start of the text.
        g.c = ModalTextOffset();
        g.max = ModalTextMaximum();
        StopModalScrolling();
        const int32_t n = apply_mode(mode, v, g, setting_value(e, 20), kClassGlobal, r);
        if (n != g.c) PostModalTextOffset(n);
        return;
    }
    if (code == 19 || code == 20) return; // shown only
    if (code == 12) {
        if (mode < kModeRelative) return;
        static constexpr int kUnits[6] = {10, 8, 6, 4, 2, 14};
        const int unit = arg >= 0 && arg < 6 ? kUnits[arg] : 4;
        if (p.set_global) PostSurfaceCall(call_set_global, 12, unit, v, kCallAddC);
        return;
    }
    Range g;
    // Without the service the value and both limits are 0, so the clamp returns 0 and, apart from
    // codes 3 and 23, nothing is posted.
    g.c = p.global_value ? p.global_value(code, arg, &g.min, &g.max, &g.ref) : 0;
    int m = setting_value(e, 20);
    const bool position = code <= 2 || (code >= 4 && code <= 11);
    if (position && mode >= kModeRelative) {
        int32_t bar = 3840, den = 960, div = 240;
        if (p.signature_lengths) p.signature_lengths(&bar, &den, &div);
        const int32_t unit = arg == 0 ? bar : arg == 1 ? den : arg == 2 ? div : 1;
        // Turns ticks into position units of 256 per smallest step. With the default lengths, arg
        // 1 and v = 2 give 2 * 256 * 960 = 491520. The product is formed in 64 bits and saturated,
        // as a large v times a bar could exceed 32 bits.
        v = int32_t(std::clamp<int64_t>(int64_t(v) * 256 * unit, INT32_MIN, INT32_MAX));
    }
    // Raising m from 0 to 2 keeps apply_mode from scaling by the span: a position moves by exactly
    // the amount worked out above, not by a share of the whole range.
    if ((position || code == 3) && m == 0) m = 2;
    int32_t n = code == 23 ? arg : apply_mode(mode, v, g, m, kClassGlobal, r);
    if (code == 3) {
        // Code 3 sends the movement rather than a result, so waiting calls are added up: +1 and +2
        // not yet taken run as one +3. Replacing would lose the first.
        PostSurfaceCall(call_set_global, 3, 0, v, kCallAddC);
        return;
    }
    // These carry a final value, so the newest replaces one still waiting. Code 23 sends its
    // argument even when it equals the current value, since it acts on the press itself.
    if (n != g.c || code == 23) PostSurfaceCall(call_set_global, code, 0, n, kCallReplaceC);
}

void apply_track(const IndexEntry& e, int32_t v, bool flipped) {
    MatchState& s = S();
    const uint8_t* r = R(e.record);
    SurfaceProgram& p = SurfaceProgramServices();
    const int32_t track = e.target;
    // Entries that resolve to no track, or to 0, are passed over.
    if (track <= 0) return;
    int32_t code = e.code;
    int mode = AsgMode(r);
    // A press on a folder track's strip, its Select included, selects the track and enters it.
    if (s.pass == 0 && mode == kModeDirect && p.is_folder && p.is_folder(track)) {
        s.mode_selected = true;
        PostSurfaceCall(call_select_folder_track, track, 0, 0, kCallReplaceC);
        return;
    }
    SurfaceParamInfo info;
    if (!p.read_parameter || !p.read_parameter(track, code, 0x22007, &info)) return;
    Range g{info.value, info.min, info.max, info.reference, info.step};
    // The touch pass changes no value through apply_mode. It reports the touch and leaves before
    // the mode handling below.
    if (s.pass == 1) {
        if (v != 0) {
            if ((SurfacePreferences().flags & 0x04) && (uint16_t(AsgObject(r)) >> 12) == 0)
                PostSurfaceCall(call_set_parameter, track, 259, 1, kCallReplaceC);
            // Codes below 128 or from 65536 up go out as parameter events directly from the
            // matcher; the rest are posted to the GUI. On a touch the current value is sent first,
            // then v with the last argument true; a release sends only the second.
            if (p.send_parameter_event && info.value != kNoValue && (code < 128 || code >= 65536))
                p.send_parameter_event(track, code, info.value, false);
            PostSurfaceCall(call_touch_display, reinterpret_cast<intptr_t>(e.record), 0, 0, kCallAppend);
        }
        if (p.send_parameter_event && (code < 128 || code >= 65536))
            p.send_parameter_event(track, code, v, true);
        return;
    }
    int m = setting_value(e, 20);
    // Two-state parameters take the unscaled relative path, for the same reason as positions in
    // apply_global.
    if (info.two_state && m == 0) m = 2;
    // Code 25 receives the surround angle, so turning past one end must come out at the other
    // rather than stop there.
    if (mode == kModeRelative && code == 25) mode = kModeRotate;
    if (info.value == kNoValue) return;
    int32_t n = g.c;
    // A direct press on a range of two values flips it whatever value the button sends: on 0..1, 0
    // becomes 1, and 1 + 1 = 2 wraps to 0.
    if (mode == kModeDirect && g.max - g.min == 1) {
        mode = kModeRotate;
        v = 1;
    }
    if (mode == kModeDirect && (code == 257 || code == 258 || code == 266 || (code >= 304 && code <= 311) ||
                                (code >= 336 && code <= 343))) {
        // Direct input on these codes is sent to a companion code with v unchanged, skipping
        // apply_mode: 304..311 map to 352..359 and 336..343 to 368..375.
        const int32_t mapped = code == 257   ? 269
                               : code == 258 ? 270
                               : code == 266 ? 271
                               : code <= 311 ? code + 48
                                             : code + 32;
        if (code >= 304 && g.c < 0) s.mode_selected = true;
        PostSurfaceCall(call_set_parameter, track, mapped, v, kCallReplaceC);
        return;
    }
    n = apply_mode(mode, v, g, m, kClassTrack, r);
    if (n == g.c) return;
    if (code >= 65536 || code < 128) {
        // A direct change of angle or diversity makes the remembered joystick position stale, so
        // the next x or y move must read the position again.
        if (code == 25 || code == 26) ForgetSurroundCache(int32_t(AsgObject(r)), track);
        if (p.send_parameter_event) p.send_parameter_event(track, code, n, false);
    } else if (code == 130 || code == 131) {
        // One joystick axis alone cannot be sent on. It is combined with the other axis into a
        // diversity and an angle, and both are sent, because moving one axis can change the two of
        // them.
        const SurroundResult sr = SurroundFromXY(int32_t(AsgObject(r)), track, code, n);
        if (p.send_parameter_event) {
            p.send_parameter_event(track, 26, sr.diversity, false);
            p.send_parameter_event(track, 25, sr.angle, false);
        }
    } else if (code == 265) {
        PostSurfaceCall(call_setting, reinterpret_cast<intptr_t>(e.record), n == 0 ? 34 : 35, track,
                        kCallReplaceC);
    } else {
        PostSurfaceCall(call_set_parameter, track, code, n, kCallReplaceC);
    }
    // A flipped entry, or one with its feedback byte set, is not announced as touched.
    if (r[asg::kFeedback] == 0 && !flipped)
        PostSurfaceCall(call_touch_display, reinterpret_cast<intptr_t>(e.record), 0, n, kCallAppend);
}

void apply_setting(const IndexEntry& e, int32_t v) {
    const uint8_t* r = R(e.record);
    const int setting = AsgObject(r);
    // The object byte pair comes from the record, so it is checked before it is used as a setting
    // number.
    if (setting < 0 || setting >= kGroupSettings) return;
    int mode = AsgMode(r);
    const int group = e.group;
    Range g;
    g.c = GetSurfaceDeviceSetting(group, setting);
    if (setting == 16) v = AsgMemoryOffset(r);
    BankInfoRecord bank;
    BankInfo(&bank, group, setting);
    g.min = 0;
    g.max = bank.max;
    g.step = bank.step;
    int m = setting_value(e, 20);
    if (paging_setting(setting)) {
        // Outside the relative modes the limit becomes the value itself, so a bank can be chosen
        // beyond the usual maximum without being clamped.
        if (mode < kModeRelative) g.max = v;
        if (m == 0) m = 2;
        if (mode >= kModeRelative && v != 0) {
            const int32_t how = AsgMemoryOffset(r);
            // Memory offset 1 means by page, 2 means by page while setting 19 is 0, and the rest
            // move by the bank's step.
            const bool by_page = how == 1 || (how == 2 && setting_value(e, 19) == 0);
            auto sat = [](int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
            if (by_page && bank.page != 0) {
                // From a page boundary v counts whole pages; from between pages the first move
                // goes to the nearest boundary in that direction, whatever the size of v. With
                // pages of 8, +1 from 10 adds 6 to reach 16, -1 from 10 takes 2 to reach 8, and +1
                // from 16 reaches 24.
                if (g.c % bank.page == 0)
                    v = sat(int64_t(v) * bank.page);
                else
                    v = v > 0 ? bank.page - g.c % bank.page : -(g.c % bank.page);
            } else if (!by_page) {
                v = sat(int64_t(v) * bank.step);
            }
        }
    } else if (mode == kModeDirect && g.max - g.min == 1) {
        mode = kModeRotate;
        v = 1;
    }
    const int32_t n = apply_mode(mode, v, g, m, kClassGroupSetting, r);
    if (n != g.c)
        PostSurfaceCall(call_setting, reinterpret_cast<intptr_t>(e.record), setting, n, kCallReplaceC);
}

// Applies one matched record. The value is decoded by the record that received it, while the
// class, mode and target come from the record that is acted on, which may be its flip partner.
int32_t apply_entry(const IndexEntry& matched) {
    MatchState& s = S();
    const int32_t v = DecodeSurfaceValue(matched.record);
    const IndexEntry* e = &matched;
    const uint8_t* r = R(matched.record);
    bool flipped = false;
    if (r[asg::kFlipGroup]) {
        // Setting 0 is the flip state. At 1 the pair is swapped when the matched record is not
        // relative or the partner has no feedback byte, and otherwise the record acts for itself;
        // at 2 the partner must take over, and without one nothing happens; at 3 only records from
        // relative mode up still act.
        const int flip = setting_value(matched, 0);
        const IndexEntry* partner = partner_of(s.snap, &matched);
        if (flip == 1) {
            if (partner && (AsgMode(r) < kModeRelative || R(partner->record)[asg::kFeedback] == 0))
                e = partner, flipped = true;
        } else if (flip == 2) {
            if (!partner) return 0;
            e = partner, flipped = true;
        } else if (flip == 3) {
            if (AsgMode(r) < kModeRelative) return 0;
        }
    }
    uint8_t* target = R(e->record);
    // An atomic OR sets this one bit without losing changes made to the other flags at the same
    // time. The flag goes to the record acted on, so a flipped input marks the partner.
    if (s.pass == 0)
        std::atomic_ref<uint8_t>(target[asg::kFlags]).fetch_or(kAsgTouched, std::memory_order_relaxed);
    const uint32_t cls = AsgClass(target);
    // Touch messages have a meaning for track parameters only; other classes would otherwise run
    // their action a second time.
    if (s.pass == 1 && cls != kClassTrack) return 1;
    switch (cls) {
    case kClassMode:
        apply_mode_select(*e, v);
        break;
    case kClassGlobal:
        apply_global(*e, v);
        break;
    case kClassTrack:
        apply_track(*e, v, flipped);
        break;
    case kClassKey:
        PostSurfaceCall(call_key, AsgObject(target), 0, 0, kCallAppend);
        break;
    case kClassKeyCommand:
        PostSurfaceCall(call_key_command, AsgObject(target), 0, 0, kCallAppend);
        break;
    case kClassGroupSetting:
        apply_setting(*e, v);
        break;
    default:
        break;
    }
    return 1;
}

// Both argument orders are needed because std::equal_range compares an entry with a port number in
// either direction.
struct PortOrder {
    bool operator()(const IndexEntry& e, uint8_t q) const { return R(e.record)[asg::kInput] < q; }
    bool operator()(uint8_t q, const IndexEntry& e) const { return q < R(e.record)[asg::kInput]; }
};

// Tells whether a template byte and a received byte are status bytes of the same kind, which
// raises the result to 3 without a match. Statuses from 0xF0 up count as one kind, others must be
// equal, and the value placeholders never count.
bool status_related(uint8_t t, uint8_t b) {
    if (t < 0x80 || b < 0x80 || t == kValueByte || t == kHighByte) return false;
    if (t >= 0xF0 && b >= 0xF0) return true;
    return t < 0xF0 && b < 0xF0 && t == b;
}

// Unpacks 6-byte event units behind the bytes already held. Bytes beyond the 256 of the buffer are
// dropped.
void append_event(MatchState& s, const uint8_t* event, int units) {
    for (int k = 0; k < units; ++k) {
        midi::EventByteReader rd;
        midi::EventByteReaderStart(rd, event + k * 6);
        for (int b; (b = midi::EventByteReaderNext(rd)) >= 0;)
            if (s.count < sizeof s.buffer) s.buffer[s.count++] = uint8_t(b);
    }
}
} // namespace

// Highest raw value of the current input, 127 or 16383. DecodeSurfaceValue sets it on each call,
// so it must run before scaled mode reads it.
int32_t& SurfaceMaxInputValue() {
    return S().max_input;
}

// Builds the number from the low and high parts, applies the record's sign format, then its factor
// in percent. In relative mode with a factor other than 100 it also updates the record's stored
// fraction, so it must run once per input; a second call would count the movement twice.
int32_t DecodeSurfaceValue(Handle record) {
    MatchState& s = S();
    uint8_t* r = R(record);
    int32_t v;
    const int fmt = r[asg::kFormat];
    if (s.high < 128) {
        v = s.value + s.high * 128;
        s.max_input = 16383;
        // The top bit is the sign except in format 0, which stays unsigned. Format 1 is two's
        // complement (16383 is -1), 2 is ones' complement (16382 is -1), and 3 is sign and
        // magnitude (8193 is -1). The 7-bit branch does the same with 127, 126 and 65.
        if (v & 0x2000) {
            if (fmt == 1)
                v -= 16384;
            else if (fmt == 2)
                v = -((~v) & 0x1FFF);
            else if (fmt == 3)
                v = -(v & 0x1FFF);
        }
    } else {
        v = s.value;
        s.max_input = 127;
        if (v & 0x40) {
            if (fmt == 1)
                v -= 128;
            else if (fmt == 2)
                v = -((~v) & 0x3F);
            else if (fmt == 3)
                v = -(v & 0x3F);
        }
    }
    const int32_t factor = AsgFactor(r);
    if (factor == 100) return v;
    double x = factor * double(v) * 0.01;
    if (AsgMode(r) == kModeRelative) {
        std::atomic_ref<uint8_t> f(r[asg::kFraction]);
        // Carries the hundredths lost to truncation into the next tick, so slow turns still add
        // up. At factor 25, ticks of 1 give 0.25, 0.50, 0.75 and then 1.00: three return 0 and the
        // fourth returns 1. The remainder keeps its sign and stays within -99..99, which fits the
        // signed byte.
        x += int8_t(f.load(std::memory_order_relaxed)) * 0.01;
        f.store(uint8_t(int8_t(int64_t(x * 100) % 100)), std::memory_order_relaxed);
    }
    return int32_t(x);
}

// Applies a record without comparing a message, using the value and high parts already in the
// match state. Outside MatchSurfaceInput no snapshot is set, so the entry is made on the spot.
int32_t ApplySurfaceInput(Handle record) {
    MatchState& s = S();
    const IndexEntry* e = entry_of(s.snap, record);
    if (!e) {
        IndexEntry loose = MakeEntry(record);
        return apply_entry(loose);
    }
    return apply_entry(*e);
}

namespace {
// One sweep of both passes over a snapshot; the second sweep (the normal set while an alert has
// the surfaces) takes only mode selects and group settings.
int32_t match_snapshot(InputSnapshot* snap, uint16_t port, int32_t result, bool second, bool busy,
                       int& partial) {
    MatchState& s = S();
    s.snap = snap;
    s.second_sweep = second;
    bool any_match = false;
    const auto& arr = snap->Live();
    const uint8_t in = uint8_t(port & 255);
    // The index is sorted by port, then by message: only the records of this port and of
    // "any port" whose message starts as the event does (or with a value position) can match.
    struct Span {
        uint32_t begin, end;
    } spans[4];
    // At most four spans arise: two ports, each with one range for the exact first byte and one
    // for the value placeholders.
    int span_count = 0;
    auto add_port = [&](uint8_t q, int pass) {
        const IndexEntry* base = arr.entries.data();
        auto by_port = std::equal_range(base, base + arr.count, q, PortOrder{});
        if (by_port.first == by_port.second) return;
        // The index is sorted by the main message, not the touch message, so the touch pass has to
        // look at all records of the port.
        if (pass == 1) {
            spans[span_count++] = {uint32_t(by_port.first - base), uint32_t(by_port.second - base)};
            return;
        }
        auto first_range = [&](int lo, int hi) {
            auto b = std::lower_bound(by_port.first, by_port.second, lo,
                                      [](const IndexEntry& e, int v) { return e.first < v; });
            auto x = std::upper_bound(b, by_port.second, hi,
                                      [](int v, const IndexEntry& e) { return v < e.first; });
            if (b != x) spans[span_count++] = {uint32_t(b - base), uint32_t(x - base)};
        };
        const uint8_t b0 = s.count ? s.buffer[0] : 0;
        // Any status from 0xF0 up counts as related to the others, so the whole range is visited;
        // narrowing it to b0 would miss records that raise the result to 3.
        if (b0 >= 0xF0) {
            first_range(0xF0, 0xFF);
        } else {
            first_range(b0, b0);
            first_range(kHighByte, kValueByte);
        }
    };
    // While the index is busy no record is read, and as nothing is counted as partial, the caller
    // clears the buffer: the message is dropped, not kept for later.
    for (int pass = 0; pass < 2 && !busy; ++pass) {
        s.pass = pass;
        if (!arr.items[pass][in] && !arr.items[pass][255]) continue;
        // The result only rises: 2 means records listen on this port, 3 that one shares the
        // status, 4 that one matched.
        result = std::max(result, 2);
        span_count = 0;
        add_port(in, pass);
        if (in != 255) add_port(255, pass);
        bool matched_in_pass = false;
        for (int sp = 0; sp < span_count; ++sp) {
            bool stop = false;
            for (uint32_t i = spans[sp].begin; i < spans[sp].end; ++i) {
                const IndexEntry& e = arr.entries[i];
                if (pass == 1 && !e.touch) continue;
                const uint8_t* r = R(e.record);
                if (second && AsgClass(r) != kClassMode && AsgClass(r) != kClassGroupSetting) continue;
                bool match = false;
                const uint8_t* t = pass == 0 ? e.message : e.touch_message;
                const uint32_t n = pass == 0 ? e.message_length : e.touch_length;
                if (t && n > 0) {
                    // Reset for each record, since an earlier comparison may have left its own
                    // value parts here even if it failed.
                    s.value = 1;
                    s.high = 255;
                    match = true;
                    for (uint32_t k = 0; k < n; ++k) {
                        // The received bytes agree so far but the template is longer. Counting it
                        // makes the caller keep the buffer, so a six-byte template can match after
                        // two three-byte events. In the other direction a template shorter than
                        // the buffer matches as a prefix.
                        if (k >= s.count) {
                            ++partial;
                            match = false;
                            break;
                        }
                        const uint8_t tb = t[k], bb = s.buffer[k];
                        if (result == 2 && status_related(tb, bb)) result = 3;
                        if (tb == kHighByte) {
                            s.high = bb;
                        } else if (tb == kValueByte) {
                            // The main message accepts the whole range between the two limits; a
                            // touch accepts the limits alone, one for pressed and one for
                            // released.
                            const bool ok = pass == 0 ? (bb >= r[asg::kLo7Min] && bb <= r[asg::kLo7Max])
                                                      : (bb == r[asg::kLo7Min] || bb == r[asg::kLo7Max]);
                            if (!ok) {
                                match = false;
                                break;
                            }
                            s.value = bb;
                        } else if (tb != bb) {
                            match = false;
                            break;
                        }
                    }
                }
                if (match) {
                    // Cleared at the first match of a sweep, not for each record, so a mode select
                    // holds for the rest of both passes.
                    if (!any_match) s.mode_selected = false;
                    any_match = matched_in_pass = true;
                    s.entry = &e;
                    apply_entry(e);
                    result = 4;
                } else if (matched_in_pass) {
                    stop = true; // matching records lie together in the sorted index
                    break;
                }
            }
            if (stop) break;
        }
    }
    // This has to wait until the loops are over: arr and its entries belong to the live array, and
    // the records still to be compared must come from the same order. The release store publishes
    // the array after it is filled.
    if (s.refill) {
        // Refill into the spare array: the GUI may still be reading the live one.
        const int spare = 1 - snap->live.load(std::memory_order_relaxed);
        FillInputArray(snap->list, snap->arrays[spare]);
        snap->live.store(spare, std::memory_order_release);
        s.refill = false;
    }
    return result;
}
} // namespace

// Entry point for one event. Returns 0 when nothing concerned it, 1 when only the port is online,
// and otherwise the level from match_snapshot. The learning test returns before rt_enter is
// raised; a return placed between rt_enter and rt_exit would leave the two counters unequal.
int32_t MatchSurfaceInput(const uint8_t* event, uint16_t port) {
    // While learning, the device service hands the messages to the selected records.
    if (event && LearnMode()) return 0;
    AssignmentState& a = A();
    MatchState& s = S();
    a.rt_enter.fetch_add(1, std::memory_order_seq_cst);
    SurfaceRealtimeBusy() = 1;
    // Both snapshots are loaded after rt_enter is raised and used until rt_exit. Loading them
    // earlier would put their use outside the span that the counters announce.
    InputSnapshot* snap = a.input.load(std::memory_order_seq_cst);
    InputSnapshot* saved = a.modal_saved.load(std::memory_order_seq_cst);
    s.snap = snap;
    s.port = port;
    int32_t result = 0;
    const bool live = snap && snap->Live().count > 0, put_aside = saved && saved->Live().count > 0;
    if ((live || put_aside) && event) {
        s.matching = true;
        int units = 0;
        // An event holds up to four 6-byte units; a unit beginning with 0x7fffffff ends it early.
        while (units < 4 && platform::le32(event + units * 6) != 0x7fffffffu)
            ++units;
        append_event(s, event, units);
        int partial = 0;
        const bool busy = a.index_busy.load(std::memory_order_acquire) > 0;
        if (live) result = match_snapshot(snap, port, result, false, busy, partial);
        // The saved set is swept second and with the same partial count, so an unfinished message
        // in either set keeps the buffer.
        if (put_aside) result = match_snapshot(saved, port, result, true, busy, partial);
        s.snap = snap;
        s.second_sweep = false;
        if (partial == 0) s.count = 0;
        s.matching = false;
    }
    if (result == 0 && event && snap && ((snap->online_ports >> (port & 31)) & 1)) result = 1;
    s.snap = nullptr;
    SurfaceRealtimeBusy() = 0;
    a.rt_exit.fetch_add(1, std::memory_order_seq_cst);
    return result;
}

// ---- Learning.

LearnEntry* LearnHistogram() {
    return S().learn;
}
void ResetLearnStatistics() {
    for (LearnEntry& e : S().learn)
        e = LearnEntry{};
    ResetValueHistogram();
}
void ResetValueHistogram() {
    std::memset(S().histogram, 0, sizeof S().histogram);
    S().last_value = 255;
}
const uint8_t* ValueHistogram() {
    return S().histogram;
}
uint8_t LastLearnValue() {
    return S().last_value;
}
// Counts stop at 255 instead of wrapping. Bytes from 128 up are not counted but still become the
// last value.
void CountInputValue(uint8_t b) {
    MatchState& s = S();
    if (b < 128 && s.histogram[b] < 255) ++s.histogram[b];
    s.last_value = b;
}
// Program change and channel pressure (0xC0 to 0xDF) have a single data byte, which is the value
// itself, so they are grouped by status alone. Others are grouped by status and first data byte. A
// new message takes the first free place; once the table is full, unknown messages are ignored.
void CountLearnMessage(uint8_t status, uint8_t data1) {
    const bool no_data = status >= 0xC0 && status <= 0xDF;
    for (LearnEntry& e : S().learn) {
        if (e.count == 0) {
            e.status = status;
            e.data1 = no_data ? 0 : data1;
            e.count = 1;
            return;
        }
        if (e.status == status && (no_data || e.data1 == data1)) {
            ++e.count;
            return;
        }
    }
}

// Refines a record's message template from successive messages: the first is stored as it is, and
// later ones show which bytes vary. Returns 2 when nothing in the port or template changed, 1 when
// something did, and 0 when the message could not be stored.
int32_t LearnInputMessage(Handle record, const uint8_t* msg, int32_t len, int32_t port) {
    if (!record || !msg || len <= 0) return 2;
    MatchState& s = S();
    int32_t result = 2;
    uint8_t* r = R(record);
    // The reader's own port when it names one: the matcher's is the last it matched, from before
    // learning began.
    const uint8_t input = uint8_t(port >= 0 ? port : s.port);
    if (r[asg::kInput] != input) {
        r[asg::kInput] = input;
        result = 1;
    }
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(record, kItemMessage, &d, &n) || n == 0) {
        const bool listed = AssignmentPosition(record) >= 0;
        if (listed) RaiseAssignmentIndexBusy(1);
        const bool ok = SetAssignmentItem(record, kItemMessage, msg, uint32_t(len)) != nullptr;
        if (listed) {
            RaiseAssignmentIndexBusy(-1);
            RebuildAssignmentIndexes(1);
        }
        return ok ? 1 : 0;
    }
    // The template is edited in a copy, so the record keeps its old message until the finished one
    // is stored in one step.
    std::vector<uint8_t> t(d, d + n);
    auto has = [&](uint8_t b) { return std::find(t.begin(), t.end(), b) != t.end(); };
    auto last_data_offset = [](uint8_t status) { return (status >= 0xC0 && status <= 0xDF) ? 1 : 2; };
    size_t ti = 0, mi = 0, seg = 0;
    uint8_t seg_status = t.empty() ? 0 : t[0];
    bool changed = false;
    while (ti < t.size() && mi < size_t(len)) {
        if (t[ti] >= 0x80 && t[ti] != kValueByte && t[ti] != kHighByte) seg = ti, seg_status = t[ti];
        const uint8_t mb = msg[mi];
        // Only the last data byte of a message may become a value position: offset 1 for 0xC0 to
        // 0xDF, otherwise 2. With template B0 07 40, the message B0 07 41 turns it into B0 07 plus
        // a value position. A difference in an earlier byte means another message.
        const bool is_last = seg_status >= 0x80 && ti == seg + size_t(last_data_offset(seg_status));
        if (t[ti] != kValueByte && t[ti] != kHighByte && t[ti] != mb) {
            if (!is_last || (has(kValueByte) && has(kHighByte))) {
                // The segment fails: on to the template's next status byte, the message from its start.
                ++ti;
                while (ti < t.size() && !(t[ti] >= 0x80 && t[ti] != kValueByte && t[ti] != kHighByte))
                    ++ti;
                mi = 0;
                continue;
            }
            changed = true;
            if (!has(kValueByte)) {
                t[ti] = kValueByte;
            } else {
                const size_t f5 = size_t(std::find(t.begin(), t.end(), kValueByte) - t.begin());
                // MIDI pairs controller n with n + 32 for the fine part. Once the template holds
                // B0 07 value B0 27 10, the message B0 27 11 fails the first segment, then differs
                // at the last byte; as 0x27 is 0x07 + 32, the first position becomes the high part
                // and this one the value. Such a pair is an absolute 14-bit control, hence scaled
                // mode and the unsigned format.
                const bool cc_pair = (seg_status & 0xF0) == 0xB0 && f5 >= 2 && (t[f5 - 2] & 0xF0) == 0xB0 &&
                                     ti >= 1 && t[ti - 1] == uint8_t(t[f5 - 1] + 32);
                if (cc_pair) {
                    t[f5] = kHighByte;
                    t[ti] = kValueByte;
                    r[asg::kModeFlags] = uint8_t((r[asg::kModeFlags] & ~kModeMask) | kModeScaled);
                    r[asg::kFormat] = 0;
                    ResetValueHistogram();
                } else {
                    t[ti] = kHighByte;
                }
            }
        }
        if (t[ti] == kValueByte && !has(kHighByte)) {
            // A control that sends its position reports changes, so the same nonzero value twice
            // in a row points to an encoder repeating its step. These tests must precede
            // CountInputValue, which overwrites the last value.
            if (mb != 0 && mb == s.last_value)
                r[asg::kModeFlags] = uint8_t((r[asg::kModeFlags] & ~kModeMask) | kModeRelative);
            // A change between a small number and one just above 64, such as 1 and then 65, is
            // read as a change of direction in sign and magnitude form, where 65 is -1.
            if (r[asg::kFormat] != 3 && s.last_value != 255 &&
                ((s.last_value >= 64 && s.last_value <= 80 && mb <= 16) ||
                 (s.last_value <= 16 && mb >= 64 && mb <= 80)))
                r[asg::kFormat] = 3;
            CountInputValue(mb);
        }
        ++ti, ++mi;
    }
    // No segment matched to the end, or the message is longer than the template. After a failed
    // segment mi is 0, so the whole message is added: B0 07 value followed by B0 27 10 becomes a
    // template of two messages.
    if (ti >= t.size() && mi < size_t(len)) {
        t.insert(t.end(), msg + mi, msg + len);
        changed = true;
    }
    if (changed) {
        // A listed record is read by the matcher: it passes over every record while this one
        // changes, and the indexes are made anew.
        const bool listed = AssignmentPosition(record) >= 0;
        if (listed) RaiseAssignmentIndexBusy(1);
        const bool ok = SetAssignmentItem(record, kItemMessage, t.data(), uint32_t(t.size())) != nullptr;
        if (listed) {
            RaiseAssignmentIndexBusy(-1);
            RebuildAssignmentIndexes(1);
        }
        if (!ok) return 0;
        result = 1;
    }
    return result;
}

// ---- The joystick.

void ForgetSurroundCache(int32_t object, int32_t track) {
    MatchState& s = S();
    if (s.sur_object == object && s.sur_track == track) s.sur_object = s.sur_track = -1;
}

// Turns a change of one joystick axis into an angle and a diversity, both 0..127. The other axis
// comes from the remembered position if object and track are the same, and otherwise from the
// track's parameters. Only one position is remembered, so alternating between two objects reads
// the parameters again each time.
SurroundResult SurroundFromXY(int32_t object, int32_t track, int32_t parameter, int32_t value) {
    MatchState& s = S();
    const bool cached = s.sur_object == object && s.sur_track == track;
    auto current = [&](int32_t code) {
        SurfaceParamInfo info;
        auto f = SurfaceProgramServices().read_parameter;
        if (f && f(track, code, 0x2000, &info) && info.value != kNoValue) return double(info.value);
        return 0.0;
    };
    double x, y;
    if (parameter == 130) {
        x = value;
        // Parameter 131 has the opposite sign to y here, so it is negated both when read and when
        // set.
        y = cached ? s.sur_y : -current(131);
    } else {
        x = cached ? s.sur_x : current(130);
        y = -double(value);
    }
    s.sur_object = object;
    s.sur_track = track;
    s.sur_x = x;
    s.sur_y = y;
    double r = std::sqrt(x * x + y * y);
    double angle = 0;
    // The test avoids dividing by zero at the centre, which gives angle 0 and diversity 0.
    // Otherwise angles start at y = -r and grow towards positive x: x = 1000, y = 0 gives 90, and
    // x = -1000 gives 270.
    if (r != 0) {
        const double a = std::asin(y / r) * 180.0 / M_PI;
        angle = x < 0 ? 270 - a : 90 + a;
    }
    angle += 0.5;
    r = std::min(r, 1000.0);
    SurroundResult out;
    out.diversity = std::clamp(int32_t(r * 0.127 + 0.5), 0, 127);
    // Maps 360 degrees onto 128 steps: 90.5 gives 32 and 270.5 gives 96. Just short of a full turn
    // the added half can reach 128, which the clamp holds at 127.
    out.angle = std::clamp(int32_t(angle * 0.35555555555555557), 0, 127);
    return out;
}

namespace detail {
// Returns matching, learning and the call ring to their starting state. Waiting calls are
// discarded without being run. It writes the read counter and the slot states, so neither the
// matcher nor RunSurfaceCalls may be active meanwhile.
void ResetMatchState() {
    MatchState& s = S();
    s.count = 0;
    s.value = 1;
    s.high = 255;
    s.pass = 0;
    s.mode_selected = s.refill = s.matching = false;
    s.sur_object = s.sur_track = -1;
    ResetLearnStatistics();
    CallRing& q = Calls();
    while (q.read.load() != q.write.load()) {
        q.entries[q.read.load() % kCallEntries].state.store(kEmpty);
        q.read.fetch_add(1);
    }
    q.refused.store(0);
}
} // namespace detail

} // namespace mizar::hardware::surface
