/*
 * Writes a panel's controls out as text, one line per occupied slot, with the slot id, a class
 * name, the frame's four edges and then the control's values. The dump walks the slots in id order
 * and takes each class name from a chain of runtime type tests. Both functions read through const
 * references and keep no state between calls.
 */
#include "plugins/instruments/panel_dump.h"

#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/instruments/arc_controls.h"
#include "widgets/instruments/covered_knob.h"
#include "widgets/instruments/range_slider.h"
#include "widgets/instruments/sampler_slider.h"
#include "widgets/instruments/step_button.h"

#include <cstdio>

namespace mizar::plugins {

// The casts match subclasses too, so a type without an entry of its own reports the first listed
// base it derives from, or "View" when none matches. The result is a string literal, so callers
// may keep the pointer and must not free it.
const char* InstrumentPanelClassName(const widgets::View& v) {
    using namespace widgets;
    // Derived classes before their bases.
    if (dynamic_cast<const SynthPanelControl*>(&v)) return "SynthPanelControl";
    if (dynamic_cast<const SynthPanelControl2*>(&v)) return "SynthPanelControl2";
    if (dynamic_cast<const SynthPanelControl3*>(&v)) return "SynthPanelControl3";
    if (dynamic_cast<const SynthPanelControl4*>(&v)) return "SynthPanelControl4";
    if (dynamic_cast<const CoveredKnob*>(&v)) return "CoveredKnob";
    if (dynamic_cast<const RotaryKnob*>(&v)) return "RotaryKnob";
    if (dynamic_cast<const ToggleControl*>(&v)) return "ToggleControl";
    if (dynamic_cast<const SamplerImageControl*>(&v)) return "SamplerImageControl";
    if (dynamic_cast<const SamplerPanelSlider*>(&v)) return "SamplerPanelSlider";
    if (dynamic_cast<const SliderKind2*>(&v)) return "SliderKind2";
    if (dynamic_cast<const SliderControl*>(&v)) return "SliderControl";
    if (dynamic_cast<const PushButton*>(&v)) return "PushButton";
    if (dynamic_cast<const StateButton*>(&v)) return "StateButton";
    if (dynamic_cast<const XYPadControl*>(&v)) return "SteppedButton";
    if (dynamic_cast<const RangeControl*>(&v)) return "RangeControl";
    if (dynamic_cast<const PolySynthBigControl*>(&v)) return "PolySynthBigControl";
    if (dynamic_cast<const BitmapValueControl*>(&v)) return "BitmapValueControl";
    if (dynamic_cast<const PictureView*>(&v)) return "PictureView";
    return "View";
}

std::string InstrumentPanelDumpControls(const PanelPlugin& plugin) {
    std::string out;
    char line[160];
    for (uint32_t id = 0; id < plugin.slotArray.size(); ++id) {
        const widgets::Control* c = plugin.PanelControlAt(id);
        // Empty slots print nothing, so the ids in the output can have gaps.
        if (!c) continue;
        // Edges are printed, not sizes: a PushButton in slot 3 at 10,20 that is 34 wide and 16
        // high starts its line with "3 PushButton 10,20,44,36".
        std::snprintf(line, sizeof line, "%u %s %g,%g,%g,%g", id, InstrumentPanelClassName(*c),
                      double(c->frame.left), double(c->frame.top), double(c->frame.right),
                      double(c->frame.bottom));
        out += line;
        // Each pair is formatted and appended separately, so the number of values is not limited
        // by the 160-byte buffer. Value 0 holding 1 adds " 0:1".
        for (const auto& value : c->values) {
            std::snprintf(line, sizeof line, " %d:%d", value.first, c->ControlGetValueParam(value.first));
            out += line;
        }
        out += '\n';
    }
    return out;
}

} // namespace mizar::plugins
