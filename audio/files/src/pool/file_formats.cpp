// Detection, header reading and updating, and header writing of the pool's audio files.
#include "audio/files/file_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "audio/files/rex_check.h"
#include "chunk_walk.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using detail::ChunkFile;
using platform::be16;
using platform::be32;
using platform::le16;
using platform::le32;
using platform::put_be16;
using platform::put_be32;
using platform::put_le16;
using platform::put_le32;

namespace {

// Detection sets this rate before reading a header. It stays for raw files and for AIFF files
// whose rate is out of range.
constexpr int32_t kDefaultRate = 44100;

// Entry fields lie at byte offsets in little-endian order, whatever the byte order of the audio
// file.
int32_t i32(const uint8_t* p) {
    return int32_t(le32(p));
}
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
uint32_t type_of(const uint8_t* e) {
    return le32(e + afe::kType);
}
app::FileRef ref_of(const uint8_t* e) {
    return app::FileRef(le16(e + afe::kFileRef));
}

// The size comes from the entry, so kFileSize must be up to date before a header is read;
// detection and header update both refresh it first.
ChunkFile file_of(uint8_t* e) {
    return ChunkFile(ref_of(e), int64_t(le32(e + afe::kFileSize)));
}

void set_format(uint8_t* e, int32_t channels, int32_t bits, uint32_t rate) {
    put_le16(e + afe::kChannels, uint16_t(channels));
    put_le16(e + afe::kBits, uint16_t(bits));
    put_le32(e + afe::kRate, rate);
}

// A format that would divide by zero, or that no file holds.
bool format_damaged(int32_t channels, int32_t bits, uint32_t rate) {
    // The checks run before any division by the frame or sample size.
    return channels < 1 || channels > 2 || AudioSampleBytes(bits) == 0 || rate == 0;
}

// The whole frames of a data size, counted in 64 bits: data past 2 GiB counts too, and a count
// beyond the frame field's range stops at its largest value instead of turning negative.
int32_t frames_of_bytes(int64_t bytes, int32_t bits, int32_t channels) {
    const int64_t frame = int64_t(AudioSampleBytes(bits)) * std::max(channels, 1);
    if (frame <= 0 || bytes <= 0) return 0;
    return int32_t(std::min<int64_t>(bytes / frame, INT32_MAX));
}

} // namespace

AudioFormatState& AudioFormats() {
    // One state for the whole program. The velocity range in it belongs to the AIFF header last
    // read, so it has to be fetched before another file is looked at.
    static AudioFormatState state;
    return state;
}

int32_t AudioEntryFrameBytes(int32_t n, const uint8_t* e) {
    int32_t bytes = AudioFrameBytes(n, i16(e + afe::kBits));
    return i16(e + afe::kChannels) == 2 ? bytes * 2 : bytes;
}

// ---- 80-bit rates --------------------------------------------------------------------------

void AiffRateWrite(uint8_t* p, uint32_t rate) {
    // The exponent for a value whose top bit is bit 15, with the bias of 16383 included. 44100
    // fits as it is: exponent 0x400E, mantissa 0xAC44.
    uint16_t exponent = 16398;
    uint32_t r = rate;
    // Larger rates are halved into 16 bits: 96000 becomes 48000 with exponent 0x400F. Bits shifted
    // out are lost, so an odd rate above 65535 is stored one lower.
    while (r >= 65536) {
        r >>= 1;
        ++exponent;
    }
    // The format wants the mantissa's top bit set: 8000 is shifted left three times to 0xFA00,
    // with exponent 0x400B. The zero test keeps a rate of 0 from looping forever.
    while (r != 0 && !(r & 0x8000)) {
        r <<= 1;
        --exponent;
    }
    put_be16(p, exponent);
    put_be16(p + 2, uint16_t(r));
    std::memset(p + 4, 0, 6);
}

bool AiffRateExponentInRange(const uint8_t* p) {
    int32_t e = p[0] << 8 | p[1];
    // Covers values from 2 to below 2^33. A negative number has the sign bit set, which puts it
    // above the range.
    return e >= 0x4000 && e <= 0x401F;
}

uint32_t AiffRateRead(const uint8_t* p) {
    if (!AiffRateExponentInRange(p)) return 0;
    int32_t e = p[0] << 8 | p[1];
    // In 64 bits: the largest exponent shifts a 16-bit mantissa past 32 bits.
    uint64_t mantissa = platform::be64(p + 2);
    // For 44100 the shift is 16446 - 16398 = 48, which brings 0xAC44 back down. Fractions are cut
    // off, and values beyond 31 bits give 0 like a missing rate.
    uint64_t value = mantissa >> (16446 - e);
    return value > 0x7FFFFFFFu ? 0 : uint32_t(value);
}

// ---- Writers -------------------------------------------------------------------------------

