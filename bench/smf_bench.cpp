// Standard MIDI File import and export of a 1,000,000-event file of 2,000 tracks, in events per
// second and peak memory, beside mido (python3) and midicsv reading the same file in the same
// run. The last benchmark prints our parse and import against midicsv as ratios (its time over
// ours: above 1 means ours is faster), each the median of alternating runs.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_file.h"
#include "midifunctions/smf_import.h"
#include "song/model_state.h"

namespace mf = mizar::midifunctions;

namespace {

// Builds one large MIDI file in memory and times parsing, importing and exporting it, then has two
// outside programs read the same bytes. BigFile makes the bytes once and the in-process benchmarks
// share them, while BenchFile pairs bytes with a path on disk, which the child processes need. An
// import fills the global song model, so FreshModel has to clear it between runs. Children are
// forked and waited for, and their times enter through manual timing. BM_RatiosToMidicsv joins the
// separate timing helpers through Median.
constexpr int kEvents = 1000000;
constexpr int kTracks = 2000;

// Note pairs over every track, 60 ticks apart at 480 per quarter, channels in turn.
const std::vector<uint8_t>& BigFile() {
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f = mf::SmfHeader(1, kTracks, 480);
        // 1,000,000 / 2,000 gives 500 events a track, so the loop below writes 250 pairs, 30,000
        // ticks in length. Both divisions must come out whole, because the rates are computed from
        // kEvents and not from a count of what was written.
        int per_track = kEvents / kTracks;
        for (int k = 0; k < kTracks; ++k) {
            mf::SmfTrackWriter w;
            uint8_t ch = uint8_t(k % 16);
            for (int i = 0; i < per_track / 2; ++i) {
                w.Channel(60, uint8_t(0x90 | ch), uint8_t(36 + i % 60), 100);
                // A note-on with velocity 0 is a note-off in MIDI, so one status byte serves the
                // whole track.
                w.Channel(60, uint8_t(0x90 | ch), uint8_t(36 + i % 60), 0);
            }
            std::vector<uint8_t> chunk = w.Finish();
            f.insert(f.end(), chunk.begin(), chunk.end());
        }
        return f;
    }();
    return file;
}

// Peak resident memory since the last reset, in MB (the kernel's high-water mark).
void ResetPeak() {
    // Writing 5 makes Linux set the mark back to the current resident size, not to zero, so memory
    // still held counts in the next peak.
    std::ofstream("/proc/self/clear_refs") << "5";
}
// The value is in kB: for "VmHWM:   204800 kB", substr(6) drops the label, stod skips the blanks
// and stops before the unit, and the result is 200. Gives 0 when no such line is found.
double PeakMb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void FreshModel() {
    mizar::song::ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    mizar::app::AlertTestAnswers({}); // the track-limit notices answer themselves
}

