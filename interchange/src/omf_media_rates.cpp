// Media of the OMF import at another rate than the song's: the header of a referenced WAVE or AIFF
// file, the host's rate converter run over interleaved blocks, and whole files converted into new
// WAVE files that only appear once complete.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

uint32_t MediaLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t MediaBe32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
uint32_t MediaLe16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t MediaBe16(const uint8_t* p) {
    return uint32_t(p[1]) | uint32_t(p[0]) << 8;
}

// The 80-bit extended float of an AIFF rate, whole Hz; 0 when out of range.
int32_t AiffExtendedRate(const uint8_t* p) {
    // The exponent has a bias of 16383 and the mantissa holds its leading 1 as bit 63. For 44100
    // the first four bytes are 40 0E AC 44: the exponent is 15, and the mantissa shifted right by
    // 48 leaves 0xAC44 = 44100. An exponent above 30 would not fit an int32_t, and a negative one
    // means a rate below 1 Hz.
    const int exponent = int(MediaBe16(p) & 0x7FFF) - 16383;
    const uint64_t mantissa = uint64_t(MediaBe32(p + 2)) << 32 | MediaBe32(p + 6);
    if ((p[0] & 0x80) || exponent < 0 || exponent > 30) return 0;
    return int32_t(mantissa >> (63 - exponent));
}

// Run relies on these limits: it has room for two channels, steps through samples in whole bytes
// and copies exactly 4 bytes for a float. Zero frames are accepted.
bool FormatUsable(const MediaFormat& f) {
    const bool pcm = !f.is_float && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    return f.rate > 0 && f.channels >= 1 && f.channels <= 2 && (pcm || (f.is_float && f.bits == 32)) &&
           f.data_offset > 0;
}

// The chunks of a RIFF or FORM file walked by their headers (the data may be large); `body`
// answers false to stop the walk with failure, true when it found what it wanted.
template <typename Body>
bool WalkMediaChunks(std::FILE* file, uint64_t file_size, bool big_endian, Body body) {
    for (uint64_t at = 12; at + 8 <= file_size;) {
        uint8_t head[8];
        if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) return false;
        const uint32_t length = big_endian ? MediaBe32(head + 4) : MediaLe32(head + 4);
        uint8_t data[40] = {};
        // At most 40 bytes of a body are read, enough for the fields the two chunk readers use; a
        // longer body is passed over by the next seek. The loop condition keeps file_size - at - 8
        // from wrapping below zero.
        const size_t take = size_t(std::min<uint64_t>({length, sizeof data, file_size - at - 8}));
        if (std::fread(data, 1, take, file) != take) return false;
        const int answer = body(head, length, data, take, at + 8);
        if (answer >= 0) return answer == 1;
        // Chunks are padded to an even length that the length field doesn't count: a body of 5
        // bytes puts the next header 14 bytes on. The 64-bit sum keeps a length near 4 GB from
        // wrapping and sending the walk backwards.
        at += 8 + uint64_t(length) + (length & 1);
    }
    // The headers ran out before `body` found its sample data, which counts as failure.
    return false;
}

// 1 found, 0 damaged, -1 go on.
int WaveChunk(MediaFormat* f, bool* have_format, const uint8_t* head, uint32_t length, const uint8_t* body,
              size_t got, uint64_t body_at, uint64_t file_size) {
    if (!std::memcmp(head, "fmt ", 4)) {
        if (length < 16 || got < 16) return 0;
        uint32_t tag = MediaLe16(body);
        // The extensible format keeps its real tag in the first two bytes of the subformat GUID,
        // at offset 24, so 26 bytes must be there. A shorter body keeps 0xFFFE and is refused
        // below.
        if (tag == 0xFFFE && got >= 26) tag = MediaLe16(body + 24);
        if (tag != 1 && tag != 3) return 0;
        f->is_float = tag == 3;
        f->channels = int32_t(MediaLe16(body + 2));
        f->rate = int32_t(std::min<uint32_t>(MediaLe32(body + 4), 0x7FFFFFFF));
        f->bits = int32_t(MediaLe16(body + 14));
        f->unsigned8 = f->bits == 8;
        *have_format = true;
        return -1;
    }
    if (std::memcmp(head, "data", 4)) return -1;
    // The format must already be known, since the frame size comes from it. At least one channel
    // and 8 bits also keep the divisor below from being zero.
    if (!*have_format || f->channels <= 0 || f->bits < 8) return 0;
    f->data_offset = int64_t(body_at);
    // A data length beyond the file (a file still being written) is cut to what is there.
    const uint64_t data = std::min<uint64_t>(length, file_size - body_at);
    f->frames = int64_t(data / uint64_t(f->channels * (f->bits / 8)));
    return 1;
}

