#include "audio/files/file_info.h"

#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "audio/engine/engine_files.h"
#include "audio/engine/native_driver.h"
#include "platform/core/byteorder.h"
#include "platform/core/native_file.h"

namespace mizar::audio {
namespace {

using platform::be16;
using platform::be32;
using platform::fourcc;
using platform::in_bounds;
using platform::le16;
using platform::le32;

constexpr size_t kHeaderBytes = 65536;
constexpr uint16_t kWaveFormatPcm = 1, kWaveFormatFloat = 3, kWaveFormatExtensible = 0xFFFE;

bool valid(const AudioFileHeaderInfo& i) {
    return i.channels >= 1 && i.rate > 0 && i.rate <= 1000000 && i.bits != 0 && i.bits >= -64 && i.bits <= 32;
}

bool parse_wave(const uint8_t* b, size_t size, AudioFileHeaderInfo* info) {
    bool have_fmt = false;
    size_t pos = 12;
    while (in_bounds(size, pos, 8)) {
        uint32_t id = be32(b + pos);
        uint64_t len = le32(b + pos + 4);
        size_t body = pos + 8;
        if (id == fourcc("fmt ")) {
            if (!in_bounds(size, body, 16) || len < 16) return false;
            uint16_t tag = le16(b + body);
            info->channels = uint8_t(std::min<uint16_t>(le16(b + body + 2), 255));
            info->rate = int32_t(le32(b + body + 4));
            int bits = le16(b + body + 14);
            if (tag == kWaveFormatExtensible) {
                if (len < 40 || !in_bounds(size, body, 40)) return false;
                tag = le16(b + body + 24);
            }
            if (tag == kWaveFormatFloat)
                bits = -bits;
            else if (tag != kWaveFormatPcm)
                return false;
            info->bits = int16_t(bits);
            have_fmt = true;
        } else if (id == fourcc("data")) {
            if (!have_fmt || body > uint64_t(INT32_MAX)) return false;
            info->data_offset = int32_t(body);
            info->data_bytes = int64_t(len);
            return valid(*info);
        }
        uint64_t next = uint64_t(body) + len + (len & 1);
        if (next > size) return false;
        pos = size_t(next);
    }
    return false;
}

constexpr double kMaxRate = 1000000.0;

// The 80-bit IEEE extended sample rate of an AIFF COMM chunk; 0 for a negative rate or one above
// any rate a file can be played at (which the int could not always hold).
int32_t extended_rate(const uint8_t* p) {
    int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383;
    uint64_t mantissa = (uint64_t(be32(p + 2)) << 32) | be32(p + 6);
    if ((p[0] & 0x80) || exponent < 0 || exponent > 30) return 0;
    double rate = std::ldexp(double(mantissa), exponent - 63) + 0.5;
    return rate <= kMaxRate ? int32_t(rate) : 0;
}

bool parse_aiff(const uint8_t* b, size_t size, bool aifc, AudioFileHeaderInfo* info) {
    bool have_comm = false;
    size_t pos = 12;
    while (in_bounds(size, pos, 8)) {
        uint32_t id = be32(b + pos);
        uint64_t len = be32(b + pos + 4);
        size_t body = pos + 8;
        if (id == fourcc("COMM")) {
            if (len < 18 || !in_bounds(size, body, 18)) return false;
            info->channels = uint8_t(std::min<uint16_t>(be16(b + body), 255));
            info->bits = int16_t(be16(b + body + 6));
            info->rate = extended_rate(b + body + 8);
            info->big_endian = 1;
            if (aifc) {
                if (len < 22 || !in_bounds(size, body, 22)) return false;
                uint32_t compression = be32(b + body + 18);
                // Big-endian float samples ('fl32', 'fl64') have no reader in the engine: refused
                // like any other compression rather than played as silence or noise.
                if (compression == fourcc("sowt"))
                    info->big_endian = 0;
                else if (compression != fourcc("NONE"))
                    return false;
            }
            have_comm = true;
        } else if (id == fourcc("SSND")) {
            if (!have_comm || len < 8 || !in_bounds(size, body, 8)) return false;
            uint64_t offset = uint64_t(body) + 8 + be32(b + body);
            if (offset > uint64_t(INT32_MAX)) return false;
            info->data_offset = int32_t(offset);
            info->data_bytes = int64_t(len) - 8 - int64_t(be32(b + body));
            if (info->data_bytes < 0) return false;
            return valid(*info);
        }
        uint64_t next = uint64_t(body) + len + (len & 1);
        if (next > size) return false;
        pos = size_t(next);
    }
    return false;
}

bool engine_file_info(const app::FileSpec& spec, AudioFileInfo* out) {
    AudioFileHeaderInfo h;
    bool ok = AudioFileGetInfo(spec, &h);
    out->type = h.type;
    out->rate = h.rate;
    out->bits = h.bits;
    out->channels = h.channels;
    out->big_endian = h.big_endian;
    out->data_offset = h.data_offset;
    return ok;
}

} // namespace

bool AudioFileParseHeader(const uint8_t* b, size_t size, AudioFileHeaderInfo* info) {
    *info = AudioFileHeaderInfo{};
    if (!b || size < 12) return false;
    AudioFileHeaderInfo parsed;
    bool ok = false;
    if (be32(b) == fourcc("RIFF") && be32(b + 8) == fourcc("WAVE")) {
        parsed.type = fourcc("WAVE");
        ok = parse_wave(b, size, &parsed);
    } else if (be32(b) == fourcc("FORM") &&
               (be32(b + 8) == fourcc("AIFF") || be32(b + 8) == fourcc("AIFC"))) {
        parsed.type = be32(b + 8);
        ok = parse_aiff(b, size, parsed.type == fourcc("AIFC"), &parsed);
    }
    if (ok) *info = parsed;
    return ok;
}

bool AudioFileGetInfo(const app::FileSpec& spec, AudioFileHeaderInfo* info) {
    *info = AudioFileHeaderInfo{};
    // Only a regular file is read: a FIFO or a folder is refused at once.
    int fd = platform::OpenRegularFile(spec.path(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<uint8_t> head(kHeaderBytes);
    ssize_t n = pread(fd, head.data(), head.size(), 0);
    close(fd);
    if (n <= 0) return false;
    return AudioFileParseHeader(head.data(), size_t(n), info);
}

std::string FormatMemorySize(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    constexpr int64_t kMegabyte = 1024 * 1024;
    if (bytes >= kMegabyte) {
        int64_t tenths = bytes * 10 / kMegabyte;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
    }
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

void AudioFileRoutinesInstall() {
    EngineAudioFileInfoInstall(engine_file_info);
    EngineFormatMemorySizeInstall(FormatMemorySize);
}

} // namespace mizar::audio
