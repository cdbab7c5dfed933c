// AKAI CD-ROM images: reading an 8 MB sample through the sector cache (the ASPI road over the
// simulated layer) and straight (the pass-through road), in MB/s beside a plain pread of the same
// bytes; and converting the volume's program into an instrument and WAVE files, beside
// akaiextract extracting the same image (when gigtools is installed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/sampler_convert/akai_image.h"
#include "app/platform/alert.h"
#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;
namespace aspi = mizar::platform::aspi;
namespace fs = std::filesystem;

namespace {

// Builds a small AKAI disk image in a temporary folder and times reading its sample and converting
// its program, beside a plain pread and an external extractor. Root and Image create the folder
// and the file on first use and hand out the same paths afterwards. Open reaches the image by one
// of two roads, and the benchmarks take the sample or program from the disk it returns, closing
// that disk after their loop.
constexpr uint32_t kWords = 4 * 1024 * 1024; // 8 MB of sample words (a file holds at most 16 MB)

// The path object is allocated and never deleted, so it is still valid when the exit handler asks
// for it. The process id in the name keeps simultaneous runs apart.
const fs::path& Root() {
    static const fs::path* root = [] {
        auto* r =
            new fs::path(fs::temp_directory_path() / ("mizar-bench-akai-" + std::to_string(::getpid())));
        // Removes what an earlier process with the same id may have left.
        fs::remove_all(*r);
        fs::create_directories(*r / "program");
        mizar::app::AlertTestAnswers({});
        Sampler().program_folder = [r] { return (*r / "program").string() + "/"; };
        std::atexit([] {
            // With an error code, a failed removal is ignored; an exception leaving an exit
            // handler would terminate the program.
            std::error_code ec;
            fs::remove_all(Root(), ec);
        });
        return r;
    }();
    return *root;
}

// Writes the image once. The program and its sample share the name BIG, which is also the name
// Sample looks for.
const std::string& Image() {
    static const std::string path = [] {
        const std::string p = (Root() / "cd.img").string();
        std::vector<int16_t> words(kWords);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = int16_t(3000 * std::sin(double(i) * 0.01));
        // The S1000 layout, the one libakai reads, so that akaiextract extracts the sample too.
        akai::ProgramDef program("BIG", 0, 0, 15);
        program.keygroups = {{0, 127, 0, 0, 0, 99, 0, {{"BIG"}}}};
        const akai::Bytes image =
            akai::Partition({{"BENCH",
                              {{"BIG", kAkaiS1000Program, akai::ProgramFile(program, 150)},
                               {"BIG", kAkaiS1000Sample, akai::SampleFile({"BIG", words}, 150)}}}});
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone opens the path.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), long(image.size()));
        return p;
    }();
    return path;
}

// The Windows NT flag is process-wide and both roads run in one process, so each branch sets it
// rather than relying on what the last benchmark left.
AkaiDisk* Open(bool cached) {
    aspi::ScsiImagesSet({{Image()}});
    if (cached) {
        aspi::SetWindowsNT(false);
        aspi::AspiInstallation a;
        // Gives every file entry of the simulated installation the same version numbers.
        for (auto& f : a.files)
            f = {{4, 6, 0, 0}};
        aspi::AspiAdapter adapter;
        adapter.targets = {{0, 5, 0}};
        a.adapters = {adapter};
        // The simulated adapter has to be in place before the layer is loaded and the disk opened
        // through it.
        aspi::AspiSimulationSet(a);
        AspiLoad();
        return AkaiDiskOpenAspi(0, 0, 2048);
    }
    aspi::SetWindowsNT(true);
    return AkaiDiskOpenHandle(2048, aspi::DriveOpen({Image(), 5, 0}));
}

