// The panel-bearing plug-in and its control factories: the test plug-in's panel built by the
// factories, link messages turned into parameter changes and host notices, and a host session
// through the built-in wrapper: open, drag, key steps, host changes, close and reopen, a missing
// image, the processor-path dot, and the painted panel against its reference picture.
#include "fixture.h"
#include "test_panel_plugin.h"
#include "testsupport/checkout_paths.h"

#include "graphics/exceptions.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "plugins/framework/dsp_path.h"
#include "testsupport/testsupport.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/sliders.h"

#include <QImage>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace mizar;
using namespace mizar::graphics;
using namespace mizar::plugins;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

FloatRect Frame(PanelPlugin& p, int32_t id) {
    Control* c = p.PanelControlAt(uint32_t(id));
    return c ? c->frame : FloatRect{-1, -1, -1, -1};
}

void ExpectFrame(const FloatRect& f, float l, float t, float r, float b) {
    EXPECT_EQ(f.left, l);
    EXPECT_EQ(f.top, t);
    EXPECT_EQ(f.right, r);
    EXPECT_EQ(f.bottom, b);
}

// A plug-in with its parameters made, its panel built without a window.
struct Built {
    explicit Built(uint32_t slotArray = kSlotCount)
        : plugin(std::make_unique<TestPanelPlugin>("fx_back_test", slotArray)) {
        StartEngineWithFixtures();
        EXPECT_EQ(PluginInitialize(*plugin), 0);
    }
    std::unique_ptr<TestPanelPlugin> plugin;
};

class RecordingHost : public PluginHostCallback {
public:
    void ParameterNotice(int32_t index, int32_t kind) override { notices.emplace_back(index, kind); }
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return {}; }
    Pairs notices;
};

std::string OutputDir() {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    return out;
}

void Settle() {
    for (int i = 0; i < 5; ++i)
        gui::ProcessPendingEvents();
}

} // namespace

TEST(PanelFactoriesTest, ControlsSitWhereTheirFactoriesPutThem) {
    Built b;
    ASSERT_TRUE(b.plugin->PanelPluginBuildRoot());
    TestPanelPlugin& p = *b.plugin;
    EXPECT_EQ(p.builds, 1);
    // The vertical slider of length 120 at (27, 22) and its read-out below it.
    ExpectFrame(Frame(p, kSliderId), 27, 22, 52, 142);
    auto* slider = static_cast<SliderControl*>(p.PanelControlAt(kSliderId));
    EXPECT_EQ(slider->parts.at(0).start.x, 12.0f);
    EXPECT_EQ(slider->parts.at(0).start.y, 108.0f);
    EXPECT_EQ(slider->parts.at(0).end.y, 12.0f);
    EXPECT_EQ(slider->AppearanceFindRecord(0)->name, "fx_thumb_01_00");
    EXPECT_EQ(slider->AppearanceFindRecord(2)->name, "fx_vert_01_00");
    ExpectFrame(Frame(p, kSliderReadoutId), 15, 143, 63, 155);
    // The knob at (10, 170) puts its read-out at (20, 244).
    ExpectFrame(Frame(p, kKnobId), 10, 170, 84, 243);
    ExpectFrame(Frame(p, kKnobReadoutId), 20, 244, 72, 256);
    // The button takes the size of one tile of its sheet.
    ExpectFrame(Frame(p, kButtonId), 150, 30, 190, 50);
    EXPECT_EQ(p.PanelControlAt(0), nullptr);
    EXPECT_EQ(p.PanelControlAt(kSlotCount), nullptr);
    // The bound values: 0 .. step count, the parameter's number, step and text.
    EXPECT_EQ(slider->ControlGetValueMax(0), 10);
    EXPECT_EQ(slider->ControlGetValueParam(0), 2);
    EXPECT_EQ(p.PanelControlAt(kSliderReadoutId)->ControlGetValueParam(0), 2);
    // Binding shows the current value: the pending counts are used up.
    for (int32_t i = 1; i < p.ParameterCount(); ++i)
        EXPECT_EQ(p.GetParameter(i)->PendingChanges(), 0) << i;
}