void BM_SmfParse(benchmark::State& state) {
    // Fetched before ResetPeak, so the temporary buffers of the first construction do not set the
    // peak. The finished bytes stay resident and are part of it.
    const std::vector<uint8_t>& f = BigFile();
    ResetPeak();
    for (auto _ : state) {
        mf::SmfFile file;
        benchmark::DoNotOptimize(mf::SmfParse(f.data(), f.size(), file));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_SmfParse)->Unit(benchmark::kMillisecond);

void BM_SmfImport(benchmark::State& state) {
    const std::vector<uint8_t>& f = BigFile();
    ResetPeak();
    for (auto _ : state) {
        // The reset is timed together with the import here, whereas ImportSeconds keeps it outside
        // its clock, so the two figures cover different work.
        FreshModel();
        mizar::song::SongArena* song = nullptr;
        if (mf::ImportSongFile(&song, f.data(), f.size(), 1) != 0) state.SkipWithError("import failed");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["peak_MB"] = PeakMb();
    FreshModel();
}
BENCHMARK(BM_SmfImport)->Unit(benchmark::kMillisecond);

void BM_SmfExport(benchmark::State& state) {
    const std::vector<uint8_t>& f = BigFile();
    FreshModel();
    mizar::song::SongArena* song = nullptr;
    // The export works from the song model and not from the MIDI bytes, so one untimed import
    // fills the model for all iterations.
    if (mf::ImportSongFile(&song, f.data(), f.size(), 1) != 0) {
        state.SkipWithError("import failed");
        return;
    }
    // Placed after the import, whose own peak would otherwise hide that of the export.
    ResetPeak();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        if (mf::SmfBuildFile(-1, out) != 0) state.SkipWithError("export failed");
        bytes = out.size();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["peak_MB"] = PeakMb();
    state.counters["file_MB"] = double(bytes) / 1e6;
    FreshModel();
}
BENCHMARK(BM_SmfExport)->Unit(benchmark::kMillisecond);

// mido reading the same file: the child times its own read and reports its peak memory.
void BM_MidoRead(benchmark::State& state) {
    const std::vector<uint8_t>& f = BigFile();
    char path[] = "/tmp/mizar-smf-bench-XXXXXX";
    // mkstemp replaces the X's in the array itself, so path must be writable and names the real
    // file from here on.
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, f.data(), f.size()) != ssize_t(f.size())) {
        state.SkipWithError("temporary file");
        return;
    }
    close(fd);
    const char* script =
        "import sys, time, resource, mido\n"
        "t = time.perf_counter(); m = mido.MidiFile(sys.argv[1]); t = time.perf_counter() - t\n"
        "print(t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)\n";
    // execlp runs a name with a slash as it stands and looks up a bare one in PATH.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    double peak = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execlp(python, python, "-c", script, path, static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and the stdio buffers
            // inherited from the parent, and the nonzero status makes the parent report an error.
            _exit(127);
        }
        // The parent's write end must be closed before the read: while it is open, a child that
        // dies without printing gives no end of file and the read would wait forever.
        close(fds[1]);
        char buf[256] = {};
        // One byte is held back so that the zero-filled buffer stays terminated for sscanf.
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        double seconds = 0;
        if (n <= 0 || std::sscanf(buf, "%lf %lf", &seconds, &peak) != 2 || status != 0) {
            state.SkipWithError("mido did not run (python3-mido is installed by scripts/setup)");
            break;
        }
        // The time is the child's own, so starting Python and importing mido are not counted.
        state.SetIterationTime(seconds);
    }
    unlink(path);
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_MidoRead)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Writes a file once for the outside readers.
std::string WriteTemp(const std::vector<uint8_t>& f) {
    char name[] = "/tmp/mizar-smf-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return std::string();
    // An empty vector succeeds too, since 0 bytes written equals its size; MidoFile uses this to
    // get an empty file for mido to write over.
    bool ok = write(fd, f.data(), f.size()) == ssize_t(f.size());
    close(fd);
    return ok ? std::string(name) : std::string();
}

// One input in both forms: bytes for our code, path for the child processes. An empty path means
// the temporary file could not be written, and empty bytes that mido did not produce its file;
// users check for these before timing.
struct BenchFile {
    std::vector<uint8_t> bytes;
    std::string path;
};

const BenchFile& OurFile() {
    static BenchFile f{BigFile(), WriteTemp(BigFile())};
    return f;
}

