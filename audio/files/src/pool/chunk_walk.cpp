/*
 * Walks the chunks of WAVE and AIFF/AIFC files and gathers their fields, leaving it to the caller
 * to judge the format. Both scans check a 12-byte head, then step from chunk to chunk by the
 * declared sizes, keep the first chunk of each kind they know, and end without an error at a chunk
 * that does not fit. Their bytes come through ChunkFile, whose one window serves the small reads
 * and is dropped by a write, so a scan after a write sees the new bytes. AiffMarkers then works on
 * the MARK bytes that ScanAiff kept.
 */
#include "chunk_walk.h"

#include <algorithm>
#include <cstring>

#include "audio/files/file_formats.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files::detail {

using platform::be16;
using platform::be32;
using platform::le16;
using platform::le32;

uint32_t ChunkFile::read(int64_t offset, void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    // Cleared in full first, so fields beyond the end parse as zeros. With 100 bytes in the file,
    // 12 read at 96 give 4 bytes and 8 zeros.
    std::memset(out, 0, count);
    if (offset < 0 || offset >= size_) return 0;
    uint32_t n = uint32_t(std::min<int64_t>(count, size_ - offset));
    if (bytes_) {
        std::memcpy(out, bytes_ + offset, n);
        return n;
    }
    // Requests larger than the window bypass it and go straight to the file.
    if (n <= sizeof window_) {
        if (window_at_ < 0 || offset < window_at_ || offset + n > window_at_ + window_len_) {
            // On a miss the window is refilled from the requested offset onwards, which suits a
            // walk that moves forward.
            window_len_ = uint32_t(std::min<int64_t>(sizeof window_, size_ - offset));
            int32_t err = app::FileReadAt(ref_, window_, offset, window_len_);
            window_at_ = offset;
            // The end-of-file error passes, as the length was already cut to the known size. Other
            // errors are kept in error_ and empty the window, so a later read can't take stale
            // bytes from it.
            if (err != 0 && err != app::kEofErr) {
                error_ = err;
                window_at_ = -1;
                return 0;
            }
        }
        std::memcpy(out, window_ + (offset - window_at_), n);
        return n;
    }
    int32_t err = app::FileReadAt(ref_, out, offset, n);
    if (err != 0 && err != app::kEofErr) error_ = err;
    return err == 0 || err == app::kEofErr ? n : 0;
}

int32_t ChunkFile::write(int64_t offset, const void* data, uint32_t count) {
    if (bytes_ || !ref_) return app::kFileNotOpenErr;
    // Dropped before the write, so even a failed one leaves no old bytes to be served.
    window_at_ = -1;
    int32_t err = app::FileWriteAt(ref_, data, offset, count);
    // Writing inside the file leaves the size alone; writing past its end extends the range that
    // reads accept.
    if (err == 0) size_ = std::max<int64_t>(size_, offset + count);
    return err;
}

