#pragma once
// Small utilities of the panels: the named sub-areas of a control (which zone the mouse is on),
// the millisecond time stamp views take when they are made, an observable text that can be set
// from a number with thousands separators, and a text graphic whose bounds follow its text.
#include "graphics/attributes.h"
#include "graphics/draw_port.h"
#include "graphics/values.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::widgets {

struct HitZone {
    uint32_t id = 0;
    graphics::FloatRect rect;
    uint8_t flag = 0;
};

// Whatever wants to hear the zones' rectangles, one by one.
class HitZoneVisitor {
public:
    virtual ~HitZoneVisitor() = default;
    virtual void HitZoneRect(const graphics::FloatRect& rect) = 0;
};

class HitZoneList {
public:
    virtual ~HitZoneList() = default;
    virtual void HitZoneListAdd(uint32_t id, const graphics::FloatRect& rect, uint8_t flag);
    virtual void HitZoneListForEach(HitZoneVisitor& visitor) const;
    // The first zone in the order added that holds the point (right and bottom edges outside):
    // its id and true; else id 0 and false.
    bool HitZoneListFind(graphics::FloatPoint point, uint32_t& id) const;

    std::vector<HitZone> zones;
};

// Milliseconds.
using TimeStamp = int64_t;
inline void TimeStampInit(TimeStamp& stamp) { stamp = 0; }
// A file time (100-nanosecond units since 1601) as milliseconds.
uint64_t FileTimeToMs(uint32_t low, uint32_t high);

class TextValue {
public:
    virtual ~TextValue() = default;
    // Told after every change of the text (also when it stays the same).
    virtual void Changed() {}

    // 0 decimals: "%f". 1 to 9: printed with nine decimals, cut (not rounded) to that many, the
    // integer digits grouped in threes with ",". The value is a float first: 1234567.891 with 2
    // decimals shows 1,234,567.87.
    void TextValueSetNumber(float value, uint32_t decimals);
    // Raises the standard length error for a text that would grow past the largest length.
    void TextValueAppend(const std::string& more);
    const std::string& Text() const { return text; }

    std::string text;
};

} // namespace mizar::widgets
