/*
 * Converts sample blocks between raw device layouts and floats, and hands out the matching routine
 * as a function pointer. Integer formats pass through a 32-bit word that holds the sample in its
 * top bits: readers build and scale it, writers get it from FloatToSampleWord and cut it down. The
 * selection functions answer unsupported formats with empty routines, so a caller can still call
 * what it gets. Loop direction matters, because several routines may run with source and
 * destination in the same buffer. The delayed reader alone keeps state from one call to the next.
 */
#include "audio/engine/sample_converters.h"

#include <atomic>
#include <cstring>

namespace mizar::audio {
namespace {

constexpr float kWordScale = 4.656613e-10f; // 2^-31
// Has 24 significant bits, as many as a float holds, so it reads back exactly as 1 - 2^-23. A
// 16-bit store turns it into 0x7fff, a 24-bit store into 0x7fffff.
constexpr uint32_t kFullScaleWord = 0x7fffff00u;

inline uint8_t* bytes(void* p) {
    return static_cast<uint8_t*>(p);
}
inline const uint8_t* bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}
inline void store_float(float* dst, float v) {
    std::memcpy(dst, &v, sizeof v);
}
inline float load_float(const float* src) {
    float v;
    std::memcpy(&v, src, sizeof v);
    return v;
}
inline float word_to_float(uint32_t word) {
    return float(int32_t(word)) * kWordScale;
}

// Word builders: the sample placed in the top bits of a 32-bit word.
inline uint32_t word_u8(const uint8_t* p) {
    // Unsigned 8-bit samples are centred on 0x80. Flipping the top bit makes that value 0, and
    // 0xff becomes 0x7f000000, just below full scale.
    return uint32_t(p[0] ^ 0x80u) << 24;
}
inline uint32_t word_s8(const uint8_t* p) {
    return uint32_t(p[0]) << 24;
}
inline uint32_t word_le16(const uint8_t* p) {
    // The bytes 00 40 give 0x40000000, which word_to_float scales to 0.5. The low 16 bits stay
    // zero.
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 24);
}
inline uint32_t word_be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16);
}
inline uint32_t word_le24(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24);
}
inline uint32_t word_be24(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8);
}
inline uint32_t word_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t word_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Sample stores from the intermediate word v.
inline void put_u8(uint8_t* p, int32_t v) {
    // The signed shift leaves -128 to 127, and adding 128 moves that to 0 to 255 with silence at
    // 128.
    p[0] = uint8_t((v >> 24) + 128);
}
inline void put_s8(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v >> 24);
}
inline void put_le16(uint8_t* p, int32_t v) {
    int32_t s = v >> 16;
    p[0] = uint8_t(s);
    p[1] = uint8_t(s >> 8);
}
inline void put_be16(uint8_t* p, int32_t v) {
    int32_t s = v >> 16;
    p[0] = uint8_t(s >> 8);
    p[1] = uint8_t(s);
}
inline void put_le24(uint8_t* p, int32_t v) {
    int32_t s = v >> 8;
    p[0] = uint8_t(s);
    p[1] = uint8_t(s >> 8);
    p[2] = uint8_t(s >> 16);
}
inline void put_be24(uint8_t* p, int32_t v) {
    int32_t s = v >> 8;
    p[0] = uint8_t(s >> 16);
    p[1] = uint8_t(s >> 8);
    p[2] = uint8_t(s);
}
inline void put_le32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
inline void put_be32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u >> 24);
    p[1] = uint8_t(u >> 16);
    p[2] = uint8_t(u >> 8);
    p[3] = uint8_t(u);
}

void empty_reader(float*, const void*, int32_t, float*) {}
void empty_writer(void*, const float*, int32_t, const float*) {}

