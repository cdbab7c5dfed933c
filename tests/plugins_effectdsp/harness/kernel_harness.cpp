/*
 * Generates test signals as float vectors, measures them, runs them through a kernel block by
 * block and moves them to and from WAVE files. RunKernel is the centre: it spreads each channel
 * over a strided buffer, hands the kernel records that point into it, advances the block position
 * and gathers the output again. The measures work on plain vectors without strides or blocks.
 * Nothing is kept between calls here, so state that carries over from one run to the next lives in
 * the kernel.
 */
#include "kernel_harness.h"

#include "platform/core/byteorder.h"
#include "platform/core/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mizar::plugins::fxtest {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A negative or too large end means the end of the signal: for 100 samples both -1 and 500 give
// 100.
int32_t End(const Signal& s, int32_t to) {
    return to < 0 || to > int32_t(s.size()) ? int32_t(s.size()) : to;
}

} // namespace

Signal Impulse(int32_t n, float amplitude, int32_t at) {
    Signal s(size_t(n), 0.0f);
    if (at >= 0 && at < n) s[size_t(at)] = amplitude;
    return s;
}

Signal Sine(int32_t n, float hz, float rate, float amplitude, float phase) {
    Signal s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        s[size_t(i)] = float(amplitude * std::sin(kTwoPi * hz * i / rate + phase));
    return s;
}

Signal Sweep(int32_t n, float f0, float f1, float rate, float amplitude) {
    Signal s(static_cast<size_t>(n));
    // The phase is the integral of f0 * exp(t / len * k), a frequency that is f0 at t = 0 and f1
    // at t = len. Both frequencies must be positive and differ, since k divides below and is 0
    // when they are equal.
    const double k = std::log(double(f1) / f0), len = double(n) / rate;
    for (int32_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        s[size_t(i)] = float(amplitude * std::sin(kTwoPi * f0 * len / k * (std::exp(t / len * k) - 1.0)));
    }
    return s;
}

// A draw of 0 maps to -amplitude and one of 32767 to +amplitude, as 32767 / 16383.5 is 2.
Signal Noise(int32_t n, uint32_t seed, float amplitude) {
    platform::Random15 rng(seed);
    Signal s(static_cast<size_t>(n));
    for (auto& v : s)
        v = amplitude * (float(rng.next()) / 16383.5f - 1.0f);
    return s;
}

Signal BurstThenSilence(int32_t n, int32_t burst, uint32_t seed, float amplitude) {
    Signal s = Noise(n, seed, amplitude);
    for (int32_t i = std::max(burst, 0); i < n; ++i)
        s[size_t(i)] = 0.0f;
    return s;
}

Signal Constant(int32_t n, float value) {
    return Signal(size_t(n), value);
}

// An empty range gives 0. A NaN sample loses the comparison and is passed over, so AllFinite has
// to be asked separately.
float Peak(const Signal& s, int32_t from, int32_t to) {
    float p = 0.0f;
    for (int32_t i = std::max(from, 0); i < End(s, to); ++i)
        p = std::max(p, std::fabs(s[size_t(i)]));
    return p;
}

float Rms(const Signal& s, int32_t from, int32_t to) {
    double sum = 0.0;
    const int32_t a = std::max(from, 0), b = End(s, to);
    for (int32_t i = a; i < b; ++i)
        sum += double(s[size_t(i)]) * s[size_t(i)];
    // An empty range answers 0 rather than dividing by zero.
    return b > a ? float(std::sqrt(sum / (b - a))) : 0.0f;
}

int32_t PeakIndex(const Signal& s) {
    int32_t at = -1;
    float best = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        // Strictly greater, so the first of several equal peaks wins.
        if (std::fabs(s[i]) > best) {
            best = std::fabs(s[i]);
            at = int32_t(i);
        }
    }
    return at;
}

int32_t FirstAbove(const Signal& s, float threshold) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > threshold) return int32_t(i);
    return -1;
}

// For amplitude ratios: 1 gives 0, 0.5 about -6.02, and 0 gives minus infinity.
float Db(float ratio) {
    return 20.0f * std::log10(ratio);
}

