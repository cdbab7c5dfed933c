// The surface windows as the layer keeps them: opening and the cascade, titles, the wheel, and the
// device window's filter, rows, clicks, header texts and parameter changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hardware/surface/assignment_list.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;
using surfacetest::AlertsWith;

namespace {

class SurfaceWindowsTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/files"; }
    void TearDown() override {
        hs::CloseAllSurfaceWindows();
        SurfaceTest::TearDown();
    }
};

TEST_F(SurfaceWindowsTest, OpeningFindsTheWindowOfAKindOrCascadesANewOne) {
    hs::SurfaceWindow* first =
        hs::OpenSurfaceWindow(uint32_t(hs::kAssignmentWindow | 0xC00) << 16, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 600); // the kind's own geometry
    hs::SurfaceWindow* other =
        hs::OpenSurfaceWindow(uint32_t(hs::kMonitorWindow | 0xC00) << 16, nullptr, nullptr);
    EXPECT_EQ(hs::SurfaceWindows().front().get(), other);
    EXPECT_EQ(hs::OpenSurfaceWindowKind(hs::kAssignmentWindow), 1);
    EXPECT_EQ(hs::SurfaceWindows().size(), 2u);
    EXPECT_EQ(hs::SurfaceWindows().front().get(), first); // brought to the front, not opened again
    hs::CloseAllSurfaceWindows();

    // Kind 2 with only the default device opens nothing.
    EXPECT_EQ(hs::OpenSurfaceWindowKind(0), 0);
    EXPECT_EQ(hs::OpenSurfaceWindowKind(0x100 | 2), 0);
    EXPECT_TRUE(hs::SurfaceWindows().empty());

    // New device windows without positions cascade from the caption height.
    std::vector<std::pair<int, int>> places;
    for (int i = 0; i < 9; ++i) {
        Handle d = AddDevice(0x23, 0);
        ASSERT_NE(d, nullptr);
        d->data[hs::devhdr::kOutPort] = uint8_t(i + 1);
        ASSERT_EQ(hs::OpenSurfaceDeviceWindow(d), 1);
        places.push_back({hs::SurfaceWindows().front()->x, hs::SurfaceWindows().front()->y});
    }
    const int x = hs::SurfaceWindowHostSet().caption_height;
    EXPECT_EQ(places[0], std::make_pair(x, 0));
    EXPECT_EQ(places[1], std::make_pair(x + 7, 20));
    EXPECT_EQ(places[2], std::make_pair(x + 14, 40));
    EXPECT_EQ(places[7], std::make_pair(x + 49, 140));
    EXPECT_EQ(places[8], std::make_pair(x + 56, 40)); // past 150 the cascade starts at 40 again
}

TEST_F(SurfaceWindowsTest, TitlesWheelAndIdleRoutines) {
    Handle d = AddDevice(0x23, 0);
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(d), 1);
    hs::SurfaceWindow* w = hs::SurfaceWindows().front().get();
    EXPECT_EQ(w->title, "Test Surface");
    hs::UpdateSurfaceWindowTitle(w);
    EXPECT_EQ(w->title_sets, 0); // the same title leaves the window text alone
    std::strcpy(reinterpret_cast<char*>(d->data + hs::devhdr::kName), "Desk");
    hs::UpdateSurfaceWindowTitle(w);
    EXPECT_EQ(w->title, "Desk");
    EXPECT_EQ(w->title_sets, 1);

    // One notch scrolls one row along the axis the panel overflows.
    EXPECT_EQ(hs::SurfaceWindowWheel(120, 0, 300, 2000, 400, 300, 0).dy, 16);
    EXPECT_EQ(hs::SurfaceWindowWheel(-120, 0, 300, 2000, 400, 300, 20).dy, -20);
    EXPECT_EQ(hs::SurfaceWindowWheel(120, 0, 4000, 200, 400, 300, 0).dx, 16);
    EXPECT_EQ(hs::SurfaceWindowWheel(120, 3, 300, 2000, 400, 300, 20).dy, 60);
    EXPECT_EQ(hs::SurfaceWindowWheel(120, 50, 300, 2000, 400, 100, 20).dy, 80); // the visible rows less one

    static bool modal = true;
    static int ran = 0;
    hs::SetSurfaceModalTest([] { return modal; });
    hs::RunWhenIdle([] { ++ran; });
    EXPECT_EQ(ran, 0);
    modal = false;
    hs::RunSurfaceIdleRoutines();
    EXPECT_EQ(ran, 1);
    hs::RunWhenIdle([] { ++ran; });
    EXPECT_EQ(ran, 2);
    hs::SetSurfaceModalTest(nullptr);
}

