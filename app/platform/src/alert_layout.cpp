/*
 * Places an alert's icon, text lines and buttons and works out the size of the box around them.
 * LayoutAlert derives a line width from the monitor and runs layout_pass, which wraps the text,
 * stacks the lines and puts the button row below. While the box stays wide and flat it repeats the
 * whole pass with a narrower width. Each pass starts from an empty layout, so nothing carries over
 * but that width.
 */
#include <algorithm>

#include "app/platform/alert.h"

namespace mizar::app {
namespace {

constexpr int kMaxLines = 20;
constexpr int kMinBoxWidth = 100;
constexpr int kMinButtonWidth = 58;
constexpr int kMinButtonTop = 60;
constexpr int kSplitGap = 50;
constexpr int kIconSpace = 32;

// row_width is the right end of the button row, left margin included, measured before split
// buttons are shifted. LayoutAlert compares it with the box width to see whether text or buttons
// set that width.
struct Pass {
    AlertLayout layout;
    int row_width = 0;
};

// One layout pass at a given maximum line width.
Pass layout_pass(const ParsedAlert& a, const AlertMetrics& m, int max_width) {
    Pass p;
    AlertLayout& L = p.layout;
    L.max_line_width = max_width;
    const int avg = m.average_char_width;
    const int margin = avg * 7 / 4;
    const int button_height = m.line_height * 14 / 8;
    const int gap = m.line_height * 7 / 8;
    const bool icon = a.icon != AlertIcon::None;
    const int text_x = margin + (icon ? avg + kIconSpace : 0);
    L.icon_x = margin;
    L.icon_y = margin;
    int y = margin;
    int box_width = kMinBoxWidth;
    auto add_line = [&](const std::string& text, int indent) {
        // Lines past the limit are dropped before y and box_width move, so they add no empty
        // space.
        if (int(L.lines.size()) >= kMaxLines) return;
        AlertLayout::Line line;
        line.text = text;
        line.x = indent + text_x;
        line.y = y;
        line.width = margin + m.text_width(text);
        y += m.line_height;
        box_width = std::max(box_width, line.x + line.width);
        L.lines.push_back(std::move(line));
    };
    for (const std::string& para : a.lines) {
        // A paragraph whose second character is a blank ("- item") hangs its wrapped lines.
        const int hang = para.size() >= 2 && para[1] == ' ' ? m.text_width(para.substr(0, 2)) : 0;
        size_t start = 0;
        int indent = 0;
        while (true) {
            size_t last_fit = std::string::npos; // the last blank at which the line still fits
            size_t pos = start;
            size_t cut = std::string::npos;
            while (true) {
                const size_t blank = para.find(' ', pos);
                const size_t end = blank == std::string::npos ? para.size() : blank;
                const bool fits = indent + m.text_width(para.substr(start, end - start)) <= max_width;
                // A cut needs an earlier blank, so a first word wider than max_width is not split:
                // it runs over and the next word starts a new line.
                if (!fits && last_fit != std::string::npos) {
                    cut = last_fit;
                    break;
                }
                if (blank == std::string::npos) break;
                last_fit = blank;
                pos = blank + 1;
            }
            if (cut == std::string::npos) {
                add_line(para.substr(start), indent);
                break;
            }
            add_line(para.substr(start, cut - start), indent);
            // The blank at the cut is swallowed, so a wrapped line doesn't start with it.
            start = cut + 1;
            indent = hang;
        }
    }
    const int top = std::max(y + gap, kMinButtonTop);
    int x = margin;
    for (size_t i = 0; i < a.buttons.size(); ++i) {
        if (int(i) == a.right_aligned_from) x += kSplitGap;
        AlertLayout::Button b;
        b.label = "&" + a.buttons[i];
        b.number = int(i) + 1;
        b.width = std::max(m.text_width(b.label) + avg, kMinButtonWidth);
        b.height = button_height;
        b.x = x;
        b.y = top;
        b.is_default = b.number == a.default_button;
        x += b.width + avg;
        L.buttons.push_back(std::move(b));
    }
    // The loop has already stepped one avg past the last button, which is taken back here.
    p.row_width = L.buttons.empty() ? margin : x - avg;
    L.width = std::max(box_width, p.row_width + margin);
    // Buttons after the split end one margin before the right edge.
    if (a.right_aligned_from > 0 && !L.buttons.empty()) {
        // L.width is at least row_width plus margin, so the shift is never negative.
        const int shift = L.width - margin - (L.buttons.back().x + L.buttons.back().width);
        for (size_t i = size_t(a.right_aligned_from); i < L.buttons.size(); ++i) L.buttons[i].x += shift;
    }
    L.height = top + button_height + margin;
    return p;
}

} // namespace

AlertLayout LayoutAlert(const ParsedAlert& alert, const AlertMetrics& metrics) {
    // A monitor 1920 wide gives 880; one 1024 wide would give 432 and is raised to 450.
    int max_width = std::max(metrics.monitor_width / 2 - 80, 450);
    Pass p = layout_pass(alert, metrics, max_width);
    // A wide, flat box of a long line reads better narrower.
    while (p.layout.width > p.row_width + metrics.average_char_width * 7 / 4 &&
           p.layout.width >= 3 * p.layout.height && p.layout.lines.size() <= 10) {
        max_width = max_width * 2 / 3;
        // Text that can't wrap keeps its width, so this bound ends the loop; the last pass is
        // kept.
        if (max_width <= 10) break;
        p = layout_pass(alert, metrics, max_width);
    }
    return p.layout;
}

} // namespace mizar::app
