/*
 * Drives the drawing port through its functions, then checks either the port's fields or the
 * pixels left on the fixture's surface. Port() holds the current clip and colours, while
 * PortLayer() holds what surrounds them, such as the colour stacks, the look, the extra clip and
 * the source of the song header. Colours are kept as pointers to records, so many checks compare
 * addresses, and a record has to outlive its use by the port. The tests count on a full clip and
 * the standard look at their start.
 */
#include "port_fixture.h"

#include "platform/gui/application.h"
#include "platform/gui/screens.h"
#include "viewengine/draw/port_fills.h"

#include <array>

using namespace mizar::view;

namespace {
bool same(const ColorRecord* a, ColorRecord b) {
    return a && a->red == b.red && a->green == b.green && a->blue == b.blue;
}
// Leftmost and rightmost columns with ink other than white in a band of rows.
std::pair<int, int> ink_columns(const mizar::gui::DrawSurface& s, int y0, int y1) {
    // Both stay -1 for a band without ink. Columns run left to right, so the first hit fixes the
    // left edge and each later one moves the right edge.
    int first = -1, last = -1;
    for (int x = 0; x < s.width(); ++x)
        for (int y = y0; y < y1; ++y)
            if (s.Pixel(x, y) != 0xFFFFFF) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}
} // namespace

TEST_F(PortTest, OneAndTwoEdgeClipsMoveInwardsOnlyAndRecordsNarrowLikeRectangles) {
    PortState& p = Port();
    PortClipLeftRight(-10, 500); // outwards: nothing moves
    EXPECT_EQ(p.clip_left, 0);
    EXPECT_EQ(p.clip_right, kWidth);
    // The left edge is moved first, from 0 to 100. The right edge would then go to 50, but it is
    // held at 100, which leaves an empty clip and not an inverted one.
    PortClipLeftRight(100, 50); // the right edge stops at the new left edge
    EXPECT_EQ(p.clip_left, 100);
    EXPECT_EQ(p.clip_right, 100);
    PortResetClip();
    PortClipRightBottom(200, 150);
    EXPECT_EQ(p.clip_right, 200);
    EXPECT_EQ(p.clip_bottom, 150);
    PortResetClip();
    EXPECT_TRUE(PortClipToRectXYWH(XYWHRecord{10, 20, 30, 40}));
    EXPECT_EQ(p.clip_right, 40);
    EXPECT_EQ(p.clip_bottom, 60);
    EXPECT_FALSE(PortClipToRectRecord(LTRBRecord{50, 0, 60, 10})); // right of the clip
    // A rectangle that misses the clip returns false and still narrows it: the left edge asked
    // for, 50, is held at the right edge 40, so the clip ends up without width.
    EXPECT_EQ(p.clip_left, 40);
    EXPECT_EQ(p.clip_right, 40);
}

TEST_F(PortTest, TextColourStackKeepsNineLevelsAndAllColoursNest) {
    std::array<ColorRecord, 12> colours{};
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = ColorRecord{uint16_t(i << 8), 0, 0};
    PortSetTextColorRecord(&colours[0]);
    // Eleven pushes are two more than the nine levels kept. Those beyond the limit must still be
    // matched by their pops, or the last pop would not reach the first colour with the depth at 0.
    for (int i = 1; i <= 11; ++i) {
        PortPushTextColor();
        PortSetTextColorRecord(&colours[size_t(i)]);
    }
    for (int i = 0; i < 11; ++i)
        PortPopTextColor();
    EXPECT_EQ(Port().text, &colours[0]);
    EXPECT_EQ(PortLayer().text_stack.depth, 0);

    const ColorRecord a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0};
    PortSetColors(&a, &b, &c);
    PortPushAllColors();
    PortSetColors(&c, &a, &b);
    PortPopAllColors();
    EXPECT_EQ(Port().fore, &a);
    EXPECT_EQ(Port().back, &b);
    EXPECT_EQ(Port().text, &c);
}

TEST_F(PortTest, SystemColoursOutsideTheRangeLeaveTheColour) {
    const ColorRecord red{0xFF00, 0, 0};
    PortSetForeColor(&red);
    EXPECT_EQ(PortColorOfIndex(32), nullptr);
    EXPECT_EQ(PortColorOfIndex(-1), nullptr);
    PortSetForeColorIndexed(40);
    EXPECT_EQ(Port().fore, &red);
    PortSetBackColorIndexed(5); // the window colour
    const uint32_t window = mizar::gui::SystemColour(5);
    EXPECT_EQ(rgb(*Port().back), window);
    EXPECT_TRUE(PortBeginGrayText());
    EXPECT_EQ(rgb(*Port().fore), mizar::gui::SystemColour(17));
    PortEndGrayText();
    EXPECT_EQ(Port().fore, &red);
}

