#pragma once
// The column layout of list panels: entries run along lines, an entry marked as a line start
// begins the next one; every column is as wide as its widest entry over all lines and every line
// as high as its highest entry. GUI thread only.
#include <cstdint>
#include <functional>
#include <vector>

namespace mizar::view {

constexpr int kMaxLayoutColumns = 100;

struct ColumnEntry {
    bool starts_line = false; // the entry begins the next line
    uint16_t style = 0;       // font and size of its text
    int16_t chars = 0;        // characters of its text
    int16_t extra_width = 0;
    int16_t extra_height = 0;
    // Computed.
    uint8_t line = 0;
    uint8_t column = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t x = 0;
    int16_t y = 0;
};

// The character width and line height of a text style.
struct StyleMetrics {
    int16_t char_width = 0;
    int16_t line_height = 0;
};
using StyleMeasure = std::function<StyleMetrics(uint16_t style)>;

// Numbers lines and columns; false after the alert when a line holds more than 100 columns.
bool NumberColumnLines(std::vector<ColumnEntry>& entries);
void MeasureColumnLines(std::vector<ColumnEntry>& entries, const StyleMeasure& measure);
// Both, then the positions from (left, top); false after an alert, the positions left unset.
bool LayoutColumnStructure(std::vector<ColumnEntry>& entries, int16_t left, int16_t top,
                           const StyleMeasure& measure);

} // namespace mizar::view
