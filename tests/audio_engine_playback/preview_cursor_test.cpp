// The preview cursor on a plain surface that records its inversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/engine_files.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/preview_cursor.h"
#include "fake_driver.h"

namespace mizar::audio {
namespace {

EngineAudioFile g_file;
std::vector<std::string> g_drawn;

// Logs a box as "x,y wxh". Drawing and erasing are the same inversion, so both appear in the log
// alike.
void Invert(PreviewCursorWindow*, int32_t x, int32_t y, int32_t w, int32_t h) {
    g_drawn.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h));
}

class PreviewCursor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SegmentPoolsInit(64));
        drivers = test::InstallFakes({kFamilyAsio}, nullptr);
        PreviewCursorHooksOf() = PreviewCursorHooks{};
        g_drawn.clear();
        p.half[0].family = kFamilyAsio;
        p.half[0].channel = 0;
        p.half[0].file_id = 4;
        p.half[0].region = 0;
        p.half[0].segment.start = 0;
        p.half[0].segment.length = 100000;
        p.half[0].segment.file = static_cast<EngineAudioFile*>(&g_file);
        // Position 0 is frame 1000 of the file, which at 100 frames per pixel lies 10 pixels right
        // of the origin.
        p.half[0].segment.file_frame = 1000;
        AudioPreviewSet(&p);
        w.invert = Invert;
        PreviewCursorPlace(10, 20, 50, 0, &w);
        w.frames_per_pixel = 100;
    }
    void TearDown() override {
        // The preview was set from a member of this fixture, so it is taken away before the
        // fixture dies.
        AudioPreviewSet(nullptr);
        SegmentPoolsRelease();
        test::RemoveFakes();
    }
    PreviewRecord p;
    PreviewCursorWindow w;
    std::vector<test::FakeDriver*> drivers;
};

TEST_F(PreviewCursor, FollowsThePlayAndMovesByOnePixelWithOneBox) {
    drivers[0]->position = 0; // frame 1000: x = 10 + 10
    PreviewCursorUpdate(&w);
    drivers[0]->position = 100; // one pixel on
    PreviewCursorUpdate(&w);
    PreviewCursorUpdate(&w); // unchanged: nothing drawn
    drivers[0]->position = 1000; // nine pixels on: old line off, new on
    PreviewCursorUpdate(&w);
    PreviewCursorHide(&w);
    PreviewCursorHide(&w);
    // Six calls give five boxes: 20 on, a box 2 wide that erases 20 and draws 21, then 21 off, 30
    // on and 30 off. The unchanged update and the second hide add none.
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"20,20 1x50", "20,20 2x50", "21,20 1x50", "30,20 1x50",
                                                 "30,20 1x50"}));
}

TEST_F(PreviewCursor, AFreeRangeOrNoPreviewHidesIt) {
    PreviewCursorUpdate(&w);
    p.half[0].region = -1;
    PreviewCursorUpdate(&w);
    // One box draws the line and one erases it once the region is -1.
    EXPECT_EQ(g_drawn.size(), 2u);
    EXPECT_FALSE(w.shown);
    EXPECT_EQ(PreviewCursorGeometry(5, 6, 7, 4, -1, &w), 1);
    EXPECT_EQ(PreviewCursorGeometry(5, 6, 7, 3, -1, &w), 0);
    EXPECT_EQ(w.origin, 5);
}

TEST_F(PreviewCursor, PastTheRangesEndThePreviewEnds) {
    static int ended = 0;
    ended = 0;
    PreviewCursorHooksOf().end_preview = [] { ++ended; };
    // The range covers samples 0 to 99999, so 100000 is the first position past it, and the
    // preview ends before a line is drawn.
    drivers[0]->position = 100000;
    PreviewCursorUpdate(&w);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(g_drawn.empty());
}

} // namespace
} // namespace mizar::audio
