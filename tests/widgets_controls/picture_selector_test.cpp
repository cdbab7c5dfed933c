// Pictures by key and the pop-up selector: size hints, disabled pictures, the selector's tiles,
// its hover brightening, the Ctrl reset and choices made in its real pop-up menu.
#include "fixture.h"

#include "graphics/exceptions.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;
namespace gui = mizar::gui;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
constexpr int32_t kTag = 12;

// Remembers the text colour each drawing used.
class SeenSelector : public RangeControl {
public:
    using RangeControl::RangeControl;
    void ViewOnDrawContent(DrawPort* port) override {
        drawnWith.push_back(textColor);
        RangeControl::ViewOnDrawContent(port);
    }
    std::vector<Color> drawnWith;
};

SeenSelector* Selector(TestPanel& panel, bool checkCurrent) {
    auto* s = panel.Add(new SeenSelector(panel.root.get(), Place(40, 20, 20, 60, 16), kTag,
                                         FloatRect{4, 0, 56, 16}, FloatPoint{-40, -8}, checkCurrent, true));
    s->AppearanceSetStateImage(0, "fx_selector_01"); // 5 looks x 2 rows of 60 x 16
    s->LinkListAppend(new LinkTextItem("Saw", 0));
    s->LinkListAppend(new LinkSeparator());
    s->LinkListAppend(new LinkTextItem("Square", 0, "Sq"));
    s->LinkListAppend(new LinkTextItem("Noise", 0));
    s->RangeControlSyncRange(0);
    return s;
}

} // namespace

TEST(PictureView, SizeHintsAreThePicturesAndTheDisabledPictureShowsWhenGiven) {
    TestPanel panel(240, 220, kPanel);
    auto* p = new PictureView(panel.root.get(), Place(50, 10, 10, 200, 200), "fx_picture_01");
    p->ViewSetMarginBX(7);
    p->ViewSetMarginCY(9);
    for (float w : {p->ViewGetSizeAWidth(), p->ViewGetSizeBWidth(), p->ViewGetSizeCWidth()})
        EXPECT_EQ(w, 193.0f);
    for (float h : {p->ViewGetSizeAHeight(), p->ViewGetSizeBHeight(), p->ViewGetSizeCHeight()})
        EXPECT_EQ(h, 191.0f);
    EXPECT_THROW(PictureView(nullptr, Place(51, 0, 0, 5, 5), "fx_nothing_like_it"), GResException);
    EXPECT_ANY_THROW(PictureView(nullptr, Place(51, 0, 0, 5, 5), nullptr));

    panel.Open();
    const Color frame = PixelOf(*p->AppearanceGetStateImage(0), 2, 2);
    const Color inside = PixelOf(*p->AppearanceGetStateImage(0), 50, 50);
    auto shows = [&](Color want) {
        panel.Paint();
        EXPECT_EQ(panel.Pixel(12, 12), Rgb(want));
        EXPECT_EQ(panel.Pixel(10 + 193, 100), Rgb(kPanel)); // right of the picture
        EXPECT_EQ(PixelOf(*panel.RenderRegion(), 12, 12), want);
    };
    shows(frame);
    EXPECT_EQ(panel.Pixel(60, 60), Rgb(inside));
    p->ViewSetEnabled(0, false); // no disabled picture yet: the normal one
    shows(frame);
    p->AppearanceSetStateImage(1, "fx_picture_02");
    shows(PixelOf(*p->AppearanceGetStateImage(1), 2, 2));
    p->ViewSetEnabled(2, false);
    shows(frame);
}

TEST(RangeControl, TilesFollowLookEnableAndRow) {
    TestPanel panel(200, 100, kPanel);
    SeenSelector* s = Selector(panel, false);
    const GImage& sheet = *s->AppearanceGetStateImage(0);
    panel.Open();
    struct {
        bool enabled;
        int32_t look, row, column, shownRow;
    } const cases[] = {
        {true, 0, -1, 0, 0}, {true, 0, 1, 0, 1},  {true, 2, 1, 2, 1},
        {false, 0, 0, 3, 0}, {false, 2, 1, 4, 1}, {false, 0, -1, 3, 0},
    };
    for (const auto& c : cases) {
        s->ViewSetEnabled(c.enabled ? 2 : 0, false);
        s->lookColumn = c.look;
        s->RangeControlSetTileRow(c.row);
        panel.Paint();
        EXPECT_EQ(panel.Pixel(20 + 1, 20 + 1), Rgb(PixelOf(sheet, 61 * c.column + 2, 17 * c.shownRow + 2)))
            << c.enabled << " look " << c.look << " row " << c.row;
    }
}

