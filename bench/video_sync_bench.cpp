// The video window against the 30 ms update cycle: one VideoSync per message while the song plays
// (the rate nudge) on a scripted movie; a seek on a real 10-second movie through the movie player
// (flushing, accurate, waited for until the frame is there), beside gst-launch-1.0 on the same file:
// gst-launch-1.0 cannot seek, so its figure is a whole run up to the first decoded frame.
#include "editors/movie.h"
#include "editors/video_window.h"
#include "midiengine/engine_clock.h"
#include "platform/core/clock.h"
#include "platform/media/media_graph.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"

#include <benchmark/benchmark.h>

#include "editor_shell.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace mizar;
namespace media = mizar::platform::media;

namespace {

media::ScriptedMedia g_media;
int64_t g_clock = 0;

void BM_VideoSyncPerMessage(benchmark::State& state) {
    static bool ready = false;
    if (!ready) {
        benchsupport::StartBenchShell("bench_video_sync", [] { editors::InstallVideoWindow(); });
        g_media.clock = [] { return g_clock; };
        g_media.movies["/movies/clip.avi"] = media::ScriptedMovie{600000, 320, 240, false, true, true};
        editors::MovieHooksOf().make_graph = [] { return media::CreateScriptedGraph(&g_media); };
        ready = true;
    }
    std::string path = "/movies/clip.avi";
    editors::VideoWindowState st;
    editors::MovieOpen(&path, false, &st.player);
    song::CurrentSong()->data()[midi::songhdr::kPlaying] = 1;
    editors::MoviePlay(st.player);
    editors::MovieSetPosition(st.player, 150);
    st.start = 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        g_clock += 30;
        editors::VideoHandleMessage(&st, 1027, 0);
        g_media.calls = {};
    }
    benchsupport::ReportAgainstCycle(state, start, "us_per_message");
    song::CurrentSong()->data()[midi::songhdr::kPlaying] = 0;
    editors::MovieRelease(&st.player);
}
BENCHMARK(BM_VideoSyncPerMessage);

const std::string& RealMovie() {
    static const std::string path = [] {
        const std::string out = std::filesystem::temp_directory_path().string() + "/mizar-bench-movie-" +
                                std::to_string(getpid()) + ".avi";
        const auto r = test::RunChild({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=250", "!",
                                       "video/x-raw,width=320,height=240,framerate=25/1", "!", "jpegenc", "!",
                                       "avimux", "!", "filesink", "location=" + out});
        std::atexit([] { std::filesystem::remove(RealMovie()); });
        return r.status == 0 ? out : std::string();
    }();
    return path;
}

void BM_MovieSeekGstreamer(benchmark::State& state) {
    if (RealMovie().empty() || !media::GstreamerAvailable()) {
        state.SkipWithError("GStreamer or gst-launch-1.0 is missing");
        return;
    }
    editors::MovieHooksOf().make_graph = nullptr;
    std::string path = RealMovie();
    editors::MoviePlayer* p = nullptr;
    if (editors::MovieOpen(&path, false, &p) != 0) {
        state.SkipWithError("the movie did not open");
        return;
    }
    int32_t target = 0;
    for (auto _ : state) {
        target = (target + 3700) % 9000;
        editors::MovieSetPosition(p, target);
    }
    editors::MovieRelease(&p);
    editors::MovieShutdown();
}
BENCHMARK(BM_MovieSeekGstreamer)->Unit(benchmark::kMillisecond)->UseRealTime();

// gst-launch-1.0 on the same file: a whole process up to the first decoded frame.
void BM_GstLaunchSeek(benchmark::State& state) {
    if (RealMovie().empty()) {
        state.SkipWithError("gst-launch-1.0 is missing");
        return;
    }
    for (auto _ : state) {
        const auto r =
            test::RunChild({"gst-launch-1.0", "-q", "filesrc", "location=" + RealMovie(), "!", "avidemux",
                            "!", "jpegdec", "!", "videoconvert", "!", "fakesink", "num-buffers=1"});
        benchmark::DoNotOptimize(r.status);
    }
}
BENCHMARK(BM_GstLaunchSeek)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
