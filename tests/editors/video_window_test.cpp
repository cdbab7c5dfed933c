// The video window and the movie player on a scripted media graph and a test clock: opening a
// movie (the file dialog, the song folder's file, errors), following the transport, seeking and
// nudging the rate to keep the picture at the song's time, the settings record.
#include "arrange_fixture.h"

#include "app/platform/deferred_calls.h"
#include "editors/movie.h"
#include "editors/video_window.h"
#include "midiengine/engine_clock.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/message_box.h"
#include "platform/media/media_graph.h"
#include "song/arena.h"
#include "viewengine/editor_windows.h"
#include "viewengine/position_fields.h"

#include <cstring>
#include <filesystem>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace media = mizar::platform::media;

namespace {

// Runs the video window and the movie player against a scripted media graph whose clock is g_now,
// so time moves only when a test moves it. Hooks supply the graph, the clock, the document and the
// file dialog's answer; the graph logs its seeks and rates in g_media.calls. A typical test opens
// the window, sets the start that fixes the target, places the movie, clears the log and then
// sends a message or calls VideoSync. Clearing comes after placing, because MovieSetPosition is
// itself a seek. The last two tests use a real movie under a virtual X server instead.
int64_t g_now = 1000;
media::ScriptedMedia g_media;
std::string g_answer;
std::string g_document;

// Installs the scripted media, clock and dialog answer before a test and puts the global hooks and
// values back afterwards, since these outlive the fixture object.
class VideoWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        // The media object is global and the graph hook hands out its address, so movies, logged
        // calls and refusals of an earlier test have to be cleared here.
        g_media = media::ScriptedMedia{};
        g_media.clock = [] { return g_now; };
        g_media.movies["/movies/clip.avi"] = media::ScriptedMovie{60000, 320, 240, false, true, true};
        g_answer = "/movies/clip.avi";
        g_document.clear();
        InstallVideoWindow();
        MovieHooks& h = MovieHooksOf();
        h.make_graph = [] { return media::CreateScriptedGraph(&g_media); };
        h.clock = [] { return uint32_t(g_now); };
        h.document_file = [] { return g_document; };
        h.base_folder = [] { return std::string("/program/"); };
        VideoHooksOf().ask_file = [](const std::string&) { return g_answer; };
        // The sync values are shared state too. A rate countdown left from another test would
        // shift the passes on which the rate is set.
        VideoSyncValues() = VideoSyncState{};
        gui::SetMessageBoxTestAnswer(1);
    }
    void TearDown() override {
        // The window goes first and its messages are pumped while the hooks still stand; only then
        // is the player side shut down and the hooks cleared.
        view::FindOpenWindowOfType(video::kWindowType, -1, view::kFindClose);
        Pump();
        MovieShutdown();
        gui::SetMessageBoxTestAnswer(0);
        MovieHooksOf() = MovieHooks{};
        VideoHooksOf() = VideoHooks{};
        // The playing test lowers this limit, and a failed ASSERT there would leave it lowered for
        // the next test.
        midi::Clock().position_limit.store(midi::kPositionMax);
        ArrangeTest::TearDown();
    }
    // Opens the window as "Video Player..." does; its first update opens the movie.
    VideoWindowState* OpenVideo() {
        EXPECT_EQ(VideoCommand(0), 1);
        // Opening is spread over window messages, updates and deferred calls, so a few rounds of
        // the three are run by hand. The result is null when the window closed itself on the way,
        // as after a cancelled dialog.
        for (int i = 0; i < 4; ++i)
            Pump(), view::DeliverToAllWindows(), app::RunDeferredCall();
        return VideoWindow();
    }
    // The current song's header bytes, which the tests change in place to play, stop or set tempo
    // and frame rate. Fetched on each call, so no pointer is kept across a change of song.
    uint8_t* H() { return song::CurrentSong()->data(); }
    // The movie start that puts the song's position (bar 1) `ms` into the movie (25 fps: 2 units a ms).
    static int32_t StartFor(int32_t ms) { return int32_t(view::PositionToTime(midi::kBar1)) - 2 * ms; }
};

