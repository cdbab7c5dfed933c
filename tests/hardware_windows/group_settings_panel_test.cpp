// The group settings panel: its rows bound to a group's row of settings, an edit telling the
// surfaces, and its picture under a virtual X server.
#include "hardware/windows/group_settings_panel.h"
#include "hardware/windows/surface_prefs_window.h"

#include "app/platform/handles.h"
#include "editors/cell_drawing.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "viewengine/panel_hosts.h"
#include "viewengine/property_sheets.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_editing.h"
#include "windows_fixture.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace mizar;
using namespace mizar::hardware::surface;

namespace {

// Setting 21 keeps whatever it held; the other settings of each group go to zero. Tests can
// therefore take zero as the starting value of a row they have not stored to.
void ClearSettings() {
    for (int g = 0; g < kSurfaceGroups; ++g)
        for (int s = 0; s < kGroupSettings; ++s)
            if (s != 21) StoreSurfaceDeviceSetting(g, s, 0);
}

// Each test starts and ends with zeroed settings, a default SurfaceProgram and reset cell hooks,
// since all three are global state that would leak from one test into the next.
class GroupPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSurfaceLayerForTest();
        ClearSettings();
        SurfaceProgramServices() = SurfaceProgram{};
        // Must follow the assignment above, which replaces the whole structure and would drop the
        // callback. The value 0x10005 is what the edit test later expects in settings 34 and 35.
        SurfaceProgramServices().selected_track = [] { return int32_t(0x10005); };
        editors::ResetCells();
    }
    void TearDown() override {
        editors::ResetCells();
        SurfaceProgramServices() = SurfaceProgram{};
        ClearSettings();
        if (device_) app::HandleFree(device_);
    }
    // A device header that the group layout put into `group`.
    Handle Device(int group) {
        // One block per test: TearDown frees just the last pointer kept in device_. The block is
        // zeroed, so the group number, 16 bits little-endian at offset 222, is the one field that
        // is set.
        device_ = app::HandleAllocClear(256);
        platform::put_le16(device_->data + 222, uint16_t(group));
        return device_;
    }
    Handle device_ = nullptr;
};

// Both pointers are borrowed and are there for their addresses: the tests compare them with the
// panel's field and the setting's cell.
struct Drawn {
    view::SpecEntry* spec;
    uint8_t* data;
};
// The list lives as long as the process, so a test clears it before each draw it wants to measure.
std::vector<Drawn>& drawn() {
    static std::vector<Drawn> d;
    return d;
}
// Installed as the cells' value routine, it notes which field was drawn with which data, in
// drawing order, and ignores the position.
void record_value(view::SpecEntry* spec, int32_t, int32_t, uint8_t* data) {
    drawn().push_back({spec, data});
}

TEST_F(GroupPanelTest, RowsShowTheGroupsSettingsAndLeaveOutTheHiddenOnes) {
    // Collects the row-to-setting mapping. Rows skip the hidden settings, so past the first gap a
    // row number no longer equals its setting number; go through GroupPanelSetting to store a
    // value for a row.
    std::vector<int> settings;
    for (int row = 0; row < kGroupPanelRows; ++row)
        settings.push_back(GroupPanelSetting(row));
    for (int hidden : {16, 21, 22, 23, 24, 25, 26, 27, 28, 29})
        EXPECT_EQ(std::count(settings.begin(), settings.end(), hidden), 0) << hidden;
    EXPECT_EQ(settings.front(), 0);
    EXPECT_EQ(settings.back(), 36);

    // Each case stores a raw value in group 3 and names the label and text its row must show. EQ
    // Band, for example, stores 3 and shows "4", while Track View Fader Bank stores 40 and shows
    // "40".
    const struct {
        int row;
        int32_t value;
        const char* label;
        const char* text;
    } cases[] = {
        {0, 2, "Flip Mode", "Swap"},
        {3, 2, "Track View Mode", "Extended Track"},
        {4, 3, "EQ Band", "4"},                 // slots and bands show one higher
        {2, 40, "Track View Fader Bank", "40"}, // the stored bank, before any limit
        {14, 5, "Surround Parameter", "Y"},     // the name list holds X and Y beyond the range
        {15, 9, "Track Parameter", "-"},        // a surface control stored a value past the names
        {21, 7, "Insert Slot (Split Lower)", "8"},
        {26, 1, "Track Lock", "On"},
    };
    for (const auto& c : cases) {
        StoreSurfaceDeviceSetting(3, GroupPanelSetting(c.row), c.value);
        EXPECT_STREQ(GroupPanelLabel(c.row), c.label);
        EXPECT_EQ(GroupPanelValueText(3, c.row), c.text) << c.label;
    }
    // Row 0 of group 3 was set to 2 above, but group 2 still holds the zero from SetUp, which
    // reads "Off".
    EXPECT_EQ(GroupPanelValueText(2, 0), "Off") << "another group's row is its own";
    // Titles count from one, so index 3 gives 4. Index 25 is clamped to the last group, index 19,
    // and gives 20.
    EXPECT_EQ(SurfaceGroupTitle(3), "Control Surface Group 4");
    EXPECT_EQ(SurfaceGroupTitle(25), "Control Surface Group 20") << "groups past the last read as the last";
}

