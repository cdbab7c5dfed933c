/*
 * Looks up a colour, a number and a name by index in one fixed table.
 */
#include "widgets/controls/colour_table.h"

namespace mizar::widgets {

namespace {

using graphics::ColorRgb;

// The position is the index. The graphs take 3 and 6 by number, so reordering entries would
// recolour them.
constexpr ColorTableEntry kTable[8] = {
    {ColorRgb(255, 0, 0), 0, "no_color"},     {ColorRgb(102, 204, 255), -170, "Blue"},
    {ColorRgb(153, 255, 204), 155, "Green"},  {ColorRgb(171, 127, 255), 260, "Violet"},
    {ColorRgb(28, 255, 232), -180, "Turkis"}, {ColorRgb(255, 169, 1), 39, "Orange"},
    {ColorRgb(255, 127, 246), -65, "Pink"},   {ColorRgb(32, 32, 32), 0, "Gray"},
};

// An index outside 1 to 7 gets entry 0.
const ColorTableEntry& Entry(int32_t index) {
    return index >= 1 && index <= 7 ? kTable[index] : kTable[0];
}

} // namespace

graphics::Color ColorTableGetColor(int32_t index) {
    return Entry(index).colour;
}

int32_t ColorTableGetValue(int32_t index) {
    return Entry(index).hue;
}

const char* ColorTableGetName(int32_t index) {
    return Entry(index).name;
}

} // namespace mizar::widgets
