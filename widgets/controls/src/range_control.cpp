/*
 * Shows the current value as text over a state tile and lets the user choose another from a popup
 * menu. A press switches to the pressed look, opens the menu, applies the chosen item and restores
 * the look. With Ctrl held, the press returns the control's values to their defaults instead.
 * Drawing goes to a copy of the background, which is then output whole.
 */
#include "widgets/controls/range_control.h"

#include "graphics/port_state.h"
#include "graphics/ports.h"

#include <algorithm>

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;

RangeControl::RangeControl(View* parent, const ViewPlacement& placement, int32_t tag, const FloatRect& text,
                           const FloatPoint& offset, bool check, bool atPointer)
    : Control(parent, placement, tag, 0, 0, 0, 1), textRect(text), menuOffset(offset), checkCurrent(check),
      menuAtPointer(atPointer) {
    SetText(graphics::DefaultText());
}

void RangeControl::RangeControlSyncRange(intptr_t) {
    // The value range follows the link list: 0 up to the number it reports.
    const int32_t last = LinkListNumber(0);
    ControlSetValueMin(0, 0);
    ControlSetValueMax(last, 0);
}

void RangeControl::RangeControlLook(int32_t& column, int32_t& row) const {
    // A tile row of -1 would ask for a tile above the image: row 0 stands in, enabled or not.
    row = std::max(tileRow, 0);
    // When enabled the column is lookColumn itself. Otherwise the pressed look, 2, becomes column
    // 4 and the normal one becomes 3.
    column = enableState == 2 ? lookColumn : (lookColumn == 2 ? 4 : 3);
}

void RangeControl::ViewOnDrawContent(DrawPort* port) {
    RefPtr<GImage> copy;
    ControlCopyBackgroundImage(copy);
    if (!copy) return;
    if (RefPtr<DrawPort> onCopy = graphics::GfxPortOpenOffscreen(copy)) {
        int32_t column, row;
        RangeControlLook(column, row);
        AppearanceDrawStateTile(copy.get(), AppearanceGetStateOffset(0), 0, column, row);
        onCopy->SetText(*this);
        // Fades the text of a control that is not enabled; only the offscreen port's colour
        // changes, not the control's own.
        if (enableState != 2) onCopy->textColor.alpha = 32;
        onCopy->SetClipRect(textRect);
        onCopy->DrawTextInRect(textRect, FloatPoint{0, 0}, ControlGetValueFullText(0).c_str());
    }
    if (!port) return;
    graphics::GfxPortStateSaver keep(port);
    port->DrawImage(copy.get());
}

void RangeControl::ViewOnMouseButton(const PanelInputEvent& event, bool down, intptr_t) {
    if (!down) return;
    if (event.extra & ModifierCtrl) {
        // The ids are copied first, because setting a value runs other code that could change the
        // map during the loop. Each id is then looked up again before use.
        std::vector<int32_t> ids;
        for (const auto& entry : values)
            ids.push_back(entry.first);
        for (int32_t id : ids)
            if (ControlValue* v = ControlFindValue(id))
                ControlSetValueFromUser(v->defaultValue, false, true, true, id, kGestureDrag);
        ControlEndGesture(kGestureDrag);
        ViewRedrawNow(nullptr, nullptr);
        return;
    }
    // Drawn before the menu opens, so the pressed look is visible while the user chooses.
    lookColumn = 2;
    ViewRedrawNow(nullptr, nullptr);
    FloatPoint at =
        menuAtPointer ? FloatPoint{float(event.x), float(event.y)} : FloatPoint{frame.left, frame.top};
    at.x += menuOffset.x;
    at.y += menuOffset.y;
    // -1 tells the menu that no item is to be marked.
    const int32_t marked = checkCurrent ? ControlGetValue(0) : -1;
    if (LinkItem* chosen = PluginPanelPopupMenu(*this, this, at, marked)) {
        // Busy covers the text, the value and the end of the gesture, and is cleared once they are
        // done.
        controlFlags |= ControlFlag::Busy;
        // An item's alternative text, where it has one, is shown in place of its menu text.
        const char* label =
            chosen->LinkItemGetAltText() ? chosen->LinkItemGetAltText() : chosen->text.c_str();
        const int32_t number = chosen->number;
        ControlSetValueText(label, 0);
        if (checkCurrent) {
            ControlSetValueFromUser(number, false, true, true, 0, kGestureEdit);
        } else {
            ControlSetValueFromUser(number, false, false, false, 0, kGestureEdit);
            // The set call above passes false for its flags, so the value is broadcast here
            // explicitly.
            ControlBroadcastValue(true, 0);
        }
        ControlEndGesture(kGestureEdit);
        controlFlags &= ~ControlFlag::Busy;
    }
    lookColumn = 0;
    ViewRedrawNow(nullptr, nullptr);
}

void RangeControl::ViewOnHoverChanged(const FloatPoint*, int32_t request) {
    if (!hoverHighlight) return;
    if (request == 0) {
        const graphics::Color kept = textColor;
        // Lightens a channel by 64 and stops at 255: 100 becomes 164, 230 becomes 255.
        auto up = [](uint8_t c) { return uint8_t(std::min(255, c + 64)); };
        textColor = graphics::ColorRgba(up(kept.red), up(kept.green), up(kept.blue), kept.alpha);
        ViewRedrawNow(nullptr, nullptr);
        // The lighter colour lasts for one redraw only. Restoring it at once means that request 2
        // simply redraws to return to normal.
        textColor = kept;
    } else if (request == 2) {
        ViewRedrawNow(nullptr, nullptr);
    }
}

} // namespace mizar::widgets
