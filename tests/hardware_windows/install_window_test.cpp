// The Install window on screen: the offered models as rows under three sortable titles, clicks
// selecting them, "Add" creating the devices, Escape closing it, and its picture under Xvfb.
#include "hardware/windows/device_window_view.h"
#include "hardware/windows/group_settings_panel.h"
#include "testsupport/checkout_paths.h"

#include "app/window_record.h"
#include "hardware/surface/install.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/setup.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "windows_fixture.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::hardware::surface;

namespace {

std::string SetupShotPath(const char* view) {
    return test::TestBinaryDir() + "/test-output/surface-setup-" + view + ".png";
}
std::string InstallShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-install-window.png";
}

class InstallWindowTest : public WindowsTest {
protected:
    void TearDown() override {
        CloseAllSurfaceWindows();
        ResetSurfaceLayerForTest();
        SurfaceWindowHostSet() = SurfaceWindowHost{};
        WindowsTest::TearDown();
    }
    SurfaceWindow* Open() {
        OpenFrameAndSong();
        ResetSurfaceLayerForTest();
        SetSurfaceProgramFolder(SURFACE_FILES_ROOT);
        EXPECT_EQ(InitSurfaceSubsystem(), 1);
        InstallSurfaceWindowViews();
        SetSurfaceWindowOpenPosition(10, 10, 580, 520);
        ShowInstallWindow();
        SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kInstallWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr);
        if (w) Paint(*w);
        return w;
    }
    void Paint(SurfaceWindow& w) {
        app::WindowRecord* r = SurfaceWindowRecord(w);
        gui::InvalidateRect(r->window, nullptr, false);
        gui::UpdateWindow(r->window);
        Pump();
    }
    void Pump() {
        for (int i = 0; i < 10; ++i) {
            gui::Msg m;
            for (int k = 0; k < 50 && gui::PeekMessage(&m); ++k)
                gui::DispatchMessage(&m);
            gui::ProcessPendingEvents();
            usleep(10000);
        }
    }
    void Click(SurfaceWindow& w, int part, int32_t element = -1) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(SurfaceWindowPartAt(w, part, element, &x, &y)) << part << " " << element;
        app::WindowRecord* r = SurfaceWindowRecord(w);
        gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x, y));
        gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x, y));
        Paint(w);
    }
};

TEST_F(InstallWindowTest, ListsSortsSelectsAndAdds) {
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    // The Setup window came up first.
    EXPECT_NE(FindSurfaceWindow(nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice, nullptr,
                                nullptr),
              nullptr);
    ASSERT_EQ(ModelListCount(), 10);
    EXPECT_EQ(OfferedModelName(ModelListEntry(0)), "A model whose name is long!!!");
    int32_t x, y;
    EXPECT_TRUE(SurfaceWindowPartAt(*w, -30, 9, &x, &y)); // every row drawn
    // The "Model" title sorts by model name.
    Click(*w, -11);
    EXPECT_EQ(ModelListSortMode(), 1);
    EXPECT_EQ(OfferedModelName(ModelListEntry(2)), "Generic SysEx");
    Click(*w, -10);
    EXPECT_EQ(ModelListSortMode(), 0);
    // "Add" is grey until a row is selected.
    Click(*w, -22);
    RunSurfaceDeferredCalls();
    EXPECT_EQ(SurfaceDeviceListHead(), nullptr);
    // So is "Scan"; with a selection it scans for the selected models only, and these modules'
    // models never answer.
    Click(*w, -20);
    EXPECT_FALSE(SurfaceScanRunning());
    Click(*w, -30, 3); // "Large Surface" of the 0x23 module
    EXPECT_TRUE(ModelListEntry(3)->data[offered::kFlags] & offered::kSelected);
    Click(*w, -20);
    EXPECT_TRUE(SurfaceScanRunning());
    RunSurfaceScanToEnd();
    EXPECT_EQ(SurfaceDeviceListHead(), nullptr);
    EXPECT_EQ(app::AlertTestLog().size(), 0u) << "a scan of chosen models ends without a question";
    Click(*w, -22);
    RunSurfaceDeferredCalls();
    Handle d = SurfaceDeviceListHead();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ModelOfDevice(d), 4);
    // "Done" closes the window.
    w = FindSurfaceWindow(nullptr, (uint32_t(kInstallWindow) << 16) | kAnyData | kAnyDevice, nullptr,
                          nullptr);
    ASSERT_NE(w, nullptr);
    Click(*w, -23);
    RunSurfaceDeferredCalls();
    Pump();
    EXPECT_EQ(FindSurfaceWindow(nullptr, (uint32_t(kInstallWindow) << 16) | kAnyData | kAnyDevice, nullptr,
                                nullptr),
              nullptr);
}

