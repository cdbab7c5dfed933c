// Skinned boxes, frames, fitted texts, numbered icons, the digit display, rectangles and the zoom
// animation, drawn into an off-screen buffer.
#include "port_fixture.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/mouse_tracking.h"
#include "viewengine/typed_entry.h"
#include "viewengine/widgets.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace mizar::view;
namespace app = mizar::app;

namespace {

class WidgetDrawTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ResetSkinBoxes();
        ResetWidgets();
        InstallFrameByStyle();
        FieldText() = FieldTextState{};
        Zoom() = ZoomHooks{};
    }
    void save(const char* name) {
        const std::string out = mizar::test::TestBinaryDir() + "/test-output";
        std::filesystem::create_directories(out);
        surface->SavePng(out + "/" + name);
    }
    bool blank(int x, int y, int w, int h) const { return count(x, y, w, h, kWhite) == w * h; }
    std::vector<uint32_t> grab(int x, int y, int w, int h) const {
        std::vector<uint32_t> v;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                v.push_back(px(xx, yy));
        return v;
    }
    void clear() { app::EraseBox(0, 0, kWidth, kHeight); }
};

TEST_F(WidgetDrawTest, SkinnedBoxCopiesCornersAndTilesTheMiddle) {
    SkinBoxRecord& skin = SkinBox(kSkinNormal);
    const app::GdiImage& im = *skin.image();
    PortDrawSkinnedBox(10, 10, 60, 40, skin, kSkinAll);
    EXPECT_EQ(skin.image_width, im.width); // measured on first use
    EXPECT_EQ(px(10, 10), im.at(0, 0));
    EXPECT_EQ(px(69, 49), im.at(im.width - 1, im.height - 1));
    // Edges and centre are tiled with 12-pixel slices from the image's middle.
    EXPECT_EQ(px(41, 11), im.at(6 + (41 - 16) % 12, 1));
    EXPECT_EQ(px(41, 30), im.at(6 + (41 - 16) % 12, 6 + (30 - 16) % 12));
    EXPECT_EQ(px(68, 30), im.at(im.width - 2, 6 + (30 - 16) % 12));

    // Only the parts asked for are drawn.
    clear();
    PortDrawSkinnedBox(10, 10, 60, 40, skin, kSkinTop);
    EXPECT_TRUE(blank(10, 10, 6, 6));
    EXPECT_FALSE(blank(16, 10, 48, 6));
    EXPECT_TRUE(blank(10, 16, 60, 34));

    // The outset box grows by the corner size on every side.
    clear();
    PortDrawSkinnedBox(20, 20, 30, 30, skin, kSkinAll | kSkinOutset);
    EXPECT_EQ(px(14, 14), im.at(0, 0));
    EXPECT_EQ(px(55, 55), im.at(im.width - 1, im.height - 1));
}

TEST_F(WidgetDrawTest, BoxNarrowerThanTwoCornersHasNoTopOrBottomEdge) {
    SkinBoxRecord& skin = SkinBox(kSkinNormal);
    const app::GdiImage& im = *skin.image();
    PortDrawSkinnedBox(10, 10, 9, 40, skin, kSkinTop | kSkinBottom | kSkinCentre);
    EXPECT_TRUE(blank(0, 0, 40, 60));
    // Whole: the left corners are half the width, the right ones the rest, edge to edge.
    PortDrawSkinnedBox(10, 10, 9, 40, skin, kSkinAll);
    EXPECT_EQ(px(10, 10), im.at(0, 0));
    EXPECT_EQ(px(13, 10), im.at(3, 0));
    EXPECT_EQ(px(14, 10), im.at(im.width - 5, 0));
    EXPECT_EQ(px(18, 10), im.at(im.width - 1, 0));
    EXPECT_EQ(px(18, 49), im.at(im.width - 1, im.height - 1));
    // And a box of width 1 still shows its one column.
    clear();
    PortDrawSkinnedBox(30, 10, 1, 20, skin, kSkinAll);
    EXPECT_FALSE(blank(30, 10, 1, 20));
    EXPECT_TRUE(blank(31, 10, 5, 20));
}

TEST_F(WidgetDrawTest, SkinnedBoxKeepsToTheClip) {
    PortClipToRect(0, 0, 30, 240);
    PortDrawSkinnedBoxA(10, 10, 60, 40);
    EXPECT_FALSE(blank(10, 10, 20, 40));
    EXPECT_TRUE(blank(30, 0, 100, 60));
}

