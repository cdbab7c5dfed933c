// The Arpeggio: plays the held keys one after another (or all together) on a rhythmic grid,
// stepped by the play feed's event nodes.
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

// Turns held keys into a running pattern: ArpeggioProcess records note-ons in a 128-byte key table
// inside the object and lets start() schedule the first step. From then on walk_step or all_step
// plays from that table and schedules its own successor through schedule_step, until no key is
// left or the run flag is gone. Note-offs, and key_release for notes that bring a length, clear
// table entries. Scheduled routines carry the object's number and look the object up again, so
// everything they share lives in the object's bytes.
constexpr size_t kUnit = 6;
constexpr uint32_t kObjType = 81;
constexpr int kTypeArpeggio = 8;

// Byte offsets into the object. Velocity, crescendo, resolution and length are read as signed
// bytes; for velocity, resolution and length a negative value asks for random. The key table takes
// 128 bytes from kKeys, one for each key.
constexpr uint32_t kVel = 142, kCresc = 143, kLow = 144, kHigh = 145, kRes = 146, kSnap = 147, kLength = 148,
                   kRepeat = 149, kDirection = 150, kWalkDown = 151, kRunning = 152, kOctaves = 154,
                   kCurrent = 155, kPrevious = 156, kHeld = 157, kHighest = 158, kCtrlBase = 159,
                   kAllEnd = 164, kKeys = 168, kResetMarker = 153;
// kRun and kStepped are bits of the kRunning byte: a step is pending, and at least one step has
// played. kPlayed is the top bit of a key table entry, above the 7-bit velocity; velocity 0 there
// means the key is not held.
constexpr uint8_t kRun = 0x01, kStepped = 0x02, kPlayed = 0x80;
// The order matters: the number is stored in the object, remote() writes it directly from a
// controller value, and ArpeggioProcess tests direction >= kAuto.
enum { kUp, kDown, kUpDown, kAuto, kUpDown2, kRandom, kAll };

constexpr uint32_t kSongPlaying = 230, kSongCycleOn = 242, kSongSync = 244, kSongCycleEnd = 262;

// Step sizes in 1/256 ticks, falling from index 1 on, so a higher index is a shorter step. Index 0
// means no grid.
constexpr int32_t kGrid[28] = {0,     983040, 491520, 327680, 245760, 196608, 163840, 122880, 98304, 81920,
                               61440, 49152,  40960,  30720,  24576,  20480,  15360,  12288,  10240, 7680,
                               6144,  5120,   3840,   3072,   2560,   1920,   1536,   1280};
constexpr int kGridLast = 27;
constexpr int32_t kTick = 256;
constexpr int32_t kLiveMargin = 20480;

int32_t grid(int index) {
    return kGrid[std::clamp(index, 0, kGridLast)];
}
// A note's length sits in the continuation unit after it, stored negated in the upper 24 bits. A
// length of 15104 is written as 0xFFFFC500 and length_of negates it back to 15104. The unit behind
// the event must therefore be readable.
bool has_length(const uint8_t* event) {
    return song::IsContinuationWord(platform::le32(event + kUnit));
}
int32_t length_of(const uint8_t* event) {
    return has_length(event) ? -int32_t(platform::le32(event + kUnit) & 0xffffff00u) : 0;
}
int32_t position_of(const uint8_t* event) {
    return song::WordPosition(platform::le32(event));
}
int low(const uint8_t* o) {
    return std::clamp<int>(int8_t(o[kLow]), 0, 127);
}
int high(const uint8_t* o) {
    return std::clamp<int>(int8_t(o[kHigh]), 0, 127);
}
bool in_limits(const uint8_t* o, int key) {
    return key >= low(o) && key <= high(o);
}
bool song_plays() {
    song::SongArena* s = detail::EngineSong();
    return s && s->data()[kSongPlaying] != 0;
}

// Sends a note of this key and velocity, with a length unit when length is above 0.
void send_note(uint8_t* object, const uint8_t* like, int key, int velocity, int32_t length) {
    // Room for the note, its length unit and the end mark that closes the string.
    uint8_t out[3 * kUnit];
    std::memcpy(out, like, kUnit);
    out[0] = uint8_t(0x90 | (like[0] & 15));
    out[4] = uint8_t(velocity);
    out[5] = uint8_t(key);
    size_t n = kUnit;
    if (length > 0 && velocity > 0) {
        platform::put_le32(out + kUnit, uint32_t(-length) & 0xffffff00u);
        out[kUnit + 4] = out[kUnit + 5] = 0;
        n = 2 * kUnit;
    }
    std::memcpy(out + n, "\xff\xff\xff\x7f\0\0", kUnit);
    SendFromObject(out, object, -1, 0);
}

