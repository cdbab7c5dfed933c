// Score data of older-format songs.
#include "score/settings/old_score_data.h"

#include <algorithm>
#include <cstring>

#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"

namespace mizar::score {

namespace {

// Turns old 12-byte events and the old settings record into current byte images without keeping
// any state between calls. ConvertOldScoreEvent picks a branch by the status nibble and appends
// six-byte units through the small unit helpers, with k as both the next index and the final
// count. ConvertOldGlobalMarks hands its finds to the sink's callbacks instead.
// ConvertScoreSettingsLayout is independent of the events and copies the same field ranges in
// either direction.
constexpr size_t kUnit = 6;
constexpr uint8_t kOldCharset[32] = {0x00, 0x20, 0x20, 0x20, 0x20, 0xFC, 0xE4, 0xC4, 0x2F, 0x8C, 0x20,
                                     0x20, 0xBF, 0xBE, 0x81, 0xAF, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
                                     0x36, 0x37, 0x38, 0x39, 0xF6, 0x82, 0xD6, 0xDC, 0xDF, 0x81};
// The text unit's bytes of characters 0 to 5.
constexpr size_t kTextOrder[6] = {3, 2, 1, 0, 5, 4};
constexpr uint8_t kPedalValues[8] = {1, 2, 3, 4, 8, 7, 6, 0};
constexpr int kDenominatorCodes[5] = {2, 3, 4, 5, 1};
// Twelve presets of 22 bytes from byte 38 end at 302, where the old tail starts.
constexpr size_t kOldPresets = 38, kOldPresetSize = 22, kOldTail = 302;
// The 54-byte presets end at 686. Bytes 686 to 901 have no old counterpart.
constexpr size_t kNewTail = 902;

// The pointer holds only until the vector next grows. Units already present keep their bytes, so
// writers that don't set all six must clear them first.
uint8_t* unit_at(std::vector<uint8_t>& out, int k) {
    if (out.size() < size_t(k + 1) * kUnit) out.resize(size_t(k + 1) * kUnit, 0);
    return out.data() + size_t(k) * kUnit;
}

void attribute_unit(std::vector<uint8_t>& out, int k, uint8_t kind, uint16_t word01, uint8_t b2) {
    uint8_t* u = unit_at(out, k);
    std::memset(u, 0, kUnit);
    platform::put_le16(u, word01);
    u[2] = b2;
    u[3] = kind;
}

// A 15-bit field with the bias, from an old byte centred on 64.
uint16_t biased(int value) {
    return uint16_t(std::clamp(value + 16384, 1, 0x7FFF));
}

// Three biased fields into a geometry unit.
void geometry_unit(std::vector<uint8_t>& out, int k, int f0, int f1, int f2) {
    // All six bytes are written, so no clearing is needed. The middle field is split around the
    // mark: 12 becomes 0x400C, stored as 0x0C, 0xC0.
    uint8_t* u = unit_at(out, k);
    platform::put_le16(u, biased(f0));
    const uint16_t m = biased(f1);
    u[2] = uint8_t(m & 0xFF);
    u[3] = uint8_t(0x80 | (m >> 8));
    platform::put_le16(u + 4, biased(f2));
}

void length_unit(std::vector<uint8_t>& out, int k, int32_t length) {
    uint8_t* u = unit_at(out, k);
    std::memset(u, 0, kUnit);
    // The length is stored negated with bit 7 set, and is at least 256: a length of 0 gives
    // 0xFFFFFF80.
    platform::put_le32(u, uint32_t(-std::max(length, 256)) | 0x80u | 0x80000000u);
}

} // namespace

int32_t ConvertOldPosition(int32_t p, bool doubled) {
    // Masking to 20 bits keeps the product within int32_t. Old position 7,680 gives 9,830,400 in
    // both resolutions.
    p &= 0xFFFFF;
    return doubled ? (p + kOldDoubledOffset) * 5 * 128 : p * 5 * 256;
}

uint8_t ConvertOldTextChar(uint8_t c) {
    // Bit 7 only says that more text follows, so it goes before the lookup.
    c &= 0x7F;
    return c < 32 ? kOldCharset[c] : c;
}

int OldTextLength(const uint8_t* text, size_t size) {
    if (!text) return -1;
    for (size_t i = 0; i < size; ++i)
        if (!(text[i] & 0x80)) return int(i + 1);
    return -1; // the text never ends inside the bytes given
}

int ConvertOldScoreEvent(int32_t position, int second, int written, const uint8_t* old, size_t old_size,
                         std::vector<uint8_t>& out, bool doubled) {
    if (!old || old_size < kOldEventSize || written < 0 || written > 64) return -1;
    const uint8_t status = old[1] & 0xF0;
    int k = written;
    if (status == 0x90) {
        // The 0 also discards the units the caller had already written.
        if (old[0] == 0 || old[0] == 127) return 0;
        const uint8_t b6 = old[6], b7 = old[7], b8 = old[8], b9 = old[9], b10 = old[10];
        if (b8 & 0x0F) attribute_unit(out, k++, 0x85, uint16_t((b8 & 0x0F) + 4), 0);
        // 1 and 2 become 3 and 4, while 3 becomes 9.
        if (const int v = (b8 >> 4) & 3) attribute_unit(out, k++, 0x85, uint16_t(v == 3 ? 9 : v + 2), 0);
        if ((b8 >> 6) & 3) attribute_unit(out, k++, 0x85, 0, 0);
        if (const int v = (b9 >> 6) & 3) attribute_unit(out, k++, 0x85, uint16_t(v + 13), 0);
        if ((b6 & 0x0F) || (b7 & 0x0F) || (b7 & 0x60) || (b10 & 0x60)) {
            const int low = b6 & 7;
            // Bit 3 adds 2 to whatever the low three bits give: 0x0C yields 2 + 4 = 6.
            uint8_t byte0 = uint8_t(((b6 >> 3) & 1) * 2);
            if (low >= 1 && low <= 2) byte0 += 2;
            if (low > 3) byte0 += 4;
            // 0 stays 0 and 13 becomes 3; the others move up by three, so 1 becomes 4 and 12
            // becomes 15.
            int acc = b7 & 0x0F;
            if (acc == 13)
                acc = 3;
            else if (acc)
                acc += 3;
            uint8_t* u = unit_at(out, k++);
            std::memset(u, 0, kUnit);
            u[0] = byte0;
            u[2] = uint8_t(acc);
            u[3] = 0x82;
        }
        if (const int v = (b9 >> 2) & 3) attribute_unit(out, k++, 0x81, 0, uint8_t(v));
        return k;
    }
    if (status != 0x70) return written;
    const int code = old[0];
    auto head = [&](uint8_t kind, uint8_t value, uint8_t st) {
        uint8_t* u = unit_at(out, k++);
        // The status replaces the position's low eight bits. Bit 31 is cleared because a set top
        // bit in byte 3 marks a continuation unit.
        platform::put_le32(u, (uint32_t(position) & 0x7FFFFF00u) | st);
        u[4] = value;
        u[5] = kind;
    };
    const int32_t end_old = int32_t(platform::le16(old + 8));
    // An end before the start counts as 0, which length_unit then raises to its minimum.
    const int32_t length = std::max(ConvertOldPosition(end_old, doubled) - position, 0);
    switch (code) {
    case 60:
    case 61: {
        const uint8_t* text = old + kOldEventSize;
        const size_t room = old_size - kOldEventSize;
        // An event without text groups is valid and yields just its head unit. Unterminated text
        // fails before anything is written.
        int len = room ? OldTextLength(text, room) : 0;
        if (len < 0) return -1;
        head(uint8_t(code), uint8_t(second & 0x7F), 0x70);
        // Eight characters take two units, the second padded with zeros, so the event totals
        // three.
        for (int i = 0; i < len; i += 6) {
            uint8_t* u = unit_at(out, k++);
            std::memset(u, 0, kUnit);
            for (int j = 0; j < 6; ++j) {
                const int at = i + j;
                u[kTextOrder[j]] = at < len ? ConvertOldTextChar(text[at]) : 0;
            }
            // The unit's first character carries the continuation mark.
            u[kTextOrder[0]] |= 0x80;
        }
        return k;
    }
    case 62: {
        // The old value counts from 1 and the new one from 0; an old 0 stays 0.
        head('>', uint8_t(std::max(second - 1, 0)), 0x70);
        uint8_t* u = unit_at(out, k++);
        std::memset(u, 0, kUnit);
        // These offsets are plain signed words, without geometry_unit's bias: an old byte 70 gives
        // 12 here, and -48 in the word below.
        platform::put_le16(u, uint16_t(int16_t(old[6] * 2 - 128)));
        u[3] = 0x80;
        platform::put_le16(u + 4, uint16_t(int16_t((64 - old[7]) * 8)));
        return k;
    }
    case 64:
        head(0x40, uint8_t(second & 0x7F), 0x70);
        length_unit(out, k++, length);
        geometry_unit(out, k++, (old[6] - 64) * 2, (old[7] - 64) * 8, (old[10] - 64) * 2);
        geometry_unit(out, k++, (old[11] - 64) * 8, 12, 25);
        geometry_unit(out, k++, 12, 75, 0);
        return k;
    case 65: {
        head('A', uint8_t(second & 0x7F), 0x70);
        // k stays put until the type byte is in, because length_unit clears the whole unit and
        // must run first.
        length_unit(out, k - 0, length);
        unit_at(out, k)[5] = uint8_t(old[11] & 0x7F); // the line's type, byte 11 of the event
        ++k;
        geometry_unit(out, k++, (old[6] - 64) * 2, 0, (64 - old[7]) * 8);
        geometry_unit(out, k++, (64 - old[10]) * 8, 0, 0);
        return k;
    }
    case 80:
    case 81: {
        // The clamp keeps the index inside the eight-entry table.
        head('P', kPedalValues[std::clamp(second, 0, 7)], code == 81 ? 0x71 : 0x70);
        uint8_t* u = unit_at(out, k++);
        std::memset(u, 0, kUnit);
        platform::put_le32(u, 0x80000000u);
        return k;
    }
    default:
        return 0; // 63 and 66 to 79 have no counterpart; other codes neither
    }
}

int ConvertOldGlobalMarks(const uint8_t* chunk, size_t size, bool doubled, const OldGlobalSink& sink) {
    if (!chunk) return 0;
    int entered = 0;
    // A trailing fragment shorter than an event is ignored: 30 bytes hold two events.
    for (size_t at = 0; at + kOldEventSize <= size; at += kOldEventSize) {
        const uint8_t* e = chunk + at;
        // The position is big-endian here, with its top four bits in the low nibble of byte 1.
        const int32_t old = ((e[1] & 0x0F) << 16) | (e[2] << 8) | e[3];
        const int32_t position = ConvertOldPosition(old, doubled);
        // An event whose callback is null is skipped and not counted. The remainder keeps any byte
        // inside the five denominator codes.
        if (e[0] == '7' && sink.time_signature) {
            sink.time_signature(sink.user, position, e[4] >> 1, kDenominatorCodes[(e[5] >> 1) % 5]);
            ++entered;
        } else if (e[0] == '8' && sink.global_mark) {
            sink.global_mark(sink.user, position, e[4] >> 1);
            ++entered;
        }
    }
    return entered;
}

int ConvertScoreSettingsLayout(const uint8_t* record, size_t size, int mode, std::vector<uint8_t>* out) {
    if (!out || (mode != 2 && mode != 3)) return 1;
    // A null or short record reads as zeros in both modes. It must not point into *out, which is
    // refilled before the reading starts.
    auto byte = [&](size_t i) -> uint8_t { return record && i < size ? record[i] : 0; };
    if (mode == 2) {
        out->assign(kScoreSettingsSize, 0);
        // The size word is skipped here and written last, since it differs between the layouts.
        for (size_t i = 2; i < kOldPresets; ++i)
            (*out)[i] = byte(i);
        for (size_t p = 0; p < tab::kCount; ++p) {
            const size_t from = kOldPresets + p * kOldPresetSize, to = kOldPresets + p * tab::kSize;
            // Eleven name bytes are copied and the rest of the 24-byte field stays zero, so the
            // name is terminated. Preset 1 moves from byte 60 to 92.
            for (size_t i = 0; i < 11; ++i)
                (*out)[to + i] = byte(from + i);
            for (size_t i = 0; i < 8; ++i)
                (*out)[to + tab::kTuning + i] = byte(from + 12 + i);
            (*out)[to + tab::kAssign] = byte(from + 20);
            (*out)[to + tab::kStrings] = byte(from + 21);
        }
        // Old bytes 302 to 1863 land on 902 to 2463; the last four bytes stay zero.
        for (size_t i = kOldTail; i < kOldScoreSettingsSize; ++i)
            (*out)[kNewTail + (i - kOldTail)] = byte(i);
        platform::put_le16(out->data(), uint16_t(kScoreSettingsSize));
        return 0;
    }
    out->assign(kOldScoreSettingsSize, 0);
    for (size_t i = 2; i < kOldPresets; ++i)
        (*out)[i] = byte(i);
    // The old preset has less room: name bytes after the eleventh and tuning bytes after the
    // eighth are dropped.
    for (size_t p = 0; p < tab::kCount; ++p) {
        const size_t to = kOldPresets + p * kOldPresetSize, from = kOldPresets + p * tab::kSize;
        for (size_t i = 0; i < 11; ++i)
            (*out)[to + i] = byte(from + i);
        for (size_t i = 0; i < 8; ++i)
            (*out)[to + 12 + i] = byte(from + tab::kTuning + i);
        (*out)[to + 20] = byte(from + tab::kAssign);
        (*out)[to + 21] = byte(from + tab::kStrings);
    }
    // Bytes 686 to 901 of the current record are not carried over, so converting there and back
    // loses them.
    for (size_t i = kOldTail; i < kOldScoreSettingsSize; ++i)
        (*out)[i] = byte(kNewTail + (i - kOldTail));
    platform::put_le16(out->data(), uint16_t(kOldScoreSettingsSize));
    return 0;
}

} // namespace mizar::score