int AiffChunk(MediaFormat* f, bool aifc, int64_t* frames, bool* have_format, const uint8_t* head,
              uint32_t length, const uint8_t* body, size_t got, uint64_t body_at, uint64_t file_size) {
    if (!std::memcmp(head, "COMM", 4)) {
        if (length < 18 || got < 18) return 0;
        f->channels = int32_t(MediaBe16(body));
        *frames = int64_t(MediaBe32(body + 2));
        f->bits = int32_t(MediaBe16(body + 6));
        // The rate is left at 0 when it can't be expressed; FormatUsable then refuses the file.
        f->rate = AiffExtendedRate(body + 8);
        f->big_endian = true;
        if (aifc) {
            if (length < 22 || got < 22) return 0;
            // "sowt" is uncompressed PCM with its bytes in little-endian order, "NONE" the usual
            // big-endian PCM. Other compression types can't be decoded here.
            if (!std::memcmp(body + 18, "sowt", 4))
                f->big_endian = false;
            else if (std::memcmp(body + 18, "NONE", 4))
                return 0;
        }
        *have_format = true;
        return -1;
    }
    if (std::memcmp(head, "SSND", 4)) return -1;
    if (!*have_format || length < 8 || got < 8 || f->channels <= 0 || f->bits < 8) return 0;
    // An SSND body opens with two 32-bit fields, an offset and a block size, and the samples start
    // that offset after them. With the body at 54 and an offset of 0 the samples start at 62.
    f->data_offset = int64_t(body_at + 8 + MediaBe32(body));
    // Without this test a large offset would make the subtraction below wrap to a huge number of
    // remaining bytes.
    if (uint64_t(f->data_offset) > file_size) return 0;
    const uint64_t frame_bytes = uint64_t(f->channels * ((f->bits + 7) / 8));
    // The count from COMM is cut to the whole frames the file really holds, so a truncated file
    // gives a shorter clip and not a failed read.
    f->frames = std::min<int64_t>(*frames, int64_t((file_size - uint64_t(f->data_offset)) / frame_bytes));
    return 1;
}

// A sample of `bytes` bytes, signed, in the 16-bit range the converter works in.
float DecodeSample(const uint8_t* p, int32_t bytes, bool big_endian, bool unsigned8) {
    // Flipping the top bit turns unsigned into signed: 0x80 becomes 0 (silence) and 0xFF becomes
    // 127, which is 32512 after scaling. The two shifts extend the sign.
    if (bytes == 1) return float(int32_t(unsigned8 ? p[0] ^ 0x80 : p[0]) << 24 >> 24) * 256.0f;
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[big_endian ? bytes - 1 - i : i]) << (8 * i);
    // Moving the sample to the top of 32 bits puts its sign bit in place for any width. The 24-bit
    // value 0x400000 becomes 0x40000000, and divided by 65536 gives 16384, half of full scale.
    const int shift = 32 - 8 * bytes;
    return float(int32_t(v << shift)) / 65536.0f;
}

