/*
 * Keeps the settings record of a GM mixer and turns its values into MIDI messages and display
 * texts for the GM, GS and XG modes. The same record layout sits inside a mixer object and in a
 * song-wide entry, and both get their starting values from one routine. Effect types are stored as
 * indexes into the name tables here, so a stored value picks both the text shown and, for XG, the
 * bytes sent. The message builders only return bytes; sending them is left to the caller.
 */
#include "environment/gm_mixer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::environment {

namespace {

using namespace gm;

// Indexed by row together with kRowDefaultValues: controller 10 (pan) starts at 64, its centre, 91
// and 93 (effect sends) at 0, and 74 at 64.
constexpr uint8_t kRowDefaultNumbers[kRows] = {10, 91, 93, 74};
constexpr uint8_t kRowDefaultValues[kRows] = {64, 0, 0, 64};
constexpr uint8_t kDefaultVolume = 100;
constexpr int16_t kFull = 16383;
// Marks an entry's msb as a registered parameter. MIDI data bytes have seven bits, so the flag can
// share the byte and is masked off before sending.
constexpr uint8_t kRpn = 0x80;

// Indexed by parameter number less kFirstExtended, so the order is part of the stored meaning. The
// heading entries carry the parameter of the entry after them and send the same messages. A
// negative lsb is no MIDI number but a code for xg_part_parameter, which makes the entry go out as
// SysEx.
constexpr std::array<ExtendedParameter, kLastExtended - kFirstExtended + 1> kExtended = {{
    {"--- RPN ------", kRpn | 0, 0, 0, kFull},
    {" Bender Sens. ", kRpn | 0, 0, 0, kFull},
    {"--CS1/2x NRPN-", 1, 8, 0, kFull},
    {" Vibrato Rate ", 1, 8, 0, kFull},
    {" Vibrato Depth", 1, 9, 0, kFull},
    {" Vibrato Delay", 1, 10, 0, kFull},
    {" EG Attack    ", 1, 99, 0, kFull},
    {" EG Decay     ", 1, 100, 0, kFull},
    {" EG Release   ", 1, 102, 0, kFull},
    {" EQ Low CS2x  ", 0, -1, 0, kFull},
    {" EQ High CS2x ", 0, -3, 0, kFull},
    {" HPF Cutoff   ", 1, 36, 0, kFull},
    {" EQ1 Freq   ", 0, -2, 0, kFull},
    {" EQ2 Freq   ", 0, -4, 0, kFull},
}};

// Maps the negative lsb codes of kExtended to the parameter byte of an XG part message. The
// default branch serves -4, the one other code in the table.
uint8_t xg_part_parameter(int8_t code) {
    switch (code) {
    case -1:
        return 0x72;
    case -2:
        return 0x76;
    case -3:
        return 0x73;
    default:
        return 0x77;
    }
}

struct XgType {
    const char* name;
    uint8_t msb, lsb;
};

constexpr const char* kGsReverb[] = {" Room 1  ", " Room 2  ", " Room 3  ", " Hall 1  ",
                                     " Hall 2  ", " Plate   ", " Delay   ", " PanDelay"};
constexpr const char* kGsChorus[] = {" Chorus 1", " Chorus 2", " Chorus 3", " Chorus 4",
                                     " Feedback", " Flanger ", " Delay 1 ", " Delay 2 "};
// The position in an XG table is the stored value, while msb and lsb are what is sent. Inserting
// an entry in the middle would change the effect that existing records select.
constexpr XgType kXgReverb[] = {{" off     ", 0, 0},  {" Hall 1  ", 1, 0},  {" Hall 2  ", 1, 1},
                                {" Room 1  ", 2, 0},  {" Room 2  ", 2, 1},  {" Room 3  ", 2, 2},
                                {" Stage 1 ", 3, 0},  {" Stage 2 ", 3, 1},  {" Plate   ", 4, 0},
                                {" WhiteRm ", 16, 0}, {" Tunnel  ", 17, 0}, {" Basement", 19, 0}};
constexpr XgType kXgChorus[] = {{" off      ", 0, 0},  {" Chorus 1 ", 65, 0}, {" Chorus 2 ", 65, 1},
                                {" Chorus 3 ", 65, 2}, {" Chorus 4 ", 65, 8}, {" Celeste 1", 66, 0},
                                {" Celeste 2", 66, 1}, {" Celeste 3", 66, 2}, {" Celeste 4", 66, 8},
                                {" Flanger 1", 67, 0}, {" Flanger 2", 67, 1}, {" Flanger 3", 67, 8}};
constexpr XgType kXgVariation[] = {
    {" no Variat.", 0, 0},  {" Hall 1    ", 1, 0},  {" Hall 2    ", 1, 1},  {" Room 1    ", 2, 0},
    {" Room 2    ", 2, 1},  {" Room 3    ", 2, 2},  {" Stage 1   ", 3, 0},  {" Stage 2   ", 3, 1},
    {" Plate     ", 4, 0},  {" Delay LCR ", 5, 0},  {" Delay LR  ", 6, 0},  {" Echo      ", 7, 0},
    {" CrossDelay", 8, 0},  {" Early Ref1", 9, 0},  {" Early Ref2", 9, 1},  {" Gate Rev. ", 10, 0},
    {" Rev. Gate ", 11, 0}, {" Karaoke 1 ", 20, 0}, {" Karaoke 2 ", 20, 1}, {" Karaoke 3 ", 20, 2},
    {" Chorus 1  ", 65, 0}, {" Chorus 2  ", 65, 1}, {" Chorus 3  ", 65, 2}, {" Chorus 4  ", 65, 8},
    {" Celeste 1 ", 66, 0}, {" Celeste 2 ", 66, 1}, {" Celeste 3 ", 66, 2}, {" Celeste 4 ", 66, 8},
    {" Flanger 1 ", 67, 0}, {" Flanger 2 ", 67, 1}, {" Flanger 3 ", 67, 8}, {" Symphonic ", 68, 0},
    {" Rotary Sp.", 69, 0}, {" Tremolo   ", 70, 0}, {" Auto Pan  ", 71, 0}, {" Phaser 1  ", 72, 0},
    {" Phaser 2  ", 72, 8}, {" Distortion", 73, 0}, {" Overdrive ", 74, 0}, {" Amp Simul.", 75, 0},
    {" 3-Band EQ ", 76, 0}, {" 2-Band EQ ", 77, 0}, {" Auto Wah  ", 78, 0}};
constexpr int kXgVariationCount = int(sizeof kXgVariation / sizeof kXgVariation[0]);
static_assert(kXgVariationCount == 43);

// Entries below kFirstKiloLabel are in Hz, the rest in tenths of a kHz: the 10 at index 30 means
// 1.0 kHz.
constexpr uint16_t kEqHz[] = {32,  36,  40,  45,  50,  56,  63,  70,  80,  90,  100, 110, 125, 140,
                              160, 180, 200, 225, 250, 280, 315, 355, 400, 450, 500, 560, 630, 700,
                              800, 900, 10,  11,  12,  14,  16,  18,  20,  22,  25,  28,  32,  36,
                              40,  45,  50,  56,  63,  70,  80,  90,  100, 110, 120, 140, 160};
constexpr int kEqLabels = int(sizeof kEqHz / sizeof kEqHz[0]);
static_assert(kEqLabels == 55);
constexpr int kFirstKiloLabel = 30;

// A Roland checksum: address, data and checksum sum to a multiple of 128.
uint8_t roland_checksum(const uint8_t* from, const uint8_t* to) {
    int sum = 0;
    for (const uint8_t* p = from; p < to; ++p)
        sum += *p;
    // The final mask turns 128 into 0 when the sum is already a multiple of 128. For 40 00 7F 00
    // the sum is 191, the remainder 63 and the checksum 65 (0x41).
    return uint8_t((128 - sum % 128) & 127);
}

std::vector<uint8_t> gs_message(std::initializer_list<uint8_t> address_and_data) {
    std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x42, 0x12};
    m.insert(m.end(), address_and_data);
    // The checksum starts after the five header bytes and must be added before the closing F7,
    // which it does not cover.
    m.push_back(roland_checksum(m.data() + 5, m.data() + m.size()));
    m.push_back(0xF7);
    return m;
}

