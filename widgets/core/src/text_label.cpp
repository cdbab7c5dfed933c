#include "widgets/core/text_label.h"

#include "graphics/draw_port.h"
#include "graphics/font.h"

#include <algorithm>
#include <cstdio>

namespace mizar::widgets {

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
