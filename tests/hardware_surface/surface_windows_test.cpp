// The surface windows as the layer keeps them: opening and the cascade, titles, the wheel, and the
// device window's filter, rows, clicks, header texts and parameter changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "surface_fixture.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;
using surfacetest::AlertsWith;

namespace {

class SurfaceWindowsTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return SURFACE_TEST_ROOT "/files"; }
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
    Handle d = AddDevice(0x23, 0);
    hs::ShowSurfaceModuleInfo(d);
    EXPECT_EQ(AlertsWith("Files Surface|Version 1.0|Release 0|"), 1);
    hs::SelectSurfaceDevice(hs::DefaultSurfaceDevice());
    EXPECT_EQ(hs::SurfaceElementPageList(0), nullptr);
    EXPECT_EQ(AlertsWith("Module not loaded or Adaptation not found."), 1);
    hs::SelectSurfaceDevice(d);
    EXPECT_EQ(hs::SurfaceElementPageList(0), nullptr); // the test module's types have no pages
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

} // namespace
