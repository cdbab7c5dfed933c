/*
 * Maps controller numbers to the bytes of a mixer channel's config record, and names and
 * classifies those numbers. AudioFaderApplyToRecord and AudioStripAutomationName both pass the
 * controller through AudioFaderCanonical first, so that a channel with its own numbering ends in
 * the same cases as the others. The first writes the value and returns a mask of what changed,
 * with 0 for nothing written; the second gives a 14-character label. The other public functions
 * are small stateless helpers, apart from the peak memory, whose state the caller holds.
 */
#include "audio/mixer/strip_params.h"

#include <cstring>

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/solo.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr uint32_t kFlagPan = 1u << 15, kFlagSends = 1u << 25, kFlagInserts = 1u << 27;
const uint32_t kEqField[4] = {19, 21, 23, 25};

int Type(const uint8_t* c) {
    return int16_t(le16(c + rec::kType));
}
bool IsStereo(const uint8_t* c) {
    return Type(c) & kStereo;
}
// The mono and stereo forms of a type give the same kind; type 64 is kind 0.
int Kind(const uint8_t* c) {
    return (Type(c) & ~kStereo) - 64;
}

} // namespace

// Controllers run in blocks of four per band: 49 lies in the block from 48, so it is band 2, field
// 1. Without a match the outputs stay untouched.
bool AudioEqFieldOf(int c, int* band, int* field) {
    constexpr int kFirst[4] = {16, 20, 48, 52};
    for (int b = 0; b < 4; ++b)
        if (c >= kFirst[b] && c < kFirst[b] + 4) {
            *band = b;
            *field = c - kFirst[b];
            return true;
        }
    return false;
}

// Input channels and some Outputs carry their sends, level and pan on numbers of their own.
int AudioFaderCanonical(const uint8_t* channel, int c) {
    int kind = Kind(channel);
    // Controller 42 becomes 30, which the shared send range 28 to 35 uses for its third send.
    if (kind == 1 && c >= 40 && c <= 43) return 28 + c - 40;
    if (kind == 1 && c == 44) return 24;
    if (kind == 1 && c == 45) return 7;
    if (kind == 1 && c == 46) return 10;
    if (kind == 4 && c >= 36 && c <= 39 && (int16_t(le16(channel + rec::kIndex)) & 4)) return 28 + c - 36;
    return c;
}

namespace {

int Canonical(const uint8_t* channel, int c) {
    return AudioFaderCanonical(channel, c);
}

uint8_t Toggle(uint8_t bits, uint8_t bit, int value) {
    // 64 flips the bit, 0 clears it and other values set it.
    if (value == 64) return bits ^ bit;
    return value ? (bits | bit) : uint8_t(bits & ~bit);
}

std::string Pad14(std::string s) {
    s.resize(14, ' ');
    return s;
}

} // namespace

uint32_t AudioFaderApplyToRecord(uint8_t* header, uint8_t* channel, int controller, int value,
                                 uint32_t fine) {
    if (!header || !channel) return 0;
    int c = Canonical(channel, controller);
    // Solo and mute test the full value; the other cases work with these low 7 bits.
    int v = value & 127;
    int band, field;
    switch (c) {
    case 3:
        channel[chn::kSolo] = Toggle(channel[chn::kSolo], kSoloUser, value);
        // Soloing lifts the user's own mute, and ending the solo does not bring that mute back.
        if (channel[chn::kSolo] & kSoloUser) channel[chn::kMute] &= uint8_t(~kMuteUser);
        return 0x6000;
    case 9:
        channel[chn::kMute] = Toggle(channel[chn::kMute], kMuteUser, value);
        return 0x4000;
    case 7:
        channel[chn::kVolume] = uint8_t(v);
        // A fine value of 0 counts as none given: 100 is then stored as 0x64000000.
        put_le32(channel + chn::kFineVolume, fine ? fine : uint32_t(v) << 24);
        return 1;
    case 8:
        if (!IsStereo(channel)) return 0;
        channel[chn::kPan] = uint8_t(v);
        return 2;
    case 10:
        channel[chn::kPan] = uint8_t(v);
        return 2;
    case 24:
        channel[chn::kSecondary] = uint8_t(v);
        return 1;
    case 25:
    case 26:
    case 27:
        if (Kind(channel) == 4) return 0; // Outputs are never panned to surround speakers
        channel[c == 25 ? 126 : c == 26 ? 124 : 121] = uint8_t(v);
        return c == 27 ? 0x800000 : 2;
    default:
        break;
    }
    if (AudioEqFieldOf(c, &band, &field)) {
        uint8_t* b = AudioConfigSubItem(channel, kTypeEq, band);
        if (!b) return 0;
        b[kEqField[field]] = uint8_t(v);
        // Field and band each have a bit of their own: band 2, field 1 gives 0x02000000 |
        // 0x40000000 = 0x42000000.
        return (0x1000000u << field) | (0x10000000u << band);
    }
    if (c >= 28 && c <= 35) {
        uint8_t* s = AudioConfigSubItem(channel, kTypeSend, c - 28);
        if (!s) return 0;
        s[17] = uint8_t(v);
        put_le32(s + 24, fine ? fine : uint32_t(v) << 24);
        // Controller 30 is send 2 and gives 0x8000 | 0x40000 = 0x48000.
        return 0x8000u | (0x10000u << (c - 28));
    }
    if (c >= 56 && c <= 63) {
        uint8_t* slot = AudioConfigSubItem(channel, kTypeInsert, c - 56);
        if (!slot) return 0;
        put_le16(slot + ins::kBypass, v ? 1 : 0);
        return 2048;
    }
    return 0;
}