TEST_F(InstallWindowTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    ClickModelRow(5, 0); // "Numbered Surface" of the 0x23 module: it has a picture
    ClickModelRow(6, 0x01);
    Paint(*w);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, InstallShotPath()));
}

// The Setup window as the user drives it: a click on an icon selects its device alone and makes it
// current, a click on empty canvas deselects, the View menu's list and Parameters change the
// window, and a double click opens the device's window.
TEST_F(InstallWindowTest, SetupWindowSelectsAndOpensDevices) {
    SurfaceWindow* install = Open();
    ASSERT_NE(install, nullptr);
    CloseSurfaceWindow(install);
    Pump();
    Handle a = AddSurfaceDeviceOfModel(0x23, 3);
    Handle b = AddSurfaceDeviceOfModel(0x23, 0);
    ASSERT_TRUE(a && b);
    SurfaceWindow* w = FindSurfaceWindow(nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice,
                                         nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Setup");
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    gui::MoveWindow(r->window, 10, 10, 660, 420, true);
    Paint(*w);
    Click(*w, -40, 2);
    EXPECT_TRUE(IsSetupItemSelected(b));
    EXPECT_FALSE(IsSetupItemSelected(a));
    EXPECT_EQ(CurrentSurfaceDevice(), b);
    EXPECT_GE(w->panel_height, 500) << "the canvas is at least 500 pixels";
    // Empty canvas far right of every icon.
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(600, 380));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(600, 380));
    Paint(*w);
    EXPECT_FALSE(IsSetupItemSelected(b));
    // The list: a row per device and the device picked by its row.
    SetSetupViewMode(1);
    Paint(*w);
    Click(*w, -40, 1);
    EXPECT_TRUE(IsSetupItemSelected(a));
    SetSetupViewMode(0);
    // Parameters: the current device's header above the canvas, the icons lower.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Paint(*w);
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -40, 1, &x0, &y0));
    ToggleSurfaceParameterBox(*w, 0);
    Paint(*w);
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -40, 1, &x1, &y1));
    EXPECT_GT(y1, y0 + 40);
    EXPECT_TRUE(SurfaceWindowPartAt(*w, -6, -1, &x1, &y1)) << "the device's name field";
    ToggleSurfaceParameterBox(*w, 0);
    Paint(*w);
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -40, 1, &x0, &y0));
    gui::SendMessage(r->window, gui::WM_LBUTTONDBLCLK, gui::MK_LBUTTON, gui::MakeLParam(x0, y0));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x0, y0));
    Pump();
    RunSurfaceIdleRoutines();
    SurfaceWindow* dw =
        FindSurfaceWindow(nullptr, (uint32_t(kDeviceWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr);
    ASSERT_NE(dw, nullptr);
    EXPECT_EQ(dw->device, a);
}

// The Setup window with the computer and two devices, in icon view and in list view.
TEST_F(InstallWindowTest, SetupUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    SurfaceWindow* install = Open();
    ASSERT_NE(install, nullptr);
    CloseSurfaceWindow(install);
    Pump();
    Handle ten = AddSurfaceDeviceOfModel(0x23, 3);
    Handle nine = AddSurfaceDeviceOfModel(0x23, 0);
    Handle plain = AddSurfaceDeviceOfModel(0x23, 0); // no picture in its model: the default one
    ASSERT_TRUE(ten && nine && plain);
    std::strcpy(reinterpret_cast<char*>(ten->data + devhdr::kName), "Unit 10");
    std::strcpy(reinterpret_cast<char*>(nine->data + devhdr::kName), "Unit 9");
    SurfaceWindow* w = FindSurfaceWindow(nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice,
                                         nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    gui::MoveWindow(r->window, 10, 10, 660, 420, true);
    ShowSetupItem(nine, false);
    Paint(*w);
    int32_t x, y;
    EXPECT_TRUE(SurfaceWindowPartAt(*w, -40, 0, &x, &y)); // the computer
    EXPECT_TRUE(SurfaceWindowPartAt(*w, -40, 2, &x, &y));
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, SetupShotPath("icons")));
    SetSetupListView(true);
    Paint(*w);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, SetupShotPath("list")));
    SetSetupListView(false);
    ToggleSurfaceParameterBox(*w, 0);
    Paint(*w);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, SetupShotPath("parameters")));
    ToggleSurfaceParameterBox(*w, 0);
}