TEST_F(SurfaceWindowsTest, TypeFilterStripAndRows) {
    Handle numbered = AddDevice(0x23, 3);
    ASSERT_NE(numbered, nullptr);
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(numbered), 1);
    hs::SurfaceWindow& w = *hs::SurfaceWindows().front();
    auto width = [](const std::string& s) { return int32_t(7 * s.size()); };
    auto strip = hs::DataTypeStrip(w, 400, width);
    ASSERT_EQ(strip.size(), 3u);
    EXPECT_EQ(strip[0].label, "All");
    EXPECT_EQ(strip[1].label, "Patches");
    EXPECT_EQ(strip[1].width, 7 * 7 + 12);
    EXPECT_EQ(strip[2].label, "Faders");
    EXPECT_EQ(strip[2].y, 0);
    auto narrow = hs::DataTypeStrip(w, 110, width);
    EXPECT_EQ(narrow[2].x, 0); // wrapped to a second row
    EXPECT_EQ(narrow[2].y, 20);
    EXPECT_EQ(hs::VisibleElementRows(w).size(), 76u);

    hs::ClickDataTypeTab(w, 1, false); // the faders alone
    EXPECT_EQ(hs::VisibleElementRows(w).size(), 12u);
    EXPECT_TRUE(hs::AnyDataTypeHidden(w));
    hs::ClickDataTypeTab(w, 0, true); // with an extend modifier only its own bit flips
    EXPECT_EQ(hs::VisibleElementRows(w).size(), 76u);
    // "All" shows whether any type is hidden (the types without elements are): a click shows
    // every type, the next hides every one.
    hs::ClickDataTypeTab(w, -1, false);
    EXPECT_FALSE(hs::AnyDataTypeHidden(w));
    hs::ClickDataTypeTab(w, -1, false);
    EXPECT_TRUE(hs::VisibleElementRows(w).empty());
    hs::ClickDataTypeTab(w, -1, false);
    EXPECT_EQ(hs::VisibleElementRows(w).size(), 76u);

    // Clicking an element of a hidden type shows the type.
    hs::ShowOnlyDataType(w, 1);
    hs::ClickSurfaceElementRow(w, 5, 0, true);
    EXPECT_FALSE(hs::IsDataTypeHidden(w, 0));
    EXPECT_TRUE(mizar::platform::le16(numbered->data + hs::kDeviceHeaderBytes + 8 * 5) & hs::kElemSelected);
    // With an extend modifier the range from the anchor is selected.
    hs::ClickSurfaceElementRow(w, 8, 0x01, false);
    EXPECT_EQ(hs::CountSelectedSurfaceElements(numbered).all, 4);
    hs::ClickSurfaceElementRow(w, 2, 0, false);
    EXPECT_EQ(hs::CountSelectedSurfaceElements(numbered).all, 1);

    // The arrow keys step through the shown rows.
    hs::ClickSurfaceElementRow(w, 63, 0, false);
    EXPECT_EQ(hs::SurfaceWindowKey(w, 1), 0);
    hs::SelectSurfaceDevice(numbered);
    EXPECT_EQ(hs::FirstSelectedSurfaceElement(), 64);
    EXPECT_EQ(hs::SurfaceWindowKey(w, -1), 0);
    EXPECT_EQ(hs::SurfaceWindowKey(w, -1), 0);
    EXPECT_EQ(hs::FirstSelectedSurfaceElement(), 62);
    hs::SelectAllSurfaceElements(0);
    EXPECT_EQ(hs::SurfaceWindowKey(w, 1), 0);
    EXPECT_EQ(hs::FirstSelectedSurfaceElement(), 0);

    // A model of one type has no strip and always shows its type.
    Handle plain = AddDevice(0x23, 0);
    plain->data[hs::devhdr::kOutPort] = 9;
    hs::SetSurfaceWindowForceNew();
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(plain), 1);
    hs::SurfaceWindow& single = *hs::SurfaceWindows().front();
    hs::SetDataTypeShown(single, 0, 1);
    EXPECT_TRUE(hs::DataTypeStrip(single, 400, width).empty());
    EXPECT_FALSE(hs::IsDataTypeHidden(single, 0));

    // Control characters in a name show as '?'.
    hs::SelectSurfaceDevice(numbered);
    uint8_t* p = hs::SetSurfaceElementDataSize(3, 16);
    std::memcpy(p,
                "Pad\x01\x1F"
                "A",
                6);
    EXPECT_EQ(hs::DeviceElementRowName(numbered, 3), "Pad??A");
}