// Gives null if the disk did not open, has no partition or volume, or holds no sample named BIG.
// The pointer is obtained from the disk's volume, so callers keep the disk open while they use it.
AkaiSample* Sample(AkaiDisk* disk) {
    AkaiSample* s = nullptr;
    if (disk && !disk->partitions.empty() && !disk->partitions[0]->volumes.empty())
        disk->partitions[0]->volumes[0]->FindSample("BIG", &s);
    return s;
}

void ReadSample(benchmark::State& state, bool cached) {
    AkaiDisk* disk = Open(cached);
    AkaiSample* s = Sample(disk);
    if (!s) {
        state.SkipWithError("the image did not open");
        AkaiDiskClose(disk);
        return;
    }
    // A read of 16,384 words is 32 KB. The sample's 4,194,304 words divide into exactly 256 such
    // reads, so the last one is full as well.
    std::vector<int16_t> words(16384);
    for (auto _ : state)
        for (uint32_t at = 0; at < kWords; at += uint32_t(words.size()))
            benchmark::DoNotOptimize(s->ReadWords(words.data(), at, int32_t(words.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWords) * 2);
    AkaiDiskClose(disk);
    AspiUnload();
}

void BM_ReadThroughSectorCache(benchmark::State& state) {
    ReadSample(state, true);
}
BENCHMARK(BM_ReadThroughSectorCache)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReadStraight(benchmark::State& state) {
    ReadSample(state, false);
}
BENCHMARK(BM_ReadStraight)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pread(benchmark::State& state) {
    const int fd = open(Image().c_str(), O_RDONLY);
    // The same 32 KB per call as the sample reads, so the number of calls matches too.
    std::vector<uint8_t> buffer(32768);
    for (auto _ : state)
        for (int64_t at = 0; at < int64_t(kWords) * 2; at += int64_t(buffer.size()))
            benchmark::DoNotOptimize(pread(fd, buffer.data(), buffer.size(), off_t(8192 * 5 + at)));
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWords) * 2);
}
BENCHMARK(BM_Pread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertProgram(benchmark::State& state) {
    AkaiDisk* disk = Open(false);
    AkaiProgram* program = nullptr;
    // The checks run left to right, so the partition list is looked at just when the disk exists.
    // ProgramAt fills in the program pointer on success.
    if (!disk || disk->partitions.empty() || !disk->partitions[0]->volumes[0]->ProgramAt(0, &program)) {
        state.SkipWithError("the image did not open");
        AkaiDiskClose(disk);
        return;
    }
    AkaiVolume* volume = disk->partitions[0]->volumes[0].get();
    for (auto _ : state) {
        // Emptying the output folder happens with the clock stopped. Each conversion therefore
        // starts without files from the one before, and deleting them is not counted.
        state.PauseTiming();
        fs::remove_all(Root() / "program");
        fs::create_directories(Root() / "program");
        state.ResumeTiming();
        AkaiConversion c;
        benchmark::DoNotOptimize(AkaiProgramConvert(c, volume, program, false));
    }
    // Counts the sample data, 8,388,608 bytes per conversion, not the size of the files written,
    // so the figure compares directly with the read benchmarks.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWords) * 2);
    AkaiDiskClose(disk);
}
BENCHMARK(BM_ConvertProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Akaiextract(benchmark::State& state) {
    // The shell's command -v exits with 0 when the program is on the path; without it the
    // benchmark is skipped.
    if (std::system("command -v akaiextract >/dev/null 2>&1") != 0) {
        state.SkipWithError("akaiextract is not installed");
        return;
    }
    const fs::path out = Root() / "akaiextract";
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the previous extraction, untimed, so that the tool does not meet its own output.
        fs::remove_all(out);
        state.ResumeTiming();
        // It asks before extracting: the answer comes on its input.
        const std::string cmd =
            "echo y | akaiextract '" + Image() + "' '" + out.string() + "' >/dev/null 2>&1";
        // The call returns once the shell and the extractor have finished, so the measured time
        // includes starting both. That work happens in child processes, hence the real-time clock
        // below.
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWords) * 2);
}
BENCHMARK(BM_Akaiextract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
