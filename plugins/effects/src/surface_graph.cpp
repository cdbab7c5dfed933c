/*
 * Builds and drives graph controls that show a relief surface under a light, for use by the effect
 * panels. The setters change the stored shape, light or colour without redrawing, so several
 * changes can be grouped before one SurfaceGraphRender makes them visible. The reading functions
 * accept a null graph, and the helpers at the end turn controls and parameters into positions from
 * which a surface can be driven.
 */
#include "plugins/effects/surface_graph.h"

#include "graphics/lighting.h"
#include "plugins/effects/frame.h"
#include "widgets/controls/graphs.h"
#include "widgets/core/view_placement.h"

#include <cmath>
#include <cstdio>

namespace mizar::plugins::effects {

namespace {
// 180 divided by pi.
constexpr float kRadiansToDegrees = 57.29578f;

graphics::LightingStyle& StyleOf(const widgets::GraphControl& g) {
    // The style's readers take it mutable; reading changes nothing.
    return const_cast<widgets::GraphControl&>(g).lighting;
}
} // namespace

// Builds in layers: placement and control first, then a plane as the base shape, then the caller's
// properties, light and colour on top. The properties must come after the base shape, since they
// adjust it.
widgets::GraphControl* SurfaceGraphBuild(widgets::View* parent, const SurfaceGraphSetup& s) {
    widgets::ViewPlacement placement;
    const int32_t* f = s.placementFlags;
    widgets::MakeViewPlacement(placement, s.id, s.x, s.y, s.width, s.height, f[0], f[1], f[2], f[3], f[4],
                               f[5]);
    widgets::GraphControl* graph = nullptr;
    try {
        graph = new widgets::GraphControl(parent, placement, s.renderSize);
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graph->AppearanceSetStateImage(0, s.key);
    graphics::LightingStyle& style = graph->lighting;
    try {
        // Building the shape can run out of memory as well, so it has its own guard besides the
        // one for the control.
        graphics::LightingForEachLayer(style, graphics::ReliefShape("Plane 0"));
    } catch (const std::bad_alloc&) {
        FrontEndOutOfMemory();
    }
    graphics::LightingCurrentLayerGet3(style, 0);
    // Applied in table order, so if an index occurs twice the later value is set last.
    for (int32_t i = 0; i < s.propertyCount; ++i)
        graphics::LightingCurrentLayerCall(style, s.properties[i].index, s.properties[i].value);
    SurfaceGraphSetLight(*graph, s.light);
    graphics::LightingCurrentLayerSet(style, s.colour);
    // Without renderNow the surface stays uncomputed here, and the caller follows with
    // SurfaceGraphRender when ready.
    if (s.renderNow) graphics::LightingSelectLayer(style, 0, true);
    return graph;
}

// A missing graph or shape gives 0, which a caller cannot tell apart from a stored 0.
float SurfaceGraphValue(const widgets::GraphControl* graph, int32_t index) {
    if (!graph) return 0.0f;
    const graphics::ReliefShape* shape = graphics::LightingCurrentLayerGet(StyleOf(*graph));
    return shape ? graphics::LightingLayerValue(*shape, index) : 0.0f;
}

void SurfaceGraphSet(widgets::GraphControl& graph, int32_t index, float value) {
    graphics::LightingCurrentLayerCall(graph.lighting, index, value);
}

void SurfaceGraphSetLight(widgets::GraphControl& graph, const SurfaceLight& l) {
    graphics::LightingParams light;
    // Starts from the defaults and replaces the layer's whole light, so anything outside the five
    // values returns to its default instead of keeping an earlier setting.
    graphics::LightingInitDefault(light);
    graphics::LightingSetAzimuth(light, l.azimuth);
    graphics::LightingSetElevation(light, l.elevation);
    graphics::LightingSetIntensity(light, l.intensity);
    light.lightScale = l.fifth; // stored as it stands: a fifth value below 1 only dims
    graphics::LightingSetAmbient(light, l.ambient);
    graphics::LightingCurrentLayerGet2(graph.lighting, light);
}

void SurfaceGraphSetColour(widgets::GraphControl& graph, graphics::Color colour) {
    graphics::LightingCurrentLayerSet(graph.lighting, colour);
}

SurfaceLight SurfaceGraphLight(const widgets::GraphControl* graph) {
    if (!graph) return {};
    const graphics::LightingStyle& style = StyleOf(*graph);
    // The mask keeps the layer index at 0 or 1.
    const graphics::LightingParams& p = style.layers[style.currentLayer & 1].lighting;
    // The angles are stored in radians and returned in degrees. The values are matched by
    // position, so their order must follow the fields of SurfaceLight.
    return {p.azimuth * kRadiansToDegrees, p.elevation * kRadiansToDegrees, p.intensity, p.lightScale,
            p.ambient};
}

void SurfaceGraphRender(widgets::GraphControl& graph) {
    // The surface is computed before the redraw is requested; the other way round would show the
    // old picture.
    graphics::LightingSelectLayer(graph.lighting, 0, true);
    graph.ViewRedrawNow(nullptr, nullptr);
}

// Writes one line per shape value that differs from its default, as index, key and value, and then
// a line for the light. A null graph gives an empty string, while a graph without a shape still
// gives the light line.
std::string SurfaceGraphDump(const widgets::GraphControl* graph) {
    std::string out;
    if (!graph) return out;
    const graphics::ReliefShape* shape = graphics::LightingCurrentLayerGet(StyleOf(*graph));
    char line[128];
    for (int i = 0; shape && i < graphics::kShapeParamCount; ++i) {
        const float v = graphics::LightingLayerValue(*shape, i);
        if (v == graphics::ShapeParamDefault(i)) continue;
        FrontEndFormat(line, sizeof line, "%.4g", double(v));
        out += std::to_string(i) + " " + graphics::ShapeParamKey(i) + " " + line + "\n";
    }
    const SurfaceLight l = SurfaceGraphLight(graph);
    const float values[] = {l.azimuth, l.elevation, l.intensity, l.fifth, l.ambient};
    out += "light";
    for (float v : values) {
        // Rounding to thousandths hides the small errors left by the conversion between radians
        // and degrees; 0.0004 prints as 0.
        FrontEndFormat(line, sizeof line, " %.4g", double(std::round(v * 1000.0f) / 1000.0f));
        out += line;
    }
    return out + "\n";
}

// Null covers three cases: no open panel, no view with that id, or a view that is not a surface
// graph.
widgets::GraphControl* FrontEndFindSurface(PanelPlugin& p, int32_t id) {
    widgets::PluginPanelRoot* root = p.PanelRoot();
    widgets::View* found = nullptr;
    if (!root || !root->ViewFindChildById(id, found) || !found) return nullptr;
    return dynamic_cast<widgets::GraphControl*>(found);
}

float FrontEndControlPosition(PanelPlugin& p, int32_t id) {
    const widgets::Control* c = p.PanelControlAt(uint32_t(id));
    if (!c) return 0.0f;
    // The position is the value divided by its maximum, so 30 of 120 gives 0.25. It spans 0 to 1
    // only for controls that start at 0, and a maximum of 0 gives 0.
    const int32_t hi = c->ControlGetValueMax(0);
    return hi != 0 ? float(c->ControlGetValue(0)) / float(hi) : 0.0f;
}

// Counts in steps, not values, so a parameter with a curved range still moves evenly from 0 to 1.
// An unknown parameter or one without steps gives 0.
float FrontEndParameterPosition(const BuiltinPlugin& p, int32_t n) {
    const PluginParameter* param = p.GetParameter(n);
    if (!param || param->StepCount() <= 0) return 0.0f;
    return float(param->GetStep()) / float(param->StepCount());
}

} // namespace mizar::plugins::effects