TEST(PanelFactoriesTest, AListGetsOneEntryPerStepWithSeparators) {
    Built b;
    auto* mode = static_cast<SwitchParameter*>(b.plugin->GetParameter(3));
    ASSERT_TRUE(mode->EnableEntry(2.0f, false));
    ASSERT_TRUE(b.plugin->PanelPluginBuildRoot());
    auto* list = static_cast<RangeControl*>(b.plugin->PanelControlAt(kListId));
    ASSERT_EQ(list->LinkListCount(), 4);
    EXPECT_STREQ(list->LinkListGet(0)->LinkItemGetText(), "Off");
    EXPECT_EQ(list->LinkListGet(1)->LinkItemGetText(), nullptr); // a separator
    EXPECT_STREQ(list->LinkListGet(2)->LinkItemGetText(), "-");
    EXPECT_STREQ(list->LinkListGet(3)->LinkItemGetText(), "On");
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(list->LinkListGet(k)->number, k);
    EXPECT_FALSE(list->LinkListGet(2)->LinkItemIsEnabled());
    EXPECT_TRUE(list->LinkListGet(3)->LinkItemIsEnabled());
    // Enabled again (which counts as a change of the parameter), the item follows at the next
    // refresh; a refresh without a pending change leaves the items alone.
    mode->EnableEntry(2.0f, false);
    b.plugin->PanelRefreshControls();
    mode->EnableEntry(2.0f, true);
    EXPECT_FALSE(list->LinkListGet(2)->LinkItemIsEnabled());
    b.plugin->PanelRefreshControls();
    EXPECT_TRUE(list->LinkListGet(2)->LinkItemIsEnabled());
    PluginSetParameterStep(*b.plugin, 3, 3, 1);
    b.plugin->PanelRefreshControls();
    EXPECT_EQ(list->ControlGetValue(0), 3);
    EXPECT_STREQ(list->ControlGetValueText(0).c_str(), "On");
}

TEST(PanelFactoriesTest, GrowFrameAndSlotChecks) {
    StartEngineWithFixtures();
    ViewPlacement place;
    View parent(nullptr, MakeViewPlacement(place, 1, 0, 0, 100, 100, 1, 1, 0, 0, 0, 0));
    PanelControlSlots slotArray(2, nullptr);
    auto* c =
        new Control(&parent, MakeViewPlacement(place, 1, 10, 10, 30, 20, 1, 1, 0, 0, 0, 0), 1, 0, 0, 1, 1);
    PanelStoreSlot(&slotArray, 1, c);
    PanelGrowControlFrame(&slotArray, -5, 3, 1);
    ExpectFrame(c->frame, 5, 10, 40, 33);
    PanelGrowControlFrame(&slotArray, 4, -2, 1);
    ExpectFrame(c->frame, 5, 8, 44, 33);
    // The drawing clip and the mouse area grow with it: the new part is drawn and hit.
    ExpectFrame(c->visibleRect, 5, 8, 44, 33);
    ExpectFrame(c->hotRect, 5, 8, 44, 33);
    // An id at or past the slot count is refused instead of written past the array.
    EXPECT_THROW(PanelStoreSlot(&slotArray, 2, c), GSystemException);
    EXPECT_THROW(PanelStoreSlot(&slotArray, -1, c), GSystemException);
    // A plug-in whose panel uses an id past its slotArray fails to open with "other failure".
    auto small = std::make_unique<TestPanelPlugin>("fx_back_test", 12);
    ASSERT_EQ(PluginInitialize(*small), 0);
    EXPECT_EQ(small->PanelPluginOpenEditor(nullptr, 0), kPanelOtherFailure);
    EXPECT_EQ(small->PanelRoot(), nullptr);

    PanelInputEvent* e = PanelPostMessage(6, 42);
    EXPECT_EQ(e->kind, 6u);
    EXPECT_EQ(e->code, 42);
    EXPECT_EQ(e->x, 0);
    EXPECT_EQ(PanelPostMessage(0, 0), e); // one record, overwritten

    PanelDotRow row;
    ASSERT_TRUE(PanelDotRowOf(178, row)); // listed upside down: taken with its edges in order
    EXPECT_EQ(row.top, 220);
    EXPECT_EQ(row.bottom, 260);
    EXPECT_FALSE(PanelDotRowOf(139, row));
}

