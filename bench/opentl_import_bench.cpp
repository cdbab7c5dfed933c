// The OpenTL import's checking pass over a timeline of 10,000 events in one track file, beside a
// plain read of the same bytes through stdio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interchange/opentl_import.h"

namespace {

using namespace mizar::interchange;

// Compares the OpenTL parser's throughput with a raw read of the same files. Timeline writes a
// short main file and a track file of 10,000 events to the temporary folder, T() builds it once
// and shares it, and both benchmarks base their rate on the same byte total.
struct Timeline {
    std::string folder, main, track;
    size_t bytes = 0;
    Timeline() {
        folder = std::filesystem::temp_directory_path().string() + "/opentl_bench/";
        std::filesystem::create_directories(folder + "Track Files");
        main = folder + "Song.tl";
        track = folder + "Track Files/T1";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its size is taken.
        std::ofstream(main)
            << "PJNM(\"Song.tl\")SMRT(1)FRRT(2)SASI(2)SNTY(\"WAV\")TKLS{TRAK{TKNM(\"Bass\")TKIN(0)"
               "TKDS{FILE{VLTY(\"HFS\")VLNM(\"Disk\")DSNM(\"Disk:Song:T1\")}}}}#";
        std::ofstream t(track);
        t << "TKNM(\"Bass\")STTM(0)EDLS{";
        // The EDPT value grows to 9999 * 44100 = 440,955,900, which still fits a 32-bit int.
        for (int i = 0; i < 10000; ++i)
            t << "EVNT{EDNM(\"Kick.wav\")EDPT(" << 44100 * i << ")EDLN(22050)RULN(441)RUOF(0)RUSH(0)RDLN(0)"
              << "RDOF(0)RDSH(0)INGN(1.000)FNGN(1.000)EVMU(0)DSOF(441)SNTY(\"WAV\")EVDS{FILE{VLTY(\"HFS\")"
              << "VLNM(\"Disk\")DSNM(\"Disk:Audio:Kick.wav\")}}}";
        t << "}#";
        // Flushes the buffered tail, which file_size below would otherwise miss.
        t.close();
        bytes = size_t(std::filesystem::file_size(main) + std::filesystem::file_size(track));
    }
};

const Timeline& T() {
    static Timeline t;
    return t;
}

void BM_OpenTlCheckingPass(benchmark::State& state) {
    OpenTlImportContext c;
    c.main_folder = T().folder;
    // Every locator resolves to the one generated track file, whatever path it names.
    c.resolve = [](const OpenTlLocator&, bool) { return T().track; };
    for (auto _ : state) {
        // Each pass gets a new parser, so its construction is part of the measured time.
        OpenTlParser parser(T().main, c);
        benchmark::DoNotOptimize(parser.Parse(1));
        benchmark::DoNotOptimize(parser.earliest());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(T().bytes));
}
BENCHMARK(BM_OpenTlCheckingPass)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
    std::vector<char> buffer(2048);
    for (auto _ : state) {
        size_t sum = 0;
        for (const std::string* path : {&T().main, &T().track}) {
            std::FILE* f = std::fopen(path->c_str(), "rb");
            // fread gives a short count for the last piece and then 0, which ends the loop.
            for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
                sum += n + size_t(buffer[0]);
            std::fclose(f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(T().bytes));
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
