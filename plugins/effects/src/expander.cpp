/*
 * Defines an expander on top of the shared compressor family: it supplies the parameters, the
 * curve's colour and a set of tables, while the base class draws the curve. A changed parameter
 * leaves a mark that UpdateGraph takes before it redraws.
 */
#include "plugins/effects/compressor.h"

#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/graphs.h"

#include <new>

namespace mizar::plugins::effects {

ExpanderPlugin::ExpanderPlugin()
    : CompressorFamilyPlugin(kPanelH, kSlotCount, ClassTables(), false, {"fx_back_expander", 3, 4, 13, 14}) {
    PluginSetIdentity(*this, "Expander", "Expander", kExpanderId, 10, 0xA0, 2005, 105, "Dynamic");
}

// One table set serves every expander in the process. It is built on the first call, which comes
// from the constructor's base initialiser, so it must not depend on the object.
CompressorTables& ExpanderPlugin::ClassTables() {
    static CompressorTables tables;
    return tables;
}

// Registration order must match the defaults after their filler 0: Threshold -20, Ratio 0.8,
// Attack 0, Release 100.
void ExpanderPlugin::AddParameters() {
    FrontEndAddLinear(*this, "Threshold", "Thrhd", "dB", -50.0f, 0.0f, 100);
    FrontEndAddParameter(*this, new (std::nothrow) FrequencyParameter("Ratio", "Ratio", ":1", 0.5f, 1.0f, 100,
                                                                      this, false, "%f", -2));
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Attack", "Att", "ms", 0.0f, 20.0f, 200.0f,
                                                                40, 100, this, false, "%f", 0));
    FrontEndAddFrequency(*this, "Release", "Rel", "ms", 2.0f, 2000.0f, 119);
    // 1 dB a step up to -20 dB, then 0.5 dB a step up to +20 dB.
    FrontEndAddParameter(*this, new (std::nothrow) SplitRangeParameter("Gain", "Gain", "dB", -50.0f, -20.0f,
                                                                       20.0f, 30, 110, this, true, "%f", 0));
    FrontEndAddLinear(*this, "Softknee", "SK", "", 0.0f, 1.0f, 10);
    FrontEndAddSwitch(*this, "Peak/RMS", "Pk/RMS", {"PEAK", "RMS"});
    FrontEndAddSwitch(*this, "Auto Gain", "Gain", {"OFF", "ON"});
    FrontEndAddSwitch(*this, "Output Clip", "Clip", {"OFF", "SOFT", "HARD"});
    FrontEndSetDefaults(*this, "Smooth", "Smooth", {0, -20, 0.8f, 0, 100, 0, 1, 0, 1, 1});
}

void ExpanderPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter != 0) MarkGraph();
}

void ExpanderPlugin::UpdateGraph() {
    if (TakeGraphMark()) DrawCurve();
}

// The expander's own colour for its curve.
void ExpanderPlugin::DecorateGraph(widgets::CurveGraph& graph) {
    graph.lineColour[0] = graphics::ColorRgba(253, 6, 110, 255);
}

BuiltinPlugin* CreateExpanderPlugin() {
    return new ExpanderPlugin();
}

} // namespace mizar::plugins::effects