// Unlike the GS form, this one carries no checksum.
std::vector<uint8_t> xg_message(std::initializer_list<uint8_t> address_and_data) {
    std::vector<uint8_t> m = {0xF0, 0x43, 0x10, 0x4C};
    m.insert(m.end(), address_and_data);
    m.push_back(0xF7);
    return m;
}

// Sets `count` on every path, so a caller can test its index against it even when the field has no
// table and the result is null.
const XgType* xg_table(uint32_t field, int* count) {
    switch (field) {
    case kReverbType:
        *count = int(std::size(kXgReverb));
        return kXgReverb;
    case kChorusType:
        *count = int(std::size(kXgChorus));
        return kXgChorus;
    case kVariation:
        *count = kXgVariationCount;
        return kXgVariation;
    default:
        *count = 0;
        return nullptr;
    }
}

} // namespace

// Writes nothing if the record does not reach its mode byte. The row numbers are filled in just
// when `bytes` covers them as well, so a shorter record still gets its volumes, row values and
// programs.
void GmMixerRecordDefaults(uint8_t* record, uint32_t bytes) {
    if (!record || bytes < kMode + 1) return;
    for (int c = 0; c < kChannels; ++c) {
        record[kVolume + uint32_t(c)] = kDefaultVolume;
        for (int r = 0; r < kRows; ++r)
            record[kRowValues + kRowStride * uint32_t(r) + uint32_t(c)] = kRowDefaultValues[r];
        record[kProgram + uint32_t(c)] = 0;
    }
    if (bytes > kRowNumbers + 3)
        for (int r = 0; r < kRows; ++r)
            record[RowNumberByte(r)] = kRowDefaultNumbers[r];
    record[kMode] = kGs;
}