namespace {

bool looks_like_id(const uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// The next chunk after one of `size` bytes at `body`: behind the pad byte of an odd size. A
// writer that left the pad out has a chunk id, not a zero, where the pad belongs.
int64_t next_chunk(ChunkFile& f, int64_t body, uint32_t size, int64_t end) {
    int64_t unpadded = body + size;
    if (!(size & 1)) return unpadded;
    uint8_t id[4];
    // With a body at 20 and size 5, a chunk id at 25 means no pad was written and the walk goes on
    // there; otherwise it goes on at 26. The id counts only if a whole chunk header still fits.
    if (unpadded + 8 <= end && f.read(unpadded, id, 4) == 4 && id[0] != 0 && looks_like_id(id))
        return unpadded;
    return unpadded + 1;
}

constexpr uint32_t kLargestChunk = 0x7FFFFFFFu;
constexpr uint16_t kTagExtensible = 0xFFFE;

} // namespace

// The delta is a change in sound bytes. It is added to the reported RIFF and data sizes; the file
// is not touched, and the walk still steps by the sizes stored in it.
bool ScanWave(ChunkFile& f, int32_t delta, WaveScan* s, bool strict) {
    *s = WaveScan{};
    uint8_t head[12];
    if (f.read(0, head, 12) < 12) return false;
    if (be32(head) != FourCC("RIFF") || (strict && le32(head + 4) == 0) || be32(head + 8) != FourCC("WAVE"))
        return false;
    // Unsigned addition wraps, so a negative delta subtracts.
    s->riff_size = le32(head + 4) + uint32_t(delta);
    int64_t end =
        strict || s->riff_size != 0 ? std::min<int64_t>(f.size(), int64_t(s->riff_size) + 8) : f.size();
    for (int64_t pos = 12; end - pos >= 8;) {
        uint8_t h[8];
        f.read(pos, h, 8);
        uint32_t id = be32(h), size = le32(h + 4);
        int64_t body = pos + 8, left = end - body;
        // Taken before the size test below, so a data chunk that claims more than the file holds
        // still yields its sound; the walk then ends there.
        if (id == FourCC("data") && !s->have_data) {
            s->have_data = true;
            s->data_at = pos;
            s->data_size = size + uint32_t(delta);
            s->data_offset = body;
            // A cut file keeps what it holds.
            s->data_bytes =
                std::clamp<int64_t>(int64_t(s->data_size), 0, std::max<int64_t>(f.size() - body, 0));
        }
        if (size > kLargestChunk || int64_t(size) > left) break;
        if (id == FourCC("fmt ") && !s->have_fmt) {
            // Without the 16 basic bytes there is no usable format, so the walk stops and the flag
            // tells the caller why.
            if (size < 16) {
                s->fmt_short = true;
                break;
            }
            uint8_t fmt[40] = {};
            f.read(body, fmt, std::min<uint32_t>(size, sizeof fmt));
            s->have_fmt = true;
            s->fmt_at = pos;
            s->fmt_size = size;
            s->tag = le16(fmt);
            s->channels = le16(fmt + 2);
            s->rate = le32(fmt + 4);
            s->bits = le16(fmt + 14);
            // The extensible form names its real format in the first word of its sub-format.
            if (s->tag == kTagExtensible && size >= 40) s->tag = le16(fmt + 24);
        } else if (id == FourCC("inst") && !s->have_inst) {
            s->have_inst = true;
            f.read(body, s->inst, std::min<uint32_t>(size, sizeof s->inst));
        } else if (id == FourCC("smpl") && !s->have_smpl) {
            s->have_smpl = true;
            s->smpl_at = pos;
            s->smpl_size = size;
            f.read(body, s->smpl, std::min<uint32_t>(size, sizeof s->smpl));
        }
        pos = next_chunk(f, body, size, end);
    }
    return true;
}

bool ScanAiff(ChunkFile& f, int32_t delta, AiffScan* s) {
    *s = AiffScan{};
    uint8_t head[12];
    if (f.read(0, head, 12) < 12) return false;
    uint32_t form = be32(head + 8);
    if (be32(head) != FourCC("FORM") || (form != FourCC("AIFF") && form != FourCC("AIFC"))) return false;
    s->form_type = form;
    s->form_size = be32(head + 4) + uint32_t(delta);
    s->compression = kCompressionNone;
    // The FORM size is reported but does not bound the walk; the file's real length does.
    int64_t end = f.size();
    bool compression_set = false;
    for (int64_t pos = 12; end - pos >= 8;) {
        uint8_t h[8];
        f.read(pos, h, 8);
        uint32_t id = be32(h), size = be32(h + 4);
        int64_t body = pos + 8, left = end - body;
        if (id == FourCC("SSND") && !s->have_ssnd) {
            s->have_ssnd = true;
            s->ssnd_at = pos;
            s->ssnd_size = size + uint32_t(delta);
            // The chunk body opens with 8 bytes, an offset and a block size, before the sound.
            int64_t bytes_left = std::max<int64_t>(f.size() - (body + 8), 0);
            s->data_bytes = std::clamp<int64_t>(int64_t(s->ssnd_size) - 8, 0, bytes_left);
            s->data_offset = body + 8;
            uint8_t off[4];
            f.read(body, off, 4);
            int32_t offset = int32_t(be32(off));
            // A positive offset skips bytes ahead of the first frame: size 1008 and offset 16
            // leave 984 bytes. One that reaches past the data is ignored.
            if (offset > 0 && offset < s->data_bytes) {
                s->data_offset += offset;
                s->data_bytes -= offset;
            }
        }
        if (size > kLargestChunk || int64_t(size) > left) break;
        if (id == FourCC("COMM") && !s->have_comm) {
            uint8_t c[22] = {};
            f.read(body, c, std::min<uint32_t>(size, sizeof c));
            s->have_comm = true;
            s->comm_at = pos;
            s->comm_size = size;
            s->channels = int16_t(be16(c));
            s->frames_field = be32(c + 2);
            s->bits = int16_t(be16(c + 6));
            // The 10-byte rate ends at byte 18 of the chunk and the compression type at byte 22,
            // so each is read only from a chunk long enough to hold it.
            s->rate = size >= 18 ? AiffRateRead(c + 8) : 0;
            s->rate_given = size >= 18 && AiffRateExponentInRange(c + 8);
            if (!compression_set && form == FourCC("AIFC") && size >= 22) s->compression = be32(c + 18);
            compression_set = true;
        } else if (id == FourCC("INST") && !s->have_inst) {
            s->have_inst = true;
            f.read(body, s->inst, std::min<uint32_t>(size, sizeof s->inst));
        } else if (id == FourCC("MARK") && !s->have_mark) {
            s->have_mark = true;
            s->mark_at = pos;
            // Kept from the chunk header on, so an offset in these bytes is also an offset from
            // mark_at and callers can write the bytes back there.
            s->mark.resize(std::min<size_t>(size_t(size) + 8, size_t(kWindowBufferSize)));
            f.read(pos, s->mark.data(), uint32_t(s->mark.size()));
        }
        pos = next_chunk(f, body, size, end);
    }
    return true;
}

// The names are views into the given bytes, so that vector must outlive the markers and must not
// be resized. The count in the chunk is an upper limit: the walk also ends where the bytes do.
std::vector<AiffMarker> AiffMarkers(const std::vector<uint8_t>& mark) {
    std::vector<AiffMarker> out;
    if (mark.size() < 10) return out;
    uint32_t count = be16(mark.data() + 8);
    size_t p = 10;
    for (uint32_t i = 0; i < count && p + 7 <= mark.size(); ++i) {
        AiffMarker m;
        m.id = be16(mark.data() + p);
        m.position = be32(mark.data() + p + 2);
        m.position_at = uint32_t(p + 2);
        // An entry takes 7 bytes and the name, plus a pad byte when the name's length is even:
        // lengths 4 and 5 both step 12 bytes.
        size_t len = mark[p + 6];
        if (p + 7 + len > mark.size()) break;
        m.name = std::string_view(reinterpret_cast<const char*>(mark.data() + p + 7), len);
        out.push_back(m);
        // The name is a counted text padded to an even length.
        p += 7 + len + ((len + 1) & 1);
    }
    return out;
}

} // namespace mizar::audio::files::detail
