// VST hosting: the start-up scan of a folder of N plug-in libraries with every cache missing and
// with every cache present, and the wrapper's cost per 1024-frame stereo block against calling the
// plug-in directly, with the block's share of its deadline at 44.1 kHz. The plug-in is Debian's
// packaged delay compensator where installed, else the project's test plug-in.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer/vst/vst_wrapper.h"
#include "testsupport/checkout_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace mizar::audio;
using namespace mizar::audio::hosting;

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 1024;
constexpr double kDeadlineNs = 1e9 * kBlock / kRate;
const char* const kDebian = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";

std::string PluginPath() {
    return fs::exists(kDebian) ? kDebian : VST_BENCH_PLUGIN;
}

struct Folder {
    std::string home, plugins;
    explicit Folder(int n) {
        char pattern[] = "/tmp/mizar_vst_bench_XXXXXX";
        home = mkdtemp(pattern);
        setenv("MIZAR_HOME", home.c_str(), 1);
        plugins = home + "/VstPlugIns";
        fs::create_directories(plugins);
        for (int i = 0; i < n; ++i)
            fs::copy_file(VST_BENCH_PLUGIN, plugins + "/P" + std::to_string(i) + ".so");
        VstPluginsSetFolder(plugins);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void DropCaches() {
        for (const auto& e : fs::directory_iterator(plugins))
            if (e.path().extension() == ".cfg") fs::remove(e.path());
    }
};

void Scan(benchmark::State& state, bool cached) {
    Folder folder(int(state.range(0)));
    VstPluginsReset();
    VstPluginsScan();
    for (auto _ : state) {
        state.PauseTiming();
        VstPluginsReset();
        if (!cached) folder.DropCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(VstPluginsScan());
    }
    state.counters["loads_per_scan"] = double(VstCounters().libraryLoads);
    VstPluginsReset();
    VstPluginsSetFolder("");
}
void BM_ScanWithoutCaches(benchmark::State& state) {
    Scan(state, false);
}
void BM_ScanWithCaches(benchmark::State& state) {
    Scan(state, true);
}
// Wall time: the scan waits for the disk (loading libraries, writing caches through to it).
BENCHMARK(BM_ScanWithoutCaches)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanWithCaches)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Signal {
    std::vector<float> l, r, ol, orr;
    Signal() : l(kBlock), r(kBlock), ol(kBlock), orr(kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) {
            l[size_t(i)] = 0.5f * std::sin(0.01f * float(i));
            r[size_t(i)] = 0.5f * std::cos(0.013f * float(i));
        }
    }
};

intptr_t PlainHost(VstEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The block's deadline in ns, for reading the times as a share of it.
void SetDeadline(benchmark::State& state) {
    state.counters["deadline_ns"] = kDeadlineNs;
}

void BM_DirectBlock(benchmark::State& state) {
    void* lib = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = reinterpret_cast<VstEntryFn>(dlsym(lib, "VSTPluginMain"));
    VstEffect* e = entry(&PlainHost);
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, float(kRate));
    e->dispatcher(e, vst2::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    Signal s;
    float* in[2] = {s.l.data(), s.r.data()};
    float* out[2] = {s.ol.data(), s.orr.data()};
    for (auto _ : state) {
        e->processReplacing(e, in, out, kBlock);
        benchmark::ClobberMemory();
    }
    SetDeadline(state);
    e->dispatcher(e, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
    dlclose(lib);
}
BENCHMARK(BM_DirectBlock);

void BM_WrapperBlock(benchmark::State& state) {
    char pattern[] = "/tmp/mizar_vst_bench_XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("MIZAR_HOME", home.c_str(), 1);
    // Through a link in the temporary folder, so that the plug-in's cache is written there.
    const std::string link = home + "/plugin.so";
    fs::create_symlink(PluginPath(), link);
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry entry;
    entry.path = link;
    VstPluginOpen(*record, entry);
    VstPluginWrapper w(std::move(record));
    if (w.OpenPlugin(kBlock, kRate, kBlock) != 0) {
        state.SkipWithError("the plug-in does not open");
        return;
    }
    w.SetChannelCounts(2, 2);
    Signal s;
    float* in[4] = {s.l.data(), s.r.data(), nullptr, nullptr};
    float* out[32] = {s.ol.data(), s.orr.data()};
    int32_t position = 0;
    for (auto _ : state) {
        w.Process(in, out, position, kBlock, nullptr, 3);
        position += kBlock;
        benchmark::ClobberMemory();
    }
    SetDeadline(state);
    std::error_code ec;
    fs::remove_all(home, ec);
}
BENCHMARK(BM_WrapperBlock);

} // namespace
