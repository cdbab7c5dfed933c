/*
 * Copies groups of drawing attributes between objects and keeps the shared defaults for stroke,
 * paint and text. The defaults live in the state returned by GfxState, and the accessors hand out
 * references, so a change made through one is seen by later callers using that state.
 */
#include "graphics/attributes.h"

#include "state.h"

namespace mizar::graphics {

void StrokeAttr::SetStroke(const StrokeAttr& o) {
    strokeColor = o.strokeColor;
    strokeStyle = o.strokeStyle;
    strokeTransfer = o.strokeTransfer;
    strokeGradient = o.strokeGradient;
    strokeWidth = o.strokeWidth;
}

void PaintAttr::SetPaint(const PaintAttr& o) {
    paintColor = o.paintColor;
    paintEnabled = o.paintEnabled;
    paintTransfer = o.paintTransfer;
    paintGradient = o.paintGradient;
}

void TextAttr::SetText(const TextAttr& o) {
    textColor = o.textColor;
    textSecondColor = o.textSecondColor;
    textFont = o.textFont;
    textAlignment = o.textAlignment;
    textSize = o.textSize;
}

// Copies all four groups by passing the whole set as each base in turn.
void AttributeSet::SetAttributes(const AttributeSet& o) {
    SetStroke(o);
    SetPaint(o);
    SetText(o);
    SetName(static_cast<const NameAttr&>(o));
}

StrokeAttr& DefaultStroke() {
    return GfxState().defaultStroke;
}
PaintAttr& DefaultPaint() {
    return GfxState().defaultPaint;
}
TextAttr& DefaultText() {
    return GfxState().defaultText;
}

// Fields not named here take their constructor values, and the group setters then overwrite the
// defaults whole, gradients included.
void GfxInitDefaultAttributes() {
    StrokeAttr stroke;
    stroke.strokeStyle = 0;
    stroke.strokeWidth = 1.0f;
    PaintAttr paint;
    paint.paintEnabled = 0;
    TextAttr text;
    text.textColor = ColorBlack;
    text.textSecondColor = ColorWhite;
    text.textSize = 11.0f;
    DefaultStroke().SetStroke(stroke);
    DefaultPaint().SetPaint(paint);
    DefaultText().SetText(text);
}

} // namespace mizar::graphics