int32_t AiffHeaderWrite(uint8_t* b, int32_t frames, uint32_t rate, int32_t channels, int32_t bits) {
    // Without a buffer the call just tells the header's length; AudioFileTotalSize relies on this.
    if (!b) return kAiffHeaderSize;
    std::memset(b, 0, size_t(kAiffHeaderSize));
    uint32_t data = uint32_t(AudioSampleBytes(bits)) * uint32_t(frames) * uint32_t(channels);
    static constexpr char kCreator[] = "Creator: Mizar Obsidian";
    std::memcpy(b, "FORM", 4);
    // The sound starts at byte 512, and the FORM size leaves out its own first 8 bytes: 512 - 8 =
    // 504.
    put_be32(b + 4, data + 504);
    std::memcpy(b + 8, "AIFF", 4);
    std::memcpy(b + 12, "COMT", 4);
    // The comment chunk is far longer than its text, so AiffLoopHeaderWrite can later place
    // markers in its tail without moving the chunks behind it.
    put_be32(b + 16, 450);
    put_be16(b + 20, 1);
    b[30] = uint8_t(sizeof kCreator - 1);
    std::memcpy(b + 31, kCreator, sizeof kCreator - 1);
    std::memcpy(b + 470, "COMM", 4);
    put_be32(b + 474, 18);
    put_be16(b + 478, uint16_t(channels));
    put_be32(b + 480, uint32_t(frames));
    put_be16(b + 484, uint16_t(bits));
    AiffRateWrite(b + 486, rate);
    std::memcpy(b + 496, "SSND", 4);
    // The 8 extra bytes are the chunk's offset and block size, which stay zero from the clearing
    // above.
    put_be32(b + 500, data + 8);
    return kAiffHeaderSize;
}

// Fills all 44 bytes itself, so the buffer needs no clearing. 1000 stereo frames of 16 bits give
// an align of 4, a data size of 4000 and a RIFF size of 4036.
int32_t WaveHeaderWrite(uint8_t* b, int32_t frames, uint32_t rate, int32_t channels, int32_t bits) {
    if (!b) return kWaveHeaderSize;
    uint32_t align = uint32_t(AudioSampleBytes(bits)) * uint32_t(channels);
    uint32_t data = align * uint32_t(frames);
    std::memcpy(b, "RIFF", 4);
    put_le32(b + 4, data + 36);
    std::memcpy(b + 8, "WAVEfmt ", 8);
    put_le32(b + 16, 16);
    put_le16(b + 20, 1);
    put_le16(b + 22, uint16_t(channels));
    put_le32(b + 24, rate);
    put_le32(b + 28, rate * align);
    put_le16(b + 32, uint16_t(align));
    put_le16(b + 34, uint16_t(bits));
    std::memcpy(b + 36, "data", 4);
    put_le32(b + 40, data);
    return kWaveHeaderSize;
}

int32_t AudioFileWriteHeader(uint8_t* b, uint32_t type, int32_t frames, uint32_t rate, int32_t channels,
                             int32_t bits) {
    if (type == kTypeAiff) return AiffHeaderWrite(b, frames, rate, channels, bits);
    if (type == kTypeWave) return WaveHeaderWrite(b, frames, rate, channels, bits);
    // Types without a header still clear an AIFF header's length, so the buffer must be that large
    // whatever the type.
    if (b) std::memset(b, 0, size_t(kAiffHeaderSize));
    return 0;
}

// Fits loop markers into a header laid out like that of AiffHeaderWrite, and returns 0 without a
// change for any other layout. Cutting the comment chunk from 450 to 364 bytes frees 86: MARK
// takes 58 and INST 28, so COMM stays at 470 and the sound stays in place. A length of 364 is a
// header that already went through here.
int AiffLoopHeaderWrite(uint8_t* h, int32_t region_start, int32_t region_length, int32_t loop_start,
                        int32_t loop_length, int32_t root_key, int32_t fine_tune, bool loop_on) {
    uint32_t comt = be32(h + 16);
    if (be32(h + 12) != FourCC("COMT") || (comt != 450 && comt != 364)) return 0;
    put_be32(h + 16, 364);
    std::memcpy(h + 384, "MARK", 4);
    put_be32(h + 388, 50);
    // The chunk's 50 bytes are this count and four markers of 12 bytes. The names must stay at 5
    // characters, or the fixed offsets below no longer hold.
    put_be16(h + 392, 4);
    auto marker = [&](uint32_t at, uint16_t id, int32_t position, const char* name) {
        put_be16(h + at, id);
        put_be32(h + at + 2, uint32_t(position));
        h[at + 6] = 5;
        std::memcpy(h + at + 7, name, 5);
    };
    marker(394, 1, region_start, "Start");
    marker(406, 2, region_start + region_length, "End  ");
    marker(418, 3, std::max(loop_start, 0), "LpBeg");
    marker(430, 4, std::max(loop_start, 0) + std::max(loop_length, 0), "LpEnd");
    std::memcpy(h + 442, "INST", 4);
    put_be32(h + 446, 20);
    // A root key of 0 or less means none was set, so middle C is written.
    h[450] = uint8_t(root_key < 1 ? 60 : root_key);
    h[451] = uint8_t(int8_t(fine_tune));
    // A header without an INST yet has zeros here, which become full key and velocity ranges.
    // Upper limits already present stay, but are raised to the lower limit where they fall below
    // it.
    if (h[453] == 0) h[453] = 127;
    if (h[453] < h[452]) h[453] = h[452];
    if (h[455] == 0) h[455] = 127;
    if (h[455] < h[454]) h[455] = h[454];
    // Play mode 1 loops forward between the markers with ids 3 and 4, set next; 0 switches the
    // loop off.
    put_be16(h + 458, loop_length > 0 && loop_on ? 1 : 0);
    put_be16(h + 460, 3);
    put_be16(h + 462, 4);
    return 1;
}

