// The Setup window's items: natural name order, snapping dropped icons to the grid, selection,
// deleting the selected devices and where new devices are placed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "assignment_fixture.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/setup.h"
#include "hardware/surface/surface_windows.h"
#include "platform/core/byteorder.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;

namespace {

class SetupTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/files"; }
    Handle Named(const char* name) {
        Handle d = AddDevice(0x23, 3);
        if (d) std::strcpy(reinterpret_cast<char*>(d->data + hs::devhdr::kName), name);
        return d;
    }
};

TEST(NaturalCompareTest, NumbersInsideNamesCompareByValue) {
    const struct {
        const char *a, *b;
        int order;
    } cases[] = {{"Unit 9", "Unit 10", -1},
                 {"Unit 10", "Unit 9", 1},
                 {"Unit 010", "Unit 10", 0},
                 {"a2b", "a2c", -1},
                 {"abc", "abcd", -1},
                 {"x100", "x99", 1},
                 {"", "", 0},
                 {"Unit-2", "Unit 2", 0},
                 {"Unit 2", "Unit2x", -1},
                 {"B", "a", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(hs::NaturalCompare(c.a, c.b), c.order) << c.a << " / " << c.b;
}

TEST_F(SetupTest, ListOrderIsByNaturalNameAndIconOrderByRowThenColumn) {
    Handle ten = Named("Unit 10");
    Handle nine = Named("Unit 9");
    ASSERT_TRUE(ten && nine);
    EXPECT_EQ(hs::SortedDevices(true), (std::vector<Handle>{nine, ten}));
    hs::PutSetupItemState(ten, {133, 0, 0});
    hs::PutSetupItemState(nine, {0, 48, 0});
    EXPECT_EQ(hs::SortedDevices(false), (std::vector<Handle>{ten, nine}));
}

TEST_F(SetupTest, DroppedIconsSnapToTheGrid) {
    const struct {
        int32_t x, y, dx, dy;
        int16_t want_x, want_y;
    } cases[] = {{133, 0, 70, 0, 266, 0},
                 {133, 0, 60, 0, 133, 0},
                 {133, 40, 0, 3, 133, 40},
                 {133, 40, 0, 4, 133, 48},
                 {0, 0, -200, -50, 0, 0}};
    for (const auto& c : cases) {
        int16_t x, y;
        hs::SnapSetupPosition(c.x, c.y, c.dx, c.dy, &x, &y);
        EXPECT_EQ(x, c.want_x) << c.x << "+" << c.dx;
        EXPECT_EQ(y, c.want_y) << c.y << "+" << c.dy;
    }
    Handle d = Named("Unit 1");
    hs::PutSetupItemState(d, {133, 16, 1});
    hs::PutSetupItemState(nullptr, {0, 0, 0});
    hs::MoveSelectedSetupItems(70, 0);
    EXPECT_EQ(hs::GetSetupItemState(d).x, 266);
    EXPECT_EQ(hs::GetSetupItemState(nullptr).x, 0); // not selected: stays
}

TEST_F(SetupTest, DeleteAsksAndNeverTakesTheComputer) {
    Handle a = Named("Unit 1");
    Handle b = Named("Unit 2");
    ASSERT_TRUE(a && b);
    hs::DeselectAllSetupItems();
    EXPECT_EQ(hs::DeleteSelectedDevices(0x100), 0); // nothing selected: grey
    hs::SelectOnlySetupItem(nullptr);               // the computer alone
    EXPECT_EQ(hs::DeleteSelectedDevices(0x100), 0);
    hs::SelectAllSetupItems();
    EXPECT_EQ(hs::CountSelectedDevices(), 2);
    EXPECT_EQ(hs::DeleteSelectedDevices(0x100), 1);
    mizar::app::AlertTestAnswers({1}); // Cancel
    EXPECT_EQ(hs::DeleteSelectedDevices(0), 0);
    EXPECT_EQ(hs::SurfaceDeviceListHead(), a);
    hs::ToggleSetupSelection();
    hs::ShowSetupItem(b, true);
    mizar::app::AlertTestAnswers({2}); // OK
    EXPECT_EQ(hs::DeleteSelectedDevices(0), 1);
    EXPECT_EQ(surfacetest::AlertsWith("delete all selected Devices"), 2);
    EXPECT_EQ(hs::SurfaceDeviceListHead(), a);
    EXPECT_EQ(hs::NextSurfaceDevice(a), nullptr);
    EXPECT_TRUE(hs::IsSetupItemSelected(nullptr) == false);
}

// A new device's icon: 20 below its stored place, then one column right and 48 down, or two
// columns right for the wide kind (mode bit 0x02, module type 0x27); while its box (the picture
// centred on x, 20 above to 28 below) meets another device's, the wide kind moves two columns
// right, a dispatching device one column right past a unit of its own module (beside its host
// when it hangs on one) or 48 down past others, any other device 8 down.
TEST_F(SetupTest, NewDevicesGetAFreePlace) {
    struct Other {
        int type;
        int16_t x, y;
    };
    const struct Case {
        const char* what;
        uint8_t mode;
        int type; // 0: the test module's own
        int16_t x, y;
        bool hosted; // hangs on the first other device
        std::vector<Other> others;
        int16_t want_x, want_y;
    } cases[] = {
        {"alone", 0, 0, 0, 0, false, {}, 133, 68},
        {"wide", 0x02, 0, 0, 0, false, {}, 266, 20},
        {"type 0x27", 0, 0x27, 0, 0, false, {}, 266, 20},
        {"from its stored place", 0, 0, 133, 100, false, {}, 266, 168},
        {"below a device, 8 at a time", 0, 0, 0, 0, false, {{0x23, 133, 68}}, 133, 148},
        {"dispatching: 48 past another module's", 0x80, 0, 0, 0, false, {{0xFF, 133, 68}}, 133, 164},
        {"dispatching: right of its own module's", 0x80, 0, 0, 0, false, {{0x23, 133, 68}}, 266, 68},
        {"dispatching and hosted: beside its host", 0x80, 0, 0, 0, true, {{0x23, 133, 68}}, 201, 68},
        {"wide: two columns on", 0x02, 0, 0, 0, false, {{0x23, 266, 20}}, 532, 20},
        {"clear of a box only diagonally near", 0, 0, 0, 0, false, {{0x23, 69, 148}}, 133, 68},
    };
    for (const Case& c : cases) {
        std::vector<Handle> made;
        for (const Other& o : c.others) {
            Handle d = AddDevice(o.type, 0);
            ASSERT_NE(d, nullptr) << c.what;
            hs::PutSetupItemState(d, {o.x, o.y, 0});
            made.push_back(d);
        }
        Handle d = AddDevice(0x23, 0);
        ASSERT_NE(d, nullptr) << c.what;
        made.push_back(d);
        const uint8_t type = d->data[hs::devhdr::kType];
        d->data[hs::devhdr::kMode] = c.mode;
        if (c.type) d->data[hs::devhdr::kType] = uint8_t(c.type);
        mizar::platform::put_le16(d->data + hs::devhdr::kConnection, c.hosted ? 0 : 0xFFFF);
        hs::PutSetupItemState(d, {c.x, c.y, 1});
        hs::PlaceNewDeviceIcon(d);
        const hs::SetupItemState s = hs::GetSetupItemState(d);
        EXPECT_EQ(s.x, c.want_x) << c.what;
        EXPECT_EQ(s.y, c.want_y) << c.what;
        EXPECT_FALSE(s.flags & 1) << c.what;
        d->data[hs::devhdr::kType] = type;
        for (Handle m : made)
            hs::DeleteSurfaceDevice(m);
    }
    // Devices as the Install window adds them come one below the other, never over each other.
    Handle a = Named("Unit 1");
    Handle b = Named("Unit 2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(hs::GetSetupItemState(a).y, 68);
    EXPECT_GE(hs::GetSetupItemState(b).y, hs::GetSetupItemState(a).y + 64); // below it and its label
    EXPECT_GT(hs::SurfaceDeviceMemory(a), mizar::hardware::surface::kDeviceHeaderBytes);
}

// Clicks: a plain click on an unselected item makes it the only one, on a selected item keeps the
// others (a drag of them all can follow); Shift toggles while the button is down, the extend
// modifiers otherwise; the computer can be selected, and a clicked device becomes current.
TEST_F(SetupTest, ClicksFollowTheSelectionRules) {
    Handle a = Named("Unit 1");
    Handle b = Named("Unit 2");
    ASSERT_TRUE(a && b);
    auto selected = [] {
        std::vector<Handle> v;
        hs::ForEachSetupItem(true, [&](Handle item) {
            v.push_back(item);
            return 0;
        });
        return v;
    };
    hs::SelectOnlySetupItem(nullptr);
    EXPECT_EQ(selected(), (std::vector<Handle>{nullptr}));
    hs::ClickSetupItem(a, 0, true);
    EXPECT_EQ(selected(), (std::vector<Handle>{a}));
    EXPECT_EQ(hs::CurrentSurfaceDevice(), a);
    hs::ClickSetupItem(b, 0x04, true); // Shift with the button down adds
    EXPECT_EQ(selected(), (std::vector<Handle>{a, b}));
    hs::ClickSetupItem(a, 0, true); // already selected: the others stay
    EXPECT_EQ(selected(), (std::vector<Handle>{a, b}));
    hs::ClickSetupItem(nullptr, 0x04, false); // Shift extends only with the button down
    EXPECT_EQ(selected(), (std::vector<Handle>{nullptr}));
    hs::ClickSetupItem(b, 0x01, false);
    EXPECT_EQ(selected(), (std::vector<Handle>{nullptr, b}));
    EXPECT_EQ(hs::CurrentSurfaceDevice(), b) << "the computer is no device";
    hs::ToggleSetupSelection();
    EXPECT_EQ(selected(), (std::vector<Handle>{a}));
    hs::SelectAllSetupItems();
    EXPECT_EQ(selected(), (std::vector<Handle>{nullptr, a, b}));
    // The walk stops at the first item that answers non-zero.
    EXPECT_EQ(hs::ForEachSetupItem(false, [&](Handle item) { return item == a ? 1 : 0; }), 2);
    EXPECT_FALSE(hs::IsDeviceItem(nullptr));
    EXPECT_TRUE(hs::IsDeviceItem(a));
}

// The arrow keys go to the first or last selected item in display order; with none selected the
// first item is clicked: the computer in icon view, the first device of the list in list view.
TEST_F(SetupTest, ArrowKeysGoToTheEndsOfTheSelection) {
    Handle a = Named("Unit 2");
    Handle b = Named("Unit 1");
    ASSERT_TRUE(a && b);
    hs::PutSetupItemState(nullptr, {0, 0, 0});
    hs::PutSetupItemState(a, {133, 96, 0});
    hs::PutSetupItemState(b, {133, 48, 0});
    EXPECT_EQ(hs::SetupWindowKey(1), 0);
    EXPECT_TRUE(hs::IsSetupItemSelected(nullptr));
    hs::SelectAllSetupItems();
    EXPECT_EQ(hs::SetupWindowKey(1), 1);
    EXPECT_EQ(hs::CurrentSurfaceDevice(), a); // lowest icon
    EXPECT_EQ(hs::SetupWindowKey(-1), 1);
    EXPECT_EQ(hs::CurrentSurfaceDevice(), a) << "the computer comes first and is no device";
    hs::SetSetupListView(true);
    hs::DeselectAllSetupItems();
    EXPECT_EQ(hs::SetupWindowKey(-1), 0);
    EXPECT_FALSE(hs::IsSetupItemSelected(nullptr));
    EXPECT_TRUE(hs::IsSetupItemSelected(a)) << "the first device of the list, whatever its name";
    hs::SelectAllSetupItems();
    EXPECT_EQ(hs::SetupWindowKey(1), 1);
    EXPECT_EQ(hs::CurrentSurfaceDevice(), a); // "Unit 2" sorts last
    EXPECT_EQ(hs::SetupWindowKey(-1), 1);
    EXPECT_EQ(hs::CurrentSurfaceDevice(), b);
    hs::SetSetupListView(false);
}

// The view is bit 0x04 of the window's option word: the open window's, and its kind's template
// that the next window starts from.
TEST_F(SetupTest, TheViewModeLivesInTheOptionWord) {
    hs::SurfaceWindowTemplate* t =
        hs::SurfaceWindowTemplateOf(uint16_t(hs::kSurfaceWindowFlag + hs::kDeviceListWindow));
    ASSERT_NE(t, nullptr);
    t->options[0] = 0x01; // another option bit stays as it is
    EXPECT_EQ(hs::SetSetupViewMode(0x200 | 0), 1);
    EXPECT_EQ(hs::SetSetupViewMode(0x200 | 1), 0);
    EXPECT_EQ(hs::OpenSurfaceWindowKind(hs::kDeviceListWindow), 1);
    hs::SurfaceWindow* w = hs::FindSurfaceWindow(
        nullptr, (uint32_t(hs::kDeviceListWindow) << 16) | hs::kAnyData | hs::kAnyDevice, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "Setup");
    hs::SetSetupViewMode(1);
    EXPECT_TRUE(hs::SetupListView());
    EXPECT_EQ(w->tmpl.options[0], 0x05);
    EXPECT_EQ(t->options[0], 0x05);
    EXPECT_EQ(hs::SetSetupViewMode(0x200 | 1), 1);
    hs::CloseSurfaceWindow(w);
    EXPECT_TRUE(hs::SetupListView()) << "kept for the next window";
    hs::SetSetupViewMode(0);
    EXPECT_EQ(t->options[0], 0x01);
}

// A double click opens the device window of the device; on the computer it opens nothing.
TEST_F(SetupTest, ADoubleClickOpensTheDeviceWindow) {
    Handle a = Named("Unit 1");
    ASSERT_NE(a, nullptr);
    const uint32_t device_windows = (uint32_t(hs::kDeviceWindow) << 16) | hs::kAnyData | hs::kAnyDevice;
    hs::ClickSetupItem(nullptr, 0, true, true);
    hs::RunSurfaceIdleRoutines();
    EXPECT_EQ(hs::FindSurfaceWindow(nullptr, device_windows, nullptr, nullptr), nullptr);
    hs::ClickSetupItem(a, 0, true, true);
    hs::RunSurfaceIdleRoutines();
    hs::SurfaceWindow* w = hs::FindSurfaceWindow(nullptr, device_windows, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->device, a);
}

// A dragged device that is connected through another device and whose module dispatches is put
// right of its host, on its row; other devices keep the snapped place.
TEST_F(SetupTest, AHostedDeviceLandsBesideItsHost) {
    Handle host = Named("Host");
    Handle guest = Named("Guest");
    Handle plain = Named("Plain");
    ASSERT_TRUE(host && guest && plain);
    for (Handle d : {guest, plain})
        mizar::platform::put_le16(d->data + hs::devhdr::kConnection, 0);
    guest->data[hs::devhdr::kMode] |= 0x80;
    plain->data[hs::devhdr::kMode] &= ~0x80;
    hs::PutSetupItemState(host, {133, 48, 0});
    hs::PutSetupItemState(guest, {399, 200, 1});
    hs::PutSetupItemState(plain, {399, 104, 1});
    hs::MoveSelectedSetupItems(10, 10);
    const int32_t beside =
        133 + hs::SetupItemPictureSize(host).width / 2 + hs::SetupItemPictureSize(guest).width / 2 + 4;
    EXPECT_EQ(hs::GetSetupItemState(guest).x, beside);
    EXPECT_EQ(hs::GetSetupItemState(guest).y, 48);
    EXPECT_EQ(hs::GetSetupItemState(plain).x, 399);
    EXPECT_EQ(hs::GetSetupItemState(plain).y, 112);
}

// A device's picture is its model's, copied once into the device's memory block with an
// identifier of its type and place and the size read from the image; a model without a picture, a
// damaged block or damaged image data give the default picture.
TEST_F(SetupTest, DevicePicturesAreCachedOrTheDefault) {
    Handle plain = AddDevice(0x23, 0); // no picture
    Handle numbered = Named("Unit 1"); // "Numbered Surface": 48 x 16
    ASSERT_TRUE(plain && numbered);
    const hs::SurfacePictureRecord none = hs::SurfaceDevicePicture(plain);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.width, hs::kSetupDefaultPictureWidth);
    EXPECT_EQ(mizar::platform::le32(plain->data + hs::devhdr::kBlock), 0u);
    const hs::SurfacePictureRecord r = hs::SurfaceDevicePicture(numbered);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.width, 48);
    EXPECT_EQ(r.height, 16);
    EXPECT_EQ(r.id, 0x230001u);
    const uint8_t* model_png = hs::SurfaceDeviceDescriptionOf(numbered)->picture->png;
    EXPECT_NE(r.data, model_png) << "a copy of its own";
    EXPECT_EQ(std::memcmp(r.data, model_png, r.size), 0);
    auto* block = static_cast<uint8_t*>(
        hs::SurfaceObjectOf(mizar::platform::le32(numbered->data + hs::devhdr::kBlock)));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mizar::platform::le16(block + 12), 48); // the size is kept in the record
    EXPECT_EQ(hs::SurfaceDevicePicture(numbered).data, r.data);
    EXPECT_EQ(hs::SetupItemPictureSize(numbered).width, 48); // its own size: lower than a cell
    // A size field past the block's end, then image data that is no PNG.
    mizar::platform::put_le32(block + 4, mizar::app::MemBlockSize(block));
    EXPECT_EQ(hs::SurfaceDevicePicture(numbered).data, nullptr);
    mizar::platform::put_le32(block + 4, r.size);
    block[16] = 0;
    mizar::platform::put_le16(block + 12, 0);
    EXPECT_EQ(hs::SurfaceDevicePicture(numbered).data, nullptr);
    EXPECT_EQ(hs::SetupItemPictureSize(numbered).width, hs::kSetupDefaultPictureWidth);
    EXPECT_EQ(hs::SetupItemPictureSize(nullptr).width, 32); // the computer's own
}