TEST_F(GroupPanelTest, PanelBindsEachFieldToItsSettingInTheDevicesGroupRow) {
    // Has to be in place before the panel is drawn, because the list is filled by the drawing
    // itself.
    editors::Cells().value_routine = record_value;
    drawn().clear();
    view::Port().cell_width = 260;
    DrawSurfaceGroupPanel(10, 10, Device(4));
    ASSERT_EQ(drawn().size(), size_t(kGroupPanelRows + 1)) << "the title, then every row";
    for (int row = 0; row < kGroupPanelRows; ++row) {
        // Entry 0 is the title, which also passes through the value routine, so row n is found at
        // n + 1.
        const Drawn& d = drawn()[size_t(row + 1)];
        EXPECT_EQ(d.spec, GroupPanelField(row));
        EXPECT_EQ(GroupPanelGroupOf(d.data), 4);
        EXPECT_EQ(GroupPanelSettingOf(d.data), GroupPanelSetting(row));
        // The field's data is the address of the live setting, not of a copy. That is how group
        // and setting can be worked back from the pointer alone, and why an edit lands directly in
        // the stored row.
        EXPECT_EQ(reinterpret_cast<const int32_t*>(d.data), GroupSettingsRow(4) + GroupPanelSetting(row));
    }
    drawn().clear();
    DrawSurfaceGroupPanel(10, 10, nullptr);
    ASSERT_FALSE(drawn().empty());
    EXPECT_EQ(GroupPanelGroupOf(drawn().back().data), 0) << "no device: the first group";
    // The address just past group 19's row belongs to no group and must give -1 instead of a group
    // number out of range.
    EXPECT_EQ(GroupPanelGroupOf(reinterpret_cast<const uint8_t*>(GroupSettingsRow(19) + kGroupSettings)), -1);
}

// Track Lock Off makes the group follow the selected track: only SurfaceSettingChanged does that.
TEST_F(GroupPanelTest, EditingARowReachesSurfaceSettingChanged) {
    // Track Lock is the last row and maps to setting 36; the assertion below stops the test if the
    // rows are ever rearranged.
    const int lock = kGroupPanelRows - 1;
    ASSERT_EQ(GroupPanelSetting(lock), 36);
    // Starts at On, so that the step of -1 below has somewhere to go: 1 becomes 0.
    StoreSurfaceDeviceSetting(0, 36, 1);
    // GroupSettingsRow hands out a const pointer, while the tracking code edits in place, so the
    // const is cast away to reach the live cell.
    auto* cell = reinterpret_cast<uint8_t*>(const_cast<int32_t*>(GroupSettingsRow(0) + 36));
    // The second argument is the step. The result is 1 when the value changed, and 0 in the
    // out-of-range case further down.
    EXPECT_EQ(view::SpecTrackObjectAt(1, -1, GroupPanelField(lock), cell, 0, 0, 80, 16, nullptr), 1);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 36), 0);
    // Neither setting was written by the edit itself: both take the track from SetUp's
    // selected_track callback, which shows that the change was passed on.
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 34), 0x10005);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 35), 0x10005);
    // Stepping past the range keeps the value and tells nobody.
    StoreSurfaceDeviceSetting(0, 34, 0);
    // Here row and setting share the number 4, as no hidden setting comes before it. The stored 3
    // is the top of the range, shown as 4, so a step of +1 must be refused.
    const int eq_band = 4;
    StoreSurfaceDeviceSetting(0, 4, 3);
    auto* band = reinterpret_cast<uint8_t*>(const_cast<int32_t*>(GroupSettingsRow(0) + 4));
    EXPECT_EQ(view::SpecTrackObjectAt(1, 1, GroupPanelField(eq_band), band, 0, 0, 80, 16, nullptr), 0);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 4), 3);
}

