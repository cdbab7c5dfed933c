// The settings button of a plug-in window's header: a framed box whose menu arrow is drawn two
// pixels lower while its menu is open.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/mixer/vst/settings_files.h"
#include "port_fixture.h"

namespace mizar::audio::hosting {
namespace {

class SettingsButton : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        app::SetBackColorRef(0x02FFFFFF);
        app::EraseBox(0, 0, kWidth, kHeight);
    }
    // The first row of the box's inside holding ink, from the top; -1 for none.
    int ArrowTop(int x, int y) const {
        for (int row = 2; row < kSettingsButtonHeight - 2; ++row)
            if (count(x + 2, y + row, kSettingsButtonWidth - 4, 1, kBlack) > 0) return row;
        return -1;
    }
};

TEST_F(SettingsButton, TheArrowSitsInAFrameAndDropsWhilePressed) {
    SettingsButtonDraw(10, 10, false);
    SettingsButtonDraw(40, 10, true);
    const int up = ArrowTop(10, 10), down = ArrowTop(40, 10);
    ASSERT_GE(up, 0);
    EXPECT_EQ(down, up + 2);
    // Five pixels wide at the top, one at the tip, centred.
    EXPECT_EQ(count(12, 10 + up, kSettingsButtonWidth - 4, 1, kBlack), 5);
    EXPECT_EQ(count(12, 10 + up + 2, kSettingsButtonWidth - 4, 1, kBlack), 1);
    EXPECT_EQ(px(10 + kSettingsButtonWidth / 2, 10 + up + 2), kBlack);
    // Drawn again unpressed over the pressed one, only the upper arrow is left.
    SettingsButtonDraw(40, 10, false);
    EXPECT_EQ(ArrowTop(40, 10), up);
    EXPECT_EQ(count(40, 10, kSettingsButtonWidth, kSettingsButtonHeight, kBlack), 5 + 3 + 1);
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    surface->SavePng(out + "/settings_button.png");
}

} // namespace
} // namespace mizar::audio::hosting