void stop(uint8_t* o) {
    o[kRunning] = 0;
    o[kPrevious] = 0;
    o[kHeld] = 0;
    o[kHighest] = 0;
}

// A random velocity from 1 to v + 1, kept a note-on (128 would leave the port as 0).
int random_velocity(int v) {
    return std::min(1 + EngineRandomUpTo(v), 127);
}

int step_res(const uint8_t* o) {
    int res = int8_t(o[kRes]);
    return res < 0 ? 4 + EngineRandomUpTo(9) : res;
}
// A random length adds to the step's index, so the note comes out as long as the step or shorter;
// from index 12 on it simply equals the step.
int length_index(const uint8_t* o, int res) {
    int l = int8_t(o[kLength]);
    if (l < 0) return res < 12 ? res + EngineRandomUpTo(6) : res;
    return l;
}

// Changes the stored velocity for the key's next turn: with +10, 100 becomes 110 and 120 stops at
// 127. The lower bound is 1, because 0 would mark the key as released. The kPlayed bit is kept.
void crescendo(uint8_t* o, int key) {
    int c = int8_t(o[kCresc]);
    if (c == 0) return;
    int v = (o[kKeys + uint32_t(key)] & 0x7f) + c;
    v = v < 1 ? 1 : std::min(v, 127);
    o[kKeys + uint32_t(key)] = uint8_t((o[kKeys + uint32_t(key)] & kPlayed) | v);
}

// Gives null when the number no longer names an arpeggio, which lets a step still pending for it
// end without touching anything.
uint8_t* arpeggio_object(intptr_t number) {
    uint8_t* o = EngineObjectNumber(int32_t(number));
    return o && (o[kObjType] & 31) == kTypeArpeggio ? o : nullptr;
}

void schedule_step(uint8_t* o, const uint8_t* event, int32_t position, int32_t number);

// The r-th held key within the limits counting upward, or -1.
int nth_held(const uint8_t* o, int r) {
    for (int k = low(o); k <= high(o); ++k)
        if ((o[kKeys + uint32_t(k)] & 0x7f) && r-- == 0) return k;
    return -1;
}

// The next key of the walk, or -1 when the arpeggio stops.
int walk(uint8_t* o) {
    int direction = o[kDirection];
    bool repeat = o[kRepeat] != 0;
    int lo = low(o), hi = high(o);
    int k = o[kCurrent] & 0x7f;
    bool down = o[kWalkDown] != 0;
    // The bound ends the search when no key is held; with repeat on, the wrapping would otherwise
    // go round forever.
    for (int tests = 0; tests < 4 * 128; ++tests) {
        k += down ? -1 : 1;
        if (k > hi) {
            if (!repeat) return -1;
            if (direction == kUpDown || direction == kUpDown2) {
                down = true;
                // kUpDown turns from just beyond the limit, so the end key sounds twice; kUpDown2
                // turns from the current key and leaves it out. With 60, 64 and 67 held and 67
                // just played, the first goes on with 67, the second with 64.
                k = direction == kUpDown ? hi + 1 : (o[kCurrent] & 0x7f);
                continue;
            }
            k = lo;
        } else if (k < lo) {
            if (!repeat) return -1;
            if (direction == kUpDown || direction == kUpDown2) {
                down = false;
                k = direction == kUpDown ? lo - 1 : (o[kCurrent] & 0x7f);
                continue;
            }
            k = hi;
        }
        o[kWalkDown] = down ? 1 : 0;
        if (o[kKeys + uint32_t(k)] & 0x7f) return k;
    }
    return -1;
}

// After a playback reset the held keys and the walk start afresh; a step then ends.
bool reset_taken(uint8_t* o) {
    // Called at the start of each step and of each incoming event, so whichever comes first after
    // the reset does the clearing.
    if (!TakeProcessorReset(o[kResetMarker])) return false;
    std::memset(o + kKeys, 0, 128);
    o[kHeld] = o[kHighest] = o[kRunning] = o[kWalkDown] = 0;
    o[kCurrent] = o[kPrevious] = 0;
    platform::put_le32(o + kAllEnd, 0);
    return true;
}

