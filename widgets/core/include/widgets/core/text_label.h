#pragma once
// A text graphic whose bounds follow its text in the engine font its text attributes name (the
// graphs label their values with it).
#include "graphics/graphic_object.h"
#include "widgets/core/value_text.h"

#include <cstdint>
#include <string>

namespace mizar::widgets {

class TextLabel : public TextValue, public graphics::GraphicObject {
public:
    TextLabel();

    // The bounds move with their size kept; the position is stored.
    void DoSetPosition(graphics::FloatPoint p) override;
    // The smallest rectangle holding the position and position + the text's size; unchanged
    // without a font or a measure.
    void ComputeLocalBounds() override;
    void DrawContent(graphics::DrawPort* port) override;
    void Changed() override { UpdateBounds(); }

    graphics::FloatPoint position;
};

} // namespace mizar::widgets
