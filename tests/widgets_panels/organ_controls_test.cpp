// The organ panel's controls in a panel window: drawbar bank, registration and marked buttons, the
// lit fader, the knob with its value ring and the film strip.
#include "fixture.h"
#include "testsupport/checkout_paths.h"

#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"
#include "testsupport/testsupport.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/band_controls.h"
#include "widgets/instruments/organ_controls.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

const uint32_t kWhite = Rgb(ColorRgb(255, 255, 255)), kBlack = Rgb(ColorRgb(0, 0, 0)),
               kGreen = Rgb(ColorRgb(0, 255, 0)), kRed = Rgb(ColorRgb(255, 0, 0)),
               kBlue = Rgb(ColorRgb(0, 0, 255)), kYellow = Rgb(ColorRgb(255, 255, 0)),
               kMagenta = Rgb(ColorRgb(255, 0, 255));

uint32_t At(const RefPtr<GImage>& im, int32_t x, int32_t y) {
    return Rgb(PixelOf(*im, x, y));
}

void LoadDrawbarImages(DrawbarBank& bank) {
    const char* keys[6] = {"tok9_drawbar_01", "tok9_drawbar_05", "tok9_drawbar_04",
                           "tok9_drawbar_02", "tok9_drawbar_03", "tok9_drawbar_06"};
    for (int32_t state = 1; state <= 6; ++state)
        bank.AppearanceSetStateImage(state, keys[state - 1]);
}

DrawbarBank* TwoBars(TestPanel& panel, int32_t x, int32_t y) {
    auto* bank = panel.Add(new DrawbarBank(panel.root.get(), Place(30, x, y, 64, 90), 30, 2));
    bank->ControlDefineValue(0, 0, 8, 0);
    bank->ControlDefineValue(0, 0, 8, 1);
    LoadDrawbarImages(*bank);
    return bank;
}

KnobWithCover* RingKnob(View* parent, int32_t x, int32_t y) {
    auto* k = new KnobWithCover(parent, Place(31, x, y, 66, 58), 31, FloatPoint{33, 29}, 20, 225, 315, 0);
    k->ControlDefineValue(0, 0, 10, 0);
    k->MultiControlSetElementFloatA(14, 0);
    k->MultiControlSetElementFloatB(27, 0);
    k->MultiControlSetElementPoint(FloatPoint{15, 15}, 0);
    k->AppearanceSetStateImage(0, "tok9_thumb_02");
    k->AppearanceSetStateImage(2, "tok9_rad_03");
    k->AppearanceSetStateOffset(2, FloatPoint{5, 1});
    return k;
}

} // namespace

class OrganControlsTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngineWithFixtures(); }
};