TEST(PanelPluginTest, AValueMessageSetsItsParameterAndRefreshesEveryControlOfIt) {
    Built b;
    TestPanelPlugin& p = *b.plugin;
    RecordingHost host;
    PluginSetHost(p, &host);
    ASSERT_TRUE(p.PanelPluginBuildRoot());
    p.changed.clear();

    p.panelLink.PluginPanelLinkReceive(ValuePort(kSliderId, 0, 6, 6.0f, true));
    EXPECT_EQ(PluginGetParameterStep(p, 2), 6);
    EXPECT_EQ(p.PanelControlAt(kSliderReadoutId)->ControlGetValue(0), 6);
    EXPECT_EQ(p.PanelControlAt(kSliderReadoutId)->ControlGetValueText(0),
              p.PanelControlAt(kSliderId)->ControlGetValueText(0));
    EXPECT_EQ(p.changed, (Pairs{{2, 0}, {0, kSliderId}}));
    EXPECT_EQ(p.LastLinkMessage.code, kSliderId);
    EXPECT_EQ(p.GetParameter(2)->PendingChanges(), 0);
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.back(), (std::pair<int32_t, int32_t>{2, kNoticeValueChanged}));

    // The same value again changes nothing but still calls the hook; unknown ids call nothing.
    p.changed.clear();
    p.panelLink.PluginPanelLinkReceive(ValuePort(kSliderId, 0, 6, 6.0f, true));
    p.panelLink.PluginPanelLinkReceive(ValuePort(kSlotCount, 0, 1, 1.0f, true));
    p.panelLink.PluginPanelLinkReceive(ValuePort(17, 0, 1, 1.0f, true));
    p.panelLink.PluginPanelLinkReceive(ValuePort(-3, 0, 1, 1.0f, true));
    EXPECT_EQ(p.changed, (Pairs{{0, kSliderId}}));

    // Gesture notices reach the host with kinds 0, 2, 6, 7; a part without a primary parameter
    // notifies for its secondary one.
    host.notices.clear();
    Control* knob = p.PanelControlAt(kKnobId);
    knob->ControlSetValueParam(0, 0);
    knob->ControlSetValueParam2(3, 0);
    for (int32_t code : {-12, -13, -14, -15})
        p.panelLink.PluginPanelLinkReceive(ValuePort(code, kKnobId, 0, 1.0f, true));
    EXPECT_EQ(host.notices, (Pairs{{3, 0}, {3, 2}, {3, 6}, {3, 7}}));
    PluginSetHost(p, nullptr);
}

TEST(PanelPluginTest, EventsNeedAVisiblePanel) {
    Built b;
    PanelInputEvent e;
    EXPECT_FALSE(b.plugin->PanelPluginEditorEvent(e)); // before the first open
    ASSERT_TRUE(b.plugin->PanelPluginBuildRoot());     // built, still hidden
    EXPECT_FALSE(b.plugin->PanelPluginEditorEvent(e));
    int32_t rect[4];
    EXPECT_TRUE(b.plugin->PanelPluginGetEditorRect(rect));
    EXPECT_EQ(rect[2], kPanelW);
    EXPECT_EQ(rect[3], kPanelH);
}

class PanelHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = new TestPanelPlugin();
        host = std::make_unique<TestHost>(plugin);
    }
    void TearDown() override { host.reset(); }
    Control* At(int32_t id) { return plugin->PanelControlAt(uint32_t(id)); }
    TestPanelPlugin* plugin = nullptr;
    std::unique_ptr<TestHost> host;
};

