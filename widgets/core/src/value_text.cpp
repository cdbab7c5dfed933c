#include "widgets/core/value_text.h"

#include "graphics/font.h"
#include "widgets/core/image_port.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace mizar::widgets {

void HitZoneList::HitZoneListAdd(uint32_t id, const graphics::FloatRect& rect, uint8_t flag) {
    zones.push_back(HitZone{id, rect, flag});
}

void HitZoneList::HitZoneListForEach(HitZoneVisitor& visitor) const {
    for (const HitZone& z : zones)
        visitor.HitZoneRect(z.rect);
}

bool HitZoneList::HitZoneListFind(graphics::FloatPoint p, uint32_t& id) const {
    for (const HitZone& z : zones)
        if (p.x >= z.rect.left && p.x < z.rect.right && p.y >= z.rect.top && p.y < z.rect.bottom) {
            id = z.id;
            return true;
        }
    id = 0;
    return false;
}

uint64_t FileTimeToMs(uint32_t low, uint32_t high) {
    return ((uint64_t(high) << 32) | low) / 10000u;
}

void TextValue::TextValueSetNumber(float value, uint32_t decimals) {
    char buffer[96];
    if (decimals == 0) {
        std::snprintf(buffer, sizeof buffer, "%f", double(value));
        text = buffer;
    } else {
        if (decimals > 9) decimals = 9;
        std::snprintf(buffer, sizeof buffer, "%.9f", double(value));
        const std::string printed = buffer;
        const size_t point = printed.find('.');
        const bool negative = !printed.empty() && printed[0] == '-';
        const std::string digits = printed.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
        std::string grouped;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
            grouped += digits[i];
        }
        text = (negative ? "-" : "") + grouped + printed.substr(point, decimals + 1);
    }
    Changed();
}

void TextValue::TextValueAppend(const std::string& more) {
    if (more.size() > text.max_size() - text.size()) throw std::length_error("text too long");
    text += more;
    Changed();
}

} // namespace mizar::widgets