TEST_F(SurfaceWindowsTest, ModuleInformationPageListsAndPostedCloses) {
    Handle d = AddDevice(0x23, 3);
    hs::ShowSurfaceModuleInfo(d);
    EXPECT_EQ(AlertsWith("Files Surface|Version 1.0|Release 0|"), 1);
    hs::SelectSurfaceDevice(hs::DefaultSurfaceDevice());
    EXPECT_EQ(hs::SurfaceElementPageList(0), nullptr);
    EXPECT_EQ(AlertsWith("Module not loaded or Adaptation not found."), 1);
    hs::SelectSurfaceDevice(d);
    EXPECT_NE(hs::SurfaceElementPageList(0), nullptr); // patches have pages, faders none
    EXPECT_EQ(hs::SurfaceElementPageList(70), nullptr);
    EXPECT_EQ(AlertsWith("Module not loaded"), 1);

    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(d), 1);
    hs::OpenSurfaceWindow(uint32_t(hs::kMonitorWindow | 0xC00) << 16, nullptr, nullptr);
    hs::PostSurfaceWindowClose();
    hs::PostSurfaceWindowClose(); // posted once
    EXPECT_EQ(hs::SurfaceDeferredCallCount(), 1);
    EXPECT_EQ(hs::SurfaceWindows().size(), 2u);
    hs::RunSurfaceDeferredCalls();
    ASSERT_EQ(hs::SurfaceWindows().size(), 1u);
    EXPECT_EQ(hs::SurfaceWindows().front()->kind, hs::kDeviceWindow);
}

TEST(SurfaceWindowTexts, PluralsAndVersions) {
    struct {
        const char* name;
        int count;
        const char* plural;
    } cases[] = {{"Fader", 2, "Faders"}, {"Memory", 3, "Memories"}, {"Switch", 2, "Switches"},
                 {"Box", 5, "Boxes"},    {"Class", 2, "Class"},     {"Fader", 1, "Fader"},
                 {"Bank", 8, "Banks"},   {"Entry", 2, "Entries"},   {"Patch", 64, "Patches"},
                 {"Bus", 2, "Bus"},      {"Brush", 2, "Brushes"},   {"Fader  ", 1, "Fader"}};
    for (const auto& c : cases)
        EXPECT_EQ(hs::PluralTypeName(c.name, c.count), c.plural) << c.name;
    const uint8_t v105[4] = {5, 0, 1, 0}, none[4] = {}, v2123[4] = {123, 0, 2, 0},
                  text[4] = {'V' | 0x80, '2', 'a', 0};
    EXPECT_EQ(hs::FirmwareVersionText(v105), "1.05");
    EXPECT_EQ(hs::FirmwareVersionText(none), "(unknown)");
    EXPECT_EQ(hs::FirmwareVersionText(v2123), "2.123");
    EXPECT_EQ(hs::FirmwareVersionText(text), "V2a");
}

TEST_F(SurfaceWindowsTest, PortChangesRefuseASecondDeviceWithTheSameIdAndLinkedWindowsFollow) {
    Handle a = AddDevice(0x23, 0);
    a->data[hs::devhdr::kOutPort] = 1;
    Handle b = AddDevice(0x23, 0);
    b->data[hs::devhdr::kOutPort] = 2;
    b->data[hs::devhdr::kDeviceId] = a->data[hs::devhdr::kDeviceId];
    mizar::app::AlertTestReset();
    b->data[hs::devhdr::kOutPort] = 1;
    hs::ChangeDeviceParameter(b, hs::devhdr::kOutPort, 2);
    EXPECT_EQ(AlertsWith("There is already a compatible Device with the same ID on this output."), 1);
    EXPECT_EQ(b->data[hs::devhdr::kOutPort], 2);
    b->data[hs::devhdr::kOutPort] = 3;
    hs::ChangeDeviceParameter(b, hs::devhdr::kOutPort, 2);
    EXPECT_EQ(b->data[hs::devhdr::kOutPort], 3);
    EXPECT_EQ(AlertsWith("compatible Device"), 1);
    // The ID moves on past a device that has it, and the text counts from 1.
    b->data[hs::devhdr::kOutPort] = 1;
    b->data[hs::devhdr::kDeviceId] = a->data[hs::devhdr::kDeviceId];
    const uint8_t was = uint8_t(a->data[hs::devhdr::kDeviceId] + 1);
    hs::ChangeDeviceParameter(b, hs::devhdr::kDeviceId, was);
    EXPECT_NE(b->data[hs::devhdr::kDeviceId], a->data[hs::devhdr::kDeviceId]);
    EXPECT_EQ(hs::DeviceIdText(a), std::to_string(a->data[hs::devhdr::kDeviceId] + 1));

    Handle c = AddDevice(0x23, 0);
    c->data[hs::devhdr::kOutPort] = 4;
    hs::SelectSurfaceDevice(a);
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(a), 1);
    hs::SurfaceWindow* linked = hs::SurfaceWindows().front().get();
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(b), 1);
    hs::SurfaceWindow* kept = hs::SurfaceWindows().front().get();
    kept->link = false;
    EXPECT_TRUE(linked->link);
    hs::SelectSurfaceDevice(c);
    EXPECT_EQ(linked->device, c);
    EXPECT_EQ(linked->title, hs::SurfaceDeviceName(c));
    EXPECT_EQ(kept->device, b);
    // Deleting a device closes its windows.
    hs::DeleteSurfaceDevice(b);
    EXPECT_EQ(hs::SurfaceWindows().size(), 1u);
}