TEST_F(WidgetDrawTest, FramesByStyleLieOutsideOrInsideTheBox) {
    const LookColours& c = PortLayer().look;
    PortDrawFieldFrame(20, 20, 40, 20);
    EXPECT_EQ(px(19, 19), rgb(c.dark_edge));
    EXPECT_EQ(px(60, 40), rgb(c.light_edge));
    EXPECT_TRUE(blank(20, 20, 40, 20));
    PortDrawHighlightFrame(100, 20, 40, 20);
    EXPECT_EQ(px(100, 20), rgb(c.light_edge));
    EXPECT_EQ(px(139, 39), rgb(c.dark_edge));
    PortDrawSunkenFrame(160, 20, 40, 20);
    EXPECT_EQ(px(160, 20), rgb(c.dark_edge));
    EXPECT_EQ(px(199, 39), rgb(c.light_edge));
    PortDrawDoubleHLine(20, 80, 50);
    EXPECT_EQ(px(30, 80), rgb(c.dark_edge));
    EXPECT_EQ(px(30, 81), rgb(c.light_edge));
}

TEST_F(WidgetDrawTest, FullFillsOnlyInDrawingWalks) {
    Port().drawing = 0;
    PortFillAllPattern();
    PortFillAllBackground();
    EXPECT_TRUE(blank(0, 0, kWidth, kHeight));
    Port().drawing = 1;
    RedrawParts() = 0x1000; // no bit 0: the pattern is skipped, the background is not
    PortFillAllPattern();
    EXPECT_TRUE(blank(0, 0, kWidth, kHeight));
    PortFillAllBackground();
    EXPECT_FALSE(blank(0, 0, kWidth, kHeight));
}

TEST_F(WidgetDrawTest, SelectionBoxHatchesInTheSelectionColours) {
    const LookColours& c = PortLayer().look;
    PortDrawSelectionBox(10, 10, 16, 16);
    const int sel = count(10, 10, 16, 16, rgb(c.selection)),
              back = count(10, 10, 16, 16, rgb(c.selected_row));
    EXPECT_GT(sel, 0);
    EXPECT_GT(back, sel);
    EXPECT_EQ(sel + back, 256);
    EXPECT_TRUE(blank(26, 10, 10, 16));
}

TEST_F(WidgetDrawTest, FittedTextIsCutAtTheWidthOrDrawnWhole) {
    const char* text = "Fitted text";
    const int32_t tw = app::TextWidth(text);
    const int32_t line = app::Gdi().line_height;
    // Wider than the width by 10: cut at x + width.
    EXPECT_EQ(PortDrawTextFit(10, 10, text, tw - 10, 0), tw);
    EXPECT_FALSE(blank(10, 10, tw - 10, line));
    EXPECT_TRUE(blank(10 + tw - 10, 10, 20, line));
    // Width -1: the whole text.
    PortDrawTextFit(10, 40, text, -1, 0);
    EXPECT_FALSE(blank(10 + tw - 10, 40, 10, line));
    // Narrower than the width: the rest of the width is erased.
    app::FillBox(10, 70, 200, line);
    PortDrawTextFit(10, 70, text, 200, 0);
    EXPECT_TRUE(blank(10 + tw, 70, 200 - tw, line));
}

TEST_F(WidgetDrawTest, FixedPitchNumberLosesItsMarkToFit) {
    const int32_t cw = app::Gdi().char_width, line = app::Gdi().line_height;
    const std::string marked = "\xA0"
                               "123";
    const int32_t width = 3 * cw + 2; // too narrow for the mark, wide enough without it
    app::FillBox(10, 10, width, line);
    PortDrawTextFit(10, 10, marked.c_str(), width, 0);
    const int32_t rest = app::TextWidth("123");
    EXPECT_TRUE(blank(10, 10, width - rest, line)); // the gap on the left is erased
    EXPECT_FALSE(blank(10 + width - rest, 10, rest, line));
}

TEST_F(WidgetDrawTest, AlignedTextsByFlags) {
    const char* text = "Ab";
    const int32_t tw = app::TextWidth(text), line = app::Gdi().line_height;
    struct Case {
        uint32_t flags;
        int32_t offset;
    } cases[] = {{0, 0}, {kAlignCentre, (100 - tw) / 2}, {kAlignRight, 100 - tw}};
    int32_t y = 10;
    for (const Case& c : cases) {
        EXPECT_EQ(PortDrawTextAligned(10, y, 100, text, c.flags), c.offset) << c.flags;
        y += line + 4;
    }
    // The erase flag clears the field around the text; a wider text is cut at the width.
    app::FillBox(10, 100, 100, line);
    PortDrawTextAligned(10, 100, 100, text, kAlignErase | kAlignCentre);
    EXPECT_TRUE(blank(10, 100, (100 - tw) / 2, line));
    EXPECT_TRUE(blank(10 + (100 - tw) / 2 + tw, 100, 100 - (100 - tw) / 2 - tw, line));
    EXPECT_EQ(PortDrawTextAligned(10, 140, 5, "Much wider text", kAlignRight), 0);
    EXPECT_TRUE(blank(15, 140, 100, line));
}