TEST_F(OrganControlsTest, DrawbarBankHitsTracksAndSweeps) {
    TestPanel panel(100, 100, ColorRgb(255, 255, 255));
    DrawbarBank* bank = TwoBars(panel, 0, 0);
    EXPECT_EQ(bank->bars[0].rect.left, 9.0f);
    EXPECT_EQ(bank->bars[1].rect.right, 43.0f);
    struct HitCase {
        FloatPoint p;
        ControlPart want;
    } hits[] = {
        {{50, 10}, {2, 1}}, // right of the last bar: a sweep
        {{5, 10}, {2, 0}},  // left of bar 0
        {{20, 10}, {1, 0}}, // on bar 0's body
        {{30, 89}, {1, 1}}, // bar 1 reaches the bottom while pulled out
    };
    for (const HitCase& c : hits)
        EXPECT_EQ(Hit(*bank, c.p), c.want) << c.p.x << "," << c.p.y;
    // Pushed in fully, the bar's body ends 64 pixels higher and below it is the sweep strip.
    bank->ControlSetValueFromUser(8, false, false, false, 0, 0);
    EXPECT_EQ(bank->bars[0].rect.top, -64.0f);
    EXPECT_EQ(Hit(*bank, FloatPoint{20, 30}), (ControlPart{2, 0}));

    struct TrackCase {
        ControlPart part;
        FloatPoint p;
        int32_t want0, want1;
    } tracks[] = {
        {{1, 0}, {20, 32}, 4, 0},   // half way down on 0 .. 8
        {{1, 0}, {20, -5}, 8, 0},   // above the bank: the maximum
        {{1, 1}, {30, 70}, 8, 0},   // beyond 64 pixels: the minimum
        {{2, 0}, {24, 45}, 4, 0},   // a sweep at x 24 reaches bar 0 only
        {{2, 0}, {30, 0}, 4, 0},    // x 30 lies in no bar's strip
        {{2, 0}, {40, 0}, 4, 8},    // bar 1's strip is 36 .. 43
        {{2, 0}, {40, 191}, 4, 8},  // more than 100 pixels below: nothing
        {{2, 0}, {40, -101}, 4, 8}, // more than 100 pixels above: nothing
    };
    for (const TrackCase& c : tracks) {
        bank->DrawbarBankTrack(c.part, c.p);
        EXPECT_EQ(bank->ControlGetValue(0), c.want0) << c.p.x << "," << c.p.y;
        EXPECT_EQ(bank->ControlGetValue(1), c.want1) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(bank->currentBar, 1); // sweeps leave it at the last single-bar drag
    bank->DrawbarBankPlaceBar(7);   // no such bar: nothing happens
}

TEST_F(OrganControlsTest, DrawbarBankDragsThroughThePanelAndDrawsItsBars) {
    TestPanel panel(100, 100, ColorRgb(255, 255, 255));
    DrawbarBank* bank = TwoBars(panel, 0, 0);
    panel.Open();
    // The press itself tracks (y 10 gives 7); the pointer 32 pixels below the top gives 4.
    panel.Down(20, 10);
    panel.Move(20, 32);
    panel.Up(20, 32);
    EXPECT_EQ(bank->ControlGetValue(0), 4);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{30, 0, 7, false}, {30, 0, 4, false}}));
    RefPtr<GImage> im = panel.Render();
    // Bar 0 pushed in half of 64 pixels: its body ends at 58 and its cap spans 32 .. 58 from x 8.
    EXPECT_EQ(At(im, 12, 40), kWhite); // the kind-0 cap (white)
    EXPECT_EQ(At(im, 12, 60), kWhite); // nothing below the bar
    EXPECT_NE(At(im, 12, 20), kWhite); // the body above the cap
    EXPECT_EQ(At(im, 30, 70), kWhite); // bar 1 at its minimum: its cap at 64 .. 90
    EXPECT_NE(At(im, 30, 50), kWhite);
    // A missing state image leaves the control undrawn.
    TestPanel bare(100, 100, ColorRgb(0, 0, 255));
    auto* empty = bare.Add(new DrawbarBank(bare.root.get(), Place(30, 0, 0, 64, 90), 30, 2));
    LoadDrawbarImages(*empty);
    empty->AppearanceRemoveState(5);
    bare.Open();
    EXPECT_EQ(At(bare.Render(), 20, 20), kBlue);
}

