#pragma once
// A container view that shows one of two layouts of its children and turns between them by a
// quarter turn: its wheel image (state 0) and its children's places rotate by an animated angle,
// 0 degrees in layout 0 and 90 in layout 1. Linked views 1 and 3 belong to layout 0, 2 and 4 to
// layout 1; while the turn runs they are hidden and the view draws a rotated picture of itself.
#include "graphics/matrix.h"
#include "widgets/controls/panel_animation.h"
#include "widgets/core/appearance.h"
#include "widgets/core/view.h"

#include <vector>

namespace mizar::widgets {

struct ChildFrame {
    View* view = nullptr;
    FloatRect frame;
};

class QuarterTurnView : public View, public Appearance, public PanelAnimation {
public:
    static constexpr int32_t kTurnMs = 1500;

    QuarterTurnView(View* parent, const ViewPlacement& placement);
    ~QuarterTurnView() override = default;

    void ViewDrawContent(DrawPort* port) override { QuarterTurnViewDrawContent(port); }
    void ViewOnDrawContent(DrawPort* port) override { QuarterTurnViewOnDrawContent(port); }
    void ViewOnVisibilityChanged(bool visible) override { QuarterTurnViewOnVisibilityChanged(visible); }
    void ViewOnPanelOpened() override { QuarterTurnViewOnPanelOpened(); }
    void PanelAnimationApply() override { QuarterTurnStep(); }
    bool PanelAnimationCanStart() override { return QuarterTurnCanStart(); }
    void PanelAnimationOnFinished() override { QuarterTurnOnFinished(); }

    // Linked views are not owned; null ones are skipped.
    void QuarterTurnViewSetLinkedViews(View* v1, View* v2, View* v3, View* v4);
    // The same mode again starts nothing; a turn in progress only records the new mode.
    void QuarterTurnViewSetMode(int32_t m);

    // The eased angle of a turn towards a target layout at progress t.
    static float QuarterTurnAngle(float t, int32_t target);
    // The rotation by `angle` about the centre of the turned picture.
    graphics::Matrix3 QuarterTurnMatrix() const;

    void QuarterTurnViewDrawContent(DrawPort* port);
    void QuarterTurnViewOnDrawContent(DrawPort* port);
    void QuarterTurnViewOnVisibilityChanged(bool visible);
    void QuarterTurnViewOnPanelOpened();
    bool QuarterTurnCanStart();
    void QuarterTurnStep();
    void QuarterTurnOnFinished();

    graphics::RefPtr<graphics::GImage> backgroundCapture;
    graphics::RefPtr<graphics::GImage> turnImage;
    graphics::RefPtr<graphics::GImage> thumbImage;
    FloatPoint thumbPoint;
    float angle = 0;
    int32_t mode = 0;
    std::vector<ChildFrame> childFrames;
    View* linkedViews[4] = {nullptr, nullptr, nullptr, nullptr};
    float turnRotation = 0; // radians the turned picture is composed with

private:
    void ShowLayout(bool layout1);
    bool IsLinked(const View* v) const;
    FloatPoint TurnCentre() const;
};

// The poly-synth's filter-structure display: the quarter-turn view whose two layouts are the two
// filter structures. Its parts are the two blend arcs (linked views 1 and 2) and the two bypass
// buttons (linked views 3 and 4).
class PolySynthFilterWheel : public QuarterTurnView {
public:
    using QuarterTurnView::QuarterTurnView;
    void FilterWheelSetParts(View* arc1, View* arc2, View* button1, View* button2) {
        QuarterTurnViewSetLinkedViews(arc1, arc2, button1, button2);
    }
    void FilterWheelSetMode(int32_t m) { QuarterTurnViewSetMode(m); }
};

} // namespace mizar::widgets
