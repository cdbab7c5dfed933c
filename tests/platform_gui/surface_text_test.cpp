// Texts drawn on one plain colour come from the surface's kept pixels; they must match, pixel for
// pixel, what the painter draws for the same text where the colour under it is not plain (one
// pixel in the middle of the text differs, and every other pixel is compared). Fonts, styles,
// colours, origins part off the surface and clips are varied; each text is drawn twice so that
// both the first (kept) and the repeated (copied) drawing are checked.
#include "gui_fixture.h"
#include "platform/gui/draw_surface.h"

#include <algorithm>
#include <memory>
#include <string>

using namespace mizar::gui;

namespace {

constexpr int32_t kW = 140, kH = 48;

struct TextCase {
    SurfaceFont font;
    std::string text;
    uint32_t colour, under;
    int32_t x, y;
    bool clip;
};

} // namespace

TEST_F(GuiTest, SurfaceTextOnPlainColourMatchesThePainter) {
    const SurfaceFont plain{}, bold{"", 14, 0, true, false, false}, italic{"", 11, 0, false, true, false},
        underline{"", 13, 0, false, false, true}, large{"", 30, 0, false, false, false},
        narrow{"", 12, 4, false, false, false};
    const TextCase cases[] = {
        {plain, " Phrase", 0x000000, 0xFFFFFF, 10, 10, false},
        {plain, "*@Beat", 0xFFFFFF, 0x3366CC, 4, 20, false},
        {bold, " Folder", 0x202020, 0xC0C0C0, 30, 5, false},
        {italic, "Wavy fjq|", 0x0000FF, 0xEEDDCC, 2, 2, false},
        {underline, "under_line", 0x10A020, 0x000000, 12, 30, false},
        {large, "Ag\xE4\xFF", 0x7F7F7F, 0x80FF80, 60, 8, false},
        {narrow, "stretched text", 0x000000, 0xD8D8D8, 0, 15, false},
        {plain, "off the left", 0x000000, 0xFFFFFF, -20, 12, false},
        {plain, "off the right edge", 0x000000, 0xFFFFFF, kW - 40, kH - 9, false},
        {bold, "cut by the clip", 0xFFFFFF, 0x404080, 20, 16, true},
    };
    for (const TextCase& c : cases) {
        const int32_t width = DrawSurface(1, 1).TextWidth(c.text, c.font);
        const int32_t height =
            DrawSurface(1, 1).Metrics(c.font).ascent + DrawSurface(1, 1).Metrics(c.font).descent;
        // A pixel in the middle of the text: inside the box its glyphs touch.
        const int32_t mx = std::clamp(c.x + width / 2, 0, kW - 1),
                      my = std::clamp(c.y + height / 2, 0, kH - 1);
        const Rect clip{c.x + 7, c.y + 3, c.x + width - 9, c.y + height};
        DrawSurface reference(kW, kH, c.under);
        reference.Fill(Rect{mx, my, mx + 1, my + 1}, c.under ^ 0x010101);
        if (c.clip) reference.SetClip(&clip);
        reference.Text(c.x, c.y, c.text, c.font, c.colour, nullptr);
        for (int round = 0; round < 2; ++round) {
            DrawSurface kept(kW, kH, c.under);
            if (c.clip) kept.SetClip(&clip);
            kept.Text(c.x, c.y, c.text, c.font, c.colour, nullptr);
            int changed = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    if (x == mx && y == my) continue;
                    ASSERT_EQ(kept.Pixel(x, y), reference.Pixel(x, y))
                        << "'" << c.text << "' round " << round << " at " << x << ", " << y;
                    changed += kept.Pixel(x, y) != c.under;
                }
            EXPECT_GT(changed, 0) << c.text;
        }
    }
}

// A text with a background fills its extent first and then draws on that plain colour.
TEST_F(GuiTest, SurfaceTextWithBackgroundMatchesThePainter) {
    const SurfaceFont font{};
    const uint32_t back = 0x336699;
    DrawSurface filled(kW, kH, 0xFFFFFF), reference(kW, kH, 0xFFFFFF);
    const int32_t width = filled.TextWidth("Backed", font);
    const int32_t height = filled.Metrics(font).ascent + filled.Metrics(font).descent;
    filled.Text(10, 10, "Backed", font, 0xFFFFFF, &back);
    reference.Fill(Rect{10, 10, 10 + width, 10 + height}, back);
    reference.Fill(Rect{10 + width / 2, 10 + height / 2, 11 + width / 2, 11 + height / 2}, back ^ 0x010101);
    reference.Text(10, 10, "Backed", font, 0xFFFFFF, nullptr);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            if (x == 10 + width / 2 && y == 10 + height / 2) continue;
            ASSERT_EQ(filled.Pixel(x, y), reference.Pixel(x, y)) << x << ", " << y;
        }
}