// The reverse of DecodeSample, always signed and little-endian: 16384 at 3 bytes is multiplied by
// 256 and gives 0x400000. Doubles are used because the largest 32-bit sample, 2147483647, has no
// exact float. Clamping stops converter overshoot from wrapping to the opposite sign.
void EncodeSample(float v, uint8_t* p, int32_t bytes) {
    const double scaled = std::round(double(v) * std::ldexp(1.0, 8 * bytes - 16));
    const double most = std::ldexp(1.0, 8 * bytes - 1) - 1;
    const int64_t s = int64_t(std::clamp(scaled, -most - 1, most));
    for (int32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(uint64_t(s) >> (8 * i));
}

} // namespace

// On failure `out` holds a default MediaFormat; the parsed one is copied only after the walk
// succeeded and FormatUsable accepted it.
bool ReadMediaFormat(const std::string& path, MediaFormat* out) {
    *out = MediaFormat{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t head[12] = {};
    const size_t size = std::fread(head, 1, sizeof head, file);
    const long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    MediaFormat f;
    bool ok = false, have_format = false;
    const uint64_t file_size = end > 0 ? uint64_t(end) : 0;
    if (size == 12 && end > 0 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4)) {
        ok = WalkMediaChunks(file, file_size, false,
                             [&](auto... a) { return WaveChunk(&f, &have_format, a..., file_size); });
    } else if (size == 12 && end > 0 && !std::memcmp(head, "FORM", 4) &&
               (!std::memcmp(head + 8, "AIFF", 4) || !std::memcmp(head + 8, "AIFC", 4))) {
        int64_t frames = 0;
        // The pack `a` stands for the five arguments the walk passes on. The last letter of the
        // form type tells AIFC, whose COMM also names a compression, from AIFF.
        ok = WalkMediaChunks(file, file_size, true, [&](auto... a) {
            return AiffChunk(&f, head[11] == 'C', &frames, &have_format, a..., file_size);
        });
    }
    std::fclose(file);
    if (!ok || !FormatUsable(f)) return false;
    *out = f;
    return true;
}

// Frees whatever Begin managed to create, so a Begin that failed on the second channel needs no
// cleanup of its own.
MediaRateConversion::~MediaRateConversion() {
    const HostServiceTableView& h = Host();
    for (void*& c : converters_)
        if (c && h.RateConverterFree) h.RateConverterFree(&c);
}

// Run calls the host's functions unchecked, so it may be used only after this returned true.
bool MediaRateConversion::Begin(int32_t from, int32_t to, int32_t channels, int32_t bits, bool is_float) {
    const HostServiceTableView& h = Host();
    channels_ = channels;
    bytes_ = bits / 8;
    float_ = is_float;
    if (channels < 1 || channels > 2 || !h.RateConverterNew || !h.RateConverterOutputLength ||
        !h.RateConverterProcess || !h.RateConverterFree)
        return false;
    // Each channel has its own converter, because a converter carries samples over from one block
    // to the next.
    for (int32_t k = 0; k < channels; ++k) {
        h.RateConverterNew(&converters_[k], from, to);
        if (!converters_[k]) return false;
    }
    return true;
}

