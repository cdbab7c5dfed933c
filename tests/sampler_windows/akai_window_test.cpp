/*
 * Drives the Akai conversion window with mouse and character messages and checks the result
 * through its selection array, the preferences bytes, the alert log and the pixels drawn. Disks
 * are image files handed to the SCSI layer before the window is opened; with none set, the window
 * shows that it is waiting. The preferences, the image list and the notification sound sink are
 * global, so the fixture resets the parts it relies on around each test. Clicks use fixed client
 * coordinates, which ties the tests to the window's layout.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../sampler_convert/akai_image.h"
#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "platform/audio/notification_sound.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"
#include "testsupport/checkout_paths.h"
#include "viewengine/preferences.h"

using namespace mizar::sampler;
namespace gui = mizar::gui;
namespace aspi = mizar::platform::aspi;

namespace {

class AkaiWindowTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        InstallSamplerWindows();
        // Static storage, so that the argument strings stay valid should the GUI layer keep the
        // pointers after this call.
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        aspi::SetWindowsNT(true);
        // Starts with no disk attached; a test that wants one sets its image before opening the
        // window.
        aspi::ScsiImagesSet({});
        std::memset(mizar::app::Preferences().bytes + kAkaiSubFolder, 0, 40);
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. It keeps only the sample rate, which is enough to show that a sound was
        // played.
        mizar::platform::SetNotificationSoundSink(
            [this](const mizar::platform::WaveData& w) { played_ = w.rate; });
    }
    void TearDown() override {
        // A test may have closed the window itself, in which case the handle is null and there is
        // nothing to destroy.
        if (Window()) gui::DestroyWindow(Window());
        gui::ProcessPendingEvents();
        mizar::platform::SetNotificationSoundSink(nullptr);
        aspi::ScsiImagesSet({});
        SamplerTest::TearDown();
    }
    static gui::HWND Window() { return static_cast<gui::HWND>(AkaiConvertWindowHandle()); }
    static void Type(const std::string& text) {
        for (const char c : text)
            gui::SendMessage(Window(), gui::WM_CHAR, gui::WPARAM(uint8_t(c)), 0);
        gui::ProcessPendingEvents();
    }
    // Sends only the button-down message; the window acts on the press, so no release follows.
    static void Click(int32_t x, int32_t y) {
        gui::SendMessage(Window(), gui::WM_LBUTTONDOWN, 0, gui::MakeLParam(x, y));
        gui::ProcessPendingEvents();
    }
    // Dark pixels in a part of the window: text or a chosen row drawn there.
    static int Ink(const gui::Rect& r) {
        gui::HBITMAP image = gui::GrabWindowToBitmap(Window());
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (const uint32_t p = gui::BitmapPixel(image, x, y);
                    (p & 0xFF) < 128 && (p >> 8 & 0xFF) < 128 && (p >> 16 & 0xFF) < 128)
                    ++n;
        gui::DeleteBitmap(image);
        return n;
    }
    int played_ = 0;
};

TEST_F(AkaiWindowTest, WaitsForADiskThenListsConvertsAndPrelistens) {
    ASSERT_TRUE(AkaiConvertWindow(nullptr));
    ASSERT_TRUE(gui::IsWindow(Window()));
    EXPECT_EQ(440, gui::GetClientRect(Window()).width());
    EXPECT_EQ(502, gui::GetClientRect(Window()).height());
    gui::ProcessPendingEvents();
    const std::string waiting = std::string(MIZAR_SCREENSHOT_DIR) + "/akai_convert_waiting.png";
    ASSERT_TRUE(gui::GrabWindowToPng(Window(), waiting));
    EXPECT_GT(Ink({12, 22, 78, 40}), 10) << "\"Waiting\" in the partition column";
    EXPECT_EQ(Ink({12, 60, 78, 370}), 0) << "no rows";
    // The window is closed before the image is set and opened again afterwards, so the second part
    // starts with the disk in place.
    gui::DestroyWindow(Window());
    gui::ProcessPendingEvents();

    // A disk of two volumes; the first holds a program of one sample.
    std::vector<int16_t> words(4000);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = int16_t(3000 * std::sin(double(i) * 0.05));
    akai::ProgramDef program("ORGAN", 0, 0, 7);
    // One key group over keys 0 to 127. Its sample is referred to by name, so the name has to
    // match the "ORGAN C3" sample file stored in the same volume below.
    program.keygroups = {{0, 127, 0, 0, 0, 99, 0, {{"ORGAN C3"}}}};
    const akai::Bytes image =
        akai::Partition({{"KEYS",
                          {{"ORGAN", kAkaiS3000Program, akai::ProgramFile(program)},
                           {"ORGAN C3", kAkaiS3000Sample, akai::SampleFile({"ORGAN C3", words})}}},
                         {"DRUMS", {}}});
    const mizar::app::FileSpec spec = Spec("images", "cd.img");
    Write(spec, image);
    aspi::ScsiImagesSet({{spec.path()}});
    ASSERT_TRUE(AkaiConvertWindow(nullptr));
    // Points at the window's live selection, so the clicks below show through it without fetching
    // it again. Entries 1, 2 and 3 are the volume, program and audio file, counted from 0, with -1
    // for no choice.
    const int32_t* sel = AkaiConvertSelection();
    // The columns are chosen from left to right. Rows are 12 pixels apart: y 25 hits the first row
    // and y 37 the second.
    Click(20, 25);  // Partition A
    Click(100, 25); // KEYS
    Click(210, 25); // ORGAN
    Click(320, 25); // ORGAN C3
    EXPECT_EQ(sel[3], 0);
    const std::string lists = std::string(MIZAR_SCREENSHOT_DIR) + "/akai_convert_lists.png";
    ASSERT_TRUE(gui::GrabWindowToPng(Window(), lists));
    // The rectangle holds 116 * 10 = 1,160 pixels. More than 500 dark ones means a filled row, not
    // just the text of a name.
    EXPECT_GT(Ink({312, 23, 428, 33}), 500) << "the chosen audio file's row";
    EXPECT_GT(Ink({92, 35, 188, 45}), 5) << "the second volume's name";

    Click(340, 395); // Prelisten
    EXPECT_TRUE(AkaiConvertPrelistening());
    EXPECT_EQ(played_, 44100) << "the sample plays";
    Click(100, 37); // DRUMS: the program and audio-file choices go
    EXPECT_EQ(sel[1], 1);
    EXPECT_EQ(sel[2], -1);
    EXPECT_EQ(sel[3], -1);
    EXPECT_FALSE(AkaiConvertPrelistening()) << "a new choice stops the pre-listen";

    // Choosing the second volume dropped the program choice, so volume and program are chosen
    // again before converting.
    Click(100, 25);
    Click(210, 25);
    Click(400, 446); // head room: one step on, -6 dB to -9 dB
    EXPECT_EQ(int8_t(mizar::app::Preferences().bytes[kAkaiHeadRoom]), 1);
    // Empties the alert log so that the last entry read below can only come from this conversion.
    mizar::app::AlertTestReset();
    Click(230, 395); // Convert the program
    const auto& log = mizar::app::AlertTestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().lines.at(0), "Conversion done.");
    EXPECT_EQ(log.back().buttons, (std::vector<std::string>{"Ok", "Close"}));
}

// The sub-folder is typed into its field; it and the other settings are written to the
// preferences file and read back at the next start.
TEST_F(AkaiWindowTest, SettingsAreTypedAndSurviveARestart) {
    const std::string home = Folder("home");
    // Points the preferences at an empty folder of this test, then resets and loads, so that no
    // settings saved elsewhere get in.
    setenv("MIZAR_HOME", home.c_str(), 1);
    mizar::view::ResetPreferences();
    mizar::view::LoadPreferences();
    auto& prefs = mizar::app::Preferences();
    ASSERT_TRUE(AkaiConvertWindow(nullptr));
    Click(300, 424); // the sub-folder field
    Type("Strings");
    // Two backspaces turn "Strings" into "Strin", and "gs 2" then completes it to "Strings 2".
    Type("\b\b");
    Type("gs 2");
    EXPECT_EQ(prefs.Text(kAkaiSubFolder, kAkaiSubFolderLength), "") << "kept only when the typing ends";
    EXPECT_GT(Ink({280, 417, 430, 431}), 0);
    Type("\r");
    EXPECT_EQ(prefs.Text(kAkaiSubFolder, kAkaiSubFolderLength), "Strings 2");
    // Escape drops what was typed; a click elsewhere keeps it.
    Click(300, 424);
    Type("xyz\x1b");
    EXPECT_EQ(prefs.Text(kAkaiSubFolder, kAkaiSubFolderLength), "Strings 2");
    Click(300, 424);
    // The click put the typing back at the end of the stored text. Of the 40 characters 22 still
    // fit after the 9 of "Strings 2", so the field holds 31.
    Type(std::string(40, 'a'));
    Click(400, 446); // the head room: the typing ends and the click steps it
    EXPECT_EQ(prefs.Text(kAkaiSubFolder, kAkaiSubFolderLength), "Strings 2" + std::string(22, 'a'))
        << "the field's length";
    Click(400, 446);
    const uint8_t before = prefs.bytes[kAkaiOptions];
    Click(15, 465); // merge
    Click(15, 485); // stereo
    // Copies are taken because the preferences bytes are overwritten by the reset and load below.
    const auto room = prefs.bytes[kAkaiHeadRoom], options = prefs.bytes[kAkaiOptions];
    const std::string folder = prefs.Text(kAkaiSubFolder, kAkaiSubFolderLength);
    gui::DestroyWindow(Window());
    gui::ProcessPendingEvents();

    ASSERT_TRUE(mizar::view::SavePreferences());
    mizar::view::ResetPreferences();
    // Clears the text in memory as well, so that finding it again proves it was read from the
    // file.
    std::memset(prefs.bytes + kAkaiSubFolder, 0, 40);
    mizar::view::LoadPreferences();
    EXPECT_EQ(prefs.Text(kAkaiSubFolder, kAkaiSubFolderLength), folder);
    EXPECT_EQ(prefs.bytes[kAkaiHeadRoom], room);
    EXPECT_EQ(prefs.bytes[kAkaiOptions], options);
    // Each click flips one option bit, so the result is the earlier value with exactly these two
    // bits inverted, whatever they were.
    EXPECT_EQ(options, before ^ (kAkaiMerge | kAkaiNoStereo));
    EXPECT_EQ(int8_t(room), 2) << "two steps on from 0";
    mizar::view::ResetPreferences();
    // The environment belongs to the whole process, so the variable is pointed back at the
    // fixture's folder for the tests that follow.
    setenv("MIZAR_HOME", dir_.c_str(), 1);
}

} // namespace
