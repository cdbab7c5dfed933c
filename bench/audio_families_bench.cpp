// The block callbacks of the Direct I/O, KAPI and PCI card families, one 1024-sample block with
// two inputs routed to the outputs and every output converted to the driver's samples;
// "deadline" is the block's time as a fraction of its 23.2 ms. Beside them the converters of
// the card's interleaved rings and of the strided transfers against the plain 16-bit ones, in
// samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine/directio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/kapi_driver.h"
#include "audio/engine/pci_card_driver.h"
#include "platform/vendor/klangdeck/kernel.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar::audio;

// Runs one audio block at a time through three driver families and, separately, times the sample
// converters they can use. Each driver run points the home folder at a temporary one, prepares its
// simulated or linked device, opens it, starts play through Play and then takes the block
// callbacks over on the benchmark's own thread. Its loop waits for the mixer's lanes after every
// callback, so their work is inside the measured time. The converter runs need no device and share
// only the signal and the samples counter.
constexpr int32_t kBlock = 1024;
constexpr int32_t kRate = 44100;

void Home() {
    // The folder is made once per process and shared by the three driver runs; /tmp itself is used
    // if mkdtemp fails. The pattern is a writable array because mkdtemp replaces its X characters
    // in place.
    static std::string home = [] {
        char pattern[] = "/tmp/mizar-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    setenv("MIZAR_HOME", home.c_str(), 1);
}

void Deadline(benchmark::State& state) {
    // The two flags together yield time per iteration divided by the block's length: 2.32 ms spent
    // on a block of 23.2 ms shows as 0.1, and anything above 1 would miss real time.
    state.counters["deadline"] = benchmark::Counter(
        double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Routes the first two inputs to the first output pair and starts the play.
template <typename D> bool Play(D& d) {
    // A device with a single input routes just that one, and a device with none skips the loop.
    for (int16_t i = 0; i < 2 && i < d.inputs; ++i) {
        d.SetInputRoute(i, 0, 1);
        d.SetInputLevel(i, 90, 90);
    }
    // Routes and levels are set before the rebuild, and the rebuild comes before the start, so the
    // first block already runs with them.
    d.mix.RoutingRebuild();
    if (d.Start() != 0) return false;
    d.Prepare();
    return d.Resume(1) == 0;
}

void BM_DirectIoBlock(benchmark::State& state) {
    Home();
    DirectIoLinkName() = MIZAR_DIRECTIOLINK;
    DirectIoDriver d;
    d.dio.bytes[1] = 3; // 1024 samples
    // Play runs only if the device opened; a failure of either ends the run with an error instead
    // of a timing.
    if (d.OpenDevice() != 0 || !Play(d)) {
        state.SkipWithError("no Direct I/O device");
        return;
    }
    reinterpret_cast<DioVoid>(DirectIoTable()->entries[23])(); // this thread runs the blocks
    // One buffer per channel, outputs first and inputs after them, each holding kBlock words of
    // 2^28, an eighth of the 32-bit full scale.
    std::vector<std::vector<int32_t>> buffers(size_t(d.outputs + d.inputs),
                                              std::vector<int32_t>(kBlock, 1 << 28));
    DirectIoChannelList outs{}, ins{};
    outs.count = d.outputs;
    ins.count = d.inputs;
    for (int32_t n = 0; n < d.outputs + d.inputs; ++n) {
        // With 8 outputs, for example, n = 7 fills the last output record and n = 8 becomes input
        // 0.
        DirectIoChannelRecord r{buffers[size_t(n)].data(), kBlock, d.device.format_id};
        (n < d.outputs ? outs.channels[n] : ins.channels[n - d.outputs]) = r;
    }
    // The description holds pointers to the driver and both lists, which therefore have to outlive
    // the loop.
    DirectIoBlockDescription block{kBlock, &d, &outs, &ins, 0};
    for (auto _ : state) {
        DirectIoDriver::PlainBlock(&block);
        // The callback can return while lanes are still working; without this wait their time
        // would go uncounted and the next block could begin on top of them.
        while (!d.mix.LanesIdle()) {
        }
        benchmark::DoNotOptimize(buffers[0].data());
    }
    Deadline(state);
    // Play ends first, then the device closes, and the workers stop last, when no further block
    // can hand them lanes.
    d.Stop();
    d.CloseDevice();
    EngineWorkersStop();
}

void BM_KapiBlock(benchmark::State& state) {
    Home();
    namespace pk = mizar::platform::kapi;
    pk::TestScriptReset();
    // Block size and output count are scripted before the drivers are installed and the driver
    // list refreshed, so both are in place when the device is opened.
    pk::TestScript().input_block = pk::TestScript().output_block = kBlock;
    pk::TestScript().outputs = 8;
    pk::InstallDrivers();
    KapiDriversRefresh();
    KapiDriver d;
    d.kapi.driver_name = pk::kTestDriverName;
    if (d.OpenDevice() != 0 || !Play(d)) {
        state.SkipWithError("no KAPI driver");
        return;
    }
    d.host_object->driver->StopDevice(); // this thread runs the buffers
    d.input_counter = 0;
    int32_t buffer = 0;
    for (auto _ : state) {
        d.KapiBufferDone(buffer);
        // Alternates 0, 1, 0, 1, as a driver with two buffers reports them.
        buffer ^= 1;
        while (!d.mix.LanesIdle()) {
        }
    }
    Deadline(state);
    d.Stop();
    d.CloseDevice();
    EngineWorkersStop();
}

void BM_CardBlock(benchmark::State& state) {
    Home();
    mizar::platform::klangdeck::KernelReset();
    mizar::platform::klangdeck::Kernel().card[0].first_variant = false;
    KlangdeckCardLayerReset();
    CardSleepInstall(nullptr);
    // Switched off before the device opens, so that no polling thread calls BlockCallback
    // alongside the loop below.
    CardPollTimerUseThread(false); // this thread runs the blocks
    PciCardDriver d;
    d.card.bytes[1] = 1; // 2048-word rings: 1024 frames a block
    if (d.OpenDevice() != 0 || !Play(d)) {
        state.SkipWithError("no card");
        return;
    }
    d.input_counter = 0;
    int32_t k = 0;
    for (auto _ : state) {
        d.BlockCallback(k);
        // Walks the ring's blocks in order and returns to 0 after the last.
        k = (k + 1) % kCardRingBlocks;
        while (!d.mix.LanesIdle()) {
        }
    }
    Deadline(state);
    d.Stop();
    d.CloseDevice();
    // The switch is process-wide, so it is set back once the card has closed.
    CardPollTimerUseThread(true);
    EngineWorkersStop();
}

BENCHMARK(BM_DirectIoBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KapiBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardBlock)->Unit(benchmark::kMicrosecond);

std::vector<float> Signal() {
    std::vector<float> v(kBlock);
    for (int32_t i = 0; i < kBlock; ++i)
        v[size_t(i)] = 0.9f * std::sin(float(i) * 0.0137f);
    return v;
}

void Samples(benchmark::State& state) {
    // Counts one channel: 1,000 iterations make 1,024,000 samples, whatever the interleave or
    // stride.
    state.counters["samples"] =
        benchmark::Counter(double(state.iterations()) * kBlock, benchmark::Counter::kIsRate);
}

// stride 1 is the plain 16-bit routine; 2 and 4 the card's interleaved rings.
void BM_CardRead(benchmark::State& state) {
    const int32_t interleave = int32_t(state.range(0));
    // Sized for the widest case, four interleaved channels of 1,024 samples; narrower runs use
    // only the front of it.
    std::vector<int16_t> ring(size_t(kBlock) * 4, 1234);
    std::vector<float> out(kBlock);
    // The routine is picked before the loop, so the timing covers the conversion and not the
    // choice.
    SampleReader r = interleave == 1 ? SampleInputConverter(2, 0) : PciCardInputConverter(2, interleave);
    for (auto _ : state) {
        r(out.data(), ring.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the output as read, so the stores of each round cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    Samples(state);
}
void BM_CardWrite(benchmark::State& state) {
    const int32_t interleave = int32_t(state.range(0));
    std::vector<int16_t> ring(size_t(kBlock) * 4);
    const std::vector<float> in = Signal();
    SampleWriter w = interleave == 1 ? SampleOutputConverter(2, 0) : PciCardOutputConverter(2, interleave);
    for (auto _ : state) {
        w(ring.data(), in.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
    }
    Samples(state);
}
void BM_CardDelayedRead(benchmark::State& state) {
    std::vector<int16_t> ring(size_t(kBlock) * 4, 1234);
    std::vector<float> out(kBlock);
    SampleReader r = PciCardDelayedReader();
    for (auto _ : state) {
        r(out.data(), ring.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Samples(state);
}
// Kind 2 (16-bit) and 4 (32-bit) over 8 interleaved channels.
void BM_StridedRead(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    // Room for 8 channels of 32-bit samples; the 16-bit kind needs only half of these bytes.
    std::vector<int32_t> buffer(size_t(kBlock) * 8, 1 << 20);
    std::vector<float> out(kBlock);
    // Full scale follows the sample width. As a float, 2147483647 rounds to 2147483648.
    const float full = kind == 2 ? 32767.0f : 2147483647.0f;
    for (auto _ : state) {
        StridedSampleReader(out.data(), buffer.data(), kBlock, 8, kind, full);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Samples(state);
}
void BM_StridedWrite(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    std::vector<int32_t> buffer(size_t(kBlock) * 8);
    const std::vector<float> in = Signal();
    const float full = kind == 2 ? 32767.0f : 2147483647.0f;
    for (auto _ : state) {
        StridedSampleWriter(buffer.data(), in.data(), kBlock, 8, kind, full);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    Samples(state);
}
void BM_PlainRead32(benchmark::State& state) {
    // Holds the same value as the strided run's buffer, so that run with kind 4 can be set against
    // this one to show the cost of the stride.
    std::vector<int32_t> buffer(kBlock, 1 << 20);
    std::vector<float> out(kBlock);
    SampleReader r = SampleInputConverter(4, 0);
    for (auto _ : state) {
        r(out.data(), buffer.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Samples(state);
}
BENCHMARK(BM_CardRead)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_CardWrite)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_CardDelayedRead);
BENCHMARK(BM_StridedRead)->Arg(2)->Arg(4);
BENCHMARK(BM_StridedWrite)->Arg(2)->Arg(4);
BENCHMARK(BM_PlainRead32);

} // namespace