TEST_F(WidgetDrawTest, StrComparePrefix) {
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {{"Tempo", "Tempo", 2}, {"Temp", "Tempo", 1},  {"Tempo", "Te", 1}, {"", "x", 1},
                 {"tempo", "Tempo", 0}, {"Tempi", "Tempo", 0}, {"", "", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(StrComparePrefix(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST_F(WidgetDrawTest, FieldFontByHeight) {
    const int32_t line1 = PortFontMetricsForSize(1).line_height,
                  line0 = PortFontMetricsForSize(0).line_height;
    ASSERT_GT(line1, line0);
    struct Case {
        int32_t height, size;
    } cases[] = {{line1, 1}, {line1 + 20, 1}, {line1 - 1, 0}, {line0, 0}, {6, 100}, {5, 5}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PortSizeForHeight(c.height), c.size) << c.height;
    PortSetFieldTextHeightSmall(8, 0);
    EXPECT_EQ(FieldText().font_size, 101);
    PortSetFieldTextHeightSmall(16, 0);
    EXPECT_EQ(FieldText().font_size, 102);
    PortSetFieldTextHeightSmall(7, 0);
    EXPECT_EQ(FieldText().font_size, 100);
}

TEST_F(WidgetDrawTest, EmbossedTextByLook) {
    // The standard look puts a shadow one pixel down and right; the textured look draws none.
    PortDrawEmbossedText(10, 10, "I");
    const int standard = count(0, 0, 40, 40, kWhite);
    clear();
    PanelLook() = uint32_t(PanelLookKind::Textured);
    PortDrawEmbossedText(10, 10, "I");
    const int textured = count(0, 0, 40, 40, kWhite);
    EXPECT_LT(standard, textured);
}

TEST_F(WidgetDrawTest, NumberedIconPlaces) {
    struct Case {
        int32_t number;
        bool used;
        int bank, index;
    } cases[] = {{2, true, 0, 0},   {11, true, 0, 9},  {12, false, 0, 0}, {13, true, 1, 0},
                 {29, true, 1, 16}, {30, false, 0, 0}, {31, true, 2, 0},  {1, false, 0, 0},
                 {0, false, 0, 0},  {325, false, 0, 0}};
    for (const Case& c : cases) {
        int bank = -1, index = -1;
        EXPECT_EQ(NumberedIconPlace(c.number, &bank, &index), c.used) << c.number;
        if (c.used) {
            EXPECT_EQ(bank * 100 + index, c.bank * 100 + c.index) << c.number;
        }
    }
    int bank = 0, index = 0;
    ASSERT_TRUE(NumberedIconPlace(324, &bank, &index));
    EXPECT_EQ(bank, 18);
    // Every icon is its own picture.
    EXPECT_NE(NumberedIconBits(1), nullptr);
    EXPECT_NE(std::memcmp(NumberedIconBits(2), NumberedIconBits(3), kIconBytes), 0);
    EXPECT_NE(std::memcmp(NumberedIconBits(13), NumberedIconBits(2), kIconBytes), 0);
}

TEST_F(WidgetDrawTest, IconsOutOfRangeDrawTheEmptyBox) {
    app::DrawStyledBox(102, 12, 21, 12, 0x6001);
    const std::vector<uint32_t> box = grab(96, 6, 33, 24);
    for (int32_t n : {0, -5, 325}) {
        clear();
        PortDrawNumberedIcon(100, 10, n, false);
        EXPECT_EQ(grab(96, 6, 33, 24), box) << n;
    }
    // A drawn icon differs from it, and an unused number erases its cell.
    clear();
    PortDrawNumberedIcon(100, 10, 5, false);
    EXPECT_NE(grab(96, 6, 33, 24), box);
    app::FillBox(100, 10, kIconWidth, kIconHeight);
    PortDrawNumberedIcon(100, 10, 12, false);
    EXPECT_TRUE(blank(100, 10, kIconWidth, kIconHeight));
}

TEST_F(WidgetDrawTest, IconRasterOperations) {
    // Transparent icons keep what is under their clear pixels; copied ones do not.
    app::FillBox(10, 10, kIconWidth, kIconHeight);
    PortDrawNumberedIcon(10, 10, 7, true);
    EXPECT_EQ(count(10, 10, kIconWidth, kIconHeight, kBlack), kIconWidth * kIconHeight);
    PortDrawNumberedIcon(10, 10, 7, false);
    const int black = count(10, 10, kIconWidth, kIconHeight, kBlack);
    EXPECT_GT(black, 0);
    EXPECT_LT(black, kIconWidth * kIconHeight / 2);
    // Disabled: inverted.
    DrawState() = 4;
    PortDrawNumberedIcon(50, 10, 7, false);
    DrawState() = 0;
    EXPECT_EQ(count(50, 10, kIconWidth, kIconHeight, kWhite), black);
}

TEST_F(WidgetDrawTest, IconLabels) {
    EXPECT_FALSE(IsIconLabel("Play"));
    EXPECT_FALSE(IsIconLabel(""));
    EXPECT_TRUE(IsIconLabel("~C"));
    EXPECT_EQ(IconOfLabel("~A"), 2);
    EXPECT_EQ(IconOfLabel("~C"), 4);
    EXPECT_EQ(IconOfLabel("A"), 50);
    EXPECT_NE(IconOfLabel("}A"), IconOfLabel("~A"));
    EXPECT_EQ(IconOfLabel("Play"), 0);
}

TEST_F(WidgetDrawTest, HorizontalSliderKnobIsAtLeast16) {
    PortDrawHSlider(10, 10, 200, 16, 50, 4);
    // The knob is the white inside of a frame: 14 white pixels between its 1-pixel edges.
    int white = 0;
    for (int x = 50; x < 90; ++x)
        white += px(x, 18) == kWhite;
    EXPECT_EQ(white, 14);
    EXPECT_EQ(px(60, 18), kBlack);
    EXPECT_EQ(px(75, 18), kBlack);
}

TEST_F(WidgetDrawTest, PopupButtonShowsItsArrowCentred) {
    PortDrawPopupButton(10, 10, 20, 16);
    // The arrow: a row of 7 set pixels in the middle of the button.
    EXPECT_EQ(px(10 + 6, 10 + 4 + 2), kBlack);
    EXPECT_EQ(px(10 + 12, 10 + 4 + 2), kBlack);
    EXPECT_EQ(px(10 + 9, 10 + 4 + 5), kBlack);
}

TEST_F(WidgetDrawTest, DigitDisplayDrawsRowsInsideTheClipOnly) {
    // "12345678901234" runs over two rows of 12 cells side by side.
    const int32_t w = DigitCellWidth(2), h = DigitCellHeight(2);
    EXPECT_EQ(h, 16);
    PortDrawDigitDisplay(0, 10, 2, 2, 12345678, 65);
    EXPECT_FALSE(blank(0, 10, 8 * w, h));
    clear();
    PortDrawDigitDisplay(0, 10, 1, 0, 8, 65);
    EXPECT_FALSE(blank(0, 10, DigitCellWidth(0), 8));
    EXPECT_TRUE(blank(0, 18, 40, 40));
    // A row whose cells lie outside the clip is not drawn at all.
    clear();
    PortClipToRect(0, 0, 12 * w, 240);
    app::FillBox(0, 40, 1, 1);
    PortDrawDigitDisplay(-12 * w, 40, 1, 2, 8, 65);
    EXPECT_EQ(px(0, 40), kBlack);
}

TEST_F(WidgetDrawTest, RectangleHelpers) {
    Rect16 r{10, 20, 30, 60};
    RectOffset16(r, 5, -5);
    EXPECT_EQ(r, (Rect16{15, 15, 35, 55}));
    EXPECT_TRUE(RectContainsPoint16(r, 15, 15));
    EXPECT_FALSE(RectContainsPoint16(r, 35, 15));
    EXPECT_TRUE(RectNearPoint16(r, 3, 37, 13));
    EXPECT_FALSE(RectNearPoint16(r, 3, 38, 13));
    EXPECT_TRUE(RectContainsRect16(r, Rect16{20, 20, 35, 55}));
    EXPECT_FALSE(RectContainsRect16(r, Rect16{20, 20, 36, 55}));
    Rect16 n{30, 40, 10, 20};
    RectNormalize16(n);
    EXPECT_EQ(n, (Rect16{10, 20, 30, 40}));
    RectClampSize(n, 5, 5, 10, 100);
    EXPECT_EQ(n, (Rect16{10, 20, 20, 40}));
    RectOffsetBySize(n, 1, -1);
    EXPECT_EQ(n, (Rect16{20, 0, 30, 20}));
    Rect16 s{0, 0, 10, 10};
    RectDivideSteps(s, Rect16{100, 50, 12, 10}, 5);
    EXPECT_EQ(s, (Rect16{20, 10, 11, 10})); // a step of less than a pixel is one pixel
    Rect16 over{0, 0, 200, 10};
    RectClampToBounds(over, Rect16{0, 0, 10, 10}, Rect16{0, 0, 100, 10});
    EXPECT_EQ(over.right, 100);
}

std::vector<Rect16> g_frames;
int g_waits = 0, g_wait_ticks = 0;

TEST_F(WidgetDrawTest, ZoomAnimationReachesTheTargetAndLeavesNoTrace) {
    app::DrawStyledBox(60, 60, 50, 30, 15);
    const std::vector<uint32_t> before = grab(0, 0, kWidth, kHeight);
    g_frames.clear();
    g_waits = g_wait_ticks = 0;
    Zoom().wait_ticks = [](int32_t t) { ++g_waits, g_wait_ticks += t; };
    Zoom().frame = [](const Rect16& r) { g_frames.push_back(r); };
    const Rect16 from{10, 10, 20, 20}, to{100, 80, 300, 200};
    const int frames = AnimateZoomRect(from, to, 3);
    EXPECT_EQ(frames, int(g_frames.size()));
    EXPECT_EQ(frames, 15); // a fifth, then a tenth of the way each time: never quite there
    EXPECT_EQ(g_frames[0], (Rect16{28, 24, 76, 56}));
    EXPECT_EQ(g_wait_ticks, 3 + 3 + 13 * 2); // one tick less from the third frame on
    for (const Rect16& r : g_frames)
        EXPECT_TRUE(RectContainsRect16(Rect16{10, 10, 300, 200}, r));
    EXPECT_EQ(grab(0, 0, kWidth, kHeight), before); // every frame was erased again
    EXPECT_EQ(app::Gdi().pen.rop, app::GdiPenRop::Copy);
    // A short way ends as soon as the target is reached.
    EXPECT_LT(AnimateZoomRect(Rect16{0, 0, 10, 10}, Rect16{2, 2, 12, 12}, 1), 15);
    EXPECT_EQ(AnimateZoomRect(to, to, 1), 0);
}

TEST_F(WidgetDrawTest, AStripOfWidgetsLooksRight) {
    app::DrawStyledBox(0, 0, kWidth, kHeight, 8);
    PortDrawSkinnedBoxA(8, 8, 70, 24);
    PortDrawSkinnedBoxSel(84, 8, 70, 24, true);
    PortDrawSkinnedBox(160, 8, 9, 24, SkinBox(kSkinNormal), kSkinAll);
    PortDrawPopupButton(180, 8, 20, 18);
    PortDrawIconButton(206, 6, 34, 24, 3, 1);
    PortDrawIconButton(244, 6, 34, 24, 3, 2);
    PortDrawIconButton(282, 6, 34, 24, 3, 4);
    for (int32_t n = 0; n < 24; ++n)
        PortDrawNumberedIcon(8 + (n % 12) * 26, 40 + (n / 12) * 18, n == 0 ? 0 : n, false);
    PortDrawSunkenFrame(8, 80, 60, 20);
    PortDrawFieldFrame(80, 82, 60, 16);
    app::EraseBox(80, 82, 60, 16);
    PortDrawTextFit(82, 83, "Field text that is cut", 56, 0);
    PortDrawHighlightFrame(150, 80, 60, 20);
    PortDrawEmbossedText(154, 83, "Embossed");
    PortDrawSelectionBox(220, 80, 60, 20);
    PortDrawDigitDisplay(8, 110, 1, 2, 1234567, 65);
    PortDrawDigitDisplay(150, 110, 1, 24, -42, 65);
    PortDrawHSlider(8, 150, 140, 16, 40, 4);
    PortDrawKnob(160, 150, 100, 16, 30);
    PortDrawDoubleHLine(8, 180, 300);
    PortDrawTextInBox(8, 190, 140, 20, 0x8001, 8, "Boxed, centred");
    SpecDrawControl("~D", 160, 190, 40, 24, 1);
    SpecDrawControl("Button", 206, 190, 70, 24, 1);
    save("widget_strip.png");
    EXPECT_FALSE(blank(8, 40, 26 * 12, 34));
}

} // namespace

TEST(ClickTiming, AgeOfTheLastClick) {
    MouseTimes().click_time = 1000;
    EXPECT_FALSE(MouseClickOlderThan200ms(1200));
    EXPECT_TRUE(MouseClickOlderThan200ms(1201));
    EXPECT_TRUE(MouseClickYoungerThan(50, 1049));
    EXPECT_FALSE(MouseClickYoungerThan(50, 1050));
    // Across the wrap of the tick count.
    MouseTimes().click_time = 0xFFFFFF00u;
    EXPECT_TRUE(MouseClickOlderThan200ms(0x10));
    EXPECT_TRUE(MouseClickYoungerThan(300, 0x10));
    Blink().last = 5000;
    SetBlinkPhase(-400);
    EXPECT_EQ(Blink().next, 4600u);
}

namespace {

class EntryFieldDrawTest : public PortTest {
protected:
    void TearDown() override {
        ResetEntryField();
        PortTest::TearDown();
    }
};

TEST_F(EntryFieldDrawTest, TheModelDrawsItsTextAndSelection) {
    app::FillBox(0, 0, kWidth, kHeight);
    char buffer[16] = "64";
    const int32_t rect[4] = {20, 20, 60, 16};
    SpecBeginTextEntry(buffer, 15, rect);
    SpecDrawEntryField();
    const int32_t w = EntryField().width, h = EntryField().height;
    EXPECT_EQ(px(19, 19), kBlack) << "the frame";
    EXPECT_EQ(px(20 + w, 20 + h), kBlack);
    // All of the text is selected: inverted on white, the rest of the field white.
    const int32_t tw = app::TextWidth("64");
    EXPECT_GE(count(22, 21, tw, h - 2, kBlack), tw * (h - 2) / 2);
    EXPECT_EQ(count(22 + tw + 2, 21, w - tw - 6, h - 2, kWhite), (w - tw - 6) * (h - 2));
    // A caret where there is no selection; a field with a child window draws nothing itself.
    EntryField().select_start = EntryField().select_end = 0;
    SpecDrawEntryField();
    EXPECT_EQ(px(22, 20 + h / 2), kBlack);
    app::FillBox(0, 0, kWidth, kHeight);
    EntryField().host.create = [](int32_t, int32_t, int32_t, int32_t, const std::string&, int32_t, int32_t) {
    };
    SpecDrawEntryField();
    EXPECT_EQ(count(0, 0, kWidth, kHeight, kBlack), kWidth * kHeight);
}

} // namespace

namespace {

TEST_F(WidgetDrawTest, SkinSlidersUseTheSkinInTheTexturedLook) {
    PanelLook() = uint32_t(PanelLookKind::Textured);
    PortDrawSkinSlider(10, 10, 200, 16, 50, 30);
    const app::GdiImage& knob = *SkinBox(kSkinNormal).image();
    const app::GdiImage& track = *SkinBox(kSkinPlainB).image();
    EXPECT_EQ(px(10, 10), track.at(0, 0));
    EXPECT_EQ(px(60, 10), knob.at(0, 0));
    EXPECT_EQ(px(89, 25), knob.at(knob.width - 1, knob.height - 1));
    // Too short for the knob and both arrows: an inset button.
    clear();
    PortDrawSkinSlider(10, 40, 60, 16, 0, 30);
    EXPECT_NE(px(12, 44), knob.at(2, 4));
    EXPECT_FALSE(blank(11, 41, 58, 14));
}

} // namespace

namespace {

TEST_F(EntryFieldDrawTest, FontCodesPickTheFieldsSize) {
    char buffer[16] = "12";
    struct Case {
        int32_t code, size;
    } cases[] = {{102, 1}, {100, 0}, {101, 0}, {2, 2}};
    for (const Case& c : cases) {
        SpecOpenValueEntry(buffer, 6, 40, 40, c.code);
        const FontMetrics m = PortFontMetricsForSize(c.size);
        EXPECT_EQ(EntryField().width, 6 * m.char_width + 1) << c.code;
        EXPECT_EQ(EntryField().height, m.line_height) << c.code;
        SpecEndTextEntry();
    }
}

} // namespace

namespace {

TEST_F(WidgetDrawTest, TheIconSheet) {
    // Every number from 0 to 329, 15 a row, drawn twice the size so the picture can be read.
    constexpr int kColumns = 15, kCellW = 2 * kIconWidth + 4, kCellH = 2 * kIconHeight + 4;
    mizar::gui::DrawSurface sheet(kColumns * kCellW, (330 / kColumns) * kCellH);
    SurfaceDevice sheet_device(sheet);
    app::SetGdiDevice(&sheet_device);
    PortSetPanelRect(RectRecord{0, 0, kColumns * kCellW, (330 / kColumns) * kCellH});
    PortResetClip();
    int drawn = 0;
    app::DrawStyledBox(0, 0, kColumns * kCellW, (330 / kColumns) * kCellH, 8); // the empty boxes are white
    for (int32_t n = 0; n < 330; ++n) {
        const int32_t x = (n % kColumns) * kCellW + 2, y = (n / kColumns) * kCellH + 2;
        if (const uint8_t* bits = NumberedIconBits(n)) {
            app::DrawMonoBitsScaled(x, y, kIconWidth, kIconHeight, 4, bits, 2 * kIconWidth, 2 * kIconHeight,
                                    app::kRopCopy);
            ++drawn;
        } else {
            PortDrawNumberedIcon(x, y, n, false);
        }
    }
    const std::string out = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    sheet.SavePng(out + "/icon_sheet.png");
    app::SetGdiDevice(device.get());
    EXPECT_EQ(drawn, 1 + 308 - 3)
        << "icon 1 and the banks up to 324: the last three icons of the last bank lie beyond";
}

} // namespace

namespace {

TEST_F(WidgetDrawTest, TextInABoxKeepsTheBoxsFillAroundTheGlyphs) {
    // On a patterned fill the text is transparent; on fill 1 it stands on the background colour.
    PortDrawTextInBox(10, 10, 120, 20, 8, 0, "Wide text here");
    const uint32_t fill = px(12, 12);
    EXPECT_NE(fill, kWhite);
    const int32_t tw = app::TextWidth("Wide text here");
    EXPECT_EQ(count(11, 10, tw, 20, kWhite), 0) << "no opaque text background";
    EXPECT_GT(count(11, 10, tw, 20, kBlack), 0);
    PortDrawTextInBox(10, 40, 120, 20, 1, 4 | 8, "Grey");
    EXPECT_EQ(DrawState(), 0) << "the grey state is for the call only";
    // Centred: the text starts about half the free width in.
    const int32_t gw = app::TextWidth("Grey");
    EXPECT_EQ(count(10, 40, (120 - gw) / 2 - 1, 20, kWhite), ((120 - gw) / 2 - 1) * 20);
}

} // namespace

// ---- Check cells, radio groups and value cells ---------------------------------------------------

#include "viewengine/check_cells.h"
#include "viewengine/value_editing.h"

namespace {

// A scripted mouse for the tracking loops: one (buttons, x, y) step per read, the last repeated.
struct MouseStep {
    uint8_t buttons;
    int32_t x, y;
};
std::vector<MouseStep> g_mouse_script;
size_t g_mouse_read = 0;
uint8_t scripted_mouse(int32_t* x, int32_t* y) {
    const MouseStep& s = g_mouse_script[std::min(g_mouse_read++, g_mouse_script.size() - 1)];
    *x = s.x, *y = s.y;
    return s.buttons;
}

TEST_F(WidgetDrawTest, CheckCellsDrawTheirFrameByStyleAndTheMarkWhenSet) {
    // Style 1: a plain 12 x 12 frame; the other style an inset frame a pixel smaller.
    DrawCheckCell(10, 10, kCheckCellPlain, false);
    EXPECT_EQ(px(10, 10), kBlack);
    EXPECT_EQ(px(21, 21), kBlack);
    EXPECT_EQ(px(22, 22), kWhite) << "12 pixels wide, no more";
    EXPECT_TRUE(blank(11, 11, 10, 10)) << "clear: nothing inside";
    DrawCheckCell(40, 10, kCheckCellInset, true);
    EXPECT_EQ(px(40, 10), kWhite);
    EXPECT_EQ(px(41, 11), kBlack);
    EXPECT_EQ(px(50, 20), kBlack);
    EXPECT_EQ(px(51, 21), kWhite);
    EXPECT_FALSE(blank(43, 13, 6, 6)) << "set: the mark inside";
    // Drawing it clear again takes the mark away.
    DrawCheckCell(40, 10, kCheckCellInset, false);
    EXPECT_TRUE(blank(42, 12, 8, 8));
    save("check_cells.png");
}

TEST_F(WidgetDrawTest, TrackingACellAnswersWhetherTheButtonWasReleasedInside) {
    ValueEditing().mouse = scripted_mouse;
    const struct {
        const char* name;
        std::vector<MouseStep> script;
        bool inside;
    } kCases[] = {
        {"released on the cell", {{1, 15, 15}, {1, 16, 16}, {0, 16, 16}}, true},
        {"dragged off and released outside", {{1, 15, 15}, {1, 40, 15}, {0, 40, 15}}, false},
        {"dragged off and back", {{1, 15, 15}, {1, 40, 15}, {1, 12, 12}, {0, 12, 12}}, true},
    };
    for (const auto& c : kCases) {
        g_mouse_script = c.script;
        g_mouse_read = 0;
        EXPECT_EQ(TrackCheckCell(10, 10, kCheckCellPlain, false), c.inside) << c.name;
        EXPECT_TRUE(blank(12, 12, 8, 8)) << c.name << ": the pressed look goes again";
    }
    // A wider area (a row with its label) counts as the cell.
    const CellArea row{10, 10, 100, 12};
    g_mouse_script = {{1, 15, 15}, {0, 90, 15}};
    g_mouse_read = 0;
    EXPECT_TRUE(TrackCheckCell(10, 10, kCheckCellPlain, true, &row));
    ValueEditing().mouse = nullptr;
}

TEST_F(WidgetDrawTest, ARadioGroupIsAColumnOfCellsWithTheSelectedOneSet) {
    const RadioGroup group{20, 30, 80, {"Copies", "Aliases", "Both"}, kCheckCellPlain};
    const int32_t h = RadioGroupRowHeight();
    EXPECT_GE(h, 14);
    EXPECT_GE(h, int32_t(app::Gdi().line_height));
    DrawRadioGroup(group, 1);
    // Only the second cell holds a mark; each option's text stands right of its cell.
    for (int i = 0; i < 3; ++i) {
        const int32_t cy = 30 + i * h + (h - kCheckCellSize) / 2;
        EXPECT_EQ(px(20, cy), kBlack) << i;
        EXPECT_EQ(blank(23, cy + 3, 6, 6), i != 1) << i;
        EXPECT_FALSE(blank(20 + kCheckCellSize + 2, 30 + i * h, 60, h)) << i << ": its text";
    }
    const struct {
        int32_t x, y;
        int option;
    } kHits[] = {{21, 31, 0},   {95, 30 + h, 1}, {25, 30 + 3 * h - 1, 2}, {25, 30 + 3 * h, -1}, {19, 31, -1},
                 {100, 31, -1}, {25, 29, -1}};
    for (const auto& k : kHits)
        EXPECT_EQ(RadioGroupOptionAt(group, k.x, k.y), k.option) << k.x << "," << k.y;
    int selected = 1;
    EXPECT_FALSE(RadioGroupClick(group, 25, 30 + h + 2, &selected)) << "the selected one: no change";
    EXPECT_TRUE(RadioGroupClick(group, 25, 30 + 2 * h + 2, &selected));
    EXPECT_EQ(selected, 2);
    EXPECT_FALSE(RadioGroupClick(group, 25, 10, &selected));
    EXPECT_EQ(selected, 2);
    save("radio_group.png");
}

TEST(ValueCells, ShowTheirBitAndStoreTheirValueWhenClicked) {
    EXPECT_TRUE(ValueCellSet(0x06, 0x04));
    EXPECT_FALSE(ValueCellSet(0x03, 0x04));
    uint8_t byte = 0x03;
    std::vector<std::pair<int, int>> calls;
    const auto changed = [&](int now, int before) { calls.emplace_back(now, before); };
    EXPECT_TRUE(ValueCellClick(&byte, 0x04, changed));
    EXPECT_EQ(byte, 0x04) << "the cell's value replaces the byte";
    EXPECT_FALSE(ValueCellClick(&byte, 0x04, changed)) << "no change, no call";
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0x04, 0x03}}));
}

} // namespace