TEST(RangeControl, HoverBrightensTheTextForOneRedraw) {
    TestPanel panel(200, 100, kPanel);
    SeenSelector* s = Selector(panel, false);
    panel.Open();
    const FloatPoint p{30, 25};
    for (auto [colour, bright] : {std::pair{ColorRgb(10, 20, 30), ColorRgb(74, 84, 94)},
                                  std::pair{ColorRgb(200, 220, 240), ColorRgb(255, 255, 255)}}) {
        s->SetTextColor(colour);
        s->drawnWith.clear();
        s->ViewOnHoverChanged(&p, 1); // off until switched on
        s->ViewOnHoverChanged(&p, 0);
        EXPECT_TRUE(s->drawnWith.empty());
        s->RangeControlSetHoverHighlight(true);
        s->ViewOnHoverChanged(&p, 0);
        s->ViewOnHoverChanged(&p, 1);
        s->ViewOnHoverChanged(&p, 2);
        EXPECT_EQ(s->drawnWith, (std::vector<Color>{bright, colour}));
        EXPECT_EQ(s->textColor, colour);
        s->RangeControlSetHoverHighlight(false);
    }
    EXPECT_TRUE(panel.link.log.empty()); // no hover codes
}

TEST(RangeControl, ChoicesFromThePopupSetTheValueAndItsText) {
    TestPanel panel(200, 100, kPanel);
    SeenSelector* silent = Selector(panel, false);
    EXPECT_EQ(silent->ControlGetValueMax(0), 2);
    EXPECT_EQ(silent->ControlGetLinkList(), static_cast<LinkList*>(silent));
    panel.Open();
    // Without check-current: set silently, then broadcast once with the final flag.
    gui::ChoosePopupCommandForTest(2 + 1); // "Noise", number 2
    panel.Click(30, 25);
    EXPECT_EQ(silent->ControlGetValue(0), 2);
    EXPECT_EQ(silent->ControlGetValueText(0), "Noise");
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{kTag, 0, 2, true}}));
    EXPECT_EQ(silent->lookColumn, 0);
    // An item with an alternative label shows that label.
    gui::ChoosePopupCommandForTest(1 + 1);
    panel.Click(30, 25);
    EXPECT_EQ(silent->ControlGetValue(0), 1);
    EXPECT_EQ(silent->ControlGetValueText(0), "Sq");
    // Dismissed: nothing changes.
    panel.link.log.clear();
    gui::ChoosePopupCommandForTest(0);
    panel.Click(30, 25);
    EXPECT_EQ(silent->ControlGetValue(0), 1);
    EXPECT_TRUE(panel.link.log.empty());

    // With check-current the choice is a discrete edit.
    silent->RangeControlSetCheckCurrent(true);
    gui::ChoosePopupCommandForTest(0 + 1);
    panel.Click(30, 25);
    EXPECT_EQ(panel.link.log,
              (std::vector<Report>{{-14, 40, 0, true}, {kTag, 0, 0, true}, {-15, 40, 0, true}}));
}

TEST(RangeControl, CtrlPressResetsEveryValueAndOpensNoMenu) {
    TestPanel panel(200, 100, kPanel);
    SeenSelector* s = Selector(panel, true);
    s->ControlDefineValue(5, 0, 9, 1);
    s->ControlSetValueDefault(1, 0);
    s->ControlSetValueDefault(3, 1);
    s->ControlSetValueFromUser(2, false, false, false, 0, 1);
    panel.Open();
    // A menu opened by the Ctrl-press would take this choice.
    gui::ChoosePopupCommandForTest(2 + 1);
    gui::SetKeyStateForTest(gui::VK_CONTROL, true);
    panel.Click(30, 25);
    gui::SetKeyStateForTest(gui::VK_CONTROL, false);
    EXPECT_EQ(s->ControlGetValue(0), 1);
    EXPECT_EQ(s->ControlGetValue(1), 3);
    EXPECT_EQ(panel.link.log, (std::vector<Report>{{-12, 40, 0, true},
                                                   {kTag, 0, 1, true},
                                                   {-12, 40, 1, true},
                                                   {kTag, 1, 3, true},
                                                   {-13, 40, 0, true},
                                                   {-13, 40, 1, true}}));
    panel.Click(30, 25); // the choice was still waiting for a menu
    EXPECT_EQ(s->ControlGetValue(0), 2);
}