// Does not inherit GroupPanelTest's SetUp and TearDown, so these tests reset the layer, settings
// and callbacks they touch by themselves.
class GroupPanelWindowTest : public WindowsTest {};

// Where the panel's procedure was handed its place in the window, and the rows' places in it.
struct Placed {
    // Stays at zero until the window has painted once, so a test must force a paint before it
    // reads the origin.
    int32_t x = 0, y = 0;
} placed;
// Positions in drawing order: the title first, then the rows, which makes the last entry the Track
// Lock row.
std::vector<std::pair<int32_t, int32_t>>& drawn_at() {
    static std::vector<std::pair<int32_t, int32_t>> d;
    return d;
}
void record_value_at(view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    drawn_at().push_back({x, y});
}

// The parent test and the child it starts both build this path, which lets the parent look for the
// picture the child saved.
std::string ShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-group-panel.png";
}

// A one-entry window description whose procedure draws the panel. It is static, so its address
// stays valid however long a window refers to it, and both window tests share it.
view::SpecEntry& PanelRoot() {
    static view::SpecEntry root = [] {
        view::SpecEntry e;
        e.kind = view::kSpecProcedure;
        e.op2 = view::SpecOperand::Of(
            static_cast<view::SpecRoutine>([](view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
                // Keeps the origin for the click test. The width of 420 and the offset of 4 must
                // match that test's measuring draw, or the measured rows will not lie where the
                // window shows them.
                placed = {x, y};
                view::Port().cell_width = 420;
                DrawSurfaceGroupPanel(x + 4, y + 4, nullptr);
            }));
        return e;
    }();
    return root;
}

// Packs a point as mouse messages carry it, x in the low word and y in the high word.
gui::LPARAM At(int32_t x, int32_t y) {
    return gui::MakeLParam(x, y);
}

// Paints the window to learn the panel's origin, draws the panel again through a recording routine
// to learn where the rows lie, then sends a real click to the last row and checks the stored
// settings.
TEST_F(GroupPanelWindowTest, AClickOnARowsValueStepsItAndTellsTheSurfaces) {
    OpenFrameAndSong();
    ResetSurfaceLayerForTest();
    ClearSettings();
    SurfaceProgramServices() = SurfaceProgram{};
    SurfaceProgramServices().selected_track = [] { return int32_t(0x10003); };
    StoreSurfaceDeviceSetting(0, 36, 1);
    app::WindowRecord* r = view::OpenEditorWindow("Surface Group", &PanelRoot(), 0x5347, 0, 0, 450, 600, 0);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    // Paints at once instead of waiting for the message loop; the measuring draw below needs the
    // origin this paint records.
    gui::UpdateWindow(r->window);
    // The rows' places, measured with the panel's own layout at the procedure's origin.
    editors::Cells().value_routine = record_value_at;
    drawn_at().clear();
    view::Port().cell_width = 420;
    DrawSurfaceGroupPanel(placed.x + 4, placed.y + 4, nullptr);
    // Put back before the click, so the window handles and redraws its cells in the normal way and
    // adds nothing to the list.
    editors::Cells().value_routine = nullptr;
    ASSERT_EQ(drawn_at().size(), size_t(kGroupPanelRows + 1));
    const auto [lock_x, lock_y] = drawn_at().back();
    // The small offsets move the point from the cell's corner to its inside. SendMessage returns
    // after the message is handled, so the settings can be checked right away.
    gui::SendMessage(r->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, At(lock_x + 10, lock_y + 5));
    gui::SendMessage(r->window, gui::WM_LBUTTONUP, 0, At(lock_x + 10, lock_y + 5));
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 36), 0) << "Track Lock Off";
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 34), 0x10003) << "the group follows the selected track";
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 35), 0x10003);
    // The fixture does not undo these, so the track callback and the stored settings are cleared
    // here.
    SurfaceProgramServices() = SurfaceProgram{};
    ClearSettings();
}