TEST_F(SurfaceWindowsTest, TemplatesOverridesStylesAndLimits) {
    EXPECT_EQ(hs::SurfaceWindowTemplateOf(0x100 + 20), nullptr); // a module's kind
    EXPECT_EQ(hs::SurfaceWindowTemplateOf(4), nullptr);          // not a surface window
    hs::SurfaceWindowTemplate* t4 = hs::SurfaceWindowTemplateOf(0x104);
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(t4->x, 2);
    EXPECT_EQ(t4->height, 1000);

    // Kinds 9 and 12 open in the second style unless the extend keys are held; the others only
    // when they are, or when the command asks.
    static uint16_t modifiers = 0;
    hs::SurfaceWindowServicesSet().modifiers = [] { return modifiers; };
    hs::SurfaceWindow* nine = hs::OpenSurfaceWindow(uint32_t(9 | 0xC00) << 16, nullptr, nullptr);
    EXPECT_EQ(nine->tmpl.style, hs::kSurfaceSecondStyle);
    EXPECT_EQ(nine->tmpl.type, 0x109);
    EXPECT_TRUE(nine->tmpl.flags & hs::kSurfacePanelFlag);
    modifiers = 0x01;
    hs::SurfaceWindow* three = hs::OpenSurfaceWindow(uint32_t(3 | 0xC00) << 16, nullptr, nullptr);
    EXPECT_EQ(three->tmpl.style, hs::kSurfaceSecondStyle);
    modifiers = 0;
    EXPECT_EQ(hs::OpenSurfaceWindowKind(0x40 | 5), 1);
    EXPECT_EQ(hs::SurfaceWindows().front()->tmpl.style, hs::kSurfaceSecondStyle);
    EXPECT_EQ(hs::OpenSurfaceWindowKind(6), 1);
    EXPECT_EQ(hs::SurfaceWindows().front()->tmpl.style, hs::kSurfaceStyle); // the bit is used once
    hs::SurfaceWindowServicesSet().modifiers = nullptr;
    // The limits hold the kind's minimum plus the frame, and never pass 32000.
    EXPECT_GE(three->max_width, three->tmpl.min_width + 68);
    EXPECT_LE(three->max_width, 32000);

    // Overrides go over the copied template; a box width of 0 clears the box flag; the override
    // is then forgotten.
    hs::SurfaceWindow& w = *three;
    hs::SurfaceWindowTemplate t = *hs::SurfaceWindowTemplateOf(0x103);
    t.flags = hs::kParameterBoxFlag;
    t.box_width = 120;
    hs::SurfaceTemplateOverride& o = hs::SurfaceTemplateOverrideSet();
    o.width = 333;
    o.box_width = 0;
    o.title = std::string(120, 'T');
    hs::ApplySurfaceWindowTemplate(w, &t);
    EXPECT_EQ(w.tmpl.width, 333);
    EXPECT_EQ(w.tmpl.box_width, 0);
    EXPECT_FALSE(w.tmpl.flags & hs::kParameterBoxFlag);
    EXPECT_EQ(w.title.size(), 95u);
    hs::SurfaceWindowTemplate mine{};
    mine.width = 77;
    hs::ClearSurfaceTemplateOverride();
    hs::SurfaceTemplateOverrideSet().replace = &mine; // a module's template replaces the copy
    hs::ApplySurfaceWindowTemplate(w, &t);
    EXPECT_EQ(w.tmpl.width, 77);
    hs::ClearSurfaceTemplateOverride();
    hs::ApplySurfaceWindowTemplate(w, &t);
    EXPECT_EQ(w.tmpl.width, t.width);
    EXPECT_EQ(w.tmpl.box_width, 120);
}

