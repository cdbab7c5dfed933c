// One board of every primitive, saved as an image to look at.
#include "port_fixture.h"

#include "viewengine/draw/port_fills.h"

#include <filesystem>

using namespace mizar::app;
using namespace mizar::view;

TEST_F(PortTest, BoardOfPrimitivesIsSaved) {
    PortFillBackground(0, 0, kWidth, kHeight);
    PortDrawRaisedFrame(10, 10, 60, 30);
    PortDrawButtonFace(80, 10, 60, 30);
    // Squares of 24 pixels every 30 leave gaps of 6; pattern 3 starts at x = 100.
    for (int i = 0; i < kIndexedPatterns; ++i)
        PortFillIndexedPattern(i, 10 + i * 30, 50, 24, 24);
    // The look is shared state: it holds for the next two calls and is then set back to 0.
    PanelLook() = uint32_t(PanelLookKind::Textured);
    PortFillBackground(150, 10, 80, 30);
    PortDrawButtonFace(240, 10, 70, 30);
    PanelLook() = 0;
    PortFillBackgroundPattern(PortImageRecord{kIndexedPatternNumbers[3]}, 230, 50, 0x0400);
    SetPenColorRef(0x020000C0);
    // Each point joins the next but one corner, so the outline crosses itself.
    const GdiPoint star[] = {{60, 90}, {84, 160}, {22, 116}, {98, 116}, {36, 160}};
    FillPolygon(5, star);
    DrawHalfEllipse(GdiRect{110, 90, 170, 130}, true);
    DrawHalfEllipse(GdiRect{110, 120, 170, 160}, false);
    SetForeColorRef(0x02008000);
    SetFontSize(12);
    DrawString(190, 100, "Mizar Obsidian");
    SetBackColorRef(0x02E0E0E0);
    GdiRect update;
    // The area takes in the text, which moves from (190, 100) to (200, 108).
    ScrollRectBy(GdiRect{180, 90, 310, 130}, 10, 8, &update);
    DrawStyledBox(10, 180, 60, 40, 0x4000 | 0x0300);
    DrawBevelBox(90, 180, 60, 40, true);
    const std::string dir = mizar::test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(dir);
    // The picture is not compared with anything; the assertion covers only the saving.
    ASSERT_TRUE(surface->SavePng(dir + "/gdi_board.png"));
}
