// The arrange's paste of a MIDI file from the clipboard: a 1,000,000-event file of 16 tracks read
// through the MIDI file reader into a song of its own and pasted into the arrange's folder, in
// events per second, beside midicsv reading the same file (wall time of one run, in the same
// process's run so the machine's load falls on both).
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/midi_clipboard.h"
#include "midifunctions/smf_file.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace mizar;
namespace mf = mizar::midifunctions;

namespace {

constexpr int kEvents = 1000000, kTracks = 16;

const std::vector<uint8_t>& BigFile() {
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f = mf::SmfHeader(1, kTracks, 480);
        for (int k = 0; k < kTracks; ++k) {
            mf::SmfTrackWriter w;
            for (int i = 0; i < kEvents / kTracks / 2; ++i) {
                w.Channel(60, uint8_t(0x90 | k), uint8_t(36 + i % 60), 100);
                w.Channel(60, uint8_t(0x90 | k), uint8_t(36 + i % 60), 0);
            }
            std::vector<uint8_t> chunk = w.Finish();
            f.insert(f.end(), chunk.begin(), chunk.end());
        }
        return f;
    }();
    return file;
}

uint8_t* g_arrange = nullptr;

uint8_t* Arrange() {
    if (g_arrange) return g_arrange;
    benchsupport::StartBenchShell("bench_midi_clipboard", [] {
        app::AlertTestAnswers({});
        editors::InstallArrangeWindow();
    });
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->content && editors::IsArrangeContent(static_cast<uint8_t*>(r->content)))
            g_arrange = static_cast<uint8_t*>(r->content);
    return g_arrange;
}

void BM_ReadMidiClipboard(benchmark::State& state) {
    uint8_t* c = Arrange();
    if (!c) {
        state.SkipWithError("no arrange window");
        return;
    }
    const std::vector<uint8_t>& file = BigFile();
    const int32_t folder = editors::ArrangeFolder(c);
    for (auto _ : state) {
        if (editors::ReadMidiClipboard(c, file.data(), file.size()) != 0) {
            state.SkipWithError("the paste failed");
            return;
        }
        state.PauseTiming();
        // The pasted sequences go again, so every paste lands in the same song.
        view::ResetUndo();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        song::DeleteUnlaunchedSequences(folder, false, true, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadMidiClipboard)->Iterations(3)->Unit(benchmark::kMillisecond);

// midicsv over the same file, its output thrown away.
void BM_MidicsvReadsTheSameFile(benchmark::State& state) {
    char name[] = "/tmp/mizar-clip-bench-XXXXXX";
    const int fd = mkstemp(name);
    const std::vector<uint8_t>& file = BigFile();
    const bool written = fd >= 0 && write(fd, file.data(), file.size()) == ssize_t(file.size());
    if (fd >= 0) close(fd);
    for (auto _ : state) {
        if (!written) break;
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execlp("midicsv", "midicsv", name, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("midicsv did not run (installed by scripts/setup)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    unlink(name);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
}
BENCHMARK(BM_MidicsvReadsTheSameFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
