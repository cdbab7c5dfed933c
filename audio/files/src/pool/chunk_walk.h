#pragma once
// The one chunk walker of the program's AIFF/AIFC and WAVE readers: the pool's readers and the
// engine's header query both walk files through it. It collects what the chunks say; the callers
// decide what they accept and write back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::audio::files::detail {

// A file, or bytes in memory, read through a window of 2048 bytes. Reads beyond the end give
// zeros and answer the bytes that lay inside.
class ChunkFile {
public:
    ChunkFile(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(int64_t(size)) {}
    ChunkFile(app::FileRef ref, int64_t size) : ref_(ref), size_(size) {}
    int64_t size() const { return size_; }
    uint32_t read(int64_t offset, void* buffer, uint32_t count);
    // Writes into the file (not into memory bytes); 0 or the file layer's error.
    int32_t write(int64_t offset, const void* data, uint32_t count);
    int32_t error() const { return error_; }

private:
    const uint8_t* bytes_ = nullptr;
    app::FileRef ref_ = 0;
    int64_t size_ = 0;
    int32_t error_ = 0;
    uint8_t window_[2048];
    int64_t window_at_ = -1;
    uint32_t window_len_ = 0;
};

struct WaveScan {
    uint32_t riff_size = 0; // with the delta
    bool have_fmt = false, fmt_short = false;
    int64_t fmt_at = 0;
    uint32_t fmt_size = 0;
    uint16_t tag = 0; // the sub-format's tag for an extensible format
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    bool have_data = false;
    int64_t data_at = 0;
    uint32_t data_size = 0; // with the delta
    int64_t data_offset = 0, data_bytes = 0;
    bool have_inst = false;
    uint8_t inst[7] = {};
    bool have_smpl = false;
    int64_t smpl_at = 0;
    uint32_t smpl_size = 0;
    uint8_t smpl[60] = {}; // its first 60 bytes, zero beyond the chunk
};
// False when offset 0 holds no RIFF of form WAVE with a size above 0. Unless strict, a RIFF size
// of 0 (a writer that never came back to it) lets the walk run to the end of the file.
bool ScanWave(ChunkFile& f, int32_t delta, WaveScan* out, bool strict = true);

struct AiffMarker {
    uint16_t id = 0;
    uint32_t position = 0;
    uint32_t position_at = 0; // offset of the position in the kept MARK bytes
    std::string_view name;
};

struct AiffScan {
    uint32_t form_type = 0;
    uint32_t form_size = 0; // with the delta
    bool have_comm = false;
    int64_t comm_at = 0;
    uint32_t comm_size = 0;
    int16_t channels = 0;
    uint32_t frames_field = 0;
    int16_t bits = 0;
    uint32_t rate = 0;       // 0: no rate, or a rate of 0
    bool rate_given = false; // the exponent lies in the range of rates
    uint32_t compression = 0;
    bool have_ssnd = false;
    int64_t ssnd_at = 0;
    uint32_t ssnd_size = 0; // with the delta
    int64_t data_offset = 0, data_bytes = 0;
    bool have_inst = false;
    uint8_t inst[20] = {};
    bool have_mark = false;
    int64_t mark_at = 0;
    std::vector<uint8_t> mark; // the chunk with its header, at most 2048 bytes
};
// False when offset 0 holds no FORM of type AIFF or AIFC.
bool ScanAiff(ChunkFile& f, int32_t delta, AiffScan* out);
// The markers of kept MARK bytes, each read only within them.
std::vector<AiffMarker> AiffMarkers(const std::vector<uint8_t>& mark);

} // namespace mizar::audio::files::detail
