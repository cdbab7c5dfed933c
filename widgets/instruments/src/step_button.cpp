/*
 * Implements a button that steps through its value range, one step per release, and draws itself
 * from a tile sheet or from one image per state. StepButtonHitTest records the press in
 * pressState, StepButtonRelease clears it and advances the value, and StepButtonLook turns
 * pressState and enableState into the picture that both drawing routes use. The label is the
 * control's value text, styled by TextForState.
 */
#include "widgets/instruments/step_button.h"

#include "graphics/draw_port.h"
#include "graphics/port_state.h"
#include "widgets/core/draw_state_guard.h"
#include "widgets/core/image_port.h"

namespace mizar::widgets {

using graphics::GImage;
using graphics::RefPtr;

namespace {
constexpr uint8_t kDisabledTextAlpha = 32;
constexpr uint32_t kRendererFont = 2;

bool Sheet(const GImage* im) {
    return im && im->drawMode == graphics::ImageDrawMode::Tiled && im->tileColumns > 0 && im->tileRows > 0;
}
} // namespace

PolySynthBigControl::PolySynthBigControl(View* parent, const ViewPlacement& placement, int32_t tag, int32_t fontId)
    : Control(parent, placement, tag, 2147483646, 0, 2147483647, 1) {
    textStyle.SetTextColor(graphics::ColorRgba(0, 0, 255, 255));
    textStyle.SetTextSecondColor(graphics::ColorRgba(0, 0, 255, 255));
    textStyle.SetTextFont(uint32_t(fontId));
    textStyle.SetTextAlignment(5);
    textStyle.SetTextSize(0);
    textRect = FloatRect{0, 0, Width(), Height()};
}

// A tiled sheet in state image 0 holds the looks in columns: pressState picks the column while
// enableState is 2, and column 3 is used otherwise, with the row taken from state word 0. Without
// a sheet, pressState is itself the image index, and false means that image is absent.
bool PolySynthBigControl::StepButtonLook(int32_t& state, int32_t& column, int32_t& row) const {
    const GImage* sheet = AppearanceGetStateImage(0);
    if (Sheet(sheet)) {
        state = 0;
        column = enableState == 2 ? pressState : 3;
        row = AppearanceGetStateWord(0);
        return true;
    }
    state = pressState, column = 0, row = 0;
    return AppearanceGetStateImage(state) != nullptr;
}

// Works on a copy, so the dimming does not reach textStyle.
graphics::TextAttr PolySynthBigControl::TextForState() const {
    graphics::TextAttr t;
    t.SetText(textStyle);
    if (enableState != 2) {
        graphics::Color c = t.textColor;
        c.alpha = kDisabledTextAlpha;
        t.SetTextColor(c);
    }
    return t;
}

ControlPart& PolySynthBigControl::StepButtonHitTest(ControlPart& out, FloatPoint p) {
    pressState = 2;
    if (p.x >= 0 && p.x < Width() && p.y >= 0 && p.y < Height()) {
        clickOffset = FloatPoint{p.x - Width() / 2, p.y - Height() / 2};
        if (AppearanceGetStateImage(0)) ViewRedrawNow(nullptr, nullptr);
        out = ControlPart{1, 0};
    } else {
        out = ControlPart{p.y < 0 ? 2 : 3, 0};
    }
    return out;
}

void PolySynthBigControl::StepButtonRelease() {
    pressState = 0;
    const int32_t v = ControlGetValue(0);
    // Wraps after the maximum: over 0 to 3, 2 goes to 3 and 3 back to 0. Comparing before adding
    // also keeps v + 1 from overflowing when the maximum is 2147483647.
    const int32_t next = v < ControlGetValueMax(0) ? v + 1 : ControlGetValueMin(0);
    ControlSetValueFromUser(next, true, true, true, 0, kGestureEdit);
    ControlEndGesture(kGestureEdit);
    ControlRedrawContent();
}

void PolySynthBigControl::StepButtonDraw(DrawPort* port) {
    graphics::GfxPortStateSaver keep(port);
    RefPtr<GImage> work;
    ControlCopyBackgroundImage(work);
    if (!work) return;
    int32_t state, column, row;
    if (StepButtonLook(state, column, row)) {
        const FloatPoint at = AppearanceGetStateOffset(0);
        // State 0 is also what the image-per-state layout reports at rest, so the sheet test is
        // needed to tell the two apart.
        if (state == 0 && Sheet(AppearanceGetStateImage(0)))
            AppearanceDrawStateTile(work.get(), at, 0, column, row);
        else
            AppearanceDrawStateAt(work.get(), at, state);
    }
    const std::string text = ControlGetValueText(0);
    const graphics::TextAttr style = TextForState();
    // With a positive font number the text is drawn into the image before that goes to the port;
    // with zero or a negative one it is drawn on the port afterwards, over the image.
    if (int32_t(textStyle.textFont) > 0) {
        RefPtr<DrawPort> onImage = graphics::GfxPortOpenOffscreen(work);
        if (onImage) {
            onImage->SetText(style);
            onImage->DrawTextInRect(textRect, FloatPoint{0, 0}, text.c_str());
        }
        if (port) port->DrawImage(work.get());
    } else if (port) {
        port->DrawImage(work.get());
        port->SetText(style);
        port->DrawTextInRect(textRect, FloatPoint{0, 0}, text.c_str());
    }
}

void PolySynthBigControl::StepButtonDrawToImagePort(ImagePort* port) {
    if (!port || !port->Renderer()) return;
    DrawStateGuard guard(port);
    int32_t state, column, row;
    if (StepButtonLook(state, column, row)) {
        const FloatPoint at = AppearanceGetStateOffset(0);
        if (state == 0 && Sheet(AppearanceGetStateImage(0)))
            AppearanceBlitStateTile(port, at, 0, column, row);
        else
            AppearanceBlitState(port, at, state);
    }
    port->SetText(TextForState());
    // Comes after SetText, which would otherwise put the style's own font back.
    port->SetTextFont(kRendererFont);
    port->DrawText(textRect, ControlGetValueText(0).c_str());
}

} // namespace mizar::widgets
