#pragma once
// What the effect front-end benchmarks share: seeded stereo noise, the WAVE file of it that sox
// reads (or of its first channel twice), sox's CPU time for an effect on that file net of its own
// cost of reading it, and a front-end's CPU time over the same noise, block by block.
#include "plugins/effects/host/frontend_host.h"

#include <benchmark/benchmark.h>

#include "child_cpu.h"
#include "wave_file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

class FrontEndNoise {
public:
    using Signal = mizar::plugins::effects::host::Signal;
    using FrontEndHost = mizar::plugins::effects::host::FrontEndHost;

    // `tag` names the files' temporary folders; they are written when first asked for.
    FrontEndNoise(const char* tag, uint32_t seed, int32_t frames)
        : tag_(tag), frames_(frames), noise_(FrontEndHost::Noise(seed, size_t(frames), 2)) {}

    const Signal& Noise() const { return noise_; }
    int32_t Frames() const { return frames_; }

    // The stereo noise as a 16-bit file, or with `mono` its first channel in both channels.
    const TempWaveFile& File(int32_t rate, bool mono = false) const {
        std::unique_ptr<TempWaveFile>& f = files_[mono ? 1 : 0];
        if (!f)
            f = std::make_unique<TempWaveFile>(
                (tag_ + (mono ? "1" : "2")).c_str(), 1, 2, rate, 16,
                Pcm16Stereo(noise_[0].data(), noise_[mono ? 0 : 1].data(), size_t(frames_), 32767.0f));
        return *f;
    }

    // sox's nanoseconds per sample of both channels for `effect` on the file, net of reading it:
    // the best of `runs` with the effect less the best of `runs` without.
    double SoxNsPerSample(int32_t rate, const std::vector<std::string>& effect, bool mono = false,
                          int runs = 3) const {
        const std::string& path = File(rate, mono).path();
        double base = 1e9, with = 1e9;
        for (int i = 0; i < runs; ++i) {
            base = std::min(base, SoxCpuSecondsOn(path, {}));
            with = std::min(with, SoxCpuSecondsOn(path, effect));
        }
        return (with - base) * 1e9 / (2.0 * frames_);
    }

    // The front-end in `h` over the whole noise in blocks of `block`, once per iteration: its CPU
    // nanoseconds per sample, all `channels` counted (a mono front-end reads the first channel).
    double RunNsPerSample(benchmark::State& state, FrontEndHost& h, int32_t channels, int32_t block) const {
        double cpu = 0;
        int64_t runs = 0;
        for (auto _ : state) {
            const double t0 = ThreadCpuSeconds();
            for (int32_t at = 0; at < frames_; at += block) {
                const int32_t n = std::min(block, frames_ - at);
                for (int32_t ch = 0; ch < channels; ++ch)
                    std::copy_n(noise_[size_t(ch)].begin() + at, n, h.BlockInput()[size_t(ch)].begin());
                benchmark::DoNotOptimize(h.RunBlock(n)[0][0]);
            }
            cpu += ThreadCpuSeconds() - t0;
            ++runs;
        }
        return runs > 0 ? cpu / double(runs) * 1e9 / (double(channels) * frames_) : 0.0;
    }

    // A stereo front-end made by `id` over the noise beside sox's `effect`, as the three figures.
    void RunBesideSox(benchmark::State& state, int32_t id, int32_t rate,
                      const std::vector<std::string>& effect, int32_t block = 512) const;

private:
    std::string tag_;
    int32_t frames_;
    Signal noise_;
    mutable std::unique_ptr<TempWaveFile> files_[2];
};

// A front-end's nanoseconds per sample beside its sox peer's, and how many times faster it is.
inline void SoxCounters(benchmark::State& state, double ours, double sox) {
    state.counters["ns_per_sample"] = ours;
    state.counters["sox_ns_per_sample"] = sox;
    state.counters["sox_over_ours"] = sox / ours;
}

inline void FrontEndNoise::RunBesideSox(benchmark::State& state, int32_t id, int32_t rate,
                                        const std::vector<std::string>& effect, int32_t block) const {
    FrontEndHost h(id, float(rate), 2, 2, block);
    const double ours = RunNsPerSample(state, h, 2, block);
    SoxCounters(state, ours, SoxNsPerSample(rate, effect));
}

} // namespace benchsupport
