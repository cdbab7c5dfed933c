// The Transformer: conditions on status, channel and data bytes, operations on the events that
// match, in one of its modes.
#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "midiengine/sequencer_input.h"
#include "song/arena.h"
#include "song/layout.h"
#include "platform/core/byteorder.h"
#include "song/events.h"

namespace mizar::midi {

namespace {

// An event is built from six-byte units: a little-endian word with the status in its low byte and
// the position above it, then the second data byte at 4 and the first at 5.
constexpr size_t kUnit = 6;
constexpr uint32_t kObjType = 81;
constexpr int kTypeTransformer = 15, kTypeMonitor = 19;
constexpr int32_t kSequencerInput = 20, kBar1Ticks = 38400, kLastTick = 0x7ef100;
// Each block holds a condition kind at 0, an operation at 1, the condition's two bounds at 2 and
// 6, and the operation's two operands at 10 and 14.
constexpr uint32_t kPositionBlock = 142, kStatusBlock = 178, kChannelBlock = 196, kData1Block = 214,
                   kData2Block = 232;
constexpr uint32_t kMode = 280, kRouting = 282, kFlags = 286, kLastSent = 287, kMapIndex = 290, kMap = 302;
constexpr uint8_t kFilterRepeats = 0x01, kMapChanged = 0x02, kToggle = 0x04, kMapperDrops = 0x08;
// The mapper message shares the 128 bytes at kMap with the value map, so one object can't hold
// both.
constexpr uint32_t kMapperChecksum = 291, kMapperLength = 292, kMapBytes = 128;
// The order is stored data, since block[1] holds these numbers; new operations belong at the end.
// The status block reads number 2 in its own way, see map_pair.
enum Op {
    kThru, kFix, kAdd, kSub, kMin, kMax, kFlip, kMul, kDiv, kScale, kRange, kRandom, kPlusMinusRandom, kReverse,
    kQuantize, kQuantizeMin, kExponent, kCrescendo, kRelCrescendo, kUseMap
};
enum Cond { kAll, kEqual, kUnequal, kAtMost, kAtLeast, kInside, kOutside, kMapCond };

// A note-on with velocity 0 counts as a release. The top bit of the data byte is masked off
// because it isn't part of the velocity.
bool is_note_off(const uint8_t* e) {
    return (e[0] & 0xF0) == 0x80 || ((e[0] & 0xF0) == 0x90 && (e[4] & 0x7f) == 0);
}
// Reads the word after the first unit, so an event passed here must be followed by a second unit
// or a terminator.
bool has_length(const uint8_t* e) {
    return song::IsContinuationWord(platform::le32(e + kUnit));
}

void forward(const uint8_t* event, uint8_t* t, int cable) {
    ForwardGuarded(event, t, cable);
}

// Runs when a scheduled note end falls due. The object is looked up again by number, because it
// may have gone or changed its type since then; the destination is set for the call because
// TransformerProcess may itself schedule with it.
void transformer_note_end(uint8_t* event, intptr_t number) {
    uint8_t* t = EngineObjectNumber(int32_t(number));
    if (!t || (t[kObjType] & 31) != kTypeTransformer) return;
    int32_t saved = CurrentDestination();
    SetCurrentDestination(int32_t(number));
    TransformerProcess(event, t);
    SetCurrentDestination(saved);
}

// The Sysex Mapper: the event's first data byte is a place in the stored message, its second
// the byte written there; channel 1 writes without sending, channel 2 sends without writing.
void sysex_mapper(uint8_t* t, int channel, int p, int value) {
    uint8_t* message = t + kMap;
    // The limits keep the write inside the map: place 1 is message[4], and 124 is the last place
    // that fits. The channel is the raw status nibble, so 0 both writes and sends.
    if (channel != 2 && p != 0 && p < t[kMapperLength] && p + 3 < int(kMapBytes)) {
        uint8_t& b = message[3 + p];
        // Only seven bits are replaced; the stored byte keeps its top bit.
        b = uint8_t((b & 0x80) | (value & 0x7f));
        t[kFlags] |= kMapChanged;
        // The checksum must follow the write, or the message sent below would carry the old one.
        if (t[kMapperChecksum]) SysexChecksum(message, message + kMapBytes, t[kMapperChecksum]);
    }
    if (channel != 1 && message[0] == 0xF0) forward(message, t, -1);
}

// Mode 8: the event goes to the Sequencer Input as automation of the object on cable 0 (behind a
// Monitor, the Monitor's first cable's object).
void automation_split(const uint8_t* out, uint8_t* t) {
    if (ObjectCableCount(t) == 0) return;
    int32_t target = ObjectCableDestination(t, 0);
    // Only one Monitor is looked through; a second one behind it would itself become the target.
    if (uint8_t* o = target > 0 ? EngineObjectNumber(target) : nullptr;
        o && (o[kObjType] & 31) == kTypeMonitor && ObjectCableCount(o) > 0)
        target = ObjectCableDestination(o, 0);
    uint8_t record[16] = {};
    std::memcpy(record, out, kUnit);
    // The set top bit makes the second unit a continuation of the first; the target's number
    // follows it, with 0 standing for a missing target.
    record[kUnit + 3] = 0xB8;
    platform::put_le16(record + kUnit + 4, uint16_t(std::max(target, 0)));
    platform::put_le32(record + 2 * kUnit, 0x7f000000u);
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    song::Addr input = song::SongTableLookupInSong(s, song::kTableEnvironment, kSequencerInput);
    song::Addr none = song::SongTableLookupInSong(s, song::kTableEnvironment, 0);
    // An entry equal to entry 0 or to the null object counts as absent, and the event then goes to
    // the input without an object.
    if (input && input != none && input != song::NullObject(s))
        DispatchToObjectProcessor(record, s->ptr(input));
    else
        SequencerInputProcess(record, nullptr);
}

} // namespace

SongPosition TransformPosition(const uint8_t* event, const uint8_t* set) {
    uint32_t word = platform::le32(event);
    const uint8_t* block = set + kPositionBlock;
    uint8_t op = block[1];
    // Quantizing is not done here: the word comes back whole, with its low byte still in place.
    if (op == kQuantize || op == kQuantizeMin) return SongPosition(word);
    // Most operations count from bar 1; those that place an event absolutely count from tick 0.
    bool from_zero = op == kFix || op == kMin || op == kMax || op == kFlip || op == kRange || op == kRandom ||
                     op == kReverse;
    // With the base at bar 1, a factor stretches the distance from there: tick 48000 doubled is
    // 9600 * 2 + 38400 = 57600.
    int32_t base = from_zero ? 0 : kBar1Ticks;
    int32_t ticks = int32_t((word & 0x7fffff00u) >> 8);
    // The limits are shifted by the same base, so the result stays within ticks 0 to kLastTick
    // once the base is added back.
    int32_t r = TransformOperation(event, set, ticks - base, block, -base, kLastTick - base);
    return SongPosition((r + base) << 8);
}

// Bounds are inclusive for inside and exclusive for outside: with 36 and 48, outside rejects both
// 36 and 48 but takes 35. An unknown kind matches.
bool TransformCondition(int32_t v, const uint8_t* block, const uint8_t* transformer) {
    int32_t a = platform::le32s(block + 2), b = platform::le32s(block + 6);
    switch (block[0]) {
    case kAll:
        return true;
    case kEqual:
        return v == a;
    case kUnequal:
        return v != a;
    case kAtMost:
        return v <= a;
    case kAtLeast:
        return v >= a;
    case kInside:
        return v >= a && v <= b;
    case kOutside:
        return v < a || v > b;
    case kMapCond: {
        if (!transformer) return false;
        // The condition tests the map's entry for the value, not the value itself. Entries are
        // signed, so a stored 0xFF compares as -1.
        int m = int8_t(transformer[kMap + uint32_t(v & 127)]);
        return m >= a && m <= b;
    }
    default:
        return true;
    }
}

// Works in 64 bits and clamps to lo..hi only at the end, so intermediate results may leave the
// range. t may be null; the operations that need it then return v.
int32_t TransformOperation(const uint8_t* event, const uint8_t* t, int32_t v, const uint8_t* block, int32_t lo,
                           int32_t hi) {
    int64_t a = platform::le32s(block + 10), b = platform::le32s(block + 14);
    int64_t r;
    switch (block[1]) {
    case kFix:
        r = a;
        break;
    case kAdd:
        r = v + a;
        break;
    case kSub:
        r = v - a;
        break;
    case kMin:
        r = v < a ? a : v;
        break;
    case kMax:
        r = v > a ? a : v;
        break;
    case kFlip:
        r = 2 * a - v;
        break;
    case kMul:
        // Factors are in ten-thousandths, and the multiplication comes first to keep precision: 80
        // with 15000 gives 120.
        r = v * a / 10000;
        break;
    case kDiv:
        // A zero divisor leaves the value as it is.
        r = a == 0 ? v : v * 10000 / a;
        break;
    case kScale:
        r = v * a / 10000 + b;
        break;
    case kRange:
        r = v > b ? b : v < a ? a : v;
        break;
    case kRandom: {
        int64_t rnd = int16_t(EngineRandomNext() & 0xffff);
        // The random term runs from -1 to 65534, and division truncates toward zero, so for 0 to
        // 127 the extremes give 0 and 127 and never 128.
        r = a + (b - a + 1) * (rnd + 32767) / 65535;
        break;
    }
    case kPlusMinusRandom: {
        int64_t rnd = int16_t(EngineRandomNext() & 0xffff);
        r = v + rnd * a / 32767;
        break;
    }
    case kReverse:
        // Mirrors within the operands when the condition is inside and v lies between them: 45 in
        // 40..60 becomes 55. Otherwise it mirrors over the full range, where 45 in 0..127 becomes
        // 82.
        r = (block[0] == kInside && v >= a && v <= b) ? b - v + a : lo + hi - v;
        break;
    case kQuantize:
    case kQuantizeMin:
        r = v;
        if (a != 0) {
            // Rounds to the nearest multiple, halves upward: with a step of 10, 64 gives 60 and 65
            // gives 70. The minimum variant lifts 3 to 10 instead of letting it fall to 0.
            r = (v + a / 2) / a * a;
            if (block[1] == kQuantizeMin && r < a) r = a;
        }
        break;
    case kExponent: {
        int64_t x = v - lo, range = hi - lo;
        // An empty range would divide by zero below; the huge value is simply clamped to hi.
        if (range == 0) {
            r = lo + x + 0x7fff0000LL;
            break;
        }
        // The curve adds a share of (x - range) * x / range, which is zero at both ends, so the
        // ends stay fixed. Positive operands bend downward: 20000 turns 64 of 127 into 33.
        int64_t k = std::min<int64_t>(a, 100000) / 2;
        // One pass applies at most the full weight of 10000; stronger curves bend the result
        // again.
        while (k > 10000) {
            x = x + (x - range) * x / range;
            k -= 10000;
        }
        while (k < -10000) {
            x = x - (x - range) * x / range;
            k += 10000;
        }
        r = lo + x + (x - range) * x * k / (range * 10000);
        break;
    }
    case kCrescendo:
    case kRelCrescendo: {
        const uint8_t* pos = t ? t + kPositionBlock : nullptr;
        // The ramp takes its two ends from the position condition, so without an inside condition
        // there is nothing to ramp over and the value stays.
        if (!pos || pos[0] != kInside) {
            r = v;
            break;
        }
        int64_t p1 = platform::le32s(pos + 2), p2 = platform::le32s(pos + 6);
        int64_t tick = song::WordPosition(platform::le32(event)) >> 8;
        // Interpolates by the event's tick: from 20 to 100 over ticks 38400 to 42240, tick 40320
        // gives 60.
        r = p1 == p2 ? a + 0x7fff0000LL : a + (b - a) * (tick - p1) / (p2 - p1);
        if (block[1] == kRelCrescendo) r += v;
        break;
    }
    case kUseMap:
        if (!t) {
            // Channels count from 0 here but from 1 in the map: channel 0 reads entry 1, and a
            // stored 5 gives channel 4. The block is recognised by its address, so it must lie
            // within t and not be a copy.
            r = v;
        } else if (t && block == t + kChannelBlock) {
            r = int8_t(t[kMap + uint32_t((v + 1) & 127)]) - 1;
        } else {
            r = int8_t(t[kMap + uint32_t(v & 127)]);
        }
        break;
    default:
        r = v;
        break;
    }
    return int32_t(std::clamp<int64_t>(r, lo, hi));
}

void TransformerProcess(const uint8_t* event, uint8_t* t) {
    int mode = t[kMode];
    bool guarded = t[kObjFlags] & kObjGuard;
    // Mode 6 skips all conditions and alternates between cables 0 and 1; the toggle lives in the
    // object and survives between calls.
    if (mode == 6) {
        if (guarded) return;
        forward(event, t, (t[kFlags] & kToggle) ? 1 : 0);
        t[kFlags] ^= kToggle;
        return;
    }
    bool continuation = (event[3] & 0x80) != 0;
    uint8_t st = event[0];
    // These control events set up the Transformer itself and go no further. They are handled
    // before the guard test, so they work while the object is guarded.
    if (!continuation && (st & 0xF0) == 0x70 && (event[5] & 0x7f) >= 122) {
        int value = event[4] & 0x7f;
        uint32_t blocks[3] = {kChannelBlock, kData1Block, kData2Block};
        auto put = [&](uint32_t field_offset) {
            // The status block is left alone, and the channel block keeps only the low four bits:
            // 100 becomes 4 there.
            for (uint32_t b : blocks)
                platform::put_le32(t + b + field_offset, uint32_t(b == kChannelBlock ? value & 15 : value));
        };
        switch (event[5] & 0x7f) {
        case 122:
            t[kMap + (t[kMapIndex] & 127u)] = uint8_t(value);
            t[kFlags] |= kMapChanged;
            break;
        // Selects the map entry that a following 122 writes, so 123 must come first.
        case 123:
            t[kMapIndex] = uint8_t(value);
            break;
        case 124:
            put(6);
            break;
        case 125:
            put(2);
            break;
        case 126:
            put(14);
            break;
        case 127: {
            put(10);
            uint8_t op = t[kData2Block + 1];
            // Scales 0..127 to ten-thousandths: 127 gives 10000, a factor of one.
            int32_t a = value * 10079 >> 7;
            if (op == kMul || op == kScale) platform::put_le32(t + kData2Block + 10, uint32_t(a));
            // At least 1, since a zero divisor would switch the division off.
            if (op == kDiv) platform::put_le32(t + kData2Block + 10, uint32_t(std::max(a, 1)));
            // 64 is the neutral middle with no curve; 0 gives -30208 and 127 gives 29736.
            if (op == kExponent) platform::put_le32(t + kData2Block + 10, uint32_t((value - 64) * 472));
            break;
        }
        }
        return;
    }
    // Modes 5 and 8 split the stream, with the rest on the second cable; if that cable is absent
    // the event is dropped and doesn't fall back to the first.
    auto non_matching = [&]() {
        if (mode == 1 || (mode == 7 && (t[kFlags] & kMapperDrops))) return;
        if (mode == 5 || mode == 8) {
            if (ObjectCableCount(t) > 1) forward(event, t, 1);
            return;
        }
        forward(event, t, -1);
    };
    if (continuation || st >= 0xF0 || st < 0x80) {
        non_matching();
        return;
    }
    // Tested only now, so events that are no channel messages have already passed through.
    if (guarded) return;
    bool off = is_note_off(event);
    uint8_t nibble = st & 0xF0;
    int channel = st & 15, d1 = event[5] & 0x7f, d2 = event[4] & 0x7f;
    // A release is tested as a note-on, so that a condition on notes catches both ends of a note.
    if (t[kStatusBlock] && !TransformCondition(nibble == 0x80 ? 0x90 : nibble, t + kStatusBlock, t)) return non_matching();
    if (t[kChannelBlock] && !TransformCondition(channel, t + kChannelBlock, t)) return non_matching();
    if (t[kData1Block] && !TransformCondition(d1, t + kData1Block, t)) return non_matching();
    // Releases skip the velocity condition; otherwise a note that matched could lose its release.
    if (!off && t[kData2Block] && !TransformCondition(d2, t + kData2Block, t)) return non_matching();
    if (mode == 2) return;
    if (mode == 7) {
        sysex_mapper(t, channel, d1, d2);
        return;
    }
    if (mode == 3) forward(event, t, -1);

    // Fills in the default sources once and stores them in the object; 3 and 4 are the data bytes'
    // own sources, as the tests below rely on.
    if (t[kRouting] == 0) {
        t[kRouting] = 2;
        t[kRouting + 1] = 3;
        t[kRouting + 2] = 4;
    }
    auto source = [&](int which) { return TransformSourceValue(t[kRouting + uint32_t(which)], channel, d1, d2); };
    int src_channel = source(0), src1 = source(1), src2 = source(2);
    uint8_t out[3 * kUnit];
    std::memcpy(out, event, kUnit);
    bool length = has_length(event);
    if (length) std::memcpy(out + kUnit, event + kUnit, kUnit);
    // The terminator goes behind the last used unit, so has_length can safely read past a single
    // one.
    std::memcpy(out + (length ? 2 : 1) * kUnit, "\xff\xff\xff\x7f\0\0", kUnit);

    int new_channel = t[kChannelBlock + 1] ? TransformOperation(event, t, src_channel, t + kChannelBlock, 0, 15)
                                           : src_channel;
    uint8_t status_op = t[kStatusBlock + 1];
    // On the status block, 2 means the event becomes a pair of map-setting events for another
    // Transformer.
    bool map_pair = status_op == 2;
    int new_nibble = nibble;
    if (status_op != 0 && !map_pair) new_nibble = TransformOperation(event, t, nibble, t + kStatusBlock, 0, 224) & 0xF0;
    if (map_pair) new_nibble = 0x70;
    bool note_status = new_nibble == 0x80 || new_nibble == 0x90;
    // Once the status changes, the length may be dropped from the output, so the end of the note
    // is scheduled as an event of its own.
    if (new_nibble != nibble && nibble == 0x90 && !off && length) {
        // The note's end is transformed alike: a velocity-0 copy comes back here.
        uint8_t release[2 * kUnit];
        std::memcpy(release, event, kUnit);
        release[4] = uint8_t(event[4] & 0x80);
        std::memcpy(release + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
        // The length is stored negated: 240 ticks is 0xFFFF1000, which gives 0xF000 here.
        int32_t len = -int32_t(platform::le32(event + kUnit) & 0xffffff00u);
        ScheduleEventNode(transformer_note_end, OutputSettings().current_play_position.load() + len, release,
                          CurrentDestination(), kNodeRoutine);
    }
    if (new_nibble != nibble && length && !note_status) {
        std::memcpy(out + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
        length = false;
    }
    int new1 = src1, new2 = d2;
    uint8_t op1 = t[kData1Block + 1];
    bool random1 = op1 == kRandom || op1 == kPlusMinusRandom;
    // A separate release would draw another random number than its note-on and leave the note
    // hanging, so neither gets one; a note with its length inside has no such problem.
    bool skip_random = random1 && (off || (nibble == 0x90 && !has_length(event)));
    bool pitch = new_nibble == 0xE0;
    if (pitch) {
        // Pitch bend is treated as one 14-bit value by the first data block alone: 0 and 64 make
        // 8192, the centre.
        int v14 = TransformOperation(event, t, src2 << 7 | src1, t + kData1Block, 0, 16383);
        new1 = v14 & 127;
        new2 = v14 >> 7;
    } else if (!(op1 == kThru && t[kRouting + 1] == 3) && !skip_random) {
        new1 = TransformOperation(event, t, src1, t + kData1Block, 0, 127);
    }
    if (!pitch) {
        if (off && !note_status) {
            // The velocity condition was skipped for releases above; as the release now becomes a
            // plain value of 0, that 0 has to match.
            if (t[kData2Block] && !TransformCondition(0, t + kData2Block, t)) return non_matching();
            new2 = 0;
        } else if (off) {
            new2 = d2; // a release stays a release
        } else if (t[kData2Block + 1] || t[kRouting + 2] != 4) {
            // A note-on keeps at least velocity 1, or the operation could turn it into a release.
            new2 = TransformOperation(event, t, src2, t + kData2Block, new_nibble == 0x90 ? 1 : 0, 127);
        }
    }
    // A program change has one data byte, which stays in the second value.
    if (new_nibble == 0xC0) new1 = 0;
    uint8_t out_status = uint8_t(new_nibble | (new_channel & 15));
    if (t[kFlags] & kFilterRepeats) {
        // Compares the finished result with the last one let through, so different inputs that
        // transform to the same values are also filtered.
        if (t[kLastSent] == out_status && t[kLastSent + 1] == new1 && t[kLastSent + 2] == new2) return;
        t[kLastSent] = out_status;
        t[kLastSent + 1] = uint8_t(new1);
        t[kLastSent + 2] = uint8_t(new2);
    }
    out[0] = out_status;
    out[5] = uint8_t((event[5] & 0x80) | new1);
    out[4] = uint8_t((event[4] & 0x80) | new2);
    if (map_pair) {
        out[0] = uint8_t(0x70 | (new_channel & 15));
        // The index must go out before the value, because the receiver's 122 writes to the entry
        // chosen by 123.
        out[5] = 123;
        out[4] = uint8_t(new1);
        forward(out, t, mode == 5 ? 0 : -1);
        out[5] = 122;
        out[4] = uint8_t(new2);
        forward(out, t, mode == 5 ? 0 : -1);
    } else if (mode == 8) {
        automation_split(out, t);
    } else if (mode == 5) {
        forward(out, t, 0);
    } else {
        forward(out, t, -1);
    }
    // Mode 4 sends the original after the result, mode 3 before it.
    if (mode == 4) forward(event, t, -1);
}

} // namespace mizar::midi