TEST_F(PortTest, SongColoursFollowTheFirstSchemeFlagSet) {
    // Static because a lambda without captures can reach it only then. It outlives the test, so it
    // is cleared here in case the test runs more than once in a process.
    static std::array<uint8_t, 256> header{};
    header.fill(0);
    PortLayer().song_header = [](size_t* size) -> const uint8_t* {
        *size = header.size();
        return header.data();
    };
    PortSelectSongColors();
    EXPECT_EQ(Port().back, &PortLayer().look.field_back); // no flag: the field pair
    header[244] = 1;
    header[236] = 1;
    PortSelectSongColors();
    EXPECT_TRUE(same(Port().back, ColorRecord{0xFF00, 0xE700, 0x8C00}));
    EXPECT_TRUE(same(Port().fore, ColorRecord{0x3000, 0x3000, 0x3200}));
    // The flag at 236 is still set, yet the colours change, so 234 is looked at before it.
    header[234] = 1;
    PortSelectSongColors();
    EXPECT_TRUE(same(Port().back, ColorRecord{0xE800, 0x6C00, 0x7600}));
    PortLayer().song_header = [](size_t* size) -> const uint8_t* {
        *size = 240; // too short for the third flag; the others still count
        // This clears 234 and 236 on every call, so no flag is set within the 240 bytes reported.
        // Only 244 is, and it lies past the end, so the field pair comes back.
        header.fill(0);
        header[244] = 1;
        return header.data();
    };
    PortSelectSongColors();
    EXPECT_EQ(Port().back, &PortLayer().look.field_back);
}

TEST_F(PortTest, FieldAndSkinColoursByLook) {
    const ColorRecord red{0xFF00, 0, 0};
    PortSetForeBackColors(&red, &red);
    PortBeginFieldColors();
    EXPECT_EQ(Port().back, &PortLayer().look.field_back);
    EXPECT_EQ(Port().fore, &red); // the standard look only changes the background
    PortEndFieldColors();
    EXPECT_EQ(Port().back, &red);
    PortSelectSkinColors(); // not the textured look: nothing
    EXPECT_EQ(Port().back, &red);
    PanelLook() = uint32_t(PanelLookKind::Textured);
    PortSelectSkinColors();
    const ColorRecord skin = *Port().back;
    EXPECT_TRUE(PortLayer().look.skin_field_made);
    EXPECT_LT(skin.red, 0xA000); // the brushed texture's mean, a little darker
    EXPECT_GT(skin.red, 0x8000);
}

TEST_F(PortTest, PaletteColourDarknessByIndex) {
    EXPECT_FALSE(PaletteColorIsDark(0x0000)); // index 0 never
    EXPECT_TRUE(PaletteColorIsDark(0x0100));  // cube (0, 0, 0x40)
    EXPECT_FALSE(PaletteColorIsDark(0x7C00)); // index 124: white
    EXPECT_TRUE(ColorIsDark(ColorRecord{0x7000, 0x7000, 0x7000}));
    EXPECT_FALSE(ColorIsDark(ColorRecord{0x8000, 0x8000, 0x8000}));
    // Full blue counts as dark although its strongest channel is far above 0x8000, so the largest
    // channel alone does not decide.
    EXPECT_TRUE(ColorIsDark(ColorRecord{0, 0, 0xFFFF}));
}

TEST_F(PortTest, DottedLinesSetEveryOtherPixelAndStopAtTheClip) {
    mizar::app::FillBox(0, 0, 50, 5);
    mizar::app::SetPenColorRef(0x020000FF);
    PortClipToRect(0, 0, 30, 200);
    // Dots fall on 10, 12 and so on up to 28. The next would be 30, so only the clip's right edge,
    // which is exclusive, keeps that pixel black.
    PortDrawHLineSolidOrDotted(10, 2, 40, true);
    EXPECT_EQ(px(10, 2), 0x0000FFu);
    EXPECT_EQ(px(11, 2), kBlack); // untouched
    EXPECT_EQ(px(28, 2), 0x0000FFu);
    EXPECT_EQ(px(30, 2), kBlack); // beyond the clip
    PortDrawVLineSolidOrDotted(5, 10, 6, true);
    EXPECT_EQ(count(5, 10, 1, 6, 0x0000FF), 3);
    PortDrawVLineSolidOrDotted(7, 10, 6, false);
    EXPECT_EQ(count(7, 10, 1, 6, 0x0000FF), 6);
}

