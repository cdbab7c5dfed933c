/*
 * Sends stored preset values to other controls when the button turns on. Each preset names a
 * target, a value and the value's id.
 */
#include "widgets/controls/preset_buttons.h"

namespace mizar::widgets {

MultiValueButton::MultiValueButton(View* parent, const ViewPlacement& placement, int32_t tag, Control* target,
                                   int32_t value, int32_t valueId, int32_t mode)
    : PushButton(parent, placement, tag, mode) {
    if (!target) return;
    presets.push_back(Preset{target, value, valueId, 0});
    presetCount = 1;
}

void MultiValueButton::ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
    TwoStateControl::ControlOnValueChanged(redraw, notify, reportFlag, id);
    // Turning off leaves the targets as they are.
    if (drawState != TwoStateDraw::On) return;
    for (Preset& p : presets) {
        if (p.busy || !p.target) continue;
        // While its target is being set, a preset is marked busy, so a change that leads back to
        // this button skips it instead of recursing.
        p.busy = 1;
        p.target->ControlSetValueFromUser(p.value, false, true, true, p.valueId, kGestureDrag);
        p.target->ControlEndGesture(kGestureDrag);
        p.target->ViewRedrawNow(nullptr, nullptr);
        p.busy = 0;
    }
}

} // namespace mizar::widgets