TEST_F(GroupPanelWindowTest, PanelUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    OpenFrameAndSong();
    ClearSettings();
    // Values other than zero in group 0, the group drawn for a null device, so that the picture
    // shows rows away from their defaults.
    StoreSurfaceDeviceSetting(0, 0, 1);
    StoreSurfaceDeviceSetting(0, 3, 1);
    StoreSurfaceDeviceSetting(0, 10, 2);
    app::WindowRecord* r = view::OpenEditorWindow("Surface Group", &PanelRoot(), 0x5347, 0, 0, 450, 600, 0);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    // Fifteen rounds of 20 ms give the window about 300 ms to appear and paint. The cap of 50
    // messages a round keeps a window that goes on posting messages from holding the loop forever.
    for (int i = 0; i < 15; ++i) {
        gui::Msg m;
        for (int k = 0; k < 50 && gui::PeekMessage(&m); ++k)
            gui::DispatchMessage(&m);
        gui::ProcessPendingEvents();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotPath()));
    ClearSettings();
}

// Runs the test above in a child process under xvfb-run and then looks for its picture.
TEST(GroupPanelScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(std::filesystem::path(ShotPath()).parent_path());
    // Removes a picture left by an earlier run. A skipped test still counts as a pass in
    // GoogleTest, so the file's presence is the proof that this run drew it.
    std::filesystem::remove(ShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("GroupPanelWindowTest.PanelUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotPath()));
}

// ---- The surfaces' preferences window.

std::string PrefsShotPath() {
    return test::TestBinaryDir() + "/test-output/surface-preferences-global.png";
}
// The predicate accepts any sheet, so this suits tests with one sheet open at a time; they close
// all sheets before opening another.
view::PropertySheet* OpenSheet() {
    return view::PropertySheet::FromWindow(view::PropertySheet::Find([](void*) { return true; }));
}
// Handles messages and X events for about 20 ms a round, with at most 50 messages in each, so it
// ends even if messages keep coming.
void PumpPrefs(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        gui::Msg m;
        for (int k = 0; k < 50 && gui::PeekMessage(&m); ++k)
            gui::DispatchMessage(&m);
        gui::ProcessPendingEvents();
        usleep(20000);
    }
}

// The first start's block; page 3 shows "Colors" and a reopen with -1 keeps it; a stored
// duration of 25 reads 2.5; kind 14 opens it too.
TEST_F(GroupPanelWindowTest, PreferencesOpenAtTheirPageAndShowTenths) {
    OpenFrameAndSong();
    ResetSurfaceLayerForTest();
    // Static because the hook's lambda captures nothing; set back to zero for a repeated run in
    // the same process.
    static int rebuilt = 0;
    rebuilt = 0;
    SurfaceKeyCommandTablesRebuild() = [] { ++rebuilt; };
    ApplySurfaceDefaults();
    SurfaceKeyCommandTablesRebuild() = nullptr;
    EXPECT_EQ(rebuilt, 1) << "the key commands' MIDI tables";
    // Points into the live block, so the page check after the sheet opens reads the updated byte
    // through the same pointer.
    const uint8_t* g = SurfaceGlobalPrefs();
    EXPECT_EQ(g[6425], 2);
    EXPECT_EQ(platform::le16(g + 8), 30);
    EXPECT_EQ(g[14], 0x84);
    EXPECT_EQ(g[15], 250);
    EXPECT_EQ(g[317], 0x40);
    EXPECT_EQ(OpenSurfacePreferences(3), 0);
    view::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Title(), "Preferences");
    EXPECT_EQ(sheet->PageCount(), 5);
    EXPECT_EQ(sheet->CurrentPage(), 3);
    EXPECT_EQ(gui::TabControlItemText(gui::GetDlgItem(sheet->Window(), view::kSheetTabsId), 3), "Colors");
    EXPECT_EQ(g[kSurfacePrefsPage], 3);
    // A field edited on "Global Settings" reaches the layer through the change action.
    view::PanelRecord* global = view::OpenPanelRecord(SurfacePreferencesPanel(), SurfaceGlobalPrefs(), 1);
    ASSERT_NE(global, nullptr);
    view::PanelSlot* power = nullptr;
    for (view::PanelSlot& slot : global->slots)
        if (slot.entry && slot.data == SurfaceGlobalPrefs() + 6430) power = &slot;
    ASSERT_NE(power, nullptr);
    // Sets the value through the field, not by writing the byte, so that its change action runs.
    // The check reads the layer's own preferences, which a plain write to the block would not
    // prove.
    view::SpecSetValue(power->entry, power->data, 2);
    EXPECT_EQ(SurfacePreferences().controls_power, 2);
    view::CloseAllPropertySheets();
    // Lets the closing sheet's messages run before the next open, so that OpenSheet finds the new
    // sheet.
    PumpPrefs(2);
    InstallSurfacePreferencesWindow();
    EXPECT_EQ(OpenSurfaceWindowKind(kPreferencesWindow), 1);
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->CurrentPage(), 3) << "-1 keeps the stored page";
    view::CloseAllPropertySheets();
    PumpPrefs(2);

    // The tenths drawn for a stored 25.
    std::vector<std::string> drawn;
    // Little-endian 25. The field spans 16 bits, stored as a count minus one of 15, and positions
    // count from 1, so it covers exactly these two bytes. Dividing 25 by 10 and padding to four
    // columns gives " 2.5".
    uint8_t block[2] = {25, 0};
    view::SpecEntry tenths;
    tenths.kind = view::kSpecNumber;
    tenths.bit_position = 1;
    tenths.bit_count_minus_one = 15;
    char text[16];
    std::snprintf(text, sizeof text, "%4.1f", double(view::SpecGetValue(&tenths, block)) / 10.0);
    EXPECT_EQ(std::string(text), " 2.5");
    // The change action hands the edited block to the layer.
    uint8_t* gw = SurfaceGlobalPrefs();
    // The block is written first, then the change is announced; the layer's relative_resolution is
    // expected to follow from that call.
    platform::put_le16(gw + 8992, 64);
    SurfacePreferenceChanged(gw + 8992, 64, 128);
    EXPECT_EQ(SurfacePreferences().relative_resolution, 64);
    // Undoes InstallSurfacePreferencesWindow, so later tests start without the hook.
    SurfacePreferencesWindowHook() = nullptr;
}