// Returns the frames made, with `out` resized to exactly those, or -1 on failure. Zero frames is a
// success. Blocks must come in file order with `last` set on the final one only; the output is
// little-endian, and 8-bit samples come out signed.
int32_t MediaRateConversion::Run(const uint8_t* in, int32_t frames, bool big_endian, bool unsigned8,
                                 std::vector<uint8_t>& out, bool last) {
    const HostServiceTableView& h = Host();
    // The last block takes one silent frame more: the converter's outputs that wait for their
    // later neighbour come out with it.
    const int32_t taken = frames + (last ? 1 : 0);
    const int32_t room = h.RateConverterOutputLength(converters_[0], taken);
    if (room <= 0 && taken > 0) return -1;
    const size_t samples = size_t(frames) * size_t(channels_);
    const size_t out_samples = size_t(std::max(room, 0)) * size_t(channels_);
    const size_t frame_bytes = size_t(bytes_) * size_t(channels_);
    int32_t made[2] = {0, 0};
    if (bytes_ == 2 && !float_ && !big_endian) {
        // 16-bit samples take the converter's integer path as they are.
        in16_.assign(size_t(taken) * size_t(channels_), 0);
        // Only the real frames are copied; the extra frame of a last block stays at the zeros
        // assigned above.
        if (samples) std::memcpy(in16_.data(), in, samples * 2);
        out16_.assign(out_samples, 0);
        // Both channels stay interleaved: each converter starts at its channel's first sample and
        // steps by channels_.
        for (int32_t k = 0; k < channels_; ++k)
            made[k] = h.RateConverterProcess(converters_[k], in16_.data() + k, out16_.data() + k, taken,
                                             channels_, 16);
        // Channels of different lengths could not be interleaved into whole frames.
        if (channels_ == 2 && made[0] != made[1]) return -1;
        out.resize(size_t(made[0]) * frame_bytes);
        if (!out.empty()) std::memcpy(out.data(), out16_.data(), out.size());
        return made[0];
    }
    // Other depths go through floats in the 16-bit range, which keep 24 bits of each sample.
    inf_.assign(size_t(taken) * size_t(channels_), 0.0f);
    for (size_t i = 0; i < samples; ++i) {
        const uint8_t* p = in + i * size_t(bytes_);
        if (float_) {
            float v;
            std::memcpy(&v, p, 4);
            inf_[i] = v * 32768.0f;
        } else {
            inf_[i] = DecodeSample(p, bytes_, big_endian, unsigned8);
        }
    }
    outf_.assign(out_samples, 0.0f);
    for (int32_t k = 0; k < channels_; ++k)
        made[k] =
            h.RateConverterProcess(converters_[k], inf_.data() + k, outf_.data() + k, taken, channels_, 32);
    if (channels_ == 2 && made[0] != made[1]) return -1;
    out.resize(size_t(made[0]) * frame_bytes);
    for (size_t i = 0; i < size_t(made[0]) * size_t(channels_); ++i) {
        uint8_t* p = out.data() + i * size_t(bytes_);
        if (float_) {
            // Floats are not clamped, so peaks above 1.0 survive the conversion, unlike in the
            // integer formats.
            const float v = outf_[i] / 32768.0f;
            std::memcpy(p, &v, 4);
        } else {
            EncodeSample(outf_[i], p, bytes_);
        }
    }
    return made[0];
}

// The header is 44 bytes for PCM and 46 for float, whatever the frame count. That lets
// ConvertMediaFile write one with 0 frames first and MediaFileFinish overwrite it in place.
std::vector<uint8_t> MediaWaveHeader(int64_t frames, int32_t rate, int32_t bits, int32_t channels,
                                     bool is_float) {
    const uint32_t block = uint32_t(channels * ((bits + 7) / 8));
    // Float samples carry the format's extension size (0), as readers expect of a non-PCM format.
    const uint32_t format = is_float ? 18 : 16, head = 20 + format + 8;
    // Capped so that the RIFF length, which is head - 8 more than the data, still fits 32 bits.
    // For 1000 frames of 16-bit stereo the data is 4000 bytes and the RIFF length 4036.
    const uint32_t data = uint32_t(std::min<int64_t>(frames * block, 0xFFFFFFFFll - head));
    std::vector<uint8_t> h(head);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint32_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(h.data(), "RIFF", 4);
    put32(4, head - 8 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, format);
    put16(20, is_float ? 3 : 1);
    put16(22, uint32_t(channels));
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate) * block);
    put16(32, block);
    put16(34, uint32_t(bits));
    std::memcpy(h.data() + 20 + format, "data", 4);
    put32(24 + format, data);
    return h;
}