TEST_F(SurfaceWindowsTest, ParameterBoxSplitterDragScrollAndIconGrid) {
    hs::SurfaceWindow* w = hs::OpenSurfaceWindow(uint32_t(3 | 0xC00) << 16, nullptr, nullptr);
    EXPECT_EQ(hs::ToggleSurfaceParameterBox(*w, 0x200), 0);
    w->tracked = w;
    hs::ToggleSurfaceParameterBox(*w, 0);
    EXPECT_EQ(hs::ToggleSurfaceParameterBox(*w, 0x200), 1);
    EXPECT_EQ(w->tmpl.box_width, 120);
    EXPECT_TRUE(w->tmpl.flags & hs::kParameterBoxFlag);
    EXPECT_EQ(w->tracked, nullptr);
    hs::ToggleSurfaceParameterBox(*w, 0);
    EXPECT_EQ(hs::ToggleSurfaceParameterBox(*w, 0x200), 0);
    EXPECT_FALSE(w->tmpl.flags & hs::kParameterBoxFlag);

    EXPECT_EQ(hs::SurfaceSplitterPosition(3, 8, 2000), 8);
    EXPECT_EQ(hs::SurfaceSplitterPosition(2500, 8, 2000), 2000);
    w->height = 300;
    hs::MoveDeviceWindowSplitter(*w, 100, 290); // keeps 36 pixels of list
    EXPECT_EQ(w->split, 300 - 36 - 100);
    hs::MoveDeviceWindowSplitter(*w, 100, 120);
    EXPECT_EQ(w->split, 20);

    w->panel_width = 1000, w->panel_height = 50000;
    hs::DragScrollSurfacePanel(*w, 0, -30000, 400, 300); // at most 10000 pixels a step
    EXPECT_EQ(w->scroll, 10000);
    hs::DragScrollSurfacePanel(*w, 50, 20000, 400, 300);
    EXPECT_EQ(w->scroll, 0);
    EXPECT_EQ(w->scroll_x, 0);
    hs::DragScrollSurfacePanel(*w, -5000, -45000, 400, 300);
    EXPECT_EQ(w->scroll_x, 600); // within the panel's extent
    EXPECT_EQ(w->scroll, 10000);

    // ResetCurrentSurfacePanel clears the front window's offsets.
    hs::ResetCurrentSurfacePanel();
    EXPECT_EQ(w->scroll, 0);
    EXPECT_EQ(w->scroll_x, 0);

    const auto grid = hs::SurfaceIconGrid(5, 10, 4, 10 + 26 * 3);
    ASSERT_EQ(grid.size(), 5u);
    EXPECT_EQ(grid[2].x, 10 + 52);
    EXPECT_EQ(grid[3].x, 10); // the fourth would reach the edge
    EXPECT_EQ(grid[3].y, 30);
    EXPECT_EQ(hs::SurfaceIconGrid(2, 0, 0, 10)[1].y, 26); // a narrow panel: one a row
}

TEST_F(SurfaceWindowsTest, DispatchTrackingAndTheStatusLine) {
    Handle a = AddDevice(0x23, 3);
    Handle b = AddDevice(0x23, 3);
    hs::SelectSurfaceDevice(b);
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(a), 1);
    hs::SurfaceWindow& w = *hs::SurfaceWindows().front();
    EXPECT_EQ(hs::CurrentSurfaceWindow(), &w);
    EXPECT_EQ(hs::CurrentSurfaceWindowTracked(), nullptr);
    Handle seen = nullptr;
    hs::SurfaceWindow* tracked = nullptr;
    EXPECT_EQ(hs::DispatchWindowWithDevice(w,
                                           [&] {
                                               seen = hs::CurrentSurfaceDevice();
                                               tracked = hs::CurrentSurfaceWindowTracked();
                                               return 7;
                                           }),
              7);
    EXPECT_EQ(seen, a);
    EXPECT_EQ(tracked, &w);
    EXPECT_EQ(hs::CurrentSurfaceDevice(), b);

    // Tracking crosses the objects whose data lies in the range, with refresh held meanwhile.
    static int calls;
    static Handle device_during;
    calls = 0;
    hs::SurfaceWindowServicesSet().track = [](hs::SurfaceWindow&, const uint8_t* start, const uint8_t* end,
                                              int32_t (*each)(const void*, int32_t, int32_t, const uint8_t*),
                                              int32_t) {
        device_during = hs::CurrentSurfaceDevice();
        for (const uint8_t* p = start; p < end; p += 8)
            each(p, 0, 0, p);
    };
    hs::TrackSurfacePanel(
        nullptr, a->data + 248, a->data + 248 + 3 * 8,
        [](const void*, int32_t, int32_t, const uint8_t*) { return ++calls; }, 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(device_during, a);
    hs::SurfaceWindowServicesSet().track = nullptr;

    // The status line goes to the frame's status bar from the front window only, never twice.
    static std::vector<std::string> shown;
    shown.clear();
    hs::SurfaceWindowServicesSet().show_status = [](const std::string& t) { shown.push_back(t); };
    hs::SelectSurfaceDevice(a);
    hs::UpdateSurfaceWindowStatus(3);
    hs::UpdateSurfaceWindowStatus(3);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], hs::SurfaceElementLabelText(3));
    EXPECT_EQ(w.status, shown[0]);
    hs::StatusForCurrentValue(a->data + 248 + 8 * 5);
    EXPECT_EQ(w.status, hs::SurfaceElementLabelText(5));
    hs::UpdateSurfaceWindowStatus(-1);
    EXPECT_EQ(w.status, "");
    hs::SurfaceWindowServicesSet().show_status = nullptr;
}

