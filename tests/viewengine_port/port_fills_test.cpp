#include "port_fixture.h"

#include "viewengine/draw/port_fills.h"

using namespace mizar::view;
using mizar::app::GdiImage;

TEST_F(PortTest, RaisedFrameHasLightTopLeftDarkBottomRightAndAnErasedInside) {
    const LookColours& c = PortLayer().look;
    const ColorRecord back{0xFF00, 0xFF00, 0};
    PortSetBackColor(&back);
    mizar::app::FillBox(0, 0, 60, 60); // black under everything
    PortDrawRaisedFrame(10, 10, 20, 10);
    const uint32_t light = rgb(c.light_edge), dark = rgb(c.dark_edge);
    EXPECT_EQ(px(9, 9), light);                       // top-left corner
    EXPECT_EQ(px(20, 9), light);                      // top edge
    EXPECT_EQ(px(9, 15), light);                      // left edge
    EXPECT_EQ(px(30, 9), dark);                       // top-right corner belongs to the dark edge
    EXPECT_EQ(px(30, 15), dark);                      // right edge
    EXPECT_EQ(px(20, 20), dark);                      // bottom edge
    EXPECT_EQ(px(9, 20), dark);                       // bottom-left corner
    EXPECT_EQ(count(10, 10, 20, 10, rgb(back)), 200); // the inside erased to the background
    EXPECT_EQ(px(31, 15), kBlack);                    // nothing beyond the frame
    EXPECT_EQ(px(8, 15), kBlack);
    PortDrawRaisedFrame(40, 40, 0, 5); // empty: nothing
    EXPECT_EQ(px(39, 39), kBlack);
}

TEST_F(PortTest, SunkenEdgesSwapTheRaisedColoursInsideTheBox) {
    const LookColours& c = PortLayer().look;
    PortDrawRaisedEdges(10, 10, 10, 10);
    PortDrawSunkenEdges(30, 10, 10, 10);
    EXPECT_EQ(px(10, 10), rgb(c.light_edge));
    EXPECT_EQ(px(19, 19), rgb(c.dark_edge));
    EXPECT_EQ(px(30, 10), rgb(c.dark_edge));
    EXPECT_EQ(px(39, 19), rgb(c.light_edge));
}

TEST_F(PortTest, IndexedPatternsTileFromTheBoxCornerAndStayInsideTheClip) {
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PortIndexedPatternSize(5, &w, &h));
    EXPECT_FALSE(PortIndexedPatternSize(7, &w, &h));
    EXPECT_FALSE(PortIndexedPatternSize(-1, &w, &h));
    const GdiImage& im = *PortImage(kIndexedPatternNumbers[5]);
    PortClipToRect(0, 0, 50, 200); // the fill's right part is cut away
    EXPECT_EQ(PortFillIndexedPattern(5, 13, 7, 60, 40), 0);
    bool same = true;
    for (int y = 7; y < 47; ++y)
        for (int x = 13; x < 50; ++x)
            same = same && px(x, y) == (im.at((x - 13) % w, (y - 7) % h) & 0xFFFFFF);
    EXPECT_TRUE(same);
    EXPECT_EQ(count(50, 7, 30, 40, kWhite), 30 * 40);      // clipped
    EXPECT_EQ(count(13, 47, 37, 5, kWhite), 37 * 5);       // below the box
    EXPECT_EQ(PortFillIndexedPattern(5, 13, 7, 0, 40), 1); // empty: nothing, answers 1
    EXPECT_EQ(PortPatternDrawing(), 0);
}

TEST_F(PortTest, BackgroundTexturesJoinAcrossNeighbouringBoxesAndFollowTheLook) {
    // Two fills side by side with the default origin show one continuous texture.
    EXPECT_EQ(PortFillBackground(0, 0, 37, 20), 0);
    EXPECT_EQ(PortFillBackground(37, 0, 40, 20), 0);
    const GdiImage& standard = *PortImage(kImageStandardPanel);
    bool joined = true;
    for (int x = 0; x < 77; ++x)
        joined = joined && px(x, 5) == standard.at(x % standard.width, 5 % standard.height);
    EXPECT_TRUE(joined);
    EXPECT_EQ(PortFillBackground(0, 30, 0, 10), 1);

    PanelLook() = uint32_t(PanelLookKind::Textured);
    PortFillBackground(0, 40, 50, 20, 3, 40); // an origin moves the grid
    const GdiImage& textured = *PortImage(kImageTexturedPanel);
    EXPECT_EQ(px(10, 45), textured.at(7, 5));

    PanelLook() = uint32_t(PanelLookKind::Plain);
    const ColorRecord fore{0, 0, 0xFF00};
    PortSetForeColor(&fore);
    PortFillBackground(0, 70, 50, 20);
    EXPECT_EQ(px(25, 80), rgb(PortLayer().look.plain_back));
    EXPECT_EQ(Port().fore, &fore); // the foreground is back
}