// The units in a second depend on the type: 1920 for type 0, 2000 for type 1, 2400 for types 2 and
// 3, and 2397.6 for types 4 and 5. So 4800 units are 2500 ms at type 0, and a single unit at type
// 4, about 0.4 ms, comes out as 0.
TEST(VideoTime, SmpteUnitsToMilliseconds) {
    struct Case {
        int64_t units;
        int type;
        int32_t ms;
    };
    for (const Case c :
         {Case{23976, 4, 10000}, Case{23976, 5, 10000}, Case{4800, 0, 2500}, Case{2000, 1, 1000},
          Case{2400, 2, 1000}, Case{2400, 3, 1000}, Case{-2000, 1, -1000}, Case{1, 4, 0}})
        EXPECT_EQ(SmpteUnitsToMs(c.units, c.type), c.ms) << c.units << " at type " << c.type;
}

TEST(VideoFiles, SuitableNamesAndRelativePaths) {
    for (const char* name : {"a.MOV", "clip.avi", "X.Mpg", "/p/q.aVi"})
        EXPECT_TRUE(VideoFileSuitable(name)) << name;
    // Only the last extension counts and it needs its dot, so "avi" alone and "clip.avi.txt" are
    // refused, while upper and lower case are the same.
    for (const char* name : {"a.mp4", "avi", "clip.avi.txt", ""})
        EXPECT_FALSE(VideoFileSuitable(name)) << name;
    EXPECT_EQ(MakeRelativePath("/opt/mizar/Movies/a.avi", "/opt/mizar/"), "Movies/a.avi");
    // The two paths share nothing but the root, so both folders of the base are climbed first.
    EXPECT_EQ(MakeRelativePath("/home/u/a.avi", "/opt/mizar/"), "../../home/u/a.avi");
    EXPECT_EQ(MakeRelativePath("Movies/a.avi", "/opt/mizar/"), "Movies/a.avi") << "already relative";
    // Whole folder names are compared, not characters: "mizarx" begins like "mizar" but is another
    // folder, so only /opt is shared and one step up is needed.
    EXPECT_EQ(MakeRelativePath("/opt/mizarx/a.avi", "/opt/mizar/"), "../mizarx/a.avi");
}

TEST_F(VideoWindowTest, OpeningTakesTheChosenFileAndBar1AsTheDefaultStart) {
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->player, nullptr);
    const uint8_t* r = VideoSettingsFind();
    ASSERT_NE(r, nullptr);
    // The record begins with its own size in two bytes.
    EXPECT_EQ(platform::le16(r), video::kRecordBytes);
    EXPECT_EQ(VideoSettingsPath(r), "../movies/clip.avi") << "kept relative to the program's folder";
    EXPECT_EQ(platform::le32s(r + video::kStart), int32_t(view::PositionToTime(midi::kBar1)));
    EXPECT_EQ(st->start, int32_t(view::PositionToTime(midi::kBar1)));
    EXPECT_EQ(MovieTitle(st->player), "clip.avi");
    int32_t duration = 0, w = 0, h = 0;
    EXPECT_EQ(MovieDuration(st->player, &duration), 0);
    EXPECT_EQ(duration, 60000);
    EXPECT_EQ(MovieVideoSize(st->player, &w, &h), 0);
    // Width and height in one comparison: 320 * 1000 + 240.
    EXPECT_EQ(w * 1000 + h, 320240);
    double rate = 0;
    EXPECT_EQ(MovieGetRate(st->player, &rate), 0);
    EXPECT_DOUBLE_EQ(rate, kMovieStartRate);
    // While the window is open, both lookups must give the same record and not a copy.
    EXPECT_EQ(VideoSettingsIfOpen(), VideoSettingsFind());
    // Open Movie Again keeps the file; Video Player... asks again.
    EXPECT_EQ(VideoCommand(2), 1);
    for (int i = 0; i < 4; ++i)
        Pump(), view::DeliverToAllWindows(), app::RunDeferredCall();
    ASSERT_NE(VideoWindow(), nullptr);
    EXPECT_NE(VideoWindow()->player, nullptr);
    EXPECT_EQ(VideoSettingsFind()[video::kFlags] & video::kOpenAgain, video::kOpenAgain);
    // Opening again made a second player instead of reusing the first.
    EXPECT_EQ(MoviePlayersCreated(), 2);
}

