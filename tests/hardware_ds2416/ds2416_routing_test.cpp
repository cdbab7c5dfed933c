// The routing window: its rows and their edits, the settings popup's files, and its picture.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/platform/preferences_block.h"
#include "hardware/ds2416/ds2416_routing.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "platform/gui/application.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::hardware::ds2416;
namespace gui = mizar::gui;
using mizar::app::PreferencesBlock;

// Returns a reference into the live preferences, so the tests see the stored byte itself,
// including bits that the window does not show.
uint8_t& In(int c) {
    return mizar::app::Preferences().bytes[PreferencesBlock::kCardInPatches + size_t(c)];
}
uint8_t& Out(int n) {
    return mizar::app::Preferences().bytes[PreferencesBlock::kCardOutPatches + size_t(n)];
}

// When no row matches, a value-initialized item comes back and the test does not stop, so a wrong
// index shows up only in the checks that follow.
Ds2416RoutingItem Find(Ds2416RoutingKind kind, int index) {
    for (const auto& i : Ds2416RoutingLayout())
        if (i.kind == kind && i.index == index) return i;
    return {};
}

TEST(Ds2416Routing, RowsFitTheWindowAndAreHitByTheirCentre) {
    int inputs = 0, outputs = 0;
    for (const auto& i : Ds2416RoutingLayout()) {
        EXPECT_LE(i.x + i.w, kDs2416RoutingWidth);
        EXPECT_LE(i.y + i.h, kDs2416RoutingHeight);
        // The centre is half the size in from the corner, so a row overlapped there by another
        // would come back with the wrong kind or index.
        const Ds2416RoutingItem hit = Ds2416RoutingHit(i.x + i.w / 2, i.y + i.h / 2);
        EXPECT_EQ(hit.kind, i.kind);
        EXPECT_EQ(hit.index, i.index);
        // The comparison adds 1 or 0, which counts the rows of each kind.
        inputs += i.kind == Ds2416RoutingKind::kInput;
        outputs += i.kind == Ds2416RoutingKind::kOutput;
    }
    EXPECT_EQ(inputs, 24);
    EXPECT_EQ(outputs, 14);
    // The extra space before rows 17 and 21.
    EXPECT_EQ(Find(Ds2416RoutingKind::kInput, 16).y - Find(Ds2416RoutingKind::kInput, 15).y, 17 + 8);
    // Rows are normally 17 apart and the gap adds 8; index 20 is the row numbered 21.
    EXPECT_EQ(Find(Ds2416RoutingKind::kInput, 20).y - Find(Ds2416RoutingKind::kInput, 19).y, 17 + 8);
    EXPECT_EQ(Ds2416RoutingHit(1, 1).kind, Ds2416RoutingKind::kNone);
}

TEST(Ds2416Routing, EditsClampToTheSourcesAndKeepTheUnusedBits) {
    Ds2416ResetPatches();
    // Cleared after the reset, so the flag seen below comes from the edits.
    Ds2416PatchesChanged() = false;
    Ds2416SetInputPatch(2, 1);
    EXPECT_EQ(In(2), 1);
    EXPECT_EQ(Ds2416RoutingValueText(Find(Ds2416RoutingKind::kInput, 2)), "IO-B2 3");
    EXPECT_TRUE(Ds2416PatchesChanged());
    // The valid sources are 0 and 1, so the stored value must remain 1.
    Ds2416SetInputPatch(2, 3); // channel 3 has two sources
    EXPECT_EQ(In(2), 1);
    // The reset leaves 4 in this byte. The source takes the low two bits, so choosing source 1
    // gives 4 + 1 = 5.
    Ds2416SetInputPatch(16, 1); // the stored bits 2 and 3 stay
    EXPECT_EQ(In(16), 5);
    EXPECT_EQ(Ds2416RoutingValueText(Find(Ds2416RoutingKind::kInput, 16)), "AX44#1 1");
    // Source 0 asked for on output 5 is raised to 4, the lowest it may take, while output 1 below
    // accepts 0 as it is.
    Ds2416SetOutputPatch(5, 0); // outputs past the fourth take sources 4 to 7
    EXPECT_EQ(Out(5), 4);
    Ds2416SetOutputPatch(1, 0);
    EXPECT_EQ(Out(1), 0);
    EXPECT_EQ(Ds2416RoutingValueText(Find(Ds2416RoutingKind::kOutput, 1)), " Input 1-2  ");
    // Brings back the defaults: 0 for input 2, 4 for input 16 with its source bits at 0, and 5 for
    // output 5.
    Ds2416ResetFromWindow();
    EXPECT_EQ(In(2), 0);
    EXPECT_EQ(In(16), 4);
    EXPECT_EQ(Out(5), 5);
}