TEST_F(OrganControlsTest, OrganButtonsLevelsAndMarks) {
    TestPanel panel(100, 60, ColorRgb(255, 255, 255));
    auto* bar = panel.Add(new OrganDrawbar(panel.root.get(), Place(40, 0, 0, 26, 19), 40, 1));
    bar->AppearanceSetStateImage(0, "tok9_button_02");
    bar->PushButtonSetTileRow(0);
    bar->levelRect = FloatRect{3, 3, 23, 16};
    const int32_t twelve[12] = {9, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    bar->DrawbarSetPositions(twelve, 12);
    EXPECT_FLOAT_EQ(bar->levels[8], 1.0f);
    const int32_t four[4] = {9, 0, 0, 0};
    bar->DrawbarSetPositions(four, 4);
    EXPECT_FLOAT_EQ(bar->levels[3], 0.0f);
    EXPECT_FLOAT_EQ(bar->levels[4], 1.0f); // levels 4 to 8 kept

    auto* marked = panel.Add(new OrganButton(panel.root.get(), Place(41, 40, 0, 26, 19), 41, 1));
    marked->AppearanceSetStateImage(0, "tok9_button_02");
    marked->PushButtonSetTileRow(0);
    panel.Open();

    RefPtr<GImage> im = panel.Render();
    // Line 0 at full level: from y 3 over levelRect height - 2 = 11 pixels; line 1 at zero.
    EXPECT_NE(At(im, 3, 12), kBlue);
    EXPECT_EQ(At(im, 3, 15), kBlue);
    EXPECT_EQ(At(im, 5, 6), kBlue);
    EXPECT_EQ(At(im, 4, 8), kBlue);
    bar->TwoStateSetDrawState(TwoStateDraw::Pressed, false);
    im = panel.Render();
    EXPECT_NE(At(im, 4, 8), kGreen); // pressed: the lines one pixel right and down, over column 1
    EXPECT_EQ(At(im, 4, 3), kGreen);
    EXPECT_EQ(At(im, 3, 8), kGreen);

    EXPECT_EQ(At(im, 50, 10), kBlue);
    marked->ButtonSetMarked(true, false);
    EXPECT_EQ(At(panel.Render(), 50, 10), kMagenta); // marked off: column 4
    panel.Click(50, 10);
    EXPECT_EQ(marked->ControlGetValue(0), 1);
    EXPECT_EQ(marked->drawState, TwoStateDraw::On);
    EXPECT_EQ(At(panel.Render(), 50, 10), kYellow); // marked on: column 3
    marked->ButtonSetMarked(false, true);
    EXPECT_EQ(At(panel.Render(), 50, 10), kRed);
}

TEST_F(OrganControlsTest, LinearControlLightsUpToThePosition) {
    TestPanel panel(120, 140, ColorRgb(255, 255, 255));
    auto* h = panel.Add(new OrganLinearControl(panel.root.get(), Place(50, 0, 0, 100, 7), 50,
                                               FloatPoint{0, 3}, FloatPoint{100, 3}));
    h->ControlDefineValue(0, 0, 100, 0);
    h->ValueControlSetPartSize(FloatPoint{0, 0}, 0);
    h->AppearanceSetStateImage(2, "tok9_lin_03");
    auto* v = panel.Add(new OrganLinearControl(panel.root.get(), Place(51, 110, 20, 7, 101), 51,
                                               FloatPoint{3, 100}, FloatPoint{3, 0}));
    v->ControlDefineValue(50, 0, 100, 0);
    v->ValueControlSetPartSize(FloatPoint{0, 0}, 0);
    v->AppearanceSetStateImage(2, "tok9_lin_04");
    panel.Open();

    RefPtr<GImage> im = panel.Render();
    EXPECT_NE(At(im, 50, 1), kGreen); // at the minimum only the marker
    EXPECT_NE(At(im, 0, 5), kWhite);  // the marker at x 0, from y 3 down
    EXPECT_EQ(At(im, 113, 20 + 70), kGreen);
    EXPECT_EQ(At(im, 113, 20 + 30), kWhite);

    // A press without movement keeps the value; a drag follows the movement from the press.
    panel.Click(113, 20 + 10);
    EXPECT_EQ(v->ControlGetValue(0), 50);
    EXPECT_TRUE(panel.link.Values().empty());
    panel.Down(113, 20 + 10);
    panel.Move(113, 20 + 0);
    panel.Up(113, 20 + 0);
    EXPECT_EQ(v->ControlGetValue(0), 60);

    ControlPart part;
    h->ControlSetValueTip(true, 0);
    h->ControlOnHitTest(part, FloatPoint{500, 500});
    EXPECT_EQ(part, (ControlPart{0, 0}));
    EXPECT_EQ(h->valueTip->shift.x, 15);
    EXPECT_EQ(h->valueTip->shift.y, -15);
}

TEST_F(OrganControlsTest, RingKnobShowsTheValueAndHitsByDistance) {
    TestPanel panel(80, 70, ColorRgb(255, 255, 255));
    KnobWithCover* k = panel.Add(RingKnob(panel.root.get(), 0, 0));
    k->ControlSetValueFromUser(5, false, false, false, 0, 0);
    panel.Open();
    RefPtr<GImage> im = panel.Render();
    // Tile 5 (black, half lit) at offset (5, 1): its top right quarter of the ring is drawn.
    EXPECT_EQ(At(im, 5 + 28 + 3, 1 + 4), kBlack);
    EXPECT_EQ(At(im, 5 + 28 - 3, 1 + 52), kWhite);

    // 359 degrees on 32 columns: column 32 clamps to the last one (black face).
    k->elements[0].angleOffset = 359.0f - k->elements[0].angle;
    EXPECT_EQ(At(panel.Render(), 33, 29), kBlack);
    k->elements[0].angleOffset = 0;
    EXPECT_NE(At(panel.Render(), 33 + 10, 29 + 10), kBlack);

    struct Case {
        FloatPoint p;
        ControlPart want;
    } cases[] = {
        {{33 + 14, 29}, {12, 0}}, // exactly the inner radius: the body
        {{33 + 17, 29}, {0, -1}}, // between the inner radius and the radius: a miss
        {{33, 29 + 27}, {13, 0}}, // exactly the outer radius: the ring
        {{33 + 28, 29}, {0, -1}},
    };
    k->ControlSetValueTip(true, 0);
    for (const Case& c : cases)
        EXPECT_EQ(Hit(*k, c.p), c.want) << c.p.x << "," << c.p.y;
    FloatPoint tip;
    k->ControlGetValueTipPosition(tip);
    EXPECT_EQ(tip.x, 67.0f);
    EXPECT_EQ(tip.y, 0.0f);
}

TEST_F(OrganControlsTest, FilmStripCyclesOnATestClock) {
    TestPanel panel(100, 40, ColorRgb(255, 255, 255));
    auto* view = new TimerView(panel.root.get(), Place(60, 0, 0, 20, 20), 50, false);
    view->AppearanceSetStateImage(0, "tok9_anim_01");
    auto* one = new TimerView(panel.root.get(), Place(61, 30, 0, 20, 20), 50, false);
    one->AppearanceSetStateImage(0, "tok9_anim_02");
    auto* two = new TimerView(panel.root.get(), Place(62, 60, 0, 20, 20), 50, false);
    two->AppearanceSetStateImage(0, "tok9_anim_03");
    panel.Open();

    view->TimerViewSetState(true, false, true); // stopped: the still frame 1 at once
    EXPECT_EQ(view->frameIndex, 1);
    EXPECT_EQ(At(panel.Render(), 5, 5), kGreen);
    view->TimerViewSetState(false, true, false);
    EXPECT_EQ(view->frameIndex, 0);
    EXPECT_TRUE(view->running);
    uint32_t now = view->lastFire;
    std::vector<int32_t> seen;
    for (int i = 0; i < 9; ++i) {
        now += 50;
        view->Tick(now);
        seen.push_back(view->frameIndex);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 0, 1, 2}));
    view->TimerViewSetState(true, true, false); // a still frame while running is ignored
    EXPECT_EQ(view->frameIndex, 2);
    view->TimerViewSetState(true, false, false);
    EXPECT_FALSE(view->running);
    EXPECT_EQ(view->frameIndex, 2); // stopping keeps the column
    EXPECT_EQ(At(panel.Render(), 5, 5), kRed);

    // One column or two: nothing to cycle; a still frame 1 shows column 0 of a one-column strip.
    for (TimerView* v : {one, two}) {
        v->TimerViewSetState(true, false, false);
        v->TimerViewSetState(false, true, false);
        for (int i = 0; i < 3; ++i)
            v->TimerViewTick();
        EXPECT_EQ(v->frameIndex, 0);
    }
    one->TimerViewSetState(false, false, false);
    one->TimerViewSetState(true, false, false);
    EXPECT_EQ(At(panel.Render(), 35, 5), kBlue);
}