TEST_F(VideoWindowTest, ACancelledDialogOrAMovieThatFailsClosesTheWindow) {
    // An empty answer from the file dialog stands for Cancel.
    g_answer.clear();
    EXPECT_EQ(OpenVideo(), nullptr);
    EXPECT_EQ(view::FindOpenWindowOfType(video::kWindowType, -1, 0), nullptr);
    g_answer = "/movies/missing.avi"; // and no document to look beside
    const int boxes = gui::MessageBoxTestCount();
    EXPECT_EQ(OpenVideo(), nullptr);
    EXPECT_EQ(gui::MessageBoxTestCount(), boxes + 1) << "File not found";
    EXPECT_EQ(VideoSettingsPath(VideoSettingsFind()), "") << "the next window asks for a file";
    EXPECT_EQ(view::FindOpenWindowOfType(video::kWindowType, -1, 0), nullptr);
}

// With the transport stopped, message 1025 seeks to the target itself, while 1027 overshoots it by
// half the remaining difference. With the target at 10000 and the movie at 0, half of 10000 is
// added, giving 15000; from there half of -5000 gives 7500, and half of 2500 then gives 11250.
TEST_F(VideoWindowTest, StoppedTheMovieSeeksToTheTargetAndByHalvesOnPositionSets) {
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    st->start = StartFor(10000);
    MovieSetPosition(st->player, 0);
    // Drops the seek that placing the movie has just logged, so that the checks below see the
    // message's own calls.
    g_media.calls = {};
    VideoHandleMessage(st, 1025, 0);
    ASSERT_EQ(g_media.calls.seek_targets, std::vector<int64_t>{10000});
    VideoHandleMessage(st, 1025, 0);
    VideoHandleMessage(st, 1046, 1);
    EXPECT_EQ(g_media.calls.seeks, 1) << "an unchanged target seeks no more";
    MovieSetPosition(st->player, 0);
    g_media.calls = {};
    for (int i = 0; i < 3; ++i)
        VideoHandleMessage(st, 1027, 0);
    EXPECT_EQ(g_media.calls.seek_targets, (std::vector<int64_t>{15000, 7500, 11250}));
    EXPECT_EQ(g_media.calls.rate_values, (std::vector<double>{1.0, 1.0, 1.0}));
}

TEST_F(VideoWindowTest, WhilePlayingSmallDifferencesNudgeTheRateEverySixthPassLargeOnesSeek) {
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    st->start = StartFor(10000);
    // The playing flag is set directly in the header; the message after it makes the window look
    // at the flag and start the movie.
    H()[midi::songhdr::kPlaying] = 1;
    VideoHandleMessage(st, 1025, 0); // the transport started: the movie runs
    bool running = false;
    MovieState(st->player, &running);
    ASSERT_TRUE(running);
    MovieSetPosition(st->player, 10150);
    g_media.calls = {};
    // g_now stands still, so the movie stays at 10150 during all the passes and each rate comes
    // from the same difference of 150 ms.
    for (int pass = 0; pass < 13; ++pass)
        VideoSync(st, false);
    ASSERT_EQ(g_media.calls.rate_values.size(), 3u) << "passes 1, 7 and 13";
    // The movie is 150 ms ahead, so the rate falls by 150 / 4000, to 0.9625.
    for (double r : g_media.calls.rate_values)
        EXPECT_DOUBLE_EQ(r, 3850.0 / 4000.0);
    EXPECT_EQ(g_media.calls.seeks, 0);
    MovieSetPosition(st->player, 10050); // within the half tolerance: the plain rate
    g_media.calls = {};
    // With the countdown at 0 the next pass may set the rate at once, so one pass is enough here.
    VideoSyncValues().rate_countdown = 0;
    VideoSync(st, false);
    ASSERT_EQ(g_media.calls.rate_values.size(), 1u);
    EXPECT_DOUBLE_EQ(g_media.calls.rate_values[0], 1.0);
    MovieSetPosition(st->player, 10450);
    g_media.calls = {};
    VideoSync(st, false);
    EXPECT_EQ(g_media.calls.rate_values, std::vector<double>{1.0});
    // 450 ms ahead is too far for the rate to mend. The seek goes past the target by half the
    // difference, to 9775, at the plain rate, and needs no reset of the countdown.
    EXPECT_EQ(g_media.calls.seek_targets, std::vector<int64_t>{10000 - 225});
    // Running up to a limit (a cycle jump ahead): the movie seeks to the target itself.
    MovieSetPosition(st->player, 10100);
    // Only 100 ms ahead, which would otherwise be left to the rate; the near limit turns it into a
    // seek, without the half added.
    midi::Clock().position_limit.store(midi::kBar1 + 100);
    g_media.calls = {};
    VideoSync(st, false);
    EXPECT_EQ(g_media.calls.seek_targets, std::vector<int64_t>{10000});
    midi::Clock().position_limit.store(midi::kPositionMax);
    // The transport stopped: the movie pauses.
    H()[midi::songhdr::kPlaying] = 0;
    VideoHandleMessage(st, 1025, 0);
    MovieState(st->player, &running);
    EXPECT_FALSE(running);
}

