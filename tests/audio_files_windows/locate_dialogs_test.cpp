// The questions of finding moved files, as the program's alert box shows them: the missing-file
// question, the offers of a file found several times and twice, and the stereo question; each one
// pictured and answered by pressing its button, the answer steering the search. Under the virtual
// X server as well when xvfb-run is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/alert_box_presenter.h"
#include "app/platform/alert.h"
#include "app/platform/drive_list.h"
#include "audio/engine/file_drivers.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "environment/env_objects.h"
#include "platform/gui/alert_box.h"
#include "platform/gui/application.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar;
using namespace mizar::audio::files;
namespace fs = std::filesystem;

namespace {

std::string ShotPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // A run under the virtual X server takes its parent's tag, so the parent finds what it drew.
    const char* tag = std::getenv("MIZAR_SHOT_TAG");
    const std::string prefix = tag != nullptr ? std::string(tag) : std::to_string(getpid());
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + prefix + "-" + name;
}

const char* const kShots[] = {"mizar-locate-not-found.png", "mizar-locate-several.png",
                              "mizar-locate-twice.png", "mizar-locate-stereo.png"};

int PngSize(const std::string& path, int* height) {
    std::ifstream png(path, std::ios::binary);
    unsigned char head[24] = {};
    png.read(reinterpret_cast<char*>(head), sizeof head);
    *height = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
    return head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
}

class LocateDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char name[] = "audio_files_windows_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        ResetAudioPool();
        AudioPoolInstall();
        AudioLocateReset();
        audio::FileDriversReset();
        OverviewTableClear();
        ASSERT_NE(song::CreateNewSong(512 * 1024), nullptr);
        // One drive, the test's folder, so a search never walks the machine.
        app::SetMountTableForTest("/dev/sdz1 " + dir.path() + " ext4 rw 0 0\n");
        app::AlertTestEnd();
        // Each box shown is recorded, pictured and answered by the next step.
        app::SetAlertPresenter([this](const app::ParsedAlert& a) {
            shown.push_back(a);
            return app::PresentAlertInBox(a);
        });
        gui::SetAlertBoxShownHook([this] {
            ASSERT_FALSE(steps.empty()) << "an unexpected box";
            const Step s = steps.front();
            steps.pop_front();
            EXPECT_TRUE(gui::SaveAlertBoxImage(ShotPath(s.shot))) << s.shot;
            EXPECT_TRUE(gui::PressAlertBoxButton(s.button));
        });
    }
    void TearDown() override {
        gui::SetAlertBoxShownHook(nullptr);
        app::SetAlertPresenter(nullptr);
        app::SetMountTableForTest("");
        audio::FileDriversReset();
        AudioLocateReset();
        OverviewTableClear();
        song::ResetSongModel();
    }
    std::string Sub(const std::string& name) {
        const std::string p = dir.path() + name + "/";
        fs::create_directories(p);
        return p;
    }
    void Sine(const std::string& path, const std::string& length, int channels = 1) {
        ASSERT_EQ(test::RunChild({"sox", "-r", "44100", "-n", "-b", "16", "-c", std::to_string(channels),
                                  "-t", "wav", path, "synth", length, "sine", "440"})
                      .status,
                  0);
    }
    int32_t Entry(const std::string& folder, const std::string& name) {
        std::vector<uint8_t> rec(afe::kInitSize, 0);
        AudioFileEntryInit(rec.data(), app::FileSpec{0, folder, name}, kTypeWave);
        return AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    std::string Folder(int32_t id) {
        app::FileSpec s;
        AudioFileGetSpec(s, AudioFileById(id));
        return s.folder;
    }
    struct Step {
        const char* shot;
        int button;
    };
    test::TempDir dir;
    std::deque<Step> steps;
    std::vector<app::ParsedAlert> shown;
};

