/*
 * Copies one region of a pool file to the clipboard as a complete WAVE file built in memory.
 * CopyRegionToClipboard checks the size, writes a header, reads the raw samples in behind it,
 * swaps their bytes where needed and hands the buffer to the clipboard hook. The source file is
 * opened and closed here only if it wasn't open already.
 */
#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_format.h"
#include "platform/core/byteorder.h"
#include "sampler/convert/rex_import.h"

namespace mizar::sampler {

namespace {

namespace clip_files = ::mizar::audio::files;

constexpr const char* kAlertTooLarge = "[1][The region to be copied would occupy more than 10 MB of RAM. "
                                       "Please select a smaller region.][Cancel]";

} // namespace

// Bits are rounded up to whole bytes: 1000 stereo frames of 24 bits take 3 x 1000 x 2 = 6000
// bytes. A negative length or channel count is taken as zero.
int64_t RegionClipboardBytes(const uint8_t* entry, const uint8_t* region) {
    const int64_t bits = int16_t(platform::le16(entry + clip_files::afe::kBits));
    const int64_t channels = int16_t(platform::le16(entry + clip_files::afe::kChannels));
    const int64_t length = int32_t(platform::le32(region + clip_files::arg::kLength));
    // Bytes per sample x length x channels, in 64 bits: a long stereo region passes 32.
    return (bits + 7) / 8 * std::max<int64_t>(length, 0) * std::max<int64_t>(channels, 0);
}

int32_t CopyRegionToClipboard(uint8_t* entry, int32_t region_index) {
    if (!entry || region_index < 0 || region_index >= clip_files::AudioEntryRegionCount(entry)) return 0;
    const uint8_t* region = clip_files::RegionAt(entry, region_index);
    const int64_t bytes = RegionClipboardBytes(entry, region);
    // Checked before the buffer is allocated, so an oversized region costs no memory.
    if (bytes > kRexClipboardLimit) {
        app::ShowAlert(1, kAlertTooLarge);
        return 0;
    }
    const int32_t bits = int16_t(platform::le16(entry + clip_files::afe::kBits));
    const int32_t channels = int16_t(platform::le16(entry + clip_files::afe::kChannels));
    const uint32_t rate = platform::le32(entry + clip_files::afe::kRate);
    const int64_t start = int32_t(platform::le32(region + clip_files::arg::kStart));
    const int32_t frames = int32_t(platform::le32(region + clip_files::arg::kLength));
    const int32_t width = (bits + 7) / 8;
    // Past this line the byte count is above zero and equals frames x width x channels, which the
    // buffer size and the read below depend on.
    if (frames <= 0 || start < 0 || channels < 1 || channels > 2 || width < 1 || width > 4) return 0;
    std::vector<uint8_t> data(size_t(clip_files::kWaveHeaderSize) + size_t(bytes));
    clip_files::AudioFileWriteHeader(data.data(), clip_files::kTypeWave, frames, rate, channels, bits);
    // A positive file reference means the file is open already, and it then has to stay open on
    // return.
    const bool was_open = int16_t(platform::le16(entry + clip_files::afe::kFileRef)) > 0;
    if (!was_open && clip_files::AudioFileOpen(entry) != 0) return 0;
    // The start counts frames, so it is scaled to bytes: frame 100 of 16-bit stereo lies 400 bytes
    // into the sample data.
    const int64_t offset =
        int64_t(platform::le32(entry + clip_files::afe::kDataOffset)) + start * width * channels;
    const int32_t err = clip_files::AudioFileRawRead(entry, data.data() + clip_files::kWaveHeaderSize, offset,
                                                     uint32_t(bytes));
    // AIFF keeps its samples big-endian; WAVE data is little-endian.
    if (err == 0 && clip_files::AudioFileNeedsConversion(entry))
        clip_files::SampleBufferSwapBytes(data.data() + clip_files::kWaveHeaderSize, frames * channels, bits);
    // Closing comes before the error check, so a failed read doesn't leave the file open.
    if (!was_open) clip_files::AudioFileClose(entry);
    if (err != 0) return 0;
    return RexHooksOf().clipboard_set_wave && RexHooksOf().clipboard_set_wave(data) ? 1 : 0;
}

} // namespace mizar::sampler
