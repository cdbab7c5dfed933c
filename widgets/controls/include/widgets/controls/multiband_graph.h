#pragma once
// The multiband compressor's graph: two to four adjacent band columns whose heights show the band
// levels (value ids 0..3) and whose widths follow the crossovers (ids 4..6), each with its
// compressor curve drawn as a stack of soft horizontal lines, and a row of value labels below.
// A column is dragged up and down, a boundary sideways; crossovers cannot pass each other.
#include "widgets/core/appearance.h"
#include "widgets/core/control.h"

namespace mizar::widgets {

class MultibandGraph : public Control, public Appearance {
public:
    static constexpr float kLevelSpan = 150.0f; // pixels of the level range, whatever the plot height
    static constexpr int32_t kMaxBands = 4;

    struct Band {
        FloatRect rect;           // plot coordinates
        FloatPoint points[3];     // the curve's inner points, each coordinate 0..1
    };

    MultibandGraph(View* parent, const ViewPlacement& placement, int32_t tag);

    bool ViewIsOpaque() override { return true; }
    void ViewOnDrawContent(DrawPort* port) override;
    void ViewOnPanelOpened() override;
    bool ControlShowsValueText() override { return true; }
    ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint point) override;
    void ControlOnTrackUpdate(ControlPart* part, bool inside, bool wasInside) override;
    void ControlOnTrackEnd(ControlPart* part, bool inside) override;
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;

    void MultibandGraphSetPlotRect(const FloatRect& rect);
    // Clamped to 2..4: the band records hold four.
    void MultibandGraphSetBandCount(int32_t n);
    void MultibandGraphSetBandPoints(int32_t band, float x0, float x1, float x2, float y0, float y1, float y2);
    static graphics::Color BandColour(int32_t band);

    graphics::RefPtr<graphics::GImage> canvas;
    FloatRect plotRect;
    int32_t bandCount = 0;
    int32_t activeBand = 0;
    int32_t drawnActiveBand = -1;
    Band bands[kMaxBands];
    int32_t crossoverPress[3] = {-1, -1, -1};

private:
    void PlaceBand(int32_t id);
    void DrawCurves(DrawPort& port);
    void DrawLabels(DrawPort& port);
};

} // namespace mizar::widgets