// One step of the single-note patterns. It picks a key, plays it with the velocity stored so far,
// applies the crescendo for the next round and schedules the following step.
void walk_step(uint8_t* event, intptr_t number) {
    uint8_t* o = arpeggio_object(number);
    if (!o || reset_taken(o)) return;
    if (o[kRes] == 0 || !(o[kRunning] & kRun)) {
        stop(o);
        return;
    }
    int key = -1;
    if (o[kDirection] == kRandom && o[kHeld] >= 2) {
        key = nth_held(o, EngineRandomUpTo(o[kHeld]));
        // One more draw if the same key came up, though it may come up again. A draw beyond the
        // last held key gives -1 and leaves the choice to walk().
        if (key == (o[kCurrent] & 0x7f)) key = nth_held(o, EngineRandomUpTo(o[kHeld]));
    }
    if (key < 0) key = walk(o);
    if (key < 0) {
        stop(o);
        return;
    }
    uint8_t& entry = o[kKeys + uint32_t(key)];
    // A live key has no length unit, so its earlier note may still sound; it is ended before the
    // key is struck again.
    if (!has_length(event) && (entry & kPlayed)) send_note(o, event, key, 0, 0);
    int v = entry & 0x7f;
    if (int8_t(o[kVel]) < 0) v = random_velocity(v);
    crescendo(o, key);
    entry |= kPlayed;
    o[kCurrent] = uint8_t(key);
    int res = step_res(o);
    int32_t length = 0;
    if (o[kLength] != 0)
        length = grid(length_index(o, res)) - kTick;
    else
        length = length_of(event);
    send_note(o, event, key, v, length);
    o[kRunning] |= kStepped;
    // Counted from this step's own position rather than the current play position, which keeps
    // late calls from shifting the grid.
    schedule_step(o, event, position_of(event) + grid(res), int32_t(number));
}

// One step of the chord pattern: every held key within the limits sounds at once. Random velocity
// draws one value for the whole chord, from the second step on; the first step uses the keys' own
// velocities.
void all_step(uint8_t* event, intptr_t number) {
    uint8_t* o = arpeggio_object(number);
    if (!o || reset_taken(o)) return;
    if (o[kRes] == 0 || !(o[kRunning] & kRun)) {
        stop(o);
        return;
    }
    bool random = int8_t(o[kVel]) < 0;
    int rv = 0;
    if (random && o[kHighest] && (o[kRunning] & kStepped)) rv = random_velocity(o[kHighest]);
    int res = step_res(o);
    int li = int8_t(o[kLength]) < 0 ? length_index(o, res) : o[kLength];
    // A chord may not outlast its step: with step index 16 (15360) and length index 13 (30720),
    // index 16 is used for both.
    if (li == 0 || grid(li) > grid(res)) li = res;
    int32_t pos = position_of(event);
    // Kept for ArpeggioProcess, which lets a key arriving late join the sounding chord until this
    // position.
    platform::put_le32(o + kAllEnd, uint32_t(pos + grid(li) - kTick));
    bool played = false;
    if (random && rv && int8_t(o[kCresc])) {
        // With a random velocity the crescendo moves the ceiling of the draw, and the stored key
        // velocities stay as they are.
        int h = o[kHighest] + int8_t(o[kCresc]);
        o[kHighest] = uint8_t(h < 1 ? 1 : std::min(h, 127));
    }
    for (int k = low(o); k <= high(o); ++k) {
        uint8_t& entry = o[kKeys + uint32_t(k)];
        if (!(entry & 0x7f)) continue;
        int v = rv ? rv : (entry & 0x7f);
        if (!rv) crescendo(o, k);
        entry |= kPlayed;
        send_note(o, event, k, v, o[kLength] != 0 ? grid(li) - kTick : 0);
        played = true;
    }
    o[kRunning] |= kStepped;
    if (played)
        schedule_step(o, event, pos + grid(res), int32_t(number));
    else
        stop(o);
}

void schedule_step(uint8_t* o, const uint8_t* event, int32_t position, int32_t number) {
    // The routine is chosen anew for each step, so a direction changed while running takes effect
    // with the next one. If no node can be scheduled the run flag is cleared; otherwise later keys
    // would wait for a step that never comes.
    EventNodeRoutine r = o[kDirection] == kAll ? all_step : walk_step;
    if (!ScheduleEventNode(r, position, event, number, kNodeRoutine)) stop(o);
}