// One-channel integer readers run from the last sample to the first so that the block may widen
// in place; the two-channel form (interleaved source) does the same.
template <int Width, uint32_t (*Word)(const uint8_t*)>
void read_backward(float* dst, const void* src, int32_t count, float* dst2) {
    if (count <= 0) return;
    const uint8_t* s = bytes(src);
    if (dst2) {
        for (int32_t i = count - 1; i >= 0; --i) {
            // Both words are read before either float is stored. With 16-bit samples in place,
            // frame i and float i share bytes 4i to 4i + 3, so an early store would destroy the
            // second channel's sample.
            float a = word_to_float(Word(s + 2 * Width * i));
            float b = word_to_float(Word(s + 2 * Width * i + Width));
            store_float(dst2 + i, b);
            store_float(dst + i, a);
        }
        return;
    }
    // Going forward in place would fail: with 16-bit samples, float 0 covers bytes 0 to 3 and
    // would overwrite sample 1 at bytes 2 and 3 before it was read.
    for (int32_t i = count - 1; i >= 0; --i)
        store_float(dst + i, word_to_float(Word(s + Width * i)));
}

template <int Width, uint32_t (*Word)(const uint8_t*)>
void read_mono_backward(float* dst, const void* src, int32_t count, float*) {
    // Drops the second destination, so the 32-bit little-endian read fills dst alone even when a
    // dst2 is passed.
    read_backward<Width, Word>(dst, src, count, nullptr);
}

void read_be32(float* dst, const void* src, int32_t count, float*) {
    const uint8_t* s = bytes(src);
    for (int32_t i = 0; i < count; ++i)
        store_float(dst + i, word_to_float(word_be32(s + 4 * i)));
}

// The two-channel 24-bit readers run forward, so in place they fall back to the one-channel form.
template <uint32_t (*Word)(const uint8_t*)>
void read_24(float* dst, const void* src, int32_t count, float* dst2) {
    if (count <= 0) return;
    const uint8_t* s = bytes(src);
    if (!dst2 || static_cast<const void*>(dst) == src) {
        for (int32_t i = count - 1; i >= 0; --i)
            store_float(dst + i, word_to_float(Word(s + 3 * i)));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        store_float(dst + i, word_to_float(Word(s + 6 * i)));
        store_float(dst2 + i, word_to_float(Word(s + 6 * i + 3)));
    }
}

void read_double(float* dst, const void* src, int32_t count, float*) {
    const uint8_t* s = bytes(src);
    // Forward is right here because the data shrinks: float 1 goes to bytes 4 to 7, part of double
    // 0, which has already been read.
    for (int32_t i = 0; i < count; ++i) {
        double d;
        std::memcpy(&d, s + 8 * i, sizeof d);
        store_float(dst + i, float(d));
    }
}

void copy_floats_in(float* dst, const void* src, int32_t count, float*) {
    if (count > 0 && static_cast<const void*>(dst) != src) std::memmove(dst, src, size_t(count) * 4);
}
void copy_floats_out(void* dst, const float* src, int32_t count, const float*) {
    if (count > 0 && dst != static_cast<const void*>(src)) std::memmove(dst, src, size_t(count) * 4);
}

template <int Width, void (*Put)(uint8_t*, int32_t)>
void write_forward(void* dst, const float* src, int32_t count, const float* src2) {
    uint8_t* d = bytes(dst);
    if (src2) {
        for (int32_t i = 0; i < count; ++i) {
            // Both floats are converted before either sample is stored, since the destination may
            // lie over a source: a 16-bit frame i fills the same four bytes as float i of a buffer
            // converted in place.
            int32_t a = FloatToSampleWord(load_float(src + i));
            int32_t b = FloatToSampleWord(load_float(src2 + i));
            Put(d + 2 * Width * i, a);
            Put(d + 2 * Width * i + Width, b);
        }
        return;
    }
    // No integer sample is wider than a float, so one channel can be written forward in place
    // without overtaking the source.
    for (int32_t i = 0; i < count; ++i)
        Put(d + Width * i, FloatToSampleWord(load_float(src + i)));
}

template <int Width, void (*Put)(uint8_t*, int32_t)>
void write_mono(void* dst, const float* src, int32_t count, const float*) {
    write_forward<Width, Put>(dst, src, count, nullptr);
}

// Doubles are wider than their source floats: run backward so that in place still works.
void write_double(void* dst, const float* src, int32_t count, const float*) {
    uint8_t* d = bytes(dst);
    for (int32_t i = count - 1; i >= 0; --i) {
        double v = load_float(src + i);
        std::memcpy(d + 8 * i, &v, sizeof v);
    }
}

