// The progress window and the background jobs' status window: the bar's fill, the quoted title,
// their pictures (under the virtual X server as well when xvfb-run is there).
#include "audio/mixer/windows/progress_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include "app/platform/alert.h"
#include "app/platform/progress_scope.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

using namespace windows;

std::string ShotPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps runs of other build trees, side by side, off each other's pictures; a
    // run under the virtual X server takes its parent's, so the parent finds what it drew.
    const char* tag = std::getenv("MIZAR_SHOT_TAG");
    const std::string prefix = tag != nullptr ? std::string(tag) : std::to_string(getpid());
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + prefix + "-" + name;
}

// A picture nobody waits for goes once it has been checked; a parent under the virtual X
// server removes the ones it asked for.
void DropUnclaimedShot(const std::string& path) {
    if (std::getenv("MIZAR_SHOT_TAG") == nullptr) std::filesystem::remove(path);
}

int PngWidth(const std::string& path, int* height) {
    std::ifstream png(path, std::ios::binary);
    // A PNG opens with an 8-byte signature and the IHDR chunk's length and type, so the width sits
    // big-endian at bytes 16 to 19 and the height at 20 to 23. The zeroed buffer makes a missing
    // or empty file read as 0 x 0, which fails the size checks.
    unsigned char head[24] = {};
    png.read(reinterpret_cast<char*>(head), sizeof head);
    *height = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
    return head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
}

// Counts the toolkit's warnings of a window destroyed with a painter still on its pixels (a paint's
// context left open) while it lives.
struct LeftPainters {
    // The handler below captures nothing and cannot reach the object, so the count lives in a
    // function static. It outlasts the object, and the constructor sets it back to zero for the
    // next test.
    static int& count() {
        static int n = 0;
        return n;
    }
    QtMessageHandler previous;
    LeftPainters() {
        count() = 0;
        // While this object lives, the toolkit's other messages are dropped too: the handler
        // counts matches and passes nothing on to the previous one, which the destructor puts
        // back.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains("being painted")) ++count();
        });
    }
    ~LeftPainters() { qInstallMessageHandler(previous); }
};

// The progress drawing in a bitmap of the window's size.
struct Picture {
    // Members are initialised in this order, and the context needs the bitmap to exist first; the
    // destructor goes the other way and deletes the context before its bitmap.
    gui::HBITMAP bitmap = gui::CreateBitmap(kProgressWidth, kProgressHeight);
    gui::HDC dc = gui::CreateBitmapDC(bitmap);
    explicit Picture(const AudioProgressRecord& r) { AudioProgressPaint(dc, r); }
    ~Picture() {
        gui::DeleteDC(dc);
        gui::DeleteBitmap(bitmap);
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> v;
        for (int y = 0; y < kProgressHeight; ++y)
            for (int x = 0; x < kProgressWidth; ++x)
                v.push_back(gui::BitmapPixel(bitmap, x, y));
        return v;
    }
    // The pixels of the bar's middle row in the colour a full bar has.
    int Filled() const {
        // Taken once from the picture of a default record, which has a full bar, so the test needs
        // no colour constant of its own. Building that picture does not call Filled, so the
        // static's initialiser cannot enter itself.
        static const uint32_t fill = [] {
            AudioProgressRecord full;
            Picture p(full);
            return gui::BitmapPixel(p.bitmap, kProgressBarX + 1, kProgressBarY + 5);
        }();
        int n = 0;
        for (int x = kProgressBarX; x < kProgressBarX + kProgressBarWidth; ++x)
            n += gui::BitmapPixel(bitmap, x, kProgressBarY + 5) == fill;
        return n;
    }
};

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "audio_mixer_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        app::AlertTestReset();
        app::AlertTestAnswers({});
    }
    void TearDown() override {
        // gtest runs this after a failed ASSERT as well, so a window or job left by a test that
        // stopped halfway does not reach the next one.
        AudioProgressWindowClose(0);
        BackgroundStatusWindowClose();
        files::BackgroundJobsReset();
        app::AlertTestReset();
    }
};

TEST_F(ProgressWindowTest, BarFillsByCurrentOfTotal) {
    // A total of 0 counts as full, a current beyond the total stops at 280 and a negative one at
    // 0. The last case gives 280 * 2000000000 / 2100000000 = 266.67, cut to 266; its product of
    // 560000000000 needs more than 32 bits.
    struct Case {
        int32_t current, total, fill;
    } cases[] = {{0, 0, 280},
                 {5, 0, 280},
                 {500, 100, 280},
                 {50, 100, 140},
                 {0, 100, 0},
                 {-5, 100, 0},
                 {2000000000, 2100000000, 266}};
    for (auto [current, total, fill] : cases) {
        EXPECT_EQ(AudioProgressFill(current, total), fill) << current << " of " << total;
        AudioProgressRecord r;
        r.current = current;
        r.total = total;
        EXPECT_EQ(Picture(r).Filled(), fill) << current << " of " << total;
    }
}