// The module's settings panel: rows read through the module with the device current; a click
// flips a switch or steps a number inside its range, is one undo step, and reaches the module.
TEST_F(SurfaceWindowsTest, ModuleSettingsPanelRowsEditTheDeviceHeader) {
    Handle other = AddDevice(0x23, 3);
    Handle d = AddDevice(0x23, 3);
    ASSERT_NE(d, nullptr);
    hs::SelectSurfaceDevice(other);
    EXPECT_TRUE(hs::ModuleSettingsRows(hs::DefaultSurfaceDevice()).empty());
    const std::vector<hs::SurfacePanelRow> rows = hs::ModuleSettingsRows(d);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(hs::ModuleSettingsTitle(d), "Test Settings");
    struct Panel {
        int changes, offset, value, mask, presses, current_ok;
    };
    auto* panel =
        static_cast<Panel*>(mizar::platform::FindSymbol(hs::SurfaceModuleForType(0x23)->library, "tm_panel"));
    ASSERT_NE(panel, nullptr);
    *panel = Panel{};
    d->data[200] = 0;
    d->data[201] = 8;
    struct Case {
        int row, step;
        bool changed;
        int byte, expect;
        const char* text;
    } cases[] = {
        {0, 1, true, 200, 0x04, "Off"}, // on while the bit is clear: the click sets it
        {0, -1, true, 200, 0x00, "On"}, // either half flips a switch
        {1, 1, true, 201, 9, "9"},      {1, 1, false, 201, 9, "9"}, // the top of the range
        {1, -1, true, 201, 8, "8"},
    };
    int changes = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(hs::EditModuleSettingsRow(d, c.row, c.step), c.changed) << c.row << " " << c.step;
        EXPECT_EQ(d->data[c.byte], c.expect);
        EXPECT_EQ(hs::ModuleSettingsText(d, c.row, 0, nullptr), c.text);
        if (c.changed) {
            ++changes;
            EXPECT_EQ(panel->offset, c.byte);
            EXPECT_EQ(panel->value, c.row == 0 ? (c.expect ? 1 : 0) : c.expect);
        }
        EXPECT_EQ(panel->changes, changes);
    }
    EXPECT_EQ(panel->mask, 0);
    EXPECT_EQ(hs::CurrentSurfaceDevice(), other) << "the device is current only for the call";
    hs::EditModuleSettingsRow(d, 0, 1);
    EXPECT_TRUE(panel->current_ok) << "the module saw the edited device's header";
    EXPECT_EQ(panel->mask, 0x04);
    // The button runs the module's action; the text line comes from the module with its bar.
    EXPECT_TRUE(hs::EditModuleSettingsRow(d, 2, 1));
    EXPECT_EQ(panel->presses, 1);
    int32_t bar = 0;
    EXPECT_EQ(hs::ModuleSettingsText(d, 3, 100, &bar), "TM-3");
    EXPECT_EQ(bar, 50);
    EXPECT_FALSE(hs::EditModuleSettingsRow(d, 3, 1)) << "a text line is not edited";
    EXPECT_FALSE(hs::EditModuleSettingsRow(d, 9, 1));
    // The edits are undone as one step of the device.
    ASSERT_GT(hs::SurfaceUndoDepth(), 0);
    EXPECT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(d->data[200], 0);
    EXPECT_EQ(d->data[201], 8);
}

TEST_F(SurfaceWindowsTest, EditorPagesAndSpecialParameters) {
    Handle d = AddDevice(0x23, 3);
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(d), 1);
    hs::SurfaceWindow& w = *hs::SurfaceWindows().front();
    EXPECT_TRUE(hs::HasSpecialParameters(w));
    EXPECT_TRUE(hs::SpecialParametersOpen(w));
    hs::ToggleSpecialParameters(w);
    EXPECT_FALSE(hs::SpecialParametersOpen(w));
    EXPECT_TRUE(w.link); // the box's bit lies beside the link flag and leaves it alone

    w.element = 2; // a patch: two pages
    hs::BuildElementEditorPanel(w);
    ASSERT_NE(w.pages, nullptr);
    EXPECT_EQ(hs::SurfacePageCount(w.pages), 2);
    EXPECT_TRUE(w.first_page);
    hs::SelectEditorPage(w, 1, 5, 9);
    EXPECT_FALSE(w.first_page);
    EXPECT_EQ(w.page, 1);
    EXPECT_EQ(w.scroll, 9);
    hs::SelectEditorPage(w, 2, 0, 0); // outside the list: nothing changes
    EXPECT_EQ(w.page, 1);
    EXPECT_EQ(w.scroll, 9);
    EXPECT_NE(hs::SurfacePageSpec(w.pages, 1), hs::SurfacePageSpec(w.pages, 0));
    hs::BuildElementEditorPanel(w); // the remembered page comes back
    EXPECT_EQ(w.page, 1);
    EXPECT_FALSE(w.first_page);
    w.element = 70; // a fader has no pages
    hs::BuildElementEditorPanel(w);
    EXPECT_EQ(w.pages, nullptr);
    EXPECT_TRUE(w.first_page);
}