// Checks for null but not for length: the object must already have room for kRecordBytes from
// kRecordInObject on.
void GmMixerInit(uint8_t* o) {
    if (!o) return;
    std::memset(o + kRecordInObject, 0, kRecordBytes);
    GmMixerRecordDefaults(o + kRecordInObject, kRecordBytes);
    o[kHeader145] = uint8_t(-3);
    platform::put_le16(o + envobj::kIcon, kIcon);
}

// Returns a pointer into the song's arena, creating or rebuilding the entry when needed, so a call
// can change the song. Null means there is no song or the entry could not be made at full length.
uint8_t* GmMixerSongRecord() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return nullptr;
    const uint32_t table = song::kTableScoreObjects;
    std::vector<uint8_t> kept;
    if (song::ObjectSlotState(s, table, kSongRecordEntry) <= 1) {
        const song::Addr a = song::SongTableLookupInSong(s, table, kSongRecordEntry);
        if (a) {
            const int32_t stored = song::ObjectByteSize(s, a);
            if (stored >= int32_t(kSongRecordBytes)) {
                uint8_t* r = s->ptr(a);
                // A row number of 0 counts as unset and gets its default, so controller 0 cannot
                // be kept as a row's choice.
                for (int row = 0; row < kRows; ++row)
                    if (!r[RowNumberByte(row)]) r[RowNumberByte(row)] = kRowDefaultNumbers[row];
                if (!r[kSongFlag127]) r[kSongFlag127] = 32;
                return r;
            }
            // A record from an older or damaged file: rebuilt at full length, keeping what it had.
            if (stored > 2) kept.assign(s->ptr(a) + 2, s->ptr(a) + stored);
            // The old bytes were copied out first, because deleting the entry gives up the storage
            // they lie in.
            song::seqdelete(table, kSongRecordEntry);
        }
    }
    const song::Addr a = song::SongObjectGetOrCreate(table, kSongRecordEntry, int32_t(kSongRecordBytes));
    if (!a || song::ObjectByteSize(s, a) < int32_t(kSongRecordBytes)) return nullptr;
    uint8_t* r = s->ptr(a);
    std::memset(r + 2, 0, kSongRecordBytes - 2);
    platform::put_le16(r, uint16_t(kSongRecordBytes));
    GmMixerRecordDefaults(r, kSongRecordBytes);
    // Laid over the defaults, so a short record keeps its own values and just the part it lacked
    // stays at the defaults. The size word is left out of the copy, as the new length must stand.
    // Kept zeros can overwrite row numbers, hence the second pass below.
    if (!kept.empty()) std::memcpy(r + 2, kept.data(), std::min<size_t>(kept.size(), kSongRecordBytes - 2));
    for (int row = 0; row < kRows; ++row)
        if (!r[RowNumberByte(row)]) r[RowNumberByte(row)] = kRowDefaultNumbers[row];
    if (!r[kSongFlag127]) r[kSongFlag127] = 32;
    return r;
}

