/*
 * Turns the header of a WAVE or AIFF/AIFC file into one AudioFileHeaderInfo and gives the engine
 * its routines for file information and size text. Both ways in, from memory and from a file on
 * disk, end in the same parse step, which looks at the first four bytes, hands over to the scanner
 * for that container and checks the figures before anything reaches the caller. A failed parse
 * leaves the caller's struct at its defaults. The install function at the end must run before the
 * engine can use these routines.
 */
#include "audio/files/file_info.h"

#include <algorithm>
#include <cstring>

#include "audio/files/pool_entry.h"
#include "audio/mixer/config/config_block.h"
#include "pool/chunk_walk.h"

#include "audio/engine/engine_files.h"
#include "audio/engine/native_driver.h"
#include "platform/core/byteorder.h"
#include "platform/core/native_file.h"

namespace mizar::audio {
namespace {

using files::FourCC;
using files::detail::ChunkFile;

constexpr uint16_t kWaveFormatPcm = 1, kWaveFormatFloat = 3;

// A negative depth means float samples, so 32-bit float arrives as -32 and passes, while 0 stands
// for no depth at all and fails.
bool valid(const AudioFileHeaderInfo& i) {
    return i.channels >= 1 && i.rate > 0 && i.rate <= 1000000 && i.bits != 0 && i.bits >= -64 && i.bits <= 32;
}

// The engine reads what it bounces beside what the pool uses: float WAVE and AIFC, 8 and 32 bits.
bool parse_wave(ChunkFile& f, AudioFileHeaderInfo* info) {
    files::detail::WaveScan s;
    if (!files::detail::ScanWave(f, 0, &s, false) || !s.have_fmt || !s.have_data) return false;
    if (s.tag != kWaveFormatPcm && s.tag != kWaveFormatFloat) return false;
    if (s.data_offset > INT32_MAX) return false;
    info->channels = uint8_t(std::min<uint16_t>(s.channels, 255));
    // The clamp keeps a huge unsigned rate from turning negative in the cast; valid() then refuses
    // it for being above 1000000.
    info->rate = int32_t(std::min<uint32_t>(s.rate, INT32_MAX));
    info->bits = int16_t(s.tag == kWaveFormatFloat ? -int32_t(s.bits) : s.bits);
    info->data_offset = int32_t(s.data_offset);
    info->data_bytes = s.data_bytes;
    return valid(*info);
}

bool parse_aiff(ChunkFile& f, AudioFileHeaderInfo* info) {
    files::detail::AiffScan s;
    // The fixed fields of a COMM chunk take 18 bytes, so a shorter one cannot hold a complete
    // sample rate.
    if (!files::detail::ScanAiff(f, 0, &s) || !s.have_comm || !s.have_ssnd || s.comm_size < 18) return false;
    // The channel count is signed here and is tested before the narrowing below, where -1 would
    // otherwise become 255.
    if (s.data_offset > INT32_MAX || s.channels < 1) return false;
    info->channels = uint8_t(std::min<int16_t>(s.channels, 255));
    info->bits = s.bits;
    info->rate = int32_t(s.rate);
    info->big_endian = 1;
    uint32_t c = s.compression;
    if (c == FourCC("sowt"))
        info->big_endian = 0;
    // Big-endian float samples ('fl32', 'fl64') have no reader in the engine: refused like any
    // other compression rather than played as silence or noise.
    else if (c != FourCC("NONE") && c != FourCC("twos"))
        return false;
    info->data_offset = int32_t(s.data_offset);
    info->data_bytes = s.data_bytes;
    return valid(*info);
}

bool parse(ChunkFile& f, AudioFileHeaderInfo* info) {
    *info = AudioFileHeaderInfo{};
    uint8_t head[12];
    if (f.read(0, head, 12) < 12) return false;
    // Parsing fills a local copy, so a scan that fails halfway leaves no partial values in *info.
    AudioFileHeaderInfo parsed;
    bool ok = false;
    if (std::memcmp(head, "RIFF", 4) == 0) {
        parsed.type = FourCC("WAVE");
        ok = parse_wave(f, &parsed);
    } else if (std::memcmp(head, "FORM", 4) == 0) {
        parsed.type = platform::be32(head + 8);
        ok = parse_aiff(f, &parsed);
    }
    if (ok) *info = parsed;
    return ok;
}

// The fields are copied on failure too; they then hold the defaults that AudioFileGetInfo set.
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
    if (!b) return false;
    ChunkFile f(b, size);
    return parse(f, info);
}

bool AudioFileGetInfo(const app::FileSpec& spec, AudioFileHeaderInfo* info) {
    *info = AudioFileHeaderInfo{};
    // The file layer refuses folders, pipes and sockets without waiting on them.
    app::FileRef ref = 0;
    if (app::FileOpenRead(spec, ref) != 0) return false;
    uint32_t size = 0;
    // An empty file counts as a failure, yet still passes through the FileClose below like every
    // other opened file.
    bool ok = app::FileGetSize(ref, &size) == 0 && size > 0;
    if (ok) {
        ChunkFile f(ref, size);
        ok = parse(f, info);
    }
    app::FileClose(ref);
    return ok;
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
    files::AudioPoolInstall();
    // The song's audio configuration blocks convert with the song file as its pool does.
    config::AudioConfigInstall();
    EngineFormatMemorySizeInstall(FormatMemorySize);
}

} // namespace mizar::audio