TEST_F(VideoWindowTest, FollowTempoScalesTheRateByTheBaseTempoOrPlaysAtOneWithoutIt) {
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    st->start = StartFor(10000);
    st->flags |= video::kFollowTempo;
    // The top bit of the header's tempo field is not part of the value and is masked off.
    const int32_t tempo = int32_t(platform::le32(H() + midi::songhdr::kTempo) & 0x7fffffff);
    // The base tempo lies at offset 142 of the header. A zero there must not be divided by; the
    // current tempo takes its place and the ratio is 1.
    platform::put_le32(H() + 142, 0); // no base tempo: the current one
    g_media.calls = {};
    MovieSetPosition(st->player, 20000);
    VideoSync(st, false);
    ASSERT_FALSE(g_media.calls.rate_values.empty());
    EXPECT_DOUBLE_EQ(g_media.calls.rate_values.back(), 1.0);
    platform::put_le32(H() + 142, uint32_t(tempo / 2));
    VideoSync(st, false);
    // The rate is the current tempo over the base, so half the base gives 2. The comparison has a
    // tolerance because tempo / 2 drops the remainder of an odd tempo. The log is not cleared
    // between the passes, hence back().
    EXPECT_NEAR(g_media.calls.rate_values.back(), 2.0, 1e-3);
}

TEST_F(VideoWindowTest, ADelayCountsUpFromItsNegativeStartWhileTheGraphWaits) {
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    // Play comes first: the count from a negative position runs only while the movie is meant to
    // play. 400 ms on the clock then turn -1500 into -1100.
    MoviePlay(st->player);
    MovieSetPosition(st->player, -1500);
    int32_t at = 0;
    MovieGetPosition(st->player, &at);
    EXPECT_EQ(at, -1500);
    g_now += 400;
    MovieGetPosition(st->player, &at);
    EXPECT_EQ(at, -1100);
    MoviePause(st->player);
    MovieGetPosition(st->player, &at);
    EXPECT_EQ(at, -1500) << "paused: the last position asked for";
}

