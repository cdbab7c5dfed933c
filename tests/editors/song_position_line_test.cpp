// The song-position line: three pixels wide unless the thin-line preference is on, cut at the
// object area's edges, and a move inverting the old and the new place in one pass; in the arrange
// the move changes the shown image without a repaint, and a paint draws it afresh.
#include "arrange_fixture.h"
#include "draw_fixture.h"

#include "app/platform/preferences_block.h"
#include "editors/help_tag.h"
#include "editors/song_position_line.h"
#include "editors/track_list.h"
#include "platform/gui/draw_surface.h"

using namespace mizar;
using namespace mizar::editors;

namespace {

class PositionLineTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        app::EraseBox(0, 0, kWidth, kHeight);
        app::Preferences().bytes[kPrefDisplayBits] &= uint8_t(~0x01);
    }
    void TearDown() override {
        app::Preferences().bytes[kPrefDisplayBits] &= uint8_t(~0x01);
        DrawTest::TearDown();
    }
    // The black columns of row 50.
    std::vector<int> Columns() {
        std::vector<int> out;
        for (int x = 0; x < kWidth; ++x)
            if (px(x, 50) == kBlack) out.push_back(x);
        return out;
    }
    PositionLineArea area{20, 300, 10, 200};
};

TEST_F(PositionLineTest, WideAndThinLinesMoveInOnePassAndStayInTheArea) {
    EXPECT_EQ(ToggleSongPositionLine(nullptr, area, 100, -1), 3);
    EXPECT_EQ(Columns(), (std::vector<int>{99, 100, 101}));
    EXPECT_EQ(px(100, 5), kWhite) << "above the line's top";
    EXPECT_EQ(count(100, 10, 1, 200, kBlack), 200);
    // One call takes the old line away and draws the new one.
    EXPECT_EQ(ToggleSongPositionLine(nullptr, area, 150, 100), 6);
    EXPECT_EQ(Columns(), (std::vector<int>{149, 150, 151}));
    // At the area's left edge only the columns inside are inverted.
    EXPECT_EQ(ToggleSongPositionLine(nullptr, area, 20, 150), 5);
    EXPECT_EQ(Columns(), (std::vector<int>{20, 21}));
    EXPECT_EQ(ToggleSongPositionLine(nullptr, area, -1, 20), 2);
    EXPECT_TRUE(Columns().empty()) << "inverting again restores the pixels";
    app::Preferences().bytes[kPrefDisplayBits] |= 0x01;
    EXPECT_FALSE(SongPositionLineWide());
    ToggleSongPositionLine(nullptr, area, 120, -1);
    EXPECT_EQ(Columns(), (std::vector<int>{120}));
    EXPECT_EQ(ToggleSongPositionLine(nullptr, area, 120, 120), 0) << "standing still changes nothing";
}

class ArrangeLineTest : public arrangetest::ArrangeTest {
protected:
    using arrangetest::ArrangeTest::EnsureTracks;
};

TEST_F(ArrangeLineTest, TheArrangeLineMovesInTheShownImageWithoutARepaint) {
    app::Preferences().bytes[kPrefDisplayBits] &= uint8_t(~0x01);
    gui::InvalidateRect(record->window, nullptr, false);
    arrangetest::Pump();
    const int paints = ArrangeWindowStats().full_redraws;
    ASSERT_GT(paints, 0);
    ASSERT_EQ(content[arr::kLineShown], 1);
    const int32_t from = int16_t(view::ContentU16(content, arr::kLineX));
    const int32_t to = from + 40;
    view::SetContentU16(content, arr::kLineX, uint16_t(to));
    ToggleArrangePositionLine(content, true);
    arrangetest::Pump();
    EXPECT_EQ(ArrangeWindowStats().full_redraws, paints) << "the move is one inversion, no repaint";
    // Taking it away and showing it again at the same place leaves the image as it was.
    ToggleArrangePositionLine(content, false);
    EXPECT_EQ(content[arr::kLineShown], 0);
    ToggleArrangePositionLine(content, true);
    EXPECT_EQ(ArrangeWindowStats().full_redraws, paints);
}

} // namespace

namespace {

// The cursor zones of an arrange row: the open hand left of the zoom handle in a low row, the
// pointing finger on the handle, nothing past 32 pixels or without track numbers.
TEST_F(ArrangeLineTest, ArrangeRowZonesLeftOfTheZoomHandle) {
    EnsureTracks(2);
    content[arr::kViewA] |= kViewTrackNumbers;
    int32_t top = 0, height = 0;
    const int32_t y = RowsTop(content) + 2;
    ASSERT_EQ(TrackRowAtY(content, y, &top, &height), 1);
    SetTrackZoom(folder, 1, 0);
    ASSERT_EQ(TrackRowAtY(content, y, &top, &height), 1);
    // Find a zoom at which the row is 20 pixels high.
    for (int z = -10; z <= 10 && height != 20; ++z) {
        SetTrackZoom(folder, 1, z);
        TrackRowAtY(content, RowsTop(content) + 2, &top, &height);
    }
    ASSERT_EQ(height, 20);
    int hands = 0, handles = 0;
    for (int32_t x = 2; x <= 32; ++x)
        for (int32_t yy = top; yy < top + height; ++yy) {
            const int zone = CursorZoneAt(content, x, yy);
            const bool on_handle =
                TrackColumnAt(content, folder, 1, x, yy - top, height) == TrackColumn::ZoomHandle;
            if (x >= 39) continue;
            EXPECT_EQ(zone, on_handle ? kZoneZoomHandle : kZoneTrackHand) << x << "," << yy;
            (on_handle ? handles : hands)++;
        }
    EXPECT_GT(hands, 0);
    EXPECT_GT(handles, 0);
    EXPECT_EQ(CursorZoneAt(content, 33, top + 2), 0) << "past the first 32 pixels";
    content[arr::kViewA] &= uint8_t(~kViewTrackNumbers);
    EXPECT_EQ(CursorZoneAt(content, 5, top + 2), 0) << "without track numbers";
    EXPECT_EQ(CursorZoneAt(nullptr, 5, 5), 0);
}

} // namespace
