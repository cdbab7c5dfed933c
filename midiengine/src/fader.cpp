// The Fader: holds a value, takes it from events that match its input and sends it in the form
// of its output (a channel message, its stored SysEx message, or a meta function).
#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "environment/alias_switch.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/events.h"

namespace mizar::midi {

namespace {

// Bytes of one event unit: status in byte 0, time in bytes 1 to 3, second data byte in byte 4,
// first data byte in byte 5. Bit 7 of byte 3 marks a unit that continues the one before.
constexpr size_t kUnit = 6;
constexpr uint32_t kOut = 142, kOut1 = 147, kIn = 148, kIn1 = 153, kStyle = 154, kFilter = 155, kFormat = 156,
                   kTwoBytes = 157, kMinimum = 158, kMaximum = 159, kValuePosition = 160, kChecksum = 161,
                   kBits = 163, kValue = 166, kLastNonZero = 168, kSecondValue = 174;
constexpr uint32_t kFixedPart = 170, kVectorFixedPart = 182;
constexpr uint8_t kChanged = 0x04, kFeedback = 0x08;
constexpr int kVectorStyle = 18;
enum Filter { kOff, kOther, kMatch, kAllFilter, kThruFilter, kShot, k14Bit };
constexpr uint8_t kSwitchFader = 48, kAssignAlias = 46, kGoScreenset = 49, kGotoMarker = 51, kStopPlayback = 52,
                  kTempoControl = 100;
constexpr uint8_t kSetMin = 96, kSetMax = 97, kSilent = 98, kBang = 99;

FaderGuiRequests g_requests;

int minimum(const uint8_t* f) {
    return f[kMinimum];
}
int maximum(const uint8_t* f) {
    return f[kMaximum];
}
int value_of(const uint8_t* f) {
    return platform::le16s(f + kValue);
}
// An unchanged value leaves the changed bit alone. The last non-zero value survives a move to
// zero: going from 90 to 0 keeps 90 there.
void set_value(uint8_t* f, int v) {
    if (v == value_of(f)) return;
    platform::put_le16(f + kValue, uint16_t(v));
    if (v != 0) platform::put_le16(f + kLastNonZero, uint16_t(v));
    f[kBits] |= kChanged;
}
bool is_meta(uint8_t status) {
    return (status & 0xF0) == 0x70;
}
bool matches(const uint8_t* e, uint8_t status, uint8_t first) {
    if ((e[3] & 0x80) || e[0] >= 0xF0 || e[0] != status) return false;
    // Program change, channel pressure and pitch bend have no key or controller number, so from
    // 0xC0 up the status alone decides.
    return e[0] >= 0xC0 || (e[5] & 0x7f) == (first & 0x7f);
}

// The stored message list: from the end of the fixed part to the cable list.
bool stored_list(const uint8_t* f, uint32_t& begin, uint32_t& end) {
    if (!(f[kObjFlags] & kObjStoredList)) return false;
    int32_t cables = platform::le16s(f + 98), size = platform::le16s(f);
    // A vector fader's fixed part is 12 bytes longer, provided the cable list starts at 182 or
    // later. With cables at 194 its list runs from 182 to 194, two units.
    begin = (f[kStyle] == kVectorStyle && cables >= int32_t(kVectorFixedPart)) ? kVectorFixedPart : kFixedPart;
    end = uint32_t(std::clamp<int32_t>(cables, 0, size));
    // True promises at least one whole unit, so callers may read the first head without a further
    // test.
    return end >= begin + kUnit;
}

// The data bytes of one SysEx message in units: a pointer to each, at most kMaxData.
constexpr int kMaxData = 512;
// The head gives two data bytes, then each continuation unit up to six. Bit 7 is not data there:
// in byte 3 it marks a continuation, in byte 4 the last unit, in byte 5 that the low three bits
// are a byte count. A head and one unit with 0x83 in byte 5 give 5 pointers. Writes through the
// pointers have to keep bit 7.
int sysex_data(uint8_t* message, uint8_t* end, uint8_t** data) {
    int n = 0;
    data[n++] = message + 5;
    data[n++] = message + 4;
    for (uint8_t* u = message + kUnit; u + kUnit <= end && (u[3] & 0x80); u += kUnit) {
        int count = (u[5] & 0x80) ? (u[5] & 7) : 6;
        for (int i = 0; i < std::min(count, 6) && n < kMaxData; ++i)
            data[n++] = u + i;
        if (u[4] & 0x80) break;
    }
    return n;
}

int format_bytes(const uint8_t* f, int value, uint8_t* out) {
    int format = f[kFormat];
    // Format 0 picks by range: a maximum above 127 needs two 7-bit bytes.
    if (format == 0) format = (f[kTwoBytes] || maximum(f) > 127) ? 2 : 1;
    static const char kHex[] = "0123456789ABCDEF";
    switch (format) {
    case 1:
        out[0] = uint8_t(value & 127);
        return 1;
    case 2:
        out[0] = uint8_t((value >> 7) & 127);
        out[1] = uint8_t(value & 127);
        return 2;
    case 3:
        out[0] = uint8_t(value & 127);
        out[1] = uint8_t((value >> 7) & 127);
        return 2;
    case 4:
    case 5:
        // Digits come off the low end: 1234 becomes 4 3 2 1 in format 4 and 1 2 3 4 in format 5.
        for (int i = 0, v = value; i < 4; ++i, v /= 10)
            out[format == 4 ? i : 3 - i] = uint8_t(v % 10);
        return 4;
    default:
        break;
    }
    if (format >= 6 && format <= 14) {
        // Formats 6, 9 and 12 give two nibbles, the ones after them three and four. Value 90 is 5A
        // in hex: format 6 writes A then 5, format 9 writes 5 then A, format 12 the characters '5'
        // and 'A'.
        int n = 2 + (format - 6) % 3;
        for (int i = 0; i < n; ++i) {
            int nibble = (value >> (4 * i)) & 15;
            int at = format <= 8 ? i : n - 1 - i;
            out[at] = format >= 12 ? uint8_t(kHex[nibble]) : uint8_t(nibble);
        }
        return n;
    }
    out[0] = uint8_t(value & 127);
    return 1;
}

void send_all(const uint8_t* event, uint8_t* f) {
    if (f[kObjFlags] & kObjGuard) {
        SendFromObject(event, f, -1, 0); // feedback: the guard is already ours
        return;
    }
    ForwardGuarded(event, f, -1);
}

} // namespace

FaderGuiRequests& FaderRequests() {
    return g_requests;
}

bool SysexChecksum(uint8_t* message, uint8_t* end, int type) {
    if (type == 0) return false;
    uint8_t* data[kMaxData];
    int n = sysex_data(message, end, data);
    // Raw byte r of the message (units counted from its first) is data byte r - 4 from r = 6 on.
    int first = 8 - 4;
    // The sum starts one data byte later for type 2, and for type 1 when data byte 2 is zero.
    if (type == 2 || (type == 1 && n > 2 && (*data[2] & 0x7f) == 0)) first = 9 - 4;
    int last = n - 1; // the checksum byte
    if (last <= first) return false;
    uint32_t sum = 0;
    for (int i = first; i < last; ++i)
        sum += *data[i] & 0x7f;
    sum &= 0xff;
    // For bytes 10 and 20 hex the sum is 30: type 3 stores 30, type 5 the complement 4F, the other
    // types the negative 50, which brings the total to a multiple of 128.
    uint8_t c = type == 3 ? uint8_t(sum) : type == 5 ? uint8_t(~sum) : uint8_t(-int(sum));
    uint8_t old = *data[last];
    *data[last] = uint8_t((old & 0x80) | (c & 0x7f));
    // True means the byte changed; a checksum that was right already returns false.
    return *data[last] != old;
}

// Writes the value into the stored messages in place, sends each and puts the old bytes back, so
// the object keeps its template. The patches of one event have to be undone before the walk moves
// on.
void SendFaderSysex(uint8_t* f, int value) {
    uint32_t begin, end;
    if (!stored_list(f, begin, end)) return;
    // Each stored message starts with the budget the fader was given, so what one send uses up is
    // not taken from the next.
    int16_t budget = RoutingBudget();
    int32_t now = OutputSettings().current_play_position.load();
    uint8_t* stop = f + end;
    for (uint8_t* e = f + begin; e + kUnit <= stop;) {
        uint8_t* next = e + kUnit;
        while (next + kUnit <= stop && (next[3] & 0x80))
            next += kUnit;
        if (song::IsEndWord(platform::le32(e))) break;
        uint8_t saved_word[4];
        std::memcpy(saved_word, e, 4);
        // The play position fills the upper three bytes, and its low byte gives way to the status.
        // The mask also clears bit 31, the continuation flag, so the unit stays a head.
        platform::put_le32(e, uint32_t(now & 0x7fffff00) | e[0]);
        uint8_t* touched[5] = {};
        uint8_t saved[5] = {};
        int touched_count = 0;
        // Bit 7 of the first data byte marks a stored message that takes the value; the others go
        // out as stored.
        if (e[5] & 0x80) {
            if (e[0] == 0xF0) {
                uint8_t* data[kMaxData];
                int n = sysex_data(e, next, data);
                bool checksum = f[kChecksum] != 0;
                // Positions count back from the end. With n = 10, a checksum and position 0, last
                // is 8; a two-byte format then fills 7 and 8, and 9 is the checksum.
                int last = n - 1 - (checksum ? 1 : 0) - f[kValuePosition];
                uint8_t bytes[4];
                int count = format_bytes(f, value, bytes);
                int from = last - count + 1;
                // The value may not reach into the head's two bytes. Four value bytes and a
                // checksum fill the five entries of touched.
                if (from >= 2 && last < n) {
                    for (int i = 0; i < count; ++i) {
                        touched[touched_count] = data[from + i];
                        saved[touched_count++] = *data[from + i];
                        *data[from + i] = uint8_t((*data[from + i] & 0x80) | (bytes[i] & 0x7f));
                    }
                    if (checksum) {
                        touched[touched_count] = data[n - 1];
                        saved[touched_count++] = *data[n - 1];
                        SysexChecksum(e, next, f[kChecksum]);
                    }
                }
            } else {
                touched[touched_count] = e + 4;
                saved[touched_count++] = e[4];
                e[4] = uint8_t((e[4] & 0x80) | (value & 127));
            }
        }
        // The send reads the units as they stand, up to the next stored event.
        uint8_t end_word[kUnit];
        bool has_room = next + kUnit <= stop;
        if (has_room) std::memcpy(end_word, next, kUnit);
        // An end word covers the next event's head during the send, so the send stops after this
        // event's own units.
        if (has_room && !(next[3] & 0x80)) std::memcpy(next, "\xff\xff\xff\x7f\0\0", kUnit);
        SetRoutingBudget(budget);
        send_all(e, f);
        if (has_room) std::memcpy(next, end_word, kUnit);
        for (int i = touched_count - 1; i >= 0; --i)
            *touched[i] = saved[i];
        std::memcpy(e, saved_word, 4);
        e = next;
    }
}

// Compares the message with the first stored one and, on a match, also sets the fader's value,
// which FaderProcess then reads back.
bool MatchFaderSysex(const uint8_t* event, uint8_t* f) {
    uint32_t begin, end;
    if (event[0] != 0xF0 || (event[3] & 0x80) || !stored_list(f, begin, end)) return false;
    uint8_t* stored = f + begin;
    if (stored[0] != 0xF0) return false;
    uint8_t* stored_end = f + end;
    uint8_t* mine[kMaxData];
    uint8_t* theirs[kMaxData];
    int n = sysex_data(stored, stored_end, mine);
    // The incoming units end at their own end mark; the walk reads no further than it.
    uint8_t* in = const_cast<uint8_t*>(event);
    int m = sysex_data(in, in + kUnit * (kMaxData / 6 + 2), theirs);
    if (n != m) return false;
    bool checksum = f[kChecksum] != 0;
    uint8_t bytes[4];
    int count = format_bytes(f, 0, bytes);
    int last = n - 1 - (checksum ? 1 : 0) - f[kValuePosition];
    int from = last - count + 1;
    if (from < 2 || last >= n) return false;
    // The value bytes vary by nature and the checksum varies with them, so both stay out of the
    // comparison, as does bit 7 with its unit flags.
    for (int i = 0; i < n; ++i) {
        if (i >= from && i <= last) continue;
        if (checksum && i == n - 1) continue;
        if ((*mine[i] & 0x7f) != (*theirs[i] & 0x7f)) return false;
    }
    int value = *theirs[last] & 0x7f;
    if (count == 2) value = (*theirs[from] & 0x7f) << 7 | value;
    set_value(f, value);
    return true;
}

void FaderProcess(const uint8_t* event, uint8_t* f) {
    // A set guard means the event came back round a cable loop while this object is still sending;
    // it is dropped unless the fader allows feedback.
    if ((f[kObjFlags] & kObjGuard) && !(f[kBits] & kFeedback)) return;
    uint8_t out = f[kOut], out1 = f[kOut1] & 0x7f, in = f[kIn], in1 = f[kIn1] & 0x7f;
    int filter = f[kFilter];
    bool continuation = (event[3] & 0x80) != 0;
    bool own_form = matches(event, out, out1) || (!continuation && is_meta(out) && event[0] == out && (event[5] & 0x7f) == out1);
    bool input = matches(event, in, in1);

    auto non_matching = [&]() {
        // Unmatched events pass under kOff, kMatch, kShot and kThruFilter, and are dropped under
        // kOther, kAllFilter and k14Bit.
        if (filter == kOff || filter == kMatch || filter == kShot || filter == kThruFilter) send_all(event, f);
    };
    // Output of the value in Out's form, through the filter.
    auto output = [&](int value) {
        if (out == 0xF0) {
            SendFaderSysex(f, value);
            return;
        }
        uint8_t e[3 * kUnit];
        std::memcpy(e, event, kUnit);
        // Reads the unit after the event, so an event handed to the fader needs one behind it, at
        // least an end word.
        bool length = song::IsContinuationWord(platform::le32(event + kUnit)) && !continuation;
        if (length && filter == kOff) std::memcpy(e + kUnit, event + kUnit, kUnit);
        std::memcpy(e + (length && filter == kOff ? 2 : 1) * kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
        e[0] = out;
        e[5] = uint8_t((event[0] < 0xF0 ? event[5] & 0x80 : 0) | out1);
        e[4] = uint8_t(value & 127);
        switch (filter) {
        case kOff:
        case kOther:
            send_all(e, f);
            break;
        // These two send the incoming event itself, not the converted value.
        case kThruFilter:
        case kShot:
            non_matching();
            break;
        case k14Bit:
            // Pitch bend has its low seven bits in the first data byte and the high seven in the
            // second: 8192 goes out as 0 and 64.
            if ((out & 0xF0) == 0xE0) {
                e[5] = uint8_t(value & 127);
                e[4] = uint8_t((value >> 7) & 127);
                send_all(e, f);
            } else if ((out & 0xF0) == 0xB0 && in != out) {
                e[4] = uint8_t((value >> 7) & 127);
                send_all(e, f);
                // The low half goes to the controller 32 above: 1000 on controller 7 is sent as 7,
                // then as 104 on controller 39. From 96 up there is no such partner.
                if (out1 + 32 <= 127) {
                    e[5] = uint8_t(out1 + 32);
                    e[4] = uint8_t(value & 127);
                    send_all(e, f);
                }
            } else {
                send_all(e, f);
            }
            break;
        default:
            break; // Match and All send nothing
        }
    };

    if (is_meta(out) && out1 == kSwitchFader) {
        if (input || own_form) {
            // 127 and 126 are steps with wrap-around, not values: in a range of 0 to 3, 127 at 3
            // gives 0 and 126 at 0 gives 3.
            int v = event[4] & 0x7f, cur = value_of(f);
            if (v == 127)
                v = cur + 1 > maximum(f) ? minimum(f) : cur + 1;
            else if (v == 126)
                v = cur - 1 < minimum(f) ? maximum(f) : cur - 1;
            set_value(f, v);
            return;
        }
        // The value serves as the cable number here, where send_all passes -1.
        ForwardGuarded(event, f, value_of(f) & 127);
        return;
    }
    // The size test keeps the second value's four bytes, 174 to 177, inside the object.
    bool vector = f[kStyle] == kVectorStyle && platform::le16s(f) >= int32_t(kVectorFixedPart);
    if (is_meta(out)) {
        if (!(input || own_form)) return non_matching();
        if (vector && input && in != out) {
            // A vector fader's input sets its second value and passes on unchanged.
            platform::put_le32(f + kSecondValue, uint32_t(event[4] & 0x7f));
            send_all(event, f);
            return;
        }
        if (IsAutomationCapture(f, event)) return; // the automation writer takes it
        int v = event[4] & 0x7f;
        set_value(f, v);
        switch (out1) {
        case kAssignAlias:
            environment::AliasSwitch(detail::EngineSong(), f);
            return;
        // Value 2 with channel nibble 1 asks for 2 + 128 - 1 = 129.
        case kGotoMarker:
            // Markers count from 1: value + 128 x the event's channel.
            EngineGotoMarker(v + 128 * (event[0] & 15) - 1);
            break;
        case kTempoControl:
            // Under another sync source the song's tempo is left alone. Value 70 stores 1200000.
            if (song::SongArena* s = detail::EngineSong(); s && SongByte(s, songhdr::kSyncSource) == 0)
                StoreSongTempo((v + 50) * 10000, s);
            break;
        case kStopPlayback:
            g_requests.stop_playback.store(true);
            return;
        case kGoScreenset:
            if (v >= 1 && v <= 99) g_requests.screenset.store(v);
            break;
        default:
            break;
        }
        output(v);
        return;
    }
    if (input || own_form) {
        int v = event[4] & 0x7f;
        bool pitch = (event[0] & 0xF0) == 0xE0;
        // Capture ends the call before the value is stored. A vector fader's second value is not
        // offered for capture.
        if (!(vector && input && in != out) && IsAutomationCapture(f, event)) return;
        if (filter == k14Bit) {
            int cur = value_of(f);
            // A controller brings the high seven bits and keeps the low ones: at 1000, an 8 gives
            // 8 x 128 + 104 = 1128.
            if (pitch)
                v = (event[4] & 0x7f) << 7 | (event[5] & 0x7f);
            else
                v = (v << 7) | (cur & 127);
        }
        if (vector && input && in != out) {
            platform::put_le32(f + kSecondValue, uint32_t(event[4] & 0x7f));
            send_all(event, f);
            return;
        }
        set_value(f, v);
        output(v);
        return;
    }
    // The low half arrives on the controller 32 above the input: at 1128, a 5 gives 1024 + 5 =
    // 1029. The value goes out after either half.
    if (filter == k14Bit && !continuation && event[0] == in && (event[5] & 0x7f) == in1 + 32) {
        int v = (value_of(f) & ~127) | (event[4] & 0x7f);
        set_value(f, v);
        output(v);
        return;
    }
    if ((continuation || event[0] >= 0xF0) && (in == 0xF0 || out == 0xF0)) {
        if (!MatchFaderSysex(event, f)) return non_matching();
        // From SysEx to a channel message the value is converted; otherwise the matching message
        // itself passes on, if the filter lets it.
        if (in == 0xF0 && out >= 0x80 && out < 0xF0) {
            output(value_of(f));
        } else if (filter == kOff || filter == kOther || filter == k14Bit) {
            send_all(event, f);
        } else if (filter == kThruFilter || filter == kShot) {
            non_matching();
        }
        return;
    }
    // Reached by faders whose output is not a meta, as that branch returns in every case.
    if (!continuation && is_meta(event[0])) {
        int v = event[4] & 0x7f, cur = value_of(f);
        switch (event[5] & 0x7f) {
        case kSetMin:
            f[kMinimum] = uint8_t(v);
            return;
        case kSetMax:
            f[kMaximum] = uint8_t(v);
            return;
        case kSilent:
            set_value(f, v);
            return;
        case kBang: {
            // From 120 up, pairs of numbers step the value: 120 down and 122 up with wrap-around,
            // 124 down and 126 up with a stop at the limit. Other numbers repeat the current
            // value.
            int n = cur;
            if (v == 120 || v == 121)
                n = cur - 1 < minimum(f) ? maximum(f) : cur - 1;
            else if (v == 122 || v == 123)
                n = cur + 1 > maximum(f) ? minimum(f) : cur + 1;
            else if (v == 124 || v == 125)
                n = std::max(cur - 1, minimum(f));
            else if (v == 126 || v == 127)
                n = std::min(cur + 1, maximum(f));
            // Even numbers are passed on ahead of the fader's own output; the odd twin makes the
            // same step without that.
            if (v % 2 == 0) send_all(event, f);
            set_value(f, n);
            output(n);
            return;
        }
        default:
            break;
        }
    }
    non_matching();
}

} // namespace mizar::midi