namespace {

// Pixels where a grab (0x00BBGGRR through `at`) differs from the reference (0xAARRGGBB).
template <typename At> int Differences(const QImage& reference, At at) {
    int n = 0;
    for (int32_t y = 0; y < reference.height(); ++y)
        for (int32_t x = 0; x < reference.width(); ++x) {
            const QRgb r = reference.pixel(x, y);
            n += at(x, y) != (uint32_t(qBlue(r)) << 16 | uint32_t(qGreen(r)) << 8 | uint32_t(qRed(r)));
        }
    return n;
}

constexpr int32_t kPanelW = 560, kPanelH = 260;

// One of each organ, vocoder and clavinet control, set as the screenshot shows them.
struct OrganPanel {
    OrganPanel() : panel(kPanelW, kPanelH, ColorRgb(210, 210, 200)) {
        View* root = panel.root.get();
        bank = TwoBars(panel, 10, 10);
        bank->ControlSetValueFromUser(6, false, false, false, 1, 0);
        for (int32_t i = 0; i < 2; ++i) {
            auto* b = panel.Add(new OrganDrawbar(root, Place(40 + i, 90, 10 + 30 * i, 26, 19), 40 + i, 1));
            b->AppearanceSetStateImage(0, "tok9_button_02");
            b->PushButtonSetTileRow(0);
            b->levelRect = FloatRect{3, 3, 23, 16};
            const int32_t full[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9}, zero[9] = {};
            b->DrawbarSetPositions(i == 0 ? full : zero, 9);
        }
        for (int32_t i = 0; i < 2; ++i) {
            auto* b = panel.Add(new OrganButton(root, Place(42 + i, 130, 10 + 30 * i, 26, 19), 42 + i, 1));
            b->AppearanceSetStateImage(0, "tok9_button_02");
            b->PushButtonSetTileRow(0);
            b->ButtonSetMarked(i == 0, false);
        }
        fader = panel.Add(new OrganLinearControl(root, Place(50, 170, 10, 7, 101), 50, FloatPoint{3, 100},
                                                 FloatPoint{3, 0}));
        fader->ControlDefineValue(70, 0, 100, 0);
        fader->ValueControlSetPartSize(FloatPoint{0, 0}, 0);
        fader->AppearanceSetStateImage(2, "tok9_lin_04");
        knob = panel.Add(RingKnob(root, 190, 10));
        knob->ControlSetValueFromUser(5, false, false, false, 0, 0);
        strip = new TimerView(root, Place(60, 270, 10, 20, 20), 50, false);
        strip->AppearanceSetStateImage(0, "tok9_anim_01");

        vocoder = panel.Add(
            new VocoderPanelControl(root, Place(70, 10, 110, 208, 68), 70, ColorRgba(0, 255, 255, 255)));
        vocoder->AppearanceSetStateImage(0, "zorv_graph_04");
        for (int32_t i = 0; i < 20; ++i)
            vocoder->ControlDefineValue(i * 5, 0, 100, i);
        vocoder->VocoderBarSetCount(20);

        mapping = new PanelLabelView(root, Place(80, 10, 190, 200, 50));
        mapping->AppearanceSetStateImage(0, "zorv_graph_05");
        float top[8], bottom[8];
        for (int32_t i = 0; i < 8; ++i) {
            top[i] = (float(i) + 0.5f) / 8.0f;
            bottom[i] = 1.0f - top[i] * 0.8f;
        }
        mapping->GraphSetLayerScaled(top, 8, 0);
        mapping->GraphSetLayerScaled(bottom, 8, 1);

        pickups = panel.Add(new ClavinetPanelControl(root, Place(63, 230, 110, 137, 104), 63));
        const int32_t pickupValues[4] = {70, 40, 30, 20};
        for (int32_t i = 0; i < 4; ++i) {
            pickups->ControlDefineValue(pickupValues[i], 0, 100, i);
            pickups->ControlSetValueText(std::to_string(pickupValues[i]).c_str(), i);
        }
        pickups->AppearanceSetStateImage(0, "rak5_graph_02");
        pickups->AppearanceSetStateImage(1, "rak5_graph_01");

        arcs = panel.Add(new ClavinetMultiControl(root, Place(61, 380, 110, 58, 58), 61));
        const int32_t arcValues[4] = {40, 30, 40, 30};
        for (int32_t i = 0; i < 4; ++i)
            arcs->ControlDefineValue(arcValues[i], 0, 100, i);
        arcs->AppearanceSetStateImage(0, "rak5_button_06");
        arcs->AppearanceSetStateImage(1, "rak5_button_12");

        slider = panel.Add(new SliderKind3(root, Place(90, 380, 200, 160, 15), 90));
        const float ends[3][2] = {{0, 132}, {12, 144}, {4, 140}};
        const int32_t sliderValues[3] = {20, 100, 66};
        for (int32_t i = 0; i < 3; ++i) {
            slider->ControlDefineValue(sliderValues[i], 0, 132, i);
            slider->ValueControlSetTrack(FloatPoint{ends[i][0], 0}, FloatPoint{ends[i][1], 0},
                                         FloatPoint{0, 0}, i);
        }
        const char* keys[5] = {"rak5_thumb_04", "rak5_thumb_05", "rak5_thumb_07", "rak5_lin_04",
                               "rak5_lin_05"};
        for (int32_t state = 0; state < 5; ++state)
            slider->AppearanceSetStateImage(state, keys[state]);
        panel.Open();
    }
    TestPanel panel;
    DrawbarBank* bank;
    OrganLinearControl* fader;
    KnobWithCover* knob;
    TimerView* strip;
    VocoderPanelControl* vocoder;
    PanelLabelView* mapping;
    ClavinetPanelControl* pickups;
    ClavinetMultiControl* arcs;
    SliderKind3* slider;
};

std::string OutputDir() {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    return out;
}

} // namespace