// 32-bit containers with fewer significant bits (ASIO Int32LSB16..24 and their MSB forms).
template <int Shift, bool Big> void read_container(float* dst, const void* src, int32_t count, float*) {
    const uint8_t* s = bytes(src);
    for (int32_t i = 0; i < count; ++i) {
        // The sample sits in the low bits of its container, and Shift is 32 minus the significant
        // bits. A 16-bit sample 0x00004000 shifted by 16 is 0x40000000, or 0.5. The shift also
        // pushes out the upper bits, so their content does not matter.
        uint32_t w = Big ? word_be32(s + 4 * i) : word_le32(s + 4 * i);
        store_float(dst + i, word_to_float(w << Shift));
    }
}
template <int Shift, bool Big>
void write_container(void* dst, const float* src, int32_t count, const float*) {
    uint8_t* d = bytes(dst);
    for (int32_t i = 0; i < count; ++i) {
        // The signed shift fills the container with the sign: -0.5 is 0xc0000000 and becomes
        // 0xffffc000 for 16 significant bits.
        int32_t v = FloatToSampleWord(load_float(src + i)) >> Shift;
        if (Big)
            put_be32(d + 4 * i, v);
        else
            put_le32(d + 4 * i, v);
    }
}

void read_float_be(float* dst, const void* src, int32_t count, float*) {
    const uint8_t* s = bytes(src);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t w = word_be32(s + 4 * i);
        float f;
        std::memcpy(&f, &w, sizeof f);
        store_float(dst + i, f);
    }
}
void write_float_be(void* dst, const float* src, int32_t count, const float*) {
    uint8_t* d = bytes(dst);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t w;
        std::memcpy(&w, src + i, sizeof w);
        put_be32(d + 4 * i, int32_t(w));
    }
}
void read_double_be(float* dst, const void* src, int32_t count, float*) {
    const uint8_t* s = bytes(src);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t w = (uint64_t(word_be32(s + 8 * i)) << 32) | word_be32(s + 8 * i + 4);
        double d;
        std::memcpy(&d, &w, sizeof d);
        store_float(dst + i, float(d));
    }
}
void write_double_be(void* dst, const float* src, int32_t count, const float*) {
    uint8_t* d = bytes(dst);
    for (int32_t i = count - 1; i >= 0; --i) {
        double v = load_float(src + i);
        uint64_t w;
        std::memcpy(&w, &v, sizeof w);
        put_be32(d + 8 * i, int32_t(uint32_t(w >> 32)));
        put_be32(d + 8 * i + 4, int32_t(uint32_t(w)));
    }
}

// PCI card: one 16-bit channel of a buffer shared by 2 or 4 channels, forward, one-channel only.
template <int Step> void pci_read16(float* dst, const void* src, int32_t count, float*) {
    // src has to point at the channel's own first sample. Step is the distance in bytes to its
    // next one, 4 for two channels and 8 for four, so with four channels sample 3 is read at byte
    // 24.
    const uint8_t* s = bytes(src);
    for (int32_t i = 0; i < count; ++i)
        store_float(dst + i, word_to_float(word_le16(s + Step * i)));
}
template <int Step> void pci_write16(void* dst, const float* src, int32_t count, const float*) {
    uint8_t* d = bytes(dst);
    for (int32_t i = 0; i < count; ++i)
        put_le16(d + Step * i, FloatToSampleWord(load_float(src + i)));
}
template <int Step> void pci_clear16(void* dst, int32_t byte_count) {
    uint8_t* d = bytes(dst);
    // byte_count measures one channel, not the span it is spread over: 1024 bytes mean 512
    // samples, which at Step 8 lie across 4096 bytes. Neighbouring channels are left alone.
    for (int32_t i = 0; i < byte_count / 2; ++i) {
        d[Step * i] = 0;
        d[Step * i + 1] = 0;
    }
}

// The delayed reader's kept sample; atomic only so that a test thread may reset it safely.
std::atomic<float>& delayed_kept() {
    // There is one kept value for the whole process, so it suits a single channel whose blocks are
    // read in order.
    static std::atomic<float> kept{0.0f};
    return kept;
}

