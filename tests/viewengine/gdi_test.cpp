/*
 * Checks the drawing layer by calling it and then reading back either the state behind Gdi() or
 * the pixels behind px(). Font, pen, colours, clip and draw state are shared by the calls instead
 * of being passed to them, so a test sets them before it draws. Pixels read as 0x00BBGGRR, with
 * red in the lowest byte.
 */
#include "view_fixture.h"

#include "platform/store/profile.h"

using namespace mizar::app;

TEST_F(DrawTest, FontSizeIndexesAreClampedAndFieldSizesUseTheirTableEntries) {
    SetFontSize(50);
    EXPECT_EQ(Gdi().size_index, 23);
    SetFontSize(-3);
    EXPECT_EQ(Gdi().size_index, 0);
    SetFontSize(12);
    // Copied now, because the next size change overwrites line_height.
    int16_t line12 = Gdi().line_height;
    // 101 is stored as it is, not clamped to 23 like 50, and yields the line height of index 12.
    EXPECT_EQ(SetFontSize(101), 12);
    EXPECT_EQ(Gdi().size_index, 101);
    EXPECT_EQ(Gdi().line_height, line12);
    EXPECT_EQ(SetFontSize(101), 101); // unchanged: the previous index is still answered
}

TEST_F(DrawTest, StyledFontOfANewSizeTakesTheMetricsOfThePlainFont) {
    // The style is set before size 18 is chosen, so that a bold font is the first one asked for at
    // that size.
    Gdi().style = kStyleBold;
    SetFontSize(18);
    const int8_t line = Gdi().table_line[18];
    EXPECT_TRUE(Gdi().table_filled[18]);
    EXPECT_TRUE(Gdi().fonts.count(18 << 5)); // the plain font was made first
    EXPECT_TRUE(CurrentFont().bold);
    Gdi().style = 0;
    ForceFontSize(18);
    EXPECT_EQ(Gdi().line_height, line);
}

TEST_F(DrawTest, FixedPitchNumberTextsAreMeasuredByCharacterCells) {
    SetFontSize(2);
    // The literal is split because a hex escape takes in all hex digits after it: "\xA0123" would
    // be one oversized escape. The prefix counts as a cell, so four cells are expected.
    const std::string digits = "\xA0"
                               "123";
    EXPECT_EQ(TextWidth(digits), 4 * Gdi().char_width);
    const std::string word = "\xA0"
                             "ab1";
    EXPECT_NE(TextWidth(word), 0); // a letter makes it an ordinary text
    EXPECT_EQ(TextWidthN(2, "\xA0"
                            "1234"),
              2 * Gdi().char_width);
}

TEST_F(DrawTest, VerticalLinesEndAtTheClipBottom) {
    // The line would run to row 139; the clip bottom is exclusive, so row 99 is the last one
    // drawn.
    Gdi().clip = GdiRect{0, 0, 320, 100};
    DrawVLine(10, 90, 50);
    EXPECT_EQ(px(10, 90), kBlack);
    EXPECT_EQ(px(10, 99), kBlack);
    EXPECT_EQ(px(10, 100), kWhite);
    DrawHLine(20, 20, 0); // nothing for length 0
    EXPECT_EQ(px(20, 20), kWhite);
}

TEST_F(DrawTest, PenColourCodesAreTwelveBitRgb) {
    SetPenColor12(0x0F80);
    EXPECT_EQ(Gdi().pen.colour & 0xFFFFFF, 0x0080F0u); // red 0xF0, green 0x80, blue 0
    // Read as three nibbles this would give 0xA0A0A0; the code stands apart and yields 0x808080.
    SetPenColor12(0xAAAA);
    EXPECT_EQ(Gdi().pen.colour & 0xFFFFFF, 0x808080u);
    SetPenColor12(0xFFFF);
    EXPECT_TRUE(Gdi().pen.follows_text);
}

