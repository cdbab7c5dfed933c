/*
 * Turns a flat list of entries into a grid of lines and columns with pixel positions.
 * LayoutColumnStructure makes its passes over the same vector: numbering, measuring, then placing
 * each entry by the widest entry of its column and the tallest of its line. Numbering must come
 * first, because its limits keep the later array indices in range.
 */
#include "viewengine/column_layout.h"

#include <algorithm>

#include "app/platform/alert.h"

namespace mizar::view {

bool NumberColumnLines(std::vector<ColumnEntry>& entries) {
    int line = 0, column = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The flag on the first entry is ignored, so flags 1, 0, 1 give line/column 0/0, 0/1 and
        // 1/0.
        if (entries[i].starts_line && i > 0) {
            ++line;
            column = 0;
        }
        // The line and column bytes could not hold more; the layout stops rather than wrap.
        if (column >= kMaxLayoutColumns) {
            app::ShowAlert(1, "[1][Illegal column structure][CANCEL]");
            return false;
        }
        if (line > 255 || size_t(line) >= entries.size()) {
            app::ShowAlert(1, "[1][Illegal line structure][CANCEL]");
            return false;
        }
        entries[i].line = uint8_t(line);
        entries[i].column = uint8_t(column++);
    }
    return true;
}

void MeasureColumnLines(std::vector<ColumnEntry>& entries, const StyleMeasure& measure) {
    for (ColumnEntry& e : entries) {
        const StyleMetrics m = measure ? measure(e.style) : StyleMetrics{6, 12};
        e.width = int16_t(e.chars * m.char_width + e.extra_width);
        e.height = int16_t(m.line_height + e.extra_height);
    }
}

bool LayoutColumnStructure(std::vector<ColumnEntry>& entries, int16_t left, int16_t top,
                           const StyleMeasure& measure) {
    if (!NumberColumnLines(entries)) return false;
    MeasureColumnLines(entries, measure);
    int32_t column_width[kMaxLayoutColumns] = {};
    // Line numbers never fall along the list, so the last entry holds the highest one.
    std::vector<int32_t> line_height(entries.empty() ? 0 : entries.back().line + 1u, 0);
    for (const ColumnEntry& e : entries) {
        column_width[e.column] = std::max<int32_t>(column_width[e.column], e.width);
        line_height[e.line] = std::max<int32_t>(line_height[e.line], e.height);
    }
    int32_t column_x[kMaxLayoutColumns] = {};
    for (int c = 0, x = left; c < kMaxLayoutColumns; x += column_width[c++]) column_x[c] = x;
    std::vector<int32_t> line_y(line_height.size(), 0);
    for (size_t l = 0, y = size_t(top); l < line_height.size(); y += size_t(line_height[l++])) line_y[l] = int32_t(y);
    for (ColumnEntry& e : entries) {
        e.x = int16_t(column_x[e.column]);
        e.y = int16_t(line_y[e.line]);
    }
    return true;
}

} // namespace mizar::view