void pci_delayed_read(float* dst, const void* src, int32_t count, float*) {
    const uint8_t* s = bytes(src);
    float kept = delayed_kept().load(std::memory_order_relaxed);
    // The block comes out one sample late. Source samples a, b, c, d are delivered as kept, a, b,
    // c, and d is kept for the next call. The stride is fixed at 8 bytes, the four-channel layout.
    store_float(dst, kept);
    for (int32_t i = 1; i < count; ++i)
        store_float(dst + i, word_to_float(word_le16(s + 8 * (i - 1))));
    int32_t last = count > 0 ? count - 1 : 0;
    delayed_kept().store(word_to_float(word_le16(s + 8 * last)), std::memory_order_relaxed);
}

// A width of 0 marks an unknown kind, and the strided routines then return without touching the
// destination.
int32_t kind_width(int32_t kind) {
    static constexpr int32_t widths[] = {0, 1, 2, 3, 4, 4, 8};
    return kind >= 1 && kind <= 6 ? widths[kind] : 0;
}

} // namespace

int32_t FloatToSampleWord(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (bits == 0) return 0;
    uint32_t e = (bits >> 23) & 0xffu;
    uint32_t v;
    // Magnitudes from 1.0 up, and also infinity and NaN, give full scale. Those below 2^-31 give
    // 0, which also avoids a shift by 32 or more, undefined in C++. Otherwise the mantissa with
    // its leading one is shifted down: 0.25 has e = 125 and gives 0x80000000 >> 2 = 0x20000000.
    if (e >= 127)
        v = kFullScaleWord;
    else if (127 - e >= 32)
        v = 0;
    else
        v = (0x80000000u | ((bits & 0x7fffffu) << 8)) >> (127 - e);
    // Negating the unsigned value mirrors the positive range, so -1.0 becomes 0x80000100 and the
    // word 0x80000000 is never produced.
    if (bits & 0x80000000u) v = 0u - v;
    return int32_t(v);
}

SampleReader SampleInputConverter(int32_t format, int32_t big_endian) {
    bool big = big_endian != 0;
    switch (format) {
    case kFormatDouble:
        return big ? empty_reader : read_double;
    case kFormatFloat:
        return big ? empty_reader : copy_floats_in;
    // One byte has no byte order, so here the flag chooses between signed samples when set and
    // unsigned ones when clear.
    case 1:
        return big ? read_backward<1, word_s8> : read_backward<1, word_u8>;
    case 2:
        return big ? read_backward<2, word_be16> : read_backward<2, word_le16>;
    case 3:
        return big ? read_24<word_be24> : read_24<word_le24>;
    case 4:
        return big ? read_be32 : read_mono_backward<4, word_le32>;
    // An empty reader leaves the destination as it was, so a caller that needs defined samples has
    // to test with IsEmptyConverter.
    default:
        return empty_reader;
    }
}

SampleWriter SampleOutputConverter(int32_t format, int32_t big_endian) {
    bool big = big_endian != 0;
    switch (format) {
    case kFormatDouble:
        return big ? empty_writer : write_double;
    case kFormatFloat:
        return big ? empty_writer : copy_floats_out;
    case 1:
        return big ? write_forward<1, put_s8> : write_forward<1, put_u8>;
    case 2:
        return big ? write_forward<2, put_be16> : write_forward<2, put_le16>;
    case 3:
        return big ? write_forward<3, put_be24> : write_forward<3, put_le24>;
    case 4:
        // Only the little-endian 32-bit writer interleaves a second source; the big-endian one
        // ignores it.
        return big ? write_mono<4, put_be32> : write_forward<4, put_le32>;
    default:
        return empty_writer;
    }
}

bool IsEmptyConverter(SampleReader r) {
    // A null pointer does not count as empty, so the unused half of an AsioSampleConverter pair is
    // not reported here.
    return r == empty_reader;
}
bool IsEmptyConverter(SampleWriter w) {
    return w == empty_writer;
}

void ClearBuffer(void* dst, int32_t byte_count) {
    if (byte_count <= 0) return;
    uint8_t* d = bytes(dst);
    size_t words = size_t(byte_count) / 4;
    std::memset(d, 0, words * 4);
    for (size_t i = words * 4; i < size_t(byte_count); ++i)
        d[i] = 0;
}

