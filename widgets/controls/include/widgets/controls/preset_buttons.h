#pragma once
// A push button that sets other controls of the panel to preset values when it turns on: the
// clickable scale marks around a knob. It reports nothing itself (tag 0); each target reports its
// change as one complete gesture.
#include "widgets/controls/buttons.h"

#include <vector>

namespace mizar::widgets {

class MultiValueButton : public PushButton {
public:
    struct Preset {
        Control* target = nullptr; // not owned: a sibling that outlives the button
        int32_t value = 0;
        int32_t valueId = 0;
        uint8_t busy = 0; // set while applied, so a target that changes this button stops there
    };

    // A null target gives a plain push button.
    MultiValueButton(View* parent, const ViewPlacement& placement, int32_t tag, Control* target, int32_t value,
                     int32_t valueId, int32_t mode);

    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;

    std::vector<Preset> presets;
    int32_t presetCount = 0;
};

} // namespace mizar::widgets
