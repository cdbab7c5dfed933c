// Opening pool files and moving sample frames between them and the program's buffers.
#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>

#include "audio/engine/audio_file_access.h"
#include "audio/files/file_formats.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le16;

namespace {

constexpr int32_t kMiddleScratch = 24576, kSmallScratch = 3072;
// Files move through blocks of this size at most: one block stays in the cache, and a buffer of the
// whole transfer would be fresh memory (a page fault every 4 KiB) on every call.
constexpr int64_t kBlockScratch = 65536;

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
app::FileRef ref_of(const uint8_t* e) {
    return app::FileRef(le16(e + afe::kFileRef));
}

// A read or write buffer: the caller's own when the file bytes fit, else one block of at most
// kBlockScratch, falling back to smaller pieces when memory is short.
class Scratch {
public:
    Scratch(uint8_t* own, int64_t own_bytes, int64_t needed) {
        if (own && own_bytes >= needed) {
            data_ = own;
            size_ = needed;
            return;
        }
        for (int64_t want : {std::min(needed, kBlockScratch), int64_t(kMiddleScratch)}) {
            if (want > kSmallScratch) {
                block_.reset(new (std::nothrow) uint8_t[size_t(want)]);
                if (block_) {
                    data_ = block_.get();
                    size_ = want;
                    return;
                }
            }
        }
        data_ = small_;
        size_ = kSmallScratch;
    }
    uint8_t* data() const { return data_; }
    int64_t size() const { return size_; }

private:
    uint8_t small_[kSmallScratch];
    std::unique_ptr<uint8_t[]> block_;
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
};

} // namespace

int32_t AudioFileOpen(uint8_t* e) {
    if (!e || ref_of(e) > 0 || le32(e + afe::kType) == kTypeDrfi) return 0;
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    app::FileRef ref = 0;
    int32_t err = app::FileOpenReadWrite(spec, ref);
    // A file that another program holds for writing, or that may not be written, is still read.
    if (err != 0) err = app::FileOpenRead(spec, ref);
    if (err != 0) return err;
    put_le16(e + afe::kFileRef, uint16_t(ref));
    return 0;
}

int32_t AudioFileClose(uint8_t* e) {
    if (!e) return 0;
    app::FileRef ref = ref_of(e);
    put_le16(e + afe::kFileRef, 0);
    return ref > 0 ? app::FileClose(ref) : 0;
}

int32_t AudioFileRawRead(uint8_t* e, void* buffer, int64_t offset, uint32_t count) {
    if (ref_of(e) <= 0) return app::kFileNotOpenErr;
    return app::FileReadAt(ref_of(e), buffer, offset, count);
}

int32_t AudioFileRawWrite(uint8_t* e, const void* buffer, int64_t offset, uint32_t count) {
    if (ref_of(e) <= 0) return app::kFileNotOpenErr;
    return app::FileWriteAt(ref_of(e), buffer, offset, count);
}

bool AudioFileNeedsConversion(const uint8_t* e) {
    uint32_t type = le32(e + afe::kType);
    if (type == kTypeAiff) return le32(e + afe::kCompression) != kCompressionSowt;
    if (type == kTypeRaw || type == kTypeSfil) return true;
    return type == kTypeWave && i16(e + afe::kBits) == 8;
}

namespace {

// One sample of `W` bytes every `step` bytes, forward (the destination may be the source itself),
// its bytes reversed on the way when `Swap` is set: one pass where a copy and a swap took two.
template <size_t W, bool Swap>
void copy_strided(uint8_t* d, size_t d_step, const uint8_t* s, size_t s_step, int32_t n) {
    for (int32_t i = 0; i < n; ++i, d += d_step, s += s_step) {
        uint8_t tmp[W];
        std::memcpy(tmp, s, W);
        if constexpr (Swap) std::reverse(tmp, tmp + W);
        std::memcpy(d, tmp, W);
    }
}

template <size_t W>
void copy_strided(uint8_t* d, size_t d_step, const uint8_t* s, size_t s_step, int32_t n, bool swap) {
    if (swap)
        copy_strided<W, true>(d, d_step, s, s_step, n);
    else
        copy_strided<W, false>(d, d_step, s, s_step, n);
}

// Eight 16-bit samples with the bytes of each exchanged.
inline __m128i swap16x8(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// One channel of 16-bit stereo frames into packed samples, eight at a time (the destination may be
// the frames themselves: a group is read whole before it is written, behind the reads).
int32_t extract16(uint8_t* d, const uint8_t* s, int32_t frames, int32_t channel, bool swap) {
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
        // The channel's half of each frame, sign-extended, so that the signed pack is exact.
        if (channel == 2) {
            a = _mm_srai_epi32(a, 16);
            b = _mm_srai_epi32(b, 16);
        } else {
            a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        }
        __m128i v = _mm_packs_epi32(a, b);
        if (swap) v = swap16x8(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), v);
    }
    return i;
}

// Packed 16-bit samples into one channel of stereo frames, eight at a time, the other channel kept.
int32_t insert16(uint8_t* d, const uint8_t* s, int32_t frames, int32_t channel, bool swap) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = channel == 2 ? _mm_set1_epi32(0x0000FFFF) : _mm_set1_epi32(int32_t(0xFFFF0000u));
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
        if (swap) v = swap16x8(v);
        const __m128i lo = channel == 2 ? _mm_unpacklo_epi16(zero, v) : _mm_unpacklo_epi16(v, zero);
        const __m128i hi = channel == 2 ? _mm_unpackhi_epi16(zero, v) : _mm_unpackhi_epi16(v, zero);
        auto* f = reinterpret_cast<__m128i*>(d + 4 * i);
        _mm_storeu_si128(f, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(f), keep), lo));
        _mm_storeu_si128(f + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(f + 1), keep), hi));
    }
    return i;
}

