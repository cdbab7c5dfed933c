/*
 * Holds drawing state in four independent attribute classes, joined by AttributeSet so that they
 * travel as one object. Gradients are held by RefPtr, so copying a record shares the Gradient
 * instead of cloning it. The fields are public, and a direct write bypasses any override of the
 * virtual setters.
 */
#pragma once
// The drawing attributes that engine objects and drawing ports carry: stroke (outlines), paint
// (area filling), text and name. Every setter only stores.
#include "graphics/gradient.h"
#include "graphics/pixel_transfer.h"
#include "graphics/refcount.h"
#include "graphics/values.h"

#include <string>

namespace mizar::graphics {

// 0x110 is bits 8 and 4, so a new stroke starts without joins and with both mitre bits clear.
constexpr uint32_t kStrokeStyleConstructed = 0x110;
constexpr uint32_t kTextAlignMiddleLeft = 5;

class StrokeAttr {
public:
    virtual ~StrokeAttr() = default;
    virtual void SetStrokeColor(Color c) { strokeColor = c; }
    virtual void SetStrokeStyle(uint32_t style) { strokeStyle = style; }
    virtual void SetStrokeTransferMode(uint32_t mode) { strokeTransfer.mode = mode; }
    // Replaces mode, alpha and channel mask together: SetStrokeAlpha(128) followed by this call
    // loses the 128, so the partial setters belong after it.
    virtual void SetStrokeTransfer(const PixelTransfer& t) { strokeTransfer = t; }
    virtual void SetStrokeAlpha(uint8_t alpha) { strokeTransfer.alpha = alpha; }
    virtual void SetStrokeChannelMask(uint8_t mask) { strokeTransfer.channels = mask; }
    virtual void SetStrokeWidth(float width) { strokeWidth = width; }
    virtual void SetStrokeGradient(RefPtr<Gradient> g) { strokeGradient = std::move(g); }
    virtual void SetStroke(const StrokeAttr& other);
    RefPtr<Gradient> StrokeGradient() const { return strokeGradient; }

    Color strokeColor = ColorRgb(255, 0, 0);
    uint32_t strokeStyle = kStrokeStyleConstructed; // bit 4: no joins; bits 6, 7: mitre points
    PixelTransfer strokeTransfer;
    RefPtr<Gradient> strokeGradient;
    float strokeWidth = 0.0f; // 0.0: nothing is stroked
};

class PaintAttr {
public:
    virtual ~PaintAttr() = default;
    // Also turns filling back on after DisablePaint. A gradient already present stays and still
    // decides each pixel's colour until SetPaintGradient receives null.
    virtual void SetPaintColor(Color c) {
        paintColor = c;
        paintEnabled = 1;
    }
    // Even a null g sets paintEnabled, so call DisablePaint after clearing a gradient if nothing
    // is to be filled.
    virtual void SetPaintGradient(RefPtr<Gradient> g) {
        paintGradient = std::move(g);
        paintEnabled = 1;
    }
    virtual void DisablePaint() { paintEnabled = 0; }
    virtual void SetPaintTransferMode(uint32_t mode) { paintTransfer.mode = mode; }
    virtual void SetPaintTransfer(const PixelTransfer& t) { paintTransfer = t; }
    virtual void SetPaintAlpha(uint8_t alpha) { paintTransfer.alpha = alpha; }
    virtual void SetPaintChannelMask(uint8_t mask) { paintTransfer.channels = mask; }
    virtual void SetPaint(const PaintAttr& other);
    RefPtr<Gradient> PaintGradient() const { return paintGradient; }

    Color paintColor = ColorRgb(255, 0, 0);
    uint32_t paintEnabled = 1;
    PixelTransfer paintTransfer;
    RefPtr<Gradient> paintGradient; // when present it gives each pixel's colour
};

class TextAttr {
public:
    virtual ~TextAttr() = default;
    virtual void SetTextColor(Color c) { textColor = c; }
    virtual void SetTextSecondColor(Color c) { textSecondColor = c; }
    // Copies the value held now; a later SetTextColor does not reach the second colour.
    virtual void SecondColorFromFirst() { textSecondColor = textColor; }
    virtual void SetTextAlignment(uint32_t a) { textAlignment = a; }
    virtual void SetTextFont(uint32_t font) { textFont = font; }
    virtual void SetTextSize(float size) { textSize = size; }
    virtual void SetText(const TextAttr& other);

    Color textColor = ColorRgb(255, 0, 0);
    Color textSecondColor = ColorRgb(255, 0, 0);
    uint32_t textFont = 0;
    uint32_t textAlignment = kTextAlignMiddleLeft; // 0..8, the nine placements in a rectangle
    float textSize = 0.0f;
};

class NameAttr {
public:
    virtual ~NameAttr() = default;
    virtual void SetName(const std::string& n) { name = n; }
    // std::string cannot be built from null, so null becomes an empty name.
    virtual void SetName(const char* n) { name = n ? n : ""; }
    virtual void SetName(const NameAttr& other) { name = other.name; }

    std::string name;
};

// Passing an AttributeSet to SetStroke, SetPaint or SetText hands over just that base, so one
// group can be copied alone.
class AttributeSet : public StrokeAttr, public PaintAttr, public TextAttr, public NameAttr {
public:
    virtual void SetAttributes(const AttributeSet& other);
};

// The engine-wide defaults; construction values until the engine starts.
StrokeAttr& DefaultStroke();
// The reference is mutable: writing through it changes the shared default, not a copy.
PaintAttr& DefaultPaint();
TextAttr& DefaultText();
// What the engine start puts into the defaults (the default font comes with the fonts).
void GfxInitDefaultAttributes();

} // namespace mizar::graphics