SampleConverterPair AsioSampleConverter(int32_t asio_type, int32_t input, int32_t* width) {
    SampleConverterPair r;
    int32_t w = 0;
    auto pick = [&](SampleReader rd, SampleWriter wr, int32_t bytes_per_sample) {
        r.reader = rd;
        r.writer = wr;
        w = bytes_per_sample;
    };
    // The numbers are those of ASIOSampleType. Each little-endian type is its big-endian partner
    // plus 16: 0 and 16 are 16-bit integers, 3 and 19 are floats, 11 and 27 are 24 bits in a
    // 32-bit container.
    switch (asio_type) {
    case 0:
        pick(SampleInputConverter(2, 1), SampleOutputConverter(2, 1), 2);
        break;
    case 1:
        pick(SampleInputConverter(3, 1), SampleOutputConverter(3, 1), 3);
        break;
    case 2:
        pick(SampleInputConverter(4, 1), SampleOutputConverter(4, 1), 4);
        break;
    case 3:
        pick(read_float_be, write_float_be, 4);
        break;
    case 4:
        pick(read_double_be, write_double_be, 8);
        break;
    case 8:
        pick(read_container<16, true>, write_container<16, true>, 4);
        break;
    case 9:
        pick(read_container<14, true>, write_container<14, true>, 4);
        break;
    case 10:
        pick(read_container<12, true>, write_container<12, true>, 4);
        break;
    case 11:
        pick(read_container<8, true>, write_container<8, true>, 4);
        break;
    case 16:
        pick(SampleInputConverter(2, 0), SampleOutputConverter(2, 0), 2);
        break;
    case 17:
        pick(SampleInputConverter(3, 0), SampleOutputConverter(3, 0), 3);
        break;
    case 18:
        pick(SampleInputConverter(4, 0), SampleOutputConverter(4, 0), 4);
        break;
    case 19:
        pick(copy_floats_in, copy_floats_out, 4);
        break;
    case 20:
        pick(read_double, write_double, 8);
        break;
    case 24:
        pick(read_container<16, false>, write_container<16, false>, 4);
        break;
    case 25:
        pick(read_container<14, false>, write_container<14, false>, 4);
        break;
    case 26:
        pick(read_container<12, false>, write_container<12, false>, 4);
        break;
    case 27:
        pick(read_container<8, false>, write_container<8, false>, 4);
        break;
    default:
        pick(empty_reader, empty_writer, 0);
        break;
    }
    // Only the requested direction is kept. The other pointer is null, not an empty routine, and
    // must not be called.
    if (input)
        r.writer = nullptr;
    else
        r.reader = nullptr;
    // The width is the storage size, so a 16-bit sample in a 32-bit container counts 4. Unknown
    // types report 0.
    if (width) *width = w;
    return r;
}

SampleReader PciCardInputConverter(int32_t bytes_per_sample, int32_t interleave) {
    if (interleave == 1) return SampleInputConverter(bytes_per_sample, 0);
    if (bytes_per_sample == 2 && interleave == 2) return pci_read16<4>;
    // Four channels of 2 bytes put 8 bytes between samples of one channel, hence the template
    // argument.
    if (bytes_per_sample == 2 && interleave == 4) return pci_read16<8>;
    return empty_reader;
}

SampleWriter PciCardOutputConverter(int32_t bytes_per_sample, int32_t interleave) {
    if (interleave == 1) return SampleOutputConverter(bytes_per_sample, 0);
    if (bytes_per_sample == 2 && interleave == 2) return pci_write16<4>;
    if (bytes_per_sample == 2 && interleave == 4) return pci_write16<8>;
    return empty_writer;
}

SampleClear PciCardClearRoutine(int32_t bytes_per_sample, int32_t interleave) {
    if (bytes_per_sample == 2 && interleave == 2) return pci_clear16<4>;
    if (bytes_per_sample == 2 && interleave == 4) return pci_clear16<8>;
    // Other shapes get the plain clear, which zeroes byte_count adjacent bytes.
    return ClearBuffer;
}