TEST_F(PortTest, BackgroundPatternIsOredInThePaletteColour) {
    const ColorRecord back{0xFF00, 0xFF00, 0xFF00};
    PortSetBackColor(&back);
    const PortImageRecord record{kIndexedPatternNumbers[0]};
    const GdiImage& im = *PortImage(record.number);
    // Palette index 2 of the first palette in bits 8-11 of the code.
    PortFillBackgroundPattern(record, 20, 20, 0x0200);
    const uint32_t colour = mizar::app::DeviceColour(mizar::app::ColorSlot(2));
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            EXPECT_EQ(px(20 + x, 20 + y), im.at(x, y) == 0 ? colour : kWhite) << x << "," << y;
    EXPECT_EQ(mizar::app::Gdi().text_colour, 0x02000000u); // default text colour again
    PortFillBackgroundPattern(record, 40, 20, -0x0200);    // the second palette
    EXPECT_EQ(px(40, 20), mizar::app::DeviceColour(mizar::app::ColorSlot(46)));
}

TEST_F(PortTest, StretchStripKeepsTheImageEndsAndRepeatsItsMiddle) {
    GdiImage im;
    im.width = 4;
    im.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 4; ++x)
            im.pixels.push_back(uint32_t(y)); // each row its own colour
    PortDrawStretchStrip(im, 0, 0, 10, 100);
    EXPECT_EQ(px(9, 0), 0u);
    EXPECT_EQ(px(5, 24), 24u);
    EXPECT_EQ(px(5, 99), 63u);
    EXPECT_EQ(px(5, 75), 39u); // the bottom 25 rows
    EXPECT_EQ(px(5, 25), 10u); // the middle from row 10
    EXPECT_EQ(px(5, 54), 39u); // 30 rows a strip
    EXPECT_EQ(px(5, 55), 10u);
    PortDrawStretchStrip(im, 20, 0, 4, 20); // small: halves, the seam offset 3
    EXPECT_EQ(px(20, 9), 9u);
    EXPECT_EQ(px(20, 10), uint32_t(64 - 10 - 3));
}

TEST_F(PortTest, ButtonFaceHasRaisedEdges) {
    PortDrawButtonFace(10, 10, 30, 20);
    const LookColours& c = PortLayer().look;
    EXPECT_EQ(px(10, 10), rgb(c.light_edge));
    EXPECT_EQ(px(39, 29), rgb(c.dark_edge));
    EXPECT_EQ(px(20, 20), rgb(c.button_face));
    PanelLook() = uint32_t(PanelLookKind::Textured);
    PortDrawButtonFace(50, 10, 30, 20);
    const GdiImage& im = *PortImage(kImageFill2);
    EXPECT_EQ(px(60, 12), im.at(2, 2)); // the strip's top rows
}

TEST_F(PortTest, StyledBoxesWithBit12DrawTheirFrameThroughThePort) {
    InstallFrameByStyle();
    const LookColours& c = PortLayer().look;
    const uint32_t light = rgb(c.light_edge), dark = rgb(c.dark_edge);
    struct Case {
        uint16_t style;
        int x, y;
        uint32_t colour;
    };
    // Boxes at (10, 10, 20, 20) and beside it; probes at the top-left and bottom-right pixels.
    const Case cases[] = {
        {0x1000, 9, 9, dark},    {0x1000, 30, 30, light}, // field frame: outside, white bottom right
        {0x5000, 10, 10, dark},  {0x5000, 29, 29, light}, // sunken: inside
        {0x9000, 10, 10, light}, {0x9000, 29, 29, dark},  // raised highlight
    };
    for (const Case& k : cases) {
        surface = std::make_unique<mizar::gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<SurfaceDevice>(*surface);
        mizar::app::SetGdiDevice(device.get());
        PortResetClip();
        mizar::app::DrawStyledBox(10, 10, 20, 20, k.style);
        EXPECT_EQ(px(k.x, k.y), k.colour) << std::hex << k.style;
        EXPECT_EQ(px(20, 20), kWhite) << std::hex << k.style; // no fill without fill bits
    }
    mizar::app::DrawStyledBox(50, 10, 20, 20, 0x7000); // double sunken: a grey ground
    EXPECT_EQ(px(60, 20), rgb(c.button_face));
    mizar::app::DrawStyledBox(90, 10, 20, 20, 0x7000 | 15); // a fill of its own instead
    EXPECT_EQ(px(100, 20), kBlack);
    mizar::app::DrawStyledBox(130, 10, 20, 20, 0xB000); // no such frame: nothing
    EXPECT_EQ(count(128, 8, 24, 24, kWhite), 24 * 24);
}