TEST_F(OrganControlsTest, TestPanelPaintsTheReference) {
    OrganPanel organ;
    TestPanel& panel = organ.panel;
    organ.strip->TimerViewSetState(false, true, false);
    for (int i = 0; i < 3; ++i)
        organ.strip->Tick(organ.strip->lastFire + 50); // column 3
    // The knob's body dragged up turns it; the value shows in the ring's tile.
    panel.Down(190 + 33, 10 + 29);
    panel.Move(190 + 33, 10 + 29 - 20);
    panel.Up(190 + 33, 10 + 29 - 20);
    EXPECT_GT(organ.knob->ControlGetValue(0), 5);
    organ.knob->ControlSetValueFromUser(5, false, false, false, 0, 0);

    panel.Paint();
    for (int i = 0; i < 10; ++i)
        mizar::gui::ProcessPendingEvents();
    mizar::gui::BitmapObject* grab = mizar::gui::GrabWindowToBitmap(panel.root->Window());
    ASSERT_NE(grab, nullptr);
    const std::string written = OutputDir() + "organ_panel_grab.png";
    mizar::gui::SaveBitmapToPng(grab, written);
    const QImage reference =
        QImage(QString(MIZAR_PANELS_REFERENCE_DIR) + "organ_panel.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    ASSERT_EQ(reference.width(), kPanelW);
    ASSERT_EQ(reference.height(), kPanelH);
    EXPECT_EQ(
        Differences(reference,
                    [&](int32_t x, int32_t y) { return mizar::gui::BitmapPixel(grab, x, y) & 0xFFFFFF; }),
        0)
        << "see " << written;
    mizar::gui::DeleteBitmap(grab);

    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = OutputDir() + "organ_panel_screen.png";
        ASSERT_TRUE(mizar::gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        mizar::gui::Point at{0, 0};
        mizar::gui::ClientToScreen(panel.root->Window(), &at);
        EXPECT_EQ(Differences(reference,
                              [&](int32_t x, int32_t y) {
                                  const QRgb q = screen.pixel(at.x + x, at.y + y);
                                  return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                         uint32_t(qBlue(q)) << 16;
                              }),
                  0);
    }
}

TEST_F(OrganControlsTest, TestPanelUnderAVirtualXServer) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("OrganControlsTest.TestPanelPaints*"), 0)
        << "run it by hand under xvfb-run";
}