TEST_F(PanelHostTest, ADragSetsTheParameterAndTheHostHearsTheGesture) {
    ASSERT_EQ(host->Open(), 0);
    EXPECT_EQ(plugin->builds, 1);
    EXPECT_EQ(plugin->opened, 1);
    PluginSetParameterStep(*plugin, 2, 0, 0);
    host->Idle(0, 0);
    // The thumb sits at the bottom of the track at step 0: panel (27 + 12, 22 + 108).
    host->automation.clear();
    host->Drag(39, 130, 39, 34);
    EXPECT_EQ(PluginGetParameterStep(*plugin, 2), 10);
    ASSERT_GE(host->automation.size(), 3u);
    EXPECT_EQ(host->automation.front(), (std::pair<int32_t, int32_t>{2, 0}));
    EXPECT_EQ(host->automation.back(), (std::pair<int32_t, int32_t>{2, 2}));
    for (size_t i = 1; i + 1 < host->automation.size(); ++i)
        EXPECT_EQ(host->automation[i], (std::pair<int32_t, int32_t>{2, 1})) << i;

    // A key step on the slider that has the keyboard: one edit gesture, kinds 6 and 7.
    host->automation.clear();
    host->Idle(39, 34);
    host->Char('-');
    EXPECT_EQ(PluginGetParameterStep(*plugin, 2), 9);
    EXPECT_EQ(host->automation, (Pairs{{2, 3}, {2, 1}, {2, 4}}));
}

TEST_F(PanelHostTest, AHostChangeMovesTheControlsAtTheNextIdleEvent) {
    ASSERT_EQ(host->Open(), 0);
    host->wrapper.SetParameter(2, 7);
    EXPECT_NE(At(kSliderId)->ControlGetValue(0), 7); // nothing touches the panel at once
    EXPECT_GT(plugin->GetParameter(2)->PendingChanges(), 0);
    // The host's idle timer fires (made to fire here rather than waited for).
    host->mouseX = 300, host->mouseY = 290;
    ASSERT_EQ(host->idleTimer.interval(), 16);
    ASSERT_TRUE(QMetaObject::invokeMethod(&host->idleTimer, "timeout", Qt::DirectConnection));
    EXPECT_EQ(At(kSliderId)->ControlGetValue(0), 7);
    EXPECT_EQ(At(kSliderReadoutId)->ControlGetValue(0), 7);
    EXPECT_EQ(host->automation, Pairs{}); // the host's own change does not come back
    // Closing answers whether the user changed a value; a host change is none.
    EXPECT_EQ(host->Close(), -1);
}

TEST_F(PanelHostTest, ClosingAndReopeningKeepsThePanel) {
    ASSERT_EQ(host->Open(), 0);
    host->Drag(39, 130, 39, 82);
    const int32_t moved = At(kSliderId)->ControlGetValue(0);
    EXPECT_GT(moved, 0);
    EXPECT_EQ(host->Close(), 0); // the user changed a value
    PanelInputEvent idle;
    EXPECT_FALSE(plugin->PanelPluginEditorEvent(idle)); // hidden
    ASSERT_EQ(host->Open(), 0);
    EXPECT_EQ(plugin->builds, 1);
    EXPECT_EQ(plugin->opened, 2);
    EXPECT_EQ(At(kSliderId)->ControlGetValue(0), moved);
    PanelInputEvent unknown;
    unknown.kind = 9;
    EXPECT_FALSE(plugin->PanelPluginEditorEvent(unknown));
}

TEST_F(PanelHostTest, AMissingBackgroundFailsTheOpenAndTheNextOpenBuildsAgain) {
    plugin->backgroundKey = "fx_back_missing";
    EXPECT_EQ(host->Open(), audio::hosting::kErrEditorOpenKind3);
    EXPECT_EQ(plugin->PanelRoot(), nullptr);
    EXPECT_EQ(plugin->PanelControlAt(kSliderId), nullptr);
    plugin->backgroundKey = "fx_back_test";
    EXPECT_EQ(host->Open(), 0);
    EXPECT_EQ(plugin->builds, 2);
    EXPECT_NE(plugin->PanelRoot(), nullptr);
}