void extract_channel(uint8_t* d, const uint8_t* s, int32_t frames, int32_t bits, int32_t channel, bool swap) {
    if (bits == 16) {
        const int32_t done = extract16(d, s, frames, channel, swap);
        copy_strided<2>(d + 2 * done, 2, s + 4 * done + (channel == 2 ? 2 : 0), 4, frames - done, swap);
    } else if (bits == 24) {
        copy_strided<3>(d, 3, s + (channel == 2 ? 3 : 0), 6, frames, swap);
    }
}

void insert_channel(uint8_t* d, const uint8_t* s, int32_t frames, int32_t bits, int32_t channel, bool swap) {
    if (bits == 16) {
        const int32_t done = insert16(d, s, frames, channel, swap);
        copy_strided<2>(d + 4 * done + (channel == 2 ? 2 : 0), 4, s + 2 * done, 2, frames - done, swap);
    } else if (bits == 24) {
        copy_strided<3>(d + (channel == 2 ? 3 : 0), 6, s, 3, frames, swap);
    }
}

} // namespace

void ChannelExtract(void* destination, const void* source, int32_t frames, int32_t bits, int32_t channel) {
    extract_channel(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), frames, bits,
                    channel, false);
}

void ChannelInsert(void* destination, const void* source, int32_t frames, int32_t bits, int32_t channel) {
    insert_channel(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), frames, bits,
                   channel, false);
}

int32_t AudioFileReadFrames(uint8_t* e, void* destination, int32_t start, int32_t frames, int32_t wanted,
                            int32_t channel) {
    if (frames < 0) return -50;
    if (frames == 0) return 0;
    int32_t bits = i16(e + afe::kBits), width = AudioSampleBytes(bits);
    if (width == 0 || AudioSampleBytes(wanted) == 0) return -50;
    bool stereo = i16(e + afe::kChannels) == 2, convert = AudioFileNeedsConversion(e);
    int64_t data = le32(e + afe::kDataOffset);
    auto* dest = static_cast<uint8_t*>(destination);
    if (wanted == bits && !stereo) {
        int32_t err =
            AudioFileReadAt(e, dest, data + int64_t(start) * width, uint32_t(frames) * uint32_t(width));
        if (convert) SampleBufferSwapBytes(dest, frames, bits);
        return err;
    }
    int32_t frame_bytes = width * (stereo ? 2 : 1), out_width = AudioSampleBytes(wanted);
    Scratch buf(dest, int64_t(frames) * out_width, int64_t(frames) * frame_bytes);
    int32_t per_piece = int32_t(std::min<int64_t>(buf.size() / frame_bytes, frames));
    int64_t position = data + int64_t(start) * frame_bytes;
    for (int32_t done = 0; done < frames;) {
        int32_t n = std::min(per_piece, frames - done);
        uint8_t* piece = buf.data() == dest ? dest : buf.data();
        int32_t err = AudioFileRawRead(e, piece, position, uint32_t(n) * uint32_t(frame_bytes));
        if (err != 0) return err;
        if (stereo && (bits == 16 || bits == 24))
            extract_channel(piece, piece, n, bits, channel, convert);
        else if (convert)
            SampleBufferSwapBytes(piece, n, bits);
        SampleBufferConvertBits(dest + int64_t(done) * out_width, piece, n, wanted, bits, 0);
        position += int64_t(n) * frame_bytes;
        done += n;
    }
    return 0;
}

int32_t AudioFileWriteFrames(uint8_t* e, void* source, int32_t start, int32_t frames, int32_t source_bits,
                             int32_t channel) {
    if (frames < 0) return -50;
    if (frames == 0) return 0;
    int32_t bits = i16(e + afe::kBits), width = AudioSampleBytes(bits);
    bool stereo = i16(e + afe::kChannels) == 2, convert = AudioFileNeedsConversion(e);
    if (width == 0 || AudioSampleBytes(source_bits) == 0 || (stereo && source_bits != bits)) return -50;
    int64_t data = le32(e + afe::kDataOffset);
    auto* src = static_cast<uint8_t*>(source);
    if (source_bits == bits && !stereo) {
        // Into file order for the write and back, so the caller's buffer is unchanged.
        if (convert) SampleBufferSwapBytes(src, frames, bits);
        int32_t err =
            AudioFileWriteAt(e, src, data + int64_t(start) * width, uint32_t(frames) * uint32_t(width));
        if (convert) SampleBufferSwapBytes(src, frames, bits);
        return err;
    }
    int32_t frame_bytes = width * (stereo ? 2 : 1), in_width = AudioSampleBytes(source_bits);
    Scratch buf(nullptr, 0, int64_t(frames) * frame_bytes);
    int32_t per_piece = int32_t(std::min<int64_t>(buf.size() / frame_bytes, frames));
    int64_t position = data + int64_t(start) * frame_bytes;
    for (int32_t done = 0; done < frames;) {
        int32_t n = std::min(per_piece, frames - done);
        uint8_t* piece = buf.data();
        uint8_t* from = src + int64_t(done) * in_width;
        uint32_t bytes = uint32_t(n) * uint32_t(frame_bytes);
        if (stereo) {
            int32_t err = AudioFileRawRead(e, piece, position, bytes);
            if (err != 0 && err != app::kEofErr) return err;
            insert_channel(piece, from, n, bits, channel, convert);
        } else {
            SampleBufferConvertBits(piece, from, n, bits, source_bits, 0);
            if (convert) SampleBufferSwapBytes(piece, n, bits);
        }
        if (int32_t err = AudioFileRawWrite(e, piece, position, bytes); err != 0) return err;
        position += bytes;
        done += n;
    }
    return 0;
}

} // namespace mizar::audio::files
