// Recording's costs: a full audio idle pass with 64 armed tracks on two families against the
// 10 ms idle tick; 32 pre-sized record files made on arming (ms); and 32 mono tracks at 48 kHz,
// 24 bits, recorded through the record writers into a disk file system, in bytes per second
// beside a plain sequential write of the same bytes, with the block's share of its deadline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_idle.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/record_writer.h"
#include "audio/files/file_info.h"
#include "platform/core/clock.h"

namespace {

using namespace mizar;
using namespace mizar::audio;

// Four benchmarks compare recording work with its time limits. The first two put BenchDriver
// behind the real family start, arm entries of the slot's track list with ArmTracks, time one
// engine call and then take the driver factory out again. The third starts no family: it builds a
// NativeAudioDriver with its own request pool and feeds 32 RecordWriter objects block by block.
// The last writes raw chunks with plain system calls as the yardstick. All of them work in the
// scratch directory from Folder(), whose first call also sets MIZAR_HOME, so the first three call
// it before they touch the engine.
constexpr int32_t kRate = 48000, kBlock = 1024, kWindow = 8192;

// The static initialiser runs once, so the directory is made and the environment set on the first
// call; later calls just copy the string. The result ends in a slash, so callers append a file
// name directly, while MIZAR_HOME gets the path without it. If mkdtemp fails, /tmp itself is used.
std::string Folder() {
    static std::string f = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mizar-bench-rec-XXXXXX";
        std::vector<char> p(pattern.begin(), pattern.end());
        // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a zero
        // byte.
        p.push_back(0);
        const char* made = mkdtemp(p.data());
        std::string out = made ? made : "/tmp";
        setenv("MIZAR_HOME", out.c_str(), 1);
        return out + "/";
    }();
    return f;
}

// A driver whose track channels record: what arming and the idle see of a family.
struct BenchDriver : AudioDriver {
    int32_t Query(int16_t s) override {
        switch (s) {
        case 1:
            return 64;
        case 2:
        case 3:
            return 2;
        default:
            return 0;
        }
    }
    // The channel is a plain heap object that DeleteTrackChannel must give back, exactly once.
    TrackChannel* CreateTrackChannel(int16_t) override { return new TrackChannel; }
    int32_t DeleteTrackChannel(TrackChannel* t) override {
        delete t;
        return 0;
    }
};
// Every call makes a new driver, so two families that install this factory don't share one object.
AudioDriver* MakeBench() {
    return new BenchDriver;
}

// Arms the first `count` entries of the family's track list. The list has to exist, so callers
// start the family first. A shorter list ends the walk early without an error; the "armed" counter
// in the idle benchmark shows how many the engine really sees.
void ArmTracks(int family, int count) {
    AudioDriverSlot* s = AudioDriverSlotByFamily(family);
    int n = 0;
    for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr && n < count; c = c->next, ++n) {
        c->recording = 1;
        // Tracks alternate between inputs 0 and 1, so 32 tracks put 16 on each.
        c->input = int16_t(n & 1);
        c->flags |= 0x200;
    }
}

void BM_AudioIdleWith64ArmedTracks(benchmark::State& state) {
    Folder();
    app::AlertTestAnswers({});
    for (int f : {kFamilyAsio, kFamilyDirectIo})
        AudioDriverFactoryInstall(f, MakeBench);
    AudioDriverSlotsReset();
    for (int f : {kFamilyAsio, kFamilyDirectIo})
        if (AudioFamilyStart(f) != 0) {
            state.SkipWithError("no family");
            return;
        }
    ArmTracks(kFamilyAsio, 32);
    ArmTracks(kFamilyDirectIo, 32);
    AudioRecordingInstall();
    // Being static, the counter can be used by the lambda below without a capture.
    static uint32_t blinks;
    AudioIdleHooksOf().blink = [](uint32_t) { ++blinks; };
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioIdle(true));
    state.counters["armed"] = double(AudioArmedCount());
    // Rate and invert together give time / (iterations * 0.010), the part of a tick that one idle
    // pass takes. A pass of 100 microseconds shows as 0.01.
    state.counters["share of 10 ms tick"] = benchmark::Counter(
        0.010, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Ends each family before its factory is cleared, so that a later benchmark starts without
    // this driver.
    for (int f : {kFamilyAsio, kFamilyDirectIo}) {
        AudioFamilyEnd(f);
        AudioDriverFactoryInstall(f, nullptr);
    }
}
BENCHMARK(BM_AudioIdleWith64ArmedTracks);

// Stands in for the real free-space query, so the result doesn't depend on the machine's disk. It
// ignores the path and reports 16,384 clusters of 4,096 bytes.
bool BenchDisk(const std::string&, uint64_t* clusters, uint64_t* bytes) {
    *clusters = 64ull * 1024 * 1024 / 4096; // 64 MB: 2 MB a file
    *bytes = 4096;
    return true;
}

