// The movie player on GStreamer with a real movie: a 10-second 320 x 240 AVI that
// gst-launch-1.0 makes. The start-delay test waits on real time, so its suite runs alone.
#include <gtest/gtest.h>

#include "editors/movie.h"
#include "platform/core/clock.h"
#include "platform/media/media_graph.h"
#include "testsupport/testsupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

using namespace mizar;
using namespace mizar::editors;
namespace fs = std::filesystem;

namespace {

// Made once for the test program: 250 frames at 25 fps, JPEG pictures in an AVI.
const std::string& TestMovie() {
    // A static's initializer runs once, on the first call. The temporary directory is static as
    // well, so the clip stays on disk for the later tests. On failure the path is empty.
    static const std::string path = [] {
        static test::TempDir dir;
        const std::string out = dir.file("clip.avi");
        const auto r = test::RunChild({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=250", "!",
                                       "video/x-raw,width=320,height=240,framerate=25/1", "!", "jpegenc", "!",
                                       "avimux", "!", "filesink", "location=" + out});
        return r.status == 0 && fs::exists(out) ? out : std::string();
    }();
    return path;
}

// Skips its tests where the movie can't be made or played, and starts each one with fresh hooks
// and no song document.
class MoviePlayerReal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!media_ok()) GTEST_SKIP() << "GStreamer or gst-launch-1.0 is not installed";
        MovieHooksOf() = MovieHooks{};
        MovieHooksOf().document_file = [] { return document; };
        document.clear();
    }
    void TearDown() override {
        // The player's worker may still call a hook such as trace, so it is stopped before the
        // hooks are replaced.
        MovieShutdown();
        MovieHooksOf() = MovieHooks{};
    }
    // The library is checked first; without it, no attempt is made to build the clip.
    static bool media_ok() { return platform::media::GstreamerAvailable() && !TestMovie().empty(); }
    // Static so that the document hook, a lambda without captures, can read what a test sets.
    static inline std::string document;
    test::TempDir dir_;
};

