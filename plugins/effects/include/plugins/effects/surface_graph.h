#pragma once
// The lit surface graph that several distortion and reverb panels share: a graph control whose
// layer 0 renders one parametric shape, "Plane 0", under one light. Each panel names its placement,
// render size, image key, starting shape properties, light and colour; its update moves properties
// and the light from its controls or parameters. GUI thread, under the panel lock.
#include "graphics/image.h"
#include "plugins/framework/panel/panel_plugin.h"

#include <cstdint>
#include <string>

namespace mizar::widgets {
class GraphControl;
class View;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

// The shape properties the panels move, by their index in the engine's property table.
enum SurfaceKey : int32_t {
    kSymmetry = 0,
    kHeight = 1,
    kInnerSize0 = 2,
    kInnerSize1 = 3,
    kBorderSize0 = 4,
    kBorderSize1 = 5,
    kCenter1 = 7,
    kRotation = 9,
    kCenterPeriod0 = 12,
    kJitter = 15,
    kJitterSpeed = 16,
    kCornerType = 17,
    kProfilePar0 = 19,
    kProfilePar1 = 20,
    kProfilePar3 = 22,
    kHorCurve = 27,
    kHorBorderCurve = 29,
    kHorBorderShape = 30,
    kVertArch = 31,
    kHorArch = 33,
    kHorArchShape = 34,
    kCentralArch = 35,
    kCentralArchShape = 36,
    kVertSheer = 37,
    kHorSheer = 39,
    kNoiseAmount = 45,
    kNoiseZoom = 46,
    kNoiseNegClip = 50,
    kNoiseHorCurve = 52,
};

struct SurfaceProperty {
    int32_t index;
    float value;
};

// Angles in degrees; `fifth` is the light record's highlight scale.
struct SurfaceLight {
    float azimuth = 137.0f, elevation = 45.0f, intensity = 256.0f, fifth = 1.5f, ambient = 0.2f;
};

struct SurfaceGraphSetup {
    int32_t id, x, y, width, height;
    int32_t placementFlags[6];
    float renderSize;
    const char* key;
    const SurfaceProperty* properties;
    int32_t propertyCount;
    SurfaceLight light;
    graphics::Color colour;
    bool renderNow; // render layer 0 at build time
};

// Builds the graph as a child of `parent`: placement, control, shape on both layers, properties in
// the listed order, light, colour and (when asked) the first render. Raises out of memory and the
// resource error for a missing image.
widgets::GraphControl* SurfaceGraphBuild(widgets::View* parent, const SurfaceGraphSetup& setup);
// Property `index` of layer 0's selected shape (0 without a graph or shape).
float SurfaceGraphValue(const widgets::GraphControl* graph, int32_t index);
void SurfaceGraphSet(widgets::GraphControl& graph, int32_t index, float value);
// A fresh default light record with these values, handed to the current layer.
void SurfaceGraphSetLight(widgets::GraphControl& graph, const SurfaceLight& light);
void SurfaceGraphSetColour(widgets::GraphControl& graph, graphics::Color colour);
// The current layer's light in degrees.
SurfaceLight SurfaceGraphLight(const widgets::GraphControl* graph);
// Renders layer 0 and draws the graph at once.
void SurfaceGraphRender(widgets::GraphControl& graph);
// The selected shape's properties that differ from the engine's defaults ("index key value" lines)
// and the light record ("light azimuth elevation intensity fifth ambient"), for dumps and tests.
std::string SurfaceGraphDump(const widgets::GraphControl* graph);
// The graph control of that id under the panel root, or null.
widgets::GraphControl* FrontEndFindSurface(PanelPlugin& p, int32_t id);
// Position of the control in slot `id`: its step over its highest step (0 without it).
float FrontEndControlPosition(PanelPlugin& p, int32_t id);
// Position of parameter n: its own step over its step count (0 without it).
float FrontEndParameterPosition(const BuiltinPlugin& p, int32_t n);

} // namespace mizar::plugins::effects
