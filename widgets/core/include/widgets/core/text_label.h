#pragma once
// An observable text that can be set from a number, and a text graphic whose bounds follow its
// text in the engine font its text attributes name (the graphs label their values with it).
#include "graphics/graphic_object.h"

#include <cstdint>
#include <string>

namespace mizar::widgets {

class TextValue {
public:
    virtual ~TextValue() = default;
    virtual void Changed() {}

    // Decimals 0: "%f". 1..9: that many decimals, cut (not rounded) from nine, with "," between
    // groups of three digits before the point. Then Changed, also when the text stays.
    void TextValueSetNumber(float value, uint32_t decimals);
    void TextValueAppend(const std::string& more);

    std::string text;
};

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
