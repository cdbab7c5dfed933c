// Bank selection for instruments: custom bank messages from the object's stored list and the
// Multi Instr.'s translations of controller 32 for instruments that select banks otherwise.
#include <algorithm>
#include <cstring>

#include "midiengine/object_processors.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/events.h"

namespace mizar::midi {

namespace {

// Turns a bank number into the messages an instrument needs to select that bank.
// MultiInstrumentProcess sets the channel, passes ordinary events on and replaces controller 32 by
// what BankSelectMessages yields for the object's format, or for format -1 by the matching entries
// of the object's stored list. CollectBankMessages produces the same kinds of messages as plain
// bytes for a sink, and BankFromSelectPair runs the translation backwards by trying banks. In the
// 6-byte units the first data byte is at offset 5 and the second at offset 4.
constexpr size_t kUnit = 6;
constexpr uint32_t kBankFormat = 175;

// The offset at which the object's stored list begins, which depends on the object type in the low
// five bits of byte 81.
uint32_t fixed_part(const uint8_t* object) {
    switch (object[81] & 31) {
    case 5:
    case 20:
        return 4306;
    case 18:
        return 2250;
    default:
        return 210;
    }
}

// A negative channel field means the event's own channel is kept.
uint8_t channel_for(const uint8_t* object, const uint8_t* event) {
    int8_t c = int8_t(object[kObjChannelField]);
    return uint8_t(c >= 0 ? c & 15 : event[0] & 15);
}

void send_message(const uint8_t* event, uint8_t* object, uint8_t status, uint8_t first, uint8_t second) {
    uint8_t e[2 * kUnit];
    std::memcpy(e, event, kUnit);
    e[0] = uint8_t(status | (event[0] & 15));
    e[5] = first;
    e[4] = second;
    std::memcpy(e + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
    SendToPortAndCables(e, object);
}

// Collects the messages of one translation.
struct Messages {
    BankMessage* out;
    int n = 0;
    // Writes without a bounds check. The callers provide three entries, which is what format 9,
    // the longest, uses; a longer translation needs larger arrays everywhere.
    void cc(int number, int value) { out[n++] = {0xB0, uint8_t(number & 127), uint8_t(value & 127)}; }
    void program(int value) { out[n++] = {0xC0, 0, uint8_t(value & 127)}; }
};

constexpr uint8_t kCs1x[44] = {0,  1,  3,  6,  8,  12, 14, 16, 17, 18, 19, 20, 24,  25, 27,
                               28, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,  45, 64,
                               65, 66, 67, 68, 69, 70, 71, 72, 96, 97, 98, 99, 100, 101};
constexpr uint8_t kCs2x[46] = {0,  1,  3,  6,  8,  12, 14, 16, 17, 18, 19, 20, 24,  25, 26, 27,
                               28, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,  45, 64, 65,
                               66, 67, 68, 69, 70, 71, 72, 73, 96, 97, 98, 99, 100, 101};

// Controller 0 and 32 of an XG table: the plain banks, three special banks, then the 63 group.
void xg(Messages& m, int v, const uint8_t* plain, int plain_count, const uint8_t* tail, int tail_count) {
    // With 44 plain banks and a tail of 15, 0 to 43 use the plain table, 44 to 46 the special
    // banks, and 47 to 61 the 63 group, so 60 reads tail[13]. From 62 on only controller 32 goes
    // out, with the number itself. The counts passed in must match the tables.
    if (v < plain_count) {
        m.cc(0, 0);
        m.cc(32, plain[v]);
    } else if (v < plain_count + 3) {
        static constexpr uint8_t kSpecial[3] = {64, 126, 127};
        m.cc(0, kSpecial[v - plain_count]);
        m.cc(32, 0);
    } else if (v < plain_count + 3 + tail_count) {
        m.cc(0, 63);
        m.cc(32, tail[v - plain_count - 3]);
    } else {
        m.cc(32, v);
    }
}

} // namespace

// False means there is no usable list, and the caller then passes the controller on. True means
// the list was searched, even if it holds nothing for this bank and nothing was sent.
bool SendCustomBankMessages(const uint8_t* event, uint8_t* object, int bank) {
    if (!(object[kObjFlags] & kObjStoredList)) return false;
    uint32_t begin = fixed_part(object);
    // The smaller of the two stored sizes bounds the list. They are signed, so a negative one
    // fails the test below.
    int32_t end = std::min<int32_t>(platform::le16s(object + 98), platform::le16s(object));
    if (end < int32_t(begin + kUnit)) return false;
    const uint8_t* p = object + begin;
    const uint8_t* stop = object + end;
    if (song::IsEndWord(platform::le32(p))) return false; // an empty list: the controllers pass
    // The bank is coded in the upper half of each entry's word: bank 3 covers 0x00990000 to
    // 0x0099FFFF, since 150 + 3 is 0x99. The lower half is free because it holds the status byte.
    uint32_t lo = uint32_t(150 + bank) << 16, hi = lo | 0xFFFF;
    uint8_t channel = channel_for(object, event);
    for (; p + kUnit <= stop; p += kUnit) {
        uint32_t w = platform::le32(p);
        if (song::IsEndWord(w)) break;
        // Continuation units are skipped here because they went out together with their SysEx
        // head.
        if (song::IsContinuationWord(w) || w < lo || w > hi) continue;
        if (p[0] >= 0x80 && p[0] < 0xF0) {
            uint8_t e[2 * kUnit];
            std::memcpy(e, p, kUnit);
            e[0] = uint8_t((p[0] & 0xF0) | channel);
            std::memcpy(e + kUnit, "\xff\xff\xff\x7f\0\0", kUnit);
            SendToPortAndCables(e, object);
        } else {
            SendToPortAndCables(p, object); // a SysEx goes with its continuation units in place
        }
    }
    return true;
}

void MultiInstrumentProcess(const uint8_t* event, uint8_t* object) {
    if ((event[3] & 0x80) || event[0] < 0x80 || event[0] >= 0xF0) {
        SendToPortAndCables(event, object);
        return;
    }
    uint8_t e[3 * kUnit];
    // Copies the event with at most one continuation unit, so the channel can be changed without
    // touching the caller's bytes.
    size_t n = song::IsContinuationWord(platform::le32(event + kUnit)) ? 2 * kUnit : kUnit;
    std::memcpy(e, event, n);
    std::memcpy(e + n, "\xff\xff\xff\x7f\0\0", kUnit);
    // A channel outside 1-16 keeps the event's own: the subchannel objects have set it.
    int8_t channel = int8_t(object[kObjChannelField]);
    if (channel >= 0 && channel < 16) e[0] = uint8_t((e[0] & 0xF0) | channel);
    int format = int8_t(object[kBankFormat]);
    bool bank = (e[0] & 0xF0) == 0xB0 && ((e[5] & 0x7f) == 0 || (e[5] & 0x7f) == 32);
    // Formats outside the table translate nothing.
    if (!bank || format == 0 || format < -1 || format > 15) {
        SendToPortAndCables(e, object);
        return;
    }
    // Controller 0 is swallowed: the bank number is taken from controller 32, and the formats that
    // need a controller 0 send their own.
    if ((e[5] & 0x7f) == 0) return;
    int v = e[4] & 0x7f;
    if (format == -1) {
        if (!SendCustomBankMessages(e, object, v)) SendToPortAndCables(e, object);
        return;
    }
    BankMessage m[3];
    int count = BankSelectMessages(format, v, m);
    for (int i = 0; i < count; ++i)
        send_message(e, object, m[i].status, m[i].first, m[i].second);
}

// Fills out with the messages for bank v and answers how many there are, 0 for an unknown format.
// Results are cut to 7 bits, so format 8 turns 10 into program 127 and 11 into program 0.
int BankSelectMessages(int format, int v, BankMessage out[3]) {
    Messages m{out};
    v &= 127;
    switch (format) {
    case 1:
    case 15:
        m.cc(0, v);
        m.cc(32, 0);
        break;
    case 2:
        m.cc(32, v);
        break;
    case 3:
        m.cc(0, v);
        break;
    case 4: {
        static constexpr uint8_t kVfx[5] = {126, 123, 125, 127, 124};
        // Five banks come from the table; from there the programs count down, so bank 5 gives 122.
        m.program(v < 5 ? kVfx[v] : 127 - v);
        break;
    }
    case 5:
        m.cc(32, v + 32);
        break;
    case 6:
        m.cc(0, v + 80);
        m.cc(32, 0);
        break;
    case 7:
        m.program(v + 100);
        break;
    case 8:
        m.program(v + 117);
        break;
    case 9:
        // The program change has to stand between the two controller 31 messages, which switch the
        // value to 64 and back to 0.
        m.cc(31, 64);
        m.program(v);
        m.cc(31, 0);
        break;
    case 10: {
        static constexpr uint8_t kMsb[8] = {80, 81, 81, 81, 82, 83, 84, 84},
                                 kLsb[8] = {0, 1, 2, 3, 0, 0, 0, 1};
        // Beyond the table the numbers continue without a gap: bank 7 gives 84 with 1, bank 8
        // gives 85 with 0.
        m.cc(0, v < 8 ? kMsb[v] : v + 77);
        m.cc(32, v < 8 ? kLsb[v] : 0);
        break;
    }
    case 11:
    case 13: {
        static constexpr uint8_t kMsb11[9] = {80, 81, 81, 81, 81, 82, 83, 84, 84},
                                 kLsb11[9] = {0, 0, 1, 2, 3, 0, 0, 0, 1};
        static constexpr uint8_t kMsb13[9] = {80, 81, 81, 81, 81, 81, 82, 84, 84},
                                 kLsb13[9] = {0, 0, 1, 2, 3, 4, 0, 0, 1};
        const uint8_t* msb = format == 11 ? kMsb11 : kMsb13;
        const uint8_t* lsb = format == 11 ? kLsb11 : kLsb13;
        // From bank 8 on controller 0 stays at the last table entry and controller 32 counts on:
        // bank 8 gives 1, bank 9 gives 2.
        m.cc(0, msb[std::min(v, 8)]);
        m.cc(32, v < 9 ? lsb[v] : v - 7);
        break;
    }
    case 12: {
        static constexpr uint8_t kTail[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 64, 65};
        xg(m, v, kCs1x, 44, kTail, 15);
        break;
    }
    case 14: {
        static constexpr uint8_t kTail[25] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                              13, 14, 15, 16, 17, 18, 19, 20, 64, 66, 65, 67};
        xg(m, v, kCs2x, 46, kTail, 25);
        break;
    }
    default:
        break;
    }
    return m.n;
}

namespace {

// The bytes of a stored SysEx from its first unit and its continuation units, up to `stop`.
size_t sysex_bytes(const uint8_t* u, const uint8_t* stop, uint8_t* out, size_t room) {
    size_t n = 0;
    auto put = [&](uint8_t b) {
        // Bytes beyond the room are dropped, so a string that is too long comes back cut off and
        // without its F7.
        if (n < room) out[n++] = b;
    };
    put(0xF0);
    put(u[5] & 0x7f);
    put(u[4] & 0x7f);
    bool ended = (u[4] & 0x80) != 0;
    for (u += kUnit; !ended && u + kUnit <= stop && song::IsContinuationWord(platform::le32(u)); u += kUnit) {
        // If bit 7 of byte 5 is set, its low three bits give the number of data bytes in this
        // unit; otherwise all six are data. The limit of 6 keeps a stored 7 inside the unit.
        const int count = std::min((u[5] & 0x80) ? (u[5] & 7) : 6, 6);
        for (int i = 0; i < count; ++i)
            put(u[i] & 0x7f);
        ended = (u[4] & 0x80) != 0;
    }
    // The closing F7 is added only if the end mark was met, so a list that stops in mid-message
    // yields an open string.
    if (ended) put(0xF7);
    return n;
}

} // namespace

// Follows the same rules as the sending path but uses the channel passed in instead of the
// object's. For format -1 true means a list exists, even if the sink was never called; for the
// others it means at least one message came.
bool CollectBankMessages(int format, const uint8_t* object, int channel, int bank, BankMessageSink sink,
                         void* context) {
    const uint8_t ch = uint8_t(channel & 15);
    if (format == -1) {
        if (!(object[kObjFlags] & kObjStoredList)) return false;
        const uint32_t begin = fixed_part(object);
        const int32_t end = std::min<int32_t>(platform::le16s(object + 98), platform::le16s(object));
        if (end < int32_t(begin + kUnit)) return false;
        const uint8_t* p = object + begin;
        const uint8_t* stop = object + end;
        if (song::IsEndWord(platform::le32(p))) return false;
        const uint32_t lo = uint32_t(150 + (bank & 127)) << 16, hi = lo | 0xFFFF;
        for (; p + kUnit <= stop; p += kUnit) {
            const uint32_t w = platform::le32(p);
            if (song::IsEndWord(w)) break;
            if (song::IsContinuationWord(w) || w < lo || w > hi) continue;
            if (p[0] >= 0x80 && p[0] < 0xF0) {
                const uint8_t m[3] = {uint8_t((p[0] & 0xF0) | ch), uint8_t(p[5] & 0x7f),
                                      uint8_t(p[4] & 0x7f)};
                sink(context, m, 3);
            } else if (p[0] == 0xF0) {
                uint8_t bytes[256];
                // The bytes live in a local array, here and in the calls for short messages, so
                // the sink must copy what it wants to keep.
                sink(context, bytes, sysex_bytes(p, stop, bytes, sizeof bytes));
            }
        }
        return true;
    }
    BankMessage m[3];
    const int count = BankSelectMessages(format, bank, m);
    for (int i = 0; i < count; ++i) {
        // A program change is handed over as three bytes too, with 0 in the middle and the program
        // number last.
        const uint8_t bytes[3] = {uint8_t(m[i].status | ch), m[i].first, m[i].second};
        sink(context, bytes, 3);
    }
    return count > 0;
}

// Expects two consecutive units. Each bank from 0 to 62 is translated and compared, and the lowest
// match wins: for format 6, controller 0 with 83 and controller 32 with 0 give bank 3. No match
// gives -1.
int BankFromSelectPair(int format, const uint8_t* pair) {
    if ((pair[kUnit] & 0xF0) != 0xB0) return -1;
    const uint8_t first = pair[5] & 0x7f, second = pair[4] & 0x7f;
    const uint8_t number = pair[kUnit + 5] & 0x7f, value = pair[kUnit + 4] & 0x7f;
    for (int bank = 0; bank <= 62; ++bank) {
        BankMessage m[3];
        int n = BankSelectMessages(format, bank, m);
        if (n == 0 || m[0].first != first || m[0].second != second) continue;
        // For a format with a single message the second unit's number and value do not matter.
        if (n == 1 || (m[1].status == 0xB0 && m[1].first == number && m[1].second == value)) return bank;
    }
    return -1;
}

} // namespace mizar::midi