TEST_F(ProgressWindowTest, AQuotedTitleShowsBetweenDoubleQuotes) {
    AudioProgressRecord quoted;
    quoted.title = "Take 1.wav";
    quoted.quote = true;
    quoted.line = "Creating Overview for";
    // literal keeps the line and everything else of quoted, so equal pixels mean the flag draws
    // just what typed quotation marks would. The unquoted picture must differ, or a title that
    // does not show would pass too.
    AudioProgressRecord literal = quoted;
    literal.title = "\"Take 1.wav\"";
    literal.quote = false;
    AudioProgressRecord plain = quoted;
    plain.quote = false;
    EXPECT_EQ(Picture(quoted).Pixels(), Picture(literal).Pixels());
    EXPECT_NE(Picture(quoted).Pixels(), Picture(plain).Pixels());
}

TEST_F(ProgressWindowTest, ScopesShowTheWindowAndItsPicture) {
    AudioProgressWindowInstall();
    // Made before the scope and still alive after it, so a warning given while the window is being
    // destroyed is counted before the check at the end.
    LeftPainters painters;
    {
        app::ProgressScope scope;
        app::ProgressScopeUpdate(scope, 30, 40, "Dithering...", "Take 1.wav", 1);
        ASSERT_TRUE(AudioProgressWindowIsOpen());
        const std::string shot = ShotPath("mizar-progress-window.png");
        ASSERT_TRUE(AudioProgressWindowToPng(shot));
        int height = 0;
        EXPECT_EQ(PngWidth(shot, &height), kProgressWidth);
        EXPECT_EQ(height, kProgressHeight);
        DropUnclaimedShot(shot);
    }
    EXPECT_FALSE(AudioProgressWindowIsOpen()) << "the last scope takes the window down";
    EXPECT_EQ(LeftPainters::count(), 0) << "its paints end their painters";
}

TEST_F(ProgressWindowTest, StatusWindowShowsTheJob) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    files::ResetAudioPool();
    files::AudioPoolInstall();
    ASSERT_NE(song::CreateNewSong(256 * 1024), nullptr);
    test::TempDir dir;
    const std::string path = dir.file("Guitar.wav");
    // Three seconds at 44100 Hz are 132300 frames, the length the job below is queued with.
    ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-b", "16", "-c", "2", "-r", "44100", path, "synth", "3",
                              "sine", "440"})
                  .status,
              0);
    app::FileSpec spec;
    app::PathToFileSpec(path, spec);
    std::vector<uint8_t> rec(files::afe::kInitSize, 0);
    files::AudioFileEntryInit(rec.data(), spec, 0);
    files::AudioFileOpen(rec.data());
    files::AudioFileDetectType(rec.data(), spec, -1);
    files::AudioFileClose(rec.data());
    const int32_t id = files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), false);
    ASSERT_GE(id, 0);
    BackgroundStatusWindowInstall();
    LeftPainters painters;
    const int32_t data = 0;
    auto take = [](void*, int32_t, files::BackgroundJobResult*, int32_t, void*) -> int32_t { return 1; };
    ASSERT_EQ(files::BackgroundJobQueue(files::AudioFileById(id), 0, 132300, take, &data, sizeof data,
                                        "Creating", nullptr, files::kJobValid, 0, "Creating Overview for", 0),
              1);
    // A few steps open the window and move the bar; the job's start lies some time back, so a
    // remaining time shows.
    files::BackgroundJobTuning().delay_ms = 0;
    // Setting next_run to the present tick makes the job due on each pass, so the loop does not
    // depend on real time passing.
    for (int i = 0; i < 4; ++i) {
        files::BackgroundJobHead()->next_run = platform::TickCount();
        files::BackgroundJobsRun();
    }
    ASSERT_TRUE(BackgroundStatusWindowIsOpen());
    files::BackgroundJob* job = files::BackgroundJobHead();
    ASSERT_NE(job, nullptr);
    job->started -= 4000;
    const std::string shot = ShotPath("mizar-status-window.png");
    ASSERT_TRUE(BackgroundStatusWindowToPng(shot));
    int height = 0;
    EXPECT_EQ(PngWidth(shot, &height), kStatusWidth);
    EXPECT_EQ(height, kStatusHeight);
    DropUnclaimedShot(shot);
    files::BackgroundJobRunToEnd(job);
    EXPECT_FALSE(BackgroundStatusWindowIsOpen()) << "the window goes with the last job";
    EXPECT_EQ(LeftPainters::count(), 0) << "its paints end their painters";
    song::ResetSongModel();
}

TEST(ProgressWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    // Pictures from an earlier run go first, or a child that drew nothing would still seem to have
    // worked.
    for (const char* name : {"mizar-progress-window.png", "mizar-status-window.png"})
        std::filesystem::remove(ShotPath(name));
    // The tag is this process's id, so ShotPath gives the parent the same names with and without
    // it, while the child, which inherits the variable, writes to them instead of using its own
    // id. With the tag set the child also leaves its pictures in place.
    const std::string tag = std::to_string(getpid());
    setenv("MIZAR_SHOT_TAG", tag.c_str(), 1);
    // The filter matches the fixture's tests and not this suite's name, so the child does not
    // start another child.
    EXPECT_EQ(test::RunSelfUnderXvfb("ProgressWindowTest.*"), 0);
    unsetenv("MIZAR_SHOT_TAG");
    for (const char* name : {"mizar-progress-window.png", "mizar-status-window.png"}) {
        EXPECT_TRUE(std::filesystem::exists(ShotPath(name))) << name;
        std::filesystem::remove(ShotPath(name));
    }
}

} // namespace
} // namespace mizar::audio