SampleReader PciCardDelayedReader() {
    return pci_delayed_read;
}
// The kept sample outlives the end of a stream. Without this call, the next block read starts with
// the last sample of the previous one.
void PciCardDelayedReaderReset() {
    delayed_kept().store(0.0f);
}

// Finds the left shift that brings an integer of the given full scale to the top of a 32-bit word,
// by doubling until the sign bit is set. For 32767, x starts at 0xfffe and turns negative after 16
// doublings, so the shift is 16; for 8388607 it is 8. A full scale of 0 gives 0.
int32_t StridedShiftForFullScale(float full_scale) {
    int32_t m = int32_t(full_scale);
    uint32_t x = uint32_t(m) * 2u;
    if (int32_t(x) <= 0) return 0;
    int32_t s = 0;
    while (int32_t(x) > 0) {
        x *= 2u;
        ++s;
    }
    return s;
}

void StridedSampleReader(float* dst, const void* src, int32_t count, int32_t stride, int32_t kind,
                         float full_scale) {
    int32_t w = kind_width(kind);
    if (!w || count <= 0) return;
    const uint8_t* s = bytes(src);
    // stride counts samples, not bytes: 16-bit data with a stride of 4 advances 8 bytes.
    size_t step = size_t(stride) * size_t(w);
    int32_t shift = StridedShiftForFullScale(full_scale);
    float inv = 1.0f / full_scale;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = s + step * size_t(i);
        float v = 0.0f;
        switch (kind) {
        case 1:
            // Extending the sign before the shift keeps negative samples negative when the shift
            // is below 24.
            v = word_to_float(uint32_t(int32_t(int8_t(p[0]))) << shift);
            break;
        case 2:
            v = word_to_float(uint32_t(int32_t(int16_t(uint16_t(p[0] | (p[1] << 8))))) << shift);
            break;
        // The 24-bit word is built from its own three bytes only: no read past the sample.
        case 3:
            // This word is not sign-extended. Its sign bit reaches bit 31 with a shift of 8, the
            // result for a full scale of 8388607.
            v = word_to_float((uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)) << shift);
            break;
        case 4:
            v = word_to_float(word_le32(p) << shift);
            break;
        case 5: {
            float f;
            std::memcpy(&f, p, 4);
            v = f * inv;
            break;
        }
        case 6: {
            double d;
            std::memcpy(&d, p, 8);
            v = float(d * double(inv));
            break;
        }
        }
        store_float(dst + i, v);
    }
}

void StridedSampleWriter(void* dst, const float* src, int32_t count, int32_t stride, int32_t kind,
                         float full_scale) {
    int32_t w = kind_width(kind);
    if (!w || count <= 0) return;
    uint8_t* d = bytes(dst);
    size_t step = size_t(stride) * size_t(w);
    int32_t shift = StridedShiftForFullScale(full_scale);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = d + step * size_t(i);
        float f = load_float(src + i);
        if (kind == 5) {
            // Floating-point kinds are only scaled, so values beyond 1.0 pass through. Integer
            // kinds are limited by FloatToSampleWord.
            float v = f * full_scale;
            std::memcpy(p, &v, 4);
        } else if (kind == 6) {
            double v = double(f * full_scale);
            std::memcpy(p, &v, 8);
        } else {
            // The reader's shift in reverse: at full scale 32767, 0.5 is 0x40000000 >> 16 =
            // 0x4000. The loop stores the low w bytes, lowest first, so 16-bit output is 00 40.
            uint32_t v = uint32_t(FloatToSampleWord(f) >> shift);
            for (int32_t b = 0; b < w; ++b)
                p[b] = uint8_t(v >> (8 * b));
        }
    }
}

void StridedSampleClear(void* dst, int32_t count, int32_t stride, int32_t kind) {
    int32_t w = kind_width(kind);
    if (!w || count <= 0) return;
    uint8_t* d = bytes(dst);
    size_t step = size_t(stride) * size_t(w);
    // Clears w bytes at each step, leaving the samples in between untouched.
    for (int32_t i = 0; i < count; ++i)
        std::memset(d + step * size_t(i), 0, size_t(w));
}

} // namespace mizar::audio
