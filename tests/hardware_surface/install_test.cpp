// The Install window's model list: offered models of the modules, sorting, selection, copying
// as text, adding devices, and the manufacturer names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/surface/install.h"
#include "hardware/surface/modinfo.h"
#include "platform/core/byteorder.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;

namespace {

// The files folder holds two modules (types 0x23 and 0xFF) offering the same five models.
class InstallTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/files"; }
    // Each row becomes the module's type as two hex digits, a space and the model name. The type
    // has to be there because both modules offer models of the same name, which would otherwise
    // look alike in a failed comparison.
    std::vector<std::string> Rows() {
        std::vector<std::string> v;
        for (int32_t r = 0; r < hs::ModelListCount(); ++r) {
            Handle e = hs::ModelListEntry(r);
            char t[8];
            std::snprintf(t, sizeof t, "%02X ", hs::OfferedModelType(e));
            v.push_back(t + hs::OfferedModelName(e));
        }
        return v;
    }
};

TEST_F(InstallTest, ManufacturerNamesFromOneAndThreeByteIds) {
    // Words below 128 are one-byte IDs. Higher words hold a three-byte ID that begins with zero,
    // as 128 + (second byte << 7) + third byte: 4275 is 128 + (0x20 << 7) + 0x33, and 0xE6 is 128
    // + 0x66. Two 7-bit bytes reach 16511 at most, so 0xFFFF belongs to no ID.
    const struct {
        uint16_t word;
        const char* name;
    } cases[] = {{65, "Roland"},         {0x43, "Yamaha"},
                 {0, "(undefined)"},     {0x7C, "(undefined)"},
                 {4275, "Access"},       {0xE6, "Mackie"},
                 {128 + 0x0E, "Alesis"}, {128 + (0x20 << 7) + 0x7F, "(undefined)"},
                 {0xFFFF, "(undefined)"}};
    for (const auto& c : cases) {
        EXPECT_EQ(hs::SurfaceManufacturerName(c.word), c.name) << c.word;
        // Asking for the same word again checks that whatever the first lookup left behind gives
        // the same name.
        EXPECT_EQ(hs::SurfaceManufacturerName(c.word), c.name) << c.word << " cached";
    }
    // A keyed search ends at the next group line.
    const char list[] = "01 one\0"
                        "02 two\0"
                        "03:\0"
                        "04 four\0";
    EXPECT_STREQ(hs::FindHexKeyedEntry(list, list + sizeof list, 2), "02 two");
    // "04 four" is in the list, but it stands behind the group line "03:", so key 4 must not reach
    // it.
    EXPECT_EQ(hs::FindHexKeyedEntry(list, list + sizeof list, 4), nullptr);
    // An entry cut by the end of the list is not read past it.
    const char cut[] = {'0', '5'};
    // The two digits do match key 5, but neither text nor a terminator follows within the given
    // end.
    EXPECT_EQ(hs::FindHexKeyedEntry(cut, cut + 2, 5), nullptr);
}