// 250 frames at 25 per second make the 10,000 ms expected here.
TEST_F(MoviePlayerReal, OpensWithItsDurationAndSizeAndSeeks) {
    std::string path = TestMovie();
    MoviePlayer* p = nullptr;
    // The path is passed by address because opening may replace it with the place where the file
    // was found. 0 means success.
    ASSERT_EQ(MovieOpen(&path, false, &p), 0);
    ASSERT_NE(p, nullptr);
    int32_t ms = 0, w = 0, h = 0;
    EXPECT_EQ(MovieDuration(p, &ms), 0);
    EXPECT_EQ(ms, 10000);
    EXPECT_EQ(MovieVideoSize(p, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    double rate = 0;
    MovieGetRate(p, &rate);
    EXPECT_DOUBLE_EQ(rate, kMovieStartRate);
    EXPECT_EQ(MovieSetPosition(p, 4000), 0);
    EXPECT_EQ(MovieGetPosition(p, &ms), 0);
    EXPECT_EQ(ms, 4000) << "paused: the position asked for";
    EXPECT_EQ(MovieSetRate(p, 1.0), 0);
    // Release takes the address of the pointer and sets it to null, so the caller is not left with
    // a dead player.
    EXPECT_EQ(MovieRelease(&p), 0);
    EXPECT_EQ(p, nullptr);
}

TEST_F(MoviePlayerReal, AFileMovedBesideTheSongReopensAndBadFilesAnswerTheirCodes) {
    const std::string songs = dir_.file("songs/");
    fs::create_directories(songs);
    fs::copy_file(TestMovie(), songs + "clip.avi");
    document = songs + "Song.MZG";
    // This folder is never created. The file name alone is looked for beside the song document,
    // and the path is changed to the copy found there.
    std::string path = dir_.file("gone/clip.avi");
    MoviePlayer* p = nullptr;
    EXPECT_EQ(MovieOpen(&path, false, &p), 0);
    EXPECT_EQ(path, songs + "clip.avi");
    MovieRelease(&p);
    document.clear();
    path = dir_.file("gone/clip.avi");
    // With no song document there is no second place to look, so the missing file is reported and
    // no player is handed out.
    EXPECT_EQ(MovieOpen(&path, false, &p), kMovieNotFound);
    EXPECT_EQ(p, nullptr);
    // Random bytes, and a movie cut off after its first bytes: no movie, never a crash.
    std::mt19937 rng(91);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = char(rng());
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // opened as a movie.
    std::ofstream(dir_.file("noise.avi"), std::ios::binary) << noise;
    std::ifstream in(TestMovie(), std::ios::binary);
    std::string head(300, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(dir_.file("cut.avi"), std::ios::binary) << head;
    for (const char* name : {"noise.avi", "cut.avi"}) {
        path = dir_.file(name);
        EXPECT_EQ(MovieOpen(&path, false, &p), kMovieFailed) << name;
        MovieRelease(&p);
    }
}

// Real time: the start delay runs on the worker's clock.
TEST_F(MoviePlayerReal, OnTimeADelayCountsUpAndTheMoviePlaysWhenItRunsOut) {
    std::string path = TestMovie();
    MoviePlayer* p = nullptr;
    ASSERT_EQ(MovieOpen(&path, false, &p), 0);
    // The trace hook may run on the worker while this thread reads the value, hence the atomic. It
    // is static because the lambda captures nothing.
    static std::atomic<uint32_t> ran_at{0};
    ran_at = 0;
    MovieHooksOf().trace = [](const std::string& t) {
        if (t.rfind("Delay:", 0) == 0 && ran_at == 0) ran_at = platform::TickCount();
    };
    ASSERT_EQ(MoviePlay(p), 0);
    // Cleared again after the play call, so that just a message about the delay asked for below is
    // timed.
    ran_at = 0;
    const uint32_t asked = platform::TickCount();
    // A negative position means a start delay: the movie waits 1,500 ms before its beginning.
    ASSERT_EQ(MovieSetPosition(p, -1500), 0);
    int32_t at = 0;
    MovieGetPosition(p, &at);
    EXPECT_NEAR(at, -1500, 50);
    platform::SleepMilliseconds(500);
    MovieGetPosition(p, &at);
    EXPECT_NEAR(at, -1000, 60) << "counts up from -1,500";
    // Waits up to 200 x 10 ms = 2 seconds, which leaves room beyond the 1,000 ms still to go.
    for (int i = 0; i < 200 && ran_at == 0; ++i)
        platform::SleepMilliseconds(10);
    ASSERT_NE(ran_at.load(), 0u) << "the worker ran the movie";
    EXPECT_NEAR(double(ran_at - asked), 1500.0, 50.0);
    platform::SleepMilliseconds(300);
    MovieGetPosition(p, &at);
    // About 300 ms after the start the position must have moved past 0 without having jumped
    // ahead.
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 1000);
    MovieRelease(&p);
}

// A release while a delayed start waits, then the shutdown: the worker never touches the
// released player and ends when told (no wait on a time-out).
TEST_F(MoviePlayerReal, ReleaseDuringADelayedStartThenShutdown) {
    // The delays are 200, 300 and 400 ms, and each player is released while its delay is still
    // running.
    for (int round = 0; round < 3; ++round) {
        std::string path = TestMovie();
        MoviePlayer* p = nullptr;
        ASSERT_EQ(MovieOpen(&path, false, &p), 0);
        MoviePlay(p);
        MovieSetPosition(p, -200 - 100 * round);
        MovieRelease(&p);
    }
    // The worker is shared and outlives the players; it is the shutdown that ends it.
    EXPECT_TRUE(MovieWorkerRunning());
    const uint32_t before = platform::TickCount();
    MovieShutdown();
    EXPECT_FALSE(MovieWorkerRunning());
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_LT(platform::TickCount() - before, 400u);
}

} // namespace
