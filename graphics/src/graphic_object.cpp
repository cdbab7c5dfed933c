#include "graphics/graphic_object.h"

#include "graphics/draw_port.h"

namespace mizar::graphics {

GraphicObject::GraphicObject() {
    ResetAttributes();
}

GraphicObject::GraphicObject(const GraphicObject& o)
    : AttributeSet(o), flags(o.flags), transform(o.transform), inverse(o.inverse) {}

void GraphicObject::SetPosition(FloatPoint p) {
    DoSetPosition(p);
    UpdateBounds();
}

void GraphicObject::MoveBy(FloatPoint d) {
    const FloatPoint o = Origin();
    DoSetPosition(FloatPoint{o.x + d.x, o.y + d.y});
    UpdateBounds();
}

void GraphicObject::MoveByXY(float dx, float dy) {
    MoveBy(FloatPoint{dx, dy});
    UpdateBounds();
}

void GraphicObject::Draw(DrawPort* p) {
    if (!BeginDraw(p)) return;
    port = p;
    DrawContent(p);
    port = nullptr;
    EndDraw(p);
}

IntRect GraphicObject::IntDrawRect() const {
    return IntRect{FastTruncate(drawRect.left), FastTruncate(drawRect.top), FastTruncate(drawRect.right),
                   FastTruncate(drawRect.bottom)};
}

bool GraphicObject::BeginDraw(DrawPort* p) {
    if (!p) return false;
    if (Dirty()) UpdateBounds();
    drawRect = FloatRect{deviceBounds.left - 1.0f, deviceBounds.top - 1.0f, deviceBounds.right + 2.0f,
                         deviceBounds.bottom + 2.0f};
    const IntRect rect = IntDrawRect();
    bool result = true;
    if (paintEnabled) result = PixelTransferPrepareRect(paintTransfer, rect);
    if (strokeWidth != 0.0f) result = PixelTransferPrepareRect(strokeTransfer, rect);
    if (paintGradient && result) result = paintGradient->Prepare(rect);
    if (strokeGradient && result) result = strokeGradient->Prepare(rect);
    p->SetPaint(*this);
    p->SetStroke(*this);
    p->SetText(*this);
    return result;
}

void GraphicObject::EndDraw(DrawPort*) {
    // The transfers' finish step does nothing; the gradients may hold something per draw.
    const IntRect rect = IntDrawRect();
    if (paintGradient) paintGradient->Finish(rect);
    if (strokeGradient) strokeGradient->Finish(rect);
}

void GraphicObject::UpdateBounds() {
    ComputeLocalBounds();
    const FloatRect& l = localBounds;
    const FloatPoint corners[4] = {
        {l.left, l.top}, {l.right, l.top}, {l.right, l.bottom}, {l.left, l.bottom}};
    FloatPoint q;
    MatrixTransformPoint(q, transform, corners[0]);
    FloatRect d{q.x, q.y, q.x, q.y};
    for (int i = 1; i < 4; ++i) {
        MatrixTransformPoint(q, transform, corners[i]);
        if (q.x < d.left) d.left = q.x;
        if (q.x > d.right) d.right = q.x;
        if (q.y < d.top) d.top = q.y;
        if (q.y > d.bottom) d.bottom = q.y;
    }
    deviceBounds = d;
    flags &= ~kGraphicDirty;
}

void GraphicObject::PaintSpan(int32_t x0, int32_t x1, int32_t y) {
    if (!port) return;
    if (!paintGradient) {
        const Color c = paintColor;
        port->PlotPaintSpan(x0, x1, y, &c);
        return;
    }
    for (int64_t x = x0; x <= x1; ++x) {
        const Color c = paintGradient ? paintGradient->ColorAt(int32_t(x), y) : paintColor;
        port->PlotPaintPixel(int32_t(x), y, &c);
    }
}

void GraphicObject::PaintPixel(int32_t x, int32_t y, int32_t coverage) {
    if (!port) return;
    const uint32_t cover = uint32_t(coverage) & 0xFF;
    Color c;
    if (paintGradient) {
        c = paintGradient->ColorAt(x, y);
        c.alpha = uint8_t(cover);
    } else {
        c = paintColor;
        c.alpha = uint8_t(((c.alpha + 1u) * cover) >> 8);
    }
    port->PlotPaintPixel(x, y, &c);
}

FloatRect& GraphicObject::Bounds() {
    if (Dirty()) UpdateBounds();
    return localBounds;
}

FloatRect& GraphicObject::DeviceBounds() {
    if (Dirty()) UpdateBounds();
    return deviceBounds;
}

FloatPoint GraphicObject::Origin() {
    const FloatRect& b = Bounds();
    return FloatPoint{b.left, b.top};
}

void GraphicObject::ResetTransform(bool force) {
    transform = Matrix3{};
    inverse = Matrix3{};
    if (Dirty() || force) UpdateBounds();
}

void GraphicObject::Transform(const Matrix3& matrix, bool force) {
    MatrixMultiply(transform, transform, matrix);
    inverse = MatrixInverse(transform);
    if (Dirty() || force) UpdateBounds();
}

void GraphicObject::ResetAttributes() {
    StrokeAttr::SetStroke(DefaultStroke());
    PaintAttr::SetPaint(DefaultPaint());
    TextAttr::SetText(DefaultText());
    flags = kGraphicDirty;
    rasterizer = nullptr;
    port = nullptr;
}

void GraphicObject::ApplyDefaultAttributes() {
    SetStroke(DefaultStroke());
    SetPaint(DefaultPaint());
    SetText(DefaultText());
    flags |= kGraphicDirty;
}

void GraphicObject::SetAttributesFrom(const AttributeSet& o) {
    SetStroke(o);
    SetPaint(o);
    SetText(o);
    flags |= kGraphicDirty;
}

GraphicGroup::GraphicGroup() {
    localBounds = FloatRect{0, 0, 0, 0};
}

void GraphicGroup::DrawContent(DrawPort* p) {
    for (GraphicObject* child : children)
        if (child) child->Draw(p);
}

void GraphicGroup::ComputeLocalBounds() {
    for (GraphicObject* child : children)
        if (child) child->UpdateBounds();
}

} // namespace mizar::graphics