// The program's own surface in the Setup window: its settings panel under "Special Parameters"
// edits the unit's settings; the extender shows no settings, only its button and serial number.
// Under the virtual X server the panel is also photographed.
TEST_F(InstallWindowTest, SetupShowsTheModulesSettingsPanel) {
    OpenFrameAndSong();
    ResetSurfaceLayerForTest();
    SetSurfaceProgramFolder(SURFACE_STAGE_ROOT);
    ASSERT_EQ(InitSurfaceSubsystem(), 1);
    InstallSurfaceWindowViews();
    SetSurfaceWindowOpenPosition(10, 10, 560, 640);
    Handle main = AddSurfaceDeviceOfModel(0x48, 0);
    ASSERT_NE(main, nullptr);
    main->data[devhdr::kOutPort] = 1; // the extender has a port of its own
    Handle xt = AddSurfaceDeviceOfModel(0x48, 1);
    ASSERT_NE(xt, nullptr);
    std::memcpy(main->data + 130, "MC01234", 7);
    main->data[127] = xt->data[127] = 0; // no version query or update under way
    OpenSurfaceWindowKind(kDeviceListWindow);
    SurfaceWindow* w = FindSurfaceWindow(nullptr, (uint32_t(kDeviceListWindow) << 16) | kAnyData | kAnyDevice,
                                         nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    ShowSetupItem(main, false);
    if (!ToggleSurfaceParameterBox(*w, 0x200)) ToggleSurfaceParameterBox(*w, 0);
    // Tall enough for the group's settings and the module's panel below them.
    gui::MoveWindow(SurfaceWindowRecord(*w)->window, 0, 0, 560, 1000, true);
    Paint(*w);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -60, 0, &x, &y)) << "the settings rows are drawn";
    EXPECT_EQ(ModuleSettingsRows(main).size(), 6u);
    EXPECT_EQ(ModuleSettingsText(main, 5, 0, nullptr), "MC01234");
    const uint8_t settings = main->data[146], sensitivity = main->data[147];
    Click(*w, -60, 0); // "Transport Button Click" goes off: its bit is set
    EXPECT_EQ(main->data[146], settings ^ 0x01);
    EXPECT_EQ(ModuleSettingsText(main, 0, 0, nullptr), (settings & 0x01) ? "On" : "Off");
    ASSERT_TRUE(SurfaceWindowPartAt(*w, -60, 2, &x, &y));
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(x + 20, y));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, gui::MakeLParam(x + 20, y));
    EXPECT_EQ(main->data[147], sensitivity + 1) << "the right half steps up";
    Paint(*w);
    // The group's settings above it are edited by a click as well: the fader bank steps by one.
    ASSERT_EQ(GroupPanelSetting(2), 2);
    const int32_t bank = StoredSurfaceDeviceSetting(0, 2);
    Click(*w, -61, 2);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 2), bank + 1);
    ASSERT_EQ(GroupPanelSetting(kGroupPanelRows - 1), 36);
    const int32_t lock = StoredSurfaceDeviceSetting(0, 36);
    Click(*w, -61, kGroupPanelRows - 1);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 36), lock ? 0 : 1) << "Track Lock flips";
    const bool shoot = std::getenv("MIZAR_SCREEN_CHECK") != nullptr;
    EXPECT_TRUE(!shoot || gui::GrabWindowToPng(r->window, SetupShotPath("settings")));
    // While an update sends the firmware the panel shows its step and a progress bar instead.
    main->data[127] = 10;
    platform::put_le32(main->data + 152, 18750 / 2);
    ASSERT_EQ(ModuleSettingsRows(main).size(), 1u);
    int32_t bar = 0;
    EXPECT_NE(ModuleSettingsText(main, 0, 400, &bar).find("Transmitting firmware"), std::string::npos);
    EXPECT_EQ(bar, 200) << "half of the 400 pixels";
    Paint(*w);
    EXPECT_TRUE(!shoot || gui::GrabWindowToPng(r->window, SetupShotPath("update")));
    main->data[127] = 0;
    EXPECT_EQ(ModuleSettingsRows(xt).size(), 2u);
    ShowSetupItem(xt, false);
    Paint(*w);
    EXPECT_EQ(ModuleSettingsRows(xt)[0].kind, kPanelButton) << "no settings on the extender";
    EXPECT_TRUE(SurfaceWindowPartAt(*w, -60, 0, &x, &y)) << "its button";
    EXPECT_FALSE(SurfaceWindowPartAt(*w, -60, 1, &x, &y)) << "the serial line takes no clicks";
}