TEST(Ds2416Routing, SettingsPopupListsTheFolder) {
    mizar::test::TempDir dir;
    // Empty files are enough because the list is built from names. They are made out of order and
    // with the ending in both cases, to show the sorting and the match that ignores case.
    for (const char* name : {"b.PST", "a.pst", "notes.txt"})
        std::fclose(std::fopen(dir.file(name).c_str(), "wb"));
    const auto files = Ds2416SettingsFiles(dir.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename(), "a.pst");
    EXPECT_EQ(std::filesystem::path(files[1]).filename(), "b.PST");
    EXPECT_TRUE(Ds2416SettingsFiles(dir.path() + "/missing").empty());
    // The popup offers the two actions first, then the files in that order.
    gui::HMENU menu = CardSettingsMenu(files);
    // Positions 0 and 1 are the actions and 3 and 4 the files, with one more entry at position 2
    // between them.
    ASSERT_EQ(gui::GetMenuItemCount(menu), 5);
    EXPECT_EQ(gui::GetMenuString(menu, 0, gui::MF_BYPOSITION), "Load Setting");
    EXPECT_EQ(gui::GetMenuItemID(menu, 0), kCardSettingsLoad);
    EXPECT_EQ(gui::GetMenuString(menu, 1, gui::MF_BYPOSITION), "Save Setting");
    EXPECT_EQ(gui::GetMenuString(menu, 3, gui::MF_BYPOSITION), "a.pst");
    // A file's command is the base plus its index in the list, not its menu position: position 4
    // holds file 1.
    EXPECT_EQ(gui::GetMenuItemID(menu, 4), kCardSettingsFileBase + 1);
    gui::DestroyMenu(menu);
}

std::string OutputFolder() {
    const std::string dir = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(dir);
    return dir;
}

// Under a virtual X server: the parent runs this program again there with only the picture run.
TEST(Ds2416RoutingScreenshot, TakenUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string png = OutputFolder() + "ds2416-routing-xvfb.png";
    // An old picture is removed first, so the one found afterwards was made by this run.
    std::filesystem::remove(png);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Unsetting QT_QPA_PLATFORM lets the child use the X server instead of a platform inherited
    // from the parent. The variable opens the gate in the Picture test, and the filter keeps the
    // child from running this test again and starting children without end.
    const std::string command =
        "env -u QT_QPA_PLATFORM MIZAR_TAKE_SCREENSHOT=1 xvfb-run -a -s '-screen 0 800x600x24' '" + self +
        "' --gtest_filter=Ds2416RoutingXvfbRun.* >" + OutputFolder() + "ds2416-routing-run.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_GT(std::filesystem::file_size(png), 2000u);
}

TEST(Ds2416RoutingXvfbRun, Picture) {
    if (!std::getenv("MIZAR_TAKE_SCREENSHOT")) GTEST_SKIP() << "runs only under the virtual X server";
    mizar::test::ScopedHome home;
    ASSERT_TRUE(mizar::gui::GuiStartup(0, nullptr));
    Ds2416ResetPatches();
    Ds2416SetInputPatch(9, 2);
    ASSERT_NE(Ds2416OpenRoutingWindow(), nullptr);
    // Twenty rounds of 20 ms give the window about 0.4 seconds to be shown and painted by the X
    // server.
    for (int i = 0; i < 20; ++i) {
        mizar::gui::ProcessPendingEvents();
        usleep(20000);
    }
    EXPECT_TRUE(Ds2416RoutingWindowToPng(OutputFolder() + "ds2416-routing-xvfb.png"));
    Ds2416CloseRoutingWindow();
}

TEST(Ds2416Routing, WindowPicture) {
    mizar::test::ScopedHome home;
    ASSERT_TRUE(mizar::gui::GuiStartup(0, nullptr));
    Ds2416ResetPatches();
    Ds2416SetInputPatch(2, 1);
    Ds2416SetInputPatch(21, 2);
    auto* window = static_cast<mizar::gui::HWND>(Ds2416OpenRoutingWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(mizar::gui::GetWindowText(window), "DS2416 Routing");
    // A second call while the window is open must hand back the same handle.
    EXPECT_EQ(Ds2416OpenRoutingWindow(), window); // one window
    for (int i = 0; i < 5; ++i)
        mizar::gui::ProcessPendingEvents();
    const std::string png = OutputFolder() + "ds2416-routing-offscreen.png";
    std::filesystem::remove(png);
    EXPECT_TRUE(Ds2416RoutingWindowToPng(png));
    EXPECT_GT(std::filesystem::file_size(png), 2000u);
    Ds2416CloseRoutingWindow();
    // With the window closed there is nothing to draw, so the call reports false even though the
    // path can be written.
    EXPECT_FALSE(Ds2416RoutingWindowToPng(png));
}

} // namespace
