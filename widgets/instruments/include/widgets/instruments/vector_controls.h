#pragma once
// The vector controls of the polyphonic-synth panel. RouterControl: a pad with one handle whose x
// sets value 0 and y value 1 (top = maximum), in a rectangle or confined to a triangle with corner
// snap. RouterControl2: the strip of the vector envelope's points, equally spaced, with labels
// between them, a selected point, an upper and a lower marker and a bar between the markers; it
// asks its plug-in to insert (message 300) or remove (message 400) points through its LinkPort.
#include "graphics/attributes.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

#include <memory>
#include <string>
#include <vector>

namespace mizar::widgets {

// State 0 is the pad image, drawn and hit-tested.
class RouterControl : public Control, public Appearance {
public:
    // The rectangle form: the handle moves over the rectangle.
    RouterControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatRect& rect);
    // The triangle form: the handle stays inside the three corners.
    RouterControl(View* parent, const ViewPlacement& placement, int32_t tag, FloatPoint p0, FloatPoint p1,
                  FloatPoint p2);
    ~RouterControl() override = default;

    void ViewOnDrawContent(DrawPort* port) override { RouterControlDrawContent(port); }
    // `arg` points at a FloatPoint of two fractions; null does nothing.
    bool ViewOnTargetRequest(intptr_t arg) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart*, bool, bool) override { RouterControlOnTrackUpdate(); }

    // Values from fractions 0..1 of the ranges (fy 0 is the top, value 1's maximum).
    bool RouterControlSetFromPoint(FloatPoint fractions);
    // The handle point of a pointer position: onto the triangle's border when outside, onto a corner
    // within 4 pixels of it. The rectangle form answers the point itself.
    FloatPoint RouterControlConfine(FloatPoint p) const;
    FloatPoint RouterControlHandle() const;
    bool RouterControlHandleAtCorner(FloatPoint handle) const;
    void RouterControlOnTrackUpdate();
    void RouterControlDrawContent(DrawPort* port);
    bool RouterControlIsTriangle() const { return !(corner2.x == 0 && corner2.y == 0); }

    FloatPoint corner0, corner1, corner2;
    FloatRect bounds;
};

// One point of the strip: its column's left edge, the image's top, the label between this point
// and the one before it (empty for the first point) and the label's two lines.
struct StripPoint {
    float x = 0;
    float y = 29;
    FloatRect labelRect{0, 0, 0, 0};
    std::string text = "3333";
    std::string unit = "ms";
    bool selected = false;
};

// Values: 0 the selected point, 1 and 2 the points of the upper and lower markers (outside the
// list: no marker), 3 and 4 numbers dragged on a label (4 with Alt), 5 the bar's mode 0..3.
// States: 0 the point image (tile 0 plain, tile 2 selected), 1 and 2 the markers, 3 the bar.
class RouterControl2 : public Control, public graphics::TextAttr, public Appearance {
public:
    static constexpr int32_t kInsertMessage = 300;
    static constexpr int32_t kRemoveMessage = 400;

    RouterControl2(View* parent, const ViewPlacement& placement, int32_t tag);
    ~RouterControl2() override = default;

    void ViewOnDrawContent(DrawPort* port) override { RouterControl2DrawContent(port); }
    bool ViewHitTestHook(FloatPoint) override { return true; }
    bool ControlShowsValueText() override { return true; }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override {
        return RouterControl2HitTest(out, point);
    }
    void ControlOnTrackUpdate(ControlPart* part, bool, bool) override {
        if (part) RouterControl2OnTrackUpdate(part->part);
    }
    void ControlOnTrackEnd(ControlPart* part, bool inside) override {
        RouterControl2OnTrackEnd(part ? part->part : 0, inside);
    }

    // Takes the point and answers true when it was inserted (before `index`, or appended at the
    // count); null, a negative index or one beyond the count insert nothing and leave the point
    // with the caller.
    bool RouterControl2InsertPoint(StripPoint* point, int32_t index);
    bool RouterControl2AppendPoint(StripPoint* point) {
        return RouterControl2InsertPoint(point, PointCount());
    }
    // An index outside the list changes nothing.
    void RouterControl2RemovePoint(int32_t index);
    StripPoint* RouterControl2GetPoint(int32_t index) const;
    void RouterControl2Relayout();
    ControlPart& RouterControl2HitTest(ControlPart& out, FloatPoint p);
    void RouterControl2OnTrackUpdate(int32_t kind);
    void RouterControl2OnTrackEnd(int32_t kind, bool inside);
    void RouterControl2DrawContent(DrawPort* port);
    int32_t PointCount() const { return int32_t(points.size()); }

    std::vector<std::unique_ptr<StripPoint>> points;
    float segmentFraction = 0;
    int32_t pressValue3 = 0;
    int32_t pressValue4 = 0;

private:
    bool ValidPoint(int32_t index) const { return index >= 0 && index < PointCount(); }
    void Send(int32_t message, int32_t index, float amount);
};

} // namespace mizar::widgets
