// The Standard MIDI File reader: header, track chunks and events. The reader never reads past a
// chunk: each chunk's length is bounded by the bytes left in the file, and a length inside the
// chunk (a delta, a SysEx, a meta event) by the bytes left in the chunk.
#include <algorithm>
#include <climits>
#include <cstring>

#include "midifunctions/smf_file.h"
#include "platform/core/byteorder.h"

namespace mizar::midifunctions {

namespace {

constexpr size_t kHeaderBytes = 14;
constexpr int kMaxVarLenBytes = 4;

// A cursor over one chunk's bytes.
struct ChunkCursor {
    const uint8_t* p;
    size_t left;
    bool short_read = false;

    bool empty() const { return left == 0; }
    uint8_t peek() const { return *p; }
    uint8_t byte() {
        if (!left) {
            short_read = true;
            return 0;
        }
        --left;
        return *p++;
    }
    bool var_len(uint32_t& out) {
        out = 0;
        for (int i = 0; i < kMaxVarLenBytes; ++i) {
            if (!left) return short_read = true, false;
            uint8_t b = byte();
            out = (out << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false; // a fifth byte: not a variable-length quantity
    }
    bool take(uint32_t n, const uint8_t*& from) {
        if (n > left) return short_read = true, false;
        from = p;
        p += n;
        left -= n;
        return true;
    }
    void skip_rest() {
        p += left;
        left = 0;
    }
};

struct TrackReader {
    ChunkCursor in;
    SmfTrack& track;
    const SmfReadOptions& options;
    int64_t tick = 0;
    uint8_t in_force = 0;     // the last status byte read
    uint8_t last_channel = 0; // the last channel status
    int open_sysex = -1;      // index of a SysEx waiting for 0xF7 packets

    uint32_t event_tick() const { return tick > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(tick); }

    uint32_t store(const uint8_t* p, uint32_t n) {
        uint32_t at = uint32_t(track.bytes.size());
        track.bytes.insert(track.bytes.end(), p, p + n);
        return at;
    }
    void conflict() {
        track.conflict = true;
        in.skip_rest();
    }

    bool channel_event(uint8_t status, uint8_t first) {
        SmfEvent e;
        e.tick = event_tick();
        e.status = status;
        e.data1 = first;
        uint8_t kind = status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0) {
            if (in.empty()) return false;
            e.data2 = in.byte();
            if (e.data2 >= 0x80) return false;
        }
        track.events.push_back(e);
        return true;
    }

    bool sysex_bytes(SmfEvent& e) {
        uint32_t n;
        const uint8_t* from;
        if (!in.var_len(n) || !in.take(n, from)) return false;
        uint32_t at = store(from, n);
        if (!e.length) e.offset = at;
        e.length += n;
        if (n && from[n - 1] == kSmfEscape) {
            e.sysex_terminated = 1;
            --e.length;
            track.bytes.pop_back();
        }
        return true;
    }

    bool meta_event(uint8_t type) {
        uint32_t n;
        const uint8_t* from;
        if (!in.var_len(n) || !in.take(n, from)) return false;
        if (type == meta::kEndOfTrack) {
            track.end_tick = event_tick();
            in.skip_rest();
            return true;
        }
        SmfEvent e;
        e.tick = event_tick();
        e.status = kSmfMeta;
        e.type = type;
        e.offset = store(from, n);
        e.length = n;
        track.events.push_back(e);
        return true;
    }

    // A data byte where a status byte was due behind a meta event or a SysEx.
    bool stray_data() {
        if (in_force == kSmfSysEx) {
            skip_stray();
            return true;
        }
        int answer = options.ask ? options.ask(options.context) : 1;
        if (answer == 3 && last_channel) {
            in_force = last_channel;
            return channel_event(last_channel, in.byte());
        }
        if (answer == 2) {
            uint8_t b = in.byte();
            return in_force == kSmfMeta ? meta_event(b) : true;
        }
        skip_stray();
        return true;
    }

    // Whether the bytes at `at` make a whole event, by its status byte.
    bool event_fits_at(size_t at) const {
        const uint8_t* q = in.p;
        uint8_t b = q[at];
        size_t next = at + 1;
        auto var_len_fits = [&](size_t from) {
            uint32_t n = 0;
            for (int i = 0; i < kMaxVarLenBytes && from < in.left; ++i) {
                uint8_t x = q[from++];
                n = (n << 7) | (x & 0x7F);
                if (!(x & 0x80)) return n <= in.left - from;
            }
            return false;
        };
        if (b < 0xF0) {
            size_t data = (b & 0xE0) == 0xC0 ? 1 : 2;
            if (in.left - next < data) return false;
            for (size_t i = 0; i < data; ++i)
                if (q[next + i] >= 0x80) return false;
            return true;
        }
        if (b == kSmfSysEx || b == kSmfEscape) return var_len_fits(next);
        if (b == kSmfMeta) return next < in.left && q[next] < 0x80 && var_len_fits(next + 1);
        return true;
    }

    // Whether the bytes at `at` read as a delta time of two or more bytes and a status byte.
    bool long_delta_at(size_t at) const {
        size_t k = at;
        while (k < in.left && k - at < size_t(kMaxVarLenBytes - 1) && in.p[k] >= 0x80)
            ++k;
        return k > at && k + 1 < in.left && in.p[k] < 0x80 && in.p[k + 1] >= 0x80;
    }

    // Skips the stray data bytes up to the next event and leaves that event's delta time to be
    // read: the last data byte before the status byte, or a longer delta that starts where the
    // data bytes end.
    void skip_stray() {
        size_t run = 0;
        while (run < in.left && in.p[run] < 0x80)
            ++run;
        if (run == in.left) {
            in.skip_rest();
            return;
        }
        size_t keep = !event_fits_at(run) && long_delta_at(run) ? 0 : 1;
        for (size_t i = keep; i < run; ++i)
            in.byte();
    }

    // The common case, a one-byte delta and a whole channel event (its own status or the running
    // one), read at once; anything else, or a chunk's last bytes, takes the checked path.
    bool quick_channel_event() {
        const uint8_t* q = in.p;
        if (in.left < 4 || open_sysex >= 0 || q[0] >= 0x80) return false;
        uint8_t status = q[1];
        size_t at = 2;
        if (status < 0x80) {
            if (in_force < 0x80 || in_force >= 0xF0) return false;
            status = in_force;
            at = 1;
        } else if (status >= 0xF0) {
            return false;
        }
        const uint8_t kind = status & 0xF0;
        const bool two = kind != 0xC0 && kind != 0xD0;
        const uint8_t d1 = q[at], d2 = two ? q[at + 1] : 0;
        if ((d1 | d2) >= 0x80) return false;
        tick += q[0];
        in_force = last_channel = status;
        SmfEvent e;
        e.tick = event_tick();
        e.status = status;
        e.data1 = d1;
        e.data2 = d2;
        track.events.push_back(e);
        const size_t used = at + 1 + (two ? 1 : 0);
        in.p += used;
        in.left -= used;
        return true;
    }

    bool event() {
        if (quick_channel_event()) return true;
        uint32_t delta;
        if (!in.var_len(delta)) return false;
        tick += delta;
        if (in.empty()) return !in.short_read; // a trailing delta without an event
        uint8_t b = in.peek();
        if (open_sysex >= 0) {
            int index = open_sysex;
            open_sysex = -1;
            if (b == kSmfEscape) {
                in.byte();
                SmfEvent& e = track.events[size_t(index)];
                if (!sysex_bytes(e)) return false;
                if (!e.sysex_terminated) open_sysex = index;
                return true;
            }
        }
        if (b < 0x80) {
            if (in_force >= 0x80 && in_force < 0xF0) return channel_event(in_force, in.byte());
            if (in_force >= 0xF0) return stray_data();
            return false; // data before any status
        }
        return status_event();
    }

    // The event of the status byte under the cursor, at the current tick.
    bool status_event() {
        uint8_t b = in.byte();
        if (b < 0xF0) {
            in_force = last_channel = b;
            if (in.empty()) return false;
            uint8_t first = in.byte();
            if (first >= 0x80) return false;
            return channel_event(b, first);
        }
        in_force = b;
        if (b == kSmfSysEx) {
            SmfEvent e;
            e.tick = event_tick();
            e.status = kSmfSysEx;
            e.offset = uint32_t(track.bytes.size());
            if (!sysex_bytes(e)) return false;
            track.events.push_back(e);
            if (!e.sysex_terminated) open_sysex = int(track.events.size() - 1);
            return true;
        }
        if (b == kSmfEscape) {
            uint32_t n;
            const uint8_t* from;
            return in.var_len(n) && in.take(n, from);
        }
        if (b == kSmfMeta) {
            if (in.empty()) return false;
            return meta_event(in.byte());
        }
        return true; // other system bytes carry nothing here
    }

    void run() {
        while (!in.empty())
            if (!event()) conflict();
    }
};

// A chunk other than a track chunk that lies wholly inside the file, its id four printable
// characters (garbage or a cut file reads as no chunk at all).
bool IsAlienChunk(const uint8_t* data, size_t size, size_t at) {
    if (!platform::in_bounds(size, at, 8) || std::memcmp(data + at, "MTrk", 4) == 0) return false;
    for (size_t i = 0; i < 4; ++i)
        if (data[at + i] < 0x20 || data[at + i] > 0x7E) return false;
    return platform::in_bounds(size, at + 8, platform::be32(data + at + 4));
}

} // namespace

int64_t SmfTickToSongTicks(int64_t tick, int division) {
    return tick * 960 / (division < 1 ? 1 : division) + 38400;
}

int32_t SmfTempoValue(uint32_t microseconds) {
    if (!microseconds) return 0;
    // Nearest, so that the microseconds written back are the ones read (as far as the song's
    // resolution of 1/10,000 bpm tells them apart); the snap off the 1 and 99 remainders is taken
    // only when it keeps that.
    int64_t u = microseconds;
    // Below 280 microseconds a quarter the value leaves 32 bits: such a file gets the fastest
    // tempo the song holds, not a wrapped (negative or slow) one.
    int64_t value = std::min<int64_t>((600000000000LL + u / 2) / u, INT32_MAX);
    int64_t snapped = SmfRoundTempoValue(value);
    if (snapped != value && SmfMicroseconds(int32_t(snapped)) == SmfMicroseconds(int32_t(value)))
        value = snapped;
    return int32_t(value);
}

int64_t SmfRoundTempoValue(int64_t v) {
    if (v % 100 == 1) return v - 1;
    if (v % 100 == 99) return v + 1;
    return v;
}

uint32_t SmfMicroseconds(int32_t tempo_value) {
    if (tempo_value <= 0) return 0xFF0000;
    uint64_t u = (600000000000ULL + uint64_t(tempo_value) / 2) / uint64_t(tempo_value);
    return u > 0xFFFFFF ? 0xFFFFFF : uint32_t(u);
}

int SmfParse(const uint8_t* data, size_t size, SmfFile& out, const SmfReadOptions& options) {
    out = SmfFile{};
    if (size < 8 || std::memcmp(data, "MThd", 4) != 0) return kSmfNotMidiFile;
    uint32_t header_length = platform::be32(data + 4);
    if (header_length < 6 || !platform::in_bounds(size, 8, header_length)) return kSmfBadChunk;
    out.format = platform::be16(data + 8);
    int16_t count = platform::be16s(data + 10);
    int16_t division = platform::be16s(data + 12);
    if (out.format != 0 && out.format != 1) return kSmfBadFormat;
    if (count < 1) return kSmfNoTracks;
    if (division < 1) return kSmfSmpteDivision;
    out.division = division;
    out.declared_tracks = count;
    if (count > kSmfMaxTracks) {
        out.track_limit_hit = true;
        count = kSmfMaxTracks;
    }
    if (out.format == 0) count = 1;
    size_t at = 8 + size_t(header_length);
    out.tracks.reserve(size_t(count));
    static_assert(kHeaderBytes == 14);
    for (int i = 0; i < count; ++i) {
        // Other programs put chunks of their own (lyrics, song information) among the tracks:
        // a whole chunk with a readable id is passed over and counts as no track.
        while (IsAlienChunk(data, size, at))
            at += 8 + size_t(platform::be32(data + at + 4));
        if (!platform::in_bounds(size, at, 8) || std::memcmp(data + at, "MTrk", 4) != 0) {
            out.last_chunk_result = kSmfBadChunk;
            break;
        }
        uint32_t length = platform::be32(data + at + 4);
        if (length < 1) {
            out.last_chunk_result = kSmfBadChunk;
            break;
        }
        size_t left = size - at - 8;
        bool cut = length > left;
        SmfTrack& track = out.tracks.emplace_back();
        const size_t bytes = cut ? left : length;
        // An event takes at least three bytes (a delta and two under running status): reserving
        // for that many spares the copies of growing, and untouched room costs no memory.
        track.events.reserve(bytes / 3 + 1);
        TrackReader reader{{data + at + 8, bytes}, track, options};
        reader.run();
        if (cut) track.conflict = true;
        at += 8 + (cut ? left : length);
    }
    return kSmfOk;
}

} // namespace mizar::midifunctions
