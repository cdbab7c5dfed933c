// Foreign banks into instruments, in MB of source per second: the General MIDI SoundFont bank,
// a Giga file of compressed stereo waves and a DLS file of plain waves (each conversion from
// scratch: the extracted audio of the previous run is removed first), beside gigtools'
// sf2extract and gigextract extracting the same files in the same run; and Giga's decompression
// beside memcpy of the decoded bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/sampler_convert/dls_writer.h"
#include "app/platform/alert.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;
namespace fs = std::filesystem;

namespace {

// A fixed system path. Where the bank is not installed, both benchmarks that use it report an
// error and are skipped, and the others still run.
constexpr const char* kGmBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// One wave is 524,288 frames, about 11.9 s at 44.1 kHz and 2 MB as 16-bit stereo.
constexpr int kWaves = 16, kWaveFrames = 512 * 1024; // 32 MB of stereo audio in each file

// The first call does the setup for the whole program: it empties and recreates the folders, sets
// the alert answers and points program_folder into the bench's own tree. Code that converts must
// therefore have called Root() first, as Convert does. The process id in the name keeps two
// simultaneous runs apart.
const fs::path& Root() {
    // Kept to the end of the program, so the clean-up at exit still knows it.
    static const fs::path* root = [] {
        auto* r =
            new fs::path(fs::temp_directory_path() / ("mizar-bench-convert-" + std::to_string(::getpid())));
        fs::remove_all(*r);
        fs::create_directories(*r / "program");
        fs::create_directories(*r / "files");
        mizar::app::AlertTestAnswers({});
        Sampler().program_folder = [r] { return (*r / "program").string() + "/"; };
        std::atexit([] {
            std::error_code ec;
            // The error_code overload is used because an exception leaving an exit handler would
            // terminate the program.
            fs::remove_all(Root(), ec);
        });
        return r;
    }();
    return *root;
}

// A sine with a peak of 3000, well inside the 16-bit range, rounded to the nearest integer. At 100
// Hz one period is 441 frames.
std::vector<int16_t> Tone(size_t frames, double hz) {
    std::vector<int16_t> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = int16_t(std::lrint(3000 * std::sin(2 * M_PI * hz * double(i) / 44100)));
    return x;
}

// The compressed form of a stereo wave, in the four block modes by turns.
dls::Bytes Compressed(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
    dls::Bytes out;
    static const int16_t modes[] = {0x101, 1, 0x100, 0};
    // Cuts the wave into blocks of 2048 frames, the last one shorter if the length does not
    // divide. A wave of 524,288 frames gives 256 full blocks, 64 in each mode. The right channel
    // is cut by the left one's length, so it must be at least as long.
    for (size_t at = 0, n = 0; at < left.size(); at += 2048, ++n) {
        const size_t k = std::min<size_t>(2048, left.size() - at);
        const std::vector<int16_t> l(left.begin() + long(at), left.begin() + long(at + k)),
            r(right.begin() + long(at), right.begin() + long(at + k));
        const dls::Bytes b = dls::GigaBlock(modes[n % 4], l, r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::string MakeFile(bool giga) {
    const std::string path = (Root() / "files" / (giga ? "Bench.gig" : "Bench.dls")).string();
    // The file is made once per run and reused, so the conversion and the outside tool read the
    // same bytes.
    if (fs::exists(path)) return path;
    std::vector<dls::Wave> waves;
    std::vector<dls::Bytes> regions;
    for (int i = 0; i < kWaves; ++i) {
        // Each wave has its own pair of tones, from 100 and 150 Hz in wave 0 to 250 and 300 Hz in
        // wave 15, so no two waves have the same audio.
        const auto l = Tone(kWaveFrames, 100 + 10 * i), r = Tone(kWaveFrames, 150 + 10 * i);
        dls::Bytes data;
        if (giga) {
            data = Compressed(l, r);
        } else {
            std::vector<int16_t> frames;
            for (size_t k = 0; k < l.size(); ++k) {
                // Plain waves hold the channels interleaved, left then right for each frame, while
                // Compressed takes them as two separate vectors.
                frames.push_back(l[k]);
                frames.push_back(r[k]);
            }
            data = dls::Frames(frames);
        }
        dls::Wave w("Wave " + std::to_string(i), data, 2);
        w.compressed = giga;
        waves.push_back(w);
        // Sixteen spans of eight fill 0 to 127 without overlap: wave 0 gets 0 to 7 and wave 15
        // gets 120 to 127. The link carries the wave's index, so regions and waves must be added
        // in the same order.
        regions.push_back(
            dls::Region({dls::Rgnh(i * 8, i * 8 + 7), dls::Wsmp(60, 0, 0), dls::Wlnk(uint32_t(i))}));
    }
    const dls::Bytes file = dls::File({dls::Instrument("Bench", regions)}, waves, {}, giga);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed out for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    return path;
}

void Convert(benchmark::State& state, const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        state.SkipWithError(("no file " + path).c_str());
        return;
    }
    // Instruments are written beside their bank: a bank in a system folder is converted through
    // a link in the bench's own folder, so nothing lands beside the original.
    const fs::path link = Root() / "files" / fs::path(path).filename();
    // Files from MakeFile already lie in this folder, so link names the file itself and no link is
    // made. The SoundFont bank gets its link on the first call, and later calls find it there.
    if (!fs::exists(link, ec)) fs::create_symlink(fs::absolute(path), link, ec);
    const mizar::app::FileSpec spec{0, link.parent_path().string() + "/", link.filename()};
    for (auto _ : state) {
        // Removing the last run's audio and building an empty instrument stay outside the measured
        // time.
        state.PauseTiming();
        fs::remove_all(Root() / "program");
        fs::create_directories(Root() / "program");
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
        state.ResumeTiming();
        benchmark::DoNotOptimize(SampleCellBankConvert(in.get(), spec));
        state.PauseTiming();
        in.reset();
        // The timer must run again before the pass ends, because the library pauses it itself when
        // the loop finishes.
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Times an external extractor through the shell, so starting the process is part of each
// measurement. A missing tool or source file skips the benchmark with a message instead of ending
// the program.
void Outside(benchmark::State& state, const std::string& tool, const std::string& path) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError((tool + " is not installed").c_str());
        return;
    }
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        state.SkipWithError(("no file " + path).c_str());
        return;
    }
    const fs::path out = Root() / "outside";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        // The tool writes into a fresh empty folder on each pass, so it does the full extraction
        // every time.
        fs::create_directories(out);
        state.ResumeTiming();
        if (std::system((tool + " '" + path + "' '" + out.string() + "' >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError((tool + " failed").c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_ConvertGmSoundFont(benchmark::State& state) {
    Convert(state, kGmBank);
}
BENCHMARK(BM_ConvertGmSoundFont)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
void BM_Sf2extractGmSoundFont(benchmark::State& state) {
    Outside(state, "sf2extract", kGmBank);
}
// Real time is needed here, as the tool works in a child process whose CPU time the benchmark's
// own CPU clock does not see. The conversions use it too, so the pairs compare.
BENCHMARK(BM_Sf2extractGmSoundFont)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ConvertGiga(benchmark::State& state) {
    Convert(state, MakeFile(true));
}
BENCHMARK(BM_ConvertGiga)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_GigextractGiga(benchmark::State& state) {
    Outside(state, "gigextract", MakeFile(true));
}
BENCHMARK(BM_GigextractGiga)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ConvertDls(benchmark::State& state) {
    Convert(state, MakeFile(false));
}
BENCHMARK(BM_ConvertDls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_GigextractDls(benchmark::State& state) {
    Outside(state, "gigextract", MakeFile(false));
}
BENCHMARK(BM_GigextractDls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Decoding in memory: MB of decoded audio per second, beside copying as many bytes.
struct Decoded {
    dls::Bytes compressed;
    std::vector<uint8_t> out;
    // Compresses one stereo wave and decodes it once. The decoded result gives both benchmarks
    // below their byte count, and the copy its source.
    Decoded() {
        compressed = Compressed(Tone(kWaveFrames, 100), Tone(kWaveFrames, 150));
        GigaDecompress(compressed.data(), int64_t(compressed.size()), out);
    }
};
Decoded& Data() {
    // Built when one of the two benchmarks first asks for it, so a filtered run that leaves them
    // out does not pay for the compression.
    static Decoded d;
    return d;
}

void BM_GigaDecompress(benchmark::State& state) {
    Decoded& d = Data();
    std::vector<uint8_t> out;
    // Reserving the full decoded size up front, and reusing the vector over the passes, keeps
    // reallocation out of the measured decoding.
    out.reserve(d.out.size());
    for (auto _ : state) {
        GigaDecompress(d.compressed.data(), int64_t(d.compressed.size()), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.out.size()));
}
BENCHMARK(BM_GigaDecompress)->Unit(benchmark::kMillisecond);

void BM_MemcpyDecoded(benchmark::State& state) {
    Decoded& d = Data();
    std::vector<uint8_t> out(d.out.size());
    for (auto _ : state) {
        std::memcpy(out.data(), d.out.data(), d.out.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.out.size()));
}
BENCHMARK(BM_MemcpyDecoded)->Unit(benchmark::kMillisecond);

} // namespace
