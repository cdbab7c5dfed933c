// Sampler instruments: reading and writing an instrument file of 10,000 zones and 2,000 samples,
// rebuilding the key map after one edit, the streaming cache's lookup over 256 buffers (with the
// share of a 256-frame block at 44.1 kHz that 64 voices' lookups take, "block_share"), and whole
// sample loads as floats in MB/s beside libsndfile reading the same file as floats.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/engine_workers.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"
#include "testsupport/testsupport.h"

using namespace mizar::sampler;

namespace {

constexpr int kZones = 10000, kSamples = 2000;

// Built on first use and kept until exit, so the save, load and wave file benchmarks share one
// folder. Google Benchmark may call a benchmark function several times while it looks for an
// iteration count, and each call finds the same folder.
mizar::test::TempDir& dir() {
    static mizar::test::TempDir d;
    return d;
}

mizar::app::FileSpec spec_of(const std::string& path) {
    mizar::app::FileSpec s;
    mizar::app::PathToFileSpec(path, s);
    return s;
}

// Returns a raw pointer that the callers put in a unique_ptr. Samples go in before zones, because
// the zones find theirs by index: zone i takes sample i % 2000, so zones 0, 2000, 4000, 6000 and
// 8000 share sample 0.
SamplerInstrument* big_instrument(bool with_memory) {
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    for (int i = 0; i < kSamples; ++i) {
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        s->SetName("sample " + std::to_string(i) + ".wav");
        s->set_folder("/audio/folder " + std::to_string(i % 50) + "/");
        s->set_u32(sample::kFrames, 44100);
        s->set_u32(sample::kRate, 44100);
        // Room for 44100 frames and two more, zeroed by calloc. Over 2,000 samples this asks for
        // about 353 MB, which the file benchmarks avoid by passing false.
        if (with_memory) s->memory.float_memory = static_cast<float*>(std::calloc(44102, sizeof(float)));
        SamplerInstrumentAddObject(in, s, true);
    }
    for (int i = 0; i < kZones; ++i) {
        SamplerZone* z = SamplerZoneConstruct(i, nullptr);
        z->set_u8(zone::kKeyLow, uint8_t(i % 128));
        // The clamp keeps the range on the 128 keys: zone 60 covers 60 to 62, while zone 126 would
        // reach 128 and stops at 127.
        z->set_u8(zone::kKeyHigh, uint8_t(std::min(127, i % 128 + 2)));
        z->set_u32(zone::kSampleEnd, 40000);
        z->sample = static_cast<SamplerSample*>(SamplerInstrumentObjectAt(in, kKindSample, i % kSamples));
        SamplerInstrumentAddObject(in, z, false);
    }
    return in;
}

// The instrument is built before the loop, and each pass saves to the same path, so passes after
// the first write over an existing file.
void BM_InstrumentSave(benchmark::State& state) {
    mizar::app::AlertTestAnswers({});
    std::unique_ptr<SamplerInstrument> in(big_instrument(false));
    mizar::app::FileSpec spec = spec_of(dir().file("big.kvq"));
    for (auto _ : state)
        benchmark::DoNotOptimize(SamplerInstrumentSave(in.get(), &spec, nullptr));
    // Credits 124 + 1,880,000 + 840,000 = 2,720,124 bytes to each pass. The load benchmark uses
    // the same sum, so the two rates compare directly; change both together.
    state.SetBytesProcessed(int64_t(state.iterations()) * (124 + kZones * 188 + kSamples * 420));
}
BENCHMARK(BM_InstrumentSave)->Unit(benchmark::kMillisecond);

// The file is written once, in an inner scope that frees the source instrument before timing
// starts. Each pass loads into a new instrument, so the measured time includes constructing and
// destroying it.
void BM_InstrumentLoad(benchmark::State& state) {
    mizar::app::AlertTestAnswers({});
    mizar::app::FileSpec spec = spec_of(dir().file("load.kvq"));
    {
        std::unique_ptr<SamplerInstrument> in(big_instrument(false));
        SamplerInstrumentSave(in.get(), &spec, nullptr);
    }
    for (auto _ : state) {
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
        benchmark::DoNotOptimize(SamplerInstrumentLoad(in.get(), &spec));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (124 + kZones * 188 + kSamples * 420));
}
BENCHMARK(BM_InstrumentLoad)->Unit(benchmark::kMillisecond);

void BM_KeyMapRebuildAfterEdit(benchmark::State& state) {
    std::unique_ptr<SamplerInstrument> in(big_instrument(true));
    SamplerKeyMapAllocate(in.get());
    SamplerObject* edited = in->heads[kKindZone];
    int i = 0;
    for (auto _ : state) {
        // Gives the zone a different value on each pass, so every rebuild follows a real edit. The
        // byte wraps: i = 1 stores 255 (-1), i = 11 stores 245 (-11), i = 12 stores 0, and then
        // the cycle repeats.
        edited->set_u8(zone::kVolume, uint8_t(-(++i % 12)));
        SamplerBuildKeyMap(in.get());
    }
}
BENCHMARK(BM_KeyMapRebuildAfterEdit)->Unit(benchmark::kMicrosecond);

void BM_StreamCacheLookup(benchmark::State& state) {
    constexpr int kBuffers = 256, kBlock = 49152;
    StreamCache* cache = StreamCacheConstruct(kBuffers, kBlock);
    std::unique_ptr<SamplerSample> s(SamplerSampleConstruct(nullptr, nullptr));
    // The file size is set to 256 * 49152 = 12,582,912 bytes, just what the buffers below cover
    // end to end, so each position looked up lies inside one of them.
    s->set_u32(sample::kFileSize, uint32_t(kBuffers) * kBlock);
    int n = 0;
    for (StreamBuffer* b = cache->fixed; b; b = b->fixed_next, ++n) {
        b->position = int64_t(n) * kBlock;
        b->length = kBlock;
        b->sample = s.get();
    }
    const uint32_t mask = StreamSlotMask(0);
    uint32_t k = 1;
    // The counter below needs the elapsed seconds as a number, so the loop is also timed here by
    // hand. The clock is read again before the clean-up, which therefore stays out of the figure.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Positions spread over all buffers: each hit moves its buffer to the front.
        k = k * 1103515245u + 12345u;
        // Held around the lookup and taken back after it, so busy returns to its earlier value on
        // each pass. Both atomic steps are inside the timed loop and count towards the cost.
        cache->busy.fetch_add(mask);
        benchmark::DoNotOptimize(
            StreamCacheLookup(cache, s.get(), int64_t(k % kBuffers) * kBlock + 100, kBlock, 0, false));
        cache->busy.fetch_sub(mask);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The buffers were pointed at the sample by hand above, so the links are cleared by hand
    // before the cache is destroyed. The sample itself lives until the function returns.
    for (StreamBuffer* b = cache->fixed; b; b = b->fixed_next)
        b->sample = nullptr;
    StreamCacheDestroy(cache);
    // The share of one 256-frame block at 44.1 kHz that 64 voices' lookups take.
    const double per_lookup = seconds / double(std::max<int64_t>(state.iterations(), 1));
    // The block lasts 256 / 44100 s, about 5.8 ms. At 100 ns a lookup, 64 voices take 6.4 µs, a
    // share of about 0.0011. The max() in per_lookup prevents a division by zero when no iteration
    // ran.
    state.counters["block_share_64_voices"] = 64.0 * per_lookup / (256.0 / 44100.0);
}
BENCHMARK(BM_StreamCacheLookup);

const std::string& wave_file() {
    // The lambda runs sox once, on first use: 20 s of 24-bit stereo, 5,292,000 bytes of audio,
    // with a different tone in each channel. If sox is missing or fails, the whole program aborts,
    // as both whole-load benchmarks need the file.
    static const std::string path = [] {
        std::string p = dir().file("whole.wav");
        std::string cmd =
            "sox -q -r 44100 -n -r 44100 -b 24 -c 2 '" + p + "' synth 20 sine 440 sine 660 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return p;
    }();
    return path;
}

void BM_WholeLoadFloats(benchmark::State& state) {
    // A program-wide preference that nothing here sets back, so it also holds for whatever runs
    // later in the process.
    Sampler().prefs.float_storage = true;
    mizar::app::FileSpec spec = spec_of(wave_file());
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
    SamplerSample* s = SamplerSampleConstruct(&spec, nullptr);
    SamplerInstrumentAddObject(in.get(), s, false);
    SamplerZone* z = SamplerZoneConstruct(0, nullptr);
    z->sample = s;
    SamplerInstrumentAddObject(in.get(), z, false);
    for (auto _ : state) {
        if (SamplerLoadSamples(s, in.get(), false) != 0) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s->u32(sample::kFileSize));
}
BENCHMARK(BM_WholeLoadFloats)->Unit(benchmark::kMillisecond);

// Opening the file, allocating the output and closing it again are all timed, so each pass is a
// complete load from the path.
void BM_SndfileFloats(benchmark::State& state) {
    const std::string& path = wave_file();
    int64_t bytes = 0;
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<float> out(size_t(info.frames * info.channels));
        sf_readf_float(f, out.data(), info.frames);
        sf_close(f);
        benchmark::DoNotOptimize(out.data());
        // Counts the 24-bit samples as stored, three bytes each, and not the four-byte floats
        // produced: 882,000 frames * 2 channels * 3 + 44 = 5,292,044 bytes a pass.
        bytes += info.frames * info.channels * 3 + 44;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SndfileFloats)->Unit(benchmark::kMillisecond);

} // namespace
