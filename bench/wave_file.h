#pragma once
// A WAVE file of the benchmark's own signal for the peers (sox) to read, in a private temporary
// folder that is removed with the object. `path()` is empty when it could not be written.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_cpu.h"
#include "platform/core/byteorder.h"

namespace benchsupport {

class TempWaveFile {
public:
    // `format` 1 is integer PCM, 3 is IEEE float; `data` holds the interleaved frames.
    TempWaveFile(const char* tag, int format, int channels, int rate, int bits, const std::vector<uint8_t>& data) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mizar-" + tag + "-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        dir_ = pattern;
        path_ = dir_ + "/noise.wav";
        const uint32_t size = uint32_t(data.size());
        const uint32_t frame = uint32_t(channels * bits / 8);
        std::vector<uint8_t> b(44 + size);
        uint8_t* p = b.data();
        std::memcpy(p, "RIFF", 4);
        mizar::platform::put_le32(p + 4, 36 + size);
        std::memcpy(p + 8, "WAVEfmt ", 8);
        mizar::platform::put_le32(p + 16, 16);
        mizar::platform::put_le16(p + 20, uint16_t(format));
        mizar::platform::put_le16(p + 22, uint16_t(channels));
        mizar::platform::put_le32(p + 24, uint32_t(rate));
        mizar::platform::put_le32(p + 28, uint32_t(rate) * frame);
        mizar::platform::put_le16(p + 32, uint16_t(frame));
        mizar::platform::put_le16(p + 34, uint16_t(bits));
        std::memcpy(p + 36, "data", 4);
        mizar::platform::put_le32(p + 40, size);
        if (size) std::memcpy(p + 44, data.data(), size);
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) path_.clear();
        if (f && std::fclose(f) != 0) path_.clear();
    }
    ~TempWaveFile() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    TempWaveFile(const TempWaveFile&) = delete;
    TempWaveFile& operator=(const TempWaveFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

// Two channels of samples as interleaved 16-bit frames, each sample times `scale`.
inline std::vector<uint8_t> Pcm16Stereo(const float* l, const float* r, size_t frames, float scale) {
    std::vector<uint8_t> d(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        mizar::platform::put_le16(d.data() + 4 * i, uint16_t(int16_t(l[i] * scale)));
        mizar::platform::put_le16(d.data() + 4 * i + 2, uint16_t(int16_t(r[i] * scale)));
    }
    return d;
}

// CPU seconds of one sox run reading `file` into the null output with `effect` (argument vector,
// no shell); negative when it could not run or failed.
inline double SoxCpuSecondsOn(const std::string& file, const std::vector<std::string>& effect) {
    if (file.empty()) return -1;
    std::vector<std::string> args = {"sox", "-q", "-D", file, "-n"};
    args.insert(args.end(), effect.begin(), effect.end());
    return ChildCpuSeconds(std::move(args));
}

} // namespace benchsupport
