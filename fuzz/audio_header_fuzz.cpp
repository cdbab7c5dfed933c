// Audio file headers come from any file on disk: type detection and every chunk reader (AIFF/AIFC,
// WAVE, SFIL, in read and update mode), the frame reads behind them and the engine's header query
// must refuse damage without reading or writing outside the file or the buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "platform/core/byteorder.h"

using namespace mizar::audio::files;

namespace {

const std::string& scratch_path() {
    static const std::string path =
        std::filesystem::temp_directory_path().string() + "/mizar-fuzz-audio-" + std::to_string(getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mizar::audio::AudioFileHeaderInfo header;
    if (mizar::audio::AudioFileParseHeader(data, size, &header)) {
        if (header.channels < 1 || header.rate <= 0 || header.data_offset < 12 || header.data_bytes < 0)
            std::abort();
    }
    FILE* f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    mizar::app::FileSpec spec;
    // Without an extension, so that a file of no known kind is taken as raw.
    mizar::app::PathToFileSpec(scratch_path(), spec);
    std::vector<uint8_t> entry(afe::kInitSize);
    AudioFileEntryInit(entry.data(), spec, 0);
    uint8_t* e = entry.data();
    if (AudioFileOpen(e) != 0) return 0;
    if (AudioFileDetectType(e, spec, -1) > 0) {
        int32_t channels = int16_t(mizar::platform::le16(e + afe::kChannels));
        if (channels < 1 || channels > 2 ||
            !AudioBitsSupported(int16_t(mizar::platform::le16(e + afe::kBits))))
            std::abort();
        int32_t frames = std::min<int32_t>(int32_t(mizar::platform::le32(e + afe::kFrames)), 512);
        std::vector<uint8_t> buf(size_t(std::max(frames, 0)) * 4 + 16);
        AudioFileReadFrames(e, buf.data(), 0, frames, 16, 2);
        AudioFileReadFrames(e, buf.data(), 0, frames, 24, 1);
        // The update rewrites the header of this scratch copy.
        mizar::platform::put_le32(RegionAt(e, 0) + arg::kLoopLength, 3);
        AudioFileHeaderUpdate(e, int32_t(size & 0xFF));
    }
    AudioFileClose(e);
    AudioFileInfo info;
    AudioFileGetInfo(spec, &info);
    std::remove(scratch_path().c_str());
    return 0;
}