// An element editor edits the shown element's bytes through its page's rows: a number steps
// within its range, a switch toggles its bit, each edit marks the element for sending and is an
// undo step; rows beyond the element's data show "--" and take no edit.
TEST_F(SurfaceWindowsTest, ElementEditorPagesEditTheElementsData) {
    Handle d = AddDevice(0x23, 3);
    hs::SelectSurfaceDevice(d);
    EXPECT_EQ(hs::OpenSurfaceElementEditor(d, 70), nullptr) << "a fader has no pages";
    uint8_t* bytes = hs::SetSurfaceElementDataSize(2, 14); // up to byte 13: the tone byte is missing
    ASSERT_NE(bytes, nullptr);
    bytes[12] = 99;
    hs::SurfaceWindow* w = hs::OpenSurfaceElementEditor(d, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, hs::kDeviceEditorWindow);
    EXPECT_EQ(w->element, 2);
    ASSERT_NE(hs::ShownEditorPage(*w), nullptr);
    EXPECT_STREQ(hs::ShownEditorPage(*w)->title, "Common");
    ASSERT_EQ(hs::EditorPageRows(*w).size(), 2u);
    EXPECT_EQ(hs::EditorPageRowText(*w, 0), "99");
    EXPECT_EQ(hs::EditorPageRowText(*w, 1), "Off");

    EXPECT_TRUE(hs::EditEditorPageRow(*w, 0, 1));
    EXPECT_FALSE(hs::EditEditorPageRow(*w, 0, 1)) << "100 is the row's maximum";
    EXPECT_TRUE(hs::EditEditorPageRow(*w, 1, 1));
    auto data = [&] { return hs::ElementDataHandle(d, 2)->data; };
    EXPECT_EQ(data()[12], 100);
    EXPECT_EQ(data()[13], 0x01);
    EXPECT_EQ(hs::EditorPageRowText(*w, 1), "On");
    EXPECT_NE(mizar::platform::le16(hs::GetSurfaceElement(2)) & hs::kElemPending, 0) << "marked for sending";
    EXPECT_FALSE(hs::EditEditorPageRow(*w, 5, 1));

    // The second page: its number row lies beyond the data.
    hs::SelectEditorPage(*w, 1, -1, -1);
    EXPECT_STREQ(hs::ShownEditorPage(*w)->title, "Tone");
    EXPECT_EQ(hs::EditorPageRowText(*w, 1), "--");
    EXPECT_FALSE(hs::EditEditorPageRow(*w, 1, 1));
    EXPECT_FALSE(hs::EditEditorPageRow(*w, 0, 1)) << "a text line is not edited";

    // Each click is a step of its own: the switch comes back first, then the level.
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(data()[12], 100);
    EXPECT_EQ(data()[13], 0);
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(data()[12], 99);

    // A read-only element takes no edit.
    hs::SelectEditorPage(*w, 0, -1, -1);
    uint8_t* e = hs::GetSurfaceElement(2);
    mizar::platform::put_le16(e, uint16_t(mizar::platform::le16(e) | hs::kElemReadOnly));
    EXPECT_FALSE(hs::EditEditorPageRow(*w, 0, -1));
    EXPECT_EQ(data()[12], 99);

    // Opening another patch's editor reuses the window and starts at its first page.
    hs::SelectEditorPage(*w, 1, -1, -1);
    ASSERT_NE(hs::SetSurfaceElementDataSize(3, 16), nullptr);
    EXPECT_EQ(hs::OpenSurfaceElementEditor(d, 3), w);
    EXPECT_EQ(w->element, 3);
    EXPECT_EQ(hs::ShownEditorPageNumber(*w), 0);
}

TEST_F(SurfaceWindowsTest, StoringMessagesAndTheRenameCommand) {
    Handle d = AddDevice(0x23, 3);
    hs::SelectSurfaceDevice(d);
    surfacetest::TmState* st = State(0x23);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(hs::SetSurfaceElementDataSize(4, 16), nullptr);
    uint8_t* bytes = hs::SetSurfaceElementDataSize(4, 16);
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "Strings ", 8);
    hs::SurfaceMessageDescriptor m{};
    ASSERT_EQ(hs::PrepareSurfaceMessage(&m, 4), 1);
    // The name is taken out of the message and put behind it, its trailing blank trimmed.
    EXPECT_EQ(m.size, 8);
    EXPECT_EQ(m.name_offset, 8);
    EXPECT_EQ(m.name_length, 7);
    EXPECT_EQ(m.module_type, 0x23);
    EXPECT_EQ(m.element, 4);
    uint32_t& state = hs::SurfaceEngineState();
    const uint32_t saved = state;
    state = (state & 0xFFFF0000u) | 0x0021;
    st->reject_stores = 0;
    EXPECT_EQ(hs::StoreSurfaceElementMessage(4, &m, 0xFFFF), 4);
    EXPECT_EQ(st->last_store_element, 4);
    EXPECT_EQ(st->last_store_flags, 0x0001); // the base state without 0x20
    EXPECT_EQ(state & 0xFFFF, 0x0101u);      // as the module left it
    st->reject_stores = 1;
    EXPECT_EQ(hs::StoreSurfaceElementMessage(4, &m, 0xFFFF), -1);
    st->reject_stores = 0;
    hs::ReleaseSurfaceMessage(&m);
    state = saved;
    hs::SurfaceMessageDescriptor none{};
    EXPECT_EQ(hs::PrepareSurfaceMessage(&none, 6), 0); // no data
    EXPECT_EQ(hs::PrepareSurfaceMessage(&none, 5000), 0);

    // Rename wants exactly one selected element that is not read-only and has data.
    hs::SelectAllSurfaceElements(0);
    EXPECT_EQ(hs::RenameSurfaceElementCommand(0x100), 0);
    hs::SetSurfaceElementSelection(4, 1, 1);
    EXPECT_EQ(hs::RenameSurfaceElementCommand(0x100), 1);
    hs::SetSurfaceElementSelection(5, 1, 1);
    EXPECT_EQ(hs::RenameSurfaceElementCommand(0x100), 0);
    hs::SelectAllSurfaceElements(0);
    hs::SetSurfaceElementSelection(4, 1, 1);
    uint8_t* e = hs::GetSurfaceElement(4);
    mizar::platform::put_le16(e, uint16_t(mizar::platform::le16(e) | hs::kElemReadOnly));
    EXPECT_EQ(hs::RenameSurfaceElementCommand(0x100), 0);
    EXPECT_FALSE(hs::SurfaceElementLabelText(4).empty()); // its label still shows
}