std::string AudioStripAutomationName(uint8_t* header, uint8_t* channel, int controller) {
    if (!header || !channel) return Pad14("");
    uint32_t flags = le32(channel + chn::kFlags);
    int family = int16_t(le16(header + hdr::kFamily));
    int c = Canonical(channel, controller), band, field;
    switch (c) {
    case 3:
        return Pad14(" Solo");
    case 9:
        return Pad14(" Mute");
    case 7:
        return Pad14(" Volume");
    case 8:
    case 10:
        return Pad14((flags & kFlagPan) ? (c == 8 ? " Balance" : " Pan") : "");
    default:
        break;
    }
    if (AudioEqFieldOf(c, &band, &field)) {
        // The band must exist in the record and also lie below the header's slot count.
        if (!AudioConfigSubItem(channel, kTypeEq, band) || band >= header[hdr::kSlotsPerKind + 2])
            return Pad14("");
        static const char* const names[5] = {" EQ1 Frequency", " EQ1 Bandwith ", " EQ1 Gain     ",
                                             " EQ1 Bypass   ", " EQ1 Q        "};
        std::string n = names[(field == 1 && family != 0) ? 4 : field];
        // Index 3 is the digit after " EQ", so band 2 reads EQ3. These names are 14 long already
        // and need no padding.
        n[3] = char('1' + band);
        return n;
    }
    if (c >= 28 && c <= 35 && (flags & kFlagSends) && c - 28 < header[hdr::kSlotsPerKind] &&
        AudioConfigSubItem(channel, kTypeSend, c - 28))
        return Pad14(" Send " + std::to_string(c - 27));
    if (c >= 56 && c <= 63 && (flags & kFlagInserts) && AudioConfigSubItem(channel, kTypeInsert, c - 56))
        return Pad14(" Insert#" + std::to_string(c - 55) + " Byp.");
    if (c >= 64 && c <= 127 && (flags & kFlagInserts)) {
        for (int i = 0; i < 4; ++i) {
            uint8_t* slot = AudioConfigSubItem(channel, kTypeInsert, i);
            if (!slot || int16_t(le16(slot + ins::kPlugin)) < 0) continue;
            int first = slot[ins::kFirstController], last = slot[ins::kLastController];
            int count = int16_t(le16(slot + ins::kParamCount));
            if (c < first || c > last || c - first >= count) continue;
            const char* name = reinterpret_cast<const char*>(slot + ins::kName);
            std::string n(name, strnlen(name, 11));
            // Up to 11 name characters, the # and two digits fill the 14. With first at 64,
            // controller 70 is parameter 7.
            return Pad14(n + "#" + std::to_string(c - first + 1));
        }
    }
    return Pad14("");
}

int32_t AudioStripGroupSize(int group) {
    switch (group) {
    case 4:
        return 4;
    case 6:
        return 8;
    case 10:
    case 31:
        return 15;
    case 12:
        return 16;
    case 13:
        return 32;
    case 14:
    case 15:
        return 6;
    default:
        return 0x7fff0000;
    }
}

void Value7ToRatio(int32_t v, int32_t* numerator, int32_t* denominator) {
    // From 128 up, v << 24 would no longer fit, so the denominator shrinks instead: 254 gives
    // 0x7f000000 over 0x00800000.
    if (v >= 0 && v < 128) {
        *numerator = v << 24;
        *denominator = 1 << 24;
    } else {
        *numerator = 0x7f000000;
        *denominator = v ? 0x7f000000 / v : 1;
    }
}

bool AudioStripParamNumberKnown(int n) {
    if (n == 130 || n == 131) return true;
    // Gaps inside the range, such as 276, also pass; AudioStripParamInfo turns down the numbers it
    // has no case for.
    if (n < 256 || n > 480) return false;
    return n != 264 && n != 267 && n != 268;
}

} // namespace mizar::audio::config

namespace mizar::audio::config {

int32_t AudioPeakMemoryFeed(AudioPeakMemory& m, int32_t level, uint32_t tick, uint32_t hold) {
    // Clip levels read as full scale, and clipped stays set, as nothing here clears it.
    if (level >= kLevelClip) {
        level = 0x7fffffff;
        m.clipped = true;
    }
    if (level >= m.level) {
        m.level = level;
        m.hold_end = tick + hold;
        m.next_fall = m.hold_end;
    } else if (tick >= m.next_fall) {
        // A fall is 0x10000000, at least 3 ticks apart, and stops at the current level: from
        // 0x50000000 with 0x48000000 coming in, 0x40000000 would be too low, so the result is
        // 0x48000000.
        int32_t fallen = m.level - 0x10000000;
        m.level = fallen > level ? fallen : (level > 0 ? level : 0);
        if (m.level < 0) m.level = 0;
        m.next_fall = tick + 3;
    }
    return m.level;
}

} // namespace mizar::audio::config