TEST_F(DrawTest, BoxesFrameOutsideFillAndInvert) {
    // The frame lies one pixel outside the box: its corners are (9, 9) and (10 + 20, 10 + 10), and
    // (10, 10) stays white.
    FrameBox(10, 10, 20, 10);
    EXPECT_EQ(px(9, 9), kBlack);
    EXPECT_EQ(px(30, 20), kBlack);
    EXPECT_EQ(px(10, 10), kWhite);
    FillBox(40, 10, 5, 5);
    EXPECT_EQ(px(44, 14), kBlack);
    EXPECT_EQ(px(45, 14), kWhite);
    Gdi().clip = GdiRect{0, 0, 320, 52};
    InvertBox(40, 50, 5, 5);
    EXPECT_EQ(px(41, 51), kBlack);
    EXPECT_EQ(px(41, 52), kWhite); // cut at the clip bottom
    DrawStyledBox(60, 60, 10, 10, 0);
    DrawStyledBox(60, 60, 0, 10, 0x800F);
    // The scan starts two pixels outside the box, so a frame drawn around it would be caught too.
    for (int y = 58; y < 72; ++y)
        for (int x = 58; x < 72; ++x)
            ASSERT_EQ(px(x, y), kWhite) << x << "," << y;
    DrawStyledBox(60, 60, 10, 10, 0x800F);
    EXPECT_EQ(px(60, 60), kBlack);
    EXPECT_EQ(px(65, 65), kBlack);
}

TEST_F(DrawTest, XorFramesRestoreThePixelsWhenDrawnTwice) {
    FillBox(0, 0, 50, 50);
    FrameBoxXor(10, 10, 20, 20);
    EXPECT_EQ(px(9, 9), kWhite);
    EXPECT_EQ(px(30, 30), kWhite);
    FrameBoxXor(10, 10, 20, 20);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(px(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawTest, OneBitImagesByMode) {
    // A 16-pixel-wide image, one row: the left 8 pixels set.
    const uint8_t bits[2] = {0xFF, 0x00};
    DrawMonoBits16(0, 0, 16, 1, bits, 12); // copy: set bits take the text colour
    EXPECT_EQ(px(0, 0), kBlack);
    EXPECT_EQ(px(8, 0), kWhite);
    SetForeColorRef(0x020000FF); // red
    // The red strip shows the difference between a pixel left alone and one painted with the white
    // background.
    FillBox(0, 5, 16, 1);
    SetForeColorRef(0x02FF0000);          // blue
    DrawMonoBits16(0, 5, 16, 1, bits, 4); // paint: set bits blue, the rest untouched
    EXPECT_EQ(px(0, 5), 0xFF0000u);
    EXPECT_EQ(px(8, 5), 0x0000FFu);
}

TEST_F(DrawTest, OpaqueTextFillsItsExtentAndDisabledTextSwapsColours) {
    SetFontSize(2);
    SetBackColorRefRet(0x0200FF00);
    DrawString(10, 10, "MMMM");
    EXPECT_EQ(px(10 + TextWidth("MMMM") - 1, 10), 0x00FF00u);
    Gdi().draw_state = 4;
    SetBackColorRefRet(0x02FFFFFF);
    DrawString(10, 40, "MMMM");
    EXPECT_EQ(px(10, 40), kBlack); // the extent takes the text colour
}

TEST_F(DrawTest, ProfileFontNamesTheFace) {
    ASSERT_TRUE(mizar::platform::WriteProfileString("Mizar", "Font", std::string("DejaVu Serif")));
    ASSERT_EQ(mizar::platform::GetProfileString("Mizar", "Font", ""), "DejaVu Serif");
    // The profile entry is already written at this point, since the face is expected to come from
    // it once the fonts are set up again.
    ResetGdi();
    SetGdiDevice(device.get());
    InitFonts();
    EXPECT_EQ(CurrentFont().face, "DejaVu Serif");
    EXPECT_EQ(CurrentFont().height, 16); // size index 2
}

TEST_F(DrawTest, PendingRightAlignmentSkipsLeadingBlanksAndEndsAtTheWidth) {
    SetFontSize(2);
    // With x = 100 the text must end at column 160. The width serves one string only and is back
    // at 0 afterwards.
    Gdi().pending_right_width = 60;
    DrawString(100, 10,
               "  \xA0"
               "12");
    EXPECT_EQ(Gdi().pending_right_width, 0);
    bool ink_left = false, ink_right = false;
    for (int y = 10; y < 10 + Gdi().line_height; ++y) {
        for (int x = 90; x < 130; ++x)
            ink_left |= px(x, y) != kWhite;
        for (int x = 140; x < 160; ++x)
            ink_right |= px(x, y) != kWhite;
        EXPECT_EQ(px(160, y), kWhite); // nothing beyond x + width
    }
    EXPECT_FALSE(ink_left);
    EXPECT_TRUE(ink_right);
}
