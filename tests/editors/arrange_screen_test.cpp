// A picture of an arrange with folders, aliases, loops, overlaps and muted parts: the window's own
// image always, and under a virtual X server the screen compared with it.
#include "arrange_fixture.h"
#include "demo_song.h"
#include "testsupport/gui_screen.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The share of the client area's pixels that differ between the window's image and the screen.
// The window's image of an MDI child holds its frame too: the client area sits at its bottom,
// inset by the side frame.
double ClientScreenDifference(gui::HWND window, const std::string& screen_png) {
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(window);
    if (!grab) return 1;
    const gui::Rect client = gui::GetClientRect(window);
    const int32_t gw = gui::BitmapWidth(grab), gh = gui::BitmapHeight(grab);
    const int32_t side = std::max(0, (gw - client.width()) / 2),
                  top = std::max(0, gh - client.height() - side);
    gui::Point at{0, 0};
    gui::ClientToScreen(window, &at);
    const QImage shot = QImage(QString::fromStdString(screen_png)).convertToFormat(QImage::Format_RGB32);
    int64_t differ = 0, all = 0;
    for (int32_t y = 0; y < client.height(); ++y)
        for (int32_t x = 0; x < client.width(); ++x, ++all) {
            if (!shot.valid(at.x + x, at.y + y)) {
                ++differ;
                continue;
            }
            const QRgb q = shot.pixel(at.x + x, at.y + y);
            const uint32_t sp = uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 | uint32_t(qBlue(q)) << 16;
            differ += gui::BitmapPixel(grab, side + x, top + y) != sp;
        }
    gui::DeleteBitmap(grab);
    return all ? double(differ) / double(all) : 1;
}

class ArrangeScreenTest : public ArrangeTest {};

TEST_F(ArrangeScreenTest, ASongWithFoldersAliasesAndMutedPartsShowsInTheArrange) {
    const DemoSong demo = BuildDemoSong(song, folder);
    view::SetContentU16(content, arr::kColumns, kDefaultTrackListColumns | kColChannel);
    // Taller rows for the aliases and the folder, where the labels and contents show.
    for (int t : {5, 6, 7})
        SetTrackZoom(folder, t, 10);
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    gui::MoveWindow(record->window, 0, 0, 600, 340, true);
    Pump();
    Draw();
    EXPECT_EQ(TrackNameText(folder, demo.muted_track), "");
    EXPECT_EQ(TrackInstrumentText(folder, 1), "Piano");

    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_window.png"));
    // The track list and the object area are both drawn: the list's background and the rows'
    // lines differ from the empty window's white.
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    EXPECT_NE(gui::BitmapPixel(img, 100, TrackRowTop(content, 1) + 2), 0xFFFFFFu);
    gui::DeleteBitmap(img);
    if (!std::getenv("MIZAR_SCREEN_CHECK")) return;
    const std::string shot = out + "arrange_screen.png";
    double differ = 1;
    for (int i = 0; i < 40 && differ >= 0.02; ++i) {
        test::SettleScreen();
        Draw();
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        differ = ClientScreenDifference(record->window, shot);
    }
    EXPECT_LT(differ, 0.02);
}

TEST(ArrangeScreens, VirtualXServerShowsTheArrange) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(test::RunSelfUnderXvfb("ArrangeScreenTest.*"), 0) << "the screen differs; run it by hand";
}

} // namespace
