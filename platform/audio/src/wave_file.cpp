/*
 * Converts between RIFF/WAVE bytes and float samples kept in one vector per channel. Reading loads
 * the whole file and hands it to the parser, which walks the chunks, checks the format and only
 * then fills the result, so a refused file leaves it untouched. Writing builds the header and the
 * interleaved samples in one buffer and stores it in a single write.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"

namespace mizar::platform {
namespace {

bool Fail(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
    return false;
}

// Integers are divided by half their range, so they land between -1 and 1; floats pass through
// unscaled.
float SampleAt(const uint8_t* p, int format, int bits) {
    if (format == 3 && bits == 32) {
        float f;
        uint32_t w = le32(p);
        std::memcpy(&f, &w, 4);
        return f;
    }
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 0 gives -1 and 192 gives 0.5.
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(le16s(p)) / 32768.0f;
    case 24:
        // The three bytes go to the top of the word so that the shift back extends the sign: FF FF
        // FF becomes 0xFFFFFF00, then -1.
        return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) /
               8388608.0f;
    default:
        return float(double(le32s(p)) / 2147483648.0);
    }
}

} // namespace

bool WaveFileRead(const std::string& path, WaveData* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open");
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return WaveDataParse(b.data(), b.size(), out, error);
}

bool WaveDataParse(const uint8_t* bytes, size_t size, WaveData* out, std::string* error) {
    const std::vector<uint8_t> b(bytes, bytes + size);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAVE file");
    size_t at = 12;
    int format = 0, channels = 0, bits = 0, rate = 0;
    const uint8_t* data = nullptr;
    size_t data_bytes = 0;
    while (in_bounds(b.size(), at, 8)) {
        const uint8_t* chunk = b.data() + at;
        const size_t length = le32(chunk + 4);
        if (!in_bounds(b.size(), at + 8, length)) return Fail(error, "chunk runs past the end");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return Fail(error, "short format chunk");
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = int(le32(chunk + 12));
            bits = le16(chunk + 22);
            if (format == 0xFFFE && length >= 40) format = le16(chunk + 32); // the sub-format's first word
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Only the place is noted, because the format chunk may come later; with several data
            // chunks the last one counts.
            data = chunk + 8;
            data_bytes = length;
        }
        // Chunks are padded to even length: a length of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    if (channels <= 0 || rate <= 0 || data == nullptr) return Fail(error, "missing format or data");
    if (!((format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
          (format == 3 && bits == 32)))
        return Fail(error, "unsupported sample format");
    const size_t frame_bytes = size_t(channels) * size_t(bits / 8);
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2 frames of 4 bytes.
    const size_t frames = data_bytes / frame_bytes;
    out->rate = rate;
    out->channels = channels;
    out->samples.assign(size_t(channels), std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out->samples[size_t(c)][f] =
                SampleAt(data + f * frame_bytes + size_t(c) * (bits / 8), format, bits);
    return true;
}

// Writes 16-bit integers or 32-bit floats; every channel must hold as many frames as the first.
bool WaveFileWrite(const std::string& path, const WaveData& d, int bits) {
    if (d.channels <= 0 || int(d.samples.size()) != d.channels || (bits != 16 && bits != 32)) return false;
    const size_t frames = d.samples[0].size();
    const int bytes = bits / 8;
    const uint32_t data_bytes = uint32_t(frames * size_t(d.channels) * size_t(bytes));
    std::vector<uint8_t> b(44 + data_bytes);
    std::memcpy(b.data(), "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header, hence 44 - 8 = 36 plus the data.
    put_le32(b.data() + 4, 36 + data_bytes);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    put_le32(b.data() + 16, 16);
    put_le16(b.data() + 20, bits == 32 ? 3 : 1);
    put_le16(b.data() + 22, uint16_t(d.channels));
    put_le32(b.data() + 24, uint32_t(d.rate));
    put_le32(b.data() + 28, uint32_t(d.rate * d.channels * bytes));
    put_le16(b.data() + 32, uint16_t(d.channels * bytes));
    put_le16(b.data() + 34, uint16_t(bits));
    std::memcpy(b.data() + 36, "data", 4);
    put_le32(b.data() + 40, data_bytes);
    uint8_t* p = b.data() + 44;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < d.channels; ++c) {
            const float v = d.samples[size_t(c)][f];
            if (bits == 32) {
                uint32_t w;
                std::memcpy(&w, &v, 4);
                put_le32(p, w);
            } else {
                // 1.0 scales to 32768, one more than 16 bits hold, and is clamped to 32767; -1.0
                // fits exactly as -32768.
                const long q = std::lrint(double(v) * 32768.0);
                put_le16(p, uint16_t(int16_t(q > 32767 ? 32767 : (q < -32768 ? -32768 : q))));
            }
            p += bytes;
        }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

} // namespace mizar::platform