// Pictures are drawn at their size, scaled in proportion when one side is given, and a header
// that is not a PNG's draws the default picture.
TEST_F(SetupTest, DrawnPicturesKeepTheirProportions) {
    struct Drawn {
        const uint8_t* data;
        int32_t w, h;
    };
    static std::vector<Drawn> drawn;
    drawn.clear();
    hs::SurfacePictureDrawerSet() = [](const hs::SurfacePictureRecord& r, int32_t, int32_t, int32_t w,
                                       int32_t h, int32_t, int32_t) {
        drawn.push_back({r.data, w, h});
    };
    uint8_t png[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    mizar::platform::put_be32(png + 16, 300);
    mizar::platform::put_be32(png + 20, 60);
    uint8_t record[hs::kPictureRecordBytes] = {};
    mizar::platform::put_le32(record, hs::SurfaceIdOf(png));
    mizar::platform::put_le32(record + 4, sizeof png);
    const struct {
        int32_t w, h, want_w, want_h;
    } cases[] = {{0, 0, 300, 60}, {150, 0, 150, 30}, {0, 30, 150, 30}, {40, 40, 40, 40}};
    for (const auto& c : cases) {
        EXPECT_EQ(hs::DrawSurfacePicture(record, 0, 0, c.w, c.h, 0, 255), 1);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back().data, png);
        EXPECT_EQ(drawn.back().w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(drawn.back().h, c.want_h) << c.w << "x" << c.h;
    }
    EXPECT_EQ(mizar::platform::le16(record + 12), 300);
    EXPECT_EQ(mizar::platform::le16(record + 14), 60);
    // The drawn size in a Setup cell: 32 high, then narrowed to the cell.
    const hs::SurfacePicture pic{png, sizeof png, 0};
    EXPECT_EQ(hs::SetupPictureSizeOf(&pic).width, hs::kSetupColumn - 8);
    EXPECT_EQ(hs::SetupPictureSizeOf(&pic).height, 25);
    png[13] = 'X';
    mizar::platform::put_le16(record + 12, 0);
    EXPECT_EQ(hs::DrawSurfacePicture(record, 0, 0, 0, 0, 0, 255), 1);
    EXPECT_EQ(drawn.back().data, nullptr);
    EXPECT_EQ(drawn.back().w, hs::kSetupDefaultPictureWidth);
    EXPECT_EQ(hs::SetupPictureSizeOf(&pic).width, hs::kSetupDefaultPictureWidth);
    hs::SurfaceForgetObject(png);
    hs::SurfacePictureDrawerSet() = nullptr;
}

// A click that becomes a drag shows every selected dispatching device's name on its display.
class SetupDispatchTest : public surfacetest::AssignmentTest {};
TEST_F(SetupDispatchTest, ADragShowsTheDraggedDevicesOnTheirDisplays) {
    ASSERT_TRUE(device->data[hs::devhdr::kMode] & 0x80);
    const std::string want = "--- " + hs::SurfaceDeviceName(device) + " ---";
    hs::SelectOnlySetupItem(nullptr);
    dm->count = 0;
    hs::AnnounceDraggedSetupDevices();
    EXPECT_TRUE(Requests(5).empty()) << "the device is not selected";
    hs::SelectAllSetupItems();
    hs::AnnounceDraggedSetupDevices();
    const std::vector<DmRequest> shown = Requests(5);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].element, 0);
    EXPECT_EQ(std::string(shown[0].text), want);
    EXPECT_EQ(shown[0].a4, intptr_t(want.size()));
}

} // namespace
