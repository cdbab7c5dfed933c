// A text lookup scans one group's block and allocates nothing after the group's first use; small
// reads at growing offsets through the buffered file's window avoid a system call per read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/buffered_file.h"
#include "app/platform/texts.h"
#include "resources/resources.h"

using namespace mizar::app;

namespace {

void BM_LookupTextInAThousandLines(benchmark::State& state) {
    TextsTestReset();
    std::string block;
    for (int i = 0; i < 1000; ++i) {
        block.push_back(char('A' + i / 40));
        block.push_back(char('a' + i % 40));
        block += ":text number " + std::to_string(i) + "\r\n";
    }
    TextsTestSetResource(mizar::resources::kTypeText, 275, block);
    const TextId last = MakeTextId('K', char('A' + 999 / 40), char('a' + 999 % 40));
    for (auto _ : state)
        benchmark::DoNotOptimize(LookupText(last));
}
BENCHMARK(BM_LookupTextInAThousandLines);

struct ScratchFile {
    FileSpec spec;
    // mkstemp replaces the X's in the array itself, so the name must be writable and becomes a
    // spec only afterwards. A failed or short write aborts, as the reads count on the full size.
    ScratchFile(size_t size) {
        char name[] = "/tmp/mizar-bench-XXXXXX";
        const int fd = mkstemp(name);
        std::vector<char> data(size, 'x');
        if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) std::abort();
        close(fd);
        PathToFileSpec(name, spec);
    }
    ~ScratchFile() { std::remove(spec.path().c_str()); }
};

void BM_SmallReads(benchmark::State& state) {
    const bool windowed = state.range(0) != 0;
    ScratchFile file(1 << 20);
    BufferedFile f;
    BufferedFileOpen(f, file.spec);
    if (windowed) BufferedFileAllocBuffer(f, 64 * 1024);
    char buf[16];
    int64_t offset = 0;
    for (auto _ : state) {
        BufferedFileRead(f, buf, offset, 16);
        // The wrap point, 1048560, is a multiple of 16, so offsets stay aligned and each read ends
        // inside the file.
        offset = (offset + 16) % ((1 << 20) - 16);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16);
}
BENCHMARK(BM_SmallReads)->Arg(0)->Arg(1);

} // namespace