TEST_F(InstallTest, ModelListSortsInEachMode) {
    ASSERT_EQ(hs::BuildModelList(true), 0);
    ASSERT_EQ(hs::ModelListCount(), 10);
    // Mode 0: manufacturer, then model name, then module ("Files Surface" before "Generic SysEx").
    const std::vector<std::string> mode0 = {"23 A model whose name is long!!!",
                                            "FF A model whose name is long!!!",
                                            "FF Generic SysEx",
                                            "23 Large Surface",
                                            "FF Large Surface",
                                            "23 Numbered Surface",
                                            "FF Numbered Surface",
                                            "23 Test Surface",
                                            "23 Other Surface",
                                            "FF Other Surface"};
    // "Other Surface" comes last although O sorts before T, because its manufacturer is Roland and
    // the other models belong to Access.
    EXPECT_EQ(Rows(), mode0);
    // Mode 1 ignores the manufacturer: two "A model" rows, one "Generic SysEx", two "Large" and
    // two "Numbered" fill rows 0 to 6, so "Other Surface" starts at row 7.
    hs::SetModelListSortMode(1);
    EXPECT_EQ(Rows().front(), "23 A model whose name is long!!!");
    EXPECT_EQ(Rows()[7], "23 Other Surface"); // by model name, the Roland one among them
    hs::SetModelListSortMode(2);
    EXPECT_EQ(Rows()[0], "23 A model whose name is long!!!");
    EXPECT_EQ(Rows()[4], "23 Other Surface"); // the module's Access models, then its Roland one
    EXPECT_EQ(Rows()[5], "FF A model whose name is long!!!");
    hs::SetModelListSortMode(3);
    const std::vector<std::string> mode3 = {"23 Test Surface",
                                            "23 Other Surface",
                                            "23 A model whose name is long!!!",
                                            "23 Numbered Surface",
                                            "23 Large Surface",
                                            "FF Generic SysEx",
                                            "FF Other Surface",
                                            "FF A model whose name is long!!!",
                                            "FF Numbered Surface",
                                            "FF Large Surface"};
    // Within a module, mode 3 keeps the order in which the module offers its models. These
    // positions, counted from 0, are the model numbers used in the tests below: 1 is "Other
    // Surface", 3 "Numbered Surface" and 4 "Large Surface".
    EXPECT_EQ(Rows(), mode3);
}

TEST_F(InstallTest, HiddenEntriesAreNeverListedAndRebuildsKeepTheSelection) {
    ASSERT_EQ(hs::BuildModelList(true), 0);
    hs::SurfaceModule* m = hs::SurfaceModuleForType(0x23);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(hs::BuildOfferedModels(m), 0); // nothing changed since the load
    Handle other = hs::HandleArrayEntry(m->offered, 1);
    ASSERT_NE(other, nullptr);
    other->data[hs::offered::kFlags] |= hs::offered::kHidden;
    Handle large = hs::HandleArrayEntry(m->offered, 4);
    // The mark is set in the module's own entry before the list is rebuilt, so the rebuild has to
    // carry it over for the lookup of model 4 below to succeed.
    large->data[hs::offered::kFlags] |= hs::offered::kSelected;
    ASSERT_EQ(hs::BuildModelList(true), 0);
    // One of ten rows is gone: the mark hides the entry of module 0x23, while module 0xFF still
    // lists its own "Other Surface".
    EXPECT_EQ(hs::ModelListCount(), 9);
    EXPECT_EQ(hs::FindModelEntry(m, 1, false), -1);
    EXPECT_GE(hs::FindModelEntry(m, 4, true), 0);
    // With true as the last argument, an entry must also be selected to be found. Model 3 is
    // listed but not selected, so the answer is -1.
    EXPECT_EQ(hs::FindModelEntry(m, 3, true), -1);
    // The module's own entries keep their marks when rebuilt.
    EXPECT_EQ(hs::BuildOfferedModels(m), 0);
    // The handle was taken before the rebuild and is read again here, so the test relies on the
    // entry staying in place.
    EXPECT_TRUE(other->data[hs::offered::kFlags] & hs::offered::kHidden);
    EXPECT_TRUE(hs::AnyModelSelected());
}

TEST_F(InstallTest, ClicksSelectWithTheAnchorRules) {
    ASSERT_EQ(hs::BuildModelList(true), 0);
    // Draws the selection as one character per row, x for selected, so that a single comparison
    // also catches rows that changed by mistake.
    auto selected = [] {
        std::string s;
        for (int32_t r = 0; r < hs::ModelListCount(); ++r)
            s += (hs::ModelListEntry(r)->data[0] & hs::offered::kSelected) ? 'x' : '.';
        return s;
    };
    // A plain click on an unselected row selects it alone and makes it the anchor, from which the
    // next click stretches the range 2 to 5.
    hs::ClickModelRow(2, 0);
    EXPECT_EQ(selected(), "..x.......");
    hs::ClickModelRow(5, 0x01); // range from the anchor
    EXPECT_EQ(selected(), "..xxxx....");
    hs::ClickModelRow(0, 0x04); // toggle
    EXPECT_EQ(selected(), "x.xxxx....");
    hs::ClickModelRow(3, 0); // a selected row keeps the others
    EXPECT_EQ(selected(), "x.xxxx....");
    // Row 7 was not selected, so unlike the click on row 3 this one drops all the others.
    hs::ClickModelRow(7, 0);
    EXPECT_EQ(selected(), ".......x..");
    // An argument of -1 inverts the selection: row 7 was the single selected row and becomes the
    // single unselected one.
    EXPECT_TRUE(hs::SelectAllModels(-1));
    EXPECT_EQ(selected(), "xxxxxxx.xx");
    EXPECT_FALSE(hs::SelectAllModels(0));
}