#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

namespace {

// Radio rows in a specification: the options of a name list, the data byte the selected one.
TEST_F(WidgetDrawTest, RadioRowsOfASpecificationShowAndSetTheirDataByte) {
    SpecEntry e;
    e.kind = kSpecPainted;
    e.op1 = SpecOperand::Of(static_cast<SpecRoutine>(RadioRowsClick));
    e.op2 = SpecOperand::Of(static_cast<SpecRoutine>(RadioRowsPaint));
    e.width = 90;
    e.count = 3;
    e.name_width = 4;
    e.names = SpecOperand::Text("Off On  Auto");
    EXPECT_EQ(RadioRowsGroup(&e, 0, 0).options, (std::vector<std::string>{"Off", "On", "Auto"}));
    uint8_t data = 2;
    RadioRowsPaint(&e, 20, 30, &data);
    const int32_t h = RadioGroupRowHeight();
    auto marked = [&](int row) { return !blank(23, 30 + row * h + (h - kCheckCellSize) / 2 + 3, 6, 6); };
    EXPECT_FALSE(marked(0));
    EXPECT_TRUE(marked(2));
    // A click on the first row takes it and shows it.
    Hits().mouse_x = 30, Hits().mouse_y = 30 + 2;
    RadioRowsClick(&e, 20, 30, &data);
    EXPECT_EQ(data, 0);
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(2));
    Hits().mouse_y = 30 + 3 * h + 4; // below the rows: nothing changes
    RadioRowsClick(&e, 20, 30, &data);
    EXPECT_EQ(data, 0);
}

} // namespace