TEST_F(LocateDialogsTest, TheSearchQuestionsShowAndTheirButtonsSteerTheSearch) {
    for (const char* f : {"x", "y", "z"})
        Sine(Sub(f) + "Same.wav", "0.01");
    for (const char* f : {"p", "q"})
        Sine(Sub(f) + "Twice.wav", "0.01");
    const int32_t same = Entry("/moved/", "Same.wav"), twice = Entry("/moved/", "Twice.wav");
    AudioSearchState state;

    // Missing: Search; found three times: the second of the offer.
    steps = {{"mizar-locate-not-found.png", 1}, {"mizar-locate-several.png", 2}};
    ASSERT_EQ(AudioFileLocate(AudioFileById(same), &state, false), 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Search", "Skip All", "Manually"}));
    EXPECT_EQ(shown[0].lines.at(1), "\"Same.wav\"");
    EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"1", "2", "3", "Cancel"}));
    EXPECT_EQ(shown[1].lines.at(0), "\"Same.wav\" was found several times.");
    const std::string second = shown[1].lines.at(4);
    ASSERT_EQ(second.rfind("2. ", 0), 0u) << second;
    EXPECT_EQ(second.substr(3), Folder(same) + "Same.wav") << "the second offer was taken";

    // Search was answered: the next missing file is searched without a question; found twice.
    steps = {{"mizar-locate-twice.png", 2}};
    ASSERT_EQ(AudioFileLocate(AudioFileById(twice), &state, false), 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].buttons, (std::vector<std::string>{"1", "2", "Cancel"}));
    EXPECT_EQ(shown[2].lines.at(0), "\"Twice.wav\" was found twice.");
    EXPECT_EQ(shown[2].lines.at(4).substr(3), Folder(twice) + "Twice.wav");

    // A stereo file that a running family cannot play: Convert splits it.
    const std::string st = Sub("st");
    Sine(st + "Wide.wav", "0.05", 2);
    audio::FileDrivers().interleaved_mask = [](int32_t* others) {
        *others = 2;
        return 1;
    };
    steps = {{"mizar-locate-stereo.png", 3}};
    EXPECT_EQ(AudioFileLocate(AudioFileById(Entry(st, "Wide.wav")), nullptr, true), 0);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].buttons, (std::vector<std::string>{"Abort", "Load", "Convert"}));
    EXPECT_TRUE(fs::exists(st + "Wide.wal"));
    EXPECT_TRUE(fs::exists(st + "Wide.war"));
    EXPECT_TRUE(steps.empty());

    // Each picture is a box of its own.
    std::vector<std::string> bytes;
    for (const char* shot : kShots) {
        int height = 0;
        const int width = PngSize(ShotPath(shot), &height);
        EXPECT_GT(width, 100) << shot;
        EXPECT_GT(height, 50) << shot;
        std::ifstream f(ShotPath(shot), std::ios::binary);
        bytes.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        for (size_t j = i + 1; j < bytes.size(); ++j)
            EXPECT_NE(bytes[i], bytes[j]) << kShots[i] << " and " << kShots[j];
    // Under the virtual X server the parent looks at the pictures; elsewhere nobody does.
    if (!std::getenv("MIZAR_SHOT_TAG"))
        for (const char* shot : kShots)
            fs::remove(ShotPath(shot));
}

TEST(LocateDialogsScreenshot, UnderXvfb) {
    if (std::getenv("MIZAR_SHOT_TAG")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    for (const char* name : kShots)
        fs::remove(ShotPath(name));
    const std::string tag = std::to_string(getpid());
    setenv("MIZAR_SHOT_TAG", tag.c_str(), 1);
    EXPECT_EQ(test::RunSelfUnderXvfb("LocateDialogsTest.*"), 0);
    unsetenv("MIZAR_SHOT_TAG");
    for (const char* name : kShots)
        EXPECT_TRUE(fs::exists(ShotPath(name))) << name;
    if (!std::getenv("MIZAR_KEEP_SHOTS"))
        for (const char* name : kShots)
            fs::remove(ShotPath(name));
}

} // namespace
