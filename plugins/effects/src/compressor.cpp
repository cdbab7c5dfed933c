/*
 * Supplies what is particular to this compressor: its parameters, its shared tables and a level
 * meter. The kernel, the curve and most of the panel come from CompressorFamilyPlugin, which calls
 * AddParameters while building and AddMeter at the end of PanelBuild. Parameter edits redraw the
 * curve from a separate kernel, whereas the meter reads the one that processes audio.
 */
#include "plugins/effects/compressor.h"

#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/level_bars.h"
#include "widgets/core/view_placement.h"

#include <new>

namespace mizar::plugins::effects {

namespace {
// A parameter without a control on the panel.
constexpr uint32_t kNoPanelControl = 0x40;
constexpr int32_t kMeterFull = 219;
} // namespace

CompressorPlugin::CompressorPlugin()
    : CompressorFamilyPlugin(kPanelH, kSlotCount, ClassTables(), true, {"fx_back_compressor", 2, 0, 14, 13}) {
    PluginSetIdentity(*this, "Compressor", "Compressor", kCompressorId, 10, 0xA0, 2004, 104, "Dynamic");
}

// A function-local static gives all instances of this class one table object, constructed on the
// first call. Its arrays still come and go with the Acquire and Release count.
CompressorTables& CompressorPlugin::ClassTables() {
    static CompressorTables tables;
    return tables;
}

void CompressorPlugin::AddParameters() {
    FrontEndAddLinear(*this, "Threshold", "Thrhd", "dB", -50.0f, 0.0f, 100, true);
    FrontEndAddParameter(*this, new (std::nothrow) SplitRangeParameter("Ratio", "Ratio", ":1", 1.0f, 10.0f,
                                                                       30.0f, 45, 85, this, false, "%f", 0));
    FrontEndAddParameter(*this,
                         new (std::nothrow) SplitRangeParameter("Attack", "Att", "ms", 0.0f, 20.0f, 200.0f,
                                                                40, 100, this, false, "%f", 0));
    FrontEndAddFrequency(*this, "Release", "Rel", "ms", 2.0f, 2000.0f, 119);
    FrontEndAddParameter(*this, new (std::nothrow) SplitRangeParameter("Gain", "Gain", "dB", -20.0f, 20.0f,
                                                                       50.0f, 80, 110, this, true, "%f", 0));
    FrontEndAddLinear(*this, "Softknee", "SK", "", 0.0f, 1.0f, 10);
    FrontEndAddSwitch(*this, "Peak/RMS", "Pk/RMS", {"PEAK", "RMS"});
    FrontEndAddSwitch(*this, "Auto Gain", "Auto", {"OFF", "ON"});
    FrontEndAddSwitch(*this, "Output Clip", "Clip", {"OFF", "SOFT", "HARD"});
    // Meant for Output Clip, the parameter added just before, which PanelBuild gives no control.
    FrontEndAddFlags(*this, kNoPanelControl);
    // Entry 0 is unused. The others give -20 dB, ratio 2, attack 0, release 100 ms, gain 0, full
    // soft knee, then switch positions: 0 is PEAK, 1 is auto gain ON, 0 is clip OFF.
    FrontEndSetDefaults(*this, "Smooth", "Smooth", {0, -20, 2, 0, 100, 0, 1, 0, 1, 0});
}

// Any edit redraws the curve at once (on the graph side's kernel).
void CompressorPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // Number 0 stands for no parameter, so it leaves the curve alone.
    if (parameter != 0) DrawCurve();
}

void CompressorPlugin::UpdateGraph() {
    if (!meter_ || !Kernel()) return;
    // The kernel's position is counted from the opposite end: 0 becomes 219 in the view, and 219
    // becomes 0.
    meter_->EnvelopeViewSetPosition(kMeterFull - Kernel()->CompressorStageMeterPosition(), true);
}

void CompressorPlugin::AddMeter(widgets::View* back) {
    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, 0, 143, 12, 216, 10, 1, 0, 1, 1, 0, 0);
    meter_ = new (std::nothrow) widgets::EnvelopeView(back, placement, kMeterRange);
    if (!meter_) FrontEndOutOfMemory();
    meter_->bar.SetPaintColor(graphics::ColorRgba(0, 0, 0, 128));
}

BuiltinPlugin* CreateCompressorPlugin() {
    return new CompressorPlugin();
}

} // namespace mizar::plugins::effects