// The same count of events written by mido: 100 tracks of 10,000 events, no running status,
// a name and a closing controller on each track.
const BenchFile& MidoFile() {
    static BenchFile f = [] {
        BenchFile b;
        b.path = WriteTemp({});
        // 4,999 pairs make 9,998 events, and the name and the controller bring a track to 10,000,
        // so 100 tracks match kEvents.
        const char* script =
            "import sys, mido\n"
            "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
            "for k in range(100):\n"
            "    t = mido.MidiTrack(); f.tracks.append(t); ch = k % 16\n"
            "    t.append(mido.MetaMessage('track_name', name='Track %d' % k, time=0))\n"
            "    for i in range(4999):\n"
            "        p = 36 + i % 60\n"
            "        t.append(mido.Message('note_on', channel=ch, note=p, velocity=100, time=60))\n"
            "        t.append(mido.Message('note_off', channel=ch, note=p, velocity=0, time=60))\n"
            "    t.append(mido.Message('control_change', channel=ch, control=7, value=100))\n"
            "f.save(sys.argv[1])\n";
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        pid_t pid = fork();
        if (pid == 0) {
            execlp(python, python, "-c", script, b.path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The bytes are read back only after exit status 0; otherwise they stay empty, which
        // BM_RatiosToMidicsv tests for.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::ifstream in(b.path, std::ios::binary);
            b.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return b;
    }();
    return f;
}

// midicsv over a file, its output thrown away: seconds of wall time, or -1 when it did not run.
double MidicsvSeconds(const BenchFile& f) {
    if (f.path.empty()) return -1;
    // midicsv reports no time of its own, so the clock also covers fork, exec and process start.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execlp("midicsv", "midicsv", f.path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

double ParseSeconds(const BenchFile& f) {
    auto t0 = std::chrono::steady_clock::now();
    mf::SmfFile file;
    benchmark::DoNotOptimize(mf::SmfParse(f.bytes.data(), f.bytes.size(), file));
    // The clock is read before file is destroyed, so freeing the parsed data is not counted here,
    // though it is in BM_SmfParse.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double ImportSeconds(const BenchFile& f) {
    FreshModel();
    auto t0 = std::chrono::steady_clock::now();
    mizar::song::SongArena* song = nullptr;
    int r = mf::ImportSongFile(&song, f.bytes.data(), f.bytes.size(), 1);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Runs after the time is taken, so that the next measurement does not start with this song in
    // the model.
    FreshModel();
    return r == 0 ? s : -1;
}

// Sorts its own copy, so the caller's vector keeps its order. Five values give index 2, an even
// count gives the upper of the two middle ones, and an empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_MidicsvRead(benchmark::State& state) {
    for (auto _ : state) {
        // The first call also writes the temporary file, which manual timing keeps out of the
        // figure.
        double s = MidicsvSeconds(OurFile());
        if (s < 0) {
            state.SkipWithError("midicsv did not run (installed by scripts/setup)");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_MidicsvRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Our parse and import against midicsv, alternating, so a change in the machine's load falls on
// both sides: argument 0 is our own writer's file of 2,000 tracks, 1 mido's of 100 tracks.
void BM_RatiosToMidicsv(benchmark::State& state) {
    const BenchFile& f = state.range(0) == 0 ? OurFile() : MidoFile();
    if (f.bytes.empty()) {
        state.SkipWithError("the file was not written (python3-mido is installed by scripts/setup)");
        return;
    }
    std::vector<double> peer, parse, import;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            peer.push_back(MidicsvSeconds(f));
            parse.push_back(ParseSeconds(f));
            import.push_back(ImportSeconds(f));
        }
    }
    double p = Median(peer);
    // Failed runs are stored as -1 and sort to the front, so three or more failures out of five
    // make the median -1 and end the benchmark here, before the divisions below.
    if (p <= 0 || Median(import) <= 0) {
        state.SkipWithError("midicsv or the import failed");
        return;
    }
    // For example, 300 ms for midicsv against 60 ms for our parse gives 5.
    state.counters["parse_vs_midicsv"] = p / Median(parse);
    state.counters["import_vs_midicsv"] = p / Median(import);
    state.counters["midicsv_ms"] = p * 1000;
    state.counters["parse_ms"] = Median(parse) * 1000;
    state.counters["import_ms"] = Median(import) * 1000;
}
// One iteration is enough, since each does five alternating rounds itself.
BENCHMARK(BM_RatiosToMidicsv)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
