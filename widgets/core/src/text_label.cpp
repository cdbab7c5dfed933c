#include "widgets/core/text_label.h"

#include "graphics/draw_port.h"
#include "graphics/font.h"

#include <algorithm>
#include <cstdio>

namespace mizar::widgets {

void TextValue::TextValueSetNumber(float value, uint32_t decimals) {
    char buffer[96];
    if (decimals == 0) {
        std::snprintf(buffer, sizeof buffer, "%f", double(value));
        text = buffer;
        Changed();
        return;
    }
    decimals = std::min(decimals, 9u);
    std::snprintf(buffer, sizeof buffer, "%.9f", double(value));
    std::string digits(buffer);
    const size_t point = digits.find('.');
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1, decimals);
    std::string whole = digits.substr(0, point);
    const bool negative = !whole.empty() && whole[0] == '-';
    if (negative) whole.erase(0, 1);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    text = (negative ? "-" : "") + grouped + "." + fraction;
    Changed();
}

void TextValue::TextValueAppend(const std::string& more) {
    text += more;
    Changed();
}

TextLabel::TextLabel() {
    SetText(graphics::DefaultText());
}

void TextLabel::DoSetPosition(graphics::FloatPoint p) {
    const float w = localBounds.right - localBounds.left, h = localBounds.bottom - localBounds.top;
    if (localBounds.left <= localBounds.right) localBounds = graphics::FloatRect{p.x, p.y, p.x + w, p.y + h};
    position = p;
}

void TextLabel::ComputeLocalBounds() {
    graphics::RefPtr<graphics::GFont> font;
    graphics::FontById(font, int32_t(textFont));
    if (!font) return;
    graphics::FloatPoint size;
    if (!font->MeasureText(text.c_str(), size, textSize)) return;
    localBounds = graphics::FloatRect{std::min(position.x, position.x + size.x), std::min(position.y, position.y + size.y),
                                      std::max(position.x, position.x + size.x), std::max(position.y, position.y + size.y)};
}

void TextLabel::DrawContent(graphics::DrawPort* port) {
    if (!port) return;
    port->SetText(*this);
    port->DrawTextInRect(localBounds, graphics::FloatPoint{0, 0}, text.c_str());
}

} // namespace mizar::widgets