TEST_F(SurfaceWindowsTest, RenamingStoresTheNewNameThroughTheModule) {
    Handle d = AddDevice(0x23, 3);
    hs::SelectSurfaceDevice(d);
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(d), 1);
    uint8_t* data = hs::SetSurfaceElementDataSize(4, 16);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "Strings \x01\x02\x03\x04\x05\x06\x07\x08", 16);
    static char* buffer;
    static void (*done)();
    static int32_t opened_on;
    hs::SetSurfaceValueObjectFinder([](int32_t) { return 1; });
    hs::SurfaceWindowServicesSet().begin_text_entry = [](hs::SurfaceWindow&, int32_t k, char* b, int32_t max,
                                                         void (*end)()) {
        EXPECT_EQ(max, 255);
        buffer = b, done = end, opened_on = k;
        return true;
    };
    hs::SelectAllSurfaceElements(0);
    hs::SetSurfaceElementSelection(4, 1, 1);
    ASSERT_EQ(hs::RenameSurfaceElementCommand(0), 1);
    EXPECT_EQ(opened_on, 4);
    EXPECT_STREQ(buffer, "Strings");
    std::strcpy(buffer, "Horns\xE9");
    done();
    char label[hs::kSurfaceLabelChars + 1];
    hs::SurfaceElementDisplayName(label, 4);
    EXPECT_STREQ(label, "Horns   "); // the high character became a blank; the field keeps its width
    EXPECT_EQ(hs::GetSurfaceElementDataSize(4), 16);
    surfacetest::TmState* st = State(0x23);
    EXPECT_EQ(st->last_store_element, 4);
    EXPECT_EQ(st->last_store_flags & 0x42, 0x42) << "the module sees a rename in the base state";
    EXPECT_FALSE(hs::SurfaceEngineState() & 0x42) << "and the state is restored after it";

    // Renaming to an empty name: the label ends after the number.
    ASSERT_EQ(hs::RenameSurfaceElement(4), 1);
    buffer[0] = 0;
    done();
    EXPECT_EQ(hs::SurfaceElementLabelText(4), "Patch A5");
    hs::SetSurfaceValueObjectFinder(nullptr);
    hs::SurfaceWindowServicesSet().begin_text_entry = nullptr;
    EXPECT_EQ(hs::RenameSurfaceElement(4), 0) << "no value object in the front window";
}

TEST_F(SurfaceWindowsTest, ABankModeChangeDropsTheElementsItHides) {
    Handle d = AddDevice(0x23, 3);
    hs::SelectSurfaceDevice(d);
    ASSERT_NE(hs::SetSurfaceElementDataSize(10, 16), nullptr);
    ASSERT_NE(hs::SetSurfaceElementDataSize(11, 16), nullptr);
    uint8_t* e = hs::GetSurfaceElement(10);
    mizar::platform::put_le16(e, uint16_t(mizar::platform::le16(e) | 0xA200));
    e[2] = 0x01; // active only in bank mode 1
    d->data[hs::devhdr::kBankMode] = 0;
    hs::ChangeDeviceParameter(d, hs::devhdr::kBankMode, 1);
    EXPECT_EQ(hs::ElementDataHandle(d, 10), nullptr);
    EXPECT_EQ(mizar::platform::le16(e) & 0xA200, 0x0200) << "read-only stays, the marks go";
    EXPECT_EQ(hs::GetSurfaceElementDataSize(11), 16) << "an element without a mask keeps its data";
    EXPECT_TRUE(hs::DeviceState(d) & hs::kDevRecount);
}

TEST(SurfaceClipboardTypes, FourCharacterTypesMakeSafeMimeTypes) {
    EXPECT_EQ(hs::SurfaceClipboardMime(0x53455850), "application/x-mizar-surface-SEXP");
    EXPECT_EQ(hs::SurfaceClipboardMime(0x412F3B00), "application/x-mizar-surface-A%2F%3B%00");
}

} // namespace
