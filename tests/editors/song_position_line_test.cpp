// The song-position line: three pixels wide unless the thin-line preference is on, cut at the
// object area's edges, and a move inverting the old and the new place in one pass; in the arrange
// the move changes the shown image without a repaint, and a paint draws it afresh.
#include "arrange_fixture.h"
#include "draw_fixture.h"

#include "app/platform/preferences_block.h"
#include "editors/song_position_line.h"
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

class ArrangeLineTest : public arrangetest::ArrangeTest {};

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
