#include "score/score_print.h"

#include "app/platform/gdi.h"

#include <algorithm>
#include <string>

namespace mizar::score {

namespace {

constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// A filled bar: a run of lines as wide as the stroke.
void bar(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t stroke) {
    for (int32_t i = 0; i < stroke; ++i) {
        if (y0 == y1)
            app::DrawLine(x0, y0 + i, x1, y1 + i);
        else
            app::DrawLine(x0 + i, y0, x1 + i, y1);
    }
}

// One digit in the box (x, y, w, h).
void draw_digit(int digit, int32_t x, int32_t y, int32_t w, int32_t h) {
    const uint8_t s = SegmentsOfDigit(digit);
    const int32_t t = std::max(2, w / 8), mid = y + h / 2 - t / 2;
    if (s & 0x01) bar(x, y, x + w, y, t);
    if (s & 0x02) bar(x + w - t, y, x + w - t, y + h / 2, t);
    if (s & 0x04) bar(x + w - t, y + h / 2, x + w - t, y + h, t);
    if (s & 0x08) bar(x, y + h - t, x + w, y + h - t, t);
    if (s & 0x10) bar(x, y + h / 2, x, y + h, t);
    if (s & 0x20) bar(x, y, x, y + h / 2, t);
    if (s & 0x40) bar(x, mid, x + w, mid, t);
}

ScorePagePrinter& page_printer() {
    static ScorePagePrinter p = nullptr;
    return p;
}

struct Layout {
    int32_t width = 0, height = 0, pages = 0;
};
Layout& layout() {
    static Layout l;
    return l;
}

} // namespace

uint8_t SegmentsOfDigit(int digit) {
    return digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
}

void SetScorePagePrinter(ScorePagePrinter printer) {
    page_printer() = printer;
}

int32_t PrintScore(int32_t page, int32_t width, int32_t height) {
    if (ScorePagePrinter p = page_printer()) return p(page, width, height);
    Layout& l = layout();
    if (page < 0) {
        l = Layout{width, height, kStandInPages};
        return l.pages;
    }
    if (page >= l.pages) return 0;
    const std::string label = "Page " + std::to_string(page + 1);
    app::SetForeColorRef(0x02000000);
    app::DrawString(l.width / 20, l.height / 40, label);
    // The number's digits stand in the middle fifth of the page's height.
    const std::string digits = std::to_string(page + 1);
    const int32_t h = l.height / 5, w = h / 2, gap = w / 3;
    const int32_t total = int32_t(digits.size()) * (w + gap) - gap;
    int32_t x = (l.width - total) / 2;
    for (char c : digits) {
        draw_digit(c - '0', x, (l.height - h) / 2, w, h);
        x += w + gap;
    }
    return 1;
}

namespace {
ScoreAreaDrawer& area_drawer() {
    static ScoreAreaDrawer d = nullptr;
    return d;
}
} // namespace

void SetScoreAreaDrawer(ScoreAreaDrawer drawer) {
    area_drawer() = drawer;
}

bool ScoreDrawArea(app::WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (ScoreAreaDrawer d = area_drawer()) return d(window, x, y, width, height);
    // The stand-in score view: a staff of five lines every 8 pixels over the whole view and a
    // bar line every 64; the area shows its part of it.
    app::SetForeColorRef(0x02000000);
    for (int32_t line = 0; line < 5; ++line) {
        const int32_t sy = 8 + line * 8;
        if (sy >= y && sy < y + height) app::DrawLine(x, sy, x + width, sy);
    }
    for (int32_t bx = ((x + 63) / 64) * 64; bx < x + width; bx += 64)
        app::DrawLine(bx, std::max(8, y), bx, std::min(41, y + height));
    return true;
}

namespace {
void (*g_deferred_update)() = nullptr;
}

void SetScoreDeferredUpdate(void (*run)()) {
    g_deferred_update = run;
}

void FlushScoreDeferredUpdate() {
    if (g_deferred_update) g_deferred_update();
}

} // namespace mizar::score