TEST_F(PanelHostTest, TheProcessorDotFollowsTheGenericPath) {
    DspPathForceForTesting(4);
    ASSERT_EQ(host->Open(), 0);
    View* dot = nullptr;
    ASSERT_TRUE(plugin->PanelRoot()->ViewFindChildById(kPanelDotId, dot));
    EXPECT_EQ(dot->frame.left, 92.0f);
    EXPECT_EQ(dot->frame.top, 263.0f);
    EXPECT_NE(dot->visibility, 2);
    host->Idle(0, 0);
    EXPECT_NE(dot->visibility, 2);
    DspPathForceForTesting(1);
    host->Idle(0, 0);
    EXPECT_EQ(dot->visibility, 2);
    DspPathForceForTesting(4);
    host->Idle(0, 0);
    EXPECT_NE(dot->visibility, 2);
    DspPathRestoreForTesting();
    // The hot area is connected: its click reaches the hot-area hook's slot.
    EXPECT_NE(plugin->PanelControlAt(kPanelHotAreaId), nullptr);
    ExpectFrame(Frame(*plugin, kPanelHotAreaId), 240, 260, 310, 285);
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
} // namespace

TEST_F(PanelHostTest, ThePaintedPanelMatchesItsReference) {
    DspPathForceForTesting(1);
    ASSERT_EQ(host->Open(), 0);
    PluginSetParameterStep(*plugin, 2, 4, 1);
    PluginSetParameterStep(*plugin, 1, 75, 1);
    host->Idle(300, 290);
    Settle();
    gui::InvalidateRect(plugin->PanelRoot()->Window(), nullptr, false);
    gui::UpdateWindow(plugin->PanelRoot()->Window());
    Settle();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(plugin->PanelRoot()->Window());
    ASSERT_NE(grab, nullptr);
    const std::string written = OutputDir() + "test_panel_grab.png";
    gui::SaveBitmapToPng(grab, written);
    const QImage reference =
        QImage(QString(MIZAR_PANELS_REFERENCE_DIR) + "test_panel.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    ASSERT_EQ(reference.width(), kPanelW);
    ASSERT_EQ(reference.height(), kPanelH);
    EXPECT_EQ(
        Differences(reference, [&](int32_t x, int32_t y) { return gui::BitmapPixel(grab, x, y) & 0xFFFFFF; }),
        0)
        << "see " << written;
    gui::DeleteBitmap(grab);
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        const std::string shot = OutputDir() + "test_panel_screen.png";
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        gui::Point at{0, 0};
        gui::ClientToScreen(plugin->PanelRoot()->Window(), &at);
        EXPECT_EQ(Differences(reference,
                              [&](int32_t x, int32_t y) {
                                  const QRgb q = screen.pixel(at.x + x, at.y + y);
                                  return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 |
                                         uint32_t(qBlue(q)) << 16;
                              }),
                  0);
    }
    DspPathRestoreForTesting();
}

TEST(PanelHostScreenTest, VirtualXServerPaintsTheReference) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("PanelHostTest.ThePaintedPanel*"), 0)
        << "run it by hand under xvfb-run";
}

namespace {
// Every other member of the factory family on one panel.
class FamilyPlugin : public TestPanelPlugin {
public:
    void PanelBuild() override {
        widgets::PictureView* bg = PanelCreateBackground("fx_back_test", 1, 0);
        auto* l = PanelLink();
        PanelAddHorizontalSlider(this, l, 1, bg, &Slots(), 10, 30, 0, 8, 20, 131);
        PanelAddTracklessSlider(this, l, 2, bg, &Slots(), 10, 60, 2, 9, 21, 22, 4);
        PanelAddWideSlider(this, l, 1, bg, &Slots(), 10, 120, 0, 10, 23, 150);
        PanelAddDoubleSlider(this, l, 1, 2, bg, &Slots(), 160, 30, 0, 11, 24, 25);
        PanelAddRangeSlider(this, l, 1, 2, bg, &Slots(), 160, 120, 0, 12, 26);
        PanelAddTallSlider(6, this, l, 2, bg, &Slots(), 10, 140, 0, 13);
        PanelAddKnob02(this, l, 1, bg, &Slots(), 200, 160, 0, 14, 27, 5, 66);
        PanelAddKnob03(this, l, 1, bg, &Slots(), 100, 160, 0, 15, 28);
        // A button without parameter still reaches the panel hook; without slots it is not stored.
        PanelAddButton(this, l, 0, bg, &Slots(), 250, 250, 1, 16, "fx_button_07", 0);
        PanelAddButton(this, l, 1, bg, nullptr, 280, 250, 1, 17, "fx_button_07", 0);
    }
};
} // namespace

