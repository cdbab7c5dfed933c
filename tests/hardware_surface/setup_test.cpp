// The Setup window's items: natural name order, snapping dropped icons to the grid, selection,
// deleting the selected devices and where new devices are placed.
#include <gtest/gtest.h>

#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/setup.h"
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
    hs::ClickSetupItem(b, true);
    mizar::app::AlertTestAnswers({2}); // OK
    EXPECT_EQ(hs::DeleteSelectedDevices(0), 1);
    EXPECT_EQ(surfacetest::AlertsWith("delete all selected Devices"), 2);
    EXPECT_EQ(hs::SurfaceDeviceListHead(), a);
    EXPECT_EQ(hs::NextSurfaceDevice(a), nullptr);
    EXPECT_TRUE(hs::IsSetupItemSelected(nullptr) == false);
}

TEST_F(SetupTest, NewDevicesGetAFreePlace) {
    hs::PutSetupItemState(nullptr, {0, 0, 0});
    Handle a = Named("Unit 1");
    Handle b = Named("Unit 2");
    ASSERT_TRUE(a && b);
    const hs::SetupItemState sa = hs::GetSetupItemState(a), sb = hs::GetSetupItemState(b);
    EXPECT_EQ(sa.x, 133);
    EXPECT_EQ(sa.y, 48);
    EXPECT_EQ(sb.x, 133);
    EXPECT_GE(sb.y, sa.y + 64); // below the first and its label, not over them
    EXPECT_GT(hs::SurfaceDeviceMemory(a), mizar::hardware::surface::kDeviceHeaderBytes);
}

} // namespace