// Clears the key and its octave copies; the copies that sounded get a velocity-0 note.
void key_release(uint8_t* event, intptr_t number) {
    uint8_t* o = arpeggio_object(number);
    if (!o) return;
    int key = event[5] & 0x7f;
    int octaves = std::clamp<int>(o[kOctaves], 1, 10);
    for (int i = 0; i < octaves; ++i) {
        int k = key + 12 * i;
        if (k > 127) break;
        uint8_t& entry = o[kKeys + uint32_t(k)];
        if (i > 0 && (entry & kPlayed)) send_note(o, event, k, 0, 0);
        // Mirrors the count made when the key was pressed. The test against 0 keeps the byte from
        // wrapping to 255 if the limits were moved in between.
        if ((entry & 0x7f) && in_limits(o, k) && o[kHeld] > 0) --o[kHeld];
        entry = 0;
    }
    if (o[kHeld] == 0) stop(o);
}

// Looks past up to two continuation units for a sounding note at the same position. The first step
// is thus left to the last note of a chord, when the other keys are already in the table.
bool next_is_chord_note(const uint8_t* event) {
    const uint8_t* u = event + kUnit;
    for (int i = 0; i < 2 && song::IsContinuationWord(platform::le32(u)); ++i)
        u += kUnit;
    uint32_t w = platform::le32(u);
    return !song::IsContinuationWord(w) && !song::IsEndWord(w) && (u[0] & 0xF0) == 0x90 && (u[4] & 0x7f) &&
           song::WordPosition(w) == position_of(event);
}

void start(uint8_t* o, const uint8_t* event, int32_t number) {
    int32_t pos = OutputSettings().current_play_position.load();
    // Rounds up to the snap grid: with a grid of 15360, position 20000 becomes 30720 and 15360
    // stays.
    if (int32_t g = grid(o[kSnap] <= kGridLast ? o[kSnap] : 0); g > 0) pos = (pos + g - 1) / g * g;
    int direction = o[kDirection];
    if (direction == kUp)
        o[kWalkDown] = 0;
    else if (direction == kDown)
        o[kWalkDown] = 1;
    else if (o[kRepeat])
        o[kWalkDown] = 0;
    // Begins just outside the limits, since walk() moves before it tests: with limits 48 to 72 the
    // upward walk starts at 47 and the downward one at 73.
    o[kCurrent] = uint8_t(o[kWalkDown] ? std::min(high(o) + 1, 127) : std::max(low(o) - 1, 0));
    o[kRunning] = kRun;
    schedule_step(o, event, pos, number);
}

// Remote control from the controller block; true when the controller was taken.
bool remote(uint8_t* o, int c, int value) {
    int b = o[kCtrlBase];
    // The block spans base - 1 to base + 8, and base 0 turns remote control off. A controller in
    // the block counts as taken even if its value is out of range and changes nothing.
    if (b == 0 || c < b - 1 || c > b + 8) return false;
    auto set = [&](uint32_t field, int v) { o[field] = uint8_t(v); };
    switch (c - b) {
    case -1:
        if (value <= 6) set(kDirection, value);
        break;
    case 0: {
        // 0 selects random, 1 the played velocity, 2 and up a fixed one. While running, keys
        // already held are rewritten too, with the fixed value or with the highest velocity seen.
        int v = value == 0 ? -1 : value == 1 ? 0 : value;
        set(kVel, v);
        if (o[kRunning] & kRun) {
            int held = v > 0 ? v : v == 0 ? o[kHighest] : -1;
            for (int k = 0; held > 0 && k < 128; ++k)
                if (o[kKeys + uint32_t(k)] & 0x7f) o[kKeys + uint32_t(k)] = uint8_t((o[kKeys + uint32_t(k)] & kPlayed) | held);
        }
        break;
    }
    case 1:
        set(kLow, value);
        // The other limit is pushed along, so the low limit does not pass the high one.
        if (int8_t(o[kHigh]) < value) set(kHigh, value);
        break;
    case 2:
        set(kHigh, value);
        if (int8_t(o[kLow]) > value) set(kLow, value);
        break;
    case 3:
        // Shifted by one so that 0 can mean random (-1) and 1 off (0); 17 selects grid index 16.
        // The length controller below is coded the same way.
        if (value <= kGridLast + 1) set(kRes, value == 0 ? -1 : value - 1);
        break;
    case 4:
        if (value <= kGridLast + 1) set(kLength, value == 0 ? -1 : value - 1);
        break;
    case 5:
        if (value <= kGridLast) set(kSnap, value);
        break;
    case 6:
        set(kRepeat, value != 0);
        break;
    case 7:
        if (value >= 1 && value <= 10) set(kOctaves, value);
        break;
    case 8:
        set(kCresc, value - 64);
        break;
    }
    return true;
}

} // namespace