TEST(PanelFactoriesTest, TheFamilyPlacesAndBindsItsMembers) {
    StartEngineWithFixtures();
    FamilyPlugin f;
    f.Slots().assign(30, nullptr);
    ASSERT_EQ(PluginInitialize(f), 0);
    ASSERT_TRUE(f.PanelPluginBuildRoot());
    struct Case {
        int32_t id;
        float l, t, r, b;
        int32_t parameter;
    } cases[] = {{8, 10, 30, 154, 55, 1},
                 {20, 100, 17, 150, 29, 1}, // horizontal: read-out at (x + 131 - 41, y - 13)
                 {9, 10, 60, 154, 85, 2},
                 {21, 13, 89, 55, 101, 0},
                 {22, 109, 89, 151, 101, 2}, // trackless
                 {10, 10, 120, 175, 145, 1},
                 {23, 116, 107, 166, 119, 1}, // wide
                 {11, 160, 30, 304, 72, 1},
                 {24, 250, 17, 298, 29, 1},
                 {25, 250, 79, 298, 91, 2}, // double
                 {12, 160, 120, 304, 145, 1},
                 {26, 250, 107, 298, 119, 1}, // range
                 {13, 10, 140, 66, 298, 2},   // tall
                 {14, 200, 160, 264, 224, 1},
                 {27, 205, 226, 253, 238, 1}, // knob 2
                 {15, 100, 160, 174, 233, 1},
                 {28, 110, 234, 158, 246, 1}, // knob 3
                 {16, 250, 250, 290, 270, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ExpectFrame(Frame(f, c.id), c.l, c.t, c.r, c.b);
        Control* ctl = f.PanelControlAt(uint32_t(c.id));
        ASSERT_NE(ctl, nullptr);
        EXPECT_EQ(ctl->ControlGetValueParam(0), c.parameter);
    }
    EXPECT_EQ(f.PanelControlAt(17), nullptr);
    EXPECT_EQ(f.PanelControlAt(11)->ControlGetValueParam(1), 2);
    EXPECT_EQ(f.PanelControlAt(12)->ControlGetValueParam(1), 2);
    auto* tall = static_cast<VerticalSlider*>(f.PanelControlAt(13));
    EXPECT_EQ(tall->parts.at(0).start.x, 41.0f);
    EXPECT_EQ(tall->parts.at(0).start.y, 143.0f);
    EXPECT_EQ(tall->textOffset.x, -39.0f);
    EXPECT_THROW(PanelAddTallSlider(9, &f, nullptr, 0, f.PanelRoot(), &f.Slots(), 0, 0, 0, 29),
                 GSystemException);

    // A message from the double slider's part 1 reaches the second parameter; the parameterless
    // button still reaches the hook.
    f.changed.clear();
    f.panelLink.PluginPanelLinkReceive(ValuePort(11, 1, 3, 3.0f, true));
    EXPECT_EQ(PluginGetParameterStep(f, 2), 3);
    EXPECT_EQ(f.PanelControlAt(25)->ControlGetValue(0), 3);
    f.panelLink.PluginPanelLinkReceive(ValuePort(16, 0, 1, 1.0f, true));
    EXPECT_EQ(f.changed, (Pairs{{2, 0}, {0, 11}, {0, 16}}));
}