TEST_F(PortTest, TextInARectangleIsPlacedByFlagsAndEndsInAnEllipsisWhenTooLong) {
    mizar::app::SetFontSize(12);
    // Measured at the font size the draws below use, since the expected centre depends on it: a
    // width of 24 would start the text at 10 + (100 - 24) / 2 = 48.
    const int32_t w = mizar::app::TextWidth("Take");
    PortDrawTextRect(10, 0, 100, 16, kTextRectLeft, "Take", 0);
    PortDrawTextRect(10, 20, 100, 16, kTextRectRight, "Take", 0);
    PortDrawTextRect(10, 40, 100, 16, 0, "Take", 0);
    const auto left = ink_columns(*surface, 0, 16), right = ink_columns(*surface, 20, 36),
               centre = ink_columns(*surface, 40, 56);
    EXPECT_LE(left.first, 12);
    EXPECT_GE(right.second, 105);
    EXPECT_LE(right.second, 110);
    EXPECT_NEAR(centre.first, 10 + (100 - w) / 2, 3);
    // Too long: cut with "..." inside the box, and the clip is back afterwards.
    PortDrawTextRect(10, 60, 40, 16, kTextRectLeft, "A rather long track name", 0);
    const auto cut = ink_columns(*surface, 60, 76);
    EXPECT_LT(cut.second, 50);
    EXPECT_EQ(Port().clip_right, kWidth);
    // A length takes only that many characters.
    PortDrawTextRect(10, 80, 100, 16, kTextRectLeft, "TakeTakeTake", 4);
    const auto four = ink_columns(*surface, 80, 96);
    EXPECT_LT(four.second, 10 + w + 2);
}

TEST_F(PortTest, MarkedTextsAreItalicWithAMarkAndEndCleanly) {
    EXPECT_TRUE(PortBeginMarkedText());
    // Begin returns true only when it switches the state on, and End only when it switches it off,
    // so a caller can tell whether its own call made the change.
    EXPECT_FALSE(PortBeginMarkedText());
    EXPECT_TRUE(mizar::app::Gdi().style & mizar::app::kStyleItalic);
    mizar::app::DrawString(10, 10, "Song");
    EXPECT_TRUE(mizar::app::Gdi().mark_texts); // still on for the next draws
    EXPECT_TRUE(PortEndMarkedText());
    EXPECT_FALSE(mizar::app::Gdi().style & mizar::app::kStyleItalic);
    EXPECT_FALSE(PortEndMarkedText());
    EXPECT_TRUE(PortBeginUnderline());
    EXPECT_FALSE(PortBeginUnderline());
    EXPECT_TRUE(PortEndUnderline());
    EXPECT_FALSE(PortEndCondensed());
}

TEST_F(PortTest, MousePositionWithoutAWindowStaysInScreenCoordinates) {
    mizar::app::Gdi().window = nullptr;
    MouseToClientCoords();
    const mizar::gui::Point p = mizar::gui::GetCursorPos();
    EXPECT_EQ(PortLayer().mouse_x, p.x);
    EXPECT_EQ(PortLayer().mouse_y, p.y);
}

TEST_F(PortTest, TheWindowsExtraClipKeepsEveryDrawingOutOfItsCoveredPart) {
    PortLayer().has_extra_clip = true;
    PortLayer().extra_clip = RectRecord{0, 0, 100, 100};
    PortResetClip();
    mizar::app::FillBox(90, 90, 20, 20);
    EXPECT_EQ(px(95, 95), kBlack);
    EXPECT_EQ(px(105, 95), kWhite);
    EXPECT_EQ(Port().clip_right, kWidth); // the port's own clip is unchanged
    PortClipToRect(50, 50, 100, 100);
    // Drawing has to lie in both clips. Rows 40 to 44 are inside the extra clip but above the
    // port's top edge at 50; rows 60 to 64 are in both until column 100.
    mizar::app::FillBox(40, 40, 100, 5);
    EXPECT_EQ(px(60, 42), kWhite); // above the port's clip
    mizar::app::FillBox(40, 60, 100, 5);
    EXPECT_EQ(px(60, 62), kBlack);
    EXPECT_EQ(px(101, 62), kWhite); // beyond the extra clip
}

TEST_F(PortTest, LooksFillTheirColourRecords) {
    PortApplyLook(uint32_t(PanelLookKind::Standard));
    EXPECT_EQ(rgb(PortLayer().look.button_face), mizar::gui::SystemColour(15));
    EXPECT_EQ(rgb(PortLayer().look.field_back), mizar::gui::SystemColour(5));
    PortApplyLook(uint32_t(PanelLookKind::Textured));
    EXPECT_EQ(PanelLook(), 1u);
    EXPECT_TRUE(ColorIsDark(PortLayer().look.dark_edge));
    EXPECT_FALSE(ColorIsDark(PortLayer().look.light_edge));
    PortApplyLook(uint32_t(PanelLookKind::Plain));
    // In the plain look the button face equals the look's own background, so the two records are
    // compared with each other and not with a system colour.
    EXPECT_EQ(rgb(PortLayer().look.button_face), rgb(PortLayer().look.plain_back));
}
