// Buttons, the image value control and the XY pad in a panel window driven by window messages.
#include "fixture.h"

#include "widgets/controls/buttons.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
// The value reports carry this tag as their code. It must be positive, because LoggingLink::Values
// drops codes of zero and below.
constexpr int32_t kTag = 9;

} // namespace

TEST(Buttons, MomentaryIsOnWhileHeld) {
    TestPanel panel(200, 100, kPanel);
    // The last argument picks the behaviour: 0 gives a button that is on while held, 1 one that
    // flips on a press.
    auto* b = panel.Add(new TwoStateControl(panel.root.get(), Place(10, 20, 20, 40, 20), kTag, 0));
    panel.Open();
    panel.Down(30, 30);
    EXPECT_EQ(b->ControlGetValue(0), 1);
    EXPECT_EQ(b->drawState, TwoStateDraw::On);
    panel.Move(32, 31);
    panel.Move(80, 80); // outside: still held
    EXPECT_EQ(b->ControlGetValue(0), 1);
    panel.Up(80, 80);
    EXPECT_EQ(b->ControlGetValue(0), 0);
    EXPECT_EQ(b->drawState, TwoStateDraw::Off);
    // The held button reports with its flag true; the toggle in the next test reports with false.
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{kTag, 0, 1, true}, {kTag, 0, 0, true}}));
    // The gesture is bracketed in the raw log: -12 comes before the first value and -13 after the
    // last. Both carry the view's id, 10, rather than the tag.
    EXPECT_EQ(panel.link.log.front(), (Report{-12, 10, 0, true}));
    EXPECT_EQ(panel.link.log.back(), (Report{-13, 10, 0, true}));
    EXPECT_EQ(b->ControlAsTwoState(), b);
}

TEST(Buttons, ToggleFlipsOncePerPressAndShowsThePressedLookUntilRelease) {
    TestPanel panel(200, 100, kPanel);
    auto* b = panel.Add(new TwoStateControl(panel.root.get(), Place(10, 20, 20, 40, 20), kTag, 1));
    panel.Open();
    panel.Down(30, 30);
    // Moves while the button is held must not flip the value again, so the whole press yields one
    // report.
    panel.Move(31, 30);
    panel.Move(33, 30);
    EXPECT_EQ(b->ControlGetValue(0), 1);
    EXPECT_EQ(b->drawState, TwoStateDraw::Pressed);
    panel.Up(33, 30);
    EXPECT_EQ(b->drawState, TwoStateDraw::On);
    panel.Click(30, 30);
    EXPECT_EQ(b->ControlGetValue(0), 0);
    EXPECT_EQ(b->drawState, TwoStateDraw::Off);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{kTag, 0, 1, false}, {kTag, 0, 0, false}}));
    // A value set from outside shows the on look without a press.
    b->ControlSetValueFromUser(1, false, false, false, 0, 1);
    // The pressed look belongs to a held mouse button; a value set by code goes straight to On.
    EXPECT_EQ(b->drawState, TwoStateDraw::On);
}

TEST(Buttons, PushButtonLooksFollowDrawStateEnableAndTileRow) {
    TestPanel panel(200, 100, kPanel);
    auto* b = panel.Add(new PushButton(panel.root.get(), Place(10, 20, 20, 40, 20), kTag, 1));
    b->AppearanceSetStateImage(0, "fx_button_01"); // 5 looks x 2 rows of 40 x 20
    const GImage& sheet = *b->AppearanceGetStateImage(0);
    // Reads 5 pixels inside a tile, clear of the gaps in the sheet: column 2 of row 1 is read at
    // (88, 27). Rgb drops the alpha, since window pixels have none to compare.
    auto tile = [&](int32_t column, int32_t row) {
        return Rgb(PixelOf(sheet, 41 * column + 1 + 5, 21 * row + 1 + 5));
    };
    panel.Open();
    // The cases fix the column order: 0 is off, 2 on, 3 disabled while off and 4 disabled while
    // on.
    struct {
        int32_t row;
        bool enabled, on;
        int32_t column, shownRow;
    } const cases[] = {
        {1, true, false, 0, 1}, {1, true, true, 2, 1},    {0, false, false, 3, 0},
        {1, false, true, 4, 1}, {-1, false, false, 3, 0}, {-1, false, true, 4, 0}, // row -1 stands for 0
    };
    for (const auto& c : cases) {
        b->PushButtonSetTileRow(c.row);
        b->ControlSetValueFromUser(c.on ? 1 : 0, false, false, false, 0, 1);
        b->ViewSetEnabled(c.enabled ? 2 : 0, false);
        panel.Paint();
        EXPECT_EQ(panel.Pixel(20 + 5, 20 + 5), tile(c.column, c.shownRow))
            << "row " << c.row << (c.enabled ? " enabled" : " disabled") << (c.on ? " on" : " off");
        // The image port pass is separate drawing code, so the same look is checked there as well
        // as in the window.
        RefPtr<GImage> region = panel.RenderRegion();
        EXPECT_EQ(Rgb(PixelOf(*region, 20 + 5, 20 + 5)), tile(c.column, c.shownRow)) << "row " << c.row;
    }
}

