#pragma once
// The seven named colours a panel can be tinted with, indexes 1 to 7 (0 means no colour).
#include "graphics/values.h"

#include <cstdint>

namespace mizar::widgets {

struct ColorTableEntry {
    graphics::Color colour;
    int32_t hue; // degrees as stored; some negative (-170 stands for 190)
    const char* name;
};

// Outside 1..7: opaque red, hue 0, "no_color".
graphics::Color ColorTableGetColor(int32_t index);
int32_t ColorTableGetValue(int32_t index);
const char* ColorTableGetName(int32_t index);

} // namespace mizar::widgets