// Builds a sampler chunk in the caller's buffer, or in a local one when that is null, and appends
// it to the file if one is given. Returns the chunk's size, or a negative error when the file's
// length can't be had. A file that is not RIFF is left as it is.
int32_t WaveSmplChunkWrite(uint8_t* buffer, int32_t region_start, int32_t region_length, int32_t loop_start,
                           int32_t loop_length, int32_t root_key, int32_t fine_tune, uint32_t rate,
                           app::FileRef file) {
    uint8_t local[68];
    uint8_t* b = buffer ? buffer : local;
    // A loop that is empty or leaves the region is left out, which shortens the chunk from 68 to
    // 44 bytes. The sums are in 64 bits, so large positions can't wrap into a valid-looking range.
    bool loop = loop_length > 0 && loop_start >= region_start &&
                int64_t(loop_start) + loop_length <= int64_t(region_start) + region_length;
    int32_t size = loop ? 68 : 44;
    std::memset(b, 0, size_t(size));
    std::memcpy(b, "smpl", 4);
    put_le32(b + 4, uint32_t(size - 8));
    // The sample period in nanoseconds: 44100 gives 22675.
    put_le32(b + 16, rate ? 1000000000u / rate : 0);
    // The chunk's pitch fraction can only raise a key, so a negative tuning becomes the next lower
    // key plus the rest: root 60 with -25 cents is stored as 59 and 75 cents, fraction 0xC0000000.
    // WaveChunksReadUpdate turns this back.
    put_le32(b + 20, uint32_t(fine_tune < 0 ? root_key - 1 : root_key));
    int64_t cents = fine_tune < 0 ? fine_tune + 100 : fine_tune;
    put_le32(b + 24, uint32_t((cents << 32) / 100));
    if (loop) {
        put_le32(b + 36, 1);
        put_le32(b + 52, uint32_t(loop_start));
        put_le32(b + 56, uint32_t(loop_start + loop_length));
    }
    if (file > 0) {
        uint32_t end = 0;
        // Errors come back negative so that they can't be mistaken for a size.
        if (int32_t err = app::FileGetSize(file, &end); err != 0) return err > 0 ? -err : err;
        uint8_t riff[8];
        if (app::FileReadAt(file, riff, 0, 8) != 0 || be32(riff) != FourCC("RIFF")) return size;
        // Chunks start at even offsets: a file of 1001 bytes gets the chunk at 1002, and a 68-byte
        // chunk then makes the RIFF size 1062.
        uint32_t at = end + (end & 1);
        // The chunk goes in before the RIFF size is raised, so a failed write leaves the old size
        // standing.
        if (app::FileWriteAt(file, b, at, uint32_t(size)) != 0) return size;
        put_le32(riff + 4, at + uint32_t(size) - 8);
        app::FileWriteAt(file, riff, 0, 8);
    }
    return size;
}

int64_t AudioFileTotalSize(uint32_t type, int32_t frames, uint32_t rate, int32_t channels, int32_t bits) {
    // The product starts in 64 bits, so a file beyond 4 GiB still gives its true size.
    return int64_t(AudioFileWriteHeader(nullptr, type, frames, rate, channels, bits)) +
           int64_t(AudioSampleBytes(bits)) * frames * channels;
}

// ---- AIFF/AIFC -----------------------------------------------------------------------------