TEST_F(InstallTest, CopyAsTextGroupsByModuleInModeThree) {
    ASSERT_EQ(hs::BuildModelList(true), 0);
    hs::SelectAllModels(1);
    // Sorting comes after selecting on purpose: the marks belong to the entries and not to row
    // numbers, so all ten must still be in the text.
    hs::SetModelListSortMode(3);
    const std::string text = hs::ModelListText();
    // The inner find locates the end of the first line and the outer one the end of the second, so
    // this cuts out the first two lines with their line ends. In the model line, 10B3 is the
    // manufacturer word 4275 in hex.
    EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("\r\n") + 2) + 2),
              "23&Files Surface\r\n-10B3 Test Surface\r\n");
    int module_lines = 0, model_lines = 0;
    // Every line, the last one included, must end with "\r\n", or the assertion in the loop stops
    // the test. A leading '-' tells a model line from a module line.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        (text[at] == '-' ? model_lines : module_lines)++;
        at = end + 2;
    }
    EXPECT_EQ(module_lines, 2);
    EXPECT_EQ(model_lines, 10);
    EXPECT_NE(text.find("FF&Generic SysEx\r\n-10B3 Generic SysEx\r\n-41 Other Surface\r\n"),
              std::string::npos);
    // Outside mode 3 there are no module lines, and each row is manufacturer, tab and model. The
    // first row takes 38 characters with its line end, so 40 also show the start of the second.
    hs::SetModelListSortMode(0);
    EXPECT_EQ(hs::ModelListText().substr(0, 40), "Access\tA model whose name is long!!!\r\nAc");
}

TEST_F(InstallTest, AddCreatesADeviceForEachSelectedModel) {
    ASSERT_EQ(hs::BuildModelList(true), 0);
    EXPECT_EQ(hs::AddSelectedModels(), 0); // nothing selected: nothing added
    hs::SurfaceModule* m = hs::SurfaceModuleForType(0x23);
    hs::ClickModelRow(hs::FindModelEntry(m, 3, false), 0);
    // The toggle adds model 4 to the selection, where a plain click would have dropped model 3.
    hs::ClickModelRow(hs::FindModelEntry(m, 4, false), 0x04);
    EXPECT_EQ(hs::AddSelectedModels(), 2);
    std::vector<int> models;
    for (Handle d = hs::SurfaceDeviceListHead(); d; d = hs::NextSurfaceDevice(d))
        models.push_back(hs::ModelOfDevice(d));
    // Model 3 was clicked first, yet 4 comes first here, so the order of clicks does not matter.
    EXPECT_EQ(models, (std::vector<int>{4, 3})); // in list order: "Large" before "Numbered"
    // Each came with its module's defaults: the version they were installed from is kept.
    const uint16_t version = m->modinfo->module_version;
    // A version of zero would let the comparison below pass on a device header that was never
    // filled in.
    ASSERT_GT(version, 0);
    for (Handle d = hs::SurfaceDeviceListHead(); d; d = hs::NextSurfaceDevice(d)) {
        if (hs::ModelOfDevice(d) == 3 || hs::ModelOfDevice(d) == 4) {
            EXPECT_EQ(mizar::platform::le16(d->data + hs::devhdr::kDefaultsVersion), version);
        }
    }
}

} // namespace