// MovieOpen takes the path by pointer because it may replace it: a file missing at its stored
// place is looked for by name beside the song document. The path changes only when that succeeds.
TEST_F(VideoWindowTest, ASongFolderFileReopensAndErrorsAnswerTheirCodes) {
    g_media.movies["/songs/clip.avi"] = media::ScriptedMovie{};
    g_media.movies.erase("/movies/clip.avi");
    g_document = "/songs/Song.MZG";
    std::string path = "/movies/clip.avi";
    MoviePlayer* p = nullptr;
    EXPECT_EQ(MovieOpen(&path, false, &p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(path, "/songs/clip.avi") << "the caller keeps the new path";
    MovieRelease(&p);
    EXPECT_EQ(p, nullptr);
    // The folder part uses backslashes and a drive, yet the bare name must still be found, so both
    // kinds of separator have to be cut.
    path = "C:\\Movies\\clip.avi"; // a name from another system's song
    EXPECT_EQ(MovieOpen(&path, false, &p), 0);
    EXPECT_EQ(path, "/songs/clip.avi");
    MovieRelease(&p);
    g_document.clear();
    path = "/movies/clip.avi";
    EXPECT_EQ(MovieOpen(&path, false, &p), kMovieNotFound);
    EXPECT_EQ(p, nullptr) << "no document: no player";
    EXPECT_EQ(path, "/movies/clip.avi");

    // The three flags are, as the results below show, whether the movie has sound, whether the
    // sound can be decoded, and whether the movie can be opened at all.
    g_media.movies["/m/noise.avi"] = media::ScriptedMovie{10000, 320, 240, false, true, false};
    g_media.movies["/m/sound.avi"] = media::ScriptedMovie{10000, 320, 240, true, false, true};
    path = "/m/noise.avi";
    EXPECT_EQ(MovieOpen(&path, false, &p), kMovieFailed);
    ASSERT_NE(p, nullptr) << "a player with its error, for its window to release";
    int32_t ms = 0;
    // The player keeps its error: later calls return the same code and do not touch a graph.
    EXPECT_EQ(MovieGetPosition(p, &ms), kMovieFailed);
    EXPECT_EQ(MoviePlay(p), kMovieFailed);
    MovieRelease(&p);
    path = "/m/sound.avi";
    // The second argument asks for sound. Even this failure leaves something to release, so
    // MovieRelease follows before p is used again.
    EXPECT_EQ(MovieOpen(&path, true, &p), kMovieNoAudio);
    MovieRelease(&p);
    EXPECT_EQ(MovieOpen(&path, false, &p), 0) << "without sound the sound needs no decoder";
    g_media.refuse_rates = true;
    EXPECT_EQ(MovieSetRate(p, 1.5), kMovieUnsupported);
    MovieRelease(&p);
    bool running = false;
    double rate = 0;
    EXPECT_EQ(MoviePlay(nullptr), kMovieNoPlayer);
    EXPECT_EQ(MoviePause(nullptr), kMovieNoPlayer);
    EXPECT_EQ(MovieSetPosition(nullptr, 0), kMovieNoPlayer);
    EXPECT_EQ(MovieGetPosition(nullptr, &ms), kMovieNoPlayer);
    EXPECT_EQ(MovieState(nullptr, &running), kMovieNoPlayer);
    EXPECT_EQ(MovieSetRate(nullptr, 1.0), kMovieNoPlayer);
    EXPECT_EQ(MovieGetRate(nullptr, &rate), kMovieNoPlayer);
    EXPECT_EQ(MovieSetScale(nullptr, 1.0), kMovieNoPlayer);
    EXPECT_EQ(MovieSetWindow(nullptr, nullptr), kMovieNoPlayer);
    // p is already null from the release above; releasing it once more is no error.
    EXPECT_EQ(MovieRelease(&p), 0);
}

// Codes 0 and 1 show no box. A known error shows one and answers 0, while 15, past the known
// codes, shows none and is handed back for the caller to deal with.
TEST_F(VideoWindowTest, ErrorBoxesAndTheSettingsRecordsEdges) {
    const int boxes = gui::MessageBoxTestCount();
    EXPECT_EQ(MovieShowError(0), 0);
    EXPECT_EQ(MovieShowError(1), 0);
    EXPECT_EQ(gui::MessageBoxTestCount(), boxes);
    EXPECT_EQ(MovieShowError(7), 0);
    EXPECT_EQ(MovieShowError(14), 0);
    EXPECT_EQ(gui::MessageBoxTestCount(), boxes + 2);
    EXPECT_EQ(MovieShowError(15), 15);
    EXPECT_EQ(gui::MessageBoxTestCount(), boxes + 2);
    EXPECT_STREQ(MovieErrorText(5), "File not found");
    EXPECT_STREQ(MovieErrorText(9), "Not enough memory");
    // A path of 260 bytes without its terminator reads as 259.
    uint8_t* r = VideoSettingsGet();
    ASSERT_NE(r, nullptr);
    // Fills the whole field, so no zero byte ends the text. The reader has to stop by itself at
    // the last byte and not run into the fields behind it.
    std::memset(r + video::kPath, 'a', video::kPathBytes);
    EXPECT_EQ(VideoSettingsPath(VideoSettingsFind()).size(), video::kPathBytes - 1);
    // A path longer than the field is cut to 259 characters, which leaves room for the terminator.
    VideoSettingsSetPath(r, std::string(400, 'b'));
    EXPECT_EQ(VideoSettingsPath(r).size(), video::kPathBytes - 1);
    EXPECT_EQ(VideoCommand(0x100), 1);
    // A frame-rate type outside the table counts as the last one.
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    H()[midi::songhdr::kFrameRate] = 9;
    // 23976 units are 10000 ms only at the last type's rate; at type 1 they would be 11988 ms, so
    // the seek target tells which rate was used.
    st->start = int32_t(view::PositionToTime(midi::kBar1)) - 23976;
    MovieSetPosition(st->player, 0);
    g_media.calls = {};
    VideoHandleMessage(st, 1025, 0);
    EXPECT_EQ(g_media.calls.seek_targets, std::vector<int64_t>{10000});
    // Back to type 1, the rate that StartFor counts with.
    H()[midi::songhdr::kFrameRate] = 1;
}

TEST_F(VideoWindowTest, TheSizeMenuScalesTheWindowAndTheSettingsWindowOpens) {
    VideoWindowState* st = OpenVideo();
    ASSERT_NE(st, nullptr);
    gui::HWND w = view::FindOpenWindowOfType(video::kWindowType, -1, 0)->window;
    EXPECT_EQ(gui::GetClientRect(w).width(), 320);
    EXPECT_EQ(gui::GetClientRect(w).height(), 240);
    // Size 0 is half the movie's own size and size 2 is double, both counted from 320 x 240 and
    // not from the window's present size. The new size is read after Pump.
    EXPECT_EQ(VideoSetSize(0), 0);
    Pump();
    EXPECT_EQ(gui::GetClientRect(w).width(), 160);
    EXPECT_EQ(VideoSetSize(2), 0);
    Pump();
    EXPECT_EQ(gui::GetClientRect(w).height(), 480);
    EXPECT_DOUBLE_EQ(MovieScale(st->player), 2.0);
    EXPECT_EQ(gui::GetWindowText(w), "clip.avi");
    EXPECT_EQ(VideoCommand(3), 1);
    EXPECT_TRUE(VideoSettingsOpen());
    std::filesystem::create_directories(test::TestBinaryDir() + "/test-output");
    EXPECT_TRUE(VideoSettingsPicture(test::TestBinaryDir() + "/test-output/video-settings.png"));
}

} // namespace

namespace {

// The window's picture with a real movie (GStreamer), under a virtual X server.
class VideoWindowPicture : public ArrangeTest {};

// Shared by the two tests below, which run in different processes: the child writes the picture
// where the parent looks for it.
std::string PictureDir() {
    return test::TestBinaryDir() + "/test-output";
}

TEST(VideoWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    if (!media::GstreamerAvailable()) GTEST_SKIP() << "GStreamer is not installed";
    std::filesystem::create_directories(PictureDir());
    // An old picture is removed first, so that finding one afterwards proves this run made it.
    std::filesystem::remove(PictureDir() + "/video-window.png");
    EXPECT_EQ(test::RunSelfUnderXvfb("VideoWindowPicture.AMovieFrameFillsTheWindow"), 0);
    EXPECT_TRUE(std::filesystem::exists(PictureDir() + "/video-window.png"));
}

// Meant to run as the child of the test above; in an ordinary run the environment variable is not
// set and it skips.
TEST_F(VideoWindowPicture, AMovieFrameFillsTheWindow) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    static test::TempDir dir;
    // Static, so the dialog hook's lambda can use the name without capturing it.
    static std::string movie = dir.file("bars.avi");
    // 50 frames at 25 a second make a movie of two seconds, so the position of 1000 ms asked for
    // below lies in its middle.
    ASSERT_EQ(test::RunChild({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=50", "!",
                              "video/x-raw,width=320,height=240,framerate=25/1", "!", "jpegenc", "!",
                              "avimux", "!", "filesink", "location=" + movie})
                  .status,
              0);
    InstallVideoWindow();
    VideoHooksOf().ask_file = [](const std::string&) { return movie; };
    ASSERT_EQ(VideoCommand(0), 1);
    VideoWindowState* st = nullptr;
    // A real graph takes its own time to open, so this ends as soon as there is a player and gives
    // up after 50 rounds.
    for (int i = 0; i < 50 && !(st && st->player); ++i) {
        Pump();
        view::DeliverToAllWindows();
        app::RunDeferredCall();
        platform::SleepMilliseconds(10);
        st = VideoWindow();
    }
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->player, nullptr);
    MovieSetPosition(st->player, 1000);
    gui::HWND w = view::FindOpenWindowOfType(video::kWindowType, -1, 0)->window;
    // Leaves about 0.8 seconds for the seek to finish and its frame to arrive before the window is
    // painted again and grabbed.
    for (int i = 0; i < 40; ++i) {
        Pump();
        view::DeliverToAllWindows();
        platform::SleepMilliseconds(20);
    }
    gui::InvalidateRect(w, nullptr, false);
    for (int i = 0; i < 10; ++i) {
        Pump();
        platform::SleepMilliseconds(20);
    }
    EXPECT_TRUE(gui::GrabWindowToPng(w, PictureDir() + "/video-window.png"));
    // This fixture has no TearDown of its own for the video window, so the window, the player and
    // the hooks are put away here, in the same order as in VideoWindowTest.
    view::FindOpenWindowOfType(video::kWindowType, -1, view::kFindClose);
    Pump();
    MovieShutdown();
    VideoHooksOf() = VideoHooks{};
}

} // namespace
