// The control-surface preferences file of 8 devices and 8,000 assignments written and read, in
// MB/s, against copying a file of the same size; the import feed of a Standard MIDI File in MB/s
// against midicsv reading the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "platform/core/byteorder.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::hardware::surface;
using mizar::app::Handle;
constexpr int kDevices = 8, kAssignments = 8000;

// The home member is constructed before the constructor's body and destroyed after the
// destructor's, so the surface layer starts up and is reset while it exists.
struct Bench {
    mizar::test::ScopedHome home;
    Bench() {
        // Every alert is answered with its default button, so no benchmark stops to wait for a
        // user.
        mizar::app::SetAlertPresenter([](const mizar::app::ParsedAlert& a) { return a.default_button; });
        SetSurfaceProgramFolder(SURFACE_BENCH_ROOT);
        InitSurfaceSubsystem();
        LoadSurfacePreferences();
    }
    ~Bench() {
        ClearAssignments();
        ResetSurfaceLayerForTest();
    }
};
Bench& B() {
    static Bench b;
    return b;
}

// Starts from empty tables because the benchmarks share one layer and the library may call a
// benchmark function several times. Without the clearing, records would pile up and the count
// checked after reading would be wrong.
void fill_tables() {
    ClearAssignments();
    while (SurfaceDeviceListHead())
        DeleteSurfaceDevice(SurfaceDeviceListHead());
    std::vector<Handle> devices;
    for (int i = 0; i < kDevices; ++i) {
        Handle d = AddSurfaceDeviceOfModel(0x23, 0);
        if (!d) continue;
        devices.push_back(d);
        SelectSurfaceDevice(d);
        // The call names no device and works on the one selected just above. Each device gets four
        // 16-byte items holding "P0" to "P3".
        for (int k = 0; k < 4; ++k)
            if (uint8_t* p = SetSurfaceElementDataSize(k, 16))
                std::snprintf(reinterpret_cast<char*>(p), 16, "P%d", k);
    }
    for (int i = 0; i < kAssignments; ++i) {
        uint8_t head[kAssignmentHeadBytes] = {};
        SetAsgClass(head, kClassTrack);
        SetAsgObject(head, int16_t(i % 64));
        // Assignments are dealt to the devices in turn: with eight devices, record 10 goes to the
        // one at index 2. If no device could be added, the id is 0, which also avoids a remainder
        // by zero.
        SetAsgDevice(head, devices.empty() ? 0 : SurfaceIdOf(devices[size_t(i) % devices.size()]));
        Handle r = NewAssignment(head);
        // Record 300 gets status 0xBC and controller 18. There are 2,048 such pairs, so among
        // 8,000 records they repeat.
        const uint8_t message[] = {uint8_t(0xB0 | (i & 15)), uint8_t((i >> 4) & 0x7F), 0xF5};
        SetAssignmentItem(r, kItemMessage, message, 3);
        const std::string name = "Fader " + std::to_string(i);
        SetAssignmentItem(r, kItemName, reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
        InsertAssignment(r, -1, false);
    }
    RebuildAssignmentIndexes(1);
    SurfaceGlobalPrefs()[gprefs::kSaveLevel] = 4;
}

// A file that can't be measured counts as 0 bytes, so the rate drops to zero and no exception is
// thrown.
int64_t file_size(const std::string& path) {
    std::error_code e;
    const auto n = std::filesystem::file_size(path, e);
    return e ? 0 : int64_t(n);
}

void BM_PrefsWrite(benchmark::State& state) {
    B();
    fill_tables();
    for (auto _ : state)
        WriteSurfacePreferences();
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(SurfacePrefsSpec().path()));
}
BENCHMARK(BM_PrefsWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrefsRead(benchmark::State& state) {
    B();
    fill_tables();
    WriteSurfacePreferences();
    for (auto _ : state) {
        // The tables are emptied off the clock, so each pass times the read alone and loads into
        // empty lists.
        state.PauseTiming();
        ClearAssignments();
        while (SurfaceDeviceListHead())
            DeleteSurfaceDevice(SurfaceDeviceListHead());
        state.ResumeTiming();
        ReadSurfacePreferences();
    }
    // Since every pass starts empty, the count after the loop is that of the last load alone.
    if (AssignmentListCount() != kAssignments) state.SkipWithError("the file did not load whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(SurfacePrefsSpec().path()));
}
BENCHMARK(BM_PrefsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a file of the same size read and written through stdio, then renamed.
void BM_CopyFileOfTheSameSize(benchmark::State& state) {
    B();
    fill_tables();
    WriteSurfacePreferences();
    const std::string from = SurfacePrefsSpec().path(), to = from + ".copy", tmp = to + ".new";
    // The buffer takes its size from the preferences file, which therefore has to be written
    // first.
    std::vector<char> buffer(size_t(file_size(from)));
    for (auto _ : state) {
        std::FILE* in = std::fopen(from.c_str(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        std::fclose(in);
        std::FILE* out = std::fopen(tmp.c_str(), "wb");
        std::fwrite(buffer.data(), 1, n, out);
        std::fclose(out);
        // The rename replaces the copy left by the pass before, so only one file is left to remove
        // at the end.
        std::rename(tmp.c_str(), to.c_str());
    }
    std::remove(to.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_CopyFileOfTheSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// A track of notes with running status, controllers, meta events and SysEx dumps (about 1 MB).
std::string& track() {
    // Every ten events add 46 bytes: a SysEx of 13, a text event of 8 and eight notes of 25
    // together, the first of them with the status byte. With the four closing bytes the track has
    // 184,004.
    static std::string t = [] {
        std::string s;
        for (int i = 0; i < 40000; ++i) {
            s += char(0x05);
            if (i % 10 == 0) {
                s += "\xF0\x0A";
                // The length is given because the data begins with a zero byte, where a plain C
                // string would end.
                s += std::string("\x00\x20\x33\x01\x02\x03\x04\x05\x06\xF7", 10);
            } else if (i % 10 == 5) {
                s += "\xFF\x01\x04text";
            } else {
                if (i % 10 == 1) s += char(0x90);
                s += char(40 + i % 40);
                s += char(i % 2 ? 0 : 100);
            }
        }
        // A zero delta time and the end-of-track meta event, which a Standard MIDI File track must
        // close with.
        s += std::string("\x00\xFF\x2F\x00", 4);
        return s;
    }();
    return t;
}
std::string smf_path() {
    static std::string p = [] {
        std::string f;
        // The 14-byte header chunk: a length of 6, format 0, one track and 480 ticks per quarter
        // note (0x01E0).
        f.append("MThd\0\0\0\6\0\0\0\1\1\xE0", 14);
        f.append("MTrk", 4);
        const uint32_t n = uint32_t(track().size());
        // Chunk lengths are stored high byte first: 184,004 becomes 00 02 CE C4.
        for (int i = 3; i >= 0; --i)
            f += char(n >> (8 * i));
        f += track();
        const std::string path = B().home.path() + "bench.mid";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before another program can open the path.
        std::ofstream(path, std::ios::binary) << f;
        return path;
    }();
    return p;
}

void BM_ImportFeed(benchmark::State& state) {
    B();
    // Leaves exactly one newly added device, whatever the benchmarks before this one set up.
    while (SurfaceDeviceListHead())
        DeleteSurfaceDevice(SurfaceDeviceListHead());
    AddSurfaceDeviceOfModel(0x23, 0);
    const std::string& t = track();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FeedSurfaceTrack(reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ImportFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MidicsvReadsTheSameFile(benchmark::State& state) {
    B();
    const std::string path = smf_path(), out = path + ".csv";
    // The time includes starting the program and writing its CSV file.
    for (auto _ : state)
        if (mizar::test::RunChild({"midicsv", path, out}).status != 0) state.SkipWithError("midicsv failed");
    std::remove(out.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
}
BENCHMARK(BM_MidicsvReadsTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
