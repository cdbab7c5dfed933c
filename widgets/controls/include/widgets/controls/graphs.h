#pragma once
// Display-only graphs that effect panels put behind their controls. Each composes its whole
// picture in an offscreen canvas and draws it in one operation, so a panel never shows a
// half-drawn graph. CurveGraph shows up to two series of integer samples as bars with a line
// through them over a gradient shared by every graph of the same foreground; CurveGraph2 adds a
// highlighted band per series; GraphControl shows a two-layer lighting style on black.
// GraphControl2 and GraphControl3 are controls without input (bound to parameters like any other);
// GraphControl4 draws the spectral gate's band, levels and threshold.
#include "graphics/attributes.h"
#include "graphics/graphic_object.h"
#include "graphics/lighting.h"
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"
#include "widgets/core/view.h"

#include <memory>

namespace mizar::widgets {

class CurveGraph : public View, public Appearance {
public:
    CurveGraph(View* parent, const ViewPlacement& placement);
    ~CurveGraph() override = default;

    bool ViewIsOpaque() override { return true; }
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnPanelOpened() override;

    // Layers 0 and 1 only. The same count copies over the array it has; no redraw.
    void GraphSetLayerData(const int32_t* samples, int32_t count, int32_t layer);
    // area := rect ∩ content; (0, 0, 0, 0) when that is empty (the series are clipped away).
    void GraphSetVisibleArea(const FloatRect& rect);
    const int32_t* GraphLayerArray(int32_t layer) const { return layerData[layer & 1].get(); }

    std::unique_ptr<int32_t[]> layerData[2];
    int32_t layerCount[2] = {0, 0};
    FloatRect area;
    FloatPoint layerOrigin[2]; // where sample 0 sits and its bars start (written by the panel)
    graphics::Color lineColour[2];

protected:
    // One layer into the canvas port (origin, pen and transfer are the layer's to set).
    virtual void DrawLayer(DrawPort& canvasPort, int32_t layer);
    void DrawBarsAndLine(DrawPort& canvasPort, int32_t layer, int32_t low, int32_t high, uint8_t inside);
};

class CurveGraph2 : public CurveGraph {
public:
    static constexpr graphics::Color kBandColour0 = graphics::ColorRgb(255, 169, 1);
    static constexpr graphics::Color kBandColour1 = graphics::ColorRgb(102, 204, 255);

    CurveGraph2(View* parent, const ViewPlacement& placement);

    // Fractions of the area's width; the area's left edge is not added.
    void CurveGraphSetBandCentre(float fraction, int32_t layer);
    void CurveGraphSetBandWidth(float fraction, int32_t layer);

    float bandWidth[2];
    float bandCentre[2];

protected:
    void DrawLayer(DrawPort& canvasPort, int32_t layer) override;
};

class GraphControl : public View, public Appearance {
public:
    GraphControl(View* parent, const ViewPlacement& placement, float size);

    void ViewOnDrawContent(DrawPort* port) override;

    graphics::LightingStyle lighting; // driven by the owning panel
    graphics::Color background = graphics::ColorBlack;
};

// Values 0..3 as ratios: gradient areas over a grey hatching.
class GraphControl2 : public Control, public Appearance {
public:
    GraphControl2(View* parent, const ViewPlacement& placement, int32_t tag);

    bool ViewIsOpaque() override { return true; }
    void ViewOnDrawContent(DrawPort* port) override;
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint) override {
        out = ControlPart{0, -1};
        return out;
    }
    void GraphControl2SetPlotRect(const FloatRect& rect);

    FloatRect plotRect;
    graphics::RefPtr<graphics::GImage> canvas;

protected:
    virtual void Compose(graphics::GImage& picture);
    float Ratio(int32_t id) const;
};

// Draws the front-end's graphic objects (borrowed) over the shared gradient background.
class GraphControl3 : public GraphControl2 {
public:
    GraphControl3(View* parent, const ViewPlacement& placement, int32_t tag);

    void ViewOnPanelOpened() override;

    std::unique_ptr<graphics::GraphicGroup> group;

protected:
    void Compose(graphics::GImage& picture) override;
};

// Seven elements set by the spectral gate panel: level bars left and right of a band, two
// threshold images, the threshold line, the band's half width and its centre.
class GraphControl4 : public Control, public Appearance {
public:
    static constexpr float kLevelFactor = 0.0083333338f; // levels come on a scale of 120 steps

    GraphControl4(View* parent, const ViewPlacement& placement);

    bool ViewIsOpaque() override { return true; }
    void ViewOnDrawContent(DrawPort* port) override;

    // Elements 1..7; others ignored. No redraw.
    void GraphSetElementSteps(int32_t element, int32_t steps);
    void GraphSetElement(int32_t element, int32_t value);

    graphics::RefPtr<graphics::GImage> canvas; // made at the first draw, kept
    FloatPoint positions[5];
    int32_t elementSteps[8] = {127, 127, 127, 127, 127, 127, 127, 127};
    float aboveShift = 0;
    float belowShift = 0;
    float thresholdY = 0;
    float bandHalfWidth = 0;
    float bandCentre = 0;
};

} // namespace mizar::widgets