bool AllFinite(const Signal& s) {
    return std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); });
}

// Compares bits, not values: 0.0 and -0.0 differ, while NaNs of the same pattern match.
bool SameSamples(const Signal& a, const Signal& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The first input sets the length, so the second must be at least as long. Frames that the kernel
// leaves unwritten come back as the guard value, or as the input when run in place.
std::vector<Signal> RunKernel(AudioProcessor& kernel, const std::vector<Signal>& inputs, const Blocks& blocks,
                              const std::vector<Signal>& keys, bool in_place) {
    const size_t channels = inputs.size();
    const int32_t n = channels ? int32_t(inputs[0].size()) : 0;
    const int32_t stride = std::max(blocks.stride, 1);
    // Strided working buffers, with guard values between the frames the kernel must not touch.
    constexpr float kGuard = 12345.0f;
    // One float more than the frames need guards the end: 4 frames at stride 2 take 9 floats, with
    // frames at 0, 2, 4, 6 and guards at 1, 3, 5, 7, 8.
    std::vector<Signal> ins(channels, Signal(size_t(n) * stride + 1, kGuard));
    std::vector<Signal> outs(channels, Signal(size_t(n) * stride + 1, kGuard));
    std::vector<Signal> ks(keys.size(), Signal(size_t(n) * stride + 1, 0.0f));
    for (size_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
            ins[c][size_t(i) * stride] = inputs[c][size_t(i)];
    for (size_t c = 0; c < keys.size(); ++c)
        for (int32_t i = 0; i < n && i < int32_t(keys[c].size()); ++i)
            ks[c][size_t(i) * stride] = keys[c][size_t(i)];
    int32_t position = blocks.position, at = 0;
    for (size_t b = 0; at < n; ++b) {
        int32_t size = blocks.sizes.empty() ? n : blocks.sizes[b % blocks.sizes.size()];
        // The last block is cut to what is left: sizes {64, 0, 100} over 200 samples give blocks
        // of 64, 0, 100 and 36.
        size = std::min(size, n - at);
        ChannelBufferRecord in[5], out[2];
        for (size_t c = 0; c < channels && c < 2; ++c) {
            in[c].samples = ins[c].data() + size_t(at) * stride;
            in[c].stride = stride;
            in[c].frames = size;
            // The copied record still points at the input, which is what makes a run in place.
            out[c] = in[c];
            if (!in_place) out[c].samples = outs[c].data() + size_t(at) * stride;
        }
        for (size_t c = 0; c < ks.size() && c < 2; ++c) {
            // Keys follow directly after the real channels, so a mono run has its first key in
            // record 1.
            in[channels + c].samples = ks[c].data() + size_t(at) * stride;
            in[channels + c].stride = stride;
            in[channels + c].frames = size;
        }
        KernelProcessBlockAt(kernel, in, out, position);
        position += size;
        at += size;
        // Zero sizes make no progress; the count ends a list that holds nothing else.
        if (blocks.sizes.empty() || (size == 0 && at < n && b > 10000)) break;
    }
    std::vector<Signal> result(channels, Signal(size_t(n)));
    for (size_t c = 0; c < channels; ++c) {
        // A damaged guard puts NaN into the first sample, so AllFinite on the result fails.
        const Signal& src = in_place ? ins[c] : outs[c];
        for (int32_t i = 0; i < n; ++i)
            result[c][size_t(i)] = src[size_t(i) * stride];
        // A kernel that wrote between the frames of a strided buffer is caught here.
        for (size_t i = 0; i < src.size(); ++i)
            if (i % size_t(stride) != 0 || i == size_t(n) * stride)
                if (src[i] != kGuard) result[c][0] = std::nanf("");
    }
    return result;
}

Signal RunMono(AudioProcessor& kernel, const Signal& input, const Blocks& blocks) {
    return RunKernel(kernel, {input}, blocks)[0];
}

// The first channel sets the frame count; the others must be at least as long.
bool WriteWave(const std::string& path, const Wave& wave, bool float32) {
    const uint16_t channels = uint16_t(wave.channels.size());
    const uint32_t frames = channels ? uint32_t(wave.channels[0].size()) : 0;
    const uint16_t bytes = float32 ? 4 : 2;
    const uint32_t data = frames * channels * bytes;
    // Float files carry the extended format field and a fact chunk, as readers expect of them.
    const uint32_t fmtSize = float32 ? 18 : 16, header = 20 + fmtSize + (float32 ? 12 : 0) + 8;
    std::vector<uint8_t> b(header + data);
    uint8_t* p = b.data();
    std::memcpy(p, "RIFF", 4);
    platform::put_le32(p + 4, header - 8 + data);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    platform::put_le32(p + 16, fmtSize);
    platform::put_le16(p + 20, float32 ? 3 : 1);
    platform::put_le16(p + 22, channels);
    platform::put_le32(p + 24, uint32_t(wave.rate));
    platform::put_le32(p + 28, uint32_t(wave.rate) * channels * bytes);
    platform::put_le16(p + 32, uint16_t(channels * bytes));
    platform::put_le16(p + 34, uint16_t(bytes * 8));
    uint8_t* c = p + 20 + fmtSize;
    if (float32) {
        platform::put_le16(p + 36, 0);
        std::memcpy(c, "fact", 4);
        platform::put_le32(c + 4, 4);
        platform::put_le32(c + 8, frames);
        c += 12;
    }
    std::memcpy(c, "data", 4);
    platform::put_le32(c + 4, data);
    uint8_t* q = c + 8;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            const float v = wave.channels[c][i];
            if (float32) {
                uint32_t w;
                std::memcpy(&w, &v, 4);
                platform::put_le32(q, w);
            } else {
                // Non-finite samples become silence. Full scale is 32767 here but 32768 in
                // ReadWave, so 1.0 reads back as about 0.99997.
                const float s = std::clamp(std::isfinite(v) ? v : 0.0f, -1.0f, 1.0f) * 32767.0f;
                platform::put_le16(q, uint16_t(int16_t(std::lrint(s))));
            }
            q += bytes;
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // The file is closed even after a short write, and a failed flush at closing counts as
    // failure.
    return std::fclose(f) == 0 && ok;
}

bool ReadWave(const std::string& path, Wave& wave, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> b;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        b.insert(b.end(), chunk, chunk + got);
    std::fclose(f);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = platform::le32(b.data() + at + 4);
        const size_t body = at + 8;
        // The subtraction cannot wrap, because the loop condition keeps body within the file.
        if (size > b.size() - body) {
            error = "chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            format = platform::le16(b.data() + body);
            channels = platform::le16(b.data() + body + 2);
            rate = platform::le32(b.data() + body + 4);
            bits = platform::le16(b.data() + body + 14);
            // The extensible format keeps the real sample code in the first two bytes of its
            // sub-format field, at offset 24.
            if (format == 0xFFFE && size >= 26) format = platform::le16(b.data() + body + 24);
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!haveFormat || channels == 0 || rate == 0 || rate > 1000000) {
                error = "no usable format before the data";
                return false;
            }
            const bool pcm16 = format == 1 && bits == 16, float32 = format == 3 && bits == 32;
            if (!pcm16 && !float32) {
                error = "only 16-bit PCM and 32-bit float samples are read";
                return false;
            }
            const size_t step = size_t(bits / 8) * channels;
            // A trailing partial frame is dropped: 10 bytes of 16-bit stereo, 4 bytes a frame,
            // give 2 frames.
            const size_t frames = size / step;
            // The wave is first touched here, after the checks, so a failed read leaves it as it
            // was.
            wave.rate = int32_t(rate);
            wave.channels.assign(channels, Signal(frames));
            for (size_t i = 0; i < frames; ++i) {
                for (uint16_t c = 0; c < channels; ++c) {
                    const uint8_t* s = b.data() + body + i * step + c * size_t(bits / 8);
                    if (pcm16) {
                        wave.channels[c][i] = float(int16_t(platform::le16(s))) / 32768.0f;
                    } else {
                        const uint32_t w = platform::le32(s);
                        std::memcpy(&wave.channels[c][i], &w, 4);
                    }
                }
            }
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: size 5 moves on
        // by 6 from the body.
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

} // namespace mizar::plugins::fxtest
