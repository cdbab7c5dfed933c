/*
 * Drives the streaming settings window by sending mouse messages at fixed client coordinates, then
 * reads the outcome from the sampler's shared state. A click first changes the working settings;
 * Apply or OK carries them into the preferences and the cache. VsmManagerLoad has to run after the
 * library name is set and before the window is opened.
 */
#include <filesystem>

#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "sampler/sample_memory.h"
#include "sampler/vsm_manager.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;
namespace gui = mizar::gui;

class VsmWindowTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        InstallSamplerWindows();
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    // Reads the handle afresh on each call, so it turns null once OK has closed the window.
    static gui::HWND Window() { return static_cast<gui::HWND>(Sampler().vsm_window); }
    static void Click(int32_t x, int32_t y) {
        gui::SendMessage(Window(), gui::WM_LBUTTONDOWN, 0, gui::MakeLParam(x, y));
        gui::ProcessPendingEvents();
    }
};

TEST_F(VsmWindowTest, OpensOnlyWithAManagerAndAppliesItsChoices) {
    // With a library path that cannot be loaded, opening is refused.
    Sampler().vsm_library_name = "/nonexistent/VSM Manager.dll";
    VsmManagerLoad();
    EXPECT_FALSE(VsmOpenWindow());

    Sampler().vsm_library_name = MIZAR_VSM_MODULE;
    Sampler().prefs.streaming_on = 1;
    // 7 is out of range on purpose: opening the window brings the working block size to 3, the
    // starting point for the clicks below.
    Sampler().prefs.block_size_setting = 7;
    VsmManagerLoad();
    ASSERT_TRUE(VsmOpenWindow());
    ASSERT_TRUE(gui::IsWindow(Window()));
    EXPECT_EQ(254, gui::GetClientRect(Window()).width());
    EXPECT_EQ(207, gui::GetClientRect(Window()).height());
    EXPECT_EQ(3, VsmWorkingSettings().block_size) << "validated when opened";
    gui::ProcessPendingEvents();
    const std::string shot = std::string(MIZAR_SCREENSHOT_DIR) + "/vsm_settings.png";
    ASSERT_TRUE(gui::GrabWindowToPng(Window(), shot));
    EXPECT_GT(std::filesystem::file_size(shot), 500u);
    gui::HBITMAP image = gui::GrabWindowToBitmap(Window());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(gui::Rgb(0, 0, 0), gui::BitmapPixel(image, 18, 28)) << "the switch shows on";
    gui::DeleteBitmap(image);

    Click(130, 50); // block size 3 -> 4
    Click(130, 70); // buffers 3 -> 4
    EXPECT_EQ(4, VsmWorkingSettings().block_size);
    EXPECT_EQ(4, VsmWorkingSettings().buffer_count);
    Click(60, 190); // Apply: the cache is rebuilt with the new sizes
    ASSERT_NE(nullptr, Sampler().cache.load());
    // Block size setting 4 gives 98304, which is 96 * 1024.
    EXPECT_EQ(98304, Sampler().cache.load()->block_size);
    EXPECT_TRUE(gui::IsWindow(Window()));
    // The click alone leaves the cache in place; OK then drops it and stores streaming as off.
    Click(18, 28);   // streaming off
    Click(180, 190); // OK applies and closes
    EXPECT_EQ(nullptr, Sampler().cache.load());
    EXPECT_EQ(nullptr, Window());
    EXPECT_EQ(0, Sampler().prefs.streaming_on);
}