TEST(Buttons, PushButtonHitsOnlyOpaquePixelsOfItsLook) {
    TestPanel panel(200, 100, kPanel);
    auto* b = panel.Add(new PushButton(panel.root.get(), Place(10, 20, 20, 40, 20), kTag, 0));
    for (int32_t s = 0; s < 3; ++s)
        b->AppearanceSetStateImage(s, ("fx_button_02_0" + std::to_string(s)).c_str());
    panel.Open();
    // Hit takes points relative to the control, while ViewHitTestHook below takes them in the
    // parent's coordinates: (2, 2) here and (22, 22) there are the same transparent pixel. A miss
    // is part 0 with id -1.
    EXPECT_EQ(Hit(*b, FloatPoint{2, 2}), (ControlPart{0, -1})); // the transparent corner
    EXPECT_EQ(Hit(*b, FloatPoint{20, 10}), (ControlPart{1, 0}));
    EXPECT_FALSE(b->ViewHitTestHook(FloatPoint{22, 22}));
    EXPECT_TRUE(b->ViewHitTestHook(FloatPoint{40, 30}));
    // A hot rectangle apart from the frame takes every point in it.
    b->ViewGrowHotRect(2, 2);
    EXPECT_TRUE(b->ViewHitTestHook(FloatPoint{22, 22}));
    // Pressed and on looks come from states 1 and 2.
    b->ViewGrowHotRect(-2, -2);
    panel.Down(40, 30);
    EXPECT_EQ(b->drawState, TwoStateDraw::On);
    // A held momentary button has the value 1, so it shows the image of state 2.
    EXPECT_EQ(panel.Pixel(40, 30), Rgb(PixelOf(*b->AppearanceGetStateImage(2), 20, 10)));
    panel.Up(40, 30);
    panel.Paint();
    EXPECT_EQ(panel.Pixel(40, 30), Rgb(PixelOf(*b->AppearanceGetStateImage(0), 20, 10)));
    // After release the panel's colour must show through the transparent corner again.
    EXPECT_EQ(panel.Pixel(21, 21), Rgb(kPanel));
}

