// The Standard MIDI File track writer: variable-length deltas, running status and the meta and
// SysEx forms, built in memory so that a chunk is written in one piece.
#include <cstring>
#include <new>

#include "midifunctions/smf_file.h"
#include "platform/core/byteorder.h"

namespace mizar::midifunctions {

namespace {
// Appends events to a growing track body and turns it into a finished MTrk chunk; a separate
// function builds the 14-byte file header. The delta clock halves song-tick distances into time
// steps of the kind each event call writes first, ahead of status, lengths and data. All of them
// share one success flag: the first failed append clears it, later writes then do nothing, and
// finishing yields an empty chunk.
constexpr uint32_t kVarLenLimit = 1u << 28;
} // namespace

// Odd distances round down and up by turns so that lost halves do not add up: with none pending,
// two steps of 5 give 2, then 3. A zero or backward step leaves the reference alone.
uint32_t SmfDeltaClock::Next(int64_t song_ticks) {
    int64_t d = song_ticks - reference_;
    if (d <= 0) return 0;
    reference_ = song_ticks;
    int64_t half = d / 2;
    if (d & 1) {
        if (odd_pending_) ++half;
        odd_pending_ = !odd_pending_;
    }
    return half >= kVarLenLimit ? kVarLenLimit - 1 : uint32_t(half);
}

void SmfTrackWriter::Byte(uint8_t b) {
    if (!ok_) return;
    if (body_.size() >= limit_) {
        ok_ = false;
        return;
    }
    try {
        body_.push_back(b);
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

void SmfTrackWriter::Bytes(const uint8_t* p, size_t n) {
    if (!ok_) return;
    // Testing n first keeps limit_ - n from wrapping.
    if (n > limit_ || body_.size() > limit_ - n) {
        ok_ = false;
        return;
    }
    try {
        body_.insert(body_.end(), p, p + n);
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

// Groups are gathered low end first and written in reverse, with the top bit on all but the last:
// 200 becomes 0x81 0x48.
void SmfTrackWriter::VarLen(uint32_t value) {
    if (value >= kVarLenLimit) value = kVarLenLimit - 1;
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 0)
        Byte(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

void SmfTrackWriter::Channel(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
    uint8_t kind = status & 0xF0;
    bool single = kind == 0xC0 || kind == 0xD0;
    VarLen(delta);
    // Program change and channel pressure repeat their status after any time step.
    if (status != running_ || (single && delta != 0)) Byte(status);
    running_ = status;
    Byte(data1 & 0x7F);
    if (!single) Byte(data2 & 0x7F);
    ++events_;
}

void SmfTrackWriter::Meta(uint32_t delta, uint8_t type, const uint8_t* data, size_t n) {
    VarLen(delta);
    Byte(kSmfMeta);
    Byte(type);
    VarLen(uint32_t(n));
    Bytes(data, n);
    // A meta event ends running status, so the next channel event must write its status byte.
    running_ = 0;
    ++events_;
}

bool SmfTrackWriter::MetaText(uint32_t delta, uint8_t type, const char* text, size_t max_chars) {
    size_t n = text ? strnlen(text, max_chars) : 0;
    // Nothing is written, not even the delta, so the caller still has that time to account for.
    if (!n) return false;
    Meta(delta, type, reinterpret_cast<const uint8_t*>(text), n);
    return true;
}

void SmfTrackWriter::SysEx(uint32_t delta, const uint8_t* data, size_t n) {
    VarLen(delta);
    Byte(kSmfSysEx);
    // The length counts the closing 0xF7 as well.
    VarLen(uint32_t(n + 1));
    for (size_t i = 0; i < n; ++i)
        Byte(data[i] & 0x7F);
    Byte(kSmfEscape);
    running_ = 0;
    ++events_;
}

std::vector<uint8_t> SmfTrackWriter::Finish() {
    static constexpr uint8_t kEnd[4] = {0x00, kSmfMeta, meta::kEndOfTrack, 0x00};
    // Each call appends an end event, so call this once, after the last event.
    Bytes(kEnd, sizeof kEnd);
    std::vector<uint8_t> chunk;
    if (!ok_) return chunk;
    try {
        chunk.resize(8 + body_.size());
    } catch (const std::bad_alloc&) {
        ok_ = false;
        return chunk;
    }
    std::memcpy(chunk.data(), "MTrk", 4);
    platform::put_be32(chunk.data() + 4, uint32_t(body_.size()));
    std::memcpy(chunk.data() + 8, body_.data(), body_.size());
    return chunk;
}

std::vector<uint8_t> SmfHeader(int format, int tracks, int division) {
    std::vector<uint8_t> h(14);
    std::memcpy(h.data(), "MThd", 4);
    platform::put_be32(h.data() + 4, 6);
    platform::put_be16(h.data() + 8, uint16_t(format));
    platform::put_be16(h.data() + 10, uint16_t(tracks));
    platform::put_be16(h.data() + 12, uint16_t(division));
    return h;
}

} // namespace mizar::midifunctions