// The Scanning... window while a scan runs: the model, where it is asked for, ports and ID.
TEST_F(InstallWindowTest, ScanningUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    SurfaceWindow* install = Open();
    ASSERT_NE(install, nullptr);
    StartSurfaceScan(true);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ScanStep());
    EXPECT_EQ(SurfaceScanWindowFields().output.rfind("All from ", 0), 0u) << "all ports from the first on";
    EXPECT_EQ(SurfaceScanWindowFields().input, "All");
    SurfaceWindow* w =
        FindSurfaceWindow(nullptr, (uint32_t(kScanWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Scanning...");
    EXPECT_FALSE(SurfaceScanWindowFields().model.empty());
    Paint(*w);
    app::WindowRecord* r = SurfaceWindowRecord(*w);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, SetupShotPath("scanning")));
    // Escape ends it, and the window goes.
    CancelSurfaceScan();
    RunSurfaceScanToEnd();
    Pump();
    EXPECT_EQ(
        FindSurfaceWindow(nullptr, (uint32_t(kScanWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr),
        nullptr);
}

TEST(InstallWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(std::filesystem::path(InstallShotPath()).parent_path());
    std::filesystem::remove(InstallShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("InstallWindowTest.PictureUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(InstallShotPath()));
    EXPECT_EQ(test::RunSelfUnderXvfb("InstallWindowTest.SetupUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(SetupShotPath("icons")));
    EXPECT_TRUE(std::filesystem::exists(SetupShotPath("list")));
    EXPECT_EQ(test::RunSelfUnderXvfb("InstallWindowTest.SetupShowsTheModulesSettingsPanel"), 0);
    EXPECT_TRUE(std::filesystem::exists(SetupShotPath("settings")));
    EXPECT_EQ(test::RunSelfUnderXvfb("InstallWindowTest.ScanningUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(SetupShotPath("scanning")));
}

} // namespace