TEST(Buttons, BitmapValueControlStepsByClicksOutsideAndDragsVertically) {
    TestPanel panel(200, 200, kPanel);
    auto* v = panel.Add(new BitmapValueControl(panel.root.get(), Place(10, 50, 50, 30, 30), kTag, 1));
    v->ControlDefineValue(30, 0, 100, 0);
    v->AppearanceSetStateImage(0, "fx_bitmap_01", 2);
    v->ViewSetHotRect(FloatRect{50, 40, 80, 90}); // presses 10 pixels above and below still reach it
    panel.Open();
    EXPECT_EQ(v->ControlGetDragScale(0, 2), 0.5f);
    panel.Down(60, 45); // above
    panel.Move(60, 44);
    // A press that starts outside the frame makes one step. The long move to y = 20 does not turn
    // it into a drag, and the value stays at 31.
    panel.Move(60, 20);
    EXPECT_EQ(v->ControlGetValue(0), 31);
    EXPECT_EQ(v->frameColumn, 2);
    panel.Up(60, 20);
    EXPECT_EQ(v->frameColumn, 0);
    panel.Click(60, 85); // below
    EXPECT_EQ(v->ControlGetValue(0), 30);
    // The link gets the stepped value twice per press, in both directions.
    EXPECT_EQ(panel.link.Values(),
              (std::vector<Report>{
                  {kTag, 0, 31, true}, {kTag, 0, 31, true}, {kTag, 0, 30, true}, {kTag, 0, 30, true}}));

    // The wanted values fit 70 units per 64 pixels, 70 being the distance from 30 to the upper
    // end. Thus 32 up adds 35 and gives 65, 16 up adds 17.5 and gives 48, and 32 down would give
    // -5 and stops at 0.
    struct {
        int32_t dy, want;
    } const drags[] = {{-64, 100}, {-32, 65}, {32, 0}, {-16, 48}};
    for (const auto& d : drags) {
        // The value goes back to 30 before each drag, because a drag counts from the value it
        // starts with.
        v->ControlDefineValue(30, 0, 100, 0);
        panel.Down(65, 65);
        panel.Move(65, 65 + d.dy);
        panel.Up(65, 65 + d.dy);
        EXPECT_EQ(v->ControlGetValue(0), d.want) << d.dy;
    }
    // The look: the tile of the pressed column while held, the frame row from the state's word.
    const GImage& sheet = *v->AppearanceGetStateImage(0);
    panel.Down(65, 65);
    EXPECT_EQ(panel.Pixel(52, 52), Rgb(PixelOf(sheet, 31 * 2 + 1 + 2, 31 * 2 + 1 + 2)));
    panel.Up(65, 65);
    v->ViewSetEnabled(0, false);
    panel.Paint();
    MaybeWritePng(*panel.Render(), "bitmap_disabled");
    // Disabled takes column 3, while the row stays 2 from the state's word: the sheet pixel is
    // (96, 65).
    EXPECT_EQ(panel.Pixel(52, 52), Rgb(PixelOf(sheet, 31 * 3 + 1 + 2, 31 * 2 + 1 + 2)));
}

TEST(Buttons, XYPadDrivesItsPartnersToTheirEnds) {
    TestPanel panel(300, 300, kPanel);
    auto* a = panel.Add(new TwoStateControl(panel.root.get(), Place(11, 0, 0, 10, 10), 21, 0));
    auto* b = panel.Add(new TwoStateControl(panel.root.get(), Place(12, 20, 0, 10, 10), 22, 0));
    a->ControlDefineValue(0, 0, 127, 0);
    b->ControlDefineValue(64, 0, 127, 0);
    auto* pad = panel.Add(new XYPadControl(panel.root.get(), Place(13, 50, 50, 200, 200), kTag));
    EXPECT_EQ(Hit(*pad, FloatPoint{100, 100}), (ControlPart{0, -1})); // no partners yet
    pad->partnerA = a;
    pad->partnerB = b;
    panel.Open();
    panel.Down(150, 150);
    EXPECT_EQ(pad->ControlGetValue(1), 64);
    panel.Move(150, 102); // 48 up: half way
    // The full way is 96 pixels, so 48 up is half of 127, or 63.5, which gives 63.
    EXPECT_EQ(a->ControlGetValue(0), 63);
    panel.Move(54, 54); // 96 up and 96 left
    EXPECT_EQ(a->ControlGetValue(0), 127);
    // Moving left raises this partner: 96 pixels take it from 64 to its upper end.
    EXPECT_EQ(b->ControlGetValue(0), 127);
    EXPECT_EQ(pad->ControlGetValue(0), 127);
    panel.link.log.clear();
    // Both partners are already at their ends, so dragging on changes no value and sends no
    // report.
    panel.Move(0, 0);
    EXPECT_TRUE(panel.link.Values().empty());
    panel.Up(0, 0);
    // The release reports each partner's final value once more, under the partners' own tags and
    // not the pad's.
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{21, 0, 127, true}, {22, 0, 127, true}}));
    // The gestures are the partners'.
    EXPECT_EQ(panel.link.log.back(), (Report{-13, 11, 0, true}));
    EXPECT_FALSE(a->ControlIsDrawingOffscreen());
}