void BM_RecordFilesCreateFor32Tracks(benchmark::State& state) {
    Folder();
    app::AlertTestAnswers({});
    uint8_t* p = app::Preferences().bytes;
    // Assigns the whole byte, so any other record option held there is switched off.
    p[prefs::kRecordOptions] = prefs::kPreAllocate;
    RecordPath global;
    global.kind = kRecordPathKindHere;
    global.flags = kPathComplete;
    global.name = "Bench";
    global.folder = Folder();
    RecordPathWrite(global, p + kRecordPathGlobalOffset);
    RecordDiskHooksOf().disk_free = BenchDisk;
    AudioDriverFactoryInstall(kFamilyAsio, MakeBench);
    AudioDriverSlotsReset();
    if (AudioFamilyStart(kFamilyAsio) != 0) {
        state.SkipWithError("no family");
        return;
    }
    ArmTracks(kFamilyAsio, 32);
    int made = 0;
    for (auto _ : state) {
        // Only this call is timed. The files are closed while the clock is paused, so each pass
        // begins with none left open from the one before.
        made = AudioRecordFilesCreate(true);
        state.PauseTiming();
        RecordFilesCloseAll();
        state.ResumeTiming();
    }
    state.counters["files"] = made;
    AudioFamilyEnd(kFamilyAsio);
    AudioDriverFactoryInstall(kFamilyAsio, nullptr);
    // Puts every disk hook back to its default, not just disk_free.
    RecordDiskHooksOf() = {};
}
BENCHMARK(BM_RecordFilesCreateFor32Tracks)->Unit(benchmark::kMillisecond);

constexpr int kTracks = 32;
// 192,000 frames are 187.5 blocks of 1,024, so the block loop runs 188 times in each pass.
constexpr int32_t kSeconds = 4, kFrames = kRate * kSeconds;

void BM_Record32MonoTracks24Bit(benchmark::State& state) {
    Folder();
    AudioFileRoutinesInstall();
    EngineFilesAllowDirectIo(false);
    if (!EngineWorkersStart()) {
        state.SkipWithError("no workers");
        return;
    }
    NativeAudioDriver driver;
    driver.stream_request_count = 8 * kTracks;
    driver.stream_requests.reset(new StreamRequest[size_t(driver.stream_request_count)]);
    // Threads the array into a singly linked free list by pushing each request at the head. With 8
    // * 32 = 256 requests the head ends at element 255 and the chain runs down to element 0. The
    // driver owns the array, so the links stay valid as long as it lives.
    for (int32_t i = 0; i < driver.stream_request_count; ++i) {
        driver.stream_requests[size_t(i)].next = driver.request_pool;
        driver.request_pool = &driver.stream_requests[size_t(i)];
    }
    driver.BeginStandby();
    std::vector<float> block(kBlock);
    // A sawtooth of 200 samples between -100/128 = -0.78 and 99/128 = 0.77, which stays inside
    // full scale.
    for (int32_t i = 0; i < kBlock; ++i)
        block[size_t(i)] = float(i % 200 - 100) / 128.0f;
    double block_seconds = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RecordFile> files(kTracks);
        std::vector<EngineAudioFile*> open(kTracks);
        std::vector<std::unique_ptr<RecordWriter>> writers;
        int counter = 0;
        for (int t = 0; t < kTracks; ++t) {
            RecordFileCreate(Folder(), "Rec", &counter, kFrames, 1, 24, 0, kRate, &files[size_t(t)]);
            // Moves the number on, so the next track's name search starts past this one.
            ++counter;
            EngineAudioFileOpen(files[size_t(t)].spec, &open[size_t(t)]);
            EngineAudioFileStartRecording(open[size_t(t)]);
            writers.push_back(std::make_unique<RecordWriter>(driver, false, 1, kWindow));
            writers.back()->Attach({nullptr, 0, kFrames, open[size_t(t)], 0});
        }
        state.ResumeTiming();
        for (int64_t at = 0; at < kFrames; at += kBlock) {
            // The card's clock: each block waits for the writes before it.
            for (auto& w : writers)
                while (w->busy())
                    platform::SleepMicroseconds(50);
            // The clock starts after the waiting loop, so block_seconds holds just the Write calls
            // of all 32 tracks. The waits still count in the benchmark's own time and so in bytes
            // per second.
            const auto t0 = std::chrono::steady_clock::now();
            for (auto& w : writers)
                w->Side(0)->Write(block.data(), nullptr, kBlock, at);
            block_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++blocks;
        }
        // Kept inside the timed part, so the throughput also pays for finishing the writes.
        RecordFlush(driver, true);
        state.PauseTiming();
        // Writers are destroyed before the files are closed, because each was attached to one of
        // the pointers in `open`.
        writers.clear();
        for (int t = 0; t < kTracks; ++t) {
            EngineAudioFileEndRecording(open[size_t(t)]);
            EngineAudioFileClose(open[size_t(t)]);
            std::remove(files[size_t(t)].spec.path().c_str());
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTracks * kFrames * 3);
    // A block lasts 1024 / 48000 s = 21.3 ms. If the 32 writes take 0.213 ms on average, the share
    // is 0.01. With no blocks the result is 0 instead of a division by zero.
    state.counters["block share of deadline"] =
        blocks ? block_seconds / blocks / (double(kBlock) / kRate) : 0;
    EngineWorkersStop();
}
// Real time matters here: the loop sleeps while it waits, and a rate based on CPU time would leave
// those waits out.
BENCHMARK(BM_Record32MonoTracks24Bit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same bytes written one file after another with plain writes (no flush, as the writers).
void BM_PlainSequentialWriteOfTheSameBytes(benchmark::State& state) {
    // One window of 24-bit mono: 8,192 * 3 = 24,576 bytes.
    std::vector<uint8_t> chunk(size_t(kWindow) * 3, 0x5A);
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            const std::string path = Folder() + "plain-" + std::to_string(t) + ".raw";
            const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            for (int64_t at = 0; at < kFrames; at += kWindow)
                benchmark::DoNotOptimize(::write(fd, chunk.data(), chunk.size()));
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTracks * kFrames * 3);
}
BENCHMARK(BM_PlainSequentialWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