// The last byte of the object is checked against the arena before the type and size are read, so a
// number whose object is cut off gives null.
uint8_t* GmMixerObjectRecord(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || n <= 0 || EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = EnvObjectOfSong(s, n);
    if (!a || !s->contains(a + kObjectBytes - 1)) return nullptr;
    uint8_t* o = s->ptr(a);
    if (o[envobj::kType] != kEnvTypeGmMixer || int32_t(platform::le16s(o)) < int32_t(kObjectBytes))
        return nullptr;
    return o + kRecordInObject;
}

const ExtendedParameter* ExtendedParameterOf(int number) {
    if (number < kFirstExtended || number > kLastExtended) return nullptr;
    return &kExtended[size_t(number - kFirstExtended)];
}

// The shift alone would end at 127 << 7 = 16256, so the top position is mapped to 16383 by hand.
// Position 64 gives 8192, and a negative one gives 0.
int ExtendedValueOfKnob(int value) {
    if (value >= 127) return kFull;
    return std::max(0, value) << 7;
}

// Scales a 14-bit knob value into the parameter's own range; an empty or reversed range yields no
// messages. With a range of 0 to 16383, 8192 stays 8192 and goes out as data bytes 64 (high) and 0
// (low).
std::vector<std::vector<uint8_t>> ExtendedParameterMessages(const ExtendedParameter& p, int channel,
                                                            int value14) {
    const int32_t range = int32_t(p.maximum) - int32_t(p.minimum);
    if (range <= 0) return {};
    const int32_t v = std::clamp(value14, 0, int(kFull));
    // Truncated toward zero, as the receivers expect the steps.
    const int32_t value = p.minimum + int32_t(int64_t(range) * v / kFull);
    const uint8_t c = uint8_t(channel & 15);
    // The SysEx form has room for one data byte, so the low seven bits of the value are dropped.
    if (p.lsb < 0)
        return {
            {0xF0, 0x43, 0x10, 0x4C, 0x08, c, xg_part_parameter(p.lsb), uint8_t((value >> 7) & 127), 0xF7}};
    const bool rpn = p.msb & kRpn;
    const uint8_t cc = uint8_t(0xB0 | c);
    // The parameter number has to come before the data, since data entry acts on the parameter
    // selected last. Controllers 101/100 select a registered parameter, 99/98 a non-registered
    // one.
    return {{cc, uint8_t(rpn ? 100 : 98), uint8_t(p.lsb & 127)},
            {cc, uint8_t(rpn ? 101 : 99), uint8_t(p.msb & 127)},
            {cc, 38, uint8_t(value & 127)},
            {cc, 6, uint8_t((value >> 7) & 127)}};
}

