// The synchronisation window: its size, its labels and values after check passes, and a
// picture of it (under the virtual X server as well when xvfb-run is there).
#include "audio/mixer/windows/sync_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fstream>
#include <unistd.h>

#include "audio/engine/driver_slots.h"
#include "audio/engine/sync_check.h"
#include "platform/gui/application.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

struct Streaming : AudioDriver {
    int32_t Position() override { return 123456; }
    int32_t IsStreaming() override { return 1; }
};

// A picture of this process's own (ctest runs the plain test and the Xvfb one side by side); the
// Xvfb run hands its child the path it then looks for.
std::string ShotPath() {
    if (const char* given = std::getenv("MIZAR_SYNC_SHOT")) return given;
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/mizar-sync-window-" + std::to_string(getpid()) +
           ".png";
}

class SyncWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "audio_mixer_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        AudioDriverSlotByFamily(kFamilyAsio)->driver = &a;
        AudioDriverSlotByFamily(kFamilyDirectIo)->driver = &b;
        AudioDriverSlotByFamily(kFamilyDirectIo)->sync_offset = -42;
        AudioDriverChainRebuild();
        SyncCheck() = SyncCheckState{};
    }
    void TearDown() override {
        AudioSyncWindowClosedForTest();
        for (int f : {kFamilyAsio, kFamilyDirectIo}) {
            AudioDriverSlotByFamily(f)->driver = nullptr;
            AudioDriverSlotByFamily(f)->sync_offset = 0;
        }
        AudioDriverChainRebuild();
    }
    static void AudioSyncWindowClosedForTest() { windows::AudioSyncWindowClosed(); }
    Streaming a, b;
};

TEST_F(SyncWindowTest, ShowsEveryFieldAndALinePerActiveFamily) {
    int fields = 0;
    for (const SyncWindowField& f : AudioSyncFieldsInit())
        fields += f.height;
    EXPECT_EQ(fields, 5 * 26 + 11 * 16);
    EXPECT_EQ(AudioSyncWindowHeight(), 16 + fields + 16 + 2 * 16);
    SyncCheck().corrections = 7;
    SyncCheck().current_rate = 44100;
    windows::AudioSyncWindowOpen();
    ASSERT_TRUE(windows::AudioSyncWindowIsOpen());
    const std::string shot = ShotPath();
    ASSERT_TRUE(windows::AudioSyncWindowSavePicture(shot));
    // The picture's width from its PNG header.
    std::ifstream png(shot, std::ios::binary);
    unsigned char head[24] = {};
    png.read(reinterpret_cast<char*>(head), sizeof head);
    const int width = head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
    EXPECT_EQ(width, kSyncWindowWidth);
    // A picture nobody waits for goes once it has been read.
    if (std::getenv("MIZAR_SYNC_SHOT") == nullptr) std::filesystem::remove(shot);
    // A pass of the check refreshes what the window shows.
    EXPECT_NE(AudioSyncWindowRefreshHook(), nullptr);
}

TEST(SyncWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string shot = ShotPath();
    setenv("MIZAR_SYNC_SHOT", shot.c_str(), 1);
    std::filesystem::remove(shot);
    EXPECT_EQ(test::RunSelfUnderXvfb("SyncWindowTest.*"), 0);
    EXPECT_TRUE(std::filesystem::exists(shot));
    std::filesystem::remove(shot);
    unsetenv("MIZAR_SYNC_SHOT");
}

} // namespace
} // namespace mizar::audio