// Takes over `out` and closes it whether or not it succeeds, so the caller must not close it
// again. On failure the part file is removed too.
bool MediaFileFinish(std::FILE* out, const std::string& part, const std::string& path, int64_t frames,
                     int32_t rate, int32_t bits, int32_t channels, bool is_float) {
    const std::vector<uint8_t> header = MediaWaveHeader(frames, rate, bits, channels, is_float);
    bool ok = std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0 &&
              std::fwrite(header.data(), 1, header.size(), out) == header.size();
    // Buffered data may fail to reach the disk only at the close, so its result is checked before
    // the rename gives the file its final name.
    if (std::fclose(out) != 0) ok = false;
    if (ok) ok = std::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(part.c_str());
    return ok;
}

// Returns the frames written at the new rate, or -1 with `error` filled in; `error` must not be
// null. Bit depth, channels and float format stay those of the source. A source of 0 frames skips
// the loop and gives a WAVE file with only a header.
int64_t ConvertMediaFile(const std::string& source, const MediaFormat& f, const std::string& path,
                         int32_t rate, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "Can't import file '" + source + "' because " + why + "\n";
        return int64_t(-1);
    };
    MediaRateConversion conversion;
    // Comes before any file is opened, so a missing converter leaves nothing to close or remove.
    if (!conversion.Begin(f.rate, rate, f.channels, f.bits, f.is_float))
        return fail("its sample rate could not be converted");
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in || std::fseek(in, long(f.data_offset), SEEK_SET) != 0) {
        if (in) std::fclose(in);
        return fail("it could not be read");
    }
    // Written beside its final name and renamed when whole: an interrupted copy leaves nothing.
    const std::string part = path + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        *error = "Can't import file '" + path + "' because it could not be created\n";
        return -1;
    }
    const HostServiceTableView& h = Host();
    const size_t frame_bytes = size_t(f.channels) * size_t(f.bits / 8);
    const std::vector<uint8_t> placeholder = MediaWaveHeader(0, rate, f.bits, f.channels, f.is_float);
    bool written = std::fwrite(placeholder.data(), 1, placeholder.size(), out) == placeholder.size();
    bool read = true;
    // A fifth of the file, but at most 1048576 frames to bound the memory: 1000000 frames go in 5
    // blocks of 200000, 10000000 in 10 blocks. The minimum of 1 serves files under 5 frames.
    const int32_t block = int32_t(std::clamp<int64_t>(f.frames / 5, 1, 1 << 20));
    std::vector<uint8_t> buffer(size_t(block) * frame_bytes), converted;
    int64_t made = 0;
    for (int64_t at = 0; written && read && at < f.frames;) {
        const int32_t n = int32_t(std::min<int64_t>(block, f.frames - at));
        // Progress is in thousandths. The division is valid because the loop body runs only when
        // f.frames is above 0.
        if (h.ProgressBarUpdate) h.ProgressBarUpdate(int32_t(at * 1000 / f.frames), 1000);
        read = std::fread(buffer.data(), frame_bytes, size_t(n), in) == size_t(n);
        if (!read) break;
        const int32_t frames =
            conversion.Run(buffer.data(), n, f.big_endian, f.unsigned8, converted, at + n == f.frames);
        if (frames < 0) {
            std::fclose(in);
            std::fclose(out);
            std::remove(part.c_str());
            return fail("its sample rate could not be converted");
        }
        // WAVE keeps 8-bit samples unsigned.
        if (f.bits == 8)
            for (uint8_t& b : converted)
                b ^= 0x80;
        written = std::fwrite(converted.data(), 1, converted.size(), out) == converted.size();
        made += frames;
        at += n;
    }
    std::fclose(in);
    if (!read) {
        std::fclose(out);
        std::remove(part.c_str());
        return fail("it could not be read");
    }
    if (!written || !MediaFileFinish(out, part, path, made, rate, f.bits, f.channels, f.is_float)) {
        // Only a failed write leaves `out` open here; after a failed MediaFileFinish it is already
        // closed and the part file gone.
        if (!written) {
            std::fclose(out);
            std::remove(part.c_str());
        }
        *error = "Can't import file '" + path + "' because it could not be written\n";
        return -1;
    }
    return made;
}

} // namespace mizar::interchange