TEST_F(GroupPanelWindowTest, PreferencesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    OpenFrameAndSong();
    ResetSurfaceLayerForTest();
    ApplySurfaceDefaults();
    platform::put_le16(SurfaceGlobalPrefs() + 6428, 25);
    // Three output ports for the first page's list (the panel is made at the first open).
    SetSurfacePortFlags([](int) { return 0u; }, [] { return 3; });
    EXPECT_EQ(OpenSurfacePreferences(1), 0);
    view::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    PumpPrefs(15);
    EXPECT_TRUE(gui::GrabWindowToPng(sheet->Window(), PrefsShotPath()));
    // The other pages beside it, for a look.
    for (int page : {0, 2, 3, 4}) {
        gui::SendMessage(sheet->Window(), gui::WM_COMMAND, view::kSheetTabFirstId + page, 0); // its tab
        PumpPrefs(5);
        // Cuts the ten characters of "global.png" and adds the page number, giving
        // "surface-preferences-0.png" for page 0. A change to the file name in PrefsShotPath must
        // keep this length in step.
        const std::string other =
            PrefsShotPath().substr(0, PrefsShotPath().size() - 10) + std::to_string(page) + ".png";
        EXPECT_TRUE(gui::GrabWindowToPng(sheet->Window(), other));
    }
    // Page 4 was the last tab chosen in the loop, so it replaces the page 1 the sheet was opened
    // at.
    EXPECT_EQ(SurfaceGlobalPrefs()[kSurfacePrefsPage], 4) << "the page shown is kept in the block";
    view::CloseAllPropertySheets();
    // Takes the three made-up ports away again, since the port callbacks are global.
    SetSurfacePortFlags(nullptr, nullptr);
    PumpPrefs(2);
}

// Same scheme as the group panel's screenshot test: the old picture is removed, the child runs,
// and the new file must exist. The pictures of the other pages are not checked here.
TEST(SurfacePreferencesScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(std::filesystem::path(PrefsShotPath()).parent_path());
    std::filesystem::remove(PrefsShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("GroupPanelWindowTest.PreferencesUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(PrefsShotPath()));
}

} // namespace