void ArpeggioProcess(const uint8_t* event, uint8_t* object) {
    uint8_t* o = object;
    reset_taken(o);
    // With the song stopped or the resolution off, events pass through unchanged.
    if ((event[3] & 0x80) || !song_plays() || o[kRes] == 0) {
        SendFromObject(event, o, -1, 0);
        return;
    }
    uint8_t st = event[0] & 0xF0;
    if (st == 0xB0 && remote(o, event[5] & 0x7f, event[4] & 0x7f)) return;
    int key = event[5] & 0x7f;
    if ((st != 0x80 && st != 0x90) || !in_limits(o, key)) {
        SendFromObject(event, o, -1, 0);
        return;
    }
    int v = event[4] & 0x7f;
    int octaves = std::clamp<int>(o[kOctaves], 1, 10);
    int32_t number = CurrentDestination();
    if (st == 0x80 || v == 0) {
        for (int i = 0; i < octaves; ++i) {
            int k = key + 12 * i;
            if (k > 127) break;
            uint8_t& entry = o[kKeys + uint32_t(k)];
            if (entry & kPlayed) send_note(o, event, k, 0, 0);
            if ((entry & 0x7f) && in_limits(o, k) && o[kHeld] > 0) --o[kHeld];
            entry = 0;
        }
        // The run flag stays set here. The pending step ends the run if it finds no key, and a key
        // pressed before then joins the running pattern.
        return;
    }
    if (int8_t(o[kVel]) > 0) v = int8_t(o[kVel]);
    int direction = o[kDirection];
    // A higher key than the one before turns the walk upward, a lower one downward. 0 stands for
    // no earlier key.
    if (direction >= kAuto && o[kPrevious] != 0) {
        if (key > o[kPrevious]) o[kWalkDown] = 0;
        if (key < o[kPrevious]) o[kWalkDown] = 1;
    }
    o[kPrevious] = uint8_t(key);
    o[kHighest] = uint8_t(std::max<int>(o[kHighest], v));
    for (int i = 0; i < octaves; ++i) {
        int k = key + 12 * i;
        if (k > 127) break;
        uint8_t& entry = o[kKeys + uint32_t(k)];
        if (!(entry & 0x7f) && in_limits(o, k)) ++o[kHeld];
        // The played bit survives a new press, so a copy still sounding gets its velocity-0 note
        // on release.
        entry = uint8_t((entry & kPlayed) | v);
    }
    if (!(o[kRunning] & kRun) && !next_is_chord_note(event)) start(o, event, number);
    int32_t now = OutputSettings().current_play_position.load();
    int32_t length = length_of(event);
    uint8_t& entry = o[kKeys + uint32_t(key)];
    if (length <= 0 && direction == kAll && (o[kRunning] & kStepped) && !(entry & kPlayed)) {
        int32_t end = platform::le32s(o + kAllEnd);
        // A live key that misses the chord sounds at once if more than 20480 remains of it; with
        // less it waits for the next step.
        if (end - now > kLiveMargin) {
            send_note(o, event, key, v, o[kLength] != 0 && int8_t(o[kLength]) > 0 ? end - now : 0);
            entry |= kPlayed;
        }
    }
    if (length > 0) {
        int32_t release = now + length;
        song::SongArena* s = detail::EngineSong();
        if (s && s->data()[kSongCycleOn] && !(s->data()[kSongSync] & 0x18)) {
            // The release is brought forward when the cycle ends first: from 100000 with length
            // 50000 and the cycle end at 130000, it moves from 150000 to 119760.
            int32_t cycle_end = platform::le32s(s->data() + kSongCycleEnd) - 10240;
            if (cycle_end > now && cycle_end < release) release = cycle_end;
        }
        // One tick early, so a repeat of the same key starting exactly at the end is not wiped by
        // this release.
        ScheduleEventNode(key_release, release - kTick, event, number, kNodeRoutine);
    }
}

} // namespace mizar::midi
