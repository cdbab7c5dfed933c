#pragma once
// The test loop library's own loop format, and a writer for fixtures: a header, optional creator
// texts, then per slice its PPQ position, its frame count and its 16-bit frames (interleaved when
// stereo). All words little-endian.
//
//   0 "MZRX"  4 channels  8 rate  12 tempo  16 original tempo  20 PPQ length  24 numerator (16 bits)
//  26 denominator (16 bits)  28 slice count  32 creator bytes n  36 n bytes: five zero-ended texts
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::test::rexloop {

constexpr char kMagic[4] = {'M', 'Z', 'R', 'X'};
constexpr uint32_t kHeaderSize = 36;

struct Slice {
    int32_t ppq = 0;
    std::vector<int16_t> samples; // frames x channels
};

struct Loop {
    int32_t channels = 1;
    int32_t rate = 48000;
    int32_t tempo = 120000, original_tempo = 120000;
    int32_t ppq_length = 4 * 15360;
    int32_t num = 4, den = 4;
    std::vector<std::string> creator; // empty: none; else up to five texts
    std::vector<Slice> slices;
    // Slice counts given in the header in place of the real one (-1: the real one).
    int32_t claimed_slices = -1;
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline std::vector<uint8_t> Write(const Loop& l) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    Put32(out, uint32_t(l.channels));
    Put32(out, uint32_t(l.rate));
    Put32(out, uint32_t(l.tempo));
    Put32(out, uint32_t(l.original_tempo));
    Put32(out, uint32_t(l.ppq_length));
    Put16(out, uint32_t(l.num));
    Put16(out, uint32_t(l.den));
    Put32(out, uint32_t(l.claimed_slices >= 0 ? l.claimed_slices : int32_t(l.slices.size())));
    std::vector<uint8_t> creator;
    if (!l.creator.empty())
        for (size_t i = 0; i < 5; ++i) {
            const std::string t = i < l.creator.size() ? l.creator[i] : std::string();
            creator.insert(creator.end(), t.begin(), t.end());
            creator.push_back(0);
        }
    Put32(out, uint32_t(creator.size()));
    out.insert(out.end(), creator.begin(), creator.end());
    for (const Slice& s : l.slices) {
        Put32(out, uint32_t(s.ppq));
        Put32(out, uint32_t(s.samples.size() / size_t(l.channels > 0 ? l.channels : 1)));
        for (int16_t v : s.samples)
            Put16(out, uint16_t(v));
    }
    return out;
}

// A loop of `count` slices spread evenly over `quarters` quarter notes, each slice `frames`
// long: a ramp in the first channel and its negation in the second, slice n peaking at
// (n + 1) x 1000.
inline Loop Even(int32_t count, int32_t channels, int32_t quarters, int32_t frames, int32_t rate = 48000,
                 int32_t tempo = 120000) {
    Loop l;
    l.channels = channels;
    l.rate = rate;
    l.tempo = l.original_tempo = tempo;
    l.ppq_length = quarters * 15360;
    for (int32_t n = 0; n < count; ++n) {
        Slice s;
        s.ppq = int32_t(int64_t(l.ppq_length) * n / count);
        for (int32_t f = 0; f < frames; ++f) {
            const int16_t v = int16_t(int64_t(n + 1) * 1000 * (f + 1) / frames);
            s.samples.push_back(v);
            if (channels == 2) s.samples.push_back(int16_t(-v));
        }
        l.slices.push_back(std::move(s));
    }
    return l;
}

} // namespace mizar::test::rexloop
