#pragma once
// Standard MIDI Files at the byte level: the chunk reader (formats 0 and 1, ticks-per-quarter
// division) that turns a file into tracks of events, and the track writer that builds chunks with
// variable-length deltas and running status. Every length read from a file is checked against the
// bytes left in its chunk, and the chunk's against the bytes left in the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::midifunctions {

// Result codes of reading (the import shows their alerts).
constexpr int kSmfOk = 0;
constexpr int kSmfTrackEmpty = 1;
constexpr int kSmfNotMidiFile = -1;
constexpr int kSmfBadChunk = -2;
constexpr int kSmfBadFormat = -3;
constexpr int kSmfSmpteDivision = -4;
constexpr int kSmfNoTracks = -5;
constexpr int kSmfArenaTooSmall = -6;
constexpr int kSmfTooManySequences = -8;
constexpr int kSmfOutOfMemory = -108;

constexpr int kSmfMaxTracks = 2000;
constexpr int kSmfExportDivision = 480;
constexpr uint8_t kSmfSysEx = 0xF0;
constexpr uint8_t kSmfEscape = 0xF7;
constexpr uint8_t kSmfMeta = 0xFF;

namespace meta {
constexpr uint8_t kText = 0x01, kNotice = 0x02, kTrackName = 0x03, kInstrumentName = 0x04;
constexpr uint8_t kLyric = 0x05, kMarker = 0x06, kCuePoint = 0x07, kChannelPrefix = 0x20;
constexpr uint8_t kEndOfTrack = 0x2F, kTempo = 0x51, kSmpteOffset = 0x54, kTimeSignature = 0x58;
constexpr uint8_t kKeySignature = 0x59;
} // namespace meta

// One event of a track. Channel messages keep their data bytes; SysEx and meta events keep their
// bytes in the track's byte store (SysEx without the leading 0xF0 and the final 0xF7). Sixteen
// bytes, since a large file holds millions of them.
struct SmfEvent {
    // Sum of the deltas from the chunk's start, in the file's division; it stops at the largest
    // value, more than 12,000 hours at 96 per quarter, where every song position has ended.
    uint32_t tick = 0;
    uint32_t offset = 0;
    uint32_t length : 31 = 0;
    uint32_t sysex_terminated : 1 = 0; // the SysEx ended with 0xF7
    uint8_t status = 0;
    uint8_t type = 0; // meta type
    uint8_t data1 = 0, data2 = 0;
};
static_assert(sizeof(SmfEvent) == 16);

struct SmfTrack {
    std::vector<SmfEvent> events;
    std::vector<uint8_t> bytes;
    // A data conflict (a data byte where a status was due, an event cut off by the chunk's or the
    // file's end): the events before it are kept, the rest of the chunk is not read.
    bool conflict = false;
    // The time of the end-of-track event; -1 when the chunk ends without one.
    int64_t end_tick = -1;
    const uint8_t* data(const SmfEvent& e) const { return bytes.data() + e.offset; }
    std::string text(const SmfEvent& e) const {
        return std::string(reinterpret_cast<const char*>(data(e)), e.length);
    }
};

struct SmfFile {
    int format = 0;
    int division = 0;
    int declared_tracks = 0; // N of the header, before the 2000-track limit
    bool track_limit_hit = false;
    std::vector<SmfTrack> tracks; // the chunks read, in file order
    int last_chunk_result = 0;    // kSmfBadChunk when a chunk header stopped the reading
};

// The running-status question for data bytes behind a meta event or a SysEx: answers
// 1 skip, 2 meta, 3 MIDI.
using SmfRunningStatusQuestion = int (*)(void* context);

struct SmfReadOptions {
    SmfRunningStatusQuestion ask = nullptr; // null answers "Skip"
    void* context = nullptr;
};

// Reads the header and the track chunks. Answers kSmfOk, or kSmfNotMidiFile, kSmfBadChunk (a bad
// header chunk), kSmfBadFormat, kSmfSmpteDivision, kSmfNoTracks. A bad track chunk header stops
// the reading (last_chunk_result) and keeps the chunks before it.
int SmfParse(const uint8_t* data, size_t size, SmfFile& out, const SmfReadOptions& options = {});

// Song positions: ((T x 960 / D) + 38400) << 8, bar 1 at 0x960000.
int64_t SmfTickToSongTicks(int64_t tick, int division);
// Microseconds per quarter to TempoValue (bpm x 10,000), to the nearest, then off the 1 and 99
// remainders where SmfMicroseconds still gives the same microseconds; 0 for u = 0.
int32_t SmfTempoValue(uint32_t microseconds);
// A value whose remainder modulo 100 is 1 goes down by one, 99 up by one.
int64_t SmfRoundTempoValue(int64_t value);
uint32_t SmfMicroseconds(int32_t tempo_value); // to the nearest; 0xFF0000 for tempo 0

// Song-tick deltas to file ticks at half the resolution: even steps halve exactly; odd steps round
// down and up alternately, so the error never exceeds one file tick. A position before the last
// one written gives 0 and leaves the reference where it is.
class SmfDeltaClock {
public:
    explicit SmfDeltaClock(int64_t start_ticks) : reference_(start_ticks) {}
    uint32_t Next(int64_t song_ticks);
    int64_t reference() const { return reference_; }

private:
    int64_t reference_;
    bool odd_pending_ = false;
};

// One track chunk built in memory. Out of memory, or a chunk over the size limit, fails the
// writer (ok() false) rather than dropping bytes.
class SmfTrackWriter {
public:
    explicit SmfTrackWriter(size_t limit = 0xFFFFFFF0u) : limit_(limit) {}
    void Byte(uint8_t b);
    void Bytes(const uint8_t* p, size_t n);
    void VarLen(uint32_t value); // values below 2^28
    void Channel(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2);
    void Meta(uint32_t delta, uint8_t type, const uint8_t* data, size_t n);
    // Writes text up to its first zero byte, at most max_chars; false (nothing written) when empty.
    bool MetaText(uint32_t delta, uint8_t type, const char* text, size_t max_chars);
    void SysEx(uint32_t delta, const uint8_t* data, size_t n); // adds 0xF0, the length and 0xF7
    bool ok() const { return ok_; }
    int events() const { return events_; }
    // The whole chunk: "MTrk", the length, the events and the end of track.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> body_;
    size_t limit_;
    bool ok_ = true;
    int events_ = 0;
    uint8_t running_ = 0;
};

// "MThd", 6, format, count, division.
std::vector<uint8_t> SmfHeader(int format, int tracks, int division);

} // namespace mizar::midifunctions
