#pragma once
// The base of every drawable engine object: attributes, local and device bounds (the local bounds
// mapped through the transform, cached behind a dirty bit), a transform with its inverse, and
// the draw protocol: BeginDraw, DrawContent, EndDraw.
#include "graphics/attributes.h"
#include "graphics/matrix.h"

#include <vector>

namespace mizar::graphics {

class ByteStream;
class DrawPort;
class PolygonRasterizer;

constexpr uint32_t kGraphicDirty = 0x1000000;
constexpr FloatRect kEmptyBounds{1.0e9f, 1.0e9f, -1.0e9f, -1.0e9f};

class GraphicObject : public AttributeSet {
public:
    GraphicObject();
    GraphicObject(const GraphicObject& other);
    GraphicObject& operator=(const GraphicObject&) = delete;
    ~GraphicObject() override = default;

    // Hooks for subclasses.
    virtual void DoSetPosition(FloatPoint origin) { (void)origin; }
    virtual void DrawContent(DrawPort* port) { (void)port; }
    virtual void ComputeLocalBounds() {}

    virtual void SetPosition(IntPoint p) { SetPosition(FloatPoint{float(p.x), float(p.y)}); }
    virtual void SetPosition(FloatPoint p);
    virtual void MoveBy(IntPoint d) { MoveBy(FloatPoint{float(d.x), float(d.y)}); }
    virtual void MoveBy(FloatPoint d);
    virtual void Draw(DrawPort* port);
    virtual bool BeginDraw(DrawPort* port);
    virtual void EndDraw(DrawPort* port);
    virtual bool IsDrawable() const { return true; }
    virtual void UpdateBounds();
    // Fills x0..x1 inclusive of row y with the paint into the current port.
    virtual void PaintSpan(int32_t x0, int32_t x1, int32_t y);
    // One pixel of paint weighed by a coverage 0..255.
    virtual void PaintPixel(int32_t x, int32_t y, int32_t coverage);
    // The four attribute records, then 'DRAW', version 1, flags, both bounds and both transforms.
    virtual void Write(ByteStream& stream);
    // Resets the attributes first; a wrong tag or version raises after the records were read.
    virtual void Read(ByteStream& stream);

    FloatRect& Bounds();
    FloatRect& DeviceBounds();
    FloatPoint Origin();
    void MoveTo(float x, float y) { SetPosition(FloatPoint{x, y}); }
    void MoveByXY(float dx, float dy);
    void ResetTransform(bool force);
    // transform := transform × matrix; the inverse follows.
    void Transform(const Matrix3& matrix, bool force);
    void ResetAttributes();
    void ApplyDefaultAttributes();
    void SetAttributesFrom(const AttributeSet& other);
    // The draw rectangle truncated to pixels.
    IntRect IntDrawRect() const;
    bool Dirty() const { return (flags & kGraphicDirty) != 0; }

    uint32_t flags = 0; // bit 24 dirty; the low bits belong to subclasses
    FloatRect localBounds = kEmptyBounds;
    FloatRect deviceBounds = kEmptyBounds;
    Matrix3 transform;
    Matrix3 inverse;
    PolygonRasterizer* rasterizer = nullptr; // not owned
    DrawPort* port = nullptr;                // set only while the content is drawn
    FloatRect drawRect = kEmptyBounds;
};

// Children are borrowed; destroying the group frees only its list.
class GraphicGroup : public GraphicObject {
public:
    GraphicGroup();
    void DoSetPosition(FloatPoint) override {}
    void DrawContent(DrawPort* port) override;
    void ComputeLocalBounds() override;

    std::vector<GraphicObject*> children;
};

} // namespace mizar::graphics