namespace {

bool marker_named(std::string_view n, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

} // namespace

// Reads an AIFF header into the entry or, on update, first brings the file in line with the entry.
// The delta is the change in sound bytes since the header was written. Returns the frames, or -1
// for a header it can't use; updates made before that point stay in the file.
int32_t AiffChunksReadUpdate(uint8_t* e, int32_t delta, bool update) {
    ChunkFile f = file_of(e);
    uint8_t* r0 = RegionAt(e, 0);
    uint8_t head[kAiffHeaderSize];
    bool loop_header = false;
    if (update) {
        uint32_t n = f.read(0, head, sizeof head);
        if (n >= 12 && be32(head) == FourCC("FORM")) {
            put_be32(head + 4, be32(head + 4) + uint32_t(delta));
            // The loop header needs the whole fixed header at hand; a shorter file gets just its
            // FORM size corrected.
            if (n == sizeof head && i32(r0 + arg::kLoopLength) > 0)
                loop_header = AiffLoopHeaderWrite(head, i32(r0 + arg::kStart), i32(r0 + arg::kLength),
                                                  i32(r0 + arg::kLoopStart), i32(r0 + arg::kLoopLength),
                                                  r0[arg::kRootKey], int8_t(r0[arg::kFineTune]), true);
            f.write(0, head, n);
        }
    }
    detail::AiffScan s;
    // No delta here, as the FORM size in the file has already been changed.
    if (!detail::ScanAiff(f, 0, &s)) return -1;
    if (update && s.have_ssnd && delta != 0) {
        uint8_t sz[4];
        put_be32(sz, s.ssnd_size + uint32_t(delta));
        f.write(s.ssnd_at + 4, sz, 4);
        // The first scan cut the sound to the old chunk size, so a second one is needed for
        // data_bytes to include the change.
        detail::ScanAiff(f, 0, &s);
    }
    if (!s.have_comm) return -1;
    // Kept for AudioFileGetInfo, which derives the byte order from it. The three accepted types
    // hold plain samples, with sowt in little-endian order.
    put_le32(e + afe::kCompression, s.compression);
    if (s.compression != kCompressionNone && s.compression != kCompressionTwos &&
        s.compression != kCompressionSowt)
        return -1;
    int32_t bits = s.bits;
    // When sound was added or removed the entry's channel count wins; otherwise the file's does.
    int32_t channels = delta == 0 || !update ? s.channels : i16(e + afe::kChannels);
    if (update && delta != 0) {
        uint8_t c[6];
        if (s.channels != i16(e + afe::kChannels)) {
            put_be16(c, uint16_t(i16(e + afe::kChannels)));
            f.write(s.comm_at + 8, c, 2);
        } else if (channels > 0) {
            // The change in bytes becomes samples and then, divided by the channels, frames. The
            // unsigned sum also handles a negative change.
            put_be32(c, s.frames_field + uint32_t(AudioBytesToSamples(delta, bits) / channels));
            f.write(s.comm_at + 10, c, 4);
        }
    }
    uint32_t rate = le32(e + afe::kRate);
    if (update) {
        uint8_t ext[10];
        AiffRateWrite(ext, rate);
        // The rate follows 8 bytes of chunk header and 8 of channels, frames and depth. A chunk
        // too short to hold it is not written to.
        if (s.comm_size >= 18) f.write(s.comm_at + 16, ext, 10);
    } else if (s.rate_given) {
        rate = s.rate;
    }
    if (!s.have_ssnd || format_damaged(channels, bits, rate)) return -1;
    set_format(e, channels, bits, rate);
    put_le32(e + afe::kDataOffset, uint32_t(s.data_offset));
    // Counted from the sound bytes present, not from the COMM frame field, so a file cut short
    // gives the frames it still has.
    int32_t frames = frames_of_bytes(int64_t(s.data_bytes), bits, channels);
    put_le32(e + afe::kFrames, uint32_t(frames));
    // The loop header already wrote the region, the loop and the root key, so there is nothing
    // left to match up.
    if (update && loop_header) return frames;

    AudioFormatState& st = AudioFormats();
    // Set before INST is looked at, so a file without that chunk doesn't inherit the range of the
    // file before it.
    st.low_velocity = 1;
    st.high_velocity = 127;
    if (s.have_inst) {
        r0[arg::kRootKey] = s.inst[0];
        r0[arg::kFineTune] = s.inst[1];
        st.low_velocity = s.inst[4];
        st.high_velocity = s.inst[5];
    }
    if (s.have_mark) {
        std::vector<detail::AiffMarker> marks = detail::AiffMarkers(s.mark);
        // Compared in 64 bits, so a position above 2^31 can't turn negative and pass. A marker
        // right behind the last frame is allowed.
        auto in_file = [&](const detail::AiffMarker* m) { return m && int64_t(m->position) <= frames; };
        auto named = [&](std::initializer_list<std::string_view> names) -> detail::AiffMarker* {
            for (auto& m : marks)
                if (marker_named(m.name, names)) return &m;
            return nullptr;
        };
        auto by_id = [&](uint16_t id) -> detail::AiffMarker* {
            for (auto& m : marks)
                if (m.id == id) return &m;
            return nullptr;
        };
        // The five-letter End is padded with blanks to match the other names; four-letter
        // spellings are accepted too.
        detail::AiffMarker *start = named({"Start", "Star"}), *end = named({"End  ", "End "});
        bool changed = false;
        // Both markers must lie in the file, otherwise the region is left as it is.
        if (in_file(start) && in_file(end)) {
            if (update) {
                // Changed in the kept bytes first; one write at the end stores the region and loop
                // markers together.
                put_be32(s.mark.data() + start->position_at, uint32_t(i32(r0 + arg::kStart)));
                put_be32(s.mark.data() + end->position_at,
                         uint32_t(i32(r0 + arg::kStart) + i32(r0 + arg::kLength)));
                changed = true;
            } else if (i32(r0 + arg::kLength) <= 0) {
                int32_t from = int32_t(start->position);
                // An End marker inside the file counts as the last frame, so one is added: of 1000
                // frames, End 499 gives a region end of 500 while End 1000 stays 1000.
                int32_t to =
                    int32_t(end->position) < frames ? int32_t(end->position) + 1 : int32_t(end->position);
                // Markers that coincide at the end of the file or are reversed select nothing, so
                // the whole file is used.
                if (to - from < 1) {
                    from = 0;
                    to = frames;
                }
                put_le32(r0 + arg::kStart, uint32_t(from));
                put_le32(r0 + arg::kLength, uint32_t(to - from));
            }
        }
        // The sustain loop of INST: its play mode, then the ids of the markers where it begins and
        // ends. Mode 1 runs forward, 2 back and forth.
        uint16_t mode = be16(s.inst + 8);
        if (s.have_inst && (mode == 1 || mode == 2)) {
            detail::AiffMarker *begin = by_id(be16(s.inst + 10)), *finish = by_id(be16(s.inst + 12));
            if (in_file(begin) && in_file(finish)) {
                if (!update) {
                    int32_t length = int32_t(finish->position) - int32_t(begin->position);
                    put_le32(r0 + arg::kLoopStart, begin->position);
                    // A loop of one frame or less is stored as no loop: markers at 100 and 101
                    // give length 0.
                    put_le32(r0 + arg::kLoopLength, uint32_t(length > 1 ? length : 0));
                } else if (i32(r0 + arg::kLoopLength) > 0) {
                    put_be32(s.mark.data() + begin->position_at, uint32_t(i32(r0 + arg::kLoopStart)));
                    put_be32(s.mark.data() + finish->position_at,
                             uint32_t(i32(r0 + arg::kLoopStart) + i32(r0 + arg::kLoopLength)));
                    changed = true;
                }
            }
        }
        if (update && changed) f.write(s.mark_at, s.mark.data(), uint32_t(s.mark.size()));
    }
    return frames;
}

// ---- WAVE ----------------------------------------------------------------------------------

int32_t WaveChunksReadUpdate(uint8_t* e, int32_t delta, bool update) {
    // Reads a WAVE header into the entry, or on update writes the entry's format and loop into it.
    // Returns the frames, -1 for a damaged header, or -2 for samples that are not PCM, so that
    // detection can choose its alert.
    ChunkFile f = file_of(e);
    detail::WaveScan s;
    // The delta goes through the scan here, so one pass gives the new sizes to write and a
    // matching data_bytes.
    if (!detail::ScanWave(f, delta, &s)) return -1;
    uint8_t* r0 = RegionAt(e, 0);
    if (update) {
        uint8_t w[4];
        put_le32(w, s.riff_size);
        f.write(4, w, 4);
        if (s.have_data) {
            put_le32(w, s.data_size);
            f.write(s.data_at + 4, w, 4);
        }
    }
    if (s.fmt_short || !s.have_fmt) return -1;
    int32_t channels = s.channels, bits = s.bits;
    uint32_t rate = s.rate;
    if (update) {
        // On update the entry's format replaces the one in the file.
        channels = i16(e + afe::kChannels);
        bits = i16(e + afe::kBits);
        rate = le32(e + afe::kRate);
        uint8_t fmt[14];
        uint16_t align = uint16_t(AudioSampleBytes(bits) * channels);
        put_le16(fmt + 2, uint16_t(channels));
        put_le32(fmt + 4, rate);
        put_le32(fmt + 8, rate * align);
        put_le16(fmt + 12, align);
        // Twelve bytes, from the channel count to the block align. The tag in front and the depth
        // behind stay as the file has them.
        f.write(s.fmt_at + 10, fmt + 2, 12);
    } else if (s.tag != 1) {
        return -2;
    }
    // Tested after the sizes are written, so an update corrects them even when the format is then
    // refused.
    if (!s.have_data || format_damaged(channels, bits, rate)) return -1;
    set_format(e, channels, bits, rate);
    put_le32(e + afe::kDataOffset, uint32_t(s.data_offset));
    int32_t frames = frames_of_bytes(int64_t(s.data_bytes), bits, channels);
    put_le32(e + afe::kFrames, uint32_t(frames));
    // The sampler chunk is handled next and overrides this key and tuning when both chunks exist.
    if (!update && s.have_inst) {
        r0[arg::kRootKey] = s.inst[0];
        r0[arg::kFineTune] = s.inst[1];
    }
    if (s.have_smpl) {
        uint8_t* m = s.smpl;
        int32_t loop_start = i32(r0 + arg::kLoopStart), loop_length = i32(r0 + arg::kLoopLength);
        if (update) {
            // Changes a loop record that is already there; without room for one in the chunk,
            // nothing is written.
            if (loop_length >= 1 && s.smpl_size >= 60) {
                put_le32(m + 44, uint32_t(loop_start));
                put_le32(m + 48, uint32_t(loop_start + loop_length));
                f.write(s.smpl_at + 8, m, 60);
            }
        } else {
            int32_t root = int32_t(le32(m + 12)) & 0x7F;
            int32_t fine = 0;
            if (uint32_t fraction = le32(m + 16)) {
                // The fraction counts in 2^-32 of a semitone. 0xC0000000 gives 75 cents, which is
                // nearer to the next key: root 59 becomes 60 with -25. Exactly 50 stays on the
                // lower key.
                fine = int32_t(std::lround(double(fraction) * 100.0 / 4294967296.0));
                if (fine > 50) {
                    fine -= 100;
                    ++root;
                }
            }
            r0[arg::kRootKey] = uint8_t(root);
            r0[arg::kFineTune] = uint8_t(int8_t(fine));
            // Only the first loop lies within the 60 bytes kept, and only when the chunk holds it.
            if (le32(m + 28) >= 1 && s.smpl_size >= 60) {
                uint32_t type = le32(m + 40);
                int32_t start = i32(m + 44), end = i32(m + 48);
                // Loop types 0 to 2 run forward, alternating or backward. A loop outside the
                // frames leaves the entry's old loop in place.
                if (type <= 2 && start >= 0 && end <= frames && end >= start) {
                    put_le32(r0 + arg::kLoopStart, uint32_t(start));
                    put_le32(r0 + arg::kLoopLength, uint32_t(end - start));
                }
            }
        }
    }
    return frames;
}

// ---- SFIL ----------------------------------------------------------------------------------

int32_t SfilHeaderReadUpdate(uint8_t* e, int32_t delta, bool update) {
    ChunkFile f = file_of(e);
    uint8_t h[kSfilHeaderSize];
    // The header's first word is its own length, which serves as the check that it is one.
    if (f.read(0, h, sizeof h) < sizeof h || be16(h) != kSfilHeaderSize) return -1;
    uint8_t* r0 = RegionAt(e, 0);
    int32_t bits = int16_t(be16(h + 1028));
    int32_t width = AudioSampleBytes(bits);
    if (update) {
        put_be32(h + 1020, le32(e + afe::kRate));
        put_be32(h + 184, be32(h + 184) + uint32_t(delta));
        if (i32(r0 + arg::kLoopLength) > 0) {
            int32_t start = i32(r0 + arg::kLoopStart);
            // This header keeps loop points as byte offsets, so frames are converted here and
            // divided back below.
            put_be32(h + 752, uint32_t(AudioFrameBytes(start, bits)));
            put_be32(h + 756, uint32_t(AudioFrameBytes(start + i32(r0 + arg::kLoopLength), bits)));
            // A loop counts only with mode 1 or 2; any other mode is set to 1, or the points just
            // written would be ignored on reading.
            if (h[1332] != 1 && h[1332] != 2) h[1332] = 1;
        }
        f.write(0, h, sizeof h);
    }
    uint32_t rate = be32(h + 1020);
    // This also rejects a depth with no sample size, so it must come before the divisions by
    // width.
    if (format_damaged(1, bits, rate)) return -1;
    set_format(e, 1, bits, rate);
    put_le32(e + afe::kDataOffset, kSfilHeaderSize);
    int64_t frames = std::max<int64_t>(f.size() - kSfilHeaderSize, 0) / width;
    int64_t declared = int64_t(be32(h + 184)) / width;
    // The declared length can shorten the sound but not extend it. With 2000 bytes of 16-bit
    // sound, 1500 declared give 750 frames, and 0 declared gives 1000.
    if (declared >= 1 && declared < frames) frames = declared;
    put_le32(e + afe::kFrames, uint32_t(frames));
    if (h[1332] == 1 || h[1332] == 2) {
        int64_t start = be32(h + 752) / uint32_t(width), end = be32(h + 756) / uint32_t(width);
        if (start <= end && end <= frames) {
            put_le32(r0 + arg::kLoopStart, uint32_t(start));
            put_le32(r0 + arg::kLoopLength, uint32_t(end - start));
        }
    }
    return int32_t(frames);
}

// ---- Detection -----------------------------------------------------------------------------

namespace {

void alert_with_name(int32_t alerts, const char* text, const std::string& name, int32_t number = 0) {
    // Negative alerts keep detection silent, as AudioFileGetInfo needs.
    if (alerts < 0) return;
    if (std::strchr(text, '%'))
        app::ShowAlertFormatted(1, text, {name.c_str(), number});
    else
        app::ShowAlertFormatted(1, text, {name.c_str()});
}

} // namespace

// Finds the file's kind from its first bytes and fills the entry from the matching header. Returns
// 1, or -1 when the file can't be used. Needs an open file in kFileRef.
int32_t AudioFileDetectType(uint8_t* e, const app::FileSpec& spec, int32_t alerts) {
    std::string name = AudioEntryName(e);
    uint32_t size = 0;
    if (int32_t err = app::FileGetSize(ref_of(e), &size); err != 0 || ref_of(e) <= 0) {
        if (alerts >= 0) app::ReportFileErrorWithName(err ? err : app::kFileNotOpenErr, spec);
        return -1;
    }
    put_le32(e + afe::kFileSize, size);
    ChunkFile f = file_of(e);
    uint8_t head[16];
    // Bytes beyond the end come as zeros, so the comparisons below also work on very short files.
    f.read(0, head, sizeof head);
    // Content that matches nothing keeps the type the caller put into the entry, unless the name
    // has no dot: then the file is taken as raw.
    uint32_t type = type_of(e), rex = 0;
    if (RexFileCheck(spec, &rex, head)) {
        type = rex;
    } else if (be32(head) == FourCC("FORM") &&
               (be32(head + 8) == FourCC("AIFF") || be32(head + 8) == FourCC("AIFC"))) {
        type = kTypeAiff;
    } else if (be32(head) == FourCC("RIFF") && be32(head + 8) == FourCC("WAVE")) {
        type = kTypeWave;
    } else if (std::memcmp(head, "IFRD", 4) == 0) {
        type = kTypeDrfi;
        // This kind states its own length, which replaces the file's size in the entry.
        size = le32(head + 4);
        put_le32(e + afe::kFileSize, size);
    } else if (head[0] == 0x05 && head[1] == 0x38 && head[2] == 0 && size >= 3) {
        type = kTypeSfil;
    } else if (spec.name.find('.') == std::string::npos) {
        type = kTypeRaw;
    }
    put_le32(e + afe::kType, type);
    put_le32(e + afe::kDataOffset, 0);
    // Defaults for a file without a header: the bytes from offset 0 as 16-bit mono at 44100. They
    // are set before the header readers run, which overwrite what they find.
    put_le32(e + afe::kFrames, size / 2);
    set_format(e, 1, 16, kDefaultRate);

    int32_t result = 1;
    if (type == kTypeRex || type == kTypeRex2 || type == kTypeRcso || type == kTypeRaw) {
    } else if (type == kTypeDrfi) {
        e[afe::kFlags] |= afe::kFlagRecorder;
    } else if (type == kTypeSfil) {
        if (SfilHeaderReadUpdate(e, 0, false) < 0) {
            alert_with_name(alerts, kAlertDamaged, name);
            result = -1;
        }
    } else if (type == kTypeAiff) {
        // An AIFF without frames counts as damaged, while the other two readers may return 0.
        if (AiffChunksReadUpdate(e, 0, false) <= 0) {
            alert_with_name(alerts, kAlertDamaged, name);
            result = -1;
        }
    } else if (type == kTypeWave) {
        int32_t r = WaveChunksReadUpdate(e, 0, false);
        if (r < 0) {
            alert_with_name(alerts, r == -2 ? kAlertNotPcm : kAlertDamaged, name);
            result = -1;
        }
    } else {
        put_le16(e + afe::kBits, 8);
        alert_with_name(alerts, kAlertUnknownKind, name);
        result = -1;
    }
    int32_t bits = i16(e + afe::kBits);
    // Tested only after a header was accepted, so a refused file brings up one alert, not two.
    if (result > 0 && !AudioBitsSupported(bits)) {
        alert_with_name(alerts, kAlertDepth, name, bits);
        result = -1;
    }
    return result;
}

// Call it after the sound in the file changed by delta bytes. Returns 0, a file error, or -1 when
// the header could not be read back.
int32_t AudioFileHeaderUpdate(uint8_t* e, int32_t delta) {
    uint32_t type = type_of(e);
    if (type == kTypeDrfi) return 0;
    uint32_t size = 0;
    if (int32_t err = app::FileGetSize(ref_of(e), &size); err != 0) return err;
    if (ref_of(e) <= 0) return app::kFileNotOpenErr;
    // The readers take this size as the end of the file, so it must include the change.
    put_le32(e + afe::kFileSize, size);
    if (type == kTypeAiff) return AiffChunksReadUpdate(e, delta, true) < 0 ? -1 : 0;
    if (type == kTypeWave) return WaveChunksReadUpdate(e, delta, true) < 0 ? -1 : 0;
    if (type == kTypeSfil) return SfilHeaderReadUpdate(e, delta, true) < 0 ? -1 : 0;
    if (type == kTypeRaw) {
        // Raw files have no header to correct, so the frame count is taken from the file size.
        const int32_t frames =
            frames_of_bytes(size, i16(e + afe::kBits), i16(e + afe::kChannels) == 2 ? 2 : 1);
        put_le32(e + afe::kFrames, uint32_t(frames));
    }
    return 0;
}

// ---- Info and description --------------------------------------------------------------------

namespace {

// A WAVE of 32-bit float frames: the pool refuses it, but the sampler plays floats as they are
// (bits -32). False for any other file.
bool FloatWaveInfo(uint8_t* e, AudioFileInfo* info) {
    ChunkFile f = file_of(e);
    detail::WaveScan s;
    if (!detail::ScanWave(f, 0, &s) || s.fmt_short || !s.have_fmt || !s.have_data) return false;
    // The tag of float samples. The scan has already replaced an extensible tag by that of its
    // sub-format, so those files match too.
    constexpr uint16_t kTagFloat = 3;
    if (s.tag != kTagFloat || s.bits != 32 || s.channels < 1 || s.channels > 2 || s.rate == 0) return false;
    info->type = kTypeWave;
    info->rate = s.rate;
    info->bits = -32;
    info->channels = uint8_t(s.channels);
    info->big_endian = 0;
    info->data_offset = uint32_t(s.data_offset);
    // Four bytes per sample: 8000 bytes of stereo give 1000 frames.
    const int64_t frames = s.data_bytes / (4 * int64_t(s.channels));
    info->frames = uint32_t(std::min<int64_t>(frames, INT32_MAX));
    info->file_size = le32(e + afe::kFileSize);
    if (s.have_smpl) {
        const uint8_t* m = s.smpl;
        info->root_key = uint8_t(le32(m + 12) & 0x7F);
        if (le32(m + 28) >= 1 && s.smpl_size >= 60) {
            const int64_t start = int32_t(le32(m + 44)), end = int32_t(le32(m + 48));
            // Points of 2^31 and above turn negative in the conversion and are refused here.
            if (le32(m + 40) <= 2 && start >= 0 && end <= int64_t(info->frames) && end >= start) {
                info->loop_start = uint32_t(start);
                info->loop_length = uint32_t(end - start);
            }
        }
    } else if (s.have_inst) {
        info->root_key = s.inst[0];
        info->fine_tune = int8_t(s.inst[1]);
    }
    return true;
}

} // namespace

int32_t AudioFileGetInfo(const app::FileSpec& spec, AudioFileInfo* info) {
    *info = AudioFileInfo{};
    uint8_t e[afe::kInitSize];
    // Set up as raw, so content that detection doesn't recognize is described as raw sound.
    AudioFileEntryInit(e, spec, kTypeRaw);
    app::FileRef ref = 0;
    if (int32_t err = app::FileOpenRead(spec, ref); err != 0) return err;
    put_le16(e + afe::kFileRef, uint16_t(ref));
    // A depth the pool refuses (8 or 32 bits) still has a header the sampler reads; a header that
    // could not be read leaves only defaults, which would read the file's bytes as sound.
    if (AudioFileDetectType(e, spec, -1) < 0 && AudioBitsSupported(i16(e + afe::kBits))) {
        // Needs the file still open, so it runs before the close. Type and size in the entry are
        // already set by the failed detection.
        const bool floats = type_of(e) == kTypeWave && FloatWaveInfo(e, info);
        app::FileClose(ref);
        return floats ? 0 : -1;
    }
    uint8_t* r0 = RegionAt(e, 0);
    info->type = type_of(e);
    info->rate = le32(e + afe::kRate);
    info->bits = i16(e + afe::kBits);
    info->channels = uint8_t(i16(e + afe::kChannels));
    uint32_t compression = le32(e + afe::kCompression);
    // The exception is sowt, the one accepted AIFF form in little-endian order; WAVE files are
    // little-endian as well.
    info->big_endian = (info->type == kTypeAiff && compression != kCompressionSowt) ||
                       info->type == kTypeRaw || info->type == kTypeSfil;
    info->data_offset = le32(e + afe::kDataOffset);
    info->frames = le32(e + afe::kFrames);
    info->file_size = le32(e + afe::kFileSize);
    info->region_start = le32(r0 + arg::kStart);
    info->region_length = le32(r0 + arg::kLength);
    info->loop_start = le32(r0 + arg::kLoopStart);
    info->loop_length = le32(r0 + arg::kLoopLength);
    info->root_key = r0[arg::kRootKey];
    info->fine_tune = int8_t(r0[arg::kFineTune]);
    if (info->type == kTypeAiff) {
        // Taken from the shared state that the detection above has just set; other types keep the
        // defaults of the cleared info.
        info->low_velocity = AudioFormats().low_velocity;
        info->high_velocity = AudioFormats().high_velocity;
    }
    app::FileClose(ref);
    return 0;
}

// Appends a line of text about the file and returns its bit depth. Loop files, and files that
// can't be opened, give 16.
int32_t AudioFileDescribe(const app::FileSpec& spec, uint32_t type, std::string* text, int32_t alerts) {
    // Loops are described by the loop library.
    if (RexCheckHooksOf().describe && RexCheckHooksOf().describe(spec, text)) return 16;
    uint8_t e[afe::kInitSize];
    AudioFileEntryInit(e, spec, type);
    app::FileRef ref = 0;
    if (app::FileOpenRead(spec, ref) != 0) return 16;
    put_le16(e + afe::kFileRef, uint16_t(ref));
    // The result is not looked at: for a refused file the text shows what the entry holds, which
    // may be the defaults.
    AudioFileDetectType(e, spec, alerts);
    app::FileClose(ref);
    uint32_t t = type_of(e);
    int32_t bits = i16(e + afe::kBits);
    if (t == kTypeRex || t == kTypeRex2 || t == kTypeRcso) return 16;
    if (text) {
        const char* kind = t == kTypeAiff   ? "AIFF"
                           : t == kTypeWave ? "WAVE"
                           : t == kTypeSfil ? "SD1"
                                            : "SDII";
        uint32_t rate = le32(e + afe::kRate);
        // Multiplied in 64 bits before the division, with a zero rate giving 0. 66150 frames at
        // 44100 are 1500 ms, shown as 0:01.500.
        int64_t ms = rate ? int64_t(le32(e + afe::kFrames)) * 1000 / rate : 0;
        char length[32];
        std::snprintf(length, sizeof length, "%d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60),
                      int(ms % 1000));
        *text += std::string(kind) + "   " + std::to_string(rate) + "   " + std::to_string(bits) + " Bit   " +
                 (i16(e + afe::kChannels) == 2 ? "Stereo" : "Mono") + "   " + length + "   ";
    }
    return bits;
}

} // namespace mizar::audio::files