std::vector<uint8_t> GmMixerGlobalSysEx(int mode, uint32_t field, int value) {
    const uint8_t v = uint8_t(std::clamp(value, 0, 127));
    if (mode == kGs) {
        switch (field) {
        case kReverbType:
            return gs_message({0x40, 0x01, 0x30, 0x00, v});
        case kReverbTime:
            return gs_message({0x40, 0x01, 0x34, v});
        case kChorusType:
            return gs_message({0x40, 0x01, 0x38, v});
        default:
            return {};
        }
    }
    if (mode == kXg) {
        if (field == kReverbTime) return xg_message({0x02, 0x01, 0x02, v});
        int count = 0;
        const XgType* t = xg_table(field, &count);
        // Tests the raw value, not the clamped one, so an index past the table sends nothing
        // instead of the last type. XG chorus 8 is " Celeste 4" and ends up as F0 43 10 4C 02 01
        // 20 42 08 F7.
        if (!t || value < 0 || value >= count) return {};
        const uint8_t address = field == kReverbType ? 0x00 : field == kChorusType ? 0x20 : 0x40;
        return xg_message({0x02, 0x01, address, t[value].msb, t[value].lsb});
    }
    return {};
}

// Stores the mode together with effect settings that fit it, because type indexes mean different
// effects in GS and XG: reverb 4 is " Hall 2" in one and " Stage" or " Room" entries lie elsewhere
// in the other. The result is the reset message for the device; it is empty for GM, where just the
// mode byte changes.
std::vector<uint8_t> GmMixerEnterMode(uint8_t* r, uint32_t bytes, int mode) {
    if (!r || bytes <= kChorusType) return {};
    r[kMode] = uint8_t(mode);
    if (mode == kGs) {
        r[kReverbType] = 4;
        r[kReverbTime] = 64;
        r[kChorusType] = 1;
        return gs_message({0x40, 0x00, 0x7F, 0x00});
    }
    if (mode == kXg) {
        r[kReverbType] = 1;
        r[kReverbTime] = 18;
        r[kChorusType] = 1;
        if (bytes > kXgByte161) r[kXgByte161] = 47;
        return xg_message({0x00, 0x00, 0x7E, 0x00});
    }
    return {};
}

const char* GmMixerModeName(int mode) {
    static constexpr const char* kNames[] = {" GM", " GS", " XG"};
    return mode >= 0 && mode <= 2 ? kNames[mode] : "";
}

int GmMixerTypeCount(int mode, uint32_t field) {
    if (mode == kGs) return field == kReverbType || field == kChorusType ? 8 : 0;
    int count = 0;
    if (mode == kXg) xg_table(field, &count);
    return count;
}

const char* GmMixerTypeName(int mode, uint32_t field, int value) {
    // A field without a table has a count of 0, so this test also keeps the null table of xg_table
    // from being indexed below.
    if (value < 0 || value >= GmMixerTypeCount(mode, field)) return "";
    if (mode == kGs) return field == kReverbType ? kGsReverb[value] : kGsChorus[value];
    int count = 0;
    return xg_table(field, &count)[value].name;
}

// Values start at 4, and those outside the table are held at its ends. 4 or less gives " 32 Hz",
// 34 is index 30 and gives " 1.0 k", and 58 or more gives "16.0 k".
std::string GmMixerEqFrequencyLabel(int value) {
    const int i = std::clamp(value - 4, 0, kEqLabels - 1);
    char text[16];
    if (i < kFirstKiloLabel)
        std::snprintf(text, sizeof text, "%3u Hz", unsigned(kEqHz[i]));
    else
        std::snprintf(text, sizeof text, "%4.1f k", kEqHz[i] / 10.0);
    return text;
}

} // namespace mizar::environment
